/*
 * Pins down the edge cases of linear interpolation, resampling and zero-crossing search on small
 * hand-computed series. Single lookups, whole-grid resampling and segment search treat equal
 * abscissas differently, so the expectations for them are kept side by side.
 */
#include "ostrel_wave/interp.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace ostrel_wave;
namespace ip = ostrel_wave::interp;

namespace {

using V = std::vector<double>;

TEST(Interp, ValuesInsideAndOutside) {
    V xs{0, 1, 2}, ys{0, 10, 20};
    const std::pair<double, double> cases[] = {{-1, 0}, {3, 20}, {0.5, 5}, {1, 10}};
    for (auto [x, y] : cases) EXPECT_DOUBLE_EQ(ip::interp(xs, ys, x), y) << x;
    // Abscissas may also run downwards; queries outside still take the value of the nearer end.
    V dx{2, 1, 0}, dy{20, 10, 0};
    EXPECT_DOUBLE_EQ(ip::interp(dx, dy, 0.5), 5);
    EXPECT_DOUBLE_EQ(ip::interp(dx, dy, 5), 20);
    EXPECT_DOUBLE_EQ(ip::interp(dx, dy, -1), 0);
    EXPECT_TRUE(std::isnan(ip::interp(V{}, V{}, 1)));
    EXPECT_DOUBLE_EQ(ip::interp(V{3}, V{7}, -100), 7);
    EXPECT_TRUE(std::isnan(ip::interp(xs, ys, std::numeric_limits<double>::quiet_NaN())));
}

// At a repeated x a single lookup returns the last sample and resample the first. lerp over a
// zero-width segment returns its first y instead of dividing by zero.
TEST(Interp, EqualAbscissasDifferBetweenPaths) {
    V xs{0, 1, 1, 2}, ys{0, 10, 20, 30};
    EXPECT_DOUBLE_EQ(ip::interp(xs, ys, 1), 20);
    EXPECT_EQ(ip::resample(xs, ys, V{1}), V{10});
    EXPECT_DOUBLE_EQ(ip::lerp(1, 5, 1, 9, 3), 5);
}

TEST(Interp, ResampleSweepAndFallback) {
    V xs{0, 1, 2, 4}, ys{0, 10, 20, 40};
    EXPECT_EQ(ip::resample(xs, ys, V{-1, 0.5, 1.5, 3, 9}), (V{0, 5, 15, 30, 40}));
    // Targets that go down must give the same values as separate lookups, here 30 and 10.
    V down{3, 1};
    EXPECT_EQ(ip::resample(xs, ys, down), (V{ip::interp(xs, ys, 3), ip::interp(xs, ys, 1)}));
    EXPECT_TRUE(ip::resample(xs, ys, V{}).empty());
}

TEST(Interp, Complex) {
    V xs{0, 2};
    std::vector<std::complex<double>> zs{{0, 4}, {2, 0}};
    // Real and imaginary parts are interpolated separately; going by magnitude would give 3 here,
    // not |1+2i|.
    EXPECT_EQ(ip::interp_complex(xs, zs, 1), std::complex<double>(1, 2));
}

TEST(Interp, Crossings) {
    using C = std::vector<std::pair<double, Edge>>;
    double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        V ys;
        C want;
    };
    // A run of zeros counts once, at its first sample, and only if the sign changes across it or
    // the series starts or ends there; touching zero and turning back is no crossing. NaN samples
    // are skipped: -1 at 0 and 1 at 2 cross at 1.
    const Case cases[] = {
        {{1, -1}, {{0.5, Edge::Fall}}},
        {{-1, 0, 0, 1}, {{1, Edge::Rise}}},
        {{1, 0, 1}, {}},
        {{0, 2}, {{0, Edge::Rise}}},
        {{1, 0, 0}, {{1, Edge::Fall}}},
        {{0, 0}, {}},
        {{-1, nan, 1}, {{1, Edge::Rise}}},
        {{-2, 2, -2}, {{0.5, Edge::Rise}, {1.5, Edge::Fall}}},
    };
    for (const auto& c : cases) {
        V xs(c.ys.size());
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
        EXPECT_EQ(ip::crossings_of(xs, c.ys), c.want);
    }
}

// The result is the left index of a segment, so it stops at 3 for five samples and index + 1 stays
// valid.
TEST(Interp, SegmentPicksLastOfEqualSamples) {
    V xs{0, 1, 1, 1, 2};
    EXPECT_EQ(ip::segment(xs, 1), 3u);
    EXPECT_EQ(ip::segment(xs, -5), 0u);
    EXPECT_EQ(ip::segment(xs, 5), 3u);
}

}  // namespace
