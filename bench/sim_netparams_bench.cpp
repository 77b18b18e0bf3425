// The cost of .net on an AC sweep: a 1,000-point sweep of a 1,000-node RC
// ladder without a two-port request (arg 0), with a resistor output port
// (arg 1) and with a node-pair output port (arg 2). The difference per point
// is the two extra solves, the resistor's current and the port arithmetic.
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

namespace {

std::string rc_ladder(int nodes, long net) {
    std::string s = "rc ladder\nV1 n0 0 0 AC 1 Rser=50\n";
    for (int k = 1; k <= nodes; ++k) {
        const std::string a = "n" + std::to_string(k - 1);
        const std::string b = "n" + std::to_string(k);
        s += "R" + std::to_string(k) + " " + a + " " + b + " 100\n";
        s += "C" + std::to_string(k) + " " + b + " 0 1n\n";
    }
    s += "RL n" + std::to_string(nodes) + " 0 50\n";
    if (net == 1) s += ".net I(RL) V1\n";
    if (net == 2) s += ".net V(n" + std::to_string(nodes) + ") V1\n";
    s += ".ac lin 1000 1 1meg\n";
    return s;
}

void BM_AcSweepWithNet(benchmark::State& state) {
    const auto nl = ostrel_netlist::parser::parse_str(rc_ladder(1000, state.range(0)), "bench.cir");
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
    state.counters["per_point"] =
        benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AcSweepWithNet)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
