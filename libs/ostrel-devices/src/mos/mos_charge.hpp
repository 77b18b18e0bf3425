// Charges of the classic MOS transistor that the device group integrates and
// stamps as capacitances: the charge-conserving channel charges of levels
// 1-3, Meyer's gate capacitances of level 6, the overlap capacitances and the
// two bulk junction charges. All voltages are in the polarity-normalised
// frame of the channel equations; every routine is pure.
#pragma once

#include "ostrel_device_api/junction.hpp"

namespace ostrel_sim::devices::mos::mos_charge {

struct QIn {
    double cox = 0.0;     // total oxide capacitance (F)
    double vfbphi = 0.0;  // flat-band voltage plus surface potential (V)
    double phi = 0.0;     // surface potential (V)
    double k1 = 0.25;     // body-effect coefficient of the charge model
    bool clamp = false;   // forward-bias clamp of the bulk voltage
};

// Gate, drain and bulk charges (C) and their derivatives (F); the source
// charge is -(qg + qd + qb).
struct QOut {
    double qg = 0.0, qd = 0.0, qb = 0.0;
    double dqg_dvgs = 0.0, dqg_dvds = 0.0, dqg_dvbs = 0.0;
    double dqd_dvgs = 0.0, dqd_dvds = 0.0, dqd_dvbs = 0.0;
    double dqb_dvgs = 0.0, dqb_dvds = 0.0, dqb_dvbs = 0.0;
};

// The channel charges at vgs, vds >= 0, vbs (the group swaps drain and
// source for reverse operation).
QOut charges(const QIn& in, double vgs, double vds, double vbs);

// Meyer's gate capacitances, each the half value the group adds to that of
// the previous time point.
struct Meyer {
    double capgs = 0.0, capgd = 0.0, capgb = 0.0;
};

// The table in normal orientation (vgs - vgd >= 0); for reverse operation
// the caller passes vgd for vgs and swaps capgs and capgd of the result.
Meyer qmeyer(double vgs, double vgd, double von, double vdsat, double tphi, double cox_total);

struct Overlap {
    double cgs = 0.0, cgd = 0.0, cgb = 0.0;
};

// Overlap capacitances (F) from the per-length card values.
Overlap overlap(double cgso, double cgdo, double cgbo, double weff, double leff, double m);

// Charge and capacitance of one bulk junction (drain or source): the
// transit-time term over its current i and conductance g, plus the bottom
// and sidewall depletion terms.
inline junction::Depletion junction_charge(double v, double i, double g, double tt, double cz_bottom,
                                           double cz_side, double tpb, double mj, double mjsw, double fc) {
    const junction::Depletion bottom = junction::depletion(v, cz_bottom, tpb, mj, fc);
    const junction::Depletion side = junction::depletion(v, cz_side, tpb, mjsw, fc);
    return {tt * i + bottom.q + side.q, tt * g + bottom.c + side.c};
}

}  // namespace ostrel_sim::devices::mos::mos_charge
