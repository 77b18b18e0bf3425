/*
 * Checks the text that run preparation derives from a flattened circuit: the list of signals to
 * save, the expanded listing and the warning for a corrected .step sign. The first two tests share
 * one hand-built circuit whose odd entries (a node number out of range, an element without nodes,
 * repeated pins) reach the edge cases. The third goes from netlist text through the sign fixer to
 * the rendered diagnostic.
 */
#include "ostrel_session/listing.hpp"

#include "ostrel_netlist/elab/prepare.hpp"

#include <gtest/gtest.h>

using namespace ostrel_session;
namespace circ = ostrel_netlist::circuit;

namespace {

// Element nodes are indices into node_names, with 0 as ground. r2's node 9 lies past the four
// names, so the listing prints "?" for it. The pins name x2 twice and come unsorted, while the
// patterns must name each instance once and in order.
circ::FlatCircuit sample() {
    circ::FlatCircuit c;
    c.title = "  demo ";
    c.node_names = {"0", "in", "x1:mid", "out"};
    auto el = [](circ::ElementKind k, std::string name, std::vector<std::uint32_t> nodes) {
        circ::Element e;
        e.kind = k;
        e.name = std::move(name);
        e.nodes = std::move(nodes);
        return e;
    };
    c.elements.push_back(el(circ::ElementKind::VoltageSource, "v1", {1, 0}));
    c.elements.push_back(el(circ::ElementKind::Resistor, "x1:r1", {1, 2}));
    c.elements.push_back(el(circ::ElementKind::Resistor, "r2", {2, 9}));
    c.elements.push_back(el(circ::ElementKind::MutualInductance, "k1", {}));
    c.elements[2].params["r"] = 1000;
    circ::SubcktPin p;
    p.instance = "x2";
    c.pins.push_back(p);
    c.pins.push_back(p);
    p.instance = "x1";
    c.pins.push_back(p);
    p.instance = "x1:x3";
    c.pins.push_back(p);
    return c;
}

}  // namespace

// No pattern list at all comes back for the default switches. The first switch adds the currents,
// the second the inner node x1:mid, and the third alone still keeps currents inside subcircuits,
// such as x1:r1. k1 has no nodes and gets no current pattern.
TEST(SavePatterns, Switches) {
    auto c = sample();
    EXPECT_FALSE(prep::save_patterns(c, SaveDefaults{}));
    EXPECT_EQ(*prep::save_patterns(c, SaveDefaults{false, false, false}),
              (std::vector<std::string>{"V(in)", "V(out)"}));
    EXPECT_EQ(*prep::save_patterns(c, SaveDefaults{true, false, true}),
              (std::vector<std::string>{"V(in)", "V(out)", "I*(v1)", "I*(x1:r1)", "I*(r2)",
                                        "Ix(x1:*)", "Ix(x1:x3:*)", "Ix(x2:*)"}));
    EXPECT_EQ(*prep::save_patterns(c, SaveDefaults{false, true, true}),
              (std::vector<std::string>{"V(in)", "V(x1:mid)", "V(out)", "I*(x1:r1)", "Ix(x1:x3:*)"}));
}

TEST(ExpandedListing, Lines) {
    // The node count leaves ground out, giving 3 for four names, and the title loses its outer
    // blanks.
    auto c = sample();
    circ::Analysis::Tran t;
    t.tstep = 1e-6;
    t.tstop = 1e-3;
    t.uic = true;
    c.analyses = {circ::Analysis{t}};
    std::string text = prep::expanded_listing(std::vector{c, c, c});
    EXPECT_EQ(text.substr(0, text.find("\n\n")),
              "* Expanded listing: demo\n* 3 nodes, 4 elements, 0 models, 3 step points (first "
              "shown)");
    EXPECT_NE(text.find("\nv1 in 0    ; VoltageSource\nx1:r1 in x1:mid\nr2 x1:mid ? r=1000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n\n.tran 1e-06 0.001 0 uic\n* options: reltol=0.001"), std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 5), ".end\n");
    EXPECT_EQ(prep::expanded_listing({}), "");
}

TEST(Listing, StepFixDiagnostic) {
    std::string net = "* t\n.step param R 1k 10k -1k\n";
    auto fixes = ostrel_netlist::elab::prep::fix_step_signs(net).second;
    ASSERT_EQ(fixes.size(), 1u);
    auto d = prep::step_fix_diagnostic("a.cir", fixes[0], net);
    EXPECT_EQ(d.render(),
              "a.cir(2:22): warning: Corrected wrong sign of increment.\n"
              ".step param R 1k 10k -1k\n                     ^^^");
}
