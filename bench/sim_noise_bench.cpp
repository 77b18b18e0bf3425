// A 1,000-point noise sweep of a 1,000-section resistor ladder (2,000 noisy
// resistors); the per-point cost is the "per_point" counter.
#include <string>

#include "sim_sweep_bench.hpp"

namespace {

std::string r_ladder(int sections) {
    std::string s = "r ladder\nV1 n0 0 1\n";
    for (int k = 1; k <= sections; ++k) {
        const std::string a = "n" + std::to_string(k - 1);
        const std::string b = "n" + std::to_string(k);
        s += "RS" + std::to_string(k) + " " + a + " " + b + " 100\n";
        s += "RP" + std::to_string(k) + " " + b + " 0 10k\n";
    }
    s += ".noise V(n" + std::to_string(sections) + ") V1 lin 1000 1 1meg\n";
    return s;
}

void BM_NoiseSweepResistorLadder(benchmark::State& state) { run_sweep_bench(state, r_ladder(1000), 1000); }
BENCHMARK(BM_NoiseSweepResistorLadder)->Unit(benchmark::kMillisecond);

}  // namespace
