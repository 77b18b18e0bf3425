#include "ostrel_device_api/junction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace j = ostrel_sim::devices::junction;
namespace ad = ostrel_sim::devices::ad;

TEST(Junction, PnjlimCases) {
    struct Row {
        double vnew, vold, nvt, vcrit, want;
        bool limited;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {5.0, 0.6, 0.025, 0.6, 0.6 + 0.025 * std::log(177.0), true},
        {0.5, 0.4, 0.025, 0.6, 0.5, false},        // below vcrit: kept
        {0.62, 0.6, 0.025, 0.6, 0.62, false},      // small step above vcrit
        {2.0, -1.0, 0.025, 0.6, 0.025 * std::log(2.0 / 0.025), true},  // from reverse bias
        {-10.0, -1.0, 0.025, 0.6, -3.0, true},     // deep reverse step limited to 3 vold
        {-2.0, -1.0, 0.025, 0.6, -2.0, false},     // reverse step within 3 vold
        {-0.5, -0.1, 0.025, 0.6, -0.5, false},     // lim = 3 * -0.25 = -0.75 below vnew
        {nan, 0.6, 0.025, 0.6, nan, false},
    };
    for (const auto& r : rows) {
        const auto got = j::pnjlim(r.vnew, r.vold, r.nvt, r.vcrit);
        if (std::isnan(r.want)) {
            EXPECT_TRUE(std::isnan(got.v));
        } else {
            EXPECT_DOUBLE_EQ(got.v, r.want) << r.vnew << " from " << r.vold;
        }
        EXPECT_EQ(got.limited, r.limited) << r.vnew << " from " << r.vold;
    }
}

TEST(Junction, PnjlimNegativeArgumentGivesVcrit) {
    // A large fall from a positive vold that still ends above vcrit.
    const auto got = j::pnjlim(0.7, 5.0, 0.025, 0.6);
    EXPECT_TRUE(got.limited);
    EXPECT_DOUBLE_EQ(got.v, 0.6);
}

TEST(Junction, VcritWithoutSaturationCurrentIsFinite) {
    const double nvt = 0.0258;
    EXPECT_DOUBLE_EQ(j::vcrit(nvt, 0.0), nvt * std::log(nvt / 1.4142135623730951e-14));
    EXPECT_DOUBLE_EQ(j::vcrit(nvt, std::numeric_limits<double>::quiet_NaN()), j::vcrit(nvt, 0.0));
    EXPECT_DOUBLE_EQ(j::vcrit(nvt, 1e-14), j::vcrit(nvt, -1.0));
    EXPECT_DOUBLE_EQ(j::vt(300.0), 300.0 * 8.617342790900664e-05);
}

TEST(Junction, FetAndDrainLimits) {
    struct Row {
        double vnew, vold, want;
    };
    // vto = 1, so the strong-inversion limit vtox is 4.5.
    const Row fet[] = {
        {20.0, 5.0, 15.0},   // far above vtox, large rise: vold + |2 (vold - vto)| + 2
        {10.0, 5.0, 10.0},   // rise within that: kept
        {4.7, 20.0, 4.7},    // fall that stays above vtox: kept
        {2.0, 5.0, 3.0},     // fall below vtox: at least vto + 2
        {0.0, 2.0, 0.5},     // near threshold, falling: at least vto - 0.5
        {9.0, 2.0, 5.0},     // near threshold, rising: at most vto + 4
        {-20.0, 0.0, -4.0},  // below threshold, large fall: vold - (|2 (vold - vto)| + 2)
        {-1.0, 0.0, -1.0},   // below threshold, small fall: kept
        {3.0, 0.0, 1.5},     // below threshold, rising past vto + 0.5
        {1.2, 0.0, 1.2},
    };
    for (const auto& r : fet) EXPECT_DOUBLE_EQ(j::fetlim(r.vnew, r.vold, 1.0), r.want) << r.vnew << " from " << r.vold;
    const Row vds[] = {
        {10.0, 4.0, 10.0}, {20.0, 4.0, 14.0}, {1.0, 4.0, 2.0}, {3.6, 4.0, 3.6},
        {10.0, 1.0, 4.0},  {-3.0, 1.0, -0.5}, {0.0, 1.0, 0.0},
    };
    for (const auto& r : vds) EXPECT_DOUBLE_EQ(j::limvds(r.vnew, r.vold), r.want) << r.vnew << " from " << r.vold;
}

TEST(Junction, DepletionIsContinuousAtTheLinearExtension) {
    const double cj0 = 2e-12, vj = 0.75, fc = 0.5;
    for (double m : {0.33, 0.5, 1.0, 1.0 + 5e-10, 0.0}) {
        SCOPED_TRACE(m);
        const double g = fc * vj;
        const auto below = j::depletion(std::nextafter(g, 0.0), cj0, vj, m, fc);
        const auto at = j::depletion(g, cj0, vj, m, fc);
        EXPECT_NEAR(below.q, at.q, 1e-8 * std::fabs(at.q) + 1e-30);
        EXPECT_NEAR(below.c, at.c, 1e-8 * at.c);
        // The capacitance is the charge's slope on both sides.
        for (double v : {-2.0, 0.1, g + 0.3}) {
            const double h = 1e-7;
            const double fd = (j::depletion(v + h, cj0, vj, m, fc).q - j::depletion(v - h, cj0, vj, m, fc).q) / (2 * h);
            EXPECT_NEAR(j::depletion(v, cj0, vj, m, fc).c, fd, 1e-6 * cj0);
        }
    }
    // m within 1e-9 of 1 takes the logarithmic form.
    EXPECT_DOUBLE_EQ(j::depletion(-1.0, cj0, vj, 1.0 + 5e-10, fc).q, -cj0 * vj * std::log(1.0 + 1.0 / vj));
    EXPECT_EQ(j::depletion(0.3, 0.0, vj, 0.5, fc).q, 0.0);
    EXPECT_EQ(j::depletion(0.3, 0.0, vj, 0.5, fc).c, 0.0);
}

TEST(Junction, DepletionDualCarriesTheCapacitance) {
    using D = ad::Dual<4>;
    D v = D::var(0.2, 1) * 2.0;  // dv/dx1 = 2
    const auto q = j::depletion_d(v, 1e-12, 0.7, 0.4, 0.5);
    const auto ref = j::depletion(0.4, 1e-12, 0.7, 0.4, 0.5);
    EXPECT_DOUBLE_EQ(q.v, ref.q);
    EXPECT_DOUBLE_EQ(q.d[1], 2.0 * ref.c);
    EXPECT_EQ(q.d[0], 0.0);
    const auto q13 = j::depletion_d(ad::Dual<13>::var(0.4, 12), 1e-12, 0.7, 0.4, 0.5);
    EXPECT_DOUBLE_EQ(q13.d[12], ref.c);
}

TEST(Junction, TemperatureRules) {
    EXPECT_EQ(j::is_temp(1e-14, 1.0, 1.11, 3.0, 300.15 + 5e-13, 300.15), 1e-14);
    const double t = 350.0, tn = 300.15;
    const double want = 1e-14 * std::exp((t / tn - 1.0) * 1.11 / (1.2 * j::vt(t)) + (3.0 / 1.2) * std::log(t / tn));
    EXPECT_DOUBLE_EQ(j::is_temp(1e-14, 1.2, 1.11, 3.0, t, tn), want);
    // A band gap below 0.1 eV is used as 0.1.
    EXPECT_DOUBLE_EQ(j::is_temp(1e-14, 1.0, 0.01, 3.0, t, tn), j::is_temp(1e-14, 1.0, 0.1, 3.0, t, tn));
    EXPECT_NEAR(j::egfet(300.15), 1.16 - 7.02e-4 * 300.15 * 300.15 / (300.15 + 1108.0), 1e-15);

    const auto same = j::junction_temp(0.8, 1e-12, 0.5, tn, tn);
    EXPECT_NEAR(same.vj, 0.8, 1e-12);
    EXPECT_NEAR(same.cj, 1e-12, 1e-24);
    // A hotter junction has a lower built-in potential and a larger capacitance.
    const auto hot = j::junction_temp(0.8, 1e-12, 0.5, tn, 400.0);
    EXPECT_LT(hot.vj, 0.8);
    EXPECT_GT(hot.cj, 1e-12);
}

}  // namespace
