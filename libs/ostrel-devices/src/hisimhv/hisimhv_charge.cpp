// The HiSIM-HV charges: the intrinsic channel charges split between the
// terminals, the charges of the two gate-overlap regions (each solved as a
// MOS capacitor on the extension), the lateral-field charge and the
// junction depletion charges.
#include <algorithm>
#include <cmath>

#include "hisimhv/hisimhv_eval.hpp"
#include "hisimhv/hisimhv_util.hpp"

namespace ostrel_sim::devices::hisimhv::eval {

namespace {

constexpr double C_ESI = 1.034943e-10;
constexpr double EPS = 2.220446049250313e-15;
constexpr double LARGE_ARG = 230.25850929940458;

D cst(double v) { return D::cst(v); }

// The constants of one overlap side.
struct OvSide {
    double cnst0 = 0.0, ps0ldinib = 0.0, nover = 0.0;
};

// The charge per area on the extension under the gate overlap at the gate
// bias vg and the body bias vbx of the side. The lanes are whatever vg,
// vbsi and vbx carry.
D overlap(const Model& m, const Binning& b, const Inst& in, const Conditioned& c, const OvSide& s, const D& vg,
          const D& vbsi, const D& vbx) {
    const double beta = in.beta, beta_inv = in.beta_inv, beta2 = in.beta2, cox0 = c.cox0;
    D vbx_cl = vbx;
    if (vbx.v > c.vbs_bnd) {
        const Fn2 y = Fn_SUPoly4m(vbx.v - c.vbs_bnd, c.vbs_max - c.vbs_bnd);
        vbx_cl = ad::chain(vbx, c.vbs_bnd + y.y, y.dy);
    }
    const D vgb = vg - vbsi;
    const D vgp = b.vfbover - vgb;
    const double fac1 = s.cnst0 * c.cox0_inv, fac1p2 = fac1 * fac1;
    const double pb2over = 2.0 / beta * std::log(s.nover / in.nin);
    if (vbx_cl.v > vgp.v) {
        // Accumulation of the extension: the closed form of the channel's.
        const double ty = (1.0 / (beta * s.cnst0)) * cox0;
        const D tx = beta * (vgp - vbx_cl);
        const double ac41 = 2.0 + 4.242640687119285 * ty;
        const double ac4 = 8.0 * ac41 * ac41 * ac41;
        const D ac31 = 9.899494936611664 - 9.0 * ty * (tx - 2.0);
        const D ac2 = ad::sqrt(ac31 * ac31 + ac4);
        const D acd = ad::powf(ac2 - 9.899494936611664 + 9.0 * ty * (tx - 2.0), 0.3333333333333333);
        const D acn = 1.414213562373095 * acd * acd + 2.0 * acd + (-5.65685424949238 - 12.0 * ty);
        const D x = beta_inv * (acn / acd);
        const double lim = in.eg - pb2over;
        const D xl = x / lim;
        const D ps = vbx_cl + x / ad::sqrt(1.0 + xl * xl);
        return cox0 * (vgp - ps);
    }
    const D y0 = vgp - vbx_cl;
    if (m.coqovsm != 1.0) {
        // Depletion in three passes, a cubic below chi 3, an inversion
        // ceiling.
        D z, e = cst(0.049787068367863944);
        for (int k = 0; k < 3; ++k) {
            D tt = 1.0 + 4.0 * (beta * y0 - 1.0 + e) / (beta2 * fac1p2);
            if (!(tt.v > EPS)) tt = cst(EPS);
            z = (beta * fac1p2 / 2.0) * (1.0 - ad::sqrt(tt)) + y0;
            e = ad::exp(-beta * z);
        }
        if (beta * z.v < 3.0) {
            const double a = 1.0 / (beta * fac1) + 0.7071067;
            const D q = -1.0 * y0 / (fac1 * 0.0187736) + a * 0.1047839 / 0.0005286720854400001 - 51.51897545223946;
            const double p = (a * 0.028160400000000002 - 0.01097966569921) / 0.0007930081281600001;
            const D dd = ad::sqrt(p * p * p + q * q);
            const D w = ad::powf(dd - q, 0.3333333333333333) - ad::powf(dd + q, 0.3333333333333333) +
                        3.720966321501115;
            z = w * beta_inv;
        }
        if (m.coqovsm > 0.0) {
            // ln(1 + a2^2 / (beta2 fac1p2 rn^2 e^(beta vbx))) as ln(1 + e^u):
            // the exponential of a body bias many volts below the
            // extension's would overflow the quotient.
            const double rn = in.nin / s.nover;
            const D a2 = beta * (y0 + 0.5);
            const D u = ad::ln(a2 * a2 / (beta2 * fac1p2 * rn * rn)) - beta * vbx_cl;
            const D lnt = u.v > 0.0 ? u + ad::ln(1.0 + ad::exp(-1.0 * u)) : ad::ln(1.0 + ad::exp(u));
            z = su(beta * z, lnt, 0.08) / beta;
        }
        return cox0 * (vgp - (vbx_cl + z));
    }

    // The full solution: an analytical start, then Newton on doubles.
    double ps0 = 0.0;
    {
        const double tt = std::max(1.0 + 4.0 * (beta * y0.v - 1.0) / (beta2 * fac1p2), EPS);
        ps0 = vgp.v + (beta * fac1p2 / 2.0) * (1.0 - std::sqrt(tt));
    }
    if (!(beta * (ps0 - vbx_cl.v) < 3.0)) {
        const double vth = 2.0 * b.vfbover + pb2over +
                           c.cox0_inv * std::sqrt(Fn_SZ(pb2over - vbx_cl.v, 0.001).y * s.nover * 3.2043836e-19 *
                                                  1.034943e-10);
        if (vth < -vgb.v) {
            const double l = std::log(s.ps0ldinib * vgp.v * vgp.v + 1e-50) / (2.0 / vgp.v + beta);
            ps0 = Fn_SU(ps0, l, 0.0008).y;
        }
    } else {
        const double t1 = 1.0 / (beta * 0.013094570021973102 * fac1);
        const double t2 = 3.0 * t1 + 81.0;
        const double t3 = 27.0 * t1 * y0.v * beta;
        const double t4 = (1458.0 - 81.0 * (t1 + 54.0)) + t3;
        const double t6 = (-2916.0 - 81.0 * t1) + t3;
        const double t5 = std::pow(std::sqrt(4.0 * t2 * t2 * t2 + t4 * t4) + t6, 0.3333333333333333);
        ps0 = (0.26456684199469993 * t5 + (-1.259921049894873 * t2) / (3.0 * t5) + 3.0) * beta_inv + vbx_cl.v;
    }
    const double vcl = vbx_cl.v;
    double ps = std::max(vcl + 5e-13, ps0);
    const double e0 = std::exp(beta * vcl), rr = (in.nin / s.nover) * (in.nin / s.nover), cc = e0 * rr;
    bool conv = false;
    double df = -1.0, ps_eval = ps;
    for (int pass = 0; pass < 41; ++pass) {
        const double chi = beta * (ps - vcl);
        double fs02 = 0.0, fs02p = 0.0;
        if (chi < 5.0) {
            const double fi = poly_fi(chi);
            const double fip =
                chi * chi * (0.8907946456731299 + chi * (-0.28214617136039044 + chi * 5.0 * 0.006115288895133179));
            const double fs01 = cc * fi * fi, fs01p = 2.0 * beta * cc * fi * fip;
            const double fb = poly_fb(chi);
            const double fbp =
                0.707106781186548 +
                chi * (-0.235702260395516 +
                       chi * (0.053640151901649905 + chi * (-0.00654920651116764 + chi * 5.0 * 6.36964918866352e-05)));
            fs02 = std::sqrt(fb * fb + fs01 + 1e-50);
            fs02p = (2.0 * beta * fbp * fb + fs01p) / (2.0 * fs02);
        } else {
            double fs01 = 0.0, fs01p = 0.0;
            if (chi < LARGE_ARG) {
                const double e = std::exp(chi);
                fs01 = cc * (e - 1.0);
                fs01p = beta * cc * e;
            } else {
                const double e = std::exp(beta * ps);
                fs01 = rr * (e - e0);
                fs01p = rr * beta * e;
            }
            fs02 = std::sqrt(chi - 1.0 + fs01);
            fs02p = 0.5 * (beta + fs01p) / fs02;
        }
        df = -1.0 - fac1 * fs02p;
        ps_eval = ps;
        if (conv) break;
        const double f = (vgp.v - ps) - fac1 * fs02;
        double dps = -f / df;
        const double dplim = 0.05 * (std::max(1.0, std::fabs(ps)) + 1.0);
        if (std::fabs(dps) > dplim) dps = dps < 0.0 || std::isnan(dps) ? -dplim : dplim;
        if (std::fabs(f) <= 1e-8 && std::fabs(dps) <= 1e-12) conv = true;
        ps = std::max(vcl + 5e-13, ps + dps);
    }
    // The terms at a fixed potential, on duals.
    struct Terms {
        D chi, fs01, fs02, fb;
    };
    // The exponential of the clamped body bias is e0 of the iteration.
    const D ee0 = ad::chain(beta * vbx_cl, e0, e0);
    auto terms = [&](const D& p) {
        Terms t;
        t.chi = beta * (p - vbx_cl);
        if (t.chi.v < 5.0) {
            const D fi = poly_fi(t.chi);
            t.fs01 = rr * ee0 * fi * fi;
            t.fb = poly_fb(t.chi);
            t.fs02 = ad::sqrt(t.fb * t.fb + t.fs01 + 1e-50);
        } else {
            if (t.chi.v < LARGE_ARG)
                t.fs01 = rr * ee0 * (ad::exp(t.chi) - 1.0);
            else
                t.fs01 = rr * (ad::exp(beta * p) - ee0);
            t.fs02 = ad::sqrt(t.chi - 1.0 + t.fs01);
        }
        return t;
    };
    D psd = cst(ps);
    {
        const Terms fixed = terms(cst(ps_eval));
        const D f = (vgp - ps_eval) - fac1 * fixed.fs02;
        for (std::size_t k = 0; k < psd.d.size(); ++k) psd.d[k] = -f.d[k] / df;
    }
    const Terms at = terms(psd);
    const D xi = at.chi.v >= 5.0 ? ad::sqrt(at.chi - 1.0) : at.fb + EPS;
    D qi = s.cnst0 * at.fs01 / (at.fs02 + xi);
    if (!(c.cox_inv.v * qi.v > 1e-12)) qi = D{};
    return s.cnst0 * xi + qi;
}

// What one overlap side contributes.
struct OvOut {
    D q, q_ext, q_cst;
    double cov_lin = 0.0;
};

}  // namespace

Charges charges(const Model& m, const ModelMks& mks, const Binning& b, const Inst& in, const Biases& v,
                const Conditioned& c, const Surface& sf, double mode, const D& ext_vdse, const D& ext_vgse,
                const D& ext_vbsi) {
    Charges r;
    const double w = in.weffcv_nf, mult = in.m;
    // The channel: inversion charge split by qdrat, the bulk charge.
    const D qi = -w * in.leff * sf.qiu;
    const D qb = -w * in.leff * sf.qbu;
    r.qi = mult * qi;
    r.qbt = mult * qb;
    // With non-quasi-static charges the channel's share reaches the
    // terminals through the relaxing charges; only the overlaps stay here.
    if (m.conqs == 0.0) {
        r.qg = -mult * (qb + qi);
        r.qd = mult * sf.qdrat * qi;
        r.qb = mult * qb;
    }
    if (m.coadov != 1.0) return r;

    const bool rev = mode != 1.0;
    const double cox0 = c.cox0;
    // Per side, the parameters of the physical terminal it stands for.
    auto side = [&](bool source_side) {
        const bool src = source_side != rev;  // the source's parameters
        const double cov = src ? m.coovlps : m.coovlp;
        const double lov = src ? in.lovers : in.loverld;
        const double nov = src ? b.novers : b.nover;
        const double cgo = src ? b.cgso : b.cgdo;
        const bool given = src ? m.given.cgso : m.given.cgdo;
        const OvSide os{src ? in.cnst0overs : in.cnst0over, src ? in.ps0ldinibs : in.ps0ldinib, nov};
        OvOut s;
        if (cov == 0.0) {
            s.cov_lin = given ? -cgo * w : -cox0 * w * lov;
            return s;
        }
        s.cov_lin = given ? -cgo * w : 0.0;
        if (lov > 0.0 && nov == 0.0) {
            const D vgx = source_side ? v.vgsi : v.vgsi - v.vdsi;
            const D px = source_side ? sf.ps0 : sf.psl - v.vdsi;
            const double k = mks.ovslp * cox0 * w;
            s.q_cst = lov * cox0 * w * vgx - (1.2 - px) * k * (m.ovmag + vgx);
            return s;
        }
        if (!(lov > 0.0 && nov >= 0.0)) return s;
        const double w1 = (1.0 - b.cvdsover) * lov * w;
        s.q = w1 * overlap(m, b, in, c, os, v.vgsi, v.vbsi, source_side ? v.vbsi : v.vbsi - v.vdsi);
        if (b.cvdsover != 0.0) {
            const double w2 = b.cvdsover * lov * w;
            s.q_ext = w2 * overlap(m, b, in, c, os, ext_vgse, ext_vbsi, source_side ? ext_vbsi : ext_vbsi - ext_vdse);
        }
        return s;
    };
    const OvOut ss = side(true);
    const OvOut sd = side(false);

    // The lateral-field charge.
    D qy;
    if (m.xqy != 0.0) {
        D ey;
        if (!sf.noqi && sf.idd.v >= 1e-15) ey = in.beta_inv * sf.idd / (sf.qn0 * in.leff);
        const D pslk = (ey * in.leff + sf.ps0) * (1.0 - b.clm1) + (sf.ps0 + v.vdsi) * b.clm1;
        qy = -1.0 * ((sf.ps0 + v.vdsi) - pslk) / m.xqy * C_ESI * w * 1.3 * in.wdplp;
    }
    if (m.xqy1 != 0.0) qy = qy + in.cqyb0 * v.vbsi;

    const D gb = b.cgbo * in.lgate * (v.vgsi - v.vbsi);
    r.qg = r.qg + mult * (ss.q_cst + sd.q_cst - ss.q - sd.q + qy + gb);
    // The whole charge of an overlap region, its depletion part included,
    // sits on the extension's own terminal (the source holds minus the
    // sum); handing the depletion part to the bulk leaves a drain swing
    // without its charge and the peer's capacitances behind.
    r.qd = r.qd + mult * (sd.q - sd.q_cst - qy);
    r.qb = r.qb - mult * gb;
    r.qdext = mult * (sd.q_ext + (ext_vgse - ext_vdse) * (sd.cov_lin - in.cfrng));
    r.qsext = mult * (ss.q_ext + ext_vgse * (ss.cov_lin - in.cfrng));
    return r;
}

JunctionCharge junction_charge(const Model& m, const Inst& in, Side side, double v, double ttemp) {
    const bool drain = side == Side::Drain;
    const double dt = ttemp - m.ktnom;
    const double area = drain ? in.ad : in.as, perim = drain ? in.pd : in.ps;
    const double tb = drain ? m.tcjbd : m.tcjbs, tsw = drain ? m.tcjbdsw : m.tcjbssw,
                 tswg = drain ? m.tcjbdswg : m.tcjbsswg;
    const double czb = m.cj * area * (1.0 + tb * dt);
    double czsw = 0.0, czswg = 0.0;
    if (perim > in.weff_nf) {
        czsw = m.cjsw * (perim - in.weff_nf) * (1.0 + tsw * dt);
        czswg = m.cjswg * in.weff_nf * (1.0 + tswg * dt);
    } else {
        czswg = m.cjswg * perim * (1.0 + tswg * dt);
    }
    JunctionCharge r;
    if (v == 0.0) {
        r.cap = czb + czsw + czswg;
    } else if (v < 0.0) {
        const struct {
            double cz, mj, pb;
        } comp[3] = {{czb, m.mj, m.pb}, {czsw, m.mjsw, m.pbsw}, {czswg, m.mjswg, m.pbswg}};
        // The two sidewalls mostly share their grading and potential: one
        // power serves both then.
        double last_arg = 0.0, last_mj = 0.0, last_sarg = 0.0;
        bool have = false;
        for (const auto& k : comp) {
            if (!(k.cz > 0.0)) continue;
            const double arg = 1.0 - v / k.pb;
            double sarg;
            if (have && arg == last_arg && k.mj == last_mj) {
                sarg = last_sarg;
            } else {
                sarg = k.mj == 0.5 ? 1.0 / std::sqrt(arg) : Fn_Pow(arg, -k.mj);
                last_arg = arg;
                last_mj = k.mj;
                last_sarg = sarg;
                have = true;
            }
            r.q += k.pb * k.cz * (1.0 - arg * sarg) / (1.0 - k.mj);
            r.cap += k.cz * sarg;
        }
    } else {
        const double t1 = czb + czsw + czswg;
        const double t2 = czb * m.mj / m.pb + czsw * m.mjsw / m.pbsw + czswg * m.mjswg / m.pbswg;
        r.q = v * (t1 + v * 0.5 * t2);
        r.cap = t1 + v * t2;
    }
    r.q *= in.m;
    r.cap *= in.m;
    return r;
}

}  // namespace ostrel_sim::devices::hisimhv::eval
