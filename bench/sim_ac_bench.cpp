// A 1,000-point AC sweep of a 1,000-node RC ladder; the per-point cost is
// the time per iteration divided by the "points" counter. The .net variant
// adds the two-port request of a 50-ohm source and load: without it (arg 0),
// with a resistor output port (arg 1) and with a node-pair output port
// (arg 2); the difference per point is the two extra solves and the ports.
#include <string>

#include "sim_sweep_bench.hpp"

namespace {

std::string rc_ladder(int nodes, long net = -1) {
    std::string s = net < 0 ? "rc ladder\nV1 n0 0 0 AC 1\n" : "rc ladder\nV1 n0 0 0 AC 1 Rser=50\n";
    for (int k = 1; k <= nodes; ++k) {
        const std::string a = "n" + std::to_string(k - 1);
        const std::string b = "n" + std::to_string(k);
        s += "R" + std::to_string(k) + " " + a + " " + b + " 100\n";
        s += "C" + std::to_string(k) + " " + b + " 0 1n\n";
    }
    const std::string last = "n" + std::to_string(nodes);
    if (net >= 0) s += "RL " + last + " 0 50\n";
    if (net == 1) s += ".net I(RL) V1\n";
    if (net == 2) s += ".net V(" + last + ") V1\n";
    s += ".ac lin 1000 1 1meg\n";
    return s;
}

void BM_AcSweepRcLadder(benchmark::State& state) { run_sweep_bench(state, rc_ladder(1000), 1000); }
BENCHMARK(BM_AcSweepRcLadder)->Unit(benchmark::kMillisecond);

void BM_AcSweepWithNet(benchmark::State& state) { run_sweep_bench(state, rc_ladder(1000, state.range(0)), 1000); }
BENCHMARK(BM_AcSweepWithNet)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
