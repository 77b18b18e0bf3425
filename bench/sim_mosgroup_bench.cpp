// The Newton load of the classic MOS group: a chain of CMOS inverters solved
// once, then loaded again and again at that operating point; items are MOS
// instances, so the rate reads as instances loaded per second.
#include <string>

#include "load_bench.hpp"

namespace {

ostrel_netlist::circuit::FlatCircuit inverter_chain(int n, int level) {
    const std::string lv = std::to_string(level);
    std::string text = inverter_chain_text(n, "* inverter chain\nVDD vdd 0 3.3\nVIN n0 0 1.2\n",
                                           "pm W=4u L=1u AD=8p AS=8p PD=12u PS=12u",
                                           "nm W=2u L=1u AD=4p AS=4p PD=8u PS=8u");
    text += ".model nm nmos(level=" + lv + " vto=0.7 kp=110u kc=55u gamma=0.4 phi=0.65 lambda=0.04 tox=2e-8 cj=2e-4 cjsw=1e-10 cgso=2e-10 cgdo=2e-10)\n";
    text += ".model pm pmos(level=" + lv + " vto=-0.7 kp=50u kc=25u gamma=0.57 phi=0.65 lambda=0.05 tox=2e-8 cj=2e-4 cjsw=1e-10 cgso=2e-10 cgdo=2e-10)\n";
    return flat_circuit(text + ".op\n");
}

void BM_MosGroupLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto c = inverter_chain(n, static_cast<int>(state.range(1)));
    const auto e = engine_at_op(state, c);
    if (!e) return;
    auto& eng = *e;
    const auto ctl = eng.dc_ctl(false);
    for (auto _ : state) benchmark::DoNotOptimize(eng.load(ctl, true));
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_MosGroupLoad)->Args({100, 1})->Args({100, 3})->Args({100, 6})->Unit(benchmark::kMicrosecond);

}  // namespace
