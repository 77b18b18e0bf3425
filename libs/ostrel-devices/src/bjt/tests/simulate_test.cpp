/*
 * Each test runs a complete netlist as text and compares named values of the resulting dataset
 * with a hand solution or with a mirrored circuit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/circuit_run.hpp"

namespace {

using circuit_test::run;
using circuit_test::value;

using ostrel_wave::Dataset;

constexpr double kVt300 = 8.617342790900664e-05 * 300.15;

TEST(DiodeCircuit, ForwardDrop) {
    auto ds = run("V1 1 0 5\nR1 1 2 1k\nD1 2 0 dmod\n.model dmod d(is=1e-14 n=1.2)\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    double lo = 0.0, hi = 1.0;
    const double nvt = 1.2 * kVt300;
    // Solves the current balance at node 2 independently. f falls as v rises, so a positive value
    // moves the lower bound up; 200 halvings exceed the resolution of a double.
    for (int k = 0; k < 200; ++k) {
        double v = 0.5 * (lo + hi);
        double f = (5.0 - v) / 1000.0 - (1e-14 * (std::exp(v / nvt) - 1.0) + 1e-12 * v);
        (f > 0 ? lo : hi) = v;
    }
    EXPECT_NEAR(value(*ds, "V(2)"), lo, 1e-6);
    EXPECT_NEAR(value(*ds, "I(D1)"), (5.0 - lo) / 1000.0, 1e-8);
}

TEST(BjtCircuit, OperatingPoint) {
    auto ds = run("V1 c 0 5\nV2 b 0 0.65\nQ1 c b 0 qn\n.model qn npn(is=1e-16 bf=80)\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // The base-collector voltage is 0.65 - 5 = -4.35 V. The last term is the leakage through the
    // 1e-12 S minimum conductance.
    double ic = 1e-16 * (std::exp(0.65 / kVt300) - std::exp(-4.35 / kVt300)) -
                1e-16 * (std::exp(-4.35 / kVt300) - 1.0) + 1e-12 * 4.35;
    EXPECT_NEAR(value(*ds, "Ic(Q1)") / ic, 1.0, 1e-6);
    // The looser bound leaves room for the junction leakage, which does not scale with bf.
    EXPECT_NEAR(value(*ds, "Ib(Q1)") / (ic / 80.0), 1.0, 1e-3);
    EXPECT_NEAR(value(*ds, "Ie(Q1)") + value(*ds, "Ic(Q1)") + value(*ds, "Ib(Q1)"), 0.0, 1e-15);
    EXPECT_NEAR(value(*ds, "I(V1)"), -value(*ds, "Ic(Q1)"), 1e-12);
}

// The 10k base resistor makes V(bb) depend on the base current, so the node voltage is tested
// along with the currents.
TEST(BjtCircuit, PnpOperatingPointMirrorsNpn) {
    auto n = run("V1 c 0 5\nV2 b 0 0.7\nR1 b bb 10k\nQ1 c bb 0 qn\n"
                 ".model qn npn(is=1e-15 bf=120 vaf=50 rb=30 re=1 rc=5)\n.op\n");
    auto p = run("V1 c 0 -5\nV2 b 0 -0.7\nR1 b bb 10k\nQ1 c bb 0 qp\n"
                 ".model qp pnp(is=1e-15 bf=120 vaf=50 rb=30 re=1 rc=5)\n.op\n");
    ASSERT_TRUE(n) << n.error().message();
    ASSERT_TRUE(p) << p.error().message();
    for (const char* v : {"Ic(Q1)", "Ib(Q1)", "Ie(Q1)", "V(bb)"}) {
        EXPECT_NEAR(value(*p, v), -value(*n, v), 1e-9 * std::abs(value(*n, v))) << v;
    }
}

}  // namespace
