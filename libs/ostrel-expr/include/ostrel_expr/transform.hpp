// Passes over expression trees. None changes its input: each returns a new
// tree or a value. The functions handed in may have side effects; the order in
// which they are called is part of each pass's contract (stated below).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ostrel_expr/eval.hpp"
#include "ostrel_expr/expr.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_expr::transform {

// Pre-order: the node itself, then its children (Unary: operand; Binary:
// left, right; Call: arguments in order; Ternary: condition, then, else).
void walk(const Expr& e, const std::function<void(const Expr&)>& visit);

// Bottom-up: each node is rebuilt from its rewritten children and handed to
// map, whose result is final (not rewritten again). map runs once per input
// node, children left to right before their parent.
Expr rewrite(const Expr& e, const std::function<Expr(Expr)>& map);

// The names of all Call nodes, once each, in ascending byte order.
std::set<std::string> calls(const Expr& e);

// Replaces each Ident for which lookup answers with that answer (inserted as
// is, not looked up again). Names inside calls, V() and I() are left alone.
Expr substitute(const Expr& e, const std::function<std::optional<Expr>(std::string_view)>& lookup);

// Renames V() nodes (node, then reference) through node_name and I() devices
// through device_name, once per name, in rewrite order.
Expr map_names(const Expr& e, const std::function<std::string(std::string_view)>& node_name,
               const std::function<std::string(std::string_view)>& device_name);

// True when the tree reads the circuit: a V() or I() node, a host-function
// call, or an identifier for which is_circuit_name holds (called in
// pre-order for every identifier).
bool depends_on_circuit(const Expr& e,
                        const std::function<bool(std::string_view)>& is_circuit_name);

// Finds the user function of a name (null: not a user function). The pointee
// must stay alive until the pass returns.
using FuncFinder = std::function<const eval::UserFunc*(std::string_view)>;

// Calls deeper than this many inlined bodies fail with TooDeep.
inline constexpr std::size_t MAX_INLINE_DEPTH = 32;
// Bodies inlined in one pass; beyond it the pass fails ("too much work").
inline constexpr std::size_t MAX_INLINED_BODIES = 100'000;

// Replaces every call of a user function by its body with the (already
// inlined) arguments substituted for the parameters, recursively. Fails with
// "recursion too deep in user function `f`" beyond MAX_INLINE_DEPTH nested
// bodies or when the inlined tree would exceed MAX_TREE_HEIGHT, and with
// "f() expects N argument(s), got M"; the first failure in post-order wins.
ostrel::Expected<Expr, eval::EvalError> inline_functions(const Expr& e, const FuncFinder& find);
// The same with calls in e counted as depth `depth`.
ostrel::Expected<Expr, eval::EvalError> inline_rec(const Expr& e, const FuncFinder& find,
                                                   std::size_t depth);

// Folds Unary, Binary and Ternary nodes whose operands are all numbers, and
// calls of built-ins (except mc, gauss and flat) whose arguments are all
// numbers, by evaluating them with NoEnv under the profile. Nodes whose
// evaluation fails or gives a text stay as they are.
Expr fold_constants(const Expr& e, ProfileKind profile);

// The number of levels of the tree (a leaf is 1).
std::size_t height(const Expr& e);

}  // namespace ostrel_expr::transform
