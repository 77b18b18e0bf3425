#include "../../src/analysis/tran_step.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ts = ostrel_sim::analysis::tran_step;

TEST(TranStep, FirstStepSinglePrecision) {
    double hmax = 10e-3 / 1024;
    double h0 = ts::first_step(hmax, 0.0, false);
    EXPECT_EQ(h0, static_cast<double>(static_cast<float>(hmax) * 1e-5f));
    EXPECT_NE(h0, hmax * 1e-5);
    EXPECT_NEAR(h0, 9.765625e-11, 1e-17);
    EXPECT_EQ(ts::first_step(hmax, 0.0, true), hmax * 1e-5);
    EXPECT_EQ(ts::first_step(1e-3, 1e-6, false), static_cast<double>(1e-9f));
    EXPECT_DOUBLE_EQ(ts::first_step(1e-3, 1e-9, true), 1e-11);
}

TEST(TranStep, Tolerances) {
    EXPECT_EQ(ts::tol_t(1.0), 1e-14);
    EXPECT_EQ(ts::tol_t(1e-10), 1e-21);
    EXPECT_EQ(ts::tol_e(0.0, 1e-14), 1e-14);
    EXPECT_EQ(ts::tol_e(10.0, 1e-14), 1e-11);
    EXPECT_EQ(ts::nmin(NAN, 2.0), 2.0);
    EXPECT_EQ(ts::nmax(1.0, NAN), 1.0);
}

TEST(TranStep, SkipEventPassesNearAndStuckAnswers) {
    double tolT = 1e-14;
    // Two breakpoints closer than the tolerance: the later one is taken.
    std::vector<double> bps{1e-3, 1e-3 + 1e-16, 2e-3};
    auto next = [&](double t) {
        for (double b : bps)
            if (b > t) return b;
        return ts::INF;
    };
    EXPECT_EQ(ts::skip_event(next, 1e-3 - 1e-17, tolT), 2e-3);
    // A group that keeps returning its argument's neighbourhood is asked 9 times.
    int calls = 0;
    auto stuck = [&](double) {
        ++calls;
        return 5.0;
    };
    EXPECT_EQ(ts::skip_event(stuck, 5.0, tolT), 5.0);
    EXPECT_EQ(calls, 9);
    calls = 0;
    auto none = [&](double) {
        ++calls;
        return NAN;
    };
    EXPECT_TRUE(std::isnan(ts::skip_event(none, 0.0, tolT)));
    EXPECT_EQ(calls, 1);
}

TEST(TranStep, PredictorLinearAndQuadratic) {
    // Samples of 1 + t^2 at t = 0, 1, 2: the quadratic is exact at t = 3.
    std::vector<double> xn{5.0}, xn1{2.0}, xn2{1.0};
    std::vector<double> lin(1), x(1);
    ts::predict(xn, xn1, xn2, 1.0, 1.0, 1.0, true, lin, x);
    EXPECT_DOUBLE_EQ(lin[0], 8.0);
    EXPECT_DOUBLE_EQ(x[0], 10.0);
    // A sharp turn: the quadratic strays further than 0.75 of the spread,
    // so the linear value is used.
    std::vector<double> a{1.0}, b{0.0}, c{1.0};
    ts::predict(a, b, c, 1.0, 1.0, 1.0, true, lin, x);
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    ts::predict(xn, xn1, xn2, 0.5, 1.0, 1.0, false, lin, x);
    EXPECT_DOUBLE_EQ(x[0], 6.5);
    // Several unknowns in one call, each as alone: smooth and sharp ones
    // in either place of a pair, and one left over.
    std::vector<double> p0{5.0, 1.0, 1.0, 5.0, 5.0}, p1{2.0, 0.0, 0.0, 2.0, 2.0}, p2{1.0, 1.0, 1.0, 1.0, 1.0};
    std::vector<double> lin5(5), x5(5);
    ts::predict(p0, p1, p2, 1.0, 1.0, 1.0, true, lin5, x5);
    EXPECT_EQ(lin5, (std::vector<double>{8.0, 2.0, 2.0, 8.0, 8.0}));
    EXPECT_EQ(x5, (std::vector<double>{10.0, 2.0, 2.0, 10.0, 10.0}));
    ts::predict(p0, p1, p2, 0.5, 1.0, 1.0, false, lin5, x5);
    EXPECT_EQ(x5, (std::vector<double>{6.5, 1.5, 1.5, 6.5, 6.5}));
}

TEST(TranStep, StallGuardWindows) {
    ts::StallGuard g;
    g.window_failures = 2000;
    for (int i = 0; i < 10000; ++i) g.accepted(1e-9, 1.0);
    EXPECT_EQ(g.stalls, 1u);
    EXPECT_EQ(g.window_points, 0u);
    g.window_failures = 1999;
    for (int i = 0; i < 10000; ++i) g.accepted(2e-9, 1.0);
    EXPECT_EQ(g.stalls, 0u);
}
