// Test helpers: parse and evaluate in one step, with a small map-backed Env.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ostrel_expr/eval.hpp"
#include "ostrel_expr/parser.hpp"

namespace ostrel_expr::testing {

using eval::EvalError;
using eval::Value;

// Environment whose parameters and functions are set up by the test and whose random draws are
// logged. Whatever it does not override keeps the behaviour of eval::Env.
class MapEnv : public eval::Env {
public:
    // The transparent comparator std::less<> lets find take a string_view without building a
    // std::string.
    std::map<std::string, Value, std::less<>> params;
    std::map<std::string, eval::UserFunc, std::less<>> funcs;
    std::vector<std::pair<int, std::vector<double>>> draws;

    // Defining a name again replaces the earlier body. On a parse error the ASSERT returns from
    // this method only: the calling test runs on with the function not stored.
    void func(std::string name, std::vector<std::string> ps, std::string_view body) {
        auto e = parser::parse(body, false, ProfileKind::Param);
        ASSERT_TRUE(e) << body;
        funcs[name] = eval::UserFunc{name, std::move(ps), std::move(*e)};
    }
    std::optional<eval::EnvValue> ident(std::string_view name) override {
        auto it = params.find(name);
        if (it == params.end()) return std::nullopt;
        return it->second;
    }
    const eval::UserFunc* user_func(std::string_view name) override {
        auto it = funcs.find(name);
        // The pointer refers to the map's own entry. It survives later insertions, but redefining
        // that function overwrites what it points to.
        return it == funcs.end() ? nullptr : &it->second;
    }
    std::optional<double> random(std::uint8_t kind, std::span<const double> args) override {
        // The arguments are copied because the span only borrows the caller's storage.
        draws.emplace_back(kind, std::vector<double>(args.begin(), args.end()));
        return 42.0;
    }
};

// Both stages report through one error type. The "parse: " prefix keeps a syntax error from being
// mistaken for an evaluation error when fails compares messages.
inline ostrel::Expected<Value, EvalError> run(std::string_view text,
                                              ProfileKind profile = ProfileKind::Param,
                                              eval::Env* env = nullptr) {
    auto e = parser::parse(text, false, profile);
    if (!e) return ostrel::unexpected(EvalError::message_only("parse: " + e.error().message()));
    eval::NoEnv none;
    return eval::eval_value(*e, profile, env ? *env : none);
}

// The number an expression gives, or NaN with a test failure.
inline double num(std::string_view text, ProfileKind profile = ProfileKind::Param,
                  eval::Env* env = nullptr) {
    auto r = run(text, profile, env);
    if (!r) {
        // Returning NaN makes a following EXPECT_EQ fail as well, but an isnan check would accept
        // it, so the failure is recorded here explicitly.
        ADD_FAILURE() << text << ": " << r.error().message();
        return std::nan("");
    }
    if (!r->is_num()) {
        ADD_FAILURE() << text << " gave text " << r->as_text();
        return std::nan("");
    }
    return r->as_num();
}

// Returns the error message of an expression that is expected to fail. An unexpected success is
// recorded as a test failure and yields an empty string.
inline std::string fails(std::string_view text, ProfileKind profile = ProfileKind::Param,
                         eval::Env* env = nullptr) {
    auto r = run(text, profile, env);
    if (r) {
        ADD_FAILURE() << text << " did not fail";
        return "";
    }
    return r.error().message();
}

struct NumCase {
    std::string text;
    double value;
};

struct FailCase {
    std::string text;
    std::string message;
};

}  // namespace ostrel_expr::testing
