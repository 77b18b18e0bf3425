/*
 * Feeds short expression texts through the parser and evaluator and compares the resulting number,
 * text or error message with an expected one. Most tests go through the helpers num, fails and
 * run, which use the Param profile and an empty environment unless told otherwise; Beh selects the
 * behavioral rules where they differ. Tests that involve random draws or host functions pass their
 * own environment object and check what reaches it or comes back from it. The last two tests call
 * the numeric routines directly, because their slopes cannot be seen through an expression result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "eval_support.hpp"

using namespace ostrel_expr;
using namespace ostrel_expr::testing;

namespace {

constexpr auto Beh = ProfileKind::Behavioral;
constexpr double INF = std::numeric_limits<double>::infinity();

// Comparison is exact, not within a tolerance, so a changed formula shows up even in the last bit.
// log10(1000) is expected as 2.9999999999999996, for example, where a correctly rounded logarithm
// would give 3. NaN equals nothing and so cannot be listed here; MinMaxNaN handles it separately.
TEST(Builtins, Values) {
    // r0 is the hash of unit 0 and r1 that of unit 1. rand steps, so rand(0.7) is still r0 and
    // rand(1) is r1, while random moves from one to the other and stands at their mean at 0.5.
    const double r0 = 0.8833108082136426;
    const double r1 = 0.5665615751722809;
    // exp turns into a straight line for large inputs: at 231.12486394590184 it gives
    // 1.7498005798263985e100, twice the limiting slope of 8.749002899131992e99, where the true
    // exponential is about 2.38e100. ln mirrors this at and below zero, so ln(-1) is ln(0) minus
    // one such slope. uplim bends within its third argument of the bound: uplim(1, 1, 0.1) is 1 -
    // 0.1/e, while 0.5 passes unchanged. if(1, 2, nosuch) succeeds because the branch not taken is
    // left unevaluated. mc, gauss and flat give their centre value when the environment supplies
    // no draw.
    const NumCase cases[] = {
        {"abs(-2)", 2},
        {"fabs(-2)", 2},
        {"sqrt(-4)", 0},
        {"sqrt(16)", 4},
        {"square(-3)", 9},
        {"cbrt(-64)", -4},
        {"exp(0)", 1},
        {"exp(231.12486394590184)", 1.7498005798263985e100},
        {"ln(0)", -231.12486394590184},
        {"log(1)", 0},
        {"ln(-1)", -8.749002899131992e99 - 231.12486394590184},
        {"log10(1000)", 2.9999999999999996},
        {"sin(0)", 0},
        {"cos(0)", 1},
        {"tan(0)", 0},
        {"sinh(0)+cosh(0)+tanh(0)", 1},
        {"asin(2)", 1.5707963267948966},
        {"arcsin(-1)", -1.5707963267948966},
        {"acos(-3)", 3.141592653589793},
        {"arccos(1)", 0},
        {"atan(0)+arctan(0)", 0},
        {"asinh(0)+arcsinh(0)", 0},
        {"acosh(0.5)", 0},
        {"acosh(-2)", 1.3169578969248166},
        {"arccosh(2)", 1.3169578969248166},
        {"atanh(1)", INF},
        {"arctanh(-1)", -INF},
        {"atanh(2)", 0.5493061443340549},
        {"ceil(1.2)", 2},
        {"floor(-1.2)", -2},
        {"int(-1.7)", -1},
        {"round(2.5)", 3},
        {"round(-2.5)", -3},
        {"sgn(-3)+sgn(0)", -1},
        {"u(0)", 0},
        {"u(0.1)", 1},
        {"uramp(-1)+uramp(2)", 2},
        {"buf(0.5)", 1},
        {"inv(0.5)", 0},
        {"inv(0.4)", 1},
        {"rand(0)", r0},
        {"rand(0.7)", r0},
        {"rand(1)", r1},
        {"random(0.1)", r0},
        {"random(0.5)", (r0 + r1) / 2},
        // hash01(1) - 0.5 exactly (the printed 0.06656157517228088 is one ulp off).
        {"white(1)", 0.5665615751722809 - 0.5},
        {"re(3)+real(3)+conj(3)", 9},
        {"im(3)+imag(3)", 0},
        {"mag(-3)", 3},
        {"ph(-1)", 180},
        {"phase(1)", 0},
        {"db(10)", 20},
        {"db(0)", -INF},
        {"atan2(1, 0)", 1.5707963267948966},
        {"hypot(3, 4)", 5},
        {"pow(2, 10)", 1024},
        {"pow(-8, 1/3)", 0},
        {"pow(0, -1)", 1e200},
        {"pwr(-2, 2)", 4},
        {"pwrs(-2, 2)", -4},
        {"pwr(0, 0)", 1},
        {"pwr(0, -1)", INF},
        {"mod(7, -3)", 1},
        {"min(3, 1, 2)", 1},
        {"max(3)", 3},
        {"max(1, 5, 5)", 5},
        {"limit(5, 0, 1)", 1},
        {"limit(-5, 1, 0)", 0},
        {"uplim(1, 1, 0.1)", 0.9632120558828557},
        {"uplim(2, 1, 0)", 1},
        {"uplim(0.5, 1, 0.1)", 0.5},
        {"dnlim(-2, 0, 0)", 0},
        {"dnlim(5, 0, 1)", 5},
        {"dnlim(0, 0, 0.1)", 0.1 * std::exp(-1.0)},
        {"table(1.5, 1, 10, 2, 20)", 15},
        {"table(0, 1, 10, 2, 20)", 10},
        {"table(3, 1, 10, 2, 20)", 20},
        {"tbl(1.5, 1, 10, 2, 20)", 15},
        {"table(1, 1, 10, 1, 20, 2, 30)", 10},
        {"if(0.5, 1, 2)", 1},
        {"if(0.4, 1, 2)", 2},
        {"if(1, 2, nosuch)", 2},
        {"select(1, 10, 20, 30)", 20},
        {"select(7, 10, 20)", 20},
        {"select(0.5, 10, 20)", 20},
        {"xor(0, 1)", 1},
        {"xor(1, 0)", 0},
        {"xor(0, 0)", 1},
        {"mc(5, 0.1)", 5},
        {"gauss(0.1)", 0},
        {"flat(1)", 0},
        {"smallsig(1)", 0},
        {"noise(1)", 0},
    };
    // The expression text is streamed as the message, since one loop serves the whole table and
    // the line number alone would not tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(num(c.text), c.value) << c.text;
}

// The same calls can give other results under this profile: xor(0, 0) is 0 here but 1 under Param.
// Descending table abscissas are accepted here and yield the first ordinate, 20, for both inputs,
// whereas Param rejects that table with an error.
TEST(Builtins, BehavioralProfile) {
    EXPECT_EQ(num("xor(0, 1)", Beh), 1);
    EXPECT_EQ(num("xor(0, 0)", Beh), 0);
    EXPECT_EQ(num("xor(1, 1)", Beh), 0);
    EXPECT_EQ(num("table(1.5, 2, 20, 1, 10)", Beh), 20);
    EXPECT_EQ(num("table(0.5, 2, 20, 1, 10)", Beh), 20);
    EXPECT_EQ(num("table(1.5, 1, 10, 2, 20)", Beh), 15);
    EXPECT_EQ(fails("select(1, 10, 20)", Beh), "This function is not supported in this context.");
}

TEST(Builtins, MinMaxNaN) {
    MapEnv env;
    // The name is bound as a parameter so that a NaN can be written inside an expression.
    env.params.emplace("nan", Value(std::nan("")));
    // A NaN after the first argument is skipped, but a leading one sticks. That is how a running
    // result seeded with the first argument behaves, because each comparison with NaN is false.
    EXPECT_EQ(num("min(2, nan, 1)", ProfileKind::Param, &env), 1);
    EXPECT_EQ(num("max(2, nan, 1)", ProfileKind::Param, &env), 2);
    EXPECT_TRUE(std::isnan(num("min(nan, 1)", ProfileKind::Param, &env)));
    // The sign of the NaN picks the bound: a positive one ends at the upper limit 2, a negated one
    // at the lower limit 1. Rewriting the clamp with differently ordered comparisons could change
    // this.
    EXPECT_EQ(num("limit(nan, 1, 2)", ProfileKind::Param, &env), 2);
    EXPECT_EQ(num("limit(-nan, 1, 2)", ProfileKind::Param, &env), 1);
}

// The rows also fix which error wins when several could apply. foo("a") reports the text argument
// before the unknown name, and the four-argument text table reports its count before the missing
// match. An alias reports under the main name, so tbl(1, 2) complains about table(). A known host
// function such as ddt is "not available", while an unheard-of name is "unknown".
TEST(Builtins, Failures) {
    const FailCase cases[] = {
        {"sin(1, 2)", "sin() expects 1 argument(s), got 2"},
        {"sin()", "sin() expects 1 argument(s), got 0"},
        {"pow(1)", "pow() expects 2 argument(s), got 1"},
        {"xor(1)", "xor() expects 2 argument(s), got 1"},
        {"limit(1, 2)", "limit() expects 3 argument(s), got 2"},
        {"min()", "min() expects at least 1 argument(s), got 0"},
        {"tbl(1, 2)", "table() expects an odd number (>= 3) argument(s), got 2"},
        {"table(1, 2, 3, 4)", "table() expects an odd number (>= 3) argument(s), got 4"},
        {"table(1.5, 2, 20, 1, 10)", "x-values must be monotonically increasing."},
        {"if(1, 2)", "if() expects 3 argument(s), got 2"},
        {"select(1)", "select() expects at least 2 argument(s), got 1"},
        {"select(-1, 10)", "Value out of range."},
        {"select(\"a\", 10)", "Numeric value expected."},
        {"if(\"a\", 1, 2)", "Numeric value expected."},
        {"mc(1)", "mc() expects 2 argument(s), got 1"},
        {"ddt(1)", "ddt() is not available in this context"},
        {"delay(1, 2)", "delay() is not available in this context"},
        {"foo(1)", "unknown function `foo()`"},
        {"foo(\"a\")", "Numeric value expected."},
        {"table(\"c\", \"a\", 1, \"b\", 2)", "table(): no entry matches \"c\""},
        {"table(\"c\", \"a\", 1, \"b\")",
         "table() expects an odd number (>= 3) argument(s), got 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(fails(c.text), c.message) << c.text;
}

// These go through run because num reports a failure for text results. The ASSERT lines must come
// before the dereference, which needs a result to be present.
TEST(Builtins, TextTablesAndSelect) {
    auto r = run("table(\"b\", \"a\", 1, \"b\", 2)");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Value(2.0));
    auto s = run("table(2, 1, \"one\", 2, \"two\")");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, Value(std::string("two")));
    auto t = run("select(1, \"x\", \"y\")");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, Value(std::string("y")));
}

TEST(Builtins, RandomDrawsGoThroughTheEnvironment) {
    MapEnv env;
    // MapEnv answers each draw with 42, so the sum is 3 * 42 = 126 whatever the arguments are. The
    // recorded list then shows kind 0 for mc, 1 for gauss and 2 for flat, in order of evaluation.
    EXPECT_EQ(num("mc(5, 0.1)+gauss(0.2)+flat(3)", ProfileKind::Param, &env), 126);
    ASSERT_EQ(env.draws.size(), 3u);
    EXPECT_EQ(env.draws[0], (std::pair<int, std::vector<double>>{0, {5, 0.1}}));
    EXPECT_EQ(env.draws[1], (std::pair<int, std::vector<double>>{1, {0.2}}));
    EXPECT_EQ(env.draws[2], (std::pair<int, std::vector<double>>{2, {3}}));
}

TEST(Builtins, HostCalls) {
    // An empty optional means the host declines the call. ddt(2) and foo(3) are answered with 4
    // and 6, which shows that a name unknown to the evaluator is offered too; noise is declined
    // and falls back to 0.
    struct Host : eval::Env {
        std::optional<double> host_call(std::string_view name, std::span<const double> a) override {
            if (name == "ddt" || name == "foo") return a[0] * 2;
            return std::nullopt;
        }
    } env;
    EXPECT_EQ(num("ddt(2)+foo(3)", ProfileKind::Param, &env), 10);
    EXPECT_EQ(num("noise(3)", ProfileKind::Param, &env), 0);
    // Built-ins never reach the host.
    EXPECT_EQ(num("abs(-1)", ProfileKind::Param, &env), 1);
}

// The two name sets must stay disjoint. Lookup is case-sensitive and matches whole names, so "Abs"
// and the prefix "dd" are both refused; callers have to pass names already folded to lower case,
// as the lexer delivers them.
TEST(Builtins, NameTables) {
    const char* builtins[] = {
        "abs",    "fabs",   "sqrt",   "square", "cbrt",    "exp",   "ln",      "log",    "log10",
        "sin",    "cos",    "tan",    "sinh",   "cosh",    "tanh",  "asin",    "arcsin", "acos",
        "arccos", "atan",   "arctan", "asinh",  "arcsinh", "acosh", "arccosh", "atanh",  "arctanh",
        "ceil",   "floor",  "int",    "round",  "sgn",     "u",     "uramp",   "buf",    "inv",
        "rand",   "random", "white",  "re",     "real",    "conj",  "im",      "imag",   "mag",
        "ph",     "phase",  "db",     "atan2",  "hypot",   "pow",   "pwr",     "pwrs",   "mod",
        "xor",    "min",    "max",    "limit",  "uplim",   "dnlim", "table",   "mc",     "gauss",
        "flat",   "select", "if",     "tbl"};
    // Guards the list above, so that a name dropped from it by accident does not quietly go
    // unchecked.
    EXPECT_EQ(std::size(builtins), 67u);
    for (auto b : builtins) EXPECT_TRUE(eval::is_builtin(b)) << b;
    for (auto h : {"d", "ddt", "idt", "sdt", "delay", "noise", "idtmod", "absdelay", "smallsig"}) {
        EXPECT_TRUE(eval::is_host_function(h)) << h;
        EXPECT_FALSE(eval::is_builtin(h)) << h;
    }
    EXPECT_FALSE(eval::is_builtin("Abs"));
    EXPECT_FALSE(eval::is_host_function("dd"));
}

TEST(Builtins, Interp) {
    using P = std::pair<double, double>;
    // Two pairs share abscissa 1, which makes a jump from 10 to 20. Outside the range the end
    // ordinates hold: -1 gives 0 and 4 gives 40. At 0.5 the first segment gives 0 + 0.5 * 10 = 5.
    const P pts[] = {{0, 0}, {1, 10}, {1, 20}, {3, 40}};
    auto at = [&](double x) { return eval::interp(pts, x); };
    EXPECT_EQ(at(-1).value, 0);
    EXPECT_EQ(at(4).value, 40);
    EXPECT_EQ(at(0.5).value, 5);
    EXPECT_EQ(at(0.5).slope, 10);
    EXPECT_EQ(at(1).value, 10);  // the first pair at that abscissa
    EXPECT_EQ(at(1).slope, 10);  // segment (1, 20) to (3, 40)
    EXPECT_EQ(at(2).value, 30);
    // An empty list has no end ordinate to hold, and the result is defined as 0.
    EXPECT_EQ(eval::interp({}, 1).value, 0);
    EXPECT_TRUE(std::isnan(at(std::nan("")).value));
    // Unsorted pairs (measurement tables): an exact abscissa anywhere in the
    // list gives its ordinate; the slope is that of the segment holding x.
    const P unsorted[] = {{0, 0}, {5, 50}, {3, 7}, {10, 10}};
    // Interpolating on (0, 0) to (5, 50) would give 30 at x = 3, but the exact pair (3, 7) wins.
    // The slope still comes from that first segment: 50 / 5 = 10.
    EXPECT_EQ(eval::interp(unsorted, 3).value, 7);
    EXPECT_EQ(eval::interp(unsorted, 3).slope, 10);
}

TEST(Builtins, RandomShapes) {
    EXPECT_EQ(eval::hash01(0), 0.8833108082136426);
    // random holds its value over the first and last eighth of each unit.
    EXPECT_EQ(eval::random_fn(3.1).value, eval::hash01(3));
    EXPECT_EQ(eval::random_fn(3.1).slope, 0);
    EXPECT_EQ(eval::random_fn(3.9).value, eval::hash01(4));
    // Only the magnitude is checked, since the sign depends on which of the two neighbouring hash
    // values is larger.
    EXPECT_GT(std::fabs(eval::random_fn(3.5).slope), 0);
    EXPECT_EQ(eval::white_fn(2).value, eval::hash01(2) - 0.5);
    // 300 lies far beyond the point where exp becomes linear, so the slope equals the cap there
    // instead of growing on.
    auto e = eval::exp_fn(300);
    EXPECT_EQ(e.slope, 8.749002899131992e99);
    EXPECT_TRUE(std::isfinite(e.value));
}

}  // namespace
