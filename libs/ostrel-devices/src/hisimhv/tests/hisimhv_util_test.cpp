// The smoothing functions: their stated values at the edges, and every
// derivative they return against a central difference.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "hisimhv/hisimhv_util.hpp"

namespace {

using namespace ostrel_sim::devices::hisimhv;

double slope(const std::function<double(double)>& f, double x) {
    // The step grows with |x| above 1, for example 4e-6 at x = 4, and stays at 1e-6 near zero.
    // Rounding then adds roughly 1e-10 to the slope, far below the 1e-6 tolerance used by the
    // test.
    const double h = 1e-6 * std::max(1.0, std::fabs(x));
    return (f(x + h) - f(x - h)) / (2.0 * h);
}

TEST(HisimHvSmoothing, DerivativesMatchDifferences) {
    struct Case {
        std::string name;
        std::function<Fn2(double, double)> f;  // (x, limit)
        // False where the function returns no derivative by its limit; the adapter then fills dlim
        // with 0, which must not be compared.
        bool has_dlim;
    };
    const Case cases[] = {
        {"SU", [](double x, double m) { auto r = Fn_SU(x, m, 0.05); return Fn2{r.y, r.dy, 0.0}; }, false},
        {"SL", [](double x, double m) { auto r = Fn_SL(x, m, 0.05); return Fn2{r.y, r.dy, 0.0}; }, false},
        {"SU2", [](double x, double m) { return Fn_SU2(x, m, 0.05); }, true},
        {"SL2", [](double x, double m) { return Fn_SL2(x, m, 0.05); }, true},
        {"SZ", [](double x, double) { auto r = Fn_SZ(x, 0.1); return Fn2{r.y, r.dy, 0.0}; }, false},
        {"SymAdd", [](double x, double m) { auto r = Fn_SymAdd(x, m); return Fn2{r.y, r.dy, 0.0}; }, false},
        {"DclPoly4", [](double x, double) { auto r = Fn_DclPoly4(x); return Fn2{r.y, r.dy, 0.0}; }, false},
        {"SUPoly4", [](double x, double m) { auto r = Fn_SUPoly4(x, m); return Fn2{r.y, r.dy, 0.0}; }, false},
        {"SUPoly4m", [](double x, double m) { return Fn_SUPoly4m(x, m); }, true},
        {"CP4", [](double x, double m) { auto r = Fn_CP(x, m, 4); return Fn2{r.y, r.dy, 0.0}; }, false},
        {"CP2", [](double x, double m) { auto r = Fn_CP(x, m, 2); return Fn2{r.y, r.dy, 0.0}; }, false},
        {"ExpLim", [](double x, double) { auto r = Fn_ExpLim(x); return Fn2{r.y, r.dy, 0.0}; }, false},
    };
    for (const auto& c : cases)
        for (double x : {-2.5, -0.7, 0.3, 0.9, 1.4, 4.0}) {
            // The limit lies between the samples 0.3 and 0.9, so both sides of the bend are
            // covered.
            const double lim = 0.8;
            SCOPED_TRACE(c.name + " at " + std::to_string(x));
            const Fn2 r = c.f(x, lim);
            EXPECT_NEAR(r.dy, slope([&](double v) { return c.f(v, lim).y; }, x), 1e-6);
            if (c.has_dlim) {
                // Now x stays fixed and the limit moves.
                EXPECT_NEAR(r.dlim, slope([&](double v) { return c.f(x, v).y; }, lim), 1e-6);
            }
        }
}

TEST(HisimHvSmoothing, Edges) {
    // Far below the ceiling the result is x plus the smoothing width, -100 + 0.05, not x itself.
    EXPECT_NEAR(Fn_SU(-100.0, 1.0, 0.05).y, -99.95, 1e-3);
    EXPECT_NEAR(Fn_SU(100.0, 1.0, 0.05).y, 1.0, 1e-3);
    // The expected value is written as a subtraction because 0.3 - 0.1 is not the double nearest
    // to 0.2.
    EXPECT_EQ(Fn_SL(0.3, 0.0, 0.1).y, 0.3 - 0.1);  // a floor of 0 is a plain max
    EXPECT_EQ(Fn_SZ(0.0, 0.2).y, 0.2);
    EXPECT_EQ(Fn_SZ(0.0, 0.2).dy, 0.5);
    // The result must be exactly 0, with no residue from cancelling two huge terms.
    EXPECT_EQ(Fn_SZ(-1e20, 0.2).y, 0.0);
    EXPECT_EQ(Fn_SymAdd(0.0, 0.01).y, 0.01);
    // The difference test does not sample 0, so the slope there is pinned here.
    EXPECT_EQ(Fn_SymAdd(0.0, 0.01).dy, -1.0);
    EXPECT_EQ(Fn_ExpLim(-3.0).y, 0.0);
    EXPECT_NEAR(Fn_ExpLim(-3.0).dy, 0.0, 1e-15);
    EXPECT_EQ(Fn_ExpLim(0.0).y, 1.0);
    EXPECT_EQ(Fn_ExpLim(0.0).dy, 1.0);
    // Just below 0 the slope must already be close to 1, so the two pieces join without a jump.
    EXPECT_NEAR(Fn_ExpLim(-1e-12).dy, 1.0, 1e-9);
    EXPECT_EQ(Fn_Sgn(0.0), 1.0);
    EXPECT_EQ(Fn_DclPoly4(0.0).y, 1.0);
    EXPECT_EQ(Fn_DclPoly4(0.0).dy, -1.0);
    EXPECT_NEAR(Fn_SUPoly4(1e4, 2.0).y, 2.0, 1e-3);
    EXPECT_NEAR(Fn_SUPoly4(1e-6, 2.0).y, 1e-6, 1e-11);
    // The power ceiling for x > 0 and xmax > 0.
    EXPECT_NEAR(Fn_CP(1.5, 2.0, 4).y, 1.5 / std::pow(1.0 + std::pow(0.75, 8), 0.125), 1e-15);
}

}  // namespace
