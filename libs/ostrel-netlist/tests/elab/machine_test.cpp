/*
 * Elaborates .machine blocks and checks the single element that each one becomes. States, rules
 * and outputs are flattened into numbered entries of the element's params, conditions and output
 * expressions go to exprs, and the output nodes to nodes. The second test feeds in faulty
 * statements and looks for the exact message.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace elab_test;
using namespace ostrel_netlist::circuit;

TEST(Machine, StatesRulesAndOutputs) {
    auto r = elab(
        ".machine 1u\n.rule * idle V(rst)>0.5\n.state idle 0\n.state run 1\n"
        "* a comment\n.Rule idle run V(go)>0.5\n.output (out) state\n.endmachine\n"
        ".param k=3\n.machine\n.STATE x {2*k}\n.state y 5V\n.output (a b) state==y\n.endmachine\n"
        ".subckt s p\n.machine\n.output (p) 1\n.endmachine\n.machine\n.output (q) 2\n"
        ".endmachine\n.ends\nX1 n s\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    const auto* m = r.element("machine#1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, ElementKind::Machine);
    // Rules refer to states by position, so idle is 0 and run is 1, and `*` becomes -1. The `*`
    // rule is written first but comes out as rule1, after the rule that names its old state.
    // tripdt is the 1u of the .machine line.
    EXPECT_EQ(m->params, (std::map<std::string, double>{{"tripdt", 1e-6},
                                                         {"nstate", 2},
                                                         {"state0", 0},
                                                         {"state1", 1},
                                                         {"nrule", 2},
                                                         {"rule0from", 0},
                                                         {"rule0to", 1},
                                                         {"rule1from", -1},
                                                         {"rule1to", 0},
                                                         {"nout", 1}}));
    // Two rule conditions and one output expression.
    EXPECT_EQ(m->exprs.size(), 3u);
    // An output with one node gets node 0 as its second.
    EXPECT_EQ(m->nodes, (std::vector<std::uint32_t>{r.node("out"), 0}));
    const auto* m2 = r.element("machine#2");
    ASSERT_NE(m2, nullptr);
    // State values are evaluated like other numbers: {2*k} with k=3 gives 6, and 5V gives 5.
    EXPECT_EQ(m2->params.at("state0"), 6.0);
    EXPECT_EQ(m2->params.at("state1"), 5.0);
    // Without a value on the .machine line the entry is left out, not set to zero.
    EXPECT_FALSE(m2->params.count("tripdt"));
    EXPECT_EQ(m2->nodes, (std::vector<std::uint32_t>{r.node("a"), r.node("b")}));
    ASSERT_NE(r.element("x1:machine#2"), nullptr);
    // Numbering starts again inside a subcircuit, so the second block of s is machine#2 under x1
    // even though the top level has two blocks of its own. q is not a port of s and therefore
    // becomes the inner node x1:q.
    EXPECT_EQ(r.element("x1:machine#2")->nodes[0], r.node("x1:q"));
}

TEST(Machine, Errors) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {".machine abc", "Bad value `abc`"},
        {".state idle", ".state: expected <name> <value>"},
        {".state idle {", "Bad value `{`"},
        {".output out 1", ".output: expected (<node>[, <node>]) <expression>"},
        {".output (a,b,c) 1", ".output: expected one or two nodes"},
        {".output () 1", ".output: expected one or two nodes"},
        {".foo", "Unexpected statement in .machine block: `.foo`"},
        {".state idle 0\n.rule idle run", ".rule: expected <old> <new> <condition>"},
        {".state idle 0\n.rule idle Busy 1", "Unknown state `Busy`"},
    };
    for (const auto& c : cases) {
        std::string body = c.body;
        // A body that opens with its own .machine line, such as ".machine abc", gets only the
        // closing line. The others are wrapped in a whole block.
        std::string text = body.rfind(".machine", 0) == 0 ? body + "\n.endmachine\n"
                                                          : ".machine\n" + body + "\n.endmachine\n";
        auto r = elab(text);
        EXPECT_TRUE(r.has(c.message))
            << c.body << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
    }
}
