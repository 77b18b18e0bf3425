// A 1,000-point AC sweep of a 1,000-node RC ladder; the per-point cost is
// the time per iteration divided by the "points" counter.
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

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

void BM_AcSweepRcLadder(benchmark::State& state) {
    const auto nl = ostrel_netlist::parser::parse_str(rc_ladder(1000), "bench.cir");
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
BENCHMARK(BM_AcSweepRcLadder)->Unit(benchmark::kMillisecond);

}  // namespace
