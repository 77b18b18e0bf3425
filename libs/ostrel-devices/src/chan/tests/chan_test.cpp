// The hysteretic core: its B-H curves and branches, the field solve with a
// gap, the element's errors, and a loop traced by a sine current.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chan/chan.hpp"
#include "common/circuit_run.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/simulate.hpp"

namespace {

using namespace ostrel_sim::devices::chan;

const Core kCore{16.0, 0.44, 0.1};

TEST(ChanCore, CurvesMeetTheirAnchors) {
    EXPECT_EQ(kCore.init(0).b, 0.0);
    EXPECT_NEAR(kCore.half_width(0), kCore.br, 1e-15);
    EXPECT_NEAR(kCore.upper(0).b, kCore.br, 1e-15);  // remanence on the falling branch
    EXPECT_NEAR(kCore.upper(-kCore.hc).b, -MU0 * kCore.hc, 1e-15);  // coercive force
    EXPECT_EQ(kCore.tip(kCore.br), 0.0);
    EXPECT_TRUE(std::isinf(kCore.tip(0.0)));
    const double t = kCore.tip(0.03);
    EXPECT_NEAR(kCore.half_width(t), 0.03, 1e-12);
}

TEST(ChanCore, RisingFollowsTheInitialCurveAndTheFirstReversalShiftsIt) {
    CoreState s;
    auto [bh, trial] = kCore.eval(s, 50.0);
    EXPECT_DOUBLE_EQ(bh.b, kCore.init(50.0).b);
    EXPECT_EQ(trial.dir, 1);
    // Falling again from there: a shifted upper branch, gap = half width.
    auto [down, back] = kCore.eval(trial, 40.0);
    ASSERT_EQ(back.branch.kind, Branch::Kind::Shifted);
    EXPECT_NEAR(back.branch.gap_or_bd, kCore.half_width(50.0), 1e-15);
    EXPECT_LE(back.branch.gap_or_bd, kCore.br);
    EXPECT_NEAR(down.b, kCore.upper(40.0).b - kCore.half_width(50.0), 1e-15);
    // Re-evaluating the committed point gives its flux density exactly.
    EXPECT_EQ(kCore.eval(trial, 50.0).first.b, trial.b);
}

TEST(ChanCore, ReversalInsideTheLoopStartsAMinorBranchThatRejoinsTheInitialCurve) {
    CoreState s;
    s = kCore.eval(s, 5.0).second;   // up the initial curve a little
    s = kCore.eval(s, -5.0).second;  // down: shifted, small gap
    s = kCore.eval(s, 0.0).second;   // up near 0: far inside the loop
    ASSERT_EQ(s.branch.kind, Branch::Kind::Shifted);
    const auto down = kCore.eval(s, -1.0).second;
    ASSERT_EQ(down.branch.kind, Branch::Kind::Minor);
    const double tip = kCore.tip(s.branch.gap_or_bd);
    EXPECT_NEAR(down.branch.h_end, -tip, 1e-12);
    EXPECT_EQ(kCore.on_branch(down.branch, -1, -tip * 1.01).b, kCore.init(-tip * 1.01).b);
}

TEST(ChanGeometry, FreshCoreAndTheGapSolve) {
    Geometry g{kCore, 1e-4, 0.1, 1e-3, 100};
    const auto f = g.flux(CoreState{}, 0.0);
    EXPECT_EQ(f.flux, 0.0);
    const double s0 = kCore.init(0).db, gg = g.lg / MU0;
    EXPECT_NEAR(f.l, 100.0 * 100.0 * 1e-4 * s0 / (gg * s0 + 0.1), 1e-12);
    // The solved field satisfies Ampere's law with the gap.
    const auto f2 = g.flux(CoreState{}, 0.5);
    const double b = f2.flux / (g.n * g.a);
    EXPECT_NEAR(g.lm * f2.trial.h + gg * b, g.n * 0.5, 1e-9 * g.n * 0.5);
    // Without a gap the field is n i / lm exactly.
    Geometry open{kCore, 1e-4, 0.1, 0.0, 100};
    EXPECT_EQ(open.flux(CoreState{}, 0.5).trial.h, 100 * 0.5 / 0.1);
}

ostrel::Expected<ostrel_wave::Dataset, ostrel_sim::SimError> run(const std::string& body) {
    return circuit_test::run(body);
}

TEST(ChanElement, SetupErrorsInTheirOrder) {
    struct Case {
        std::string params, message;
    };
    const Case cases[] = {
        {"Hc=0 Bs=.44 Br=.1 A=1e-4 Lm=.1 N=100", "L1: Missing(or zero) coercive force for non-linear inductor."},
        {"Hc=16 Bs=0 Br=.1 A=1e-4 Lm=.1 N=100", "L1: Missing(or zero) saturation flux density for non-linear inductor."},
        {"Hc=16 Bs=.44 A=1e-4 Lm=.1 N=100", "L1: Missing(or zero) remnant flux density for non-linear inductor."},
        {"Hc=16 Bs=.1 Br=.44 A=1e-4 Lm=.1 N=100", "L1: hysteretic core needs Hc > 0 and 0 < Br < Bs"},
        {"Hc=-16 Bs=.44 Br=.1", "L1: hysteretic core needs Hc > 0 and 0 < Br < Bs"},
        {"Hc=16 Bs=.44 Br=.1 Lm=.1 N=100", "L1: Missing(or zero) cross sectional area for non-linear inductor."},
        {"Hc=16 Bs=.44 Br=.1 A=1e-4 N=100", "L1: Missing(or zero) length of magnetic of core for non-linear inductor."},
        {"Hc=16 Bs=.44 Br=.1 A=1e-4 Lm=.1", "L1: Missing(or zero) number of turns for non-linear inductor."},
    };
    for (const auto& c : cases) {
        auto ds = run("I1 0 a 1\nL1 a 0 " + c.params + "\n.tran 1u\n");
        ASSERT_FALSE(ds) << c.params;
        EXPECT_NE(ds.error().message().find(c.message), std::string::npos) << ds.error().message();
    }
}

TEST(ChanElement, SineCurrentTracesAClosedHysteresisLoop) {
    auto ds = run("I1 0 a SINE(0 1 1k)\nR1 a 0 1Meg\nL1 a 0 Hc=16 Bs=.44 Br=.1 A=1e-4 Lm=.1 N=100\n"
                  ".tran 0 2.6m 0 0.2u\n");
    ASSERT_TRUE(ds) << ds.error().message();
    auto at = [&](double when) { return circuit_test::trace_at(*ds, "L1:flux", when); };
    // Zero current, rising at 2 ms and falling at 2.5 ms: the remanent flux
    // has opposite signs, and one period later the loop has closed on itself.
    const double na = 100 * 1e-4;
    EXPECT_LT(at(2e-3), -0.5 * na * 0.1);
    EXPECT_GT(at(2.5e-3), 0.5 * na * 0.1);
    EXPECT_NEAR(at(2e-3), -at(2.5e-3), 0.02 * na * 0.1);
    EXPECT_NEAR(at(2e-3), at(1e-3), 0.02 * na * 0.1);
    EXPECT_NEAR(at(2.5e-3), at(1.5e-3), 0.02 * na * 0.1);
    // Saturated at the peaks: close to n a Bs.
    EXPECT_GT(at(2.25e-3), 0.9 * na * 0.44);
}

}  // namespace
