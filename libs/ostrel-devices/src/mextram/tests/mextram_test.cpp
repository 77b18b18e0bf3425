/*
 * Tests the transistor inside the simulator, at two levels. The first tests run netlist text
 * through DC, AC and transient analyses and read named results from the dataset. The group tests
 * use a bench with driven pins and look at internal nodes, stored junction voltages, noise sources
 * and the convergence count. The bench must build before its group can be used, and those tests
 * that need an operating point solve it before loading or asking for noise.
 */
#include "mextram/mextram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <string>

#include "common/circuit.hpp"
#include "common/circuit_run.hpp"
#include "common/records.hpp"
#include "ostrel_devices/registry.hpp"

namespace {

using namespace ostrel_sim::devices::mextram;
using circuit_test::run;
using circuit_test::var;
using family_test::Circuit;
using ostrel_wave::Dataset;

// Reads the first run of the dataset. DC values come back as complex too, so callers take the real
// part; row 0 is the first sweep or frequency point.
std::complex<double> at(const Dataset& ds, const std::string& name, std::size_t row = 0) {
    return ds.runs[0].columns.get(var(ds, name), row);
}

constexpr const char* kCard = "(level=504 rcblx=4 cjs=2e-14 iss=1e-17 cbco=1f)";

// A common-emitter stage: collector resistor, base through a resistor.
std::string ce_stage(const char* type, double pol, const std::string& extra, const char* card = kCard) {
    // The sign is put before the supply and the base bias but not before the AC amplitude, which
    // stays 1 for both types. The pnp comparison depends on this.
    const std::string s = pol > 0 ? "" : "-";
    return "VCC vcc 0 " + s + "5\nVB in 0 " + s + "0.8 ac 1\nRB in b 1k\nRC vcc c 2k\nQ1 c b 0 0 qm" + extra +
           "\n.model qm " + type + card + "\n";
}

TEST(MextramCircuit, LevelsPickTheFamily) {
    using ostrel_sim::devices::Family;
    const auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Bjt, "q1", {1, 2, 3});
    // Level 2 and a level with a fraction, 504.4, must pick the same family as 504.
    for (double level : {2.0, 504.0, 504.4}) {
        const Model m = diobjt_test::card("npn", {{"level", level}});
        EXPECT_EQ(ostrel_sim::devices::family_of(e, &m), Family::Mextram) << level;
    }
    auto ds = run("V1 c 0 1\nQ1 c c 0 qm\n.model qm npn(level=504.4)\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // A diode-connected transistor at 1 V: milliamperes through the pins.
    EXPECT_GT(at(*ds, "Ic(Q1)").real() + at(*ds, "Ib(Q1)").real(), 1e-4);
}

TEST(MextramCircuit, CommonEmitterSweepAndAcConverge) {
    auto dc = run(ce_stage("npn", 1.0, "") + ".dc VB 0 1.2 0.01\n");
    ASSERT_TRUE(dc) << dc.error().message();
    const std::size_t n = dc->runs[0].columns.len();
    // From 0 to 1.2 V in steps of 0.01 V is 120 steps, and 121 points with both ends.
    ASSERT_EQ(n, 121u);
    double last = -1.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ic = at(*dc, "Ic(Q1)", i).real();
        // The slack of 1e-9 A lets solver tolerance through on the flat part, and starting from -1
        // makes the first point pass.
        EXPECT_GE(ic, last - 1e-9) << i;  // rises, then saturates
        last = ic;
        // The terminal currents balance.
        const double sum = ic + at(*dc, "Ib(Q1)", i).real() + at(*dc, "Ie(Q1)", i).real() +
                           at(*dc, "Is(Q1)", i).real();
        EXPECT_NEAR(sum, 0.0, 1e-9) << i;
    }
    // With 5 V behind 2 kOhm the current cannot exceed 2.5 mA. A collector below 0.5 V means at
    // least 4.5 V / 2 kOhm = 2.25 mA, so both limits describe the same saturated state.
    EXPECT_GT(last, 2e-3);
    EXPECT_LT(at(*dc, "V(c)", n - 1).real(), 0.5);  // saturated at the end

    auto ac = run(ce_stage("npn", 1.0, "") + ".ac dec 5 1k 100g\n");
    ASSERT_TRUE(ac) << ac.error().message();
    const std::size_t rows = ac->runs[0].columns.len();
    // The drive amplitude is 1, so the collector voltage at 1 kHz is the gain itself.
    const double gain = std::abs(at(*ac, "V(c)"));
    EXPECT_GT(gain, 5.0);
    EXPECT_LT(std::abs(at(*ac, "V(c)", rows - 1)), gain / 10.0);  // rolled off

    auto tr = run(ce_stage("npn", 1.0, "") + ".tran 0 20n 0 0.1n\n");
    ASSERT_TRUE(tr) << tr.error().message();
}

TEST(MextramCircuit, PnpMirrorsNpn) {
    // The avalanche coefficients differ by type: a wide avalanche layer
    // takes the avalanche out.
    const char* card = "(level=504 rcblx=4 cjs=2e-14 iss=1e-17 cbco=1f wavl=1m)";
    for (const char* analysis : {".op\n", ".ac list 1meg\n"}) {
        auto n = run(ce_stage("npn", 1.0, "", card) + analysis);
        auto p = run(ce_stage("pnp", -1.0, "", card) + analysis);
        ASSERT_TRUE(n) << n.error().message();
        ASSERT_TRUE(p) << p.error().message();
        for (const char* v : {"Ic(Q1)", "Ib(Q1)", "Ie(Q1)", "Is(Q1)", "V(c)", "V(b)"}) {
            const auto a = at(*n, v), b = at(*p, v);
            // The operating point changes sign with the type, so the sum must vanish. In AC both
            // stages get the same drive and have equal linearised conductances, so the difference
            // must vanish.
            const double s = std::string(analysis) == ".op\n" ? -1.0 : 1.0;  // AC drive mirrored too
            EXPECT_NEAR(std::abs(a - s * b), 0.0, 1e-9 * std::abs(a) + 1e-15) << v << " " << analysis;
        }
    }
}

// Q1 with its pins on driven nodes, solved by the engine.
struct Bench {
    Circuit bench;
    MextramGroup* mg = nullptr;
    explicit Bench(std::map<std::string, double> card, const char* type = "npn",
                   std::vector<std::string> flags = {}) {
        // The level is set last, so a card passed by a test cannot select another family.
        card["level"] = 504;
        bench.vsrc("VC", "c", "0", 2.0);
        bench.vsrc("VB", "b", "0", 0.75, 1.0);
        auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Bjt, "q1",
                                   {bench.node("c"), bench.node("b"), 0});
        e.flags = std::move(flags);
        bench.add(std::move(e), diobjt_test::card(type, std::move(card)));
        const auto err = bench.build();
        EXPECT_FALSE(err) << *err;
        // The pointer stays null when the build fails, and g() dereferences it without a check.
        if (!err) mg = &bench.group<MextramGroup>();
    }
    MextramGroup& g() { return *mg; }
};

TEST(MextramGroup, InternalNodesFollowTheBuriedLayer) {
    struct Case {
        std::map<std::string, double> card;
        bool c3, c4;
    };
    // Each buried-layer resistance adds its own internal node, independent of the other, hence the
    // four combinations.
    const Case cases[] = {{{}, false, false},
                          {{{"rcbli", 5}}, false, true},
                          {{{"rcblx", 5}}, true, false},
                          {{{"rcblx", 5}, {"rcbli", 5}}, true, true}};
    for (const Case& k : cases) {
        Bench b(k.card);
        for (const char* s : {"q1#e1", "q1#b1", "q1#b2", "q1#c1", "q1#c2"}) EXPECT_NE(b.bench.unknown(s), 0u) << s;
        EXPECT_EQ(b.bench.unknown("q1#c3") != 0u, k.c3);
        EXPECT_EQ(b.bench.unknown("q1#c4") != 0u, k.c4);
        const Mextram& d = b.g().devices[0];
        // A missing node is merged with its neighbour instead of left floating. Without rcbli C4
        // is C1, and without rcblx C3 is C4, so with neither all three are one node and the
        // buried-layer controls are zero.
        if (!k.c4) {
            EXPECT_EQ(d.node(C4), d.node(C1));
        }
        if (!k.c3) {
            EXPECT_EQ(d.node(C3), d.node(C4));
        }
        EXPECT_EQ(d.node(S), 0u);  // three nodes: substrate on ground
    }
}

TEST(MextramGroup, FirstIterationStartsFromPresetJunctions) {
    for (const char* type : {"npn", "pnp"}) {
        for (bool off : {false, true}) {
            Bench b({}, type, off ? std::vector<std::string>{"OFF"} : std::vector<std::string>{});
            std::vector<double> a, r;
            b.bench.load(std::nullopt, true, a, r);
            const Mextram& d = b.g().devices[0];
            // The preset is in circuit orientation, so a default pnp starts at about -0.8885 V.
            // OFF starts its junctions at zero instead.
            const double vc = off ? 0.0 : d.core.polarity * d.core.t.vcrit;
            const auto& s = b.bench.states()[0];
            for (Ctl k : {VB2E1, VB1E1, VBE}) EXPECT_EQ(s[k], vc) << type << off;
            for (Ctl k : {VB2C1, VB2C2, VB1B2, VSC1, VC1C2, VEE1, VBB1, VBC}) EXPECT_EQ(s[k], 0.0);
        }
    }
}

TEST(MextramGroup, LargeJunctionStepIsLimited) {
    Bench b({});
    ASSERT_TRUE(b.bench.op());
    std::vector<double> a, r;
    // Loading again at the solved point must report nothing unconverged. This is the baseline for
    // the forced step that follows.
    EXPECT_EQ(b.bench.load(std::nullopt, false, a, r), 0u);
    b.bench.x()[b.bench.unknown("q1#b2")] = 5.0;
    EXPECT_GT(b.bench.load(std::nullopt, false, a, r), 0u);
    const auto& s = b.bench.states()[0];
    // The stored voltage is the limited one used for the evaluation, not the 5 V put on the node.
    EXPECT_LT(s[VB2E1], 2.0);
}

TEST(MextramGroup, TwentyTwoNoiseSources) {
    Bench b({{"kf", 1e-12}, {"kfn", 1e-12}, {"kavl", 1}});
    ASSERT_TRUE(b.bench.op());
    std::vector<ostrel_sim::ctx::NoiseSrc> srcs;
    b.g().noise({b.bench.x(), b.bench.states(), b.bench.params(), 1e3}, srcs);
    ASSERT_EQ(srcs.size(), 22u);
    // The order is part of the test, since the checks below address sources by position: 3 is Rbc,
    // 6 is Ic, and 17 and 19 are the extrinsic flicker sources.
    const char* labels[] = {"Rcc",   "Rcblx", "Rcbli", "Rbc",    "Rbv",  "Re",     "Ic",  "IavlCC",
                            "IavlBB", "IavlBC", "Ib",   "Ibfl",   "Ib3",  "Ib3fl",  "SIb1", "SIb1fl",
                            "Iex",   "Iexfl", "XIex",  "XIexfl", "Isub", "XIsub"};
    for (std::size_t i = 0; i < 22; ++i) EXPECT_EQ(srcs[i].label, labels[i]);
    const Mextram& d = b.g().devices[0];
    const double tk = d.core.t.tk;
    EXPECT_DOUBLE_EQ(srcs[3].density, 5.5224904e-23 * tk / 23.0);
    // The absent resistance stays in the list with zero density, so the number and order of
    // sources do not depend on the card.
    EXPECT_EQ(srcs[1].density, 0.0);
    EXPECT_DOUBLE_EQ(srcs[6].density, 3.2043836e-19 * std::abs(d.noise[N_IN]));
    EXPECT_GT(srcs[11].density, 0.0);
    EXPECT_GT(srcs[17].density, 0.0);
    srcs.clear();
    b.g().noise({b.bench.x(), b.bench.states(), b.bench.params(), 0.0}, srcs);
    // Flicker density goes as 1/f, so zero frequency is a special case that must give zero instead
    // of infinity. Shot noise does not depend on frequency and remains.
    for (std::size_t i : {11u, 13u, 15u, 17u, 19u}) EXPECT_EQ(srcs[i].density, 0.0) << labels[i];
    EXPECT_GT(srcs[6].density, 0.0);

    // Without the external part all extrinsic flicker noise is on the
    // internal base.
    Bench x({{"kf", 1e-12}, {"exmod", 0}});
    ASSERT_TRUE(x.bench.op());
    srcs.clear();
    x.g().noise({x.bench.x(), x.bench.states(), x.bench.params(), 1e3}, srcs);
    const Mextram& xd = x.g().devices[0];
    // With af at its default of 2 the density is kf I² / f, here 1e-12 times the squared current
    // over 1 kHz.
    EXPECT_DOUBLE_EQ(srcs[17].density, 1e-12 * xd.noise[N_IEX] * xd.noise[N_IEX] / 1e3);
    EXPECT_EQ(srcs[19].density, 0.0);
    EXPECT_EQ(srcs[21].density, 0.0);
}

TEST(MextramGroup, SetTempSkipsTheNextConvergenceTest) {
    Bench b({}), c({});
    ASSERT_TRUE(b.bench.op());
    ASSERT_TRUE(c.bench.op());
    ASSERT_TRUE(b.g().set_temp(b.bench.params(), 80.0));
    // The second bench gets the same new temperature but bypasses the group. Its stored currents
    // no longer fit, so the next load reports it unconverged, while the first bench has that one
    // test skipped.
    c.g().devices[0].core.update_temp(80.0);
    std::vector<double> a, r;
    EXPECT_EQ(b.bench.load(std::nullopt, false, a, r), 0u);
    EXPECT_NE(c.bench.load(std::nullopt, false, a, r), 0u);
}

}  // namespace
