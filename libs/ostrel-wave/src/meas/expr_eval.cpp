// Evaluation of measurement expression trees over one run.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "meas/text.hpp"
#include "ostrel_wave/meas/expr.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_wave::meas::expr {

using ostrel_expr::BinaryOp;
using ostrel_expr::UnaryOp;

// An empty series reads as zero, so callers need no length check.
C Value::at() const {
    if (is_scalar()) return scalar_value();
    return elems().empty() ? C{} : elems().front();
}

// A scalar is repeated n times, but a series comes back at its own length and n is ignored.
// Callers must not assume that the result has n elements.
std::vector<C> Value::series(std::size_t n) const {
    if (is_scalar()) return std::vector<C>(n, scalar_value());
    return elems();
}

// Only callable on an expiring value, because the elements are moved out of it rather than copied.
// The length rule is that of series().
std::vector<C> Value::into_series(std::size_t n) && {
    if (is_scalar()) return std::vector<C>(n, scalar_value());
    return std::move(elems());
}

// Two real operands stay real: a power without a real result, such as (-8) ** 0.5, gives NaN in
// std::pow and is turned into 0, not into a complex root.
C cpow(C a, C b) {
    if (a.imag() == 0 && b.imag() == 0) {
        double r = std::pow(a.real(), b.real());
        return C(std::isnan(r) ? 0.0 : r, 0.0);
    }
    // Reached only when the base is not real, since two real operands have already returned.
    if (b == C(0, 0)) return C(1, 0);
    // Principal logarithm, ln|a| plus j times the angle of a. For j ** 2 it is (0, pi/2); doubled
    // it is (0, pi), and exp gives -1 up to rounding.
    C ln(std::log(std::abs(a)), std::atan2(a.imag(), a.real()));
    return std::exp(b * ln);
}

// Works on one pair of points. The ordering comparisons look at the real parts only, while Eq and
// Ne compare both parts exactly, without a tolerance.
C binary_op(BinaryOp op, C a, C b, bool complex) {
    switch (op) {
        case BinaryOp::Add: return C(a.real() + b.real(), a.imag() + b.imag());
        case BinaryOp::Sub: return C(a.real() - b.real(), a.imag() - b.imag());
        case BinaryOp::Mul:
            return C(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
        case BinaryOp::Div: {
            // Division by zero yields a huge finite number instead of inf or NaN. The sign comes
            // from the real part of a alone, so 0/0 gives +1e200.
            if (b.real() == 0 && b.imag() == 0) return C(a.real() < 0 ? -1e200 : 1e200, 0);
            // Multiplies by the conjugate of b and divides by its squared magnitude. For 1/j, d is
            // 1 and the result is (0, -1).
            double d = b.real() * b.real() + b.imag() * b.imag();
            return C((a.real() * b.real() + a.imag() * b.imag()) / d,
                     (a.imag() * b.real() - a.real() * b.imag()) / d);
        }
        case BinaryOp::Pow: return cpow(a, b);
        // The meaning depends on the run: with complex data 2^3 is the power 8, otherwise the
        // operands are reduced to truth values and two true ones give false.
        case BinaryOp::Xor:
            if (complex) return cpow(a, b);
            return bool_c(truthy(a) != truthy(b));
        case BinaryOp::Lt: return bool_c(a.real() < b.real());
        case BinaryOp::Le: return bool_c(a.real() <= b.real());
        case BinaryOp::Gt: return bool_c(a.real() > b.real());
        case BinaryOp::Ge: return bool_c(a.real() >= b.real());
        case BinaryOp::Eq: return bool_c(a.real() == b.real() && a.imag() == b.imag());
        case BinaryOp::Ne: return bool_c(!(a.real() == b.real() && a.imag() == b.imag()));
        case BinaryOp::And: return bool_c(truthy(a) && truthy(b));
        case BinaryOp::Or: return bool_c(truthy(a) || truthy(b));
        // The remainder takes the sign of the dividend, so -7 % 3 is -1, and a zero divisor gives
        // NaN. Imaginary parts are dropped.
        case BinaryOp::Mod: return C(std::fmod(a.real(), b.real()), 0);
    }
    return C{};
}

// Ground has no trace name, which node_voltage turns into a constant zero. Other node names go
// into the trace name with their case unchanged.
std::optional<std::string> voltage_trace(const std::string& node) {
    if (node == "0" || ostrel::ascii::ieq(node, "gnd")) return std::nullopt;
    return "V(" + node + ")";
}

// Only the first letter is raised, so function "ib" on device "q1" asks for "Ib(q1)".
std::string current_trace(const Expr::Current& c) {
    std::string name = c.function;
    if (!name.empty()) name[0] = text::upper_ascii(name[0]);
    return name + "(" + c.device + ")";
}

// The axis must be the one the series was computed on. A scalar has the same value at any x.
C value_at(std::span<const double> axis, const Value& v, double x) {
    if (v.is_scalar()) return v.scalar_value();
    const auto& s = v.elems();
    return interpolate(axis, s.size(), [&s](std::size_t i) { return s[i]; }, x);
}

namespace {

// Plain notation without an exponent, using the fewest digits that read back as the same double:
// run 3 is reported as "3", not "3.000000".
std::string shortest(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

Result<Value> node_voltage(const std::string& node, EvalEnv& env) {
    auto name = voltage_trace(node);
    if (!name) return Value::scalar(C{});
    if (auto t = env.trace(*name)) return Value::of_series(std::move(*t));
    return fail("unknown trace " + *name);
}

// The run's own scalars and traces are looked up before the built-in names, so a parameter called
// "e" or "k" hides the constant.
Result<Value> ident(const std::string& name, EvalEnv& env) {
    if (auto s = env.scalar(name)) return Value::scalar(*s);
    if (auto t = env.trace(name)) return Value::of_series(std::move(*t));
    if (name == "e") return Value::scalar(C(2.718281828459045, 0));
    if (name == "k") return Value::scalar(C(1.3806503e-23, 0));
    if (name == "q") return Value::scalar(C(1.602176462e-19, 0));
    if (name == "pi" || name == "\xCF\x80") return Value::scalar(C(3.141592653589793, 0));
    if (name == "true") return Value::scalar(C(1, 0));
    if (name == "false") return Value::scalar(C(0, 0));
    bool is_w = name == "w" || name == "omega";
    // The axis itself becomes a series. For w and omega it is scaled by 2 pi, so an axis point of
    // 50 gives about 314.16.
    if (is_w || name == "time" || name == "freq" || name == "frequency") {
        auto ax = env.axis();
        std::vector<C> s(ax.size());
        double f = is_w ? 6.283185307179586 : 1.0;
        for (std::size_t i = 0; i < ax.size(); ++i) s[i] = C(f * ax[i], 0);
        return Value::of_series(std::move(s));
    }
    return fail("unknown identifier " + name);
}

// Compares exactly; the smallest difference in one point makes step_select interpolate.
bool same_axis(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Evaluates args[0] in another run and brings the result onto the axis of the current one. The
// arguments must arrive unevaluated, because each is evaluated in a different environment.
Result<Value> step_select(const Expr::Call& c, EvalEnv& env) {
    if (c.args.size() != 2) return fail("@ needs a trace and a run number");
    // The run number is computed in the current run, before the other one is opened.
    auto n = eval(c.args[1], env);
    if (!n) return n;
    if (n->is_series()) return fail("the run number after @ must be a constant");
    // Rounds to the nearest run: 2.4 selects run 2 and 0.4 becomes 0, which is refused.
    double r = std::round(n->scalar_value().real());
    if (r < 1) return fail("no run " + shortest(r));
    // Runs count from 1 and idx from 0. Converting an out-of-range double to an integer is
    // undefined, so huge numbers take the largest index and NaN, which fails both comparisons,
    // leaves idx at 0 without reaching the cast.
    std::size_t idx = 0;
    if (r >= 18446744073709551615.0) idx = std::numeric_limits<std::size_t>::max();
    else if (r >= 1) idx = static_cast<std::size_t>(r) - 1;
    auto other = env.run_env(idx);
    if (!other) return fail("no run " + shortest(r));
    auto v = eval(c.args[0], *other);
    // A scalar has no axis and needs no resampling.
    if (!v || v->is_scalar()) return v;
    auto here = env.axis();
    auto there = other->axis();
    if (same_axis(here, there)) return v;
    // Runs may have different points. Interpolating at the current axis lets the result be
    // combined point by point with local traces, as in V(out) - V(out)@1.
    std::vector<C> out(here.size());
    for (std::size_t i = 0; i < here.size(); ++i) out[i] = value_at(there, *v, here[i]);
    return Value::of_series(std::move(out));
}

}  // namespace

// Walks the tree recursively and returns the first error met. Stack use grows with the tree
// height, which is why the parser refuses tall trees.
Result<Value> eval(const Expr& e, EvalEnv& env) {
    const bool complex = env.complex();
    return std::visit(
        [&](const auto& n) -> Result<Value> {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Expr::Num>) {
                return Value::scalar(C(n.value, 0));
            } else if constexpr (std::is_same_v<T, Expr::Ident>) {
                return ident(n.name, env);
            } else if constexpr (std::is_same_v<T, Expr::Voltage>) {
                auto a = node_voltage(n.node, env);
                if (!a || !n.reference) return a;
                auto b = node_voltage(*n.reference, env);
                if (!b) return b;
                // Ground on either side is a scalar zero, so V(a,0) takes the same path as V(a,b).
                return map2([](C x, C y) { return C(x.real() - y.real(), x.imag() - y.imag()); },
                            std::move(*a), std::move(*b));
            } else if constexpr (std::is_same_v<T, Expr::Current>) {
                // The lexer reads d(x) as a probe when x looks like a plain name, so it can mean a
                // trace or the function d. The trace D(x) wins; otherwise x is passed to the
                // function as an identifier.
                if (n.function == "d") {
                    if (auto t = env.trace("D(" + n.device + ")")) return Value::of_series(std::move(*t));
                    Expr arg = Expr::ident(n.device);
                    return call("d", std::span<const Expr>(&arg, 1), env);
                }
                const std::string name = current_trace(n);
                if (auto t = env.trace(name)) return Value::of_series(std::move(*t));
                return fail("unknown trace " + name);
            } else if constexpr (std::is_same_v<T, Expr::Unary>) {
                auto v = eval(*n.operand, env);
                if (!v) return v;
                switch (n.op) {
                    case UnaryOp::Neg: return map1([](C z) { return C(-z.real(), -z.imag()); }, std::move(*v));
                    case UnaryOp::Plus: return v;
                    case UnaryOp::Not: return map1([](C z) { return bool_c(!truthy(z)); }, std::move(*v));
                }
                return v;
            } else if constexpr (std::is_same_v<T, Expr::Binary>) {
                // Both operands are evaluated whatever the operator is. And and Or do not
                // short-circuit, so an error on the right fails the expression even if the left
                // side decides it.
                auto a = eval(*n.left, env);
                if (!a) return a;
                auto b = eval(*n.right, env);
                if (!b) return b;
                BinaryOp op = n.op;
                return map2([op, complex](C x, C y) { return binary_op(op, x, y, complex); }, std::move(*a),
                            std::move(*b));
            } else if constexpr (std::is_same_v<T, Expr::Call>) {
                // Handled apart from the other calls because it needs to switch to another run.
                if (n.name == "@") return step_select(n, env);
                return call(n.name, n.args, env);
            } else if constexpr (std::is_same_v<T, Expr::Ternary>) {
                auto c = eval(*n.condition, env);
                if (!c) return c;
                // Both branches are evaluated before the condition is looked at, so an error in
                // the branch not taken is still reported.
                auto a = eval(*n.then_branch, env);
                if (!a) return a;
                auto b = eval(*n.else_branch, env);
                if (!b) return b;
                // A constant condition selects a whole branch, which keeps its shape, scalar or
                // series.
                if (c->is_scalar()) return truthy(c->scalar_value()) ? std::move(a) : std::move(b);
                // A series condition chooses point by point along the axis. Scalar branches
                // repeat, points past the end of a branch read as zero, and points past the end of
                // the condition count as false.
                std::size_t len = env.axis().size();
                auto pick = [](const Value& v, std::size_t i) {
                    if (v.is_scalar()) return v.scalar_value();
                    return i < v.elems().size() ? v.elems()[i] : C{};
                };
                std::vector<C> out(len);
                for (std::size_t i = 0; i < len; ++i) {
                    bool t = i < c->elems().size() && truthy(c->elems()[i]);
                    out[i] = t ? pick(*a, i) : pick(*b, i);
                }
                return Value::of_series(std::move(out));
            } else {
                return fail("string " + text::quote(n.text) + " is not a numeric expression");
            }
        },
        e.node);
}

}  // namespace ostrel_wave::meas::expr
