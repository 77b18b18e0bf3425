/*
 * Pins down how source descriptions become waveforms and what a built waveform then answers. Each
 * test builds one through Waveform::from_spec, or directly for sampled files, and then queries its
 * value at a time, the next breakpoint after a time and, for some shapes, the step hint. Infinity
 * as a breakpoint means that no corner follows, and as a hint that the waveform sets no step
 * limit. The tests share helpers but no state.
 */
#include "ostrel_device_api/waveform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ostrel_expr/parser.hpp"

namespace {

using ostrel_sim::Waveform;
using Spec = ostrel_netlist::circuit::SourceSpec;

constexpr double INF = std::numeric_limits<double>::infinity();

Waveform build(Spec::Pulse p) {
    auto w = Waveform::from_spec(Spec{p});
    EXPECT_TRUE(w.has_value());
    return *w;
}

Waveform build(Spec s) {
    auto w = Waveform::from_spec(s);
    EXPECT_TRUE(w.has_value());
    return *w;
}

// The reference points into w, so callers keep the waveform in a named variable. std::get throws
// when w holds another kind of waveform.
const Waveform::Pulse& pulse(const Waveform& w) {
    return std::get<Waveform::Pulse>(w.v);
}

// The times are delay, rise, fall, on time and period. Zero edges become 1e-8, or 1e-7 with an on
// time of 1e-6 and a period of 1e-5. A period of 2 is raised to 3 to hold rise 1, on 1 and fall 1.
// Negative or not-a-number delays become 0.
TEST(Pulse, Normalisation) {
    auto a = build(Spec::Pulse{0, 1, 0, 0, 0, 0, 0, {}});
    EXPECT_DOUBLE_EQ(pulse(a).trise, 1e-8);
    EXPECT_DOUBLE_EQ(pulse(a).tfall, 1e-8);
    auto b = build(Spec::Pulse{0, 1, 0, 0, 0, 1e-6, 10e-6, {}});
    EXPECT_DOUBLE_EQ(pulse(b).trise, 1e-7);
    auto c = build(Spec::Pulse{0, 1, -3, 1, 1, 1, 2, {}});
    EXPECT_DOUBLE_EQ(pulse(c).tperiod, 3.0);
    EXPECT_DOUBLE_EQ(pulse(c).tdelay, 0.0);
    auto d = build(Spec::Pulse{0, 1, std::nan(""), 1, 1, std::nan(""), 5, {}});
    EXPECT_EQ(pulse(d).tdelay, 0.0);
    EXPECT_EQ(pulse(d).ton, 0.0);
}

// Two periods of 1 end at 2.0, after which the value stays at the base level, yet the corner at
// 2.1 is still reported before infinity.
TEST(Pulse, CyclesEndTheWaveAndItsBreakpoints) {
    auto w = build(Spec::Pulse{0, 1, 0, 0.1, 0.1, 0.3, 1, 2.0});
    EXPECT_EQ(w.value(2.5), 0.0);
    EXPECT_DOUBLE_EQ(w.value(1.3), 1.0);
    EXPECT_DOUBLE_EQ(w.value(1.05), 0.5);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(1.9), 2.0);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(2.0), 2.1);
    EXPECT_EQ(w.next_breakpoint(2.1), INF);
}

// A query made exactly on a corner returns the following one, so stepping from corner to corner
// advances. Period 0 means a single pulse: its corners end at 4, which is delay 1 plus rise, on
// and fall of 1 each.
TEST(Pulse, BreakpointsBeforeTheDelayAndAtCorners) {
    auto w = build(Spec::Pulse{0, 1, 10, 1, 1, 1, 3, {}});
    EXPECT_DOUBLE_EQ(w.next_breakpoint(8), 9);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(9), 10);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(10), 11);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(12.5), 13);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(13), 14);
    auto once = build(Spec::Pulse{0, 1, 1, 1, 1, 1, 0, {}});
    EXPECT_DOUBLE_EQ(once.next_breakpoint(0), 1);
    EXPECT_DOUBLE_EQ(once.next_breakpoint(3.5), 4);
    EXPECT_EQ(once.next_breakpoint(4), INF);
}

TEST(Pulse, HalfSineEdges) {
    auto w = build(Spec::Pulse{0, 2, 0, 1, 1, 1, 0, {}});
    std::get<Waveform::Pulse>(w.v).halfsine = true;
    // A quarter into the edge the share is (1 - cos(pi/4)) / 2 = 0.1464, where a straight edge
    // would give 0.25.
    EXPECT_NEAR(w.value(0.25), 2 * 0.1464466094067262, 1e-12);
    EXPECT_DOUBLE_EQ(w.value(0.5), 1.0);
    EXPECT_DOUBLE_EQ(w.value(2.5), 1.0);
}

TEST(Sine, PhaseDelayCyclesAndHint) {
    auto w = build(Spec{Spec::Sine{0, 1, 1e3, 1e-3, 0, 90, {}}});
    // Before the delay the sine rests at its starting phase, here sin(90 degrees) = 1.
    EXPECT_DOUBLE_EQ(w.value(0.5e-3), 1.0);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(0), 1e-3);
    EXPECT_EQ(w.next_breakpoint(1e-3), INF);
    EXPECT_EQ(w.step_hint(0.5e-3), INF);
    EXPECT_NEAR(w.step_hint(1e-3), 1.5e-5, 1e-15);
    auto c = build(Spec{Spec::Sine{0, 1, 1, 0, 0, 0, 2.5}});
    const double end = c.value(2.5);
    // After 2.5 cycles at 1 Hz the value freezes at what it was at 2.5.
    EXPECT_DOUBLE_EQ(c.value(7.1), end);
    EXPECT_EQ(c.step_hint(2.6), INF);
}

TEST(Exp, StepEdgesAndHints) {
    auto w = build(Spec{Spec::Exp{1, 5, 1, 0, 2, 0}});
    // With zero time constants both edges are steps, and the instant of a step still has the old
    // value: 1 at time 1.0 and 5 at 2.0.
    EXPECT_EQ(w.value(1.0), 1.0);
    EXPECT_EQ(w.value(1.5), 5.0);
    EXPECT_EQ(w.value(2.0), 5.0);
    EXPECT_EQ(w.value(2.5), 1.0);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(0), 1);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(1), 2);
    EXPECT_EQ(w.next_breakpoint(2), INF);
    auto s = build(Spec{Spec::Exp{0, 1, 0, 1, 10, 2}});
    EXPECT_NEAR(s.value(1.0), 1 - std::exp(-1.0), 1e-15);
    EXPECT_DOUBLE_EQ(s.step_hint(1), 0.1);
    EXPECT_DOUBLE_EQ(s.step_hint(6), 0.2);
    EXPECT_DOUBLE_EQ(s.step_hint(11), 0.4);
    EXPECT_EQ(build(Spec{Spec::Exp{0, 1, 1, 1, 2, 1}}).step_hint(0.5), INF);
}

TEST(Sffm, ValueAndHint) {
    auto w = build(Spec{Spec::Sffm{1, 2, 100, 0.5, 10}});
    const double t = 1.3e-3;
    EXPECT_DOUBLE_EQ(w.value(t),
                     1 + 2 * std::sin(2 * M_PI * 100 * t + 0.5 * std::sin(2 * M_PI * 10 * t)));
    // Just an upper bound is checked, so a tighter hint also passes.
    EXPECT_LE(w.step_hint(t), 0.115 / 200);
    EXPECT_EQ(w.next_breakpoint(t), INF);
}

TEST(Pwl, SortedTimesAndVerticalSteps) {
    EXPECT_EQ(build(Spec{Spec::Pwl{}}).value(3), 0.0);
    // Points keep their order: the time 1 that follows 2 is raised to 2, which makes a vertical
    // step from 1 to 5 there. At time 2 the later point wins.
    auto w = build(Spec{Spec::Pwl{{{0, 0}, {2, 1}, {1, 5}}}});
    EXPECT_EQ(std::get<Waveform::Pwl>(w.v).points[2].first, 2.0);
    EXPECT_DOUBLE_EQ(w.value(1), 0.5);
    EXPECT_EQ(w.value(2), 5.0);
    EXPECT_EQ(w.value(-1), 0.0);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(0), 2);
    EXPECT_EQ(w.next_breakpoint(2), INF);
    // Not-a-number times stay in range.
    const double nan = std::nan("");
    for (Spec::Pwl p : {Spec::Pwl{{{nan, 0}, {5, 1}}}, Spec::Pwl{{{0, 0}, {nan, 1}}},
                        Spec::Pwl{{{0, 0}, {2, 1}, {nan, 3}, {1, 4}}}}) {
        auto n = build(Spec{p});
        for (double t : {-1.0, 0.5, 1.0, 3.0, 9.0}) {
            (void)n.value(t);
            // A breakpoint at or before t would keep a caller that steps to it from advancing.
            EXPECT_GT(n.next_breakpoint(t), t);
        }
    }
}

TEST(Waveform, ValueExpressionOfTime) {
    auto e = ostrel_expr::parser::parse("2*time + 1", true, ostrel_expr::ProfileKind::Behavioral);
    ASSERT_TRUE(e.has_value());
    auto w = build(Spec{Spec::Expression{*e}});
    EXPECT_DOUBLE_EQ(w.value(3), 7.0);
    EXPECT_EQ(w.next_breakpoint(0), INF);
    // The text parses, but a source waveform has no node voltages to read, so the refusal comes
    // from from_spec.
    auto bad = ostrel_expr::parser::parse("V(a)", true, ostrel_expr::ProfileKind::Behavioral);
    auto r = Waveform::from_spec(Spec{Spec::Expression{*bad}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "source expression: unknown node 'a' in expression");
}

TEST(Waveform, WaveFileSamples) {
    Waveform w{Waveform::WaveFile{std::make_shared<const std::vector<double>>(std::vector{0.0, 1.0, -1.0}),
                                  0.5}};
    Waveform copy = w;
    // Equal pointers show that a copy shares the sample vector.
    EXPECT_EQ(std::get<Waveform::WaveFile>(copy.v).samples, std::get<Waveform::WaveFile>(w.v).samples);
    EXPECT_EQ(w.value(-1), 0.0);
    EXPECT_DOUBLE_EQ(w.value(0.25), 0.5);
    EXPECT_DOUBLE_EQ(w.value(0.75), 0.0);
    EXPECT_EQ(w.value(5), -1.0);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(0), 0.5);
    EXPECT_DOUBLE_EQ(w.next_breakpoint(0.5), 1.0);
    EXPECT_EQ(w.next_breakpoint(1.0), INF);
    // A wave file without samples reads as 0.
    EXPECT_EQ(Waveform{Waveform::WaveFile{}}.value(1), 0.0);
}

TEST(Waveform, ConstantsHaveNoCorners) {
    auto w = build(Spec{Spec::Dc{4}});
    EXPECT_EQ(w.value(1e9), 4.0);
    EXPECT_EQ(w.next_breakpoint(0), INF);
    EXPECT_EQ(w.step_hint(0), INF);
}

}  // namespace
