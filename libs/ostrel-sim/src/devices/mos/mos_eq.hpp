// Drain-current equations of the classic MOS levels 1, 2, 3 and 6. The
// device group calls channel() once per Newton evaluation with voltages
// already multiplied by the polarity and oriented so that vds >= 0; the
// routines are pure (no state, no allocation) and know nothing of nodes,
// limiting, junctions or charges.
#pragma once

#include "devices/mos/mos_model.hpp"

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
double sarg(double phi, double vbs);

// Square law; vbp is polarity*tvbi.
ChanOut moseq1(double beta, double gamma, double lambda, double phi, double vbp, double vgs,
               double vds, double vbs);
// Grove-Frohman with Baum velocity saturation; vt is the thermal voltage.
ChanOut moseq2(const MosL2Params& p, double vgs, double vds, double vbs, double vt);
// The semi-empirical short-channel model.
ChanOut moseq3(const MosL3Params& p, double vgs, double vds, double vbs, double vt);
// The n-th power law.
ChanOut moseq6(const MosL6Params& p, double vgs, double vds, double vbs);

}  // namespace mos_eq

// The channel of one instance, by its level.
ChanOut channel(const Mos& mos, double vgs, double vds, double vbs);

}  // namespace ostrel_sim::devices::mos
