/*
 * Checks how an engine is built from a flat circuit and how its operating point is solved, through
 * the texts of its errors and warnings and the numbers left in its iterate. Most tests take
 * netlist text through elab, build an engine with test device groups or with the registered ones,
 * run op and read iterate.x at the index node finds. Nodes come first in that vector, with ground
 * at index 0, and branch currents follow. An engine keeps its iterate, overrides and loaded matrix
 * between calls, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/output.hpp"
#include "test_groups.hpp"

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::FlatCircuit;

namespace {

// Puts a title line before the body, since a SPICE netlist's first line is its title and the
// body's first element would otherwise be lost. A failed elaboration is recorded without stopping
// the test, because gtest's ASSERT macros need a void function; the caller then goes on with an
// empty circuit.
FlatCircuit elab(std::string_view body) {
    const std::string text = "* test\n" + std::string(body);
    auto netlist = ostrel_netlist::parser::parse_str(text, "test.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, [] {
        ostrel_netlist::elab::ElabOptions o;
        o.cards = &ostrel_sim::devices::card_schema();
        return o;
    }());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? r->circuits.front() : FlatCircuit{};
}

// Uses the test device groups and empty hooks, so a circuit with .ic or .nodeset holds is refused
// here and needs build_full. Some callers pass a temporary circuit and keep using the engine, so
// the engine must not refer back to c after the build.
ostrel::Expected<std::unique_ptr<engine::Engine>, SimError> build(const FlatCircuit& c) {
    return engine::build_engine(c, core_test::test_families(), engine::SpecialHooks{});
}

// The position in node_names is also the index into iterate.x. An unknown name fails the test but
// still returns 0, which is ground, so the caller's next index stays in range.
std::size_t node(const FlatCircuit& c, std::string_view name) {
    for (std::size_t i = 0; i < c.node_names.size(); ++i)
        if (c.node_names[i] == name) return i;
    ADD_FAILURE() << "no node " << name;
    return 0;
}

// Makes an element without the parser, for circuits that netlist text could not express or that
// the parser might reject. Resistors and diodes carry the value as parameter "r"; other kinds get
// a DC source of that value.
Element el(ElementKind kind, std::string name, std::vector<std::uint32_t> nodes, double value) {
    Element e;
    e.kind = kind;
    e.name = std::move(name);
    e.nodes = std::move(nodes);
    if (kind == ElementKind::Resistor || kind == ElementKind::Diode)
        e.params["r"] = value;
    else
        e.source = ostrel_netlist::circuit::SourceSpec{ostrel_netlist::circuit::SourceSpec::Dc{value}};
    return e;
}

}  // namespace

TEST(Engine, DividerOperatingPoint) {
    const FlatCircuit c = elab("V1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n");
    auto e = build(c);
    ASSERT_TRUE(e) << e.error().message();
    auto& eng = **e;
    EXPECT_EQ(eng.n_unknowns(), 4u);  // ground, 1, 2, I(V1)
    auto m = eng.op(true);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(*m, engine::OpMethod::DirectNewton);
    EXPECT_NEAR(eng.iterate.x[node(c, "2")], 5.0, 1e-9);
    const auto br = eng.branch_of("V1");
    ASSERT_TRUE(br);
    // 10 V over 2k is 5 mA. The branch current counts as positive into the source's plus terminal,
    // so a source that delivers power shows a negative current.
    EXPECT_NEAR(eng.iterate.x[*br], -5e-3, 1e-12);
    EXPECT_TRUE(eng.warnings.empty());
    // A linear circuit converges on the second iteration.
    eng.iterate.x.assign(eng.iterate.x.size(), 0.0);
    // The return value is the number of iterations: the first lands on the solution from zero, the
    // second sees that nothing moved.
    auto it = eng.newton(eng.dc_ctl(false));
    ASSERT_TRUE(it);
    EXPECT_EQ(*it, 2u);
}

// After a linear solve the matrix already stands for the final x, which loaded_at_solution reports
// so that a further load can be spared. The test then breaks each condition for that in turn: the
// controls, the solution and the last load.
TEST(Engine, LinearNewtonEndsLoadedAtItsSolution) {
    const FlatCircuit c = elab("V1 1 0 10\nR1 1 2 1k\nR2 2 0 3k\n.op\n");
    auto e = build(c);
    ASSERT_TRUE(e) << e.error().message();
    auto& eng = **e;
    const auto ctl = eng.dc_ctl(false);
    eng.iterate.x.assign(eng.iterate.x.size(), 0.0);
    EXPECT_FALSE(eng.loaded_at_solution(ctl));
    auto it = eng.newton(ctl);
    ASSERT_TRUE(it);
    EXPECT_EQ(*it, 2u);  // the confirming iteration still counts
    // 10 V * 3k / 4k = 7.5 V.
    EXPECT_DOUBLE_EQ(eng.iterate.x[node(c, "2")], 7.5);
    EXPECT_TRUE(eng.loaded_at_solution(ctl));
    // A different gmin would stamp a different matrix, so the loaded one does not count for these
    // controls even though x is unchanged.
    auto other = ctl;
    other.gmin = 1e-12;
    EXPECT_FALSE(eng.loaded_at_solution(other));
    // Any change of the solution or a further load ends it.
    const auto x = eng.iterate.x;
    eng.iterate.x[node(c, "2")] += 1e-9;
    EXPECT_FALSE(eng.loaded_at_solution(ctl));
    // Putting the exact old values back makes the answer true again, so it must come from
    // comparing x and not from a flag that the first change clears.
    eng.iterate.x = x;
    EXPECT_TRUE(eng.loaded_at_solution(ctl));
    eng.load(ctl, true);
    EXPECT_FALSE(eng.loaded_at_solution(ctl));
}

TEST(Engine, ConvergenceIsTestedOnEveryUnknown) {
    // Seven nodes (pairs and an odd one out) and a branch current.
    auto e = build(elab("V1 1 0 1\nR1 1 2 1k\nR2 2 3 1k\nR3 3 4 1k\nR4 4 5 1k\nR5 5 6 1k\nR6 6 7 1k\nR7 7 0 1k\n.op\n"));
    ASSERT_TRUE(e);
    auto& eng = **e;
    ASSERT_TRUE(eng.op(false));
    auto& it = eng.iterate;
    const std::size_t n = it.x.size();
    ASSERT_EQ(eng.unknowns.n_nodes, 8u);
    ASSERT_EQ(n, 9u);
    // With every magnitude at 1 the allowed move of a node is simply reltol * 1 + vntol. Ground
    // stays at 0.
    it.x.assign(n, 1.0);
    it.x[0] = 0.0;
    // Copies x into x_new and moves a single unknown, so a failed test of convergence can only be
    // due to unknown i.
    auto moved = [&](std::size_t i, double to) {
        it.x_new = it.x;
        it.x_new[i] = to;
        return eng.converged();
    };
    EXPECT_TRUE(moved(1, 1.0));
    const double tol = eng.settings.params.reltol + eng.settings.params.vntol;
    // Node 0 is ground and is left out; index 8 is the branch current, which is tested after the
    // loop. Half a tolerance must pass, and one and a half must fail in both directions.
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_TRUE(moved(i, 1.0 + 0.5 * tol)) << "node " << i;
        EXPECT_FALSE(moved(i, 1.0 + 1.5 * tol)) << "node " << i;
        EXPECT_FALSE(moved(i, 1.0 - 1.5 * tol)) << "node " << i;
        // Each ordered comparison with NaN is false, so a test written as "difference greater than
        // tolerance" would let it pass as converged.
        EXPECT_FALSE(moved(i, std::nan(""))) << "node " << i;
        // A NaN before counts as the magnitude after, and still misses.
        it.x[i] = std::nan("");
        EXPECT_FALSE(moved(i, 1.0)) << "node " << i;
        // Without this the NaN would stay in x and make the checks of the following nodes fail.
        it.x[i] = 1.0;
    }
    // Uses half of the relative part alone, so the check does not depend on the absolute tolerance
    // for currents.
    EXPECT_TRUE(moved(8, 1.0 + 0.5 * eng.settings.params.reltol));
    EXPECT_FALSE(moved(8, 1.1));
    EXPECT_FALSE(moved(8, std::nan("")));
}

// Two ideal sources across the same nodes leave the matrix without a unique solution. The build
// must find this itself and name both sources, the later one first, rather than leave it to a
// singular matrix in op.
TEST(Engine, ParallelVoltageSourcesAreASetupError) {
    auto e = build(elab("V1 1 0 1\nV2 1 0 2\nR1 1 0 1k\n.op\n"));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind(), SimError::Kind::Setup);
    EXPECT_EQ(e.error().message(),
              "setup error: Voltage source V2 and voltage source V1 are paralleled making an over-defined circuit "
              "matrix. You will need to correct the circuit or add some series resistance.");
}

// The source drives 1 mA from ground into n1, which has no other element. The build warns but
// succeeds, and the solve works because a tiny conductance to ground gives the node an equation.
TEST(Engine, NodeFedOnlyByCurrentSourceIsReportedAndSolved) {
    const FlatCircuit c = elab("V1 1 0 1\nR1 1 0 1k\nI1 0 n1 1m\n.op\n");
    auto e = build(c);
    ASSERT_TRUE(e) << e.error().message();
    auto& eng = **e;
    // Stops the test here if there is no warning, since front() on an empty vector is undefined.
    ASSERT_FALSE(eng.warnings.empty());
    EXPECT_EQ(eng.warnings.front(), "Node n1 is floating and connected to current source I1");
    ASSERT_TRUE(eng.op(true));
    // The leak conductance (gfloat, 1e-12 S) carries the whole 1 mA.
    EXPECT_NEAR(eng.iterate.x[node(c, "n1")], 1e-3 / 1e-12, 1.0);
}

// Sets the three fallback settings to zero so that op has only direct Newton left, and expects the
// error text to list the whole chain all the same.
TEST(Engine, NonConvergenceWithEveryFallbackOff) {
    FlatCircuit c;
    c.node_names = {"0", "a"};
    // The source pins the only free node at 1 V, so the iterate settles even though the solve is
    // reported as failed.
    c.elements = {el(ElementKind::VoltageSource, "v1", {1, 0}, 1.0), el(ElementKind::Diode, "d1", {1, 0}, 1e3)};
    c.options.make().gminsteps = 0;
    c.options.make().srcsteps = 0;
    c.options.make().ptrantau = 0;
    auto e = build(c);
    ASSERT_TRUE(e) << e.error().message();
    auto m = (*e)->op(true);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(),
              "operating point: failed to converge (direct Newton, gmin stepping, source stepping and "
              "pseudo-transient all failed)");
    EXPECT_EQ((*e)->iterate.worst_node, std::nullopt);  // the solution no longer moved
}

// The same kind of floating node as in the current source test, but with the topology check off.
// Nothing then adds a conductance at the node, its matrix row stays empty, and the error appears
// only in op, with the node's name in place of a matrix index.
TEST(Engine, SingularCircuitNamesItsNode) {
    FlatCircuit c = elab("V1 1 0 1\nR1 1 0 1k\nI1 0 lost 1m\n.options topologycheck=0\n.op\n");
    c.options.make().topologycheck = false;
    auto e = build(c);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_TRUE((*e)->system.islands.empty());  // no capacitor leak ties it anywhere
    auto m = (*e)->op(true);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), "singular matrix: check node lost");
}

TEST(Engine, UnbuiltFamilyIsUnsupported) {
    FlatCircuit c;
    // Elements refer to nodes by their index in this list: 0 is ground and 1 is node a.
    c.node_names = {"0", "a"};
    c.elements = {el(ElementKind::Resistor, "r1", {1, 0}, 1.0)};
    ostrel_netlist::circuit::Model soi;
    soi.name = "soi";
    soi.kind = "nmos";
    // Level 9 on an nmos card is what sends m1 to the BSIM-SOI group.
    soi.params["level"] = 9;
    c.models.make()["soi"] = soi;
    Element q;
    q.kind = ElementKind::Mosfet;
    q.name = "m1";
    q.nodes = {1, 1, 0, 0};
    q.model = "soi";
    c.elements.push_back(q);
    // A table without the family's group stands for a build that lacks it.
    auto table = core_test::test_families();
    // Only this copy of the table changes. A null make marks the group as absent, and the build
    // must answer with an error that names the element instead of calling through the pointer.
    table[static_cast<std::size_t>(engine::Family::BsimSoi)].make = nullptr;
    auto e = engine::build_engine(c, table, engine::SpecialHooks{});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind(), SimError::Kind::Unsupported);
    EXPECT_EQ(e.error().message(), "unsupported: m1: BSIM-SOI MOSFETs are not simulated yet");
}

TEST(Engine, ElementChecks) {
    struct Case {
        Element e;
        std::string text;
    };
    // Has no model, which is why the expected text shows nothing between the backquotes.
    Element z;
    z.kind = ElementKind::Mesfet;
    z.name = "z1";
    z.nodes = {1, 0, 0};
    Element a;
    a.kind = ElementKind::Special;
    a.name = "a1";
    // Seven nodes, one fewer than this kind of element needs.
    a.nodes = {1, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {el(ElementKind::Resistor, "r9", {1, 2}, 1.0), "setup error: r9: node index 2 out of range"},
        {el(ElementKind::Resistor, "r8", {1}, 1.0), "setup error: r8: expected 2 nodes, got 1"},
        {z, "unsupported: z1: Z element with model type ``"},
        {a, "setup error: a1: expected 8 nodes, got 7"},
    };
    // Each faulty element gets a circuit of its own, so an error in one case cannot hide another.
    // That circuit has two nodes, which makes 2 the first index out of range.
    for (const auto& cs : cases) {
        FlatCircuit c;
        c.node_names = {"0", "a"};
        c.elements = {cs.e};
        auto e = build(c);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().message(), cs.text);
    }
}

// Calls route directly, without building an engine. The model m is changed step by step and
// carries its kind and level forward, so the order of the checks matters.
TEST(Engine, RoutingByModel) {
    using engine::Family;
    ostrel_netlist::circuit::Model m;
    auto fam = [&](ElementKind k, const ostrel_netlist::circuit::Model* model) {
        Element e;
        e.kind = k;
        e.name = "x";
        e.nodes = {1, 0, 0, 0};
        auto r = engine::route(e, model, 2);
        EXPECT_TRUE(r && *r);
        // Fra is expected by none of the checks below, so a failed route also fails the comparison
        // instead of dereferencing an empty result.
        return (r && *r) ? (*r)->family : Family::Fra;
    };
    EXPECT_EQ(fam(ElementKind::Mosfet, nullptr), Family::Mos);
    m.kind = "nmos";
    m.params["level"] = 49;
    EXPECT_EQ(fam(ElementKind::Mosfet, &m), Family::Bsim3);
    m.params["level"] = 54;
    EXPECT_EQ(fam(ElementKind::Mosfet, &m), Family::Bsim4);
    // A fractional level is not cut down to 49: it matches neither BSIM group and falls back to
    // the general MOS group.
    m.params["level"] = 49.5;
    EXPECT_EQ(fam(ElementKind::Mosfet, &m), Family::Mos);
    // The level is still 49.5 here, so the kind alone decides.
    m.kind = "VDMOS";
    EXPECT_EQ(fam(ElementKind::Mosfet, &m), Family::Vdmos);
    m.kind = "npn";
    // For bipolar models a fractional level can be meaningful: 4.4 selects VBIC and does not fall
    // back.
    m.params["level"] = 4.4;
    EXPECT_EQ(fam(ElementKind::Bjt, &m), Family::Vbic);
    m.params["level"] = 504;
    EXPECT_EQ(fam(ElementKind::Bjt, &m), Family::Mextram);
    m.kind = "NMF";
    m.params["level"] = 1;
    EXPECT_EQ(fam(ElementKind::Mesfet, &m), Family::Mesfet);
    // A resistor valued by an expression goes to the behavioural group under "r".
    Element r;
    r.kind = ElementKind::Resistor;
    r.name = "r1";
    r.nodes = {1, 0};
    r.exprs.emplace("value", ostrel_expr::Expr::num(5));
    auto routed = engine::route(r, nullptr, 2);
    ASSERT_TRUE(routed && *routed);
    EXPECT_EQ((*routed)->family, Family::Behavioral);
    // The element passed in is const, so route hands back a rewritten copy in which the expression
    // given as "value" is stored as "r".
    ASSERT_TRUE((*routed)->changed);
    EXPECT_EQ((*routed)->changed->exprs.count("r"), 1u);
}

// With its only source at 0 V the zero vector already solves the circuit, and op reports that it
// found the answer by inspection instead of by a Newton solve.
TEST(Engine, InspectionWhenEverythingIsZero) {
    auto e = build(elab("V1 1 0 0\nR1 1 0 1k\n.op\n"));
    ASSERT_TRUE(e);
    auto m = (*e)->op(true);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, engine::OpMethod::Inspection);
}

// These queries collect an answer from the device groups. A DC source and a resistor set no
// breakpoint and no step limit, and infinity is the answer that leaves a minimum over several
// groups unchanged.
TEST(Engine, GroupFanOuts) {
    auto e = build(elab("V1 1 0 3\nR1 1 0 1k\n.op\n"));
    ASSERT_TRUE(e);
    auto& eng = **e;
    EXPECT_EQ(eng.dc_value_of("v1"), 3.0);
    EXPECT_EQ(eng.dc_value_of("nope"), std::nullopt);
    EXPECT_TRUE(std::isinf(eng.next_breakpoint(0.0)));
    EXPECT_TRUE(std::isinf(eng.trip_plan(1, 1)));
    const auto t = eng.trunc(ctx::Integ::make(1, false, 1e-6, 1e-6), 0.0, 0.0, eng.iterate.x);
    EXPECT_TRUE(std::isinf(t.step));
    // An index one past the last unknown has no name, so it is written as its number after "#"
    // instead of reading beyond the list.
    EXPECT_EQ(eng.singular_name(eng.n_unknowns()), "#" + std::to_string(eng.n_unknowns()));
    // Source names are found whatever their case. A node name such as "1" is not a branch and
    // gives nothing.
    EXPECT_EQ(eng.branch_of("V1"), eng.branch_of("v1"));
    EXPECT_EQ(eng.branch_of("1"), std::nullopt);
}

namespace {

// Adds the test hooks that build leaves empty; tests with .ic or .nodeset holds need them.
ostrel::Expected<std::unique_ptr<engine::Engine>, SimError> build_full(const FlatCircuit& c) {
    return engine::build_engine(c, core_test::test_families(), core_test::test_special());
}

}  // namespace

// op tries its strategies in a fixed order and reports the one that succeeded. Each case switches
// off those before the one it wants, so a changed order or an ignored option shows up as a
// different method.
TEST(OpChain, EachStrategyAloneSolvesALinearCircuit) {
    struct Case {
        const char* options;
        engine::OpMethod method;
    };
    const Case cases[] = {
        {"", engine::OpMethod::DirectNewton},
        {".options noopiter\n", engine::OpMethod::GminStepping},
        {".options noopiter gminsteps=0\n", engine::OpMethod::SourceStepping},
        {".options noopiter gminsteps=0 srcsteps=0\n", engine::OpMethod::PseudoTransient},
    };
    for (const auto& cs : cases) {
        const FlatCircuit c = elab(std::string("V1 1 0 10\nR1 1 2 1k\nR2 2 0 3k\nI1 0 2 1m\n") + cs.options + ".op\n");
        auto e = build(c);
        ASSERT_TRUE(e);
        auto m = (*e)->op(true);
        ASSERT_TRUE(m) << cs.options << m.error().message();
        EXPECT_EQ(*m, cs.method) << cs.options;
        // The divider gives 10 * 3k / 4k = 7.5 V, and 1 mA into 1k parallel to 3k, which is 750
        // ohms, adds 0.75 V.
        EXPECT_NEAR((*e)->iterate.x[node(c, "2")], 7.5 + 0.75, 1e-6) << cs.options;
    }
    // noopiter with stepping and pseudo-transient off fails even a linear circuit.
    auto e = build(elab("V1 1 0 10\nR1 1 0 1k\n.options noopiter gminsteps=0 srcsteps=0 ptrantau=0\n.op\n"));
    // The build does not object to options that leave no strategy; the failure comes from op.
    ASSERT_TRUE(e);
    auto m = (*e)->op(true);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), SimError::Kind::NoConvergence);
}

TEST(OpChain, IcHoldsAndNodesets) {
    // .ic holds the node while the operating point is solved with use_ic.
    FlatCircuit c = elab("V1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n");
    using IC = ostrel_netlist::circuit::InitialCondition;
    c.ics.push_back(IC::of(IC::Node{static_cast<std::uint32_t>(node(c, "2")), 2.0}));
    c.nodesets.emplace_back(static_cast<std::uint32_t>(node(c, "2")), 7.0);
    auto e = build_full(c);
    ASSERT_TRUE(e) << e.error().message();
    // The cast is valid only because build_full installs the test hooks, which supply this type.
    auto& holds = static_cast<core_test::TestHolds&>(*(*e)->ichold);
    ASSERT_EQ(holds.holds.size(), 1u);  // .ic wins over .nodeset on the same node
    EXPECT_FALSE(holds.holds[0].nodeset);
    ASSERT_TRUE((*e)->op(true));
    // The divider alone would give 5 V, so 2 V can only come from the hold.
    EXPECT_NEAR((*e)->iterate.x[node(c, "2")], 2.0, 1e-2);
    // Solves again on the same engine without the initial conditions: the hold must be released
    // and leave nothing behind in the matrix.
    ASSERT_TRUE((*e)->op(false));
    EXPECT_NEAR((*e)->iterate.x[node(c, "2")], 5.0, 1e-9);

    // A nodeset starts the solve and then lets go.
    FlatCircuit n = elab("V1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n");
    n.nodesets.emplace_back(static_cast<std::uint32_t>(node(n, "2")), 7.0);
    auto en = build_full(n);
    ASSERT_TRUE(en);
    auto m = (*en)->op(false);
    ASSERT_TRUE(m);
    // The start at 7 V must not show in the result, which is the divider's own 5 V.
    EXPECT_NEAR((*en)->iterate.x[node(n, "2")], 5.0, 1e-9);
    EXPECT_FALSE(static_cast<core_test::TestHolds&>(*(*en)->ichold).nodeset_on);

    // Without a hold group, holds are refused rather than ignored.
    auto refused = build(c);
    // The circuit c still carries its .ic. Dropping it silently would give 5 V where the user
    // asked for 2 V.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), SimError::Kind::Unsupported);
}

TEST(OpChain, LeakIslandsAreShiftedToBalance) {
    // Nodes a and b float together; capacitor leaks tie a to 1 V and b to ground.
    FlatCircuit c = elab("V1 1 0 1\nR1 1 0 1k\nR2 a b 1k\nC1 1 a 1p\nC2 b 0 1p\n.options topologycheck=0\n.op\n");
    c.options.make().topologycheck = false;
    for (auto& e : c.elements)
        if (e.kind == ElementKind::Capacitor) e.params["leak"] = 1e-9;
    auto e = build_full(c);
    ASSERT_TRUE(e) << e.error().message();
    ASSERT_EQ((*e)->system.islands.size(), 1u);
    // One coupling for each of the two capacitors.
    EXPECT_EQ((*e)->system.islands[0].couplings.size(), 2u);
    ASSERT_TRUE((*e)->op(true));
    // Equal leaks balance where (1 - v) * 1e-9 = v * 1e-9, at v = 0.5. Leaks stamped as plain
    // conductances would send about 0.5 nA through R2 and put a and b 0.25 uV off, well outside
    // this tolerance, so the island must be moved as a whole.
    EXPECT_NEAR((*e)->iterate.x[node(c, "a")], 0.5, 1e-9);
    EXPECT_NEAR((*e)->iterate.x[node(c, "b")], 0.5, 1e-9);
    // Any element with an expression parameter disables the islands.
    c.elements[0].exprs.emplace("x", ostrel_expr::Expr::num(1));
    auto no = build_full(c);
    ASSERT_TRUE(no);
    EXPECT_TRUE((*no)->system.islands.empty());
}

// Loads the small-signal matrix of a circuit with an .ic and looks at the slots of its hold, which
// must not tie the node there. No operating point is solved first.
TEST(Engine, SmallSignalLoadOpensHolds) {
    FlatCircuit c = elab("V1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n");
    using IC = ostrel_netlist::circuit::InitialCondition;
    c.ics.push_back(IC::of(IC::Node{static_cast<std::uint32_t>(node(c, "2")), 2.0}));
    auto e = build_full(c);
    ASSERT_TRUE(e);
    auto& eng = **e;
    // The complex buffers take their sizes from the engine: one value for each matrix slot of the
    // real system and one right-hand side entry for each unknown.
    std::vector<std::complex<double>> vals(eng.system.values.size()), rhs(eng.n_unknowns());
    eng.load_ac(vals, rhs, 1.0);
    const auto& h = static_cast<core_test::TestHolds&>(*eng.ichold).holds[0];
    EXPECT_EQ(vals[h.s[2]], std::complex<double>(1.0, 0.0));
    EXPECT_EQ(vals[h.s[0]], std::complex<double>(0.0, 0.0));
    EXPECT_EQ(vals[0], std::complex<double>(0.0, 0.0));
}

// The same checks through the registered families.
TEST(EngineRegistered, DoneWhenCircuits) {
    const FlatCircuit c = elab("V1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n");
    // Engine::make takes the circuit without a table of groups, so these checks run the real
    // device code.
    auto e = engine::Engine::make(c);
    ASSERT_TRUE(e) << e.error().message();
    auto m = (*e)->op(true);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_NEAR((*e)->iterate.x[node(c, "2")], 5.0, 1e-9);

    auto par = engine::Engine::make(elab("V1 1 0 1\nV2 1 0 2\nR1 1 0 1k\n.op\n"));
    ASSERT_FALSE(par);
    EXPECT_NE(par.error().message().find("Voltage source V2 and voltage source V1 are paralleled"), std::string::npos);

    auto fl = engine::Engine::make(elab("V1 1 0 1\nR1 1 0 1k\nI1 0 n1 1m\n.op\n"));
    ASSERT_TRUE(fl) << fl.error().message();
    ASSERT_FALSE((*fl)->warnings.empty());
    EXPECT_EQ((*fl)->warnings.front(), "Node n1 is floating and connected to current source I1");

    FlatCircuit s = elab("V1 1 0 1\nR1 1 0 1k\nI1 0 lost 1m\n.op\n");
    // This netlist has no .options line, so the field alone switches the check off.
    s.options.make().topologycheck = false;
    auto sg = engine::Engine::make(s);
    ASSERT_TRUE(sg) << sg.error().message();
    auto sm = (*sg)->op(true);
    ASSERT_FALSE(sm);
    EXPECT_EQ(sm.error().message(), "singular matrix: check node lost");
}

// Currents into subcircuit pins are measured by a zero-volt branch in series with the pin, which
// needs a node of its own inside the subcircuit.
TEST(EngineRegistered, PinCurrentsGetAnAmmeterOnANewInnerNode) {
    const FlatCircuit c = elab("V1 1 0 1\nX1 1 0 sub\n.subckt sub a b\nR1 a b 1k\n.ends\n.op\n");
    auto e = engine::Engine::make(c);
    ASSERT_TRUE(e) << e.error().message();
    auto& eng = **e;
    const auto at = std::find(eng.unknowns.names.begin(), eng.unknowns.names.end(), "x1:a");
    ASSERT_NE(at, eng.unknowns.names.end());
    // Extra nodes go after all nodes of the circuit. Indices from the flat circuit, such as those
    // node returns, therefore stay valid in iterate.x.
    EXPECT_EQ(static_cast<std::size_t>(at - eng.unknowns.names.begin()), c.node_names.size());  // first extra node
    ASSERT_TRUE(eng.op(true));
    // The ammeter drops no voltage, so the inner node sits at V1's 1 V.
    EXPECT_NEAR(eng.iterate.x[static_cast<std::size_t>(at - eng.unknowns.names.begin())], 1.0, 1e-9);
    // A .save list without Ix patterns keeps no pin currents, so no extra node.
    FlatCircuit saved = c;
    saved.saves = {"V(1)"};
    auto s = engine::Engine::make(saved);
    ASSERT_TRUE(s);
    EXPECT_EQ(std::find((*s)->unknowns.names.begin(), (*s)->unknowns.names.end(), "x1:a"), (*s)->unknowns.names.end());
}

// Loads start from the sum of the resistors' stamps made once; a new
// temperature must give the stamps a fresh engine at that temperature has.
TEST(EngineRegistered, ResistorStampsFollowTheTemperature) {
    FlatCircuit c = elab("V1 1 0 10\nR1 1 2 1k tc1=0.01\nR2 2 0 1k\nC1 2 0 1n\n.op\n");
    auto e = engine::Engine::make(c);
    ASSERT_TRUE(e) << e.error().message();
    auto& eng = **e;
    ASSERT_TRUE(eng.op(true));
    EXPECT_NEAR(eng.iterate.x[node(c, "2")], 5.0, 1e-9);
    ASSERT_TRUE(eng.set_temp(127.0));
    ASSERT_TRUE(eng.op(true));
    // From 27 to 127 degrees tc1 gives a factor of 1 + 0.01 * 100 = 2, so R1 is 2k and node 2 is
    // at 10 * 1k / 3k. Stamps kept from the first solve would still give 5 V.
    EXPECT_NEAR(eng.iterate.x[node(c, "2")], 10.0 / 3.0, 1e-9);

    c.temp = 127.0;
    auto fresh = engine::Engine::make(c);
    ASSERT_TRUE(fresh) << fresh.error().message();
    ASSERT_TRUE((*fresh)->op(true));
    // Both engines are loaded with the same controls, so a difference can only come from the
    // stamps.
    const engine::NewtonCtl ctl = eng.dc_ctl(true);
    eng.load(ctl, true);
    (*fresh)->load(ctl, true);
    // Compares doubles for exact equality, so the kept sum must be formed by the same arithmetic
    // as a fresh one.
    EXPECT_EQ(eng.system.values, (*fresh)->system.values);
    EXPECT_EQ(eng.system.rhs, (*fresh)->system.rhs);
}

// Loads refresh only the slots later groups or the engine itself change; a
// swept source, a gmin and a new x must leave what a fresh engine loads.
TEST(EngineRegistered, LoadsKeepingTheConstantStampsMatchAFreshEngine) {
    FlatCircuit c = elab("V1 1 0 1\nR1 1 2 1k\nR2 2 3 2k\nR3 3 0 3k\nD1 2 0 dm\n.model dm D(is=1e-14)\n.op\n");
    auto e = engine::Engine::make(c);
    ASSERT_TRUE(e) << e.error().message();
    auto& eng = **e;
    // Leaves the engine with stamps made for 1 V and its own solution, which the following loads
    // must replace completely.
    ASSERT_TRUE(eng.op(false));
    ASSERT_TRUE(eng.set_dc_override("V1", 3.0));
    engine::NewtonCtl ctl = eng.dc_ctl(false);
    // Loads once with a large gmin and then with none: whatever the first load added to the matrix
    // must be gone after the second.
    ctl.gmin = 1e-3;
    eng.load(ctl, false);
    ctl.gmin = 0.0;
    // Moves the diode's voltage, so its conductance and current have to be computed again.
    eng.iterate.x[node(c, "2")] = 0.61;
    eng.load(ctl, false);

    // This engine gets the same override, iterate and controls but has never loaded before, so
    // only the history differs.
    auto fresh = engine::Engine::make(c);
    ASSERT_TRUE(fresh) << fresh.error().message();
    ASSERT_TRUE((*fresh)->set_dc_override("V1", 3.0));
    (*fresh)->iterate.x = eng.iterate.x;
    (*fresh)->load(ctl, false);
    EXPECT_EQ(eng.system.values, (*fresh)->system.values);
    EXPECT_EQ(eng.system.rhs, (*fresh)->system.rhs);
}

// A plan of every output lives as long as the run: each of its lists takes
// the room of its outputs, not the next power of two.
TEST(Engine, APlanOfEveryOutputTakesNoSpareRoom) {
    std::string body = "V1 n0 0 1\n";
    for (int i = 1; i <= 40; ++i)
        body += "R" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" + std::to_string(i) + " 10\n";
    body += ".op\n.end\n";
    const auto c = elab(body);
    auto eng = build(c);
    ASSERT_TRUE(eng.has_value()) << eng.error().message();
    const auto plan = output::OutPlan::make(**eng, c.saves);
    // The 40 resistors join 41 nodes. A list of that length grown by doubling would have room for
    // 64, so spare room would show below.
    ASSERT_GT(plan.keep.size(), 40u);
    EXPECT_EQ(plan.keep.capacity(), plan.keep.size());
    EXPECT_EQ(plan.variables.capacity(), plan.variables.size());
}
