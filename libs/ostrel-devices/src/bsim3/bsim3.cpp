/*
 * Sets up BSIM3 MOSFETs, loads them into the engine's equations, and supplies their AC, noise and
 * output values. add turns an element and its card into a Dev with size-dependent values;
 * alloc_unknowns and then alloc_matrix give it nodes, states and matrix slots, which loading
 * needs. Each load leaves the operating point and terminal currents in the Dev, where noise,
 * load_ac and eval_outputs read them back. Devices with equal cards share one Model, while a
 * change of temperature recomputes the values of each device.
 */
#include "bsim3/bsim3.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "bsim3/bsim3_params.hpp"
#include "ostrel_device_api/semi.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::bsim3 {

namespace {

// Truncates toward zero, so 3.9 gives 3, and maps NaN to 0. The clamp has to come before the cast,
// because converting a double outside the range of int is undefined: 1e12 becomes 2147483647.
int to_int(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

}  // namespace

// An explicit rd or rs replaces the conductance derived from the sheet resistance, so this has to
// run after temp, both in add and in set_temp. add stores positive values only, which rules out a
// division by zero; 50 ohm gives 0.02 S.
void Dev::series_resistances() {
    if (rd) inst.drain_conductance = 1.0 / *rd;
    if (rs) inst.source_conductance = 1.0 / *rs;
}

// A device is appended only at the very end, so a failed set-up leaves devs as it was, although a
// newly made model stays in models_ for later devices.
Status Bsim3Group::add(const Element& e, const devices::Model* card, const SimParams& params) {
    if (e.nodes.size() < 4) return ostrel::unexpected(SimError::setup(e.name + ": MOSFET needs 4 nodes"));
    Dev d;
    d.name = e.name;
    // Cards are compared by content, not by address, and elements without a card share one default
    // model. Set-up therefore runs once per distinct card.
    const auto same = std::find_if(models_.begin(), models_.end(), [&](const auto& k) {
        return card ? k.first && *k.first == *card : !k.first;
    });
    if (same != models_.end()) {
        d.model = same->second;
    } else {
        d.model = std::make_shared<Model>();
        Model& m = *d.model;
        m.type = card && ostrel::ascii::ieq(card->kind, "pmos") ? -1.0 : 1.0;
        m.given.type = true;
        if (card)
            for (const auto& [name, value] : card->params)
                if (name != "nmos" && name != "pmos" && name != "level") m.set(name, value);
        // Needs the type and every card parameter in place first. The nominal temperature goes in
        // as kelvin, so 27 becomes 300.15.
        setup_model(m, params.tnom + 273.15);
        // Keeps a copy of the card as the key, so that later comparisons do not depend on the
        // caller's object.
        models_.emplace_back(card ? std::optional<devices::Model>(*card) : std::nullopt, d.model);
    }
    Model& m = *d.model;

    Inst& in = d.inst;
    auto on_line = [&e](double Bsim3Line::*field) { return element_given(e, BSIM3_LINE, field); };
    // Only a value given on the element line overwrites the field; otherwise the default in Inst
    // stands.
    auto take = [&](double Bsim3Line::*name, double& field) {
        if (auto v = on_line(name)) field = *v;
    };
    take(&Bsim3Line::l, in.l);
    take(&Bsim3Line::w, in.w);
    take(&Bsim3Line::ad, in.ad);
    take(&Bsim3Line::as, in.as);
    take(&Bsim3Line::pd, in.pd);
    take(&Bsim3Line::ps, in.ps);
    take(&Bsim3Line::nrd, in.nrd);
    take(&Bsim3Line::nrs, in.nrs);
    const Bsim3Line line = bound(BSIM3_LINE, e);
    d.icvds = line.icvds;
    d.icvgs = line.icvgs;
    d.icvbs = line.icvbs;
    d.off = has_flag(e, "off");
    double nqsmod = 0.0;
    // The element line wins over the model even when it says 0: nqsmod=0 on the line turns the
    // charge node off although the model asks for 1. A fraction such as 0.5 truncates to 0.
    if (auto v = on_line(&Bsim3Line::nqsmod))
        nqsmod = std::trunc(*v);
    else if (m.given.nqsmod)
        nqsmod = std::trunc(m.nqsmod);
    // NaN compares unequal to 0 and would switch the charge node on, hence the separate test.
    d.nqs = nqsmod != 0.0 && !std::isnan(nqsmod);

    // The inner drain and source start out as the outer nodes; alloc_unknowns separates them where
    // there is a series resistance.
    d.d = d.dp = e.nodes[0];
    d.g = e.nodes[1];
    d.s = d.sp = e.nodes[2];
    d.b = e.nodes[3];
    // A zero or negative rd counts as not given, which leaves the sheet resistance in charge.
    if (m.given.rd && m.rd > 0.0) d.rd = m.rd;
    if (m.given.rs && m.rs > 0.0) d.rs = m.rs;

    std::vector<std::string> msgs;
    auto r = temp(m, in, msgs, params.temp + 273.15);
    // temp returns either an error text or the computed sizes, so the error has to be ruled out
    // before std::get below.
    if (auto* err = std::get_if<std::string>(&r)) return ostrel::unexpected(SimError::setup(e.name + ": " + *err));
    d.size = std::get<SizeDep>(std::move(r));
    const std::string model_name = card ? card->name : std::string();
    // The model name goes into the set only when there are messages, and insert succeeds once per
    // name. Ten devices of one model thus report its messages once, under the name of the first.
    if (!msgs.empty() && warned_models_.insert(model_name).second)
        for (const auto& line : msgs) warnings_.push_back(e.name + " (.model " + model_name + "): " + line);
    d.series_resistances();
    // Gives von the threshold with the sign of the device type, so that it is defined before the
    // first load.
    d.op.von = m.type * d.size.vth0;
    d.m = line.m;
    // Left empty when the card has no nlev; noise then chooses its formulas by noimod alone.
    if (m.given.nlev) d.nlev = to_int(m.nlev);
    d.gdsnoi = m.gdsnoi;
    devs.push_back(std::move(d));
    return {};
}

Status Bsim3Group::alloc_unknowns(UnknownAlloc& u) {
    for (Dev& d : devs) {
        // An inner node appears only for a real resistance: rsh = 10 with nrd = 0 adds none, while
        // an explicit rd adds one in any case.
        if ((d.model->rsh > 0.0 && d.inst.nrd > 0.0) || d.rd) d.dp = u.internal_node(d.name + "#drain");
        if ((d.model->rsh > 0.0 && d.inst.nrs > 0.0) || d.rs) d.sp = u.internal_node(d.name + "#source");
        if (d.nqs) d.q = u.internal_node(d.name + "#charge");
        d.state_base = u.states(S_COUNT);
    }
    // Lists the bulk, gate and drain charges of each device in turn. trunc_range cuts this list by
    // device number, so both the order and the three entries a device have to stay.
    trunc_slots_.clear();
    for (const Dev& d : devs)
        for (std::size_t k : {S_QB, S_QG, S_QD}) trunc_slots_.push_back(d.state_base + k);
    return {};
}

Status Bsim3Group::alloc_matrix(MatrixAlloc& a) {
    for (Dev& d : devs) {
        d.slots = bsim_common::reserve_mos_slots(a, d.d, d.g, d.s, d.b, d.dp, d.sp);
        // Node 0 is ground, so q == 0 means that the device has no charge node.
        if (d.q == 0) continue;
        // Row and column pairs in the order of the Q_ constants that index qslots. There is no
        // entry in the bulk row, because the relaxation current flows only between gate, drain and
        // source.
        const std::size_t at[Q_COUNT][2] = {{d.q, d.q}, {d.dp, d.q}, {d.sp, d.q}, {d.g, d.q},
                                            {d.q, d.g}, {d.q, d.dp}, {d.q, d.sp}, {d.q, d.b}};
        for (std::size_t k = 0; k < Q_COUNT; ++k) d.qslots[k] = a.entry(at[k][0], at[k][1]);
    }
    return {};
}

// A BSIM3 load costs about a microsecond and a half a device with the
// charges: a few dozen devices a piece pay for the hand-over, and the
// engine's trials decide whether this circuit gains. The step estimate
// reads three charges a device (some 50 ns): it stays whole.
std::size_t Bsim3Group::load_grain() const { return 32; }
std::size_t Bsim3Group::trunc_grain() const { return 0; }

void Bsim3Group::load(LoadCtx& ctx) { load_devs<false>(ctx, 0, devs.size()); }

void Bsim3Group::load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) { load_devs<true>(ctx, begin, end); }

// Names every matrix slot and right-hand side row that loading device i may touch, so it has to
// grow with any new stamp. The outer drain and source are missing from rows because the series
// resistances add to the matrix only.
void Bsim3Group::footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const {
    const Dev& d = devs[i];
    slots.insert(slots.end(), d.slots.begin(), d.slots.end());
    rows.insert(rows.end(), {d.g, d.b, d.dp, d.sp});
    if (d.q == 0) return;
    slots.insert(slots.end(), d.qslots.begin(), d.qslots.end());
    rows.push_back(d.q);
}

template <bool Split>
void Bsim3Group::load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end) {
    // The integration coefficients and state vectors, read once for all
    // devices: through the context each state store would force them to be
    // read again.
    const ctx::ChargeIntegrator ci(ctx);
    for (std::size_t di = begin; di < end; ++di) {
        Dev& d = devs[di];
        d.load<Split>(ctx, ci);
        const OpPoint& o = d.op;
        const double* st = ctx.states[0].data() + d.state_base;
        // The relaxation current of the channel charge leaves the gate and
        // enters drain and source by their shares; without it the outputs
        // would not sum to the currents in the wires while it flows.
        const double inqs = o.gtau * o.qdef;
        // In reverse mode the channel current changes sign and the substrate current csub leaves
        // this terminal. It then reaches the source through the sum below, since ib still contains
        // it.
        const double id = (o.mode >= 0.0 ? o.cd + o.csub - o.cbd + st[S_CQD] : -o.cd - o.cbd + st[S_CQD]) +
                          o.dxpart * inqs;
        const double ig = st[S_CQG] - inqs;
        const double ib = o.cbs + o.cbd - o.csub + st[S_CQB];
        // Stored as drain, gate, source, bulk, for a single n-type device. The source is taken
        // from the other three, so that the four currents sum to zero.
        d.currents = {id, ig, -(id + ig + ib), ib};
    }
}

// Builds the 4 by 4 conductance and capacitance matrices from the last operating point, rows and
// columns in the order inner drain, gate, inner source, bulk. Frequency and multiplier are left
// out; the callers apply them.
void Dev::ac_matrices() {
    const OpPoint& o = op;
    double Gm, Gmbs, fwd_sum, rev_sum, gbbdp, gbbsp, gbdpg, gbdpb, gbdpdp, gbdpsp, gbspg, gbspb, gbspsp, gbspdp;
    const bool fwd = o.mode >= 0.0;
    // In reverse mode drain and source trade places: the gate and bulk transconductances change
    // sign, and the substrate current terms move from the drain row to the source row.
    if (fwd) {
        Gm = o.gm;
        Gmbs = o.gmbs;
        fwd_sum = o.gm + o.gmbs;
        rev_sum = 0.0;
        gbbdp = -o.gbds;
        gbbsp = o.gbds + o.gbgs + o.gbbs;
        gbdpg = o.gbgs;
        gbdpb = o.gbbs;
        gbdpdp = o.gbds;
        gbdpsp = -(o.gbgs + o.gbbs + o.gbds);
        gbspg = gbspb = gbspsp = gbspdp = 0.0;
    } else {
        Gm = -o.gm;
        Gmbs = -o.gmbs;
        fwd_sum = 0.0;
        rev_sum = o.gm + o.gmbs;
        gbbsp = -o.gbds;
        gbbdp = o.gbds + o.gbgs + o.gbbs;
        gbdpg = gbdpb = gbdpdp = gbdpsp = 0.0;
        gbspg = o.gbgs;
        gbspb = o.gbbs;
        gbspsp = o.gbds;
        gbspdp = -(o.gbgs + o.gbbs + o.gbds);
    }
    // Each row sums to zero, since raising all nodes together moves no current. With gm = 1e-3,
    // gds = 1e-5, gmbs = 2e-4 and no bulk currents, the forward drain row is 1e-5, 1e-3, -1.21e-3,
    // 2e-4. The gate row is empty, as the gate carries no direct current.
    ac_g = {o.gds + o.gbd + rev_sum + gbdpdp, Gm + gbdpg, -(o.gds + fwd_sum - gbdpsp), -(o.gbd - Gmbs - gbdpb),
            0.0, 0.0, 0.0, 0.0,
            -(o.gds + rev_sum - gbspdp), -(Gm - gbspg), o.gds + o.gbs + fwd_sum + gbspsp, -(o.gbs + Gmbs - gbspb),
            -(o.gbd - gbbdp), -o.gbgs, -(o.gbs - gbbsp), o.gbd + o.gbs - o.gbbs};
    const double cgdo = o.cgdo, cgso = o.cgso, cgbo = size.cgbo;
    double r[4][3];
    // Only the drain, gate and source columns are written out. The channel capacitances swap with
    // the mode, but overlap and junction capacitances stay with their physical terminal, so cgdo
    // is in the drain row in both cases.
    if (fwd) {
        const double rows[4][3] = {
            {o.cddb + o.capbd + cgdo, o.cdgb - cgdo, o.cdsb},
            {o.cgdb - cgdo, o.cggb + cgdo + cgso + cgbo, o.cgsb - cgso},
            {-(o.cgdb + o.cbdb + o.cddb), -(o.cggb + o.cbgb + o.cdgb + cgso), o.capbs + cgso - (o.cgsb + o.cbsb + o.cdsb)},
            {o.cbdb - o.capbd, o.cbgb - cgbo, o.cbsb - o.capbs}};
        std::copy(&rows[0][0], &rows[0][0] + 12, &r[0][0]);
    } else {
        const double rows[4][3] = {
            {o.capbd + cgdo - (o.cgsb + o.cbsb + o.cdsb), -(o.cggb + o.cbgb + o.cdgb + cgdo), -(o.cgdb + o.cbdb + o.cddb)},
            {o.cgsb - cgdo, o.cggb + cgdo + cgso + cgbo, o.cgdb - cgso},
            {o.cdsb, o.cdgb - cgso, o.cddb + o.capbs + cgso},
            {o.cbsb - o.capbd, o.cbgb - cgbo, o.cbdb - o.capbs}};
        std::copy(&rows[0][0], &rows[0][0] + 12, &r[0][0]);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        ac_c[4 * k + 0] = r[k][0];
        ac_c[4 * k + 1] = r[k][1];
        ac_c[4 * k + 2] = r[k][2];
        // The bulk column is whatever makes the row sum to zero, just as for the conductances.
        ac_c[4 * k + 3] = -(r[k][0] + r[k][1] + r[k][2]);
    }
}

void Bsim3Group::load_ac(AcCtx& ctx) {
    using C = std::complex<double>;
    for (Dev& d : devs) {
        // Also leaves ac_g and ac_c behind for eval_outputs_ac, which does not compute them
        // itself.
        d.ac_matrices();
        for (std::size_t k = 0; k < 16; ++k) ctx.add(d.slots[bsim_common::kMosBlock[k]], d.m * C(d.ac_g[k], ctx.omega * d.ac_c[k]));
        bsim_common::stamp_series_ac(ctx, d.slots, d.m * d.inst.drain_conductance, d.m * d.inst.source_conductance);
        // Small-signal analysis is quasi-static: the charge node solves to 0.
        if (d.q != 0) ctx.add_re(d.qslots[Q_QQ], 1.0);
    }
}

// Pushes four sources a device. chan is an equivalent conductance that thermal turns into a
// density, while flick already is a density. A given nlev decides first, and noimod takes over
// where nlev names no formula.
void Bsim3Group::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    const double T = ctx.params.temp + 273.15, f = ctx.freq;
    for (const Dev& d : devs) {
        const Model& M = *d.model;
        const SizeDep& P = d.size;
        const OpPoint& o = d.op;
        const double* st = ctx.states[0].data() + d.state_base;
        const double vds = st[S_VDS], vgs = st[S_VGS];
        const int noimod = to_int(M.noimod);
        const double gsum = std::fabs(o.gm + o.gds + o.gmbs);
        double chan;
        if (d.nlev && *d.nlev == 3) {
            const double vgst = vgs - o.von;
            // Below threshold this formula gives no channel noise.
            if (vgst <= 0.0) {
                chan = 0.0;
            } else {
                const double beta = o.ueff * M.cox * P.weff / P.leff;
                // a falls from 1 at vds = 0 to 0 at saturation. With vds = 0.5 and vgst = 1 it is
                // 0.5, and the factor is 2/3 * 1.75 / 1.5 = 0.78, between 1 in the linear limit
                // and 2/3 in saturation.
                const double a = vds < vgst ? 1.0 - vds / vgst : 0.0;
                chan = 2.0 / 3.0 * beta * vgst * (1.0 + a + a * a) / (1.0 + a) * d.gdsnoi;
            }
        } else if (noimod == 5 || noimod == 6) {
            const double v = std::isnan(o.vdsat) ? vds : std::min(vds, o.vdsat);
            // The factor slides from 1 at vds = 0 to 2/3 at vdsat, where v stops growing.
            chan = gsum * (3.0 - v / o.vdsat) / 3.0;
        } else if (noimod == 2 || noimod == 4) {
            // Uses the inversion charge instead of the conductances. The rds term in the
            // denominator keeps the result below 1 / rds however large the charge becomes.
            chan = o.ueff * std::fabs(o.qinv) / (P.leff * P.leff + o.ueff * std::fabs(o.qinv) * o.rds);
        } else {
            chan = 2.0 / 3.0 * gsum;
        }
        double flick = 0.0;
        const double cox = M.cox;
        // The power |cd|^af through logarithms; the floor of 1e-38 keeps a device without current
        // away from the logarithm of zero.
        auto cd_af = [&] { return std::exp(M.af * std::log(std::max(std::fabs(o.cd), 1e-38))); };
        // The formulas below divide by a power of the frequency, so zero frequency is caught
        // first.
        if (f <= 0.0) {
            flick = 0.0;
        } else if (d.nlev && *d.nlev == 1) {
            flick = M.kf * cd_af() / (std::pow(f, M.ef) * P.weff * P.leff * cox);
        } else if (d.nlev && (*d.nlev == 2 || *d.nlev == 3)) {
            flick = M.kf * o.gm * o.gm / (std::pow(f, M.ef) * P.weff * P.leff * cox);
        } else if (noimod == 2 || noimod == 3 || noimod == 6) {
            constexpr double q = 1.6021918e-19;
            const double eff = std::pow(f, M.ef), leff = P.leff - 2.0 * M.lintnoi;
            const double v = std::fabs(vds);
            const double esat = 2.0 * P.vsattemp / o.ueff;
            double del_clm = 0.0;
            // Channel shortening counts only for a positive em. The floor keeps the logarithm
            // defined, and a negative length is cut to 0.
            if (M.em > 0.0) {
                del_clm = P.litl * std::log(std::max(((v - o.vdseff) / P.litl + M.em) / esat, 1e-38));
                if (del_clm < 0.0) del_clm = 0.0;
            }
            const double t1 = 2.212770002157001e-42 * std::fabs(o.cd) * T * o.ueff;
            const double t2 = 1e8 * eff * o.abulk * cox * leff * leff;
            // Carrier densities at the source end, n0, and at the drain end, nl. At vdseff = 0
            // they are equal, so the logarithm and both difference terms in t3 to t5 vanish.
            const double n0 = cox * o.vgsteff / q;
            const double nl = cox * o.vgsteff * (1.0 - o.abov_vgst2vtm * o.vdseff) / q;
            const double t3 = M.noia * std::log(std::max((n0 + 2e14) / (nl + 2e14), 1e-38));
            const double t4 = M.noib * (n0 - nl);
            const double t5 = M.noic * 0.5 * (n0 * n0 - nl * nl);
            const double t6 = 8.62e-5 * T * o.cd * o.cd;
            const double t7 = 1e8 * eff * leff * leff * P.weff;
            const double t8 = M.noia + M.noib * nl + M.noic * nl * nl;
            const double t9 = (nl + 2e14) * (nl + 2e14);
            const double ssi = t1 / t2 * (t3 + t4 + t5) + t6 / t7 * del_clm * t8 / t9;
            const double swi = M.noia * 8.62e-5 * T * o.cd * o.cd / (P.weff * P.leff * eff * 4e36);
            // Joins the weak and strong inversion values so that the smaller one dominates: 4 and
            // 12 give 48 / 16 = 3. The test avoids 0 / 0 for a device without current.
            flick = swi + ssi > 0.0 ? swi * ssi / (swi + ssi) : 0.0;
        } else {
            flick = M.kf * cd_af() / (std::pow(f, M.ef) * P.leff * P.leff * cox);
        }
        // Without an inner node both ends are the same node, and the source has no effect. All
        // four densities scale with m, because the noise powers of parallel devices add.
        out.push_back(NoiseSrc::pair(d.dp, d.d, d.name, "rd", d.m * ctx.thermal(d.inst.drain_conductance)));
        out.push_back(NoiseSrc::pair(d.sp, d.s, d.name, "rs", d.m * ctx.thermal(d.inst.source_conductance)));
        out.push_back(NoiseSrc::pair(d.dp, d.sp, d.name, "id", d.m * ctx.thermal(chan)));
        out.push_back(NoiseSrc::pair(d.dp, d.sp, d.name, "1overf", d.m * flick));
    }
}

double Bsim3Group::trunc(TruncCtx& ctx, Solution x, Solution x_prev) { return trunc_range(ctx, x, x_prev, 0, devs.size()); }

// The junction charges and the relaxing channel charge do not limit the
// step: three charges a device, laid out device by device, estimated two
// side by side.
double Bsim3Group::trunc_range(TruncCtx& ctx, Solution, Solution, std::size_t begin, std::size_t end) {
    // The planned path is taken only when the list holds exactly three slots a device, since it
    // cuts by position: devices 2 to 4 are slots 6 to 14. Otherwise the loop below estimates
    // charge by charge.
    if (ctx.plan && trunc_slots_.size() == 3 * devs.size()) {
        const auto slots = std::span<const std::size_t>(trunc_slots_).subspan(3 * begin, 3 * (end - begin));
        return TruncCtx::at_order(ctx.plan->order, [&](auto o) {
            return ctx.min_charge_step_at<decltype(o)::value>(*ctx.plan, slots, 1.0);
        });
    }
    // Stays infinite for an empty range, which then sets no limit on the step.
    double h = semi::kInf;
    for (std::size_t di = begin; di < end; ++di)
        for (std::size_t k : {S_QB, S_QG, S_QD}) {
            const double s = ctx.charge_step_k(devs[di].state_base + k, 1.0);
            if (s < h) h = s;  // NaN never wins
        }
    return h;
}

void Bsim3Group::outputs(std::vector<OutVar>& out) const {
    for (const Dev& d : devs) semi::push_currents(out, {"Id", "Ig", "Ib", "Is"}, d.name);
}

// Values have to follow the order Id, Ig, Ib, Is announced by outputs, so bulk (3) goes before
// source (2). Type and multiplier are applied here because load stores the currents without them.
void Bsim3Group::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Dev& d : devs) {
        const double f = d.model->type * d.m;
        out.push_back(f * d.currents[0]);
        out.push_back(f * d.currents[1]);
        out.push_back(f * d.currents[3]);
        out.push_back(f * d.currents[2]);
    }
}

// Needs the matrices of the preceding load_ac. The device type does not appear: for a p-channel
// device both voltages and currents change sign, which cancels in a linear relation.
void Bsim3Group::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                 std::vector<std::complex<double>>& out) {
    using C = std::complex<double>;
    for (Dev& d : devs) {
        const std::size_t n[4] = {d.dp, d.g, d.sp, d.b};
        auto row = [&](std::size_t r) {
            C s{0.0, 0.0};
            for (std::size_t k = 0; k < 4; ++k) s += C(d.ac_g[4 * r + k], omega * d.ac_c[4 * r + k]) * x[n[k]];
            return d.m * s;
        };
        out.push_back(row(0));
        out.push_back(row(1));
        out.push_back(row(3));
        out.push_back(row(2));
    }
}

// A device that cannot be set up at the new temperature fails the
// analysis instead of running on with the values of the old one.
Status Bsim3Group::set_temp(const SimParams&, double temp_c) {
    for (Dev& d : devs) {
        std::vector<std::string> msgs;
        auto r = temp(*d.model, d.inst, msgs, temp_c + 273.15);
        if (auto* err = std::get_if<std::string>(&r))
            return ostrel::unexpected(SimError::setup(d.name + ": " + *err));
        d.size = std::get<SizeDep>(std::move(r));
        // Cleared together with the new size values, so that nothing kept from the old ones is
        // used again.
        d.body_valid = false;
        // temp has just set the conductances anew, so explicit rd and rs have to be put back on
        // top.
        d.series_resistances();
    }
    return {};
}

// Hands the texts over and leaves the list empty. warned_models_ is kept, so a model reported once
// stays quiet afterwards.
std::vector<std::string> Bsim3Group::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::devices::bsim3
