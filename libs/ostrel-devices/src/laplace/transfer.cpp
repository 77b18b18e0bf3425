/*
 * Interprets a parsed expression in s by walking its tree recursively, in two independent ways.
 * eval_c computes a complex number at one frequency and passes the first error text up unchanged.
 * rational carries a numerator, a denominator and a delay through each operator instead, and gives
 * up with nullopt as soon as a subtree does not fit that form. It accepts less than eval_c, so an
 * expression may have a value at every frequency and still have no rational form. No state is kept
 * between calls.
 */
#include "laplace/transfer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ostrel_sim::devices::laplace {

namespace {

using ostrel_expr::BinaryOp;
using ostrel_expr::Expr;
using ostrel_expr::UnaryOp;
using Result = ostrel::Expected<Cx, std::string>;

// Value of the name e in eval_c; rational does not know that name.
constexpr double E = 2.718281828459045;
constexpr double PI = 3.141592653589793;
constexpr double LN10 = 2.302585092994046;
// Largest exponent magnitude the polynomial reading expands.
constexpr double MAX_POLY_POWER = 32.0;

Result fail(std::string text) {
    return ostrel::unexpected(std::move(text));
}

// Written out so that a zero divisor gives infinities or NaN the same way
// on every platform.
Cx div(Cx l, Cx r) {
    // d is |r|², so the quotient is l·conj(r)/d. For 1/(2j): d = 4, real part 0, imaginary part
    // -2/4 = -0.5.
    const double d = r.real() * r.real() + r.imag() * r.imag();
    return {(l.real() * r.real() + l.imag() * r.imag()) / d,
            (l.imag() * r.real() - l.real() * r.imag()) / d};
}

// Principal branch, with the imaginary part between -pi and pi. ln(0) has a real part of minus
// infinity.
Cx ln(Cx z) {
    return {std::log(std::hypot(z.real(), z.imag())), std::atan2(z.imag(), z.real())};
}

// Takes the principal value, so (-1)^0.5 comes out as j up to rounding.
Cx cpow(Cx base, Cx exponent) {
    return std::exp(exponent * ln(base));
}

// Exact for the small integer powers of s that transfer functions are
// written with, where exp(n·ln z) would leave rounding residue.
Cx ipow(Cx z, std::int32_t n) {
    Cx r(1.0, 0.0);
    Cx b = z;
    // Negated in 64 bits, since the smallest 32-bit integer has no positive counterpart in 32
    // bits.
    std::uint32_t k = n < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(n))
                            : static_cast<std::uint32_t>(n);
    // Square and multiply over the bits of k: for n = 5 (binary 101) r takes z, skips z², then
    // takes z^4. For n = 0 the loop does not run and the result is 1, even for z = 0.
    while (k) {
        if (k & 1u) r *= b;
        b *= b;
        k >>= 1;
    }
    return n < 0 ? div(Cx(1.0, 0.0), r) : r;
}

// False for infinities and NaN too, because their difference is NaN. The casts to int after this
// check rely on that and on a separate bound on the size.
bool is_integer(double v) {
    return v - std::trunc(v) == 0.0;
}

// Real integer exponents below 64 in magnitude are multiplied out; others, such as 2.5 or a
// complex exponent, take the logarithm route.
Cx power(Cx l, Cx r) {
    if (r.imag() == 0.0 && std::fabs(r.real()) < 64.0 && is_integer(r.real()))
        return ipow(l, static_cast<std::int32_t>(r.real()));
    return cpow(l, r);
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Arguments are evaluated left to right before the name is looked at, so an error inside an
// argument hides an unknown function. The check for an empty list has to come before args.front().
Result call(const Expr::Call& c, Cx s) {
    std::vector<Cx> args;
    args.reserve(c.args.size());
    for (const Expr& a : c.args) {
        auto v = eval_c(a, s);
        if (!v) return v;
        args.push_back(*v);
    }
    if (args.empty()) return fail("function without arguments");
    const std::string name = lower_ascii(c.name);
    // The one-argument functions read this value and ignore further arguments.
    const Cx z = args.front();
    const double x = z.real(), y = z.imag();
    if (name == "ln" || name == "log") return ln(z);
    if (name == "log10") return ln(z) / LN10;
    if (name == "exp") return std::exp(z);
    if (name == "sqrt") return std::sqrt(z);
    if (name == "abs") return Cx(std::hypot(x, y), 0.0);
    if (name == "sin") return Cx(std::sin(x) * std::cosh(y), std::cos(x) * std::sinh(y));
    if (name == "cos") return Cx(std::cos(x) * std::cosh(y), -std::sin(x) * std::sinh(y));
    // Double-angle form: tan(x + jy) = (sin 2x + j·sinh 2y) / (cos 2x + cosh 2y), with one real
    // denominator for both parts. tanh below is the same with the roles of x and y exchanged.
    if (name == "tan") {
        const double d = std::cos(2 * x) + std::cosh(2 * y);
        return Cx(std::sin(2 * x) / d, std::sinh(2 * y) / d);
    }
    if (name == "sinh") return Cx(std::sinh(x) * std::cos(y), std::cosh(x) * std::sin(y));
    if (name == "cosh") return Cx(std::cosh(x) * std::cos(y), std::sinh(x) * std::sin(y));
    if (name == "tanh") {
        const double d = std::cosh(2 * x) + std::cos(2 * y);
        return Cx(std::sinh(2 * x) / d, std::sin(2 * y) / d);
    }
    if (name == "pow" || name == "pwr") {
        if (args.size() < 2) return fail("pow() needs 2 arguments");
        // Goes straight to the logarithm route, so pow(s,2) can carry rounding residue that s^2
        // does not.
        return cpow(args[0], args[1]);
    }
    return fail("function " + name + "() in Laplace expression");
}

using Form = std::optional<Rational>;

Form poly_form(Poly num, Poly den, double delay) {
    return Rational{std::move(num), std::move(den), delay};
}

// Common factors are not cancelled: 1/(1+s) + 1/(1+s) becomes (2+2s)/(1+s)², and the degree grows
// with each sum.
Form binary_form(BinaryOp op, const Rational& l, const Rational& r) {
    switch (op) {
        case BinaryOp::Mul:
            return poly_form(trim(pmul(l.num, r.num)), trim(pmul(l.den, r.den)), l.delay + r.delay);
        case BinaryOp::Div:
            // Dividing by a delay subtracts it, so 1/exp(-s*1u) has a delay of -1e-6.
            return poly_form(trim(pmul(l.num, r.den)), trim(pmul(l.den, r.num)), l.delay - r.delay);
        case BinaryOp::Add:
        case BinaryOp::Sub: {
            // exp(-s·T) can be factored out of a sum only if both terms carry the same T. The
            // comparison is exact.
            if (l.delay != r.delay) return std::nullopt;
            const double k = op == BinaryOp::Add ? 1.0 : -1.0;
            return poly_form(trim(padd(pmul(l.num, r.den), pmul(r.num, l.den), k)),
                             trim(pmul(l.den, r.den)), l.delay);
        }
        case BinaryOp::Pow:
        case BinaryOp::Xor: {
            // The exponent must be a plain constant without s or delay. A zero denominator makes e
            // infinite or NaN, which the integer test below refuses.
            if (r.num.size() != 1 || r.den.size() != 1 || r.delay != 0.0) return std::nullopt;
            const double e = r.num[0] / r.den[0];
            if (!is_integer(e) || std::fabs(e) > MAX_POLY_POWER) return std::nullopt;
            const auto m = static_cast<int>(std::fabs(e));
            Poly p{1.0}, q{1.0};
            // An exponent of 0 leaves both products at 1, giving 1/1.
            for (int i = 0; i < m; ++i) {
                p = pmul(p, l.num);
                q = pmul(q, l.den);
            }
            if (e >= 0) return poly_form(trim(std::move(p)), trim(std::move(q)), e * l.delay);
            // A negative power swaps the two products. The delay is multiplied by the signed e, so
            // its sign turns as well.
            return poly_form(trim(std::move(q)), trim(std::move(p)), e * l.delay);
        }
        default:
            return std::nullopt;
    }
}

// exp(a + b·s) with a constant a and b <= 0: the constant e^a delayed by -b.
Form exp_form(const Expr::Call& c) {
    if (lower_ascii(c.name) != "exp" || c.args.size() != 1) return std::nullopt;
    const Form arg = rational(c.args.front());
    // The argument has to be at most linear in s over a constant, without a delay of its own.
    if (!arg || arg->den.size() != 1 || arg->num.size() > 2 || arg->delay != 0.0)
        return std::nullopt;
    const double e = arg->den[0];
    const double f = arg->num.size() > 1 ? arg->num[1] : 0.0;
    // A positive coefficient of s would be an advance in time, which is refused here.
    if (f / e > 0.0) return std::nullopt;
    // For exp(-s*1u) the numerator is {0, -1e-6} and the denominator {1}: gain e^0 = 1, delay
    // 1e-6.
    return poly_form({std::exp(arg->num[0] / e)}, {1.0}, -f / e);
}

}  // namespace

ostrel::Expected<Cx, std::string> eval_c(const Expr& expr, Cx s) {
    if (const auto* n = expr.as<Expr::Num>()) return Cx(n->value, 0.0);
    if (const auto* id = expr.as<Expr::Ident>()) {
        // Names of variables are compared as written, while function names ignore case.
        if (id->name == "e") return Cx(E, 0.0);
        if (id->name == "s") return s;
        if (id->name == "pi") return Cx(PI, 0.0);
        return fail("unknown name '" + id->name + "' in Laplace expression");
    }
    if (const auto* u = expr.as<Expr::Unary>()) {
        auto v = eval_c(*u->operand, s);
        if (!v) return v;
        switch (u->op) {
            case UnaryOp::Neg:
                return -*v;
            case UnaryOp::Plus:
                return *v;
            case UnaryOp::Not:
                return fail("'!' in Laplace expression");
        }
    }
    if (const auto* b = expr.as<Expr::Binary>()) {
        auto l = eval_c(*b->left, s);
        if (!l) return l;
        auto r = eval_c(*b->right, s);
        if (!r) return r;
        // Both operands have been evaluated by now, so an error in either one is reported before
        // an unsupported operator.
        switch (b->op) {
            case BinaryOp::Add:
                return *l + *r;
            case BinaryOp::Sub:
                return *l - *r;
            case BinaryOp::Mul:
                return *l * *r;
            case BinaryOp::Div:
                return div(*l, *r);
            case BinaryOp::Pow:
            case BinaryOp::Xor:
                return power(*l, *r);
            default:
                return fail("comparison/logic operator in Laplace expression");
        }
    }
    if (const auto* c = expr.as<Expr::Call>()) return call(*c, s);
    return fail("unsupported term in Laplace expression");
}

std::optional<Rational> rational(const Expr& expr) {
    if (const auto* n = expr.as<Expr::Num>()) return poly_form({n->value}, {1.0}, 0.0);
    if (const auto* id = expr.as<Expr::Ident>()) {
        if (id->name == "s") return poly_form({0.0, 1.0}, {1.0}, 0.0);
        if (id->name == "pi") return poly_form({PI}, {1.0}, 0.0);
        // Also reached for e, which is why e^(-s) has no rational form although eval_c computes
        // it.
        return std::nullopt;
    }
    if (const auto* u = expr.as<Expr::Unary>()) {
        Form f = rational(*u->operand);
        if (!f || u->op == UnaryOp::Not) return std::nullopt;
        // Negating the numerator is enough; denominator and delay stay.
        if (u->op == UnaryOp::Neg)
            for (double& c : f->num) c = -c;
        return f;
    }
    if (const auto* b = expr.as<Expr::Binary>()) {
        const Form l = rational(*b->left);
        if (!l) return std::nullopt;
        const Form r = rational(*b->right);
        if (!r) return std::nullopt;
        return binary_form(b->op, *l, *r);
    }
    if (const auto* c = expr.as<Expr::Call>()) return exp_form(*c);
    return std::nullopt;
}

Poly pmul(const Poly& a, const Poly& b) {
    // Two empty factors are handled first because 0 + 0 - 1 would wrap around to a huge size.
    if (a.empty() && b.empty()) return {};
    Poly r(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
    return r;
}

Poly padd(const Poly& a, const Poly& b, double k) {
    // The shorter polynomial counts as padded with zeros. Highest terms may cancel here, so the
    // callers in binary_form trim the result.
    Poly r(std::max(a.size(), b.size()), 0.0);
    for (std::size_t i = 0; i < r.size(); ++i) {
        const double x = i < a.size() ? a[i] : 0.0;
        const double y = i < b.size() ? b[i] : 0.0;
        r[i] = x + k * y;
    }
    return r;
}

Poly trim(Poly p) {
    // The threshold is relative to the largest coefficient, with NaN left out. For {1, 0, 1e-310}
    // it is 1e-300, so the last two go. If all are zero, one 0 remains.
    double m = 0.0;
    for (double c : p)
        if (!std::isnan(c)) m = std::max(m, std::fabs(c));
    while (p.size() > 1 && std::fabs(p.back()) <= m * 1e-300) p.pop_back();
    return p;
}

}  // namespace ostrel_sim::devices::laplace
