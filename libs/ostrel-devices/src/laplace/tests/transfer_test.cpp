// Reading transfer functions of s: evaluation at a complex frequency, the
// rational form with its delay, and the polynomial helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "laplace/transfer.hpp"
#include "ostrel_expr/parser.hpp"

namespace {

using namespace ostrel_sim::devices::laplace;
using ostrel_expr::Expr;

// A failed parse is reported with the parser's message and replaced by the constant 0, so the
// remaining cases still run. With caret_power false the caret is read as the lowest-precedence
// operator instead of the usual power.
Expr parse(std::string_view text, bool caret_power = true) {
    auto e = ostrel_expr::parser::parse(text, caret_power, ostrel_expr::ProfileKind::Laplace);
    EXPECT_TRUE(e) << text << ": " << (e ? "" : e.error().message());
    return e ? *e : Expr::num(0);
}

// The coefficients are compared with plain equality, so a case must spell out exactly the doubles
// that rational computes, in ascending powers of s.
struct RationalCase {
    const char* text;
    Poly num, den;
    double delay;
};

// The results are not reduced: (s-s)/(s-s) stays {0} over {0}, because a zero denominator is
// turned down later, by realize. (1+s)^-2 expands the square first and then swaps numerator and
// denominator.
TEST(LaplaceRational, ReadsPolynomialsAndDelays) {
    const RationalCase cases[] = {
        {"1/(1+s)", {1}, {1, 1}, 0},
        {"s^2", {0, 0, 1}, {1}, 0},
        {"s**2", {0, 0, 1}, {1}, 0},
        {"(1+s)^-2", {1}, {1, 2, 1}, 0},
        {"exp(-s*1u)/(1+s)", {1}, {1, 1}, 1e-6},
        {"(s-s)/(s-s)", {0}, {0}, 0},
        {"-pi*s", {0, -3.141592653589793}, {1}, 0},
        {"exp(2)", {std::exp(2.0)}, {1}, 0},
        {"exp(-s*1u)^2", {1}, {1}, 2e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = rational(parse(c.text));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->num, c.num);
        EXPECT_EQ(r->den, c.den);
        EXPECT_DOUBLE_EQ(r->delay, c.delay);
    }
}

// Each text breaks one rule: a power above 32 or not an integer, a sum of terms with different
// delays, the name e, a positive exponent of exp (an advance instead of a delay), or an operator
// or function without polynomial form.
TEST(LaplaceRational, RefusesWhatHasNoRationalForm) {
    for (const char* text : {"s^33", "s^2.5", "exp(-s*1u)+1", "e^(-s)", "exp(s*1u)", "sqrt(s)",
                             "s>1", "!s", "exp(s*s)", "s^s"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(rational(parse(text)));
    }
    // The limit is inclusive, so 32 is the highest power still expanded.
    EXPECT_TRUE(rational(parse("s^32")));
}

TEST(LaplaceEval, EvaluatesWhatRationalRefuses) {
    const Cx j(0.0, 1.0);
    const Cx s(0.3, 2.0);
    // 33 lies above the limit of rational but below the 64 up to which eval_c multiplies powers
    // out.
    EXPECT_NEAR(std::abs(*eval_c(parse("s^33"), j) - std::pow(j, 33)), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(*eval_c(parse("s^2.5"), s) - std::exp(2.5 * std::log(s))), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(*eval_c(parse("e^(-s)"), s) - std::exp(-s)), 0.0, 1e-12);
    EXPECT_NEAR(
        std::abs(*eval_c(parse("exp(-s*1u)/(1+s*1m)"), s) - std::exp(-s * 1e-6) / (1.0 + s * 1e-3)),
        0.0, 1e-12);
    // The lowest-precedence caret also raises to a power.
    EXPECT_NEAR(std::abs(*eval_c(parse("s^2", false), s) - s * s), 0.0, 1e-12);
    // Exact integer powers: (j)^2 has no imaginary residue.
    EXPECT_EQ(*eval_c(parse("s^2"), j), Cx(-1.0, 0.0));
    // The third argument is ignored. The tolerance is needed because pow() goes through exp(2·ln
    // 3), not through multiplication.
    EXPECT_NEAR(eval_c(parse("pow(s,2,3)"), Cx(3, 0))->real(), 9.0, 1e-12);
}

// Both parts of z are nonzero and differ in sign, so a swapped or negated part in a written-out
// formula shows up. EXP(s) checks that function names ignore case.
TEST(LaplaceEval, FunctionsOfAComplexArgument) {
    const Cx z(0.4, -0.7);
    const struct {
        const char* text;
        Cx want;
    } cases[] = {
        {"ln(s)", std::log(z)},       {"log(s)", std::log(z)},   {"log10(s)", std::log10(z)},
        {"exp(s)", std::exp(z)},      {"sqrt(s)", std::sqrt(z)}, {"abs(s)", Cx(std::abs(z), 0)},
        {"sin(s)", std::sin(z)},      {"cos(s)", std::cos(z)},   {"tan(s)", std::tan(z)},
        {"sinh(s)", std::sinh(z)},    {"cosh(s)", std::cosh(z)}, {"tanh(s)", std::tanh(z)},
        {"pwr(s,0.5)", std::sqrt(z)}, {"EXP(s)", std::exp(z)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = eval_c(parse(c.text), z);
        ASSERT_TRUE(v) << v.error();
        EXPECT_NEAR(std::abs(*v - c.want), 0.0, 1e-12);
    }
    // Division by zero is a value, not an error.
    auto inf = eval_c(parse("1/s"), Cx(0, 0));
    // At s = 0 the numerators and the divisor are all 0, which gives NaN in a successful result.
    ASSERT_TRUE(inf);
    EXPECT_FALSE(std::isfinite(inf->real()));
}

// The cases fix the order of the checks: foo(bar) complains about bar because arguments are
// evaluated before the function name is looked up, and 1+x/(s>1) stops at x before it reaches the
// comparison.
TEST(LaplaceEval, FailuresNameTheFirstProblem) {
    const struct {
        Expr expr;
        const char* text;
    } cases[] = {
        {parse("foo(s)"), "function foo() in Laplace expression"},
        {Expr::call("Foo", {Expr::ident("s")}), "function foo() in Laplace expression"},
        {parse("foo(bar)"), "unknown name 'bar' in Laplace expression"},
        {parse("pow(s)"), "pow() needs 2 arguments"},
        {parse("s>1"), "comparison/logic operator in Laplace expression"},
        {parse("!s"), "'!' in Laplace expression"},
        {parse("v(a)"), "unsupported term in Laplace expression"},
        {Expr::call("exp"), "function without arguments"},
        {parse("1+x/(s>1)"), "unknown name 'x' in Laplace expression"},
    };
    for (const auto& c : cases) {
        auto v = eval_c(c.expr, Cx(1, 0));
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error(), c.text);
    }
}

TEST(LaplacePoly, TrimMultiplyAdd) {
    EXPECT_EQ(trim({1, 0, 1e-310}), Poly({1}));
    EXPECT_EQ(trim({0, 0, 0}), Poly({0}));
    EXPECT_EQ(trim({2, 3}), Poly({2, 3}));
    // A NaN is left out of the peak and is not dropped itself; only the 0 above it goes.
    EXPECT_EQ(trim({NAN, 0}).size(), 1u);
    EXPECT_EQ(pmul({1, 1}, {1, -1}), Poly({1, 0, -1}));
    // One empty factor gives 0 + 3 - 1 = 2 zero coefficients.
    EXPECT_EQ(pmul({}, {1, 2, 3}), Poly({0, 0}));
    EXPECT_EQ(padd({1, 2}, {1, 1, 1}, -1), Poly({0, 1, -1}));
}

}  // namespace
