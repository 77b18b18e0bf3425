// DC sweep cost per point: a resistor ladder swept over n points should take
// time proportional to n (each point is one short warm Newton solve).
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

namespace {

ostrel_netlist::circuit::FlatCircuit ladder(long points, int rungs) {
    std::string text = "* ladder\nV1 n0 0 1\n";
    for (int k = 0; k < rungs; ++k) {
        text += "Rs" + std::to_string(k) + " n" + std::to_string(k) + " n" + std::to_string(k + 1) + " 1k\n";
        text += "Rp" + std::to_string(k) + " n" + std::to_string(k + 1) + " 0 2k\n";
    }
    text += ".dc V1 0 " + std::to_string(points - 1) + " 1\n";
    auto netlist = ostrel_netlist::parser::parse_str(text, "ladder.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, {});
    return r->circuits.front();
}

void BM_DcSweepLadder(benchmark::State& state) {
    const auto circuit = ladder(state.range(0), 20);
    for (auto _ : state) {
        auto ds = ostrel_sim::analysis::run(circuit, circuit.analyses.front(), {});
        if (!ds) state.SkipWithError(ds.error().message().c_str());
        benchmark::DoNotOptimize(ds);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DcSweepLadder)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
