// A 1,000-point noise sweep of a 1,000-section resistor ladder (2,000 noisy
// resistors); the per-point cost is the "per_point" counter.
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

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

void BM_NoiseSweepResistorLadder(benchmark::State& state) {
    const auto nl = ostrel_netlist::parser::parse_str(r_ladder(1000), "bench.cir");
    auto flat = ostrel_netlist::elab::elaborate(nl, {});
    if (!flat || flat->circuits.empty()) {
        state.SkipWithError("elaboration failed");
        return;
    }
    const auto& c = flat->circuits.front();
    for (auto _ : state) {
        auto ds = ostrel_sim::analysis::run(c, c.analyses.front(), {});
        if (!ds) {
            state.SkipWithError(ds.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(ds->runs.front().len());
    }
    state.counters["points"] = 1000;
    state.counters["per_point"] =
        benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NoiseSweepResistorLadder)->Unit(benchmark::kMillisecond);

}  // namespace
