// The tree-walking evaluator and the function calls of the expression
// language (67 built-ins, 9 host functions, user functions from .func).
//
// eval_value computes a Value against an Env. Elaboration passes its parameter
// frame as the Env with ProfileKind::Param (division by zero is an error
// there); fold_constants passes NoEnv with the profile it is given. Truth: a
// number is true when it is at least 0.5 (NaN is false); truth values are 1
// and 0. Built-ins never fail on domain problems (sqrt(-4) is 0, ln(0) is
// -231.12...); they fail only on argument counts and texts.
//
// Depth: at most 64 user-function bodies are evaluated at once, and at most
// 2000 nodes nest on the evaluation stack; beyond either, evaluation fails
// with "recursion too deep in user function `f`" (or, outside any user
// function, "expression is nested too deeply") instead of exhausting the
// stack. The limits are sized for a 2 MB thread stack. At most 100,000
// user-function calls are made in one evaluation, so that functions calling
// others several times over cannot take for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_expr/expr.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_expr::eval {

using ostrel_expr::profile_is_param;
using ostrel_expr::ProfileKind;

// A number or a text (string literal, text parameter, text table entry, or a
// "+" chain holding a text).
class Value {
public:
    Value(double v) : v_(v) {}
    Value(std::string t) : v_(std::move(t)) {}
    static Value num(double v) { return Value(v); }
    static Value text(std::string t) { return Value(std::move(t)); }

    bool is_num() const { return v_.index() == 0; }
    bool is_text() const { return v_.index() == 1; }
    // Only valid for the matching kind.
    double as_num() const { return *std::get_if<0>(&v_); }
    const std::string& as_text() const { return *std::get_if<1>(&v_); }

    // A text unchanged; a number written by ostrel_units::to_param_string.
    std::string to_text() const;
    bool operator==(const Value&) const = default;

private:
    std::variant<double, std::string> v_;
};

// What Env::ident answers.
using EnvValue = Value;

struct EvalError {
    struct Undefined {
        std::string name;
        bool operator==(const Undefined&) const = default;
    };
    struct UnknownFunction {
        std::string name;
        bool operator==(const UnknownFunction&) const = default;
    };
    // expected is text: "1", "at least 2", "an odd number (>= 3)".
    struct Arity {
        std::string name;
        std::string expected;
        std::size_t got;
        bool operator==(const Arity&) const = default;
    };
    struct NotNumeric {
        bool operator==(const NotNumeric&) const = default;
    };
    struct NotAvailable {
        std::string what;
        bool operator==(const NotAvailable&) const = default;
    };
    struct NotMonotonic {
        bool operator==(const NotMonotonic&) const = default;
    };
    struct TooDeep {
        std::string name;
        bool operator==(const TooDeep&) const = default;
    };
    struct Message {
        std::string text;
        bool operator==(const Message&) const = default;
    };

    std::variant<Undefined, UnknownFunction, Arity, NotNumeric, NotAvailable, NotMonotonic, TooDeep,
                 Message>
        kind;

    static EvalError undefined(std::string name) { return {Undefined{std::move(name)}}; }
    static EvalError unknown_function(std::string name) {
        return {UnknownFunction{std::move(name)}};
    }
    static EvalError not_numeric() { return {NotNumeric{}}; }
    static EvalError not_available(std::string what) { return {NotAvailable{std::move(what)}}; }
    static EvalError not_monotonic() { return {NotMonotonic{}}; }
    static EvalError too_deep(std::string name) { return {TooDeep{std::move(name)}}; }
    static EvalError message_only(std::string text) { return {Message{std::move(text)}}; }

    // The user-facing text, e.g. "undefined parameter `x`",
    // "sin() expects 1 argument(s), got 2", "Numeric value expected.".
    std::string message() const;
    bool operator==(const EvalError&) const = default;
};

// An Arity error: "{name}() expects {expected} argument(s), got {got}".
EvalError arity(std::string_view name, std::size_t got, std::string_view expected);

// One .func definition; names folded.
struct UserFunc {
    std::string name;
    std::vector<std::string> params;
    Expr body;
};

// Where an evaluation reaches the outside. Every operation defaults to no
// answer. The evaluator calls these on the caller's thread during one
// eval_value; a UserFunc returned by user_func must stay alive until that
// eval_value returns.
class Env {
public:
    virtual ~Env() = default;
    virtual std::optional<EnvValue> ident(std::string_view name);
    virtual std::optional<double> voltage(std::string_view node,
                                          std::optional<std::string_view> reference);
    virtual std::optional<double> current(std::string_view function, std::string_view device);
    virtual const UserFunc* user_func(std::string_view name);
    virtual std::optional<double> host_call(std::string_view name, std::span<const double> args);
    // kind 0 for mc(nominal, tolerance), 1 for gauss(x), 2 for flat(x).
    virtual std::optional<double> random(std::uint8_t kind, std::span<const double> args);
    // Asked now and then during long evaluations: true stops the evaluation
    // with the error "stopped".
    virtual bool cancelled() { return false; }
};

// The empty environment: no names, no functions, no random draws.
class NoEnv final : public Env {};

// Evaluates the tree. Identifiers resolve to user-function parameters, then
// env.ident, then the named constants (pi, gmin, boltz, planck, kelvin,
// echarge), else "undefined parameter `x`".
ostrel::Expected<Value, EvalError> eval_value(const Expr& e, ProfileKind profile, Env& env);

// The number of a named constant ("pi" ...), or none.
std::optional<double> constant_for(ProfileKind profile, std::string_view name);

// The operands of e's chain of additions in source order (a+b+c gives a, b, c;
// the right operand of a+(b+c) is one term); e itself when it is no addition.
void collect_add_terms(const Expr& e, std::vector<const Expr*>& out);

// True for the 67 built-in names (folded), "if" and "tbl" included.
bool is_builtin(std::string_view name);
// True for d ddt idt sdt delay noise idtmod absdelay smallsig.
bool is_host_function(std::string_view name);

struct FunctionName {
    std::string_view name;
    // The name this one is a synonym of; empty for the first of its kind.
    std::string_view same_as;
    // Computed by the host of the expression (time derivatives, integrals,
    // delays, noise), not by the evaluator.
    bool host = false;
};
// Every function name an expression may call: the built-ins in their
// documented order, then the host functions.
std::vector<FunctionName> function_names();

struct ValueSlope {
    double value;
    double slope;
};

// Piecewise-linear lookup over (x, y) pairs, flat outside: the first pair
// beyond x closes the segment; an x equal to an abscissa gives that pair's y.
ValueSlope interp(std::span<const std::pair<double, double>> pairs, double x);
// table(x, x1, y1, x2, y2, ...) on numbers; strict (the Param profile) refuses
// decreasing abscissae with "x-values must be monotonically increasing.".
ostrel::Expected<double, EvalError> numeric_table(std::span<const double> args, bool strict);

// A number in [0, 1) fixed by the whole number n (SplitMix64; no state).
double hash01(std::int64_t n);
// Smooth steps between hash01 values at whole numbers; the engine relies on
// these exact values and slopes.
ValueSlope random_fn(double x);
ValueSlope white_fn(double x);
// exp that continues as a straight line above 230.12... instead of overflowing.
ValueSlope exp_fn(double x);
// ln that never fails: clamped at -231.12... near 0, a steep line below 0.
double ln_fn(double x);

}  // namespace ostrel_expr::eval
