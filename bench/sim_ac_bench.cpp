// A 1,000-point AC sweep of a 1,000-node RC ladder; the per-point cost is
// the time per iteration divided by the "points" counter.
#include <string>

#include "sim_sweep_bench.hpp"

namespace {

std::string rc_ladder(int nodes) {
    std::string s = "rc ladder\nV1 n0 0 0 AC 1\n";
    for (int k = 1; k <= nodes; ++k) {
        const std::string a = "n" + std::to_string(k - 1);
        const std::string b = "n" + std::to_string(k);
        s += "R" + std::to_string(k) + " " + a + " " + b + " 100\n";
        s += "C" + std::to_string(k) + " " + b + " 0 1n\n";
    }
    s += ".ac lin 1000 1 1meg\n";
    return s;
}

void BM_AcSweepRcLadder(benchmark::State& state) { run_sweep_bench(state, rc_ladder(1000), 1000); }
BENCHMARK(BM_AcSweepRcLadder)->Unit(benchmark::kMillisecond);

}  // namespace
