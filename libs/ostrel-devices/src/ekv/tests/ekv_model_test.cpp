/*
 * Checks the EKV equations without a circuit: the interpolation function, card reading,
 * temperature shifts, channel current and bulk junctions. The derivatives carried in D3, and the
 * capacitance returned beside each charge, are compared with central differences of the values,
 * since a wrong slope can sit beside a right value. The helper `device` fills a Dev in a fixed
 * order, card parameters first and set_temp last, and hands back a copy that a test may change
 * further.
 */
#include "ekv/ekv_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::ekv;
using diobjt_test::card;

// Value of F alone. The derivative lane seeded here is dropped, so the difference quotients below
// rest on values only.
double f(double v, bool simple = false) {
    const D3 x = D3::var(v, 0);
    return (simple ? interp_simple(x) : interp(x)).v;
}

TEST(EkvInterp, KnownValues) {
    EXPECT_NEAR(f(0.0), 0.60803678, 5e-9);
    EXPECT_NEAR(f(0.0, true), std::log(2.0) * std::log(2.0), 1e-15);
    // Large arguments: the simple form goes as (v/2)^2; at x = 30 exactly
    // it is still ln(1 + exp(x)).
    EXPECT_NEAR(f(100.0, true), 2500.0, 1e-9);
    // ln(1 + exp(30)) exceeds 30 by about 9.4e-14, which moves the square by some 5.6e-12, more
    // than EXPECT_DOUBLE_EQ lets pass near 900. The asymptote (v/2)^2 would fail here.
    EXPECT_DOUBLE_EQ(f(60.0, true), std::pow(std::log1p(std::exp(30.0)), 2));
    // Far below threshold F follows exp(v) and never reaches 0.
    EXPECT_NEAR(f(-40.0) / std::exp(-40.0), 1.0, 1e-9);
    // exp(-800) underflows to 0 in double precision, so a bare exponential would not pass.
    EXPECT_GT(f(-800.0), 0.0);
    // Strong inversion: q solves 2q + ln q = v closely, F ~ q^2.
    const double q = std::sqrt(f(40.0) + 0.25) - 0.5;
    // The q above comes from inverting F = q^2 + q.
    EXPECT_NEAR(2.0 * q + std::log(q), 40.0, 1e-3);
}

TEST(EkvInterp, DerivativesMatchDifferencesOnEveryBranch) {
    for (bool simple : {false, true})
        for (double v : {-70.0, -24.0, -20.0, -15.0 + 1e-3, -5.0, -0.36, -0.3, 0.0, 3.0, 59.0, 61.0, 80.0}) {
            const D3 x = D3::var(v, 0);
            const double d = (simple ? interp_simple(x) : interp(x)).d[0];
            // The step grows with |v| to stay clear of rounding, yet at -15 + 1e-3 it is only
            // 1.5e-5, so both samples stay on the same side of -15.
            const double h = 1e-6 * std::max(1.0, std::abs(v));
            const double fd = (f(v + h, simple) - f(v - h, simple)) / (2.0 * h);
            // At v = -70 the slope is near 4e-31, so the absolute allowance must be tiny for the
            // relative one to decide.
            EXPECT_NEAR(d, fd, 1e-6 * std::abs(fd) + 1e-300) << v << (simple ? " simple" : "");
        }
}

// Explicit zeros for e0 (spelt eo here) and cbd are kept, while values that are too low are
// raised: phi 0.05 to 0.1, ucrit 1000 to 1e5, pb 0 to 0.01, lambda -1 to 0. The NaN for ibb reads
// as 1e8.
TEST(EkvParams, CardReading) {
    const auto m = card("nmos", {{"vt0", 0.6}, {"eo", 0.0}, {"cbd", 0.0}, {"ekvint", 1.0}, {"phi", 0.05},
                                 {"ucrit", 1000.0}, {"pb", 0.0}, {"lambda", -1.0}, {"ibb", std::nan("")}});
    const Params p = Params::make(&m, 1.0);
    EXPECT_EQ(p.vto, 0.6);
    EXPECT_EQ(p.e0, 0.0);
    EXPECT_EQ(p.cbd, 0.0);
    EXPECT_TRUE(p.simple_interp);
    EXPECT_EQ(p.phi, 0.1);
    EXPECT_EQ(p.ucrit, 1e5);
    EXPECT_EQ(p.pb, 0.01);
    EXPECT_EQ(p.lambda, 0.0);
    EXPECT_EQ(p.ibb, 1e8);

    // vto wins when vt0 is given as well. Polarity -1 flips the sign of vto and tcv, so -0.5 reads
    // as 0.5 and 2e-3 as -2e-3.
    const auto both = card("pmos", {{"vto", -0.5}, {"vt0", 0.9}, {"tcv", 2e-3}, {"ekvint", 0.0}});
    const Params q = Params::make(&both, -1.0);
    EXPECT_EQ(q.vto, 0.5);
    EXPECT_EQ(q.tcv, -2e-3);
    EXPECT_FALSE(q.simple_interp);

    const Params d = Params::make(nullptr, 1.0);
    EXPECT_EQ(d.ucrit, 1e8);
    EXPECT_EQ(d.e0, 1e12);
    EXPECT_FALSE(d.tnom);
}

Dev device(std::map<std::string, double> c = {}, double pol = 1.0) {
    const auto m = card(pol > 0 ? "nmos" : "pmos", std::move(c));
    Dev d;
    d.p = Params::make(&m, pol);
    d.polarity = pol;
    d.w = 10e-6;
    d.l = 1e-6;
    d.set_temp(300.15, 300.15);
    return d;
}

TEST(EkvTemperature, NominalAndShifted) {
    Dev d = device();
    const double a = d.p.phi - 0.2;
    // A smooth floor, not a clamp: well above 0.2 phi_t tends to phi, well below it to 0.2, and vt
    // sets the width of the bend. Hence phi_t differs slightly from phi even at the nominal
    // temperature.
    EXPECT_NEAR(d.phi_t, 0.2 + 0.5 * (a + std::sqrt(a * a + d.vt * d.vt)), 1e-15);
    EXPECT_EQ(d.is_factor, 1.0);
    EXPECT_EQ(d.vto_t, d.p.vto);
    d.set_temp(350.15, 300.15);
    // 50 degrees above nominal vto drops by 0.05 to 0.45, and kp goes from 50e-6 to about 39.7e-6.
    EXPECT_NEAR(d.vto_t, 0.5 - 1e-3 * 50.0, 1e-12);
    EXPECT_NEAR(d.kp_t, 50e-6 * std::pow(350.15 / 300.15, -1.5), 1e-18);
    EXPECT_GT(d.is_factor, 100.0);
    EXPECT_LT(d.pb_t, 0.8);
    EXPECT_EQ(d.pbsw_t, d.pb_t);
    EXPECT_GT(d.capfactor_bottom, 1.0);
}

// In the argument order of intrinsic, which puts the source before the drain.
struct Bias {
    double vg, vs, vd;
};

TEST(EkvIntrinsic, DerivativesMatchDifferences) {
    const Bias table[] = {{1.5, 0.0, 2.0}, {1.5, 0.0, 0.05}, {0.3, 0.0, 1.0}, {-1.0, 0.2, 1.0},
                          {2.0, 0.5, 0.5}, {3.0, 1.0, 1.3}, {0.8, 0.0, 3.0}};
    for (const auto& card_ : {std::map<std::string, double>{{"iba", 2e8}, {"q0", 1e-4}},
                              std::map<std::string, double>{{"e0", 0.0}, {"theta", 0.1}, {"ekvint", 1.0}}}) {
        const Dev d = device(card_);
        for (const Bias& b : table) {
            const Intrinsic r = d.intrinsic(D3::var(b.vg, LG), D3::var(b.vs, LS), D3::var(b.vd, LD));
            // d[k] is compared with a step in v[k], which needs the lanes LG, LS and LD to be 0, 1
            // and 2.
            double v[3] = {b.vg, b.vs, b.vd};
            for (std::size_t k = 0; k < 3; ++k) {
                const double h = 1e-6;
                auto at = [&](double dv) {
                    double w[3] = {v[0], v[1], v[2]};
                    w[k] += dv;
                    return d.intrinsic(D3::cst(w[0]), D3::cst(w[1]), D3::cst(w[2]));
                };
                const Intrinsic p = at(h), m = at(-h);
                const double fd_id = (p.id.v - m.id.v) / (2 * h), fd_ib = (p.iib.v - m.iib.v) / (2 * h);
                EXPECT_NEAR(r.id.d[k], fd_id, 1e-5 * std::abs(fd_id) + 1e-15)
                    << b.vg << " " << b.vs << " " << b.vd << " lane " << k;
                EXPECT_NEAR(r.iib.d[k], fd_ib, 1e-5 * std::abs(fd_ib) + 1e-18)
                    << b.vg << " " << b.vs << " " << b.vd << " lane " << k;
            }
        }
    }
}

TEST(EkvIntrinsic, ChannelRegions) {
    const Dev d = device();
    auto at = [&](double vg, double vs, double vd) {
        return d.intrinsic(D3::var(vg, LG), D3::var(vs, LS), D3::var(vd, LD));
    };
    // No drain-source voltage, no current; the two sides share the gate.
    const Intrinsic zero = at(1.5, 0.3, 0.3);
    EXPECT_EQ(zero.id.v, 0.0);
    EXPECT_NEAR(zero.cgd, zero.cgs, 1e-12 * zero.cgs);
    // Saturation: the gate couples to the source, hardly to the drain.
    const Intrinsic sat = at(1.5, 0.0, 3.0);
    EXPECT_GT(sat.id.v, 0.0);
    EXPECT_GT(sat.cgs, 10.0 * sat.cgd);
    EXPECT_GT(sat.id.d[LG], 0.0);
    // Accumulation: finite, positive current, the gate sees the bulk.
    const Intrinsic acc = at(-3.0, 0.0, 1.0);
    EXPECT_TRUE(std::isfinite(acc.id.v));
    EXPECT_GT(acc.id.v, 0.0);
    EXPECT_LT(acc.id.v, 1e-9);
    EXPECT_GT(acc.cgb, 10.0 * (acc.cgs + acc.cgd));
    // No impact ionisation without iba.
    EXPECT_EQ(sat.iib.v, 0.0);
}

TEST(EkvJunction, CurrentsAndCharges) {
    Dev d = device({{"cj", 1e-4}, {"cjsw", 1e-10}, {"mj", 0.5}, {"mjsw", 0.33}});
    const Junction rev = d.junction(-1.0, 1e-14, 1e-12);
    // In reverse the junction is a plain conductance, so at -1 V the current is just -g, here
    // about -1.39e-12.
    EXPECT_NEAR(rev.g, 1e-14 / d.vt + 1e-12, 1e-24);
    EXPECT_NEAR(rev.i, -rev.g, 1e-24);
    const Junction fwd = d.junction(0.6, 1e-14, 0.0);
    EXPECT_NEAR(fwd.i, 1e-14 * std::expm1(0.6 / d.vt), 1e-12 * fwd.i);

    EXPECT_EQ(d.jcharge(0.3, 0.0, 0.0).c, 0.0);
    // Sidewall alone uses its own exponent; at 0 V the capacitance is C0.
    EXPECT_NEAR(d.jcharge(0.0, 0.0, 2e-15).c, 2e-15, 1e-30);
    // -0.8 V is one pb_t in reverse, so the base 1 + 0.8/0.8 is 2.
    EXPECT_NEAR(d.jcharge(-0.8, 0.0, 2e-15).c, 2e-15 * std::pow(2.0, -0.33), 1e-27);
    // The two forms meet at fc*pb; capacitance is the charge's slope.
    const double vf = d.p.fc * d.pb_t;
    const JCharge below = d.jcharge(vf - 1e-9, 1e-12, 2e-15), at = d.jcharge(vf, 1e-12, 2e-15);
    EXPECT_NEAR(below.q, at.q, 1e-20);
    EXPECT_NEAR(below.c, at.c, 1e-20);
    for (double v : {-2.0, 0.1, 0.7}) {
        const double h = 1e-7;
        const double fd = (d.jcharge(v + h, 1e-12, 2e-15).q - d.jcharge(v - h, 1e-12, 2e-15).q) / (2 * h);
        EXPECT_NEAR(d.jcharge(v, 1e-12, 2e-15).c, fd, 1e-6 * fd) << v;
    }
    // Saturation currents from js only when both areas are positive.
    d.p.js = 1e-3;
    d.ad = 1e-10;
    d.as = 2e-10;
    // js times area, drain first: 1e-3 * 1e-10 = 1e-13. Once one area is 0 both sides fall back to
    // 1e-14, the drain included.
    EXPECT_EQ(d.sat_currents(), std::make_pair(1e-13, 2e-13));
    d.as = 0.0;
    EXPECT_EQ(d.sat_currents(), std::make_pair(1e-14, 1e-14));
}

}  // namespace
