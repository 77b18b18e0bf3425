/*
 * Checks how a resistor element and its optional model become a conductance, and how that value
 * then feeds temperature updates, matrix stamps, branch currents and noise. The small builders
 * below make elements and models from plain parameter maps, and g_of() runs one of them through a
 * fresh ResistorGroup. Expected values are worked out by hand in the tests, with node 0 as ground
 * and temperatures in Celsius.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "passive/passive_r.hpp"
#include "common/stamp.hpp"

namespace {

using namespace ostrel_sim::devices::passive;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;

Element resistor(std::map<std::string, double> params, std::vector<std::uint32_t> nodes = {1, 2}) {
    Element e;
    e.kind = ElementKind::Resistor;
    e.name = "r1";
    e.nodes = std::move(nodes);
    e.params = std::move(params);
    return e;
}

Model model(std::map<std::string, double> params) {
    Model m;
    m.name = "rm";
    m.kind = "res";
    m.params = std::move(params);
    return m;
}

ostrel_sim::ctx::SimParams env() { return {}; }

// EXPECT_TRUE does not stop the function, so a failed add can leave the group empty. NAN is
// returned then, and it fails any EXPECT_NEAR in the caller instead of reading past the end.
double g_of(const Element& e, const Model* m = nullptr, ostrel_sim::ctx::SimParams p = env()) {
    ResistorGroup g;
    auto r = g.add(e, m, p);
    EXPECT_TRUE(r);
    return g.items().empty() ? NAN : g.items().back().g;
}

// tc1 wins over the plain tc, a lone tc3 is padded with zeros below it, and tc17 is ignored rather
// than growing the list. For poly_tc, coefficients 0.1 and 0.01 at a difference of 2 give 1 +
// 0.1*2 + 0.01*4 = 1.24.
TEST(Resistor, TemperatureCoefficientLists) {
    EXPECT_EQ(instance_tcs(resistor({{"tc", 0.1}})), (std::vector<double>{0.1}));
    EXPECT_EQ(instance_tcs(resistor({{"tc", 0.1}, {"tc1", 0.2}})), (std::vector<double>{0.2}));
    EXPECT_EQ(instance_tcs(resistor({{"tc3", 0.3}})), (std::vector<double>{0, 0, 0.3}));
    EXPECT_EQ(instance_tcs(resistor({{"tc17", 0.3}})), (std::vector<double>{}));
    EXPECT_DOUBLE_EQ(poly_tc({}, 5), 1.0);
    EXPECT_DOUBLE_EQ(poly_tc({0.1, 0.01}, 2), 1 + 0.2 + 0.04);
}

// Zero resistance is floored at 1e-12 ohm and keeps its sign, hence 1e12 and -1e12. An explicit r
// beats the geometry. dlr and dw come off twice: length 10-2 = 8 and width 3-1 = 2 microns give
// 50*8/2 = 200 ohm. narrow comes off both sizes once: 50*9/2 = 225 ohm.
TEST(Resistor, ValueScalingAndFloors) {
    struct Case {
        std::map<std::string, double> params;
        std::map<std::string, double> model;
        bool with_model;
        double g;
    } cases[] = {
        {{{"r", 1000}}, {}, false, 1e-3},
        {{{"value", 500}}, {}, false, 2e-3},
        {{{"r", 1000}, {"m", 2}}, {}, false, 2e-3},
        {{{"r", 1000}, {"mfactor", 4}}, {}, false, 4e-3},
        {{{"r", 1000}}, {{"r", 2}}, true, 0.5e-3},
        {{{"r", 0}}, {}, false, 1e12},
        {{{"r", -0.0}}, {}, false, -1e12},
        {{{"r", -100}}, {}, false, -1e-2},
        {{{"r", 100}, {"m", 0}}, {}, false, 0},
        {{{"l", 10e-6}, {"w", 1e-6}}, {{"rsh", 50}}, true, 1.0 / 500},
        {{{"r", 7}, {"l", 10e-6}, {"w", 1e-6}}, {{"rsh", 50}}, true, 1.0 / 7},
        {{{"l", 10e-6}, {"w", 3e-6}}, {{"rsh", 50}, {"dlr", 1e-6}, {"dw", 0.5e-6}}, true, 2e-6 / (50 * 8e-6)},
        {{{"l", 10e-6}, {"w", 3e-6}}, {{"rsh", 50}, {"narrow", 1e-6}}, true, 2e-6 / (50 * 9e-6)},
        {{}, {{"rsh", 50}}, true, 1e12},  // defl 0: zero length meets the floor
    };
    for (const auto& c : cases) {
        const Model m = model(c.model);
        const double g = g_of(resistor(c.params), c.with_model ? &m : nullptr);
        // The tolerance is relative, so the case with multiplier 0 must give exactly zero.
        EXPECT_NEAR(g, c.g, std::fabs(c.g) * 1e-12) << "case with g " << c.g;
    }
}

TEST(Resistor, MissingResistanceIsASetupError) {
    ResistorGroup g;
    auto r = g.add(resistor({}), nullptr, env());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: r1: missing resistance");
    // A sheet resistance of 0 does not count as a given one, so the element still has no
    // resistance to use.
    const Model m = model({{"rsh", 0}});
    EXPECT_FALSE(g.add(resistor({}), &m, env()));
}

// The nominal temperature defaults to 27, so 37 is a difference of 10 and 127 a difference of 100.
// tce is an exponential coefficient in percent: 1 gives a factor of 1.01 per degree.
TEST(Resistor, TemperatureScaling) {
    auto at = [](double temp) {
        auto p = env();
        p.temp = temp;
        return p;
    };
    // Instance and model coefficients multiply: 1.1 * 1.1.
    const Model m = model({{"tc1", 0.01}});
    EXPECT_NEAR(1.0 / g_of(resistor({{"r", 1}, {"tc1", 0.01}}), &m, at(37)), 1.21, 1e-12);
    EXPECT_NEAR(1.0 / g_of(resistor({{"r", 1}, {"tce", 1}}), nullptr, at(127)), std::pow(1.01, 100), 1e-9);
    // The model's own nominal temperature, found through its synonym.
    const Model tref = model({{"tref", 37}, {"tc1", 0.01}});
    EXPECT_NEAR(1.0 / g_of(resistor({{"r", 1}}), &tref, at(37)), 1.0, 1e-12);

    ResistorGroup g;
    ASSERT_TRUE(g.add(resistor({{"r", 1}, {"tc1", 0.01}}), nullptr, env()));
    ASSERT_TRUE(g.add(resistor({{"r", 1}, {"tc1", 0.01}, {"temp", 37}}), nullptr, env()));
    // Moving to 47 gives the first resistor 1 + 0.01*20 = 1.2, while the second stays at 37 and
    // 1.1.
    ASSERT_TRUE(g.set_temp(env(), 47));
    EXPECT_NEAR(1.0 / g.items()[0].g, 1.2, 1e-12);
    EXPECT_NEAR(1.0 / g.items()[1].g, 1.1, 1e-12);  // its own temperature wins
}

// Node 2 collects 1/100 from the first resistor and 1/50 from the second, so its diagonal is 0.03.
// The third has both ends on ground and adds no entry, yet still reports a current of 0.
TEST(Resistor, StampsAndCurrent) {
    ResistorGroup g;
    ASSERT_TRUE(g.add(resistor({{"r", 100}}, {1, 2}), nullptr, env()));
    ASSERT_TRUE(g.add(resistor({{"r", 50}}, {2, 0}), nullptr, env()));
    ASSERT_TRUE(g.add(resistor({{"r", 50}}, {0, 0}), nullptr, env()));
    rvi_test::Stamp s(2);
    s.alloc(g);
    EXPECT_EQ(s.builder.nnz(), 4u);  // the grounded ones add nothing beyond (2,2)
    s.load(g);
    EXPECT_DOUBLE_EQ(s.at(1, 1), 0.01);
    EXPECT_DOUBLE_EQ(s.at(1, 2), -0.01);
    EXPECT_DOUBLE_EQ(s.at(2, 1), -0.01);
    EXPECT_DOUBLE_EQ(s.at(2, 2), 0.03);
    // Index 0 is ground. The currents are (3-1)/100 = 0.02, then 1/50 = 0.02, then 0.
    s.x = {0, 3, 1};
    std::vector<double> out;
    g.eval_outputs(s.x, s.states, out);
    EXPECT_EQ(out, (std::vector<double>{0.02, 0.02, 0.0}));
    std::vector<ostrel_sim::ctx::OutVar> vars;
    g.outputs(vars);
    EXPECT_EQ(vars[0].name, "I(r1)");
    EXPECT_EQ(vars[0].kind, ostrel_wave::VarKind::DeviceCurrent);
}

TEST(Resistor, Noise) {
    auto noiseless = resistor({{"r", 1000}});
    noiseless.flags.push_back("NOISELESS");
    const Model flick = model({{"kf", 1e-10}});
    const Model quiet = model({{"noise", 0}, {"kf", 1e-10}});
    ResistorGroup g;
    ASSERT_TRUE(g.add(resistor({{"r", 1000}}), nullptr, env()));
    ASSERT_TRUE(g.add(noiseless, nullptr, env()));
    ASSERT_TRUE(g.add(resistor({{"r", 1000}, {"w", 2}, {"l", 3}}), &flick, env()));
    ASSERT_TRUE(g.add(resistor({{"r", 1000}}), &quiet, env()));
    std::vector<double> x{0, 1, 0};
    ostrel_sim::ctx::States st;
    ostrel_sim::ctx::SimParams p;
    std::vector<ostrel_sim::ctx::NoiseSrc> out;
    g.noise(ostrel_sim::ctx::NoiseCtx{x, st, p, 10.0}, out);
    // Only the first and third resistors make noise: one thermal source, then a thermal and a
    // flicker source. The thermal label is empty when it stands alone and "r" when flicker joins
    // it.
    ASSERT_EQ(out.size(), 3u);
    const double thermal = 4 * 1.3806504e-23 * 300.15 * 1e-3;
    EXPECT_NEAR(out[0].density, thermal, thermal * 1e-12);
    EXPECT_EQ(out[0].label, "");
    EXPECT_EQ(out[1].label, "r");
    EXPECT_EQ(out[2].label, "fid");
    // One volt across 1000 ohm is 1e-3 A, so the flicker density is kf * I^2 / (w * l * f) = 1e-10
    // * 1e-6 / 60.
    EXPECT_NEAR(out[2].density, 1e-10 * 1e-6 / (2 * 3 * 10), 1e-30);
    out.clear();
    // At zero frequency the 1/f term is reported as 0 rather than as a division by zero.
    g.noise(ostrel_sim::ctx::NoiseCtx{x, st, p, 0.0}, out);
    EXPECT_EQ(out[2].density, 0.0);
}

}  // namespace
