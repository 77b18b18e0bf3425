/*
 * Evaluates an expression tree to a number or a text by recursive descent. eval_value makes an
 * Evaluator for one expression; eval guards the depth, and eval_node sends each node to its own
 * method, which comes back to eval for its operands. Errors travel as return values, and the first
 * one met ends the evaluation. Parameters of running user functions and pending terms of sums lie
 * on stacks shared by nested calls, so each method must leave them at the height it found.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "evaluator.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_expr::eval {

namespace {

// Keeps division by zero and zero to a negative power finite, so later arithmetic does not meet an
// infinity from them.
constexpr double DIV_ZERO = 1e200;

bool truth(double x) {
    return x >= 0.5;
}

EvalResult numeric(double v) {
    return Value(v);
}

}  // namespace

std::string Value::to_text() const {
    if (is_text()) return as_text();
    return ostrel_units::to_param_string(as_num());
}

std::string EvalError::message() const {
    // std::visit needs an overload for each kind of error, so a new kind does not compile until it
    // has a text here.
    struct Visitor {
        std::string operator()(const Undefined& e) {
            return "undefined parameter `" + e.name + "`";
        }
        std::string operator()(const UnknownFunction& e) {
            return "unknown function `" + e.name + "()`";
        }
        std::string operator()(const Arity& e) {
            return e.name + "() expects " + e.expected + " argument(s), got " +
                   std::to_string(e.got);
        }
        std::string operator()(const NotNumeric&) { return "Numeric value expected."; }
        std::string operator()(const NotAvailable& e) {
            return e.what + " is not available in this context";
        }
        std::string operator()(const NotMonotonic&) {
            return "x-values must be monotonically increasing.";
        }
        std::string operator()(const TooDeep& e) {
            return "recursion too deep in user function `" + e.name + "`";
        }
        std::string operator()(const Message& e) { return e.text; }
    };
    return std::visit(Visitor{}, kind);
}

EvalError arity(std::string_view name, std::size_t got, std::string_view expected) {
    return {EvalError::Arity{std::string(name), std::string(expected), got}};
}

// In these defaults an empty answer means "not known here" and is no error yet: a name goes on to
// the constants and mc() falls back to its first argument, while V() and I() turn it into "not
// available".
std::optional<EnvValue> Env::ident(std::string_view) {
    return std::nullopt;
}
std::optional<double> Env::voltage(std::string_view, std::optional<std::string_view>) {
    return std::nullopt;
}
std::optional<double> Env::current(std::string_view, std::string_view) {
    return std::nullopt;
}
const UserFunc* Env::user_func(std::string_view) {
    return nullptr;
}
std::optional<double> Env::host_call(std::string_view, std::span<const double>) {
    return std::nullopt;
}
std::optional<double> Env::random(std::uint8_t, std::span<const double>) {
    return std::nullopt;
}

// eval_ident asks here last, so a parameter or environment name such as `pi` hides the constant.
std::optional<double> constant_for(ProfileKind, std::string_view name) {
    if (name == "pi") return 3.141592653589793;
    if (name == "gmin") return 1e-12;
    if (name == "boltz") return 1.3806503e-23;
    if (name == "planck") return 6.6262e-34;
    if (name == "kelvin") return -273.15;
    if (name == "echarge") return 1.602176462e-19;
    return std::nullopt;
}

void collect_add_terms(const Expr& e, std::vector<const Expr*>& out) {
    // Follows the left operands in a loop, so a long sum needs no recursion. For (a + b) + c it
    // pushes c, b, a, and the reversal from `first` on gives a, b, c without touching the caller's
    // earlier entries. In a + (b + c) the bracket stays one term.
    std::size_t first = out.size();
    const Expr* cur = &e;
    while (auto* b = cur->as<Expr::Binary>()) {
        if (b->op != BinaryOp::Add) break;
        out.push_back(&*b->right);
        cur = &*b->left;
    }
    out.push_back(cur);
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

// power(0, 0) is 1 and power(0, -1) is 1e200. power(-2, 3) is -8, while power(-2, 0.5) gives 0 in
// place of NaN.
double power(double l, double r) {
    if (l > 0) return std::pow(l, r);
    if (l == 0) {
        if (r > 0) return 0.0;
        if (r == 0) return 1.0;
        return DIV_ZERO;
    }
    // Negative (or NaN) base: only whole exponents have a real result.
    return r == std::trunc(r) ? std::pow(l, r) : 0.0;
}

std::int64_t saturating_i64(double x) {
    if (std::isnan(x)) return 0;
    // The literal rounds up to 2^63, the first double that no longer fits, hence >=. Casting such
    // a value, or a NaN, would be undefined.
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

ostrel::Expected<Value, EvalError> eval_value(const Expr& e, ProfileKind profile, Env& env) {
    // Each expression gets its own counters and stacks, so the call limits hold per expression.
    Evaluator ev(env, profile);
    return ev.eval(e);
}

// Names the innermost running user function if there is one. Kept out of line so that the
// recursive eval does not carry this error-building code.
[[gnu::noinline, gnu::cold]] EvalResult Evaluator::too_deep() const {
    if (current_func_) return ostrel::unexpected(EvalError::too_deep(*current_func_));
    return ostrel::unexpected(EvalError::message_only("expression is nested too deeply"));
}

EvalResult Evaluator::eval(const Expr& e) {
    // Each level uses native stack, so the depth is bounded here for every kind of node. The
    // counter also comes back down after a failure, since errors are ordinary return values.
    if (nesting_ >= MAX_EVAL_NESTING) return too_deep();
    ++nesting_;
    auto r = eval_node(e);
    --nesting_;
    return r;
}

EvalResult Evaluator::eval_node(const Expr& e) {
    // The case numbers are positions in the variant Expr::node. If its order changed without this
    // switch, get_if would return null and be dereferenced.
    switch (e.node.index()) {
        case 0:
            return numeric(std::get_if<Expr::Num>(&e.node)->value);
        case 1:
            return eval_ident(std::get_if<Expr::Ident>(&e.node)->name);
        case 2:
            return eval_voltage(*std::get_if<Expr::Voltage>(&e.node));
        case 3:
            return eval_current(*std::get_if<Expr::Current>(&e.node));
        case 4:
            return eval_unary(*std::get_if<Expr::Unary>(&e.node));
        case 5: {
            const auto& b = *std::get_if<Expr::Binary>(&e.node);
            // A chain of additions is handled as a whole: one text among the terms changes how the
            // earlier ones are read, and a long sum takes one nesting level instead of one per
            // plus sign.
            if (b.op == BinaryOp::Add) return eval_add(e);
            return eval_binary(b);
        }
        case 6: {
            const auto& c = *std::get_if<Expr::Call>(&e.node);
            return call(c.name, c.args);
        }
        case 7:
            return eval_ternary(*std::get_if<Expr::Ternary>(&e.node));
        default:
            return Value(std::get_if<Expr::Str>(&e.node)->text);
    }
}

EvalResult Evaluator::eval_voltage(const Expr::Voltage& v) {
    std::optional<std::string_view> ref;
    if (v.reference) ref = *v.reference;
    if (auto x = env_.voltage(v.node, ref)) return numeric(*x);
    std::string what = "V(" + v.node;
    if (v.reference) what += "," + *v.reference;
    return ostrel::unexpected(EvalError::not_available(what + ")"));
}

EvalResult Evaluator::eval_current(const Expr::Current& c) {
    if (auto x = env_.current(c.function, c.device)) return numeric(*x);
    return ostrel::unexpected(EvalError::not_available(c.function + "(" + c.device + ")"));
}

EvalResult Evaluator::eval_unary(const Expr::Unary& u) {
    auto a = eval(*u.operand);
    if (!a) return a;
    if (!a->is_num()) return ostrel::unexpected(EvalError::not_numeric());
    double x = a->as_num();
    switch (u.op) {
        case UnaryOp::Neg:
            return numeric(-x);
        case UnaryOp::Plus:
            return numeric(x);
        case UnaryOp::Not:
            return numeric(truth(x) ? 0.0 : 1.0);
    }
    return numeric(x);
}

EvalResult Evaluator::eval_ternary(const Expr::Ternary& t) {
    auto c = eval(*t.condition);
    if (!c) return c;
    if (!c->is_num()) return ostrel::unexpected(EvalError::not_numeric());
    // The branch not taken is not evaluated, so an error in it does not surface.
    return eval(truth(c->as_num()) ? *t.then_branch : *t.else_branch);
}

EvalResult Evaluator::eval_ident(const std::string& name) {
    // Newest first: a function's own parameter hides one of the same name from the calls around
    // it, whose parameters are visible too.
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        if (it->first == name) return it->second;
    }
    if (auto v = env_.ident(name)) return std::move(*v);
    if (auto c = constant_for(profile_, name)) return numeric(*c);
    return ostrel::unexpected(EvalError::undefined(name));
}

EvalResult Evaluator::eval_add(const Expr& e) {
    // Terms may contain sums that push onto terms_ and sums_ again, so this call owns just what
    // lies above base and nums.
    const std::size_t base = terms_.size();
    collect_add_terms(e, terms_);
    const std::size_t count = terms_.size() - base;
    const std::size_t nums = sums_.size();
    struct Restore {
        Evaluator& ev;
        std::size_t base, nums;
        // Cuts both stacks back on each way out, early returns included. Without it an enclosing
        // sum would add these numbers to its own.
        ~Restore() {
            ev.terms_.resize(base);
            ev.sums_.resize(nums);
        }
    } restore{*this, base, nums};

    // Numbers are kept one by one until a text shows up: a text turns the
    // whole chain into a concatenation of every term's text.
    std::string joined;
    bool text = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Indexed afresh for each term, because evaluating one may grow terms_ and move its
        // storage.
        auto v = eval(*terms_[base + i]);
        if (!v) return v;
        if (!text && v->is_num()) {
            sums_.push_back(v->as_num());
            continue;
        }
        if (!text) {
            text = true;
            // The numbers held back so far are written out singly: 1 + 2 + "a" joins the texts of
            // 1, 2 and "a" and does not form the sum 3.
            for (std::size_t k = nums; k < sums_.size(); ++k) {
                joined += ostrel_units::to_param_string(sums_[k]);
            }
        }
        joined += v->is_num() ? ostrel_units::to_param_string(v->as_num()) : v->as_text();
    }
    if (text) return Value(std::move(joined));
    // A chain has at least two terms, so sums_[nums] exists here. Adding from left to right rounds
    // just as evaluating the nested nodes one by one would.
    double sum = sums_[nums];
    for (std::size_t k = nums + 1; k < sums_.size(); ++k) sum += sums_[k];
    return numeric(sum);
}

// A text operand: only == and != apply, comparing the texts of both sides.
[[gnu::noinline]] EvalResult compare_texts(BinaryOp op, const Value& l, const Value& r) {
    if (op != BinaryOp::Eq && op != BinaryOp::Ne) {
        return ostrel::unexpected(EvalError::not_numeric());
    }
    bool same = l.to_text() == r.to_text();
    // For != with different texts both sides of the comparison are false, so they agree and the
    // result is 1.
    return Value(same == (op == BinaryOp::Eq) ? 1.0 : 0.0);
}

EvalResult Evaluator::eval_binary(const Expr::Binary& b) {
    auto lv = eval(*b.left);
    if (!lv) return lv;
    // The right side is evaluated for And and Or as well, so its error is reported even when the
    // left side would decide.
    auto rv = eval(*b.right);
    if (!rv) return rv;
    if (!lv->is_num() || !rv->is_num()) return compare_texts(b.op, *lv, *rv);
    const double l = lv->as_num();
    const double r = rv->as_num();
    switch (b.op) {
        case BinaryOp::Add:
            return numeric(l + r);
        case BinaryOp::Sub:
            return numeric(l - r);
        case BinaryOp::Mul:
            return numeric(l * r);
        case BinaryOp::Div:
            if (r != 0) return numeric(l / r);
            // Parameter expressions fail on a zero divisor. Elsewhere 0/0 is 0 and other dividends
            // keep their sign: -3/0 is -1e200. The sign of the zero plays no part.
            if (profile_is_param(profile_)) {
                return ostrel::unexpected(EvalError::message_only("Division by zero."));
            }
            return numeric(l == 0 ? 0.0 : std::copysign(DIV_ZERO, l));
        case BinaryOp::Pow:
            return numeric(power(l, r));
        case BinaryOp::Mod:
            return numeric(std::fmod(l, r));
        case BinaryOp::Lt:
            return numeric(l < r ? 1.0 : 0.0);
        case BinaryOp::Le:
            return numeric(l <= r ? 1.0 : 0.0);
        case BinaryOp::Gt:
            return numeric(l > r ? 1.0 : 0.0);
        case BinaryOp::Ge:
            return numeric(l >= r ? 1.0 : 0.0);
        case BinaryOp::Eq:
            return numeric(l == r ? 1.0 : 0.0);
        case BinaryOp::Ne:
            return numeric(l != r ? 1.0 : 0.0);
        case BinaryOp::And:
            return numeric(truth(l) && truth(r) ? 1.0 : 0.0);
        case BinaryOp::Or:
            return numeric(truth(l) || truth(r) ? 1.0 : 0.0);
        case BinaryOp::Xor:
            return numeric(truth(l) != truth(r) ? 1.0 : 0.0);
    }
    return numeric(0.0);
}

EvalResult Evaluator::call_user(const std::string& name, const UserFunc& f,
                                const std::vector<Expr>& args) {
    if (args.size() != f.params.size()) {
        return ostrel::unexpected(arity(name, args.size(), std::to_string(f.params.size())));
    }
    // depth_ bounds calls inside one another and calls_ their total. Both are needed: a function
    // that calls itself twice makes about 2^d calls within depth d.
    if (depth_ >= MAX_CALL_DEPTH) return ostrel::unexpected(EvalError::too_deep(name));
    if (++calls_ > MAX_USER_CALLS)
        return ostrel::unexpected(EvalError::message_only(
            "too much work: user functions called more than " + std::to_string(MAX_USER_CALLS) +
            " times in one expression (last `" + name + "`)"));
    if (calls_ % CANCEL_POLL_CALLS == 0 && env_.cancelled())
        return ostrel::unexpected(EvalError::message_only("stopped"));
    // The arguments are evaluated before the first is put on scopes_, so they see the caller's
    // names: f(y, x) with parameters x and y swaps the two values.
    std::vector<Value> values;
    values.reserve(args.size());
    for (const auto& a : args) {
        auto v = eval(a);
        if (!v) return v;
        values.push_back(std::move(*v));
    }
    const std::size_t mark = scopes_.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        scopes_.emplace_back(f.params[i], std::move(values[i]));
    }
    const std::string* outer = current_func_;
    // Points into f, which is read until the body is done, so the UserFunc from Env must stay in
    // place until then. Restoring the old pointer lets too_deep name the outer function again.
    current_func_ = &f.name;
    ++depth_;
    auto r = eval(f.body);
    --depth_;
    current_func_ = outer;
    // Runs whether the body succeeded or failed, so this call's parameters do not leak into later
    // lookups.
    scopes_.erase(scopes_.begin() + static_cast<std::ptrdiff_t>(mark), scopes_.end());
    return r;
}

}  // namespace ostrel_expr::eval
