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
    jfets.push_back(Jfet{std::move(core), std::move(k)});
    return {};
}

Status JfetGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Jfet& j : jfets)
        alloc_internal(j.kernel, j.core.name, j.core.card.rd > 0.0, j.core.card.rs > 0.0, u);
    return {};
}

Status JfetGroup::alloc_matrix(MatrixAlloc& m) {
    for (Jfet& j : jfets) j.kernel.alloc_matrix(m);
    return {};
}

void JfetGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (Jfet& j : jfets) {
        const JfetCore& c = j.core;
        const double pol = c.polarity;
        const auto raw = j.kernel.controls(ctx.x);
        const auto [lim, limited] =
            limit_controls(j.kernel, ctx, raw, pol, c.off, c.card.n * c.t.vt, c.t.vcrit, c.t.vto);
        JfetEval ev = c.eval(lim, ctx.params.gmin);
        for (auto& i : ev.currents) i.v *= pol;
        for (auto& q : ev.charges) q.v *= pol;
        std::array<double, NCTL> used{};
        for (std::size_t k = 0; k < NCTL; ++k) used[k] = lim[k] * pol;
        set_checked_terminals(j.kernel, ctx);
        semi::kernel_load(j.kernel, ctx, raw, used, ev.currents, ev.charges, !init, limited);
        j.gm = ev.gm;
        j.id = ev.id;
        j.vgst = ev.vgst;
        j.vds = ev.vds;
        j.igs = ev.igs;
        j.igd = ev.igd;
    }
}

void JfetGroup::load_ac(AcCtx& ctx) { semi::kernels_load_ac(jfets, ctx); }

void JfetGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Jfet& j : jfets) {
        const JfetCore& c = j.core;
        const std::string& n = c.name;
        const double gd = c.card.rd > 0.0 ? c.area_m / c.card.rd : 0.0;
        const double gs = c.card.rs > 0.0 ? c.area_m / c.card.rs : 0.0;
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
        for (std::size_t i = 0; i < NTERM; ++i) cur[i] = j.kernel.total(i);
        const auto p = pin_currents<double>(j, cur, report_intrinsic);
        out.insert(out.end(), p.begin(), p.end());
    }
}

void JfetGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                std::vector<std::complex<double>>& out) {
    using Cx = std::complex<double>;
    for (const Jfet& j : jfets) {
        std::array<Cx, NTERM> cur{};
        j.kernel.ac_currents(x, w, cur);
        auto p = pin_currents<Cx>(j, cur, false);
        if (report_intrinsic) p[1] = -(p[0] + p[2]);
        out.insert(out.end(), p.begin(), p.end());
    }
}

Status JfetGroup::set_temp(const SimParams&, double temp) {
    for (Jfet& j : jfets) {
        j.core.update_temp(temp);
        j.kernel.reset();
    }
    return {};
}

std::vector<std::string> JfetGroup::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::devices::jfet
