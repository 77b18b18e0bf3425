/*
 * Checks the diode at two levels. The model tests build a single Diode without a circuit and
 * compare its current, conductance and charge with closed formulas or finite differences. The
 * group tests put elements into a small circuit or a bare DiodeGroup, then check the solved
 * voltages, the outputs, the noise and the step control. Several of them write the state history
 * directly, where entry 0 is the present point and higher entries are older, so that one decision
 * can be tested without running a transient.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "diode/diode.hpp"
#include "common/records.hpp"
#include "common/circuit.hpp"

namespace {

using namespace ostrel_sim::devices::diode;
using family_test::Circuit;
using family_test::SourceSpec;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;

// Thermal voltage at 27 degrees C, about 0.025865 V. Some comparisons allow only 1e-12 or less, so
// the constant must agree with the model's to nearly all its digits.
constexpr double kVt300 = 8.617342790900664e-05 * 300.15;

Model card(std::map<std::string, double> p) { return diobjt_test::card("d", std::move(p)); }

Element elem(std::string name, std::vector<std::uint32_t> nodes,
             std::map<std::string, double> params = {}) {
    return diobjt_test::elem(ElementKind::Diode, std::move(name), std::move(nodes), std::move(params));
}

// A diode alone at 27 degrees C with tnom 27: no temperature scaling.
Diode make(const Model* m, double scale = 1.0) {
    Diode d;
    // The 1e-12 is gmin and 27.0 the circuit's tnom, which applies when the card gives none.
    d.params = DiodeModelParams::from_model(m, 1e-12, 27.0);
    d.scale = scale;
    // This must follow the assignment of scale, because the update folds scale into derived values
    // such as is_t.
    d.update_temp(27.0);
    return d;
}

TEST(DiodeModel, VariantSelection) {
    // Level 2 wins even when the card also gives ron, a parameter of the ideal diode.
    Model l2 = card({{"level", 2.0}, {"ron", 1.0}});
    EXPECT_TRUE(make(&l2).is_level2());
    EXPECT_FALSE(make(&l2).is_ideal());
    // The level is not truncated: 2.5 does not count as level 2.
    for (double level : {1.0, 2.5}) {
        Model m = card({{"level", level}});
        EXPECT_FALSE(make(&m).is_level2()) << level;
    }
    // One ideal parameter is enough to select the ideal variant. The others keep their defaults:
    // ron = 0.001 gives gon = 1000, and the missing rrev follows ron, so grev is 1000 too.
    Model roff = card({{"roff", 1e6}});
    Diode d = make(&roff);
    ASSERT_TRUE(d.is_ideal());
    EXPECT_DOUBLE_EQ(d.params.ideal->gon, 1000.0);
    EXPECT_DOUBLE_EQ(d.params.ideal->grev, 1000.0);
    EXPECT_DOUBLE_EQ(d.params.ideal->goff, 1e-6 + 1e-15);
}

TEST(DiodeModel, RecoverySeriesResistance) {
    // With vp and tt both set, an rs missing from the card becomes 0.001 ohm; the card without vp
    // further down keeps 0.
    Model rec = card({{"vp", 0.5}, {"tt", 1e-9}});
    EXPECT_DOUBLE_EQ(make(&rec).params.rs, 0.001);
    Model neg = card({{"vp", 0.5}, {"tt", 1e-9}, {"rs", -3.0}});
    EXPECT_DOUBLE_EQ(make(&neg).params.rs, 1e-6);
    Model novp = card({{"tt", 1e-9}});
    EXPECT_DOUBLE_EQ(make(&novp).params.rs, 0.0);
    Model clamp = card({{"vp", -1.0}});
    EXPECT_DOUBLE_EQ(make(&clamp).params.vp, 0.0);
}

TEST(DiodeModel, TemperatureUpdate) {
    // The card's offset alone does not heat this junction, because make() leaves temp_rel unset:
    // is_t is still 2e-14 * 3 = 6e-14. The offset acts once temp_rel is assigned below.
    Model m = card({{"is", 2e-14}, {"cjo", 1e-12}, {"t_rel_global", 10.0}});
    Diode d = make(&m, 3.0);
    EXPECT_DOUBLE_EQ(d.is_t, 6e-14);
    EXPECT_DOUBLE_EQ(d.vj_t, 1.0);
    d.temp_rel = 10.0;
    d.update_temp(27.0);
    EXPECT_NEAR(d.nvt, 8.617342790900664e-05 * 310.15, 1e-15);
    double r = 310.15 / 300.15;
    // The exponent is about 0.098 + 1.384 = 1.482, so 10 degrees raise the saturation current by a
    // factor of about 4.4, to roughly 2.6e-13 A. The check uses the ratio because an absolute
    // tolerance of 1e-12 would exceed the value itself.
    double expect = 2e-14 * std::exp(3.0 * std::log(r) + 1.11 * (r - 1.0) / d.nvt) * 3.0;
    EXPECT_NEAR(d.is_t / expect, 1.0, 1e-12);
    EXPECT_LT(d.vj_t, 1.0);
    // With is = 0 the logarithm in vcrit would have no finite value, so 1e-14 stands in for it and
    // vcrit comes to about 0.73 V.
    Model zero = card({{"is", 0.0}});
    Diode z = make(&zero);
    EXPECT_NEAR(z.vcrit, kVt300 * std::log(kVt300 / (std::sqrt(2.0) * 1e-14)), 1e-12);
}

TEST(DiodeModel, StandardCurrent) {
    // A null model means the declared defaults, here is = 1e-14 and n = 1.
    Diode d = make(nullptr);
    auto [i, g] = d.dc(0.6, 1e-12);
    double e = std::exp(0.6 / kVt300);
    EXPECT_NEAR(i, 1e-14 * (e - 1.0) + 1e-12 * 0.6, 1e-20);
    EXPECT_NEAR(g, 1e-14 * e / kVt300 + 1e-12, 1e-18);
    // Above the exponential ceiling the slope is gmin alone.
    double v = 800.0 * kVt300;
    // The exponent would be 800 but is held at 700, because exp overflows a double above about
    // 709.
    auto [ic, gc] = d.dc(v, 1e-12);
    EXPECT_DOUBLE_EQ(ic, 1e-14 * (std::exp(700.0) - 1.0) + 1e-12 * v);
    EXPECT_DOUBLE_EQ(gc, 1e-12);
}

TEST(DiodeModel, IdealCurrent) {
    Model m = card({{"ron", 0.1}, {"roff", 1e6}, {"vfwd", 0.5}, {"epsilon", 0.1}});
    Diode d = make(&m);
    const Ideal& p = *d.params.ideal;
    EXPECT_DOUBLE_EQ(d.dc(0.5, 0.0).first, p.goff * 0.5);
    // Inside the knee the current grows with the square of the distance past vfwd: 0.05 V into a
    // knee 0.1 V wide gives 10 * 0.0025 / 0.2 = 0.125 A, plus the small leakage through goff.
    double expect = p.goff * 0.55 + (p.gon - p.goff) * 0.05 * 0.05 / 0.2;
    EXPECT_NEAR(d.dc(0.55, 0.0).first, expect, 1e-15);
    Model lim = card({{"ron", 0.1}, {"ilimit", 1.0}});
    // The limit scales with the device: ilimit = 1 at scale 2 saturates at 2 A, where ron alone
    // would allow 20000 A at 1000 V.
    Diode l = make(&lim, 2.0);
    auto [i, g] = l.dc(1000.0, 0.0);
    EXPECT_NEAR(i, 2.0 + l.params.ideal->goff * 2.0 * 1000.0, 1e-9);
    EXPECT_LT(g, 1e-6);
}

TEST(DiodeModel, Level2AtZero) {
    Model m = card({{"level", 2.0}});
    Diode d = make(&m);
    auto [i, g] = d.dc(0.0, 1e-12);
    EXPECT_EQ(i, 0.0);
    EXPECT_EQ(g, 0.0);
    // The oxide charge is linear in v and needs no dc result, so zeros are passed for the current
    // and conductance.
    auto [q, c] = d.charge(0.5, 0.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(c, 3.45314379969e-11 / 1e-8);
    EXPECT_DOUBLE_EQ(q, c * 0.5);
}

// The conductance is the derivative of the current for every variant.
TEST(DiodeModel, ConductanceMatchesFiniteDifferences) {
    struct Case {
        const char* what;
        std::map<std::string, double> p;
        std::vector<double> volts;
    };
    // The voltages sample each region of a curve. For the ideal card, 0.42 lies inside the forward
    // knee from 0.4 to 0.45 and 0.6 beyond it, while -3.05 lies inside the reverse knee that
    // starts at -3 and -3.3 beyond it.
    std::vector<Case> cases = {
        {"standard", {{"is", 1e-14}, {"n", 1.5}}, {-1.0, 0.0, 0.3, 0.65}},
        {"knee", {{"ikf", 1e-3}, {"isr", 1e-12}, {"m", 0.4}}, {0.2, 0.5, 0.7}},
        {"breakdown", {{"bv", 5.0}, {"ibvl", 1e-6}, {"nbvl", 3.0}}, {-5.2, -4.9, -2.0}},
        {"ideal", {{"ron", 0.1}, {"vfwd", 0.4}, {"epsilon", 0.05}, {"ilimit", 2.0},
                   {"vrev", 3.0}, {"revepsilon", 0.2}}, {-3.3, -3.05, 0.42, 0.6}},
        {"level2", {{"level", 2.0}, {"jf", 1e-6}, {"jr", 2e-6}, {"ef", 2e6}}, {-0.7, 0.4}},
    };
    for (const auto& c : cases) {
        Model m = card(c.p);
        Diode d = make(&m, 1.5);
        for (double v : c.volts) {
            double h = 1e-7;
            double fd = (d.dc(v + h, 1e-12).first - d.dc(v - h, 1e-12).first) / (2 * h);
            double g = d.dc(v, 1e-12).second;
            // The relative part covers the error of the difference quotient; the absolute part
            // keeps the check meaningful where the conductance is close to zero.
            EXPECT_NEAR(g, fd, 1e-5 * std::abs(g) + 1e-12) << c.what << " at " << v;
        }
    }
}

TEST(DiodeGroup, BreakdownLimitingStep) {
    Model m = card({{"is", 1e-14}, {"bv", 5.0}, {"tnom", 27.0}});
    Circuit c;
    const auto a = c.node("a");
    c.add(elem("d1", {a, 0}), m);
    // build() returns something that tests true on failure, so false is success here, the opposite
    // of op() and tran().
    ASSERT_FALSE(c.build());
    auto& g = c.group<DiodeGroup>();
    // The stored voltage is the previous iterate that limiting starts from; the solver then asks
    // for -20 V, far past breakdown at -5 V.
    c.states()[0][g.diodes[0].state + ST_V] = -4.0;
    c.x()[a] = -20.0;
    ostrel_sim::engine::NewtonCtl ctl;
    ctl.init = false;
    const std::uint32_t noncon = c.eng->load(ctl, true);
    double vt = kVt300;
    // The step is cut to about -5.145 V. The junction was evaluated at a voltage other than the
    // requested one, so the load must also report non-convergence.
    EXPECT_NEAR(c.states()[0][g.diodes[0].state + ST_V], -(vt * std::log(7.0 / vt) + 5.0), 1e-12);
    EXPECT_GE(noncon, 1u);
}

TEST(DiodeGroup, TooFewNodesIsASetupError) {
    DiodeGroup g;
    ostrel_sim::ctx::SimParams p;
    auto r = g.add(elem("d7", {1}), nullptr, p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "setup error: d7: expected 2 nodes, got 1");
    // A rejected element must leave the group unchanged.
    EXPECT_EQ(g.len(), 0u);
}

// A diode from 5 V through 1 kOhm: the drop solves i = (5 - v)/R = Is(e^(v/vt) - 1).
TEST(DiodeGroup, ForwardDropMatchesBisection) {
    Circuit c;
    c.vsrc("v1", "in", "0", 5.0);
    c.res("in", "a", 1000.0);
    const auto a = c.node("a");
    c.add(elem("d1", {a, 0}));
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.op());
    auto& g = c.group<DiodeGroup>();
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 200; ++k) {
        double v = 0.5 * (lo + hi);
        // A positive f means the resistor supplies more than the diode takes, so the root lies
        // higher and lo moves up. The gmin term is included because the model's current has it
        // too. The root is near 0.693 V.
        double f = (5.0 - v) / 1000.0 - (1e-14 * (std::exp(v / kVt300) - 1.0) + 1e-12 * v);
        (f > 0 ? lo : hi) = v;
    }
    EXPECT_NEAR(c.x()[a], lo, 1e-6);
    std::vector<double> out;
    g.eval_outputs(c.x(), c.states(), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0], (5.0 - lo) / 1000.0, 1e-8);
}

TEST(DiodeGroup, SidewallJunctionAddsToMainCurrent) {
    Model m = card({{"isw", 1e-15}, {"rs", 2.0}, {"ikf", 1.0}, {"bv", 50.0}, {"kf", 1e-12}});
    Circuit c;
    c.vsrc("v1", "a", "0", 0.6);
    const auto a = c.node("a");
    c.add(elem("d1", {a, 0}, {{"perim", 10.0}, {"m", 2.0}}), m);
    ASSERT_FALSE(c.build());
    auto& g = c.group<DiodeGroup>();
    // The isw value and the perimeter produce a second junction beside the main one. Breakdown,
    // high injection and recombination stay with the main junction, hence the infinite bv_t and
    // ikf_t and the zero isr_t below.
    ASSERT_EQ(g.len(), 2u);
    const Diode& sw = g.diodes[1];
    EXPECT_EQ(sw.name, "d1#sw");
    EXPECT_DOUBLE_EQ(sw.scale, 20.0);
    EXPECT_TRUE(std::isinf(sw.bv_t));
    EXPECT_TRUE(std::isinf(sw.ikf_t));
    EXPECT_EQ(sw.isr_t, 0.0);
    // The sidewall has no series resistance: it shares the main junction's node.
    EXPECT_EQ(g.diodes[1].internal, g.diodes[0].internal);
    EXPECT_EQ(c.unknown("d1#anode"), g.diodes[0].internal);
    ASSERT_TRUE(c.op());
    std::vector<ostrel_sim::ctx::OutVar> names;
    g.outputs(names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].name, "I(d1)");
    std::vector<double> out;
    g.eval_outputs(c.x(), c.states(), out);
    ASSERT_EQ(out.size(), 1u);
    const auto& s0 = c.states()[0];
    EXPECT_DOUBLE_EQ(out[0], s0[g.diodes[0].state + ST_I] + s0[g.diodes[1].state + ST_I]);
    // The source current equals the reported diode current.
    EXPECT_NEAR(-c.branch("v1"), out[0], 1e-12);

    std::vector<ostrel_sim::ctx::NoiseSrc> noise;
    ostrel_sim::ctx::NoiseCtx nc{c.x(), c.states(), c.params(), 1000.0};
    g.noise(nc, noise);
    // Two junctions, yet three sources, all reported under the element's own name.
    ASSERT_EQ(noise.size(), 3u);
    EXPECT_EQ(noise[0].label, "rs");
    EXPECT_EQ(noise[1].label, "sid");
    EXPECT_EQ(noise[2].label, "fid");
    for (const auto& n : noise) EXPECT_EQ(n.device, "d1");
    EXPECT_NEAR(noise[0].density, 4.0 * 1.3806504e-23 * 300.15 / 1.0, 1e-30);  // rs/m = 1 ohm
    double i = s0[g.diodes[0].state + ST_I];
    // With af at its default of 1 the flicker density is kf * |i| / f, taken from the main
    // junction's current alone.
    EXPECT_NEAR(noise[2].density, 1e-12 * std::abs(i) / 1000.0, 1e-30);
}

TEST(DiodeGroup, IdealCardHasNoSidewall) {
    Model m = card({{"isw", 1e-15}, {"ron", 0.1}});
    DiodeGroup g;
    ostrel_sim::ctx::SimParams p;
    ASSERT_TRUE(g.add(elem("d1", {1, 0}, {{"perim", 10.0}, {"area", 3.0}, {"m", 2.0}}), &m, p));
    EXPECT_EQ(g.len(), 1u);
    // The area of 3 is ignored, so the scale is m = 2; the standard diode below multiplies both to
    // 6 and raises n = -1 to one diode in series.
    EXPECT_DOUBLE_EQ(g.diodes[0].scale, 2.0);
    DiodeGroup s;
    ASSERT_TRUE(s.add(elem("d2", {1, 0}, {{"area", 3.0}, {"m", 2.0}, {"n", -1.0}}), nullptr, p));
    EXPECT_DOUBLE_EQ(s.diodes[0].scale, 6.0);
    EXPECT_DOUBLE_EQ(s.diodes[0].series, 1.0);
}

TEST(DiodeGroup, RecoveryBranchCarriesTheCurrent) {
    Model m = card({{"vp", 0.5}, {"tt", 1e-9}, {"cjo", 1e-12}});
    Circuit c;
    c.vsrc("v1", "in", "0", 2.0);
    c.res("in", "a", 100.0);
    const auto a = c.node("a");
    c.add(elem("d1", {a, 0}), m);
    ASSERT_FALSE(c.build());
    auto& g = c.group<DiodeGroup>();
    // Unknown 0 is ground, so a nonzero index shows that the unknown was created.
    EXPECT_NE(c.unknown("d1#anode"), 0u);
    EXPECT_NE(c.unknown("d1#rs"), 0u);
    EXPECT_NE(c.unknown("d1#q"), 0u);
    EXPECT_EQ(c.unknown("d1#rs") + 1, c.unknown("d1#q"));
    ASSERT_TRUE(c.op());
    std::vector<double> out;
    g.eval_outputs(c.x(), c.states(), out);
    EXPECT_DOUBLE_EQ(out[0], c.x()[c.unknown("d1#rs")]);
    EXPECT_NEAR(out[0], (2.0 - c.x()[a]) / 100.0, 1e-9);
    // In DC the lagging charge equals the charge of the junction: x_q = Q/tt.
    const Diode& d = g.diodes[0];
    double v = c.x()[c.unknown("d1#anode")];
    // charge() expects the current and conductance at the same voltage, so dc() has to run first.
    auto [i, gg] = d.dc(v, c.params().gmin);
    auto [q, cap] = d.charge(v, i, gg, c.params().gmin);
    EXPECT_NEAR(c.x()[c.unknown("d1#q")], q / 1e-9, 1e-6 * std::abs(q / 1e-9));

    // Switched off hard, the stored charge drives a reverse current for a while.
    Circuit t;
    // The source falls from 2 V to -2 V within 1 ps, far less than tt = 1 ns, so the stored charge
    // cannot decay during the edge.
    t.vsrc("v1", "in", "0", SourceSpec{SourceSpec::Pwl{{{0.0, 2.0}, {2e-9, 2.0}, {2e-9 + 1e-12, -2.0}}}});
    t.res("in", "a", 100.0);
    t.add(elem("d1", {t.node("a"), 0}), m);
    ASSERT_FALSE(t.build());
    double most_negative = 0.0;
    ASSERT_TRUE(t.tran(2e-11, 6e-9, [&](double) {
        most_negative = std::min(most_negative, t.x()[t.unknown("d1#rs")]);
    }));
    EXPECT_LT(most_negative, -5e-3);
}

TEST(DiodeGroup, IdealSwitchingRejectsLongSteps) {
    Model m = card({{"ron", 0.1}});
    Circuit c;
    c.add(elem("d1", {c.node("a"), 0}), m);
    ASSERT_FALSE(c.build());
    auto& g = c.group<DiodeGroup>();
    auto& st = c.states();
    std::size_t b = g.diodes[0].state;
    // The region changes from -1 to +1 between the previous and the present point, which must
    // bound the step and set the landing flag.
    st[1][b + ST_REGION] = -1.0;
    st[1][b + ST_V] = -2.0;
    st[0][b + ST_REGION] = 1.0;
    st[0][b + ST_V] = 1.0;
    ostrel_sim::ctx::TruncCtx tc{.min_step = 1e-12, .states = st, .params = c.params(),
                                 .integ = ostrel_sim::ctx::Integ::make(1, false, 1e-6, 1e-6)};
    double h = g.trunc(tc, c.x(), c.x());
    EXPECT_TRUE(tc.landing);
    EXPECT_DOUBLE_EQ(h, 1.25e-7);
    // Only the region is put back; the voltage still jumps from -2 V to 1 V. The infinite result
    // shows that a change of region, not a voltage swing, limits the step.
    st[0][b + ST_REGION] = -1.0;
    ostrel_sim::ctx::TruncCtx quiet{.min_step = 1e-12, .states = st, .params = c.params(),
                                    .integ = ostrel_sim::ctx::Integ::make(1, false, 1e-6, 1e-6)};
    EXPECT_TRUE(std::isinf(g.trunc(quiet, c.x(), c.x())));
}

TEST(DiodeGroup, AcceptRaisesEvents) {
    struct Case {
        double tt;
        std::array<double, 3> iq;  // charge currents of history entries 1, 2, 3
        double g1, g2, i;
        bool event;
    };
    // Without tt an event needs a large change in conductance, in either direction, and a current
    // that is not negligible: 1e-3 A raises it, 1e-7 A does not. With tt the charge current must
    // alternate in sign with enough size; the last two rows have the same signs and differ only in
    // the newest two magnitudes.
    std::vector<Case> cases = {
        {0.0, {}, 1e-5, 1.0, 1e-3, true},
        {0.0, {}, 1e-5, 1.0, 1e-7, false},
        {0.0, {}, 1.0, 1e-5, 1e-3, true},
        {1e-9, {1.2e-3, -1.5e-3, 2e-3}, 1, 1, 0, true},
        {1e-9, {0.4e-3, -0.5e-3, 2e-3}, 1, 1, 0, false},
    };
    for (const auto& k : cases) {
        Model m = card({{"tt", k.tt}});
        Circuit c;
        c.add(elem("d1", {c.node("a"), 0}), m);
        ASSERT_FALSE(c.build());
        auto& g = c.group<DiodeGroup>();
        auto& st = c.states();
        std::size_t b = g.diodes[0].state;
        for (std::size_t e = 0; e < 3; ++e) st[e + 1][b + ST_IQ] = k.tt != 0.0 ? k.iq[e] : 0.0;
        st[1][b + ST_G] = k.g1;
        st[2][b + ST_G] = k.g2;
        st[1][b + ST_I] = k.i;
        st[2][b + ST_I] = k.i;
        g.accept(c.x(), st, 0.0);
        EXPECT_EQ(g.take_event(), k.event) << k.tt << " " << k.g1 << " " << k.i;
        // Taking the event clears it, so a second call reports none.
        EXPECT_FALSE(g.take_event());
    }
}

TEST(DiodeGroup, HalfWaveRectifier) {
    Circuit c;
    const double f = 1000.0, amp = 5.0;
    c.vsrc("v1", "in", "0", SourceSpec{SourceSpec::Sine{0.0, amp, f, 0.0, 0.0, 0.0, std::nullopt}});
    const auto out = c.node("out");
    c.add(elem("d1", {c.node("in"), out}));
    c.res("out", "0", 1000.0);
    ASSERT_FALSE(c.build());
    double vmax = -1e9, vmin = 1e9;
    ASSERT_TRUE(c.tran(1e-6, 2e-3, [&](double) {
        vmax = std::max(vmax, c.x()[out]);
        vmin = std::min(vmin, c.x()[out]);
    }));
    // Peak of the output is the input peak less one forward drop near 5 mA.
    double vd = kVt300 * std::log(4.3e-3 / 1e-14);
    // The drop is about 0.693 V, so the peak should be near 4.307 V.
    EXPECT_NEAR(vmax, amp - vd, 0.03);
    // In the blocking half-wave only leakage reaches the load: with gmin at 1e-12, 5 V drives
    // about 5e-12 A, or 5e-9 V across 1 kOhm.
    EXPECT_GT(vmin, -1e-6);
}

}  // namespace
