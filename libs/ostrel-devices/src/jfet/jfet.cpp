#include "jfet/jfet.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::jfet {

namespace {

// Id, Ig, Is; the internal terminals join their pins when both are one
// node, or always when `intrinsic`.
template <typename T, typename Arr>
std::array<T, 3> pin_currents(const Jfet& j, const Arr& cur, bool intrinsic) {
    return {pin_current<T>(j.kernel, cur, DRAIN, DRAIN_I, intrinsic), cur[GATE],
            pin_current<T>(j.kernel, cur, SOURCE, SOURCE_I, intrinsic)};
}

}  // namespace

Status JfetGroup::add(const Element& e, const Model* model, const SimParams& params) {
    if (auto st = need_three_nodes(e); !st) return st;
    if (params.cshuntintern > 0.0) report_intrinsic = true;
    JfetCore core = JfetCore::from_element(e, model, params.tnom);
    if (core.card.mc_guarded)
        warnings_.push_back(e.name + ": pb equals vto, so the doping-tail term of b is left out");
    auto k = pin_kernel(e);
    core.update_temp(params.temp);
    jfets.push_back(Jfet{std::move(core), Stamp{}, std::move(k)});
    trunc_slots_stale_ = true;
    return {};
}

Status JfetGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Jfet& j : jfets)
        alloc_internal(j.kernel, j.core.name, j.core.card.rd > 0.0, j.core.card.rs > 0.0, u);
    trunc_slots_stale_ = true;
    return {};
}

// The terminals each control joins, as make_kernel wires them.
constexpr std::array<std::array<Term, 2>, NCTL> kCtl{
    {{GATE, SOURCE_I}, {GATE, DRAIN_I}, {DRAIN, DRAIN_I}, {SOURCE, SOURCE_I}}};

Status JfetGroup::alloc_matrix(MatrixAlloc& m) {
    for (Jfet& j : jfets) {
        j.kernel.alloc_matrix(m);
        Stamp& s = j.stamp;
        const auto index = [](std::size_t i) { return static_cast<Stamp::Index>(i); };
        for (std::size_t k = 0; k < NCTL; ++k) s.cnodes[k] = {index(j.node(kCtl[k][0])), index(j.node(kCtl[k][1]))};
        for (std::size_t i = 0; i < NTERM; ++i) s.rows[i] = index(j.node(static_cast<Term>(i)));
        s.q0 = index(j.kernel.q_slot(0));
        for (std::size_t i = 0; i < NTERM; ++i)
            for (std::size_t k = 0; k < NCTL; ++k) {
                const auto [p, n] = s.cnodes[k];
                // A resistor drop is a control of its two terminals only.
                const bool mine = k < VRD || (k == VRD ? i == DRAIN || i == DRAIN_I
                                                       : i == SOURCE || i == SOURCE_I);
                const bool on = p != n && mine;
                const std::size_t r = j.node(static_cast<Term>(i));
                s.slots[i][k] = on ? std::array<Stamp::Index, 2>{index(m.entry(r, p)), index(m.entry(r, n))}
                                   : std::array<Stamp::Index, 2>{0, 0};
            }
    }
    return {};
}

namespace {

// The kernel's small-signal matrices from the last DC load, if not yet
// formed; before anything reads them.
void settle_small_signal(Jfet& j) {
    Stamp& s = j.stamp;
    if (!s.small_pending) return;
    s.small_pending = false;
    const double gd = j.core.gd(), gs = j.core.gs();
    const std::array<double, NTERM> on_vrd{gd, 0.0, 0.0, -gd, 0.0}, on_vrs{0.0, 0.0, gs, 0.0, -gs};
    std::array<D, NTERM> cur{};
    std::array<D, NCHG> chg{};
    for (std::size_t i = 0; i < NTERM; ++i) {
        const D2& c = s.small.currents[i];
        cur[i].v = c.v;
        cur[i].d = {c.d[VGS], c.d[VGD], on_vrd[i], on_vrs[i]};
    }
    for (std::size_t q = 0; q < NCHG; ++q) {
        chg[q].v = s.small.charges[q].v;
        chg[q].d = {s.small.charges[q].d[VGS], s.small.charges[q].d[VGD], 0.0, 0.0};
    }
    j.kernel.keep_small_signal<NCTL>(cur, chg);
}

using Form = ctx::ChargeIntegrator::Form;

// One device's load: what the kernel's load does on the evaluation, with
// the terminals and controls of the layout fixed. ev is in circuit
// orientation (values times the polarity); raw the controls at the
// iterate, used those evaluated at. Rd, Rs: the device has that series
// resistance. A row on ground stamps into the discarded sinks, which the
// engine clears after the load. Returns false when a terminal current
// moved further than the tolerances from its linear prediction.
template <bool Rd, bool Rs, Form F>
[[gnu::always_inline]] inline bool stamp_load(Jfet& j, LoadCtx& cx, const ctx::ChargeIntegrator& ci,
                                              const JfetEvalOf<D2>& ev,
                                              const std::array<double, NCTL>& raw,
                                              const std::array<double, NCTL>& used, bool check) {
    using RdOn = std::bool_constant<Rd>;
    using RsOn = std::bool_constant<Rs>;
    Stamp& s = j.stamp;
    const auto& c = ev.currents;
    const double gd = j.core.gd(), gs = j.core.gs();
    // The slopes on vgs and vgd of the gate and the internal terminals; the
    // drain and source pins have none.
    std::array<double, 2> gg{c[GATE].d[VGS], c[GATE].d[VGD]};
    std::array<double, 2> gdi{c[DRAIN_I].d[VGS], c[DRAIN_I].d[VGD]};
    std::array<double, 2> gsi{c[SOURCE_I].d[VGS], c[SOURCE_I].d[VGD]};

    bool ok = true;
    if (check && s.evaluated) {
        const double dgs = raw[VGS] - s.prev_ctrl[VGS], dgd = raw[VGD] - s.prev_ctrl[VGD];
        const double drd = raw[VRD] - s.prev_ctrl[VRD], drs = raw[VRS] - s.prev_ctrl[VRS];
        const double reltol = cx.params.reltol, abstol = cx.params.abstol;
        const auto within = [&](double e, std::size_t i) {
            const double f = c[i].v;
            return std::fabs(e - f) <= reltol * std::max(std::fabs(e), std::fabs(f)) + abstol;
        };
        const auto gate_row = [&](std::size_t i) {
            double e = s.prev_i[i];
            e += s.prev_d[i][0] * dgs;
            e += s.prev_d[i][1] * dgd;
            return e;
        };
        // Without its resistance a pin carries no current of its own (+0,
        // its drop being +0), which is always within its prediction.
        const auto pin_within = [&](auto resistor, std::size_t i, double g, double drop) {
            if constexpr (!resistor()) return true;
            return within(s.prev_i[i] + g * drop, i);
        };
        ok = pin_within(RdOn{}, DRAIN, gd, drd) && within(gate_row(GATE), GATE) &&
             pin_within(RsOn{}, SOURCE, gs, drs);
        // A transient tests the pins only.
        if (ok && F == Form::None) {
            double edi = gate_row(DRAIN_I), esi = gate_row(SOURCE_I);
            if constexpr (Rd) edi += -gd * drd;
            if constexpr (Rs) esi += -gs * drs;
            ok = within(edi, DRAIN_I) && within(esi, SOURCE_I);
        }
    }
    // A pin without its resistance carries +0 at every load (see
    // pin_within), which its entries hold from the start.
    if constexpr (Rd) s.prev_i[DRAIN] = s.totals[DRAIN] = c[DRAIN].v;
    if constexpr (Rs) s.prev_i[SOURCE] = s.totals[SOURCE] = c[SOURCE].v;
    for (Term i : {GATE, DRAIN_I, SOURCE_I}) s.prev_i[i] = s.totals[i] = c[i].v;
    s.prev_d[GATE] = gg;
    s.prev_d[DRAIN_I] = gdi;
    s.prev_d[SOURCE_I] = gsi;
    s.prev_ctrl = used;
    s.evaluated = true;
    double* s0 = ci.s0;
    const std::size_t q0 = s.q0;
    for (std::size_t k = 0; k < NCTL; ++k) s0[q0 - NCTL + k] = used[k];

    // The gate-source charge on vgs, the gate-drain charge on vgd.
    const auto charge = [&](std::size_t q, std::array<double, 2>& inner, std::size_t v) {
        const std::size_t slot = q0 + 2 * q;
        s0[slot] = ev.charges[q].v;
        const double ag0 = ci.template integrate<F>(slot);
        // Outside a transient a charge carries +0, which leaves the
        // internal terminal's total as it is.
        const double iq = F == Form::None ? 0.0 : s0[slot + 1];
        s.totals[GATE] += iq;
        s.totals[v] -= iq;
        if (ag0 != 0.0) {
            const double g = ag0 * ev.charges[q].d[q];
            gg[q] += g;
            inner[q] -= g;
        }
    };
    charge(0, gsi, SOURCE_I);
    charge(1, gdi, DRAIN_I);

    double* values = cx.values.data();
    double* rhs = cx.rhs.data();
    // Where the kernel skips a zero slope this adds it: no bit moves, as
    // an entry built by sums from +0 is never -0. No branch on the slope.
    const auto put = [values](const std::array<Stamp::Index, 2>& at, double g) {
        values[at[0]] += g;
        values[at[1]] -= g;
    };
    const auto gate_row = [&](std::size_t i, const std::array<double, 2>& d, auto resistor, std::size_t k,
                              double gr) {
        double lin = s.totals[i];
        lin -= d[0] * used[VGS];
        lin -= d[1] * used[VGD];
        if constexpr (resistor()) lin -= gr * used[k];
        rhs[s.rows[i]] -= lin;
        put(s.slots[i][VGS], d[0]);
        put(s.slots[i][VGD], d[1]);
        if constexpr (resistor()) put(s.slots[i][k], gr);
    };
    // Without its resistance a pin's row would take +0 (see pin_within).
    const auto pin_row = [&](std::size_t i, auto resistor, std::size_t k, double gr) {
        if constexpr (resistor()) {
            rhs[s.rows[i]] -= s.totals[i] - gr * used[k];
            put(s.slots[i][k], gr);
        }
    };
    pin_row(DRAIN, RdOn{}, VRD, gd);
    gate_row(GATE, gg, std::false_type{}, 0, 0.0);
    pin_row(SOURCE, RsOn{}, VRS, gs);
    gate_row(DRAIN_I, gdi, RdOn{}, VRD, -gd);
    gate_row(SOURCE_I, gsi, RsOn{}, VRS, -gs);

    if constexpr (F == Form::None) s.small_pending = true;
    return ok;
}

// P: a p-channel device; an n-channel one leaves out the polarity
// products, which are the identity.
template <bool Rd, bool Rs, bool P, Form F>
void load_run(std::vector<Jfet>& jfets, LoadCtx& ctx, std::size_t from, std::size_t to) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    const ctx::ChargeIntegrator ci(ctx);
    const double* x = ctx.x.data();
    // A transient's evaluation; each overwrites every field.
    JfetEvalOf<D2> local;
    for (std::size_t n = from; n < to; ++n) {
        Jfet& j = jfets[n];
        const JfetCore& c = j.core;
        const double pol = P ? c.polarity : 1.0;
        std::array<double, NCTL> raw;
        // Without a resistance its drop joins a node to itself: +0, as the
        // engine loads at finite iterates only.
        const auto drop = [&](std::size_t k) { return x[j.stamp.cnodes[k][0]] - x[j.stamp.cnodes[k][1]]; };
        raw[VGS] = drop(VGS);
        raw[VGD] = drop(VGD);
        raw[VRD] = Rd ? drop(VRD) : 0.0;
        raw[VRS] = Rs ? drop(VRS) : 0.0;
        const auto [lim, limited] = limit_controls(j.stamp.q0 - NCTL, ctx, raw, pol, c.off, c.t.nvt, c.t.vcrit, c.t.vto);
        // Outside a transient the evaluation is kept for the small-signal
        // matrices: it is made where they are formed from.
        JfetEvalOf<D2>& ev = F == Form::None ? j.stamp.small : local;
        c.eval_into<D2, Rd, Rs>(ev, lim, ctx.params.gmin);
        if constexpr (P) {
            for (auto& i : ev.currents) i.v *= pol;
            for (auto& q : ev.charges) q.v *= pol;
        }
        std::array<double, NCTL> used;
        for (std::size_t k = 0; k < NCTL; ++k) used[k] = lim[k] * pol;
        if (!stamp_load<Rd, Rs, F>(j, ctx, ci, ev, raw, used, !init) || limited) ++ctx.noncon;
        // A DC load evaluated into what noise reads already.
        if constexpr (F != Form::None) {
            JfetEvalOf<D2>& kept = j.stamp.small;
            kept.gm = ev.gm;
            kept.id = ev.id;
            kept.vgst = ev.vgst;
            kept.vds = ev.vds;
            kept.igs = ev.igs;
            kept.igd = ev.igd;
        }
    }
}

// A run under the integration formula of the load.
template <bool Rd, bool Rs, bool P>
void load_runs(std::vector<Jfet>& jfets, LoadCtx& ctx, std::size_t from, std::size_t to) {
    switch (ctx::ChargeIntegrator(ctx).form()) {
        case Form::None:
            return load_run<Rd, Rs, P, Form::None>(jfets, ctx, from, to);
        case Form::Two:
            return load_run<Rd, Rs, P, Form::Two>(jfets, ctx, from, to);
        case Form::Three:
            return load_run<Rd, Rs, P, Form::Three>(jfets, ctx, from, to);
    }
}

using RunLoad = void (*)(std::vector<Jfet>&, LoadCtx&, std::size_t, std::size_t);

// The run loads by their key: drain resistance, source resistance,
// p-channel, as bits 2, 1, 0.
constexpr RunLoad kRunLoads[] = {
    load_runs<false, false, false>, load_runs<false, false, true>, load_runs<false, true, false>,
    load_runs<false, true, true>,   load_runs<true, false, false>, load_runs<true, false, true>,
    load_runs<true, true, false>,   load_runs<true, true, true>};

unsigned run_key(const JfetCore& c) {
    return (c.card.rd > 0.0 ? 4u : 0u) | (c.card.rs > 0.0 ? 2u : 0u) | (c.polarity != 1.0 ? 1u : 0u);
}

}  // namespace

// Runs of devices with the same series resistances and polarity load
// through one specialised loop; the runs are found once.
void JfetGroup::load(LoadCtx& ctx) {
    const std::size_t n = jfets.size();
    if (runs_cover_ != n) {
        runs_.clear();
        for (std::size_t from = 0; from < n;) {
            const unsigned key = run_key(jfets[from].core);
            std::size_t to = from + 1;
            while (to < n && run_key(jfets[to].core) == key) ++to;
            runs_.push_back({from, to, kRunLoads[key]});
            from = to;
        }
        runs_cover_ = n;
    }
    for (const Run& r : runs_) r.load(jfets, ctx, r.from, r.to);
}

void JfetGroup::load_ac(AcCtx& ctx) {
    for (Jfet& j : jfets) settle_small_signal(j);
    semi::kernels_load_ac(jfets, ctx);
}

void JfetGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Jfet& j : jfets) {
        const JfetCore& c = j.core;
        const JfetEvalOf<D2>& kept = j.stamp.small;
        const std::string& n = c.name;
        const double gd = c.gd(), gs = c.gs();
        double sid = 8.0 / 3.0 * ctx.kt() * std::abs(kept.gm);
        if (c.card.noise_formula == 3) {
            const double v = std::max(kept.vgst, 0.0);
            const double a = v > 0.0 && v > kept.vds ? 1.0 - kept.vds / v : 0.0;
            sid = 8.0 / 3.0 * ctx.kt() * c.t.beta * v * (1.0 + a + a * a) / (1.0 + a) * c.card.gdsnoi;
        }
        out.push_back(NoiseSrc::pair(j.node(DRAIN), j.node(DRAIN_I), n, "rd", ctx.thermal(gd)));
        out.push_back(NoiseSrc::pair(j.node(SOURCE), j.node(SOURCE_I), n, "rs", ctx.thermal(gs)));
        out.push_back(NoiseSrc::pair(j.node(DRAIN_I), j.node(SOURCE_I), n, "sid", sid));
        out.push_back(NoiseSrc::pair(j.node(DRAIN_I), j.node(SOURCE_I), n, "fid",
                                     NoiseCtx::flicker(c.card.kf, c.card.af, kept.id, ctx.freq)));
        out.push_back(NoiseSrc::pair(j.node(GATE), j.node(SOURCE_I), n, "sig", NoiseCtx::shot(kept.igs)));
        out.push_back(NoiseSrc::pair(j.node(GATE), j.node(DRAIN_I), n, "sig", NoiseCtx::shot(kept.igd)));
    }
}

// The charges' smallest step, two at a time. A charge whose capacitance is
// zero stays zero, and every such charge gives the same estimate, so one of
// them stands for all (traced runs ask for every charge).
double JfetGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    if (!ctx.plan || ctx.plan->tracing) return semi::kernels_trunc(jfets, ctx);
    if (trunc_slots_stale_) {
        trunc_slots_.clear();
        bool zero = false;
        for (const Jfet& j : jfets)
            for (std::size_t q = 0; q < NCHG; ++q) {
                const bool none = (q == 0 ? j.core.t.cgs : j.core.t.cgd) == 0.0;
                if (none && zero) continue;
                zero = zero || none;
                trunc_slots_.push_back(j.kernel.q_slot(q));
            }
        trunc_slots_stale_ = false;
    }
    const TruncCtx::Plan& plan = *ctx.plan;
    return TruncCtx::at_order(plan.order, [&](auto o) {
        return ctx.min_charge_step_at<decltype(o)::value>(plan, trunc_slots_, 1.0);
    });
}

void JfetGroup::outputs(std::vector<OutVar>& out) const {
    for (const Jfet& j : jfets) semi::push_currents(out, {"Id", "Ig", "Is"}, j.core.name);
}

void JfetGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Jfet& j : jfets) {
        std::array<double, NTERM> cur{};
        for (std::size_t i = 0; i < NTERM; ++i) cur[i] = j.total(static_cast<Term>(i));
        const auto p = pin_currents<double>(j, cur, report_intrinsic);
        out.insert(out.end(), p.begin(), p.end());
    }
}

void JfetGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                std::vector<std::complex<double>>& out) {
    using Cx = std::complex<double>;
    for (Jfet& j : jfets) {
        settle_small_signal(j);
        std::array<Cx, NTERM> cur{};
        j.kernel.ac_currents(x, w, cur);
        auto p = pin_currents<Cx>(j, cur, false);
        if (report_intrinsic) p[1] = -(p[0] + p[2]);
        out.insert(out.end(), p.begin(), p.end());
    }
}

Status JfetGroup::set_temp(const SimParams&, double temp) {
    for (Jfet& j : jfets) {
        settle_small_signal(j);
        j.core.update_temp(temp);
        j.kernel.reset();
        j.stamp.evaluated = false;
    }
    trunc_slots_stale_ = true;
    return {};
}

std::vector<std::string> JfetGroup::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::devices::jfet
