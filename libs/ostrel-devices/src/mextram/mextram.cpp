/*
 * Connects the Mextram equations to the simulator's solver interface. A device first gets its
 * parameters and a provisional kernel on ground nodes; once the internal nodes exist the kernel is
 * rebuilt on them, and only then are state and matrix slots reserved. Each load reads the
 * controls, limits the junction voltages, evaluates the model and stamps the result. The noise
 * analysis reads quantities stored by the last load, so a load at the operating point has to come
 * first.
 */
#include "mextram/mextram.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::mextram {

namespace {

using kernel::TermPair;

constexpr TermPair tp(Term a, Term b) {
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}

// The order has to match the Ctl enumerators, because load and eval index the control array by
// them; each control is the potential of the first terminal minus that of the second.
constexpr std::array<TermPair, NCTL> CONTROLS{tp(B2, C1), tp(B2, C2), tp(B2, E1), tp(B1, E1), tp(B1, B2),
                                              tp(S, C1),  tp(C1, C2), tp(E, E1),  tp(B, B1),  tp(B, E),
                                              tp(B, C),   tp(C4, C1), tp(C3, C4)};
constexpr std::array<TermPair, NCHG> CHARGES{tp(B2, E1), tp(B1, E1), tp(B2, C2), tp(S, C1), tp(B1, B2),
                                             tp(B, E),   tp(B, C),   tp(B, C3),  tp(B1, C4)};

// Only the pins' currents take part in the convergence test.
constexpr std::uint32_t INNER_TERMS = ((1u << NTERM) - 1) & ~((1u << C) | (1u << B) | (1u << E) | (1u << S));

kernel::Kernel<NCTL> make_kernel(const std::array<std::size_t, NTERM>& nodes, const Params& p) {
    kernel::Kernel<NCTL> k(nodes, CONTROLS, CHARGES);
    k.exclude_terms = INNER_TERMS;
    // A buried-layer resistance the card leaves out has no control lane.
    std::uint64_t live = (std::uint64_t{1} << NCTL) - 1;
    // Has to agree with alloc_unknowns, which merges the two ends of such a resistance, and with
    // eval, which replaces the control by a constant zero.
    if (!(p.rcbli > 0.0)) live &= ~(std::uint64_t{1} << VC4C1);
    if (!(p.rcblx > 0.0)) live &= ~(std::uint64_t{1} << VC3C4);
    k.set_live(live);
    return k;
}

bool finite(const MextramEval& ev) {
    auto ok = [](const D& x) {
        if (!std::isfinite(x.v)) return false;
        for (double d : x.d)
            if (!std::isfinite(d)) return false;
        return true;
    };
    return std::all_of(ev.currents.begin(), ev.currents.end(), ok) &&
           std::all_of(ev.charges.begin(), ev.charges.end(), ok);
}

}  // namespace

Status MextramGroup::add(const Element& e, const Model* model, const SimParams& params) {
    if (e.nodes.size() < 3) {
        return ostrel::unexpected(
            SimError::setup(e.name + ": expected 3 nodes, got " + std::to_string(e.nodes.size())));
    }
    MextramCore core = MextramCore::from_element(e, model, params.tnom);
    core.update_temp(params.temp);
    const std::size_t s = e.nodes.size() > 3 ? e.nodes[3] : 0;
    // Internal terminals stay on ground until alloc_unknowns.
    auto k = make_kernel({e.nodes[0], e.nodes[1], e.nodes[2], s, 0, 0, 0, 0, 0, 0, 0}, core.p);
    devices.push_back(Mextram{std::move(core), std::move(k), {}});
    return {};
}

Status MextramGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Mextram& d : devices) {
        std::array<std::size_t, NTERM> term{};
        for (std::size_t i = 0; i < NTERM; ++i) term[i] = d.kernel.node(i);
        const std::string& n = d.core.name;
        term[E1] = u.internal_node(n + "#e1");
        term[B1] = u.internal_node(n + "#b1");
        term[B2] = u.internal_node(n + "#b2");
        term[C1] = u.internal_node(n + "#c1");
        term[C2] = u.internal_node(n + "#c2");
        // C4 is settled first because C3 falls back on it. With neither resistance given, C3, C4
        // and C1 are one node and Rcc ends at C1.
        term[C4] = d.core.p.rcbli > 0.0 ? u.internal_node(n + "#c4") : term[C1];
        term[C3] = d.core.p.rcblx > 0.0 ? u.internal_node(n + "#c3") : term[C4];
        // alloc_states must run on the rebuilt kernel; slots reserved on the old one would be lost
        // with it.
        d.kernel = make_kernel(term, d.core.p);
        d.kernel.alloc_states(u);
    }
    return {};
}

Status MextramGroup::alloc_matrix(MatrixAlloc& m) {
    for (Mextram& d : devices) d.kernel.alloc_matrix(m);
    return {};
}

void MextramGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (Mextram& d : devices) {
        const MextramCore& c = d.core;
        const double pol = c.polarity;
        const auto raw = d.kernel.controls(ctx.x);
        std::array<double, NCTL> used{};
        bool limited = false;
        if (init) {
            // A first guess that ignores the solution: base-emitter controls at vcrit, turned
            // negative for a PNP, and the others at zero. A device flagged off starts with all of
            // them at zero.
            if (!c.off) used[VB2E1] = used[VB1E1] = used[VBE] = pol * c.t.vcrit;
        } else {
            const auto old = d.kernel.old(ctx.states);
            used = raw;
            // These are the controls eval feeds directly into exponentials. pnjlim works with
            // forward bias as positive, so pol is applied on the way in and taken out again on the
            // way back.
            for (Ctl k : {VB2C1, VB2C2, VB2E1, VB1E1, VB1B2, VSC1}) {
                const auto l = junction::pnjlim(pol * raw[k], pol * old[k], c.t.vt, c.t.vcrit);
                limited = limited || l.limited;
                used[k] = pol * l.v;
            }
        }
        const MextramEval ev = c.eval(used, ctx.params.gmin);
        if (!finite(ev)) {
            ctx.reject_nonfinite(c.name);
            continue;
        }
        semi::kernel_load(d.kernel, ctx, raw, used, ev.currents, ev.charges, !init, limited);
        d.noise = ev.noise;
    }
}

void MextramGroup::load_ac(AcCtx& ctx) { semi::kernels_load_ac(devices, ctx); }

// Pushes each source whether or not it applies, with density zero if not, so the list keeps its
// length and labels at every frequency.
void MextramGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    constexpr double FOUR_K = 5.5224904e-23;
    constexpr double TWO_Q = 3.2043836e-19;
    const double f = ctx.freq;
    for (const Mextram& d : devices) {
        const MextramCore& c = d.core;
        const Params& p = c.p;
        const TempScaled& t = c.t;
        const auto& q = d.noise;
        const double kt4 = FOUR_K * t.tk;
        // For mult copies each carrying I/mult, the flicker densities add to mult * kf *
        // (I/mult)^af, hence the factor mult^(1 - af): with af = 2 and mult = 4 it is 1/4.
        const double kfm = p.kf * std::pow(c.mult, 1.0 - p.af);
        auto flick = [&](double i) {
            if (!(f > 0.0) || kfm == 0.0) return 0.0;
            return kfm * std::pow(std::max(std::abs(i), 1e-300), p.af) / f;
        };
        const double X = p.exmod != 0.0 ? p.xext : 0.0;
        // q[N_IB1] already holds only the share 1 - xibi, so the law is applied to the full
        // junction current and scaled back: xibi = 0.25 and 3 uA give 0.75 * flick(4 uA). The test
        // avoids dividing by a zero share.
        const double F1 = 1.0 - p.xibi > 0.0 ? (1.0 - p.xibi) * flick(q[N_IB1] / (1.0 - p.xibi)) : 0.0;
        const double e2 = 2.0 * (p.mlf - 1.0) + p.af * (2.0 - p.mlf);
        const double kfnm = p.kfn * std::pow(c.mult, 1.0 - e2);
        const double F2 =
            (!(f > 0.0) || kfnm == 0.0) ? 0.0 : kfnm * std::pow(std::max(std::abs(q[N_IB2]), 1e-300), e2) / f;
        const double iavl = q[N_IAVL], gem = q[N_GEM];
        auto put = [&](Term a, Term b, const char* label, double density) {
            out.push_back(NoiseSrc::pair(d.node(a), d.node(b), c.name, label, density));
        };
        put(C, C3, "Rcc", kt4 * t.gcc_t);
        put(C3, C4, "Rcblx", kt4 * t.gcblx_t);
        put(C4, C1, "Rcbli", kt4 * t.gcbli_t);
        put(B, B1, "Rbc", kt4 / t.rbc_t);
        // Without a voltage from B1 to B2, q[N_EB1B2] is 1 and the last factor is 3; as RB2 is 3 *
        // rbv_t / qBQ, this leaves the thermal noise of rbv_t / qBQ.
        put(B1, B2, "Rbv", kt4 / q[N_RB2] * (4.0 * q[N_EB1B2] + 5.0) / 3.0);
        put(E, E1, "Re", kt4 / t.re_t);
        // q[N_IN] is the sum of the forward and reverse parts, not their difference, so the noise
        // stays when the net current is zero.
        put(C2, E1, "Ic", TWO_Q * std::abs(q[N_IN]));
        put(C2, E1, "IavlCC", TWO_Q * p.kavl * iavl * (2.0 * gem + 3.0));
        put(B2, E1, "IavlBB", TWO_Q * p.kavl * iavl * (2.0 * gem + 1.0));
        put(C2, E1, "IavlBC", TWO_Q * p.kavl * iavl * (2.0 * gem + 2.0));
        put(B2, E1, "Ib", TWO_Q * (std::abs(q[N_IB1]) + std::abs(q[N_IB2]) + std::abs(q[N_IZTEB])));
        put(B2, E1, "Ibfl", F1 + F2);
        put(B1, C4, "Ib3", TWO_Q * std::abs(q[N_IB3]));
        put(B1, C4, "Ib3fl", flick(q[N_IB3]));
        put(E1, B1, "SIb1", TWO_Q * std::abs(q[N_IB1S]));
        put(E1, B1, "SIb1fl", p.xibi > 0.0 ? p.xibi * flick(q[N_IB1S] / p.xibi) : 0.0);
        put(B1, C4, "Iex", TWO_Q * std::abs(q[N_IEX]));
        put(B1, C4, "Iexfl", X < 1.0 ? (1.0 - X) * flick(q[N_IEX] / (1.0 - X)) : 0.0);
        put(B, C3, "XIex", TWO_Q * std::abs(q[N_XIEX]));
        put(B, C3, "XIexfl", X > 0.0 ? X * flick(q[N_XIEX] / X) : 0.0);
        put(B1, S, "Isub", TWO_Q * std::abs(q[N_ISUB]));
        put(B, S, "XIsub", TWO_Q * std::abs(q[N_XISUB]));
    }
}

double MextramGroup::trunc(TruncCtx& ctx, Solution, Solution) { return semi::kernels_trunc(devices, ctx); }

// The names here and the values in the two functions below share the order collector, base,
// emitter, substrate.
void MextramGroup::outputs(std::vector<OutVar>& out) const {
    for (const Mextram& d : devices) semi::push_currents(out, {"Ic", "Ib", "Ie", "Is"}, d.core.name);
}

void MextramGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Mextram& d : devices)
        out.insert(out.end(), {d.kernel.total(C), d.kernel.total(B), d.kernel.total(E), d.kernel.total(S)});
}

void MextramGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                   std::vector<std::complex<double>>& out) {
    for (const Mextram& d : devices) {
        std::array<std::complex<double>, NTERM> cur{};
        d.kernel.ac_currents(x, w, cur);
        out.insert(out.end(), {cur[C], cur[B], cur[E], cur[S]});
    }
}

Status MextramGroup::set_temp(const SimParams&, double temp) {
    for (Mextram& d : devices) {
        d.core.update_temp(temp);
        d.kernel.reset();
    }
    return {};
}

}  // namespace ostrel_sim::devices::mextram
