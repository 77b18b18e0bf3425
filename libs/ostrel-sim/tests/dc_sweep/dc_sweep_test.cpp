/*
 * Checks DC sweeps from circuit text to finished dataset, and at the end the operating point of
 * linear devices. Most tests elaborate a small netlist, pass its first analysis to run() and read
 * result columns by name through column(). Circuits are chosen so that the expected voltages
 * follow by hand from dividers, gains and Ohm's law. The setup-error test calls analysis::dc
 * directly on a built engine, so it can pass sweep lists of its own. Progress callbacks serve both
 * to count points and to trigger cancellation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "analysis/dc_sweep.hpp"
#include "common/linear_fixture.hpp"
#include "ostrel_sim/analysis.hpp"

using namespace linear_test;
using namespace ostrel_sim;
using ostrel_netlist::circuit::DcSweep;
using ostrel_netlist::circuit::Sweep;
using ostrel_wave::Dataset;
using ostrel_wave::VarKind;

namespace {

// Only the first analysis of the circuit is run, so the netlist must contain at least one; front()
// on an empty list is undefined.
ostrel::Expected<Dataset, SimError> run(const FlatCircuit& c, const SimOptions& options = {}) {
    return analysis::run(c, c.analyses.front(), options);
}

// Returns a reference into d, so the dataset must outlive it. A missing name records a failure and
// yields a static empty vector, which keeps the reference valid and lets the caller's size check
// stop the test. The data must be real, since std::get throws on another alternative.
const std::vector<double>& column(const Dataset& d, std::size_t run, std::string_view name) {
    static const std::vector<double> none;
    const auto i = d.var_index(name);
    EXPECT_TRUE(i) << "no variable " << name;
    if (!i) return none;
    return std::get<ostrel_wave::Columns::Real>(d.runs[run].columns.data).cols[*i];
}

DcSweep lin(std::string source, double start, double stop, double step) {
    return DcSweep{std::move(source), Sweep{Sweep::Lin{start, stop, step}}};
}

}  // namespace

TEST(DcSweep, NestedSweepMakesOneRunPerOuterValue) {
    const auto c = elab("V1 1 0 0\nV2 2 0 0\nR1 1 3 1k\nR2 2 3 1k\nR3 3 0 1k\n.dc V1 0 1 0.5 V2 0 2 1\n");
    std::vector<double> fractions;
    SimOptions options;
    options.progress = std::make_shared<const ProgressFn>([&](const Progress& p) { fractions.push_back(p.fraction); });
    auto d = run(c, options);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->analysis, ostrel_wave::AnalysisKind::DcSweep);
    EXPECT_EQ(d->variables.front().name, "V1");
    EXPECT_EQ(d->variables.front().kind, VarKind::Voltage);
    ASSERT_EQ(d->runs.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        ASSERT_EQ(d->runs[r].params.size(), 1u);
        EXPECT_EQ(d->runs[r].params[0].first, "V2");
        EXPECT_EQ(d->runs[r].params[0].second, static_cast<double>(r));
        const auto& axis = column(*d, r, "V1");
        const auto& v3 = column(*d, r, "V(3)");
        ASSERT_EQ(axis.size(), 3u);
        for (std::size_t p = 0; p < 3; ++p) {
            EXPECT_DOUBLE_EQ(axis[p], 0.5 * p);
            // Three equal resistors meet at node 3, so its voltage is the sum of both sources over
            // three. The last point of the last run has V1 = 1 and V2 = 2, which gives 1 V.
            EXPECT_NEAR(v3[p], (axis[p] + r) / 3.0, 1e-9);
        }
    }
    // Three inner points times three outer values give nine reports, one per point over the whole
    // sweep and not per run, ending at exactly 1.
    ASSERT_EQ(fractions.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(fractions[k], (k + 1) / 9.0);
}

TEST(DcSweep, ThirdSweepChangesSlowest) {
    const auto c = elab("V1 1 0 0\nV2 2 0 0\nV3 3 0 0\nR1 1 0 1k\nR2 2 0 1k\nR3 3 0 1k\n.dc V1 0 1 1 V2 0 1 1 V3 5 7 1\n");
    auto d = run(c);
    ASSERT_TRUE(d) << d.error().message();
    ASSERT_EQ(d->runs.size(), 6u);
    // V1 is the axis inside each run, so the runs count the other two: 2 values of V2 times 3 of
    // V3. V2 steps on every run, V3 on every second one.
    const std::vector<std::pair<double, double>> expect = {{0, 5}, {1, 5}, {0, 6}, {1, 6}, {0, 7}, {1, 7}};
    for (std::size_t r = 0; r < 6; ++r) {
        const auto& p = d->runs[r].params;
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].first, "V2");
        EXPECT_EQ(p[0].second, expect[r].first);
        EXPECT_EQ(p[1].first, "V3");
        EXPECT_EQ(p[1].second, expect[r].second);
        EXPECT_NEAR(column(*d, r, "V(3)").back(), expect[r].second, 1e-9);
    }
}

TEST(DcSweep, CurrentSourceAndControlledSources) {
    const auto c = elab("I1 0 1 0\nR1 1 0 1k\nE1 2 0 1 0 2\nR2 2 0 1k\n.dc I1 0 2m 1m\n");
    auto d = run(c);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->variables.front().kind, VarKind::Current);
    const auto& v2 = column(*d, 0, "V(2)");
    ASSERT_EQ(v2.size(), 3u);
    // At the last point 2 mA into 1k puts 2 V on node 1, and the gain of 2 doubles it.
    EXPECT_NEAR(v2[2], 4.0, 1e-9);
}

// The load that ends a point is made with the next point's value, and the
// next point starts from it: every point still reports its own source value
// and device currents of its own solution.
TEST(DcSweep, NonlinearPointsReportTheirOwnValues) {
    const auto c = elab("I1 0 1 0\nD1 1 0 dd\nR1 1 0 10k\n.model dd D(IS=1e-14)\n.dc I1 0 1m 0.1m\n");
    auto d = run(c);
    ASSERT_TRUE(d) << d.error().message();
    const auto& axis = column(*d, 0, "I1");
    const auto& source = column(*d, 0, "I(I1)");
    const auto& diode = column(*d, 0, "I(D1)");
    const auto& v = column(*d, 0, "V(1)");
    ASSERT_EQ(axis.size(), 11u);
    ASSERT_EQ(source.size(), axis.size());
    for (std::size_t p = 0; p < axis.size(); ++p) {
        // Compared exactly on purpose: a value taken from the next point would be off by a whole
        // step of 0.1 mA.
        EXPECT_EQ(source[p], axis[p]) << p;
        // Current balance at node 1. Diode and resistor together must carry the source current,
        // which fails if the diode current belongs to another solution than the voltage.
        EXPECT_NEAR(diode[p] + v[p] / 10e3, axis[p], 1e-8) << p;
    }
}

TEST(DcSweep, TemperatureSweep) {
    const auto c = elab("I1 0 1 1m\nR1 1 0 1k tc1=0.01\n.dc TEMP 27 127 50\n");
    auto d = run(c);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->variables.front().name, "temperature");
    EXPECT_EQ(d->variables.front().kind, VarKind::Temperature);
    const auto& v = column(*d, 0, "V(1)");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 1.0, 1e-9);
    // The resistance grows by 1% per degree from 27, so 100 degrees more doubles 1k to 2k, and 1
    // mA gives 2 V.
    EXPECT_NEAR(v[2], 2.0, 1e-9);
}

TEST(DcSweep, SetupErrors) {
    const auto c = elab("V1 1 0 1\nR1 1 0 1k\n.dc V1 0 1 1\n");
    auto e = build(c);
    ASSERT_TRUE(e);
    SimOptions none;
    struct Case {
        std::vector<DcSweep> sweeps;
        std::string message;
    };
    // Names go in lower case and are expected in upper case in the messages. The empty list is an
    // error here because it belongs to the second sweep. The last case has three sweeps of 1000
    // points, 1e9 in all, and must be refused before any solving.
    const std::vector<Case> cases = {
        {{}, ".dc without sweep"},
        {{lin("r1", 0, 1, 1)}, "DC sweep source R1 must be an independent source"},
        {{lin("v1", 0, 1, 1), DcSweep{"v1", Sweep{Sweep::List{{}}}}}, "DC sweep of V1 has no points"},
        {{lin("v1", 0, 999, 1), lin("v1", 0, 999, 1), lin("v1", 0, 999, 1)},
         "DC sweep has more than 100000000 points"},
    };
    for (const auto& k : cases) {
        auto d = analysis::dc(c, **e, k.sweeps, none);
        ASSERT_FALSE(d) << k.message;
        EXPECT_EQ(d.error().message(), "setup error: " + k.message);
    }
    // A first sweep without points gives a run without points.
    auto d = analysis::dc(c, **e, {DcSweep{"v1", Sweep{Sweep::List{{}}}}}, none);
    ASSERT_TRUE(d) << d.error().message();
    ASSERT_EQ(d->runs.size(), 1u);
    EXPECT_EQ(d->runs[0].len(), 0u);
}

TEST(DcSweep, CancellationEndsTheSweep) {
    const auto c = elab("V1 1 0 1\nR1 1 0 1k\n.dc V1 0 1 0.1\n");
    SimOptions options;
    options.cancel = std::make_shared<std::atomic<bool>>(false);
    auto flag = options.cancel;
    // The callback shares the atomic with the options, so storing true is seen by the running
    // sweep. With 11 points the fraction first passes 0.3 at 4/11, so the cancel arrives in
    // mid-sweep and the result must be an error, not a partial dataset.
    options.progress = std::make_shared<const ProgressFn>([flag](const Progress& p) {
        if (p.fraction > 0.3) flag->store(true);
    });
    auto d = run(c, options);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "simulation cancelled");
}

TEST(OperatingPoint, LinearOutputsInTheDataset) {
    const auto c = elab("V1 1 0 1\nL1 1 0 1u\nC1 1 0 1n\nG1 0 2 1 0 2\nR2 2 0 1\n.op\n");
    auto d = run(c);
    ASSERT_TRUE(d) << d.error().message();
    // The 1 mOhm default series resistance, plus the 1e-12/L parallel leak.
    EXPECT_NEAR(column(*d, 0, "I(L1)")[0], 1000.0 + 1e-6, 1e-9);
    // Flux is inductance times current: 1e-6 H at about 1000 A.
    EXPECT_NEAR(column(*d, 0, "L1:flux")[0], 1e-3, 1e-12);
    EXPECT_NEAR(column(*d, 0, "I(C1)")[0], 1e-9 * 1e-12, 1e-24);  // the leak alone
    // The source drives 2 * V(1) = 2 A from ground into node 2, where the 1 ohm resistor turns it
    // into the 2 V checked next.
    EXPECT_NEAR(column(*d, 0, "I(G1)")[0], 2.0, 1e-12);
    EXPECT_NEAR(column(*d, 0, "V(2)")[0], 2.0, 1e-9);
}
