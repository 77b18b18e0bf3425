// A-devices in whole circuits, from netlist text through elaboration and
// the transient analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/circuit_run.hpp"

namespace {

using circuit_test::run;

using ostrel_wave::Dataset;

struct Wave {
    std::vector<double> t, v;
    double at(double when) const {
        auto it = std::lower_bound(t.begin(), t.end(), when);
        if (it == t.begin()) return v.front();
        if (it == t.end()) return v.back();
        const std::size_t k = static_cast<std::size_t>(it - t.begin());
        const double f = (when - t[k - 1]) / (t[k] - t[k - 1]);
        return v[k - 1] + f * (v[k] - v[k - 1]);
    }
    // Times at which the wave rises through `level`.
    std::vector<double> rising(double level) const {
        std::vector<double> out;
        for (std::size_t k = 1; k < t.size(); ++k)
            if (v[k - 1] < level && v[k] >= level) out.push_back(t[k]);
        return out;
    }
};

Wave wave(const Dataset& ds, const std::string& name) {
    Wave w;
    const auto k = ds.var_index(name);
    EXPECT_TRUE(k) << name;
    if (!k) return w;
    w.t = ds.runs[0].axis();
    w.v = ds.runs[0].columns.real(*k);
    return w;
}

TEST(ADevCircuit, RingOfThreeInvertersOscillates) {
    // The initial condition breaks the symmetry of an all-equal start, in
    // which the three would switch together.
    auto ds = run("A1 n3 0 0 0 0 n1 x1 0 BUF td=10n\n"
                  "A2 n1 0 0 0 0 n2 x2 0 BUF td=10n\n"
                  "A3 n2 0 0 0 0 n3 x3 0 BUF td=10n\n"
                  ".ic V(n1)=1\n.tran 1u\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto edges = wave(*ds, "V(n1)").rising(0.5);
    ASSERT_GE(edges.size(), 10u);
    // Each inverter delays by td: one period is six delays.
    for (std::size_t k = 2; k < edges.size(); ++k) EXPECT_NEAR(edges[k] - edges[k - 1], 60e-9, 1e-9) << k;
}

TEST(ADevCircuit, CounterOfFiveCyclesThroughItsPattern) {
    auto ds = run("V1 clk 0 PULSE(0 1 10n 1n 1n 49n 100n)\n"
                  "A1 clk 0 0 0 0 q6 q7 0 COUNTER cycles=5\n"
                  ".tran 1.2u\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const Wave q7 = wave(*ds, "V(q7)"), q6 = wave(*ds, "V(q6)");
    // Sampled halfway between rising clock edges.
    std::vector<std::pair<bool, bool>> seen;
    for (int k = 0; k < 11; ++k) {
        const double t = 60e-9 + 100e-9 * k;
        seen.emplace_back(q7.at(t) > 0.5, q6.at(t) > 0.5);
    }
    const std::pair<bool, bool> cycle[] = {{true, false}, {true, false}, {false, true}, {false, true}, {false, false}};
    // Before the first edge the count is 0; every edge counts one up.
    for (int k = 0; k < 11; ++k) EXPECT_EQ(seen[static_cast<std::size_t>(k)], cycle[(k + 1) % 5]) << k;
}

TEST(ADevCircuit, OperatingPointDrivesLogicLevels) {
    // An inverter driving a buffer: the operating point settles with the
    // buffer's output low and the inverter's output high.
    auto ds = run("V1 in 0 0\n"
                  "A1 in 0 0 0 0 inv x1 0 BUF vhigh=5\n"
                  "A2 inv 0 0 0 0 y out 0 BUF vhigh=5\n"
                  "R1 out 0 1k\n"
                  ".op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_NEAR(ds->runs[0].columns.get(*ds->var_index("V(inv)"), 0).real(), 5.0, 1e-6);
    EXPECT_NEAR(ds->runs[0].columns.get(*ds->var_index("V(out)"), 0).real(), 5.0 * 1000.0 / 1001.0, 1e-6);
}

TEST(ADevCircuit, SteadyStateOfAClockedLoopIsDetected) {
    // An OTA compares an RC-filtered 100 kHz clock with its mean; once the
    // filter has settled, the OTA's current averages to zero over a cycle.
    auto ds = run("V1 in 0 PULSE(0 1 0 10n 10n 4.99u 10u)\n"
                  "A1 in 0 0 0 0 0 clk 0 BUF\n"
                  "R1 clk f 10k\nC1 f 0 1n\n"
                  "V2 ref 0 0.5\nV3 mid 0 1\nR2 err mid 1k\n"
                  "A2 f ref 0 0 0 0 err 0 OTA g=10u eaclk=A1\n"
                  ".tran 0 5m 0 100n steady\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto info = ds->meta_get("SteadyInfo");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Continuous switching mode steady state detected"), std::string::npos) << *info;
    const auto t = ds->runs[0].axis();
    ASSERT_FALSE(t.empty());
    EXPECT_LT(t.back(), 4e-3);
}

}  // namespace
