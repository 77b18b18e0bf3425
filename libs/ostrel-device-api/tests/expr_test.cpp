/*
 * Exercises the path from expression text to numbers: the text is parsed, compiled through a
 * resolver that maps nodes, currents and parameters to input indices, then evaluated for values,
 * gradients and small-signal gains. Numbering hands out the indices in first-seen order, so each
 * input vector in the tables lists its values in the order the names first appear in the text. A
 * Scratch carries the evaluation state, and the small-signal gains are read from what the last
 * forward pass left there.
 */
#include "ostrel_device_api/expr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "ostrel_expr/eval.hpp"
#include "ostrel_expr/parser.hpp"

namespace {

using ostrel_sim::CompiledExpr;
using ostrel_sim::DepRef;
using ostrel_sim::EvalEnv;
using ostrel_sim::OpKind;
using ostrel_sim::Scratch;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A parse failure marks the test as failed and yields the constant 0, so callers can go on without
// reading an empty result.
ostrel_expr::Expr parse(std::string_view text) {
    auto e = ostrel_expr::parser::parse(text, true, ostrel_expr::ProfileKind::Behavioral);
    EXPECT_TRUE(e.has_value()) << text;
    return e ? *e : ostrel_expr::Expr::num(0);
}

// Numbers every node, current and parameter in first-seen order, as the
// behavioural group does; records what it was asked.
struct Numbering {
    std::map<std::string, std::uint32_t> index;
    int asked = 0;
    bool refuse_params = false;

    std::optional<std::uint32_t> operator()(const DepRef& r) {
        ++asked;
        std::string key;
        if (auto* n = std::get_if<DepRef::Node>(&r.v)) key = "v:" + n->name;
        if (auto* c = std::get_if<DepRef::Current>(&r.v)) key = c->func + ":" + c->device;
        if (auto* p = std::get_if<DepRef::Param>(&r.v)) {
            if (refuse_params) return std::nullopt;
            key = "p:" + p->name;
        }
        // The size is taken before the insertion, so a new key gets the next free index and a
        // known key keeps its old one. V(a,b)*I(V1)+ddt(V(c)) gives a=0, b=1, i:v1=2, c=3. The
        // prefixes keep a node and a parameter of the same name apart.
        auto [it, fresh] = index.try_emplace(key, static_cast<std::uint32_t>(index.size()));
        return it->second;
    }
};

// std::ref makes the compiler call the caller's own Numbering, whose index and count the tests
// read afterwards. A failed compile is reported and gives an empty expression.
CompiledExpr compile(std::string_view text, Numbering& n) {
    auto c = CompiledExpr::compile(parse(text), std::ref(n));
    EXPECT_TRUE(c.has_value()) << text << ": " << (c ? "" : c.error().message());
    return c ? *c : CompiledExpr{};
}

double value_of(std::string_view text, std::vector<double> inputs = {}) {
    Numbering n;
    return compile(text, n).eval_value(inputs, 0.0);
}

TEST(CompiledExpr, BehaviouralSourceExpressionCompilesThroughResolver) {
    Numbering n;
    auto c = compile("V(a,b)*I(V1)+ddt(V(c))", n);
    EXPECT_EQ(n.index.size(), 4u);
    EXPECT_EQ(n.index.at("v:a"), 0u);
    EXPECT_EQ(n.index.at("i:v1"), 2u);
    EXPECT_TRUE(c.has_dynamic());
    EXPECT_TRUE(c.uses_time());
    // In an operating point ddt is 0; the product's gradient is exact.
    std::vector<double> x = {3.0, 1.0, 0.5, 7.0}, g(5, 9.0);
    Scratch s;
    // (3 - 1) * 0.5 = 1. The slopes are 0.5 and -0.5 for the two nodes and 3 - 1 = 2 for the
    // current; the fifth slot has no input and must still be cleared from 9 to 0.
    EXPECT_DOUBLE_EQ(c.eval_grad(x, EvalEnv{}, s, g), 1.0);
    EXPECT_EQ(g, (std::vector<double>{0.5, -0.5, 2.0, 0.0, 0.0}));
    // Inside a transient step ddt(V(c)) contributes 1/h toward V(c).
    EvalEnv env;
    env.time = 1e-3;
    env.step = 1e-3;
    x[3] = 8.0;
    c.eval_grad(x, env, s, g);
    EXPECT_DOUBLE_EQ(g[3], 1e3);
}

TEST(CompiledExpr, VoltageAgainstReferenceAndGround) {
    Numbering n;
    auto c = compile("V(a,b)", n);
    // Two input loads and one binary operation; code 1 is the subtraction of b from a.
    ASSERT_EQ(c.ops.size(), 3u);
    EXPECT_EQ(c.ops[2].kind, OpKind::Bin);
    EXPECT_EQ(c.ops[2].code, 1);
    // Ground in any of these spellings folds to a constant 0 without asking the resolver, so it
    // never takes up an input index.
    for (auto text : {"V(0)", "V(gnd)", "V(GND)"}) {
        Numbering m;
        auto g = compile(text, m);
        EXPECT_EQ(m.asked, 0) << text;
        ASSERT_EQ(g.ops.size(), 1u);
        EXPECT_EQ(g.ops[0].kind, OpKind::Const);
        EXPECT_EQ(g.ops[0].value(), 0.0);
    }
}

// Central finite differences against the reverse sweep, at points away from
// the kinks of the piecewise functions.
TEST(CompiledExpr, GradientMatchesFiniteDifferences) {
    struct Case {
        const char* text;
        std::vector<double> x;
    };
    // Repeated texts visit different branches or segments: the table has slope 2 at 0.4 and (-1 -
    // 2) / (3 - 1) = -1.5 at 2.2. The limit rows also cover a lower bound above the upper one. An
    // input of an unselected branch still needs a value in x.
    const Case cases[] = {
        {"V(a,b)*I(V1)+V(c)**2", {1.3, -0.4, 0.7, 2.1}},
        {"if(V(a) > 0.5, V(b)**3, sin(V(c)))", {0.9, 1.2, 0.3}},
        {"if(V(a) > 0.5, V(b)**3, sin(V(c)))", {0.1, 1.2, 0.3}},
        {"V(a) > 1 ? exp(V(b)) : V(b)*V(a)", {1.5, 0.4}},
        {"table(V(a), 0, 0, 1, 2, 3, -1)", {0.4}},
        {"table(V(a), 0, 0, 1, 2, 3, -1)", {2.2}},
        {"pwrs(V(a), 1.5) + pwr(V(b), 0.7)", {-2.0, -3.0}},
        {"pwrs(V(a), V(b))", {1.7, 0.6}},
        {"limit(V(a), V(b), V(c))", {0.3, -1.0, 1.0}},
        {"limit(V(a), V(b), V(c))", {3.0, 2.0, -1.0}},
        {"limit(V(a), V(b), V(c))", {-3.0, 2.0, -1.0}},
        {"uramp(V(a)-1) * uramp(V(b))", {1.6, 0.8}},
        {"uramp(V(a))", {-0.5}},
        {"pow(V(a), V(b)) / hypot(V(a), V(b))", {1.4, 2.2}},
        {"atan2(V(a), V(b)) + atanh(V(a)/3) + tanh(V(b))", {0.8, -1.1}},
        {"min(V(a), V(b), 2) + max(V(a), -V(b))", {0.3, 0.9}},
        {"uplim(V(a), 1, 0.1) + dnlim(V(b), -1, 0.2)", {0.95, -1.05}},
        {"uplim(V(a), V(b), 0)", {0.5, 1.0}},
        {"sqrt(V(a)) + ln(V(a)) + log10(V(b)) + cbrt(V(b))", {2.5, 3.5}},
        {"asinh(V(a)) + acosh(V(b)) + asin(V(a)/2) + acos(V(a)/3)", {0.6, 1.7}},
        {"abs(V(a)) * square(V(b)) + mod(V(a), 0.5) + cos(V(b)) + tan(V(a))", {-1.1, 0.4}},
        {"-V(a) / (1 + V(b)**2) + sinh(V(a)) * cosh(V(b)) + atan(V(a))", {0.7, -0.2}},
        {"idt(V(a), 2) + delay(V(b), 1m) + V(a)^V(b)", {1.2, 0.6}},
    };
    for (const auto& tc : cases) {
        Numbering n;
        auto c = compile(tc.text, n);
        // Stops before the evaluation if a row lists more or fewer values than the expression has
        // inputs.
        ASSERT_EQ(n.index.size(), tc.x.size()) << tc.text;
        std::vector<double> g(tc.x.size());
        Scratch s;
        c.eval_grad(tc.x, EvalEnv{}, s, g);
        for (std::size_t k = 0; k < tc.x.size(); ++k) {
            // The step grows with inputs above 1 in magnitude, so 3.0 is moved by 3e-6, and the
            // rounding error of the difference stays small.
            const double h = 1e-6 * std::max(1.0, std::fabs(tc.x[k]));
            auto xp = tc.x, xm = tc.x;
            xp[k] += h;
            xm[k] -= h;
            // eval_value works at the operating point, as eval_grad does here with a default
            // EvalEnv: idt returns its initial value with slope 0 and delay passes its input
            // through, so both sides describe the same function.
            const double fd = (c.eval_value(xp, 0) - c.eval_value(xm, 0)) / (2 * h);
            EXPECT_NEAR(g[k], fd, 1e-5 * std::max(1.0, std::fabs(fd))) << tc.text << " input " << k;
        }
    }
}

TEST(CompiledExpr, FunctionTableValues) {
    struct Case {
        const char* text;
        double expected;
    };
    // sqrt(-1) serves as the NaN input. min and max skip NaN arguments, and with nothing left they
    // return INF and -INF. Halves round away from zero, and mod takes the sign of the dividend: 7
    // % 3 + mod(-7, 3) = 1 - 1 = 0. A repeated table abscissa makes a jump that takes the first
    // value at the point itself and the second just after it; an unpaired last table argument is
    // ignored.
    const Case cases[] = {
        {"round(2.5)", 3.0},
        {"round(-2.5)", -3.0},
        {"int(-2.7)", -2.0},
        {"pwrs(-8, 1/3)", -2.0},
        {"pwr(-8, 1/3)", 2.0},
        {"min(1, sqrt(-1))", 1.0},
        {"min(sqrt(-1), sqrt(-1))", INF},
        {"max(sqrt(-1), sqrt(-1))", -INF},
        {"u(0)", 0.0},
        {"uramp(0)", 0.0},
        {"sgn(sqrt(-1))", 0.0},
        {"sgn(-3)", -1.0},
        {"table(0.5, 0, 0, 1, 1)", 0.5},
        {"table(-1, 0, 0, 1, 1)", 0.0},
        {"table(9, 0, 0, 1, 1)", 1.0},
        {"table(0, 0,0, 0,1, 1,1)", 0.0},
        {"table(0.001, 0,0, 0,1, 1,1)", 1.0},
        {"table(2, 0,0, 1,1, 7)", 1.0},
        {"uplim(0.5, 1, 0.1)", 0.5},
        {"uplim(3, 1, 0)", 1.0},
        {"dnlim(-3, -1, 0)", -1.0},
        {"limit(5, 2, 1)", 2.0},
        {"mc(3, 0.1)", 3.0},
        {"exp(1000)", INF},
        {"atan2(1, 0)", M_PI / 2},
        {"xor(1, 0) + buf(0.5) + inv(0.4)", 3.0},
        {"e + pi + true + false", M_E + M_PI + 1},
        {"gmin", 1e-12},
        {"smallsig() + noise()", 0.0},
        {"1 ^ 0", 1.0},
        {"(0.5 & 0.49) + (0.5 | 0.49) + !(0.5)", 1.0},
        {"(sqrt(-1) != sqrt(-1)) + (sqrt(-1) == sqrt(-1)) + (sqrt(-1) < 1)", 1.0},
        {"7 % 3 + mod(-7, 3)", 0.0},
        {"idtmod(2, 0, 1) + idt(1, 5)", 5.0},
    };
    for (const auto& tc : cases) EXPECT_DOUBLE_EQ(value_of(tc.text), tc.expected) << tc.text;
    // NaN equals nothing, itself included, so these rows cannot live in the table above. Unlike
    // pwrs, pow does not carry the sign of a negative base through a fractional exponent.
    EXPECT_TRUE(std::isnan(value_of("pow(-8, 1/3)")));
    EXPECT_TRUE(std::isnan(value_of("pwrs(sqrt(-1), 2)")));
    // The fraction of the argument is dropped before hashing, so rand gives the same number for
    // the same whole part on every evaluation.
    EXPECT_DOUBLE_EQ(value_of("rand(2.7)"), ostrel_expr::eval::hash01(2));
}

TEST(CompiledExpr, DerivativesAtSingularAndSelectedPoints) {
    struct Case {
        const char* text;
        double x;
        double slope;
    };
    // Slopes that are not finite become 0, as for exp at 1000 and sqrt at 0. At a kink one side is
    // chosen: abs has slope 1 at 0, and a table segment owns its right end but not its left, hence
    // 0 at 0 and 1 at 1. A tie in min counts one argument, giving 1 and not 2.
    const Case cases[] = {
        {"pow(V(a), 1/3)", -8.0, 0.0},  // not a number, filtered to 0
        {"exp(V(a))", 1000.0, 0.0},
        {"sqrt(V(a))", 0.0, 0.0},
        {"abs(V(a))", 0.0, 1.0},
        {"uramp(V(a))", 0.0, 0.0},
        {"table(V(a), 0,0, 1,1)", 0.0, 0.0},
        {"table(V(a), 0,0, 1,1)", 1.0, 1.0},
        {"min(V(a), V(a))", 2.0, 1.0},
        {"if(1, V(a), sqrt(-1))", 4.0, 1.0},
        {"V(a) < 1 ? 2*V(a) : ln(-1)", 0.0, 2.0},
        {"uplim(V(a), 1, 0)", 0.5, 1.0},
        {"uplim(V(a), 1, 0)", 1.5, 0.0},
        {"round(V(a)) + u(V(a)) + floor(V(a)) + rand(V(a)) + white(V(a))", 0.3, 0.0},
    };
    for (const auto& tc : cases) {
        Numbering n;
        auto c = compile(tc.text, n);
        // The gradient starts at 7 so that a slot left unwritten shows up in the rows that expect
        // 0.
        std::vector<double> x = {tc.x}, g = {7.0};
        Scratch s;
        c.eval_grad(x, EvalEnv{}, s, g);
        EXPECT_DOUBLE_EQ(g[0], tc.slope) << tc.text;
    }
    // The whole gradient slice is cleared, also past the inputs in use.
    Numbering n;
    auto c = compile("2*V(a)", n);
    std::vector<double> x = {1.0}, g = {5.0, 5.0, 5.0};
    Scratch s;
    c.eval_grad(x, EvalEnv{}, s, g);
    EXPECT_EQ(g, (std::vector<double>{2.0, 0.0, 0.0}));
    // An unselected not-a-number branch reaches neither value nor gradient.
    EXPECT_DOUBLE_EQ(value_of("if(0, sqrt(-1), 4)"), 4.0);
}

TEST(CompiledExpr, CompileErrors) {
    struct Case {
        ostrel_expr::Expr expr;
        const char* message;
    };
    using ostrel_expr::Expr;
    // mc is known only together with its second argument, so the one-argument call reads as an
    // unknown function. The V() call and the string are built by hand to reach the compiler in
    // exactly this form.
    const Case cases[] = {
        {parse("mc(3)"), "unknown function 'mc'"},
        {parse("limit(1, 2)"), "limit() needs at least 3 arguments"},
        {parse("foo(1)"), "unknown function 'foo'"},
        {Expr::call("V", {Expr::ident("n1")}), "unresolved probe call V()"},
        {Expr::str("abc"), "string value in a numeric expression"},
        {parse("delay(1)"), "delay() needs at least 2 arguments"},
        {parse("q + 1"), "unknown identifier 'q' in behavioral expression"},
    };
    for (const auto& tc : cases) {
        Numbering n;
        // Without this the resolver would accept q as a parameter and the last row would compile.
        n.refuse_params = true;
        auto c = CompiledExpr::compile(tc.expr, std::ref(n));
        ASSERT_FALSE(c.has_value()) << tc.message;
        EXPECT_EQ(c.error().message(), tc.message);
    }
    auto refuse = [](const DepRef&) -> std::optional<std::uint32_t> { return std::nullopt; };
    EXPECT_EQ(CompiledExpr::compile(parse("V(out)"), refuse).error().message(),
              "unknown node 'out' in expression");
    // The message shows the names in lower case, the form in which the resolver receives them.
    EXPECT_EQ(CompiledExpr::compile(parse("I(R1)"), refuse).error().message(),
              "cannot reference current i(r1)");
    // Function names are matched without regard to case.
    Numbering n;
    auto d = compile("Delay(V(x), 1e-3)", n);
    EXPECT_EQ(d.n_dyn, 1u);
}

// Once the Scratch has its size, evaluations reuse its storage.
TEST(CompiledExpr, ScratchStorageIsReused) {
    Numbering n;
    // Mixes table, limit, ddt and if, so that several kinds of operation write to the storage.
    auto c = compile("table(V(a), 0, 0, 1, 1) + limit(V(b), 0, 1) * ddt(V(a)) + if(V(a), 1, 2)", n);
    std::vector<double> x = {0.3, 0.4}, g(2);
    Scratch s;
    c.eval_grad(x, EvalEnv{}, s, g);
    // The first evaluation sets the sizes; from here on an unchanged data pointer shows that the
    // vector was not reallocated.
    const double* vals = s.vals.data();
    const double* adj = s.adj.data();
    const auto* local = s.local.data();
    for (int k = 0; k < 3; ++k) {
        x[0] += 0.1;
        c.eval_grad(x, EvalEnv{0.1 * k, 0, 0.1}, s, g);
    }
    EXPECT_EQ(s.vals.data(), vals);
    EXPECT_EQ(s.adj.data(), adj);
    EXPECT_EQ(s.local.data(), local);
}

TEST(CompiledExpr, SmallSignalGains) {
    Numbering n;
    auto c = compile("3*V(a) + ddt(V(b)) + idt(V(a)) + delay(V(b), 1m)", n);
    Scratch s;
    // Filled with 9 + 9i to show that grad_ac overwrites the gains and does not add to them.
    std::vector<std::complex<double>> y(2, {9, 9});
    c.grad_ac(s, y, 1.0);  // no forward yet: all gains 0
    EXPECT_EQ(y[0], std::complex<double>(0, 0));
    std::vector<double> x = {1.0, 2.0};
    c.forward(x, EvalEnv{}, s);
    const double w = 2e3;
    c.grad_ac(s, y, w);
    // The factor gives 3 and idt gives 1/(jw) = -j/w, so at w = 2000 the gain of V(a) is 3 -
    // 0.0005j.
    EXPECT_NEAR(std::abs(y[0] - std::complex<double>(3.0, -1.0 / w)), 0.0, 1e-12);
    // ddt contributes jw = 2000j, and the 1 ms delay a pure phase turn of w * 1e-3 = 2 radians.
    const std::complex<double> b = std::complex<double>(0, w) + std::polar(1.0, -w * 1e-3);
    EXPECT_NEAR(std::abs(y[1] - b), 0.0, 1e-12);
}

TEST(CompiledExpr, ResetIntegralHasNoSmallSignalGain) {
    Numbering n;
    auto c = compile("idt(V(a), 1, V(r))", n);
    Scratch s;
    // The second input is the reset and is active at 1, so the integral is held and does not
    // follow V(a).
    std::vector<double> x = {2.0, 1.0};
    c.forward(x, EvalEnv{}, s);
    std::vector<std::complex<double>> y(2);
    c.grad_ac(s, y, 10.0);
    EXPECT_EQ(y[0], std::complex<double>(0, 0));
}

}  // namespace
