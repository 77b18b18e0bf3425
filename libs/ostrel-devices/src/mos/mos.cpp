#include "mos/mos.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "ostrel_device_api/junction.hpp"
#include "mos/mos_charge.hpp"
#include "mos/mos_eq.hpp"
#include "ostrel_device_api/semi.hpp"
#include "mos/mos_params.hpp"

namespace ostrel_sim::devices::mos {

namespace {

// Positions in Mos::H. The charge block is row-major over g', d', s', b'.
constexpr std::size_t kQ = 0, kRg = 16, kRb = 20, kSh = 24, kMain = 28;
enum Main : std::size_t {
    DD = 0, GPGP, SS, BPBP, DPDP, SPSP, DDP, GPBP, GPDP, GPSP, SSP,
    BPDP, BPSP, DPSP, DPD, BPGP, DPGP, SPGP, SPS, DPBP, SPBP, SPDP
};
// Charge rows and columns.
enum Term : std::size_t { TG = 0, TD = 1, TS = 2, TB = 3 };

// Conductance of a resistor scaled by the multiplier; nothing for values
// that are zero, negative or not finite.
double gr(double m, double r) { return r > 0.0 && std::isfinite(r) ? m / r : 0.0; }

struct JunctionDc {
    double g = 0.0, i = 0.0;
};

// Bulk junction current (with its gmin part) and conductance (without).
JunctionDc bulk_junction(double v, double is, double nvt, double gmin, bool linear_reverse) {
    if (linear_reverse && v <= 0.0) {
        const double g = is / nvt;
        return {g, gmin * v + g * v};
    }
    const double e = std::exp(std::min(v / nvt, 700.0));
    return {is * e / nvt, gmin * v + is * (e - 1.0)};
}

// One bulk junction's current (with its gmin part), conductance (without),
// charge and capacitance (with gmin's share of the transit time), from the
// memo when v and gmin repeat to the bit. The evaluation itself stays out of
// line: the memo answers most of the calls.
[[gnu::noinline]] const JunctionPoint& junction_eval(JunctionMemo& memo, double v, double is, double nvt, double gmin,
                                                    bool linear_reverse, const MModel& p, double cz, double cz_side,
                                                    double tpb) {
    const JunctionDc dc = bulk_junction(v, is, nvt, gmin, linear_reverse);
    const auto q = mos_charge::junction_charge(v, dc.i, dc.g + gmin, p.tt, cz, cz_side, tpb, p.mj, p.mjsw, p.fc);
    const std::uint64_t gbits = std::bit_cast<std::uint64_t>(gmin);
    if (memo.gmin != gbits) {
        memo = {};
        memo.gmin = gbits;
    }
    const std::size_t k = memo.next;
    memo.v[k] = std::bit_cast<std::uint64_t>(v);
    memo.at[k] = {dc.i, dc.g, q.q, q.c};
    memo.next = static_cast<std::uint8_t>((k + 1) % JunctionMemo::N);
    return memo.at[k];
}

[[gnu::always_inline]] inline const JunctionPoint& junction_at(JunctionMemo& memo, double v, double is, double nvt,
                                                               double gmin, bool linear_reverse, const MModel& p,
                                                               double cz, double cz_side, double tpb) {
    if (memo.gmin == std::bit_cast<std::uint64_t>(gmin)) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
        static_assert(JunctionMemo::N == 4);
        if (memo.v[0] == bits) return memo.at[0];
        if (memo.v[1] == bits) return memo.at[1];
        if (memo.v[2] == bits) return memo.at[2];
        if (memo.v[3] == bits) return memo.at[3];
    }
    return junction_eval(memo, v, is, nvt, gmin, linear_reverse, p, cz, cz_side, tpb);
}

// What every device of one load reads from the context, read once per call:
// through the context each state store would force the integration
// coefficients and the vectors to be read again.
struct LoadEnv : ctx::ChargeIntegrator {
    const double* x;
    double* values;
    double* rhs;
    const double* prev;  // the last load's states
    double gmin;
    bool init;

    explicit LoadEnv(LoadCtx& ctx)
        : ChargeIntegrator(ctx), x(ctx.x.data()), values(ctx.values.data()), rhs(ctx.rhs.data()),
          prev(ctx.states.previous()), gmin(ctx.params.gmin), init(ctx.mode == ctx::InitMode::FromScratch) {}

    // The five charges from state slot s on (charges at s, s + 2, ...,
    // currents after each).
    [[gnu::always_inline]] double integrate5(std::size_t s) const { return integrate_run(s, 5); }
};

// The charge make-up of an instance: which charges it integrates and which
// lanes of the charge block can be other than zero.
enum class Kind : std::uint8_t {
    Overlap,  // levels 1-3 without oxide charge: overlap capacitances only
    Channel,  // levels 1-3 with the charge-conserving channel charges
    Meyer,    // level 6
};

// Mos::overlap_lanes: the charge-block lanes an overlap-only instance fills.
constexpr unsigned kLaneGd = 1, kLaneGb = 2, kLaneG = 4, kLanesAll = 7;

Kind kind_of(const Mos& d) {
    if (d.model.level == Level::L6) return Kind::Meyer;
    return d.cox_total > 0.0 ? Kind::Channel : Kind::Overlap;
}

// Which of an instance's four inner nodes are ground, when the load can
// know it at compile time: none (a p-type between rails), or the source and
// bulk only (an n-type on ground). Mos::ground holds it; any other make-up
// reads the live mask at every stamp.
enum class Ground : std::uint8_t { Mixed, None, SourceBulk };

Ground ground_of(const Mos& d) {
    const std::size_t dp = d.inodes[0], sp = d.inodes[1], gp = d.inodes[2], bp = d.inodes[3];
    if (dp != 0 && sp != 0 && gp != 0 && bp != 0) return Ground::None;
    if (dp != 0 && gp != 0 && sp == 0 && bp == 0) return Ground::SourceBulk;
    return Ground::Mixed;
}

// Inner node roles of a stamp's row or column; Other is an outer node of a
// series resistance, whose ground the pattern does not tell.
enum Role : std::uint8_t { RD, RG, RS, RB, Other };

[[gnu::always_inline]] constexpr Role main_role(std::size_t k, bool col) {
    constexpr std::array<std::array<Role, 2>, 22> roles{{
        {Other, Other}, {RG, RG}, {Other, Other}, {RB, RB}, {RD, RD}, {RS, RS}, {Other, RD}, {RG, RB},
        {RG, RD},       {RG, RS}, {Other, RS},    {RB, RD}, {RB, RS}, {RD, RS}, {RD, Other}, {RB, RG},
        {RD, RG},       {RS, RG}, {RS, Other},    {RD, RB}, {RS, RB}, {RS, RD},
    }};
    return roles[k][col ? 1 : 0];
}

template <Ground G>
[[gnu::always_inline]] constexpr bool role_live(Role r) {
    if constexpr (G == Ground::None) return true;
    return r == RD || r == RG;
}

// 1 when the stamp at slot `at` is a real entry under pattern G, 0 when it
// is ground, -1 when the pattern does not tell.
template <Ground G>
[[gnu::always_inline]] constexpr int known_live(std::size_t at) {
    if constexpr (G == Ground::Mixed) return -1;
    Role r = Other, c = Other;
    if (at >= kMain && at < kMain + 22) {
        r = main_role(at - kMain, false);
        c = main_role(at - kMain, true);
    } else if (at < kRg) {
        constexpr std::array<Role, 4> t{RG, RD, RS, RB};  // TG, TD, TS, TB
        r = t[(at - kQ) / 4];
        c = t[(at - kQ) % 4];
    }
    if (r == Other || c == Other) return -1;
    return role_live<G>(r) && role_live<G>(c) ? 1 : 0;
}

void set_charge_op(MosOp& op, const ChargeCaps& caps) {
    const auto& c9 = caps.c;
    op.cgg = c9[0];
    op.cgd = c9[1];
    op.cgb = c9[2];
    op.cdg = c9[3];
    op.cdd = c9[4];
    op.cdb = c9[5];
    op.cbg = c9[6];
    op.cbd = c9[7];
    op.cbb = c9[8];
}

// The operating-point values that stay as set-up leaves them for an
// instance's charge make-up: below level 6 no Meyer capacitance, and without
// oxide charge the overlap block. Loads then leave them alone.
void set_fixed_op(Mos& d) {
    MosOp& op = d.op;
    const Kind k = kind_of(d);
    op.charge_mode = k != Kind::Meyer;
    if (k == Kind::Meyer) return;
    op.capgs = op.capgd = op.capgb = 0.0;
    if (k == Kind::Overlap) set_charge_op(op, d.overlap_caps);
}

// One device's load. A piece of a split load stamps through the context,
// which logs what another piece owns, and skips ground and structural zeros
// by the live mask; one thread adds in place, ground entries falling into
// the discarded sink at slot 0, and skips the structural zeros by the kind
// and the instance's make-up. Both add the same values in the same order.
template <bool Split, Kind K, Ground G = Ground::Mixed>
[[gnu::always_inline]] inline void load_dev(LoadCtx& ctx, const LoadEnv& env, Mos& d) {
    constexpr bool l6 = K == Kind::Meyer;
    const MModel& p = d.model;
    const double pol = p.polarity;
    const double gmin = env.gmin * d.m;
    const bool init = env.init;
    double* st = env.s0 + d.state;
    const double* s1 = env.s1 + d.state;
    const std::size_t dp = d.inodes[0], sp = d.inodes[1], gp = d.inodes[2], bp = d.inodes[3];
    const double* x = env.x;

    const double vbs_in = pol * (x[bp] - x[sp]);
    const double vgs_in = pol * (x[gp] - x[sp]);
    const double vds_in = pol * (x[dp] - x[sp]);
    double vbs = vbs_in, vgs = vgs_in, vds = vds_in;
    double cdhat = 0.0;
    if (init) {
        if (d.off) {
            vbs = vgs = vds = 0.0;
        } else if (!d.ic_vds && !d.ic_vgs && !d.ic_vbs) {
            vbs = -1.0;
            vgs = pol * d.tvto;
            vds = 0.0;
        } else {
            vds = pol * d.ic_vds.value_or(0.0);
            vgs = pol * d.ic_vgs.value_or(0.0);
            vbs = pol * d.ic_vbs.value_or(0.0);
        }
    } else {
        const double* pv = env.prev + d.state;
        const double vbs_o = pv[1], vgs_o = pv[2], vds_o = pv[3];
        const double vgd_o = vgs_o - vds_o, vbd_o = vbs_o - vds_o;
        double vgd = vgs - vds;
        if (vds_o >= 0.0) {
            vgs = junction::fetlim(vgs, vgs_o, d.von);
            vds = junction::limvds(vgs - vgd, vds_o);
            vgd = vgs - vds;
        } else {
            vgd = junction::fetlim(vgd, vgd_o, d.von);
            vds = -junction::limvds(-(vgs - vgd), -vds_o);
            vgs = vgd + vds;
        }
        bool limited;
        if (vds >= 0.0) {
            const auto r = junction::pnjlim(vbs, vbs_o, d.vt, d.vcrit);
            vbs = r.v;
            limited = r.limited;
        } else {
            const auto r = junction::pnjlim(vbs - vds, vbd_o, d.vt, d.vcrit);
            vbs = r.v + vds;
            limited = r.limited;
        }
        if (limited || std::abs(vgs - vgs_in) > 1e-9 || std::abs(vds - vds_in) > 1e-9 ||
            std::abs(vbs - vbs_in) > 1e-9)
            ++ctx.noncon;
        const double dvbs = vbs - vbs_o, dvgs = vgs - vgs_o, dvds = vds - vds_o;
        const double dvbd = (vbs - vds) - vbd_o, dvgd = (vgs - vds) - vgd_o;
        if (vds_o >= 0.0)
            cdhat = pv[6] - pv[10] * dvbd + pv[9] * dvbs + pv[7] * dvgs + pv[8] * dvds;
        else
            cdhat = pv[6] - (pv[10] - pv[9]) * dvbd - pv[7] * dvgd + pv[8] * dvds;
    }
    const double vbd = vbs - vds, vgd = vgs - vds, vgb = vgs - vbs;
    const bool rev = vds < 0.0;

    // The state and operating-point records are written as soon as each
    // value is known: nothing reads them back within the load, and values
    // held to the end would crowd the registers.
    MosOp& op = d.op;
    st[0] = vbd;
    st[1] = vbs;
    st[2] = vgs;
    st[3] = vds;
    st[15] = vgb;
    op.reverse = rev;
    op.vgs_ch = rev ? vgd : vgs;
    op.vds_ch = rev ? -vds : vds;

    const double nvt = p.n * d.vt;
    const JunctionPoint& jd = junction_at(d.jmemo[0], vbd, d.isd, nvt, gmin, l6, p, d.czbd, d.czbdsw, d.tpb);
    const JunctionPoint& js = junction_at(d.jmemo[1], vbs, d.iss, nvt, gmin, l6, p, d.czbs, d.czbssw, d.tpb);
    double cbs = js.i, cbd = jd.i;
    const double capbd = jd.c, capbs = js.c;
    st[4] = jd.i;
    st[5] = js.i;
    st[10] = jd.g + gmin;
    st[11] = js.g + gmin;
    st[16] = jd.q;
    st[18] = js.q;
    op.gbd = jd.g + gmin;
    op.gbs = js.g + gmin;
    op.capbd = capbd;
    op.capbs = capbs;

    const ChanOut ch = rev ? channel(d, vgd, -vds, vbd) : channel(d, vgs, vds, vbs);
    const double g0 = l6 ? 0.0 : gmin;
    const double cdr = ch.cdrain + g0 * std::abs(vds);
    const double gdsx = ch.gds + g0;
    const double cd = (rev ? -cdr : cdr) - cbd;
    const double gm = ch.gm, gmbs = ch.gmbs;
    st[6] = cd;
    st[7] = gm;
    st[8] = gdsx;
    st[9] = gmbs;
    d.von = ch.von;
    op.gm = gm;
    op.gds = ch.gds;
    op.gmbs = gmbs;
    op.cdrain = ch.cdrain;

    const double cgs_ov = d.cgs_ov, cgd_ov = d.cgd_ov, cgb_ov = d.cgb_ov;
    double capgs = 0.0, capgd = 0.0, capgb = 0.0;
    // Without oxide charge the block is the instance's fixed overlap block.
    ChargeCaps own;
    const ChargeCaps& caps = K == Kind::Overlap ? d.overlap_caps : own;
    if constexpr (!l6) {
        // Charges as (qg, qd, qb) and their derivatives in (vgs, vds, vbs).
        double qg = 0.0, qd = 0.0, qb = 0.0;
        std::array<double, 9> dq{};
        if constexpr (K == Kind::Channel) {
            // No run option selects the forward-bias clamp of the charge model.
            const mos_charge::QIn in{d.cox_total, (pol * d.tvbi - d.tphi) * pol + d.tphi, d.tphi, p.k1, false};
            if (!rev) {
                const auto r = mos_charge::charges(in, vgs, vds, vbs);
                qg = r.qg;
                qd = r.qd;
                qb = r.qb;
                dq = {r.dqg_dvgs, r.dqg_dvds, r.dqg_dvbs, r.dqd_dvgs, r.dqd_dvds,
                      r.dqd_dvbs, r.dqb_dvgs, r.dqb_dvds, r.dqb_dvbs};
            } else {
                // Evaluated with drain and source swapped: its drain
                // charge is our source charge; derivatives by the chain
                // rule from (vgd, vsd, vbd) to (vgs, vds, vbs).
                const auto r = mos_charge::charges(in, vgd, -vds, vbd);
                auto tr = [](double a, double b, double c) { return std::array<double, 3>{a, -(a + b + c), c}; };
                const auto g = tr(r.dqg_dvgs, r.dqg_dvds, r.dqg_dvbs);
                const auto s = tr(r.dqd_dvgs, r.dqd_dvds, r.dqd_dvbs);
                const auto b = tr(r.dqb_dvgs, r.dqb_dvds, r.dqb_dvbs);
                qg = r.qg;
                qb = r.qb;
                qd = -(qg + qb + r.qd);
                for (std::size_t k = 0; k < 3; ++k) {
                    dq[k] = g[k];
                    dq[6 + k] = b[k];
                    dq[3 + k] = -(g[k] + b[k] + s[k]);
                }
            }
        }
        st[20] = vgs * cgs_ov + vgd * cgd_ov + vgb * cgb_ov + qg;
        st[22] = qd - vgd * cgd_ov;
        st[24] = qb - vgb * cgb_ov;
        if constexpr (K == Kind::Channel) own = charge_caps(dq, cgs_ov, cgd_ov, cgb_ov);
        st[12] = st[13] = st[14] = 0.0;
        // An overlap-only instance's block is fixed: note_kinds wrote it.
        if constexpr (K == Kind::Channel) set_charge_op(op, caps);
    } else {
        mos_charge::Meyer half;
        if (!rev) {
            half = mos_charge::qmeyer(vgs, vgd, ch.von, ch.vdsat, d.tphi, d.cox_total);
        } else {
            half = mos_charge::qmeyer(vgd, vgs, ch.von, ch.vdsat, d.tphi, d.cox_total);
            std::swap(half.capgs, half.capgd);
        }
        st[12] = half.capgs;
        st[13] = half.capgd;
        st[14] = half.capgb;
        double qgs, qgd, qgb;
        if (!env.tran) {
            capgs = 2.0 * st[12] + cgs_ov;
            capgd = 2.0 * st[13] + cgd_ov;
            capgb = 2.0 * st[14] + cgb_ov;
            qgs = vgs * capgs;
            qgd = vgd * capgd;
            qgb = vgb * capgb;
        } else {
            capgs = st[12] + s1[12] + cgs_ov;
            capgd = st[13] + s1[13] + cgd_ov;
            capgb = st[14] + s1[14] + cgb_ov;
            qgs = (vgs - s1[2]) * capgs + s1[20];
            qgd = (vgd - (s1[2] - s1[3])) * capgd + s1[22];
            qgb = (vgb - s1[15]) * capgb + s1[24];
        }
        st[20] = qgs;
        st[22] = qgd;
        st[24] = qgb;
        op.cgg = op.cgd = op.cgb = op.cdg = op.cdd = op.cdb = op.cbg = op.cbd = op.cbb = 0.0;
    }
    if constexpr (l6) {
        op.capgs = capgs;
        op.capgd = capgd;
        op.capgb = capgb;
    }

    const double ag0 = env.integrate5(d.state + 16);

    double gbd_eq = jd.g + gmin, gbs_eq = js.g + gmin;
    double gcgs = 0.0, gcgd = 0.0, gcgb = 0.0, ceqgs = 0.0, ceqgd = 0.0, ceqgb = 0.0;
    if (ag0 != 0.0) {
        cbd += st[17];
        cbs += st[19];
        gbd_eq += ag0 * capbd;
        gbs_eq += ag0 * capbs;
        if constexpr (l6) {
            gcgs = ag0 * capgs;
            gcgd = ag0 * capgd;
            gcgb = ag0 * capgb;
            ceqgs = st[21] - gcgs * vgs;
            ceqgd = st[23] - gcgd * vgd;
            ceqgb = st[25] - gcgb * vgb;
        }
    }

    const auto& H = d.H;
    const std::uint64_t live = d.live;
    auto stamp = [&](std::size_t at, double val) __attribute__((always_inline)) {
        const int known = known_live<G>(at);
        if (known == 0 || (known < 0 && !(live >> at & 1u))) return;
        if constexpr (Split)
            ctx.template put<true>(H[at], val);
        else
            env.values[H[at]] += val;
    };
    // Whether each inner node's row is real, from the pattern when it tells.
    const bool row_d = G != Ground::Mixed || dp != 0, row_g = G != Ground::Mixed || gp != 0;
    const bool row_s = G == Ground::None || (G == Ground::Mixed && sp != 0);
    const bool row_b = G == Ground::None || (G == Ground::Mixed && bp != 0);
    auto rhs_add = [&](std::size_t row, bool real, double val) __attribute__((always_inline)) {
        if (!real) return;
        if constexpr (Split)
            ctx.template put_rhs<true>(row, val);
        else
            env.rhs[row] += val;
    };
    auto rhs_sub = [&](std::size_t row, bool real, double val) __attribute__((always_inline)) {
        if (!real) return;
        if constexpr (Split)
            ctx.template put_rhs<true, true>(row, val);
        else
            env.rhs[row] -= val;
    };

    const double ar = l6 ? gmin * vbd : 0.0;
    const double as = l6 ? gmin * (vbs + vbd) : 0.0;
    const double iqd_op = l6 ? 0.0 : st[23];
    const double grds = d.grds;
    op.id = pol * (iqd_op + (rev ? -cdr : cdr) - cbd + ar) + grds * (x[dp] - x[sp]);
    op.ig = l6 ? pol * (st[21] + st[23] + st[25]) : pol * st[21];
    op.ib = pol * ((l6 ? -st[25] : st[25]) + cbd + cbs - as);
    // Only level 6 reports the source current from it.
    if constexpr (l6) op.ibs0 = pol * (cbs - gmin * vbs);

    const double xnrm = rev ? 0.0 : 1.0, xrev = rev ? 1.0 : 0.0;
    const double ceqbs = pol * (cbs - gbs_eq * vbs), ceqbd = pol * (cbd - gbd_eq * vbd);
    const double cdreq = rev ? -pol * (cdr + gdsx * vds - gm * vgd - gmbs * vbd)
                             : pol * (cdr - gdsx * vds - gm * vgs - gmbs * vbs);
    rhs_sub(gp, row_g, pol * (ceqgs + ceqgb + ceqgd));
    rhs_sub(bp, row_b, ceqbs + ceqbd - pol * ceqgb);
    rhs_add(dp, row_d, ceqbd - cdreq + pol * ceqgd);
    rhs_add(sp, row_s, cdreq + ceqbs + pol * ceqgs);

    // Absent drain and source resistances and, below level 6, the Meyer
    // capacitances stamp exact zeros: skipped.
    auto put = [&](std::size_t k, double val) __attribute__((always_inline)) { stamp(kMain + k, val); };
    const bool rd = d.gdrain != 0.0, rs = d.gsource != 0.0;
    if (rd) put(DD, d.gdrain);
    if constexpr (l6) put(GPGP, gcgd + gcgs + gcgb);
    if (rs) put(SS, d.gsource);
    put(BPBP, gbd_eq + gbs_eq + gcgb);
    put(DPDP, d.gdrain + gdsx + gbd_eq + xrev * (gm + gmbs) + gcgd);
    put(SPSP, d.gsource + gdsx + gbs_eq + xnrm * (gm + gmbs) + gcgs);
    if (rd) {
        put(DDP, -d.gdrain);
        put(DPD, -d.gdrain);
    }
    if (rs) {
        put(SSP, -d.gsource);
        put(SPS, -d.gsource);
    }
    if constexpr (l6) {
        put(GPBP, -gcgb);
        put(BPGP, -gcgb);
        put(GPDP, -gcgd);
        put(GPSP, -gcgs);
    }
    put(BPDP, -gbd_eq);
    put(BPSP, -gbs_eq);
    put(DPGP, (xnrm - xrev) * gm - gcgd);
    put(DPBP, -gbd_eq + (xnrm - xrev) * gmbs);
    put(DPSP, -gdsx - xnrm * (gm + gmbs));
    put(SPGP, -(xnrm - xrev) * gm - gcgs);
    put(SPBP, -gbs_eq - (xnrm - xrev) * gmbs);
    put(SPDP, -gdsx - xrev * (gm + gmbs));

    if (!l6 && ag0 != 0.0) {
        const double iqg = st[21], iqd = st[23], iqb = st[25];
        const double iqs = -(iqg + iqd + iqb);
        // Without oxide charge the opposite overlap terms cancel to exact
        // zeros in the lanes between drain, source and bulk, and an absent
        // overlap capacitance leaves its lanes zero.
        constexpr bool all = K == Kind::Channel;
        const unsigned lanes = all ? kLanesAll : d.overlap_lanes;
        const bool od = lanes & kLaneGd, ob = lanes & kLaneGb, og = lanes & kLaneG;
        auto row = [&](std::size_t r, std::size_t node, bool real, double iq, double c0, double c1, double c2, bool lg, bool ld,
                       bool lb, bool ls) __attribute__((always_inline)) {
            rhs_sub(node, real, pol * (iq - ag0 * (c0 * vgs + c1 * vds + c2 * vbs)));
            if (lg) stamp(kQ + 4 * r + TG, ag0 * c0);
            if (ld) stamp(kQ + 4 * r + TD, ag0 * c1);
            if (lb) stamp(kQ + 4 * r + TB, ag0 * c2);
            if (ls) stamp(kQ + 4 * r + TS, -ag0 * (c0 + c1 + c2));
        };
        const auto& c9 = caps.c;
        row(TG, gp, row_g, iqg, c9[0], c9[1], c9[2], og, od, ob, og);
        row(TD, dp, row_d, iqd, c9[3], c9[4], c9[5], od, od, all, all);
        row(TS, sp, row_s, iqs, caps.s[0], caps.s[1], caps.s[2], og, all, all, og);
        row(TB, bp, row_b, iqb, c9[6], c9[7], c9[8], ob, all, ob, all);
    }

    auto resistor = [&](std::size_t at, double g) __attribute__((always_inline)) {
        stamp(at, g);
        stamp(at + 1, g);
        stamp(at + 2, -g);
        stamp(at + 3, -g);
    };
    if (gp != d.nodes[1]) resistor(kRg, d.grg);
    if (bp != d.nodes[3]) resistor(kRb, d.grb);
    if (grds > 0.0) resistor(kSh, grds);
    // Last: an out-of-line call costs the registers of every value live
    // across it.
    if (!init && !ctx.current_converged(cd, cdhat)) ++ctx.noncon;
}

// The stamps that are exactly zero at every evaluation, from the instance's
// make-up: absent drain and source resistances, the Meyer capacitances of
// levels 1-3, and, without oxide charge, the lanes of the charge block that
// only the overlap capacitances fill.
std::uint64_t structural_zeros(const Mos& d) {
    std::uint64_t z = 0;
    auto main = [&](std::initializer_list<std::size_t> ks) {
        for (std::size_t k : ks) z |= std::uint64_t{1} << (kMain + k);
    };
    // Lanes of the charge block as (row, column) pairs.
    auto q = [&](std::initializer_list<std::pair<std::size_t, std::size_t>> rc) {
        for (const auto& [r, c] : rc) z |= std::uint64_t{1} << (kQ + 4 * r + c);
    };
    if (d.gdrain == 0.0) main({DD, DDP, DPD});
    if (d.gsource == 0.0) main({SS, SSP, SPS});
    if (d.model.level == Level::L6) return z;
    main({GPGP, GPBP, BPGP, GPDP, GPSP});
    if (d.cox_total > 0.0) return z;
    // Opposite overlap terms cancel to exact zeros in these lanes.
    q({{TD, TB}, {TD, TS}, {TS, TD}, {TS, TB}, {TB, TD}, {TB, TS}});
    if (d.cgd_ov == 0.0) q({{TG, TD}, {TD, TG}, {TD, TD}});
    if (d.cgb_ov == 0.0) q({{TG, TB}, {TB, TG}, {TB, TB}});
    if (d.cgs_ov == 0.0 && d.cgd_ov == 0.0 && d.cgb_ov == 0.0) q({{TG, TG}, {TG, TS}, {TS, TG}, {TS, TS}});
    return z;
}

}  // namespace

ChargeCaps charge_caps(const std::array<double, 9>& dq, double cgs_ov, double cgd_ov, double cgb_ov) {
    ChargeCaps k;
    k.c = {cgs_ov + cgd_ov + cgb_ov + dq[0], dq[1] - cgd_ov, dq[2] - cgb_ov,
           dq[3] - cgd_ov,                   dq[4] + cgd_ov, dq[5],
           dq[6] - cgb_ov,                   dq[7],          dq[8] + cgb_ov};
    k.s = {-(k.c[0] + k.c[3] + k.c[6]), -(k.c[1] + k.c[4] + k.c[7]), -(k.c[2] + k.c[5] + k.c[8])};
    return k;
}

Status MosGroup::add(const Element& e, const Model* card, const SimParams& ctx) {
    one_kind = -1;  // until alloc_matrix looks at every instance again
    if (ctx.cshuntintern > 0.0) cshuntintern = true;
    if (e.nodes.size() < 4) return ostrel::unexpected(SimError::setup(e.name + ": MOSFET needs 4 nodes"));
    auto model = MModel::make(card, ctx);
    if (!model) {
        std::string text = e.name + ": " + model.error();
        if (model.error().rfind("MOSFET level", 0) == 0) return ostrel::unexpected(SimError::unsupported(text));
        return ostrel::unexpected(SimError::setup(text));
    }
    Mos d;
    d.model = *model;
    const MModel& p = d.model;
    // The element's value, else the card's default for it, else the option.
    auto on_line = [&e](double MosLine::*field) { return element_given(e, MOS_LINE, field); };
    auto inst = [&](double MosLine::*field, double MModel::*card_field, double option) {
        if (auto v = on_line(field)) return *v;
        return card_given(card, MOS_ROWS, card_field).value_or(option);
    };
    d.l = inst(&MosLine::l, &MModel::def_l, ctx.defl);
    d.w = inst(&MosLine::w, &MModel::def_w, ctx.defw);
    d.ad = inst(&MosLine::ad, &MModel::def_ad, ctx.defad);
    d.as = inst(&MosLine::as, &MModel::def_as, ctx.defas);
    d.pd = inst(&MosLine::pd, &MModel::def_pd, 0.0);
    d.ps = inst(&MosLine::ps, &MModel::def_ps, 0.0);
    const double nrd = inst(&MosLine::nrd, &MModel::def_nrd, 0.0), nrs = inst(&MosLine::nrs, &MModel::def_nrs, 0.0);
    d.m = bound(MOS_LINE, e).m;
    d.ic_vds = on_line(&MosLine::ic_vds);
    d.ic_vgs = on_line(&MosLine::ic_vgs);
    d.ic_vbs = on_line(&MosLine::ic_vbs);
    d.temp = on_line(&MosLine::temp);
    d.name = e.name;
    for (std::size_t k = 0; k < 4; ++k) d.nodes[k] = e.nodes[k];
    d.inodes = {d.nodes[0], d.nodes[2], d.nodes[1], d.nodes[3]};

    const double rdx = p.rd_given ? p.rd : nrd * p.rsh;
    d.gdrain = rdx > 0.0 ? d.m / rdx : 0.0;
    const double rsx = p.rs_given ? p.rs : nrs * p.rsh;
    d.gsource = rsx > 0.0 ? d.m / rsx : 0.0;
    d.leff = std::max(d.l - 2.0 * p.ld, 1e-12);
    d.weff = std::max(d.w - 2.0 * p.wd, 1e-12);
    const auto ov = mos_charge::overlap(p.cgso, p.cgdo, p.cgbo, d.weff, d.leff, d.m);
    d.cgs_ov = ov.cgs;
    d.cgd_ov = ov.cgd;
    d.cgb_ov = ov.cgb;
    d.overlap_caps = charge_caps({}, d.cgs_ov, d.cgd_ov, d.cgb_ov);
    {
        const bool od = d.cgd_ov != 0.0, ob = d.cgb_ov != 0.0;
        const bool og = od || ob || d.cgs_ov != 0.0;
        d.overlap_lanes = static_cast<std::uint8_t>((od ? kLaneGd : 0u) | (ob ? kLaneGb : 0u) | (og ? kLaneG : 0u));
    }
    d.grg = gr(d.m, p.rg);
    d.grb = gr(d.m, p.rb);
    d.grds = gr(d.m, p.rds);
    d.off = has_flag(e, "off");
    d.update_temp(ctx.temp);
    d.von = p.polarity * d.tvto;
    devs.push_back(std::move(d));
    return {};
}

Status MosGroup::set_temp(const SimParams&, double temp) {
    for (Mos& d : devs) d.update_temp(temp);
    note_kinds();
    return {};
}

Status MosGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Mos& d : devs) {
        if (d.gdrain > 0.0) d.inodes[0] = u.internal_node(d.name + "#drain");
        if (d.gsource > 0.0) d.inodes[1] = u.internal_node(d.name + "#source");
        if (d.model.rg > 0.0) d.inodes[2] = u.internal_node(d.name + "#gate");
        if (d.model.rb > 0.0) d.inodes[3] = u.internal_node(d.name + "#bulk");
        d.state = u.states(kMosStates);
    }
    return {};
}

Status MosGroup::alloc_matrix(MatrixAlloc& a) {
    for (Mos& d : devs) {
        const std::size_t dn = d.nodes[0], g = d.nodes[1], s = d.nodes[2], b = d.nodes[3];
        const std::size_t dp = d.inodes[0], sp = d.inodes[1], gp = d.inodes[2], bp = d.inodes[3];
        const std::array<std::pair<std::size_t, std::size_t>, 22> main{{
            {dn, dn}, {gp, gp}, {s, s},   {bp, bp}, {dp, dp}, {sp, sp}, {dn, dp}, {gp, bp},
            {gp, dp}, {gp, sp}, {s, sp},  {bp, dp}, {bp, sp}, {dp, sp}, {dp, dn}, {bp, gp},
            {dp, gp}, {sp, gp}, {sp, s},  {dp, bp}, {sp, bp}, {sp, dp},
        }};
        for (std::size_t k = 0; k < main.size(); ++k) d.H[kMain + k] = a.entry(main[k].first, main[k].second);
        auto four = [&](std::size_t at, std::size_t x, std::size_t y) {
            d.H[at] = a.entry(x, x);
            d.H[at + 1] = a.entry(y, y);
            d.H[at + 2] = a.entry(x, y);
            d.H[at + 3] = a.entry(y, x);
        };
        four(kRg, g, gp);
        four(kRb, b, bp);
        four(kSh, dp, sp);
        const std::array<std::size_t, 4> t{gp, dp, sp, bp};
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 4; ++c) d.H[kQ + 4 * r + c] = a.entry(t[r], t[c]);
        static_assert(kMosSlots <= 64);
        d.live = 0;
        for (std::size_t k = 0; k < kMosSlots; ++k)
            if (d.H[k] != 0) d.live |= std::uint64_t{1} << k;
        d.live &= ~structural_zeros(d);
        d.ground = static_cast<std::uint8_t>(ground_of(d));
    }
    charge_slots_.clear();
    charge_from_.assign(1, 0);
    for (const Mos& d : devs) {
        const std::size_t charges = d.model.level == Level::L1 || d.model.level == Level::L6 ? 5 : 4;
        for (std::size_t c = 0; c < charges; ++c) charge_slots_.push_back(d.state + 16 + 2 * c);
        charge_from_.push_back(charge_slots_.size());
    }
    note_kinds();
    return {};
}

void MosGroup::load(LoadCtx& ctx) { load_devs<false>(ctx, 0, devs.size()); }

void MosGroup::load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) { load_devs<true>(ctx, begin, end); }

void MosGroup::footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const {
    const Mos& d = devs[i];
    slots.insert(slots.end(), d.H.begin(), d.H.end());
    rows.insert(rows.end(), d.inodes.begin(), d.inodes.end());
}

namespace {

// A run of devices of one kind, the device loop around the load inlined.
// The context's values are read into a local that no state store can alias,
// so they stay in registers.
template <bool Split, Kind K>
[[gnu::noinline]] void load_run(LoadCtx& ctx, Mos* devs, std::size_t begin, std::size_t end) {
    const LoadEnv env(ctx);
    for (std::size_t di = begin; di < end; ++di) {
        Mos& d = devs[di];
        // One thread, the load adds in place: where the ground pattern
        // tells which stamps are real, no stamp reads the live mask.
        if constexpr (!Split) {
            if (d.ground == static_cast<std::uint8_t>(Ground::None)) {
                load_dev<Split, K, Ground::None>(ctx, env, d);
                continue;
            }
            if (d.ground == static_cast<std::uint8_t>(Ground::SourceBulk)) {
                load_dev<Split, K, Ground::SourceBulk>(ctx, env, d);
                continue;
            }
        }
        load_dev<Split, K>(ctx, env, d);
    }
}

template <bool Split, Kind K>
[[gnu::noinline]] void load_one(LoadCtx& ctx, const LoadEnv& shared, Mos& d) {
    const LoadEnv env = shared;
    load_dev<Split, K>(ctx, env, d);
}

}  // namespace

void MosGroup::note_kinds() {
    one_kind = -1;
    for (Mos& d : devs) set_fixed_op(d);
    if (devs.empty()) return;
    const Kind first = kind_of(devs[0]);
    for (const Mos& d : devs)
        if (kind_of(d) != first) return;
    one_kind = static_cast<std::int8_t>(first);
}

template <bool Split>
void MosGroup::load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end) {
    if (one_kind >= 0) {
        switch (static_cast<Kind>(one_kind)) {
            case Kind::Overlap:
                return load_run<Split, Kind::Overlap>(ctx, devs.data(), begin, end);
            case Kind::Channel:
                return load_run<Split, Kind::Channel>(ctx, devs.data(), begin, end);
            case Kind::Meyer:
                return load_run<Split, Kind::Meyer>(ctx, devs.data(), begin, end);
        }
    }
    const LoadEnv env(ctx);
    for (std::size_t di = begin; di < end; ++di) {
        Mos& d = devs[di];
        switch (kind_of(d)) {
            case Kind::Overlap:
                load_one<Split, Kind::Overlap>(ctx, env, d);
                break;
            case Kind::Channel:
                load_one<Split, Kind::Channel>(ctx, env, d);
                break;
            case Kind::Meyer:
                load_one<Split, Kind::Meyer>(ctx, env, d);
                break;
        }
    }
}

void MosGroup::load_ac(AcCtx& ctx) {
    using C = std::complex<double>;
    const double w = ctx.omega;
    for (const Mos& d : devs) {
        const MosOp& op = d.op;
        const auto& H = d.H;
        const double xnrm = op.reverse ? 0.0 : 1.0, xrev = op.reverse ? 1.0 : 0.0;
        const double xbd = w * op.capbd, xbs = w * op.capbs;
        const double xgs = w * op.capgs, xgd = w * op.capgd, xgb = w * op.capgb;
        const double gm = op.gm, gds = op.gds, gmbs = op.gmbs, gbd = op.gbd, gbs = op.gbs;
        auto put = [&](std::size_t k, C val) { ctx.add(H[kMain + k], val); };
        put(DD, d.gdrain);
        put(GPGP, C(0.0, xgs + xgd + xgb));
        put(SS, d.gsource);
        put(BPBP, C(gbd + gbs, xgb + xbd + xbs));
        put(DPDP, C(d.gdrain + gds + gbd + xrev * (gm + gmbs), xgd + xbd));
        put(SPSP, C(d.gsource + gds + gbs + xnrm * (gm + gmbs), xgs + xbs));
        put(DDP, -d.gdrain);
        put(DPD, -d.gdrain);
        put(SSP, -d.gsource);
        put(SPS, -d.gsource);
        put(GPBP, C(0.0, -xgb));
        put(BPGP, C(0.0, -xgb));
        put(GPDP, C(0.0, -xgd));
        put(GPSP, C(0.0, -xgs));
        put(BPDP, C(-gbd, -xbd));
        put(BPSP, C(-gbs, -xbs));
        put(DPGP, C((xnrm - xrev) * gm, -xgd));
        put(DPBP, C(-gbd + (xnrm - xrev) * gmbs, -xbd));
        put(DPSP, -gds - xnrm * (gm + gmbs));
        put(SPGP, C(-(xnrm - xrev) * gm, -xgs));
        put(SPBP, C(-gbs - (xnrm - xrev) * gmbs, -xbs));
        put(SPDP, -gds - xrev * (gm + gmbs));

        const std::array<std::array<double, 3>, 4> rows{{
            {op.cgg, op.cgd, op.cgb},
            {op.cdg, op.cdd, op.cdb},
            {-(op.cgg + op.cdg + op.cbg), -(op.cgd + op.cdd + op.cbd), -(op.cgb + op.cdb + op.cbb)},
            {op.cbg, op.cbd, op.cbb},
        }};
        for (std::size_t r = 0; r < 4; ++r) {
            const auto& c = rows[r];
            ctx.add(H[kQ + 4 * r + TG], C(0.0, w * c[0]));
            ctx.add(H[kQ + 4 * r + TD], C(0.0, w * c[1]));
            ctx.add(H[kQ + 4 * r + TB], C(0.0, w * c[2]));
            ctx.add(H[kQ + 4 * r + TS], C(0.0, -w * (c[0] + c[1] + c[2])));
        }
        auto resistor = [&](std::size_t at, double g) {
            ctx.add_re(H[at], g);
            ctx.add_re(H[at + 1], g);
            ctx.add_re(H[at + 2], -g);
            ctx.add_re(H[at + 3], -g);
        };
        if (d.inodes[2] != d.nodes[1]) resistor(kRg, gr(d.m, d.model.rg));
        if (d.inodes[3] != d.nodes[3]) resistor(kRb, gr(d.m, d.model.rb));
        const double grds = gr(d.m, d.model.rds);
        if (grds > 0.0) resistor(kSh, grds);
    }
}

void MosGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    const double kt = ctx.kt();
    const double f = ctx.freq;
    for (const Mos& d : devs) {
        const MModel& p = d.model;
        const std::size_t dn = d.nodes[0], g = d.nodes[1], s = d.nodes[2], b = d.nodes[3];
        const std::size_t dp = d.inodes[0], sp = d.inodes[1], gp = d.inodes[2], bp = d.inodes[3];
        auto thermal = [&](std::size_t x, std::size_t y, double gval) {
            return x != y ? 4.0 * kt * std::abs(gval) : 0.0;
        };
        out.push_back(NoiseSrc::pair(dn, dp, d.name, "rd", thermal(dn, dp, d.gdrain)));
        out.push_back(NoiseSrc::pair(s, sp, d.name, "rs", thermal(s, sp, d.gsource)));
        out.push_back(NoiseSrc::pair(g, gp, d.name, "rg", thermal(g, gp, gr(d.m, p.rg))));
        out.push_back(NoiseSrc::pair(b, bp, d.name, "rb", thermal(b, bp, gr(d.m, p.rb))));

        const MosOp& op = d.op;
        double sid = (8.0 / 3.0) * kt * std::abs(op.gm);
        if (p.nlev == 3.0 && p.level != Level::L6) {
            const double vgst = op.vgs_ch - d.von;
            const double vdsc = op.vds_ch;
            double beta = 0.0;
            if (const auto* l1 = std::get_if<MosL1Params>(&d.lp)) beta = l1->beta;
            if (const auto* l2 = std::get_if<MosL2Params>(&d.lp)) beta = l2->beta;
            if (const auto* l3 = std::get_if<MosL3Params>(&d.lp)) beta = l3->beta;
            const bool on = p.level == Level::L3 ? (vgst > vdsc && vgst > 0.0) : vgst > 0.0;
            sid = 0.0;
            if (on) {
                const double a = vdsc < vgst ? 1.0 - vdsc / vgst : 0.0;
                sid = (8.0 / 3.0) * kt * beta * vgst * (1.0 + a + a * a) / (1.0 + a) * p.gdsnoi;
            }
        }
        out.push_back(NoiseSrc::pair(dp, sp, d.name, "sid", sid));

        double fid = 0.0;
        const double cox = p.cox_nom, leff = d.leff, weff = d.weff;
        // A zero multiplier leaves no device, and no 0/0 from the per-device current.
        if (cox > 0.0 && leff > 0.0 && f > 0.0 && p.kf != 0.0 && d.m != 0.0) {
            const double id = std::abs(op.cdrain) / d.m;
            if (p.nlev < 1.0)
                fid = p.kf * d.m * std::pow(id, p.af) / (cox * f * leff * leff);
            else if (p.nlev < 2.0)
                fid = p.kf * d.m * std::pow(id, p.af) / (cox * f * leff * weff);
            else
                fid = p.kf * op.gm * op.gm / (std::pow(f, p.af) * cox * leff * weff * d.m);
        }
        out.push_back(NoiseSrc::pair(dp, sp, d.name, "fid", fid));
    }
}

double MosGroup::trunc(TruncCtx& ctx, Solution x, Solution x_prev) { return trunc_range(ctx, x, x_prev, 0, devs.size()); }

double MosGroup::trunc_range(TruncCtx& ctx, Solution, Solution, std::size_t begin, std::size_t end) {
    const TruncCtx::Plan plan = ctx.plan ? *ctx.plan : ctx.make_plan();
    return TruncCtx::at_order(plan.order, [&](auto o) { return trunc_at<decltype(o)::value>(ctx, plan, begin, end); });
}

template <std::size_t O>
double MosGroup::trunc_at(const TruncCtx& ctx, const TruncCtx::Plan& plan, std::size_t begin, std::size_t end) const {
    double h = semi::kInf;
    // Every charge whose whole history is zero (a source junction tied to
    // the bulk, a gate charge no capacitance fills) allows the same step:
    // asked once per call. A traced run asks for each, for its lines.
    const bool share = ctx.trace == nullptr || !*ctx.trace;
    double zero_step = 0.0;
    bool have_zero = false;
    // Zero or minus zero: no bit set but the sign (a NaN has some).
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v) << 1; };
    auto zero_history = [&](std::size_t s) {
        if (bits(plan.st[0][s + 1]) != 0 || bits(plan.st[1][s + 1]) != 0) return false;
        std::uint64_t any = 0;
        for (std::size_t j = 0; j < States::DEPTH; ++j) any |= bits(plan.st[j][s]);
        return any == 0;
    };
    // The smallest step wins whatever the order (no step is minus zero
    // beside a zero, a NaN never wins): the charges to estimate go two side
    // by side, across devices.
    auto take = [&](double step) {
        if (step < h) h = step;
    };
    std::size_t pending = 0;
    bool have_pending = false;
    const std::size_t* slots = charge_slots_.data();
    for (std::size_t k = charge_from_[begin], last = charge_from_[end]; k < last; ++k) {
        const std::size_t s = slots[k];
        if (share && zero_history(s)) {
            if (!have_zero) {
                zero_step = ctx.charge_step_at<O>(plan, s, 1.0);
                have_zero = true;
            }
            take(zero_step);
        } else if (have_pending) {
            const auto two = ctx.charge_steps_at<O>(plan, pending, s, 1.0);
            take(two[0]);
            take(two[1]);
            have_pending = false;
        } else {
            pending = s;
            have_pending = true;
        }
    }
    if (have_pending) take(ctx.charge_step_at<O>(plan, pending, 1.0));
    return h;
}

void MosGroup::outputs(std::vector<OutVar>& out) const {
    for (const Mos& d : devs) semi::push_currents(out, {"Id", "Ig", "Ib", "Is"}, d.name);
}

void MosGroup::eval_outputs(Solution x, const States&, std::vector<double>& out) {
    for (const Mos& d : devs) {
        const MosOp& op = d.op;
        double id = op.id;
        double is = d.model.level == Level::L6 ? 2.0 * op.ibs0 - (op.id + op.ig + op.ib)
                                               : -(op.id + op.ig + op.ib);
        if (cshuntintern) {
            if (d.inodes[0] != d.nodes[0]) id = d.gdrain * (x[d.nodes[0]] - x[d.inodes[0]]);
            if (d.inodes[1] != d.nodes[2])
                is = d.gsource * (x[d.nodes[2]] - x[d.inodes[1]]);
            else
                is -= id - op.id;
        }
        out.push_back(id);
        out.push_back(op.ig);
        out.push_back(op.ib);
        out.push_back(is);
    }
}

void MosGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                               std::vector<std::complex<double>>& out) {
    using C = std::complex<double>;
    const C jw(0.0, omega);
    for (const Mos& d : devs) {
        const MosOp& op = d.op;
        const C vs = x[d.inodes[1]];
        const C vgs = x[d.inodes[2]] - vs, vds = x[d.inodes[0]] - vs, vbs = x[d.inodes[3]] - vs;
        const C vgd = vgs - vds, vbd = vbs - vds, vgb = vgs - vbs;
        const C ybd(op.gbd, omega * op.capbd), ybs(op.gbs, omega * op.capbs);
        C id = op.reverse ? op.gds * vds - op.gm * vgd - op.gmbs * vbd
                          : op.gds * vds + op.gm * vgs + op.gmbs * vbs;
        id += -ybd * vbd + jw * (op.cdg * vgs + op.cdd * vds + op.cdb * vbs) + gr(d.m, d.model.rds) * vds;
        C ig = jw * (op.cgg * vgs + op.cgd * vds + op.cgb * vbs);
        C ib = ybs * vbs + ybd * vbd + jw * (op.cbg * vgs + op.cbd * vds + op.cbb * vbs);
        // Meyer capacitances (level 6; zero otherwise) between the gate and
        // each other terminal.
        ig += jw * (op.capgs * vgs + op.capgd * vgd + op.capgb * vgb);
        id -= jw * op.capgd * vgd;
        ib -= jw * op.capgb * vgb;
        C is = -(id + ig + ib);
        if (cshuntintern) {
            if (d.inodes[0] != d.nodes[0]) id = d.gdrain * (x[d.nodes[0]] - x[d.inodes[0]]);
            if (d.inodes[1] != d.nodes[2]) is = d.gsource * (x[d.nodes[2]] - x[d.inodes[1]]);
            ib = -(ig + id + is);
        }
        out.push_back(id);
        out.push_back(ig);
        out.push_back(ib);
        out.push_back(is);
    }
}

}  // namespace ostrel_sim::devices::mos
