/*
 * Tests three transforms on parsed expressions: finding whether a value depends on the circuit,
 * inlining user functions, and folding constants. Inputs and most expected results are written as
 * text and parsed alike, so trees are compared and parentheses matter only for grouping. The
 * inlining tests define their functions in a Funcs and hand its finder to the transform.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ostrel_expr/parser.hpp"
#include "ostrel_expr/transform.hpp"

using namespace ostrel_expr;
using namespace ostrel_expr::transform;
using eval::UserFunc;

namespace {

// Returns a value, so it cannot use ASSERT; a bad text records a failure and yields 0 instead of
// dereferencing an empty result.
Expr p(std::string_view text) {
    auto e = parser::parse(text, false, ProfileKind::Param);
    EXPECT_TRUE(e) << text;
    return e ? *e : Expr::num(0);
}

struct Funcs {
    std::map<std::string, UserFunc, std::less<>> defs;
    void def(std::string name, std::vector<std::string> params, std::string_view body) {
        defs[name] = UserFunc{name, std::move(params), p(body)};
    }
    FuncFinder finder() const {
        // The finder holds `this`, so the Funcs must outlive it and stay where it is. The pointers
        // it returns lead to map nodes, which stay valid when more functions are added.
        return [this](std::string_view n) -> const UserFunc* {
            auto it = defs.find(n);
            return it == defs.end() ? nullptr : &it->second;
        };
    }
};

TEST(DependsOnCircuit, Cases) {
    auto never = [](std::string_view) { return false; };
    auto time = [](std::string_view n) { return n == "time"; };
    EXPECT_TRUE(depends_on_circuit(p("V(a)*2"), never));
    EXPECT_TRUE(depends_on_circuit(p("I(r1)+1"), never));
    EXPECT_TRUE(depends_on_circuit(p("ddt(x)"), never));
    EXPECT_FALSE(depends_on_circuit(p("rand(3)"), time));
    EXPECT_FALSE(depends_on_circuit(p("\"s\""), time));
    EXPECT_FALSE(depends_on_circuit(p("2*time"), never));
    EXPECT_TRUE(depends_on_circuit(p("2*time"), time));

    // Every plain identifier is asked about, even after V(a) has settled the answer and `b` has
    // returned true. Node `a` and function name `f` are not asked about.
    std::vector<std::string> asked;
    depends_on_circuit(p("V(a)+b*f(c)"), [&](std::string_view n) {
        asked.emplace_back(n);
        return true;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"b", "c"}));
}

TEST(Inline, Examples) {
    Funcs f;
    f.def("f", {"x"}, "x*2");
    f.def("g", {"a", "b"}, "a+b");
    f.def("k", {"x", "y"}, "x*x");
    f.def("sin", {"x"}, "x");
    // Arguments replace parameters as whole subtrees, so `k(a+1, unused(2))` squares a+1 and drops
    // the unused argument. Unknown functions stay as calls, a user `sin` takes precedence over the
    // built-in, and node or device names are left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"f(3)+1", "(3*2)+1"},
        {"f(f(1))", "(1*2)*2"},
        {"g(1, y)", "1+y"},
        {"k(a+1, unused(2))", "(a+1)*(a+1)"},
        {"h(1)+abs(f(x))", "h(1)+abs(x*2)"},
        {"sin(2)", "2"},
        {"V(f)+I(g)", "V(f)+I(g)"},
    };
    for (const auto& [in, out] : cases) {
        auto r = inline_functions(p(in), f.finder());
        ASSERT_TRUE(r) << in << ": " << r.error().message();
        EXPECT_EQ(*r, p(out)) << in << " gave " << debug_string(*r);
    }
}

TEST(Inline, Failures) {
    Funcs f;
    f.def("g", {"a", "b"}, "a+b");
    f.def("r", {"x"}, "r(x)");
    f.def("ok", {"x"}, "x");
    auto r1 = inline_functions(p("g(1)"), f.finder());
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error().message(), "g() expects 2 argument(s), got 1");
    auto r2 = inline_functions(p("ok(1)+r(1)"), f.finder());
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message(), "recursion too deep in user function `r`");
    // The first failure in post-order wins.
    auto r3 = inline_functions(p("g(1)+r(1)"), f.finder());
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().message(), "g() expects 2 argument(s), got 1");
}

TEST(Inline, DoublingBodiesAreBoundedInWork) {
    Funcs f;
    f.def("f0", {"x"}, "x+1");
    // Each body calls the one below twice, so fN takes 2^(N+1)-1 inlinings: 8191 for f12, within
    // the limit of 100000, but over two thousand million for f30. The call depth of 31 is allowed,
    // so only the work bound can stop it.
    for (int i = 1; i <= 30; ++i) {
        std::string below = "f" + std::to_string(i - 1) + "(x)";
        f.def("f" + std::to_string(i), {"x"}, below + "+" + below);
    }
    EXPECT_TRUE(inline_functions(p("f12(0)"), f.finder()));
    auto r = inline_functions(p("f30(0)"), f.finder());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "too much work: user functions inlined more than 100000 times in one expression (last `f0`)");
}

TEST(Inline, ChainsUpToThirtyThreeFunctions) {
    auto chain = [](int n) {
        Funcs f;
        for (int i = 1; i <= n; ++i) {
            // For n = 2 this gives f1 = f2(x) and f2 = x+1, so the argument passes unchanged down
            // to the last body.
            std::string next = i == n ? "x+1" : "f" + std::to_string(i + 1) + "(x)";
            f.def("f" + std::to_string(i), {"x"}, next);
        }
        return f;
    };
    Funcs ok = chain(33);
    auto r = inline_functions(p("f1(0)"), ok.finder());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, p("0+1"));
    Funcs deep = chain(34);
    auto e = inline_functions(p("f1(0)"), deep.finder());
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "recursion too deep in user function `f34`");
}

TEST(Inline, BodiesThatWouldBuildTooHighATreeFail) {
    // Five bodies of 900 levels each, every one called from the bottom of
    // the one before.
    Funcs f;
    for (int i = 1; i <= 5; ++i) {
        std::string inner = i == 5 ? "x" : "f" + std::to_string(i + 1) + "(x)";
        std::string b = inner;
        // Products group to the left, so the inner call ends up at the bottom of the 900 levels.
        // Five bodies would stack 4500 levels with calls only five deep, so it is height that must
        // be refused.
        for (int k = 0; k < 900; ++k) b += "*1";
        f.def("f" + std::to_string(i), {"x"}, b);
    }
    auto e = inline_functions(p("f1(0)"), f.finder());
    ASSERT_FALSE(e);
    // rfind from position 0 can match only at the start, which leaves open the function named.
    EXPECT_EQ(e.error().message().rfind("recursion too deep in user function `f", 0), 0u);
}

TEST(Fold, Examples) {
    // Random draws such as `gauss(0.1)` stay, but `rand(0)` folds: `tbl` interpolates halfway
    // between 10 and 20 to 15, and rand(0) adds 0.883. Calls with a wrong argument count stay too,
    // and so does `1 ? x : 2`, despite its constant condition.
    const std::pair<const char*, const char*> cases[] = {
        {"1+2*3", "7"},
        {"+3", "3"},
        {"if(1>0, 2, 3)", "2"},
        {"(1+2)*x", "3*x"},
        {"2*x", "2*x"},
        {"mc(1, 0.1)", "mc(1, 0.1)"},
        {"gauss(0.1)", "gauss(0.1)"},
        {"flat(1)", "flat(1)"},
        {"1 ? x : 2", "1 ? x : 2"},
        {"f(2)", "f(2)"},
        {"ddt(2)", "ddt(2)"},
        {"sin(1, 2)", "sin(1, 2)"},
        {"select(1, 2, 3)", "select(1, 2, 3)"},
        {"\"a\"+1", "\"a\"+1"},
        {"rand(0)+tbl(1.5, 1, 10, 2, 20)", "15.8833108082136426"},
        {"V(a)*(4-2)", "V(a)*2"},
    };
    for (const auto& [in, out] : cases) {
        Expr got = fold_constants(p(in), ProfileKind::Behavioral);
        EXPECT_EQ(got, p(out)) << in << " gave " << debug_string(got);
    }
    // The profile matters: the same division folds to a number under Behavioral and is left as
    // written under Param.
    EXPECT_EQ(fold_constants(p("1/0"), ProfileKind::Behavioral), Expr::num(1e200));
    EXPECT_EQ(fold_constants(p("1/0"), ProfileKind::Param), p("1/0"));
    EXPECT_EQ(fold_constants(p("atanh(1)"), ProfileKind::Behavioral),
              Expr::num(std::numeric_limits<double>::infinity()));
}

}  // namespace
