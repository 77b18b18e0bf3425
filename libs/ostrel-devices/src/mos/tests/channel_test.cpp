#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mos/mos_eq.hpp"
#include "mos/tests/samples.hpp"

namespace {

using namespace ostrel_sim::devices::mos;
using mos_eq::moseq1;
using mos_eq::moseq2;
using mos_eq::moseq3;
using mos_eq::moseq6;

using namespace ostrel_sim::devices::mos::samples;

// A model under test: the evaluation of one parameter set.
struct Case {
    std::string name;
    std::function<ChanOut(double, double, double)> eval;
};

// Parameter sets whose equations carry exact derivatives in reverse body
// bias: the square law, level 2 with and without velocity saturation, level 3
// with its short- and narrow-channel and feedback terms, level 3 in weak
// inversion, and the power law.
MosL3Params l3_short() {
    MosL3Params p = l3_full();
    p.kappa = 0.0;
    p.vmax = 0.0;
    p.nfs = 0.0;
    return p;
}
MosL3Params l3_weak() {
    MosL3Params p = l3_short();
    p.nfs = 1e11;
    return p;
}
MosL3Params l3_vsat() {
    MosL3Params p = l3_short();
    p.vmax = 1.5e5;
    return p;
}
MosL2Params l2_vsat() {
    MosL2Params p = l2_plain();
    p.vmax = 5e4;
    return p;
}
// A short channel whose length modulation (lambda*vds up to 1 and beyond)
// runs into the punch-through limit at the default 0.25 um depletion width.
// Its derivatives are exact too; without a doping the limit compares with
// a depletion width that is not the one it shortens the channel by, so the
// current drops where it takes hold, as in the peer simulators, and the
// case stays out of the continuity sweeps.
MosL2Params l2_punch() {
    MosL2Params p = l2_plain();
    p.leff = 0.3e-6;
    p.lambda = 0.2;
    p.beta = p.uo * p.cox * 1e-4 * p.weff / p.leff;
    return p;
}

// A doped short channel whose computed length modulation reaches the
// punch-through limit within the sweeps: its current must not jump there
// (an added punch-through current once doubled it).
MosL2Params l2_doped_punch() {
    MosL2Params p = l2_full();
    p.leff = 0.6e-6;
    p.beta = p.uo * p.cox * 1e-4 * p.weff / p.leff;
    return p;
}

std::vector<Case> exact_cases() {
    return {
        {"level1", [](double g, double d, double b) { return moseq1(2e-4, 0.5, 0.03, 0.7, 0.38, g, d, b); }},
        {"level2", [](double g, double d, double b) { return moseq2(l2_plain(), g, d, b, kVt); }},
        {"level2_vmax", [](double g, double d, double b) { return moseq2(l2_vsat(), g, d, b, kVt); }},
        {"level3", [](double g, double d, double b) { return moseq3(l3_short(), g, d, b, kVt); }},
        {"level3_vmax", [](double g, double d, double b) { return moseq3(l3_vsat(), g, d, b, kVt); }},
        {"level3_weak", [](double g, double d, double b) { return moseq3(l3_weak(), g, d, b, kVt); }},
        {"level6", [](double g, double d, double b) { return moseq6(l6_params(), g, d, b); }},
    };
}

// Every feature switched on. Here the reference equations approximate some
// derivatives (channel-length modulation, the
// level 2 subthreshold body terms, forward body bias); the currents must
// still be continuous.
std::vector<Case> all_cases() {
    std::vector<Case> v = exact_cases();
    v.push_back({"level2_full", [](double g, double d, double b) { return moseq2(l2_full(), g, d, b, kVt); }});
    v.push_back({"level2_doped_punch",
                 [](double g, double d, double b) { return moseq2(l2_doped_punch(), g, d, b, kVt); }});
    v.push_back({"level2_full_vmax", [](double g, double d, double b) { return moseq2(l2_vmax(), g, d, b, kVt); }});
    v.push_back({"level3_clm", [](double g, double d, double b) { return moseq3(l3_plain(), g, d, b, kVt); }});
    v.push_back({"level3_full", [](double g, double d, double b) { return moseq3(l3_full(), g, d, b, kVt); }});
    MosL3Params th = l3_full();
    th.theta = 0.05;
    v.push_back({"level3_theta", [th](double g, double d, double b) { return moseq3(th, g, d, b, kVt); }});
    return v;
}

std::string where(const std::string& name, double vgs, double vds, double vbs) {
    return name + " at vgs=" + std::to_string(vgs) + " vds=" + std::to_string(vds) +
           " vbs=" + std::to_string(vbs);
}

TEST(MosChannel, Level1SaturationAtOneVoltOverdrive) {
    const double kp = 1e-4, w = 10e-6, l = 2e-6;
    const double beta = kp * w / l;
    const double vto = 0.7;
    const ChanOut c = moseq1(beta, 0.0, 0.0, 0.6, vto, vto + 1.0, 3.0, 0.0);
    EXPECT_DOUBLE_EQ(c.cdrain, kp * w / l / 2.0);
    EXPECT_DOUBLE_EQ(c.gm, beta);
    EXPECT_DOUBLE_EQ(c.von, vto);
    EXPECT_DOUBLE_EQ(c.vdsat, 1.0);
}

TEST(MosChannel, DispatchesOnTheInstanceLevel) {
    Mos m;
    m.model.gamma = 0.5;
    m.model.lambda = 0.03;
    m.model.polarity = -1.0;
    m.tphi = 0.7;
    m.tvbi = -0.38;
    m.vt = kVt;
    m.lp = MosL1Params{2e-4};
    const ChanOut a = channel(m, 2.0, 0.5, -0.5);
    const ChanOut b = moseq1(2e-4, 0.5, 0.03, 0.7, 0.38, 2.0, 0.5, -0.5);
    EXPECT_EQ(a.cdrain, b.cdrain);
    EXPECT_EQ(a.gmbs, b.gmbs);
    m.model.level = Level::L2;
    m.lp = l2_plain();
    EXPECT_EQ(channel(m, 2.0, 0.5, -0.5).cdrain, moseq2(l2_plain(), 2.0, 0.5, -0.5, kVt).cdrain);
    m.model.level = Level::L3;
    m.lp = l3_short();
    EXPECT_EQ(channel(m, 2.0, 0.5, -0.5).cdrain, moseq3(l3_short(), 2.0, 0.5, -0.5, kVt).cdrain);
    m.model.level = Level::L6;
    m.lp = l6_params();
    EXPECT_EQ(channel(m, 2.0, 0.5, -0.5).cdrain, moseq6(l6_params(), 2.0, 0.5, -0.5).cdrain);
}

// The velocity-saturated saturation voltage is the square of the smallest
// positive root of the Baum quartic, less phi - vbs; here the root is found
// by scanning for a sign change and bisecting.
TEST(MosChannel, Level2SaturationVoltageSolvesTheQuartic) {
    const MosL2Params p = l2_vsat();
    for (double vgs : {1.2, 2.0, 4.0}) {
        for (double vbs : {0.0, -1.0}) {
            const double phi_vbs = p.tphi - vbs;
            const double gammad = p.gamma;  // no narrow-channel factor: eta = 1
            const double d = vgs - p.vbp;
            const double sarg = std::sqrt(phi_vbs);
            const double xv = p.vmax * p.leff / (p.uo * 1e-4);
            const double a1 = gammad / 0.75, b1 = -2.0 * (d + phi_vbs + xv);
            const double c1 = -2.0 * gammad * xv;
            const double d1 = 2.0 * (d + phi_vbs) * (phi_vbs + xv) - phi_vbs * phi_vbs -
                              (4.0 / 3.0) * gammad * sarg * sarg * sarg;
            auto f = [&](double x) { return (((x + a1) * x + b1) * x + c1) * x + d1; };
            double lo = 1e-9, hi = lo;
            const double step = 1e-3;
            while (f(hi) * f(lo) > 0.0 && hi < 100.0) {
                lo = hi;
                hi += step;
            }
            ASSERT_LT(hi, 100.0);
            for (int i = 0; i < 200; ++i) {
                const double mid = 0.5 * (lo + hi);
                (f(mid) * f(lo) > 0.0 ? lo : hi) = mid;
            }
            const double x = 0.5 * (lo + hi);
            const ChanOut c = moseq2(p, vgs, 3.0, vbs, kVt);
            EXPECT_NEAR(c.vdsat, x * x - phi_vbs, 1e-9) << vgs << " " << vbs;
            // Velocity saturation lowers the long-channel saturation voltage.
            EXPECT_LT(c.vdsat, moseq2(l2_plain(), vgs, 3.0, vbs, kVt).vdsat);
        }
    }
}

TEST(MosChannel, DerivativesMatchCentralDifferences) {
    const double h = 1e-6;
    std::vector<Case> cases = exact_cases();
    cases.push_back({"level2_punch", [](double g, double d, double b) { return moseq2(l2_punch(), g, d, b, kVt); }});
    for (const Case& m : cases) {
        // Cutoff or weak inversion, near threshold, linear and saturated.
        for (double vgs : {0.3, 0.9, 1.2, 2.0, 4.0}) {
            for (double vds : {0.05, 0.4, 1.5, 5.0}) {
                for (double vbs : {-2.0, -0.5, 0.0}) {
                    const ChanOut c = m.eval(vgs, vds, vbs);
                    auto fd = [&](double dg, double dd, double db) {
                        return (m.eval(vgs + dg, vds + dd, vbs + db).cdrain -
                                m.eval(vgs - dg, vds - dd, vbs - db).cdrain) /
                               (2.0 * h);
                    };
                    const double tol =
                        1e-4 * (std::fabs(c.gm) + std::fabs(c.gds) + std::fabs(c.gmbs)) + 1e-13;
                    const std::string at = where(m.name, vgs, vds, vbs);
                    EXPECT_NEAR(c.gm, fd(h, 0, 0), tol) << at;
                    EXPECT_NEAR(c.gds, fd(0, h, 0), tol) << at;
                    EXPECT_NEAR(c.gmbs, fd(0, 0, h), tol) << at;
                }
            }
        }
    }
}

// The computed length modulation needs a positive neff; without one the
// card's lambda stands and the currents stay finite.
TEST(MosChannel, Level2WithoutPositiveNeffUsesItsLambda) {
    MosL2Params bad = l2_vmax();
    for (double neff : {0.0, -1.0}) {
        bad.neff = neff;
        for (double vgs : {1.0, 3.0}) {
            for (double vds : {0.2, 4.0}) {
                const ChanOut c = moseq2(bad, vgs, vds, -0.5, kVt);
                EXPECT_TRUE(std::isfinite(c.cdrain) && std::isfinite(c.gm) && std::isfinite(c.gds) &&
                            std::isfinite(c.gmbs))
                    << neff << " " << vgs << " " << vds;
            }
        }
    }
}

// With velocity saturation and a computed lambda the length modulation is
// zero below vdsat, and so are its derivatives.
TEST(MosChannel, Level2ComputedLambdaIsFlatBelowSaturation) {
    const MosL2Params p = l2_vmax();
    const double h = 1e-6;
    for (double vgs : {2.0, 3.0, 4.0}) {
        for (double vbs : {-2.0, -0.5}) {
            const double vds = 0.5 * moseq2(p, vgs, 5.0, vbs, kVt).vdsat;
            const ChanOut c = moseq2(p, vgs, vds, vbs, kVt);
            const double gm = (moseq2(p, vgs + h, vds, vbs, kVt).cdrain - moseq2(p, vgs - h, vds, vbs, kVt).cdrain) / (2 * h);
            const double gds = (moseq2(p, vgs, vds + h, vbs, kVt).cdrain - moseq2(p, vgs, vds - h, vbs, kVt).cdrain) / (2 * h);
            EXPECT_NEAR(c.gm, gm, 1e-4 * std::fabs(gm)) << vgs << " " << vbs;
            // Other terms of this card approximate gds by well under 0.1 %.
            EXPECT_NEAR(c.gds, gds, 1e-3 * std::fabs(gds)) << vgs << " " << vbs;
        }
    }
}

// A card without a critical field (ucrit = 0) has no field at which the
// mobility starts to fall: the channel keeps its low-field mobility instead
// of turning into NaN.
TEST(MosChannel, Level2WithoutCriticalFieldKeepsFullMobility) {
    for (MosL2Params p : {l2_plain(), l2_full(), l2_vmax()}) {
        MosL2Params none = p;
        none.ucrit = 0.0;
        MosL2Params flat = p;
        flat.uexp = 0.0;
        for (double vgs : {0.5, 2.0, 4.0}) {
            const ChanOut a = moseq2(none, vgs, 1.0, -0.5, kVt);
            const ChanOut b = moseq2(flat, vgs, 1.0, -0.5, kVt);
            EXPECT_DOUBLE_EQ(a.cdrain, b.cdrain) << vgs;
            EXPECT_DOUBLE_EQ(a.gm, b.gm) << vgs;
            EXPECT_DOUBLE_EQ(a.gds, b.gds) << vgs;
            EXPECT_DOUBLE_EQ(a.gmbs, b.gmbs) << vgs;
        }
    }
}

TEST(MosChannel, Level6BodyDerivativeHoldsInForwardBias) {
    const MosL6Params p = l6_params();
    const double h = 1e-6;
    const ChanOut c = moseq6(p, 2.0, 0.3, 0.2);
    const double fd = (moseq6(p, 2.0, 0.3, 0.2 + h).cdrain - moseq6(p, 2.0, 0.3, 0.2 - h).cdrain) / (2 * h);
    EXPECT_NEAR(c.gmbs, fd, 1e-4 * std::fabs(fd));
}

// Sweeps across the saturation voltage and the threshold: a step in the
// current larger than the conductances allow is a jump between regions.
TEST(MosChannel, CurrentIsContinuousAcrossRegions) {
    const double step = 2e-3;
    for (const Case& m : all_cases()) {
        for (double vbs : {0.0, -1.0}) {
            auto check = [&](double vgs0, double vds0, double dvgs, double dvds, int n) {
                ChanOut prev = m.eval(vgs0, vds0, vbs);
                for (int k = 1; k <= n; ++k) {
                    const double vgs = vgs0 + k * dvgs, vds = vds0 + k * dvds;
                    const ChanOut c = m.eval(vgs, vds, vbs);
                    ASSERT_TRUE(std::isfinite(c.cdrain)) << where(m.name, vgs, vds, vbs);
                    const double g = dvgs != 0.0 ? std::max(std::fabs(c.gm), std::fabs(prev.gm))
                                                 : std::max(std::fabs(c.gds), std::fabs(prev.gds));
                    EXPECT_LE(std::fabs(c.cdrain - prev.cdrain), 3.0 * g * step + 1e-12)
                        << where(m.name, vgs, vds, vbs);
                    prev = c;
                }
            };
            for (double vds : {0.1, 2.0}) check(0.0, vds, step, 0.0, 2000);
            for (double vgs : {0.9, 1.5, 3.0}) check(vgs, 1e-3, 0.0, step, 2500);
        }
    }
}

TEST(MosChannel, BoundaryBiasesUseTheDocumentedBranch) {
    // Level 1 at vds = vgs - vth is saturated: gds carries only lambda.
    const ChanOut a = moseq1(2e-4, 0.0, 0.05, 0.7, 0.5, 1.5, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(a.gds, 0.5 * 0.05 * 2e-4 * 1.0);
    // Far forward body bias clamps the square-root term to 0.
    EXPECT_EQ(moseq1(2e-4, 0.5, 0.0, 0.7, 0.38, 3.0, 1.0, 2.0).gmbs, 0.0);
    // Cutoff still reports von; level 6 reports no saturation voltage there.
    const ChanOut off6 = moseq6(l6_params(), 0.1, 1.0, 0.0);
    EXPECT_EQ(off6.cdrain, 0.0);
    EXPECT_EQ(off6.vdsat, 0.0);
    EXPECT_NEAR(off6.von, 0.8, 1e-12);
    // Level 2 without subthreshold below vbin sets only von.
    const ChanOut off2 = moseq2(l2_plain(), 0.2, 1.0, 0.0, kVt);
    EXPECT_EQ(off2.cdrain, 0.0);
    EXPECT_EQ(off2.vdsat, 0.0);
    EXPECT_NEAR(off2.von, 0.8, 1e-12);
    // With subthreshold conduction the same bias leaks a little and von
    // moves up by vt*xn.
    MosL2Params sub = l2_plain();
    sub.nfs = 1e11;
    const ChanOut w2 = moseq2(sub, 0.2, 1.0, 0.0, kVt);
    EXPECT_GT(w2.cdrain, 0.0);
    EXPECT_LT(w2.cdrain, 1e-12);
    EXPECT_GT(w2.von, 0.8);
    // Between vbin and threshold the velocity-saturated level 2 conducts
    // nothing without subthreshold conduction, like the long-channel form.
    EXPECT_EQ(moseq2(l2_vsat(), 0.39, 1.0, 0.0, kVt).cdrain, 0.0);
    EXPECT_EQ(moseq2(l2_vsat(), 0.39, 1.0, 0.0, kVt).vdsat, 0.0);
    // Level 2 at (almost) zero drain voltage returns only gds.
    const ChanOut z2 = moseq2(l2_full(), 2.0, 0.0, 0.0, kVt);
    EXPECT_EQ(z2.cdrain, 0.0);
    EXPECT_EQ(z2.gm, 0.0);
    EXPECT_GT(z2.gds, 0.0);
    // Level 3 at vds = 0 returns only gds, even in weak inversion.
    for (double vgs : {0.5, 2.0}) {
        const ChanOut z3 = moseq3(l3_full(), vgs, 0.0, 0.0, kVt);
        EXPECT_EQ(z3.cdrain, 0.0);
        EXPECT_EQ(z3.gm, 0.0);
        EXPECT_GT(z3.gds, 0.0);
    }
    // Level 3 stays finite at and beyond phi of forward body bias.
    for (double vbs : {0.7, 1.5, 10.0}) {
        const ChanOut f3 = moseq3(l3_full(), 2.0, 1.0, vbs, kVt);
        EXPECT_TRUE(std::isfinite(f3.cdrain) && std::isfinite(f3.gmbs)) << vbs;
    }
    // A junction depth far beyond the channel length turns the short-channel
    // factor and the slope factor negative; weak inversion then keeps the
    // current at its value at von instead of overflowing.
    MosL3Params deep = l3_full();
    deep.leff = 0.1e-6;
    deep.xj = 5e-6;
    MosL2Params deep2 = l2_full();
    deep2.leff = 0.1e-6;
    deep2.xj = 5e-6;
    for (double vgs : {-9.0, -3.0, 0.0}) {
        for (double vds : {0.0, 0.5, 5.0}) {
            for (const ChanOut& c : {moseq3(deep, vgs, vds, -1.0, kVt), moseq2(deep2, vgs, vds, -1.0, kVt)}) {
                EXPECT_TRUE(std::isfinite(c.cdrain) && std::isfinite(c.gm) && std::isfinite(c.gds) &&
                            std::isfinite(c.gmbs))
                    << vgs << " " << vds;
            }
        }
    }
    // Level 6 at vds = vdsat is saturated.
    const ChanOut s6 = moseq6(l6_params(), 2.0, moseq6(l6_params(), 2.0, 5.0, 0.0).vdsat, 0.0);
    EXPECT_DOUBLE_EQ(s6.gds, s6.cdrain / (1.0 + s6.vdsat * 0.02) * 0.02);
}

}  // namespace
