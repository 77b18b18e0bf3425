// Lexer, parser, evaluator and passes on arbitrary text. The first byte picks
// the caret mode and the profile; the rest is the expression.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "ostrel_expr/eval.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_expr/transform.hpp"

using namespace ostrel_expr;

namespace {

// Feeds one input through the lexer, both parser entry points, the evaluator and the tree passes,
// aborting when a reported offset or token span is out of bounds. FuzzEnv gives the evaluator a
// small fixed set of names and functions, so inputs can get past undefined names. Text that does
// not parse ends the run early; a parsed tree is evaluated with and without that environment, then
// inlined, folded and evaluated again.
class FuzzEnv : public eval::Env {
public:
    FuzzEnv() {
        def("f", {"x"}, "x*2+a");
        def("g", {"x", "y"}, "f(x)-y");
        // Calls itself without a base case, so evaluating it runs into the recursion limit.
        def("r", {"x"}, "r(x)+1");
        // Adds a text to its argument, which reaches the text form of "+".
        def("s", {"x"}, "\"t\"+x");
    }
    std::optional<eval::EnvValue> ident(std::string_view name) override {
        if (name == "a") return eval::Value(1.5);
        if (name == "t") return eval::Value(std::string("txt"));
        return std::nullopt;
    }
    const eval::UserFunc* user_func(std::string_view name) override {
        auto it = funcs_.find(name);
        return it == funcs_.end() ? nullptr : &it->second;
    }
    std::optional<double> random(std::uint8_t kind, std::span<const double>) override {
        // A fixed answer per kind (0, 0.25, 0.5) keeps a failing input reproducible.
        return kind * 0.25;
    }

private:
    void def(std::string name, std::vector<std::string> params, std::string_view body) {
        auto e = parser::parse(body, false, ProfileKind::Param);
        if (!e) std::abort();
        funcs_.emplace(name, eval::UserFunc{name, std::move(params), std::move(*e)});
    }
    std::map<std::string, eval::UserFunc, std::less<>> funcs_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool caret = data[0] & 1;
    // A first byte of 5 gives caret true and (5 >> 1) % 3 = 2, the Laplace profile.
    const auto profile = static_cast<ProfileKind>((data[0] >> 1) % 3);
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    (void)lexer::fold(text);
    lexer::Lexer lx(text);
    for (int i = 0; i < 10000; ++i) {
        auto t = lx.next_token();
        if (!t || !*t) break;
        // Every token must cover at least one byte and end within the text.
        if ((*t)->end <= (*t)->start || (*t)->end > text.size()) std::abort();
        if ((*t)->tok.kind == lexer::TokKind::LParen) {
            // raw_args moves the position, so it runs on a copy and the token loop goes on
            // undisturbed.
            lexer::Lexer raw = lx;
            (void)raw.raw_args();
        }
    }

    auto prefix = parser::parse_prefix(text, caret, profile);
    if (prefix && prefix->end > text.size()) std::abort();
    auto e = parser::parse(text, caret, profile);
    if (!e) {
        // An offset equal to the size is allowed, as problems at the end of the text are reported
        // there.
        if (e.error().offset > text.size()) std::abort();
        return 0;
    }
    (void)debug_string(*e);

    FuzzEnv env;
    (void)eval::eval_value(*e, profile, env);
    eval::NoEnv none;
    (void)eval::eval_value(*e, profile, none);

    transform::FuncFinder find = [&](std::string_view n) { return env.user_func(n); };
    auto inlined = transform::inline_functions(*e, find);
    // When inlining fails, for instance on r, folding falls back to the tree as parsed.
    Expr folded = transform::fold_constants(inlined ? *inlined : *e, profile);
    (void)eval::eval_value(folded, profile, env);
    (void)transform::calls(folded);
    (void)transform::depends_on_circuit(folded, [](std::string_view n) { return n == "time"; });
    (void)transform::map_names(
        folded, [](std::string_view n) { return "x1:" + std::string(n); },
        [](std::string_view n) { return std::string(n); });
    return 0;
}
