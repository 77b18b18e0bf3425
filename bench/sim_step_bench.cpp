// Stepped operating points: 64 .step points of a 20 x 20 resistor mesh,
// serially and on the oneTBB pool.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/simulate.hpp"

namespace {

// Nodes are numbered row by row, so with n = 20 cell (2, 3) is n43. Each cell links only to its
// right and lower neighbours, so no resistor is listed twice: 380 horizontal and 380 vertical.
std::string mesh_netlist(int n) {
    std::string s = "mesh\n";
    auto node = [n](int r, int c) { return "n" + std::to_string(r * n + c); };
    int k = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (c + 1 < n) s += "R" + std::to_string(++k) + " " + node(r, c) + " " + node(r, c + 1) + " {R}\n";
            if (r + 1 < n) s += "R" + std::to_string(++k) + " " + node(r, c) + " " + node(r + 1, c) + " 1k\n";
        }
    s += "V1 " + node(0, 0) + " 0 5\n";
    s += "I1 0 " + node(n - 1, n - 1) + " 1m\n";
    // The pre-increment above starts the mesh at R1, which leaves R0 free for this load.
    s += "R0 " + node(n - 1, n - 1) + " 0 10k\n";
    // Only the horizontal segments use {R}; 100 to 6400 in steps of 100 gives the 64 points that
    // run() checks for.
    s += ".step param R 100 6400 100\n.op\n";
    return s;
}

const std::vector<ostrel_netlist::circuit::FlatCircuit>& plan() {
    static const auto circuits = [] {
        auto nl = ostrel_netlist::parser::parse_str(mesh_netlist(20), "mesh.cir");
        auto r = ostrel_netlist::elab::elaborate(nl, {});
        // A failed elaboration becomes an empty plan, which the size check in run() turns into a
        // skipped benchmark.
        return r ? std::move(r->circuits) : std::vector<ostrel_netlist::circuit::FlatCircuit>{};
    }();
    return circuits;
}

void run(benchmark::State& state, bool serial) {
    // A copy, since the thread option set below must not reach the cached plan that the parallel
    // benchmark also uses.
    auto p = plan();
    if (serial)
        for (auto& c : p) c.options.text["threads"] = "1";
    if (p.size() != 64) {
        state.SkipWithError("the mesh did not elaborate into 64 step points");
        return;
    }
    for (auto _ : state) {
        auto ds = ostrel_sim::simulate_plan(p, {});
        if (!ds) {
            state.SkipWithError(ds.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(ds->runs.size());
    }
}

void BM_Step64Serial(benchmark::State& state) { run(state, true); }
void BM_Step64Parallel(benchmark::State& state) { run(state, false); }

// Wall time, because the calling thread's CPU time would miss work done on pool threads.
BENCHMARK(BM_Step64Serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step64Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
