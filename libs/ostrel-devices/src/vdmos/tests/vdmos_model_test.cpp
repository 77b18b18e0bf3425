/*
 * Checks the power MOSFET model's arithmetic on single records, with no circuit or solver around
 * them. Each record is built from a card and instance map, brought to a temperature, and then
 * asked for currents, charges or scaled parameters at fixed voltages. Expected values come from
 * closed formulas, table entries or central differences, so a wrong derivative shows up here
 * before it can spoil convergence.
 */
#include "vdmos/vdmos_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::vdmos;
using ostrel_sim::ctx::SimParams;

// Flags become card entries of value 1. The default of 27 degC is the nominal temperature, where
// card values come through unchanged.
Vdmos make(std::map<std::string, double> card, std::map<std::string, double> inst = {},
           std::vector<std::string> flags = {}, double temp = 27.0) {
    for (const auto& f : flags) card[f] = 1.0;
    auto m = diobjt_test::card("vdmos", std::move(card));
    auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Mosfet, "M1", {1, 2, 3}, std::move(inst));
    SimParams p;
    Vdmos d = Vdmos::from_element(e, &m, p);
    d.update_temp(temp);
    return d;
}

TEST(VdmosSubthreshold, TableRowsAndEnds) {
    EXPECT_EQ(subthres_k(1e-6), 0.0);
    EXPECT_EQ(subthres_k(std::nan("")), 0.0);
    EXPECT_EQ(subthres_k(1e-4), 0.0272206615);
    EXPECT_EQ(subthres_k(0.5), 0.6688948687);
    EXPECT_EQ(subthres_k(2.0), 0.6688948687);
    const double rows[][2] = {{4.065666667e-4, 0.0278113813}, {0.00235667281, 0.064501778442},
                              {0.0142407865, 0.14730111012}, {0.08605352391, 0.31966344133}};
    for (const auto& r : rows) EXPECT_NEAR(subthres_k(r[0]), r[1], 1e-12 * r[1]) << r[0];
    // Monotonic over the whole table, and the row of 0.45 starts the linear steps.
    double last = 0.0;
    // Steps of 0.3 percent give some 2,370 points, evenly spread on a logarithmic scale, so the
    // closely spaced low rows are covered too.
    for (double f = 4.1e-4; f < 0.5; f *= 1.003) {
        const double k = subthres_k(f);
        EXPECT_GE(k, last) << f;
        last = k;
    }
}

TEST(VdmosCgd, ShapeValuesLimitsAndIntegral) {
    const Vdmos d = make({{"cgdmin", 1e-12}, {"cgdmax", 5e-12}, {"a", 0.7}});
    EXPECT_NEAR(d.cgd(0.0), 1e-12 + 0.61101547 * 4e-12, 1e-20);
    EXPECT_NEAR(d.cgd(1e3), 5e-12, 1e-18);
    EXPECT_NEAR(d.cgd(-1e6), 1e-12, 1e-17);
    // The charge's slope is the capacitance on both sides of zero.
    for (double v : {-30.0, -2.0, -1e-3, 0.0, 1e-3, 0.5, 3.0, 40.0}) {
        const double h = 1e-5;
        // At v = 0 the two samples lie on opposite sides, so a jump in charge there would be
        // divided by 2e-5 and fail clearly.
        EXPECT_NEAR((d.qgd(v + h) - d.qgd(v - h)) / (2 * h), d.cgd(v), 1e-6 * d.cgd(v)) << v;
    }
    // The slope check cannot see a constant offset; this pins it.
    EXPECT_EQ(d.qgd(0.0), 0.0);
}

TEST(VdmosCgd, ZeroShapeFactorKeepsTheZeroBiasCapacitance) {
    // Integrating a function of a*v brings in a division by a, so zero needs its own result: a
    // constant 3.444 pF and a linear charge.
    const Vdmos d = make({{"cgdmin", 1e-12}, {"cgdmax", 5e-12}, {"a", 0.0}});
    const double c0 = 1e-12 + CGD_C0 * 4e-12;
    for (double v : {-10.0, 0.0, 3.0}) {
        EXPECT_DOUBLE_EQ(d.cgd(v), c0);
        EXPECT_DOUBLE_EQ(d.qgd(v), c0 * v);
    }
}

TEST(VdmosChannel, DerivativesMatchDifferences) {
    struct Case {
        std::map<std::string, double> card;
        double vgs, vds;
    };
    const Case cases[] = {
        {{{"vto", 2}, {"kp", 3}, {"lambda", 0.01}}, 4.0, 5.0},                  // saturation
        {{{"vto", 2}, {"kp", 3}, {"lambda", 0.01}, {"mtriode", 2}}, 5.0, 0.4},  // triode
        {{{"vto", 2}, {"kp", 3}, {"ksubthres", 0.1}, {"theta", 0.08}}, 1.8, 3.0},
        {{{"vto", 2}, {"kp", 3}, {"ksubthres", 0.1}, {"theta", -0.05}, {"lambda", 0.02}}, 3.0, 0.3},
        {{{"vto", 1}, {"subthres", 0.02}, {"lambda", 0.03}}, 1.2, 0.1},
    };
    for (const Case& c : cases) {
        const Vdmos d = make(c.card);
        const auto r = d.channel(c.vgs, c.vds);
        const double h = 1e-6;
        const double gm = (d.channel(c.vgs + h, c.vds).ids - d.channel(c.vgs - h, c.vds).ids) / (2 * h);
        const double gds = (d.channel(c.vgs, c.vds + h).ids - d.channel(c.vgs, c.vds - h).ids) / (2 * h);
        EXPECT_GT(r.ids, 0.0);
        EXPECT_NEAR(r.gm, gm, 1e-6 * std::abs(gm) + 1e-12) << c.vgs << " " << c.vds;
        // The third case is saturated without lambda, so gds is zero and only the absolute 1e-12
        // leaves any tolerance.
        EXPECT_NEAR(r.gds, gds, 1e-6 * std::abs(gds) + 1e-12) << c.vgs << " " << c.vds;
    }
}

TEST(VdmosChannel, ThresholdAndSmoothing) {
    const Vdmos sharp = make({{"vto", 2}, {"kp", 3}});
    const auto off = sharp.channel(2.0, 5.0);
    EXPECT_EQ(off.ids, 0.0);
    EXPECT_EQ(off.gm, 0.0);
    const Vdmos smooth = make({{"vto", 2}, {"kp", 3}, {"ksubthres", 0.1}, {"lambda", 0.01}, {"theta", 0.2}});
    // At threshold the smoothing leaves an overdrive of 0.1 ln 2 = 0.0693 V, hence about 7.46 mA.
    const double ve = 0.1 * std::log(2.0);
    EXPECT_NEAR(smooth.channel(2.0, 5.0).ids, 0.5 * 3 * ve * ve * 1.05 / (1 + 0.2 * ve), 1e-15);
    // Both regions give the same current at the boundary.
    const Vdmos t = make({{"vto", 1}, {"kp", 2}, {"mtriode", 1.5}});
    // An overdrive of 3 V over mtriode 1.5 puts the boundary at vds = 2 V, where the current is
    // 0.5 * 2 * 9 = 9 A.
    EXPECT_NEAR(t.channel(4.0, 2.0).ids, t.channel(4.0, 2.0 - 1e-12).ids, 1e-9);
    // ksubthres wins over subthres; subthres goes through the table.
    EXPECT_EQ(make({{"ksubthres", 0.1}, {"subthres", 0.3}}).ks_t, 0.1);
    EXPECT_NEAR(make({{"subthres", 0.1}}).ks_t, subthres_k(0.1), 1e-15);
}

TEST(VdmosDiode, StraightBeyondTheSlopeLimitAndBreakdown) {
    const auto at = lim_exp(2.0, 1e-14, 0.025);
    EXPECT_EQ(at.g, 1e12);
    // The exponential's slope reaches 1e12 at about 1.404 V; from there to 2 V the current grows
    // linearly.
    const double vmax = 0.025 * std::log(1e12 * 0.025 / 1e-14);
    EXPECT_NEAR(at.i, 1e12 * 0.025 + 1e12 * (2.0 - vmax), 1e-3);
    EXPECT_EQ(lim_exp(1.0, 0.0, 0.025).i, 0.0);
    const Vdmos d = make({{"bv", 40}, {"ibv", 1e-3}, {"is", 1e-12}});
    const auto b = d.diode(-40.0, 0.0);
    // At exactly -bv the breakdown term equals ibv, and the tolerance is fine enough to show the
    // 1e-12 A saturation current beside it.
    EXPECT_NEAR(b.i, -1e-12 - 1e-3, 1e-15);
    const Vdmos none = make({{"is", 1e-12}});
    EXPECT_NEAR(none.diode(-40.0, 0.0).i, -1e-12, 1e-20);
}

TEST(VdmosTemperature, NominalValuesMultiplierAndGeometry) {
    const Vdmos d = make({{"is", 2e-14}, {"cjo", 1e-9}, {"vj", 0.8}}, {{"m", 2}});
    // Currents and capacitances double with m; the potential vj does not.
    EXPECT_EQ(d.is_m, 4e-14);
    EXPECT_EQ(d.cj_m, 2e-9);
    EXPECT_EQ(d.vj_t, 0.8);
    EXPECT_EQ(d.beta, 2.0);
    EXPECT_EQ(make({}, {{"l", 2e-6}, {"w", 1}}).wl_ratio, 500000.0);
    EXPECT_EQ(make({}).wl_ratio, 1.0);
    // vtotc = 0 holds the threshold; without it the surface-potential law moves it.
    EXPECT_EQ(make({{"vto", 3}, {"vtotc", 0}}, {}, {}, 100.0).vto_t, 3.0);
    EXPECT_LT(make({{"vto", 3}}, {}, {}, 100.0).vto_t, 3.0);
    EXPECT_EQ(make({{"vto", -3}}, {}, {"pchan"}).vto_t, 3.0);
    EXPECT_EQ(make({{"vto", -3}}, {}, {"pchannel"}).polarity, -1.0);
    // An element temperature wins over the circuit's.
    Vdmos hot = make({{"vto", 3}, {"vtotc", -0.01}}, {{"temp", 50}});
    hot.update_temp(-20.0);
    // Using the circuit's -20 degC would give 3.47 instead of 2.77.
    EXPECT_NEAR(hot.vto_t, 3.0 - 0.01 * 23.0, 1e-12);
}

}  // namespace
