// Transient of a generated RC ladder driven by a pulse: the cost of one
// accepted time step on a large sparse circuit (load, LU refactorization,
// truncation error, breakpoints).
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

namespace {

ostrel_netlist::circuit::FlatCircuit ladder(int stages) {
    // The pulse repeats every 400 us from 10 us on, so the 1 ms run sees rises at 10, 410 and 810
    // us and falls at 211 and 611 us; the third fall would start at 1011 us, after the end.
    std::string text = "* rc ladder\nV1 n0 0 PULSE(0 1 10u 1u 1u 200u 400u)\n";
    for (int i = 1; i <= stages; ++i) {
        text += "R" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" + std::to_string(i) + " 10\n";
        text += "C" + std::to_string(i) + " n" + std::to_string(i) + " 0 1n\n";
    }
    text += ".tran 1m\n";
    auto netlist = ostrel_netlist::parser::parse_str(text, "ladder.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, {});
    return std::move(r->circuits.front());
}

// Reads one number from a metadata value that lists entries separated by ", ". Each pass drops one
// leading entry, so field 1 of "12, 34" leaves "34"; stoull stops at the first character after the
// digits, so field 0 gives 12 without cutting the tail. A missing key counts as 0.
std::uint64_t count(const ostrel_wave::Dataset& d, std::string_view key, std::size_t field) {
    auto v = d.meta_get(key);
    if (!v) return 0;
    std::string s(*v);
    for (std::size_t i = 0; i < field; ++i) s = s.substr(s.find(", ") + 2);
    return std::stoull(s);
}

void BM_RcLadderTran(benchmark::State& state) {
    auto c = ladder(static_cast<int>(state.range(0)));
    std::uint64_t steps = 0, iterations = 0;
    for (auto _ : state) {
        auto d = ostrel_sim::analysis::run(c, c.analyses.front(), {});
        if (!d) {
            state.SkipWithError(d.error().message().c_str());
            return;
        }
        steps += count(*d, "Steps", 0);
        iterations += count(*d, "Iterations", 0);
    }
    // The totals grow over all iterations, so kAvgIterations brings them back to the figures of
    // one transient.
    state.counters["accepted_steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
    state.counters["newton_iters"] =
        benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kAvgIterations);
    // Here the total stays undivided, because the measured time also spans all iterations: 4 runs
    // of 500 steps in 2 s give 1 ms per step.
    state.counters["time_per_step"] = benchmark::Counter(
        static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RcLadderTran)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
