// Parsing and evaluating typical parameter expressions, the work the netlist
// side repeats for every parameter of every element at every step point.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "ostrel_expr/eval.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_expr/transform.hpp"

using namespace ostrel_expr;

namespace {

constexpr std::string_view PARAM = "R0*(1+TC1*(temp-27)+TC2*(temp-27)**2) + 4k7/max(Rload, 1m)";
constexpr std::string_view BEHAVIORAL =
    "if(V(in) > Vth, Vhigh*(1-exp(-time/tau)), 0) + table(V(ctl), 0, 0, 1, 2.5, 2, 5)";

// Supplies fixed values for the names in PARAM; a name added there needs an entry here too, or its
// lookup comes back empty.
class Params : public eval::Env {
public:
    std::optional<eval::EnvValue> ident(std::string_view name) override {
        // The match is exact and the keys are lower case, so R0 is found only when it arrives
        // folded to r0. std::less<> lets find take the string_view without building a std::string.
        auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return eval::Value(it->second);
    }

private:
    std::map<std::string, double, std::less<>> values_{
        {"r0", 1e3}, {"tc1", 1e-3}, {"tc2", 1e-6}, {"temp", 85}, {"rload", 10e3}};
};

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) {
        auto e = parser::parse(PARAM, false, ProfileKind::Param);
        benchmark::DoNotOptimize(e);
    }
    // One pass reads the whole expression once, so the byte rate is passes times its length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PARAM.size()));
}
BENCHMARK(BM_Parse);

void BM_Eval(benchmark::State& state) {
    // Parsed once before the loop, so the timing covers evaluation alone.
    auto e = parser::parse(PARAM, false, ProfileKind::Param);
    Params env;
    for (auto _ : state) {
        auto v = eval::eval_value(*e, ProfileKind::Param, env);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Eval);

void BM_ParseAndEval(benchmark::State& state) {
    Params env;
    for (auto _ : state) {
        auto e = parser::parse(PARAM, false, ProfileKind::Param);
        auto v = eval::eval_value(*e, ProfileKind::Param, env);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ParseAndEval);

void BM_ParseAndFoldBehavioral(benchmark::State& state) {
    for (auto _ : state) {
        auto e = parser::parse(BEHAVIORAL, false, ProfileKind::Behavioral);
        auto f = transform::fold_constants(*e, ProfileKind::Behavioral);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_ParseAndFoldBehavioral);

void BM_FoldNames(benchmark::State& state) {
    // Mixed case, a colon, an underscore and a non-ASCII letter. One pass folds all five, so the
    // reported time is for five names.
    const std::string_view names[] = {"Rload", "X1:OUT", "C_bypass", "µF", "Vcc"};
    for (auto _ : state) {
        for (auto n : names) {
            auto f = lexer::fold(n);
            benchmark::DoNotOptimize(f);
        }
    }
}
BENCHMARK(BM_FoldNames);

}  // namespace
