/*
 * Tests how a switching circuit is judged to have reached its steady state. The first group checks
 * how the settings are found: a detector element names a clock element, and parameters and options
 * adjust the limits. The second feeds time, current and clock voltage point by point to the state
 * machine, whose rising clock edges mark off cycles and which answers first that the state is
 * declared and later that it is finished. The last tests cover the line prediction and the number
 * format.
 */
#include "ostrel_sim/steady.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace circuit = ostrel_netlist::circuit;
using ostrel_sim::steady::Answer;
using ostrel_sim::steady::repr;
using ostrel_sim::steady::SteadySpec;
using ostrel_sim::steady::SteadyState;

namespace {

// The text "eaclk=" names the clock element this detector listens to; together with the "ota"
// model it is what makes the element a detector.
circuit::Element detector(std::string name, std::string clock) {
    circuit::Element e;
    e.kind = circuit::ElementKind::Special;
    e.name = std::move(name);
    e.model = "ota";
    e.nodes = {1, 2, 3, 4, 5, 6, 7, 8};
    e.texts = {"eaclk=" + clock};
    return e;
}

circuit::Element clock_element(std::string name, std::size_t nodes = 8) {
    circuit::Element e;
    e.kind = circuit::ElementKind::Special;
    e.name = std::move(name);
    e.model = "clock";
    // Node numbers start at 10, so the node at index i is 10 + i. A clock position of 16 therefore
    // means index 6, and 17 means index 7.
    for (std::size_t i = 0; i < nodes; ++i) e.nodes.push_back(static_cast<std::uint32_t>(10 + i));
    return e;
}

circuit::FlatCircuit with(std::vector<circuit::Element> els) {
    circuit::FlatCircuit c;
    c.elements = std::move(els);
    return c;
}

}  // namespace

TEST(SteadySpecFind, DefaultsAndClockNodes) {
    // The reference is quoted and in upper case while the element is plain u7, so the lookup has
    // to drop the quotes and ignore case.
    auto c = with({detector("u1", "\"U7\""), clock_element("u7")});
    c.display_names.make()["u1"] = "U1";
    auto s = SteadySpec::find(c);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "U1");
    EXPECT_EQ(s->clock_pos, 16u);
    EXPECT_EQ(s->clock_neg, 17u);
    EXPECT_EQ(s->clocks, 10u);
    EXPECT_DOUBLE_EQ(s->threshold, 0.5);
    // With no currents or options given, the limit comes from the defaults: 2 * 1e-5 * 0.002 / 9,
    // about 4.4e-9.
    EXPECT_DOUBLE_EQ(s->tolerance, 2 * 1e-5 * 0.002 / 9);
    EXPECT_FALSE(s->linear);
}

TEST(SteadySpecFind, NoDetectorMissingClockOrShortClock) {
    EXPECT_FALSE(SteadySpec::find(with({clock_element("u7")})));
    EXPECT_FALSE(SteadySpec::find(with({detector("u1", "u9"), clock_element("u7")})));
    // Seven nodes end at index 6, so the second clock node at index 7 is missing and no settings
    // are returned.
    EXPECT_FALSE(SteadySpec::find(with({detector("u1", "u7"), clock_element("u7", 7)})));
}

TEST(SteadySpecFind, ClockInsideSubcircuitInstance) {
    auto s = SteadySpec::find(with({clock_element("u7"), detector("x1:u1", "U7"), clock_element("x1:u7")}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->clock_pos, 16u);
    // A detector inside x1 looks for its clock inside x1 only. The u7 at the top level is not used
    // in its place.
    auto none = SteadySpec::find(with({clock_element("u7"), detector("x1:u1", "U7")}));
    EXPECT_FALSE(none);
}

TEST(SteadySpecFind, OptionsAndParameters) {
    struct Case {
        const char* clocks;
        std::uint64_t want;
    };
    // Values below 2 are raised to 2, a fraction such as 2.5 becomes 3, blanks around the number
    // are ignored, and text that is no number falls back to the default of 10.
    for (Case k : {Case{"1", 2}, Case{"0", 2}, Case{"2.5", 3}, Case{" 4 ", 4}, Case{"junk", 10}}) {
        auto c = with({detector("u1", "u7"), clock_element("u7")});
        c.options.make().text["ststclocks"] = k.clocks;
        auto s = SteadySpec::find(c);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->clocks, k.want) << k.clocks;
    }
    auto d = detector("u1", "u7");
    d.params["iout"] = 2e-3;
    d.params["isink"] = -1e-3;
    d.flags = {"LINEAR"};
    auto clk = clock_element("u7");
    clk.params["vhigh"] = 5;
    clk.params["vlow"] = 1;
    auto c = with({d, clk});
    c.options.make().text["sstol"] = "0.001";
    c.options.make().text["ststdelay"] = "2e-06";
    auto s = SteadySpec::find(c);
    ASSERT_TRUE(s);
    // The threshold lies midway between the clock levels: (5 + 1) / 2 = 3.
    EXPECT_DOUBLE_EQ(s->threshold, 3.0);
    // The magnitudes of both currents add up, 2e-3 + 1e-3 = 3e-3, although isink is negative. With
    // sstol at 0.001 the limit is 3e-3 * 2 * 1e-3 / 9, about 6.7e-7.
    EXPECT_DOUBLE_EQ(s->tolerance, 3e-3 * 2 * 1e-3 / 9);
    EXPECT_DOUBLE_EQ(s->delay, 2e-6);
    EXPECT_TRUE(s->linear);
}

TEST(SteadySpecFind, DetectorTest) {
    auto d = detector("u1", "u7");
    EXPECT_TRUE(ostrel_sim::steady::is_detector(d));
    // The model only has to contain "ota" somewhere, but the clock reference is needed too, as the
    // last case shows.
    d.model = "motaxyz";
    EXPECT_TRUE(ostrel_sim::steady::is_detector(d));
    d.model = "clock";
    EXPECT_FALSE(ostrel_sim::steady::is_detector(d));
    d.model = "ota";
    d.texts = {"other"};
    EXPECT_FALSE(ostrel_sim::steady::is_detector(d));
}

namespace {

SteadySpec spec(std::uint64_t clocks, double tol, double delay = 0.0, bool linear = false) {
    SteadySpec s;
    s.clocks = clocks;
    s.tolerance = tol;
    s.threshold = 0.5;
    s.delay = delay;
    s.linear = linear;
    return s;
}

// Feeds a square clock of period 1 (high in the first half of each period)
// with `current(t)`, sampled 10 times per period, until the detector says
// `stop` or 100 periods pass. Gives the times of the declared and finished
// answers.
std::pair<double, double> run(SteadyState& s, double (*current)(double)) {
    // NaN means the answer never came, so a test can tell that from a declaration at t = 0.
    double declared = NAN, finished = NAN;
    for (int k = 0; k <= 1000; ++k) {
        double t = k * 0.1;
        // k * 0.1 can fall a hair below a whole number. The 1e-9 lifts it over, so the sample
        // counts as the start of a period (high) and not as the end of the last one (low), which
        // would delay the edge by one sample.
        double phase = t - std::floor(t + 1e-9);
        double v = phase < 0.5 - 1e-9 ? 1.0 : 0.0;
        Answer a = s.point(t, current(t), v);
        if (a == Answer::Declared) declared = t;
        if (a == Answer::Finished) {
            finished = t;
            break;
        }
    }
    return {declared, finished};
}

}  // namespace

TEST(SteadyStatePoint, ConstantZeroCurrentDeclaresThenFinishes) {
    SteadyState s(spec(3, 1e-6));
    auto [declared, finished] = run(s, [](double) { return 0.0; });
    // The first counted edge is at t=1 (t=0 has no previous point); cycles
    // end at 2, 3, 4: declared at 4, finished three edges later.
    EXPECT_NEAR(declared, 4.0, 1e-9);
    EXPECT_NEAR(finished, 7.0, 1e-9);
}

TEST(SteadyStatePoint, DecayingCurrentDeclaresLaterThanZero) {
    SteadyState s(spec(3, 1e-3));
    auto [declared, finished] = run(s, [](double t) { return std::exp(-t); });
    EXPECT_GT(declared, 4.0);
    // A slower decay delays the declaration, but the finish still follows exactly three clock
    // periods after it, the number of clocks in the spec.
    EXPECT_NEAR(finished - declared, 3.0, 1e-9);
}

TEST(SteadyStatePoint, LinearNeverDeclares) {
    SteadyState s(spec(3, 1e-6, 0.0, true));
    auto [declared, finished] = run(s, [](double) { return 0.0; });
    EXPECT_TRUE(std::isnan(declared));
    EXPECT_TRUE(std::isnan(finished));
}

TEST(SteadyStatePoint, DelayMovesOnlyTheLastCheck) {
    SteadyState s(spec(3, 1e-6, 2.5));
    EXPECT_EQ(s.point(0.0, 1.0, 0.0), Answer::None);
    // The clock rises at 1.0, before the delay of 2.5, so the edge moves last_check but opens no
    // cycle and last_edge stays empty.
    EXPECT_EQ(s.point(1.0, 1.0, 1.0), Answer::None);  // edge before the delay
    EXPECT_FALSE(s.last_edge);
    EXPECT_DOUBLE_EQ(s.last_check, 1.0);
    EXPECT_DOUBLE_EQ(s.integral, 0.0);
    s.point(2.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(s.integral, 0.0);  // nothing integrated before the first counted edge
    s.point(3.0, 1.0, 1.0);
    EXPECT_EQ(s.last_edge, 3.0);
    s.point(4.0, 1.0, 0.0);
    // The edge at 3.0 is the first one counted, so the integral covers 3.0 to 4.0 at a current of
    // 1, which gives 1.0.
    EXPECT_DOUBLE_EQ(s.integral, 1.0);
}

TEST(SteadyStatePoint, RepeatedEdgeTimeAddsNoCycle) {
    SteadyState s(spec(3, 1e-6));
    s.point(0.0, 0.0, 0.0);
    s.point(1.0, 0.0, 1.0);
    // The clock falls and rises again without time passing. A cycle between two edges at t = 1
    // would have no length, so none may be recorded.
    s.point(1.0, 0.0, 0.0);
    s.point(1.0, 0.0, 1.0);
    EXPECT_TRUE(s.cycles.empty());
}

TEST(SteadyPredict, LineThroughPoints) {
    // The points lie on y = 2x + 1, so the value at 3 is 7.
    EXPECT_DOUBLE_EQ(ostrel_sim::steady::predict({{0, 1}, {1, 3}, {2, 5}}, 3), 7.0);
    // Both points share x = 1, so no slope can be worked out; the answer is then the mean of 2 and
    // 4, wherever it is asked for.
    EXPECT_DOUBLE_EQ(ostrel_sim::steady::predict({{1, 2}, {1, 4}}, 9), 3.0);
}

TEST(SteadyRepr, Numbers) {
    struct Case {
        double x;
        const char* want;
    };
    // Whole numbers get ".0" except zero, which keeps only its sign. The exponent form starts at
    // 1e16 and below 1e-4, with at least two exponent digits, so 1e15 is still written out in
    // full.
    for (Case c : {Case{123, "123.0"}, Case{0.5, "0.5"}, Case{1e16, "1e+16"}, Case{1e-5, "1e-05"},
                   Case{1e15, "1000000000000000.0"}, Case{1e20, "1e+20"}, Case{1.5e-5, "1.5e-05"},
                   Case{0.0, "0"}, Case{-0.0, "-0"}, Case{INFINITY, "inf"}, Case{-INFINITY, "-inf"},
                   Case{NAN, "NaN"}, Case{-2.25, "-2.25"}, Case{1e-4, "0.0001"}}) {
        EXPECT_EQ(repr(c.x), c.want) << c.want;
    }
}
