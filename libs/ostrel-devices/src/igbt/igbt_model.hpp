// The insulated-gate bipolar transistor as a pure model (Hefner's physical
// IGBT: a MOSFET channel feeding the base of a wide-base PNP whose base
// charge, conductivity-modulated base resistance, moving base-collector
// boundary and avalanche multiplication follow from device physics). One
// evaluation turns four branch voltages into five terminal currents and five
// branch charges with their derivatives, in n-type orientation and in
// centimetre units. The device group (igbt.hpp) limits, solves the internal
// emitter node and stamps through the kernel.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "ostrel_device_api/ad.hpp"
#include "igbt/igbt_params.hpp"
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::igbt {

// Terminals: the three pins, the internal emitter E' and base B.
enum Term : std::size_t { COLL = 0, GATE = 1, EMIT = 2, EMIT_I = 3, BASE = 4, NTERM = 5 };
// Controls: gate-emitter, base-emitter (the MOSFET's drain-source), the
// emitter-base junction and the drop across the base resistance.
enum Ctl : std::size_t { VGS = 0, VDS = 1, VEB = 2, VRB = 3, NCTL = 4 };
// Charge branches: gate-source, gate-drain, drain-source depletion,
// emitter-base, collector-emitter redistribution.
enum Chg : std::size_t { QGS = 0, QGD = 1, QDS = 2, QEB = 3, QCER = 4, NCHG = 5 };

using D = ad::Dual<NCTL>;

struct IgbtEval {
    std::array<D, NTERM> currents{};  // into the device at each terminal
    std::array<D, NCHG> charges{};
};

struct Igbt {
    std::string name;
    std::optional<double> temp;  // element temperature, degC
    double m = 1.0;
    double pol = 1.0;
    // Model values in internal units (areas in cm^2, wb in cm).
    double agd = 0.0, area = 0.0, bvf = 0.0, bvn = 0.0, cgs = 0.0, coxd = 0.0, jsne = 0.0, kf = 0.0;
    double kp = 0.0, mun = 0.0, mup = 0.0, nb = 0.0, tau = 0.0, theta = 0.0, vt = 0.0, vtd = 0.0;
    double wb = 0.0, ksubthres = 0.0, kfn = 0.0, afn = 1.0;
    // Temperature values.
    double vth = 0.0, kp_t = 0.0, vt_t = 0.0, dp = 0.0, da = 0.0, l = 0.0, vcrit = 0.0;
    double gmin0 = 0.0;
    double vgs_last = 0.0, vds_last = 0.0;  // limited, n-type, for the AC outputs
    bool off = false;

    // Reads card and element (element first for area, agd, tau and wb);
    // fails when area, nb, tau, wb, mun or mup is not positive.
    static ostrel::Expected<Igbt, std::string> make(const Element& e, const Model* model);
    void update_temp(double temp_c);

    D channel(const D& vgs, const D& vds) const;
    // The channel with drain and source exchanged for vds < 0.
    D mos_current(const D& vgs, const D& vds) const;
    D qdg(const D& vdg) const;
    D wdep(const D& vds) const;
    // Emitter-edge carrier density (its slope by implicit differentiation).
    D p0_of(const D& veb) const;
    IgbtEval eval(const std::array<double, NCTL>& c, double gmin, double vds_prev, double qcer_prev) const;
};

}  // namespace ostrel_sim::devices::igbt
