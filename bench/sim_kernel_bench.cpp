// The hand-written loads of the diode and the classic MOS transistor
// against the same equations on Kernel<N>, the stamping kernel the bipolar
// and other families use. Each circuit is solved once and then loaded again
// and again at that point; items are devices, so a rate reads as devices
// loaded per second.
//  - Diodes: a row, each behind its own resistor, loaded as a transient step
//    loads them (charges integrated). The kernel group computes what a card
//    of only is, cjo, vj, m and tt asks of the diode: the exponential
//    current with gmin, depletion and diffusion charge.
//  - MOS: a chain of level-1 CMOS inverters on cards without charges,
//    loaded as the operating point loads them. The kernel group computes
//    the square law with body effect and channel-length modulation, both
//    modes, and the two bulk junctions, with the hand load's limiting.
//  - Bank: n-channel transistors side by side between the same fixed drain
//    (2 V), gate (1.5 V) and ground, one family's hand load each on its
//    level's default card (HiSIM-HV at l=5u, since its default 1 um drift
//    overlap leaves a 1 um channel no length; the BSIM1/BSIM2 group on
//    BSIM2, whose defaults make a device), loaded as the operating point
//    loads them: what the kernel's cost on level 1 weighs against the
//    heavier loads. Level 1 runs there by hand and on Kernel<3> too.
// The kernel groups run on as many lanes as controls (Kernel<1>, Kernel<3>)
// and on the four lanes a test group uses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

constexpr double VT = 0.025864186384551543;  // kT/q at 27 degrees C
constexpr double IS = 1e-14, GMIN = 1e-12;
constexpr double CJ0 = 2e-12, VJ = 0.7, MJ = 0.4, TT = 5e-9;
constexpr double VTO = 0.7, GAMMA = 0.4, PHI = 0.65, LAMBDA = 0.04;

// The diode on the kernel.
template <std::size_t L>
class KernelDiodes : public dev::DeviceGroup, public dev::TransientGroup {
public:
    using D = ad::Dual<L>;
    std::vector<dev::kernel::Kernel<L>> devs;

    void add(const std::vector<std::uint32_t>& n, const ostrel_netlist::circuit::Model*) {
        const std::size_t terms[] = {n[0], n[1]};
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

// The level-1 transistor on the kernel; beta and lambda as the chain's cards
// and geometry give them.
template <std::size_t L>
class KernelMos : public dev::DeviceGroup {
public:
    using D = ad::Dual<L>;
    struct Inst {
        dev::kernel::Kernel<L> k;
        double pol, beta, lam;
    };
    std::vector<Inst> devs;

    void add(const std::vector<std::uint32_t>& n, const ostrel_netlist::circuit::Model* model) {
        const bool pmos = model && model->kind == "pmos";
        const std::size_t terms[] = {n[0], n[1], n[2], n[3]};
        const dev::kernel::TermPair ctrl[] = {{1, 2}, {0, 2}, {3, 2}};
        devs.push_back({dev::kernel::Kernel<L>(terms, ctrl, {}), pmos ? -1.0 : 1.0, pmos ? 200e-6 : 220e-6,
                        pmos ? 0.05 : LAMBDA});
    }
    std::string_view kind() const override { return "M"; }
    std::size_t len() const override { return devs.size(); }
    dev::Status alloc_unknowns(ctx::UnknownAlloc& u) override {
        for (auto& d : devs) d.k.alloc_states(u);
        return {};
    }
    dev::Status alloc_matrix(ctx::MatrixAlloc& m) override {
        for (auto& d : devs) d.k.alloc_matrix(m);
        return {};
    }
    static D sarg(const D& vbs) {
        if (vbs.v <= 0.0) return ad::sqrt(PHI - vbs);
        const double s = std::sqrt(PHI);
        return s - vbs / (2.0 * s);
    }
    static D channel(const D& vgs, const D& vds, const D& vbs, double beta, double lam) {
        const D vth = VTO + GAMMA * (sarg(vbs) - std::sqrt(PHI));
        const D vgst = vgs - vth;
        if (vgst.v <= 0.0) return D::cst(0.0);
        const D betap = beta * (1.0 + lam * vds);
        if (vds.v >= vgst.v) return 0.5 * betap * vgst * vgst;
        return betap * vds * (vgst - 0.5 * vds);
    }
    static D junc(const D& v) { return IS * (ad::exp(v / VT) - 1.0) + GMIN * v; }
    void load(ctx::LoadCtx& cx) override {
        const bool limit = cx.mode == ctx::InitMode::Limited;
        const double vcrit = junction::vcrit(VT, IS);
        for (auto& d : devs) {
            const auto now = d.k.controls(cx.x);
            auto eval = now;
            for (auto& v : eval) v *= d.pol;
            if (limit) {
                auto old = d.k.old(cx.states);
                for (auto& v : old) v *= d.pol;
                eval[0] = junction::fetlim(eval[0], old[0], VTO);
                eval[1] = junction::limvds(eval[1], old[1]);
                eval[2] = junction::pnjlim(eval[2], old[2], VT, vcrit).v;
            }
            for (auto& v : eval) v *= d.pol;
            const D vgs = d.pol * D::var(eval[0], 0), vds = d.pol * D::var(eval[1], 1), vbs = d.pol * D::var(eval[2], 2);
            const D vbd = vbs - vds;
            D id = vds.v >= 0.0 ? channel(vgs, vds, vbs, d.beta, d.lam)
                                : -channel(vgs - vds, -vds, vbd, d.beta, d.lam);
            const D ibs = junc(vbs), ibd = junc(vbd);
            const D currents[] = {d.pol * (id - ibd), D::cst(0.0), d.pol * (-id - ibs), d.pol * (ibd + ibs)};
            if (!d.k.load(cx, now, eval, currents, {}, limit)) ++cx.noncon;
        }
    }
    void load_ac(ctx::AcCtx& cx) override {
        for (auto& d : devs) d.k.load_ac(cx);
    }
    dev::Status set_temp(const ctx::SimParams&, double) override { return {}; }
};

// The built-in families with one family's group replaced by G, whose add
// takes the element and its card.
template <class G>
const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& with_group(engine::Family family) {
    static const auto table = [family] {
        auto t = engine::family_hooks();
        auto& f = t[static_cast<std::size_t>(family)];
        f.make = [] { return std::unique_ptr<dev::DeviceGroup>(std::make_unique<G>()); };
        f.add = [](dev::DeviceGroup& g, const engine::AddArgs& a) -> dev::Status {
            static_cast<G&>(g).add(a.element.nodes, a.model);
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

ostrel_netlist::circuit::FlatCircuit inverter_chain(int n) {
    std::string text =
        inverter_chain_text(n, "* inverter chain\nVDD vdd 0 3.3\nVIN n0 0 1.2\n", "pm W=4u L=1u", "nm W=2u L=1u");
    text += ".model nm nmos(level=1 vto=0.7 kp=110u gamma=0.4 phi=0.65 lambda=0.04)\n";
    text += ".model pm pmos(level=1 vto=-0.7 kp=50u gamma=0.4 phi=0.65 lambda=0.05)\n";
    return flat_circuit(text + ".op\n");
}

ostrel_netlist::circuit::FlatCircuit bank(int n, const std::string& card, const std::string& geometry) {
    std::string text = "* bank\nVD d 0 2\nVG g 0 1.5\n";
    for (int k = 0; k < n; ++k) text += "M" + std::to_string(k) + " d g 0 0 nm " + geometry + "\n";
    return flat_circuit(text + ".model nm " + card + "\n.op\n");
}

// Loads of the circuit at its operating point: with `transient`, as a
// second-order step of 1 ns loads them.
void run(benchmark::State& state, const ostrel_netlist::circuit::FlatCircuit& c, std::size_t devices,
         const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& families, bool transient) {
    auto e = engine::build_engine(c, families, engine::special_hooks());
    if (!e) return state.SkipWithError(e.error().message().c_str());
    auto& eng = **e;
    if (auto m = eng.op(false); !m) return state.SkipWithError(m.error().message().c_str());
    auto ctl = eng.dc_ctl(false);
    if (transient) {
        eng.iterate.states.fill_history();
        ctl = engine::NewtonCtl{};
        ctl.integ = ctx::Integ::make(2, false, 1e-9, 1e-9);
        ctl.time = 1e-9;
        ctl.init = false;
    }
    for (auto _ : state) benchmark::DoNotOptimize(eng.load(ctl, true));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(devices));
}

constexpr int DIODES = 2000, INVERTERS = 500, BANK = 1000;
constexpr const char* LEVEL1 = "nmos(level=1 vto=0.7 kp=110u gamma=0.4 phi=0.65 lambda=0.04)";

void BM_DiodeHand(benchmark::State& s) { run(s, diode_row(DIODES), DIODES, engine::family_hooks(), true); }
template <std::size_t L>
void BM_DiodeKernel(benchmark::State& s) {
    run(s, diode_row(DIODES), DIODES, with_group<KernelDiodes<L>>(engine::Family::Diode), true);
}
void BM_MosHand(benchmark::State& s) { run(s, inverter_chain(INVERTERS), 2 * INVERTERS, engine::family_hooks(), false); }
template <std::size_t L>
void BM_MosKernel(benchmark::State& s) {
    run(s, inverter_chain(INVERTERS), 2 * INVERTERS, with_group<KernelMos<L>>(engine::Family::Mos), false);
}

void BM_BankHand(benchmark::State& s, const char* card, const char* geometry) {
    run(s, bank(BANK, card, geometry), BANK, engine::family_hooks(), false);
}
void BM_BankMosKernel(benchmark::State& s) {
    run(s, bank(BANK, LEVEL1, "W=2u L=1u"), BANK, with_group<KernelMos<3>>(engine::Family::Mos), false);
}

}  // namespace

BENCHMARK(BM_DiodeHand);
BENCHMARK(BM_DiodeKernel<1>);
BENCHMARK(BM_DiodeKernel<4>);
BENCHMARK(BM_MosHand);
BENCHMARK(BM_MosKernel<3>);
BENCHMARK(BM_MosKernel<4>);
BENCHMARK_CAPTURE(BM_BankHand, mos1, LEVEL1, "W=2u L=1u");
BENCHMARK(BM_BankMosKernel);
BENCHMARK_CAPTURE(BM_BankHand, bsim2, "nmos(level=5)", "W=2u L=1u");
BENCHMARK_CAPTURE(BM_BankHand, bsim3, "nmos(level=8)", "W=2u L=1u");
BENCHMARK_CAPTURE(BM_BankHand, bsim4, "nmos(level=14)", "W=2u L=1u");
BENCHMARK_CAPTURE(BM_BankHand, ekv, "nmos(level=44)", "W=2u L=1u");
BENCHMARK_CAPTURE(BM_BankHand, hisimhv, "nmos(level=73 version=1.2.4)", "W=2u L=5u");
BENCHMARK_CAPTURE(BM_BankHand, vdmos, "vdmos(vto=0.7 kp=110u)", "");
