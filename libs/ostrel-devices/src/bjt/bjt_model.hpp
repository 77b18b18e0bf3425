// The Gummel-Poon bipolar transistor as a pure model: the card, the
// instance record, the temperature update and the evaluation of the nine
// terminal currents and seven branch charges as dual numbers over the 13
// controlling voltages. The device group (bjt.hpp) wires the record to the
// stamping kernel.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "bjt/bjt_params.hpp"
#include "ostrel_device_api/ad.hpp"
#include "ostrel_netlist/circuit.hpp"

namespace ostrel_sim::devices::bjt {

using Model = ostrel_netlist::circuit::Model;
using Element = ostrel_netlist::circuit::Element;
using D13 = ad::Dual<13>;

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Terminal slots of the kernel.
enum Slot : std::size_t { C = 0, B, E, S, Cp, Bp, Ep, Ci, P, NSLOTS };
// Controls, in kernel order.
enum Ctl : std::size_t {
    VBE = 0, VBC, VBX, VSR, VBN, VRB, VRC, VRE, VSO, VBCX, VPE, VPC, VRP, NCTL
};
// Charge branches, in kernel order.
enum Chg : std::size_t { QBE = 0, QBC, QBX, QBN, QSR, QSO, QBCX, NCHG };

enum class Parasitic { Absent, Present, Renode };

// Values at the device temperature, scaled by the area. Those every load
// reads come first, on as few cache lines as they fit.
struct TempValues {
    double vt = 0, vcrit = 0, rco = 0, ibe = 0, ibc = 0, bf = 0, br = 0, rb = 0, cjs = 0;
    // 1/vaf, 1/var, 1/ikf and 1/ikr, 0 where the value is absent.
    double ivaf = 0, ivar = 0, iikf = 0, iikr = 0;
    double is = 0, ise = 0, isc = 0, iss = 0, vje = 0, cje = 0, vjc = 0, cjc = 0, vjs = 0, vaf = 0, var = 0,
           ikf = 0, ikr = 0, itf = 0, rbm = 0, re = 0, rc = 0, irb = 0, bvcbo = 0, ibvbe = 0, vo = 0,
           gamma = 0, qco = 0, p_is = 0, p_bf = 0, p_isc = 0, p_ikf = 0;
};

// The excess-phase input prepared by the group.
struct ExcessPhase {
    bool active = false;
    double weight = 1.0;
    double carry = 0.0;
};

// The evaluation on L lanes (see BjtCore::eval_packed); BjtEval carries
// every control at its own lane.
template <std::size_t L>
struct BjtEvalT {
    bool excess_active = false;
    double excess_state = 0.0;
    std::array<ad::Dual<L>, NSLOTS> currents{};
    std::array<ad::Dual<L>, NCHG> charges{};
    double gx = 0.0;
    double gm = 0.0;
};
using BjtEval = BjtEvalT<NCTL>;

// A value and its slope with respect to one control.
struct V1 {
    double v = 0.0;
    double d = 0.0;
};
// A value and its slopes with respect to vbe and vbc.
struct V2 {
    double v = 0.0;
    double be = 0.0;
    double bc = 0.0;
};

// The evaluation with hand-derived derivatives, for records without the
// parasitic transistor: every quantity with the slopes it can have, in the
// NPN frame. Each value and slope is computed by the same operations, in the
// same order, as eval's dual numbers, so both give the same bits.
struct BjtHand {
    bool excess_active = false;
    double excess_state = 0.0;
    V2 ic;                 // Ci to Ep
    V2 ib;                 // Bp to Ep
    double gx = 0.0;       // base conductance, the slope of irb
    double irb = 0.0;      // B to Bp
    double irc = 0.0;      // C to Cp
    double grc = 0.0;
    double ire = 0.0;      // E to Ep
    double gre = 0.0;
    double iepi = 0.0;     // Ci to Cp, on vbc and vbn
    double iepi_bc = 0.0;
    double iepi_bn = 0.0;
    V1 isub;               // into S, on vsr
    V2 qbe;
    V1 qbc, qbx, qbn, qsr, qso, qbcx;  // each on its own control
};

// The depletion charge of one junction with the constants of its
// linear extension worked out once, and the products of constants the
// charge would form on every call (each the same operation on the same
// values, so the same bits).
struct Junction {
    double cj0 = 0.0, vj = 0.75, m = 0.33, fc = 0.5, g = 0.0, l = 1.0, h0 = 0.0, slope = 0.0;
    double cjvj = 0.0, ncjvj = 0.0, one_m = 0.67, gg = 0.0, vj2 = 1.5;  // cj0 vj, -cj0 vj, 1 - m, g g, 2 vj
    bool log_grading = false;
    static Junction make(double cj0, double vj, double m, double fc);
    // The same values as junction::depletion.
    [[gnu::always_inline]] V1 charge(double v) const {
        if (cj0 == 0.0) return {};
        if (v < g) {
            const double a = 1.0 - v / vj;
            if (log_grading) return {ncjvj * std::log(a), cj0 / a};
            const double h = m == 0.5 ? 1.0 / std::sqrt(a) : std::pow(a, -m);
            return {cjvj * (1.0 - a * h) / one_m, cj0 * h};
        }
        return {cj0 * (h0 + ((v * v - gg) * m / vj2 + (v - g) * slope) / l), cj0 * (v * m / vj + slope) / l};
    }
};

// Constants of the hand-derived evaluation at the device temperature, each
// formed as the evaluation formed it on every call.
// The card's transit times sit here too, beside what the load reads with
// them.
struct HandConsts {
    double nvt_f = 0.0, inv_f = 0.0;  // nf vt and its reciprocal
    double nvt_r = 0.0, inv_r = 0.0;  // nr vt
    double rbf = 0.0, rbr = 0.0;      // 1 / bf, 1 / br
    double grc = 0.0, gre = 0.0;      // collector and emitter conductances, 0 without the resistance
    double tf = 0.0, tr = 0.0;
    double cjs_in = 0.0, cjs_out = 0.0;  // xcjs cjs, (1 - xcjs) cjs
    double nvt_e = 0.0, inv_e = 0.0;  // ne vt
    double nvt_c = 0.0, inv_c = 0.0;  // nc vt
    double nvt_s = 0.0, inv_s = 0.0;  // ns vt
};

// The card and instance part of one transistor; the group adds its kernel
// and bookkeeping around it.
// What every load reads (from polarity to the head of t) sits together at
// the end.
struct BjtCore {
    std::optional<double> temp_override;
    std::string name;
    BjtModel model;
    Parasitic parasitic = Parasitic::Absent;
    bool quasimod = false;
    bool off = false;
    double area = 1.0;
    double dtemp = 0.0;
    // Base-emitter, base-collector (its internal share), base-collector
    // outer share and its split form, at the device temperature.
    Junction jbx, jbcx;
    double polarity = 1.0;
    bool lateral = false;
    bool lateral_by_subs = false;
    Junction jbe, jbc;
    HandConsts hc;
    TempValues t;

    // tnom_c: the circuit's nominal temperature (degrees C), the card's
    // default.
    static BjtCore from_element(const Element& e, const Model* model, double tnom_c);
    // The same in two parts: what the card alone gives, shared by all its
    // transistors, and then what the element line adds.
    static BjtCore from_card(const Model* model, double tnom_c);
    void take_element(const Element& e, const Model* model);
    void update_temp(double circuit_temp);
    BjtEval eval(const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin) const;
    // The same on all 13 lanes, whatever the record: the reference that the
    // packed evaluation, which carries only the live controls, must equal
    // exactly.
    BjtEval eval_full(const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin) const;
    // The evaluation on the live controls only (live_controls, at most L of
    // them, L one of 5, 8 and 13): lane a is the a-th live control in
    // control order, as the kernel's load_packed takes them.
    template <std::size_t L>
    BjtEvalT<L> eval_packed(const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin) const;

    // The same quantities with hand-derived slopes; records with the
    // parasitic transistor take eval.
    BjtHand eval_hand(const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin) const;
    // eval_hand laid out as eval lays out its result (the reference form).
    BjtEval expand(const BjtHand& h) const;

    // The controls (bit k for control k) whose lanes eval can make nonzero
    // with this record's values; every other lane is zero at any bias.
    std::uint64_t live_controls() const;

    bool renode() const { return parasitic == Parasitic::Renode; }
    bool has_parasitic() const { return parasitic != Parasitic::Absent; }
};

double r_temp(double value, double tc1, double tc2, double dt);
// The base resistance's conductance at base current ib and base charge qb
// (0 without a base resistance).
[[gnu::always_inline]] inline double base_conductance(const TempValues& o, double ib, double qb) {
    if (!(o.rb > 0.0)) return 0.0;
    double rx;
    if (std::isfinite(o.irb) && o.irb > 0.0) {
        double a = std::max(ib / o.irb, 1e-9);
        double z = (std::sqrt(1.0 + 14.59025 * a) - 1.0) / (2.4317 * std::sqrt(a));
        double tz = std::tan(z);
        rx = o.rbm + 3.0 * (o.rb - o.rbm) * (tz - z) / (z * tz * tz);
    } else {
        rx = o.rbm + (o.rb - o.rbm) / qb;
    }
    return rx > 0.0 ? 1.0 / rx : 1e12;
}

extern template BjtEvalT<5> BjtCore::eval_packed<5>(const std::array<double, NCTL>&, const ExcessPhase&, double) const;
extern template BjtEvalT<8> BjtCore::eval_packed<8>(const std::array<double, NCTL>&, const ExcessPhase&, double) const;
extern template BjtEvalT<NCTL> BjtCore::eval_packed<NCTL>(const std::array<double, NCTL>&, const ExcessPhase&,
                                                          double) const;

}  // namespace ostrel_sim::devices::bjt
