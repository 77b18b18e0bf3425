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

struct VbicParams {
    double tnom = 27, rcx = 0.1, rci = 0.1, vo = 0, gamm = 0, hrcf = 1, rbx = 0.1, rbi = 0.1,
           re = 0.1, rs = 0.1, rbp = 0.1, is = 1e-16, nf = 1, nr = 1, fc = 0.9, cbeo = 0, cje = 0,
           pe = 0.75, me = 0.33, aje = -0.5, cbco = 0, cjc = 0, qco = 0, cjep = 0, pc = 0.75,
           mc = 0.33, ajc = -0.5, cjcp = 0, ps = 0.75, ms = 0.33, ajs = -0.5, ibei = 1e-18, wbe = 1,
           nei = 1, iben = 0, nen = 2, ibci = 1e-16, nci = 1, ibcn = 0, ncn = 2, avc1 = 0, avc2 = 0,
           isp = 0, wsp = 1, nfp = 1, ibeip = 0, ibenp = 0, ibcip = 0, ncip = 1, ibcnp = 0,
           ncnp = 2, vef = 0, ver = 0, ikf = 0, ikr = 0, ikp = 0, tf = 0, qtf = 0, xtf = 0, vtf = 0,
           itf = 0, tr = 0, td = 0, kfn = 0, afn = 1, bfn = 1, xre = 0, xrbi = 0, xrci = 0, xrs = 0,
           xvo = 0, ea = 1.12, eaie = 1.12, eaic = 1.12, eais = 1.12, eane = 1.12, eanc = 1.12,
           eans = 1.12, xis = 3, xii = 3, xin = 3, tnf = 0, tavc = 0, rth = 0, cth = 0, vrt = 0,
           art = 0.1, ccso = 0, qbm = 0, nkf = 0.5, xikf = 0, xrcx = 0, xrbx = 0, xrbp = 0,
           isrr = 1, xisr = 0, dear = 0, eap = 1.12, vbbe = 0, nbbe = 1, ibbe = 1e-6, tvbbe1 = 0,
           tvbbe2 = 0, tnbbe = 0, ebbe = 0, dtemp = 0, vers = 1.2;
};

// The 107 parameters in the order add reads them.
struct ParamField {
    std::string_view name;
    double VbicParams::*field;
};
extern const std::array<ParamField, 107> PARAM_ORDER;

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
