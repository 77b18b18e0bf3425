/*
 * Checks the linear device groups against values worked out by hand. Some tests add hand-made
 * elements straight to a group and read back its stored items; others send netlist text through
 * elab and then build or solved, and compare node voltages and branch currents. For inductors,
 * finish follows the add calls and settles the couplings. Tests that need matrix slots pass the
 * group through Alloc first, and the transient tests step a built engine with euler_steps.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "controlled/controlled.hpp"
#include "ichold/ichold.hpp"
#include "passive/passive_lc.hpp"
#include "shunt/shunt.hpp"
#include "common/linear_fixture.hpp"

using namespace linear_test;
using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;

namespace {

// Makes an element without the parser, so a test can give parameters and nodes directly, including
// incomplete ones that should be refused. Nodes are plain indices, with 0 as ground.
Element make(ElementKind kind, std::string name, std::vector<std::uint32_t> nodes,
             std::map<std::string, double> params) {
    Element e;
    e.kind = kind;
    e.name = std::move(name);
    e.nodes = std::move(nodes);
    e.params = std::move(params);
    return e;
}

// A coupling has no nodes of its own: the inductor names go into texts and the coefficient into
// the parameter k.
Element coupling(std::string name, std::vector<std::string> inductors, double k) {
    Element e = make(ElementKind::MutualInductance, std::move(name), {}, {{"k", k}});
    e.texts = std::move(inductors);
    return e;
}

// Returns the message of a build that is expected to fail. EXPECT is used because ASSERT cannot
// leave a function that returns a value; if the build succeeds, the empty string makes the
// caller's comparison fail too.
std::string setup_error(const std::string& body) {
    auto e = build(elab(body));
    EXPECT_FALSE(e) << "built: " << body;
    return e ? std::string() : e.error().message();
}

}  // namespace

TEST(Capacitor, VoltageCoefficientsNeverGiveNegativeCapacitance) {
    // g(x) = 1 - 0.5 x has its root at 2: beyond it the charge stays put.
    auto [q, c] = devices::passive::unit_charge(-0.5, 0.0, 3.0);
    // The charge is the integral of g from 0 to the root: 2 - 0.25 * 4 = 1. Past the root the
    // capacitance is 0.
    EXPECT_DOUBLE_EQ(q, 1.0);
    EXPECT_DOUBLE_EQ(c, 0.0);
    std::tie(q, c) = devices::passive::unit_charge(-0.5, 0.0, -3.0);
    // On the negative side g stays positive, so nothing is clipped: -3 - 0.25 * 9 = -5.25, and
    // g(-3) = 1 + 1.5 = 2.5.
    EXPECT_DOUBLE_EQ(q, -5.25);
    EXPECT_DOUBLE_EQ(c, 2.5);
    // Two roots (1 and 3) between 0 and v: continuous across both.
    const double a1 = -4.0 / 3.0, a2 = 1.0 / 3.0;
    // f is the unclipped integral of g = (x - 1)(x - 3) / 3, which is negative between 1 and 3.
    // That stretch must add no charge.
    auto f = [&](double x) { return x * (1 + a1 * x / 2 + a2 * x * x / 3); };
    // Just past the second root the charge is still f(1) = 4/9; a jump here would show that the
    // flat stretch was counted.
    EXPECT_NEAR(devices::passive::unit_charge(a1, a2, 3.0 + 1e-9).first, f(1.0), 1e-8);
    // From 3 on the charge grows again by f(4) - f(3) = 4/9, making 8/9 in all.
    EXPECT_NEAR(devices::passive::unit_charge(a1, a2, 4.0).first, f(1.0) + f(4.0) - f(3.0), 1e-12);
}

TEST(Capacitor, ParametersAndLeak) {
    devices::passive::CapacitorGroup g;
    ctx::SimParams env;
    env.gmin = 1e-12;
    env.gfarad = 1e-12;
    ASSERT_TRUE(g.add(make(ElementKind::Capacitor, "c1", {1, 0}, {{"c", 1e-6}}), nullptr, env));
    // An rpar of 0 is given here to tell it apart from an absent one, which gets the default leak.
    ASSERT_TRUE(g.add(make(ElementKind::Capacitor, "c2", {1, 0}, {{"c", 1e-6}, {"rpar", 0}}), nullptr, env));
    ASSERT_TRUE(g.add(make(ElementKind::Capacitor, "c3", {1, 0},
                           {{"c", 1e-6}, {"m", 2}, {"rser", 2}, {"lser", 2e-9}, {"cpar", 1e-15}}),
                      nullptr, env));
    const auto& c = g.items();
    // The default leak scales with the capacitance: 1e-6 * 1e-12 = 1e-18.
    EXPECT_DOUBLE_EQ(c[0].gleak, 1e-18);
    // A given rpar of 0 means no parallel path at all, neither the default leak nor a short.
    EXPECT_EQ(c[1].gleak, 0.0);
    EXPECT_EQ(c[1].gpar, 0.0);
    // With m = 2 the capacitance doubles, while the series resistance and inductance halve.
    EXPECT_DOUBLE_EQ(c[2].c, 2e-6);
    EXPECT_DOUBLE_EQ(c[2].rser, 1.0);
    EXPECT_DOUBLE_EQ(c[2].lser, 1e-9);
    EXPECT_DOUBLE_EQ(c[2].cpar, 2e-12);  // raised to |c| * 1e-6 by the series inductance
    // Only capacitors without series inductance leak in DC.
    const auto leaks = g.dc_leaks();
    // c2 is listed although its leak is 0, so the list goes by how the capacitor is built and not
    // by the leak's value.
    ASSERT_EQ(leaks.size(), 2u);
    EXPECT_EQ(std::get<0>(leaks[1]), "c2");
}

TEST(Capacitor, ModelGeometryAndTemperature) {
    devices::passive::CapacitorGroup g;
    ctx::SimParams env;
    // The card uses tnom, an alternative name for t_measured, so the temperature coefficient
    // counts from 27 degrees.
    ostrel_netlist::circuit::Model m{"cm", "c", {{"cj", 1e-3}, {"cjsw", 1e-9}, {"tc1", 0.01}, {"tnom", 27}}, {}, {}};
    ASSERT_TRUE(g.add(make(ElementKind::Capacitor, "c1", {1, 0}, {{"l", 1e-5}, {"w", 2e-5}}), &m, env));
    // Area times cj plus perimeter times cjsw: 2e-13 + 6e-14 = 2.6e-13 F.
    const double c0 = 1e-3 * 1e-5 * 2e-5 + 2 * 1e-9 * 3e-5;
    EXPECT_DOUBLE_EQ(g.items()[0].c, c0);
    ASSERT_TRUE(g.set_temp(env, 127.0));
    // 127 degrees is 100 above the card's 27, so the factor is 1 + 0.01 * 100 = 2.
    EXPECT_DOUBLE_EQ(g.items()[0].c, c0 * 2.0);
    // With no c on the line and no card to give cj or cjsw, there is nothing to derive a
    // capacitance from.
    devices::passive::CapacitorGroup none;
    auto r = none.add(make(ElementKind::Capacitor, "c9", {1, 0}, {}), nullptr, env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: c9: missing capacitance");
}

// m divides the series parts of a capacitor and the inductance of an inductor, so 0 has no usable
// meaning and add reports it by name.
TEST(Capacitor, ZeroMultiplierIsRefused) {
    ctx::SimParams env;
    devices::passive::CapacitorGroup c;
    auto r = c.add(make(ElementKind::Capacitor, "c1", {1, 0}, {{"c", 1e-6}, {"m", 0}}), nullptr, env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: c1: multiplier m must not be 0");
    devices::passive::InductorGroup l;
    r = l.add(make(ElementKind::Inductor, "l1", {1, 0}, {{"l", 1e-6}, {"m", 0}}), env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: l1: multiplier m must not be 0");
}

TEST(Capacitor, StateSlotsBeyondThirtyTwoBitsFailTheBuild) {
    // The charge takes two slots: the last pair that fits ends at 2^32 - 1.
    constexpr std::size_t last = ctx::NARROW_MAX;
    // Starting at last - 1 the charge takes the slots last - 1 and last, which fits. Starting at
    // last, the second slot would pass the limit.
    for (const auto& [before, fits] : {std::pair{last - 1, true}, std::pair{last, false}}) {
        ctx::SimParams env;
        devices::passive::CapacitorGroup c;
        ASSERT_TRUE(c.add(make(ElementKind::Capacitor, "c1", {1, 0}, {{"c", 1e-6}}), nullptr, env));
        ctx::UnknownAlloc u({"0", "1"});
        // Setting the counter directly imitates a huge circuit without allocating its states.
        u.n_states = before;
        const auto r = c.alloc_unknowns(u);
        EXPECT_EQ(bool(r), fits) << before;
        if (r) {
            // q_state holds the first slot of the pair; the second follows from it and is not
            // stored apart.
            EXPECT_EQ(c.items().front().q_state, last - 1);
        } else {
            EXPECT_EQ(r.error().message(), "setup error: c1: the circuit is too large (more than 4294967295 unknowns, "
                                           "matrix entries or state slots); split it into smaller runs");
        }
    }
}

TEST(Capacitor, InitialVoltageHeldAtTheOperatingPoint) {
    const auto c = elab("V1 1 0 10\nR1 1 2 1k\nC1 2 0 1u ic=3\n.op\n");
    auto e = solved(c, true);
    ASSERT_TRUE(e);
    // ic + 0.001 * I with I = (10 - 3) / 1k
    EXPECT_NEAR(e->iterate.x[node(c, "2")], 3.0 + 0.001 * 7e-3, 1e-9);
    // Without the hold the ic value has no effect: the capacitor carries almost no DC current, so
    // node 2 sits at the source's 10 V.
    auto free_run = solved(c, false);
    ASSERT_TRUE(free_run);
    EXPECT_NEAR(free_run->iterate.x[node(c, "2")], 10.0, 1e-6);
}

TEST(Inductor, DefaultSeriesResistance) {
    // 1 mOhm by default: a 1 V source drives 1000 A through it.
    auto e = solved(elab("V1 1 0 1\nL1 1 0 1u\n.op\n"));
    ASSERT_TRUE(e);
    // Only the default resistance limits this current: 1 V / 0.001 Ohm.
    EXPECT_NEAR(branch(*e, "L1"), 1000.0, 1e-6);
    // With thev_induc the inductor is an ideal short.
    const auto ideal = elab("V1 1 0 1\nR1 1 2 1\nL1 2 0 1u\n.options thev_induc=1\n.op\n");
    e = solved(ideal);
    ASSERT_TRUE(e);
    // R1 is needed in this circuit: an ideal short straight across V1 would have no solution. It
    // drops the full volt and sets the current to 1 A.
    EXPECT_NEAR(e->iterate.x[node(ideal, "2")], 0.0, 1e-12);
    EXPECT_NEAR(branch(*e, "L1"), 1.0, 1e-9);
    const auto lossy = elab("V1 1 0 1\nR1 1 2 1\nL1 2 0 1u\n.op\n");
    e = solved(lossy);
    ASSERT_TRUE(e);
    // The default 1 mOhm forms a divider with the 1 Ohm of R1, leaving about 0.999 mV on node 2.
    EXPECT_NEAR(e->iterate.x[node(lossy, "2")], 0.001 / 1.001, 1e-12);
}

TEST(Inductor, InitialCurrentAndGivenSeriesResistance) {
    devices::passive::InductorGroup g;
    ctx::SimParams env;
    // The three inductors cover a series resistance that is absent, given as 0, and given together
    // with a multiplier.
    ASSERT_TRUE(g.add(make(ElementKind::Inductor, "L1", {1, 0}, {{"l", 2e-6}, {"m", 2}}), env));
    ASSERT_TRUE(g.add(make(ElementKind::Inductor, "L2", {1, 0}, {{"l", 1e-6}, {"rser", 0}}), env));
    ASSERT_TRUE(g.add(make(ElementKind::Inductor, "L3", {1, 0}, {{"l", 1e-6}, {"rser", 4}, {"m", 2}}), env));
    ASSERT_TRUE(g.finish(env, {}));
    // The lower-case name finds L1. An unknown name returns false, which leaves it to the caller
    // to act on.
    EXPECT_TRUE(g.set_ic("l1", 0.5));
    EXPECT_FALSE(g.set_ic("l7", 0.5));
    const auto& l = g.items();
    EXPECT_DOUBLE_EQ(l[0].l, 1e-6);
    EXPECT_DOUBLE_EQ(l[0].rser, 0.001);  // the default is not divided by m
    // A given 0 is kept and not replaced by the default.
    EXPECT_EQ(l[1].rser, 0.0);
    // A given resistance is divided by m, unlike the default: 4 / 2 = 2.
    EXPECT_DOUBLE_EQ(l[2].rser, 2.0);
    EXPECT_EQ(l[0].ic, 0.5);
    // An .ic current is forced during the holding operating point.
    const auto c = elab("V1 1 0 1\nR1 1 2 1k\nL1 2 0 1u\n.ic I(L1)=0.25\n.op\n");
    auto e = solved(c, true);
    ASSERT_TRUE(e);
    // R1 alone would allow at most 1 mA from the 1 V source, so 0.25 A can only come from the
    // hold.
    EXPECT_NEAR(branch(*e, "L1"), 0.25, 1e-12);
}

TEST(Inductor, Couplings) {
    devices::passive::InductorGroup g;
    ctx::SimParams env;
    // The coupling is accepted before its inductors exist, so the names have to be looked up
    // later. The mixed case of L1 and l2 checks that matching ignores case.
    ASSERT_TRUE(g.add_coupling(coupling("k1", {"L1", "l2", "L3"}, 1.0)));  // before its inductors
    ASSERT_TRUE(g.add(make(ElementKind::Inductor, "L1", {1, 0}, {{"l", 1e-6}, {"tc1", 0.01}}), env));
    ASSERT_TRUE(g.add(make(ElementKind::Inductor, "L2", {2, 0}, {{"l", 4e-6}}), env));
    ASSERT_TRUE(g.add(make(ElementKind::Inductor, "L3", {3, 0}, {{"l", 4e-6}}), env));
    ASSERT_TRUE(g.finish(env, {}));
    // Three inductors on one line make three pairs: L1-L2, L1-L3 and L2-L3.
    ASSERT_EQ(g.couplings().size(), 3u);
    // The mutual inductance is k * sqrt(La * Lb): sqrt(1e-6 * 4e-6) = 2e-6.
    EXPECT_DOUBLE_EQ(g.couplings()[0].mutual, 2e-6);
    EXPECT_EQ(g.items()[0].rser, 0.0);  // coupled: no default series resistance
    ASSERT_TRUE(g.set_temp(env, env.tnom + 100.0));
    // L1 doubles over the 100 degrees (tc1 = 0.01), so set_temp has to renew the mutual value
    // along with the inductances.
    EXPECT_DOUBLE_EQ(g.couplings()[0].mutual, std::sqrt(2e-6 * 4e-6));
}

TEST(Inductor, CouplingErrors) {
    ctx::SimParams env;
    // nonlinear names the inductors that finish is told are non-linear; message is the expected
    // text without the setup error prefix.
    struct Case {
        Element k;
        std::vector<std::string> nonlinear;
        std::string message;
    };
    const std::vector<Case> cases = {
        {coupling("K1", {"L1", "L9"}, 1), {}, "K1: unknown inductor l9"},
        {coupling("K2", {"L1", "l1"}, 0.5), {}, "K2: inductor l1 named twice"},
        {coupling("K3", {"L1", "L2"}, 1.5), {}, "K3: coupling coefficient 1.5 is outside -1 to 1"},
        {coupling("K4", {"L1"}, 0.5), {}, "K4: needs at least two inductors"},
        {coupling("K5", {"L1", "L2"}, 0.5),
         {"l2"},
         "K5: Mutual inductance statements aren't supported between non-linear inductors: l2."},
        {make(ElementKind::MutualInductance, "K6", {}, {}), {}, "K6: missing coupling coefficient"},
    };
    for (const auto& c : cases) {
        devices::passive::InductorGroup g;
        ASSERT_TRUE(g.add(make(ElementKind::Inductor, "L1", {1, 0}, {{"l", 1e-6}}), env));
        ASSERT_TRUE(g.add(make(ElementKind::Inductor, "L2", {2, 0}, {{"l", 1e-6}}), env));
        // Some faults may be found while adding and others only once all inductors are known, so
        // finish runs only if add_coupling succeeded and either status may carry the message.
        devices::Status st = g.add_coupling(c.k);
        if (st) st = g.finish(env, c.nonlinear);
        ASSERT_FALSE(st) << c.message;
        EXPECT_EQ(st.error().message(), "setup error: " + c.message);
    }
    // The same fault has to come out of a whole netlist with the same wording.
    EXPECT_EQ(setup_error("V1 1 0 1\nL1 1 0 1u\nK1 L1 L9 1\n.op\n"), "setup error: K1: unknown inductor l9");
}

TEST(Controlled, GainsAtTheOperatingPoint) {
    // F1 comes before the source it senses.
    const auto c = elab(
        "V1 1 0 2\nR1 1 5 1k\nF1 0 6 Vs 10\nVs 5 0 0\nR6 6 0 1k\n"
        "E1 2 0 1 0 3\nR2 2 0 1k\n"
        "G1 0 3 1 0 1m\nR3 3 0 1k\n"
        "H1 7 0 Vs 500\nR7 7 0 1k\n.op\n");
    auto e = solved(c);
    ASSERT_TRUE(e);
    // E1 multiplies the 2 V of node 1 by 3.
    EXPECT_NEAR(e->iterate.x[node(c, "2")], 6.0, 1e-9);
    // G1 drives 1m * 2 V = 2 mA into R3, 1 kOhm.
    EXPECT_NEAR(e->iterate.x[node(c, "3")], 2.0, 1e-9);
    // Vs is a 0 V source that measures the 2 mA through R1. F1 multiplies it by 10, and 20 mA in
    // R6 gives 20 V.
    EXPECT_NEAR(e->iterate.x[node(c, "6")], 20.0, 1e-9);
    // H1 turns the same 2 mA into 500 * 0.002 = 1 V.
    EXPECT_NEAR(e->iterate.x[node(c, "7")], 1.0, 1e-9);
}

TEST(Controlled, SetupChecks) {
    devices::controlled::ControlledGroup g;
    Element e = make(ElementKind::Vcvs, "e1", {1, 0, 2, 0}, {{"value", 2}, {"gain", 3}});
    ASSERT_TRUE(g.add(e));
    EXPECT_EQ(g.items()[0].gain, 3.0);  // "gain" wins over "value"
    // The gain is taken under this name too, although the element is a voltage-controlled current
    // source.
    Element gt = make(ElementKind::Vccs, "g1", {1, 0, 2, 0}, {{"transresistance", 4}});
    ASSERT_TRUE(g.add(gt));
    EXPECT_EQ(g.items()[1].gain, 4.0);
    // A voltage-controlled source needs an output pair and a sensing pair; here the second pair is
    // absent.
    auto r = g.add(make(ElementKind::Vcvs, "e2", {1, 0}, {{"gain", 1}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: e2: expected 4 nodes");
    r = g.add(make(ElementKind::Cccs, "f1", {1, 0}, {{"gain", 1}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: f1: missing controlling source");
    // This one lacks both the gain and the controlling source; the message fixes which of the two
    // is reported.
    r = g.add(make(ElementKind::Ccvs, "h1", {1, 0}, {}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: h1: missing gain");
    // A name that matches no source is refused when the circuit is built, and it is reported in
    // lower case.
    EXPECT_EQ(setup_error("V1 1 0 1\nR1 1 0 1\nF1 1 0 Vx 2\n.op\n"), "setup error: F1: unknown controlling source vx");
}

TEST(IcHold, HoldsAreMatchedOnTheNodePair) {
    devices::ichold::IcHoldGroup g;
    g.add_diff(1, 2, 1.0);
    g.add(1, 3.0);
    g.add_nodeset(1, 5.0);  // the single-node .ic on 1 wins
    g.add_diff(3, 4, 1.0);
    g.add_nodeset(3, 2.0);  // a difference hold does not suppress it
    g.add(0, 9.0);          // ground: nothing
    g.add_diff(0, 5, 2.0);  // held at the negated value
    g.add_diff(6, 6, 1.0);  // nothing
    g.add_diff(4, 3, 0.5);  // the pair (3, 4) again, reversed
    const auto& h = g.holds();
    // Ten calls leave five holds: the nodeset on 1, the ground hold and the pair (6, 6) add
    // nothing, the reversed pair replaces an earlier entry, and one call of the ten is counted as
    // the replaced pair itself.
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[0].b, 2u);
    EXPECT_EQ(h[0].value, 1.0);
    EXPECT_EQ(h[1].a, 1u);
    EXPECT_EQ(h[1].value, 3.0);
    // V(4) - V(3) = 0.5 is the same as V(3) - V(4) = -0.5, and it overwrites the value of that
    // pair in its old place.
    EXPECT_EQ(h[2].value, -0.5);
    EXPECT_EQ(h[3].kind, devices::ichold::HoldKind::Nodeset);
    EXPECT_EQ(h[4].a, 5u);
    // V(0) - V(5) = 2 with ground at 0 means V(5) = -2, so the pair becomes a single-node hold on
    // 5.
    EXPECT_EQ(h[4].value, -2.0);
    EXPECT_TRUE(g.has_nodesets());
    const auto ics = g.ic_values();
    // Two entries match the two single-node .ic holds; a difference hold fixes no voltage for one
    // node, and a nodeset is not an .ic.
    ASSERT_EQ(ics.size(), 2u);
    EXPECT_EQ(ics[0], (std::pair<std::size_t, double>{1, 3.0}));
}

TEST(IcHold, IcWinsOverNodeset) {
    const auto c = elab("V1 2 0 5\nR1 2 1 1k\nR2 1 0 1k\n.ic V(1)=1\n.nodeset V(1)=2\n.op\n");
    auto e = solved(c, true);
    ASSERT_TRUE(e);
    // Left alone, the divider would give 2.5 V, so 1 V shows that the .ic acted and the nodeset
    // did not.
    EXPECT_NEAR(e->iterate.x[node(c, "1")], 1.0, 1e-4);
}

TEST(IcHold, DifferenceAndSingleHoldBothApply) {
    const auto c = elab("V1 3 0 5\nR1 3 1 1k\nR2 1 2 1k\nR3 2 0 1k\n.ic V(1,2)=1\n.ic V(1)=3\n.op\n");
    auto e = solved(c, true);
    ASSERT_TRUE(e);
    // Unheld, the three equal resistors would give 3.33 V and 1.67 V. Both holds together require
    // 3 V on node 1 and 1 V less on node 2.
    EXPECT_NEAR(e->iterate.x[node(c, "1")], 3.0, 1e-4);
    EXPECT_NEAR(e->iterate.x[node(c, "2")], 2.0, 1e-4);
}

TEST(Shunt, CapacitorsOnCircuitAndInternalNodes) {
    ctx::UnknownAlloc u({"0", "a", "b", "probe_inner"});
    u.internal_node("c1#ser");
    u.branch("I(V1)", "v1");
    devices::shunt::ShuntGroup g(1e-12, 0.0, 3, 4);
    ASSERT_TRUE(g.alloc_unknowns(u));
    // Indices 1 and 2 get the first capacitance. Ground and probe_inner (index 3) get none, and
    // the zero second value leaves out the internal node.
    ASSERT_EQ(g.prims().size(), 2u);
    EXPECT_EQ(g.prims()[1].node, 2u);
    devices::shunt::ShuntGroup both(1e-12, 2e-12, 3, 4);
    ASSERT_TRUE(both.alloc_unknowns(u));
    ASSERT_EQ(both.prims().size(), 3u);
    // With a second value the internal node at index 4 gets its own capacitor; the branch current
    // after it is no node and gets none.
    EXPECT_EQ(both.prims()[2].node, 4u);
    EXPECT_EQ(both.prims()[2].c, 2e-12);
}

namespace {

// Backward-Euler steps of size h from a zero state, through the engine's
// own Newton solve; returns the node voltage or branch current after each.
std::vector<double> euler_steps(Engine& e, double h, int n, std::size_t unknown) {
    // The run must start from rest, so whatever the build left in the unknowns and in each stored
    // state level is cleared.
    std::fill(e.iterate.x.begin(), e.iterate.x.end(), 0.0);
    for (auto& v : e.iterate.states.v) std::fill(v.begin(), v.end(), 0.0);
    engine::NewtonCtl ctl = e.dc_ctl(false);
    // Order 1 with equal present and previous steps selects backward Euler.
    ctl.integ = ctx::Integ::make(1, false, h, h);
    std::vector<double> out;
    for (int k = 1; k <= n; ++k) {
        ctl.time = k * h;
        auto r = e.newton(ctl);
        EXPECT_TRUE(r) << "step " << k;
        out.push_back(e.iterate.x[unknown]);
        // This step's charges become the previous ones for the next step. Without it each step
        // would start from the zero state again.
        e.iterate.states.rotate();
    }
    return out;
}

}  // namespace

TEST(Transient, CapacitorAndInductorCompanionModels) {
    const double h = 1e-4;
    // The very large Rpar carries practically no current, so the plain RC formula holds.
    const auto rc = elab("V1 1 0 1\nR1 1 2 1k\nC1 2 0 1u Rpar=1e30\n.op\n");
    auto e = build(rc);
    ASSERT_TRUE(e);
    const double a = h / 1e-3;
    double v = 0.0;
    const auto vs = euler_steps(**e, h, 5, node(rc, "2"));
    for (double got : vs) {
        // Backward Euler on RC = 1 ms with a = 0.1: 0.0909 after one step, 0.1736 after two. The
        // exact exponential would give 0.0952 first, so this checks the integration rule itself.
        v = (v + a) / (1 + a);
        EXPECT_NEAR(got, v, 1e-9);
    }
    // Rser=0 keeps out the default 1 mOhm, which would shift the first step by about 8e-6, more
    // than the tolerance allows.
    const auto rl = elab("V1 1 0 1\nR1 1 2 1\nL1 2 0 1m Rser=0\n.op\n");
    e = build(rl);
    ASSERT_TRUE(e);
    const auto br = (*e)->branch_of("L1");
    ASSERT_TRUE(br);
    const double b = h * 1.0 / 1e-3;  // h R / L
    double i = 0.0;
    for (double got : euler_steps(**e, h, 5, *br)) {
        i = (i + b) / (1 + b);
        EXPECT_NEAR(got, i, 1e-6);
    }
}

TEST(Transient, CoupledInductorsTransferCurrent) {
    // An ideal 1:1 transformer into a 1 ohm load: the secondary carries the
    // primary's current once the magnetising current is negligible.
    const auto c = elab("V1 1 0 1\nR1 1 2 1\nL1 2 0 1 Rser=0\nL2 3 0 1 Rser=0\nR2 3 0 1\nK1 L1 L2 1\n.op\n");
    auto e = build(c);
    ASSERT_TRUE(e);
    const auto steps = euler_steps(**e, 1e-6, 3, node(c, "3"));
    // Perfect coupling: V(3) follows V(2) = 0.5 V immediately.
    EXPECT_NEAR(steps.back(), 0.5, 1e-3);
}

namespace {

// Unknowns and slots for one group over the nodes "0", "1", "2".
struct Alloc {
    ctx::UnknownAlloc u{{"0", "1", "2"}};
    ostrel_sparse::PatternBuilder pb{8};
    std::unordered_map<std::string, std::size_t> nodes{{"1", 1}, {"2", 2}};
    std::vector<std::string> outputs;
    std::vector<std::size_t> probes;

    // The unknowns come first: the matrix entries are placed by the indices given out there, and
    // branch_keys must already be filled.
    void run(devices::DeviceGroup& g) {
        ASSERT_TRUE(g.alloc_unknowns(u));
        ctx::MatrixAlloc m{pb, nodes, u.branch_keys, outputs, probes};
        ASSERT_TRUE(g.alloc_matrix(m));
    }
};

}  // namespace

TEST(SmallSignal, CapacitorParasiticsAndControlledOutputs) {
    ctx::SimParams env;
    devices::passive::CapacitorGroup g;
    ASSERT_TRUE(g.add(make(ElementKind::Capacitor, "c1", {1, 0}, {{"c", 1e-6}, {"rser", 2}, {"lser", 1e-9}}),
                      nullptr, env));
    Alloc a;
    a.run(g);
    const auto& c = g.items()[0];
    // The series resistance and the series inductance each need a node of their own between the
    // terminal and the capacitance.
    EXPECT_NE(c.mid, c.pos);
    EXPECT_NE(c.top, c.mid);
    std::vector<std::complex<double>> values(a.pb.nnz() + 1), rhs(a.u.size());
    ctx::States states(a.u.n_states);
    ctx::AcCtx ac{values, rhs, {}, states, env, 1e6};
    g.load_ac(ac);
    // At omega = 1e6 the inductor's branch equation holds -j * omega * L = -0.001j.
    EXPECT_EQ(values[c.parts->lser_slots[4]], std::complex<double>(0.0, -1e6 * 1e-9));
    EXPECT_EQ(values[c.cap_slots[0]], std::complex<double>(0.0, 1e6 * 1e-6));  // no leak in AC
    // Index 2 is an off-diagonal entry, hence the minus sign: -1 / rser = -0.5.
    EXPECT_EQ(values[c.parts->ser_slots[2]], std::complex<double>(-0.5, 0.0));

    devices::controlled::ControlledGroup cg;
    ASSERT_TRUE(cg.add(make(ElementKind::Vccs, "g1", {1, 0, 2, 0}, {{"gain", 3}})));
    Alloc b;
    b.run(cg);
    const std::vector<std::complex<double>> x = {0.0, 0.0, {1.0, 2.0}};
    std::vector<std::complex<double>> out;
    cg.eval_outputs_ac(x, 1.0, out);
    ASSERT_EQ(out.size(), 1u);
    // The control voltage is x[2] - x[0] = 1 + 2j, and the gain of 3 scales both parts.
    EXPECT_EQ(out[0], std::complex<double>(3.0, 6.0));
}

TEST(Transient, CapacitorStepLimitIsTheSmallestOfEachCapacitorsOwn) {
    // Plain capacitors in runs broken by one with a series resistance; 0, 2,
    // 3 and 5 swing steadily and their currents change sign within the step
    // (an extremum to land on), 1 and 4 hold still.
    const auto fc = elab("V1 1 0 1\nR1 1 2 1k\nC0 2 0 1u\nC1 2 0 2u\nC2 2 0 1u Rser=1\nC3 2 0 1u\nC4 2 0 3u\n"
                         "C5 2 0 1u\n.op\n");
    auto e = solved(fc);
    ASSERT_TRUE(e);
    devices::passive::CapacitorGroup* g = nullptr;
    for (auto& group : e->groups)
        if (auto* c = dynamic_cast<devices::passive::CapacitorGroup*>(group.get())) g = c;
    ASSERT_TRUE(g);
    const auto& caps = g->items();
    ASSERT_EQ(caps.size(), 6u);
    const bool swings[6] = {true, false, true, true, false, true};
    auto& st = e->iterate.states;
    // Writes one capacitor's charge and current at history depth j; the current sits in the slot
    // after the charge.
    auto put = [&](std::size_t j, std::size_t k, double q, double i) {
        st[j][caps[k].q_state] = q;
        st[j][caps[k].q_state + 1] = i;
    };
    // Three accepted points whose currents change sign: two equal swings.
    const double Q = 1e-6;
    const double hist[4][2] = {{0.0, 1.0}, {Q, -1.0}, {-Q, 1.0}, {Q, -1.0}};
    // Each round puts the older point at depth 2 and the newer at depth 1, sliding along hist:
    // round 1 goes from Q to -Q. accept runs after all six capacitors are set.
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t k = 0; k < caps.size(); ++k) {
            put(2, k, swings[k] ? hist[a][0] : 1e-9 * double(k + 1), swings[k] ? hist[a][1] : 1e-6);
            put(1, k, swings[k] ? hist[a + 1][0] : 1e-9 * double(k + 1), swings[k] ? hist[a + 1][1] : 1e-6);
        }
        g->accept(e->iterate.x, st, double(a));
    }
    // The step now: the current shrinks, then turns halfway through.
    const double h = 1e-3, i2 = -2e-3, i1 = -1e-3, i0 = 1e-3;
    for (std::size_t k = 0; k < caps.size(); ++k) {
        // The factor m gives every capacitor different charges, so a result taken from the wrong
        // one would show.
        const double m = double(k + 1);
        for (std::size_t j = 0; j < ctx::States::DEPTH; ++j)
            st[j][caps[k].q_state] = swings[k] ? -0.99e-6 + 1e-9 * m * double(j) : 1e-9 * m * (1.0 + 0.1 * double(j));
        st[0][caps[k].q_state + 1] = swings[k] ? i0 : 1e-6;
        st[1][caps[k].q_state + 1] = swings[k] ? i1 : 1e-6;
        st[2][caps[k].q_state + 1] = swings[k] ? i2 : 1e-6;
    }
    // The straight line through i1 and i0 crosses zero at h * (-1e-3) / (-2e-3) = h / 2 from the
    // start of the step.
    const double land = h * i1 / (i1 - i0);
    for (std::uint32_t order : {1u, 2u}) {
        ctx::Integ in = ctx::Integ::make(order, false, h, h);
        in.h = {h, h, h, h};
        // Each non-empty range is tried, 21 for each order, so ranges begin and end inside a run
        // of plain capacitors as well as at C2.
        for (std::size_t b = 0; b < caps.size(); ++b)
            for (std::size_t end = b + 1; end <= caps.size(); ++end) {
                // A new context for each range, because trunc_range reports through c.landing and
                // an earlier result would carry over.
                ctx::TruncCtx c{0.0, 0.0, st, e->settings.params, in};
                c.prepare();
                double want = std::numeric_limits<double>::infinity();
                bool lands = false;
                for (std::size_t k = b; k < end; ++k) {
                    want = std::min(want, c.charge_step(caps[k].q_state));
                    if (swings[k]) {
                        want = std::min(want, land);
                        lands = true;
                    }
                }
                // The bits are compared, not a tolerance: evaluating a range must give exactly the
                // minimum of the separate limits.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(g->trunc_range(c, e->iterate.x, e->iterate.x, b, end)),
                          std::bit_cast<std::uint64_t>(want))
                    << "order " << order << " capacitors " << b << " to " << end;
                // The flag depends on any swinging capacitor being in the range: C1 alone gives
                // false, C1 with C2 gives true.
                EXPECT_EQ(c.landing, lands);
            }
    }
}
