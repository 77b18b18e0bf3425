/*
 * Models MOSFETs with the BSIM1 equations, or with BSIM2 when the card's level is 5. add turns an
 * element line and its card into a Dev; alloc_unknowns then fixes the internal nodes and state
 * offsets, which alloc_matrix and every later pass rely on. load limits the terminal voltages,
 * evaluates the equations, stores charges in the state vector and small-signal values in the Dev,
 * and stamps the matrix. The AC and output functions evaluate nothing anew but read what the last
 * load left, so a load at the wanted solution has to come first.
 */
#include "bsim12/bsim12.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "bsim12/bsim12_params.hpp"
#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/semi.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::bsim12 {

namespace {

// A charge q and its derivative c with respect to the junction voltage.
struct JCharge {
    double q = 0.0, c = 0.0;
};

// Bottom and sidewall depletion charge of one bulk junction.
JCharge junction_charge(double v, double cj, double cjsw, const Dev& d) {
    // In reverse bias both arguments of the logarithm are above 1, so the power law is well
    // defined.
    if (v < 0.0) {
        const double arg = 1.0 - v / d.pb, argsw = 1.0 - v / d.pbsw;
        const double sarg = std::exp(-d.mj * std::log(arg)), sargsw = std::exp(-d.mjsw * std::log(argsw));
        return {d.pb * cj * (1.0 - arg * sarg) / (1.0 - d.mj) + d.pbsw * cjsw * (1.0 - argsw * sargsw) / (1.0 - d.mjsw),
                cj * sarg + cjsw * sargsw};
    }
    // In forward bias a quadratic replaces the power law, which would blow up as v nears pb. The
    // two pieces meet at v = 0 with zero charge and capacitance cj + cjsw. With cj = 1 pF, mj =
    // 0.5, pb = 0.8 and no sidewall, v = 0.4 gives 1.25 pF.
    return {v * (cj + cjsw) + v * v * (cj * d.mj * 0.5 / d.pb + cjsw * d.mjsw * 0.5 / d.pbsw),
            cj + cjsw + v * (cj * d.mj / d.pb + cjsw * d.mjsw / d.pbsw)};
}

// Current and conductance of one bulk junction diode at the fixed vt.
std::pair<double, double> junction_dc(double v, double is, double gmin) {
    // The reverse branch is a straight line with the slope the exponential has at zero, so current
    // and conductance are both continuous there.
    if (v <= 0.0) {
        const double g = is / kVt + gmin;
        return {g * v, g};
    }
    const double e = std::exp(v / kVt);
    return {is * (e - 1.0) + gmin * v, is * e / kVt + gmin};
}

// The critical voltage for pnjlim, beyond which large steps in junction voltage are cut. A smaller
// is gives a larger value; is must be positive, which load ensures with its floor of 1e-15.
double vcrit(double is) {
    return kVt * std::log(kVt / (std::sqrt(2.0) * is));
}

}  // namespace

// The Dev is pushed only at the very end, so any error leaves the group as it was.
Status Bsim12Group::add(const Element& e, const Model* card, const SimParams&) {
    if (e.nodes.size() < 4) return ostrel::unexpected(SimError::setup(e.name + ": MOSFET needs 4 nodes"));
    // The level is rounded and clamped before the cast, and NaN becomes 0, because casting a
    // double out of range is undefined. 4.6 counts as level 5, and every other level uses the
    // BSIM1 equations.
    const double lv = std::round(mp(card, "level", 4.0));
    const auto level = static_cast<unsigned char>(std::isnan(lv) ? 0.0 : std::clamp(lv, 0.0, 255.0));
    const ModelCard mc(card, level == 5 ? kBsim2 : kBsim1);
    const double sign = card && ostrel::ascii::ieq(card->kind, "pmos") ? -1.0 : 1.0;
    const Bsim12Line line = bound(BSIM12_LINE, e);
    const double l = line.l, w = line.w;
    auto fail = [&](const std::string& text) { return ostrel::unexpected(SimError::setup(e.name + ": " + text)); };
    std::optional<Eq> eq;
    if (level == 5) {
        auto b = B2::make(mc, l, w);
        if (!b) return fail(b.error());
        eq.emplace(*b);
    } else {
        auto b = B1::make(mc, l, w);
        if (!b) return fail(b.error());
        eq.emplace(*b);
    }
    Dev d(std::move(*eq));
    d.name = e.name;
    d.sign = sign;
    d.level = level;
    // The inner drain and source start on the outer nodes; alloc_unknowns moves them only where
    // there is a series resistance.
    d.d = d.dp = e.nodes[0];
    d.g = e.nodes[1];
    d.s = d.sp = e.nodes[2];
    d.b = e.nodes[3];
    d.l = l;
    d.w = w;
    const double rsh = mc.rsh;
    const auto nrd = element_given(e, BSIM12_LINE, &Bsim12Line::nrd),
               nrs = element_given(e, BSIM12_LINE, &Bsim12Line::nrs);
    // A line without nrd counts as one square. With rsh = 50, nrd = 2 gives 100 Ohm and no nrd
    // gives 50. A resistance of zero is stored as zero conductance, which stands for no resistor.
    const double rd = nrd ? *nrd * rsh : rsh;
    const double rs = nrs ? *nrs * rsh : rsh;
    d.gd = rd != 0.0 ? 1.0 / rd : 0.0;
    d.gs = rs != 0.0 ? 1.0 / rs : 0.0;
    // The floor keeps the divisions in junction_charge away from zero.
    d.pb = std::max(mc.pb, 0.1);
    d.pbsw = std::max(mc.pbsw, 0.1);
    d.von = d.eq.vt0();
    d.dl = mc.dl;
    d.dw = mc.dw;
    d.ad = line.ad;
    d.as_ = line.as;
    d.pd = line.pd;
    d.ps = line.ps;
    d.js = mc.js;
    d.cj = mc.cj;
    d.cjsw = mc.cjsw;
    d.mj = mc.mj;
    d.mjsw = mc.mjsw;
    d.cgso = mc.cgso;
    d.cgdo = mc.cgdo;
    d.cgbo = mc.cgbo;
    d.icvds = line.icvds;
    d.icvgs = line.icvgs;
    d.icvbs = line.icvbs;
    for (const auto& f : e.flags)
        if (ostrel::ascii::ieq(f, "off")) d.off = true;
    d.m = line.m;
    devs.push_back(std::move(d));
    return {};
}

Status Bsim12Group::alloc_unknowns(UnknownAlloc& u) {
    for (Dev& d : devs) {
        // Without a resistance the inner node stays the same unknown as the outer one, and the
        // series stamps then add nothing.
        if (d.gd != 0.0) d.dp = u.internal_node(d.name + "#drain");
        if (d.gs != 0.0) d.sp = u.internal_node(d.name + "#source");
        d.state_base = u.states(S_COUNT);
    }
    return {};
}

Status Bsim12Group::alloc_matrix(MatrixAlloc& a) {
    for (Dev& d : devs) {
        // The slots depend on dp and sp, so this must follow alloc_unknowns.
        d.slots = bsim_common::reserve_mos_slots(a, d.d, d.g, d.s, d.b, d.dp, d.sp);
    }
    return {};
}

void Bsim12Group::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    const double gmin = ctx.params.gmin;
    const auto x = ctx.x;
    std::vector<double>& s0 = ctx.states[0];
    for (Dev& d : devs) {
        const double sg = d.sign;
        double* st = s0.data() + d.state_base;
        // Overlap capacitances scale with the width, or with the length for gate to bulk; the
        // factor 1e-6 takes dl from micrometres to metres.
        const double cgso = d.cgso * d.w, cgdo = d.cgdo * d.w, cgbo = d.cgbo * (d.l - 1e-6 * d.dl);
        const double isd = std::max(1e-15, d.js * d.ad), iss = std::max(1e-15, d.js * d.as_);

        double vbs = 0.0, vgs = 0.0, vds = 0.0;
        bool limited = false;
        // A start from scratch ignores x. It takes the line's initial voltages or, if all three
        // are zero, sets the gate at threshold with the bulk at -1 V; a device marked off starts
        // with every voltage at zero.
        if (init) {
            if (!d.off) {
                vds = d.icvds * sg;
                vgs = d.icvgs * sg;
                vbs = d.icvbs * sg;
                if (vds == 0.0 && vgs == 0.0 && vbs == 0.0) {
                    vbs = -1.0;
                    vgs = d.eq.vt0();
                }
            }
        } else {
            // Multiplying by the sign turns p-channel voltages into n-channel ones, so everything
            // up to the stamps deals with one polarity.
            vbs = sg * (x[d.b] - x[d.sp]);
            vgs = sg * (x[d.g] - x[d.sp]);
            vds = sg * (x[d.dp] - x[d.sp]);
            double vgd = vgs - vds;
            // These are the voltages the last load used. They must be read before the new ones
            // overwrite them further down.
            const double vbd_o = st[S_VBD], vbs_o = st[S_VBS], vgs_o = st[S_VGS], vds_o = st[S_VDS];
            const double von = d.von * sg;
            // The gate is limited against the terminal that acted as the source last time. The
            // other gate voltage keeps its unlimited value while vds is rebuilt, and vds is then
            // limited in turn.
            if (vds_o >= 0.0) {
                vgs = junction::fetlim(vgs, vgs_o, von);
                vds = junction::limvds(vgs - vgd, vds_o);
            } else {
                vgd = junction::fetlim(vgd, vgs_o - vds_o, von);
                vds = -junction::limvds(-(vgs - vgd), -vds_o);
                vgs = vgd + vds;
            }
            // With vds >= 0, vbd = vbs - vds cannot exceed vbs, so limiting the source junction
            // bounds both. In reverse the drain junction is the more forward one, and vbs is
            // rebuilt from it.
            if (vds >= 0.0) {
                const auto r = junction::pnjlim(vbs, vbs_o, kVt, vcrit(iss));
                vbs = r.v;
                limited = r.limited;
            } else {
                const auto r = junction::pnjlim(vbs - vds, vbd_o, kVt, vcrit(isd));
                vbs = r.v + vds;
                limited = r.limited;
            }
        }
        const double vbd = vbs - vds, vgd = vgs - vds, vgb = vgs - vbs;
        const auto [cbs, gbs] = junction_dc(vbs, iss, gmin);
        const auto [cbd, gbd] = junction_dc(vbd, isd, gmin);

        // For negative vds the equations run with drain and source exchanged, so they always see a
        // drain voltage of zero or more. For example vds = -1, vgs = 1, vbs = 0 is evaluated as
        // vds = 1, vbs = 1, vgs = 2.
        const bool rev = vds < 0.0;
        d.mode = rev ? -1.0 : 1.0;
        EvalOut o = rev ? d.eq.eval(-vds, vbd, vgd) : d.eq.eval(vds, vbs, vgs);
        if (rev) {
            // After the exchange the derivatives by drain and source are swapped back to refer to
            // the real terminals.
            std::swap(o.cgdb, o.cgsb);
            std::swap(o.cbdb, o.cbsb);
        }
        d.von = o.von * sg;
        d.vdsat = o.vdsat * sg;
        const double cdrain = d.mode * o.ids;

        const JCharge jbs = junction_charge(vbs, d.cj * d.as_, d.cjsw * d.ps, d);
        const JCharge jbd = junction_charge(vbd, d.cj * d.ad, d.cjsw * d.pd, d);
        st[S_QBS] = jbs.q;
        st[S_QBD] = jbd.q;
        // A limited voltage is not the one in x, so the currents below do not yet belong to the
        // solution and the iteration is counted as not converged.
        if (limited) ++ctx.noncon;

        st[S_VBS] = vbs;
        st[S_VBD] = vbd;
        st[S_VGS] = vgs;
        st[S_VDS] = vds;
        d.cd = cdrain - cbd;
        d.cbs = cbs;
        d.cbd = cbd;
        d.gm = o.gm;
        d.gds = o.gds;
        d.gmbs = o.gmbs;
        d.gbd = gbd;
        d.gbs = gbs;
        d.capbd = jbd.c;
        d.capbs = jbs.c;
        d.cggb = o.cggb;
        d.cgdb = o.cgdb;
        d.cgsb = o.cgsb;
        d.cbgb = o.cbgb;
        d.cbdb = o.cbdb;
        d.cbsb = o.cbsb;
        // In reverse the model's drain charge is the source's.
        d.cdgb = rev ? 0.0 : o.cdgb;
        d.cddb = rev ? 0.0 : o.cddb;
        d.cdsb = rev ? 0.0 : o.cdsb;

        const double qgd = cgdo * vgd, qgs = cgso * vgs, qgb = cgbo * vgb;
        // The gate gains the three overlap charges, and the bulk gives up the gate-bulk one, so
        // the overlaps add no net charge.
        const double qgate = o.qg + qgd + qgs + qgb;
        const double qbulk = o.qb - qgb;
        double gcggb = o.cggb + cgdo + cgso + cgbo, gcgdb = o.cgdb - cgdo, gcgsb = o.cgsb - cgso;
        double gcbgb = o.cbgb - cgbo, gcbdb = o.cbdb - jbd.c, gcbsb = o.cbsb - jbs.c;
        double gcdgb, gcddb, gcdsb, gcsgb, gcsdb, gcssb, qdrn;
        if (!rev) {
            qdrn = o.qd - qgd;
            gcdgb = o.cdgb - cgdo;
            gcddb = o.cddb + jbd.c + cgdo;
            gcdsb = o.cdsb;
            // The source entries are minus the sum of the gate, bulk and drain entries, which
            // conserves charge; the overlap terms that cancel are already left out.
            gcsgb = -(o.cggb + o.cbgb + o.cdgb + cgso);
            gcsdb = -(o.cgdb + o.cbdb + o.cddb);
            gcssb = cgso + jbs.c - (o.cgsb + o.cbsb + o.cdsb);
        } else {
            // The evaluated drain capacitances are the source's: csgb,
            // cssb (by the source, the evaluation's drain) and csdb.
            const double csgb = o.cdgb, cssb = o.cddb, csdb = o.cdsb;
            const double qsrc = o.qd - qgs;
            // In reverse the model's drain charge belongs to the source, so the real drain gets
            // what balances the other three.
            qdrn = -(qgate + qbulk + qsrc);
            gcsgb = csgb - cgso;
            gcssb = cssb + jbs.c + cgso;
            gcsdb = csdb;
            gcdgb = -(o.cggb + o.cbgb + csgb + cgdo);
            gcdsb = -(o.cgsb + o.cbsb + cssb);
            gcddb = cgdo + jbd.c - (o.cgdb + o.cbdb + csdb);
        }
        st[S_QG] = qgate;
        // The junction charges are moved in only now, after the balance above: the drain loses its
        // junction's charge and the bulk gains both.
        st[S_QD] = qdrn - jbd.q;
        st[S_QB] = qbulk + jbd.q + jbs.q;
        double ag0 = 0.0;
        // Each call turns a stored charge into a current in the state slot after it, which is read
        // below, so all five charges must be in place first. The factor from the last call scales
        // every capacitance.
        for (std::size_t k : {S_QB, S_QG, S_QD, S_QBS, S_QBD}) ag0 = ctx.integrate(d.state_base + k);
        for (double* g : {&gcggb, &gcgdb, &gcgsb, &gcbgb, &gcbdb, &gcbsb, &gcdgb, &gcddb, &gcdsb, &gcsgb, &gcsdb,
                          &gcssb})
            *g *= ag0;

        const double cqg = st[S_QG + 1], cqb = st[S_QB + 1], cqd = st[S_QD + 1];
        // The right-hand side takes the charge current less its linear part at the present
        // voltages. The derivatives refer to voltages against the bulk, and the junction voltages
        // run the other way, hence the plus signs on vbd and vbs.
        const double ceqqg = sg * (cqg - gcggb * vgb + gcgdb * vbd + gcgsb * vbs);
        const double ceqqb = sg * (cqb - gcbgb * vgb + gcbdb * vbd + gcbsb * vbs);
        const double ceqqd = sg * (cqd - gcdgb * vgb + gcddb * vbd + gcdsb * vbs);
        const double ceqbs = sg * (cbs - (gbs - gmin) * vbs);
        const double ceqbd = sg * (cbd - (gbd - gmin) * vbd);
        const double xnrm = rev ? 0.0 : 1.0, xrev = rev ? 1.0 : 0.0;
        // The channel current is linearised around the voltages it was evaluated at: vgs and vbs
        // forward, vgd and vbd in reverse, where the current also changes direction.
        const double cdreq = rev ? -sg * (o.ids + o.gds * vds - o.gm * vgd - o.gmbs * vbd)
                                 : sg * (o.ids - o.gds * vds - o.gm * vgs - o.gmbs * vbs);
        const double m = d.m;
        // The four entries add up to zero, so the device neither creates nor loses current; a
        // change to one needs its counterpart in another.
        ctx.rhs[d.g] -= m * ceqqg;
        ctx.rhs[d.b] -= m * (ceqbs + ceqbd + ceqqb);
        ctx.rhs[d.dp] += m * (ceqbd - cdreq - ceqqd);
        ctx.rhs[d.sp] += m * (cdreq + ceqbs + ceqqg + ceqqb + ceqqd);

        const double gm = o.gm, gds = o.gds, gmbs = o.gmbs, xd = xnrm - xrev;
        auto put = [&](Pos p, double v) { ctx.add(d.slots[p], m * v); };
        put(P_DD, d.gd);
        put(P_GG, gcggb);
        put(P_SS, d.gs);
        put(P_BB, gbd + gbs - gcbgb - gcbdb - gcbsb);
        // xnrm and xrev put gm and gmbs on the diagonal of whichever inner node acts as the
        // source.
        put(P_DPDP, d.gd + gds + gbd + xrev * (gm + gmbs) + gcddb);
        put(P_SPSP, d.gs + gds + gbs + xnrm * (gm + gmbs) + gcssb);
        put(P_DDP, -d.gd);
        put(P_DPD, -d.gd);
        // The bulk column is minus the sum of the rest of the row, so shifting all terminals by
        // the same voltage changes no current.
        put(P_GB, -gcggb - gcgdb - gcgsb);
        put(P_GDP, gcgdb);
        put(P_GSP, gcgsb);
        put(P_SSP, -d.gs);
        put(P_SPS, -d.gs);
        put(P_BG, gcbgb);
        put(P_BDP, -gbd + gcbdb);
        put(P_BSP, -gbs + gcbsb);
        put(P_DPG, xd * gm + gcdgb);
        put(P_DPB, -gbd + xd * gmbs - gcdgb - gcddb - gcdsb);
        put(P_DPSP, -gds - xnrm * (gm + gmbs) + gcdsb);
        put(P_SPG, -xd * gm + gcsgb);
        put(P_SPB, -gbs - xd * gmbs - gcsgb - gcsdb - gcssb);
        put(P_SPDP, -gds - xrev * (gm + gmbs) + gcsdb);
    }
}

// Fills the conductances G and capacitances C as 4 by 4 matrices by row, in the order inner drain,
// gate, inner source, bulk. Entry 4 * r + k is the effect of terminal k on the current into
// terminal r. The values are for one device; callers apply the multiplier m.
void Dev::ac_matrices(std::array<double, 16>& G, std::array<double, 16>& C) const {
    const double x = mode >= 0.0 ? 1.0 : -1.0;
    const double xnrm = mode >= 0.0 ? 1.0 : 0.0, xrev = 1.0 - xnrm;
    const double weff = w - 1e-6 * dw;
    const double Cgdo = cgdo * weff, Cgso = cgso * weff;
    const double Cgbo = cgbo * (level == 5 ? l - 1e-6 * dl : l);
    G = {gds + gbd + xrev * (gm + gmbs), x * gm, -gds - xnrm * (gm + gmbs), x * gmbs - gbd,
         0.0, 0.0, 0.0, 0.0,
         -gds - xrev * (gm + gmbs), -x * gm, gds + gbs + xnrm * (gm + gmbs), -gbs - x * gmbs,
         -gbd, 0.0, -gbs, gbd + gbs};
    const double rows[4][3] = {
        {cddb + capbd + Cgdo, cdgb - Cgdo, cdsb},
        {cgdb - Cgdo, Cgdo + cggb + Cgso + Cgbo, cgsb - Cgso},
        {-(cgdb + cbdb + cddb), -(cggb + cbgb + cdgb + Cgso), Cgso + capbs - (cgsb + cbsb + cdsb)},
        {cbdb - capbd, cbgb - Cgbo, cbsb - capbs}};
    for (std::size_t r = 0; r < 4; ++r) {
        C[4 * r + 0] = rows[r][0];
        C[4 * r + 1] = rows[r][1];
        C[4 * r + 2] = rows[r][2];
        // The bulk column follows from the zero row sum and is not listed above.
        C[4 * r + 3] = -(rows[r][0] + rows[r][1] + rows[r][2]);
    }
}

void Bsim12Group::load_ac(AcCtx& ctx) {
    using C = std::complex<double>;
    std::array<double, 16> G{}, Cm{};
    for (const Dev& d : devs) {
        d.ac_matrices(G, Cm);
        // kMosBlock maps the 16 entries to matrix slots, so its order has to agree with that of
        // ac_matrices. The series resistors lie outside this block and are stamped separately.
        for (std::size_t k = 0; k < 16; ++k) ctx.add(d.slots[bsim_common::kMosBlock[k]], d.m * C(G[k], ctx.omega * Cm[k]));
        bsim_common::stamp_series_ac(ctx, d.slots, d.m * d.gd, d.m * d.gs);
    }
}

// Returns the smallest step the bulk, gate and drain charges allow, or infinity for an empty
// group. The junction charges need no check of their own, being part of the bulk and drain
// charges.
double Bsim12Group::trunc(TruncCtx& ctx, Solution, Solution) {
    double h = semi::kInf;
    for (const Dev& d : devs)
        for (std::size_t k : {S_QB, S_QG, S_QD}) {
            const double s = ctx.charge_step_k(d.state_base + k, 1.0);
            if (s < h) h = s;  // NaN never wins
        }
    return h;
}

void Bsim12Group::outputs(std::vector<OutVar>& out) const {
    for (const Dev& d : devs) semi::push_currents(out, {"Id", "Ig", "Ib", "Is"}, d.name);
}

// Adds four values per device in the order in which outputs names them. The sign turns the
// currents back to the real polarity, and the source current is minus the sum of the others, so
// the four balance.
void Bsim12Group::eval_outputs(Solution, const States& states, std::vector<double>& out) {
    const std::vector<double>& s0 = states[0];
    for (const Dev& d : devs) {
        const double* st = s0.data() + d.state_base;
        const double id = d.m * d.sign * d.cd;
        const double ig = d.m * d.sign * st[S_QG + 1];
        const double ib = d.m * d.sign * (st[S_QB + 1] + d.cbs + d.cbd);
        out.push_back(id);
        out.push_back(ig);
        out.push_back(ib);
        out.push_back(-(id + ig + ib));
    }
}

void Bsim12Group::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                  std::vector<std::complex<double>>& out) {
    using C = std::complex<double>;
    std::array<double, 16> G{}, Cm{};
    for (const Dev& d : devs) {
        d.ac_matrices(G, Cm);
        // The node order must match the rows of ac_matrices, because each row is multiplied
        // directly with these voltages.
        const std::size_t n[4] = {d.dp, d.g, d.sp, d.b};
        auto row = [&](std::size_t r) {
            C s{0.0, 0.0};
            for (std::size_t k = 0; k < 4; ++k) s += C(G[4 * r + k], omega * Cm[4 * r + k]) * x[n[k]];
            return d.m * s;
        };
        out.push_back(row(0));
        out.push_back(row(1));
        // The bulk row comes before the source row to follow the order Id, Ig, Ib, Is.
        out.push_back(row(3));
        out.push_back(row(2));
    }
}

}  // namespace ostrel_sim::devices::bsim12
