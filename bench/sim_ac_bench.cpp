// A 1,000-point AC sweep of a 1,000-node RC ladder; the per-point cost is
// the time per iteration divided by the "points" counter. The .net variant
// adds the two-port request of a 50-ohm source and load: without it (arg 0),
// with a resistor output port (arg 1) and with a node-pair output port
// (arg 2); the difference per point is the two extra solves and the ports.
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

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

void sweep(benchmark::State& state, const std::string& text) {
    const auto nl = ostrel_netlist::parser::parse_str(text, "bench.cir");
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

void BM_AcSweepRcLadder(benchmark::State& state) { sweep(state, rc_ladder(1000)); }
BENCHMARK(BM_AcSweepRcLadder)->Unit(benchmark::kMillisecond);

void BM_AcSweepWithNet(benchmark::State& state) { sweep(state, rc_ladder(1000, state.range(0))); }
BENCHMARK(BM_AcSweepWithNet)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
