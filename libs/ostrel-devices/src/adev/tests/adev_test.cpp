// A-devices on their own: building from elements, the logic functions, and
// single loads through a bare load context.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "adev/adev.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_sparse/pattern.hpp"

namespace {

using namespace ostrel_sim;
using namespace ostrel_sim::devices::adev;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;

// Builds single A-devices from elements made in memory and checks them without a full simulation.
// element makes the netlist part, built adds it to a throwaway group and hands back the resulting
// ADev, and Rig runs loads on it at node voltages the test sets. The timing tests skip the load:
// they write decisions straight into the state vectors, call accept and then query the ramps and
// step limits. In those vectors index 0 is the point being solved, 1 the latest accepted one and 2
// the one before.
Element element(std::string model, std::vector<std::uint32_t> nodes,
                std::map<std::string, double> params = {}) {
    Element e;
    e.kind = ElementKind::Special;
    e.name = "a1";
    if (!model.empty()) e.model = std::move(model);
    e.nodes = std::move(nodes);
    e.params = std::move(params);
    return e;
}

// Pins 1-5 on nodes 1-5, pin 6 on 6, pin 7 on 7, common on ground.
const std::vector<std::uint32_t> EIGHT{1, 2, 3, 4, 5, 6, 7, 0};

// Returns a copy, so the device outlives the local group. A refused element fails the test without
// stopping it and yields a default ADev, whose fields then fail the caller's checks too.
ADev built(const std::string& model, std::map<std::string, double> params = {},
           std::vector<std::uint32_t> nodes = EIGHT) {
    ADevGroup g;
    auto st = g.add(element(model, std::move(nodes), std::move(params)));
    EXPECT_TRUE(st) << st.error().message();
    return st ? g.devs.front() : ADev{};
}

// Each refusal must carry the right kind and exact text. The rows also fix the order of the
// checks: foo with nine nodes is reported as unsupported, not for its node count.
TEST(ADevAdd, ErrorTable) {
    struct Case {
        std::string model;
        std::size_t nodes;
        std::map<std::string, double> params;
        SimError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"nand", 8, {}, SimError::Kind::Unsupported, "a1: special function nand"},
        {"not", 8, {}, SimError::Kind::Unsupported, "a1: special function not"},
        {"", 8, {}, SimError::Kind::Unsupported, "a1: special function "},
        {"inv", 8, {}, SimError::Kind::Setup, "a1: expected valid special function name here (INV)"},
        {"INV", 8, {}, SimError::Kind::Setup, "a1: expected valid special function name here (INV)"},
        {"buf", 9, {}, SimError::Kind::Setup, "a1: expected 8 nodes"},
        {"foo", 9, {}, SimError::Kind::Unsupported, "a1: special function foo"},
        {"counter", 8, {}, SimError::Kind::Setup, "a1: Missing value of cycles."},
        {"counter", 8, {{"cycles", 0.5}}, SimError::Kind::Setup, "a1: Missing value of cycles."},
        {"buf", 8, {{"trise", 1e-9}, {"tau", 1e-9}}, SimError::Kind::Setup,
         "a1: Time constants and rise/fall times cannot be specified for the same part."},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> nodes(c.nodes);
        // Nodes are numbered from 1, so no pin lands on ground and the nine-node rows get distinct
        // nodes.
        for (std::size_t i = 0; i < c.nodes; ++i) nodes[i] = static_cast<std::uint32_t>(i + 1);
        ADevGroup g;
        auto st = g.add(element(c.model, nodes, c.params));
        ASSERT_FALSE(st) << c.model;
        EXPECT_EQ(st.error().kind(), c.kind) << c.model;
        EXPECT_EQ(st.error().text(), c.text);
        // A refused element must leave nothing behind in the group.
        EXPECT_EQ(g.len(), 0u);
    }
    // Names match in any case, as the three spellings of buf show.
    for (const char* ok : {"BUF", "Buf", "buf", "schmtinv", "modulator"}) {
        ADevGroup g;
        EXPECT_TRUE(g.add(element(ok, EIGHT))) << ok;
    }
}

// route has its own count check, made before any group sees the element, and its message adds the
// number of nodes found.
TEST(ADevAdd, SevenNodesAreRefusedWhenRouted) {
    Element e = element("buf", {1, 2, 3, 4, 5, 6, 7});
    auto r = devices::route(e, nullptr, 8);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "a1: expected 8 nodes, got 7");
}

TEST(ADevAdd, ParameterDefaults) {
    // A single edge time serves for both edges, whichever of the two is given.
    EXPECT_DOUBLE_EQ(built("buf", {{"trise", 10e-9}}).tfall, 10e-9);
    const ADev f = built("buf", {{"tfall", 5e-9}});
    EXPECT_DOUBLE_EQ(f.trise, 5e-9);
    EXPECT_DOUBLE_EQ(f.tfall, 5e-9);
    EXPECT_TRUE(f.slew);
    EXPECT_DOUBLE_EQ(f.cout, 1e-7);
    // tau sets the output capacitance through rout: 1 us / 100 Ohm = 10 nF. The OTA in the next
    // check gets none from the same parameters.
    EXPECT_DOUBLE_EQ(built("buf", {{"tau", 1e-6}, {"rout", 100}}).cout, 1e-8);
    EXPECT_DOUBLE_EQ(built("ota", {{"tau", 1e-6}, {"rout", 100}}).cout, 0.0);
    // The pair of trise and tau that buf refuses in the error table is accepted here. A refusal
    // would return a default device without this name.
    EXPECT_TRUE(built("modulate", {{"trise", 1e-9}, {"tau", 1e-9}}).name == "a1");
    // Fractional cycle counts round to the nearest whole number, 2.6 to 3, while the 0.5 of the
    // error table is refused.
    EXPECT_EQ(built("counter", {{"cycles", 2.6}}).cycles, 3u);
    const ADev pd = built("phasedet");
    EXPECT_FALSE(pd.clamp_on);
    EXPECT_DOUBLE_EQ(pd.iout, 1e-4);
    EXPECT_DOUBLE_EQ(pd.ref, 0.5);
    EXPECT_DOUBLE_EQ(pd.rout, 1e10);
    const ADev pv = built("phasedet", {{"vlow", -1}});
    // One limit is enough to switch the clamp on; the side not given stays at infinity.
    EXPECT_TRUE(pv.clamp_on);
    EXPECT_TRUE(std::isinf(pv.vhigh));
    // The sign of the hysteresis is dropped, so the band can't turn inside out.
    EXPECT_DOUBLE_EQ(built("schmitt", {{"vh", -0.1}}).vh, 0.1);
    const ADev o = built("ota");
    EXPECT_DOUBLE_EQ(o.vhigh, 2.0);
    EXPECT_DOUBLE_EQ(o.iout, 1e-5);
    EXPECT_DOUBLE_EQ(o.isink, -1e-5);
    EXPECT_DOUBLE_EQ(built("buf", {{"isrc", 3e-3}}).iout, 3e-3);
    // The threshold defaults to the middle of the swing, (5 + 0) / 2.
    EXPECT_DOUBLE_EQ(built("buf", {{"vhigh", 5}}).ref, 2.5);
    // A counter ignores a given delay, which is why its timed edges take the zero-delay path in
    // accept.
    EXPECT_DOUBLE_EQ(built("counter", {{"cycles", 4}, {"td", 1e-9}}).td, 0.0);
}

// One load of one device at the given node voltages; the state vectors
// are those of the test.
struct Rig {
    ADevGroup g;
    ctx::SimParams p;
    ctx::States st{8};
    // One slot stands in for the whole matrix, since no pattern is built. load does not clear it,
    // so a test must read it after its first load.
    std::vector<double> values = std::vector<double>(1, 0.0);
    std::vector<double> rhs, x;

    Rig(const std::string& model, std::map<std::string, double> params = {},
        std::vector<std::uint32_t> nodes = EIGHT) {
        auto s = g.add(element(model, std::move(nodes), std::move(params)));
        EXPECT_TRUE(s);
        // Eight entries cover ground and nodes 1 to 7, so an index into x or rhs equals the pin
        // number under the EIGHT wiring.
        rhs.assign(8, 0.0);
        x.assign(8, 0.0);
    }
    ADev& d() { return g.devs.front(); }
    // The non-convergence count the load raised.
    std::uint32_t load(double t, bool tran) {
        std::fill(rhs.begin(), rhs.end(), 0.0);
        std::optional<ctx::Integ> integ;
        // The integrator exists for transient loads alone; without it the device sees an
        // operating-point load.
        if (tran) integ = ctx::Integ::make(1, false, 1e-9, 1e-9);
        ctx::LoadCtx c{.predicted = std::nullopt,
                       .values = values,
                       .rhs = rhs,
                       .x = x,
                       .probe_values = {},
                       .integ = integ,
                       .time = t,
                       .states = st,
                       .params = p};
        g.load(c);
        return c.noncon;
    }
    // Slot 0 of the point being solved holds the decision just made. Writing st[1][0] instead sets
    // the previous one.
    double decision() const { return st[0][0]; }
};

// An input wired to the common counts as unused, not as a low input.
TEST(ADevLogic, GatesOfUsedInputs) {
    // Every input tied to the common: AND and OR output 0.
    const std::vector<std::uint32_t> tied{0, 0, 0, 0, 0, 6, 7, 0};
    for (const char* k : {"and", "or"}) {
        Rig r(k, {}, tied);
        r.load(0.0, false);
        EXPECT_EQ(r.decision(), 0.0) << k;
    }
    // Three used XOR inputs (pins 4 and 5 on the common).
    const std::vector<std::uint32_t> three{1, 2, 3, 0, 0, 6, 7, 0};
    Rig x("xor", {}, three);
    // One high input of three gives 1 and two give 0, so the gate works on parity.
    x.x = {0, 1, 0, 0, 0, 0, 0, 0};
    x.load(0.0, false);
    EXPECT_EQ(x.decision(), 1.0);
    x.x = {0, 1, 1, 0, 0, 0, 0, 0};
    x.load(0.0, false);
    EXPECT_EQ(x.decision(), 0.0);
    Rig a("and", {}, three);
    // Inputs 4 and 5 sit at 0 V on the common. The AND still gives 1, which shows that they are
    // left out.
    a.x = {0, 1, 1, 1, 0, 0, 0, 0};
    a.load(0.0, false);
    EXPECT_EQ(a.decision(), 1.0);
}

// The band runs from 0.5 - 0.1 to 0.5 + 0.1. Its lower edge still holds the old output while its
// upper edge switches: 0.4 keeps a 1, but 0.6 turns a 0 into 1.
TEST(ADevLogic, SchmittKeepsItsOutputInsideTheBand) {
    Rig r("schmitt", {{"vt", 0.5}, {"vh", 0.1}});
    for (double prev : {0.0, 1.0})
        for (double v : {0.4, 0.5, 0.59}) {
            r.st[1][0] = prev;
            r.x[1] = v;
            r.load(0.0, false);
            EXPECT_EQ(r.decision(), prev) << v;
        }
    r.st[1][0] = 0.0;
    r.x[1] = 0.6;
    r.load(0.0, false);
    EXPECT_EQ(r.decision(), 1.0);
    r.st[1][0] = 1.0;
    r.x[1] = 0.39;
    r.load(0.0, false);
    EXPECT_EQ(r.decision(), 0.0);
}

TEST(ADevLogic, FlipFlopsStartReset) {
    // Pin 7 goes to vlow; pin 6 to vhigh while ref > 0, else to vlow too.
    for (const char* k : {"dflop", "srflop"}) {
        Rig r(k, {{"vhigh", 1}, {"vlow", 0}});
        r.x[1] = 1.0;
        r.load(0.0, false);
        EXPECT_EQ(r.decision(), 0.0);
        // The right-hand side is conductance times target voltage, so with 1 S it reads directly
        // as the voltage each output is driven to.
        EXPECT_DOUBLE_EQ(r.rhs[7], 0.0) << k;  // 1 S towards 0 V
        EXPECT_DOUBLE_EQ(r.rhs[6], 1.0) << k;
        // With rails at 0 and -1 V the default threshold is -0.5 V. That is not above zero, so
        // both outputs go to vlow.
        Rig n(k, {{"vhigh", 0}, {"vlow", -1}});
        n.load(0.0, false);
        EXPECT_DOUBLE_EQ(n.rhs[7], -1.0) << k;
        EXPECT_DOUBLE_EQ(n.rhs[6], -1.0) << k;
    }
}

// D may come from another device switching at the same instant, so the first iterate's value could
// be stale. The load reports one non-convergence to force a second iterate, latches D there and
// keeps it.
TEST(ADevLogic, ZeroDelayFlipFlopTakesDFromTheSecondIterate) {
    Rig r("dflop");
    r.st[1][1] = 0.0;  // clock low at the previous point
    r.st[1][0] = 0.0;
    r.x[3] = 1.0;      // clock high now: a rising edge
    r.x[1] = 0.0;      // D as the first iterate sees it
    EXPECT_EQ(r.load(1e-6, true), 1u);
    EXPECT_EQ(r.decision(), 0.0);
    r.x[1] = 1.0;      // D on the second iterate
    EXPECT_EQ(r.load(1e-6, true), 0u);
    EXPECT_EQ(r.decision(), 1.0);
    r.x[1] = 0.0;      // later iterates keep the latched value
    r.load(1e-6, true);
    EXPECT_EQ(r.decision(), 1.0);
    // A new time point starts over.
    r.x[1] = 0.0;
    // The states are not rotated, so the clock still looks like a rising edge. The new time alone
    // makes the latch start over.
    EXPECT_EQ(r.load(2e-6, true), 1u);
    EXPECT_EQ(r.load(2e-6, true), 0u);
    EXPECT_EQ(r.decision(), 0.0);
}

TEST(ADevLogic, CounterOfFiveShowsItsPinPattern) {
    const ADev d = built("counter", {{"cycles", 5}});
    const std::pair<bool, bool> want[] = {{true, false}, {true, false}, {false, true}, {false, true}, {false, false}};
    // Counts 0 and 1 raise the first output and 2 and 3 the second. The odd cycle leaves count 4
    // with both low.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(pins_logic(d, 0.0, n), want[n]) << n;
}

TEST(ADevOta, TanhIsCentredBetweenTheLimits) {
    // Output held at 1 V by the test: inside the 0..2 V clamp.
    Rig r("ota", {{"iout", 10e-6}, {"isink", -5e-6}});
    r.x[7] = 1.0;
    r.load(0.0, false);
    // With equal inputs the output sits midway between the limits, (10 - 5) / 2 = 2.5 uA. It is
    // reported negative because current into the pin counts as positive.
    EXPECT_NEAR(r.d().iout_report[1], -2.5e-6, 1e-15);
    Rig a("ota", {{"iout", 10e-6}, {"isink", -5e-6}});
    // Set directly on the device; it moves the zero-input output from the midpoint to zero
    // current.
    a.g.devs.front().asym = true;
    a.x[7] = 1.0;
    a.load(0.0, false);
    EXPECT_NEAR(a.d().iout_report[1], 0.0, 1e-18);
}

TEST(ADevModulate, DcOutputsWithoutAmplitudePin) {
    Rig r("modulate", {}, {1, 0, 0, 0, 0, 6, 7, 0});
    r.load(0.0, false);
    // Through the 1 S output these are 0 V on pin 7 and 1 V on pin 6, so an unused amplitude input
    // leaves the full unit amplitude.
    EXPECT_DOUBLE_EQ(r.rhs[7], 0.0);
    EXPECT_DOUBLE_EQ(r.rhs[6], 1.0);
}

// Pin 1 sets the clamp level at 2 V. At 1.5 V the output must add nothing at all, neither current
// nor conductance.
TEST(ADevVaristor, StampsNothingBelowTheControl) {
    Rig r("varistor", {}, {1, 0, 0, 0, 0, 0, 7, 0});
    r.x[1] = 2.0;
    r.x[7] = 1.5;
    r.load(0.0, false);
    for (double v : r.rhs) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(r.values[0], 0.0);
    EXPECT_EQ(r.d().iout_report[1], 0.0);
    r.x[7] = 3.0;
    r.load(0.0, false);
    EXPECT_DOUBLE_EQ(r.d().iout_report[1], 1.0);  // 1 V over the clamp through 1 Ohm
}

// Accept after a switching point, with states as the engine rotates them.
TEST(ADevTiming, UntimedSwitchRestartsAndTimedSwitchRamps) {
    // No edge time means an untimed part, which asks for a restart and gets no ramp; 10 ns gives
    // the opposite.
    for (double trise : {0.0, 10e-9}) {
        ADevGroup g;
        ASSERT_TRUE(g.add(element("buf", EIGHT, {{"trise", trise}})));
        ctx::States st(8);
        st[2][0] = 0.0;  // decision before
        st[1][0] = 1.0;  // decision at the accepted point
        // The output starts low and its complement high, matching the decision of 0 before the
        // switch.
        g.devs[0].last_logic = {0.0, 1.0};
        g.accept({}, st, 1e-6);
        EXPECT_EQ(g.take_restart(), trise == 0.0);
        // Reading the request clears it, so one switch causes a single restart.
        EXPECT_FALSE(g.take_restart());
        EXPECT_EQ(g.devs[0].ramps[0].has_value(), trise > 0.0);
    }
}

TEST(ADevTiming, StepHintOfASlowFallingEdge) {
    ADevGroup g;
    ASSERT_TRUE(g.add(element("buf", EIGHT, {{"trise", 1e-9}, {"tfall", 100e-9}})));
    ctx::States st(8);
    st[1][0] = 1.0;
    g.devs[0].last_logic = {0.0, 1.0};
    g.accept({}, st, 1e-6);
    ASSERT_TRUE(g.devs[0].ramps[0]);
    const double dur = g.devs[0].ramps[0]->dur;
    EXPECT_DOUBLE_EQ(dur, 1e-9);
    // The rising output offers min(100 ns, 1 ns / 8) = 0.125 ns and the falling one min(1 ns, 100
    // ns / 8) = 1 ns. The smaller is kept.
    EXPECT_DOUBLE_EQ(g.step_hint(1e-6), dur / 8);
    EXPECT_DOUBLE_EQ(g.devs[0].landing[0], 1e-6 + 0.9 * dur);
}

TEST(ADevTiming, ZeroDelayCounterRampGivesNoBreakpointOrHint) {
    ADevGroup g;
    ASSERT_TRUE(g.add(element("counter", EIGHT, {{"cycles", 4}, {"trise", 1e-9}})));
    ctx::States st(8);
    // last_logic is left unset here, so accept takes the starting levels from the older count.
    st[1][2] = 2.0;  // count 1 -> 2: pin 7 falls, pin 6 rises
    st[2][2] = 1.0;
    g.accept({}, st, 1e-6);
    ASSERT_TRUE(g.devs[0].ramps[0]);
    // The ramp exists, but its landing is infinite, so it must not shape the steps.
    EXPECT_TRUE(std::isinf(g.next_breakpoint(1e-6)));
    EXPECT_TRUE(std::isinf(g.step_hint(1e-6)));
}

TEST(ADevTiming, SoftRampsLandUnlessTheDelayIsLong) {
    // The two delays lie on either side of the 10 ns limit. Both outputs drive only logic here, so
    // 5 ns is reported as a landing and 20 ns as a breakpoint.
    for (double td : {5e-9, 20e-9}) {
        ADevGroup g;
        ASSERT_TRUE(g.add(element("buf", EIGHT, {{"td", td}})));
        g.devs[0].logic_net = {true, true};
        ctx::States st(8);
        st[1][0] = 1.0;
        g.devs[0].last_logic = {0.0, 1.0};
        g.accept({}, st, 1e-6);
        const double t0 = 1e-6 + td;
        EXPECT_EQ(g.next_landing(1e-6), td < 1e-8 ? t0 : INFINITY);
        EXPECT_EQ(g.next_breakpoint(1e-6), td < 1e-8 ? INFINITY : t0);
        EXPECT_TRUE(std::isinf(g.next_breakpoint(t0)));  // not after its own time
    }
}

TEST(ADevState, RecordsRoundTripAndShortListsAreRefused) {
    ADevGroup g;
    ASSERT_TRUE(g.add(element("buf", EIGHT, {{"td", 1e-9}})));
    ASSERT_TRUE(g.add(element("buf", EIGHT)));
    g.devs[0].ramps[0] = Ramp{1.0, 0.0, 1.0, 2.0};
    g.devs[0].last_logic = {1.0, 0.0};
    const auto saved = g.save_extra();
    // Two devices of twelve numbers each; the device without ramps takes up its full record too.
    ASSERT_EQ(saved.size(), 24u);
    ADevGroup h;
    ASSERT_TRUE(h.add(element("buf", EIGHT, {{"td", 1e-9}})));
    ASSERT_TRUE(h.add(element("buf", EIGHT)));
    ASSERT_TRUE(h.check_extra(saved));
    h.load_extra(saved);
    ASSERT_TRUE(h.devs[0].ramps[0]);
    EXPECT_DOUBLE_EQ(h.devs[0].ramps[0]->dur, 2.0);
    EXPECT_EQ(h.devs[0].last_logic[0], 1.0);
    EXPECT_FALSE(h.devs[0].ramps[1]);
    // Exactly one whole record, so the refusal comes from the device count and not from a broken
    // record.
    const std::vector<double> shorter(saved.begin(), saved.begin() + 12);
    auto refused = h.check_extra(shorter);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("12 transition values, expected 24"), std::string::npos);
}

TEST(ADevNoise, OtaWithoutDensitiesAddsNoSource) {
    ADevGroup g;
    ASSERT_TRUE(g.add(element("ota", EIGHT)));
    ctx::SimParams p;
    ctx::States st(8);
    std::vector<double> x(8, 0.0);
    std::vector<ctx::NoiseSrc> out;
    g.noise(ctx::NoiseCtx{x, st, p, 1e3}, out);
    EXPECT_TRUE(out.empty());
    g.devs[0].en.form = Dens::Form::Const;
    g.devs[0].en.value = 1e-9;
    g.devs[0].lin[0] = 2.0;
    g.noise(ctx::NoiseCtx{x, st, p, 1e3}, out);
    // One given density is enough to add all three sources of the OTA.
    ASSERT_EQ(out.size(), 3u);
    // lin[0] = 2 scales the voltage noise, so the density is 2 squared times 1e-9 squared.
    EXPECT_DOUBLE_EQ(out[0].density, 4.0 * 1e-18);
    EXPECT_EQ(out[2].kind, ctx::NoiseKind::Quad);
}

TEST(ADevNoise, DensityExpressionsResolveNodesAndFrequency) {
    std::unordered_map<std::string, std::size_t> nodes{{"a", 1}}, branches;
    std::vector<std::string> outs;
    std::vector<std::size_t> probes;
    ostrel_sparse::PatternBuilder pb(2);
    ctx::MatrixAlloc m{pb, nodes, branches, outs, probes};
    Element e = element("ota", EIGHT);
    e.exprs.emplace("en", *ostrel_expr::parser::parse("v(a)*freq", false, ostrel_expr::ProfileKind::Behavioral));
    Dens d = Dens::from(e, "en");
    ASSERT_TRUE(d.compile(m, "a1"));
    const std::vector<double> x{0.0, 3.0};
    // Node a maps to index 1, which holds 3 V: 3 * 10 Hz = 30.
    EXPECT_DOUBLE_EQ(d.at(x, 10.0), 30.0);
    e.exprs.insert_or_assign("en",
                             *ostrel_expr::parser::parse("v(nowhere)", false, ostrel_expr::ProfileKind::Behavioral));
    Dens bad = Dens::from(e, "en");
    // An unknown node is reported when the expression is compiled, before any evaluation.
    auto st = bad.compile(m, "a1");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "a1: unknown node nowhere");
}

}  // namespace
