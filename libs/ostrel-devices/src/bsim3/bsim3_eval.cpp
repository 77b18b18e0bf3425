// One BSIM3v3 evaluation: limiting, junctions, the channel current and
// substrate current, the charges of the selected capmod, and the stamps.
// The equations run on dual numbers over the mode frame's (Vgs, Vds, Vbs),
// so every conductance and capacitance is the exact derivative of its
// current or charge.
#include <bit>
#include <cmath>
#include <cstdint>

#include "bsim3/bsim3.hpp"
#include "ostrel_device_api/ad.hpp"
#include "ostrel_device_api/junction.hpp"

namespace ostrel_sim::devices::bsim3 {

namespace {

// Lanes of the mode frame's controls. The body-bias chain runs on one lane
// (B) and joins the three-lane quantities (D) where gate and drain enter.
constexpr std::size_t LB = 0, LG = 1, LD = 2;
using D = ad::Dual<3>;
using B = ad::Dual<1>;
// Gate and body lanes only (LB, LG): the flat-band and accumulation terms
// of the charge models.
using GB = ad::Dual<2>;

// kMinExp and kMaxExp are exp(-34) and exp(34), so code that cuts an exponential off at an
// argument of 34 either way can put in the value the exponential has there and leave no step.
constexpr double kMinExp = 1.713908431e-15;
constexpr double kMaxExp = 5.834617425e14;
constexpr double kEpsSi = 1.03594e-10;
// The junction limiter in Dev::load takes this fixed voltage, while the diode currents themselves
// run on P.nvtm.
constexpr double kVt0 = 0.02586418638455146;
// The smoothing width, in volts, of vdseff_cv, vfbeff_of and the overlap charge. load_constants
// folds it into vfbzb_4d, which vfbeff_of then combines with kDelta itself, so both must come from
// this one constant.
constexpr double kDelta = 0.02;

D cst(double v) { return D::cst(v); }

// x / c for a constant c whose reciprocal inv was kept: the same value and
// derivatives as the division, which works the reciprocal out every time.
template <class T>
T over(const T& x, double c, double inv) {
    // Only the derivative lanes use inv; the value is still a true division. A stale inv would
    // therefore leave the value right and the slopes wrong, so c and inv must be set together, as
    // load_constants does.
    return ad::chain(x, x.v / c, inv);
}

// Widening keeps the lane index, so it relies on LB being 0 and LG being 1: lane 0 of B is the
// body, and lanes 0 and 1 of GB are body and gate.
D wide(const B& x) { return ad::widen<3>(x); }
D wide(const GB& x) { return ad::widen<3>(x); }

// 1 + t, bent smoothly away from zero below -0.5.
template <class T>
T soft_one_plus(const T& t) {
    // At t = -0.5 both forms give 0.5 with slope 1, so value and derivative join. Further down the
    // fraction levels off towards 3/8: t = -1 gives -2 / -5 = 0.4 where the plain sum would be 0.
    return t.v >= -0.5 ? 1.0 + t : (1.0 + 3.0 * t) / (3.0 + 8.0 * t);
}

// Short-channel roll-off e(1 + 2e) of e = exp(arg), floored.
B roll_off(const B& arg) {
    if (arg.v > -34.0) {
        const B e = ad::exp(arg);
        return e * (1.0 + 2.0 * e);
    }
    // The floor is the value of the other branch at arg = -34, as a constant with no derivative.
    // The body bias stops acting through this term once the roll-off is that small.
    return B::cst(kMinExp * (1.0 + 2.0 * kMinExp));
}

// The bulk factor 1/(1 + t), with t = keta Vbseff or pdiblcb Vbseff kept
// from the pole.
template <class T>
T inv_one_plus(const T& t) {
    // At t = -0.9 both forms give 10 with slope -100. Below that the fraction rises only towards
    // 20, for example 15 at t = -1, where 1/(1 + t) would divide by zero.
    return t.v >= -0.9 ? 1.0 / (1.0 + t) : (17.0 + 20.0 * t) / (0.8 + t);
}

// Junction diode current and conductance.
void diode(double v, double isat, double nvtm, double vjm, double is_ev, double ijth, double gmin, double& i,
           double& g) {
    // Without a saturation current only the gmin conductance is left, so the bulk node still has a
    // path through the junction when gmin is above zero.
    if (isat <= 0.0) {
        g = gmin;
        i = gmin * v;
    } else if (ijth == 0.0 || v < vjm) {
        // A source tied to its bulk holds v at 0, where exp is 1 exactly.
        const double e = v == 0.0 ? 1.0 : std::exp(v / nvtm);
        // g is the derivative of i by v, gmin included. The stamps and the convergence prediction
        // use the pair as a linearisation, so a change to one needs the same change in the other.
        g = isat * e / nvtm + gmin;
        i = isat * (e - 1.0) + gmin * v;
    } else {
        // Above vjm the exponential goes on as its tangent, which stops overflow at large forward
        // bias. The join at vjm has no step provided that is_ev equals isat exp(vjm / nvtm). An
        // ijth of 0 keeps the plain exponential at every voltage.
        g = is_ev / nvtm + gmin;
        i = is_ev - isat + is_ev / nvtm * (v - vjm) + gmin * v;
    }
}

// Depletion charge and capacitance of one junction's parts.
void junction_charge(double v, const JunctionParts& J, double& q, double& c) {
    q = 0.0;
    c = 0.0;
    // Both neighbouring branches tend to q = 0 and c = cz_sum as v goes to 0, so this shortcut
    // changes no value and skips the powers for a source tied to its bulk.
    if (v == 0.0) {
        c = J.cz_sum;
    } else if (v < 0.0) {
        // These three live across the passes of the loop, since a part whose flags are false
        // reuses what an earlier one worked out. That holds because junction_parts sets new_arg
        // and new_pow on the first part it keeps.
        double arg = 0.0, sarg = 0.0, log_arg = 0.0;
        for (int k = 0; k < J.count; ++k) {
            const JunctionParts::Part& p = J.parts[k];
            if (p.new_arg) arg = 1.0 - v / p.pb;
            if (p.new_pow) {
                // A grading of 0.5 takes a square root and needs no log, so log_arg may be unset
                // after such a part. new_log is then true on the first later part that needs it.
                if (p.mg == 0.5) {
                    sarg = 1.0 / std::sqrt(arg);
                } else {
                    if (p.new_log) log_arg = std::log(arg);
                    sarg = std::exp(-p.mg * log_arg);
                }
            }
            q += p.pb_cz * (1.0 - arg * sarg) / p.one_minus_mg;
            c += p.cz * sarg;
        }
    } else {
        // Forward bias replaces the power law by a capacitance linear in v, which keeps 1 - v/pb
        // from reaching zero. The charge is the integral of that capacitance, hence the factor 0.5
        // on t1.
        const double t0 = J.cz_sum;
        const double t1 = v * J.cz_mg_pb_sum;
        q = v * (t0 + 0.5 * t1);
        c = t0 + t1;
    }
}

// The parts of a junction with zero-bias capacitances cz. Parts with the
// potential of the one before reuse its log (bottom and sidewall often
// share it), and with its grading too its power (sidewall and gate edge
// often share both).
JunctionParts junction_parts(const std::array<double, 3>& cz, const double pb[3], const double mg[3]) {
    JunctionParts J;
    J.cz_sum = cz[0] + cz[1] + cz[2];
    // This sum divides by all three potentials, also for a part with no capacitance, so each pb
    // must be nonzero.
    J.cz_mg_pb_sum = cz[0] * mg[0] / pb[0] + cz[1] * mg[1] / pb[1] + cz[2] * mg[2] / pb[2];
    // last is the index of the last part that was kept, not k - 1: parts without capacitance are
    // skipped, and reuse may only look back at a part that junction_charge really works out.
    int last = -1;
    bool have_log = false;
    for (int k = 0; k < 3; ++k) {
        if (cz[k] <= 0.0) continue;
        JunctionParts::Part& p = J.parts[J.count++];
        p.cz = cz[k];
        p.pb = pb[k];
        p.mg = mg[k];
        p.pb_cz = pb[k] * cz[k];
        p.one_minus_mg = 1.0 - mg[k];
        const bool same_pb = last >= 0 && pb[k] == pb[last];
        p.new_arg = !same_pb;
        // A new potential makes the kept log worthless. For equal pb and gradings 0.5, 0.33, 0.33
        // the first part works out arg and a square root, the second the log and a power, and the
        // third reuses that power.
        if (!same_pb) have_log = false;
        p.new_pow = !same_pb || mg[k] != mg[last];
        p.new_log = p.new_pow && mg[k] != 0.5 && !have_log;
        if (p.new_log) have_log = true;
        last = k;
    }
    return J;
}

// Gate, bulk and drain charge of the channel (mode frame).
struct Charges {
    // The source charge is not stored: it is -(qg + qb + qd), and Dev::load forms its row from
    // that. qinv carries no derivatives because it only goes to the OpPoint.
    D qg, qb, qd;
    double qinv = 0.0;
};

// Quantities of the DC evaluation the charge models reuse.
struct Shared {
    // All voltages are in the mode frame, so vds is not negative. The _gb members repeat three
    // values with gate and body lanes only, for the terms of capmods 2 and 3 that the drain does
    // not enter.
    D vgs_eff, vbseff, phis, sqrt_phis, vth, n, abulk0, vgst, vd, vb;
    GB vgs_eff_gb, vbseff_gb, phis_gb;
    double vbs = 0.0, vds = 0.0;
};

// The drain share of the inversion charge: 0 (xpart > 0.5), 0.4 (< 0.5) or
// 0.5 of it.
enum class Part { Zero, Forty, Half };

// A negative xpart does not get here, because Dev::load then skips the intrinsic charges
// altogether.
Part partition(double xpart) {
    return xpart > 0.5 ? Part::Zero : xpart < 0.5 ? Part::Forty : Part::Half;
}

// capmod 0: hard region boundaries around the C-V flat-band voltage.
Charges capmod0(const Model& M, const SizeDep& P, const Shared& s, double coxwl) {
    Charges c;
    // In forward body bias phi - phis equals phi Vbseff / (phi + Vbseff), which stays below phi:
    // phi = 0.8 and Vbseff = 0.2 give 0.16. At 0 both choices are 0 with slope 1.
    const D vbseff_cv = s.vbseff.v < 0.0 ? s.vb : P.phi - s.phis;
    const double vfb = P.vfbcv;
    const D vth = vfb + P.phi + P.k1ox * s.sqrt_phis;
    const D vgst = s.vgs_eff - vth;
    const D arg1 = s.vgs_eff - vbseff_cv - vfb;
    // Below flat band the bulk mirrors the gate charge and the channel holds nothing, so qinv
    // keeps its 0 on this return and on the next.
    if (arg1.v <= 0.0) {
        c.qg = coxwl * arg1;
        c.qb = -c.qg;
        c.qd = cst(0.0);
        return c;
    }
    if (vgst.v <= 0.0) {
        const double t1 = 0.5 * P.k1ox;
        // At arg1 = 0 the depletion charge is 0, and for a k1ox above zero its slope is coxwl,
        // which joins the accumulation branch above.
        c.qg = coxwl * P.k1ox * (ad::sqrt(t1 * t1 + arg1) - t1);
        c.qb = -c.qg;
        c.qd = cst(0.0);
        return c;
    }
    const D abulk_cv = s.abulk0 * P.abulk_cv_factor;
    const D vdsat = vgst / abulk_cv;
    const D& vds = s.vd;
    const Part part = partition(M.xpart);
    const D base = s.vgs_eff - vfb - P.phi;
    // In saturation the charges no longer depend on Vds. The triode formulas below reach the same
    // values at Vds = Vdsat: there t1 = Vdsat and t3 = Vdsat/3, so qg is coxwl (base - Vdsat/3) in
    // both.
    if (vdsat.v <= s.vds) {
        c.qg = coxwl * (base - vdsat / 3.0);
        const D t2 = (-2.0 / 3.0 * coxwl) * vgst;
        c.qb = -(c.qg + t2);
        c.qd = part == Part::Zero ? cst(0.0) : (part == Part::Forty ? 0.4 : 0.5) * t2;
    } else {
        const D alphaz = vgst / vdsat;
        // This branch has Vdsat > Vds >= 0, so t1 is positive and the divisions by it hold.
        const D t1 = 2.0 * vdsat - vds;
        const D t2 = vds / (3.0 * t1);
        const D t3 = t2 * vds;
        const D t4 = 0.25 * coxwl * alphaz;
        c.qg = coxwl * (base - 0.5 * (vds - t3));
        if (part == Part::Zero) {
            c.qd = t4 * (2.0 * vds - t1 - 3.0 * t3);
            c.qb = -(c.qg + c.qd + t4 * (t3 - t1 - 2.0 * vds));
        } else if (part == Part::Forty) {
            // At Vds = Vdsat, t6 is 3.2 Vdsat^2 and the bracket below is -(3.2/3) Vdsat. Times t4
            // that gives -0.2667 coxwl Vgst, the same as 0.4 t2 in saturation.
            const D t6 = 8.0 * vdsat * vdsat - 6.0 * vdsat * vds + 1.2 * vds * vds;
            c.qd = t4 * (vds - t1 - (t2 / t1) * t6);
            c.qb = -(c.qg - t4 * (2.0 * (t1 + t3)));
        } else {
            c.qd = -t4 * (t1 + t3);
            c.qb = -(c.qg + 2.0 * c.qd);
        }
    }
    // By neutrality, what gate and bulk do not balance between them is the channel charge.
    c.qinv = -(c.qg.v + c.qb.v);
    return c;
}

// The source share of the channel charge for inversion charge forms with
// gate drive vg and t0 = AbulkCV VdseffCV, t12 = 12 (vg - t0/2 + 1e-20).
D source_share(Part part, double cw, const D& vg, const D& t0, const D& t12, const D& qg, const D& qb) {
    // The three forms split the same total. In saturation, where t0 = vg and t12 = 6 vg, that
    // total is 2/3 cw vg: the source takes 2/3 of cw vg with Part::Zero, 0.4 with Part::Forty and
    // 1/3 with Part::Half, and the callers leave the rest to the drain.
    if (part == Part::Zero) return -cw * (0.5 * vg + 0.25 * t0 - t0 * t0 / (2.0 * t12));
    if (part == Part::Forty) {
        const D t1 = t12 / 12.0;
        const D t3 = vg * (2.0 * t0 * t0 / 3.0 + vg * (vg - 4.0 * t0 / 3.0)) - 2.0 * t0 * t0 * t0 / 15.0;
        return -(0.5 * cw / (t1 * t1)) * t3;
    }
    return -0.5 * (qg + qb);
}

// The helpers of the charge models are inlined into them: their dual
// arguments and results then stay in registers.

// The smooth effective drain voltage of the charge models. At Vds = 0 it
// is 0; its slope by Vds stays that of the formula, so the capacitances do
// not jump there.
[[gnu::always_inline]] inline D vdseff_cv(const D& vdsat, const Shared& s) {
    const D v4 = vdsat - s.vd - kDelta;
    const D t0 = ad::sqrt(v4 * v4 + 4.0 * kDelta * vdsat);
    // The two forms are algebraically equal. For a negative v4 the sum v4 + t0 would subtract
    // nearly equal numbers, so the second form uses t0 - v4, where both terms add.
    D r = v4.v >= 0.0 ? vdsat - 0.5 * (v4 + t0) : vdsat * (1.0 - 2.0 * kDelta / (t0 - v4));
    // The formula gives 0 here on paper, since t0 becomes vdsat + kDelta, but rounding can leave a
    // residue. Value and the gate and body slopes are therefore set to 0.
    if (s.vds == 0.0) {
        r.v = 0.0;
        r.d[LG] = 0.0;
        r.d[LB] = 0.0;
    }
    return r;
}

// capmods 1 to 3 share the C-V gate drive.
[[gnu::always_inline]] inline D vgsteff_cv(const SizeDep& P, const Shared& s, double vtm) {
    const D t0 = vtm * s.n * P.noff;
    const D x = (s.vgst - P.voffcv) / t0;
    // For large x, ln(1 + exp(x)) is x itself to double precision, so t0 x reduces to this
    // difference and the exponential cannot overflow.
    if (x.v > 34.0) return s.vgst - P.voffcv;
    // The factor is ln(1 + exp(-34)) as doubles give it: 1 + 1.714e-15 rounds to 1 + 8 * 2^-52.
    // The log branch thus meets this floor without a step, and the result stays above zero for the
    // divisions that follow.
    if (x.v < -34.0) return t0 * 1.7763568394002489e-15;
    return t0 * ad::ln(1.0 + ad::exp(x));
}

// Builds an accumulation or depletion charge first, mirrored with opposite sign in the bulk, then
// adds the inversion charge. Only the source share is worked out; the drain gets what neutrality
// leaves.
Charges capmod1(const Model& M, const SizeDep& P, const Shared& s, double coxwl, double vtm) {
    Charges c;
    const D vbseff_cv = s.vbseff.v < 0.0 ? s.vbseff : P.phi - s.phis;
    const D vgsteff = vgsteff_cv(P, s, vtm);
    // Subtracting vgsteff stops the depletion charge from growing with the gate once the channel
    // takes up the extra gate drive.
    const D arg1 = s.vgs_eff - vbseff_cv - P.vfbzb - vgsteff;
    D qg;
    if (arg1.v <= 0.0) {
        qg = coxwl * arg1;
    } else {
        const double t0 = 0.5 * P.k1ox;
        qg = coxwl * P.k1ox * (ad::sqrt(t0 * t0 + arg1) - t0);
    }
    D qb = -qg;
    const D abulk_cv = s.abulk0 * P.abulk_cv_factor;
    const D vdsat_cv = vgsteff / abulk_cv;
    const Part part = partition(M.xpart);
    D qsrc;
    if (vdsat_cv.v < s.vds) {
        qg += coxwl * (vgsteff - vdsat_cv / 3.0);
        qb += coxwl / 3.0 * (vdsat_cv - vgsteff);
        // These are the values source_share reaches at the edge of saturation, where abulk_cv Vds
        // equals vgsteff, so the source charge has no step there.
        const double f = part == Part::Zero ? -2.0 / 3.0 : part == Part::Forty ? -0.4 : -1.0 / 3.0;
        qsrc = f * coxwl * vgsteff;
    } else {
        const D t0 = abulk_cv * s.vd;
        // Here abulk_cv Vds is at most vgsteff, so the bracket is at least half of vgsteff. The
        // 1e-20 keeps the divisor off zero when vgsteff itself vanishes.
        const D t1 = 12.0 * (vgsteff - 0.5 * t0 + 1e-20);
        const D t3 = t0 * (s.vd / t1);
        const D qgi = coxwl * (vgsteff - 0.5 * s.vd + t3);
        const D qbi = coxwl * (1.0 - abulk_cv) * (0.5 * s.vd - t3);
        qsrc = source_share(part, coxwl, vgsteff, t0, t1, qgi, qbi);
        qg += qgi;
        qb += qbi;
    }
    c.qg = qg;
    c.qb = qb;
    c.qd = -(qg + qb + qsrc);
    c.qinv = -(qg.v + qb.v);
    return c;
}

// The smoothed flat-band voltage of capmods 2 and 3.
[[gnu::always_inline]] inline GB vfbeff_of(const SizeDep& P, const GB& vgs_eff, const GB& vbseff_cv) {
    // A smooth minimum of vfbzb and vgs_eff - vbseff_cv. Above flat band the result settles at
    // vfbzb and the accumulation charge qac0 fades out; below it the result follows the gate, and
    // qac0 goes negative.
    const GB v3 = P.vfbzb - vgs_eff + vbseff_cv - kDelta;
    const GB t0 = ad::sqrt(v3 * v3 + P.vfbzb_4d);
    return P.vfbzb - 0.5 * (v3 + t0);
}

// Depletion charge under the gate of capmods 2 and 3.
[[gnu::always_inline]] inline D qsub0_of(const SizeDep& P, const D& t3, const D& cw) {
    // Without a body factor there is no depletion charge, and the early return also avoids the
    // division by k1ox below.
    if (P.k1ox == 0.0) return cst(0.0);
    const double t0 = 0.5 * P.k1ox;
    // For negative t3 the square root goes on as its tangent at 0, whose slope 1 / (2 t0) is 1 /
    // k1ox, so the argument of the root never turns negative.
    const D t1 = t3.v < 0.0 ? t0 + t3 / P.k1ox : ad::sqrt(t0 * t0 + t3);
    return cw * P.k1ox * (t1 - t0);
}

// Uses one smooth expression for all regions in place of the branches of capmod1. vdseff_cv takes
// over the choice between triode and saturation, so the slopes have no break at Vdsat.
Charges capmod2(const Model& M, const SizeDep& P, const Shared& s, double coxwl, double vtm) {
    Charges c;
    const GB vbseff_cv = s.vbseff.v < 0.0 ? s.vbseff_gb : P.phi - s.phis_gb;
    const D vgsteff = vgsteff_cv(P, s, vtm);
    const GB vfbeff = vfbeff_of(P, s.vgs_eff_gb, vbseff_cv);
    const D qac0 = wide(coxwl * (vfbeff - P.vfbzb));
    const D qsub0 = qsub0_of(P, wide(s.vgs_eff_gb - vfbeff - vbseff_cv) - vgsteff, cst(coxwl));
    const D abulk_cv = s.abulk0 * P.abulk_cv_factor;
    const D vdseff = vdseff_cv(vgsteff / abulk_cv, s);
    const D t0 = abulk_cv * vdseff;
    const D t1 = 12.0 * (vgsteff - 0.5 * t0 + 1e-20);
    const D t3 = t0 * (vdseff / t1);
    D qg = coxwl * (vgsteff - 0.5 * vdseff + t3);
    D qb = coxwl * (1.0 - abulk_cv) * (0.5 * vdseff - t3);
    const D qsrc = source_share(partition(M.xpart), coxwl, vgsteff, t0, t1, qg, qb);
    // This is -(qg + qb) written out: the terms in 1 - abulk_cv combine to vg - t0/2 + t0^2/t1.
    // Adding qac0 and qsub0 afterwards does not change that sum, because they enter gate and bulk
    // with opposite signs.
    c.qinv = -coxwl * (vgsteff.v - 0.5 * t0.v + t0.v * t0.v / t1.v);
    qg += qac0 + qsub0;
    qb -= qac0 + qsub0;
    c.qg = qg;
    c.qb = qb;
    c.qd = -(qg + qb + qsrc);
    return c;
}

// capmod 3: the charge-thickness model, with the charge centroid below the
// oxide in accumulation, depletion and inversion.
Charges capmod3(const Model& M, const SizeDep& P, const Shared& s, double coxwl, double vtm) {
    // Follows the path of capmod2, but each charge gets its own area capacitance, cw_acc or cw,
    // reduced by the depth of the charge below the oxide. These vary with bias, so they are dual
    // numbers and their slopes enter the capacitances.
    Charges c;
    const GB vbseff_cv = s.vbseff.v < 0.0 ? s.vbseff_gb : P.phi - s.phis_gb;
    const D vgsteff = vgsteff_cv(P, s, vtm);
    const GB vfbeff = vfbeff_of(P, s.vgs_eff_gb, vbseff_cv);
    const double cox = M.cox;
    // The accumulation centroid depends on gate and body only.
    const GB tmp = over(P.acde * (s.vgs_eff_gb - vbseff_cv - P.vfbzb), P.tox8, P.inv_tox8);
    // Beyond 34 either way the exponential is held at its end value without slope, which keeps
    // tacc finite for a gate far from flat band.
    GB tacc = tmp.v <= -34.0  ? GB::cst(P.ldeb * kMinExp)
              : tmp.v >= 34.0 ? GB::cst(P.ldeb * kMaxExp)
                              : P.ldeb * ad::exp(tmp);
    const double link = 1.0e-3 * M.tox;
    const GB v3 = P.ldeb - tacc - link;
    // A smooth minimum of tacc and ldeb. A huge tacc ends at ldeb, and a tacc of 0 gives 0,
    // because the root is then ldeb + link. link4_ldeb was made in load_constants from the same
    // 1e-3 tox, so the two must change together.
    tacc = P.ldeb - 0.5 * (v3 + ad::sqrt(v3 * v3 + P.link4_ldeb));
    auto coxwl_at = [&](const auto& t) {
        // Oxide and charge layer act as two capacitances in series, so the result lies below
        // coxwl: with ccen equal to cox it is half. The depth t must be above zero.
        const auto ccen = kEpsSi / t;
        return coxwl * (ccen / (cox + ccen));
    };
    const GB cw_acc = coxwl_at(tacc);
    const D qac0 = wide(cw_acc * (vfbeff - P.vfbzb));
    const D qsub0 = qsub0_of(P, wide(s.vgs_eff_gb - vfbeff - vbseff_cv) - vgsteff, wide(cw_acc));
    const D delta_phi =
        vtm * ad::ln(1.0 + over((2.0 * P.cm3_t0 + vgsteff) * vgsteff, P.cm3_denomi, P.inv_cm3_denomi));
    const D t3 = 4.0 * (s.vth - P.vfbzb - P.phi);
    const double tox2 = 2.0 * P.tox8;
    // x goes into a logarithm below and so must be positive. When t3 is negative it is dropped,
    // and 1e-20 keeps the argument off zero for a vanishing vgsteff.
    const D x = t3.v >= 0.0 ? over(vgsteff + t3, tox2, P.inv_2tox8) : over(vgsteff + 1e-20, tox2, P.inv_2tox8);
    // exp(0.7 ln x) is x to the power 0.7. The depth is 1.9e-9 for x near 0, half that at x = 1,
    // and shrinks as the inversion gets stronger.
    const D tcen = 1.9e-9 / (1.0 + ad::exp(0.7 * ad::ln(x)));
    const D cw = coxwl_at(tcen);
    const D tp = vgsteff - delta_phi - 0.001;
    // A smooth floor at zero for vgsteff - delta_phi. With delta_phi = 0 the root is vgsteff +
    // 0.001 and the result is vgsteff exactly, so the smoothing adds no offset at weak inversion.
    const D vgdp = 0.5 * (tp + ad::sqrt(tp * tp + 0.004 * vgsteff));
    const D abulk_cv = s.abulk0 * P.abulk_cv_factor;
    const D vdseff = vdseff_cv(vgdp / abulk_cv, s);
    const D u0 = abulk_cv * vdseff;
    const D u2 = 12.0 * (vgdp - 0.5 * u0 + 1e-20);
    // Unlike in capmod2, qg is here the magnitude of the whole channel charge and not yet the gate
    // charge; the bulk's part of it is taken off further down.
    D qg = cw * (vgdp - u0 * (0.5 - u0 / u2));
    D qb = cw * (1.0 - abulk_cv) * (0.5 * vdseff - u0 * vdseff / u2);
    const Part part = partition(M.xpart);
    // As qg is already the whole channel charge, the half split must use it alone. The Half branch
    // of source_share would take qg + qb and count the bulk part twice. The other splits are
    // worked out for unit capacitance and scaled by cw.
    const D qsrc = part == Part::Half ? -0.5 * qg : source_share(part, 1.0, vgdp, u0, u2, qg, qb) * cw;
    c.qinv = -cw.v * (vgdp.v - 0.5 * u0.v + u0.v * u0.v / u2.v);
    // The gate line must come first, since it needs qb before the accumulation and depletion
    // charges go into it. Afterwards qg + qb equals the channel charge again, which the drain
    // charge below relies on.
    qg += qac0 + qsub0 - qb;
    qb -= qac0 + qsub0;
    c.qg = qg;
    c.qb = qb;
    c.qd = -(qg + qb + qsrc);
    return c;
}

}  // namespace

// Works out what depends on card, size, instance and temperature but not on bias. It reads fields
// of P such as leff, phi, theta_rout and k1ox, so those must be set before, and it must run again
// whenever one of its inputs changes.
void load_constants(const Model& M, const Inst& inst, SizeDep& P) {
    const double cox = M.cox, vtm = M.vtm, leff = P.leff;
    P.nvtm = M.vtm * M.n;
    // A junction given neither area nor perimeter gets 1e-14 as its saturation current, not 0, so
    // diode still takes its exponential branch.
    P.is_s = inst.as <= 0.0 && inst.ps <= 0.0 ? 1e-14 : inst.as * M.js_temp + inst.ps * M.jsw_temp;
    P.is_d = inst.ad <= 0.0 && inst.pd <= 0.0 ? 1e-14 : inst.ad * M.js_temp + inst.pd * M.jsw_temp;
    const double wf = P.weff;
    const double pbs[3] = {M.pb_temp, M.pbsw_temp, M.pbswg_temp};
    const double mgs[3] = {M.mj, M.mjsw, M.mjswg};
    // The first weff of the perimeter counts as gate edge and only the rest as outer sidewall.
    // With weff = 10 um, ps = 12 um gives 2 um and 10 um, while ps = 4 um gives 0 and 4 um.
    P.jct_s = junction_parts({M.cj_temp * inst.as, inst.ps >= wf ? M.cjsw_temp * (inst.ps - wf) : 0.0,
                              M.cjswg_temp * std::min(inst.ps, wf)},
                             pbs, mgs);
    P.jct_d = junction_parts({M.cj_temp * inst.ad, inst.pd >= wf ? M.cjsw_temp * (inst.pd - wf) : 0.0,
                              M.cjswg_temp * std::min(inst.pd, wf)},
                             pbs, mgs);
    const double v0 = P.vbi - P.phi;
    P.dvt0_v0 = P.dvt0 * v0;
    P.dvt0w_v0 = P.dvt0w * v0;
    P.theta_num = -0.5 * P.dvt1 * leff;
    P.theta_w_num = -0.5 * P.dvt1w * P.weff * leff;
    P.nfactor_eps = P.nfactor * kEpsSi;
    P.inv_cox = 1.0 / cox;
    P.cdscd_cox = P.cdscd / cox;
    P.inv_sqrt_phi = 1.0 / P.sqrt_phi;
    P.vfb_phi = P.vfb + P.phi;
    P.ngate_t1 = 1.6597727086e-23 * P.ngate / (cox * cox);
    P.inv_ngate_t1 = 1.0 / P.ngate_t1;
    P.vtm_cdep0_cox = vtm * P.cdep0 / cox;
    P.cox_vtm_cdep0 = cox / (vtm * P.cdep0);
    P.inv_tox = 1.0 / M.tox;
    P.vsattemp_cox = P.vsattemp * cox;
    P.inv_leff = 1.0 / leff;
    // Not a usable number when theta_rout is 0, and the same goes for the terms divided by pscbe2
    // below. The evaluation reads them only behind its tests that theta_rout and pscbe2 are above
    // zero.
    P.inv_theta_rout = 1.0 / P.theta_rout;
    const double tmp = P.alpha0 + P.alpha1 * leff;
    P.isub_on = tmp > 0.0 && P.beta0 > 0.0;
    P.isub_t2 = tmp / leff;
    // Above this diff_vds the argument -beta0 / diff_vds is greater than -34. The test in
    // Dev::load thus switches to kMinExp just where the exponential reaches it.
    P.beta0_34 = P.beta0 / 34.0;
    P.pscbe1_litl = P.pscbe1 * P.litl;
    // The same cut-off for the exponent pscbe1 litl / diff_vds, which passes 34 below this
    // voltage. pscbe_max is the value of the formula at that point, so the two branches meet.
    P.pscbe_lim = P.pscbe1 * P.litl / 34.0;
    P.pscbe_max = kMaxExp * leff / P.pscbe2;
    P.inv_pscbe2 = 1.0 / P.pscbe2;
    P.coxwl = cox * P.weffcv * P.leffcv;
    // Only 0, 1, 2 and 3 pass. With any other value, such as 1.5, Dev::load leaves the intrinsic
    // charges at zero and does not write qinv.
    P.capmod_known = M.capmod >= 0.0 && M.capmod <= 3.0 && M.capmod == std::trunc(M.capmod);
    P.vfbzb_4d = 4.0 * kDelta * std::fabs(P.vfbzb);
    P.tox8 = 1.0e8 * M.tox;
    P.inv_tox8 = 1.0 / P.tox8;
    P.inv_2tox8 = 1.0 / (2.0 * P.tox8);
    const double link = 1.0e-3 * M.tox;
    P.link4_ldeb = 4.0 * link * P.ldeb;
    // A k1ox of zero would make the divisor zero and its reciprocal useless. This branch takes the
    // same formulas as if k1ox were 0.5, whose square is the 0.25.
    if (P.k1ox <= 0.0) {
        P.cm3_denomi = 0.25 * P.moin * vtm;
        P.cm3_t0 = 0.5 * P.sqrt_phi;
    } else {
        P.cm3_denomi = P.moin * vtm * P.k1ox * P.k1ox;
        P.cm3_t0 = P.k1ox * P.sqrt_phi;
    }
    P.inv_cm3_denomi = 1.0 / P.cm3_denomi;
}

namespace {

// The body-bias chain of the evaluation at the mode frame's Vbs and the
// temperature T (kelvin).
void body_terms(const Model& M, const SizeDep& P, double Vbs, double T, BodyTerms& r) {
    // Dev::load keeps the result while Vbs, temperature and size stay the same. Nothing here may
    // therefore depend on Vgs, Vds or other changing state, or the kept terms would go stale
    // unnoticed.
    const double cox = M.cox, leff = P.leff;
    const B vb = B::var(Vbs, 0);
    const B t0 = vb - P.vbsc - 0.001;
    // A smooth lower bound at vbsc, which must not be positive or the root could fail. At Vbs = 0
    // the root is 0.001 - vbsc, so vbseff comes out as 0 and the bound does not shift an unbiased
    // body.
    B vbseff = P.vbsc + 0.5 * (t0 + ad::sqrt(t0 * t0 - 0.004 * P.vbsc));
    // Only the value is raised; the derivative stays that of the formula.
    if (vbseff.v < Vbs) vbseff.v = Vbs;
    B phis, sqrt_phis;
    if (vbseff.v > 0.0) {
        // Forward bias leaves the straight line phi - vbseff, which would reach zero, for a curve
        // that stays positive: phi = 0.8 and vbseff = 0.8 give 0.4. At vbseff = 0 both have value
        // phi and slope -1.
        phis = P.phi * P.phi / (P.phi + vbseff);
        sqrt_phis = P.phis3 / (P.phi + 0.5 * vbseff);
    } else {
        phis = P.phi - vbseff;
        sqrt_phis = ad::sqrt(phis);
    }
    const B xdep = over(P.xdep0 * sqrt_phis, P.sqrt_phi, P.inv_sqrt_phi);
    const B sqrt_xdep = ad::sqrt(xdep);
    const B lt1 = M.factor1 * sqrt_xdep * soft_one_plus(P.dvt2 * vbseff);
    const B theta0 = roll_off(P.theta_num / lt1);
    // The narrow-width roll-off only counts with its coefficient.
    const B ltw = P.dvt0w != 0.0 ? M.factor1 * sqrt_xdep * soft_one_plus(P.dvt2w * vbseff) : B::cst(1.0);
    const B theta_w = P.dvt0w != 0.0 ? roll_off(P.theta_w_num / ltw) : B::cst(0.0);
    // Both temperatures are in kelvin: T = 330 against a tnom of 300 gives 0.1.
    const double temp_ratio = T / M.tnom - 1.0;
    B eta = P.eta0 + P.etab * vbseff;
    // At 1e-4 both forms agree in value and slope. Below, the fraction falls only towards 5e-5, so
    // the drain keeps lowering the threshold however far the body bias pulls eta down.
    if (eta.v < 1e-4) eta = (2e-4 - eta) / (3.0 - 2e4 * eta);
    // The threshold without its drain term. Dev::load subtracts eta_dibl Vds, which keeps these
    // kept terms free of the drain voltage.
    r.vth = P.vth_base + P.k1ox * sqrt_phis - P.k2ox * vbseff - P.dvt0_v0 * theta0 - P.dvt0w_v0 * theta_w +
            (P.k3 + P.k3b * vbseff) * P.k3_width + P.vth_nlx + (P.kt1_len + P.kt2 * vbseff) * temp_ratio;
    r.eta_dibl = eta * P.theta0vb0;
    r.tmp4 = over(P.nfactor_eps / xdep + (P.cdsc + P.cdscb * vbseff) * theta0 + P.cit, cox, P.inv_cox);
    r.dsqrt = sqrt_phis - P.sqrt_phi;
    const B t1a = 0.5 * P.k1ox / sqrt_phis;
    const B t5 = leff / (leff + 2.0 * ad::sqrt(P.xj * xdep));
    const B t2a = P.a0 * t5 + P.b0_width;
    // Stored before the bend below, because Dev::load first subtracts the gate's slope term and
    // then bends the difference itself. Storing the bent value would bend it twice.
    r.abulk0_raw = 1.0 + t1a * t2a;
    r.abulk_slope = t1a * (P.ags * P.a0) * t5 * t5 * t5;
    B abulk0 = r.abulk0_raw;
    // Meets the straight value at 0.1 with equal slope and then falls only towards 0.05, so later
    // divisions by the bulk factor do not meet zero.
    if (abulk0.v < 0.1) abulk0 = (0.2 - abulk0) / (3.0 - 20.0 * abulk0);
    r.kfac = inv_one_plus(P.keta * vbseff);
    r.abulk0 = abulk0 * r.kfac;
    r.dibl_bulk = P.theta_rout > 0.0 ? inv_one_plus(P.pdiblcb * vbseff) : B::cst(1.0);
    r.vbseff = vbseff;
    r.phis = phis;
    r.sqrt_phis = sqrt_phis;
    r.theta0 = theta0;
    r.thetavth = P.dvt0 * theta0.v;
}

}  // namespace

// The order matters throughout. The prediction and the limiting read op and the state slots of the
// previous evaluation, so they come before anything overwrites these; the charges are integrated
// only after all parts are summed; and the stamps come last, once the result is known to be
// finite.
template <bool Split>
void Dev::load(LoadCtx& ctx, const ctx::ChargeIntegrator& ci) {
    const Model& M = *model;
    const SizeDep& P = size;
    const double type = M.type;
    const double gmin = ctx.params.gmin;
    const double T = ctx.params.temp + 273.15;
    double* st = ctx.states[0].data() + state_base;
    OpPoint& o = op;

    // Terminal voltages, limited, and the currents the last evaluation
    // predicts for them.
    bool check = false;
    double vbs = 0.0, vgs = 0.0, vds = 0.0, qdef = 0.0, cdhat = 0.0, cbhat = 0.0;
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    if (init) {
        // A start from scratch counts as not converged, since there is no earlier evaluation to
        // compare with.
        check = true;
        if (!off) {
            vds = type * icvds;
            vgs = type * icvgs;
            vbs = type * icvbs;
            // With no initial conditions given, the device starts just above threshold with 0.1 V
            // on the drain, so the first Jacobian holds a conducting channel. With use_ic, zeros
            // are taken as meant.
            if (vds == 0.0 && vgs == 0.0 && vbs == 0.0 && !ctx.use_ic) {
                vgs = type * P.vth0 + 0.1;
                vds = 0.1;
            }
        }
    } else {
        const auto x = ctx.x;
        vbs = type * (x[b] - x[sp]);
        vgs = type * (x[g] - x[sp]);
        vds = type * (x[dp] - x[sp]);
        qdef = type * x[q];
        double vbd = vbs - vds, vgd = vgs - vds;
        const double vgdo = st[S_VGS] - st[S_VDS];
        const double delvbs = vbs - st[S_VBS], delvbd = vbd - st[S_VBD], delvgs = vgs - st[S_VGS],
                     delvds = vds - st[S_VDS], delvgd = vgd - vgdo;
        // Extends the last currents along their conductances to the new, still unlimited voltages.
        // o.mode is that of the last evaluation, so in reverse the slopes multiply the gate-drain
        // and bulk-drain changes. The convergence test below compares against these figures.
        if (o.mode >= 0.0) {
            cdhat = o.cd + o.csub - o.cbd - o.gbd * delvbd + (o.gmbs + o.gbbs) * delvbs + (o.gm + o.gbgs) * delvgs +
                    (o.gds + o.gbds) * delvds;
            cbhat = o.cbs + o.cbd - o.csub + o.gbd * delvbd + (o.gbs - o.gbbs) * delvbs - o.gbgs * delvgs -
                    o.gbds * delvds;
        } else {
            cdhat = o.cd - o.cbd - (o.gbd - o.gmbs) * delvbd + o.gm * delvgd - o.gds * delvds;
            cbhat = o.cbs + o.cbd - o.csub + o.gbs * delvbs + (o.gbd - o.gbbs) * delvbd - o.gbgs * delvgd +
                    o.gbds * delvds;
        }
        // The previous Vds decides which end is limited: the gate voltage against the lower end
        // goes through fetlim, then the drain voltage is rebuilt from it with the other gate
        // voltage held. In reverse the signs are turned so that limvds sees a positive voltage.
        if (st[S_VDS] >= 0.0) {
            vgs = junction::fetlim(vgs, st[S_VGS], o.von);
            vds = junction::limvds(vgs - vgd, st[S_VDS]);
        } else {
            vgd = junction::fetlim(vgd, vgdo, o.von);
            vds = -junction::limvds(-(vgs - vgd), -st[S_VDS]);
            vgs = vgd + vds;
        }
        // Only the junction at the lower end is limited, and only this step sets check. A limit by
        // fetlim or limvds alone does not, and shows instead in the test of the currents against
        // their prediction.
        if (vds >= 0.0) {
            const auto r = junction::pnjlim(vbs, st[S_VBS], kVt0, M.vcrit);
            vbs = r.v;
            check = r.limited;
        } else {
            const auto r = junction::pnjlim(vbd, st[S_VBD], kVt0, M.vcrit);
            vbs = r.v + vds;
            check = r.limited;
        }
    }
    // Derived again after limiting, so that all the voltages describe one consistent bias point.
    const double vbd = vbs - vds, vgd = vgs - vds, vgb = vgs - vbs;

    // Bulk junctions.
    diode(vbs, P.is_s, P.nvtm, inst.vjsm, inst.is_evjsm, M.ijth, gmin, o.cbs, o.gbs);
    diode(vbd, P.is_d, P.nvtm, inst.vjdm, inst.is_evjdm, M.ijth, gmin, o.cbd, o.gbd);

    // The mode frame: the drain is the higher of the two.
    const bool fwd = vds >= 0.0;
    o.mode = fwd ? 1.0 : -1.0;
    // In reverse, source and drain change roles: vds = -0.5, vgs = 1 and vbs = 0 give Vds = 0.5,
    // Vgs = 1.5 and Vbs = 0.5. All duals below are in this frame; the junctions and overlaps keep
    // the real terminals.
    const double Vds = fwd ? vds : -vds, Vgs = fwd ? vgs : vgd, Vbs = fwd ? vbs : vbd;
    const D Vg = D::var(Vgs, LG), Vd = D::var(Vds, LD), Vb = D::var(Vbs, LB);
    const double vtm = M.vtm, cox = M.cox, leff = P.leff;

    // Compares bit patterns, so 0.0 and -0.0 count as different and the terms are reused only for
    // an identical Vbs.
    if (!body_valid || std::bit_cast<std::uint64_t>(Vbs) != std::bit_cast<std::uint64_t>(body_vbs) ||
        T != body_t) {
        body_terms(M, P, Vbs, T, body);
        body_vbs = Vbs;
        body_t = T;
        body_valid = true;
    }
    const BodyTerms& bt = body;
    const B& vbseff = bt.vbseff;
    const B& theta0 = bt.theta0;
    o.thetavth = bt.thetavth;
    const D vth = wide(bt.vth) - wide(bt.eta_dibl) * Vd;
    o.von = vth.v;

    const D n = soft_one_plus(wide(bt.tmp4) + P.cdscd_cox * Vd * wide(theta0));

    // The gate depletion depends on the gate alone: one lane.
    D vgs_eff = Vg;
    // The lower bound on Vgs keeps the root's argument above 1. Outside these limits vgs_eff is
    // simply the gate voltage.
    if (P.ngate > 1e18 && P.ngate < 1e25 && Vgs > P.vfb_phi) {
        const B vg = B::var(Vgs, 0);
        const double t1 = P.ngate_t1;
        const B t4 = ad::sqrt(1.0 + over(2.0 * (vg - P.vfb - P.phi), t1, P.inv_ngate_t1));
        const B t2 = t1 * (t4 - 1.0);
        const B t7 = 1.12 - over(0.5 * t2 * t2, t1, P.inv_ngate_t1) - 0.05;
        // Together with the next line this bounds the voltage lost in the gate by 1.12. With no
        // loss, t7 = 1.07 and t6 = 1.17, so the bracket is zero and e equals vg.
        const B t6 = ad::sqrt(t7 * t7 + 0.224);
        const B e = vg - (1.12 - 0.5 * (t7 + t6));
        vgs_eff.v = e.v;
        vgs_eff.d[LG] = e.d[0];
    }

    const D vgst = vgs_eff - vth;
    const D t10 = 2.0 * n * vtm;
    const D vgst_nvt = vgst / t10;
    const D exp_arg = (2.0 * P.voff - vgst) / t10;
    D vgsteff;
    // Far above threshold the log formula becomes vgst itself. Far below, the exponential in its
    // denominator outweighs the 1, and the quotient reduces to the single exponential of the
    // middle case. Both shortcuts avoid an overflow.
    if (vgst_nvt.v > 34.0)
        vgsteff = vgst;
    else if (exp_arg.v > 34.0)
        vgsteff = P.vtm_cdep0_cox * ad::exp((vgst - P.voff) / (n * vtm));
    else
        vgsteff = t10 * ad::ln(1.0 + ad::exp(vgst_nvt)) / (1.0 + t10 * P.cox_vtm_cdep0 * ad::exp(exp_arg));
    o.vgsteff = vgsteff.v;

    const D dsqrt = wide(bt.dsqrt);
    D weff = P.weff - 2.0 * (P.dwg * vgsteff + P.dwb * dsqrt);
    // Meets the plain width at 2e-8 and then shrinks only towards 1e-8, so a large gate drive
    // cannot make the width zero or negative.
    if (weff.v < 2e-8) weff = 2e-8 * (4e-8 - weff) / (6e-8 - 2.0 * weff);
    const D tr = P.prwg * vgsteff + P.prwb * dsqrt;
    // At tr = -0.9 both forms give 0.1 rds0, and the second levels off at 0.05 rds0, so the
    // resistance does not turn negative.
    const D rds = tr.v >= -0.9 ? P.rds0 * (1.0 + tr) : P.rds0 * (0.8 + tr) / (17.0 + 20.0 * tr);
    o.rds = rds.v;

    D abulk = wide(bt.abulk0_raw) - wide(bt.abulk_slope) * vgsteff;
    // Bends the bulk factor after the gate term has gone in, then applies the body factor kfac.
    // body_terms follows the same order for abulk0.
    if (abulk.v < 0.1) abulk = (0.2 - abulk) / (3.0 - 20.0 * abulk);
    abulk = abulk * wide(bt.kfac);
    o.abulk = abulk.v;

    const D vbseff_d = wide(vbseff);
    D t5m;
    if (M.mobmod == 1.0) {
        const D t3 = over(vgsteff + 2.0 * vth, M.tox, P.inv_tox);
        t5m = t3 * (P.ua + P.uc * vbseff_d + P.ub * t3);
    } else if (M.mobmod == 2.0) {
        t5m = over(vgsteff, M.tox, P.inv_tox) * (P.ua + P.uc * vbseff_d + over(P.ub * vgsteff, M.tox, P.inv_tox));
    } else {
        const D t3 = over(vgsteff + 2.0 * vth, M.tox, P.inv_tox);
        t5m = t3 * (P.ua + P.ub * t3) * (1.0 + P.uc * vbseff_d);
    }
    // At t5m = -0.8 both forms give 0.2. The fraction then falls only towards 0.1, so the mobility
    // stays below ten times u0temp.
    const D denomi = t5m.v >= -0.8 ? 1.0 + t5m : (0.6 + t5m) / (7.0 + 10.0 * t5m);
    const D ueff = P.u0temp / denomi;
    o.ueff = ueff.v;

    const D wvcox_rds = weff * P.vsattemp_cox * rds;
    const D esat_l = 2.0 * P.vsattemp / ueff * leff;
    D lambda;
    // lambda follows a2 + a1 vgsteff: with a positive a1 it is held smoothly below 1, with a
    // negative a1 smoothly above 0. Both matter because 1/lambda enters the saturation voltage.
    if (P.a1 == 0.0) {
        lambda = cst(P.a2);
    } else if (P.a1 > 0.0) {
        const double a = 1.0 - P.a2;
        const D t1 = a - P.a1 * vgsteff - 0.0001;
        lambda = P.a2 + a - 0.5 * (t1 + ad::sqrt(t1 * t1 + 0.0004 * a));
    } else {
        const D t1 = P.a2 + P.a1 * vgsteff - 0.0001;
        lambda = 0.5 * (t1 + ad::sqrt(t1 * t1 + 0.0004 * P.a2));
    }
    const D vgst2vtm = vgsteff + 2.0 * vtm;
    o.abov_vgst2vtm = abulk.v / vgst2vtm.v;
    D vdsat;
    // With no resistance and lambda = 1 the coefficient a of the quadratic below is zero, and its
    // solution would divide by it. This is the linear equation that is left.
    if (rds.v == 0.0 && lambda.v == 1.0) {
        vdsat = esat_l * vgst2vtm / (abulk * esat_l + vgst2vtm);
    } else {
        const D t9 = abulk * wvcox_rds;
        const D a = 2.0 * abulk * (t9 - 1.0 + 1.0 / lambda);
        const D bq = vgst2vtm * (2.0 / lambda - 1.0) + abulk * esat_l + 3.0 * t9 * vgst2vtm;
        const D cq = vgst2vtm * (esat_l + 2.0 * vgst2vtm * wvcox_rds);
        vdsat = (bq - ad::sqrt(bq * bq - 2.0 * a * cq)) / a;
    }
    o.vdsat = vdsat.v;

    const D t1d = vdsat - Vd - P.delta;
    D vdseff = vdsat - 0.5 * (t1d + ad::sqrt(t1d * t1d + 4.0 * P.delta * vdsat));
    // At Vds = 0 the channel carries no drain voltage whatever the gate and
    // bulk do; its slope by Vds stays that of the formula, so gds does not
    // drop to zero there.
    if (Vds == 0.0) {
        vdseff.v = 0.0;
        vdseff.d[LG] = 0.0;
        vdseff.d[LB] = 0.0;
    }
    // Guards against rounding in the smooth minimum, so that diff_vds is not negative. The slopes
    // are left as they are.
    if (vdseff.v > Vds) vdseff.v = Vds;
    o.vdseff = vdseff.v;
    const D diff_vds = Vd - vdseff;

    const D vasat = (esat_l + vdsat + 2.0 * wvcox_rds * vgsteff * (1.0 - 0.5 * abulk * vdsat / vgst2vtm)) /
                    (2.0 / lambda - 1.0 + abulk * wvcox_rds);
    const D vaclm = P.pclm > 0.0 && diff_vds.v > 1e-10
                        ? leff * (abulk + vgsteff / esat_l) * diff_vds / (P.pclm * abulk * P.litl)
                        : cst(kMaxExp);
    D vadibl = cst(kMaxExp);
    if (P.theta_rout > 0.0) {
        const D t8 = abulk * vdsat;
        vadibl = over(vgst2vtm - vgst2vtm * t8 / (vgst2vtm + t8), P.theta_rout, P.inv_theta_rout) *
                 wide(bt.dibl_bulk);
    }
    const D t9v = P.pvag / esat_l * vgsteff;
    const D pvag_f = t9v.v > -0.9 ? 1.0 + t9v : (0.8 + t9v) / (17.0 + 20.0 * t9v);
    // vaclm and vadibl combine like parallel resistors, so the smaller one rules. A mechanism that
    // is switched off holds kMaxExp and drops out: the combination is then practically the other
    // one.
    const D va = vasat + pvag_f * vaclm * vadibl / (vaclm + vadibl);
    D vascbe = cst(kMaxExp);
    if (P.pscbe2 > 0.0) {
        if (diff_vds.v > P.pscbe_lim)
            vascbe = over(leff * ad::exp(P.pscbe1_litl / diff_vds), P.pscbe2, P.inv_pscbe2);
        else
            vascbe = cst(P.pscbe_max);
    }

    const D beta = over(ueff * cox * weff, leff, P.inv_leff);
    const D gche = beta * vgsteff * (1.0 - 0.5 * vdseff * abulk / vgst2vtm) / (1.0 + vdseff / esat_l);
    // The series resistance rds is folded into the current here and needs no node of its own: gche
    // rds = 0.1 lowers the current by a factor of 1.1.
    const D idl = gche * vdseff / (1.0 + gche * rds);
    const D idsa = idl * (1.0 + diff_vds / va);
    const D ids = idsa * (1.0 + diff_vds / vascbe);
    o.gm = ids.d[LG];
    o.gds = ids.d[LD];
    o.gmbs = ids.d[LB];

    D isub = cst(0.0);
    // The substrate current builds on idsa, before the vascbe factor goes in. Below beta0_34 the
    // exponential is held at kMinExp, which also avoids dividing by a diff_vds of zero.
    if (P.isub_on) {
        const double t2 = P.isub_t2;
        const D t1 = diff_vds.v > P.beta0_34 ? t2 * diff_vds * ad::exp(-P.beta0 / diff_vds)
                                                 : t2 * kMinExp * diff_vds;
        isub = t1 * idsa;
    }
    o.csub = isub.v;
    o.gbgs = isub.d[LG];
    o.gbds = isub.d[LD];
    o.gbbs = isub.d[LB];

    // Intrinsic charges.
    const double coxwl = P.coxwl;
    Charges ch{cst(0.0), cst(0.0), cst(0.0), 0.0};
    // The relaxing channel charge of the charge node reads them in DC too.
    const bool charges_read = !ctx.params.charges_unread || nqs;
    const bool charged = M.xpart >= 0.0 && charges_read;
    if (charged) {
        GB vgs_eff_gb;
        vgs_eff_gb.v = vgs_eff.v;
        vgs_eff_gb.d[LB] = vgs_eff.d[LB];
        vgs_eff_gb.d[LG] = vgs_eff.d[LG];
        const Shared sh{vgs_eff, vbseff_d, wide(bt.phis), wide(bt.sqrt_phis), vth, n, wide(bt.abulk0), vgst, Vd, Vb,
                        vgs_eff_gb, ad::widen<2>(vbseff), ad::widen<2>(bt.phis), Vbs, Vds};
        if (M.capmod == 0.0)
            ch = capmod0(M, P, sh, coxwl);
        else if (M.capmod == 1.0)
            ch = capmod1(M, P, sh, coxwl, vtm);
        else if (M.capmod == 2.0)
            ch = capmod2(M, P, sh, coxwl, vtm);
        else if (M.capmod == 3.0)
            ch = capmod3(M, P, sh, coxwl, vtm);
        if (P.capmod_known) o.qinv = ch.qinv;
    }
    auto caps = [](const D& q, double& cg, double& cd, double& cs) {
        // Raising all terminals together changes no charge, so the source derivative is minus the
        // sum of the others. The stamps later get the bulk column by the same rule.
        cg = q.d[LG];
        cd = q.d[LD];
        cs = -(q.d[LG] + q.d[LD] + q.d[LB]);
    };
    caps(ch.qg, o.cggb, o.cgdb, o.cgsb);
    caps(ch.qb, o.cbgb, o.cbdb, o.cbsb);
    caps(ch.qd, o.cdgb, o.cddb, o.cdsb);
    o.qgate = ch.qg.v;
    o.qbulk = ch.qb.v;
    o.qdrn = ch.qd.v;
    o.cd = ids.v;

    // Junction charges.
    if (charges_read) {
        // Fills the junction charge slots, which the sums for S_QD and S_QB below read, so this
        // must come first.
        junction_charge(vbs, P.jct_s, st[S_QBS], o.capbs);
        junction_charge(vbd, P.jct_d, st[S_QBD], o.capbd);
    }

    // Convergence against the prediction.
    if (init || check) {
        ++ctx.noncon;
    } else {
        // Only a drain current that passes leads on to the bulk test, so one device adds at most 1
        // to noncon in a load. The substrate current counts as drain current only in forward mode,
        // as in the prediction above.
        const double idtot = o.mode >= 0.0 ? o.cd + o.csub - o.cbd : o.cd - o.cbd;
        const double reltol = ctx.params.reltol, abstol = ctx.params.abstol;
        if (std::fabs(cdhat - idtot) >= reltol * std::max(std::fabs(cdhat), std::fabs(idtot)) + abstol) {
            ++ctx.noncon;
        } else {
            const double ibtot = o.cbs + o.cbd - o.csub;
            if (std::fabs(cbhat - ibtot) > reltol * std::max(std::fabs(cbhat), std::fabs(ibtot)) + abstol)
                ++ctx.noncon;
        }
    }
    // The limited voltages are stored, not those of the iterate, because the currents and slopes
    // in op belong to them. The next call limits and predicts from this point.
    st[S_VBS] = vbs;
    st[S_VBD] = vbd;
    st[S_VGS] = vgs;
    st[S_VDS] = vds;
    st[S_QDEF] = qdef;
    o.qdef = qdef;

    // Overlap charges.
    double qgdo = 0.0, qgso = 0.0;
    // Works on the real gate-drain and gate-source voltages, not on the mode frame. c is the
    // derivative of q in each branch, and for capmod 1 both meet at v = 0.
    auto overlap = [&](double v, double c0, double cl, double& c, double& q) {
        if (M.capmod == 0.0) {
            c = c0;
            q = c0 * v;
        } else if (M.capmod == 1.0) {
            if (v < 0.0) {
                const double t1 = std::sqrt(1.0 - 4.0 * v / P.ckappa);
                c = c0 + P.weffcv * cl / t1;
                q = c0 * v - 0.5 * P.weffcv * cl * P.ckappa * (t1 - 1.0);
            } else {
                c = c0 + P.weffcv * cl;
                q = c * v;
            }
        } else {
            // t2 is a smooth minimum of v and 0 that stays negative, so with a positive ckappa the
            // argument of t4 stays above 1.
            const double a = v + kDelta, t1 = std::sqrt(a * a + 4.0 * kDelta), t2 = 0.5 * (a - t1);
            const double t3 = P.weffcv * cl, t4 = std::sqrt(1.0 - 4.0 * t2 / P.ckappa);
            c = c0 + t3 - t3 * (1.0 - 1.0 / t4) * (0.5 - 0.5 * a / t1);
            q = (c0 + t3) * v - t3 * (t2 + 0.5 * P.ckappa * (t4 - 1.0));
        }
    };
    overlap(vgd, P.cgdo, P.cgdl, o.cgdo, qgdo);
    overlap(vgs, P.cgso, P.cgsl, o.cgso, qgso);
    const double cgdo = o.cgdo, cgso = o.cgso, cgbo = P.cgbo;

    // Derivatives of a mode-frame charge by the gate, drain, source and bulk
    // nodes, so that in reverse mode too each slope lands on the column of
    // its own node.
    struct Grad {
        double g, d, s, b;
    };
    auto grad = [fwd](const D& x) {
        const double s_mode = -(x.d[LG] + x.d[LD] + x.d[LB]);
        return fwd ? Grad{x.d[LG], x.d[LD], s_mode, x.d[LB]} : Grad{x.d[LG], s_mode, x.d[LD], x.d[LB]};
    };

    double gcggb, gcgdb, gcgsb, gcdgb, gcddb, gcdsb, gcsgb, gcsdb, gcssb, gcbgb, gcbdb, gcbsb;
    double qgate = o.qgate + qgdo + qgso + cgbo * vgb, qbulk = o.qbulk - cgbo * vgb, qdrn;
    // The non-quasi-static model: the channel charge qcheq relaxes towards
    // its equilibrium with conductance gtau (drift plus diffusion, scaled
    // by 1e-9), and the charge node carries its deficit qdef.
    D qcheq = cst(0.0);
    Grad cq{}, ddx{};
    double gtau = 0.0, dxpart = 0.0;
    const double diffusion = nqs ? 16.0 * P.u0temp * vtm / (P.leffcv * P.leffcv) * 1e-9 : 0.0;
    if (nqs) {
        qcheq = -(ch.qg + ch.qb);
        cq = grad(qcheq);
        // The channel charge enters by its magnitude, so its sign does not matter to the rate, and
        // the diffusion part keeps gtau above zero when the channel is empty.
        gtau = std::fabs(P.tconst * qcheq.v) * 1e-9 + diffusion;
        // With the charge node the intrinsic charge reaches the terminals through gtau qdef. These
        // entries therefore hold overlap and junction capacitances only; adding the channel's
        // would count it twice.
        gcggb = cgdo + cgso + cgbo;
        gcgdb = -cgdo;
        gcgsb = -cgso;
        gcdgb = -cgdo;
        gcddb = o.capbd + cgdo;
        gcdsb = 0.0;
        gcsgb = -cgso;
        gcsdb = 0.0;
        gcssb = o.capbs + cgso;
        gcbgb = -cgbo;
        gcbdb = -o.capbd;
        gcbsb = -o.capbs;
        qgate = qgdo + qgso + cgbo * vgb;
        qbulk = -cgbo * vgb;
        qdrn = -qgdo;
        // The mode drain's share of the channel charge; a nearly empty
        // channel takes the fixed partition of xpart.
        double share;
        Grad dshare{};
        // The share is a quotient by qcheq, so a nearly empty channel would make it noise. The
        // fixed value has no slopes.
        if (std::fabs(qcheq.v) <= 1e-5 * coxwl) {
            share = M.xpart < 0.5 ? 0.4 : M.xpart > 0.5 ? 0.0 : 0.5;
        } else {
            const D x = ch.qd / qcheq;
            share = x.v;
            dshare = grad(x);
        }
        if (fwd) {
            dxpart = share;
            ddx = dshare;
        } else {
            // In reverse the real drain is the mode's source and takes the rest: a share of 0.4
            // becomes 0.6, and the slopes change sign.
            dxpart = 1.0 - share;
            ddx = {-dshare.g, -dshare.d, -dshare.s, -dshare.b};
        }
    } else {
        gcggb = o.cggb + cgdo + cgso + cgbo;
        gcbgb = o.cbgb - cgbo;
        if (fwd) {
            gcgdb = o.cgdb - cgdo;
            gcgsb = o.cgsb - cgso;
            gcdgb = o.cdgb - cgdo;
            gcddb = o.cddb + o.capbd + cgdo;
            gcdsb = o.cdsb;
            // The source row is minus the sum of the gate, bulk and drain rows, as the four
            // charges add up to zero.
            gcsgb = -(o.cggb + o.cbgb + o.cdgb + cgso);
            gcsdb = -(o.cgdb + o.cbdb + o.cddb);
            gcssb = o.capbs + cgso - (o.cgsb + o.cbsb + o.cdsb);
            gcbdb = o.cbdb - o.capbd;
            gcbsb = o.cbsb - o.capbs;
            qdrn = o.qdrn - qgdo;
        } else {
            // In reverse the drain and source columns swap. The mode's drain row belongs to the
            // real source, and the real drain's row comes from neutrality.
            gcgdb = o.cgsb - cgdo;
            gcgsb = o.cgdb - cgso;
            gcdgb = -(o.cggb + o.cbgb + o.cdgb + cgdo);
            gcddb = o.capbd + cgdo - (o.cgsb + o.cbsb + o.cdsb);
            gcdsb = -(o.cgdb + o.cbdb + o.cddb);
            gcsgb = o.cdgb - cgso;
            gcsdb = o.cdsb;
            gcssb = o.cddb + o.capbs + cgso;
            gcbdb = o.cbsb - o.capbd;
            gcbsb = o.cbdb - o.capbs;
            // o.qdrn - qgso is the charge of the real source here, so the drain gets minus the sum
            // of the other three, overlaps included.
            qdrn = -(qgate + qbulk + (o.qdrn - qgso));
        }
    }
    st[S_QG] = qgate;
    st[S_QD] = qdrn - st[S_QBD];
    st[S_QB] = qbulk + st[S_QBD] + st[S_QBS];
    if (nqs) {
        // The same factor 1e-9 as in gtau and gqdef, so storage and relaxation of the deficit stay
        // in one scale.
        st[S_QCDUMP] = qdef * 1e-9;
        st[S_QCHEQ] = qcheq.v;
    }
    // integrate_run is given a first slot and a count, so the charges must lie two slots apart
    // with each current right behind its charge. A reordered Slot enum would fail here at compile
    // time.
    static_assert(S_QG == S_QB + 2 && S_QD == S_QG + 2 && S_QCDUMP == S_QCHEQ + 2);
    const double ag0 = ci.integrate_run(state_base + S_QB, 3);
    if (nqs) ci.integrate_run(state_base + S_QCHEQ, 2);
    double ceqqg = 0.0, ceqqb = 0.0, ceqqd = 0.0, cqdef = 0.0, cqcheq = 0.0;
    // Relaxation terms: the gtau slopes (ggt), the charge node's own
    // capacitance (gqdef) and the slopes of qcheq (gcq).
    double ggtg = 0.0, ggtd = 0.0, ggts = 0.0, ggtb = 0.0, gqdef = 0.0;
    double gcqgb = 0.0, gcqdb = 0.0, gcqsb = 0.0, gcqbb = 0.0;
    if (ctx.is_tran()) {
        // From here on these hold conductances, capacitance times ag0. Each ceq is the charge
        // current minus its linear part; the terms in vbd and vbs carry a plus sign because they
        // stand for the negated drain-bulk and source-bulk voltages.
        gcggb *= ag0;
        gcgdb *= ag0;
        gcgsb *= ag0;
        gcdgb *= ag0;
        gcddb *= ag0;
        gcdsb *= ag0;
        gcsgb *= ag0;
        gcsdb *= ag0;
        gcssb *= ag0;
        gcbgb *= ag0;
        gcbdb *= ag0;
        gcbsb *= ag0;
        ceqqg = st[S_CQG] - gcggb * vgb + gcgdb * vbd + gcgsb * vbs;
        ceqqb = st[S_CQB] - gcbgb * vgb + gcbdb * vbd + gcbsb * vbs;
        ceqqd = st[S_CQD] - gcdgb * vgb + gcddb * vbd + gcdsb * vbs;
        if (nqs) {
            // The slope of gtau by the channel charge, times the deficit. Multiplied by the slopes
            // of qcheq it gives the derivative of gtau qdef by each node.
            const double t0 = (qcheq.v > 0.0 ? 1.0 : -1.0) * P.tconst * qdef * 1e-9;
            ggtg = t0 * cq.g;
            ggtd = t0 * cq.d;
            ggts = t0 * cq.s;
            ggtb = t0 * cq.b;
            gqdef = 1e-9 * ag0;
            gcqgb = cq.g * ag0;
            gcqdb = cq.d * ag0;
            gcqsb = cq.s * ag0;
            gcqbb = cq.b * ag0;
            const double tg = ggtg * vgb - ggtd * vbd - ggts * vbs;
            ceqqg += tg;
            ceqqd -= dxpart * tg + qdef * gtau * (ddx.g * vgb - ddx.d * vbd - ddx.s * vbs);
            cqdef = st[S_CQCDUMP] - gqdef * qdef;
            cqcheq = st[S_CQCHEQ] - (gcqgb * vgb - gcqdb * vbd - gcqsb * vbs) + tg;
        }
    } else {
        // Outside a transient the charges carry no current, so their entries vanish from the
        // matrix. The capacitances in op are untouched.
        gcggb = gcgdb = gcgsb = gcdgb = gcddb = gcdsb = gcsgb = gcsdb = gcssb = gcbgb = gcbdb = gcbsb = 0.0;
        if (nqs) {
            // Without a time step the deficit is held at 0 by diffusion alone.
            gtau = diffusion;
            // The split needs no link to xpart here: as the deficit is held at 0, no relaxation
            // current flows to be shared out.
            dxpart = fwd ? 0.4 : 0.6;
            ddx = {};
        }
    }
    const double sxpart = 1.0 - dxpart;
    const Grad dsx{-ddx.g, -ddx.d, -ddx.s, -ddx.b};
    o.gtau = gtau;
    o.dxpart = dxpart;

    // A non-finite evaluation stamps nothing.
    const double sum = o.cd + o.gm + o.gds + o.gmbs + o.csub + o.gbgs + o.gbds + o.gbbs + o.cbs + o.gbs + o.cbd +
                       o.gbd + qgate + qbulk + qdrn + st[S_QBS] + st[S_QBD] + gcggb + gcgdb + gcgsb + gcdgb +
                       gcddb + gcdsb + gcbgb + gcbdb + gcbsb + ceqqg + ceqqb + ceqqd + gtau * qdef + cqdef + cqcheq +
                       dxpart * (ddx.g + ddx.d + ddx.s) + ggtg + ggtd + ggts + gcqgb + gcqdb + gcqsb;
    // Leaves before the first stamp, so matrix and right-hand side get nothing from this device.
    // op and the state slots have been written by then.
    if (!std::isfinite(sum)) {
        ctx.reject_nonfinite(name);
        return;
    }

    double Gm, Gmbs, fwd_sum, rev_sum, cdreq, ceqbd, ceqbs;
    double gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp;
    if (fwd) {
        Gm = o.gm;
        Gmbs = o.gmbs;
        fwd_sum = Gm + Gmbs;
        rev_sum = 0.0;
        // The equivalent source of the channel: the current minus what the conductances already
        // give at this bias. The substrate current goes from bulk to the mode's drain, hence the
        // gbdp entries here and the gbsp entries in reverse.
        cdreq = type * (o.cd - o.gds * vds - Gm * vgs - Gmbs * vbs);
        ceqbd = -type * (o.csub - o.gbds * vds - o.gbgs * vgs - o.gbbs * vbs);
        ceqbs = 0.0;
        gbbdp = -o.gbds;
        gbbsp = o.gbds + o.gbgs + o.gbbs;
        gbdpg = o.gbgs;
        gbdpdp = o.gbds;
        gbdpb = o.gbbs;
        gbdpsp = -(gbdpg + gbdpdp + gbdpb);
        gbspg = gbspdp = gbspb = gbspsp = 0.0;
    } else {
        Gm = -o.gm;
        Gmbs = -o.gmbs;
        fwd_sum = 0.0;
        // fwd_sum and rev_sum put gm + gmbs on the node that acts as the source, which is the
        // drain node in reverse. One of the two is zero, so the stamps below need no test of the
        // mode.
        rev_sum = -(Gm + Gmbs);
        cdreq = -type * (o.cd + o.gds * vds + Gm * vgd + Gmbs * vbd);
        ceqbs = -type * (o.csub + o.gbds * vds - o.gbgs * vgd - o.gbbs * vbd);
        ceqbd = 0.0;
        gbbsp = -o.gbds;
        gbbdp = o.gbds + o.gbgs + o.gbbs;
        gbdpg = gbdpdp = gbdpb = gbdpsp = 0.0;
        gbspg = o.gbgs;
        gbspsp = o.gbds;
        gbspb = o.gbbs;
        gbspdp = -(gbspg + gbspsp + gbspb);
    }
    // The sources set above already contain type, but the diode parts and the charge currents are
    // still in n-channel form and change sign for a p-channel device. Conductances are the same
    // for both types.
    if (type > 0.0) {
        ceqbs += o.cbs - o.gbs * vbs;
        ceqbd += o.cbd - o.gbd * vbd;
    } else {
        ceqbs -= o.cbs - o.gbs * vbs;
        ceqbd -= o.cbd - o.gbd * vbd;
        ceqqg = -ceqqg;
        ceqqb = -ceqqb;
        ceqqd = -ceqqd;
        cqdef = -cqdef;
        cqcheq = -cqcheq;
    }
    const double mm = m;
    // A whole load adds into the vectors it reads once here; a piece of a
    // split load goes through the context, which logs what other pieces own.
    double* const values = ctx.values.data();
    double* const rhs = ctx.rhs.data();
    auto add_rhs = [&](std::size_t row, double v) {
        if constexpr (Split)
            ctx.template put_rhs<true>(row, v);
        else
            rhs[row] += v;
    };
    auto sub_rhs = [&](std::size_t row, double v) {
        if constexpr (Split)
            ctx.template put_rhs<true, true>(row, v);
        else
            rhs[row] -= v;
    };
    sub_rhs(g, mm * ceqqg);
    sub_rhs(b, mm * (ceqbs + ceqbd + ceqqb));
    add_rhs(dp, mm * (ceqbd - cdreq - ceqqd));
    // Takes the opposite of what gate, bulk and drain received, so the four entries add up to zero
    // and no current is lost.
    add_rhs(sp, mm * (cdreq + ceqbs + ceqqg + ceqqb + ceqqd));
    if (nqs) add_rhs(q, mm * (cqcheq - cqdef));

    const double gdr = inst.drain_conductance, gsr = inst.source_conductance;
    const double gds = o.gds, gbd = o.gbd, gbs = o.gbs;
    // Entries on a grounded terminal have no slot.
    auto add = [&](std::size_t slot, double v) {
        if constexpr (Split)
            ctx.template put<true>(slot, v);
        else
            values[slot] += v;
    };
    // The multiplier m comes in here and in the right-hand side entries; op keeps the values of a
    // single device.
    auto put = [&](Pos p, double v) {
        if (slots[p] != 0) add(slots[p], mm * v);
    };
    put(P_DD, gdr);
    const double t1 = qdef * gtau;
    put(P_GG, gcggb - ggtg);
    put(P_SS, gsr);
    put(P_BB, gbd + gbs - gcbgb - gcbdb - gcbsb - o.gbbs);
    put(P_DPDP, gdr + gds + gbd + rev_sum + gcddb + dxpart * ggtd + t1 * ddx.d + gbdpdp);
    put(P_SPSP, gsr + gds + gbs + fwd_sum + gcssb + sxpart * ggts + t1 * dsx.s + gbspsp);
    put(P_DDP, -gdr);
    // The bulk column is minus the other columns of its row, so the gate row sums to zero: the
    // four ggt slopes cancel among themselves. A term added to one column must be balanced here.
    put(P_GB, -(gcggb + gcgdb + gcgsb + ggtb));
    put(P_GDP, gcgdb - ggtd);
    put(P_GSP, gcgsb - ggts);
    put(P_SSP, -gsr);
    put(P_BDP, gcbdb - gbd + gbbdp);
    put(P_BSP, gcbsb - gbs + gbbsp);
    put(P_DPSP, -(gds + fwd_sum - gcdsb - dxpart * ggts - t1 * ddx.s - gbdpsp));
    put(P_DPD, -gdr);
    put(P_BG, gcbgb - o.gbgs);
    put(P_DPG, Gm + gcdgb + dxpart * ggtg + t1 * ddx.g + gbdpg);
    put(P_SPG, gcsgb - Gm + sxpart * ggtg + t1 * dsx.g + gbspg);
    put(P_SPS, -gsr);
    put(P_DPB, -(gbd - Gmbs + gcdgb + gcddb + gcdsb - dxpart * ggtb - t1 * ddx.b - gbdpb));
    put(P_SPB, -(gbs + Gmbs + gcsgb + gcsdb + gcssb - sxpart * ggtb - t1 * dsx.b - gbspb));
    put(P_SPDP, -(gds + rev_sum - gcsdb - sxpart * ggtd - t1 * dsx.d - gbspdp));
    if (!nqs) return;
    auto putq = [&](QPos p, double v) { add(qslots[p], mm * v); };
    // The column of q adds up to zero over drain, source and gate: what leaves the gate as gtau
    // qdef arrives at the channel ends, split by dxpart and sxpart.
    putq(Q_QQ, gqdef + gtau);
    putq(Q_DPQ, dxpart * gtau);
    putq(Q_SPQ, sxpart * gtau);
    putq(Q_GQ, -gtau);
    putq(Q_QG, ggtg - gcqgb);
    putq(Q_QDP, ggtd - gcqdb);
    putq(Q_QSP, ggts - gcqsb);
    putq(Q_QB, ggtb - gcqbb);
}

// The template body is known only in this source file, so both variants are instantiated here for
// callers elsewhere to link against.
template void Dev::load<false>(LoadCtx& ctx, const ctx::ChargeIntegrator& ci);
template void Dev::load<true>(LoadCtx& ctx, const ctx::ChargeIntegrator& ci);

}  // namespace ostrel_sim::devices::bsim3
