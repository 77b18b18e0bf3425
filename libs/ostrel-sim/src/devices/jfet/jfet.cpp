/*
 * Simulates junction FETs by pairing the device equations in JfetCore with a kernel that handles
 * terminals, charges and matrix stamps. add() builds both with the inner drain and source on their
 * pins; alloc_unknowns() rebuilds the kernel once the inner nodes exist, and alloc_matrix() and
 * the loads rely on that final one. load() works in an n-channel frame, flips signs for the other
 * polarity, and keeps the bias results that noise() reads later.
 */
#include "devices/jfet/jfet.hpp"

#include <array>
#include <string>
#include <utility>

#include "devices/common/semi.hpp"

namespace ostrel_sim::devices::jfet {

namespace {

using kernel::TermPair;

constexpr TermPair tp(Term a, Term b) {
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}

// The order of `controls` must agree with the Ctl indexes that load() uses for VGS and VGD. The
// last two controls are the drops between each pin and its inner terminal, and the charges sit
// across the two gate junctions.
kernel::Kernel<NCTL> make_kernel(const std::array<std::size_t, NTERM>& nodes) {
    static constexpr std::array<TermPair, NCTL> controls{tp(GATE, SOURCE_I), tp(GATE, DRAIN_I),
                                                         tp(DRAIN, DRAIN_I), tp(SOURCE, SOURCE_I)};
    static constexpr std::array<TermPair, NCHG> charges{tp(GATE, SOURCE_I), tp(GATE, DRAIN_I)};
    return kernel::Kernel<NCTL>(nodes, controls, charges);
}

// The pins' currents in the order Id, Ig, Is; the internal terminal joins
// its pin when both are one node, or always when `intrinsic`.
template <typename T, typename Arr>
std::array<T, 3> pin_currents(const Jfet& j, const Arr& cur, bool intrinsic) {
    // Without a series resistor the inner terminal shares the pin's node, so its current belongs
    // to the pin. With one, the pin's own entry already holds what flows through the resistor.
    auto with = [&](Term pin, Term inner) {
        T v = cur[pin];
        if (intrinsic || j.node(pin) == j.node(inner)) v += cur[inner];
        return v;
    };
    return {with(DRAIN, DRAIN_I), cur[GATE], with(SOURCE, SOURCE_I)};
}

}  // namespace

Status JfetGroup::add(const Element& e, const Model* model, const SimParams& params) {
    if (e.nodes.size() < 3)
        return ostrel::unexpected(SimError::setup(e.name + ": expected 3 nodes, got " +
                                                  std::to_string(e.nodes.size())));
    // The flag belongs to the group, so it applies to the currents of all its devices.
    if (params.cshuntintern > 0.0) report_intrinsic = true;
    JfetCore core = JfetCore::from_element(e, model, params.tnom);
    if (core.card.mc_guarded)
        warnings_.push_back(e.name + ": pb equals vto, so the doping-tail term of b is left out");
    const std::size_t d = e.nodes[0], g = e.nodes[1], s = e.nodes[2];
    auto k = make_kernel({d, g, s, d, s});
    core.update_temp(params.temp);
    jfets.push_back(Jfet{std::move(core), std::move(k)});
    return {};
}

Status JfetGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Jfet& j : jfets) {
        std::array<std::size_t, NTERM> term{};
        for (std::size_t i = 0; i < NTERM; ++i) term[i] = j.node(static_cast<Term>(i));
        if (j.core.card.rd > 0.0) term[DRAIN_I] = u.internal_node(j.core.name + "#drain");
        if (j.core.card.rs > 0.0) term[SOURCE_I] = u.internal_node(j.core.name + "#source");
        // The kernel is made anew because its nodes are fixed at construction; the states are
        // allocated afterwards, on the kernel that stays.
        j.kernel = make_kernel(term);
        j.kernel.alloc_states(u);
    }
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
        std::array<double, NCTL> lim{};
        bool limited = false;
        if (init) {
            // Starts both gate junctions at 1 V reverse bias, or at 0 for a device flagged off.
            // The drops across the series resistors stay at zero.
            lim[VGS] = lim[VGD] = c.off ? 0.0 : -1.0;
        } else {
            const auto old = j.kernel.old(ctx.states);
            // Polarity is its own inverse, so multiplying by it again below restores the circuit's
            // signs: with pol = -1, a gate-source voltage of 2 is evaluated as -2 and handed back
            // as 2.
            for (std::size_t k = 0; k < NCTL; ++k) lim[k] = raw[k] * pol;
            const double nvt = c.card.n * c.t.vt;
            // Only the gate junctions are limited; the resistor drops are linear and pass
            // unchanged. The junction limit comes first and the threshold limit acts on its
            // result, and a change by either one sets `limited`.
            for (Ctl k : {VGS, VGD}) {
                const double before = old[k] * pol;
                const auto l = junction::pnjlim(lim[k], before, nvt, c.t.vcrit);
                const double v = junction::fetlim(l.v, before, c.t.vto);
                limited = limited || l.limited || v != l.v;
                lim[k] = v;
            }
        }
        JfetEval ev = c.eval(lim, ctx.params.gmin);
        // Only the values change sign. A derivative would be flipped twice, once for the current
        // and once for the voltage, so it stays as it is.
        for (auto& i : ev.currents) i.v *= pol;
        for (auto& q : ev.charges) q.v *= pol;
        std::array<double, NCTL> used{};
        for (std::size_t k = 0; k < NCTL; ++k) used[k] = lim[k] * pol;
        semi::kernel_load(j.kernel, ctx, raw, used, ev.currents, ev.charges, !init, limited);
        // Kept for noise(), which therefore describes the bias of the last load.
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
        // Without a resistor the conductance is taken as 0, which avoids a division by zero and
        // makes the thermal source vanish.
        const double gd = c.card.rd > 0.0 ? c.area_m / c.card.rd : 0.0;
        const double gs = c.card.rs > 0.0 ? c.area_m / c.card.rs : 0.0;
        double sid = 8.0 / 3.0 * ctx.kt() * std::abs(j.gm);
        if (c.card.nlev == 3) {
            const double v = std::max(j.vgst, 0.0);
            // `a` falls from 1 at vds = 0 to 0 once vds reaches vgst. For vgst = 2 and vds = 0.5
            // it is 0.75, and the factor (1 + a + a * a) / (1 + a) is about 1.32; in saturation
            // that factor is 1.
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
    // The names must stand in the order pin_currents() returns, since eval_outputs() and
    // eval_outputs_ac() append values by position.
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
        // Takes the gate current from the other two, so that the three reported currents sum to
        // zero.
        if (report_intrinsic) p[1] = -(p[0] + p[2]);
        out.insert(out.end(), p.begin(), p.end());
    }
}

void JfetGroup::set_temp(const SimParams&, double temp) {
    for (Jfet& j : jfets) {
        j.core.update_temp(temp);
        // Clears the kernel so that the next solve does not start from values found at the old
        // temperature.
        j.kernel.reset();
    }
}

std::vector<std::string> JfetGroup::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::devices::jfet
