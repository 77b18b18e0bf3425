/*
 * Checks behavioral sources on a small bench: expression text is parsed into elements, these join
 * a circuit of one source and one load resistor, and the solved voltages and currents are compared
 * with hand-computed values. Elements are added first, then the circuit is built, and solving
 * follows; the transient tests also accept a point before they take a step from it, because holds,
 * trip rules and step limits depend on that history. Other tests go below the solver: they add
 * elements straight to a group, load a single iterate set by hand, or call the power law as a
 * plain function.
 */
#include "behavioral/behavioral.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "common/circuit.hpp"
#include "ostrel_expr/parser.hpp"

namespace {

using namespace family_test;
using namespace ostrel_sim::devices::behavioral;

// A parse failure is recorded without ending the test, since gtest's fatal assertions cannot be
// used in a function that returns a value. The constant 0 then stands in for the expression.
ostrel_expr::Expr parse(std::string_view text) {
    auto e = ostrel_expr::parser::parse(text, true, ostrel_expr::ProfileKind::Behavioral);
    EXPECT_TRUE(e.has_value()) << text;
    return e ? *e : ostrel_expr::Expr::num(0);
}

// The expressions are keyed by the form they define, such as "v", "i", "r" or "p", and are parsed
// here; params stay plain numbers. Nodes are given as n+ then n-.
Element element(ElementKind kind, std::string name, std::vector<std::uint32_t> nodes,
                std::map<std::string, std::string> exprs, std::map<std::string, double> params = {}) {
    Element e;
    e.kind = kind;
    e.name = std::move(name);
    e.nodes = std::move(nodes);
    for (const auto& [k, v] : exprs) e.exprs.emplace(k, parse(v));
    e.params = std::move(params);
    return e;
}

// V1 drives node "in"; B sources and resistors are added by each test.
struct BCircuit {
    Circuit bench;
    std::size_t in, out;
    BCircuit(double vin = 1.5) {
        in = bench.node("in");
        // The tests write these nodes as literal numbers, 1 for in and 2 for out with 0 as ground,
        // so the two must stay the first nodes created, in this order.
        out = bench.node("out");
        bench.vsrc("V1", "in", "0", vin, 1.0);
        bench.res("out", "0", 1000.0);
    }
    void add(Element e) { bench.add(std::move(e)); }
    // Gives the error text, or nothing on success, which is why the tests assert that the result
    // is false.
    std::optional<std::string> build() { return bench.build(settable_sources()); }
    BehavioralGroup& b() { return bench.group<BehavioralGroup>(); }
    // V1's branch current, then the B sources' outputs.
    std::vector<double> outputs() {
        std::vector<double> out;
        bench.group<SetSources>().eval_outputs(bench.x(), bench.states(), out);
        b().eval_outputs(bench.x(), bench.states(), out);
        return out;
    }
    // Visits the groups in the same order as outputs(), so that an index means the same entry in
    // both lists.
    std::vector<ctx::OutVar> output_names() {
        std::vector<ctx::OutVar> out;
        bench.group<SetSources>().outputs(out);
        b().outputs(out);
        return out;
    }
};

TEST(Behavioral, VoltageSourceDoublesItsInput) {
    BCircuit c;
    c.add(element(ElementKind::Behavioral, "B1", {2, 0}, {{"v", "V(in)*2"}}));
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.bench.op()) << c.bench.error;
    EXPECT_NEAR(c.bench.x()[c.out], 3.0, 1e-12);
    const auto outs = c.outputs();
    ASSERT_EQ(c.output_names().back().name, "I(B1)");
    EXPECT_NEAR(outs.back(), -3e-3, 1e-12);  // the resistor draws from n+
    // V1's AC magnitude is 1, so the value at out is the slope of the expression itself, 2.
    const auto ac = c.bench.ac(1e3);
    EXPECT_NEAR(std::abs(ac[c.out] - 2.0), 0.0, 1e-12);
}

// Each source sits directly across V1, so its voltage is known and the current follows by hand:
// V(in)*500 at 2 V is 1000 ohm and draws 2 mA, and -500 ohm draws -4 mA. The power form gives 4 W
// / 2 V = 2 A above vprx. At 0.5 V the blend gives (3 - 2*0.5)*0.5 = 1 A per watt, hence 4 A.
TEST(Behavioral, FormsStampTheirCompanionModels) {
    struct Row {
        const char* key;
        const char* expr;
        double vin;
        double want_i;  // current from n+ through the source to n-, at node in
    };
    const Row rows[] = {
        {"i", "2m", 2.0, 2e-3},
        {"r", "V(in)*500", 2.0, 2.0 / 1000.0},
        {"r", "-500", 2.0, -2.0 / 500.0},
        {"p", "4", 2.0, 2.0},
        {"p", "4", 0.5, 4.0 * (3.0 - 1.0) * 0.5},  // below vprx = 1: cubic blend
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + row.expr);
        BCircuit c(row.vin);
        // From zero the R form is held at its sign (1e30 S) across V1, which
        // the engine's pivoting refuses: the first solve holds the input.
        c.bench.nodeset("in", row.vin);
        c.add(element(ElementKind::Behavioral, "B1", {1, 0}, {{row.key, row.expr}}));
        ASSERT_FALSE(c.build());
        ASSERT_TRUE(c.bench.op()) << c.bench.error;
        const auto outs = c.outputs();
        // The load resistor hangs on out, so V1 and B1 alone share node in and their currents must
        // cancel.
        EXPECT_NEAR(outs[0], -row.want_i, 1e-9);  // V1's branch current
        EXPECT_NEAR(outs[1], row.want_i, 1e-9);   // I(B1)
    }
}

// A "value" expression takes its form from the element kind: current for Vccs and Cccs, voltage
// for Vcvs and Ccvs. A plain numeric parameter also serves as the expression, and "i" wins when
// "p" is given too.
TEST(Behavioral, ValueFormByElementKindAndSetupErrors) {
    struct Row {
        ElementKind kind;
        std::map<std::string, std::string> exprs;
        std::map<std::string, double> params;
        // Empty when adding the element must fail with the text in error.
        std::optional<Form> form;
        const char* error;
    };
    const Row rows[] = {
        {ElementKind::Vccs, {{"value", "V(in)"}}, {}, Form::I, ""},
        {ElementKind::Vcvs, {{"value", "V(in)"}}, {}, Form::V, ""},
        {ElementKind::Ccvs, {{"value", "1"}}, {}, Form::V, ""},
        {ElementKind::Cccs, {{"value", "1"}}, {}, Form::I, ""},
        {ElementKind::Resistor, {{"r", "V(in)"}}, {}, Form::R, ""},
        {ElementKind::Behavioral, {}, {{"v", 1.0}}, Form::V, ""},
        {ElementKind::Behavioral, {}, {{"p", 2.0}, {"i", 1.0}}, Form::I, ""},
        {ElementKind::Resistor, {{"value", "V(in)"}}, {}, std::nullopt, "X1: value= without V/I form"},
        {ElementKind::Behavioral, {}, {{"rpar", 1.0}}, std::nullopt, "X1: missing behavioral expression"},
    };
    for (const auto& row : rows) {
        BehavioralGroup g;
        Element e;
        e.kind = row.kind;
        e.name = "X1";
        e.nodes = {1, 0};
        for (const auto& [k, v] : row.exprs) e.exprs.emplace(k, parse(v));
        e.params = row.params;
        const auto st = g.add(e, nullptr, {});
        if (row.form) {
            ASSERT_TRUE(st);
            EXPECT_EQ(g.devs[0].form, *row.form);
            // Trip data exists for the Behavioral kind and is absent for the controlled sources
            // and the resistor, even though they share the group.
            EXPECT_EQ(g.devs[0].trip.has_value(), row.kind == ElementKind::Behavioral);
        } else {
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().text(), row.error);
        }
    }
    // A name that matches no node is reported through build(), whose message carries the "setup
    // error: " prefix that text() above leaves out.
    BCircuit c;
    c.add(element(ElementKind::Behavioral, "B1", {1, 0}, {{"v", "V(nowhere)"}}));
    const auto err = c.build();
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "setup error: B1: unknown node 'nowhere' in expression");
}

TEST(Behavioral, ResistanceNearZeroIsHeldAtItsSign) {
    BCircuit c(1.0);
    c.add(element(ElementKind::Behavioral, "B1", {1, 0}, {{"r", "V(in)-1"}}));  // exactly 0 at the solution
    ASSERT_FALSE(c.build());
    // The iterate is set by hand and loaded once, without a solve, so that the expression is
    // exactly 1 - 1 = 0. The zero counts as positive and is held at 1e-30 ohm: 1 V across it gives
    // a current of 1e30 and a slope of 1e30 S.
    c.bench.x()[c.in] = 1.0;
    c.bench.eng->load(ostrel_sim::engine::NewtonCtl{}, false);
    EXPECT_DOUBLE_EQ(c.b().devs[0].out, 1.0 / 1e-30);
    EXPECT_DOUBLE_EQ(c.b().devs[0].d_vd, 1e30);
}

// The law gives current per watt: 1/v from vprx upwards, and below it a curve through zero with
// slope 3/vprx^2 there, 3/4 for vprx = 2. It is odd in v, so -3 V gives -1/3. With v and vprx both
// zero the result is 0, not a division by zero.
TEST(Behavioral, PowerLawAtZeroAndAboveVprx) {
    EXPECT_EQ(p_law(0.0, 1.0).g, 0.0);
    EXPECT_DOUBLE_EQ(p_law(0.0, 2.0).dg, 3.0 / 4.0);
    EXPECT_DOUBLE_EQ(p_law(-3.0, 2.0).g, -1.0 / 3.0);
    EXPECT_DOUBLE_EQ(p_law(2.0, 2.0).g, 0.5);
    EXPECT_NEAR(p_law(2.0 - 1e-12, 2.0).g, 0.5, 1e-12);  // smooth at |v| = vprx
    EXPECT_EQ(p_law(0.0, 0.0).g, 0.0);
}

TEST(Behavioral, ProbedCurrentsEnterTheValueButNotTheJacobian) {
    BCircuit c;
    c.add(element(ElementKind::Behavioral, "B2", {1, 0}, {{"i", "1m"}}));
    // B2 carries a constant 1 mA, so B1 settles at 1 V although the solver gets no derivative for
    // the probe. B1 was added second and is therefore devs[1].
    c.add(element(ElementKind::Behavioral, "B1", {2, 0}, {{"v", "I(B2)*1000"}}));
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.bench.op()) << c.bench.error;
    EXPECT_NEAR(c.bench.x()[c.out], 1.0, 1e-12);
    ASSERT_EQ(c.b().devs[1].srcs.size(), 1u);
    EXPECT_EQ(c.b().devs[1].srcs[0].kind, SrcKind::Probe);
    // The zero gradient is the point of the test: a probed current is read as a value and adds no
    // slope to the system.
    EXPECT_EQ(c.b().devs[1].grad[0], 0.0);
}

TEST(Behavioral, InitialConditionHoldsThenFades) {
    BCircuit c(1.0);
    c.add(element(ElementKind::Behavioral, "B1", {2, 0}, {{"v", "V(in)"}}, {{"ic", 5.0}}));
    // B3 lies in parallel with B1, which fixes the voltage at out, so its 2 ohm do not disturb the
    // values checked below.
    c.add(element(ElementKind::Behavioral, "B3", {2, 0}, {{"r", "1+V(in)"}}, {{"ic", 5.0}}));
    ASSERT_FALSE(c.build());
    EXPECT_FALSE(c.b().devs[1].ic.has_value());  // ic= on R= is ignored
    EXPECT_FALSE(c.b().suspend_ics(false));
    c.b().resolve_tran(1e-3, 1e-2);
    ASSERT_TRUE(c.bench.op()) << c.bench.error;
    EXPECT_NEAR(c.bench.x()[c.out], 5.0, 1e-12);
    c.bench.accept();
    ASSERT_TRUE(c.bench.try_step(1e-6));  // weight (1.5e-6 - 1e-6) / 1e-6 = 0.5
    // Half the hold and half the expression: 0.5 * 5 + 0.5 * 1 = 3.
    EXPECT_NEAR(c.bench.x()[c.out], 3.0, 1e-9);
    c.bench.accept();
    ASSERT_TRUE(c.bench.try_step(1e-6));  // past 1.5e-6: no hold
    EXPECT_NEAR(c.bench.x()[c.out], 1.0, 1e-9);
    // Suspended holds leave the operating point to the expression.
    EXPECT_TRUE(c.b().suspend_ics(true));
    ASSERT_TRUE(c.bench.dc_newton());
    EXPECT_NEAR(c.bench.x()[c.out], 1.0, 1e-12);
}

TEST(Behavioral, TripRuleRejectsLongStepsWithLargeJumps) {
    BCircuit c(0.0);
    c.add(element(ElementKind::Behavioral, "B1", {2, 0}, {{"v", "V(in)"}}));
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.bench.op()) << c.bench.error;
    EXPECT_FALSE(c.b().trip_trial(c.bench.x(), 2e-6));  // not armed before the first accepted point
    c.bench.accept();
    // The source moves after the accepted point, so the trial step sees a jump from 0 V to 2 V.
    c.bench.set("V1", 2.0);
    ASSERT_TRUE(c.bench.try_step(2e-6));
    EXPECT_TRUE(c.b().trip_trial(c.bench.x(), 2e-6));
    EXPECT_FALSE(c.b().trip_trial(c.bench.x(), 1e-6));  // not longer than tripdt
    // The 2 V trial was never accepted, so this step starts again from 0 V and moves by 0.9 V,
    // which stays under the trip voltage at the same step length.
    c.bench.set("V1", 0.9);
    ASSERT_TRUE(c.bench.try_step(2e-6));
    EXPECT_FALSE(c.b().trip_trial(c.bench.x(), 2e-6));
    c.bench.accept();
    // Moving 0.9 per step: a step as long reaches half of tripdv.
    EXPECT_EQ(c.b().trip_plan(1e-6, 1e-6), 1e-6);
    // Infinity means that the rule sets no limit.
    EXPECT_EQ(c.b().trip_plan(0.1e-6, 1e-6), std::numeric_limits<double>::infinity());
}

// V1 goes from 0 to 1 V in one step, so V(in) equals the fraction of the step covered. The
// comparison is still false at 8/16 and true at 9/16, and the limit falls at the start of that
// interval, 0.5 of the step.
TEST(Behavioral, TransitionInsideAStepLimitsTheNextStep) {
    struct Row {
        const char* expr;
        bool limited;
        double fraction;  // of the step
    };
    const Row rows[] = {
        {"if(V(in) > 0.5, 1, 0)", true, 0.5},     // jump in the ninth sixteenth
        {"V(in)*2", false, 0.0},                  // linear: explained by the gradient
        {"if(V(in) > 0.5, 1u, 0)", false, 0.0},   // below ten times the tolerance
        {"V(in)*V(in)*V(in)", true, 0.5},        // monotone and strongly curved
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expr);
        BCircuit c(0.0);
        c.add(element(ElementKind::Behavioral, "B1", {2, 0}, {{"v", row.expr}}));
        ASSERT_FALSE(c.build());
        ASSERT_TRUE(c.bench.op()) << c.bench.error;
        c.bench.accept();
        c.bench.set("V1", 1.0);
        ASSERT_TRUE(c.bench.try_step(1e-6));
        // Starts false, so a call that leaves it untouched reads as no limit.
        bool strict = false;
        const double h = c.bench.trunc(1e-15, nullptr, &strict);
        EXPECT_EQ(strict, row.limited);
        if (row.limited) {
            EXPECT_NEAR(h, row.fraction * 1e-6, 1e-18);
        }
    }
}

TEST(Behavioral, NoiseOfParallelAndGminConductances) {
    BCircuit c;
    c.add(element(ElementKind::Behavioral, "B1", {1, 0}, {{"i", "1m"}}, {{"rpar", 1e3}}));
    c.add(element(ElementKind::Behavioral, "B2", {1, 0}, {{"r", "1k"}}));
    c.add(element(ElementKind::Behavioral, "B3", {1, 0}, {{"i", "1m"}}));
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.bench.op()) << c.bench.error;
    std::vector<ctx::NoiseSrc> out;
    c.b().noise(ctx::NoiseCtx{.x = c.bench.x(), .states = c.bench.states(), .params = c.bench.params(), .freq = 1e3}, out);
    // B1's rpar and B2's 1e-12 S each give one source. B3 is a bare current source and gives none.
    ASSERT_EQ(out.size(), 2u);
    const double kt4 = 4 * 1.3806504e-23 * (27 + 273.15);
    EXPECT_NEAR(out[0].density, kt4 * 1e-3, 1e-30);
    EXPECT_EQ(out[1].device, "B2");
    // B2's density belongs to 1e-12 S and not to its 1k expression: a resistance given by an
    // expression adds no thermal noise of its own.
    EXPECT_NEAR(out[1].density, kt4 * 1e-12, 1e-40);
    // The I-form output includes the Rpar current.
    const auto outs = c.outputs();
    // With 1.5 V at in, rpar carries 1.5 mA on top of the 1 mA of the expression.
    EXPECT_NEAR(outs[1], 1e-3 + 1.5e-3, 1e-12);
}

// A hidden instance must vanish from the names and the values alike; dropping it from one list
// alone would shift the entries after it.
TEST(Behavioral, HiddenInstancesDeclareNoOutput) {
    BCircuit c;
    Element e = element(ElementKind::Behavioral, "B1#lapin", {2, 0}, {{"v", "V(in)"}});
    e.flags = {"__hidden"};
    c.add(e);
    ASSERT_FALSE(c.build());
    EXPECT_EQ(c.output_names().size(), 1u);  // V1 only
    ASSERT_TRUE(c.bench.op()) << c.bench.error;
    EXPECT_EQ(c.outputs().size(), 1u);
}

}  // namespace
