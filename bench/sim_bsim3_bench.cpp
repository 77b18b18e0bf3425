// The Newton load of the BSIM3 group: a chain of 500 CMOS inverters (1,000
// BSIM3 instances with the peer comparison's cards) solved once, then
// loaded again and again at that point as a transient step loads it
// (charges integrated); items are instances, so the rate reads as instances
// loaded per second. bench/peer/bsim3_speed.sh sets it beside ngspice's
// load time per iteration on the same chain.
#include <string>

#include "load_bench.hpp"

namespace {

std::string card(const std::string& name) {
    return file_text(std::string(OSTREL_SOURCE_DIR) + "/bench/peer/bsim3/" + name + ".lib");
}

ostrel_netlist::circuit::FlatCircuit inverter_chain(int n) {
    std::string text = inverter_chain_text(n, "* bsim3 chain\nVDD vdd 0 2.5\nVIN n0 0 0\n",
                                           "mp w=4u l=0.35u ad=4p as=4p pd=10u ps=10u",
                                           "mn w=2u l=0.35u ad=2p as=2p pd=6u ps=6u");
    std::string p = card("p1");
    p.replace(p.find(".model mn pmos"), 14, ".model mp pmos");
    return flat_circuit(text + card("n1") + p + ".op\n");
}

void BM_Bsim3ChainLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto c = inverter_chain(n);
    const auto e = engine_at_op(state, c);
    if (!e) return;
    auto& eng = *e;
    eng.iterate.states.fill_history();
    auto ctl = eng.dc_ctl(false);
    ctl.init = false;
    if (state.range(1)) ctl.integ = ostrel_sim::ctx::Integ::make(2, false, 1e-11, 1e-11);
    for (auto _ : state) benchmark::DoNotOptimize(eng.load(ctl, true));
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_Bsim3ChainLoad)->Args({500, 0})->Args({500, 1})->Args({25, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
