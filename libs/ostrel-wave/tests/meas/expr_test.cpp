/*
 * Checks the measurement expression language stage by stage: number scanning, the shape of parsed
 * trees, error messages, refusal of extreme nesting, and evaluation. Parser tests turn trees and
 * errors into strings through tree(), so their tables hold plain text. Evaluation tests fill a
 * MapEnv with scalars, traces and an axis and pass it to eval_text or eval_error. Changes to that
 * environment last until the end of the test, so the order of the checks matters where a flag or
 * trace is set halfway.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ostrel_wave/meas/expr.hpp"
#include "test_env.hpp"

namespace {

using namespace ostrel_wave::meas::expr;
using meas_test::MapEnv;
using ostrel_expr::debug_string;

// An error becomes a string with its own prefix, so a failed parse shows its message in the
// mismatch instead of being dereferenced.
std::string tree(std::string_view text) {
    auto e = parse_expr(text);
    return e ? debug_string(*e) : "error: " + e.error().text;
}

TEST(MeasExprParse, NumbersReadEngineeringSuffixes) {
    // The len field counts the bytes consumed, including unit letters after the suffix: "10pF"
    // uses all 4. A digit after the suffix acts as a decimal, so 1k5 is 1500, but not when a point
    // was already read: 1.5k3 stops after 4 bytes. M means milli and meg means mega. The micro
    // literals are split before the 7 because a hex escape would otherwise swallow that digit.
    struct Case {
        const char* text;
        double value;
        std::size_t len;
    } cases[] = {
        {"1k5", 1500, 3},      {"2.5meg", 2.5e6, 6}, {"2.5MEG", 2.5e6, 6}, {"1M", 1e-3, 2},
        {"10mil", 10 * 2.54e-5, 5}, {"4u7", 4.7e-6, 3}, {"4\xC2\xB5" "7", 4.7e-6, 4}, {"4\xCE\xBC" "7", 4.7e-6, 4},
        {"3.3u", 3.3e-6, 4},   {"1e3k", 1e6, 4},     {"10pF", 1e-11, 4},   {"5volts", 5, 6},
        {".5", 0.5, 2},        {"5.", 5, 2},         {"1.5k3", 1500, 4},   {"1e", 1, 2},
        {"1e+", 1, 2},         {"2pi", 2e-12, 3},    {"2", 2, 1},          {"1\xC2\xB5", 1e-6, 3},
    };
    for (const Case& c : cases) {
        auto n = parse_number(c.text);
        ASSERT_TRUE(n) << c.text;
        // Exact comparison: scaling 4.7 by a rounded 1e-6 and landing one step away from the
        // literal 4.7e-6 would fail.
        EXPECT_EQ(n->first, c.value) << c.text;
        EXPECT_EQ(n->second, c.len) << c.text;
    }
    // A sign is not part of a number; the expression parser handles it as a unary operator.
    for (const char* bad : {"-5", " 1", "abc", ".", ""}) EXPECT_FALSE(parse_number(bad)) << bad;
}

TEST(MeasExprParse, TreesFollowPrecedenceAndProbes) {
    // A name before a parenthesis becomes a probe or a function call depending on the name and its
    // contents: in(x) is a current but im(x) a call, and d(...) is a probe for a plain name but a
    // call for a+b. A space before the parenthesis still allows a voltage probe, while a tab makes
    // it an ordinary call. A third node in V() is dropped.
    struct Case {
        const char* text;
        const char* tree;
    } cases[] = {
        {"{V(out)*2}", "Binary(Mul, Voltage(\"out\"), Num(2))"},
        {"v (OUT, In)", "Voltage(\"out\", \"in\")"},
        {"V(a,b,c)", "Voltage(\"a\", \"b\")"},
        {"V()", "Voltage(\"\")"},
        {"V\t(out)", "Call(\"v\", [Ident(\"out\")])"},
        {"I(R1)", "Current(\"i\", \"R1\")"},
        {"Ix(U1:A)", "Current(\"ix\", \"U1:A\")"},
        {"in(x)", "Current(\"in\", \"x\")"},
        {"im(x)", "Call(\"im\", [Ident(\"x\")])"},
        {"V((a),b)", "Voltage(\"(a)\", \"b\")"},
        {"D(x1:n[3])", "Current(\"d\", \"x1:n[3]\")"},
        {"d(a+b)", "Call(\"d\", [Binary(Add, Ident(\"a\"), Ident(\"b\"))])"},
        {"a-b-c", "Binary(Sub, Binary(Sub, Ident(\"a\"), Ident(\"b\")), Ident(\"c\"))"},
        {"2 ** 3 ** 2", "Binary(Pow, Num(2), Binary(Pow, Num(3), Num(2)))"},
        {"-2 ** 2", "Binary(Pow, Unary(Neg, Num(2)), Num(2))"},
        {"1 ? 2 : 3 ? 4 : 5", "Ternary(Num(1), Num(2), Ternary(Num(3), Num(4), Num(5)))"},
        {"a | b & c", "Binary(And, Binary(Or, Ident(\"a\"), Ident(\"b\")), Ident(\"c\"))"},
        {"~x", "Unary(Not, Ident(\"x\"))"},
        {"a \xE2\x89\xA0 b", "Binary(Ne, Ident(\"a\"), Ident(\"b\"))"},
        {"a <> b", "Binary(Ne, Ident(\"a\"), Ident(\"b\"))"},
        {"v(out)@2+1", "Binary(Add, Call(\"@\", [Voltage(\"out\"), Num(2)]), Num(1))"},
        {"X#1", "Ident(\"x#1\")"},
    };
    // Precedence differs from C: | binds tighter than &, and unary minus tighter than **, so -2 **
    // 2 squares -2. Powers group to the right and subtraction to the left.
    for (const Case& c : cases) EXPECT_EQ(tree(c.text), c.tree) << c.text;
}

TEST(MeasExprParse, MalformedTextGivesTheMessages) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "empty expression"},
        {" { } ", "empty expression"},
        {"V(out", "unbalanced parentheses"},
        {"1 ? 2", "expected ':'"},
        {"@x", "unexpected token Op(\"@\")"},
        {"a = b", "unexpected character '='"},
        {"*2", "unexpected token Op(\"*\")"},
        {"f(1,)", "unexpected token RParen"},
        {"f(1 2)", "expected ',' or ')'"},
        {"(1+2", "expected ')'"},
        {"1+", "unexpected end of expression"},
        {"1 2", "unexpected trailing input in \"1 2\""},
        {"x:y", "unexpected trailing input in \"x:y\""},
        {"1.5k3", "unexpected trailing input in \"1.5k3\""},
        {"3.3v(out)", "unexpected trailing input in \"3.3v(out)\""},
        {"1e+", "unexpected end of expression"},
        {"$a", "unexpected character '$'"},
    };
    // Some messages follow from how numbers are scanned. In 3.3v(out) the v is taken as a unit
    // letter, which leaves (out) as trailing input, and in 1e+ the number ends before the plus,
    // which then lacks an operand.
    for (const Case& c : cases) EXPECT_EQ(tree(c.text), std::string("error: ") + c.message) << c.text;
}

TEST(MeasExprParse, DeepNestingIsRefusedNotACrash) {
    std::string deep(100000, '(');
    EXPECT_FALSE(parse_expr(deep));
    // This chain has no brackets, yet grouping to the left makes a tree about 50000 levels deep,
    // which would exhaust the stack of code that walks it recursively. The limit therefore has to
    // cover more than nested parentheses.
    std::string chain = "1";
    for (int i = 0; i < 50000; ++i) chain += "+1";
    EXPECT_FALSE(parse_expr(chain));
    std::string minus(100000, '-');
    EXPECT_FALSE(parse_expr(minus + "1"));
}

// For a series this returns the first element. The -999 pair stands for a failed evaluation and
// matches no expected value.
C eval_text(std::string_view text, MapEnv& env) {
    auto e = parse_expr(text);
    EXPECT_TRUE(e) << text;
    auto v = eval(*e, env);
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().text);
    return v ? v->at() : C(-999, -999);
}

// Keeps three outcomes apart: a parse failure gets a prefix, success reads "ok", and an evaluation
// failure gives its bare message.
std::string eval_error(std::string_view text, MapEnv& env) {
    auto e = parse_expr(text);
    if (!e) return "parse: " + e.error().text;
    auto v = eval(*e, env);
    return v ? "ok" : v.error().text;
}

TEST(MeasExprEval, ScalarOperatorsAndFunctions) {
    MapEnv env;
    env.scalars["m1"] = C(-1, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // These run with real data and angles in degrees. Division by zero gives 1e200 with the sign
    // of the numerator, even for 0/0. Logic treats a value as true only above 0.5, so 0.5 & 1 is
    // 0, and 2 ^ 3 is an exclusive or of two true values. limit() accepts its bounds in either
    // order, and table() interpolates between its points (1.5 gives 15) and holds the last value
    // beyond them.
    struct Case {
        const char* text;
        double re;
        double im = 0;
    } cases[] = {
        {"1/0", 1e200},          {"-1/0", -1e200},         {"0/0", 1e200},          {"2 ** 10", 1024},
        {"(-8) ** (1/3)", 0},    {"0 ** 0", 1},            {"7 % 3", 1},            {"-7 % 3", -1},
        {"2 ^ 3", 0},            {"0.5 & 1", 0},           {"0.51 & 1", 1},         {"!0.5", 1},
        {"true + true", 2},      {"K", 1.3806503e-23},     {"sqrt(-4)", 0},         {"ln(m1)", 0, M_PI},
        {"log(100)", std::log(100.0)}, {"log10(100)", 2},  {"db(10)", 20},          {"atan2(1, 0)", 90},
        {"sin(90)", 1},          {"u(0)", 0},              {"u(1e-300)", 1},        {"buf(0.5)", 0},
        {"inv(0.5)", 1},         {"round(-2.5)", -3},      {"int(-2.7)", -2},       {"sgn(-0.0)", 0},
        {"pwr(-2, 3)", 8},       {"pwrs(-2, 3)", -8},      {"limit(5, 3, 1)", 3},   {"limit(-5, 3, 1)", 1},
        {"table(0, 1, 10, 2, 20)", 10}, {"table(1.5, 1, 10, 2, 20)", 15}, {"table(9, 1, 10, 2, 20)", 20},
        {"if(1, 2, 3)", 2},      {"max(1, 5)", 5},         {"min(1, 5)", 1},        {"hypot(3, 4)", 5},
    };
    for (const Case& c : cases) {
        C v = eval_text(c.text, env);
        // The relative part is needed for results such as 1e200, the absolute part for an expected
        // 0.
        EXPECT_NEAR(v.real(), c.re, std::abs(c.re) * 1e-12 + 1e-12) << c.text;
        EXPECT_NEAR(v.imag(), c.im, 1e-12) << c.text;
    }
    // Unlike division, a remainder by zero is not replaced by a large number.
    EXPECT_TRUE(std::isnan(eval_text("5 % 0", env).real()));
    EXPECT_EQ(eval_text("ln(0)", env).real(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(eval_text("db(0)", env).real(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(eval_text("pwr(0, -1)", env).real(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(eval_text("atanh(1)", env).real(), std::numeric_limits<double>::infinity());
    env.scalars["n"] = C(nan, 0);
    EXPECT_TRUE(std::isnan(eval_text("max(1, n)", env).real()));
    // max() passes a NaN on, while limit() ignores a NaN bound and still applies the other one.
    EXPECT_EQ(eval_text("limit(2, 1, n)", env).real(), 1);
    // Has to come after the cases above, which expect atan2(1, 0) to be 90.
    env.degrees = false;
    EXPECT_NEAR(eval_text("atan2(1, 0)", env).real(), M_PI / 2, 1e-15);
}

TEST(MeasExprEval, ComplexDataChangesXorAndDb) {
    MapEnv env;
    // With complex data ^ means power instead of exclusive or, and db(0) stops at -6000 instead of
    // reaching minus infinity.
    env.cx = true;
    env.scalars["j"] = C(0, 1);
    EXPECT_EQ(eval_text("2 ^ 3", env), C(8, 0));
    EXPECT_EQ(eval_text("db(0)", env), C(-6000, 0));
    EXPECT_EQ(eval_text("db(10)", env), C(20, 0));
    C sq = eval_text("j ** 2", env);
    EXPECT_NEAR(sq.real(), -1, 1e-15);
    EXPECT_NEAR(sq.imag(), 0, 1e-15);
    EXPECT_EQ(eval_text("j ** 0", env), C(1, 0));
    EXPECT_EQ(eval_text("ph(j)", env), C(90, 0));
    env.scalars["z"] = C(1, 5);
    // Ordering looks at the real part only: 1+5j has a modulus above 5 and still counts as less
    // than 2. Equality, below, also looks at the imaginary part.
    EXPECT_EQ(eval_text("z < 2", env), C(1, 0));
    env.scalars["z"] = C(1, 1);
    EXPECT_EQ(eval_text("z == 1", env), C(0, 0));
    env.scalars["m"] = C(-4, 1e-30);
    // The root of a negative number is 2j here, whereas sqrt(-4) on real data is 0.
    C r = eval_text("sqrt(m)", env);
    EXPECT_NEAR(r.imag(), 2, 1e-12);
}

TEST(MeasExprEval, NamesProbesAndSeries) {
    MapEnv env;
    env.ax = {0, 1, 2};
    env.traces["V(out)"] = {C(1, 0), C(2, 0), C(0, 0)};
    env.traces["I(R1)"] = {C(5, 0), C(5, 0), C(5, 0)};
    env.traces["Ix(u1:a)"] = {C(7, 0), C(7, 0), C(7, 0)};
    // Node 0 is ground, and so is GND in the next line, so neither needs a trace of its own.
    EXPECT_EQ(eval_text("V(out, 0)", env), C(1, 0));
    EXPECT_EQ(eval_text("V(out) - V(GND)", env), C(1, 0));
    EXPECT_EQ(eval_text("I(R1)", env), C(5, 0));
    EXPECT_EQ(eval_text("ix(u1:a)", env), C(7, 0));
    EXPECT_EQ(eval_error("V(nosuch)", env), "unknown trace V(nosuch)");
    // Both branches are evaluated even when the condition is constant, so an unknown trace in the
    // unused one is still an error.
    EXPECT_EQ(eval_error("1 ? v(out) : v(nosuch)", env), "unknown trace V(nosuch)");
    EXPECT_EQ(eval_error("d(out)", env), "unknown identifier out");
    EXPECT_EQ(eval_error("foo(1)", env), "unknown function foo()");
    // Arguments are evaluated before the function is looked up, so the unknown trace is reported
    // rather than foo.
    EXPECT_EQ(eval_error("foo(v(x))", env), "unknown trace V(x)");
    EXPECT_EQ(eval_error("sin(1, 2)", env), "sin() takes 1 argument(s)");
    EXPECT_EQ(eval_error("if(1, 2)", env), "if() takes 3 argument(s)");
    EXPECT_EQ(eval_error("table(1, 2, 3, 4)", env), "table() takes an odd number (>= 3) of arguments");
    EXPECT_EQ(eval_error("x@1", env), "no run 1");
    // The run number is rounded to the nearest integer: 2.4 asks for run 2, and 2.5 for run 3.
    EXPECT_EQ(eval_error("x@2.4", env), "no run 2");
    EXPECT_EQ(eval_error("x@0.4", env), "no run 0");
    EXPECT_EQ(eval_error("x@2.5", env), "no run 3");
    EXPECT_EQ(eval_error("x@v(out)", env), "the run number after @ must be a constant");

    auto series = [&](std::string_view text) {
        auto v = eval(*parse_expr(text), env);
        EXPECT_TRUE(v && v->is_series()) << text;
        return v ? v->elems() : std::vector<C>{};
    };
    EXPECT_EQ(series("v(out) > 1 ? 1 : 0").size(), 3u);
    EXPECT_EQ(series("if(v(out), 1, 0)"), (std::vector<C>{1, 1, 0}));
    // The slopes of 1, 2, 0 are 1 and -2. The middle sample takes the one to its left, and the
    // first sample, having none, the one to its right.
    EXPECT_EQ(series("d(v(out))"), (std::vector<C>{1, 1, -2}));
    // A constant is spread over the axis before it is differentiated, giving one zero for each
    // point.
    EXPECT_EQ(series("d(3+0)"), (std::vector<C>{0, 0, 0}));
    // w is 2 pi times the axis, so at axis value 1 it is 2 pi.
    EXPECT_EQ(series("w")[1], C(6.283185307179586, 0));
    EXPECT_EQ(series("time"), series("freq"));
    env.traces["short"] = {C(1, 0)};
    // Operands of unequal length are combined only as far as the shorter one reaches.
    EXPECT_EQ(series("v(out) + short").size(), 1u);
    // Once a trace named D(out) exists, d(out) reads it. Before that, the same text was taken as
    // the derivative function and failed on the name out.
    env.traces["D(out)"] = {C(9, 0), C(9, 0), C(9, 0)};
    EXPECT_EQ(eval_text("d(out)", env), C(9, 0));
}

TEST(MeasExprEval, ValueAtInterpolatesAndHoldsEnds) {
    Value v = Value::of_series({10, 20, 40});
    std::vector<double> ax{0, 1, 2};
    struct Case {
        double x, y;
    } cases[] = {{-5, 10}, {0.5, 15}, {1, 20}, {1.5, 30}, {7, 40}};
    // Outside the axis the end values are held: -5 gives 10 and 7 gives 40.
    for (auto c : cases) EXPECT_EQ(value_at(ax, v, c.x).real(), c.y) << c.x;
    std::vector<double> desc{2, 1, 0};
    EXPECT_EQ(value_at(desc, v, 1.5).real(), 15);
    std::vector<double> rep{0, 1, 1, 2};
    // Where an abscissa repeats, the later sample wins, so x = 1 gives 3 and not 2.
    EXPECT_EQ(value_at(rep, Value::of_series({1, 2, 3, 4}), 1).real(), 3);
    EXPECT_EQ(Value::scalar(3).series(4), std::vector<C>(4, C(3, 0)));
    // A scalar is repeated to the requested length, but a series keeps its own length.
    EXPECT_EQ(Value::of_series(std::vector<C>(5)).series(4).size(), 5u);
    std::vector<double> dup{0, 1, 1, 2};
    // Samples 1 and 2 share an abscissa, so the step to the left of sample 2 has no width. The
    // derivative there is defined as 0 instead of dividing by zero.
    EXPECT_EQ(derivative(dup, std::vector<C>{0, 1, 2, 3})[2], C(0, 0));
}

}  // namespace
