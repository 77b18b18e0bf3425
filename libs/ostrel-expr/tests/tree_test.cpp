/*
 * Checks that expression trees behave as values and that the basic traversals visit and replace
 * the right nodes. The order tests share one small tree from sample(), recording each visited node
 * by the start of its debug text. The replacing functions are compared with parsed or hand-built
 * trees.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ostrel_expr/expr.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_expr/transform.hpp"

using namespace ostrel_expr;
using namespace ostrel_expr::transform;

namespace {

Expr p(std::string_view text) {
    auto e = parser::parse(text, false, ProfileKind::Param);
    EXPECT_TRUE(e) << text;
    return e ? *e : Expr::num(0);
}

// Binary(Add, Num 1, Call f [Ident x])
Expr sample() {
    return bin(BinaryOp::Add, Expr::num(1), Expr::call("f", {Expr::ident("x")}));
}

TEST(Tree, CopiesAreDeepAndCompareByValue) {
    Expr a = sample();
    Expr b = a.clone();
    EXPECT_EQ(a, b);
    // Changes a node two levels down in the clone; if the copies shared subtrees, the text of `a`
    // checked below would change too.
    b.as<Expr::Binary>()->right->as<Expr::Call>()->args[0] = Expr::ident("y");
    EXPECT_NE(a, b);
    EXPECT_EQ(debug_string(a), "Binary(Add, Num(1), Call(\"f\", [Ident(\"x\")]))");
    EXPECT_EQ(a.as_num(), std::nullopt);
    EXPECT_EQ(Expr::num(2.5).as_num(), 2.5);
}

TEST(Tree, WalkIsPreOrder) {
    std::vector<std::string> seen;
    walk(sample(), [&](const Expr& e) { seen.push_back(debug_string(e).substr(0, 6)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"Binary", "Num(1)", "Call(\"", "Ident("}));
}

TEST(Tree, RewriteIsPostOrderAndRunsOncePerNode) {
    std::vector<std::string> seen;
    Expr out = rewrite(sample(), [&](Expr e) {
        seen.push_back(debug_string(e).substr(0, 6));
        return e;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"Num(1)", "Ident(", "Call(\"", "Binary"}));
    EXPECT_EQ(out, sample());

    // What map returns is final: an inserted x is not mapped again.
    Expr t = rewrite(p("x+x"), [](Expr e) {
        // The replacement itself contains x, so mapping it again would never end.
        if (e.is<Expr::Ident>()) return bin(BinaryOp::Mul, Expr::ident("x"), Expr::num(2));
        return e;
    });
    EXPECT_EQ(t, p("x*2+x*2"));
}

TEST(Tree, Calls) {
    // `f` occurs twice but is reported once, and calls inside arguments are found.
    EXPECT_EQ(calls(p("f(g(1), f(2), h())")), (std::set<std::string>{"f", "g", "h"}));
    EXPECT_TRUE(calls(p("1+x")).empty());
}

TEST(Tree, Substitute) {
    // Only identifiers used as values are replaced: the `f` entry must not touch the call f(1),
    // nor `x` the names in V(x) and I(x). The x inside the replacement x+1 is not looked up again.
    auto lookup = [](std::string_view n) -> std::optional<Expr> {
        if (n == "x") return p("x+1");
        if (n == "f") return Expr::num(9);
        return std::nullopt;
    };
    EXPECT_EQ(substitute(p("x*x"), lookup), p("(x+1)*(x+1)"));
    EXPECT_EQ(substitute(p("f(1)"), lookup), p("f(1)"));
    EXPECT_EQ(substitute(p("V(x)+I(x)"), lookup), p("V(x)+I(x)"));
}

TEST(Tree, MapNames) {
    std::vector<std::string> nodes;
    std::vector<std::string> devices;
    // Nodes and devices go to separate callbacks, in source order. The function name `i` of the
    // current is passed to neither.
    auto node = [&](std::string_view n) {
        nodes.emplace_back(n);
        return "x1:" + std::string(n);
    };
    auto device = [&](std::string_view d) {
        devices.emplace_back(d);
        return "x1:" + std::string(d);
    };
    EXPECT_EQ(map_names(p("V(a, b)+V(c)*I(r1)"), node, device),
              bin(BinaryOp::Add, Expr::voltage("x1:a", "x1:b"),
                  bin(BinaryOp::Mul, Expr::voltage("x1:c"), Expr::current("i", "x1:r1"))));
    EXPECT_EQ(nodes, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(devices, (std::vector<std::string>{"r1"}));
}

TEST(Tree, Bin) {
    Expr e = bin(BinaryOp::Sub, Expr::num(1), Expr::ident("a"));
    // as gives null for another kind of node, hence the check before `b` is used.
    auto* b = e.as<Expr::Binary>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->op, BinaryOp::Sub);
    EXPECT_EQ(*b->left, Expr::num(1));
    EXPECT_EQ(*b->right, Expr::ident("a"));
}

}  // namespace
