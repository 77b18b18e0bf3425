// One Newton evaluation of a behavioural source: value and gradient of an
// expression that reads 50 node voltages, the work every B source repeats in
// every iteration. The allocation counter must stay at zero.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ostrel_expr/parser.hpp"
#include "ostrel_device_api/expr.hpp"
#include "ostrel_device_api/waveform.hpp"

namespace {
std::atomic<long> g_allocs{0};
}

// Kept out of line so that the compiler does not pair the inlined malloc and
// free with the language's own new and delete.
[[gnu::noinline]] void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace ostrel_sim;

// Mixes the operators a real behavioural model uses: differences, smooth
// nonlinearities, a conditional, a table and a limit.
std::string fifty_node_expression() {
    std::string s;
    for (int k = 0; k < 50; ++k) {
        const std::string a = "V(n" + std::to_string(k) + ")";
        const std::string b = "V(n" + std::to_string((k + 1) % 50) + ")";
        if (!s.empty()) s += " + ";
        switch (k % 5) {
            case 0: s += "1m*tanh(" + a + "-" + b + ")"; break;
            case 1: s += "if(" + a + " > 0.5, " + a + "**2, exp(" + a + "))"; break;
            case 2: s += "table(" + a + ", 0, 0, 1, 2, 2, 3)*" + b; break;
            case 3: s += "limit(" + a + "*" + b + ", -1, 1)"; break;
            default: s += "pwrs(" + a + ", 1.5)/(1+" + b + "**2)"; break;
        }
    }
    return s;
}

CompiledExpr compile_bench_expr() {
    auto tree = ostrel_expr::parser::parse(fifty_node_expression(), false,
                                           ostrel_expr::ProfileKind::Behavioral);
    std::vector<std::string> seen;
    auto c = CompiledExpr::compile(*tree, [&](const DepRef& r) -> std::optional<std::uint32_t> {
        const auto* n = std::get_if<DepRef::Node>(&r.v);
        if (!n) return std::nullopt;
        for (std::size_t k = 0; k < seen.size(); ++k)
            if (seen[k] == n->name) return static_cast<std::uint32_t>(k);
        seen.push_back(n->name);
        return static_cast<std::uint32_t>(seen.size() - 1);
    });
    return *c;
}

void BM_EvalGrad50Nodes(benchmark::State& state) {
    const CompiledExpr c = compile_bench_expr();
    std::vector<double> x(50), g(50);
    for (int k = 0; k < 50; ++k) x[k] = 0.02 * k - 0.3;
    Scratch s;
    EvalEnv env;
    c.eval_grad(x, env, s, g);
    const long before = g_allocs.load();
    for (auto _ : state) {
        x[7] += 1e-12;
        benchmark::DoNotOptimize(c.eval_grad(x, env, s, g));
        benchmark::DoNotOptimize(g.data());
    }
    state.counters["ops"] = static_cast<double>(c.ops.size());
    state.counters["allocs_per_eval"] =
        static_cast<double>(g_allocs.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EvalGrad50Nodes);

void BM_Forward50Nodes(benchmark::State& state) {
    const CompiledExpr c = compile_bench_expr();
    std::vector<double> x(50);
    for (int k = 0; k < 50; ++k) x[k] = 0.02 * k - 0.3;
    Scratch s;
    for (auto _ : state) benchmark::DoNotOptimize(c.forward(x, EvalEnv{}, s));
}
BENCHMARK(BM_Forward50Nodes);

void BM_PulseBreakpoints(benchmark::State& state) {
    using Spec = ostrel_netlist::circuit::SourceSpec;
    const Waveform w = *Waveform::from_spec(Spec{Spec::Pulse{0, 1, 1e-6, 1e-9, 1e-9, 4e-7, 1e-6, {}}});
    double t = 0;
    for (auto _ : state) {
        t = w.next_breakpoint(t);
        if (t > 1.0) t = 0;
        benchmark::DoNotOptimize(w.value(t));
    }
}
BENCHMARK(BM_PulseBreakpoints);

}  // namespace
