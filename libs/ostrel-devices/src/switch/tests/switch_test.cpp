/*
 * Tests the switches at three levels. The law is checked as a plain function against finite
 * differences and hand-worked currents; SwitchGroup::add is called directly for its setup errors;
 * and small circuits are solved for operating points, sweeps, time steps, AC and noise. The
 * circuit tests share a pattern: construct, build, set the control source, solve, then read the
 * solution or the group. A new control value shows only after the next solve.
 */
#include "switch/switch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/circuit.hpp"

namespace {

using namespace family_test;
using ostrel_sim::devices::Status;
using namespace ostrel_sim::devices::switches;

Model model(std::map<std::string, double> params, std::map<std::string, std::string> text = {}) {
    Model m;
    m.name = "sw";
    m.kind = "sw";
    m.params = std::move(params);
    m.text = std::move(text);
    return m;
}

// Nodes are in the order n1, n2, nc+, nc-. Tests of current-controlled switches reuse this and
// overwrite the kind.
Element s_element(std::string name, std::vector<std::uint32_t> nodes, std::vector<std::string> flags = {}) {
    Element e;
    e.kind = ElementKind::VSwitch;
    e.name = std::move(name);
    e.nodes = std::move(nodes);
    e.flags = std::move(flags);
    return e;
}

// Central difference: its error shrinks with h squared, but too small an h drowns in rounding,
// hence steps of 1e-6 and 1e-7 below.
double fd(const std::function<double(double)>& f, double x, double h) { return (f(x + h) - f(x - h)) / (2 * h); }

TEST(SwitchLaw, DerivativesMatchCentralDifferences) {
    struct Row {
        const char* name;
        Law law;
        double vc, v;
    };
    Law smooth{.vt = 1.0, .vh = -0.5, .gon = 1.0, .goff = 1e-6};
    Law smooth_vser = smooth;
    smooth_vser.vser = -0.3;
    Law l2{.vt = 1.0, .vh = -0.2, .gon = 10.0, .goff = 1e-9, .ilimit = 0.5, .gshunt = 1e-12, .level = 2};
    Law l2_open = l2;
    l2_open.ilimit = std::numeric_limits<double>::infinity();
    Law l2_oneway = l2;
    l2_oneway.oneway = true;
    l2_oneway.vser = 0.7;
    Law l2_knee = l2_oneway;
    l2_knee.epsilon = 0.1;
    // The points pick out separate branches of the law. With vser = 0.7 and a knee of 0.1, v =
    // -0.75 gives a reverse voltage of 0.05, inside the knee, while v = -1.2 gives 0.5, on the
    // tanh part. None may sit on a branch boundary, where a difference would straddle two
    // formulas.
    const Row rows[] = {
        {"smooth", smooth, 1.2, 0.3},
        {"smooth vser", smooth_vser, 1.1, 0.1},
        {"level 2 limited", l2, 1.05, 0.02},
        {"level 2 unlimited", l2_open, 0.9, -0.4},
        {"one-way", l2_oneway, 1.1, -0.9},
        {"one-way knee", l2_knee, 1.1, -0.75},
        {"one-way knee beyond", l2_knee, 0.95, -1.2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Law& law = r.law;
        // Recomputes g from vc on each call, so that a difference in vc runs through both
        // functions and checks the chain rule behind gc.
        auto i_of = [&](double vc, double v) {
            const auto g = law.smooth_g(vc);
            return law.current(std::nullopt, g.g, g.dg, v).i;
        };
        const auto g = law.smooth_g(r.vc);
        // The relative part of the tolerance scales with the slope; the absolute part keeps
        // near-zero slopes from failing on rounding.
        EXPECT_NEAR(g.dg, fd([&](double vc) { return law.smooth_g(vc).g; }, r.vc, 1e-6), 1e-6 * std::fabs(g.dg) + 1e-12);
        const auto c = law.current(std::nullopt, g.g, g.dg, r.v);
        const double dv = fd([&](double v) { return i_of(r.vc, v); }, r.v, 1e-7);
        const double dvc = fd([&](double vc) { return i_of(vc, r.v); }, r.vc, 1e-7);
        EXPECT_NEAR(c.g, dv, 1e-5 * std::fabs(dv) + 1e-12);
        EXPECT_NEAR(c.gc, dvc, 1e-5 * std::fabs(dvc) + 1e-12);
    }
    // Level 2 is the geometric mean at the threshold; level 1 spans goff..gon.
    EXPECT_NEAR(l2.smooth_g(1.0).g, std::sqrt(10.0 * 1e-9), 1e-15);
    // 0.5 and 1.5 are vt - |vh| and vt + |vh|, the ends of the transition, where the blend is
    // exactly 0 and 1.
    EXPECT_NEAR(smooth.smooth_g(0.5).g, 1e-6, 1e-18);
    EXPECT_NEAR(smooth.smooth_g(1.5).g, 1.0, 1e-12);
}

TEST(SwitchLaw, CurrentLimitAndSeriesVoltage) {
    Law hard{.gon = 1.0, .goff = 1e-9, .ilimit = 2.0};
    // Unlimited, 1 S at 5 V would carry 5 A, so the 2 A limit applies. Without a vref the result
    // is a fixed current with zero slope.
    auto c = hard.current(std::nullopt, 1.0, 0.0, 5.0);
    EXPECT_DOUBLE_EQ(c.i, 2.0);  // a constant current at the operating point
    EXPECT_EQ(c.g, 0.0);
    c = hard.current(5.0, 1.0, 0.0, 5.0);
    EXPECT_DOUBLE_EQ(c.g, 2.0 / 5.0);  // the secant in a transient
    EXPECT_DOUBLE_EQ(c.i, 2.0);
    // A smooth switch with a series voltage conducts only while v + vser has
    // the opposite sign of vser.
    Law sv{.vt = 0.0, .vh = -1.0, .gon = 1.0, .goff = 1e-9, .vser = 0.5};
    // v + vser = 1.5 has the sign of vser, so the passed g = 1 is replaced by goff. In the next
    // line the sum is -0.5, the given g is kept and the current is -0.5 A.
    EXPECT_NEAR(sv.current(std::nullopt, 1.0, 0.0, 1.0).i, 1e-9 * 1.5, 1e-15);
    EXPECT_NEAR(sv.current(std::nullopt, 1.0, 0.0, -1.0).i, -0.5, 1e-12);
}

// V2 drives n1 through the switch into a 1 kOhm load; V1 is the control.
// Sources whose value the tests set between solves.
std::optional<std::string> build(Circuit& bench) { return bench.build(settable_sources()); }

struct SCircuit {
    Circuit bench;
    std::size_t a, b, c;
    SCircuit(std::map<std::string, double> params, double vdrive = 1.0, std::vector<std::string> flags = {},
             bool use_model = true, std::map<std::string, std::string> text = {}) {
        // S1 below refers to its nodes by number, so c, a and b must be created first and in this
        // order to become 1, 2 and 3.
        c = bench.node("c");
        a = bench.node("a");
        b = bench.node("b");
        bench.vsrc("V1", "c", "0", 0.0);
        bench.vsrc("V2", "a", "0", vdrive);
        bench.res("b", "0", 1000.0);
        Element e = s_element("S1", {2, 3, 1, 0}, std::move(flags));
        if (use_model)
            bench.add(std::move(e), model(std::move(params), std::move(text)));
        else
            bench.add(std::move(e));
    }
    // The qualified name is needed: inside the struct, plain build would find this member instead
    // of the free function.
    std::optional<std::string> build() { return ::build(bench); }
    SwitchGroup& s() { return bench.group<SwitchGroup>(); }
    void control(double vc) { bench.set("V1", vc); }
    // With a 1 V drive and a 1 kOhm load, b sits near 1 V when the switch is on and near 0 when it
    // is off. The 0.5 V mark is meaningful only for drives of about that size.
    bool conducting() { return bench.x()[b] > 0.5; }
};

TEST(Switch, WithoutModelIsHardAtZero) {
    SCircuit c({}, 1.0, {}, false);
    ASSERT_FALSE(c.build());
    // Nothing supplies roff here, so the off conductance falls back to gmin.
    EXPECT_EQ(c.s().devs[0].law.goff, c.bench.params().gmin);
    EXPECT_TRUE(c.s().devs[0].law.hard());
    // 1e-6 lies just above the zero threshold and must already switch on, as there is no
    // hysteresis band. The values also make one circuit go on, off and on again.
    for (double vc : {1.0, -1.0, 1e-6}) {
        c.control(vc);
        ASSERT_TRUE(c.bench.op());
        EXPECT_EQ(c.conducting(), vc > 0) << vc;
    }
    c.control(1.0);
    ASSERT_TRUE(c.bench.op());
    EXPECT_NEAR(c.bench.x()[c.b], 1000.0 / 1001.0, 1e-6);
    // The reported S current flows from n2 to n1: here it is negative.
    const auto outs = c.bench.outputs();
    EXPECT_NEAR(outs.back(), -1.0 / 1001.0, 1e-9);
}

TEST(Switch, OnFlagDecidesInsideTheBandAtTheOperatingPoint) {
    for (bool flag : {false, true}) {
        SCircuit c({{"vt", 1.0}, {"vh", 0.5}}, 1.0, flag ? std::vector<std::string>{"ON"} : std::vector<std::string>{});
        ASSERT_FALSE(c.build());
        // The band runs from 0.5 to 1.5 V, so 1.2 V lets neither threshold decide and the ON flag
        // settles the state.
        c.control(1.2);
        ASSERT_TRUE(c.bench.op());
        EXPECT_EQ(c.conducting(), flag);
    }
}

TEST(Switch, DcSweepUpAndBackShowsHysteresis) {
    SCircuit c({{"vt", 1.0}, {"vh", 0.5}});
    ASSERT_FALSE(c.build());
    std::vector<double> up, down;
    // The empty call comes before the first point; after that each solution is handed over once
    // solved. The switch carries its state from point to point this way, and without it the return
    // sweep could not differ from the first.
    c.s().dc_point(std::nullopt);
    for (int k = 0; k <= 8; ++k) {
        c.control(0.25 * k);
        ASSERT_TRUE(c.bench.op());
        c.s().dc_point(c.bench.x());
        up.push_back(c.conducting());
    }
    for (int k = 8; k >= 0; --k) {
        c.control(0.25 * k);
        ASSERT_TRUE(c.bench.op());
        c.s().dc_point(c.bench.x());
        down.push_back(c.conducting());
    }
    // Up: on only above 1.5 V. Down: off only below 0.5 V.
    EXPECT_EQ(up, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 1, 1}));
    // Both comparisons are strict. On the way up 1.5 V (k = 6) is still off and 1.75 V is on; on
    // the way down 0.5 V (k = 2) is still on and 0.25 V is off.
    EXPECT_EQ(down, (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 0, 0}));
}

TEST(Switch, CrossingInsideAStepLandsTheRetryOnIt) {
    // An empty model gives vt = 0 and vh = 0, a hard switch at zero.
    SCircuit c({});
    ASSERT_FALSE(c.build());
    c.control(-1.0);
    ASSERT_TRUE(c.bench.op());
    // Accepting makes -1 V the start of the following steps. The tries below are not accepted
    // until the end, so each one starts again from -1 V.
    c.bench.accept();
    c.control(1.0);  // the control crosses 0 halfway through the step
    const double h = 1e-6;
    ASSERT_TRUE(c.bench.try_step(h));
    EXPECT_TRUE(c.conducting());
    bool landing = false, strict = false;
    // From -1 to 1 V the line crosses 0 at (0 - -1) / 2 = 0.5 of the step.
    EXPECT_NEAR(c.bench.trunc(1e-15, &landing, &strict), h / 2, 1e-18);
    EXPECT_TRUE(landing);
    EXPECT_TRUE(strict);
    // The retry that ends on the crossing: no longer a change inside the step.
    c.control(0.0);
    // A control of exactly 0 is not above the threshold, so the switch stays off and no limit is
    // returned.
    ASSERT_TRUE(c.bench.try_step(h / 2));
    EXPECT_FALSE(c.conducting());
    EXPECT_EQ(c.bench.trunc(1e-15), std::numeric_limits<double>::infinity());
    // A crossing at the very end of the step: retried just short of it.
    c.control(1e-12);
    ASSERT_TRUE(c.bench.try_step(h));
    EXPECT_TRUE(c.conducting());
    // The crossing lies at 1 / (1 + 1e-12) of the step, practically h itself. Returning that would
    // hardly shorten the step, so the result is held to 0.999999 h.
    EXPECT_NEAR(c.bench.trunc(1e-15), 0.999999 * h, 1e-16);
    EXPECT_EQ(c.s().limits, 1u);
    c.bench.accept();
    EXPECT_EQ(c.s().limits, 0u);
    // The switching in the accepted step leaves one restart request; reading it clears it, so the
    // second call returns false.
    EXPECT_TRUE(c.s().take_restart());
    EXPECT_FALSE(c.s().take_restart());
}

TEST(Switch, SetupErrors) {
    struct Row {
        ElementKind kind;
        std::vector<std::uint32_t> nodes;
        std::map<std::string, double> params;
        bool with_model;
        std::optional<std::string> ctrl;
        const char* error;
    };
    // Level 2 needs a negative vh. A positive one is refused, and so are von = voff, which leaves
    // no width, and a model that gives neither form. The third row has only two nodes yet reports
    // the hysteresis, so the model is checked before the node count. In the last row von = 1 and
    // voff = 0 give a usable width.
    const Row rows[] = {
        {ElementKind::VSwitch, {1, 0, 2, 0}, {{"level", 2}, {"vt", 1}, {"vh", 0.2}}, true, {}, "S1: Missing negative hysteresis in model sw"},
        {ElementKind::VSwitch, {1, 0, 2, 0}, {{"level", 2}, {"von", 1}, {"voff", 1}}, true, {}, "S1: Missing negative hysteresis in model sw"},
        {ElementKind::VSwitch, {1, 0}, {{"level", 2}}, true, {}, "S1: Missing negative hysteresis in model sw"},
        {ElementKind::VSwitch, {1, 0}, {}, false, {}, "S1: expected 4 nodes"},
        {ElementKind::ISwitch, {1, 0}, {}, false, {}, "S1: missing controlling source"},
        {ElementKind::VSwitch, {1, 0, 2, 0}, {{"level", 2}, {"von", 1}, {"voff", 0}}, true, {}, ""},
    };
    for (const auto& r : rows) {
        SwitchGroup g;
        Element e = s_element("S1", r.nodes);
        e.kind = r.kind;
        e.aux_name = r.ctrl;
        const Model m = model(r.params);
        const auto st = g.add(e, r.with_model ? &m : nullptr, {}, false);
        // An empty error text marks a row that must succeed.
        if (*r.error) {
            ASSERT_FALSE(st) << r.error;
            EXPECT_EQ(st.error().text(), r.error);
        } else {
            EXPECT_TRUE(st);
        }
    }
}

// W1 follows the current of V1, which a resistor sets from its voltage.
struct WCircuit {
    Circuit bench;
    std::size_t c, a, b;
    // As in SCircuit, the creation order fixes the node numbers used by W1. The default control
    // name is lower case while the source is added as V1, so the match must not depend on case.
    explicit WCircuit(std::map<std::string, double> params, std::string ctrl = "v1") {
        c = bench.node("c");
        a = bench.node("a");
        b = bench.node("b");
        bench.vsrc("V1", "c", "0", 0.0);
        bench.vsrc("V2", "a", "0", 1.0);
        bench.res("c", "0", 1000.0);  // I(V1) = -V1 / 1k
        bench.res("b", "0", 1000.0);
        Element e = s_element("W1", {2, 3});
        e.kind = ElementKind::ISwitch;
        e.aux_name = ctrl;
        bench.add(std::move(e), model(std::move(params)));
    }
    std::optional<std::string> build() { return ::build(bench); }
    SwitchGroup& s() { return bench.group<SwitchGroup>(); }
};

TEST(Switch, CurrentControlledSwitchFollowsItsBranch) {
    // The threshold is 1 mA with no band. -2 V on V1 gives +2 mA and turns the switch on; 0.5 V
    // gives -0.5 mA and turns it off.
    WCircuit w({{"it", 1e-3}, {"ih", 0.0}, {"ron", 1.0}});
    ASSERT_FALSE(w.build());
    w.bench.set("V1", -2.0);  // I(V1) = +2 mA
    ASSERT_TRUE(w.bench.op());
    EXPECT_GT(w.bench.x()[w.b], 0.5);
    w.bench.set("V1", 0.5);
    ASSERT_TRUE(w.bench.op());
    EXPECT_LT(w.bench.x()[w.b], 0.5);
    // The W current is reported from n1 to n2.
    w.bench.set("V1", -2.0);
    // Solved again because the previous point left the switch off.
    ASSERT_TRUE(w.bench.op());
    EXPECT_GT(w.bench.outputs().back(), 0.0);
    // A W switch never limits the step nor asks for a restart.
    w.bench.accept();
    // The controlling current goes from +2 mA to -2 mA, through the threshold, so an S switch in
    // the same position would limit this step.
    w.bench.set("V1", 2.0);
    ASSERT_TRUE(w.bench.try_step(1e-6));
    EXPECT_EQ(w.bench.trunc(1e-15), std::numeric_limits<double>::infinity());
    w.bench.accept();
    EXPECT_FALSE(w.s().take_restart());

    WCircuit bad({}, "vx");
    // add cannot know whether the named source exists; the error comes out of build, when the
    // controlling branch is looked up.
    const auto err = bad.build();
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "setup error: W1: unknown controlling source vx");
}

TEST(Switch, IoffAloneGivesASmoothLawToOneMilliamp) {
    WCircuit w({{"ioff", 0.0}});
    ASSERT_FALSE(w.build());
    const Law& law = w.s().devs[0].law;
    // ion keeps its default of 1 mA, so the threshold is the middle, (1 mA + 0) / 2, and the
    // half-width is 0.5 mA. It is stored negative, which selects the smooth law.
    EXPECT_DOUBLE_EQ(law.vt, 0.5e-3);
    EXPECT_DOUBLE_EQ(law.vh, -0.5e-3);
    EXPECT_FALSE(law.hard());
}

TEST(Switch, LevelTwoSeriesVoltageConductsOneWayAndSaturates) {
    // n1 = a at 0, n2 = b driven: the switch conducts from n2 to n1 only
    // beyond 0.7 V and never more than 10 A.
    for (double vb : {0.5, 0.75, 50.0, -5.0}) {
        SCOPED_TRACE(vb);
        Circuit bench;
        bench.vsrc("V1", "c", "0", 5.0);
        bench.vsrc("V2", "b", "0", vb);
        // n1 is ground and n2 is node b, so a positive vb is a reverse voltage for the switch. The
        // 5 V control is far above von.
        bench.add(s_element("S1", {0, 2, 1, 0}), model({{"level", 2}, {"vser", 0.7}, {"von", 1}, {"voff", 0}, {"ron", 0.01}}));
        ASSERT_FALSE(build(bench));
        const SwitchGroup& s = bench.group<SwitchGroup>();
        EXPECT_TRUE(s.devs[0].law.oneway);
        EXPECT_EQ(s.devs[0].law.ilimit, 10.0);
        ASSERT_TRUE(bench.op());
        const double i = bench.outputs().back();  // n2 to n1
        // Up to 0.7 V, and for negative vb, only the gmin shunt conducts. At 0.75 V the excess is
        // 0.05 V, which at 100 S could carry no more than 5 A, so a lower bound is enough. At 50 V
        // the tanh is saturated at 10 A.
        if (vb <= 0.7)
            EXPECT_NEAR(i, vb * bench.params().gmin, 1e-9);
        else if (vb < 1)
            EXPECT_GT(i, 1.0);
        else
            EXPECT_NEAR(i, 10.0, 1e-6);
    }
}

TEST(Switch, SeriesInductanceIsAShortWithItsOwnBranch) {
    SCircuit c({{"lser", 1e-6}});
    ASSERT_FALSE(c.build());
    // A positive lser alone forces the branch form, although no expression reads the current here.
    EXPECT_TRUE(c.s().devs[0].branch_form());
    EXPECT_NE(c.bench.unknown("S1#lser"), 0u);
    EXPECT_NE(c.bench.unknown("S1#i"), 0u);
    c.control(1.0);
    ASSERT_TRUE(c.bench.op());
    // At DC the inductance drops no voltage, so the divider is the same as without it.
    EXPECT_NEAR(c.bench.x()[c.b], 1000.0 / 1001.0, 1e-6);
    // The branch unknown counts from n1 to n2 and is positive, opposite to the reported S current.
    EXPECT_NEAR(c.bench.x()[c.bench.unknown("S1#i")], 1.0 / 1001.0, 1e-9);
    // AC: 1 ohm + jωL in series with the load.
    c.bench.group<SetSources>().srcs[1].ac = 1.0;
    // At 100 MHz the 1 uH is about 628 ohm, comparable with the 1001 ohm of resistance, so a wrong
    // or missing inductance would show clearly.
    const double w = 2 * M_PI * 1e8;
    const auto x = c.bench.ac(w);
    const std::complex<double> want = 1000.0 / (1001.0 + std::complex<double>(0, w * 1e-6));
    EXPECT_NEAR(std::abs(x[c.b] - want), 0.0, 1e-9);
}

TEST(Switch, NoiseOfTheMomentaryConductance) {
    for (bool noiseless : {false, true}) {
        std::map<std::string, std::string> text;
        // The option must remove the source altogether, not merely give it zero density.
        if (noiseless) text["noiseless"] = "";
        SCircuit c({{"von", 1.0}, {"voff", 0.0}, {"ron", 1.0}, {"roff", 1e6}}, 1.0, {}, true, text);
        ASSERT_FALSE(c.build());
        // 0.5 V is midway between voff and von, where g is 1e-3 S.
        c.control(0.5);
        ASSERT_TRUE(c.bench.op());
        std::vector<ctx::NoiseSrc> out;
        c.s().noise(ctx::NoiseCtx{.x = c.bench.x(), .states = c.bench.states(), .params = c.bench.params(), .freq = 1.0}, out);
        if (noiseless) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        const double g = std::exp(0.5 * std::log(1e-6));  // halfway in log: sqrt(gon goff)
        // Thermal noise 4kTg at 300.15 K, with g taken at the solved operating point rather than
        // from ron or roff.
        EXPECT_NEAR(out[0].density, 4 * 1.3806504e-23 * 300.15 * g, 1e-30);
    }
}

}  // namespace
