// The hand-derived evaluation out of line (bjt_hand.hpp), its junction
// constants and its layout in the dual-number form.
#include "bjt/bjt_hand.hpp"

namespace ostrel_sim::devices::bjt {

// At v = g = fc vj the charge changes from the power law to a quadratic, and these constants make
// the two meet: h0 is the charge per cj0 at that point, and slope over l gives the same
// capacitance, cj0 (1 - fc)^-m. With fc = 0.5, vj = 0.75 and m = 0.33, g is 0.375 and slope 0.335.
Junction Junction::make(double cj0, double vj, double m, double fc) {
    Junction j;
    j.cj0 = cj0;
    j.vj = vj;
    j.m = m;
    j.fc = fc;
    // The power form divides by 1 - m, so a grading this close to 1 takes the logarithm here and
    // in charge.
    j.log_grading = std::fabs(m - 1.0) < 1e-9;
    j.g = fc * vj;
    j.l = std::pow(1.0 - fc, 1.0 + m);
    j.h0 = j.log_grading ? -vj * std::log(1.0 - fc) : vj * (1.0 - std::pow(1.0 - fc, 1.0 - m)) / (1.0 - m);
    j.slope = 1.0 - fc * (1.0 + m);
    j.cjvj = cj0 * vj;
    j.ncjvj = -cj0 * vj;
    j.one_m = 1.0 - m;
    j.gg = j.g * j.g;
    j.vj2 = 2.0 * vj;
    return j;
}

BjtHand BjtCore::eval_hand(const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin) const {
    return hand::eval<false>(*this, ctl, xp, gmin);
}

BjtEval BjtCore::expand(const BjtHand& h) const {
    BjtEval r;
    // Slopes are assigned, not summed: a control listed twice would keep only its last slope.
    auto put = [](D13& x, double v, std::initializer_list<std::pair<Ctl, double>> d) {
        x.v = v;
        for (const auto& [k, g] : d) x.d[k] = g;
    };
    // The substrate current returns through Bp in a lateral device and through Ci in a vertical
    // one.
    const bool lat = lateral;
    // The terminal currents as eval sums them, from zero where it does.
    const double isub_v = h.isub.v, isub_d = h.isub.d;
    put(r.currents[C], h.irc, {{VRC, h.grc}});
    put(r.currents[B], h.irb, {{VRB, h.gx}});
    put(r.currents[E], h.ire, {{VRE, h.gre}});
    // Adding to 0.0 turns a negative zero into the positive zero that eval's sum gives.
    put(r.currents[S], 0.0 + isub_v, {{VSR, 0.0 + isub_d}});
    put(r.currents[Cp], h.iepi - h.irc, {{VBC, h.iepi_bc}, {VBN, h.iepi_bn}, {VRC, -h.grc}});
    put(r.currents[Bp], lat ? h.ib.v - h.irb - isub_v : h.ib.v - h.irb,
        {{VBE, h.ib.be}, {VBC, h.ib.bc}, {VSR, lat ? 0.0 - isub_d : 0.0}, {VRB, -h.gx}});
    put(r.currents[Ep], -h.ire - h.ic.v - h.ib.v,
        {{VBE, -h.ic.be - h.ib.be}, {VBC, -h.ic.bc - h.ib.bc}, {VRE, -h.gre}});
    put(r.currents[Ci], lat ? h.ic.v - h.iepi : h.ic.v - h.iepi - isub_v,
        {{VBE, h.ic.be}, {VBC, h.ic.bc - h.iepi_bc}, {VSR, lat ? 0.0 : 0.0 - isub_d}, {VBN, 0.0 - h.iepi_bn}});
    put(r.charges[QBE], h.qbe.v, {{VBE, h.qbe.be}, {VBC, h.qbe.bc}});
    put(r.charges[QBC], h.qbc.v, {{VBC, h.qbc.d}});
    put(r.charges[QBX], h.qbx.v, {{VBX, h.qbx.d}});
    put(r.charges[QBN], h.qbn.v, {{VBN, h.qbn.d}});
    put(r.charges[QSR], h.qsr.v, {{VSR, h.qsr.d}});
    put(r.charges[QSO], h.qso.v, {{VSO, h.qso.d}});
    put(r.charges[QBCX], h.qbcx.v, {{VBCX, h.qbcx.d}});
    r.excess_active = h.excess_active;
    r.excess_state = h.excess_state;
    r.gx = h.gx;
    r.gm = h.ic.be;
    return r;
}

}  // namespace ostrel_sim::devices::bjt
