/*
 * Checks how circuit source elements become waveforms, AC phasors and matrix stamps. The group
 * tests build an Element, add it to a VSourceGroup or ISourceGroup, let rvi_test::Stamp allocate
 * unknowns, load at a chosen solution vector and read back matrix, right-hand side, states or
 * outputs. Index 0 is ground, circuit nodes follow from 1 and a voltage source's branch current
 * comes after them, which is why branch 3 goes with two nodes. The trigger tests also depend on
 * call order, since gate and trip history advance through accept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include "sources/sources.hpp"
#include "common/stamp.hpp"

namespace {

using namespace ostrel_sim::devices::sources;
using ostrel_netlist::circuit::AcSpec;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::SourceSpec;
using ostrel_sim::Waveform;

constexpr double INF = std::numeric_limits<double>::infinity();

// The name follows the kind, and the tests look it up and expect it in error messages. Elements of
// one kind therefore share a name within a group.
Element source(ElementKind kind, std::map<std::string, double> params = {},
               std::vector<std::uint32_t> nodes = {1, 0}) {
    Element e;
    e.kind = kind;
    e.name = kind == ElementKind::VoltageSource ? "V1" : "I1";
    e.nodes = std::move(nodes);
    e.params = std::move(params);
    return e;
}

// Rises from 0 to 1 after a delay of 1e-3 with edges of 1e-6. The corner and time hint tests
// depend on these two numbers.
SourceSpec pulse() {
    return SourceSpec{SourceSpec::Pulse{0, 1, 1e-3, 1e-6, 1e-6, 1e-3, 0, std::nullopt}};
}

// A 16-bit mono WAVE file of the given samples at 1 kHz.
std::string write_wav(const std::vector<std::int16_t>& samples) {
    const auto path = std::filesystem::temp_directory_path() / "rvi_source_test.wav";
    // The stream closes when the function returns, so the samples are on disk before the caller
    // opens the path. The caller deletes the file.
    std::ofstream f(path, std::ios::binary);
    // Both helpers write the host's byte order, which is the order WAVE needs on a little-endian
    // host.
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. Three samples give 36 + 6 = 42.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(1000);
    // Bytes per second must agree with the other fields: 1000 samples of 2 bytes each.
    u32(2000);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    for (auto s : samples) u16(static_cast<std::uint16_t>(s));
    return path.string();
}

// The rows fix the lookup order: dc wins over value, v wins over i, and no parameter at all means
// 0. A voltage source accepts i as well.
TEST(WaveformOf, ConstantFromParameters) {
    struct Case {
        std::map<std::string, double> params;
        double value;
    } cases[] = {
        {{}, 0.0},
        {{{"value", 2}}, 2.0},
        {{{"dc", 3}, {"value", 2}}, 3.0},
        {{{"v", 4}, {"i", 5}}, 4.0},
        {{{"i", 5}}, 5.0},
    };
    for (const auto& c : cases) {
        auto w = waveform_of(source(ElementKind::VoltageSource, c.params));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->dc_value(), c.value);
    }
}

TEST(WaveformOf, HalfsineOnlyShapesPulses) {
    auto e = source(ElementKind::VoltageSource);
    e.flags.push_back("halfsine");
    e.source = pulse();
    auto w = waveform_of(e);
    ASSERT_TRUE(w);
    EXPECT_TRUE(std::get<Waveform::Pulse>(w->v).halfsine);
    // The flag must match in lower case; here the upper-case spelling leaves the pulse unshaped.
    e.flags = {"HALFSINE"};
    EXPECT_FALSE(std::get<Waveform::Pulse>(waveform_of(e)->v).halfsine);
    e.flags = {"halfsine"};
    // The flag is still set, but a sine ignores it and keeps its own waveform type.
    e.source = SourceSpec{SourceSpec::Sine{0, 1, 1e3, 0, 0, 0, std::nullopt}};
    EXPECT_TRUE(std::holds_alternative<Waveform::Sine>(waveform_of(e)->v));
}

TEST(WaveformOf, WaveFile) {
    const auto path = write_wav({0, 16384, -16384});
    auto e = source(ElementKind::VoltageSource, {{"chan", -1}});
    e.source = pulse();  // the wave file takes precedence
    e.texts.push_back("wavefile=" + path);
    auto w = waveform_of(e);
    ASSERT_TRUE(w) << w.error().message();
    const auto& wf = std::get<Waveform::WaveFile>(w->v);
    EXPECT_DOUBLE_EQ(wf.dt, 1e-3);
    // Samples are scaled by 32768, so the second one, at 1 ms, reads 16384 / 32768 = 0.5.
    EXPECT_DOUBLE_EQ(w->value(1e-3), 0.5);

    // Channel -1 was accepted above, but a mono file has no channel 1, so reading it fails with
    // the element name and path in the message.
    e.params["chan"] = 1;
    auto bad = waveform_of(e);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("setup error: V1: " + path + ": ")) << bad.error().message();

    // chan is still 1 here, so this message also shows that a failed open is reported before the
    // channel is looked at.
    e.texts = {"wavefile=/nonexistent/dir/x.wav"};
    EXPECT_EQ(waveform_of(e).error().message(), "setup error: V1: Could not open wavefile.");
    std::filesystem::remove(path);
}

TEST(AcPhasor, SpecificationThenParameters) {
    // acmag wins over ac, so the phasor is 2 at 90 degrees, or 2i. The cosine of 90 degrees is not
    // exactly zero in floating point, hence the tolerance.
    auto e = source(ElementKind::VoltageSource, {{"acmag", 2}, {"ac", 5}, {"acphase", 90}});
    auto p = ac_phasor(e);
    EXPECT_NEAR(p.real(), 0, 1e-12);
    EXPECT_NEAR(p.imag(), 2, 1e-12);
    // A phase without a magnitude gives zero.
    EXPECT_EQ(ac_phasor(source(ElementKind::VoltageSource, {{"acphase", 90}})), std::complex<double>());
    EXPECT_EQ(ac_phasor(source(ElementKind::VoltageSource, {{"ac", 3}})), std::complex<double>(3, 0));
    // The element's own AC specification replaces the parameters still present: 1 at 180 degrees
    // is -1, not 2i.
    e.ac = AcSpec{1, 180};
    EXPECT_NEAR(ac_phasor(e).real(), -1, 1e-12);
}

TEST(VSource, BranchStampsScaleAndOverride) {
    VSourceGroup g;
    ASSERT_TRUE(g.add(source(ElementKind::VoltageSource, {{"dc", 10}, {"rser", 2}}, {1, 2})));
    rvi_test::Stamp s(2);
    s.alloc(g);
    ASSERT_EQ(s.u.size(), 4u);
    const std::size_t br = 3;
    EXPECT_EQ(s.u.names[br], "I(V1)");
    // The factor 0.5 scales the source value but not the resistance. The branch row reads V(1) -
    // V(2) - 2 I = 5, from 10 * 0.5.
    s.load(g, 0.5);
    EXPECT_EQ(s.at(1, br), 1.0);
    EXPECT_EQ(s.at(2, br), -1.0);
    EXPECT_EQ(s.at(br, 1), 1.0);
    EXPECT_EQ(s.at(br, 2), -1.0);
    EXPECT_EQ(s.at(br, br), -2.0);
    EXPECT_EQ(s.rhs[br], 5.0);

    // Lookup by name ignores case, and an unknown name is reported through the return value.
    EXPECT_TRUE(g.set_dc_override("v1", 3.0));
    EXPECT_FALSE(g.set_dc_override("v2", 3.0));
    EXPECT_EQ(g.dc_value_of("V1"), 3.0);
    EXPECT_EQ(g.dc_value_of("nope"), std::nullopt);
    s.load(g);
    EXPECT_EQ(s.rhs[br], 3.0);
    // Passing nullopt removes the override, so the element's own 10 returns.
    g.set_dc_override("V1", std::nullopt);
    EXPECT_EQ(g.dc_value_of("v1"), 10.0);
}

TEST(VSource, NoiseOnlyForPositiveSeriesResistance) {
    VSourceGroup g;
    ASSERT_TRUE(g.add(source(ElementKind::VoltageSource, {{"rser", 1000}})));
    ASSERT_TRUE(g.add(source(ElementKind::VoltageSource, {{"rser", -1}})));
    ASSERT_TRUE(g.add(source(ElementKind::VoltageSource)));
    std::vector<double> x{0, 0};
    ostrel_sim::ctx::States st;
    ostrel_sim::ctx::SimParams p;
    std::vector<ostrel_sim::ctx::NoiseSrc> out;
    g.noise(ostrel_sim::ctx::NoiseCtx{x, st, p, 1.0}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, ostrel_sim::ctx::NoiseKind::Single);
    // Thermal noise voltage density 4kTR at 300.15 K and 1000 ohms, about 1.66e-17. The sources
    // with negative and zero resistance add no entry.
    EXPECT_NEAR(out[0].density, 4 * 1.3806504e-23 * 300.15 * 1000, 1e-30);
}

TEST(VSource, TriggerKindsAndCompileErrors) {
    // Giving tripdt alone is enough to select the trip check; tripdv then falls back to 1.
    auto e = source(ElementKind::VoltageSource, {{"tripdt", 1e-9}});
    e.exprs.emplace("trigger", ostrel_expr::Expr::voltage("nowhere"));
    VSourceGroup g;
    ASSERT_TRUE(g.add(e));
    EXPECT_EQ(g.items()[0].trigger.kind, TriggerKind::TripCheck);
    EXPECT_EQ(g.items()[0].trigger.tripdv, 1.0);
    rvi_test::Stamp s(1);
    // The allocation steps are done by hand so that the failure of alloc_matrix can be inspected.
    // The trigger names a node absent from node_map, and this surfaces there rather than in add.
    ASSERT_TRUE(g.alloc_unknowns(s.u));
    s.builder = ostrel_sparse::PatternBuilder(s.u.size() - 1);
    s.node_map.emplace("n1", 1);
    ostrel_sim::ctx::MatrixAlloc m{s.builder, s.node_map, s.u.branch_keys, s.out_names, s.probes};
    auto r = g.alloc_matrix(m);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("setup error: V1: trigger: ")) << r.error().message();

    auto plain = source(ElementKind::VoltageSource);
    plain.exprs.emplace("trigger", ostrel_expr::Expr::num(1));
    VSourceGroup g2;
    ASSERT_TRUE(g2.add(plain));
    EXPECT_EQ(g2.items()[0].trigger.kind, TriggerKind::Plain);
}

TEST(VSource, CornersAndBreakpointsSplitByWaveform) {
    auto p = source(ElementKind::VoltageSource);
    p.source = pulse();
    auto s = source(ElementKind::VoltageSource);
    s.source = SourceSpec{SourceSpec::Sine{0, 1, 1e3, 5e-4, 0, 0, std::nullopt}};
    VSourceGroup g;
    ASSERT_TRUE(g.add(p));
    ASSERT_TRUE(g.add(s));
    // The pulse start at 1e-3 counts as a corner and the sine start at 5e-4 as a breakpoint. If
    // the two were mixed, next_corner would answer 5e-4.
    EXPECT_DOUBLE_EQ(g.next_corner(0), 1e-3);
    EXPECT_DOUBLE_EQ(g.next_breakpoint(0), 5e-4);
    EXPECT_DOUBLE_EQ(g.time_hints().first, 1e-6);
    EXPECT_EQ(g.time_hints().second, INF);
}

TEST(ISource, PlainAndLoadCurrents) {
    ISourceGroup g;
    ASSERT_TRUE(g.add(source(ElementKind::CurrentSource, {{"dc", 1e-3}}, {1, 2})));
    auto load = source(ElementKind::CurrentSource, {{"dc", 1}}, {3, 0});
    load.flags.push_back("LOAD");
    ASSERT_TRUE(g.add(load));
    // This load shares node 3 with the positive one but, with its negative value, must add nothing
    // to the matrix, the right-hand side or its output.
    auto neg = source(ElementKind::CurrentSource, {{"dc", -1}}, {3, 0});
    neg.flags.push_back("load");
    ASSERT_TRUE(g.add(neg));
    rvi_test::Stamp s(3);
    s.alloc(g);

    struct Case {
        double v, present, slope;
    } cases[] = {{0.25, 0.75, 2}, {-0.1, -0.4, 4}, {0.7, 1, 0}, {0, 0, 4}};
    for (const auto& c : cases) {
        s.x = {0, 0, 0, c.v};
        s.load(g, 0.5);
        std::vector<double> out;
        g.eval_outputs(s.x, s.states, out);
        // The plain source reports its unscaled value outside a transient.
        EXPECT_EQ(out[0], 1e-3);
        EXPECT_NEAR(out[1], 0.5 * c.present, 1e-15) << c.v;
        EXPECT_EQ(out[2], 0.0);
        EXPECT_NEAR(s.at(3, 3), 0.5 * c.slope, 1e-15) << c.v;
        // The right-hand side holds what the slope leaves over: at 0.25 it is -0.5 * (0.75 - 0.25
        // * 2) = -0.125.
        EXPECT_NEAR(s.rhs[3], -0.5 * (c.present - c.v * c.slope), 1e-15) << c.v;
    }
    EXPECT_DOUBLE_EQ(s.rhs[1], -0.5e-3);
    EXPECT_DOUBLE_EQ(s.rhs[2], 0.5e-3);
}

TEST(WaveformExtras, FeaturesCornersAndTransientDefaults) {
    auto wave = [](SourceSpec spec) { return Waveform::from_spec(spec).value(); };
    const auto p = wave(SourceSpec{SourceSpec::Pulse{0, 1, 0, 2e-6, 3e-6, 1e-6, 1e-3, std::nullopt}});
    EXPECT_DOUBLE_EQ(p.min_feature(), 1e-6);
    EXPECT_TRUE(p.soft_corners());
    const auto sine = wave(SourceSpec{SourceSpec::Sine{0, 1, 1e3, 0, 0, 0, std::nullopt}});
    EXPECT_DOUBLE_EQ(sine.min_feature(), 1e-3);
    EXPECT_FALSE(sine.soft_corners());
    // The faster of the two frequencies decides, here 4 kHz against 1 kHz.
    EXPECT_DOUBLE_EQ(wave(SourceSpec{SourceSpec::Sffm{0, 1, 1e3, 1, 4e3}}).min_feature(), 1.0 / 4e3);
    // Segment lengths are 1, 0 and 0.5. The zero-length jump at time 1 is skipped, otherwise the
    // answer would be 0.
    EXPECT_DOUBLE_EQ(wave(SourceSpec{SourceSpec::Pwl{{{0, 0}, {1, 1}, {1, 2}, {1.5, 0}}}}).min_feature(), 0.5);
    EXPECT_EQ(wave(SourceSpec{SourceSpec::Pwl{{{0, 0}}}}).min_feature(), INF);
    EXPECT_EQ(wave(SourceSpec{SourceSpec::Dc{1}}).min_feature(), INF);

    struct Case {
        SourceSpec::Exp given;
        double td2, tau1, tau2;
    } cases[] = {
        {{0, 1, 1, 2, 0, 0}, 1.5, 2, 0.5},    // second delay from the first; tau2 from d
        {{0, 1, 3, 2, 1, 0}, 1, 0.5, 2},      // td1 > td2: tau2 takes tau1, tau1 takes d
        {{0, 1, 1, 2, 4, 5}, 4, 2, 5},        // nothing left to fill
    };
    for (const auto& c : cases) {
        auto w = wave(SourceSpec{c.given});
        // The argument is the d of the table above: in the first row td2 becomes 1 + 0.5 and tau2
        // becomes 0.5.
        w.resolve_tran(0.5);
        const auto& e = std::get<Waveform::Exp>(w.v);
        EXPECT_DOUBLE_EQ(e.td2, c.td2);
        EXPECT_DOUBLE_EQ(e.tau1, c.tau1);
        EXPECT_DOUBLE_EQ(e.tau2, c.tau2);
    }

    // A pulse still waiting for its delay answers the delay.
    const auto late = wave(SourceSpec{SourceSpec::Pulse{0, 1, 5, 1, 1, 1, 0, std::nullopt}});
    EXPECT_DOUBLE_EQ(late.next_breakpoint_triggered(2), 5);
    // Asked exactly at time 5, the pulse answers the next corner, the end of its rise at 5 + 1,
    // and not 5 again.
    EXPECT_DOUBLE_EQ(late.next_breakpoint_triggered(5), 6);
}

// V(n1) gates a PWL ramp on node 2.
struct GatedRamp : ::testing::Test {
    void SetUp() override {
        auto e = source(ElementKind::VoltageSource, {}, {2, 0});
        e.source = SourceSpec{SourceSpec::Pwl{{{0, 0}, {1, 1}}}};
        e.exprs.emplace("trigger", ostrel_expr::Expr::voltage("n1"));
        ASSERT_TRUE(g.add(e));
        s.alloc(g);
    }
    // Without series resistance, the right-hand side of branch row 3 is the source voltage itself.
    double value_at(double t) {
        s.load_tran(g, t, 1e-3);
        return s.rhs[3];
    }
    VSourceGroup g;
    rvi_test::Stamp s{2};
};

TEST_F(GatedRamp, HoldsOpensAndClosesWithTheGate) {
    s.load(g);  // the gate is closed at the operating point
    EXPECT_FALSE(g.items()[0].trigger.on);
    EXPECT_EQ(value_at(0.5), 0.0);
    EXPECT_EQ(g.step_hint(0.5), INF);

    // Changing the solution does not open the gate by itself; accept does, and its time 0.3
    // becomes local time 0.
    s.x[1] = 1;
    g.accept(s.x, s.states, 0.3);
    EXPECT_TRUE(g.items()[0].trigger.on);
    EXPECT_DOUBLE_EQ(value_at(0.8), 0.5);  // local time 0.5
    // The ramp ends at local time 1, which is 0.3 + 1 = 1.3.
    EXPECT_DOUBLE_EQ(g.next_breakpoint(0.8), 1.3);

    s.x[1] = 0;
    g.accept(s.x, s.states, 0.9);
    EXPECT_EQ(value_at(1.0), 0.0);  // back to its value at local time 0
    // The interrupted ramp still reports the corner it was heading for.
    EXPECT_DOUBLE_EQ(g.next_breakpoint(1.0), 1.3);
    EXPECT_EQ(g.next_breakpoint(1.4), INF);
}

TEST_F(GatedRamp, OpenAtTheOperatingPointStartsAtZero) {
    s.x[1] = 1;
    s.load(g);
    EXPECT_TRUE(g.items()[0].trigger.on);
    // With the gate already open at the operating point, local time equals simulation time.
    EXPECT_DOUBLE_EQ(value_at(0.25), 0.25);
}

TEST(VSource, TripChecksRejectAndPlanSteps) {
    auto e = source(ElementKind::VoltageSource, {{"tripdv", 0.1}, {"tripdt", 1e-9}}, {2, 0});
    e.exprs.emplace("trigger", ostrel_expr::Expr::voltage("n1"));
    VSourceGroup g;
    ASSERT_TRUE(g.add(e));
    rvi_test::Stamp s(2);
    s.alloc(g);
    s.x[1] = 0.2;
    EXPECT_FALSE(g.trip_trial(s.x, 1e-6));  // no history yet
    g.accept(s.x, s.states, 0.0);
    // One accepted point gives a level but no rate of change, so there is nothing to plan from.
    EXPECT_EQ(g.trip_plan(1e-6, 1e-6), INF);  // not moving yet
    s.x[1] = 0.4;
    g.accept(s.x, s.states, 1e-6);
    // Moving by 0.2 per step towards 0.5, 0.1 away: the next step may cross.
    EXPECT_DOUBLE_EQ(g.trip_plan(1e-6, 1e-6), 1e-9);
    s.x[1] = 0.45;
    EXPECT_FALSE(g.trip_trial(s.x, 1e-6));  // within tripdv
    // The last accepted value is 0.4, so this move of 0.2 exceeds tripdv = 0.1 and crosses 0.5.
    s.x[1] = 0.6;
    EXPECT_TRUE(g.trip_trial(s.x, 1e-6));
    // A step no longer than tripdt passes untested, so the 1e-9 proposed by trip_plan is not
    // rejected again.
    EXPECT_FALSE(g.trip_trial(s.x, 1e-9));  // short steps are not tested
}

TEST(VSource, ParallelCapacitance) {
    VSourceGroup g;
    ASSERT_TRUE(g.add(source(ElementKind::VoltageSource, {{"dc", 1}, {"cpar", 1e-6}}, {1, 2})));
    rvi_test::Stamp s(2);
    s.alloc(g);
    ASSERT_EQ(s.states.len(), 2u);
    // The voltage across the capacitance is 3 - 1 = 2, so its charge is 1e-6 * 2 = 2e-6. The two
    // states hold charge and current.
    s.x = {0, 3, 1, 0.5};
    s.load(g);
    EXPECT_DOUBLE_EQ(s.states[0][0], 2e-6);
    EXPECT_EQ(s.states[0][1], 0.0);
    EXPECT_EQ(s.at(1, 1), 0.0);
    // Backward Euler from a history of zero charge: i = C dv / h.
    s.load_tran(g, 1e-3, 1e-3);
    EXPECT_DOUBLE_EQ(s.at(1, 1), 1e-3);
    EXPECT_DOUBLE_EQ(s.at(1, 2), -1e-3);
    EXPECT_DOUBLE_EQ(s.states[0][1], 2e-3);
    std::vector<double> out;
    g.eval_outputs(s.x, s.states, out);
    // The reported current is the sum of the branch unknown and the capacitor current.
    EXPECT_DOUBLE_EQ(out[0], 0.5 + 2e-3);
    std::vector<std::complex<double>> ac;
    const std::vector<std::complex<double>> xa{0, 1, 0, 0};
    // The frequency argument is angular: 1e3 * 1e-6 at 1 V gives 1e-3, with no factor of 2 pi.
    g.eval_outputs_ac(xa, 1e3, ac);
    EXPECT_DOUBLE_EQ(ac[0].imag(), 1e-3);
}

}  // namespace
