// Times whole frequency-sweep analyses of one netlist: elaborated once,
// then run per iteration; "per_point" is the time per frequency point.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

// The caller must pass the number of points that the sweep in text asks for: it feeds only the
// counters and does not set the sweep.
inline void run_sweep_bench(benchmark::State& state, const std::string& text, double points) {
    const auto nl = ostrel_netlist::parser::parse_str(text, "bench.cir");
    auto flat = ostrel_netlist::elab::elaborate(nl, {});
    // An empty circuit list is refused too, as front() below needs an element.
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
    state.counters["points"] = points;
    // Measured time divided by all points solved: 10 iterations of 1000 points in 5 s give 0.5 ms
    // per point.
    state.counters["per_point"] = benchmark::Counter(points * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
