/*
 * Computes the currents, charges and operating-point values of one silicon-on-insulator MOSFET at
 * a given bias, with their slopes carried along in dual numbers. evaluate runs a nonlinear core on
 * four voltage lanes, or five when the device heats itself, widens the result to the full set of
 * controls, then adds the series resistors, gate network and body contact. Inside the core each
 * stage feeds the next: temperature terms, drain/source swap, body potential, threshold,
 * overdrive, saturation, channel current, body and gate currents, and last the optional charges.
 * The core works in an n-channel frame where Vds is not negative, and maps its results back to the
 * device's own drain and source before returning.
 */
#include "bsimsoi/bsimsoi_eval.hpp"

#include <cmath>
#include <utility>

#include "bsimsoi/bsimsoi_setup.hpp"

namespace ostrel_sim::devices::bsimsoi {

namespace {

using ad::abs;
using ad::exp;
using ad::ln;
using ad::sqrt;

constexpr double kQ = 1.60219e-19;
constexpr double kEpsSi = 1.03594e-10;
constexpr double kEpsOx = 3.453133e-11;
constexpr double kKboQ = 8.617087e-5;
constexpr double kEg300 = 1.115;

// The family's bounded exponential, continued linearly above the bound.
template <std::size_t N>
ad::Dual<N> dexp(const ad::Dual<N>& x) {
    // The value and slope handed to chain both equal kMaxExpl at the joint x = 100, so a junction
    // driven far forward still has a usable slope. Below -100 the result is a constant with zero
    // slope.
    if (x.v > 100.0) return ad::chain(x, kMaxExpl * (1.0 + x.v - 100.0), kMaxExpl);
    if (x.v < -100.0) return ad::Dual<N>::cst(kMinExpl);
    return exp(x);
}

// exp clamped to constants beyond +-100.
template <std::size_t N>
ad::Dual<N> exp_clamped(const ad::Dual<N>& x) {
    // Unlike dexp this drops the slope above the bound as well, so the two are not interchangeable
    // where a derivative matters.
    if (x.v > 100.0) return ad::Dual<N>::cst(kMaxExpl);
    if (x.v < -100.0) return ad::Dual<N>::cst(kMinExpl);
    return exp(x);
}

template <std::size_t N>
ad::Dual<N> sq(const ad::Dual<N>& x) {
    return x * x;
}

// The threshold voltage at an effective body bias X with its square-root
// term S, and the quantities of the swing factor it shares.
template <class D>
struct Vth {
    D vth, theta0, xdep;
    D eta;  // the drain-induced shift's coefficient, left out of vth
};

// The body-bias terms: the bounded body voltages and the threshold there.
template <class D>
struct BodyBias {
    // vbsh is held smoothly between about -5 and 1.5, and vbseff is vbsh further capped below 0.95
    // phi so that sqrt(phi - vbseff) stays real.
    D vbsh, vbseff, sqrtPhiVb, sqrtPhis;
    Vth<D> th;
};

template <class D>
struct Temps {
    D vtm, vbi, vfbb, jbjt, jdif, jrec, jtun, ahli, u0temp, vsattemp, rds0, ua, ub, uc, xdep0;
    D ratio, ratio_m1;  // Temp / tnom, and the threshold's temperature term
    D temp;
};

// The lanes of the nonlinear core: drain, gate, body and back gate against
// the inner source, then the temperature rise when the device heats.
enum Lane : std::size_t { LDS, LGS, LBS, LES, LT };

// The overlap charge of one side at the gate bias vg, on the device's own
// drain or source: w the side's width for the capacitances, cgl its
// bias-dependent part, co the fixed overlap.
template <class D>
D overlap(const D& vg, double w, double cgl, double co, double ckappa) {
    // T2 is a smooth negative part of vg + 0.02. It stays below zero, so for a positive ckappa the
    // square root further down has an argument above 1. At vg = 0, T1 is about 0.284 and T2 about
    // -0.132.
    const D T0 = vg + 0.02;
    const D T1 = sqrt(T0 * T0 + 0.08);
    const D T2 = 0.5 * (T0 - T1);
    const double T3 = w * cgl;
    const D T4 = sqrt(1.0 - 4.0 * T2 / ckappa);
    return (co + T3) * vg - T3 * (T2 + 0.5 * ckappa * (T4 - 1.0));
}

// f of one combination u of the controls whose slopes are 0 or +-1, run on
// one lane and spread over u's lanes (a sign flip is exact, so the slopes
// are those of f run on all of u's lanes).
template <std::size_t N>
ad::Dual<N> spread(const ad::Dual<N>& u, const ad::Dual<1>& r) {
    ad::Dual<N> out = ad::Dual<N>::cst(r.v);
    // This is the chain rule with a single inner slope: each lane of u scales r's one derivative.
    for (std::size_t k = 0; k < N; ++k) out.d[k] = u.d[k] * r.d[0];
    return out;
}

template <std::size_t N, class F>
ad::Dual<N> on_lanes(const ad::Dual<N>& u, F&& f) {
    return spread(u, f(ad::Dual<1>::var(u.v, 0)));
}

}  // namespace

template <std::size_t N>
CoreEval<N> evaluate_core(const Model& m, const SizeDep& p, const Inst& in, const Setup& s,
                          const std::array<ad::Dual<N>, 5>& v, bool charges) {
    using D = ad::Dual<N>;
    CoreEval<N> out;
    OpPoint& op = out.op;
    const double type = m.type;
    const double phi = in.phi, sqrtPhi = std::sqrt(phi);
    const D delT = v[LT];

    // Temperature and what follows it.
    Temps<D> t;
    t.temp = delT + s.tc;
    t.ratio = t.temp / m.tnom;
    // With self-heating every temperature-dependent term is rebuilt here so that it carries a
    // slope on the temperature lane. Otherwise the values prepared beforehand enter as constants,
    // and the currents depend on the voltages alone. A new temperature term needs a line in both
    // branches.
    if (s.selfheat) {
        const D T = t.temp;
        t.ratio_m1 = t.ratio - 1.0;
        t.vtm = kKboQ * T;
        const D Eg = 1.16 - 7.02e-4 * T * T / (T + 1108.0);
        // At T = 300.15 the T * sqrt(T) factor and the exponential both come to about 1, which
        // leaves ni at about 1.45e10.
        const D ni = 1.45e10 * (1.9230584e-4 * T * sqrt(T)) * exp(21.5565981 - Eg / (2.0 * t.vtm));
        t.vbi = t.vtm * ln(1e20 * p.npeak / (ni * ni));
        // The sign of nsub picks the formula. The second form negates the product so that the
        // logarithm's argument is positive for a negative nsub.
        t.vfbb = p.nsub > 0.0 ? -type * t.vtm * std::log(p.npeak / p.nsub)
                              : -type * t.vtm * ln(-p.npeak * p.nsub / (ni * ni));
        t.xdep0 = D::cst(std::sqrt(2.0 * kEpsSi / (kQ * p.npeak * 1e6)) * sqrtPhi);
        const D T3 = t.ratio - 1.0;
        // T3 and T4 vanish at the nominal temperature, so each dexp below gives 1 and the currents
        // equal their nominal parameters.
        const D T4 = kEg300 * T3 / t.vtm;
        t.jbjt = p.isbjt * dexp(p.xbjt * T4 / p.ndiode);
        t.jdif = p.isdif * dexp(p.xdif * T4 / p.ndiode);
        t.jrec = p.isrec * dexp(p.xrec * T4 / p.nrecf0);
        t.jtun = p.istun * dexp(p.xtun * T3);
        t.ahli = p.ahli * dexp(p.xbjt * T4 / p.ndiode);
        t.u0temp = p.u0 * exp(p.ute * ln(t.ratio));
        t.vsattemp = p.vsat - p.at * T3;
        t.rds0 = (p.rdsw + p.prt * T3) / p.rds0denom;
        t.ua = p.ua0 + p.ua1 * T3;
        t.ub = p.ub0 + p.ub1 * T3;
        t.uc = p.uc0 + p.uc1 * T3;
    } else {
        t.ratio_m1 = D::cst(s.tc / m.tnom - 1.0);
        t.vtm = D::cst(m.vtm);
        t.vbi = D::cst(p.vbi);
        t.vfbb = D::cst(p.vfbb);
        t.xdep0 = D::cst(p.Xdep0);
        t.jbjt = D::cst(p.jbjt);
        t.jdif = D::cst(p.jdif);
        t.jrec = D::cst(p.jrec);
        t.jtun = D::cst(p.jtun);
        t.ahli = D::cst(p.ahli0);
        t.u0temp = D::cst(p.u0temp);
        t.vsattemp = D::cst(p.vsattemp);
        t.rds0 = D::cst(p.rds0);
        t.ua = D::cst(p.ua);
        t.ub = D::cst(p.ub);
        t.uc = D::cst(p.uc);
    }
    const D& Vtm = t.vtm;

    // Operating mode: the drain is the terminal above the source.
    const D& vds = v[LDS];
    const D& vgs = v[LGS];
    const D& vbs_n = v[LBS];
    const D& ves = v[LES];
    const bool fwd = vds.v >= 0.0;
    op.mode = fwd ? 1.0 : -1.0;
    // For a negative vds the two ends trade places and every voltage is re-referenced to the new
    // source. With vds = -1, vgs = 0.5 and vbs = 0 the frame sees Vds = 1, Vgs = 1.5, Vbs = 1 and
    // Vbd = 0. The slopes remain those against the device's own lanes, so no derivative has to be
    // mapped back later.
    const D Vds = fwd ? vds : -vds;
    const D Vgs = fwd ? vgs : vgs - vds;
    D Vbs = fwd ? vbs_n : vbs_n - vds;
    D Vbd = fwd ? vbs_n - vds : vbs_n;
    const D Ves = fwd ? ves : ves - vds;
    // The junction widths belong to physical ends, so they swap with the frame; the overlap
    // charges further down use the unswapped ones.
    const double wdios = fwd ? p.wdios : p.wdiod, wdiod = fwd ? p.wdiod : p.wdios;
    const double wdiosCV = fwd ? p.wdiosCV : p.wdiodCV, wdiodCV = fwd ? p.wdiodCV : p.wdiosCV;

    // Gate depletion.
    D Vgs_eff = Vgs;
    // The correction starts from exactly nothing: at Vgs = vfb + phi, T4 is 1, T7 is 1.07 and T6
    // is sqrt(1.3689) = 1.17, so 1.12 - 0.5 * 2.24 = 0. Since T7 + T6 is positive, the voltage
    // lost in the gate stays below 1.12.
    if (p.ngate > 1e18 && p.ngate < 1e25 && Vgs.v > p.vfb + phi) {
        const double T1 = 1.6597727086e-23 * p.ngate / (m.cox * m.cox);
        const D T4 = sqrt(1.0 + 2.0 * (Vgs - p.vfb - phi) / T1);
        const D T2 = T1 * (T4 - 1.0);
        const D T3 = 0.5 * T2 * T2 / T1;
        const D T7 = 1.12 - T3 - 0.05;
        const D T6 = sqrt(T7 * T7 + 0.224);
        Vgs_eff = Vgs - (1.12 - 0.5 * (T7 + T6));
    }

    const double k1ox = p.k1ox, k2ox = p.k2;
    const double sqrt_nlx = std::sqrt(1.0 + p.nlx / p.leff);
    // The threshold at body bias X without its drain-induced shift (the
    // caller takes eta * theta0vb0 * Vds off), on the temperature terms tt.
    auto threshold = [&]<class E>(const E& X, const E& S, const Temps<E>& tt) {
        // The type parameter lets the same formulas run on one lane or on all of them. X must lie
        // below phi for the square root; both callers cap it first.
        Vth<E> r;
        const E sqx = sqrt(phi - X);
        r.xdep = tt.xdep0 * sqx / sqrtPhi;
        auto f = [](const E& x) { return x.v >= -0.5 ? 1.0 + x : (1.0 + 3.0 * x) / (3.0 + 8.0 * x); };
        const E sx = sqrt(r.xdep);
        const E lt1 = m.factor1 * sx * f(p.dvt2 * X);
        const E ltw = m.factor1 * sx * f(p.dvt2w * X);
        auto theta = [](const E& arg) {
            // Written as a negation so that NaN takes this branch too. Far below the bound the
            // short-channel term is a constant without slope.
            if (!(arg.v > -100.0)) return E::cst(kMinExpl);
            const E T = exp(arg);
            return T * (1.0 + 2.0 * T);
        };
        r.theta0 = theta(-0.5 * p.dvt1 * p.leff / lt1);
        const E dvt = p.dvt0 * r.theta0 * (tt.vbi - phi);
        const E dvtw = p.dvt0w * theta(-0.5 * p.dvt1w * p.weff * p.leff / ltw) * (tt.vbi - phi);
        r.eta = p.eta0 + p.etab * X;
        // The fraction joins at 1e-4 with slope 1 and levels off at 5e-5, which keeps the
        // drain-induced coefficient positive at any body bias.
        if (r.eta.v < 1e-4) r.eta = (2e-4 - r.eta) / (3.0 - 2e4 * r.eta);
        r.vth = type * p.vth0 + k1ox * (S - sqrtPhi) - k2ox * X - dvt - dvtw +
                (p.k3 + p.k3b * X) * m.tox * phi / (p.weff + p.w0) + k1ox * (sqrt_nlx - 1.0) * sqrtPhi +
                (p.kt1 + p.kt1l / p.leff + p.kt2 * X) * tt.ratio_m1;
        return r;
    };
    // Kept apart because it depends on Vds. Were it inside threshold, the body-bias terms could
    // not run on a single lane. Whoever calls threshold must subtract it.
    auto dibl = [&](const D& eta) { return eta * p.theta0vb0 * Vds; };

    // Body potential by the body model.
    D Vbsmos = Vbs;
    D Vesfb = Ves - t.vfbb;
    const double csi = m.csi, cbox = m.cbox, qsi = p.qsi;
    // For soimod other than 0 the film's own potential limits the body. It is estimated first from
    // phi, used to get a threshold, and then recomputed with a surface potential that follows the
    // gate; the second pass needs the results of the first.
    if (s.soimod != 0.0) {
        const double T0 = -m.dvbd1 * p.leff / p.litl;
        const double T1 = m.dvbd0 * (std::exp(0.5 * T0) + 2.0 * std::exp(T0));
        const D T2 = T1 * (t.vbi - phi);
        const double T3 = 0.5 * qsi / csi;
        D Vbs0t = phi - T3 + m.vbsa + T2;
        const double T6 = -m.dk2b * p.leff / p.litl;
        const double T5 = m.k2b * (std::exp(0.5 * T6) + 2.0 * std::exp(T6));
        // A capacitive divider: the film side weighs csi / (csi + cbox) and the back gate cbox /
        // (csi + cbox), the latter scaled by k1b less its short-channel part. With csi four times
        // cbox the weights are 0.8 and 0.2.
        auto vbs0_of = [&](const D& vt) {
            return vt / (1.0 + cbox / csi) + (m.k1b - T5) / (1.0 + csi / cbox) * Vesfb;
        };
        D Vbs0 = vbs0_of(Vbs0t);
        // b is a smooth positive part of top - x, and x is lowered by b * b * csi / (2 qsi). When
        // x lies well above top, b tends to zero and x passes through almost unchanged.
        auto pull = [&](const D& top, const D& x) {
            const D a = top - x - 0.005;
            const D b = 0.5 * (a + sqrt(a * a + 2.5e-5));
            return x - 0.5 * b * (b * csi / qsi);
        };
        D Vbs0mos = pull(Vbs0t, Vbs0);
        {
            // A smooth cap just under phi - 0.02, needed because the next threshold call takes the
            // square root of phi - Vbs0mos.
            const D a = (phi - 0.02) - Vbs0mos - 0.005;
            Vbs0mos = (phi - 0.02) - 0.5 * (a + sqrt(a * a + 0.02));
        }
        const Vth<D> thfd = threshold(Vbs0mos, sqrt(phi - Vbs0mos), t);
        const D vthfd = thfd.vth - dibl(thfd.eta);
        const D T10 = m.nofffd * Vtm;
        // Two mirrored soft ramps: this one grows as the gate falls below the threshold vthfd, the
        // next as it rises above. dexp lets their arguments run far past 100 without overflow.
        const D VtgseffFD = T10 * ln(1.0 + dexp((vthfd - Vgs_eff - m.vofffd) / T10));
        const D VgsteffFD = T10 * ln(1.0 + dexp((Vgs_eff - vthfd - m.vofffd) / T10));
        // Above threshold the surface potential rises with the logarithm of the overdrive. Below
        // it the next line lowers it by the gate's share of a divider between cox and the series
        // of cbox and csi.
        const D PhiON =
            phi + Vtm * ln(1.0 + VgsteffFD * (VgsteffFD + 2.0 * k1ox * sqrtPhi) / (m.moinfd * k1ox * Vtm * Vtm));
        const D PhiFD = PhiON - VtgseffFD * m.cox / (m.cox + 1.0 / (1.0 / cbox + 1.0 / csi));
        Vbs0t = PhiFD - T3 + m.vbsa + T2;
        Vbs0 = vbs0_of(Vbs0t) + 0.02;
        D Vbsitf;
        // With soimod 2 the body has no voltage of its own: Vbs is replaced by the computed
        // potential, and Vbd must be redone to match. In the other case Vbs stays as applied for
        // the junctions, and only the channel sees a value held smoothly above Vbs0.
        if (s.soimod == 2.0) {
            Vbsitf = Vbs0;
            Vbs = Vbsitf;
            Vbd = Vbs - Vds;
        } else {
            const D a = Vbs - Vbs0 - 0.01;
            Vbsitf = Vbs0 + 0.5 * (a + sqrt(a * a + 1e-4));
        }
        Vbsmos = pull(Vbs0t, Vbsitf);
    }

    // Body-voltage bounds.
    auto body_bias = [&]<class E>(const E& Vbsm, const Temps<E>& tt) {
        BodyBias<E> b;
        {
            // First the lower bound, then the upper one. An input of -10 gives T2 of about -4.999,
            // after which the cap near 1.5 has next to no effect.
            const E T0 = Vbsm + 5.0 - 0.001;
            const E T2 = -5.0 + 0.5 * (T0 + sqrt(T0 * T0 + 0.02));
            const E T3 = 1.5 - T2 - 0.002;
            b.vbsh = 1.5 - 0.5 * (T3 + sqrt(T3 * T3 + 0.012));
        }
        {
            const double T0 = 0.95 * phi;
            const E T1 = T0 - b.vbsh - 0.002;
            b.vbseff = T0 - 0.5 * (T1 + sqrt(T1 * T1 + 0.008 * T0));
        }
        b.sqrtPhiVb = sqrt(phi - b.vbseff);
        // Where the cap on vbseff bites, the square root is continued as a straight line. The
        // factor is its slope at V = 0.95 phi: 1 / (2 * sqrt(0.05 phi)) = 2.2361 / sqrtPhi. For
        // bias well below the cap the difference in brackets is close to zero.
        b.sqrtPhis = b.sqrtPhiVb - (b.vbsh - b.vbseff) * 2.2361 / sqrtPhi;
        b.th = threshold(b.vbseff, b.sqrtPhis, tt);
        return b;
    };
    BodyBias<D> bb;
    if (s.soimod == 0.0 && !s.selfheat) {
        // Then all of it hangs on the body voltage alone: one lane, spread.
        using D1 = ad::Dual<1>;
        Temps<D1> t1;
        // These three are the temperature terms that threshold reads. If it comes to read another,
        // that one has to be copied here as well.
        t1.xdep0 = D1::cst(t.xdep0.v);
        t1.vbi = D1::cst(t.vbi.v);
        t1.ratio_m1 = D1::cst(t.ratio_m1.v);
        const BodyBias<D1> b1 = body_bias(D1::var(Vbsmos.v, 0), t1);
        auto w = [&](const D1& x) { return spread(Vbsmos, x); };
        // This is positional initialisation, so the order must follow the members of BodyBias and
        // of Vth.
        bb = {w(b1.vbsh), w(b1.vbseff), w(b1.sqrtPhiVb), w(b1.sqrtPhis),
              {w(b1.th.vth), w(b1.th.theta0), w(b1.th.xdep), w(b1.th.eta)}};
    } else {
        bb = body_bias(Vbsmos, t);
    }
    const D &Vbsh = bb.vbsh, &Vbseff = bb.vbseff, &sqrtPhiVb = bb.sqrtPhiVb;
    Vth<D> th = bb.th;
    // Completes the threshold that body_bias left without its drain term; everything below relies
    // on this full value.
    th.vth = th.vth - dibl(th.eta);
    const D& Vth = th.vth;
    op.von = Vth.v;

    op.nstar = m.vtm / kQ * (m.cox + kEpsSi / th.xdep.v + p.cit);
    D n;
    {
        const D T0 = (p.nfactor * kEpsSi / th.xdep + (p.cdsc + p.cdscd * Vds + p.cdscb * Vbseff) * th.theta0 + p.cit) /
                     m.cox;
        // Same joined fraction as in threshold, so the swing factor stays above 3/8 even when the
        // body or drain coefficients drive T0 strongly negative.
        n = T0.v >= -0.5 ? 1.0 + T0 : (1.0 + 3.0 * T0) / (3.0 + 8.0 * T0);
    }

    // Effective gate overdrive.
    const D Vgst = Vgs_eff - Vth;
    const D T10n = 2.0 * n * Vtm;
    const D VgstNVt = Vgst / T10n;
    D Vgsteff;
    // Three regimes. Far above threshold the overdrive is Vgst itself; far below it is a pure
    // exponential; between them a soft ramp is divided by a term that brings in the exponential
    // tail. The two tests also keep both exponents of the middle formula at 100 or less.
    if (VgstNVt.v > 100.0) {
        Vgsteff = Vgst;
    } else {
        const D ExpArg = (2.0 * p.voff - Vgst) / T10n;
        if (ExpArg.v > 100.0)
            Vgsteff = Vtm * p.cdep0 / m.cox * exp((Vgst - p.voff) / (n * Vtm));
        else
            Vgsteff = T10n * ln(1.0 + exp(VgstNVt)) / (1.0 + T10n * m.cox / (Vtm * p.cdep0) * exp(ExpArg));
    }
    op.vgsteff = Vgsteff.v;

    // Width and series resistance.
    const D dsqrt = sqrtPhiVb - sqrtPhi;
    D Weff = p.weff - (2.0 - in.nbc) * (p.dwg * Vgsteff + p.dwb * dsqrt);
    // Joins at 2e-8 with slope 1 and tends to 1e-8, so the width stays positive. A negative width
    // would flip the sign of the current.
    if (Weff.v < 2e-8) Weff = 2e-8 * (4e-8 - Weff) / (6e-8 - 2.0 * Weff);
    D Rds;
    {
        const D x = p.prwg * Vgsteff + p.prwb * dsqrt;
        // Both forms give 0.1 at x = -0.9. Beyond that the factor falls only towards 0.05, so bias
        // cannot make the resistance negative.
        Rds = x.v >= -0.9 ? t.rds0 * (1.0 + x) : t.rds0 * (0.8 + x) / (17.0 + 20.0 * x);
    }
    op.rds = Rds.v;

    // Bulk-charge factor.
    D Abulk0 = D::cst(1.0), Abulk = D::cst(1.0);
    if (p.a0 != 0.0) {
        const D T10 = p.keta * Vbsh;
        // The reciprocal of the resistance limiter: 10 on both sides of the joint, with an upper
        // limit of 20.
        const D T11 = T10.v >= -0.9 ? 1.0 / (1.0 + T10) : (17.0 + 20.0 * T10) / (0.8 + T10);
        const D T13 = Vbsh * T11 / (phi + p.ketas);
        // 1 / sqrt(1 - T13) has a pole at 1, so from 0.96 a fraction takes over. Both give about 5
        // at the joint.
        const D T14 = T13.v < 0.96 ? 1.0 / sqrt(1.0 - T13) : (6.00167 - 6.26044 * T13) / (1.0 - 1.043406 * T13);
        const D T1 = 0.5 * k1ox * T14 / std::sqrt(phi + p.ketas);
        const D T5 = p.leff / (p.leff + 2.0 * sqrt(p.xj * th.xdep));
        const D T2 = p.a0 * T5 + p.b0 / (p.weff + p.b1);
        Abulk0 = 1.0 + T1 * T2;
        // The gate-dependent part goes into Abulk alone. Abulk0 is kept without it because the
        // charge section builds AbulkCV from it.
        Abulk = Abulk0 - T1 * p.a0 * p.ags * T5 * T5 * T5 * Vgsteff;
        auto floor = [](D& a) {
            // A soft floor: 0.01 at the joint, tending to 0.005. Both factors are used as divisors
            // further on.
            if (a.v < 0.01) a = (0.02 - a) / (3.0 - 200.0 * a);
        };
        floor(Abulk0);
        floor(Abulk);
    }
    op.abulk = Abulk.v;

    // Mobility.
    D Denomi;
    {
        const D T0 = (Vgsteff + 2.0 * Vth) / m.tox;
        if (m.mobmod == 1.0)
            Denomi = (t.ua + t.uc * Vbseff) * T0 + t.ub * T0 * T0;
        else if (m.mobmod == 2.0)
            Denomi = (t.ua + t.uc * Vbseff + t.ub * Vgsteff / m.tox) * Vgsteff / m.tox;
        else
            Denomi = (t.ua + t.ub * T0) * T0 * (1.0 + t.uc * Vbseff);
        // Joins at -0.8, where both forms give 0.2, and tends to 0.1, so ueff cannot exceed ten
        // times u0temp or change sign.
        Denomi = Denomi.v >= -0.8 ? 1.0 + Denomi : (0.6 + Denomi) / (7.0 + 10.0 * Denomi);
    }
    const D ueff = t.u0temp / Denomi;
    op.ueff = ueff.v;

    // Saturation.
    const D Esat = 2.0 * t.vsattemp / ueff;
    const D EsatL = Esat * p.leff;
    D Lambda;
    // For a positive a1, Lambda follows a2 + a1 * Vgsteff with a smooth ceiling of 1; for a
    // negative a1 it has a smooth floor near 0. With a2 = 0.8, a1 = 0.1 and Vgsteff = 1 it comes
    // to about 0.9.
    if (p.a1 == 0.0) {
        Lambda = D::cst(p.a2);
    } else if (p.a1 > 0.0) {
        const double T0 = 1.0 - p.a2;
        const D T1 = T0 - p.a1 * Vgsteff - 1e-4;
        Lambda = p.a2 + T0 - 0.5 * (T1 + sqrt(T1 * T1 + 4e-4 * T0));
    } else {
        const D T1 = p.a2 + p.a1 * Vgsteff - 1e-4;
        Lambda = 0.5 * (T1 + sqrt(T1 * T1 + 4e-4 * p.a2));
    }
    const D Vgst2Vtm = Vgsteff + 2.0 * Vtm;
    op.abovvgst2vtm = (Abulk / Vgst2Vtm).v;
    const D WVCoxRds = t.vsattemp * Weff * m.cox * Rds;
    D Vdsat;
    // Here the quadratic's leading coefficient a would be zero and the division by 2a would fail.
    // The closed form is what the quadratic reduces to in that case, c / -b.
    if (Rds.v == 0.0 && Lambda.v == 1.0) {
        Vdsat = EsatL * Vgst2Vtm / (Abulk * EsatL + Vgst2Vtm);
    } else {
        const D a = Abulk * Abulk * WVCoxRds + (1.0 / Lambda - 1.0) * Abulk;
        const D b = -(Vgst2Vtm * (2.0 / Lambda - 1.0) + Abulk * EsatL + 3.0 * Abulk * Vgst2Vtm * WVCoxRds);
        const D c = Vgst2Vtm * EsatL + 2.0 * Vgst2Vtm * Vgst2Vtm * WVCoxRds;
        Vdsat = (-b - sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
    }
    op.vdsat = Vdsat.v;
    D Vdseff;
    {
        // A smooth minimum of Vds and Vdsat with rounding set by delta. At Vds = 0 the root equals
        // Vdsat + delta, so Vdseff comes out as 0. The clamp after it catches rounding error,
        // which would otherwise make diffVds negative.
        const D T1 = Vdsat - Vds - p.delta;
        Vdseff = Vdsat - 0.5 * (T1 + sqrt(T1 * T1 + 4.0 * p.delta * Vdsat));
        if (Vdseff.v > Vds.v) Vdseff = Vds;
    }
    op.vdseff = Vdseff.v;
    const D diffVds = Vds - Vdseff;

    // Early voltage.
    D VACLM = D::cst(kMaxExpl), VADIBL = D::cst(kMaxExpl);
    if (p.pclm > 0.0 && diffVds.v > 1e-10)
        VACLM = diffVds * p.leff * (Abulk + Vgsteff / EsatL) / (p.pclm * Abulk * p.litl);
    if (p.thetaRout > 0.0) {
        VADIBL = (Vgst2Vtm - Vgst2Vtm * Abulk * Vdsat / (Vgst2Vtm + Abulk * Vdsat)) / p.thetaRout;
        const D x = p.pdiblcb * Vbseff;
        VADIBL = x.v >= -0.9 ? VADIBL / (1.0 + x) : VADIBL * (17.0 + 20.0 * x) / (0.8 + x);
    }
    const D Vasat = (EsatL + Vdsat + 2.0 * WVCoxRds * Vgsteff * (1.0 - 0.5 * Abulk * Vdsat / Vgst2Vtm)) /
                    (2.0 / Lambda - 1.0 + WVCoxRds * Abulk);
    D P;
    {
        const D x = p.pvag * Vgsteff / EsatL;
        P = x.v > -0.9 ? 1.0 + x : (0.8 + x) / (17.0 + 20.0 * x);
    }
    const D Va = Vasat + P * VACLM * VADIBL / (VACLM + VADIBL);

    // Channel current.
    const D beta = ueff * m.cox * Weff / p.leff;
    const D fgche1 = Vgsteff * (1.0 - 0.5 * Abulk * Vdseff / Vgst2Vtm);
    const D fgche2 = 1.0 + Vdseff / EsatL;
    const D gche = beta * fgche1 / fgche2;
    // The series resistance is folded in here algebraically, so the current needs no inner
    // iteration: with gche * Rds = 1 it is halved.
    const D Idl = gche * Vdseff / (1.0 + gche * Rds);
    const D Ids = Idl * (1.0 + diffVds / Va) / in.nseg;
    op.ids = Ids.v;
    // The channel's share of the gate resistance (rgatemod 2 and 3).
    if (in.rgatemod > 1.0) out.gcrg = p.xrcrg1 * (p.xrcrg2 * m.vtm * beta + Ids);

    // Body, junction and gate currents.
    D Igidl, Isgidl, Ibs = D::cst(0.0), Ibd = D::cst(0.0), Ic, Iii, Igb, Ibsdif, Ibddif;
    const double tsi = m.tsi;
    // With soimod 2 none of these currents flow, and the impact ionisation block below is skipped
    // for the same setting.
    if (s.soimod != 2.0) {
        if (p.agidl > 0.0) {
            const double T0 = 3.0 * m.tox;
            auto gidl = [&](const D& T1, double w) {
                // Returning early avoids dividing by a zero or negative field. In the last line
                // the tiny factor is constant, but T1 still gives the current a slope.
                if (!(p.bgidl > 0.0 && T1.v > 0.0)) return D::cst(0.0);
                const D T2 = p.bgidl / T1;
                return T2.v < 100.0 ? w * p.agidl * T1 * exp(-T2) : w * p.agidl * T1 * kMinExpl;
            };
            Igidl = gidl((Vds - Vgs_eff - p.ngidl) / T0, wdiod);
            Isgidl = gidl((-Vgs_eff - p.ngidl) / T0, wdios);
        }
        const D NVtm1 = Vtm * p.ndiode;
        // Without self-heating each hangs on its own junction voltage alone.
        auto junction_exp = [&](const D& V) {
            if (s.selfheat) return dexp(V / NVtm1);
            const ad::Dual<1> nv = ad::Dual<1>::cst(NVtm1.v);
            return on_lanes(V, [&](const ad::Dual<1>& x) { return dexp(x / nv); });
        };
        const D ExpVbs = junction_exp(Vbs), ExpVbd = junction_exp(Vbd);
        const double WsTsi = wdios * tsi, WdTsi = wdiod * tsi;
        if (t.jdif.v != 0.0) {
            Ibs += WsTsi * t.jdif * (ExpVbs - 1.0);
            Ibd += WdTsi * t.jdif * (ExpVbd - 1.0);
        }
        if (t.jrec.v != 0.0) {
            const D NVtmf = 0.026 * p.nrecf0 * (1.0 + p.ntrecf * (t.ratio - 1.0));
            const D NVtmr = 0.026 * p.nrecr0 * (1.0 + p.ntrecr * (t.ratio - 1.0));
            auto rec_on = [&]<class E>(const E& V, double w, const E& nf, const E& nr, const E& jrec) {
                const E T10 = dexp(V / nf);
                E T11;
                // The exponent has a pole at V = vrec0. Once V comes within 0.001 of it, 1 /
                // (vrec0 - V) is frozen at 1000 and the term becomes a constant without slope. At
                // V = 0 both exponentials are 1, so the current is zero.
                if (p.vrec0 - V.v >= 0.001)
                    T11 = dexp(-V * p.vrec0 / (nr * (p.vrec0 - V)));
                else
                    T11 = E::cst(std::exp(-V.v * p.vrec0 * 1000.0 / nr.v));
                return w * jrec * (T10 - T11);
            };
            auto rec = [&](const D& V, double w) {
                if (s.selfheat) return rec_on(V, w, NVtmf, NVtmr, t.jrec);
                // Without self-heating it hangs on V alone.
                using D1 = ad::Dual<1>;
                const D1 nf = D1::cst(NVtmf.v), nr = D1::cst(NVtmr.v), jr = D1::cst(t.jrec.v);
                return on_lanes(V, [&](const D1& x) { return rec_on(x, w, nf, nr, jr); });
            };
            Ibs += rec(Vbs, WsTsi);
            Ibd += rec(Vbd, WdTsi);
        }
        D Ibd3;
        if (t.jbjt.v != 0.0) {
            const double WTsi = p.weff / in.nseg * tsi;
            const D Ien = WTsi * t.jbjt * p.lratio;
            // High-injection roll-off: ehl = 3 halves the current. Below 1e-5, which includes
            // reverse bias, the factor is exactly 1 and ehl is reset to 0, so it adds nothing to
            // the square root used for Ic.
            auto hli = [&](const D& E, D& ehl) {
                ehl = t.ahli * (E - 1.0);
                if (ehl.v >= 1e-5) return 1.0 / sqrt(1.0 + ehl);
                ehl = D::cst(0.0);
                return D::cst(1.0);
            };
            D Ehlis, Ehlid;
            const D fs = hli(ExpVbs, Ehlis), fd = hli(ExpVbd, Ehlid);
            Ibs += (1.0 - p.arfabjt) * Ien * (ExpVbs - 1.0) * fs;
            Ibd3 = (1.0 - p.arfabjt) * Ien * (ExpVbd - 1.0) * fd;
            Ibd += Ibd3;
            Ibsdif = WTsi * t.jbjt * p.lratiodif * (ExpVbs - 1.0) * fs;
            Ibddif = WTsi * t.jbjt * p.lratiodif * (ExpVbd - 1.0) * fd;
            if (in.bjtoff != 1.0 && Vds.v != 0.0) {
                const D T0 = 1.0 + (Vbs + Vbd) / p.vearly;
                const D T3 = sqrt(T0 * T0 + 4.0 * (Ehlis + Ehlid));
                const D T2 = 0.5 * (T0 + T3);
                // The floor at 0.1 limits the multiplier to 10 when strong reverse bias on both
                // junctions drives T2 towards zero.
                const D E2nd = T2.v >= 0.1 ? 1.0 / T2 : D::cst(10.0);
                Ic = p.arfabjt * Ien * (ExpVbs - ExpVbd) * E2nd;
            }
        }
        if (t.jtun.v != 0.0) {
            const double NVtm2 = 0.026 * p.ntun;
            auto tun = [&](const D& V, double w) {
                // Has the same pole and the same 0.001 changeover as the recombination current,
                // here at vtun0.
                if (p.vtun0 - V.v >= 0.001) return w * t.jtun * (1.0 - dexp(-V * p.vtun0 / (NVtm2 * (p.vtun0 - V))));
                return D::cst(w * t.jtun.v * (1.0 - std::exp(-V.v * p.vtun0 * 1000.0 / NVtm2)));
            };
            const D Ibd4 = tun(Vbd, WdTsi);
            Ibs += tun(Vbs, WsTsi);
            Ibd += Ibd4;
        }
    }
    op.ibs = Ibs.v;

    // Gate oxide tunnelling.
    D Igcs, Igcd, Igs, Igd;
    if (m.igmod != 0.0 || m.igcmod != 0.0) {
        const D Vgb = Vgs_eff - Vbs;
        const double Vfb = type * p.vth0 - phi - k1ox * sqrtPhi;
        const D T3 = Vfb - Vgb - 0.02;
        // A smooth minimum of Vfb and Vgb. Voxacc is what remains, the oxide drop in accumulation,
        // and any small negative residue is set to zero.
        const D Vfbeff = Vfb - 0.5 * (T3 + sqrt(T3 * T3 + 0.08 * std::fabs(Vfb)));
        D Voxacc = Vfb - Vfbeff;
        if (Voxacc.v < 0.0) Voxacc = D::cst(0.0);
        D Voxdepinv;
        if (k1ox != 0.0) {
            const D T0 = Vgs_eff - Vgsteff - Vfbeff - Vbseff;
            // T2 solves T2 * T2 + k1ox * T2 = T0. With k1ox = 0.5 and T0 = 0.5 the root is 3 and
            // T2 is 0.5, and 0.25 + 0.25 = 0.5 confirms it. A negative T0 uses the tangent at
            // zero, T0 / k1ox.
            const D T2 = T0.v >= 0.0 ? 0.5 * k1ox * (sqrt(1.0 + 4.0 * T0 / (k1ox * k1ox)) - 1.0) : T0 / k1ox;
            Voxdepinv = Vgs_eff - T2 * T2 - Vbs - Vfb;
        }
        if (m.igcmod != 0.0) {
            const D T0 = p.nigc * Vtm;
            const D Vx = Vgs_eff - type * p.vth0;
            const D VxNVt = Vx / T0;
            const D Vaux = VxNVt.v > 100.0 ? Vx : VxNVt.v < -100.0 ? D::cst(0.0) : T0 * ln(1.0 + exp(VxNVt));
            // These are the coefficients of (aigc - bigc * V) * (1 + cigc * V) multiplied out; the
            // edge current below uses the same pattern.
            const double a3 = p.aigc * p.cigc - p.bigc, a4 = p.bigc * p.cigc;
            const D T6 = exp_clamped(p.Bechvb * (p.aigc + a3 * Voxdepinv - a4 * Voxdepinv * Voxdepinv));
            const D Igc = p.Aechvb * Vgs_eff * Vaux * T6;
            const D T7 = -p.pigcd * Vds;
            // The small constants keep the split from becoming 0 / 0 at Vds = 0. There T7 is 0 and
            // T9 is 1, so each side gets 1e-4 / 2e-4, half of Igc.
            const D T8 = T7 * T7 + 2e-4;
            const D T9 = exp_clamped(T7);
            Igcs = Igc * (T9 - 1.0 + 1e-4 - T7) / T8;
            Igcd = Igc * (T7 * T9 - T9 + 1.0 + 1e-4) / T8;
            const double b3 = p.aigsd * p.cigsd - p.bigsd, b4 = p.bigsd * p.cigsd;
            auto edge = [&](const D& vg) {
                const D ve = sqrt(sq(vg - p.vfbgate) + 1e-4);
                const D T6e = exp_clamped(p.BechvbEdge * (p.aigsd + b3 * ve - b4 * ve * ve));
                return p.AechvbEdge * vg * ve * T6e;
            };
            // Taken on the unswapped voltages, so Igs and Igd belong to the device's own source
            // and drain and are not exchanged when vds is negative.
            Igs = edge(vgs);
            Igd = edge(vgs - vds);
        }
        if (s.soimod != 2.0 && m.igmod != 0.0) {
            const double pre = p.oxideRatio * p.leff / in.nseg;
            // The sign of Vgb chooses the oxide drop: accumulation below zero, depletion and
            // inversion otherwise. Vgb is also a factor of both currents, so each goes to zero at
            // the changeover.
            if (Vgb.v < 0.0) {
                const D T1 = m.voxh - Voxacc - m.deltavox;
                const D VoxAcc = m.voxh - 0.5 * (T1 + sqrt(T1 * T1 + 4.0 * m.deltavox * m.voxh));
                const D Vaux2 = m.vecb * ln(1.0 + dexp((Vfb - Vgb) / m.vecb));
                D T3b = m.vgb2 != 0.0 ? 1.0 - VoxAcc / m.vgb2 : D::cst(1.0);
                // Stops the exponent from being divided by zero or by a negative number once the
                // oxide drop nears vgb2.
                if (T3b.v < 0.01) T3b = D::cst(0.01);
                const D T6 = dexp((p.alphagb2 - p.betagb2 * VoxAcc) * (-2.357e10 * m.toxqm) / T3b);
                Igb = 4.9758e-7 * pre * Weff * Vgb * Vaux2 * T6;
            } else {
                const D T1 = m.voxh - Voxdepinv - m.deltavox;
                const D Voxeff = m.voxh - 0.5 * (T1 + sqrt(T1 * T1 + 4.0 * m.deltavox * m.voxh));
                const D Vaux1 = m.vevb * ln(1.0 + dexp((Voxeff - m.ebg) / m.vevb));
                D T3b = m.vgb1 != 0.0 ? 1.0 - Voxeff / m.vgb1 : D::cst(1.0);
                if (T3b.v < 0.01) T3b = D::cst(0.01);
                const D T6 = dexp((p.alphagb1 - p.betagb1 * Voxeff) * (-3.1051e10 * m.toxqm) / T3b);
                Igb = 3.7622e-7 * pre * Weff * Vgb * Vaux1 * T6;
            }
        }
    }
    op.igb = Igb.v;

    // Impact ionisation and the body contact.
    if (s.soimod != 2.0) {
        if (p.alpha0 > 0.0) {
            const double T0 = p.esatii * p.leff;
            const double T1 = p.sii0 * T0 / (1.0 + T0);
            const D T3 = 1.0 / (1.0 + p.sii1 * Vgsteff) + p.sii2;
            const D VgsStep = T1 * Vgst * T3 / (1.0 + p.siid * Vds);
            const D Vdsatii0 = p.vdsatii0 * (1.0 + m.tii * (t.ratio - 1.0)) - p.lii / p.leff;
            const D Vdiff = Vds - (Vdsatii0 + VgsStep);
            D T0b = p.beta2 + p.beta1 * Vdiff + p.beta0 * Vdiff * Vdiff;
            // Keeps the divisor positive. The tests that follow compare T0b with Vdiff / 100
            // instead of forming the quotient, so an exponent beyond 100 is caught before exp is
            // called. The cap at 10 then bounds the multiplication factor, with zero slope.
            if (T0b.v < 1e-5) T0b = D::cst(1e-5);
            D Ratio;
            if (Vdiff.v > 0.0 && T0b.v < Vdiff.v / 100.0)
                Ratio = D::cst(p.alpha0 * kMaxExpl);
            else if (Vdiff.v < 0.0 && T0b.v < -Vdiff.v / 100.0)
                Ratio = D::cst(p.alpha0 * kMinExpl);
            else
                Ratio = p.alpha0 * exp(Vdiff / T0b);
            if (Ratio.v > 10.0) Ratio = D::cst(10.0);
            // Uses Ic from the junction block, so that block has to run first.
            Iii = Ratio * (Ids + p.fbjtii * Ic);
        }
    }

    // Terminal currents, n-channel frame, into the device.
    const D cdrain = Ids + Ic;
    // Every current appears at two terminals with opposite signs, so drain, source, gate and body
    // sum to zero. A new current must be entered the same way or the balance is lost.
    const D Idf = cdrain - Ibd + Iii + Igidl;  // at the frame's drain
    const D Isf = -cdrain - Ibs + Isgidl;      // at the frame's source
    op.cd = Idf.v;
    const D Ib = Ibs + Ibd - Iii - Igidl - Isgidl - Igb;
    // Igcs and Igcd were computed for the frame, so they return to the device's own ends here.
    const D Igc_s = fwd ? Igcs : Igcd, Igc_d = fwd ? Igcd : Igcs;
    op.igs = Igs.v;
    op.igd = Igd.v;
    op.igcs = Igc_s.v;
    op.igcd = Igc_d.v;
    out.i[TDP] = (fwd ? Idf : Isf) - Igd - Igc_d;
    out.i[TSP] = (fwd ? Isf : Idf) - Igs - Igc_s;
    out.i[TGP] = Igb + Igs + Igd + Igcs + Igcd;
    out.i[TB] = Ib;
    // Heat leaving through rth less the power put in. Ids and Vds are both frame values, so their
    // product has the same sign in either mode.
    if (s.selfheat) out.i[TT] = delT / p.rth - Ids * Vds;

    // Small-signal values in the frame, for the noise sources.
    {
        // Frame derivatives: the gate, drain and body of the frame.
        const double dg = Ids.d[LGS], db = Ids.d[LBS], dd = Ids.d[LDS], de = Ids.d[LES];
        op.gm = dg;
        op.gmbs = db;
        // The lanes are the device's own. In reverse, raising vds lowers all four frame voltages,
        // so the raw slope is -(gds + gm + gmbs + the back-gate slope); solving that for gds gives
        // this line.
        op.gds = fwd ? dd : -(dd + dg + db + de);
    }

    if (!charges) return out;

    // Charges.
    const double W = p.weffCV / in.nseg;
    double CoxWL = m.cox * (W * p.leffCV + in.agbcp);
    double CoxWLb = m.fbody * m.cox * (W * p.leffCVb + in.agbcp);
    D VgsteffCV = Vgsteff;
    // Outside this range VgsteffCV keeps the current's overdrive, and the exponential is not
    // evaluated on extreme arguments.
    if (std::fabs(VgstNVt.v) < 100.0) {
        const D T = n * p.noff * Vtm;
        VgsteffCV = T * ln(1.0 + exp(Vgst / (n * Vtm) - p.delvt / T));
    }
    D qgate, qbody, qdrn, qsub, Qac0, Qsub0, Qe1;
    if (m.xpart >= 0.0 && (m.capmod == 2.0 || m.capmod == 3.0)) {
        const D AbulkCV = Abulk0 * p.abulkCVfactor;
        auto qsub_of = [&](const D& Vfbeff, const D& cw) {
            if (k1ox == 0.0) return D::cst(0.0);
            const D T0 = Vgs_eff - Vfbeff - Vbseff - VgsteffCV;
            // Zero charge at T0 = 0, with the tangent of the square root used below it, so value
            // and slope both join there.
            const D T1 = T0.v >= 0.0 ? sqrt(k1ox * k1ox / 4.0 + T0) : T0 / k1ox + k1ox / 2.0;
            return cw * k1ox * (T1 - k1ox / 2.0);
        };
        D qinv, qbulk, qsrc;
        // Returns the source's share of the inversion charge, negative because qinv counts as
        // positive on the gate. At Vds = 0 every option gives half. In saturation, where T0 equals
        // vg, xpart above 0.5 gives the source all of it and below 0.5 it gives 60 percent. At
        // exactly 0.5 the lambda reads qinv and qbulk by reference, so they must be set before the
        // call.
        auto partition = [&](const D& vg, const D& T0, const D& T1x12, const D& cw, bool with_bulk) {
            if (m.xpart > 0.5) return -cw * (0.5 * vg + 0.25 * T0 - T0 * T0 / (2.0 * T1x12));
            if (m.xpart < 0.5) {
                const D T1 = T1x12 / 12.0;
                return -(0.5 * cw / (T1 * T1)) *
                       (vg * (2.0 * T0 * T0 / 3.0 + vg * (vg - 4.0 * T0 / 3.0)) - 2.0 * T0 * T0 * T0 / 15.0);
            }
            return with_bulk ? -0.5 * (qinv + qbulk) : -0.5 * qinv;
        };
        if (m.capmod == 2.0) {
            if (s.soimod != 2.0) {
                const D Vfb = Vth - phi - k1ox * sqrtPhiVb + p.delvt;
                const D V3 = Vfb - Vgs_eff + Vbseff - 0.08;
                const D T0 = sqrt(V3 * V3 + 0.32 * abs(Vfb));
                const D Vfbeff = Vfb - 0.5 * (V3 + T0);
                Qac0 = CoxWLb * (Vfbeff - Vfb);
                Qsub0 = qsub_of(Vfbeff, D::cst(CoxWLb));
            }
            const D VdsatCV = VgsteffCV / AbulkCV;
            const D V4 = VdsatCV - Vds - 0.02;
            // As with Vdseff, this smooth minimum is zero at Vds = 0, because the root then equals
            // VdsatCV + 0.02.
            const D VdseffCV = VdsatCV - 0.5 * (V4 + sqrt(V4 * V4 + 0.08 * VdsatCV));
            const D T0 = AbulkCV * VdseffCV;
            // The 1e-20 avoids 0 / 0 when the overdrive underflows to zero.
            const D T1 = 12.0 * (VgsteffCV - 0.5 * T0 + 1e-20);
            qinv = CoxWL * (VgsteffCV - 0.5 * T0 + T0 * T0 / T1);
            if (s.soimod != 2.0) qbulk = CoxWLb * (1.0 - AbulkCV) * (0.5 * VdseffCV - T0 * VdseffCV / T1);
            qsrc = partition(VgsteffCV, T0, T1, D::cst(CoxWL), true);
        } else {
            const double Toxe = m.tox - m.dtoxcv, Coxp = kEpsOx / Toxe, Tox = 1e8 * Toxe;
            // Both areas were multiplied by a capacitance for tox; this restates them for the
            // corrected thickness Toxe.
            CoxWL *= m.tox / Toxe;
            CoxWLb *= m.tox / Toxe;
            D Vfbzb = D::cst(0.0);
            if (s.soimod != 2.0) {
                if (s.selfheat) {
                    // The zero-bias threshold at the device temperature.
                    const double lt0 = m.factor1 * std::sqrt(t.xdep0.v);
                    auto th0 = [](double x) {
                        const double e = x > -100.0 ? std::exp(x) : kMinExpl;
                        return e * (1.0 + 2.0 * e);
                    };
                    const D Vthzb = type * p.vth0 - p.dvt0 * th0(-0.5 * p.dvt1 * p.leff / lt0) * (t.vbi - phi) -
                                    p.dvt0w * th0(-0.5 * p.dvt1w * p.weff * p.leff / lt0) * (t.vbi - phi) +
                                    p.k3 * m.tox * phi / (p.weff + p.w0) + k1ox * (sqrt_nlx - 1.0) * sqrtPhi +
                                    (p.kt1 + p.kt1l / p.leff) * t.ratio_m1;
                    Vfbzb = Vthzb - phi - k1ox * sqrtPhi + p.delvt;
                } else {
                    Vfbzb = D::cst(p.vfbzb + p.delvt);
                }
                const D V3 = Vfbzb - Vgs_eff + Vbseff - 0.02;
                const D T0 = sqrt(V3 * V3 + 0.08 * abs(Vfbzb));
                const D Vfbeff = Vfbzb - 0.5 * (V3 + T0);
                const D T1 = p.acde * (Vgs_eff - Vbseff - Vfbzb) / Tox;
                D Tcen = std::fabs(T1.v) >= 100.0 ? D::cst(p.ldeb * (T1.v > 0.0 ? kMaxExpl : kMinExpl))
                                                  : p.ldeb * exp(T1);
                const double LINK = 0.001 * Toxe;
                const D V3c = p.ldeb - Tcen - LINK;
                const D V4c = sqrt(V3c * V3c + 4.0 * LINK * p.ldeb);
                // A smooth minimum of the centroid and ldeb, so the huge value set for a large T1
                // does not carry through and the capacitance Ccen stays finite.
                Tcen = p.ldeb - 0.5 * (V3c + V4c);
                const D Ccen = kEpsSi / Tcen;
                // The centroid acts as a capacitor in series with the oxide; with Ccen equal to
                // Coxp the effective value is half of Coxp.
                const D Coxeff = Ccen * Coxp / (Coxp + Ccen);
                const D CoxWLcenA = CoxWLb * Coxeff / Coxp;
                Qac0 = CoxWLcenA * (Vfbeff - Vfbzb);
                Qsub0 = qsub_of(Vfbeff, CoxWLcenA);
            }
            D Denomi2;
            double T0p;
            if (k1ox <= 0.0) {
                Denomi2 = 0.25 * p.moin * Vtm;
                T0p = 0.5 * sqrtPhi;
            } else {
                Denomi2 = p.moin * Vtm * k1ox * k1ox;
                T0p = k1ox * sqrtPhi;
            }
            const D DeltaPhi = Vtm * ln(1.0 + (2.0 * T0p + VgsteffCV) * VgsteffCV / Denomi2);
            const D T3 = 4.0 * (Vth - Vfbzb - phi);
            // A smooth positive part. It keeps T0c above zero, where the slope of a power of 0.7
            // would otherwise be infinite.
            const D T3s = 0.5 * (T3 + sqrt(T3 * T3 + 1e-4));
            const D T0c = (VgsteffCV + T3s) / (2.0 * Tox);
            const D Tcen = 1.9e-9 / (1.0 + ad::powf(T0c, 0.7));
            const D Ccen = kEpsSi / Tcen;
            const D Coxeff = Ccen * Coxp / (Coxp + Ccen);
            const D CoxWLcen = CoxWL * Coxeff / Coxp;
            const D CoxWLbcen = CoxWLb * Coxeff / Coxp;
            const D VgDP = VgsteffCV - DeltaPhi;
            const D VdsatCV = VgDP / AbulkCV;
            const D V4 = VdsatCV - Vds - 0.02;
            const D VdseffCV = VdsatCV - 0.5 * (V4 + sqrt(V4 * V4 + 0.08 * VdsatCV));
            const D T0 = AbulkCV * VdseffCV;
            const D T2 = 12.0 * (VgDP - 0.5 * T0 + 1e-20);
            qinv = CoxWLcen * (VgDP - T0 * (0.5 - T0 / T2));
            if (s.soimod != 2.0) qbulk = CoxWLbcen * (1.0 - AbulkCV) * (0.5 * VdseffCV - T0 * VdseffCV / T2);
            qsrc = partition(VgDP, T0, T2, CoxWLcen, false);
        }
        op.qinv = -qinv.v;
        if (s.soimod != 2.0) {
            const double CboxWL = p.kb1 * m.fbody * cbox * (W * p.leffCVbg + in.aebcp);
            Qe1 = CboxWL * (Vesfb - Vbs);
        }
        qgate = qinv + Qac0 + Qsub0;
        qbody = qbulk - Qac0 - Qsub0 - Qe1;
        qsub = Qe1;
        // The drain takes the remainder, so the intrinsic charges sum to zero whichever partition
        // was used.
        qdrn = -(qsrc + qgate + qbody + qsub);
    } else if (m.xpart >= 0.0) {
        op.qinv = -(m.cox * p.weff * p.leff * Vgsteff * (1.0 - 0.5 * Abulk * Vdseff / Vgst2Vtm)).v;
    }

    // Sidewall junctions of the film.
    D qjs, qjd;
    if (s.soimod != 2.0) {
        const D dT = t.temp - m.tnom;
        auto wall = [&]<class E>(const E& V, double w, const E& dTe) {
            const E PhiB = m.pbswg - m.tpbswg * dTe;
            const E Cjsw = m.cjswg * tsi * w / 1e-7 * (1.0 + m.tcjswg * dTe);
            const E V9 = 0.9 * PhiB;
            // The depletion formula has a pole at V = PhiB, so it is evaluated no further than 0.9
            // PhiB and continued as a straight line with the slope T reached there. For mjswg =
            // 0.5 and V = 0.75 PhiB, arg is 0.25, T is 2 and qdep equals PhiB.
            const E Vc = V.v < V9.v ? V : V9;
            const E arg = 1.0 - Vc / PhiB;
            const E T = m.mjswg == 0.5 ? 1.0 / sqrt(arg) : exp(-m.mjswg * ln(arg));
            E qdep = PhiB * (1.0 - arg * T) / (1.0 - m.mjswg);
            if (V.v > V9.v) qdep += (V - V9) * T;
            return Cjsw * qdep;
        };
        auto side = [&](const D& V, double w, const D& Idif) {
            // Without self-heating the wall charge hangs on V alone.
            if (!s.selfheat) {
                const ad::Dual<1> dT1 = ad::Dual<1>::cst(dT.v);
                return m.tt * Idif + on_lanes(V, [&](const ad::Dual<1>& x) { return wall(x, w, dT1); });
            }
            return m.tt * Idif + wall(V, w, dT);
        };
        qjs = side(Vbs, wdiosCV, Ibsdif);
        qjd = side(Vbd, wdiodCV, Ibddif);
    }

    // Source and drain against the back gate, in the device's own polarity.
    auto box = [&](const D& x, double Cbox, double Cmin, double t2, double t3, double t4) {
        if (m.csdmin == 0.0) return Cbox * x;
        const bool same = (type > 0.0 && p.nsub > 0.0) || (type < 0.0 && p.nsub < 0.0);
        const double x0 = same ? p.vsdfb : p.vsdth, x1 = same ? p.vsdth : p.vsdfb;
        const double C0 = same ? Cbox : Cmin, C1 = same ? Cmin : Cbox;
        if (x.v < x0) return (x - x0) * C0;
        if (x.v < p.sdt1) {
            const D u = x - x0;
            return (C0 - t2 * u * u / 3.0) * u;
        }
        if (x.v >= x1) return C1 * x + t4;
        const D u = x - x1;
        return t3 * u * u * u / 3.0 + C1 * x + t4;
    };
    // Multiplying by type turns the n-channel voltages into the device's real ones, which box
    // compares with its thresholds; the outer factor below turns the charge back.
    const D vse = -type * ves, vde = type * (vds - ves);
    const D qse = type * (vse * in.csesw + box(vse, in.csbox, in.csmin, p.st2, p.st3, in.st4));
    const D qde = type * (vde * in.cdesw + box(vde, in.cdbox, in.cdmin, p.dt2, p.dt3, in.dt4));

    // Overlaps, on the device's own drain and source; with a mid gate they
    // sit on it instead, and the caller adds them.
    const bool mid = in.rgatemod == 3.0;
    auto ovl = [&](const D& vg, double w, double cgl, double co) {
        return on_lanes(vg, [&](const ad::Dual<1>& x) { return overlap(x, w, cgl, co, p.ckappa); });
    };
    const D qgdo = mid ? D{} : ovl(vgs - vds, p.wdiodCV, p.cgdl, p.cgdo);
    const D qgso = mid ? D{} : ovl(vgs, p.wdiosCV, p.cgsl, p.cgso);
    const D qgeo = mid ? D{} : p.cgeo * (vgs - ves);

    const D Qb = qbody + qjs + qjd;
    const D Qg = qgate + qgdo + qgso + qgeo;
    if (fwd) {
        out.q[QD] = qdrn - qjd + qde - qgdo;
        out.q[QE] = qsub - (qse + qde);
    } else {
        out.q[QE] = qsub - (qgeo + qse + qde);
        // In reverse the frame's drain is the device's source. That charge is therefore formed
        // first, and the device's drain gets what makes the total zero.
        const D qsrc = qdrn - qjd - qgso + qse;
        out.q[QD] = -(Qg + Qb + qsrc + out.q[QE]);
    }
    out.q[QG] = Qg;
    out.q[QB] = Qb;
    if (s.selfheat) out.q[QTH] = p.cth * delT;
    return out;
}

// The template body lives in this source file, so other files can link against just these two lane
// counts.
template CoreEval<4> evaluate_core<4>(const Model&, const SizeDep&, const Inst&, const Setup&,
                                      const std::array<ad::Dual<4>, 5>&, bool);
template CoreEval<5> evaluate_core<5>(const Model&, const SizeDep&, const Inst&, const Setup&,
                                      const std::array<ad::Dual<5>, 5>&, bool);

namespace {

template <std::size_t N>
Eval widen_core(const Model& m, const SizeDep& p, const Inst& in, const Setup& s, const std::array<D, NCTL>& v,
                bool charges) {
    std::array<ad::Dual<N>, 5> c;
    // The order must match the Lane enum, since position k here names both the control read and
    // the slope written back.
    constexpr Ctl lanes[5] = {VDS, VGS, VBS, VES, DT};
    // Just the values of v are read, and the lanes start with unit slope. The linear parts in
    // evaluate use v's own slopes instead, so the two agree when the caller seeds each control
    // with unit slope on its own lane.
    for (std::size_t k = 0; k < 5; ++k) c[k] = ad::Dual<N>::var(v[lanes[k]].v, k);
    const CoreEval<N> ce = evaluate_core<N>(m, p, in, s, c, charges);
    Eval out;
    out.op = ce.op;
    auto widen = [&](const ad::Dual<N>& x) {
        D r = D::cst(x.v);
        for (std::size_t k = 0; k < N; ++k) r.d[lanes[k]] = x.d[k];
        return r;
    };
    for (std::size_t i = 0; i < NTERM; ++i) out.i[i] = widen(ce.i[i]);
    for (std::size_t j = 0; j < NCHG; ++j) out.q[j] = widen(ce.q[j]);
    if (in.rgatemod > 1.0) out.gcrg = widen(ce.gcrg);
    return out;
}

}  // namespace

Eval evaluate(const Model& m, const SizeDep& p, const Inst& in, const Setup& s, const std::array<D, NCTL>& v,
              bool charges) {
    // The nonlinear core carries only the lanes it can depend on.
    Eval out = s.selfheat ? widen_core<5>(m, p, in, s, v, charges) : widen_core<4>(m, p, in, s, v, charges);
    // The linear parts: the series resistors and the body contact.
    out.i[TD] = in.drainConductance * v[VDD];
    // What enters at the outer terminal leaves at the inner one, which keeps the currents
    // balanced; the source and gate resistors follow the same pattern.
    out.i[TDP] -= out.i[TD];
    out.i[TS] = in.sourceConductance * v[VSS];
    out.i[TSP] -= out.i[TS];
    // The gate: rgatemod 1 the electrode resistance alone, 2 the electrode
    // in series with the channel's share, 3 the electrode to the mid gate
    // and the channel's share from there to the inner gate.
    if (in.rgatemod == 1.0) {
        out.i[TG] = in.grgeltd * v[VGG];
        out.i[TGP] -= out.i[TG];
    } else if (in.rgatemod == 2.0) {
        const double ge = in.grgeltd;
        // Two conductances in series: 3 and 6 give 2. The combined value replaces the channel's
        // share in the result, so the caller sees the total.
        out.gcrg = ge * out.gcrg / (ge + out.gcrg);
        out.i[TG] = out.gcrg * v[VGG];
        out.i[TGP] -= out.i[TG];
    } else if (in.rgatemod == 3.0) {
        const D& vgms = v[VGM];
        // VGG is measured from the inner gate and VGM from the inner source, so adding VGS brings
        // both to the same reference.
        const D Ie = in.grgeltd * (v[VGG] + v[VGS] - vgms);
        const D Ic = out.gcrg * (vgms - v[VGS]);
        out.i[TG] = Ie;
        out.i[TGM] = Ic - Ie;
        out.i[TGP] -= Ic;
        if (charges) {
            // The core left these overlaps at zero for rgatemod 3. They are added here at the mid
            // gate's voltage, and their counter-charges are taken from the drain and the back
            // gate.
            const D qgdo = overlap(vgms - v[VDS], p.wdiodCV, p.cgdl, p.cgdo, p.ckappa);
            const D qgso = overlap(vgms, p.wdiosCV, p.cgsl, p.cgso, p.ckappa);
            const D qgeo = p.cgeo * (vgms - v[VES]);
            out.q[QGM] = qgdo + qgso + qgeo;
            out.q[QE] -= qgeo;
            out.q[QD] -= qgdo;
        }
    }
    if (s.soimod != 2.0 && s.body_mod == 1.0) {
        const double gbp =
            p.rbody >= 0.001 ? 1.0 / (p.rbody + in.rbodyext) : in.rbodyext <= 0.001 ? 1000.0 : 1.0 / in.rbodyext;
        const D Ibp = gbp * (v[VBS] - v[VPS]);
        out.i[TB] += Ibp;
        out.i[TP] = -Ibp;
    }
    return out;
}

}  // namespace ostrel_sim::devices::bsimsoi
