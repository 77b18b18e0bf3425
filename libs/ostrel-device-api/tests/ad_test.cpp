/*
 * Checks Dual, which carries a value together with its derivatives, against plain double
 * arithmetic. The first test runs each formula in both forms and compares the derivatives with
 * finite differences. The others pin down edge behaviour: seeds outside the lanes, powers at zero,
 * clamps and ties, and widening from few lanes to many.
 */
#include "ostrel_device_api/ad.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using ostrel_sim::devices::ad::Dual;
namespace ad = ostrel_sim::devices::ad;
using D3 = Dual<3>;

// dual and plain must spell out the same formula; a change to one needs the same change in the
// other.
struct Case {
    const char* name;
    std::function<D3(const D3&, const D3&, const D3&)> dual;
    std::function<double(double, double, double)> plain;
};

TEST(Dual, DerivativesMatchCentralDifferences) {
    const Case cases[] = {
        {"exp-ln", [](const D3& x, const D3& y, const D3& z) {
             return ad::exp(x / y) * ad::ln(z + 2.0) - 3.0 * x * z + 1.0 / (y * y);
         },
         [](double x, double y, double z) {
             return std::exp(x / y) * std::log(z + 2.0) - 3.0 * x * z + 1.0 / (y * y);
         }},
        {"powf", [](const D3& x, const D3& y, const D3& z) {
             return ad::powf(1.0 - x / (y + 1.0), -0.33) * z + ad::powf(z * z + x, 2.5);
         },
         [](double x, double y, double z) {
             return std::pow(1.0 - x / (y + 1.0), -0.33) * z + std::pow(z * z + x, 2.5);
         }},
        {"sqrt-tanh-recip", [](const D3& x, const D3& y, const D3& z) {
             return ad::sqrt(x * x + y) * ad::tanh(z - x) + ad::recip(2.0 - y) - (x - y) / z;
         },
         [](double x, double y, double z) {
             return std::sqrt(x * x + y) * std::tanh(z - x) + 1.0 / (2.0 - y) - (x - y) / z;
         }},
        {"nested", [](const D3& x, const D3& y, const D3& z) {
             D3 a = ad::exp(ad::ln(x + 3.0) * y);
             a -= z;
             a *= ad::powf(a * a + 1.0, 0.5);
             return -a + 4.0 - ad::exp(-z / 0.0258);
         },
         [](double x, double y, double z) {
             double a = std::exp(std::log(x + 3.0) * y) - z;
             a *= std::pow(a * a + 1.0, 0.5);
             return -a + 4.0 - std::exp(-z / 0.0258);
         }},
    };
    // The point must keep each formula in its domain: y and z are divisors, and the bases of the
    // fractional powers stay positive, such as 1 - 0.31 / 1.7, about 0.82.
    const std::array<double, 3> at{0.31, 0.7, -0.12};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every input seeds its own lane, so r.d[k] is the partial derivative with respect to
        // at[k].
        const D3 r = c.dual(D3::var(at[0], 0), D3::var(at[1], 1), D3::var(at[2], 2));
        EXPECT_DOUBLE_EQ(r.v, c.plain(at[0], at[1], at[2]));
        for (std::size_t k = 0; k < 3; ++k) {
            auto hi = at, lo = at;
            const double h = 1e-6;
            hi[k] += h;
            lo[k] -= h;
            const double fd = (c.plain(hi[0], hi[1], hi[2]) - c.plain(lo[0], lo[1], lo[2])) / (2 * h);
            // The tolerance is absolute for small slopes and relative for large ones. In the
            // nested case the slope in z is about 4e3, which allows an error of about 4e-3.
            EXPECT_NEAR(r.d[k], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << "k=" << k;
        }
    }
}

TEST(Dual, VarBeyondSizeIsAConstant) {
    // Index 7 has no lane among the two, so nothing is seeded.
    const Dual<2> v = Dual<2>::var(1.5, 7);
    EXPECT_EQ(v.d[0], 0.0);
    EXPECT_EQ(v.d[1], 0.0);
}

TEST(Dual, PowfAtZero) {
    const Dual<2> z = Dual<2>::var(0.0, 1);
    EXPECT_EQ(ad::powf(z, 1.0).d[1], 1.0);
    // The true slope of a square root at 0 is infinite; the expected result is 0, which keeps the
    // derivative finite.
    EXPECT_EQ(ad::powf(z, 0.5).d[1], 0.0);
    EXPECT_EQ(ad::powf(z, 2.0).d[1], 0.0);
    EXPECT_EQ(ad::powf(z, 2.0).v, 0.0);
}

TEST(Dual, ClampsAndSelections) {
    using D = Dual<2>;
    const D x = D::var(-2.0, 0);
    const D y = D::var(1.0, 1);
    EXPECT_EQ(ad::abs(x).v, 2.0);
    EXPECT_EQ(ad::abs(x).d[0], -1.0);
    EXPECT_EQ(ad::abs(y).d[1], 1.0);
    EXPECT_EQ(ad::maxf(x, -1.0).v, -1.0);
    EXPECT_EQ(ad::maxf(x, -1.0).d[0], 0.0);
    EXPECT_EQ(ad::maxf(x, -2.0).d[0], 1.0);  // at the bound the operand stays
    EXPECT_EQ(ad::minf(y, 0.5).v, 0.5);
    EXPECT_EQ(ad::minf(y, 1.0).d[1], 1.0);
    const D nan = D::var(std::numeric_limits<double>::quiet_NaN(), 0);
    // A NaN operand gives way to the bound instead of spreading.
    EXPECT_EQ(ad::maxf(nan, 3.0).v, 3.0);
    // Swapping the arguments must still select y and its derivative.
    EXPECT_EQ(ad::max(x, y).d[1], 1.0);
    EXPECT_EQ(ad::max(y, x).d[1], 1.0);
}

}  // namespace

TEST(Dual, WidenedFewLanesEqualTheWideComputation) {
    // A model part computed on the controls it depends on, then widened,
    // gives the same bits as computing it on every control.
    auto f = [](auto x, auto y) { return ad::exp(x / 0.026) * y / (1.0 + ad::powf(ad::maxf(x, 1e-3), 0.7)) - y; };
    using W = ad::Dual<6>;
    using S = ad::Dual<2>;
    // The first two values lie below the 1e-3 clamp and the last two above it, so both branches of
    // maxf are compared.
    for (double x : {-0.3, 0.0, 0.65, 0.8}) {
        const W wide = f(W::var(x, 0), W::var(2.5, 1));
        const W narrow = ad::widen<6>(f(S::var(x, 0), S::var(2.5, 1)));
        EXPECT_EQ(wide.v, narrow.v) << x;
        // Equality is exact, without a tolerance. Lanes 2 to 5 are seeded in neither version.
        for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(wide.d[k], narrow.d[k]) << x << " lane " << k;
    }
}
