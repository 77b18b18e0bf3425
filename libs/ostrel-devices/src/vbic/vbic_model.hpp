// The VBIC bipolar transistor as a pure model: the parameter set, the
// instance record, the temperature mapping and the evaluation of the eleven
// terminal currents and eight branch charges as dual numbers over the
// fifteen controlling voltages. The device group (vbic.hpp) wires the record
// to the stamping kernel.
//
// Four terminals (collector, base, emitter, substrate) and seven internal
// nodes; no thermal node and no excess-phase network: rth, cth and td are
// read and kept but change nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel_device_api/ad.hpp"
#include "vbic/vbic_params.hpp"
#include "ostrel_netlist/circuit.hpp"

namespace ostrel_sim::devices::vbic {

using Model = ostrel_netlist::circuit::Model;
using Element = ostrel_netlist::circuit::Element;

// Terminal slots of the kernel: the pins, then the internal nodes.
enum Term : std::size_t { C = 0, B, E, S, CX, CI, BX, BI, EI, BP, SI, NTERM };
// Controls, in kernel order.
enum Ctl : std::size_t {
    VBEI = 0, VBEX, VBCI, VBCX, VBEP, VBCP, VRCX, VRCI, VRBX, VRBI, VRE, VRBP, VRS, VBE, VBC, NCTL
};
// Charge branches, in kernel order.
enum Chg : std::size_t { QBE = 0, QBEX, QBC, QBCX, QBEP, QBCP, QBEO, QBCO, NCHG };

using D = ad::Dual<NCTL>;

// What the group keeps of an evaluation for outputs and noise (after
// scaling, n-type orientation).
struct Op {
    double ic = 0, ib = 0, ie = 0, is = 0;
    double ibe = 0, ibep = 0, icc = 0, iccp = 0;
    double g_rci = 0, g_rbi = 0, g_rbp = 0;
};

struct VbicEval {
    std::array<D, NTERM> currents{};
    std::array<D, NCHG> charges{};
    Op op;
};

struct VbicCore {
    std::optional<double> temp;
    std::string name;
    double polarity = 1.0;
    double scale = 1.0;  // area x m
    double m = 1.0;
    double dtemp = 0.0;
    bool off = false;
    VbicParams p;
    VbicParams pt;
    double vtv = 0.0;
    double vt = 0.0;
    double vcrit = 0.0;

    // tnom_c: the circuit's nominal temperature (degrees C), the card's
    // default; first_small_signal: the run's first analysis is AC or noise.
    static VbicCore from_element(const Element& e, const Model* model, double tnom_c,
                                 bool first_small_signal);
    void update_temp(double circuit_temp);
    // Without `charges` the charges stay zero (the currents do not use them).
    VbicEval eval(const std::array<double, NCTL>& ctl, double gmin, bool charges = true) const;

    // The controls (bit k for control k) whose lanes eval can make nonzero
    // with this record's values; every other lane is zero at any bias.
    std::uint64_t live_controls() const;
};

// A card at level 4 or 9 (rounded half away from zero).
bool is_vbic(const Model* model);

// The normalised depletion charge of one junction.
D qdep(const D& v, double p, double m, double aj, double fc, double vrt, double art);

}  // namespace ostrel_sim::devices::vbic
