/*
 * Computes drain current, conductances, threshold and saturation voltage for the level 2, 3 and 6
 * channel equations from one set of vgs, vds and vbs. The dispatcher picks the equation set from
 * the parameter block held in the transistor's record, and each set fills a fresh result without
 * touching shared state. In levels 2 and 3 the order is fixed by the data: body terms, threshold,
 * mobility, saturation voltage and channel shortening feed one another, with hand-written slopes
 * carried beside the values. Early returns leave the fields not yet written at their defaults.
 */
#include "mos/mos_eq.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel_sim::devices::mos {
namespace mos_eq {

namespace {

// An absolute bound on the quartic's residual. The unknown is the root of a voltage, so the
// residual is in volts squared.
constexpr double kQuarticTol = 1e-6;

// The smallest positive root of x^4 + a1 x^3 + b1 x^2 + c1 x + d1 (Ferrari
// through the resolvent cubic), into xmin; false when no candidate passes
// the residual check.
bool quartic_min_root(double a1, double b1, double c1, double d1, double& xmin) {
    const double a = -b1;
    const double b = a1 * c1 - 4.0 * d1;
    const double c = -d1 * (a1 * a1 - 4.0 * b1) - c1 * c1;
    // Shifting y by a/3 removes the square term of the resolvent y^3 + a y^2 + b y + c, leaving r
    // and s. A negative p means three distinct real roots, which need the trigonometric form.
    const double r = -a * a / 3.0 + b;
    const double s = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
    const double p = s * s / 4.0 + r * r * r / 27.0;
    const double p2 = std::sqrt(std::fabs(p));
    double y3;
    if (p < 0.0) {
        const double ro = std::exp(std::log(std::sqrt(s * s / 4.0 + std::fabs(p))) / 3.0);
        const double fi = std::atan(-2.0 * p2 / s);
        y3 = 2.0 * ro * std::cos(fi / 3.0) - a / 3.0;
    } else {
        y3 = std::exp(std::log(std::fabs(-s / 2.0 + p2)) / 3.0) +
             std::exp(std::log(std::fabs(-s / 2.0 - p2)) / 3.0) - a / 3.0;
    }
    // With y3 the quartic splits into two quadratics x^2 + a4 x + b4. A negative radicand here
    // makes NaN, which the negated comparisons below reject, so it cannot reach xmin.
    const double a3 = std::sqrt(a1 * a1 / 4.0 - b1 + y3);
    const double b3 = std::sqrt(y3 * y3 / 4.0 - d1);
    bool found = false;
    constexpr std::array<std::array<double, 2>, 4> kSigns{
        {{1.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}}};
    // Which signs of a3 and b3 belong together is not known beforehand, so all four pairs are
    // tried and the residual check drops roots of a wrong pairing. When nothing passes, xmin keeps
    // the caller's value.
    for (const auto& sg : kSigns) {
        const double a4 = a1 / 2.0 + sg[0] * a3;
        const double b4 = y3 / 2.0 + sg[1] * b3;
        const double delta4 = a4 * a4 / 4.0 - b4;
        if (!(delta4 >= 0.0)) continue;
        const double sd = std::sqrt(delta4);
        for (double x : {-a4 / 2.0 + sd, -a4 / 2.0 - sd}) {
            if (!(x > 0.0)) continue;
            const double res = (((x + a1) * x + b1) * x + c1) * x + d1;
            if (!(std::fabs(res) <= kQuarticTol)) continue;
            if (!found || x < xmin) xmin = x;
            found = true;
        }
    }
    return found;
}

// Scales a current below von. The exponent is never positive for a slope
// factor xn > 0; short-channel corrections that overshoot can make xn
// negative, and weak inversion must not then amplify the current beyond
// its value at von (or overflow).
double weak_factor(double x) { return std::exp(std::min(x, 0.0)); }

// sqrt(phi - v) for v <= 0 and its rational continuation beyond, with the
// first and second derivatives with respect to v.
struct Root {
    double s, ds, d2s;
};
// Value and slope agree at v = 0: for phi = 0.64 both branches give 0.8 and -0.625. The second
// derivative jumps there. The continuation stays positive for any forward bias, where the square
// root would turn imaginary beyond v = phi.
Root body_root(double phi, double sphi, double sphi3, double v) {
    if (v <= 0.0) {
        const double s = std::sqrt(phi - v);
        const double ds = -0.5 / s;
        return {s, ds, 0.5 * ds / (phi - v)};
    }
    const double s = sphi / (1.0 + 0.5 * v / phi);
    const double tmp = s / sphi3;
    const double ds = -0.5 * s * tmp;
    return {s, ds, -ds * tmp};
}

}  // namespace

// Level 2. The current is the gradual-channel integral with its 3/2-power body term, evaluated at
// vds or at vdsat, whichever is smaller, and scaled by mobility and channel shortening. Expects
// vds >= 0: a negative value would land in the tiny-vds exit and report no current.
ChanOut moseq2(const MosL2Params& p, double vgs, double vds, double vbs, double vt) {
    ChanOut o;
    const double phi = p.tphi;
    const double phiMinVbs = phi - vbs;
    const double sphi = std::sqrt(phi);
    const double sphi3 = phi * sphi;
    const double leff = p.leff;

    const Root src = body_root(phi, sphi, sphi3, vbs);
    const double sarg = src.s, dsrgdb = src.ds, d2sdb2 = src.d2s;
    // The drain side is the source side at vbs - vds.
    const Root drn = body_root(phi, sphi, sphi3, vbs - vds);
    const double barg = drn.s, dbrgdb = drn.ds, d2bdb2 = drn.d2s;

    const double oxide_cap = leff * p.cox * p.weff;
    // Narrow-width effect. leff cancels against oxide_cap, so the term grows as weff shrinks. It
    // raises the threshold through vbin and the channel-charge slope through eta.
    const double factor =
        oxide_cap != 0.0 ? 0.125 * p.delta * 2.0 * kPi * kEpsSi / oxide_cap * leff : 0.0;
    const double eta = 1.0 + factor;
    const double vbin = p.vbp + factor * phiMinVbs;

    double gamasd = p.gamma, dgddvb = 0.0, dgdvds = 0.0, dgddb2 = 0.0;
    if ((p.gamma > 0.0 || p.nsub > 0.0) && p.xj > 0.0) {
        const double argxs = 1.0 + 2.0 * p.xd * sarg / p.xj;
        const double argxd = 1.0 + 2.0 * p.xd * barg / p.xj;
        const double args = std::sqrt(argxs);
        const double argd = std::sqrt(argxd);
        const double argss = 0.5 * p.xj / leff * (args - 1.0);
        const double argsd = 0.5 * p.xj / leff * (argd - 1.0);
        // Source and drain depletion regions take over part of the bulk charge, which weakens the
        // body effect. If 2 * xd * sarg / xj is 0.44 at both ends and xj / leff is 0.5, argss and
        // argsd are 0.05 each and gamasd is 0.9 gamma.
        gamasd = p.gamma * (1.0 - argss - argsd);
        const double dbargs = 0.5 / leff * p.xd * dsrgdb / args;
        const double dbargd = 0.5 / leff * p.xd * dbrgdb / argd;
        dgddvb = -p.gamma * (dbargs + dbargd);
        const double dasdb2 =
            -p.xd * (d2sdb2 + dsrgdb * dsrgdb * p.xd / (p.xj * argxs)) / (leff * args);
        const double daddb2 =
            -p.xd * (d2bdb2 + dbrgdb * dbrgdb * p.xd / (p.xj * argxd)) / (leff * argd);
        dgddb2 = -0.5 * p.gamma * (dasdb2 + daddb2);
        // barg depends on vbs - vds, so its slope over vds is -dbrgdb; with the minus sign of
        // argsd the product is positive in form but negative in value, since dbrgdb < 0.
        dgdvds = 0.5 * p.gamma * p.xd * dbrgdb / (leff * argd);
    }

    double von = vbin + gamasd * sarg;
    const bool sub = p.nfs != 0.0 && oxide_cap != 0.0;
    double xn = 1.0, argg = 0.0;
    if (sub) {
        const double cdonco = -(gamasd * dsrgdb + dgddvb * sarg) + factor;
        xn = 1.0 + kCharge * p.nfs * 10000.0 / oxide_cap * p.weff * leff + cdonco;
        // Weak inversion moves von up by vt * xn and makes the current fall by a factor e for each
        // vt * xn below it. With vt = 25.85 mV and xn = 1.5 that is about 38.8 mV.
        von += vt * xn;
        argg = 1.0 / (vt * xn);
    } else if (vgs <= vbin) {
        o.von = von;
        return o;
    }

    double dodvbs = -factor + dgddvb * sarg + gamasd * dsrgdb;
    double dxndvb = 0.0, dxndvd = 0.0, dodvds = 0.0;
    if (sub) {
        dxndvb = 2.0 * dgddvb * dsrgdb + gamasd * d2sdb2 + dgddb2 * sarg;
        dodvbs += vt * dxndvb;
        dxndvd = dgdvds * dsrgdb;
        dodvds = dgdvds * sarg + vt * dxndvd;
    }

    const double vgst = vgs - von;
    const double ulim = p.ucrit * 100.0 * kEpsSi / p.cox;
    double ufact = 1.0, ueff = p.uo * 0.0001, dudvgs = 0.0, dudvbs = 0.0;
    // Without a positive critical field the power law has no base (the log
    // of zero or of a negative ratio): mobility stays at its low-field value.
    if (oxide_cap != 0.0 && ulim > 0.0 && vgst > ulim) {
        ufact = std::exp(p.uexp * std::log(ulim / vgst));
        ueff = p.uo * 0.0001 * ufact;
        // Slopes of ufact, not of ueff, so the current formulas divide them by ufact. For example,
        // vgst = 4 ulim with uexp = 0.5 gives ufact = 0.5.
        dudvgs = -ufact * p.uexp / vgst;
        dudvbs = p.uexp * ufact * dodvbs / vgst;
    }

    // Below von the saturation voltage is frozen at its value for vgs = von, because the
    // weak-inversion current is the current at von times an exponential.
    const double vgsx = sub ? std::max(vgs, von) : vgs;
    const double gammad = gamasd / eta;
    const double dd = (vgsx - vbin) / eta;
    double vdsat = 0.0, dsdvgs = 0.0, dsdvbs = 0.0;
    if (gammad > 0.0) {
        const double argv = dd + phiMinVbs;
        if (argv > 0.0) {
            const double gammd2 = gammad * gammad;
            const double arg = std::sqrt(1.0 + 4.0 * argv / gammd2);
            // Closed solution of dd - vdsat = gammad * sqrt(vdsat + phi - vbs), the pinch-off
            // condition. With gammad = 0.5, dd = 0.86 and phi - vbs = 0.64, arg is 5 and vdsat is
            // 0.36; both sides are then 0.5.
            vdsat = dd + gammd2 * (1.0 - arg) / 2.0;
            if (vdsat > 0.0) {
                dsdvgs = (1.0 - 1.0 / arg) / eta;
                dsdvbs = (gammad * (1.0 - arg) + 2.0 * argv / (gammad * arg)) / eta * dgddvb +
                         1.0 / arg + factor * dsdvgs;
            } else {
                vdsat = 0.0;
            }
        }
    } else {
        vdsat = std::max(dd, 0.0);
        dsdvgs = 1.0;
    }

    bool vdsat_floored = false;
    if (p.vmax > 0.0) {
        const double w1 = dd + phiMinVbs;
        const double w2 = phiMinVbs;
        const double xv = p.vmax * leff / ueff;
        const double a1 = gammad / 0.75;
        const double b1 = -2.0 * (w1 + xv);
        const double c1 = -2.0 * gammad * xv;
        const double d1 = 2.0 * w1 * (w2 + xv) - w2 * w2 - (4.0 / 3.0) * gammad * sarg * sarg * sarg;
        double xmin = 0.0;
        // Velocity saturation makes the condition a quartic in sqrt(vdsat + phi - vbs), hence the
        // subtraction after squaring. ueff must already hold the field-reduced mobility. Without
        // an acceptable root the pinch-off vdsat above stands.
        if (quartic_min_root(a1, b1, c1, d1, xmin)) {
            vdsat = xmin * xmin - phiMinVbs;
            // Just above vbin the smallest root lies below sqrt(phi - vbs);
            // a negative saturation voltage would switch on a current that
            // falls as the gate rises, so it counts as zero, held flat.
            if (vdsat < 0.0) {
                vdsat = 0.0;
                vdsat_floored = true;
            }
        }
    }

    double bsarg = 0.0, bodys = 0.0, gdbdvs = 0.0;
    double xlamda = p.lambda, dldvgs = 0.0, dldvds = 0.0, dldvbs = 0.0;
    // The computed modulation divides by vds, so a zero vds skips this block.
    if (vds != 0.0) {
        double dbsrdb;
        if (vbs - vdsat <= 0.0) {
            bsarg = std::sqrt(vdsat + phiMinVbs);
            dbsrdb = -0.5 / bsarg;
        } else {
            bsarg = sphi / (1.0 + 0.5 * (vbs - vdsat) / phi);
            dbsrdb = -0.5 * bsarg * bsarg / sphi3;
        }
        bodys = bsarg * bsarg * bsarg - sarg * sarg * sarg;
        // Slope over vbs of gamasd * bodys / 1.5 at fixed gamasd and vdsat; the 3 from the cubes
        // over 1.5 leaves the 2.
        gdbdvs = 2.0 * gamasd * (bsarg * bsarg * dbsrdb - sarg * sarg * dsrgdb);
        // The computed modulation divides by sqrt(neff): a card with neff <= 0
        // keeps its own lambda rather than turning every current into NaN.
        const bool own_lambda = p.lambda <= 0.0 && p.nsub != 0.0 && p.neff > 0.0;
        double dldsat = 0.0;
        if (p.vmax <= 0.0) {
            if (own_lambda) {
                const double argv = (vds - vdsat) / 4.0;
                const double sargv = std::sqrt(1.0 + argv * argv);
                // The shortening xlamda * vds * leff equals xd * sqrt(argv + sargv): already xd at
                // vds = vdsat, where argv is 0 and sargv 1, and smooth through that point. dldsat
                // is the slope of xlamda * vds over vds, and its negative the slope over vdsat.
                xlamda = p.xd / (leff * vds) * std::sqrt(argv + sargv);
                dldsat = vds * xlamda / (8.0 * sargv);
            }
        } else {
            const double vqchan = dd - vdsat - gamasd * bsarg;
            const double dqdsat = -1.0 + gamasd * dbsrdb;
            const double vl = p.vmax * leff;
            const double dfunds = vl * dqdsat - ueff * vqchan;
            const double dfundg = (vl - ueff * vdsat) / eta;
            const double dfundb = -vl * (1.0 + dqdsat - factor / eta) +
                                  ueff * (gdbdvs - dgddvb * bodys / 1.5) / eta;
            // With vmax set, vdsat is the root of an implicit equation, so its slopes are ratios
            // of that equation's partial derivatives. They replace the pinch-off slopes found
            // earlier; a floored vdsat does not move and gets zero.
            dsdvgs = vdsat_floored ? 0.0 : -dfundg / dfunds;
            dsdvbs = vdsat_floored ? 0.0 : -dfundb / dfunds;
            if (own_lambda) {
                const double xdv = p.xd / std::sqrt(p.neff);
                const double xlv = p.vmax * xdv / (2.0 * ueff);
                const double xls = std::sqrt(xlv * xlv + std::max(vds - vdsat, 0.0));
                // Below vdsat the modulation is identically 0, and so are its
                // derivatives (a non-zero slope there put gm 10-20 % off).
                dldsat = vds > vdsat ? xdv / (2.0 * xls) / leff : 0.0;
                xlamda = xdv / (leff * vds) * (xls - xlv);
            }
        }
        if (own_lambda) {
            dldvgs = dldsat * dsdvgs;
            dldvbs = dldsat * dsdvbs;
            dldvds = dldsat - xlamda;
        }
    }

    double xwb = p.xd * std::sqrt(p.tpb);
    const double xld = leff - xwb;
    double clfact = 1.0 - xlamda * vds;
    // From here on the dld values are slopes of clfact. With a card lambda dldvds was 0 and
    // becomes -xlamda; with computed modulation it was dldsat - xlamda and becomes -dldsat.
    dldvds = -xlamda - dldvds;
    double xleff = leff * clfact;
    const double deltal = xlamda * vds * leff;
    if (p.nsub == 0.0) xwb = 0.25e-6;
    // Past the limit only the channel length changes; the region current
    // below carries no punch-through term of its own, so the current stays
    // continuous where the limit takes hold.
    if (xleff < xwb) {
        // Bends the shortening so that the length approaches zero without crossing it. With leff =
        // 1 um, xwb = 0.2 um and deltal = 0.9 um, xld is 0.8 um and xleff becomes 0.133 um instead
        // of 0.1 um. The slopes shrink by (xleff / xwb)^2, here 0.44.
        xleff = xwb / (1.0 + (deltal - xld) / xwb);
        clfact = xleff / leff;
        const double dfact = xleff * xleff / (xwb * xwb);
        dldvgs *= dfact;
        dldvds *= dfact;
        dldvbs *= dfact;
    }

    const double beta1 = p.beta * ufact / clfact;
    o.von = von;
    o.vdsat = vdsat;

    // Practically no drain voltage: the current stays 0 and only the channel conductance is
    // reported, so Newton's iteration still sees a conducting channel.
    if (vds <= 1e-10) {
        if (vgs > von) {
            o.gds = beta1 * (vgs - vbin - gamasd * sarg);
        } else if (sub) {
            o.gds = beta1 * (von - vbin - gamasd * sarg) * weak_factor(argg * (vgs - von));
        }
        return o;
    }

    double body = barg * barg * barg - sarg * sarg * sarg;
    double gdbdv = 2.0 * gamasd * (barg * barg * dbrgdb - sarg * sarg * dsrgdb);

    if (sub && vgs <= von) {
        if (vdsat <= 0.0) return o;
        const double vdson = std::min(vdsat, vds);
        double bargx = barg;
        if (vds > vdsat) {
            bargx = bsarg;
            body = bodys;
            gdbdv = gdbdvs;
        }
        // The strong-inversion current at vgs = von, to be scaled by expg. Beyond vdsat the body
        // terms were switched to their saturation values, matching vdson.
        const double cdson = beta1 * ((von - vbin - eta * vdson / 2.0) * vdson - gamasd * body / 1.5);
        const double didvds = beta1 * (von - vbin - eta * vdson - gamasd * bargx);
        double gdson = -cdson * dldvds / clfact - beta1 * dgdvds * body / 1.5;
        if (vds < vdsat) gdson += didvds;
        double gbson = -cdson * dldvbs / clfact +
                       beta1 * (dodvbs * vdson + factor * vdson - dgddvb * body / 1.5 - gdbdv);
        if (vds > vdsat) gbson += didvds * dsdvbs;
        const double expg = weak_factor(argg * (vgs - von));
        o.cdrain = cdson * expg;
        const double gmw = o.cdrain * argg;
        o.gm = gmw;
        if (vds > vdsat) o.gm += didvds * dsdvgs * expg;
        // von and xn both sit in the exponent and move with vds and vbs. The gm terms below
        // account for the shift of von, tmp for the change of xn.
        const double tmp = gmw * (vgs - von) / xn;
        o.gds = gdson * expg - o.gm * dodvds - tmp * dxndvd;
        o.gmbs = gbson * expg - o.gm * dodvbs - tmp * dxndvb;
        return o;
    }

    if (vds <= vdsat) {
        const double cl = beta1 * ((vgs - vbin - eta * vds / 2.0) * vds - gamasd * body / 1.5);
        o.cdrain = cl;
        // beta1 goes as ufact / clfact, so the relative slopes of both multiply the whole current,
        // one added and one subtracted.
        o.gm = beta1 * vds + (dudvgs / ufact - dldvgs / clfact) * cl;
        o.gds = beta1 * (vgs - vbin - eta * vds - gamasd * barg - dgdvds * body / 1.5) -
                dldvds / clfact * cl;
        o.gmbs = (dudvbs / ufact - dldvbs / clfact) * cl -
                 beta1 * (dgddvb * body / 1.5 + gdbdv - factor * vds);
    } else {
        const double cs = beta1 * ((vgs - vbin - eta * vdsat / 2.0) * vdsat - gamasd * bodys / 1.5);
        // Slope of the current over vdsat. It vanishes at an exact pinch-off vdsat, but not at one
        // set by vmax, where the slopes of vdsat then add to gm and gmbs.
        const double ds = beta1 * (vgs - vbin - eta * vdsat - gamasd * bsarg);
        o.cdrain = cs;
        o.gm = dsdvgs * ds + beta1 * vdsat + (dudvgs / ufact - dldvgs / clfact) * cs;
        o.gds = -cs * dldvds / clfact - beta1 * dgdvds * bodys / 1.5;
        o.gmbs = dsdvbs * ds + (dudvbs / ufact - dldvbs / clfact) * cs -
                 beta1 * (gdbdvs + dgddvb * bodys / 1.5 - factor * vdsat);
    }
    return o;
}

// Level 3. The body charge is linearised along the channel, so the current is quadratic in vdsx
// and needs no 3/2 powers. Velocity saturation, then channel shortening, then weak inversion
// multiply that current in turn, and each step updates the conductances by the product rule.
ChanOut moseq3(const MosL3Params& p, double vgs, double vds, double vbs, double vt) {
    ChanOut o;
    const double phi = p.tphi;
    const double leff = p.leff;
    const double alpha = p.xd2;
    const double nw = p.delta_w;

    double phibs, sqphbs, dsqdvb;
    if (vbs <= 0.0) {
        phibs = phi - vbs;
        sqphbs = std::sqrt(phibs);
        dsqdvb = -0.5 / sqphbs;
    } else {
        const double sphi = std::sqrt(phi);
        sqphbs = sphi / (1.0 + vbs / (2.0 * phi));
        phibs = sqphbs * sqphbs;
        dsqdvb = -phibs / (2.0 * phi * sphi);
    }
    // A phi that is zero or negative can turn the body terms into NaN or infinity. They are then
    // set to 0, and the short-channel step, which divides by wps, is skipped.
    const bool usable = std::isfinite(sqphbs) && std::isfinite(dsqdvb) && phibs > 0.0 && sqphbs > 0.0;
    if (!usable) phibs = sqphbs = dsqdvb = 0.0;
    // Quotients by the body terms vanish where those are unusable.
    const auto over = [usable](double num, double den) { return usable ? num / den : 0.0; };

    double fshort = 1.0, dfsdvb = 0.0;
    if (p.xj != 0.0 && p.xd != 0.0 && usable) {
        const double wps = p.xd * sqphbs;
        const double wponxj = wps / p.xj;
        const double wconxj = 0.0631353 + 0.8013292 * wponxj - 0.01110777 * wponxj * wponxj;
        const double arga = wconxj + p.ld / p.xj;
        const double argc = wponxj / (1.0 + wponxj);
        const double argb = std::sqrt(1.0 - argc * argc);
        // Share of the bulk charge still controlled by the gate. With wponxj = 1, ld = 0 and xj /
        // leff = 0.2, arga is 0.853, argb 0.866 and fshort 0.852. argc stays below 1, so argb is
        // never 0.
        fshort = 1.0 - (p.xj / leff) * (arga * argb - p.ld / p.xj);
        const double dwpdvb = p.xd * dsqdvb;
        const double dadvb = (0.8013292 - 2.0 * 0.01110777 * wponxj) * dwpdvb / p.xj;
        const double dbdvb = -argc * argc * (1.0 - argc) * dwpdvb / (argb * wps);
        dfsdvb = -(p.xj / leff) * (dadvb * argb + arga * dbdvb);
    }

    const double gammas = p.gamma * fshort;
    // fbody is the slope of the linearised bulk charge along the channel and qbonco its value at
    // the source end, each with a narrow-width part in nw / weff.
    const double fbodys = over(0.5 * gammas, 2.0 * sqphbs);
    const double fbody = fbodys + nw / p.weff;
    const double onfbdy = 1.0 / (1.0 + fbody);
    const double dfbdvb = -over(fbodys * dsqdvb, sqphbs) + fbodys * dfsdvb / fshort;
    const double qbonco = gammas * sqphbs + nw * phibs / p.weff;
    const double dqbdvb = gammas * dsqdvb + p.gamma * dfsdvb * sqphbs - nw / p.weff;

    const double etaf = p.eta * 8.15e-22 / (leff * p.cox * leff * leff);
    // The drain voltage lowers the threshold. etaf goes with the inverse cube of leff, so halving
    // the length makes the shift eight times as large.
    const double vth = p.vbp - etaf * vds + qbonco;
    const double dvtdvd = -etaf;
    const double dvtdvb = dqbdvb;

    double xn = 1.0, dxndvb = 0.0, von = vth, dvodvd = 0.0, dvodvb = 0.0;
    if (p.nfs != 0.0) {
        xn = 1.0 + kCharge * p.nfs * 10000.0 / p.cox + over(qbonco, 2.0 * phibs);
        dxndvb = over(dqbdvb, 2.0 * phibs) - over(qbonco * dsqdvb, phibs * sqphbs);
        von = vth + vt * xn;
        dvodvd = dvtdvd;
        dvodvb = dvtdvb + vt * dxndvb;
    } else if (vgs <= vth) {
        o.von = vth;
        return o;
    }

    // Below von everything up to the shortening is computed as if vgs were von; the last step
    // scales the result down.
    const double vgsx = std::max(vgs, von);
    const double onfg = 1.0 + p.theta * (vgsx - vth);
    const double fgate = 1.0 / onfg;
    const double dfgdvg = -p.theta * fgate * fgate;
    // fgate depends on vgsx - vth, so its slopes over vds and vbs come from those of vth with the
    // sign reversed. With theta = 0.1 and 2.5 V of overdrive, fgate is 0.8.
    const double dfgdvd = -dfgdvg * dvtdvd;
    const double dfgdvb = -dfgdvg * dvtdvb;

    double vdsat, dvsdvg, dvsdvb, onvdsc = 0.0;
    if (p.vmax <= 0.0) {
        vdsat = (vgsx - vth) * onfbdy;
        dvsdvg = onfbdy;
        dvsdvb = -onfbdy * dvtdvb - vdsat * dfbdvb * onfbdy;
    } else {
        const double vdsc = leff * p.vmax / (p.uo * 0.0001 * fgate);
        onvdsc = 1.0 / vdsc;
        const double arga = (vgsx - vth) * onfbdy;
        const double argb = std::sqrt(arga * arga + vdsc * vdsc);
        // Joins the two limits smoothly and stays below both: arga = 0.3 and vdsc = 0.4 give argb
        // = 0.5 and vdsat = 0.2. For a very large vdsc it tends to arga, the value without vmax.
        vdsat = arga + vdsc - argb;
        const double dvsdga = (1.0 - arga / argb) * onfbdy;
        dvsdvg = dvsdga - (1.0 - vdsc / argb) * vdsc * dfgdvg * onfg;
        dvsdvb = -dvsdvg * dvtdvb - arga * dvsdga * dfbdvb;
    }
    const double dvsdvd = -dvsdvg * dvtdvd;
    o.von = von;
    o.vdsat = vdsat;

    const double vdsx = std::min(vds, vdsat);
    if (vdsx == 0.0) {
        o.gds = p.beta * fgate * (vgsx - vth);
        return o;
    }

    const double cdnorm = (vgsx - vth - 0.5 * (1.0 + fbody) * vdsx) * vdsx;
    // Saturated, vdsx is vdsat and moves with every terminal voltage. Without
    // velocity saturation d cdnorm / d vdsx vanishes there; with it, leaving
    // it out made gds several times too large (wrong AC output conductance,
    // slow Newton convergence).
    const bool saturated = vds > vdsat;
    const double dcdx = saturated ? vgsx - vth - (1.0 + fbody) * vdsx : 0.0;
    const double gm0 = vdsx + dcdx * dvsdvg;
    const double gds0 = saturated ? -dvtdvd * vdsx + dcdx * dvsdvd : vgsx - vth - (1.0 + fbody + dvtdvd) * vdsx;
    const double gmbs0 = (-dvtdvb - 0.5 * dfbdvb * vdsx) * vdsx + dcdx * dvsdvb;
    const double cd1 = p.beta * cdnorm;
    const double betaf = p.beta * fgate;
    o.cdrain = betaf * cdnorm;
    o.gm = betaf * gm0 + dfgdvg * cd1;
    o.gds = betaf * gds0 + dfgdvd * cd1;
    o.gmbs = betaf * gmbs0;

    double fdrain = 1.0, dfddvg = 0.0, dfddvd = 0.0, dfddvb = 0.0;
    if (p.vmax > 0.0) {
        // Velocity saturation halves the current when vdsx equals vdsc. onvdsc contains fgate,
        // which is why the slopes of fgate enter again through argv.
        fdrain = 1.0 / (1.0 + vdsx * onvdsc);
        const double fd2 = fdrain * fdrain;
        const double argv = fd2 * vdsx * onvdsc * onfg;
        const double dfdx = -fd2 * onvdsc;  // d fdrain / d vdsx
        dfddvg = -dfgdvg * argv + (saturated ? dfdx * dvsdvg : 0.0);
        dfddvd = -dfgdvd * argv + dfdx * (saturated ? dvsdvd : 1.0);
        dfddvb = -dfgdvb * argv + (saturated ? dfdx * dvsdvb : 0.0);
        // These product-rule updates need the current before fdrain, so o.cdrain is scaled last.
        o.gm = fdrain * o.gm + dfddvg * o.cdrain;
        o.gds = fdrain * o.gds + dfddvd * o.cdrain;
        o.gmbs = fdrain * o.gmbs + dfddvb * o.cdrain;
        o.cdrain = fdrain * o.cdrain;
    }

    bool clm = false;
    double delxl = 0.0, dldvd = 0.0, ddldvg = 0.0, ddldvd = 0.0, ddldvb = 0.0;
    if (p.vmax > 0.0) {
        if (vds > vdsat && alpha != 0.0) {
            clm = true;
            const double cdsat = o.cdrain;
            // The floor keeps emax, which divides by gdsat, finite.
            const double gdsat = std::max(cdsat * (1.0 - fdrain) * onvdsc, 1e-12);
            const double gdoncd = gdsat / cdsat;
            const double gdonfd = gdsat / (1.0 - fdrain);
            const double gdonfg = gdsat * onfg;
            const double dgdvg = gdoncd * o.gm - gdonfd * dfddvg + gdonfg * dfgdvg;
            const double dgdvd = gdoncd * o.gds - gdonfd * dfddvd + gdonfg * dfgdvd;
            const double dgdvb = gdoncd * o.gmbs - gdonfd * dfddvb + gdonfg * dfgdvb;
            const double emax = p.kappa * cdsat / (leff * gdsat);
            const double emoncd = emax / cdsat;
            const double emongd = emax / gdsat;
            const double demdvg = emoncd * o.gm - emongd * dgdvg;
            const double demdvd = emoncd * o.gds - emongd * dgdvd;
            const double demdvb = emoncd * o.gmbs - emongd * dgdvb;
            const double arga = 0.5 * emax * alpha;
            const double argc = p.kappa * alpha;
            const double argb = std::sqrt(arga * arga + argc * (vds - vdsat));
            // Zero at vds = vdsat, then growing: with arga = 0.3 um and argc * (vds - vdsat) =
            // 0.16 um^2, argb is 0.5 um and delxl 0.2 um.
            delxl = argb - arga;
            double dldem = 0.0;
            if (argb * argb != 0.0) {
                dldvd = argc / (2.0 * argb);
                dldem = 0.5 * (arga / argb - 1.0) * alpha;
            }
            ddldvg = dldem * demdvg;
            ddldvd = dldem * demdvd - dldvd;
            ddldvb = dldem * demdvb;
        }
    } else if (alpha != 0.0) {
        clm = true;
        if (vds <= vdsat) {
            // Smooth extension into the linear region keeps gds continuous.
            const double k0 = std::sqrt(alpha * p.kappa * vdsat * 0.125);
            const double x = vds / vdsat;
            delxl = k0 * x * x * x * x;
            dldvd = 4.0 * k0 * x * x * x / vdsat;
        } else {
            // The added vdsat / 8 makes both branches meet at vds = vdsat in value, k0, and in
            // slope, 4 k0 / vdsat. vdsat cannot be 0 here, since vdsx == 0 has already returned.
            const double e = vds - vdsat + 0.125 * vdsat;
            delxl = std::sqrt(p.kappa * alpha * e);
            dldvd = 0.5 * delxl / e;
        }
        ddldvd = -dldvd;
    }

    double gdsat0 = 0.0;
    if (clm) {
        if (delxl > 0.5 * leff) {
            // Past half the length the shortening bends towards leff without reaching it, so
            // xlfact stays finite. With leff = 1 um, a delxl of 1 um becomes 0.75 um and f is
            // 0.25; at delxl = leff / 2 nothing changes and f is 1.
            delxl = leff - leff * leff / (4.0 * delxl);
            const double f = 4.0 * (leff - delxl) * (leff - delxl) / (leff * leff);
            ddldvg *= f;
            ddldvd *= f;
            ddldvb *= f;
            dldvd *= f;
        }
        const double xlfact = 1.0 / (1.0 - delxl / leff);
        o.cdrain *= xlfact;
        // Slope of the current over delxl. It uses the current already multiplied by xlfact, so
        // the order of these two lines matters.
        const double diddl = o.cdrain / (leff - delxl);
        gdsat0 = diddl * ddldvd;
        o.gm = o.gm * xlfact + diddl * ddldvg + gdsat0 * dvsdvg;
        o.gmbs = o.gmbs * xlfact + diddl * ddldvb + gdsat0 * dvsdvb;
        o.gds = o.gds * xlfact + diddl * dldvd + gdsat0 * dvsdvd;
    }

    if (vgs < von) {
        const double wfact = weak_factor((vgs - von) / (xn * vt));
        o.cdrain *= wfact;
        // The gm so far describes how the current at von follows von, since vgsx was held there.
        // It therefore counts only through the movement of von, while the real gate slope is that
        // of the exponential, gmw. Without nfs, vgs <= vth has returned earlier and this step is
        // not reached.
        const double gms = o.gm * wfact;
        const double gmw = o.cdrain / (xn * vt);
        o.gds = o.gds * wfact + (gms - gmw) * dvodvd;
        o.gmbs = o.gmbs * wfact + (gms - gmw) * dvodvb - gmw * (vgs - von) / xn * dxndvb;
        o.gm = gmw;
        if (vds > vdsat) o.gm += gdsat0 * dvsdvg * wfact;
    }
    return o;
}

// Level 6 uses power laws of vgst for both the saturation voltage and the saturation current. It
// has no weak inversion: at or below von the current and conductances stay zero.
ChanOut moseq6(const MosL6Params& p, double vgs, double vds, double vbs) {
    ChanOut o;
    const double phi = p.tphi;
    const double s = sarg(phi, vbs);
    const double von = p.vbp + p.gamma * s - p.gamma1 * vbs;
    o.von = von;
    const double vgst = vgs - von;
    // Written as a negation so that NaN also leaves here; the logarithm below needs vgst > 0.
    if (!(vgst > 0.0)) return o;

    double vonbm = 0.0;
    if (vbs <= 0.0) {
        // Minus the slope of von over vbs. A rising vbs lowers von, so vonbm turns a gate slope
        // directly into a bulk slope.
        if (phi - vbs != 0.0) vonbm = p.gamma1 + p.gamma / (2.0 * std::sqrt(phi - vbs));
    } else if (s > 0.0) {
        vonbm = p.gamma1 + 0.5 * p.gamma / std::sqrt(phi);
    }

    const double lg = std::log(vgst);
    const double vdsat = p.kv * std::exp(p.nv * lg);
    const double pc = p.kc6 * std::exp(p.nc * lg);
    const double lam = p.lambda0 - p.lambda1 * vbs;
    const double idsat = pc * (1.0 + vds * lam);
    o.vdsat = vdsat;
    if (vds >= vdsat) {
        o.cdrain = idsat;
        o.gm = p.nc * idsat / vgst;
        o.gds = pc * lam;
        o.gmbs = vonbm * o.gm - pc * p.lambda1 * vds;
    } else {
        const double x = vds / vdsat;
        // The parabola is 0 at vds = 0 and 1 with zero slope at vdsat, so current and gds join the
        // saturated branch. At half of vdsat it is 0.75.
        const double f = x * (2.0 - x);
        const double c2 = (2.0 - 2.0 * x) * idsat;
        // Raising the gate raises vdsat and so lowers x at fixed vds. c2 is the slope of the
        // current over x, and dx * c2 is this effect's part of gm.
        const double dx = -p.nv * x / vgst;
        const double h = p.nc * idsat / vgst;
        o.cdrain = idsat * f;
        o.gm = h * f + dx * c2;
        o.gds = c2 / vdsat + pc * lam * f;
        o.gmbs = vonbm * dx * c2 + f * (vonbm * h - pc * p.lambda1 * vds);
    }
    return o;
}

}  // namespace mos_eq

ChanOut channel_other(const Mos& mos, double vgs, double vds, double vbs) {
    // The record's level and its lp block always agree; a mismatch would be a
    // set-up fault, answered with an off channel rather than a throw.
    if (const auto* p = std::get_if<MosL2Params>(&mos.lp)) {
        return mos_eq::moseq2(*p, vgs, vds, vbs, mos.vt);
    }
    if (const auto* p = std::get_if<MosL3Params>(&mos.lp)) {
        return mos_eq::moseq3(*p, vgs, vds, vbs, mos.vt);
    }
    if (const auto* p = std::get_if<MosL6Params>(&mos.lp)) {
        return mos_eq::moseq6(*p, vgs, vds, vbs);
    }
    // Reached when the record holds none of the three blocks above.
    return {};
}

}  // namespace ostrel_sim::devices::mos
