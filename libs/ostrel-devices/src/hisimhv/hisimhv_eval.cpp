/*
 * Computes the channel current and charges of one device at one bias, with their derivatives, plus
 * the junction currents and series resistances. The channel stages build on each other: condition
 * limits the biases, threshold forms the gate drive, source_end and drain_end solve the surface
 * potentials, channel turns these into charges and a normalised current, and current applies
 * mobility and drift resistance. Each stage returns a new record and changes none of its inputs,
 * so the order is set by the arguments alone. The two solvers iterate on plain doubles and attach
 * derivatives afterwards by implicit differentiation. accumulation gives a closed-form potential
 * instead of the iterative one, and junction_current and series_resistances need no channel
 * result.
 */
#include "hisimhv/hisimhv_eval.hpp"

#include <algorithm>
#include <cmath>

#include "hisimhv/hisimhv_util.hpp"

namespace ostrel_sim::devices::hisimhv::eval {

namespace {

constexpr double C_ESI = 1.034943e-10;
constexpr double C_2QESI_Q = 3.2043836e-19;  // 2 q, under square roots of 2 q eps N
constexpr double EPSM10 = 2.220446049250313e-15;

D cst(double v) { return D::cst(v); }

// Lifts a scalar helper onto dual numbers: the helper supplies value and slope, and ad::chain
// scales the derivatives of x by that slope.
D dcl_poly4(const D& x) {
    const Fn1 r = Fn_DclPoly4(x.v);
    return ad::chain(x, r.y, r.dy);
}
D exp_lim(const D& x) {
    const Fn1 r = Fn_ExpLim(x.v);
    return ad::chain(x, r.y, r.dy);
}
// The root of a smoothed positive part: 0, with no slope, where it is 0.
D sqrt_pos(const D& x) { return x.v > 0.0 ? ad::sqrt(x) : D{}; }

}  // namespace

TempQ TempQ::of(const Inst& in) {
    return {cst(in.beta), cst(in.beta_inv), cst(in.beta2), cst(in.pb2),
            cst(in.cnst0), cst(in.cnst1), cst(in.eg),      cst(in.ptovr)};
}

Conditioned condition(const Model& m, const Binning& b, const Inst& in, const TempQ& t, const Biases& v) {
    Conditioned c;
    // 1-2. The body bias, limited smoothly below the built-in bound; the
    // bounds are constants of the bias.
    c.vbs_max = std::min(t.pb2.v - m.vzadd0, 0.8);
    // The lowest of the bounds wins, so the clamped bias stays below each bulk potential at the
    // device temperature and at the nominal one.
    c.vbs_max = std::min(c.vbs_max, in.pb20 - m.vzadd0);
    c.vbs_max = std::min(c.vbs_max, in.pb2c - m.vzadd0);
    c.vbs_bnd = std::min(c.vbs_max / 2.0, 0.4);
    const double vbs = v.vbsi.v;
    double dvbscl = 1.0;
    if (vbs <= c.vbs_bnd) {
        c.vbscl = D::var(vbs, LB);
    } else {
        // Above vbs_bnd the bias bends toward vbs_max without reaching it. With vbs_max 0.8 the
        // bound is 0.4 and x is 0.4; a vbs of 0.6 gives s = 0.5, q = 1.9375 and y = 0.194, so
        // vbscl is about 0.594.
        const double x = c.vbs_max - c.vbs_bnd;
        const Fn2 y = Fn_SUPoly4m(vbs - c.vbs_bnd, x);
        c.vbscl = cst(c.vbs_bnd + y.y);
        c.vbscl.d[LB] = y.dy;
        dvbscl = y.dy;
        // y = x (1 - p(s)), s = (vbs - bnd)/x, p = 1/q: y'' = -p''(s)/x.
        const double s = (vbs - c.vbs_bnd) / x;
        const double s2 = s * s;
        const double q = 1.0 + s + s2 + s * s2 + s2 * s2;
        const double q1 = 1.0 + 2.0 * s + 3.0 * s2 + 4.0 * s * s2;
        const double q2 = 2.0 + 6.0 * s + 12.0 * s2;
        const double p = 1.0 / q;
        // The second derivative is needed because the slope dvbscl itself enters the argument of
        // vzadd below, whose derivative by the body bias therefore contains it.
        c.d2vbscl = (q2 * p * p - 2.0 * q1 * q1 * p * p * p) / x;
    }
    // 3. The symmetric offset at small drain bias.
    const Fn1 za = Fn_SymAdd(v.vdsi.v * dvbscl / 2.0, m.vzadd0);
    // The negated comparison lets a NaN through to the result instead of dropping it silently. A
    // tiny offset is left out together with its derivatives.
    if (!(za.y < 1e-12)) {
        c.vzadd = cst(za.y);
        c.vzadd.d[LD] = za.dy * dvbscl / 2.0;
        c.vzadd.d[LB] = za.dy * v.vdsi.v * c.d2vbscl / 2.0;
    }
    // The drain bias gets the offset twice and the other two once, as if the source moved down and
    // the drain up by vzadd each.
    c.vdsz = v.vdsi + 2.0 * c.vzadd;
    c.vgsz = v.vgsi + c.vzadd;
    c.vbsz = c.vbscl + c.vzadd;
    // 4-5. Oxide capacitance and a temperature-free threshold estimate.
    c.cox0 = in.cecox / m.tox;
    c.cox0_inv = 1.0 / c.cox0;
    c.vthq = b.vfbc + in.pb20 + std::sqrt(in.qnsub_esi2 * in.pb20) * c.cox0_inv;
    // 6. The drain-bias bound of channel-length modulation.
    {
        const double k = in.qnsub_esi * c.cox0_inv * c.cox0_inv;
        // This estimate uses the unshifted vgsi and the nominal betatnom. Where the smoothed
        // argument is not positive, sqrt_pos returns zero with no slope, which avoids the root's
        // infinite derivative.
        const D t1 = 1.0 + 2.0 * (v.vgsi - b.vfbc - 1.0 / in.betatnom - c.vbscl) / k;
        const D t2 = sqrt_pos(sz(t1, 1e-3));
        const D psa0 = k * (1.0 - t2) + (v.vgsi - b.vfbc);
        // The lower limit of 0.1 keeps vdsmax usable as the divisor in the next line. fdl later
        // scales both the poly-depletion drain term and the channel shortening.
        c.vdsmax = sl(psa0 - in.pb2c, 0.1, 0.05);
        c.fdl = 1.0 - dcl_poly4(v.vdsi / c.vdsmax);
    }
    // 7. The quantum-mechanical thickening of the inversion layer.
    c.cox = cst(c.cox0);
    c.cox_inv = cst(c.cox0_inv);
    if (m.flg_qme != 0.0) {
        const D tt = c.vgsz - c.vthq - m.qme2;
        const D tq = sz(-1.0 * tt, 0.05);
        D dtox = su(m.qme12 * tq * tq + m.qme3, m.qme12 * m.qme2 * m.qme2, 1.0000000000000001e-11);
        // A thickening below 1e-12 of tox is dropped with its derivatives, so cox returns to the
        // constant cecox / tox.
        if (dtox.v * 1e12 < m.tox) dtox = D{};
        const D toxeff = m.tox + dtox;
        c.cox = in.cecox / toxeff;
        c.cox_inv = toxeff / in.cecox;
    }
    // 8.
    c.fac1 = t.cnst0 * c.cox_inv;
    c.cnstcoxi = c.fac1 * c.fac1;
    return c;
}

Threshold threshold(const Model& m, const Binning& b, const Inst& in, const TempQ& t, const Biases& v,
                    const Conditioned& c) {
    Threshold r;
    // 1. Depletion charge at the room-temperature bulk potential.
    r.sqrt_qb20 = ad::sqrt(in.qnsub_esi2 * (in.pb20 - c.vbsz));
    // 2. Punch-through lowers the bulk potential.
    r.pb20b = cst(in.pb20);
    if (b.pthrou != 0.0) {
        const D a = t.beta_inv - t.beta * c.cnstcoxi / 4.0 + 1e-50;
        // Because sg has the sign of a times a, it is never negative, and the root below stays
        // real for either sign of a. The 1e-50 above keeps a off exact zero.
        const D sg = cst(Fn_Sgn(a.v) * 4.0 * 0.005) * a;  // |4 a delta| with the sign of a
        const D u = c.vgsz - a - 0.005;
        const D vgpt = a + 0.5 * (u + ad::sqrt(u * u + sg)) - b.vfbc;
        const D tt = sz(1.0 + 4.0 * (t.beta * vgpt - 1.0) / (c.cnstcoxi * t.beta * t.beta), 1e-3);
        // The constant is the square root of EPSM10, so the two branches meet in value at tt = 0;
        // below that the term is flat.
        const D t5 = tt.v < 0.0 ? cst(4.712160915387242e-08) : ad::sqrt(tt + EPSM10);
        const D psa_pt = vgpt + t.beta * c.cnstcoxi / 2.0 * (1.0 - t5);
        const D ps_pt = su(psa_pt, in.pb20, 0.005);
        // pthrou moves pb20b from pb20 toward ps_pt: 0 would leave pb20 and 0.5 lands halfway
        // between the two.
        r.pb20b = in.pb20 + b.pthrou * (ps_pt - in.pb20);
    }
    // 3. The bulk potential sum, vbsz smoothly capped at 0.95 pb20b.
    {
        const D tt = 0.95 * r.pb20b - c.vbsz - 0.001;
        // Keeps the sum positive for any body bias, as sqrt_pbsum needs. With pb20b = 1 and vbsz =
        // 0, tt is 0.949, the root is 0.951 and pbsum comes to 1; for a large positive vbsz it
        // settles at 0.05 of pb20b.
        r.pbsum = r.pb20b - (0.95 * r.pb20b - 0.5 * (tt + ad::sqrt(tt * tt + 3.8 * 0.001 * r.pb20b)));
        r.sqrt_pbsum = ad::sqrt(r.pbsum);
    }
    // 4. Pocket implant.
    if (m.lp != 0.0) {
        // The test on lp also protects the divisions by lp below. t3 is a smoothed positive form
        // of t1, so bs1 / t3 stays finite even when vbsz passes bs2.
        const D t1 = m.bs2 - c.vbsz + 1e-50;
        const D t3 = 0.5 * (t1 + ad::sqrt(t1 * t1 + 0.004));
        const D vbsz2 = c.vbsz + m.bs1 / t3;
        // The cap at 0.93 of pb20 keeps the argument of this root positive when the bs1 term has
        // raised vbsz2 far up.
        const D qbmm = ad::sqrt(in.qnsub_esi2 * (in.pb20 - su(vbsz2, 0.93 * in.pb20, 0.001)));
        const D dvthp = (in.pb20 + r.sqrt_qb20 * c.cox_inv + t.ptovr) -
                        (in.pb2c + c.cox_inv * ad::sqrt(C_2QESI_Q * C_ESI * b.nsubc * (in.pb2c - c.vbsz)));
        const D t1p = 2.0 * C_ESI * (m.vbi - r.pb20b) * in.wdplp * c.cox_inv / (m.lp * m.lp);
        const D sd = m.scp21 + c.vdsz;
        r.dvthlp = dvthp * t1p * r.sqrt_pbsum * (b.scp1 + b.scp2 * c.vdsz + b.scp3 * r.pbsum / m.lp) +
                   (r.sqrt_qb20 - qbmm) * c.cox_inv - in.msc / (sd * sd);
    }
    // 5. Short channel.
    r.t5sc = 2.0 * (m.vbi - r.pb20b) * C_ESI * in.wdpl * c.cox_inv;
    {
        const double lg = in.lgate - m.parl2;
        r.dvthsc = r.t5sc * r.sqrt_pbsum / (lg * lg) *
                   (b.sc1 + b.sc2 * c.vdsz * (1.0 + m.sc4 * r.pbsum) + b.sc3 * r.pbsum / in.lgate);
    }
    // 6. Narrow width.
    r.dvthw = r.sqrt_qb20 * (1.0 / c.cox - 1.0 / (c.cox + b.wfc / in.weff));
    // 7.
    r.dvth = r.dvthw + b.wvth0 / in.wg + r.dvthlp + r.dvthsc + in.dvthsm;
    // 8. Poly-gate depletion.
    if (in.flg_pgd != 0.0) {
        D pgdf = cst(1.0);
        // The division needs pgd2 above vfbc; otherwise pgdf stays 1 and no gate-bias dependence
        // enters.
        if (b.vfbc < m.pgd2) {
            const D s = sz((v.vgsi - b.vfbc) / (m.pgd2 - b.vfbc), 1e-3);
            const D f = su(s, 1.0, 0.001);
            pgdf = f * f;
        }
        D vdsp;
        if (b.pgd3 != 0.0) {
            const D f2 = pgdf * c.fdl * c.fdl;
            // f2 weights two shares of the drain bias: at 0 the result is vdsi / 2, at 1 it is
            // pgd3 * vdsi.
            vdsp = v.vdsi * (0.5 * (1.0 - f2) + b.pgd3 * f2);
        }
        r.dppg = su(in.pgdl * exp_lim(v.vgsi - m.pgd2 - vdsp), 1.0, 0.05);
    }
    // 9. The gate drive.
    r.vgp = v.vgsi - b.vfbc + r.dvth - r.dppg;
    return r;
}

// Solves the potential as the root of a cubic, without iteration. It can lie below vbscl, which
// source_end's floor does not allow.
Accumulation accumulation(const TempQ& t, const Conditioned& c, const Threshold& th) {
    constexpr double SQRT2 = 1.414213562373095;
    const D t1 = 1.0 / (t.beta * t.cnst0);
    const D ty = t1 * c.cox;
    const D tx = t.beta * (th.vgp - c.vbscl);
    const D ac41 = 2.0 + 4.242640687119285 * ty;
    const D ac4 = 8.0 * ac41 * ac41 * ac41;
    const D ac31 = 9.899494936611664 - 9.0 * ty * (tx - 2.0);
    const D ac3 = ac31 * ac31;
    const D ac2 = ad::sqrt(ac4 + ac3);
    // This equals ac2 - ac31. As ac4 is positive, ac2 exceeds the magnitude of ac31, so the cube
    // root below gets a positive argument and acd can be a divisor.
    const D ac1 = -9.899494936611664 + ac2 + 9.0 * ty * (tx - 2.0);
    const D acd = ad::powf(ac1, 0.3333333333333333);
    const D acn = SQRT2 * acd * acd + 2.0 * acd - 12.0 * ty - 5.65685424949238;
    const D chi = acn / acd;
    const D psa = chi * t.beta_inv + c.vbscl;
    // The swing stays within eg - pb2.
    const D ps0_min = t.eg - t.pb2;
    const D x = (psa - c.vbscl) / ps0_min;
    Accumulation a;
    // Limits the swing from vbscl below ps0_min in magnitude. A raw swing equal to ps0_min has x =
    // 1 and comes out as 0.707 of it, while a small swing passes almost unchanged.
    a.ps0 = (psa - c.vbscl) / ad::sqrt(1.0 + x * x) + c.vbscl;
    // Without a channel there is no potential drop along it, so the drain end takes the source
    // potential.
    a.psl = a.ps0;
    a.qbu = c.cox * (th.vgp - a.ps0);
    return a;
}

namespace {

constexpr double ZNBD3 = 3.0, ZNBD5 = 5.0, LARGE_ARG = 230.25850929940458;

// fs01 and fs02 at the source end, on duals (the potential may be a
// constant, for the derivatives with it held fixed).
struct Fs {
    D fs01, fs02, chi, fb;
};
[[gnu::always_inline]] inline Fs source_terms(const D& ps0, const D& exp_bvbs, const TempQ& t, const Conditioned& c) {
    Fs f;
    f.chi = t.beta * (ps0 - c.vbscl);
    // Below chi = 5 polynomial fits replace the closed form, whose root of chi - 1 + fs01 is
    // unsuitable near flat band. fb is set in this branch only, and source_end and drain_end read
    // it under the same test.
    if (f.chi.v < ZNBD5) {
        const D fi = poly_fi(f.chi);
        f.fs01 = t.cnst1 * exp_bvbs * fi * fi;
        f.fb = poly_fb(f.chi);
        f.fs02 = ad::sqrt(f.fb * f.fb + f.fs01);
    } else {
        if (f.chi.v < LARGE_ARG)
            f.fs01 = t.cnst1 * exp_bvbs * (ad::exp(f.chi) - 1.0);
        else
            f.fs01 = t.cnst1 * (ad::exp(t.beta * ps0) - exp_bvbs);
        f.fs02 = ad::sqrt(f.chi - 1.0 + f.fs01);
    }
    return f;
}

}  // namespace

SourceEnd source_end(const TempQ& t, const Biases& v, const Conditioned& c, const Threshold& th) {
    constexpr double EPS = EPSM10;
    SourceEnd r;
    const double beta = t.beta.v, vbscl = c.vbscl.v, vgp = th.vgp.v, fac1 = c.fac1.v;
    const double vth = c.vthq - th.dvth.v;
    // Initial guess: the subthreshold solution, then the zone's analytical form.
    double tx = 1.0 + 4.0 * (beta * (vgp - vbscl) - 1.0) / (fac1 * fac1 * t.beta2.v);
    // Keeps the square root below real when the gate drive is at or under the body potential.
    tx = Fn_Max(tx, EPS);
    double ps0_inia = vgp + fac1 * fac1 * beta / 2.0 * (1.0 - std::sqrt(tx));
    double ps0_ini = 0.0;
    const double chi0 = beta * (ps0_inia - vbscl);
    // Near flat band the subthreshold guess is replaced by the closed-form root of a cubic in chi.
    if (chi0 < ZNBD3) {
        const double t1 = 1.0 / (0.013094570021973102 * beta * fac1);
        const double ty = beta * (vgp - vbscl);
        const double t2 = 81.0 + 3.0 * t1;
        const double t3 = -2916.0 - 81.0 * t1 + 27.0 * t1 * ty;
        const double t4a = 1458.0 - 81.0 * (54.0 + t1) + 27.0 * t1 * ty;
        const double t5 = Fn_Pow(t3 + std::sqrt(4.0 * t2 * t2 * t2 + t4a * t4a), 0.3333333333333333);
        const double txc = 3.0 - 1.259921049894873 * t2 / (3.0 * t5) + t5 * 0.26456684199469993;
        ps0_inia = txc * t.beta_inv.v + vbscl;
        ps0_ini = ps0_inia;
    } else if (vth >= v.vgsi.v) {
        ps0_ini = ps0_inia;
    } else {
        // In strong inversion the potential grows only logarithmically with the gate drive. This
        // estimate therefore serves as a smooth upper limit on the subthreshold guess.
        const double t1 = 1.0 / t.cnst1.v / c.cnstcoxi.v;
        const double ps0_inib = std::log(t1 * vgp * vgp) / (beta + 2.0 / vgp);
        ps0_ini = Fn_SU(ps0_inia, ps0_inib, 0.0008).y;
    }
    // Stored before the strong-inversion limit is applied, as drain_end uses it to bound how far
    // the potential can rise along the channel.
    r.psl_lim = ps0_inia;
    // The floor just above vbscl keeps chi positive, for the first evaluation and again after each
    // step.
    double ps0 = std::max(vbscl + 5e-13, ps0_ini);

    // Damped Newton on doubles; the derivatives follow at the solution.
    const D exp_bvbs = ad::exp(t.beta * c.vbscl);
    r.exp_bvbs = exp_bvbs.v;
    const double cfs1 = t.cnst1.v * r.exp_bvbs;
    bool conv = false;
    double fs0_dps0 = -1.0;
    double ps0_eval = ps0;
    // Once a step is accepted, one more pass evaluates the equation at the new potential and
    // leaves before stepping. Slope and ps0_eval then belong to the returned potential, as the
    // implicit differentiation needs. That last pass is not counted in passes.
    for (int pass = 0; pass < 21; ++pass) {
        const double chi = beta * (ps0 - vbscl);
        double fs02 = 0.0, fs02p = 0.0;
        if (chi < ZNBD5) {
            const double fi = poly_fi(chi);
            const double fip =
                chi * chi * (0.8907946456731299 + chi * (-0.28214617136039044 + chi * 5.0 * 0.006115288895133179));
            const double fs01 = cfs1 * fi * fi, fs01p = 2.0 * beta * cfs1 * fi * fip;
            const double fb = poly_fb(chi);
            const double fbp =
                0.707106781186548 +
                chi * (-0.235702260395516 +
                       chi * (0.053640151901649905 + chi * (-0.00654920651116764 + chi * 5.0 * 6.36964918866352e-05)));
            fs02 = std::sqrt(fb * fb + fs01);
            fs02p = (2.0 * beta * fb * fbp + fs01p) / (2.0 * fs02);
        } else {
            double fs01 = 0.0, fs01p = 0.0;
            if (chi < LARGE_ARG) {
                const double e = std::exp(chi);
                fs01 = cfs1 * (e - 1.0);
                fs01p = beta * cfs1 * e;
            } else {
                const double e = std::exp(beta * ps0);
                fs01 = t.cnst1.v * (e - r.exp_bvbs);
                fs01p = beta * t.cnst1.v * e;
            }
            fs02 = std::sqrt(chi - 1.0 + fs01);
            fs02p = (beta + fs01p) / (2.0 * fs02);
        }
        fs0_dps0 = -1.0 - fac1 * fs02p;
        ps0_eval = ps0;
        if (conv) break;
        const double fs0 = vgp - ps0 - fac1 * fs02;
        double dps0 = -fs0 / fs0_dps0;
        // Limits a step to 0.1 for potentials up to 1 in magnitude; at 3 the limit is 0.2. Without
        // it the exponential terms could throw the iterate far off.
        const double dplim = 0.05 * (1.0 + Fn_Max(1.0, std::fabs(ps0)));
        if (std::fabs(dps0) > dplim) dps0 = dplim * Fn_Sgn(dps0);
        // Both the step and the residual must be small, so a short step on a steep curve does not
        // count as a solution.
        if (std::fabs(dps0) <= 1e-12 && std::fabs(fs0) <= 1e-8) conv = true;
        ps0 = std::max(vbscl + 5e-13, ps0 + dps0);
        ++r.passes;
    }

    // The derivatives: implicit differentiation of Fs0 = 0 at the last
    // evaluation, whose terms are formed with the potential held fixed.
    {
        // Passing the potential as a constant leaves only the derivatives by the biases in fs0.
        // Dividing them by the slope in the potential gives d ps0 / dk = -(dFs0 / dk) / (dFs0 /
        // dps0).
        const Fs fixed = source_terms(cst(ps0_eval), exp_bvbs, t, c);
        const D fs0 = th.vgp - ps0_eval - c.fac1 * fixed.fs02;
        r.ps0 = cst(ps0);
        for (std::size_t k = 0; k < r.ps0.d.size(); ++k) r.ps0.d[k] = -fs0.d[k] / fs0_dps0;
    }
    // The terms are formed again with the finished ps0, so they carry both their direct bias
    // dependence and the one through the potential.
    const Fs at = source_terms(r.ps0, exp_bvbs, t, c);
    r.chi = at.chi;
    r.fs01 = at.fs01;
    r.fs02 = at.fs02;
    if (r.chi.v < ZNBD5) {
        // The added EPS keeps these usable as divisors when chi is almost zero; channel divides by
        // xi0 and xi0p12.
        r.xi0 = at.fb * at.fb + EPS;
        r.xi0p12 = at.fb + EPS;
        r.xi0p32 = at.fb * at.fb * at.fb + EPS;
    } else {
        r.xi0 = r.chi - 1.0;
        r.xi0p12 = ad::sqrt(r.xi0);
        r.xi0p32 = r.xi0 * r.xi0p12;
    }
    r.qb0 = t.cnst0 * r.xi0p12;
    // As fs02 squared is fs01 plus the depletion part, this equals cnst0 times the difference of
    // the two roots. The quotient form avoids subtracting nearly equal numbers when the inversion
    // charge is small.
    r.qn0 = t.cnst0 * r.fs01 / (r.fs02 + r.xi0p12);
    r.vgvt = r.qn0 * c.cox_inv;
    if (r.chi.v >= ZNBD5) {
        r.flg_zone = 3;
    } else if (r.chi.v < ZNBD3) {
        r.flg_zone = 1;
    } else {
        r.flg_zone = 2;
        const D z = (r.chi - ZNBD3) / (ZNBD5 - ZNBD3);
        // Rises from 0 at chi = 3 to 1 at chi = 5 with zero slope and curvature at both ends. At
        // chi = 4, z is 0.5 and the blend is 0.125 * 4 = 0.5. channel uses it to join its two
        // charge formulas.
        r.zone_blend = z * z * z * (10.0 - 15.0 * z + 6.0 * z * z);
    }
    // Written as a negation so that a NaN charge also counts as no inversion charge.
    r.noqi = !(r.qn0.v * c.cox_inv.v > 1e-12);
    return r;
}

namespace {

// fs01 and fs02 at the drain end, on duals.
[[gnu::always_inline]] inline Fs drain_terms(const D& psl, const D& vdseff, const D& exp_bvbsvds, const TempQ& t, const Conditioned& c) {
    Fs f;
    f.chi = t.beta * (psl - c.vbscl);
    if (f.chi.v < ZNBD5) {
        const D fi = poly_fi(f.chi);
        f.fs01 = t.cnst1 * exp_bvbsvds * fi * fi;
        f.fb = poly_fb(f.chi);
        f.fs02 = ad::sqrt(f.fb * f.fb + f.fs01);
    } else {
        // A single exponent covers the whole upper range, since exp(chi) * exp_bvbsvds is exp(beta
        // * (psl - vdseff)).
        f.fs01 = t.cnst1 * (ad::exp(t.beta * (psl - vdseff)) - exp_bvbsvds);
        f.fs02 = ad::sqrt(f.chi - 1.0 + f.fs01);
    }
    return f;
}

}  // namespace

DrainEnd drain_end(const Inst& in, const TempQ& t, const Biases& v, const Conditioned& c, const Threshold& th,
                   const SourceEnd& s) {
    constexpr double EPS = EPSM10;
    DrainEnd r;
    // Saturation voltage and the effective drain voltage.
    const D t2 = in.qnsub_esi / (c.cox * c.cox);
    const D t3 = sz(1.0 + 2.0 / t2 * (th.vgp - t.beta_inv - c.vbsz), 1e-3);
    const D t4 = sqrt_pos(t3);
    r.vdsat = sz(th.vgp + t2 * (1.0 - t4), 0.01);
    {
        const D tt = v.vdsi / r.vdsat + 1e-50;
        const D t5 = ad::powf(tt, in.ddlt - 1.0);
        const D t6 = ad::powf(1.0 + tt * t5, 1.0 / in.ddlt - 1.0);
        // Together these lines give vdseff = vdsi / (1 + (vdsi / vdsat)^ddlt)^(1 / ddlt), which
        // follows vdsi when small and approaches vdsat when large. For ddlt = 2 and vdsi = vdsat
        // it is 0.707 of vdsat.
        r.vdseff = v.vdsi / ((1.0 + tt * t5) * t6);
    }
    r.exp_bvbsvds = ad::exp(t.beta * (c.vbscl - r.vdseff));

    const double beta = t.beta.v, vbscl = c.vbscl.v, vgp = th.vgp.v, fac1 = c.fac1.v, ps0 = s.ps0.v;
    const double vdseff = r.vdseff.v, cnst1 = t.cnst1.v, ebv = r.exp_bvbsvds.v, cfs1 = cnst1 * ebv;
    // With practically no drain bias psl stays at ps0. The loop then runs one evaluation without a
    // step, still needed for the slope used by the derivatives.
    bool conv = vdseff <= EPS;
    double psl = ps0;
    if (!conv) {
        const double pds_max = std::max(s.psl_lim - ps0, 0.0);
        // The guess for the rise is held between 0 and both pds_max and vdseff. With pds_max = 0.4
        // and vdseff = 2, the smooth limit sits near 0.52 and the hard one gives 0.4.
        double pds_ini = Fn_Min(Fn_SU(vdseff, 1.3 * pds_max, 0.03).y, pds_max);
        if (pds_ini < 0.0)
            pds_ini = 0.0;
        else if (pds_ini > vdseff)
            pds_ini = vdseff;
        psl = std::max(vbscl + 5e-13, ps0 + pds_ini);
    }
    double fsl_dpsl = -1.0, psl_eval = psl;
    for (int pass = 0; pass < 41; ++pass) {
        const double chi = beta * (psl - vbscl);
        double fs02 = 0.0, fs02p = 0.0;
        if (chi < ZNBD5) {
            const double fi = poly_fi(chi);
            const double fip =
                chi * chi * (0.8907946456731299 + chi * (-0.28214617136039044 + chi * 5.0 * 0.006115288895133179));
            const double fs01 = cfs1 * fi * fi, fs01p = 2.0 * beta * cfs1 * fi * fip;
            const double fb = poly_fb(chi);
            const double fbp =
                0.707106781186548 +
                chi * (-0.235702260395516 +
                       chi * (0.053640151901649905 + chi * (-0.00654920651116764 + chi * 5.0 * 6.36964918866352e-05)));
            fs02 = std::sqrt(fb * fb + fs01);
            fs02p = (2.0 * beta * fb * fbp + fs01p) / (2.0 * fs02);
        } else {
            const double e = std::exp(beta * (psl - vdseff));
            const double fs01 = cnst1 * (e - ebv), fs01p = beta * cnst1 * e;
            fs02 = std::sqrt(chi - 1.0 + fs01);
            fs02p = (beta + fs01p) / (2.0 * fs02);
        }
        fsl_dpsl = -1.0 - fac1 * fs02p;
        psl_eval = psl;
        if (conv) break;
        const double fsl = vgp - psl - fac1 * fs02;
        double dpsl = -fsl / fsl_dpsl;
        const double dplim = 0.05 * (1.0 + Fn_Max(1.0, std::fabs(psl)));
        if (std::fabs(dpsl) > dplim) dpsl = dplim * Fn_Sgn(dpsl);
        // The iterate may not fall below ps0, so convergence is judged by the step that will
        // really be taken, shortened where the floor applies.
        const double step = psl + dpsl < ps0 ? ps0 - psl : dpsl;
        if (std::fabs(step) <= 1e-12 && std::fabs(fsl) <= 1e-8) conv = true;
        psl = std::max(vbscl + 5e-13, std::max(ps0, psl + dpsl));
        ++r.passes;
    }

    // Implicit differentiation of Fsl = 0 at the last evaluation.
    {
        // vdseff and exp_bvbsvds keep their derivatives here, so the drain bias reaches psl
        // through them. The method is the one used for ps0.
        const Fs fixed = drain_terms(cst(psl_eval), r.vdseff, r.exp_bvbsvds, t, c);
        const D fsl = th.vgp - psl_eval - c.fac1 * fixed.fs02;
        r.psl = cst(psl);
        for (std::size_t k = 0; k < r.psl.d.size(); ++k) r.psl.d[k] = -fsl.d[k] / fsl_dpsl;
    }
    const Fs at = drain_terms(r.psl, r.vdseff, r.exp_bvbsvds, t, c);
    r.fs01 = at.fs01;
    r.fs02 = at.fs02;
    if (at.chi.v < ZNBD5) {
        r.xil = at.fb * at.fb + EPS;
        r.xilp12 = at.fb + EPS;
        r.xilp32 = at.fb * at.fb * at.fb + EPS;
    } else {
        r.xil = at.chi - 1.0;
        r.xilp12 = ad::sqrt(r.xil);
        r.xilp32 = r.xil * r.xilp12;
    }
    // Replaces the value by ps0 but keeps the derivatives: psl minus its own value is zero with
    // all slopes intact.
    if (r.psl.v - ps0 < 0.0) r.psl = cst(ps0) + (r.psl - r.psl.v);
    r.pds = r.psl - s.ps0;
    // Only the value is clamped; the slopes stay, so the current still has a derivative at zero
    // drain bias.
    if (r.pds.v < 0.0) r.pds.v = 0.0;
    return r;
}

Channel channel(const Binning& b, const Inst& in, const TempQ& t, const Biases& v,
                const Conditioned& c, const Threshold& th, const SourceEnd& s, const DrainEnd& de) {
    constexpr double EPS = EPSM10;
    Channel r;
    // The drift-diffusion kernel.
    const D eta = t.beta / s.xi0 * de.pds;
    const D eta1 = 1.0 + eta;
    const D eta1p12 = ad::sqrt(eta1);
    const D eta1p32 = eta1 * eta1p12;
    const D eta1p52 = eta1p32 * eta1;
    const D zeta12 = 1.0 / (eta1p12 + 1.0);
    // This form of ((1 + eta)^1.5 - 1) / eta has no division by eta, so it holds at zero drain
    // bias: eta = 0 gives 2/3 * 3 / 2, hence f10 = xi0p12. f30 below treats the power 2.5 the same
    // way.
    const D f10 = (2.0 / 3.0) * s.xi0p12 * (eta * (eta + 3.0) + 3.0) / (eta1p32 + 1.0);
    r.idd1 = t.beta * c.cox * (th.vgp + t.beta_inv - (2.0 * s.ps0 + de.pds) / 2.0) +
             t.beta * t.cnst0 * (zeta12 / s.xi0p12 - f10);
    // With pds factored out, idd1 stays finite at zero drain bias and can divide the bulk charge
    // below.
    r.idd = de.pds * r.idd1;
    // Near flat band the source-end charges stand for the whole channel, split evenly. Returning
    // here also skips the divisions by the inversion charge, which may vanish in this zone.
    if (s.flg_zone == 1) {
        r.qbu = s.qb0;
        r.qiu = s.qn0;
        r.qdrat = cst(0.5);
        return r;
    }
    const D f30 = (4.0 / (15.0 * t.beta)) * s.xi0p32 * ((((eta + 5.0) * eta + 10.0) * eta + 10.0) * eta + 5.0) /
                  (eta1p52 + 1.0);
    // Channel-length modulation.
    const D cap = v.vdsi + s.ps0 - EPS;
    // At least one coefficient must be non-negligible, as tt has their weighted sum in its
    // denominator.
    if (b.clm2 >= EPS || b.clm3 >= EPS) {
        const D wd = in.wdpl * ad::sqrt(de.psl - c.vbscl);
        const D tt = C_ESI / (b.clm2 * in.qnsub + b.clm3 * s.qn0 / wd);
        // clm1 places the end potential between psl at 0 and vdsi + ps0 at 1; the next line caps
        // it just below the latter.
        r.psdl = (1.0 - b.clm1) * de.psl + b.clm1 * (v.vdsi + s.ps0);
        if (r.psdl.v > cap.v) r.psdl = cap;
        const D ec = r.idd / (t.beta * s.qn0);
        const D a = 2.0 * (in.qnsub / C_ESI) * (r.psdl - de.psl);
        const D t1 = (tt * (100000.0 + a) + 2.0 * ec) / in.leff;
        const D t2 = 4.0 * tt * tt * (a + 100000.0);
        const D tt1 = tt * t1;
        // The positive root of L^2 + tt1 * L - t2 / 4 = 0, scaled by fdl squared. clmmod is
        // applied further down.
        r.lred = c.fdl * c.fdl * (ad::sqrt(tt1 * tt1 + t2) - tt1) / 2.0;
    } else {
        r.psdl = cap.v < de.psl.v ? cap : de.psl;
    }
    // Full-form charges.
    const D qbnm = t.cnst0 * (c.cox * ((th.vgp + t.beta_inv) * f10 -
                                       ((2.0 / 3.0) * t.beta_inv * de.xilp32 + s.ps0 * f10 - f30)) +
                              t.cnst0 * (1.5 - (s.xi0 + 1.0) - t.beta * de.pds / 2.0));
    const D qbu_f = t.beta * qbnm / r.idd1;
    const D tz = (2.0 * c.fac1 * (f10 - s.xi0p12) + de.pds) / (s.qn0 * c.cox_inv);
    const Fn1 cp = Fn_CP(tz.v, 1.0, 4);
    const D zeta = 1.0 - ad::chain(tz, cp.y, cp.dy);
    // The floor keeps the quotients below finite when zeta comes close to -1.
    const D zp1 = zeta.v + 1.0 > EPS ? zeta + 1.0 : cst(EPS);
    r.zeta = zeta.v;
    const D zz = zeta * (zeta + 1.0) + 1.0;
    const D qiu_f = c.cox * (2.0 / 3.0) * (s.qn0 * c.cox_inv) * zz / zp1;
    // For zeta = 1, zz is 3 and zp1 is 2, so qiu_f equals qn0 and the share is 0.6 - 0.1 = 0.5.
    // For zeta = 0 the charge drops to 2/3 of qn0 and the share to 0.4. The cap below holds the
    // share at one half.
    D qdrat_f = 0.6 - 0.4 * (zeta + 0.5) / (zp1 * zz);
    if (qdrat_f.v > 0.5) qdrat_f = cst(0.5);
    r.lred = r.lred * in.clmmod;
    if (s.flg_zone == 3) {
        r.qbu = qbu_f;
        r.qiu = qiu_f;
        r.qdrat = qdrat_f;
    } else {
        // Between the zones the source-end and full-form results are mixed by zone_blend, so
        // charges and slopes join at both borders. A charge that comes out negative is set to zero
        // with its derivatives.
        const D& z = s.zone_blend;
        r.qbu = (1.0 - z) * s.qb0 + z * qbu_f;
        if (r.qbu.v < 0.0) r.qbu = D{};
        r.qiu = (1.0 - z) * s.qn0 + z * qiu_f;
        if (r.qiu.v < 0.0) r.qiu = D{};
        r.qdrat = (1.0 - z) * 0.5 + z * qdrat_f;
    }
    return r;
}

namespace {
bool near(double x, double c) { return x >= c - 2.220446049250313e-15 && x <= c + 2.220446049250313e-15; }
// x to the power p; the first power is x itself, exactly what the library
// call gives, without it.
D pow1(const D& x, double p) { return p == 1.0 ? x : ad::powf(x, p); }
}  // namespace

Current current(const Model& m, const Binning& b, const Inst& in, const TempQ& t, const Biases& v,
                const External& x, const SourceEnd& s, const DrainEnd& de, const Channel& ch) {
    Current r;
    r.lch = in.leff - ch.lred;
    // The effective length never falls below 1e-9, and the negated test turns a NaN length into
    // that floor too.
    if (!(r.lch.v > 1e-9)) r.lch = cst(1e-9);
    r.eeff = (in.ninv_o_esi * ch.qiu + in.ndep_o_esi * ch.qbu) / (1.0 + in.ninvd_t * (de.psl - s.ps0));
    const D muecb = b.muecb0 + b.muecb1 * (ch.qiu / 1.6021918000000002e-15) / 1e11;
    // The reciprocals of the mobility parts add, so the smallest part dominates the total.
    const D sinv = 1.0 / muecb + in.mphn0 * r.eeff * ad::powf(r.eeff, m.mueph0 - 1.0) +
                   r.eeff * pow1(r.eeff, in.muesr - 1.0) / b.muesr1;
    const D mu_lf = (1.0 / sinv) / 10000.0;
    r.mu_lf = mu_lf.v;
    const D e = ch.idd / (t.beta * (s.qn0 + 1e-50) * r.lch);
    const D vs = 0.2 * in.vmax_t / mu_lf;
    // The term vs keeps the field above zero, so the root and the powers of t1 below remain
    // differentiable. With e = 0, t1 is 0.2, which for bb = 1 gives f = 1 / 1.2 = 0.83.
    r.ey = ad::sqrt(e * e + vs * vs);
    const D t1 = mu_lf * r.ey / in.vmax_t;
    D f;
    if (near(m.bb, 1.0)) {
        f = 1.0 / (1.0 + t1);
    } else if (near(m.bb, 2.0)) {
        f = 1.0 / ad::sqrt(1.0 + t1 * t1);
    } else {
        // The general form (1 + t1^bb)^(-1 / bb); the branches for 1 and 2 are the same formula
        // without power calls.
        const D tb = 1.0 + t1 * ad::powf(t1, m.bb - 1.0);
        f = 1.0 / (tb * ad::powf(tb, 1.0 / m.bb - 1.0));
    }
    r.mu = mu_lf * f;
    r.ids0 = t.beta_inv * in.weff_nf / r.lch * r.mu * ch.idd;
    r.ids = r.ids0;
    // Modes 2 and 3 fold the drift resistance into the current, modes 1 and 3 enable it in
    // series_resistances, so mode 3 uses both.
    if (m.corsrd != 2.0 && m.corsrd != 3.0) return r;

    // The drain's drift resistance, a function of the external biases.
    double rdvg = in.rd23_eff, drdvg = 0.0;
    if (m.rd20 > 0.0) {
        const Fn1 lo = Fn_SL((x.vgse - m.rd25) * b.rd24, in.rd23_eff, 1e-4);
        // The two limits hold the resistance factor between rd23_eff and (1 + rd20) times it: rd20
        // = 2 allows one to three times rd23_eff.
        const Fn1 hi = Fn_SU(lo.y, (1.0 + m.rd20) * in.rd23_eff, 1e-4);
        rdvg = hi.y;
        drdvg = hi.dy * lo.dy * b.rd24;
    }
    const double vd = x.vdse > 0.0 ? x.vdse : 0.0;
    double t2 = 0.0, t2p = 0.0;
    // Exponents 1 and 0 give their exact powers without the library call.
    if (vd >= 2e-11 && m.rd21 == 1.0) {
        t2 = vd + 1e-12;
        t2p = 1.0;
    } else if (vd >= 2e-11) {
        t2 = std::pow(vd + 1e-12, m.rd21);
        t2p = m.rd21 * std::pow(vd + 1e-12, m.rd21 - 1.0);
    } else {
        // Below 2e-11 a parabola replaces the power. It meets the power in value and slope at that
        // voltage and has zero slope at vd = 0, where an exponent below 1 would make the slope
        // very steep.
        const double a = std::pow(21.0, m.rd21 - 1.0), bb = std::pow(1e-12, m.rd21),
                     cc = std::pow(1e-12, m.rd21 - 2.0), k = cc * (0.5 * m.rd21 * a / 20.0);
        t2 = k * vd * vd + bb * (21.0 - 0.5 * m.rd21 * 20.0) * a;
        t2p = 2.0 * k * vd;
    }
    double t3 = 1.0, t3p = 0.0;
    if (m.rd22d != 0.0) {
        t3 = std::pow(vd + 1e-12, m.rd22d);
        t3p = m.rd22d * std::pow(vd + 1e-12, m.rd22d - 1.0);
    }
    r.rdrift = (rdvg * t2 + b.rd22 * x.vbse * t3) / in.weff_nf;
    // Zero for a negative vdse, because vd is clamped at 0 there and the resistance no longer
    // follows it.
    r.drdrift_dvdse = x.vdse >= 0.0 ? (rdvg * t2p + b.rd22 * x.vbse * t3p) / in.weff_nf : 0.0;
    const D den = 1.0 + r.ids0 * r.rdrift / (v.vdsi + 1e-50);
    // The resistance acts in series with the channel: 1 mA at vdsi = 1 V with 100 ohm gives den =
    // 1.1 and 0.909 mA.
    r.ids = r.ids0 / den;
    // The external biases move the resistance as well.
    r.dids_drdrift = -r.ids.v * r.ids.v / (v.vdsi.v + 1e-50);
    r.drdrift_dvgse = drdvg * t2 / in.weff_nf;
    r.drdrift_dvbse = b.rd22 * t3 / in.weff_nf;
    return r;
}

// Returns current and conductance of one junction, both scaled by the multiplier m.
JunctionCurrent junction_current(const Model& m, const Binning& b, const Inst& in, Side side, double v) {
    const bool drain = side == Side::Drain;
    const double is = drain ? in.isbd : in.isbs, is2 = drain ? in.isbd2 : in.isbs2;
    const double vbt = drain ? in.vbdt : in.vbst, expc = drain ? in.jd_expcd : in.jd_expcs;
    const double nv = in.jd_nvtm_inv;
    // The reverse-bias components; on the source side an exponent below
    // the floor makes the term constant.
    auto expo = [&](double k) {
        const double x = -v * k * nv;
        if (!drain && x < -34.0) return Fn1{0.0, 0.0};
        // A zero coefficient makes the exponent zero.
        const double e = x == 0.0 ? 1.0 : std::exp(x);
        return Fn1{e, -e * k * nv};
    };
    const Fn1 e1 = expo(m.cvb), e2 = expo(m.cvbk);
    const double c = is2 * in.exptemp * m.cisb;
    double d = 0.0, dd = 0.0;
    if (v < vbt) {
        const double x = v * nv;
        const double e0 = x < -34.0 ? 0.0 : std::exp(x);
        d = is * (e0 - 1.0);
        dd = is * nv * e0;
    } else {  // the exponential's tangent above the break voltage
        // Value and slope continue those of the exponential at vbt, provided expc is the
        // exponential taken at that voltage. This stops the current from overflowing at high
        // forward bias.
        d = is * (expc - 1.0) + is * nv * expc * (v - vbt);
        dd = is * nv * expc;
    }
    const double i = d + c * (e1.y - 1.0) + b.cisbk * (e2.y - 1.0);
    const double g = dd + c * e1.dy + b.cisbk * e2.dy;
    // The divx term adds a small linear conductance, proportional to is2, to both current and
    // slope.
    return {in.m * (i + v * is2 * m.divx), in.m * (g + is2 * m.divx)};
}

template <std::size_t N>
SeriesR<N> series_resistances(const Model& m, const Binning& b, const Inst& in, ad::Dual<N> vdx, ad::Dual<N> vgx,
                              ad::Dual<N> vbx) {
    using T = ad::Dual<N>;
    SeriesR<N> r;
    const bool on = (in.rd0 > 0.0 || in.rs0 > 0.0) && (m.corsrd == 1.0 || m.corsrd == 3.0);
    T hi, lo;
    double wa = 0.0, wb = 1.0;
    if (on) {
        // In reverse operation the terminals trade roles and the voltages are taken from the other
        // end: vdx = -1 with vgx = 2 becomes 1 and 3. wa and wb then route each resistance to the
        // right lane.
        if (vdx.v < 0.0) {
            vgx = vgx - vdx;
            vbx = vbx - vdx;
            vdx = -1.0 * vdx;
            wa = 1.0;
            wb = 0.0;
        }
        const double r_hi = wb * in.rd0 + wa * in.rs0, r_lo = wb * in.rs0 + wa * in.rd0;
        const double rdvd_hi = wb * in.rdvd_d + wa * in.rdvd_s, rdvd_lo = wb * in.rdvd_s + wa * in.rdvd_d;
        hi = T::cst(r_hi);
        lo = T::cst(r_lo);
        if (b.rdvb > 0.0 || b.rdvg11 > 0.0 || in.rdvd_d > 0.0 || in.rdvd_s > 0.0) {
            const Fn1 za = Fn_SymAdd(vdx.v / 2.0, m.vzadd0);
            T vzadde = za.y < 1e-12 ? T{} : ad::chain(vdx, za.y, za.dy / 2.0);
            const T vdsez = vdx + 2.0 * vzadde;
            const T fvg = 1.0 + b.rdvg11 * (1.0 - (vgx + vzadde) / (m.rdvg12 + 1e-50));
            const T fvb = sz(1.0 - b.rdvb * (vbx + vzadde), 1.0000000000000002e-06);
            auto limited = [&](const T& r0) {
                // The gate factor can raise the resistance from r0 to at most about (1 + rdvg11) *
                // r0; the body factor multiplies the result afterwards.
                return fvb * su(sl(fvg * r0, r0, 1e-4), (1.0 + b.rdvg11) * r0, 5.000000000000001e-07);
            };
            // The bias dependence always applies to the drain's lane, which is hi in forward and
            // lo in reverse operation. The source's lane gets it only when cosym is 1.
            if (wb == 1.0 || m.cosym == 1.0) hi = limited(r_hi + rdvd_hi * vdsez);
            if (wa == 1.0 || m.cosym == 1.0) lo = limited(T::cst(r_lo + rdvd_lo * 2.0 * m.vzadd0));
        }
    }
    const double w = in.weff_ld * in.nf;
    const T bl = wb * in.rd_sheet + wa * in.rs_sheet + hi / w;
    const T al = wa * in.rd_sheet + wb * in.rs_sheet + lo / w;
    // The drain's lane is B when the drain is the high side.
    r.rd = (wb > 0.0 ? bl : al) / in.m;
    r.rs = (wb > 0.0 ? al : bl) / in.m;
    // The noise conductances are taken before the floor below, so that the substitute value of
    // 1e-4 does not enter them.
    if (on && m.cothrml != 0.0) {
        if (r.rd.v > 0.0) r.gd_noise = 1.0 / r.rd.v;
        if (r.rs.v > 0.0) r.gs_noise = 1.0 / r.rs.v;
    }
    // Switched off, or below 1e-4, a resistance becomes the constant 1e-4 without derivatives. The
    // results are therefore never zero and can be inverted.
    if (!(on && r.rd.v >= 1e-4)) r.rd = T::cst(1e-4);
    if (!(on && r.rs.v >= 1e-4)) r.rs = T::cst(1e-4);
    return r;
}

// The template body is visible only here, so the three-derivative version has to be instantiated
// for callers elsewhere to link.
template SeriesR<3> series_resistances<3>(const Model&, const Binning&, const Inst&, ad::Dual<3>, ad::Dual<3>,
                                          ad::Dual<3>);

}  // namespace ostrel_sim::devices::hisimhv::eval
