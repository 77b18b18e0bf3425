// Drain-current equations of the classic MOS levels 1, 2, 3 and 6. The
// device group calls channel() once per Newton evaluation with voltages
// already multiplied by the polarity and oriented so that vds >= 0; the
// routines are pure (no state, no allocation) and know nothing of nodes,
// limiting, junctions or charges.
#pragma once

#include <algorithm>
#include <cmath>

#include "mos/mos_model.hpp"

namespace ostrel_sim::devices::mos {

// One evaluation in the normal-mode, n-type frame.
struct ChanOut {
    double cdrain = 0.0;  // drain-to-source current (A)
    double gm = 0.0;      // d cdrain / d vgs
    double gds = 0.0;     // d cdrain / d vds
    double gmbs = 0.0;    // d cdrain / d vbs
    double von = 0.0;     // turn-on voltage the model used (V)
    double vdsat = 0.0;   // saturation voltage (V), 0 in cutoff
};

namespace mos_eq {

// The body term of levels 1 and 6: sqrt(phi - vbs), continued linearly
// (and floored at 0) for forward bias.
[[gnu::always_inline]] inline double sarg(double phi, double vbs) {
    if (vbs <= 0.0) return std::sqrt(phi - vbs);
    const double sphi = std::sqrt(phi);
    return std::max(sphi - vbs / (2.0 * sphi), 0.0);
}

// Square law; vbp is polarity*tvbi.
[[gnu::always_inline]] inline ChanOut moseq1(double beta, double gamma, double lambda, double phi, double vbp, double vgs,
                      double vds, double vbs) {
    ChanOut o;
    const double s = sarg(phi, vbs);
    const double vth = gamma * s + vbp;
    const double vgst = vgs - vth;
    o.von = vth;
    o.vdsat = std::max(vgst, 0.0);
    if (vgst <= 0.0) return o;
    const double betap = beta * (1.0 + lambda * vds);
    if (vds >= vgst) {
        o.cdrain = 0.5 * betap * vgst * vgst;
        o.gm = betap * vgst;
        o.gds = 0.5 * lambda * beta * vgst * vgst;
    } else {
        o.cdrain = betap * vds * (vgst - 0.5 * vds);
        o.gm = betap * vds;
        o.gds = lambda * beta * vds * (vgst - 0.5 * vds) + betap * (vgst - vds);
    }
    o.gmbs = s > 0.0 ? o.gm * (gamma / (2.0 * s)) : 0.0;
    return o;
}

// Grove-Frohman with Baum velocity saturation; vt is the thermal voltage.
ChanOut moseq2(const MosL2Params& p, double vgs, double vds, double vbs, double vt);
// The semi-empirical short-channel model.
ChanOut moseq3(const MosL3Params& p, double vgs, double vds, double vbs, double vt);
// The n-th power law.
ChanOut moseq6(const MosL6Params& p, double vgs, double vds, double vbs);

}  // namespace mos_eq

// The channel of levels 2, 3 and 6.
ChanOut channel_other(const Mos& mos, double vgs, double vds, double vbs);

// The channel of one instance, by its level; level 1 inline, as it is the
// cheapest and the most used.
[[gnu::always_inline]] inline ChanOut channel(const Mos& mos, double vgs, double vds, double vbs) {
    if (const auto* p = std::get_if<MosL1Params>(&mos.lp)) {
        return mos_eq::moseq1(p->beta, mos.model.gamma, mos.model.lambda, mos.tphi,
                              mos.model.polarity * mos.tvbi, vgs, vds, vbs);
    }
    return channel_other(mos, vgs, vds, vbs);
}

}  // namespace ostrel_sim::devices::mos
