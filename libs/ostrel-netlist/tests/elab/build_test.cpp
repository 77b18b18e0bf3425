/*
 * Elaborates small netlists and checks the flat circuit that results: element values, node
 * numbers, pin records and diagnostics. ok() is for netlists that must succeed, while tests about
 * messages call elab() directly. Elements are looked up by lower-case path, with instance names
 * joined by `:`, as in `x1:x2:r1`. A subcircuit pin takes over the node it is wired to outside, so
 * names and expressions inside follow the outer node.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "ostrel_expr/expr.hpp"

using namespace elab_test;
using namespace ostrel_netlist::circuit;

namespace {

// The circuit of a netlist that is expected to elaborate without errors.
Run ok(const std::string& body) {
    auto r = elab(body);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed run is reported
    // here and still handed to the test. The check for an empty list guards the read of diags[0].
    EXPECT_TRUE(r.ok) << body << " -> " << (r.diags.empty() ? "" : r.diags[0].message);
    return r;
}

}  // namespace

TEST(Passive, ValuesModelsAndFlags) {
    auto r =
        ok(".param k=2\nR1 a b 1k\nR2 a b {2*k}\nR3 a b {V(c)*10}\nR4 a b {V(c)}\n"
           "C1 a b 1u x2\nC2 a b 1u x2 m=3\nC3 a b 1u m=3 x2\nL1 a b Hc=10 Bs=0.4\n"
           "C4 a b Q={1p*x}\nR5 a b 1k value=2k\nR6 a b value=2k\n"
           "R7 a b 1k tc=1m,2u mfactor=2\nR8 a b 1k noiseless=0 type=foo\n");
    // The whole map is compared, so a plain resistor must not gain extra entries such as a default
    // `m`.
    EXPECT_EQ(r.element("r1")->params, (std::map<std::string, double>{{"r", 1000}}));
    EXPECT_EQ(r.element("r2")->params.at("r"), 4.0);
    // A value that depends on a voltage cannot be reduced to a number, so it moves from params to
    // exprs under the same key. `{2*k}` with k=2 folds to 4 and stays in params.
    EXPECT_TRUE(r.element("r3")->params.empty());
    ASSERT_TRUE(r.element("r3")->exprs.count("r"));
    EXPECT_NE(r.element("r4"), nullptr);
    // `x2` is a short form of `m=2`, and the later of the two forms wins: `x2 m=3` gives 3, `m=3
    // x2` gives 2.
    EXPECT_EQ(r.element("c1")->params.at("m"), 2.0);
    EXPECT_EQ(r.element("c2")->params.at("m"), 3.0);
    EXPECT_EQ(r.element("c3")->params.at("m"), 2.0);
    // The inductor has no plain value, yet `Hc=` and `Bs=` are enough; with `Rser=1` alone, the
    // error test below expects a missing value.
    EXPECT_EQ(r.element("l1")->params.at("hc"), 10.0);
    // `x` stays a free name in the charge expression, and a capacitor defined by charge gets no
    // `c` entry.
    EXPECT_TRUE(r.element("c4")->exprs.count("q"));
    EXPECT_FALSE(r.element("c4")->params.count("c"));
    // With a value in its usual place, `value=` is kept as a separate parameter. Without one, as
    // in R6, `value=` supplies `r` itself.
    EXPECT_EQ(r.element("r5")->params.at("r"), 1000.0);
    EXPECT_EQ(r.element("r5")->params.at("value"), 2000.0);
    EXPECT_EQ(r.element("r6")->params.at("r"), 2000.0);
    const auto& p7 = r.element("r7")->params;
    // The pair `tc=1m,2u` is spread over tc1 and tc2, and `mfactor` is stored under `m`.
    EXPECT_EQ(p7.at("tc1"), 1e-3);
    EXPECT_EQ(p7.at("tc2"), 2e-6);
    EXPECT_EQ(p7.at("m"), 2.0);
    // `noiseless=0` must not set the flag. `type=foo` has no numeric value, so it is kept as text.
    EXPECT_TRUE(r.element("r8")->flags.empty());
    EXPECT_EQ(r.element("r8")->texts, std::vector<std::string>{"type=foo"});
    // The expression reads node c, which therefore has an id.
    EXPECT_LT(r.node("c"), r.circuits.front().node_names.size());
}

TEST(Passive, Errors) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"R1 a b 0", "R1: Resistance must not be zero."},
        {"C1 a b cmod 1p", "Undefined model \"cmod\"."},
        {"L1 a b Rser=1", "L1: missing value"},
        {"C1 a b 1p Q=2", "Expected an expression for q="},
        {"R1 a b 1k noiseless foo", "Unknown parameter"},
        {"C1 a b 1u x2k", "Unknown parameter"},
        {"R1 a", "R1: Expected 2 node names here."},
        {"W1 a b vc smod", "Undefined model \"smod\"."},
        {"D1 a b dmod", "Undefined model \"dmod\"."},
        {"M1 d g s nch l=1u", "Undefined model \"nch\"."},
        {"R1 a b {nope}", "No such parameter defined: `nope`"},
        {"R1 a b {V(c)*nope}", "No such parameter defined: `nope`"},
        {"R1 a b {V(c)*gauss(1)}", "Function not supported in this context."},
        {"R1 a b {V(c)*foo(1)}", "No such function defined: `foo()`"},
        {"A1 1 2 3 4 5 6 7 8 {x}", "A1: missing device type"},
        {"K1 L1 L2", "K1: expected at least two inductor names and a coupling coefficient"},
    };
    for (const auto& c : cases) {
        auto r = elab(std::string(c.line) + "\n");
        // has() looks for one message among all diagnostics, so a case may raise others as well.
        EXPECT_TRUE(r.has(c.message))
            << c.line << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
    }
    // "Unknown parameter" at the rest of the word only.
    auto x = elab("C1 a b 1u x2k\n");
    auto d = std::find_if(x.diags.begin(), x.diags.end(),
                          [](const Diagnostic& d) { return d.message == "Unknown parameter"; });
    ASSERT_NE(d, x.diags.end());
    // In `x2k` the part `x2` reads as the multiplier, which leaves the single character `k` to be
    // marked.
    EXPECT_EQ(d->span->end - d->span->start, 1u);
}

TEST(Simple, CouplingSpecialAndLines) {
    auto r = elab(
        "X1 a 0 s\n.subckt s p q\nL1 p q 1u\nL2 p q 1u\nK1 L1 L2 1.5\n.ends\n"
        "A1 1 2 3 4 5 6 7 8 inv vhigh=1 eaclk=xyz\nT1 1 0 2 0 Td=1n Z0=50\n");
    // An excess coupling is clamped to the nearest limit with a message, and elaboration still
    // counts as successful.
    EXPECT_TRUE(r.has("K1: coupling coefficient 1.5 is outside [-1, 1]; using 1"));
    ASSERT_TRUE(r.ok);
    auto* k = r.element("x1:k1");
    // The inductor names given to K1 are local to the subcircuit, so they need the instance prefix
    // to match the flat elements.
    EXPECT_EQ(k->texts, (std::vector<std::string>{"x1:l1", "x1:l2"}));
    EXPECT_EQ(k->params.at("k"), 1.0);
    auto* a = r.element("a1");
    // A coefficient that is no number is refused, not clamped.
    auto nan = elab("L1 a 0 1u\nL2 b 0 1u\n.param kk={1e200*1e200-1e200*1e200}\nK1 L1 L2 {kk}\n");
    EXPECT_FALSE(nan.ok);
    EXPECT_TRUE(nan.has("K1: coupling coefficient is not a number"));
    EXPECT_EQ(a->nodes.size(), 8u);
    EXPECT_EQ(a->model, "inv");
    EXPECT_EQ(a->params.at("vhigh"), 1.0);
    // `xyz` is not a number, so the pair is kept as text, while `vhigh=1` goes to params.
    EXPECT_EQ(a->texts, std::vector<std::string>{"eaclk=xyz"});
    EXPECT_EQ(r.element("t1")->kind, ElementKind::TLine);
    EXPECT_EQ(r.element("t1")->params.at("z0"), 50.0);
}

TEST(Subcircuit, CollapseAndPinRecords) {
    auto r = ok("X1 a b sub\n.subckt sub in out\nR1 in out 1k\nR2 in mid {V(in)+1}\n.ends\n");
    const auto& c = r.circuits.front();
    // Ground is node 0 and the others are numbered after it. `in` and `out` merge into `a` and
    // `b`, so `mid` is the one inner node that gets a name of its own, with the instance prefix.
    EXPECT_EQ(c.node_names, (std::vector<std::string>{"0", "a", "b", "x1:mid"}));
    EXPECT_EQ(r.element("x1:r1")->nodes, (std::vector<std::uint32_t>{1, 2}));
    // The expression's node name follows the merge.
    EXPECT_EQ(r.element("x1:r2")->exprs.at("r"),
              ostrel_expr::bin(ostrel_expr::BinaryOp::Add, ostrel_expr::Expr::voltage("a"),
                               ostrel_expr::Expr::num(1)));
    ASSERT_EQ(c.pins.size(), 2u);
    EXPECT_EQ(c.pins[0].instance, "x1");
    EXPECT_EQ(c.pins[0].pin, "in");
    EXPECT_EQ(c.pins[0].node, 1u);
    // Each pair is an element index and a terminal index. R1 is element 0 and R2 element 1, and
    // both touch `in` with their first terminal, hence {0,0} and {1,0}.
    EXPECT_EQ(c.pins[0].terminals,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 0}}));
    EXPECT_EQ(c.pins[1].node, 2u);
}

TEST(Subcircuit, NestedPinsListTerminalsOnEveryLevel) {
    auto r =
        ok("X1 a 0 outer\n.subckt outer p g\nX2 p g inner\n.ends\n"
           ".subckt inner q g\nR1 q g 1k\n.ends\n");
    const auto& c = r.circuits.front();
    EXPECT_EQ(c.node_names, (std::vector<std::string>{"0", "a"}));
    EXPECT_EQ(r.element("x1:x2:r1")->nodes, (std::vector<std::uint32_t>{1, 0}));
    // Two levels with two pins each give four records. The pins of `outer` have no element
    // directly on them, yet they list the terminal of R1 that is reached through X2.
    ASSERT_EQ(c.pins.size(), 4u);
    for (const auto& p : c.pins) EXPECT_EQ(p.terminals.size(), 1u) << p.instance << " " << p.pin;
}

TEST(Subcircuit, GroundGlobalsAndParameters) {
    auto r =
        ok(".global vcc\n.param w=1\n"
           "X1 a gnd s params: w=5\nX2 a b t\n"
           ".subckt s p gnd\nR1 p gnd {w}\nR2 p 0 1\nR3 p $G_VDD 1\nR4 p vcc 1\n.ends\n"
           ".subckt t p q\n.param w=7\nR1 p q {w}\nR2 p gnd 1\n.ends\n");
    // The value on the instance, w=5, overrides the top-level `.param w=1`.
    EXPECT_EQ(r.element("x1:r1")->params.at("r"), 5.0);
    EXPECT_EQ(r.element("x1:r1")->nodes[1], 0u);  // pin gnd wired to ground outside
    EXPECT_EQ(r.element("x1:r2")->nodes[1], 0u);
    // Neither `$G_VDD` nor `vcc` gets the `x1:` prefix: the first is global by the form of its
    // name, the second through `.global`.
    EXPECT_EQ(r.circuits.front().node_names[r.element("x1:r3")->nodes[1]], "$g_vdd");
    EXPECT_EQ(r.circuits.front().node_names[r.element("x1:r4")->nodes[1]], "vcc");
    // A `.param` inside the body hides the top-level one: w is 7 here, not 1.
    EXPECT_EQ(r.element("x2:r1")->params.at("r"), 7.0);
    // `gnd` is not a pin of `t`, so inside it the name means ground directly.
    EXPECT_EQ(r.element("x2:r2")->nodes[1], 0u);
}

TEST(Subcircuit, Errors) {
    struct Case {
        const char* text;
        const char* message;
    };
    // In `X1 a sub` the last word is the subcircuit name, which leaves one node against the two
    // pins of `sub`.
    const Case cases[] = {
        {"X1 a b nosub\n", "Unknown subcircuit called in: X1 (`nosub`)"},
        // The name as the user wrote it, so it can be found in their files.
        {"XU1 a b TL08\n", "Unknown subcircuit called in: XU1 (`TL08`)"},
        {"X1\n", "X1: missing subcircuit name"},
        {"X1 a sub\n.subckt sub p q\nR1 p q 1\n.ends\n",
         "Number of nodes (1) does not match number of pins (2) of sub-circuit \"sub\"."},
        {"X1 a b sub params: w=2 3\n.subckt sub p q\nR1 p q {w}\n.ends\n",
         "Expected name=value after params:"},
    };
    for (const auto& c : cases) {
        auto r = elab(c.text);
        EXPECT_TRUE(r.has(c.message))
            << c.text << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
    }
}

TEST(Subcircuit, RecursionIsRefusedAtOnce) {
    auto direct = elab("X1 a b loop\n.subckt loop p q\nR1 p q 1\nX1 p q loop\n.ends\n");
    // The message lists the chain of definitions and ends with the one that repeats.
    EXPECT_TRUE(direct.has("Recursive subcircuit `loop` instantiates itself: loop -> loop"));
    auto ring = elab(
        "X1 a b ping\n.subckt ping p q\nX1 p q pong\n.ends\n"
        ".subckt pong p q\nR1 p q 1\nX1 p q ping\n.ends\n");
    EXPECT_TRUE(ring.has("Recursive subcircuit `ping` instantiates itself: ping -> pong -> ping"));
    // Exactly one diagnostic shows that expansion stops at the first repeat and does not report
    // each further level.
    EXPECT_EQ(ring.diags.size(), 1u);
}

TEST(Subcircuit, DeepButFiniteNestingWorks) {
    std::string text = "X1 a 0 s0\n";
    // s0 to s49 each hold one resistor and an instance of the next definition, and s50 holds just
    // a resistor, which makes 50 + 1 = 51 elements.
    for (int i = 0; i < 50; ++i)
        text += ".subckt s" + std::to_string(i) + " p g\nR1 p g 1\nX1 p g s" +
                std::to_string(i + 1) + "\n.ends\n";
    text += ".subckt s50 p g\nR1 p g 1\n.ends\n";
    auto r = ok(text);
    EXPECT_EQ(r.circuits.front().elements.size(), 51u);
}

TEST(Subcircuit, InitialConditionsAndLabels) {
    // The two escaped bytes are the section sign in UTF-8. A comment that begins with this marker
    // is read, not ignored: it supplies the pin labels, which lose their `)` and are lowercased.
    auto r = elab(
        "X1 a b s ;\xC2\xA7pnba IN) OUT)\n"
        ".subckt s p q\nR1 p q 1\n.ic V(p)=1 I(R1)=2\n.nodeset V(p,q)=1\n.ends\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    const auto& c = r.circuits.front();
    ASSERT_EQ(c.ics.size(), 2u);
    // V(p) is stored with the id of the outer node `a`, and I(R1) with the full path of the
    // element.
    EXPECT_EQ(c.ics[0], InitialCondition::of(InitialCondition::Node{r.node("a"), 1}));
    EXPECT_EQ(c.ics[1], InitialCondition::of(InitialCondition::Branch{"x1:r1", 2}));
    // A difference of two nodes is refused for `.nodeset` with a message, but the run still
    // succeeds and no third condition is stored.
    EXPECT_TRUE(r.has(".nodeset only accepts V(node)"));
    ASSERT_EQ(c.pins.size(), 2u);
    EXPECT_EQ(c.pins[0].label, "in");
    EXPECT_EQ(c.pins[1].label, "out");
}

TEST(Behavioral, SubcircuitFunctionsParametersAndMc) {
    auto r =
        ok("X1 a b s\n.subckt s in out\n.param k=2\n.func twice(x) {2*x}\n"
           "R1 in out {twice(V(in))*k + mc(1,0)}\nR2 in out {time*pi}\n.ends\n");
    using namespace ostrel_expr;
    // mc(1, 0) is fixed at 1 during elaboration and folded away.
    Expr want =
        bin(BinaryOp::Add,
            bin(BinaryOp::Mul, bin(BinaryOp::Mul, Expr::num(2), Expr::voltage("a")), Expr::num(2)),
            Expr::num(1));
    // twice() is replaced by its body and k by its value, giving (2*V(a))*2 + 1. The two factors
    // of 2 are not combined across the voltage, and the comparison expects exactly that shape.
    EXPECT_EQ(r.element("x1:r1")->exprs.at("r"), want)
        << debug_string(r.element("x1:r1")->exprs.at("r"));
    // `time` and `pi` must remain names and not be folded into numbers.
    EXPECT_EQ(r.element("x1:r2")->exprs.at("r"),
              bin(BinaryOp::Mul, Expr::ident("time"), Expr::ident("pi")));
}

TEST(InstanceParams, ANameGivenTwiceIsWarnedWithTheValueUsed) {
    // Names are compared without regard to case and reported in lower case, and the value appears
    // as written, such as `2n`. A name before `params:` and the same name after it count as a
    // repeat.
    const struct {
        const char* body;
        std::vector<std::string> warned;
    } cases[] = {
        {"R1 a 0 1k tc1=0.01 tc1=0.02\n", {"R1: `tc1` is given twice; the last value, 0.02, is used"}},
        {"C1 a 0 1u Rser=1 rser={2*1} RSER=3 Lser=1n lser=2n\n",
         {"C1: `rser` is given 3 times; the last value, 3, is used",
          "C1: `lser` is given twice; the last value, 2n, is used"}},
        {".subckt amp a b params: g=1\nR1 a b {g}\n.ends\nX1 a 0 amp g=2 params: g=4\n",
         {"X1: `g` is given twice; the last value, 4, is used"}},
        {".subckt s a\nR1 a 0 1k tc1=1 tc1=2\n.ends\nX1 a s\n", {"x1:R1: `tc1` is given twice; the last value, 2, is used"}},
        {"R1 a 0 1k tc1=0.01 tc2=0.02\n", {}},
    };
    for (const auto& c : cases) {
        auto r = ok(std::string("V1 a 0 1\n") + c.body + ".op\n");
        std::vector<std::string> got;
        // Unrelated diagnostics are filtered out; the remaining ones must match in order as well
        // as in text.
        for (const auto& d : r.diags)
            if (d.message.find(" is given ") != std::string::npos) got.push_back(d.message);
        EXPECT_EQ(got, c.warned) << c.body;
    }
}
