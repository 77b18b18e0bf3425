/*
 * Pins down which trees and errors the expression parser produces. Most tests are tables: each
 * row's text is parsed and the result compared by value with a hand-built tree or error. The
 * default and the ngspice syntax have separate tables, because one text can group differently in
 * the two. The other tests cover where a prefix parse stops, the bounds on nesting, and the
 * current-function names.
 */
#include "ostrel_expr/parser.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace ostrel_expr;
using parser::ParseError;

namespace {

// Short builders for the expected trees. A negative literal and a negated operand are different
// nodes: `-3` must give n(-3), `-x` a Neg around id("x").
Expr n(double v) {
    return Expr::num(v);
}
Expr id(std::string s) {
    return Expr::ident(std::move(s));
}
Expr b(BinaryOp op, Expr l, Expr r) {
    return bin(op, std::move(l), std::move(r));
}
Expr u(UnaryOp op, Expr e) {
    return Expr::unary(op, std::move(e));
}

// `caret` decides what `^` means: true makes it a power grouping to the right, false an exclusive
// or grouping to the left. `**` is a power either way.
ostrel::Expected<Expr, ParseError> p(std::string_view text, bool caret = false) {
    return parser::parse(text, caret, ProfileKind::Param);
}

struct TreeCase {
    std::string text;
    bool caret;
    Expr tree;
};

TEST(Parser, Trees) {
    using enum BinaryOp;
    // The sign belongs to the literal, so `-2**2` is (-2)**2 = 4, and `2**3**2` is 2**9 = 512. `|`
    // and `&` share one level, so `a|b&c` is (a|b)&c. Function, node and device names come out in
    // lower case. `I(R1)` is a current, but `i(1, 2)` and `i()` stay plain calls.
    const TreeCase cases[] = {
        {"1+2*3", false, b(Add, n(1), b(Mul, n(2), n(3)))},
        {"a-b-c", false, b(Sub, b(Sub, id("a"), id("b")), id("c"))},
        {"a|b&c", false, b(And, b(Or, id("a"), id("b")), id("c"))},
        {"a<b<c", false, b(Lt, b(Lt, id("a"), id("b")), id("c"))},
        {"a==b!=c", false, b(Ne, b(Eq, id("a"), id("b")), id("c"))},
        {"a+b<c*d", false, b(Lt, b(Add, id("a"), id("b")), b(Mul, id("c"), id("d")))},
        {"a%b/c", false, b(Div, b(Mod, id("a"), id("b")), id("c"))},
        {"-x**2", false, b(Pow, u(UnaryOp::Neg, id("x")), n(2))},
        {"-2**2", false, b(Pow, n(-2), n(2))},
        {"2**-1", false, b(Pow, n(2), n(-1))},
        {"2^3^2", true, b(Pow, n(2), b(Pow, n(3), n(2)))},
        {"2^3^2", false, b(Xor, b(Xor, n(2), n(3)), n(2))},
        {"2**3**2", false, b(Pow, n(2), b(Pow, n(3), n(2)))},
        {"2**3**2", true, b(Pow, n(2), b(Pow, n(3), n(2)))},
        {"a^b*c", true, b(Mul, b(Pow, id("a"), id("b")), id("c"))},
        {"-3", false, n(-3)},
        {"- -3", false, n(3)},
        {"-x", false, u(UnaryOp::Neg, id("x"))},
        {"+3", false, u(UnaryOp::Plus, n(3))},
        {"!a", false, u(UnaryOp::Not, id("a"))},
        {"~a", false, u(UnaryOp::Not, id("a"))},
        {"a ? b : c ? d : e", false,
         Expr::ternary(id("a"), id("b"), Expr::ternary(id("c"), id("d"), id("e")))},
        {"a|b ? 1 : 2", false, Expr::ternary(b(Or, id("a"), id("b")), n(1), n(2))},
        {"((1))", false, n(1)},
        {"{x}*2", false, b(Mul, id("x"), n(2))},
        {"\"hi\"+1", false, b(Add, Expr::str("hi"), n(1))},
        {"V(OUT)", false, Expr::voltage("out")},
        {"v( a , B )", false, Expr::voltage("a", "b")},
        {"V(x1:out, x1.n2)", false, Expr::voltage("x1:out", "x1.n2")},
        {"I(R1)", false, Expr::current("i", "r1")},
        {"Ib(Q1)*2", false, b(Mul, Expr::current("ib", "q1"), n(2))},
        {"i(1, 2)", false, Expr::call("i", {n(1), n(2)})},
        {"i()", false, Expr::call("i", {})},
        {"f()", false, Expr::call("f", {})},
        {"Max(a, 1+2)", false, Expr::call("max", {id("a"), b(Add, n(1), n(2))})},
        {"f (1)", false, Expr::call("f", {n(1)})},
        {"f(g(x))", false, Expr::call("f", {Expr::call("g", {id("x")})})},
    };
    for (const auto& c : cases) {
        auto r = p(c.text, c.caret);
        ASSERT_TRUE(r) << c.text << ": " << r.error().message();
        EXPECT_EQ(*r, c.tree) << c.text << " gave " << debug_string(*r);
    }
}

// ngspice's reading: "^" and "**" one power chained left to right, a prefix
// operator taking the whole power after it.
TEST(Parser, NgspiceSyntax) {
    using enum BinaryOp;
    // Here `2^3^2` is (2^3)^2 = 64 and `-2^2` is -(2^2) = -4. The sign joins the literal only when
    // no power follows it directly, hence n(-2) for a bare `-2` and for `(-2)`.
    const std::pair<std::string, Expr> cases[] = {
        {"2^3", b(Pow, n(2), n(3))},
        {"1+2^0", b(Add, n(1), b(Pow, n(2), n(0)))},
        {"-2^2", u(UnaryOp::Neg, b(Pow, n(2), n(2)))},
        {"-V(in)**2", u(UnaryOp::Neg, b(Pow, Expr::voltage("in"), n(2)))},
        {"2^3^2", b(Pow, b(Pow, n(2), n(3)), n(2))},
        {"2**3^2", b(Pow, b(Pow, n(2), n(3)), n(2))},
        {"2^-1^2", b(Pow, n(2), u(UnaryOp::Neg, b(Pow, n(1), n(2))))},
        {"2*-x^2", b(Mul, n(2), u(UnaryOp::Neg, b(Pow, id("x"), n(2))))},
        {"-3^2*2", b(Mul, u(UnaryOp::Neg, b(Pow, n(3), n(2))), n(2))},
        {"-2", n(-2)},
        {"(-2)^2", b(Pow, n(-2), n(2))},
        {"a^b*c", b(Mul, b(Pow, id("a"), id("b")), id("c"))},
    };
    for (const auto& [text, tree] : cases) {
        auto r = parser::parse(text, parser::Syntax::Ngspice, ProfileKind::Behavioral);
        ASSERT_TRUE(r) << text << ": " << r.error().message();
        EXPECT_EQ(*r, tree) << text << " gave " << debug_string(*r);
    }
}

// The error is compared whole: message, offset into the text, and length of the marked span.
// Length 0 marks the end of the input, as for `1+` at offset 2.
struct FailCase {
    std::string text;
    ParseError error;
};

TEST(Parser, Errors) {
    // A wrong number of nodes marks the entire call, 8 characters for `V(a,b,c)`. Messages give
    // the function in lower case but the offending token as typed (`Bx`). In `a && b` the first
    // `&` is taken as an operator, so the second is the error, at offset 3.
    const FailCase cases[] = {
        {"", {"unexpected end of expression", 0, 0}},
        {"   ", {"unexpected end of expression", 3, 0}},
        {"1+", {"unexpected end of expression", 2, 0}},
        {"*", {"unexpected `*` in expression", 0, 1}},
        {"1 2", {"unexpected `2` after expression", 2, 1}},
        {"(1", {"expected `)`", 2, 0}},
        {"(1]", {"unexpected character `]`", 2, 1}},
        {"(1}", {"expected `)`, found `}`", 2, 1}},
        {"{1", {"expected `}`", 2, 0}},
        {"1)", {"unexpected `)` after expression", 1, 1}},
        {"a ? b", {"expected `:` in ternary expression", 5, 0}},
        {"V()", {"V() takes one or two node names", 0, 3}},
        {"V(a,b,c)", {"V() takes one or two node names", 0, 8}},
        {"V(a,)", {"V() takes one or two node names", 0, 5}},
        {"V(a", {"missing `)`", 2, 1}},
        {"f(1 2)", {"expected `,` or `)` in call to f(), found `2`", 4, 1}},
        {"F(1 Bx)", {"expected `,` or `)` in call to f(), found `Bx`", 4, 2}},
        {"f(1", {"unexpected end of expression", 3, 0}},
        {"a && b", {"unexpected `&` in expression", 3, 1}},
        {"f(1,)", {"unexpected `)` in expression", 4, 1}},
        {"a=b", {"unexpected character `=`", 1, 1}},
        {"4k7x", {"unexpected text `x` after number `4k7`", 0, 1}},
        {"a+\xFF", {"invalid UTF-8 in expression", 2, 1}},
    };
    for (const auto& c : cases) {
        auto r = p(c.text);
        ASSERT_FALSE(r) << c.text << " gave " << debug_string(*r);
        EXPECT_EQ(r.error(), c.error) << c.text << ": " << r.error().message();
    }
}

TEST(Parser, PrefixStopsAfterTheExpression) {
    // `end` is the offset just past the expression, without the blanks after it. The rest need not
    // parse: the `=` in the next text would be refused by a whole parse.
    auto r = parser::parse_prefix("1 2", false, ProfileKind::Param);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->expr, n(1));
    EXPECT_EQ(r->end, 1u);

    auto s = parser::parse_prefix("a*(b+1)  tail=3", false, ProfileKind::Param);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->end, 7u);

    auto t = parser::parse_prefix("V(a) x", false, ProfileKind::Param);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->end, 4u);
}

TEST(Parser, DeepNestingIsAnErrorNotACrash) {
    // Some of these texts are also incomplete, with brackets left open or `:` missing. The depth
    // error must win, so it has to be raised before the end of the text is reached.
    const std::string cases[] = {
        std::string(10000, '(') + "1" + std::string(10000, ')'),
        std::string(10000, '(') + "1",
        std::string(10000, '-') + "x",
        std::string(10000, '!') + "1",
        [] {
            std::string s = "1";
            for (int i = 0; i < 10000; ++i) s += "**1";
            return s;
        }(),
        [] {
            // A product groups to the left, so nothing nests in the text, yet each `*x` adds a
            // level to the tree. This row needs a bound on height, not just on brackets.
            std::string s = "1";
            for (int i = 0; i < 10000; ++i) s += "*x";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 10000; ++i) s += "f(";
            return s + "1";
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 10000; ++i) s += "a?";
            return s + "1";
        }(),
    };
    for (const auto& text : cases) {
        auto r = p(text);
        ASSERT_FALSE(r) << text.substr(0, 20);
        EXPECT_EQ(r.error().message(), "expression is nested too deeply") << text.substr(0, 20);
    }
    // Up to the limits, nesting is fine.
    std::string ok = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_TRUE(p(ok));
    // 900 additions give a tree 901 levels high, which must still pass. Parentheses add no node,
    // so the 200 pairs above test nesting alone.
    std::string sum = "1";
    for (int i = 0; i < 900; ++i) sum += "+1";
    EXPECT_TRUE(p(sum));
}

TEST(Parser, CurrentFunctions) {
    for (auto name : {"i", "ib", "ic", "ie", "id", "ig", "is", "ix", "ip", "is1", "ibe"}) {
        EXPECT_TRUE(parser::is_current_func(name)) << name;
    }
    // Only lower case matches: `I` is refused here although the parser reads `I(R1)` as a current.
    EXPECT_FALSE(parser::is_current_func("I"));
    EXPECT_FALSE(parser::is_current_func("iq"));
    EXPECT_FALSE(parser::is_current_func("v"));
}

}  // namespace
