// Newton loads of a Gummel-Poon group and of a diode group: the device
// evaluation and stamping per instance, without the solve.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bjt/bjt.hpp"
#include "diode/diode.hpp"
#include "ostrel_sparse/pattern.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

// Also fixes the node count given to run_loads: 100 transistors take nodes 1 to 300, 100 diodes
// take nodes 1 to 200.
constexpr std::size_t kCount = 100;

// Stands in for the engine around one group that is already filled. Unknowns are allocated first,
// then the matrix entries, because every buffer is sized from what the group has asked for by
// then. nodes must cover the highest node index used by the group's elements.
template <typename Group>
void run_loads(benchmark::State& state, Group& g, std::size_t nodes) {
    std::vector<std::string> names{"0"};
    for (std::size_t k = 1; k <= nodes; ++k) names.push_back("n" + std::to_string(k));
    ctx::UnknownAlloc u(names);
    (void)g.alloc_unknowns(u);
    ostrel_sparse::PatternBuilder pb(u.size() - 1);
    std::unordered_map<std::string, std::size_t> node_map;
    std::vector<std::string> outs;
    std::vector<std::size_t> probes;
    ctx::MatrixAlloc m{pb, node_map, u.branch_keys, outs, probes};
    (void)g.alloc_matrix(m);
    ctx::SimParams params;
    ctx::States st(u.n_states);
    std::vector<double> x(u.size(), 0.0);
    // Spreads the bias in a repeating ramp from 0 to 0.8 V. The first transistor (nodes 1, 2, 3)
    // gets 0.1, 0.2 and 0.3 V, the third (nodes 7, 8, 9) gets 0.7, 0.8 and 0 V. Index 0, the
    // ground, stays at zero.
    for (std::size_t k = 1; k < x.size(); ++k) x[k] = 0.1 * static_cast<double>(k % 9);
    std::vector<double> values(pb.nnz() + 1), rhs(u.size());
    for (auto _ : state) {
        ctx::LoadCtx lc{std::nullopt, values, rhs, x, {}, std::nullopt, 0.0, 1.0, 0.0, st, params};
        g.load(lc);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.len()));
}

void BM_BjtGroupLoad(benchmark::State& state) {
    Model card{"q", "npn",
               {{"is", 1e-15}, {"bf", 120}, {"vaf", 60}, {"ikf", 0.02}, {"rb", 40}, {"rc", 2},
                {"re", 0.5}, {"cje", 1e-12}, {"cjc", 5e-13}, {"tf", 3e-10}, {"cjs", 1e-12}},
               {}};
    devices::bjt::BjtGroup g;
    ctx::SimParams p;
    for (std::uint32_t k = 0; k < kCount; ++k) {
        Element e;
        e.name = "q" + std::to_string(k);
        // Starts at 1 because index 0 is ground. No node is shared: the last instance, k = 99,
        // takes 298, 299 and 300.
        e.nodes = {3 * k + 1, 3 * k + 2, 3 * k + 3};
        (void)g.add(e, &card, p);
    }
    run_loads(state, g, 3 * kCount);
}
BENCHMARK(BM_BjtGroupLoad);

void BM_DiodeGroupLoad(benchmark::State& state) {
    Model card{"d", "d", {{"is", 1e-14}, {"rs", 1}, {"cjo", 1e-12}, {"tt", 1e-9}, {"bv", 50}}, {}};
    devices::diode::DiodeGroup g;
    ctx::SimParams p;
    for (std::uint32_t k = 0; k < kCount; ++k) {
        Element e;
        e.name = "d" + std::to_string(k);
        e.nodes = {2 * k + 1, 2 * k + 2};
        (void)g.add(e, &card, p);
    }
    run_loads(state, g, 2 * kCount);
}
BENCHMARK(BM_DiodeGroupLoad);

}  // namespace
