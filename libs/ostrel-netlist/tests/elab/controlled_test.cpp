/*
 * Elaborates controlled sources, B-sources and `@` analysers and checks the elements they become.
 * Linear sources keep their controlling nodes and a gain, while polynomial and table forms turn
 * into one expression under `value` with just the two output nodes. Expected expressions are built
 * with mul() and add() and compared as trees, so the order and nesting of terms matter, not just
 * the value.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "../../src/elab/devices.hpp"
#include "ostrel_expr/expr.hpp"

using namespace elab_test;
using namespace ostrel_netlist::circuit;
using ostrel_expr::BinaryOp;
using ostrel_expr::bin;
using ostrel_expr::Expr;

namespace {

Run ok(const std::string& body) {
    auto r = elab(body);
    EXPECT_TRUE(r.ok) << body << " -> " << (r.diags.empty() ? "" : r.diags[0].message);
    return r;
}

Expr mul(Expr a, Expr b) {
    return bin(BinaryOp::Mul, std::move(a), std::move(b));
}
Expr add(Expr a, Expr b) {
    return bin(BinaryOp::Add, std::move(a), std::move(b));
}

}  // namespace

TEST(Controlled, LinearLaplaceAndTables) {
    auto r = ok("E1 out 0 in 0 10\nG1 out 0 in 0 {V(x)*2}\nE2 out 0 (in 0) 3\n"
                "E3 out 0 in 0 laplace={1/(1+s)}\nE4 out 0 in 0 tbl(0,0,1,1)\n"
                "E5 out 0 table={V(in)} (0,0) (1,1)\nE6 out 0 value {V(in)*2}\n"
                "G2 out 0 TABLE {V(in)} = (0,0) (1,2)\n");
    const auto* e1 = r.element("e1");
    EXPECT_EQ(e1->kind, ElementKind::Vcvs);
    EXPECT_EQ(e1->nodes.size(), 4u);
    EXPECT_EQ(e1->params.at("gain"), 10.0);
    EXPECT_EQ(r.element("g1")->kind, ElementKind::Vccs);
    // The gain depends on a voltage, so it is stored in exprs, whereas the constant 10 of E1 went
    // to params.
    EXPECT_TRUE(r.element("g1")->exprs.count("gain"));
    EXPECT_EQ(r.element("e2")->params.at("gain"), 3.0);
    EXPECT_EQ(r.element("e3")->nodes.size(), 4u);
    EXPECT_TRUE(r.element("e3")->exprs.count("laplace"));
    // The controlling pair becomes the first argument, V(in,0), followed by the x,y values in the
    // order written. E4 then no longer needs the controlling nodes and keeps two.
    auto table = Expr::call("table", {Expr::voltage("in", "0"), Expr::num(0), Expr::num(0),
                                      Expr::num(1), Expr::num(1)});
    EXPECT_EQ(r.element("e4")->nodes.size(), 2u);
    EXPECT_EQ(r.element("e4")->exprs.at("value"), table);
    // One input expression plus two x,y pairs makes five arguments.
    EXPECT_EQ(r.element("e5")->exprs.at("value").as<Expr::Call>()->args.size(), 5u);
    EXPECT_TRUE(r.element("e6")->exprs.count("value"));
    EXPECT_EQ(r.element("g2")->exprs.count("value"), 1u);
}

TEST(Controlled, Polynomials) {
    auto r = ok("E1 out 0 poly(2) a 0 b 0 0 1 1\nH1 out 0 poly(2) va vb 0 1 1\n"
                "E2 out 0 poly(1) (c,0) 1 0 0 2\nV1 a 0 1\nV2 b 0 1\nV3 c 0 1\n");
    auto va = Expr::voltage("a", "0"), vb = Expr::voltage("b", "0");
    EXPECT_EQ(r.element("e1")->nodes.size(), 2u);
    // The coefficients 0 1 1 are the constant and one factor for each control. The zero constant
    // is left out, but the factors of 1 stay in the tree.
    EXPECT_EQ(r.element("e1")->exprs.at("value"),
              add(mul(Expr::num(1), va), mul(Expr::num(1), vb)));
    // For H sources the controls are source names, so the polynomial is built from their currents.
    auto ia = Expr::current("i", "va"), ib = Expr::current("i", "vb");
    EXPECT_EQ(r.element("h1")->exprs.at("value"),
              add(mul(Expr::num(1), ia), mul(Expr::num(1), ib)));
    auto x = Expr::voltage("c", "0");
    // The coefficients 1 0 0 2 mean 1 + 2x^3. The zero terms vanish, and the power is written as
    // repeated multiplication, with the coefficient innermost.
    EXPECT_EQ(r.element("e2")->exprs.at("value"),
              add(Expr::num(1), mul(mul(mul(Expr::num(2), x), x), x)));
}

TEST(Controlled, PolyTermOrder) {
    using ostrel_netlist::elab::devices::poly_expr;
    auto x0 = Expr::ident("x0"), x1 = Expr::ident("x1");
    // After the constant come x0 and x1, then x0*x0 and x0*x1, so 4 belongs to x0*x1.
    EXPECT_EQ(poly_expr({x0, x1}, {0, 1, 2, 0, 4}),
              add(add(mul(Expr::num(1), x0), mul(Expr::num(2), x1)),
                  mul(mul(Expr::num(4), x0), x1)));
    // Missing coefficients count as absent terms, so one number is just the constant. If all terms
    // vanish the result is the number 0, and with no quantities the extra 7 is unused.
    EXPECT_EQ(poly_expr({x0, x1}, {3}), Expr::num(3));
    EXPECT_EQ(poly_expr({x0, x1}, {0, 0}), Expr::num(0));
    EXPECT_EQ(poly_expr({}, {5, 7}), Expr::num(5));
    // The three-quantity degree-2 terms run x0x0 x0x1 x0x2 x1x1 x1x2 x2x2.
    auto x2 = Expr::ident("x2");
    // The constant is at index 0, the linear terms at 1 to 3 and the squares and products from 4,
    // so index 8 is x1*x2.
    EXPECT_EQ(poly_expr({x0, x1, x2}, {0, 0, 0, 0, 0, 0, 0, 0, 1}),
              mul(mul(Expr::num(1), x1), x2));
}

TEST(Controlled, CurrentControlledAndCoefficientWords) {
    auto r = ok(".subckt s a\nF1 a 0 Vsense 5\nVsense a 0 0\n.ends\nX1 n s\n"
                "E1 out 0 poly(1) in 0 1-2\n");
    const auto* f = r.element("x1:f1");
    ASSERT_NE(f, nullptr);
    // The sensed source is named inside the subcircuit, so its name needs the instance prefix.
    EXPECT_EQ(f->aux_name, std::optional<std::string>("x1:vsense"));
    EXPECT_EQ(f->params.at("gain"), 5.0);
    auto x = Expr::voltage("in", "0");
    // The single word `1-2` holds two coefficients, 1 and -2, because the minus sign starts a new
    // number.
    EXPECT_EQ(r.element("e1")->exprs.at("value"), add(Expr::num(1), mul(Expr::num(-2), x)));
}

TEST(Behavioral, Laws) {
    auto r = ok("B1 a b I=1m\nB2 a b V={time} laplace={1/s}\nB3 a b I={V(c)} Rpar=1k\n");
    // Even a constant law is kept in exprs as a number node, unlike a resistor's value; `Rpar`
    // still goes to params.
    EXPECT_EQ(r.element("b1")->exprs.at("i"), Expr::num(1e-3));
    EXPECT_TRUE(r.element("b2")->exprs.count("v"));
    EXPECT_TRUE(r.element("b2")->exprs.count("laplace"));
    EXPECT_EQ(r.element("b3")->params.at("rpar"), 1000.0);
}

TEST(Controlled, Errors) {
    struct Case {
        const char* line;
        const char* message;
    };
    // The node count in the message depends on the form: a linear E source needs four names, one
    // with `value=` just two. In the table cases three numbers cannot form x,y pairs.
    const Case cases[] = {
        {"E1 out 0 in 0", "E1: missing gain"},
        {"E1 out 0 in", "E1: Expected 4 node names here."},
        {"E1 out", "E1: Expected 2 node names here."},
        {"E1 out 0 poly(2) (a,0) b", "E1: expected 2 controlling node pairs"},
        {"E1 out 0 table={V(in)} (0,0) (1)", "table= needs an even number of values (x,y pairs)"},
        {"E1 out 0 in 0 table=(0 0 1)", "table= needs an even number of values (x,y pairs)"},
        {"E1 out 0 value={V(in)*2} extra", "E1: Expected 2 node names here."},
        {"E1 out 0 in 0 laplace=1", "Expected a Laplace expression"},
        {"F1 out 0 5", "F1: expected <Vnam> <gain>"},
        {"F1 out 0 {x} 5", "Expected a voltage source name here."},
        {"H1 out 0 poly(3) va vb", "H1: expected 3 controlling sources"},
        {"H1 out 0 poly(1) va \"x\"", "Numeric value expected."},
        {"B1 a b V={V(c)} I={1m}", "Only one of V=, I=, R=, P= is allowed"},
        {"B1 a b", "B1: a B-source needs V=, I=, R= or P="},
        {"B1 a b V={V(c)} Rpar=1k",
         "Parallel resistance is only allowed for behavioral current sources, not voltage "
         "sources."},
        {"B1 a b I=1 2", "Unknown parameter"},
    };
    for (const auto& c : cases) {
        auto r = elab(std::string(c.line) + "\n");
        EXPECT_TRUE(r.has(c.message))
            << c.line << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
    }
}

TEST(Analyser, ListsNodesAndFlags) {
    auto r = ok("@1 in out\n@2 in out zm flist=1k 2k 3k nmax=20\n@3 in out flist=1k\n"
                "@4 in out pp=2 3\n@5 in out refnode=r intnode=x\n");
    EXPECT_EQ(r.element("@1")->kind, ElementKind::Fra);
    // Without `refnode=` the third node is ground, and no flag is set.
    EXPECT_EQ(r.element("@1")->nodes, (std::vector<std::uint32_t>{r.node("in"), r.node("out"), 0}));
    EXPECT_TRUE(r.element("@1")->flags.empty());
    EXPECT_EQ(r.element("@2")->flags, std::vector<std::string>{"zm"});
    // A list runs on until the next name, and its values are stored under numbered keys starting
    // at 0. A single value still gets `.0`, as @3 shows.
    EXPECT_EQ(r.element("@2")->params, (std::map<std::string, double>{
                                           {"flist.0", 1000}, {"flist.1", 2000}, {"flist.2", 3000},
                                           {"nmax", 20}}));
    EXPECT_EQ(r.element("@3")->params, (std::map<std::string, double>{{"flist.0", 1000}}));
    EXPECT_EQ(r.element("@4")->params, (std::map<std::string, double>{{"pp.0", 2}, {"pp.1", 3}}));
    const auto* e5 = r.element("@5");
    // `refnode=` replaces the default ground in third place and `intnode=` adds a fourth node. The
    // flags record which of them were given.
    EXPECT_EQ(e5->nodes, (std::vector<std::uint32_t>{r.node("in"), r.node("out"), r.node("r"),
                                                     r.node("x")}));
    EXPECT_EQ(e5->flags, (std::vector<std::string>{"refnode", "intnode"}));
    EXPECT_EQ(e5->texts, std::vector<std::string>{"intnode=x"});
}

TEST(Analyser, SwitchAndLineErrors) {
    struct Case {
        const char* line;
        const char* message;
    };
    // The last word of a P line is the model, so `a1 a2 b1 cplmod` leaves three nodes, an odd
    // count. With four nodes that check passes and the missing model is reported instead.
    const Case cases[] = {
        {"@1 in out 5", "Unexpected value"},
        {"@1 in", "@1: Expected 2 node names here."},
        {"W1 a b Vs", "W1: expected n1 n2 Vnam model"},
        {"W1 a b {v} csw1", "Expected a voltage source name here."},
        {"P1 a1 a2 b1 cplmod", "P1: Even number of nodes expected."},
        {"P1 a1 a2 b1 b2 cplmod", "Missing model name in CPL statement \"cplmod\"."},
    };
    for (const auto& c : cases) {
        auto r = elab(std::string(c.line) + "\n");
        EXPECT_TRUE(r.has(c.message))
            << c.line << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
    }
}
