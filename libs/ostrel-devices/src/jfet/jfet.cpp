#include "jfet/jfet.hpp"

#include <array>
#include <string>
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
    jfets.push_back(Jfet{std::move(core), std::move(k), Stamp{}});
    return {};
}

Status JfetGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Jfet& j : jfets)
        alloc_internal(j.kernel, j.core.name, j.core.card.rd > 0.0, j.core.card.rs > 0.0, u);
    return {};
}

// The terminals each control joins, as make_kernel wires them.
constexpr std::array<std::array<Term, 2>, NCTL> kCtl{{{GATE, SOURCE_I}, {GATE, DRAIN_I}, {DRAIN, DRAIN_I}, {SOURCE, SOURCE_I}}};

Status JfetGroup::alloc_matrix(MatrixAlloc& m) {
    for (Jfet& j : jfets) {
        j.kernel.alloc_matrix(m);
        Stamp& s = j.stamp;
        for (std::size_t k = 0; k < NCTL; ++k) s.cnodes[k] = {j.node(kCtl[k][0]), j.node(kCtl[k][1])};
        for (std::size_t i = 0; i < NTERM; ++i)
            for (std::size_t k = 0; k < NCTL; ++k) {
                const auto [p, n] = s.cnodes[k];
                const bool on = p != n && (k < VRD || (k == VRD ? i == DRAIN || i == DRAIN_I : i == SOURCE || i == SOURCE_I));
                const std::size_t r = j.node(static_cast<Term>(i));
                s.slots[i][k] = on ? std::array<std::size_t, 2>{m.entry(r, p), m.entry(r, n)}
                                   : std::array<std::size_t, 2>{0, 0};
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

// One device's load: what the kernel's load does on the evaluation, with
// the terminals and controls of the layout fixed. ev is in circuit
// orientation (values times the polarity); raw the controls at the
// iterate, used those evaluated at. Returns false when a terminal current
// moved further than the tolerances from its linear prediction.
bool stamp_load(Jfet& j, LoadCtx& cx, const JfetEvalOf<D2>& ev, const std::array<double, NCTL>& raw,
                const std::array<double, NCTL>& used, bool check) {
    Stamp& s = j.stamp;
    const double gd = j.core.gd(), gs = j.core.gs();
    const bool rd = gd != 0.0, rs = gs != 0.0;
    // Lanes 0 and 1 of each terminal, the drain and source pins having none.
    std::array<std::array<double, 2>, NTERM> row;
    for (std::size_t i = 0; i < NTERM; ++i) row[i] = {ev.currents[i].d[VGS], ev.currents[i].d[VGD]};
    const auto gate_lanes = [](std::size_t i) { return i == GATE || i == DRAIN_I || i == SOURCE_I; };

    bool ok = true;
    if (check && s.evaluated) {
        std::array<double, NCTL> dc;
        for (std::size_t k = 0; k < NCTL; ++k) dc[k] = raw[k] - s.prev_ctrl[k];
        // A transient tests the pins only.
        const std::size_t last = cx.is_tran() ? SOURCE : SOURCE_I;
        for (std::size_t i = 0; i <= last && ok; ++i) {
            double e = s.prev_i[i];
            if (gate_lanes(i)) {
                e += s.prev_d[i][0] * dc[VGS];
                e += s.prev_d[i][1] * dc[VGD];
            }
            if (rd && (i == DRAIN || i == DRAIN_I)) e += (i == DRAIN ? gd : -gd) * dc[VRD];
            if (rs && (i == SOURCE || i == SOURCE_I)) e += (i == SOURCE ? gs : -gs) * dc[VRS];
            const double f = ev.currents[i].v;
            const double tol = cx.params.reltol * std::max(std::fabs(e), std::fabs(f)) + cx.params.abstol;
            if (!(std::fabs(e - f) <= tol)) ok = false;
        }
    }
    for (std::size_t i = 0; i < NTERM; ++i) {
        s.prev_i[i] = s.totals[i] = ev.currents[i].v;
        s.prev_d[i] = row[i];
    }
    s.prev_ctrl = used;
    s.evaluated = true;
    double* s0 = cx.states[0].data();
    const std::size_t base = j.kernel.q_slot(0) - NCTL;
    for (std::size_t k = 0; k < NCTL; ++k) s0[base + k] = used[k];

    // Gate-source charge on vgs, gate-drain charge on vgd.
    constexpr std::array<std::array<Term, 2>, NCHG> kChg{{{GATE, SOURCE_I}, {GATE, DRAIN_I}}};
    for (std::size_t q = 0; q < NCHG; ++q) {
        const std::size_t slot = j.kernel.q_slot(q);
        s0[slot] = ev.charges[q].v;
        const double ag0 = cx.integrate(slot);
        const double iq = s0[slot + 1];
        const auto [u, v] = kChg[q];
        s.totals[u] += iq;
        s.totals[v] -= iq;
        if (ag0 != 0.0) {
            const double g = ag0 * ev.charges[q].d[q];
            row[u][q] += g;
            row[v][q] -= g;
        }
    }

    double* values = cx.values.data();
    double* rhs = cx.rhs.data();
    const auto put = [values](const std::array<std::size_t, 2>& at, double g) {
        if (g == 0.0) return;
        values[at[0]] += g;
        values[at[1]] -= g;
    };
    for (std::size_t i = 0; i < NTERM; ++i) {
        const std::size_t node = j.node(static_cast<Term>(i));
        if (node == 0) continue;
        double lin = s.totals[i];
        const bool on_vrd = rd && (i == DRAIN || i == DRAIN_I), on_vrs = rs && (i == SOURCE || i == SOURCE_I);
        const double grd = i == DRAIN ? gd : -gd, grs = i == SOURCE ? gs : -gs;
        if (gate_lanes(i)) {
            lin -= row[i][0] * used[VGS];
            lin -= row[i][1] * used[VGD];
        }
        if (on_vrd) lin -= grd * used[VRD];
        if (on_vrs) lin -= grs * used[VRS];
        rhs[node] -= lin;
        const auto& at = s.slots[i];
        if (gate_lanes(i)) {
            put(at[VGS], row[i][0]);
            put(at[VGD], row[i][1]);
        }
        if (on_vrd) put(at[VRD], grd);
        if (on_vrs) put(at[VRS], grs);
    }

    if (!cx.is_tran()) {
        s.small = ev;
        s.small_pending = true;
    }
    return ok;
}

}  // namespace

void JfetGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    const double* x = ctx.x.data();
    for (Jfet& j : jfets) {
        const JfetCore& c = j.core;
        const double pol = c.polarity;
        std::array<double, NCTL> raw;
        for (std::size_t k = 0; k < NCTL; ++k) raw[k] = x[j.stamp.cnodes[k][0]] - x[j.stamp.cnodes[k][1]];
        const auto [lim, limited] =
            limit_controls(j.kernel, ctx, raw, pol, c.off, c.card.n * c.t.vt, c.t.vcrit, c.t.vto);
        JfetEvalOf<D2> ev = c.eval_on<D2>(lim, ctx.params.gmin);
        for (auto& i : ev.currents) i.v *= pol;
        for (auto& q : ev.charges) q.v *= pol;
        std::array<double, NCTL> used;
        for (std::size_t k = 0; k < NCTL; ++k) used[k] = lim[k] * pol;
        if (!stamp_load(j, ctx, ev, raw, used, !init) || limited) ++ctx.noncon;
        j.gm = ev.gm;
        j.id = ev.id;
        j.vgst = ev.vgst;
        j.vds = ev.vds;
        j.igs = ev.igs;
        j.igd = ev.igd;
    }
}

void JfetGroup::load_ac(AcCtx& ctx) {
    for (Jfet& j : jfets) settle_small_signal(j);
    semi::kernels_load_ac(jfets, ctx);
}

void JfetGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Jfet& j : jfets) {
        const JfetCore& c = j.core;
        const std::string& n = c.name;
        const double gd = c.gd(), gs = c.gs();
        double sid = 8.0 / 3.0 * ctx.kt() * std::abs(j.gm);
        if (c.card.noise_formula == 3) {
            const double v = std::max(j.vgst, 0.0);
            const double a = v > 0.0 && v > j.vds ? 1.0 - j.vds / v : 0.0;
            sid = 8.0 / 3.0 * ctx.kt() * c.t.beta * v * (1.0 + a + a * a) / (1.0 + a) * c.card.gdsnoi;
        }
        out.push_back(NoiseSrc::pair(j.node(DRAIN), j.node(DRAIN_I), n, "rd", ctx.thermal(gd)));
        out.push_back(NoiseSrc::pair(j.node(SOURCE), j.node(SOURCE_I), n, "rs", ctx.thermal(gs)));
        out.push_back(NoiseSrc::pair(j.node(DRAIN_I), j.node(SOURCE_I), n, "sid", sid));
        out.push_back(NoiseSrc::pair(j.node(DRAIN_I), j.node(SOURCE_I), n, "fid",
                                     NoiseCtx::flicker(c.card.kf, c.card.af, j.id, ctx.freq)));
        out.push_back(NoiseSrc::pair(j.node(GATE), j.node(SOURCE_I), n, "sig", NoiseCtx::shot(j.igs)));
        out.push_back(NoiseSrc::pair(j.node(GATE), j.node(DRAIN_I), n, "sig", NoiseCtx::shot(j.igd)));
    }
}

double JfetGroup::trunc(TruncCtx& ctx, Solution, Solution) { return semi::kernels_trunc(jfets, ctx); }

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
    return {};
}

std::vector<std::string> JfetGroup::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::devices::jfet
