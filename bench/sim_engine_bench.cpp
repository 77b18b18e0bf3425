// Operating point of a generated resistor mesh driven by voltage and current
// sources: engine construction (ordering and symbolic work included) and the
// solve on a built engine.
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/engine.hpp"

namespace {

// Writes an n by n grid as netlist text and elaborates it. For n = 100 that is 10,000 nodes and
// 19,800 grid resistors. n must be at least 2, or V1 and V2 would force 5 V and -5 V onto the same
// node. A failed elaboration is not reported here; the caller gets an empty circuit.
ostrel_netlist::circuit::FlatCircuit mesh(int n) {
    std::string text = "* mesh\n";
    auto node = [](int r, int c) { return std::string("n").append(std::to_string(r)).append("_").append(std::to_string(c)); };
    auto line = [&](const std::string& name, const std::string& a, const std::string& b, const char* value) {
        text.append(name).append(" ").append(a).append(" ").append(b).append(" ").append(value).append("\n");
    };
    int k = 0;
    auto rname = [&] { return std::string("R").append(std::to_string(++k)); };
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // The last column has no neighbour to the right and the last row none below, so each
            // grid edge is written exactly once.
            if (c + 1 < n) line(rname(), node(r, c), node(r, c + 1), "1k");
            if (r + 1 < n) line(rname(), node(r, c), node(r + 1, c), "2k");
        }
    line("V1", node(0, 0), "0", "5");
    line("V2", node(n - 1, n - 1), "0", "-5");
    // Current flows through the source from its first node to its second, so this feeds 1 mA into
    // the middle of the mesh.
    line("I1", "0", node(n / 2, n / 2), "1m");
    line("Rg", node(n - 1, 0), "0", "10k");
    text += ".op\n";
    auto netlist = ostrel_netlist::parser::parse_str(text, "mesh.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, {});
    return r ? r->circuits.front() : ostrel_netlist::circuit::FlatCircuit{};
}

// The circuit is generated once, outside the timing. Each iteration builds a fresh engine and also
// destroys it at the end of the loop body, so both are timed.
void BM_MeshBuild(benchmark::State& state) {
    const auto c = mesh(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto e = ostrel_sim::engine::Engine::make(c);
        if (!e) {
            state.SkipWithError(e.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(e->get());
    }
}
BENCHMARK(BM_MeshBuild)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_MeshOp(benchmark::State& state) {
    const auto c = mesh(static_cast<int>(state.range(0)));
    auto e = ostrel_sim::engine::Engine::make(c);
    if (!e) {
        state.SkipWithError(e.error().message().c_str());
        return;
    }
    auto& eng = **e;
    for (auto _ : state) {
        // Starts each solve from the same zero guess; without this, every iteration after the
        // first would start from the previous solution.
        std::fill(eng.iterate.x.begin(), eng.iterate.x.end(), 0.0);
        auto m = eng.op(true);
        if (!m) {
            state.SkipWithError(m.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(eng.iterate.x.data());
    }
    state.counters["unknowns"] = static_cast<double>(eng.n_unknowns());
    state.counters["lu_nnz"] = static_cast<double>(eng.system.lu->lu_nnz());
}
BENCHMARK(BM_MeshOp)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
