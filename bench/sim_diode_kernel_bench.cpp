// The diode's hand-written load against the same junction on Kernel<N>: a
// row of diodes, each behind its own resistor, solved once and then loaded
// again and again at that point as a transient step loads them (charges
// integrated). The kernel group computes what a card of only is, cjo, vj, m
// and tt asks of the diode (the exponential current with gmin, depletion
// and diffusion charge), on one lane (Kernel<1>) or on the four lanes a
// test group uses. Items are diodes, so the rate reads as diodes loaded per
// second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/dispatch.hpp"
#include "load_bench.hpp"
#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/kernel.hpp"

namespace {

namespace ctx = ostrel_sim::ctx;
namespace dev = ostrel_sim::devices;
namespace ad = dev::ad;
namespace engine = ostrel_sim::engine;
namespace junction = dev::junction;

constexpr double IS = 1e-14, CJ0 = 2e-12, VJ = 0.7, MJ = 0.4, TT = 5e-9, GMIN = 1e-12;
constexpr double VT = 0.025864186384551543;  // kT/q at 27 degrees C

template <std::size_t L>
class KernelDiodes : public dev::DeviceGroup, public dev::TransientGroup {
public:
    using D = ad::Dual<L>;
    std::vector<dev::kernel::Kernel<L>> devs;

    void add(std::size_t a, std::size_t c) {
        const std::size_t terms[] = {a, c};
        const dev::kernel::TermPair ctrl[] = {{0, 1}};
        devs.emplace_back(terms, ctrl, ctrl);
    }
    std::string_view kind() const override { return "D"; }
    std::size_t len() const override { return devs.size(); }
    dev::Status alloc_unknowns(ctx::UnknownAlloc& u) override {
        for (auto& k : devs) k.alloc_states(u);
        return {};
    }
    dev::Status alloc_matrix(ctx::MatrixAlloc& m) override {
        for (auto& k : devs) k.alloc_matrix(m);
        return {};
    }
    void load(ctx::LoadCtx& cx) override {
        const double vcrit = junction::vcrit(VT, IS);
        const bool limit = cx.mode == ctx::InitMode::Limited;
        for (auto& k : devs) {
            const auto now = k.controls(cx.x);
            auto eval = now;
            bool limited = false;
            if (limit) {
                const auto lim = junction::pnjlim(now[0], k.old(cx.states)[0], VT, vcrit);
                eval[0] = lim.v;
                limited = lim.limited;
            } else {
                eval[0] = 0.6;
            }
            const D v = D::var(eval[0], 0);
            const D i = IS * (ad::exp(v / VT) - 1.0) + GMIN * v;
            const D q = junction::depletion_d(v, CJ0, VJ, MJ, 0.5) + TT * (i - GMIN * v);
            const D currents[] = {i, -i};
            const D charges[] = {q};
            if (!k.load(cx, now, eval, currents, charges, limit) || limited) ++cx.noncon;
        }
    }
    void load_ac(ctx::AcCtx& cx) override {
        for (auto& k : devs) k.load_ac(cx);
    }
    dev::Status set_temp(const ctx::SimParams&, double) override { return {}; }
    double trunc(ctx::TruncCtx& cx, dev::Solution, dev::Solution) override {
        double r = std::numeric_limits<double>::infinity();
        for (auto& k : devs) r = std::min(r, k.trunc(cx));
        return r;
    }
};

// The built-in families, or those with the diode on the kernel of L lanes.
template <std::size_t L>
const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& with_kernel_diodes() {
    static const auto table = [] {
        auto t = engine::family_hooks();
        auto& d = t[static_cast<std::size_t>(engine::Family::Diode)];
        d.make = [] { return std::unique_ptr<dev::DeviceGroup>(std::make_unique<KernelDiodes<L>>()); };
        d.add = [](dev::DeviceGroup& g, const engine::AddArgs& a) -> dev::Status {
            static_cast<KernelDiodes<L>&>(g).add(a.element.nodes[0], a.element.nodes[1]);
            return {};
        };
        return t;
    }();
    return table;
}

ostrel_netlist::circuit::FlatCircuit diode_row(int n) {
    std::string text = "* diode row\nV1 a 0 5\n";
    for (int k = 0; k < n; ++k) {
        const std::string s = std::to_string(k);
        text += "R" + s + " a b" + s + " 1k\nD" + s + " b" + s + " 0 dm\n";
    }
    text += ".model dm d(is=1e-14 cjo=2p vj=0.7 m=0.4 tt=5n)\n";
    return flat_circuit(text + ".op\n");
}

void run(benchmark::State& state, const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& families) {
    const int n = static_cast<int>(state.range(0));
    auto e = engine::build_engine(diode_row(n), families, engine::special_hooks());
    if (!e) return state.SkipWithError(e.error().message().c_str());
    auto& eng = **e;
    if (auto m = eng.op(false); !m) return state.SkipWithError(m.error().message().c_str());
    eng.iterate.states.fill_history();
    engine::NewtonCtl ctl;
    ctl.integ = ostrel_sim::ctx::Integ::make(2, false, 1e-9, 1e-9);
    ctl.time = 1e-9;
    ctl.init = false;
    for (auto _ : state) benchmark::DoNotOptimize(eng.load(ctl, true));
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_DiodeHand(benchmark::State& state) { run(state, engine::family_hooks()); }
void BM_DiodeKernel1(benchmark::State& state) { run(state, with_kernel_diodes<1>()); }
void BM_DiodeKernel4(benchmark::State& state) { run(state, with_kernel_diodes<4>()); }

}  // namespace

BENCHMARK(BM_DiodeHand)->Arg(2000);
BENCHMARK(BM_DiodeKernel1)->Arg(2000);
BENCHMARK(BM_DiodeKernel4)->Arg(2000);
