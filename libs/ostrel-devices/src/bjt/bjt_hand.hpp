// The Gummel-Poon evaluation with hand-derived slopes, inline so that the
// load takes it in without a call. It follows eval_lanes (bjt_model.cpp)
// line by line and keeps its order of operations: a slope the dual numbers
// would carry as an exact zero is left out, which changes no bit of the
// others, so the two forms agree exactly and the simulation does not
// depend on which one ran.
#pragma once

#include <cmath>

#include "bjt/bjt_model.hpp"

namespace ostrel_sim::devices::bjt::hand {

// a (exp(v / nvt) - 1) with the exponent capped at 700; inv is 1 / nvt.
inline V1 junction_current(double a, double v, double nvt, double inv) {
    const double x = v / nvt;
    if (!(x <= 700.0)) return {a * (std::exp(700.0) - 1.0), 0.0};
    const double e = std::exp(x);
    return {a * (e - 1.0), e * inv * a};
}

// x^p for a constant p, zero slope at x = 0 unless p = 1 (as ad::powf).
inline V1 power(double x, double dx, double p) {
    const double f = std::pow(x, p);
    if (x == 0.0) return {f, (p == 1.0 ? 1.0 : 0.0) * dx};
    return {f, p * f / x * dx};
}

// sqrt(1 + gamma exp(v / vt)), the carrier factor of the epitaxial region.
inline V1 epi_factor(double v, double vt, double gamma) {
    const double x = v / vt;
    double e = std::exp(700.0), de = 0.0;
    if (x <= 700.0) {
        e = std::exp(x);
        de = e * (1.0 / vt);
    }
    const double s = std::sqrt(gamma * e + 1.0);
    return {s, 0.5 / s * (de * gamma)};
}

// The substrate depletion charge on a control whose slope is ds (as qz in
// bjt_model.cpp).
inline V1 substrate_charge(double v, double ds, double cj, double vj, double m) {
    if (m == 0.0 || cj == 0.0) return {v * cj, ds * cj};
    if (v < 0.0) {
        const double w = v / vj, dw = 1.0 / vj * ds;
        const double u = 1.0 - w, du = -1.0 * dw;
        if (std::fabs(m - 1.0) < 1e-12) {
            const double k = -cj * vj;
            return {std::log(u) * k, 1.0 / u * du * k};
        }
        const V1 p = power(u, du, 1.0 - m);
        const double k = cj * vj;
        const double a = (1.0 - p.v) * k, da = -1.0 * p.d * k;
        return {a / (1.0 - m), 1.0 / (1.0 - m) * da};
    }
    const double a = v * cj, da = ds * cj;
    const double c = 1.0 / (2.0 * vj);
    const double b = v * m / (2.0 * vj) + 1.0, db = c * (ds * m);
    return {a * b, da * b + a * db};
}

// a / b on (vbe, vbc), as the dual quotient forms it.
inline V2 quotient(const V2& a, const V2& b) {
    const double k = 1.0 / b.v;
    V2 r;
    r.v = a.v * k;
    r.be = (a.be - r.v * b.be) * k;
    r.bc = (a.bc - r.v * b.bc) * k;
    return r;
}

inline V2 product(const V2& a, const V2& b) {
    return {a.v * b.v, a.be * b.v + a.v * b.be, a.bc * b.v + a.v * b.bc};
}

// Whether the record lacks the leakage currents, the high-injection knees,
// breakdown, excess phase and the transit time's bias terms, and is
// vertical: the lean evaluation leaves all of these out.
inline bool lean_record(const BjtCore& core) {
    const BjtModel& m = core.model;
    const TempValues& o = core.t;
    return !(o.ise > 0.0) && !(o.isc > 0.0) && o.iikf == 0.0 && o.iikr == 0.0 && !std::isfinite(m.bvbe) &&
           !(std::isfinite(o.bvcbo) && o.bvcbo > 0.0) && m.xtf == 0.0 && m.ptf == 0.0 && !core.lateral &&
           !core.lateral_by_subs;
}

// The evaluation. Plain: the record has no substrate junction or current,
// epitaxial region, or outer base-collector charge (the plain records of
// the compact load), and their quantities are left at zero or worked out
// as the zero-capacitance forms give them. Lean: the record is lean
// (lean_record), and the terms it lacks are left out of the code.
template <bool Plain, bool Lean = false>
[[gnu::always_inline]] inline BjtHand eval(const BjtCore& core, const std::array<double, NCTL>& ctl,
                                           const ExcessPhase& xp, double gmin) {
    const BjtModel& m = core.model;
    const TempValues& o = core.t;
    const HandConsts& c = core.hc;
    const double vt = o.vt;
    const double vbe = ctl[VBE], vbc = ctl[VBC];
    BjtHand r;

    const V1 cbe = junction_current(o.ibe, vbe, c.nvt_f, c.inv_f);
    const V1 cbc = junction_current(o.ibc, vbc, c.nvt_r, c.inv_r);
    // The depletion charges early, while few values live across their
    // library calls.
    const V1 dbe = core.jbe.charge(vbe);
    const V1 dbc = core.jbc.charge(vbc);
    const V1 cben = !Lean && o.ise > 0.0 ? junction_current(o.ise, vbe, c.nvt_e, c.inv_e) : V1{};
    const V1 cbcn = !Lean && o.isc > 0.0 ? junction_current(o.isc, vbc, c.nvt_c, c.inv_c) : V1{};

    // Base charge: Early effect, then high injection.
    const double iva = o.ivaf, ivr = o.ivar;
    const double den = 1.0 - vbc * iva - vbe * ivr;
    const double q1v = 1.0 / den, kq = -q1v / den;
    V2 qb{q1v, kq * -ivr, kq * -iva};
    const double pf = o.iikf, pr = o.iikr;
    if (!Lean && (pf != 0.0 || pr != 0.0)) {
        double u = 4.0 * (cbe.v * pf + cbc.v * pr) + 1.0, ube = 4.0 * (cbe.d * pf), ubc = 4.0 * (cbc.d * pr);
        if (!(u >= 1e-30)) u = 1e-30, ube = 0.0, ubc = 0.0;
        const double f = std::pow(u, m.nk);
        const double k = m.nk * f / u;  // u > 0 after the clamp
        const V2 s{f + 1.0, k * ube, k * ubc};
        const V2 p = product(qb, s);
        qb = {p.v / 2.0, 1.0 / 2.0 * p.be, 1.0 / 2.0 * p.bc};
    }

    const bool active = !Lean && xp.active;
    const V1 cex = active ? V1{cbe.v * xp.weight, cbe.d * xp.weight} : cbe;
    const double cc = active ? xp.carry : 0.0;
    const V2 itr = quotient({cex.v - cbc.v, cex.d, -cbc.d}, qb);
    const double rbr = c.rbr;
    V2 ic{itr.v - cbc.v / o.br - cbcn.v - vbc * gmin + cc, itr.be, itr.bc - rbr * cbc.d - cbcn.d - gmin};
    V2 ib{cbe.v / o.bf + cben.v + cbc.v / o.br + cbcn.v + (vbe + vbc) * gmin, c.rbf * cbe.d + cben.d + gmin,
          rbr * cbc.d + cbcn.d + gmin};
    r.excess_active = active;
    r.excess_state = cex.v * (1.0 / qb.v) + cc;

    if (!Lean && std::isfinite(m.bvbe)) {
        const double nvt = m.nbvbe * vt;
        const double x = -(vbe + m.bvbe) / nvt;
        double e = std::exp(700.0), de = 0.0;
        if (x <= 700.0) {
            e = std::exp(x);
            de = e * (1.0 / nvt * -1.0);
        }
        ib.v -= e * o.ibvbe;
        ib.be -= de * o.ibvbe;
    }
    const double ibr = ib.v;

    if (!Lean && std::isfinite(o.bvcbo) && o.bvcbo > 0.0 && vbc < 0.0) {
        double x = -vbc / o.bvcbo, dx = 1.0 / o.bvcbo * -1.0;
        if (!(x <= 0.9999999)) x = 0.9999999, dx = 0.0;
        const V1 xn = power(x, dx, m.nbvcbo);
        const double d = 1.0 - xn.v, dd = -1.0 * xn.d;
        const double k = 1.0 / d;
        const double qv = xn.v * k, qd = (xn.d - qv * dd) * k;
        const V2 iav{itr.v * qv, itr.be * qv, itr.bc * qv + itr.v * qd};
        ic = {ic.v + iav.v, ic.be + iav.be, ic.bc + iav.bc};
        ib = {ib.v - iav.v, ib.be - iav.be, ib.bc - iav.bc};
    }
    r.ic = ic;
    r.ib = ib;

    const double gx = base_conductance(o, ibr, qb.v);
    r.gx = gx;

    // Quasi-saturation: the epitaxial collector between Ci and Cp.
    V1 qepi_bc, qepi_bn;
    if (!Plain && o.rco > 0.0) {
        const double vbn = ctl[VBN];
        const V1 kbc = epi_factor(vbc, vt, o.gamma), kbn = epi_factor(vbn, vt, o.gamma);
        const double nv = kbc.v + 1.0, dv = kbn.v + 1.0;
        const double k = 1.0 / dv;
        const double qv = nv * k, qbc = kbc.d * k, qbn = -(qv * kbn.d) * k;
        const double lv = std::log(qv), lk = 1.0 / qv;
        const double av = (kbc.v - kbn.v - lv) * vt + vbc - vbn;
        const double abc = (kbc.d - lk * qbc) * vt + 1.0, abn = (-kbn.d - lk * qbn) * vt - 1.0;
        double bv = vbc - vbn, bbc = 1.0, bbn = -1.0;
        if (bv < 0.0) bv = -bv, bbc = -1.0, bbn = 1.0;
        const double ivo = 1.0 / o.vo;
        const double cv = (bv / o.vo + 1.0) * o.rco, cbc2 = ivo * bbc * o.rco, cbn2 = ivo * bbn * o.rco;
        const double ki = 1.0 / cv;
        r.iepi = av * ki;
        r.iepi_bc = (abc - r.iepi * cbc2) * ki;
        r.iepi_bn = (abn - r.iepi * cbn2) * ki;
        if (o.qco > 0.0) {
            qepi_bc = {(kbc.v - 1.0 - o.gamma / 2.0) * o.qco, kbc.d * o.qco};
            qepi_bn = {(kbn.v - 1.0 - o.gamma / 2.0) * o.qco, kbn.d * o.qco};
        }
    }

    const double s = !Lean && core.lateral ? -1.0 : 1.0;
    const double vs = ctl[VSR] * s;
    if (!Plain && (o.cjs > 0.0 || o.iss > 0.0)) {
        const V1 e = junction_current(1.0, vs, c.nvt_s, c.inv_s);
        // e is exp - 1 with the slope of the exponential through vs.
        const double ev = e.v * o.iss, ed = e.d * s * o.iss;
        r.isub = {(ev + vs * gmin) * s, (ed + s * gmin) * s};
    }

    r.grc = c.grc;
    r.gre = c.gre;
    r.irc = ctl[VRC] * r.grc;
    r.ire = ctl[VRE] * r.gre;
    r.irb = gx * ctl[VRB];

    V2 qf;
    if (vbe > 0.0 && c.tf != 0.0) {
        V2 argtf;
        if (!Lean && m.xtf != 0.0) {
            argtf = {m.xtf, 0.0, 0.0};
            if (std::isfinite(m.vtf) && m.vtf != 0.0) {
                const double k = 1.44 * m.vtf;
                const double x = vbc / k;
                double e = std::exp(700.0), de = 0.0;
                if (x <= 700.0) {
                    e = std::exp(x);
                    de = e * (1.0 / k);
                }
                argtf = {m.xtf * e, 0.0, m.xtf * de};
            }
            if (o.itf != 0.0) {
                const V2 f = quotient({cbe.v, cbe.d, 0.0}, {cbe.v + o.itf, cbe.d, 0.0});
                argtf = product(argtf, f);
                argtf = product(argtf, f);
            }
        }
        const V2 t1{cbe.v * c.tf, cbe.d * c.tf, 0.0};
        qf = quotient(product(t1, {argtf.v + 1.0, argtf.be, argtf.bc}), qb);
    }
    r.qbe = {qf.v + dbe.v, qf.be + dbe.d, qf.bc};
    r.qbc = {qepi_bc.v + cbc.v * c.tr + dbc.v, qepi_bc.d + cbc.d * c.tr + dbc.d};
    if constexpr (Plain) {
        // Without substrate capacitance both substrate charges are zeros
        // that take the sign of their voltage.
        const double cj = c.cjs_in;
        r.qsr = {vs * cj * s, s * cj * s};
        if (Lean || !core.lateral_by_subs) {
            const double v = ctl[VSO] * s, cjo = c.cjs_out;
            r.qso = {v * cjo * s, s * cjo * s};
        }
    } else {
        r.qbx = core.jbx.charge(ctl[VBX]);
        r.qbcx = core.jbcx.charge(ctl[VBCX]);
        r.qbn = qepi_bn;
        const V1 qsr = substrate_charge(vs, s, c.cjs_in, o.vjs, m.mjs);
        r.qsr = {qsr.v * s, qsr.d * s};
        if (!core.lateral_by_subs) {
            const V1 q = substrate_charge(ctl[VSO] * s, s, c.cjs_out, o.vjs, m.mjs);
            r.qso = {q.v * s, q.d * s};
        }
    }
    return r;
}

}  // namespace ostrel_sim::devices::bjt::hand
