#include "vbic/vbic.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::vbic {

namespace {

using kernel::TermPair;

constexpr TermPair tp(Term a, Term b) {
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}

constexpr std::array<TermPair, NCTL> CONTROLS{
    tp(BI, EI), tp(BX, EI), tp(BI, CI), tp(BI, CX), tp(BX, BP), tp(SI, BP), tp(C, CX), tp(CX, CI),
    tp(B, BX),  tp(BX, BI), tp(E, EI),  tp(BP, CX), tp(S, SI),  tp(B, E),   tp(B, C)};
constexpr std::array<TermPair, NCHG> CHARGES{tp(BI, EI), tp(BX, EI), tp(BI, CI), tp(BI, CX),
                                             tp(BX, BP), tp(SI, BP), tp(B, E),   tp(B, C)};
constexpr const char* SUFFIXES[] = {"#cx", "#ci", "#bx", "#bi", "#ei", "#bp", "#si"};

// Only the pins' currents are tested in a transient load; the overlap
// charges take no part in the small-signal capacitances.
constexpr std::uint32_t INNER_TERMS = ((1u << NTERM) - 1) & ~((1u << C) | (1u << B) | (1u << E) | (1u << S));
constexpr std::uint64_t OVERLAP_CHARGES = (std::uint64_t{1} << QBEO) | (std::uint64_t{1} << QBCO);

kernel::Kernel<NCTL> make_kernel(const std::array<std::size_t, NTERM>& nodes, const VbicCore& core) {
    kernel::Kernel<NCTL> k(nodes, CONTROLS, CHARGES);
    k.exclude_charges = OVERLAP_CHARGES;
    k.set_live(core.live_controls());
    return k;
}

}  // namespace

Status VbicGroup::add(const Element& e, const Model* model, const SimParams& params) {
    if (e.nodes.size() < 3) {
        return ostrel::unexpected(
            SimError::setup(e.name + ": expected 3 nodes, got " + std::to_string(e.nodes.size())));
    }
    const bool small_signal_first = params.first_analysis == ctx::SimParams::FirstAnalysis::SmallSignal;
    VbicCore core = VbicCore::from_element(e, model, params.tnom, small_signal_first);
    core.update_temp(params.temp);
    const std::size_t c = e.nodes[0], b = e.nodes[1], em = e.nodes[2];
    const std::size_t s = e.nodes.size() > 3 ? e.nodes[3] : 0;
    // Placeholders until alloc_unknowns gives every internal node its own.
    auto k = make_kernel({c, b, em, s, c, 0, b, 0, em, 0, s}, core);
    devices.push_back(Vbic{std::move(core), std::move(k), {}});
    return {};
}

Status VbicGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Vbic& d : devices) {
        std::array<std::size_t, NTERM> term{};
        for (std::size_t i = 0; i < NTERM; ++i) term[i] = d.kernel.node(i);
        for (std::size_t i = 0; i < std::size(SUFFIXES); ++i)
            term[CX + i] = u.internal_node(d.core.name + SUFFIXES[i]);
        d.kernel = make_kernel(term, d.core);
        d.kernel.alloc_states(u);
    }
    return {};
}

Status VbicGroup::alloc_matrix(MatrixAlloc& m) {
    for (Vbic& d : devices) d.kernel.alloc_matrix(m);
    return {};
}

void VbicGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (Vbic& d : devices) {
        const VbicCore& c = d.core;
        const double pol = c.polarity;
        auto raw = d.kernel.controls(ctx.x);
        for (double& v : raw) v *= pol;
        std::array<double, NCTL> lim{};
        bool limited = false;
        if (init) {
            if (!c.off) {
                lim[VBEI] = lim[VBEX] = lim[VBE] = c.vcrit;
                lim[VBCI] = lim[VBCP] = -c.vcrit;
            }
        } else {
            const auto old = d.kernel.old(ctx.states);
            lim = raw;
            for (Ctl k : {VBEI, VBEX, VBCI, VBCX, VBEP, VBCP}) {
                const auto l = junction::pnjlim(lim[k], old[k] * pol, c.vt, c.vcrit);
                limited = limited || l.limited;
                lim[k] = l.v;
            }
        }
        VbicEval ev = c.eval(lim, ctx.params.gmin, !ctx.params.charges_unread);
        // Values flip with the polarity; slopes against the flipped
        // controls do not.
        for (auto& i : ev.currents) i.v *= pol;
        for (auto& q : ev.charges) q.v *= pol;
        for (std::size_t k = 0; k < NCTL; ++k) {
            raw[k] *= pol;
            lim[k] *= pol;
        }
        d.kernel.exclude_terms = ctx.is_tran() ? INNER_TERMS : 0u;
        semi::kernel_load(d.kernel, ctx, raw, lim, ev.currents, ev.charges, !init, limited);
        d.op = ev.op;
    }
}

void VbicGroup::load_ac(AcCtx& ctx) { semi::kernels_load_ac(devices, ctx); }

void VbicGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Vbic& d : devices) {
        const VbicCore& c = d.core;
        const VbicParams& t = c.pt;
        const Op& o = d.op;
        const std::string& n = c.name;
        auto res = [&](double r) { return r > 0.0 ? ctx.thermal(c.scale / r) : 0.0; };
        auto flicker = [&](double i) {
            if (t.kfn == 0.0 || !(ctx.freq > 0.0)) return 0.0;
            return t.kfn * c.m * std::pow(std::max(std::abs(i) / c.m, 1e-38), t.afn) / std::pow(ctx.freq, t.bfn);
        };
        auto put = [&](Term a, Term b, const char* label, double density) {
            out.push_back(NoiseSrc::pair(d.node(a), d.node(b), n, label, density));
        };
        put(CX, C, "rc", res(t.rcx));
        put(CX, CI, "rci", ctx.thermal(o.g_rci));
        put(BX, B, "rb", res(t.rbx));
        put(BX, BI, "rbi", ctx.thermal(o.g_rbi));
        put(EI, E, "re", res(t.re));
        put(BP, CX, "rbp", ctx.thermal(o.g_rbp));
        put(CI, EI, "ic", NoiseCtx::shot(o.icc));
        put(BI, EI, "ib", NoiseCtx::shot(o.ibe));
        put(BX, BP, "ibep", NoiseCtx::shot(o.ibep));
        put(BI, EI, "1overfbe", flicker(o.ibe));
        put(BX, BP, "1overfbep", flicker(o.ibep));
        put(SI, S, "rs", res(t.rs));
        put(BX, SI, "iccp", NoiseCtx::shot(o.iccp));
    }
}

double VbicGroup::trunc(TruncCtx& ctx, Solution, Solution) { return semi::kernels_trunc(devices, ctx); }

void VbicGroup::outputs(std::vector<OutVar>& out) const {
    for (const Vbic& d : devices) semi::push_currents(out, {"Ic", "Ib", "Ie", "Is"}, d.core.name);
}

void VbicGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Vbic& d : devices) {
        const double p = d.core.polarity;
        out.insert(out.end(), {p * d.op.ic, p * d.op.ib, p * d.op.ie, p * d.op.is});
    }
}

void VbicGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                std::vector<std::complex<double>>& out) {
    for (const Vbic& d : devices) {
        std::array<std::complex<double>, NTERM> cur{};
        d.kernel.ac_currents(x, w, cur);
        // Reported per unit area, as stored results expect.
        const double area = d.core.scale / d.core.m;
        for (Term t : {C, B, E, S}) out.push_back(cur[t] / area);
    }
}

Status VbicGroup::set_temp(const SimParams&, double temp) {
    for (Vbic& d : devices) {
        d.core.update_temp(temp);
        d.kernel.set_live(d.core.live_controls());
        d.kernel.reset();
    }
    return {};
}

}  // namespace ostrel_sim::devices::vbic
