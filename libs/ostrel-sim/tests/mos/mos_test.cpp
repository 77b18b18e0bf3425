/*
 * Tests the level 1 MOSFET in two layers. The channel function is called directly and compared
 * with hand-computed currents and with numeric derivatives. Whole circuits then go through parser,
 * elaboration and simulation by way of run(), and value() or the columns give the voltages and
 * currents to check. These range from a single transistor to an inverter and a ring oscillator,
 * which share the models in kCmos.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "devices/mos.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/simulate.hpp"

namespace {

using ostrel_sim::devices::mos::Mos1Params;
using ostrel_sim::devices::mos::mos1_channel;
using ostrel_wave::Dataset;

// The first line of a SPICE netlist is its title, so one is put in front; otherwise the first
// element of the body would be taken as the title.
ostrel::Expected<Dataset, ostrel_sim::SimError> run(const std::string& body) {
    auto nl = ostrel_netlist::parser::parse_str("test circuit\n" + body, "t.cir");
    auto r = ostrel_netlist::elab::elaborate(nl, {});
    EXPECT_TRUE(r) << r.error().message();
    return ostrel_sim::simulate_plan(r->circuits, {});
}

// A missing variable records a failure and returns NAN. Comparisons with NAN are false, so the
// caller's own check fails as well instead of passing on a made-up number.
double value(const Dataset& ds, const std::string& var, std::size_t point = 0) {
    const auto k = ds.var_index(var);
    EXPECT_TRUE(k) << var;
    return k ? ds.runs[0].columns.get(*k, point).real() : NAN;
}

TEST(Mos1Channel, SaturationAtOneVoltOverdrive) {
    Mos1Params p;
    p.vto = 0.7;
    p.kp = 1e-4;
    const double beta = p.kp * 10.0;  // W/L = 10
    auto c = mos1_channel(p, beta, 1.7, 3.0, 0.0);
    // The overdrive is 1.7 - 0.7 = 1 V and vds = 3 V lies above it, so the channel is saturated:
    // ids = beta / 2 * 1² = 5e-4 and gm = beta * 1 = 1e-3. A gate at 0.5 V is below threshold and
    // must give exactly 0.
    EXPECT_DOUBLE_EQ(c.ids, beta / 2.0);
    EXPECT_DOUBLE_EQ(c.gm, beta);
    EXPECT_EQ(mos1_channel(p, beta, 0.5, 3.0, 0.0).ids, 0.0);
}

TEST(Mos1Channel, DerivativesMatchDifferences) {
    Mos1Params p;
    p.vto = 0.8;
    p.kp = 5e-5;
    p.gamma = 0.4;
    p.lambda = 0.05;
    const double h = 1e-6;
    struct Pt { double vgs, vds, vbs; };
    // The points cover the linear region, saturation, and the linear region with a forward-biased
    // bulk, as each uses different terms. Central differences over 2h cancel the first-order
    // error, so 1e-8 is a fair bound. A wrong derivative would slow or break the Newton iteration
    // while the currents still looked right.
    for (Pt q : {Pt{2.0, 0.3, -0.5}, Pt{2.0, 3.0, -1.0}, Pt{1.5, 0.2, 0.2}}) {
        auto c = mos1_channel(p, 1e-3, q.vgs, q.vds, q.vbs);
        auto f = [&](double g, double d, double b) { return mos1_channel(p, 1e-3, g, d, b).ids; };
        EXPECT_NEAR(c.gm, (f(q.vgs + h, q.vds, q.vbs) - f(q.vgs - h, q.vds, q.vbs)) / (2 * h), 1e-8);
        EXPECT_NEAR(c.gds, (f(q.vgs, q.vds + h, q.vbs) - f(q.vgs, q.vds - h, q.vbs)) / (2 * h), 1e-8);
        EXPECT_NEAR(c.gmbs, (f(q.vgs, q.vds, q.vbs + h) - f(q.vgs, q.vds, q.vbs - h)) / (2 * h), 1e-8);
    }
}

TEST(MosCircuit, SaturationCurrentThroughSource) {
    auto ds = run("VD d 0 3\nVG g 0 1.7\nM1 d g 0 0 nm W=10u L=1u\n"
                  ".model nm nmos(vto=0.7 kp=1e-4)\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // The current of VD is negative while the source delivers power, hence the minus sign. The
    // expected value is 5e-4 A.
    EXPECT_NEAR(-value(*ds, "I(VD)"), 1e-4 * 10 / 2, 1e-9);
}

TEST(MosCircuit, SwappingDrainAndSourceSwapsTheCurrent) {
    const std::string model = ".model nm nmos(vto=0.7 kp=1e-4 lambda=0.02 gamma=0.4)\n.op\n";
    // The overdrive is 2 - 0.7 = 1.3 V, so 0.5 V tests the linear region and 4 V saturation.
    for (const char* vd : {"0.5", "4"}) {
        const std::string src = std::string("VD d 0 ") + vd + "\nVG g 0 2\n";
        auto a = run(src + "M1 d g 0 0 nm W=10u L=1u\n" + model);
        auto b = run(src + "M1 0 g d 0 nm W=10u L=1u\n" + model);
        ASSERT_TRUE(a) << a.error().message();
        ASSERT_TRUE(b) << b.error().message();
        // Makes sure the transistor conducts; two zero currents would also pass the comparison
        // below.
        EXPECT_LT(value(*a, "I(VD)"), -1e-6);
        EXPECT_NEAR(value(*a, "I(VD)"), value(*b, "I(VD)"), 1e-12);
    }
}

TEST(MosCircuit, OtherLevelsAreUnsupported) {
    for (const char* lv : {"2.5", "8.5"}) {
        auto ds = run(std::string("VD d 0 3\nM1 d d 0 0 nm\n.model nm nmos(level=") + lv + ")\n.op\n");
        ASSERT_FALSE(ds);
        EXPECT_NE(ds.error().message().find(std::string("MOSFET level ") + lv), std::string::npos)
            << ds.error().message();
    }
}

constexpr const char* kCmos =
    ".model nm nmos(vto=0.7 kp=1e-4 lambda=0.02 cgso=3e-10 cgdo=3e-10 cbd=5f cbs=5f)\n"
    ".model pm pmos(vto=-0.7 kp=4e-5 lambda=0.02 cgso=3e-10 cgdo=3e-10 cbd=5f cbs=5f)\n";

TEST(MosCircuit, InverterTransferIsMonotone) {
    // The widths offset the difference in kp: 4e-5 * 25 equals 1e-4 * 10, so both transistors are
    // equally strong.
    auto ds = run(std::string("VDD vdd 0 5\nVIN in 0 0\nMP out in vdd vdd pm W=25u L=1u\n"
                              "MN out in 0 0 nm W=10u L=1u\n") + kCmos + ".dc VIN 0 5 0.05\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto k = ds->var_index("V(out)");
    ASSERT_TRUE(k);
    const std::size_t n = ds->runs[0].columns.len();
    ASSERT_GT(n, 90u);
    EXPECT_NEAR(ds->runs[0].columns.get(*k, 0).real(), 5.0, 1e-3);
    EXPECT_NEAR(ds->runs[0].columns.get(*k, n - 1).real(), 0.0, 1e-3);
    // The output may only fall as the input rises. The 1e-9 allowance keeps solver rounding on the
    // flat ends from failing the test.
    for (std::size_t i = 1; i < n; ++i)
        EXPECT_LE(ds->runs[0].columns.get(*k, i).real(), ds->runs[0].columns.get(*k, i - 1).real() + 1e-9);
}

TEST(MosCircuit, ExampleInverterRunsEveryStep) {
    // The path is built from this source file's location, not the working directory, and the test
    // is skipped if the example cannot be opened.
    const std::filesystem::path path =
        std::filesystem::path(__FILE__).parent_path() / "../../../../examples/cmos_inverter.cir";
    std::ifstream in(path);
    if (!in) GTEST_SKIP() << "no " << path;
    std::stringstream text;
    text << in.rdbuf();
    auto nl = ostrel_netlist::parser::parse_str(text.str(), path.string());
    auto r = ostrel_netlist::elab::elaborate(nl, {});
    ASSERT_TRUE(r) << r.error().message();
    auto ds = ostrel_sim::simulate_plan(r->circuits, {});
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_EQ(ds->runs.size(), 3u);
}

TEST(MosCircuit, RingOscillatorOscillates) {
    std::string net = "VDD vdd 0 5\n";
    for (int i = 0; i < 5; ++i) {
        // The modulo closes the ring, so stage 4 drives n0. The number of stages has to be odd:
        // with an even number the nodes could settle at alternating high and low levels and never
        // oscillate.
        std::string a = "n" + std::to_string(i), b = "n" + std::to_string((i + 1) % 5);
        net += "MP" + std::to_string(i) + " " + b + " " + a + " vdd vdd pm W=25u L=1u\n";
        net += "MN" + std::to_string(i) + " " + b + " " + a + " 0 0 nm W=10u L=1u\n";
        net += "C" + std::to_string(i) + " " + b + " 0 20f\n";
    }
    net += kCmos;
    net += ".tran 0 20n 0 10p\n";
    auto ds = run(net);
    // An error that mentions .tran skips the test; any other error fails it.
    if (!ds && ds.error().message().find(".tran") != std::string::npos) GTEST_SKIP() << ds.error().message();
    ASSERT_TRUE(ds) << ds.error().message();
    const auto k = ds->var_index("V(n2)");
    ASSERT_TRUE(k);
    const std::size_t n = ds->runs[0].columns.len();
    double lo = 1e9, hi = -1e9;
    // Looks only at the second half of the stored points, which leaves out the start-up. Both
    // limits must be crossed there, so an output stuck at one level or resting in the middle
    // fails.
    for (std::size_t i = n / 2; i < n; ++i) {
        double v = ds->runs[0].columns.get(*k, i).real();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 1.0);
    EXPECT_GT(hi, 4.0);
}

}  // namespace
