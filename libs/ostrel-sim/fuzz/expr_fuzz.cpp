// Any text as a behavioural expression: compiled, then evaluated with its
// gradient through an operating point, a few transient steps (one of them
// rejected) and a small-signal sweep. Must never crash or read out of range.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_expr/parser.hpp"
#include "ostrel_device_api/expr.hpp"

using namespace ostrel_sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = ostrel_expr::parser::parse(text, true, ostrel_expr::ProfileKind::Behavioral);
    if (!tree) return 0;
    std::vector<std::string> seen;
    auto c = CompiledExpr::compile(*tree, [&](const DepRef& r) -> std::optional<std::uint32_t> {
        std::string key;
        if (auto* n = std::get_if<DepRef::Node>(&r.v)) key = "v" + n->name;
        if (auto* p = std::get_if<DepRef::Param>(&r.v)) key = "p" + p->name;
        if (auto* i = std::get_if<DepRef::Current>(&r.v)) key = "i" + i->func + ":" + i->device;
        if (key.size() > 3 && key[1] == 'z') return std::nullopt;  // some refusals too
        for (std::size_t k = 0; k < seen.size(); ++k)
            if (seen[k] == key) return static_cast<std::uint32_t>(k);
        seen.push_back(key);
        return static_cast<std::uint32_t>(seen.size() - 1);
    });
    if (!c) return 0;
    std::vector<double> x(seen.size()), g(seen.size());
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = 0.3 * static_cast<double>(k) - 0.7;
    Scratch s;
    EvalEnv env;
    c->eval_grad(x, env, s, g);
    std::vector<std::complex<double>> y(seen.size());
    c->grad_ac(s, y, 6.28e3);
    double t = 0;
    for (int k = 0; k < 6; ++k) {
        const double h = k == 2 ? 1e-3 : 1e-4 * (k + 1);
        env.time = t + h;
        env.step = h;
        for (auto& v : x) v += 0.01;
        c->eval_grad(x, env, s, g);
        if (k == 2) continue;  // rejected
        t += h;
        c->accept(s, t);
    }
    return 0;
}
