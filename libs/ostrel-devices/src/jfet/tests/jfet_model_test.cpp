/*
 * Checks the JFET equations on single devices, without a circuit or a solver. Most tests build a
 * card, pass it through core() to get a device updated to a temperature, and compare channel or
 * eval results with values worked out by hand. The rest look at how the card and the instance
 * values are read, and at the slopes on the duals against finite differences. No state is shared
 * between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "common/records.hpp"
#include "jfet/jfet_model.hpp"

namespace {

using namespace ostrel_sim::devices::jfet;
using diobjt_test::card;

// Both temperatures are in degC: the card counts as measured at 27, and temp is the circuit's. At
// the default the two agree, so card values reach t without a temperature shift.
JfetCore core(const Model* m, std::map<std::string, double> inst = {}, double temp = 27.0) {
    auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Jfet, "j1", {1, 2, 3},
                               std::move(inst));
    JfetCore c = JfetCore::from_element(e, m, 27.0);
    c.update_temp(temp);
    return c;
}

// Only the value is returned, so the lane vds is seeded on does not matter here.
double chan(const JfetCore& c, double vgs, double vds) {
    return c.channel(D::var(vgs, VGS), D::var(vds, VGD)).v;
}

TEST(JfetModel, DefaultsWithoutACard) {
    const JfetCore c = core(nullptr);
    EXPECT_EQ(c.polarity, 1.0);
    EXPECT_EQ(c.card.vto, -2.0);
    EXPECT_EQ(c.card.beta, 1e-4);
    // Saturation at vgs = -1: beta vgst^2.
    EXPECT_DOUBLE_EQ(chan(c, -1.0, 5.0), 1e-4);
    // The upper-case kind also shows that the polarity test ignores case.
    Model p = card("PJF", {});
    EXPECT_EQ(core(&p).polarity, -1.0);
}

TEST(JfetModel, AtPinchOffTheChannelIsExactlyOff) {
    Model m = card("njf", {{"vt0", -1.5}, {"b", 0.7}, {"lambda", 0.02}});
    const JfetCore c = core(&m);
    // The first point has vgst = 0 exactly, the others lie below. Without the cutoff the square
    // law would conduct again at -4.0, where vgst = -2.5 has a positive square.
    for (double vgs : {-1.5, -1.6, -4.0}) {
        const D i = c.channel(D::var(vgs, VGS), D::var(2.0, VGD));
        EXPECT_EQ(i.v, 0.0);
        for (double d : i.d) EXPECT_EQ(d, 0.0);
    }
}

TEST(JfetModel, LinearAndSaturationMeetAtVgst) {
    for (double b : {1.0, 0.6, 1.4}) {
        Model m = card("njf", {{"vt0", -2.0}, {"beta", 2e-3}, {"b", b}, {"lambda", 0.05}});
        const JfetCore c = core(&m);
        for (double vgs : {-1.5, -0.3, 0.2}) {
            const double vgst = vgs + 2.0;
            // At vds = vgst the channel takes its linear branch, so the check against the
            // saturation expression below compares the two formulas at their common point.
            const double at = chan(c, vgs, vgst);
            // A relative step of 1e-9 puts one point in saturation and the next in the linear
            // region; a jump between the branches would exceed the tolerance.
            EXPECT_NEAR(chan(c, vgs, vgst * (1 + 1e-9)), at, 1e-8 * at) << b;
            EXPECT_NEAR(chan(c, vgs, vgst * (1 - 1e-9)), at, 1e-8 * at) << b;
            // The slope in vds vanishes there apart from lambda's term.
            const double r = 2e-3 * (1 + 0.05 * vgst);
            EXPECT_NEAR(at, r * vgst * vgst * (b + (1 - b) / 3.0 * vgst), 1e-12 * at);
        }
    }
}

TEST(JfetModel, UnitBIsThePlainSquareLaw) {
    Model m = card("njf", {{"vt0", -2.5}, {"beta", 3e-4}, {"lambda", 0.01}});
    const JfetCore c = core(&m);
    // b = 1 makes mc zero. Here vgst = 1.5 is below vds = 6, so the device saturates at 7.155e-4
    // A; the next line, at vds = 0.5, is in the linear region.
    EXPECT_DOUBLE_EQ(chan(c, -1.0, 6.0), 3e-4 * 1.5 * 1.5 * (1 + 0.06));
    EXPECT_DOUBLE_EQ(chan(c, -1.0, 0.5), 3e-4 * 0.5 * (2 * 1.5 - 0.5) * (1 + 0.005));
}

TEST(JfetModel, PbAtVtoNeverGivesNaN) {
    struct Case {
        double b;
        bool guarded;
    };
    // With pb = vto the tail quotient is 0/0 for b = 1 and 0.5/0 for b = 0.5. Only the second
    // loses a real term, so only it sets the flag.
    for (const Case k : {Case{1.0, false}, Case{0.5, true}}) {
        Model m = card("njf", {{"vt0", 1.0}, {"pb", 1.0}, {"b", k.b}});
        const JfetCore c = core(&m);
        EXPECT_EQ(c.card.mc, 0.0);
        EXPECT_EQ(c.card.mc_guarded, k.guarded);
        for (double vds : {0.5, 3.0}) EXPECT_TRUE(std::isfinite(chan(c, 2.5, vds)));
        // vgst = 2.5 - 1.0 = 1.5, so b = 0.5 leaves 1.125e-4 A.
        EXPECT_DOUBLE_EQ(chan(c, 2.5, 3.0), 1e-4 * k.b * 1.5 * 1.5);
    }
}

// mj is an alias in the row of m, and the primary name wins when the card gives both.
TEST(JfetModel, MjOnlyWhenMIsAbsent) {
    Model mj = card("njf", {{"mj", 0.3}});
    Model both = card("njf", {{"mj", 0.3}, {"m", 0.4}});
    EXPECT_EQ(core(&mj).card.mj, 0.3);
    EXPECT_EQ(core(&both).card.mj, 0.4);
    EXPECT_EQ(core(nullptr).card.mj, 0.5);
}

TEST(JfetModel, InstanceTemperatureWins) {
    Model m = card("njf", {{"t_abs", 80.0}, {"vtotc", -2e-3}, {"is", 1e-14}});
    const JfetCore a = core(&m, {{"temp", 50.0}}, 27.0);
    const JfetCore b = core(&m, {{"temp", 50.0}}, 120.0);
    // 50 degC is 23 degrees above the measurement temperature; the card's 80 degC, used further
    // down, is 53 above.
    EXPECT_DOUBLE_EQ(a.t.vto, -2.0 - 2e-3 * 23.0);
    EXPECT_EQ(a.t.is, b.t.is);
    EXPECT_EQ(a.t.vt, b.t.vt);
    // Without it the card's absolute temperature decides.
    EXPECT_DOUBLE_EQ(core(&m, {}, 120.0).t.vto, -2.0 - 2e-3 * 53.0);
}

TEST(JfetModel, AreaScalesCurrentsAndCharges) {
    Model m = card("njf", {{"cgs", 2e-12}, {"is", 1e-14}});
    const JfetCore c = core(&m, {{"area", 2.0}, {"m", 3.0}});
    EXPECT_EQ(c.area_m, 6.0);
    // m is also kept apart from the area, because gmin in the gate diodes scales with m alone.
    EXPECT_EQ(c.m, 3.0);
    EXPECT_DOUBLE_EQ(c.t.beta, 6e-4);
    EXPECT_DOUBLE_EQ(c.t.is, 6e-14);
    EXPECT_DOUBLE_EQ(c.t.cgs, 12e-12);
}

// Every current and charge against central differences of the controls,
// across both modes, with recombination, ionization and the tail term.
TEST(JfetModel, DerivativesMatchDifferences) {
    Model m = card("njf", {{"vt0", -1.8}, {"beta", 1e-3}, {"b", 0.8}, {"lambda", 0.03},
                           {"isr", 1e-12}, {"alpha", 0.02}, {"vk", 3.0}, {"cgs", 3e-12},
                           {"cgd", 1e-12}, {"rd", 20.0}, {"rs", 10.0}, {"n", 1.2}});
    // 60 degC, so that the temperature-shifted values take part too.
    const JfetCore c = core(&m, {}, 60.0);
    // In order: forward saturation (vds = 5.5), its reverse-mode mirror, the linear region with
    // both junctions forward biased, and the linear region with both reverse biased. All stay
    // clear of vds = 0 and of pinch-off, so a step of h does not cross a change of branch.
    const std::array<std::array<double, NCTL>, 4> points{{{-0.5, -6.0, 0.01, 0.02},
                                                          {-6.0, -0.5, -0.01, 0.03},
                                                          {0.3, 0.1, 0.0, 0.0},
                                                          {-1.0, -1.2, 0.1, -0.1}}};
    for (const auto& p : points) {
        const JfetEval ev = c.eval(p, 1e-12);
        for (std::size_t k = 0; k < NCTL; ++k) {
            auto hi = p, lo = p;
            const double h = 1e-6;
            hi[k] += h;
            lo[k] -= h;
            const JfetEval a = c.eval(hi, 1e-12), b = c.eval(lo, 1e-12);
            for (std::size_t i = 0; i < NTERM; ++i) {
                const double fd = (a.currents[i].v - b.currents[i].v) / (2 * h);
                // The absolute floor covers slopes that are zero, where a relative tolerance would
                // leave no room for rounding. Charges get a far smaller floor below, since their
                // slopes are around 1e-12.
                EXPECT_NEAR(ev.currents[i].d[k], fd, 1e-6 * std::abs(fd) + 1e-12) << i << k;
            }
            for (std::size_t q = 0; q < NCHG; ++q) {
                const double fd = (a.charges[q].v - b.charges[q].v) / (2 * h);
                EXPECT_NEAR(ev.charges[q].d[k], fd, 1e-6 * std::abs(fd) + 1e-20) << q << k;
            }
        }
        // The terminal currents balance.
        double sum = 0.0;
        for (const auto& i : ev.currents) sum += i.v;
        // Each junction, channel and resistor current enters one terminal and leaves another, so
        // only rounding remains.
        EXPECT_NEAR(sum, 0.0, 1e-15);
    }
}

TEST(JfetModel, IonizationFlowsFromDrainToGateInSaturation) {
    Model plain = card("njf", {{"beta", 1e-3}});
    Model ion = card("njf", {{"beta", 1e-3}, {"alpha", 0.01}});
    const std::array<double, NCTL> sat{-1.0, -9.0, 0.0, 0.0};
    const JfetEval a = core(&plain).eval(sat, 1e-12), b = core(&ion).eval(sat, 1e-12);
    // Exact equality holds because alpha = 0 leaves the ionization current at zero.
    EXPECT_EQ(a.currents[GATE].v, a.igs + a.igd);
    const double iion = 1e-3 * 0.01 * (8.0 - 1.0);  // c alpha (vds - vgst), vk = 0
    EXPECT_NEAR(a.currents[GATE].v - b.currents[GATE].v, iion, 1e-15);
    EXPECT_NEAR(b.currents[DRAIN_I].v - a.currents[DRAIN_I].v, iion, 1e-15);
    // Reverse mode: from the internal source.
    const std::array<double, NCTL> rev{-9.0, -1.0, 0.0, 0.0};
    // Swapping vgs and vgd gives vds = -8 with the same vgst of 1, hence the same ionization
    // current of 7e-5 A. The internal drain must not change by a single bit.
    const JfetEval ar = core(&plain).eval(rev, 1e-12), br = core(&ion).eval(rev, 1e-12);
    EXPECT_NEAR(br.currents[SOURCE_I].v - ar.currents[SOURCE_I].v, iion, 1e-15);
    EXPECT_EQ(br.currents[DRAIN_I].v, ar.currents[DRAIN_I].v);
}

}  // namespace
