#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "mos/mos_charge.hpp"

namespace {

using namespace ostrel_sim::devices::mos::mos_charge;

constexpr double kCox = 2e-14;  // F, a 10 um x 2 um gate

QIn input(bool clamp) {
    QIn in;
    in.cox = kCox;
    in.phi = 0.7;
    in.k1 = 0.5;
    in.vfbphi = 0.38;  // threshold at zero body bias: 0.38 + 0.5*sqrt(0.7) = 0.80
    in.clamp = clamp;
    return in;
}

// The three stored charges and the source charge.
std::array<double, 4> four(const QOut& q) { return {q.qg, q.qd, q.qb, -(q.qg + q.qd + q.qb)}; }

std::string where(double vgs, double vds, double vbs, bool clamp) {
    return "vgs=" + std::to_string(vgs) + " vds=" + std::to_string(vds) +
           " vbs=" + std::to_string(vbs) + (clamp ? " clamp" : "");
}

// Accumulation, depletion, strong inversion linear and saturated, reverse
// and forward body bias; with the clamp, forward bias also crosses the
// blend of the first 0.1 V above threshold.
TEST(MosCharge, DerivativesMatchCentralDifferences) {
    const double h = 1e-6;
    for (bool clamp : {false, true}) {
        const QIn in = input(clamp);
        for (double vgs : {-1.0, 0.3, 0.6, 0.85, 1.5, 3.0}) {
            for (double vds : {0.0, 0.1, 0.6, 3.0}) {
                for (double vbs : {-2.0, -0.5, 0.0, 0.3}) {
                    // Without the clamp a forward bias keeps a unit body slope
                    // in the derivatives only.
                    if (!clamp && vbs > 0.0) continue;
                    const QOut q = charges(in, vgs, vds, vbs);
                    auto fd = [&](int k, double dg, double dd, double db) {
                        const auto hi = four(charges(in, vgs + dg, vds + dd, vbs + db));
                        const auto lo = four(charges(in, vgs - dg, vds - dd, vbs - db));
                        return (hi[k] - lo[k]) / (2.0 * h);
                    };
                    const std::array<std::array<double, 3>, 3> an{{
                        {q.dqg_dvgs, q.dqg_dvds, q.dqg_dvbs},
                        {q.dqd_dvgs, q.dqd_dvds, q.dqd_dvbs},
                        {q.dqb_dvgs, q.dqb_dvds, q.dqb_dvbs},
                    }};
                    for (int k = 0; k < 3; ++k) {
                        const std::string at = where(vgs, vds, vbs, clamp) + " charge " + std::to_string(k);
                        EXPECT_NEAR(an[k][0], fd(k, h, 0, 0), 1e-5 * kCox) << at;
                        if (vds > 0.0) {
                            EXPECT_NEAR(an[k][1], fd(k, 0, h, 0), 1e-5 * kCox) << at;
                        }
                        if (vbs != 0.0) {
                            EXPECT_NEAR(an[k][2], fd(k, 0, 0, h), 1e-5 * kCox) << at;
                        }
                    }
                }
            }
        }
    }
}

TEST(MosCharge, ChargesBalanceAndSplitAsDocumented) {
    const QIn in = input(false);
    // The gate charge is mirrored by the channel and bulk in every region.
    for (double vgs : {-1.0, 0.6, 1.5, 3.0}) {
        for (double vds : {0.0, 0.3, 3.0}) {
            const auto q = four(charges(in, vgs, vds, -0.5));
            EXPECT_NEAR(q[0] + q[1] + q[2] + q[3], 0.0, 1e-30);
        }
    }
    // At vds = 0 drain and source share the inversion charge equally.
    const auto half = four(charges(in, 2.0, 0.0, 0.0));
    EXPECT_LT(half[1], 0.0);
    EXPECT_NEAR(half[1], half[3], 1e-12 * kCox);
    // Saturation leaves the whole inversion charge to the source.
    const QOut sat = charges(in, 2.0, 3.0, 0.0);
    EXPECT_EQ(sat.qd, 0.0);
    EXPECT_EQ(sat.dqd_dvgs, 0.0);
    EXPECT_EQ(sat.dqd_dvds, 0.0);
    EXPECT_EQ(sat.dqd_dvbs, 0.0);
    EXPECT_LT(four(sat)[3], 0.0);
    // Accumulation: the gate sees the whole oxide capacitance; flat band
    // (vgb' = 0) exactly counts as accumulation with no charge.
    const QOut acc = charges(in, -1.0, 0.5, 0.0);
    EXPECT_DOUBLE_EQ(acc.dqg_dvgs, kCox);
    EXPECT_DOUBLE_EQ(acc.qb, -acc.qg);
    EXPECT_EQ(charges(in, in.vfbphi - in.phi, 0.5, 0.0).qg, 0.0);
    // No oxide capacitance, no intrinsic charge.
    QIn none = in;
    none.cox = 0.0;
    for (double vgs : {-1.0, 0.6, 2.0}) {
        const QOut z = charges(none, vgs, 0.5, -0.3);
        EXPECT_EQ(z.qg, 0.0);
        EXPECT_EQ(z.qd, 0.0);
        EXPECT_EQ(z.qb, 0.0);
        EXPECT_EQ(z.dqg_dvgs, 0.0);
    }
}

// A jump in a charge between neighbouring biases is a break between regions.
// A forward-biased bulk is smooth at threshold only under the clamp, whose
// blend exists for that.
TEST(MosCharge, ChargesAreContinuousAcrossRegions) {
    const double step = 1e-3;
    for (bool clamp : {false, true}) {
        const QIn in = input(clamp);
        for (double vbs : {-1.0, 0.0, 0.3}) {
            if (!clamp && vbs > 0.0) continue;
            auto sweep = [&](double vgs0, double vds0, double dg, double dd, int n) {
                auto prev = four(charges(in, vgs0, vds0, vbs));
                for (int i = 1; i <= n; ++i) {
                    const double vgs = vgs0 + i * dg, vds = vds0 + i * dd;
                    const auto q = four(charges(in, vgs, vds, vbs));
                    for (int k = 0; k < 4; ++k) {
                        EXPECT_LE(std::fabs(q[k] - prev[k]), 2.5 * kCox * step)
                            << where(vgs, vds, vbs, clamp) << " charge " << k;
                    }
                    prev = q;
                }
            };
            for (double vds : {0.0, 0.2, 2.0}) sweep(-1.0, vds, step, 0.0, 4000);
            for (double vgs : {1.0, 2.5}) sweep(vgs, 0.0, 0.0, step, 3000);
        }
    }
}

TEST(MosCharge, ForwardBodyBiasUnderTheClamp) {
    const QIn in = input(true);
    // The threshold holds its zero-bias value: well above it, the charges
    // no longer depend on a forward body bias through the threshold.
    const QOut a = charges(in, 2.0, 3.0, 0.1);
    const QOut b = charges(in, 2.0, 3.0, 0.3);
    EXPECT_DOUBLE_EQ(a.qg, b.qg);
    EXPECT_EQ(a.dqg_dvbs, 0.0);
    // Far forward bias, past (k1/2 + sqrt(phi))^2 = 1.18 V here, inside the
    // blend: the shift holds its value there and everything stays finite.
    const QOut far = charges(in, 0.895, 0.5, 1.2);
    EXPECT_TRUE(std::isfinite(far.qg) && std::isfinite(far.dqg_dvbs) && std::isfinite(far.qb));
    EXPECT_DOUBLE_EQ(far.qg, charges(in, 0.895, 0.5, 1.21).qg);
    EXPECT_NE(far.qg, charges(in, 0.895, 0.5, 1.1).qg);
    // Without the clamp the threshold also stays put, but the derivatives
    // keep the slope of zero bias.
    const QIn off = input(false);
    const QOut c = charges(off, 2.0, 3.0, 0.1);
    EXPECT_DOUBLE_EQ(c.qg, charges(off, 2.0, 3.0, 0.3).qg);
    EXPECT_NE(c.dqg_dvbs, 0.0);
}

TEST(MosCharge, MeyerCapacitancesFollowTheRegions) {
    const double cox = 1e-14, phi = 0.7, von = 0.8, vdsat = 1.0;
    struct Row {
        double vgs, vds, gs, gd, gb;
    };
    const Row rows[] = {
        {von - 2.0, 0.5, 0.0, 0.0, cox / 2},                             // accumulation
        {von - phi, 0.5, 0.0, 0.0, cox / 2},                             // its edge
        {von - 0.5, 0.5, 0.0, 0.0, 0.5 * cox / (2 * phi)},               // depletion
        {von - 0.2, 0.5, -0.2 * cox / (1.5 * phi) + cox / 3, 0.0, 0.2 * cox / (2 * phi)},
        {von, 0.5, cox / 3, 0.0, 0.0},                                   // threshold
        {von + 1.0, 2.0, cox / 3, 0.0, 0.0},                             // saturated
        {von + 1.0, vdsat, cox / 3, 0.0, 0.0},                           // at vdsat
        {von + 1.0, 0.0, cox / 4, cox / 4, 0.0},                         // vds = 0
        {von + 1.0, 0.5, cox * (1 - 0.25 / 2.25) / 3, cox * (1 - 1 / 2.25) / 3, 0.0},
    };
    for (const Row& r : rows) {
        const Meyer m = qmeyer(r.vgs, r.vgs - r.vds, von, vdsat, phi, cox);
        EXPECT_NEAR(m.capgs, r.gs, 1e-28) << r.vgs << " " << r.vds;
        EXPECT_NEAR(m.capgd, r.gd, 1e-28) << r.vgs << " " << r.vds;
        EXPECT_NEAR(m.capgb, r.gb, 1e-28) << r.vgs << " " << r.vds;
    }
    const Meyer none = qmeyer(2.0, 1.0, von, vdsat, phi, 0.0);
    EXPECT_EQ(none.capgs + none.capgd + none.capgb, 0.0);
}

TEST(MosCharge, OverlapAndJunctionCharges) {
    const Overlap ov = overlap(1e-10, 2e-10, 3e-10, 10e-6, 2e-6, 2.0);
    EXPECT_DOUBLE_EQ(ov.cgs, 1e-10 * 10e-6 * 2.0);
    EXPECT_DOUBLE_EQ(ov.cgd, 2e-10 * 10e-6 * 2.0);
    EXPECT_DOUBLE_EQ(ov.cgb, 3e-10 * 2e-6 * 2.0);

    // A side without capacitance or transit time carries no charge.
    const auto zero = junction_charge(-1.0, -1e-14, 1e-12, 0.0, 0.0, 0.0, 0.8, 0.5, 0.33, 0.5);
    EXPECT_EQ(zero.q, 0.0);
    EXPECT_EQ(zero.c, 0.0);
    // Transit time adds tt times the junction current and conductance.
    const auto tt = junction_charge(0.6, 1e-3, 4e-2, 1e-9, 0.0, 0.0, 0.8, 0.5, 0.33, 0.5);
    EXPECT_DOUBLE_EQ(tt.q, 1e-12);
    EXPECT_DOUBLE_EQ(tt.c, 4e-11);
    // Bottom and sidewall: zero-bias capacitances add; the charge's slope
    // is the capacitance, also beyond the forward-bias knee at fc*pb.
    const auto z = junction_charge(0.0, 0.0, 0.0, 0.0, 1e-13, 2e-14, 0.8, 0.5, 0.33, 0.5);
    EXPECT_DOUBLE_EQ(z.c, 1.2e-13);
    const double h = 1e-6;
    for (double v : {-2.0, 0.2, 0.7}) {
        const auto c = junction_charge(v, 0.0, 0.0, 0.0, 1e-13, 2e-14, 0.8, 0.5, 0.33, 0.5);
        const double fd =
            (junction_charge(v + h, 0.0, 0.0, 0.0, 1e-13, 2e-14, 0.8, 0.5, 0.33, 0.5).q -
             junction_charge(v - h, 0.0, 0.0, 0.0, 1e-13, 2e-14, 0.8, 0.5, 0.33, 0.5).q) /
            (2 * h);
        EXPECT_NEAR(c.c, fd, 1e-6 * c.c) << v;
    }
}

}  // namespace
