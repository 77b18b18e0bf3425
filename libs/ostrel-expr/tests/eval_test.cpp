/*
 * Checks how whole expressions are evaluated: operators and constants, name lookup, text values,
 * circuit probes and user-defined functions. Each expression is parsed and evaluated in one step
 * by the shared helpers, with a MapEnv or a small local environment where names, functions or
 * probes must be answered. The later tests push user functions to their limits on nesting, stack
 * use and number of calls, and expect an ordinary error message each time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "eval_support.hpp"

using namespace ostrel_expr;
using namespace ostrel_expr::testing;

namespace {

constexpr auto Beh = ProfileKind::Behavioral;

// Several rows fix grouping. Unary minus binds tighter than the power operator, so -2**2 is
// (-2)**2 = 4. A negative base works with a whole exponent, giving -8 for (-2)**3, but yields 0
// with 1/3. Logic operators treat 0.5 and above as true, hence 0.5 & 0.49 is 0. Sums run from the
// left, which matters for 0.1+0.2+0.3 because the other grouping rounds differently. Overflow is
// no error: 1e308*10 is infinity.
TEST(Eval, Numbers) {
    const NumCase cases[] = {
        {"1+2*3", 7},
        {"-2**2", 4},
        {"2**-1", 0.5},
        {"(-8)**(1/3)", 0},
        {"(-2)**3", -8},
        {"0**0", 1},
        {"0**-1", 1e200},
        {"0**2", 0},
        {"7 % -3", 1},
        {"-7 % 3", -1},
        {"!0.4", 1},
        {"!0.5", 0},
        {"~1", 0},
        {"+3", 3},
        {"0.5 & 0.49", 0},
        {"0.5 | 0.49", 1},
        {"1 ^ 0", 1},
        {"1 ^ 1", 0},
        {"1<2", 1},
        {"2<=2", 1},
        {"1>2", 0},
        {"2>=3", 0},
        {"2==2", 1},
        {"2!=2", 0},
        {"1 ? 2 : 3", 2},
        {"0.49 ? 2 : 3", 3},
        {"pi", 3.141592653589793},
        {"gmin", 1e-12},
        {"boltz", 1.3806503e-23},
        {"planck", 6.6262e-34},
        {"kelvin", -273.15},
        {"echarge", 1.602176462e-19},
        {"0.1+0.2+0.3", (0.1 + 0.2) + 0.3},
        {"1e308*10", INFINITY},
    };
    for (const auto& c : cases) EXPECT_EQ(num(c.text), c.value) << c.text;
}

TEST(Eval, NaNIsFalseAndUnequal) {
    MapEnv env;
    env.params.emplace("nan", Value(std::nan("")));
    EXPECT_EQ(num("nan ? 1 : 2", ProfileKind::Param, &env), 2);
    EXPECT_EQ(num("nan != nan", ProfileKind::Param, &env), 1);
    EXPECT_EQ(num("nan < 1", ProfileKind::Param, &env), 0);
    EXPECT_EQ(num("!nan", ProfileKind::Param, &env), 1);
}

// Param treats a zero divisor as an error, even for 0/0. The other profiles tried here return a
// large finite number, 1e200 with the sign of the numerator, and the behavioral one gives 0 for
// 0/0.
TEST(Eval, DivisionByZeroDependsOnProfile) {
    EXPECT_EQ(fails("1/0"), "Division by zero.");
    EXPECT_EQ(fails("0/0"), "Division by zero.");
    EXPECT_EQ(num("1/0", Beh), 1e200);
    EXPECT_EQ(num("-1/0", Beh), -1e200);
    EXPECT_EQ(num("0/0", Beh), 0);
    EXPECT_EQ(num("1/0", ProfileKind::Laplace), 1e200);
    EXPECT_EQ(num("1/4"), 0.25);
}

TEST(Eval, NameResolutionOrder) {
    MapEnv env;
    env.params.emplace("pi", Value(3.0));
    env.params.emplace("x", Value(10.0));
    // A parameter hides the built-in constant of the same name.
    EXPECT_EQ(num("pi", ProfileKind::Param, &env), 3);
    env.func("f", {"x"}, "x*2");
    // Inside f the argument hides the parameter x, giving 4 * 2 = 8; outside it x is 10 again, so
    // the sum is 18.
    EXPECT_EQ(num("f(4)+x", ProfileKind::Param, &env), 18);
    // A body sees the parameters of the calls still running below it.
    env.func("g", {"y"}, "h(1)");
    env.func("h", {"z"}, "y+z");
    // h finds y = 5 only because g is still running, which gives 5 + 1 = 6. The direct call to h
    // further down has no such caller and fails.
    EXPECT_EQ(num("g(5)", ProfileKind::Param, &env), 6);
    EXPECT_EQ(fails("x"), "undefined parameter `x`");
    EXPECT_EQ(fails("h(1)", ProfileKind::Param, &env), "undefined parameter `y`");
}

// One text term turns a whole chain of additions into joining, so 1+2+"a" is "12a" and not "3a". A
// parenthesised sum is a single term and is added up first, hence a+(1+2) is "a3". Equality
// accepts text against a number, while the other operators and numeric functions listed in the
// loop refuse it.
TEST(Eval, TextValues) {
    MapEnv env;
    env.params.emplace("a", Value(std::string("a")));
    env.params.emplace("t", Value(std::string("1")));
    auto text = [&](std::string_view s) {
        auto r = run(s, ProfileKind::Param, &env);
        EXPECT_TRUE(r && r->is_text()) << s;
        return r && r->is_text() ? r->as_text() : std::string();
    };
    EXPECT_EQ(text("\"a\"+1+2"), "a12");
    EXPECT_EQ(text("1+2+\"a\""), "12a");
    EXPECT_EQ(text("a+(1+2)"), "a3");
    EXPECT_EQ(text("a+0.1"), "a0.1");
    EXPECT_EQ(text("1 ? a : 2"), "a");
    EXPECT_EQ(num("t==1", ProfileKind::Param, &env), 1);
    EXPECT_EQ(num("t!=1", ProfileKind::Param, &env), 0);
    EXPECT_EQ(num("\"x\"==\"x\""), 1);
    for (auto s : {"a-1", "a*1", "a<1", "-a", "!a", "a ? 1 : 2", "sin(a)", "foo(a)"}) {
        EXPECT_EQ(fails(s, ProfileKind::Param, &env), "Numeric value expected.") << s;
    }
}

TEST(Eval, ValueToText) {
    EXPECT_EQ(Value(4700.0).to_text(), "4700");
    EXPECT_EQ(Value(0.1).to_text(), "0.1");
    EXPECT_EQ(Value(std::string("abc")).to_text(), "abc");
}

// The messages show the names after folding: I(R1) is reported as i(r1).
TEST(Eval, ProbesAreNotAvailableWithoutACircuit) {
    EXPECT_EQ(fails("V(out)"), "V(out) is not available in this context");
    EXPECT_EQ(fails("V(a,b)"), "V(a,b) is not available in this context");
    EXPECT_EQ(fails("I(R1)"), "i(r1) is not available in this context");
}

// The probe names arrive in lower case, so Ib(Q1) asks for "ib" of "q1". A single-node voltage
// comes with no reference. The sum is 2 + 1 + 0.5 = 3.5.
TEST(Eval, EnvironmentAnswersProbes) {
    struct Probe : eval::Env {
        std::optional<double> voltage(std::string_view n,
                                      std::optional<std::string_view> r) override {
            return n == "a" && r == std::optional<std::string_view>("b") ? 2.0 : 1.0;
        }
        std::optional<double> current(std::string_view f, std::string_view d) override {
            return f == "ib" && d == "q1" ? 0.5 : 0.0;
        }
    } env;
    EXPECT_EQ(num("V(a,b)+V(c)+Ib(Q1)", ProfileKind::Param, &env), 3.5);
}

TEST(Eval, UserFunctionFailures) {
    MapEnv env;
    env.func("f", {"x"}, "f(x)");
    EXPECT_EQ(fails("f(1)", ProfileKind::Param, &env), "recursion too deep in user function `f`");
    env.func("g", {"x"}, "x");
    EXPECT_EQ(fails("g(1, 2)", ProfileKind::Param, &env), "g() expects 1 argument(s), got 2");
    // A user function takes precedence over a built-in one, so abs(-1) returns the body's 99.
    env.func("abs", {"x"}, "99");
    EXPECT_EQ(num("abs(-1)", ProfileKind::Param, &env), 99);
}

TEST(Eval, CallDepthIsSixtyFourBodies) {
    MapEnv env;
    // c1 calls c2 ... calls c64, which is a leaf: 64 bodies at once.
    for (int i = 1; i <= 65; ++i) {
        // c65 is defined as a leaf from the start but stays unused until c64 is redefined to call
        // it.
        std::string body = i == 64 || i == 65 ? "1" : "c" + std::to_string(i + 1) + "(0)";
        env.func("c" + std::to_string(i), {"x"}, body);
    }
    EXPECT_EQ(num("c1(0)", ProfileKind::Param, &env), 1);
    // This makes the chain one body longer than allowed. The error names c65, the function that
    // could not be entered, not its caller.
    env.func("c64", {"x"}, "c65(0)");
    EXPECT_EQ(fails("c1(0)", ProfileKind::Param, &env),
              "recursion too deep in user function `c65`");
}

TEST(Eval, DeepBodiesFailInsteadOfOverflowing) {
    MapEnv env;
    // The recursive call sits 900 levels down its body; 64 such bodies at
    // once would need far more stack than evaluation is allowed.
    std::string body = "f(x)";
    // Multiplication groups to the left, so each added factor wraps the earlier text and pushes
    // f(x) one level deeper.
    for (int i = 0; i < 900; ++i) body += "*1";
    env.func("f", {"x"}, body);
    EXPECT_EQ(fails("f(1)", ProfileKind::Param, &env), "recursion too deep in user function `f`");
}

// Each function calls the one below twice: 2^n calls for n levels.
struct Doubling : MapEnv {
    explicit Doubling(int levels) {
        // The leaf adds 1 and each level doubles the result, so f10(1) is 2 * 1024 = 2048, reached
        // with 2047 calls.
        func("f0", {"x"}, "x+1");
        for (int i = 1; i <= levels; ++i) {
            std::string below = "f" + std::to_string(i - 1) + "(x)";
            func("f" + std::to_string(i), {"x"}, below + "+" + below);
        }
    }
    bool cancelled() override { return stop; }
    bool stop = false;
};

TEST(Eval, CallsPerEvaluationAreBoundedAndCancellable) {
    Doubling env(30);
    EXPECT_EQ(num("f10(1)", ProfileKind::Param, &env), 2048);
    EXPECT_EQ(fails("f30(1)", ProfileKind::Param, &env),
              "too much work: user functions called more than 100000 times in one expression (last `f0`)");
    env.stop = true;
    // Run to the end, f18 would need 524287 calls, more than the limit of 100000. Getting
    // "stopped" therefore shows that cancellation is noticed before the work limit is reached.
    EXPECT_EQ(fails("f18(1)", ProfileKind::Param, &env), "stopped");
}

// Only the left side of a chain of additions is opened up. In the first expression the subtraction
// ends the descent, leaving two terms: everything up to -e, and f. In the second, a and b are
// split off while (c+d) stays one term.
TEST(Eval, CollectAddTerms) {
    auto e = parser::parse("a+b+(c+d)-e+f", false, ProfileKind::Param);
    ASSERT_TRUE(e);
    // The pointers lead into the parsed tree, so the tree has to outlive their use.
    std::vector<const Expr*> terms;
    eval::collect_add_terms(*e, terms);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(*terms[1], Expr::ident("f"));
    terms.clear();
    auto g = parser::parse("a+b+(c+d)", false, ProfileKind::Param);
    eval::collect_add_terms(*g, terms);
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(*terms[0], Expr::ident("a"));
    EXPECT_EQ(*terms[2], bin(BinaryOp::Add, Expr::ident("c"), Expr::ident("d")));
}

TEST(Eval, ErrorMessages) {
    // The expected count is passed as text, which lets the same message carry wording such as "at
    // least 1".
    EXPECT_EQ(eval::arity("min", 0, "at least 1").message(),
              "min() expects at least 1 argument(s), got 0");
    EXPECT_EQ(EvalError::unknown_function("foo").message(), "unknown function `foo()`");
    EXPECT_EQ(EvalError::not_monotonic().message(), "x-values must be monotonically increasing.");
}

}  // namespace
