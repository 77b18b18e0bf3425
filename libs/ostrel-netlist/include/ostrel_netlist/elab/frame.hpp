// Parameter frames: the parameter scopes of elaboration. A root frame holds
// the top-level .param and .func definitions of one step point; each
// subcircuit instance gets a child whose parent is the frame of the scope that
// defines the subcircuit. Definitions are evaluated lazily on first use, in
// the frame that holds them, with cycle detection and caching.
//
// A frame is the evaluator's Env, so expressions resolve names through it.
// Every problem becomes a Diagnostic in the one list of the elaboration run;
// an empty answer always follows a diagnostic already given (an empty word is
// the one silent case), so callers skip without reporting again.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ostrel_expr/eval.hpp"
#include "ostrel_netlist/ast.hpp"
#include "ostrel_netlist/diag.hpp"

namespace ostrel_netlist::elab::frame {

using diag::DiagCode;
using diag::Diagnostic;
using ostrel_expr::Expr;
using ostrel_expr::eval::EvalError;
using ostrel_expr::eval::UserFunc;
using ostrel_expr::eval::Value;
using source::Span;
using Diagnostics = std::vector<Diagnostic>;

// The xorshift64* state of one step point is seeded (base + point) ^ this.
inline constexpr std::uint64_t SEED_MIX = 0x2545F4914F6CDD1DULL;

struct ParamSlot {
    const ast::Arg* value;  // owned by the loader's scopes, which outlive every frame
    Span span;
};

class Frame final : public ostrel_expr::eval::Env {
public:
    // random_enabled and reject_number_tails are inherited from the parent.
    Frame(Frame* parent, Diagnostics& diags, std::uint64_t& seed);

    std::unordered_map<std::string, Value> values;
    std::unordered_map<std::string, ParamSlot> defs;
    std::unordered_map<std::string, UserFunc> funcs;
    bool random_enabled = false;
    bool reject_number_tails = false;
    // The elaboration's cancel flag (inherited from the parent), asked
    // during long evaluations.
    const std::atomic<bool>* cancel = nullptr;

    Frame* parent() const { return parent_; }
    Diagnostics& diags() const { return *diags_; }
    std::uint64_t& seed() const { return *seed_; }

    std::optional<Value> lookup(std::string_view name);
    std::optional<Value> eval_arg(const ast::Arg& arg);
    std::optional<Value> eval_expr(const Expr& e, Span span);
    // The number clamped to [-1e200, 1e200].
    std::optional<double> num(const ast::Arg& arg);
    // A Word as written; anything else evaluated and written as text.
    std::optional<std::string> text(const ast::Arg& arg);
    const UserFunc* find_func(std::string_view name) const;

    void warn(DiagCode code, std::string message, Span span);
    void error(DiagCode code, std::string message, Span span);

    // Env
    std::optional<Value> ident(std::string_view name) override { return lookup(name); }
    const UserFunc* user_func(std::string_view name) override { return find_func(name); }
    std::optional<double> random(std::uint8_t kind, std::span<const double> args) override;
    bool cancelled() override { return cancel && cancel->load(std::memory_order_relaxed); }

private:
    double draw();

    Frame* parent_;
    Diagnostics* diags_;
    std::uint64_t* seed_;
    std::unordered_map<std::string, Value> cache_;
    std::vector<std::string> stack_;
    std::unordered_set<std::string> failed_;
    unsigned nesting_ = 0;  // definitions being evaluated, counted at the root
};

// (code, message) of an evaluation error.
std::pair<DiagCode, std::string> describe(const EvalError& e);

double clamp_value(double v);

}  // namespace ostrel_netlist::elab::frame
