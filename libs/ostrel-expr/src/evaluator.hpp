// The state of one evaluation, shared by the node evaluator (eval.cpp) and
// the function calls (builtins.cpp).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_expr/eval.hpp"

namespace ostrel_expr::eval {

using EvalResult = ostrel::Expected<Value, EvalError>;

// Nested node evaluations allowed at once (tree levels times user-function
// bodies); beyond it evaluation fails instead of exhausting the stack.
inline constexpr unsigned MAX_EVAL_NESTING = 2000;
// User-function bodies being evaluated at once.
inline constexpr unsigned MAX_CALL_DEPTH = 64;
// User-function calls in one evaluation: functions that call others twice
// over double the work per level, which depth alone does not bound.
inline constexpr std::uint64_t MAX_USER_CALLS = 100'000;
// How often (in user-function calls) the caller's cancel flag is asked.
inline constexpr std::uint64_t CANCEL_POLL_CALLS = 4096;

class Evaluator {
public:
    Evaluator(Env& env, ProfileKind profile) : env_(env), profile_(profile) {}

    EvalResult eval(const Expr& e);
    // A call of a built-in, user or host function.
    EvalResult call(const std::string& name, const std::vector<Expr>& args);

private:
    // One helper per node kind, kept out of line so that each level of a deep
    // tree costs only the stack of the kind it actually is.
    EvalResult eval_node(const Expr& e);
    EvalResult too_deep() const;
    [[gnu::noinline]] EvalResult eval_ident(const std::string& name);
    [[gnu::noinline]] EvalResult eval_voltage(const Expr::Voltage& v);
    [[gnu::noinline]] EvalResult eval_current(const Expr::Current& c);
    [[gnu::noinline]] EvalResult eval_unary(const Expr::Unary& u);
    [[gnu::noinline]] EvalResult eval_add(const Expr& e);
    [[gnu::noinline]] EvalResult eval_binary(const Expr::Binary& b);
    [[gnu::noinline]] EvalResult eval_ternary(const Expr::Ternary& t);
    [[gnu::noinline]] EvalResult call_user(const std::string& name, const UserFunc& f,
                                           const std::vector<Expr>& args);
    [[gnu::noinline]] EvalResult call_builtin(std::string_view name, const std::vector<Expr>& args);

    // User-function parameter bindings, most recent last.
    std::vector<std::pair<std::string_view, Value>> scopes_;
    Env& env_;
    unsigned depth_ = 0;    // user-function bodies being evaluated
    unsigned nesting_ = 0;  // eval calls on the stack
    std::uint64_t calls_ = 0;  // user-function calls so far
    const std::string* current_func_ = nullptr;
    ProfileKind profile_;
    // Scratch stacks for addition chains; each chain uses the part above the
    // length it found on entry, so nested chains share them.
    std::vector<const Expr*> terms_;
    std::vector<double> sums_;
};

// Powers by the evaluator's rule (also the built-in pow).
double power(double l, double r);
// The number a double converts to with saturation (NaN gives 0).
std::int64_t saturating_i64(double x);

}  // namespace ostrel_expr::eval
