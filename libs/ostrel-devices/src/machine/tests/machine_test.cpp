// .machine state machines: building, the rule logic, and whole circuits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/circuit_run.hpp"
#include "machine/machine.hpp"
#include "ostrel_expr/parser.hpp"

namespace {

using namespace ostrel_sim;
using namespace ostrel_sim::devices::machine;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;

ostrel_expr::Expr expr(const char* text) {
    auto e = ostrel_expr::parser::parse(text, false, ostrel_expr::ProfileKind::Behavioral);
    EXPECT_TRUE(e) << text;
    return *e;
}

// The caller adds expressions under keys such as "out0" or "rule2". Nodes come in pairs, two per
// output, so a block with two outputs needs four entries.
Element block(std::map<std::string, double> params, std::vector<std::uint32_t> nodes) {
    Element e;
    e.kind = ElementKind::Machine;
    e.name = "machine#1";
    e.params = std::move(params);
    e.nodes = std::move(nodes);
    return e;
}

// The first block offers one node and no expression for output 0. The second has both node pairs
// but an expression for out0 alone, so the error moves on to output 1. The final length check
// shows that a refused block leaves no partly built machine in the group.
TEST(MachineAdd, OutputsNeedTheirExpressionAndBothNodes) {
    MachineGroup g;
    auto st = g.add(block({{"nout", 1}}, {1}));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "machine#1: bad .output 0");
    Element e = block({{"nout", 2}}, {1, 0, 2, 0});
    e.exprs.emplace("out0", expr("state"));
    st = g.add(e);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "machine#1: bad .output 1");
    EXPECT_EQ(g.len(), 0u);
}

// A count of 1e18 is far above MAX_COUNT, so add must refuse it before it sizes or walks anything
// by that number.
TEST(MachineAdd, CountsAreCappedAndOnlyPresentEntriesAreRead) {
    for (const char* key : {"nstate", "nrule", "nout"}) {
        MachineGroup g;
        auto st = g.add(block({{key, 1e18}}, {}));
        ASSERT_FALSE(st) << key;
        EXPECT_NE(st.error().text().find("at most 10000"), std::string::npos) << st.error().text();
    }
    // A rule index without its condition is skipped; a missing state value reads 0.
    MachineGroup g;
    // Three rules are declared but only index 2 has a condition, so it ends up as rules[0]. Its
    // source of -1 reads as no source state, meaning any state, and the values become 0, 5, 0
    // because only state1 is given.
    Element e = block({{"nstate", 3}, {"state1", 5}, {"nrule", 3}, {"rule2from", -1}, {"rule2to", 1}}, {});
    e.exprs.emplace("rule2", expr("1"));
    ASSERT_TRUE(g.add(e));
    const Machine& m = g.machines.front();
    EXPECT_EQ(m.states, (std::vector<double>{0, 5, 0}));
    ASSERT_EQ(m.rules.size(), 1u);
    EXPECT_FALSE(m.rules[0].from);
    EXPECT_EQ(m.rules[0].to, 1u);
}

// A machine whose conditions are read from the state value alone.
Machine rules_on_state(std::vector<std::pair<std::optional<std::size_t>, std::size_t>> rules,
                       std::vector<const char*> conds) {
    // This bypasses add and Fun::compile. Every reference in a condition maps to input 0, and the
    // single Dep makes that input the state value, so no unknown is read and the tests can step
    // with an empty solution. vals needs one entry to match the one Dep.
    Machine m;
    m.name = "m";
    m.states = {0, 1, 2};
    for (std::size_t i = 0; i < rules.size(); ++i) {
        Rule r{rules[i].first, rules[i].second, Fun(expr(conds[i])), false};
        auto c = CompiledExpr::compile(r.cond.expr, [](const DepRef&) { return std::optional<std::uint32_t>(0); });
        EXPECT_TRUE(c);
        r.cond.compiled = std::move(*c);
        r.cond.deps = {Dep{true, 0}};
        r.cond.vals.assign(1, 0.0);
        m.rules.push_back(std::move(r));
    }
    return m;
}

// From state 0 both rules apply and both conditions hold; the rule listed first takes the machine
// to 2. In the second step that rule points at the present state, so changed_at stays at 1.0.
TEST(MachineStep, EarlierRuleWinsAndAnyStateApplies) {
    Machine m = rules_on_state({{std::nullopt, 2}, {0, 1}}, {"1", "1"});
    m.step({}, 1.0);
    EXPECT_EQ(m.state, 2u);
    EXPECT_EQ(m.changed_at, 1.0);
    // A rule into the present state changes nothing.
    m.step({}, 2.0);
    EXPECT_EQ(m.state, 2u);
    EXPECT_EQ(m.changed_at, 1.0);
    EXPECT_TRUE(m.rules[1].fired);  // evaluated although not selected
}

// The ramp rises 2 V in 1 ms, so v(in) passes 1 V at 0.5 ms. The loop runs once without a trip
// time and once with 10 ns.
TEST(MachineCircuit, SwitchesAtTheCrossingWithTheStepCut) {
    for (const char* trip : {"", " 10n"}) {
        const std::string body = "V1 in 0 PWL(0 0 1m 2)\n"
                                 ".machine" + std::string(trip) +
                                 "\n.state off 0\n.state on 5\n.rule off on v(in)>1\n.output (out) state\n"
                                 ".endmachine\nR1 out 0 1k\n.tran 1m\n";
        auto ds = circuit_test::run(body);
        ASSERT_TRUE(ds) << ds.error().message();
        const auto t = ds->runs[0].axis();
        const auto v = ds->runs[0].columns.real(*ds->var_index("V(out)"));
        EXPECT_EQ(v.front(), 0.0);  // 0 V at the operating point
        // 2.5 V lies halfway between the two state values, so k is the first sample in the on
        // state. It must be at least 2 because t[k - 2] is read below.
        std::size_t k = 0;
        while (k < v.size() && v[k] < 2.5) ++k;
        ASSERT_LT(k, v.size());
        ASSERT_GE(k, 2u);
        // The point before the first 5 V point is where the rule fired; the
        // step that reached it crossed v(in) = 1 at 0.5 ms and was cut short.
        const double res = *trip ? 10e-9 : 1e-9 * 0.5e-3 + 1e-12;
        EXPECT_GE(t[k - 1], 0.5e-3 * (1 - 1e-12));
        EXPECT_LE(t[k - 1] - t[k - 2], 1.01 * res * 1.0001) << trip;
        EXPECT_LT(t[k - 2], 0.5e-3);
        EXPECT_NEAR(v[k], 5.0, 1e-9);
    }
}

// The expression parses, so the unknown current name surfaces when the machine is compiled against
// the circuit.
TEST(MachineCircuit, UnknownNamesFailWhenCompiled) {
    const std::string body = ".machine\n.state a 0\n.output (out) i(nothing)\n.endmachine\nR1 out 0 1k\n.op\n";
    auto ds = circuit_test::run(body);
    ASSERT_FALSE(ds);
    EXPECT_NE(ds.error().message().find("machine#1: cannot reference current"), std::string::npos)
        << ds.error().message();
}

// The output is an ideal source with a constant expression, so it has no small-signal part and
// pins the node to 0. Were it an open circuit, the full 1 V would appear through R1.
TEST(MachineCircuit, OutputIsAShortForSmallSignals) {
    const std::string body = "V1 in 0 AC 1\nR1 in out 1k\n"
                             ".machine\n.state a 0\n.output (out) 2\n.endmachine\n.ac lin 1 1k 1k\n";
    auto ds = circuit_test::run(body);
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_NEAR(std::abs(ds->runs[0].columns.get(*ds->var_index("V(out)"), 0)), 0.0, 1e-12);
}

}  // namespace
