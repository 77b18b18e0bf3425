/*
 * Simulates level 1 MOSFETs with their bulk junctions and overlap capacitances. add checks an
 * element and turns its card into a Mosfet; alloc_unknowns and alloc_matrix then reserve the state
 * and matrix slots that the later calls index. load limits the voltages against the last iterate,
 * stamps the linearised channel, junctions and charges, and keeps the slopes in the device.
 * load_ac and trunc reuse what the latest load left behind, so they depend on a load at the wanted
 * operating point.
 */
#include "devices/mos.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "devices/junction.hpp"
#include "devices/semi.hpp"

namespace ostrel_sim::devices::mos {

namespace {

constexpr double kEpsOx = 3.9 * 8.854214871e-12;
// Junction and state slots after the charge pairs.
enum Slot : std::size_t { ST_VBS = 2 * Q_COUNT, ST_VGS, ST_VDS, ST_COUNT };

std::string level_text(double level) {
    std::ostringstream os;
    os << level;
    return os.str();
}

// Junction current and conductance at v (n-type frame).
std::pair<double, double> junction_dc(double is, double v, double vt, double gmin) {
    // A junction without saturation current is just gmin.
    if (is <= 0.0) return {gmin * v, gmin};
    // Below -5·vt the exponential is under 0.7 % of is and is dropped. The cap of 80 on the
    // exponent keeps it finite for wild iterates.
    if (v > -5.0 * vt) {
        const double e = std::exp(std::min(v / vt, 80.0));
        return {is * (e - 1.0) + gmin * v, is * e / vt + gmin};
    }
    return {-is + gmin * v, gmin};
}

// The channel's Jacobian from the last load, into the drain and source rows
// of whichever terminal acts as drain.
template <typename Add>
void stamp_channel(const Mosfet& m, Add add) {
    const Channel& c = m.ch;
    // Row 0 belongs to the drain and row 1 to the source; columns run drain, gate, source, bulk.
    // When reversed, the drain and source indices swap while gate and bulk columns stay.
    const std::size_t rd = m.reversed ? 1 : 0, rs = 1 - rd;
    const std::size_t cd = m.reversed ? 2 : 0, cs = 2 - cd;
    // The source column gets minus the sum of the three slopes, because vgs, vds and vbs are all
    // measured from it. Every row then sums to zero, and a common shift of the terminals changes
    // no current.
    const double gsum = c.gm + c.gds + c.gmbs;
    const std::array<std::pair<std::size_t, double>, 4> cols{
        std::pair{std::size_t{1}, c.gm}, std::pair{cd, c.gds}, std::pair{std::size_t{3}, c.gmbs},
        std::pair{cs, -gsum}};
    for (auto [col, g] : cols) {
        add(m.rows[rd][col], g);
        add(m.rows[rs][col], -g);
    }
}

}  // namespace

// Expects the n-type frame with vds not negative; load swaps drain and source to ensure that. At
// or below threshold the default Channel is returned.
Channel mos1_channel(const Mos1Params& p, double beta, double vgs, double vds, double vbs) {
    Channel c;
    double sarg, dsarg;  // sqrt(phi - vbs) and minus its derivative in vbs
    if (vbs <= 0.0) {
        sarg = std::sqrt(p.phi - vbs);
        dsarg = 0.5 / sarg;
    } else {
        // continue smoothly into forward bias, where the root would fail
        const double sp = std::sqrt(p.phi);
        // Matches the square root in value and slope at vbs = 0, so the threshold has no kink
        // there.
        sarg = sp / (1.0 + 0.5 * vbs / p.phi);
        sarg = std::max(sarg, 0.0);
        dsarg = sarg * sarg / (2.0 * p.phi * sp);
    }
    const double vth = p.vto + p.gamma * (sarg - std::sqrt(p.phi));
    const double vgst = vgs - vth;
    if (vgst <= 0.0) return c;
    const double clm = 1.0 + p.lambda * vds;
    // Saturation. At vgst = vds both branches give 0.5·beta·vgst²·clm, so the current is
    // continuous. With beta = 1e-3, vgst = 1, vds = 2 and lambda = 0 it is 0.5 mA.
    if (vgst <= vds) {
        c.ids = 0.5 * beta * vgst * vgst * clm;
        c.gm = beta * vgst * clm;
        c.gds = 0.5 * beta * vgst * vgst * p.lambda;
    } else {
        c.ids = beta * vds * (vgst - 0.5 * vds) * clm;
        c.gm = beta * vds * clm;
        c.gds = beta * (vgst - vds) * clm + beta * p.lambda * vds * (vgst - 0.5 * vds);
    }
    // The body effect enters through vth alone, so its slope is gm times -dvth/dvbs, which is
    // gamma·dsarg.
    c.gmbs = c.gm * p.gamma * dsarg;
    return c;
}

// Rejects what the model cannot handle before anything is stored, so a failed call leaves devs
// unchanged.
Status MosGroup::add(const Element& e, const Model* model, const SimParams& opt) {
    if (e.nodes.size() < 3) {
        return ostrel::unexpected(SimError::setup(e.name + ": expected 3 nodes, got " +
                                                  std::to_string(e.nodes.size())));
    }
    const double level = semi::card(model, "level", 1.0);
    if (level != 1.0) {
        return ostrel::unexpected(
            SimError::unsupported(e.name + ": MOSFET level " + level_text(level)));
    }
    Mosfet m;
    m.name = e.name;
    m.d = e.nodes[0];
    m.g = e.nodes[1];
    m.s = e.nodes[2];
    // With three nodes the bulk is tied to the source.
    m.b = e.nodes.size() > 3 ? e.nodes[3] : e.nodes[2];
    std::string kind = model ? model->kind : "nmos";
    for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m.pol = kind == "pmos" ? -1.0 : 1.0;

    const double mult = devices::param(e, {"m"}).value_or(1.0);
    const double w = devices::param(e, {"w"}).value_or(semi::card(model, "w", opt.defw));
    const double l = devices::param(e, {"l"}).value_or(semi::card(model, "l", opt.defl));
    const double leff = l - 2.0 * semi::card(model, "ld", 0.0);
    // Written as negated comparisons so that NaN is rejected as well.
    if (!(w > 0.0) || !(leff > 0.0)) {
        return ostrel::unexpected(SimError::setup(e.name + ": effective channel length and width must be positive"));
    }
    const double tox = semi::card(model, "tox", 0.0);
    const double cox = tox > 0.0 ? kEpsOx / tox : 0.0;
    // Brings the threshold into the n-type frame: a pmos with vto = -0.7 is stored as +0.7.
    m.p.vto = semi::card(model, "vto", 0.0) * m.pol;
    if (auto kp = semi::card_get(model, "kp")) {
        m.p.kp = *kp;
    } else if (cox > 0.0) {
        // The 1e-4 turns uo from cm² to m². With tox = 1e-8, cox is about 3.45e-3 and the default
        // uo gives a kp near 2.1e-4.
        m.p.kp = semi::card(model, "uo", 600.0) * 1e-4 * cox;
    }
    m.p.gamma = semi::card(model, "gamma", 0.0);
    m.p.phi = std::max(semi::card(model, "phi", 0.6), 0.1);
    m.p.lambda = semi::card(model, "lambda", 0.0);
    m.beta = m.p.kp * w / leff * mult;

    const double ad = devices::param(e, {"ad"}).value_or(opt.defad);
    const double as = devices::param(e, {"as"}).value_or(opt.defas);
    const double pd = devices::param(e, {"pd"}).value_or(0.0);
    const double ps = devices::param(e, {"ps"}).value_or(0.0);
    const double js = semi::card(model, "js", 0.0);
    const double is = semi::card(model, "is", 1e-14);
    // A current density counts when both js and the area are positive; otherwise the absolute is
    // is used, for drain and source independently.
    m.is_d = (js > 0.0 && ad > 0.0 ? js * ad : is) * mult;
    m.is_s = (js > 0.0 && as > 0.0 ? js * as : is) * mult;
    const double cj = semi::card(model, "cj", 0.0), cjsw = semi::card(model, "cjsw", 0.0);
    // A cbd or cbs on the card, even zero, takes precedence over the value from area and
    // perimeter.
    m.cbd = (semi::card_get(model, "cbd") ? semi::card(model, "cbd", 0.0) : cj * ad + cjsw * pd) * mult;
    m.cbs = (semi::card_get(model, "cbs") ? semi::card(model, "cbs", 0.0) : cj * as + cjsw * ps) * mult;
    m.pb = semi::card(model, "pb", 0.8);
    m.mj = semi::card(model, "mj", 0.5);
    m.fc = semi::card(model, "fc", 0.5);
    m.cgso = semi::card(model, "cgso", 0.0) * w * mult;
    m.cgdo = semi::card(model, "cgdo", 0.0) * w * mult;
    m.cgbo = semi::card(model, "cgbo", 0.0) * leff * mult;
    m.off = devices::has_flag(e, "off");
    devs.push_back(std::move(m));
    return {};
}

Status MosGroup::alloc_unknowns(UnknownAlloc& u) {
    // Two slots per charge, then the three limited voltages; the Slot offsets rely on this layout.
    for (Mosfet& m : devs) m.state = u.states(ST_COUNT);
    return {};
}

Status MosGroup::alloc_matrix(MatrixAlloc& a) {
    for (Mosfet& m : devs) {
        // This column order is the one stamp_channel indexes, so the two must change together.
        const std::array<std::size_t, 4> cols{m.d, m.g, m.s, m.b};
        for (std::size_t c = 0; c < 4; ++c) {
            m.rows[0][c] = a.entry(m.d, cols[c]);
            m.rows[1][c] = a.entry(m.s, cols[c]);
        }
        m.qslots[Q_GS] = a.conductance(m.g, m.s);
        m.qslots[Q_GD] = a.conductance(m.g, m.d);
        m.qslots[Q_GB] = a.conductance(m.g, m.b);
        m.qslots[Q_BD] = a.conductance(m.b, m.d);
        m.qslots[Q_BS] = a.conductance(m.b, m.s);
    }
    return {};
}

// Polarity multiplies voltages on the way in and currents on the way out. Conductances are stamped
// without it, because the two signs cancel.
void MosGroup::load(LoadCtx& ctx) {
    std::vector<double>& s0 = ctx.states[0];
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    const double vt = junction::vt(ctx.params.tnom + 273.15);
    const double gmin = ctx.params.gmin;
    for (Mosfet& m : devs) {
        const std::size_t st = m.state;
        const double pol = m.pol;
        auto x = [&](std::size_t n) { return ctx.x[n]; };
        double vbs = pol * (x(m.b) - x(m.s));
        double vgs = pol * (x(m.g) - x(m.s));
        double vds = pol * (x(m.d) - x(m.s));
        if (init) {
            vbs = m.off ? 0.0 : -1.0;
            // A starting guess at threshold with zero vds and the bulk reverse-biased by 1 V; a
            // device flagged off starts from zero on all three voltages.
            vgs = m.off ? 0.0 : m.p.vto;
            vds = 0.0;
        } else {
            // These slots still hold the limited voltages of the previous load; they are
            // overwritten below, so they have to be read first.
            const double vbs0 = s0[st + ST_VBS], vgs0 = s0[st + ST_VGS], vds0 = s0[st + ST_VDS];
            const double vgd0 = vgs0 - vds0;
            const double in_b = vbs, in_g = vgs, in_d = vds;
            if (vds0 >= 0.0) {
                vgs = junction::fetlim(vgs, vgs0, m.p.vto);
                vds = junction::limvds(vds, vds0);
            } else {
                // With a reversed channel the physical drain acts as source, so vgd and -vds are
                // limited instead, and vgs is rebuilt from them.
                double vgd = junction::fetlim(vgs - vds, vgd0, m.p.vto);
                vds = vgs - vgd;
                vds = -junction::limvds(-vds, -vds0);
                vgs = vgd + vds;
            }
            // The floor on is_s avoids a division by zero when the junction has no saturation
            // current.
            const double vcrit = junction::vcrit(vt, std::max(m.is_s, 1e-30));
            if (vds >= 0.0) {
                vbs = junction::pnjlim(vbs, vbs0, vt, vcrit).v;
            } else {
                const double vbd = junction::pnjlim(vbs - vds, vbs0 - vds0, vt, vcrit).v;
                vbs = vbd + vds;
            }
            // If limiting moved the voltages by more than 1e-9 V in total, the stamps belong to
            // another point than the solution, and the device is counted in noncon.
            if (std::fabs(vbs - in_b) + std::fabs(vgs - in_g) + std::fabs(vds - in_d) > 1e-9) ++ctx.noncon;
        }
        const double vbd = vbs - vds;
        const double vgd = vgs - vds;
        s0[st + ST_VBS] = vbs;
        s0[st + ST_VGS] = vgs;
        s0[st + ST_VDS] = vds;

        auto [ibs, gbs] = junction_dc(m.is_s, vbs, vt, gmin);
        auto [ibd, gbd] = junction_dc(m.is_d, vbd, vt, gmin);
        m.gbs = gbs;
        m.gbd = gbd;
        m.reversed = vds < 0.0;
        m.ch = m.reversed ? mos1_channel(m.p, m.beta, vgd, -vds, vbd) : mos1_channel(m.p, m.beta, vgs, vds, vbs);

        // Channel: current from the effective drain to the effective source.
        const std::size_t dn = m.reversed ? m.s : m.d, sn = m.reversed ? m.d : m.s;
        const Channel& c = m.ch;
        const double evgs = m.reversed ? vgd : vgs, evds = m.reversed ? -vds : vds, evbs = m.reversed ? vbd : vbs;
        // Current left over after the slopes times the limited voltages are taken off, so matrix
        // and right-hand side describe one tangent. evgs, evds and evbs must be the arguments
        // given to mos1_channel.
        const double ieq = pol * (c.ids - c.gm * evgs - c.gds * evds - c.gmbs * evbs);
        stamp_channel(m, [&](std::size_t slot, double v) { ctx.add(slot, v); });
        ctx.stamp_i(dn, sn, ieq);

        ctx.stamp_g(m.qslots[Q_BS], gbs);
        ctx.stamp_i(m.b, m.s, pol * (ibs - gbs * vbs));
        ctx.stamp_g(m.qslots[Q_BD], gbd);
        ctx.stamp_i(m.b, m.d, pol * (ibd - gbd * vbd));

        // Charges, each between a terminal pair, so they sum to zero.
        const double vgb = vgs - vbs;
        std::array<std::pair<double, double>, Q_COUNT> qc{};
        qc[Q_GS] = {m.cgso * vgs, m.cgso};
        qc[Q_GD] = {m.cgdo * vgd, m.cgdo};
        qc[Q_GB] = {m.cgbo * vgb, m.cgbo};
        auto dep = [&](double v, double c0) -> std::pair<double, double> {
            if (c0 <= 0.0) return {0.0, 0.0};
            auto r = junction::depletion(v, c0, m.pb, m.mj, m.fc);
            return {r.q, r.c};
        };
        qc[Q_BD] = dep(vbd, m.cbd);
        qc[Q_BS] = dep(vbs, m.cbs);
        // vq, from and to are indexed by k like qc, so all of them must list the terminal pairs in
        // the order of the Q_ constants.
        const std::array<double, Q_COUNT> vq{vgs, vgd, vgb, vbd, vbs};
        for (std::size_t k = 0; k < Q_COUNT; ++k) {
            // Stored before the early continue, so load_ac has capacitances even when nothing is
            // being integrated.
            m.caps[k] = qc[k].second;
            const std::size_t q = st + 2 * k;
            s0[q] = qc[k].first;
            const double c0 = ctx.integrate(q);
            // A zero factor means that the charges carry no current in this analysis, so there is
            // nothing to stamp.
            if (c0 == 0.0) continue;
            const double geq = c0 * qc[k].second;
            ctx.stamp_g(m.qslots[k], geq);
            const std::array<std::size_t, Q_COUNT> from{m.g, m.g, m.g, m.b, m.b};
            const std::array<std::size_t, Q_COUNT> to{m.s, m.d, m.b, m.d, m.s};
            ctx.stamp_i(from[k], to[k], pol * (s0[q + 1] - geq * vq[k]));
        }
    }
}

// Uses ch, reversed, gbs, gbd and caps exactly as the last load stored them; nothing is recomputed
// here.
void MosGroup::load_ac(AcCtx& ctx) {
    for (const Mosfet& m : devs) {
        stamp_channel(m, [&](std::size_t slot, double v) { ctx.add_re(slot, v); });
        ctx.stamp_g(m.qslots[Q_BS], m.gbs);
        ctx.stamp_g(m.qslots[Q_BD], m.gbd);
        for (std::size_t k = 0; k < Q_COUNT; ++k) ctx.stamp_c(m.qslots[k], m.caps[k]);
    }
}

// Smallest step that any charge with a nonzero capacitance allows. Without such a charge the
// result is infinite and sets no limit.
double MosGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    double h = semi::kInf;
    for (const Mosfet& m : devs)
        for (std::size_t k = 0; k < Q_COUNT; ++k)
            if (m.caps[k] != 0.0) h = std::min(h, ctx.charge_step(m.state + 2 * k));
    return h;
}

}  // namespace ostrel_sim::devices::mos
