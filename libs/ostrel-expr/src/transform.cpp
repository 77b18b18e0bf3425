/*
 * Inspects and rebuilds expression trees without changing the input tree. Two traversals carry the
 * rest: walk shows nodes to a visitor from the top down, and rewrite makes a new tree from the
 * bottom up, passing each rebuilt node through a map function. Substitution, renaming, inlining
 * and constant folding are maps given to rewrite, while calls and depends_on_circuit are visitors
 * given to walk. Inlining replaces user-function calls by their bodies under limits on depth, tree
 * height and number of bodies, and stops with an error when one is passed.
 */
#include "ostrel_expr/transform.hpp"

#include <algorithm>

namespace ostrel_expr::transform {

using eval::EvalError;
using eval::UserFunc;

// A node is visited before its children, and children from left to right. Leaves match none of the
// branches, and the visitor has no way to stop the walk early.
void walk(const Expr& e, const std::function<void(const Expr&)>& visit) {
    visit(e);
    if (auto* u = e.as<Expr::Unary>()) {
        walk(*u->operand, visit);
    } else if (auto* b = e.as<Expr::Binary>()) {
        walk(*b->left, visit);
        walk(*b->right, visit);
    } else if (auto* c = e.as<Expr::Call>()) {
        for (const auto& a : c->args) walk(a, visit);
    } else if (auto* t = e.as<Expr::Ternary>()) {
        walk(*t->condition, visit);
        walk(*t->then_branch, visit);
        walk(*t->else_branch, visit);
    }
}

namespace {

using Map = std::function<Expr(Expr)>;

// One helper per node kind, out of line, so that a deep tree costs each level
// only the temporaries of its own kind.
[[gnu::noinline]] Expr rewrite_unary(const Expr::Unary& u, const Map& map) {
    return map(Expr::unary(u.op, rewrite(*u.operand, map)));
}

[[gnu::noinline]] Expr rewrite_binary(const Expr::Binary& b, const Map& map) {
    // The zero is a placeholder for the right side, replaced on the next line; the left subtree is
    // thus mapped before the right one.
    Expr::Binary out{b.op, rewrite(*b.left, map), Expr::num(0)};
    out.right = rewrite(*b.right, map);
    return map(Expr{std::move(out)});
}

[[gnu::noinline]] Expr rewrite_call(const Expr::Call& c, const Map& map) {
    std::vector<Expr> args;
    args.reserve(c.args.size());
    for (const auto& a : c.args) args.push_back(rewrite(a, map));
    return map(Expr::call(c.name, std::move(args)));
}

[[gnu::noinline]] Expr rewrite_ternary(const Expr::Ternary& t, const Map& map) {
    Expr cond = rewrite(*t.condition, map);
    Expr a = rewrite(*t.then_branch, map);
    Expr b = rewrite(*t.else_branch, map);
    return map(Expr::ternary(std::move(cond), std::move(a), std::move(b)));
}

}  // namespace

// The map receives a node whose children have already been mapped, and its result is not searched
// again. A map may therefore return a tree that contains what it replaces without causing an
// endless loop.
Expr rewrite(const Expr& e, const Map& map) {
    if (auto* u = e.as<Expr::Unary>()) return rewrite_unary(*u, map);
    if (auto* b = e.as<Expr::Binary>()) return rewrite_binary(*b, map);
    if (auto* c = e.as<Expr::Call>()) return rewrite_call(*c, map);
    if (auto* t = e.as<Expr::Ternary>()) return rewrite_ternary(*t, map);
    return map(e);
}

std::set<std::string> calls(const Expr& e) {
    std::set<std::string> names;
    walk(e, [&](const Expr& n) {
        if (auto* c = n.as<Expr::Call>()) names.insert(c->name);
    });
    return names;
}

// Identifiers for which lookup returns nothing stay as they are. Replacing x by x+1 in x*2 gives
// (x+1)*2, because the inserted x is not looked up again.
Expr substitute(const Expr& e, const std::function<std::optional<Expr>(std::string_view)>& lookup) {
    return rewrite(e, [&](Expr n) {
        if (auto* id = n.as<Expr::Ident>()) {
            if (auto r = lookup(id->name)) return std::move(*r);
        }
        return n;
    });
}

Expr map_names(const Expr& e, const std::function<std::string(std::string_view)>& node_name,
               const std::function<std::string(std::string_view)>& device_name) {
    return rewrite(e, [&](Expr n) {
        if (auto* v = n.as<Expr::Voltage>()) {
            v->node = node_name(v->node);
            // The reference node exists only in the two-node form.
            if (v->reference) v->reference = node_name(*v->reference);
        } else if (auto* c = n.as<Expr::Current>()) {
            c->device = device_name(c->device);
        }
        return n;
    });
}

// True if the tree holds a voltage, a current, a host function call or an identifier that the
// caller recognises. Calls to user functions are judged by name and arguments; their bodies are
// not opened.
bool depends_on_circuit(const Expr& e,
                        const std::function<bool(std::string_view)>& is_circuit_name) {
    bool depends = false;
    walk(e, [&](const Expr& n) {
        if (n.is<Expr::Voltage>() || n.is<Expr::Current>()) {
            depends = true;
        } else if (auto* c = n.as<Expr::Call>()) {
            if (eval::is_host_function(c->name)) depends = true;
        } else if (auto* id = n.as<Expr::Ident>()) {
            if (is_circuit_name(id->name)) depends = true;
        }
    });
    return depends;
}

// A leaf or a call without arguments has height 1, so 1+2*3 has height 3.
std::size_t height(const Expr& e) {
    std::size_t below = 0;
    if (auto* u = e.as<Expr::Unary>()) {
        below = height(*u->operand);
    } else if (auto* b = e.as<Expr::Binary>()) {
        below = std::max(height(*b->left), height(*b->right));
    } else if (auto* c = e.as<Expr::Call>()) {
        for (const auto& a : c->args) below = std::max(below, height(a));
    } else if (auto* t = e.as<Expr::Ternary>()) {
        below = std::max({height(*t->condition), height(*t->then_branch), height(*t->else_branch)});
    }
    return below + 1;
}

namespace {

// budget: how many more tree levels the bodies inlined below may add, so that
// nested inlining can neither build a tree too deep for the other passes nor
// recurse too deeply itself.
// inlined: bodies inlined so far in this pass, against MAX_INLINED_BODIES:
// functions that call others twice over double the tree with each level.
ostrel::Expected<Expr, EvalError> inline_impl(const Expr& e, const FuncFinder& find,
                                              std::size_t depth, std::size_t budget, std::size_t& inlined) {
    // The map given to rewrite can return just a tree, so the first error is kept here. Later
    // nodes then pass through untouched and the half-built tree is dropped at the end.
    std::optional<EvalError> failed;
    Expr out = rewrite(e, [&](Expr node) -> Expr {
        if (failed) return node;
        auto* c = node.as<Expr::Call>();
        if (!c) return node;
        // Calls that the finder does not know stay in the tree as calls. Arguments were inlined
        // before this point, since rewrite goes from the bottom up.
        const UserFunc* f = find(c->name);
        if (!f) return node;
        // Stops functions that call themselves, directly or through others, unless the height or
        // the body count runs out first.
        if (depth > MAX_INLINE_DEPTH) {
            failed = EvalError::too_deep(c->name);
            return node;
        }
        if (f->params.size() != c->args.size()) {
            failed = eval::arity(c->name, c->args.size(), std::to_string(f->params.size()));
            return node;
        }
        // The counter is shared by reference across the recursion. If four functions form a chain
        // in which each calls the next twice, one call to the first takes 1+2+4+8 = 15 bodies.
        if (++inlined > MAX_INLINED_BODIES) {
            failed = EvalError::message_only("too much work: user functions inlined more than " +
                                             std::to_string(MAX_INLINED_BODIES) + " times in one expression (last `" +
                                             c->name + "`)");
            return node;
        }
        // Parameters are replaced in one pass, so for f(a,b)=a-b the call f(b,a) gives b-a without
        // mixing the two up. The argument is copied at each use, and names that are no parameter
        // stay as identifiers.
        Expr body = substitute(f->body, [&](std::string_view name) -> std::optional<Expr> {
            for (std::size_t i = 0; i < f->params.size(); ++i) {
                if (f->params[i] == name) return c->args[i];
            }
            return std::nullopt;
        });
        std::size_t h = height(body);
        // The height is measured after substitution and so includes the arguments. With a budget
        // of 10 and a body of height 4, calls inside the body may add 6 more levels. Checking
        // first also keeps the subtraction below from wrapping around.
        if (h > budget) {
            failed = EvalError::too_deep(c->name);
            return node;
        }
        // Goes over the substituted body again, since it may contain further user calls.
        auto inner = inline_impl(body, find, depth + 1, budget - h, inlined);
        if (!inner) {
            failed = std::move(inner).error();
            return node;
        }
        return std::move(*inner);
    });
    if (failed) return ostrel::unexpected(std::move(*failed));
    return out;
}

bool all_num(const std::vector<Expr>& args) {
    // True for an empty list, so a built-in without arguments can be folded too.
    return std::all_of(args.begin(), args.end(), [](const Expr& a) { return a.is<Expr::Num>(); });
}

// Looks at direct children only. That is enough because rewrite folds from the bottom up: in 1+2*3
// the product is already Num(6) when the sum is tested.
bool foldable(const Expr& n) {
    if (auto* u = n.as<Expr::Unary>()) return u->operand->is<Expr::Num>();
    if (auto* b = n.as<Expr::Binary>())
        return b->left->is<Expr::Num>() && b->right->is<Expr::Num>();
    if (auto* t = n.as<Expr::Ternary>()) {
        // Both branches must be numbers as well, so 1 ? 2 : x is left alone although its condition
        // is known.
        return t->condition->is<Expr::Num>() && t->then_branch->is<Expr::Num>() &&
               t->else_branch->is<Expr::Num>();
    }
    if (auto* c = n.as<Expr::Call>()) {
        // Monte Carlo draws belong to the step point, never to the folder.
        if (c->name == "mc" || c->name == "gauss" || c->name == "flat") return false;
        return eval::is_builtin(c->name) && all_num(c->args);
    }
    return false;
}

}  // namespace

ostrel::Expected<Expr, EvalError> inline_rec(const Expr& e, const FuncFinder& find,
                                             std::size_t depth) {
    std::size_t h = height(e);
    std::size_t inlined = 0;
    // The height of the starting tree is charged against the limit. The test avoids unsigned
    // wrap-around; with a budget of 0 no body fits, as a body has at least height 1.
    return inline_impl(e, find, depth, h < MAX_TREE_HEIGHT ? MAX_TREE_HEIGHT - h : 0, inlined);
}

ostrel::Expected<Expr, EvalError> inline_functions(const Expr& e, const FuncFinder& find) {
    return inline_rec(e, find, 0);
}

Expr fold_constants(const Expr& e, ProfileKind profile) {
    eval::NoEnv none;
    return rewrite(e, [&](Expr n) {
        if (!foldable(n)) return n;
        auto v = eval::eval_value(n, profile, none);
        // If evaluation fails or gives something other than a number, the node is kept as it is,
        // so folding itself reports no error.
        if (v && v->is_num()) return Expr::num(v->as_num());
        return n;
    });
}

}  // namespace ostrel_expr::transform
