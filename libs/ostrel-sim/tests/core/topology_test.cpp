#include <gtest/gtest.h>

#include "ostrel_sim/topology.hpp"

using namespace ostrel_sim::topology;
using ostrel_netlist::circuit::ElementKind;

namespace {

Element el(ElementKind kind, std::string name, std::vector<std::uint32_t> nodes) {
    Element e;
    e.kind = kind;
    e.name = std::move(name);
    e.nodes = std::move(nodes);
    return e;
}

std::string node_name(std::size_t v) { return "n" + std::to_string(v); }
bool never(std::size_t) { return false; }

Topology check(const std::vector<Element>& els, std::size_t n) {
    auto t = analyze_with(els, {}, {}, n, node_name, never);
    EXPECT_TRUE(t.has_value());
    return t ? *t : Topology{};
}

}  // namespace

TEST(Topology, VoltageSourceLoops) {
    const std::string tail =
        " are paralleled making an over-defined circuit matrix. You will need to correct the circuit or add some "
        "series resistance.";
    auto two = analyze_with({el(ElementKind::VoltageSource, "v1", {1, 0}), el(ElementKind::VoltageSource, "v2", {1, 0})},
                            {}, {}, 2, node_name, never);
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().text(), "Voltage source v2 and voltage source v1" + tail);
    // The source that closes the loop is the one the failure points at.
    ASSERT_TRUE(two.error().origin());
    EXPECT_EQ(two.error().origin()->element, "v2");
    auto three = analyze_with({el(ElementKind::VoltageSource, "va", {1, 0}), el(ElementKind::VoltageSource, "vb", {1, 2}),
                               el(ElementKind::VoltageSource, "vc", {2, 0})},
                              {}, {}, 3, node_name, never);
    ASSERT_FALSE(three);
    EXPECT_EQ(three.error().text(), "Voltage source vc and voltage source vb" + tail);
    // A source from a node to itself is no loop.
    auto self = analyze_with({el(ElementKind::VoltageSource, "v1", {1, 1}), el(ElementKind::Resistor, "r1", {1, 0})},
                             {}, {}, 2, node_name, never);
    EXPECT_TRUE(self);
}

TEST(Topology, FloatingCases) {
    // A capacitor alone on a node: peeled, nothing reported.
    auto t = check({el(ElementKind::Resistor, "r1", {1, 0}), el(ElementKind::Capacitor, "c1", {2, 0})}, 3);
    EXPECT_TRUE(t.warnings.empty());
    EXPECT_TRUE(t.floating.empty());
    // With rpar it conducts.
    auto rp = el(ElementKind::Capacitor, "c1", {1, 2});
    rp.params["rpar"] = 1e6;
    EXPECT_TRUE(check({el(ElementKind::Resistor, "r1", {1, 0}), rp, el(ElementKind::Resistor, "r2", {2, 0})}, 3)
                    .floating.empty());
    // Two capacitors in series: the middle node floats (stage 1), no gfloat.
    t = check({el(ElementKind::VoltageSource, "v1", {1, 0}), el(ElementKind::Capacitor, "c1", {1, 2}),
               el(ElementKind::Capacitor, "c2", {2, 0})},
              3);
    EXPECT_EQ(t.warnings, (std::vector<std::string>{
                              "Node n2 is floating: it has no DC path to ground (c1 connects to it)."}));
    EXPECT_EQ(t.floating, (std::vector<std::size_t>{2}));
    EXPECT_TRUE(t.gfloat_nodes.empty());
    // A current source alone into a node: stage 2 names the source.
    t = check({el(ElementKind::Resistor, "r1", {1, 0}), el(ElementKind::CurrentSource, "i1", {0, 2})}, 3);
    EXPECT_EQ(t.warnings, (std::vector<std::string>{"Node n2 is floating and connected to current source i1"}));
    // A resistor off on its own: no stage-1 message, its nodes have no path
    // at all; the message names it.
    t = check({el(ElementKind::Resistor, "r1", {1, 0}), el(ElementKind::Resistor, "r2", {2, 3})}, 4);
    EXPECT_EQ(t.warnings, (std::vector<std::string>{"Node n3 has no path to ground, not even through a capacitor (r2 "
                                                    "connects to it); gfloat is added to ground."}));
    EXPECT_EQ(t.gfloat_nodes, (std::vector<std::size_t>{3}));
    EXPECT_EQ(t.floating, (std::vector<std::size_t>{3}));
    // No element on node 0: said once, instead of a warning per node.
    t = check({el(ElementKind::VoltageSource, "v1", {1, 2}), el(ElementKind::Resistor, "r1", {1, 2}),
               el(ElementKind::Capacitor, "c1", {2, 3}), el(ElementKind::Resistor, "r2", {3, 4})},
              5);
    EXPECT_EQ(t.warnings, (std::vector<std::string>{"the circuit has no ground (node 0)"}));
    EXPECT_FALSE(t.floating.empty());
    // Quiet nodes are left out of the message but still get gfloat.
    auto q = analyze_with({el(ElementKind::Resistor, "r1", {1, 0}), el(ElementKind::Resistor, "r2", {2, 3})}, {}, {},
                          4, node_name, [](std::size_t v) { return v >= 2; });
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->warnings.empty());
    EXPECT_EQ(q->gfloat_nodes, (std::vector<std::size_t>{3}));
}

TEST(Topology, EdgesAndCurrentLike) {
    auto b = el(ElementKind::Behavioral, "b1", {1, 0});
    b.params["i"] = 1;
    EXPECT_TRUE(is_current_like(b));
    b.params["rpar"] = 1;
    EXPECT_FALSE(is_current_like(b));
    EXPECT_EQ(dc_edges(b).size(), 1u);
    auto cpl = el(ElementKind::Cpl, "p1", {1, 2, 3});
    EXPECT_TRUE(dc_edges(cpl).empty());
    cpl.nodes = {1, 2, 3, 4};
    EXPECT_EQ(dc_edges(cpl), (std::vector<Edge>{{1, 3}}));
    auto m = el(ElementKind::Mosfet, "m1", {1, 2, 3, 4});
    EXPECT_EQ(dc_edges(m), (std::vector<Edge>{{1, 3}, {1, 4}}));
    auto g = el(ElementKind::Vccs, "g1", {1, 2, 3, 4});
    EXPECT_TRUE(is_current_like(g));
    EXPECT_TRUE(dc_edges(g).empty());
}

TEST(Topology, Islands) {
    EXPECT_TRUE(dc_islands({el(ElementKind::Resistor, "r1", {1, 0})}, {}, {}, 2).empty());
    EXPECT_TRUE(dc_islands({}, {}, {}, 1).empty());
    const auto isl = dc_islands({el(ElementKind::Resistor, "r1", {3, 2}), el(ElementKind::Capacitor, "c1", {1, 0}),
                                 el(ElementKind::Resistor, "r2", {4, 0})},
                                {}, {1}, 5);
    EXPECT_EQ(isl, (std::vector<std::vector<std::size_t>>{{2, 3}}));
}
