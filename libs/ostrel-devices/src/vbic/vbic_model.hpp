// The VBIC bipolar transistor as a pure model: the parameter set, the
// instance record, the temperature mapping and the evaluation of the
// fourteen branch currents and eight branch charges as dual numbers over the
// controlling voltages each depends on (eval_lanes), or of the eleven
// terminal currents over all fifteen (eval). The device group (vbic.hpp)
// wires the record to the stamping kernel.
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
    double g_rci = 0;
    // The charge factors rbi and rbp scale with; noise alone forms their
    // conductances.
    double qb = 0, qbp = 0;
};

struct VbicEval {
    std::array<D, NTERM> currents{};
    std::array<D, NCHG> charges{};
    Op op;
};

// The fourteen current branches, in the order their currents sum at the
// terminals.
enum Branch : std::size_t {
    BR_RCX = 0, BR_RCI, BR_CC, BR_BC, BR_BE, BR_BEX, BR_RBI, BR_RBX, BR_RE, BR_BEP, BR_RBP, BR_BCP, BR_CCP, BR_RS, NBR
};

// The most controls one branch or charge depends on.
inline constexpr std::size_t MAXLANES = 4;
using DL = ad::Dual<MAXLANES>;

// Where a branch current or a charge flows (from a to b) and the controls
// its lane j is the slope against (the first n of them).
struct Shape {
    Term a, b;
    std::size_t n;
    std::array<Ctl, MAXLANES> on;
};

inline constexpr std::array<Shape, NBR> BRANCH_SHAPES{{
    {C, CX, 1, {VRCX}},
    {CX, CI, 3, {VBCI, VBCX, VRCI}},
    {CI, EI, 2, {VBEI, VBCI}},
    {BI, CI, 2, {VBEI, VBCI}},
    {BI, EI, 1, {VBEI}},
    {BX, EI, 1, {VBEX}},
    {BX, BI, 3, {VBEI, VBCI, VRBI}},
    {B, BX, 1, {VRBX}},
    {E, EI, 1, {VRE}},
    {BX, BP, 1, {VBEP}},
    {BP, CX, 4, {VBEP, VBCI, VBCP, VRBP}},
    {SI, BP, 1, {VBCP}},
    {BX, SI, 3, {VBEP, VBCI, VBCP}},
    {S, SI, 1, {VRS}},
}};
inline constexpr std::array<Shape, NCHG> CHARGE_SHAPES{{
    {BI, EI, 2, {VBEI, VBCI}},
    {BX, EI, 1, {VBEX}},
    {BI, CI, 2, {VBEI, VBCI}},
    {BI, CX, 1, {VBCX}},
    {BX, BP, 3, {VBEP, VBCI, VBCP}},
    {SI, BP, 1, {VBCP}},
    {B, E, 1, {VBE}},
    {B, C, 1, {VBC}},
}};

// An evaluation on the lanes each branch and charge depends on (as the
// shapes say; the unused lanes are zero): every slope is the one the full
// width carries, bit for bit, since each lane of a dual number is
// computed from its own lane alone.
struct VbicLanes {
    std::array<DL, NBR> branches{};
    std::array<DL, NCHG> charges{};
    Op op;

    // The same on all fifteen controls, summed at the terminals.
    VbicEval expand() const;
};

// (1 - fc)^(1 - m) and (1 - fc)^(1 + m) of one junction, for its charge
// beyond fc of its potential.
struct ForwardPowers {
    double lo = 0.0, hi = 0.0;
    static ForwardPowers of(double fc, double m);
};

// A divisor and its reciprocal, as x / c on a dual number takes them.
struct Divisor {
    double c = 1.0, inv = 1.0;
    static Divisor of(double c) { return {c, 1.0 / c}; }
};

// What the evaluation takes from pt that no bias changes, from the
// temperature update: reciprocals (0 for an infinite parameter) and the
// emission voltages and resistances it divides by.
struct VbicConsts {
    double ivef = 0, iver = 0, iikf = 0, iikr = 0, iikp = 0, ivo = 0, ihrcf = 0;
    double is_isrr = 0, inkf = 0, ivo_rci = 0, ivo_hrcf = 0;
    Divisor nf, nr, nei, nen, nbbe, nci, ncn, nfp, ncip, ncnp, vt;
    Divisor rcx, rci, rbx, rbi, re, rs, rbp;
    // Equal emission voltages, whose exponentials of one control are equal:
    // the ideal base-emitter current's and itfi's, the ideal base-collector
    // current's and kbci's, the ideal parasitic currents' and itfp's, itrp's.
    bool nei_nf = false, nci_vt = false, nci_nfp = false, ncip_nfp = false;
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
    // Of the base-emitter, base-collector and substrate junctions, from pt.
    ForwardPowers fwd_e, fwd_c, fwd_s;
    VbicConsts k;

    // tnom_c: the circuit's nominal temperature (degrees C), the card's
    // default; first_small_signal: the run's first analysis is AC or noise.
    static VbicCore from_element(const Element& e, const Model* model, double tnom_c,
                                 bool first_small_signal);
    void update_temp(double circuit_temp);
    // Without `charges` the charges stay zero (the currents do not use them).
    VbicEval eval(const std::array<double, NCTL>& ctl, double gmin, bool charges = true) const;
    VbicLanes eval_lanes(const std::array<double, NCTL>& ctl, double gmin, bool charges = true) const;
    // The same into out, every field written.
    void eval_into(const std::array<double, NCTL>& ctl, double gmin, bool charges, VbicLanes& out) const;

    // The controls (bit k for control k) whose lanes eval can make nonzero
    // with this record's values; every other lane is zero at any bias.
    std::uint64_t live_controls() const;
};

// A card at level 4 or 9 (rounded half away from zero).
bool is_vbic(const Model* model);

// The normalised depletion charge of one junction.
D qdep(const D& v, double p, double m, double aj, double fc, double vrt, double art);

}  // namespace ostrel_sim::devices::vbic
