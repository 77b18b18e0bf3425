// .digital blocks in whole circuits, from netlist text through elaboration,
// engine construction and the analyses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/circuit_run.hpp"

namespace {

using circuit_test::run;
using ostrel_wave::Dataset;

// The metadata is walked as key/value pairs, so several entries under the same key are kept, in
// their stored order.
std::vector<std::string> warnings(const Dataset& ds) {
    std::vector<std::string> out;
    for (const auto& [k, v] : ds.meta)
        if (k == "Warning") out.push_back(v);
    return out;
}

// One signal's samples over time. The times must ascend and at() needs at least one sample, since
// outside the range it returns the first or last value.
struct Wave {
    std::vector<double> t, v;
    double at(double when) const {
        // Finds the first sample at or after the wanted time, so t[k-1] < when <= t[k] and the
        // divisor below is positive even where times repeat. With samples (0, 0 V) and (10, 5 V),
        // 4 gives k = 1, f = 0.4 and 2 V.
        auto it = std::lower_bound(t.begin(), t.end(), when);
        if (it == t.begin()) return v.front();
        if (it == t.end()) return v.back();
        const std::size_t k = static_cast<std::size_t>(it - t.begin());
        const double f = (when - t[k - 1]) / (t[k] - t[k - 1]);
        return v[k - 1] + f * (v[k] - v[k - 1]);
    }
};

Wave wave(const Dataset& ds, const std::string& name) {
    Wave w;
    const auto k = ds.var_index(name);
    // An unknown name is recorded as a failure under that name without ending the test, and the
    // caller gets a wave with no samples.
    EXPECT_TRUE(k) << name;
    if (!k) return w;
    w.t = ds.runs[0].axis();
    w.v = ds.runs[0].columns.real(*k);
    return w;
}

// The pointer leads into the dataset, so it holds only while the dataset lives. It is null when
// the first run has no trace of that name, which callers assert before using it.
const ostrel_wave::DigitalTrace* trace(const Dataset& ds, const std::string& name) {
    for (const auto& tr : ds.runs[0].digital)
        if (tr.name == name) return &tr;
    return nullptr;
}

TEST(DigitalCircuit, ClockThroughBridgeRampsIntoRc) {
    // 100 ns clock, 10 ns ramps, into a 1 ns RC: the node follows the ramp.
    auto ds = run(".digital\n"
                  "C1 clock clk period=100n\n"
                  "U1 d2a a clk voh=5 trise=10n rout=100\n"
                  ".enddigital\n"
                  "R1 a b 1k\nC2 b 0 1p\n.tran 300n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto* clk = trace(*ds, "D(clk)");
    ASSERT_NE(clk, nullptr);
    // Guards the indexed reads below; entry 0 is the starting value, so entries 1 and 2 are the
    // first two edges.
    ASSERT_GE(clk->changes.size(), 5u);
    EXPECT_DOUBLE_EQ(clk->changes[1].first, 50e-9);
    EXPECT_DOUBLE_EQ(clk->changes[2].first, 100e-9);
    EXPECT_TRUE(ds->var_index("D(clk)").has_value());
    const Wave a = wave(*ds, "V(a)");
    // Falls from 5 V at 50 ns over 10 ns, through the 100-ohm source.
    EXPECT_NEAR(a.at(45e-9), 5.0, 1e-3);
    // Halfway down the ramp: 5 V * (1 - 5/10) = 2.5 V. The falling 0.5 V/ns draws up to 1 pF * 0.5
    // V/ns = 0.5 mA through the 100-ohm source, an error of at most 0.05 V, hence the wider
    // tolerance.
    EXPECT_NEAR(a.at(55e-9), 2.5, 0.05);
    EXPECT_NEAR(a.at(65e-9), 0.0, 1e-2);
    EXPECT_NEAR(a.at(105e-9), 2.5, 0.05);
}

TEST(DigitalCircuit, ReceiverSwitchesWithHysteresis) {
    // A triangle 0 -> 3 V -> 0 over 2 us read with vil 0.8 and vih 2.0.
    auto ds = run("V1 in 0 PWL(0 0 1u 3 2u 0)\nR1 in 0 1k\n"
                  ".digital\n"
                  "U1 a2d y in vil=0.8 vih=2.0\n"
                  ".enddigital\n.tran 2u\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto* y = trace(*ds, "D(y)");
    ASSERT_NE(y, nullptr);
    std::vector<std::pair<double, unsigned>> changes;
    // Packs both planes of the one-bit value into one number: a set bval gives 2 or 3, so the
    // comparisons with 0 and 1 below also rule out X and Z.
    for (const auto& [t, w] : y->changes) changes.emplace_back(t, static_cast<unsigned>(w.aval | (w.bval << 1)));
    // The starting value and two switches: passing 0.8 V on the way up must add no entry.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].second, 0u);
    // The input moves 3 V per microsecond, so it reaches 2.0 V at 0.667 us; on the way back it
    // meets 0.8 V 0.267 us before the end, at 1.733 us.
    EXPECT_NEAR(changes[1].first, 2.0 / 3 * 1e-6, 1e-9);  // up at 2.0 V
    EXPECT_EQ(changes[1].second, 1u);
    EXPECT_NEAR(changes[2].first, 2e-6 - 0.8 / 3 * 1e-6, 1e-9);  // down at 0.8 V
    EXPECT_EQ(changes[2].second, 0u);
}

TEST(DigitalCircuit, WarningsUndrivenAndZeroDelayLoop) {
    // While a is 0 the nand holds z at 1; once a is 1 its output is the inverse of its own input
    // with no delay, so no value is stable. Nets p and q are inputs that no instance drives.
    auto ds = run(".digital\n"
                  "U1 and y p q\n"
                  "U2 nand z a z\n"
                  "U3 const one value=1\n"
                  "U4 const zero value=0\n"
                  // Settles at 0, then its set makes it 1: the loop starts.
                  "U5 dff a ab zero zero zero one\n"
                  ".enddigital\n"
                  "V1 n 0 1\nR1 n 0 1k\n.tran 10n\n");
    // Both conditions are warnings only: the analysis must still complete.
    ASSERT_TRUE(ds) << ds.error().message();
    const auto w = warnings(*ds);
    EXPECT_NE(std::find(w.begin(), w.end(),
                        "Digital net(s) p, q have no driver: they float (Z), so the logic inputs on them read X."),
              w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), "digital: the logic does not settle at the operating point (zero-delay loop)"),
              w.end());
}

TEST(DigitalCircuit, MixedNetWarns) {
    auto ds = run(".digital\nU1 inv y a\n.enddigital\nV1 a 0 1\nR1 a 0 1k\n.tran 10n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto w = warnings(*ds);
    EXPECT_NE(std::find(w.begin(), w.end(),
                        "V1, R1 on node a, which is also a .digital net: logic nets and analog nodes are separate, so "
                        "they are not connected to the logic signal D(a); connect through an a2d or d2a bridge."),
              w.end());
}

TEST(DigitalCircuit, RunawayClockEndsOnItsBudgetWithItsError) {
    // A period of 1e-18 s puts 1e12 cycles into the 1 us run, so only the budget can end it in
    // reasonable time.
    auto ds = run(".digital\nCK clock c period=1e-18\nU1 inv y c\n.enddigital\nV1 n 0 1\nR1 n 0 1k\n.tran 1u\n");
    ASSERT_FALSE(ds);
    // rfind with position 0 tests for a prefix, which leaves the rest of the message free to
    // change.
    EXPECT_EQ(ds.error().message().rfind("unsupported: ck: the logic takes more than", 0), 0u) << ds.error().message();
    // Through a bridge every edge is a step of its own: the same budget
    // ends the run just as soon, naming the clock.
    auto bridged = run(".digital\nCK clock c period=1e-18\nU1 d2a a c voh=5 trise=1n\n.enddigital\nR1 a 0 1k\n.tran 1u\n");
    ASSERT_FALSE(bridged);
    EXPECT_EQ(bridged.error().message().rfind("unsupported: ck: the logic takes more than", 0), 0u)
        << bridged.error().message();
}

TEST(DigitalCircuit, ConstructionErrorEndsTheRun) {
    auto ds = run(".digital\nU1 and y\n.enddigital\nV1 n 0 1\nR1 n 0 1k\n.tran 10n\n");
    ASSERT_FALSE(ds);
    // The upper limit in the text is 2^64 - 1. The whole message is compared, so rewording it or
    // changing the pin limits breaks this test.
    EXPECT_EQ(ds.error().message(), "setup error: u1: `and` takes 2 to 18446744073709551615 pins, got 1");
}

}  // namespace
