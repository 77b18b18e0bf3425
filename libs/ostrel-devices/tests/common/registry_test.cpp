// The registry as a whole: every element kind has one family that declares
// it and a family that takes it, so a kind left out fails here rather than
// at the first netlist that uses it.
#include <gtest/gtest.h>

#include <string>

#include "ostrel_devices/registry.hpp"

namespace {

using namespace ostrel_sim::devices;

// Checks the device registry from two sides: the table itself, and the functions that answer
// questions about a single element. The first two tests walk registry() and hold it against the
// range of ElementKind and FAMILY_COUNT. The others build small elements with element(), add
// parameters or expressions where needed, and compare the answers with expected flags, expression
// trees or node lists. The tests keep no state between them, so their order does not matter.
TEST(Registry, EveryKindIsDeclaredOnceAndTaken) {
    const auto last = static_cast<std::size_t>(ElementKind::Machine);
    // The walk relies on Machine being the last enumerator; a kind placed after it would not be
    // visited.
    for (std::size_t i = 0; i <= last; ++i) {
        const auto kind = static_cast<ElementKind>(i);
        SCOPED_TRACE(std::string(ostrel_netlist::circuit::debug_string(kind)));
        int declared = 0, taken = 0;
        for (const auto& d : registry()) {
            // Each comparison adds 0 or 1, so a kind declared twice, even within one family, gives
            // 2 and fails.
            for (const auto& f : d.declares) declared += f.kind == kind;
            for (ElementKind k : d.takes) taken += k == kind;
        }
        EXPECT_EQ(declared, 1);
        const KindFacts* facts = kind_facts(kind);
        // Fatal on purpose, since the next line dereferences facts.
        ASSERT_NE(facts, nullptr);
        // Only grouped kinds must be taken by some family; for the others a count of zero passes.
        if (facts->grouped) {
            EXPECT_GT(taken, 0);
        }
    }
}

TEST(Registry, FamiliesStandInGroupOrder) {
    for (std::size_t i = 0; i < FAMILY_COUNT; ++i) {
        // A family's id equals its position, so registry() can be indexed by id; reordering
        // entries breaks this.
        EXPECT_EQ(static_cast<std::size_t>(registry()[i].id), i);
        EXPECT_FALSE(registry()[i].hooks.what.empty()) << i;
        EXPECT_FALSE(registry()[i].name.empty()) << i;
    }
}

Element element(ElementKind kind, std::string name, std::vector<std::uint32_t> nodes) {
    Element e;
    e.kind = kind;
    e.name = std::move(name);
    e.nodes = std::move(nodes);
    return e;
}

// The kind facts the topology checks and the analyses read instead of
// naming element kinds.
TEST(Registry, KindFactsForTopologyAndAnalyses) {
    // One row holds a kind and the answer expected from each of the five queries below.
    struct Case {
        ElementKind kind;
        bool fixes_voltage, charge_path, counts, port_load;
        Independent independent;
    };
    const Case cases[] = {
        {ElementKind::VoltageSource, true, false, true, false, Independent::Voltage},
        {ElementKind::CurrentSource, false, false, false, false, Independent::Current},
        {ElementKind::Capacitor, false, true, true, false, Independent::None},
        {ElementKind::Resistor, false, false, true, true, Independent::None},
        {ElementKind::Diode, false, false, true, false, Independent::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ostrel_netlist::circuit::debug_string(c.kind)));
        const Element e = element(c.kind, "x", {1, 0});
        EXPECT_EQ(fixes_voltage(e), c.fixes_voltage);
        EXPECT_EQ(charge_path(e), c.charge_path);
        EXPECT_EQ(counts_for_dangling(e), c.counts);
        EXPECT_EQ(is_port_load(e), c.port_load);
        EXPECT_EQ(independent(e), c.independent);
    }
}

TEST(Registry, CurrentReadsAsTheFamiliesDeclareThem) {
    using ostrel_expr::Expr;
    // Ground, node 0, is written "0" and other nodes get a prefix, so node 2 reads as "n2".
    const NodeNameFn names = [](std::uint32_t n) { return n == 0 ? std::string("0") : "n" + std::to_string(n); };
    const Expr::Current read{"I", "R1"};

    Element r = element(ElementKind::Resistor, "R1", {1, 2});
    r.params["r"] = 4.0;
    // With r = 4 between nodes 1 and 2 the current becomes V(n1,n2)/4, an expression that needs no
    // current unknown of the device.
    auto as_voltage = current_read(r, read, names);
    ASSERT_TRUE(as_voltage);
    EXPECT_FALSE(as_voltage->referenced);
    EXPECT_EQ(as_voltage->expr,
              ostrel_expr::bin(ostrel_expr::BinaryOp::Div, Expr::voltage("n1", "n2"), Expr::num(4.0)));
    r.model = "rmod";  // a resistor with a model keeps its own current
    EXPECT_FALSE(current_read(r, read, names));

    const Expr::Current sread{"i", "S1"};
    auto vswitch = current_read(element(ElementKind::VSwitch, "S1", {1, 0, 2, 0}), sread, names);
    ASSERT_TRUE(vswitch);
    EXPECT_TRUE(vswitch->referenced);
    // The two switches differ in sign: the VSwitch read is negated, the ISwitch read is not,
    // though both name "S1#i".
    EXPECT_EQ(vswitch->expr, Expr::unary(ostrel_expr::UnaryOp::Neg, Expr::current("i", "S1#i")));
    auto iswitch = current_read(element(ElementKind::ISwitch, "S1", {1, 0}), sread, names);
    ASSERT_TRUE(iswitch);
    EXPECT_EQ(iswitch->expr, Expr::current("i", "S1#i"));

    EXPECT_FALSE(reads_current(element(ElementKind::Capacitor, "C1", {1, 0})));
}

TEST(Registry, LaplaceElementSplitsAroundANewNode) {
    using ostrel_expr::Expr;
    Element b = element(ElementKind::Behavioral, "B1", {1, 0});
    b.exprs.emplace("v", Expr::voltage("in"));
    b.exprs.emplace("laplace", Expr::num(1.0));
    std::vector<std::string> made;
    // Records each requested name and always hands out 9, so a 9 in a node list below marks the
    // new node.
    const NewNodeFn new_node = [&](std::string name) {
        made.push_back(std::move(name));
        return static_cast<std::uint32_t>(9);
    };
    ASSERT_TRUE(expands(b));
    auto split = expand(b, new_node);
    ASSERT_TRUE(split);
    // The first check is for success, this one for an expansion being present; both must hold
    // before the double dereference.
    ASSERT_TRUE(*split);
    EXPECT_EQ(made, std::vector<std::string>{"B1#lap"});
    const Expansion& x = **split;
    EXPECT_EQ(x.element.kind, ElementKind::Vcvs);
    // The output pair 1, 0 is kept from the source, and the new node against ground follows as the
    // second pair.
    EXPECT_EQ(x.element.nodes, (std::vector<std::uint32_t>{1, 0, 9, 0}));
    EXPECT_EQ(x.element.exprs.count("laplace"), 1u);
    ASSERT_EQ(x.added.size(), 1u);
    EXPECT_EQ(x.added[0].name, "B1#lapin");
    EXPECT_EQ(x.added[0].nodes, (std::vector<std::uint32_t>{9, 0}));

    // Without V= or I= the split fails and makes no node.
    Element bare = element(ElementKind::Behavioral, "B2", {1, 0});
    bare.exprs.emplace("laplace", Expr::num(1.0));
    auto refused = expand(bare, new_node);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("Laplace= needs V= or I="), std::string::npos);
    // The callback is the same as before, so the count stays at 1 from the first split.
    EXPECT_EQ(made.size(), 1u);

    // A behavioural source without a transfer stays whole.
    Element plain = element(ElementKind::Behavioral, "B3", {1, 0});
    plain.exprs.emplace("v", Expr::num(1.0));
    auto kept = expand(plain, new_node);
    ASSERT_TRUE(kept);
    // Success with an empty result means there was nothing to split, which differs from the
    // refusal above.
    EXPECT_FALSE(*kept);
}

}  // namespace
