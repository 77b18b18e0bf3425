// State-space realisation of rational transfer functions, and the sampled
// step response with its convolution for the others.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>

#include "laplace/realize.hpp"
#include "ostrel_expr/parser.hpp"

namespace {

using namespace ostrel_sim::devices::laplace;
using ostrel_expr::Expr;

Expr parse(std::string_view text) {
    auto e = ostrel_expr::parser::parse(text, true, ostrel_expr::ProfileKind::Laplace);
    EXPECT_TRUE(e) << text;
    return e ? *e : Expr::num(0);
}

Realization real(std::string_view text) {
    auto r = rational(parse(text));
    EXPECT_TRUE(r) << text;
    auto ss = realize(r ? *r : Rational{});
    EXPECT_TRUE(ss) << text << ": " << (ss ? "" : ss.error());
    return ss ? *ss : Realization{};
}

TEST(LaplaceRealize, CanonicalFormsScaledInFrequency) {
    const struct {
        const char* text;
        std::vector<double> a, c;
        double w0, d;
    } cases[] = {
        {"1/(1+s)", {1}, {1}, 1, 0},
        {"s/(1+s)", {1}, {-1}, 1, 1},
        {"5", {}, {}, 1, 5},
        {"1/(s^2+1e12)", {1, 0}, {1e-12, 0}, 1e6, 0},
        {"1/s", {0}, {1}, 1, 0},
        {"1/(1+s*1m)", {1}, {1}, 1000, 0},
        {"(2+s)/(4+2*s)", {1}, {0}, 2, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Realization r = real(c.text);
        ASSERT_EQ(r.ss.a.size(), c.a.size());
        for (std::size_t i = 0; i < c.a.size(); ++i) {
            EXPECT_NEAR(r.ss.a[i], c.a[i], 1e-15 * (1 + std::fabs(c.a[i])));
            EXPECT_NEAR(r.ss.c[i], c.c[i], 1e-15 * (1 + std::fabs(c.c[i])));
        }
        EXPECT_DOUBLE_EQ(r.ss.w0, c.w0);
        EXPECT_DOUBLE_EQ(r.ss.d, c.d);
    }
    EXPECT_DOUBLE_EQ(real("exp(-s*1u)").delay, 1e-6);
}

// H(s) as a realisation stands for it.
Cx realised(const Realization& r, Cx s) {
    const StateSpace& ss = r.ss;
    const Cx p = s / ss.w0;
    Cx num = 0, den = std::pow(p, static_cast<int>(ss.a.size()));
    for (std::size_t i = 0; i < ss.a.size(); ++i) {
        num += ss.c[i] * std::pow(p, static_cast<int>(i));
        den += ss.a[i] * std::pow(p, static_cast<int>(i));
    }
    Cx h = ss.d + (ss.a.empty() ? Cx(0) : num / den);
    for (std::size_t k = 0; k < r.deriv.e.size(); ++k)
        h += r.deriv.e[k] * std::pow(s / r.deriv.w, static_cast<int>(k + 1));
    return h * std::exp(-s * r.delay);
}

// An improper transfer function is split into a proper part and a chain of
// derivatives of the input, scaled like the state space.
TEST(LaplaceRealize, ImproperPartsBecomeDerivatives) {
    const struct {
        const char* text;
        std::size_t order;
        std::vector<double> e;
        double w, d;
    } cases[] = {
        {"s+0", 0, {1}, 1, 0},
        {"s^2/(1+s)", 1, {1}, 1, -1},
        {"(s+1e6)*1u", 0, {1}, 1e6, 1},
        {"exp(-s*1u)*(1+s*1m)^3/(1+s*1m)", 1, {2, 1}, 1000, 1},
        {"(1+s)/(2+s)", 1, {}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Expr x = parse(c.text);
        auto made = realize_exact(*rational(x));
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made->ss.a.size(), c.order);
        ASSERT_EQ(made->deriv.e.size(), c.e.size());
        for (std::size_t k = 0; k < c.e.size(); ++k)
            EXPECT_NEAR(made->deriv.e[k], c.e[k], 1e-12 * std::fabs(c.e[k]));
        EXPECT_DOUBLE_EQ(made->deriv.w, c.w);
        EXPECT_NEAR(made->ss.d, c.d, 1e-12);
        for (Cx s : {Cx(0, 1), Cx(0, 1e3), Cx(-2, 5e5), Cx(3e3, -1)}) {
            const Cx want = *eval_c(x, s);
            EXPECT_NEAR(std::abs(realised(*made, s) - want), 0.0, 1e-9 * std::abs(want)) << s;
        }
    }
    // Too many derivatives, or nothing to divide by: refused as before.
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"s^5", "improper Laplace transfer function (numerator degree > denominator)"},
        {"s^2/(s-s)", "zero Laplace denominator"},
        {"1/(s-s)", "zero Laplace denominator"},
    };
    for (const auto& c : refused) {
        auto made = realize_exact(*rational(parse(c.text)));
        ASSERT_FALSE(made) << c.text;
        EXPECT_EQ(made.error(), c.error);
    }
}

TEST(LaplaceRealize, RefusesImproperAndZeroDenominators) {
    auto improper = realize(*rational(parse("s^2/(1+s)")));
    ASSERT_FALSE(improper);
    EXPECT_EQ(improper.error(),
              "improper Laplace transfer function (numerator degree > denominator)");
    auto zero = realize(*rational(parse("1/(s-s)")));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), "zero Laplace denominator");
}

// The sampled step response of a first-order low pass follows 1 - e^(-t/tau).
TEST(LaplaceFir, StepResponseOfALowPass) {
    const double tau = 1e-3;
    const Fir f = Fir::build(parse("1/(1+s*1m)"), 20e-3, 20e-3 / 1024);
    EXPECT_EQ(f.step.size(), Fir::TAPS);
    EXPECT_DOUBLE_EQ(f.dc, 1.0);
    EXPECT_DOUBLE_EQ(f.dinf, 0.0);
    for (double t : {0.2e-3, 1e-3, 3e-3, 10e-3}) {
        const auto k = static_cast<std::size_t>(t / f.dt);
        EXPECT_NEAR(f.step[k], 1.0 - std::exp(-static_cast<double>(k) * f.dt / tau), 2e-3) << t;
    }
    // Ramp response: t - tau (1 - e^(-t/tau)).
    const double t = 5e-3;
    EXPECT_NEAR(f.ramp_at(t), t - tau * (1.0 - std::exp(-t / tau)), 1e-3 * t);
    // Beyond the table the ramp goes on straight with the final step value.
    const double end = f.span();
    EXPECT_NEAR(f.ramp_at(end + 1.0) - f.ramp_at(end), f.step.back(), 1e-9);
    EXPECT_EQ(f.ramp_at(-1.0), 0.0);
}

// A high pass settles at 1 at high frequency: that part goes to dinf.
TEST(LaplaceFir, HighFrequencyGainAndConvolution) {
    const double tau = 1e-3;
    Fir f = Fir::build(parse("s*1m/(1+s*1m)"), 20e-3, 0);
    EXPECT_DOUBLE_EQ(f.dinf, 1.0);
    // H(0) is 0: the DC gain is read just above 0 Hz instead.
    EXPECT_NEAR(f.dc, 0.0, 1e-6);
    // Input 0 until t = 0, then a ramp of slope 1000/s, sampled at 0.1 ms.
    f.u0 = 0.0;
    f.hist = {{0.0, 0.0}};
    for (int k = 1; k <= 30; ++k) f.record(k * 1e-4, k * 1e-1);
    const double t = 3.05e-3;
    const auto [p, n] = f.eval(t);
    const double y = p * (t * 1000.0) + n;
    // High pass of a ramp a·t: a·tau·(1 - e^(-t/tau)).
    EXPECT_NEAR(y, 1000.0 * tau * (1.0 - std::exp(-t / tau)), 2e-3);
    // The same time and history length come from the cache.
    f.step.assign(f.step.size(), 0.0);
    EXPECT_EQ(f.eval(t), std::make_pair(p, n));
}

// What lies beyond the span is dropped, and old pieces merge keeping their
// area: the output stays that of the whole history, also for an input far
// faster than the pieces merged (a square wave of 20 µs against a response
// that still falls after 10 ms), and the list stays short.
TEST(LaplaceFir, PruningAndMergingKeepTheOutput) {
    Fir f = Fir::build(parse("1/sqrt(1+s*1m)"), 10e-3, 0);
    Fir g = f;
    f.hist = g.hist = {{0.0, 0.5}};
    f.u0 = g.u0 = 0.5;
    double t = 0;
    double worst = 0, scale = 0;
    for (int k = 1; k <= 40000; ++k) {
        t = k * 0.5e-6;
        const double u = (k / 20) % 2 ? 1.0 : -1.0;
        f.record(t, u);
        g.hist.push_back({t, u});
        if (k % 1000 == 0) {
            const auto a = f.convolve(t + 2.5e-7);
            const auto b = g.convolve(t + 2.5e-7);
            EXPECT_DOUBLE_EQ(a.first, b.first);
            worst = std::max(worst, std::fabs(a.second - b.second));
            scale = std::max(scale, std::fabs(b.first * u + b.second));
        }
    }
    EXPECT_LT(worst, 2e-4 * scale);
    EXPECT_LT(f.hist.size(), 1500u);
    EXPECT_EQ(f.hist.front(), (Fir::Knot{0.0, 0.5}));
    EXPECT_EQ(f.hist.back(), (Fir::Knot{t, g.hist.back().u}));
}

// Points a picosecond apart over a long run: the list stays bounded.
TEST(LaplaceFir, HistoryStaysBounded) {
    Fir f = Fir::build(parse("sqrt(s)"), 1.0, 0);
    f.hist = {{0.0, 0.0}};
    for (std::size_t k = 1; k <= 200000; ++k) f.record(static_cast<double>(k) * 1e-12, 1.0);
    EXPECT_LE(f.hist.size(), 2000u);
    EXPECT_EQ(f.hist.front(), (Fir::Knot{0.0, 0.0}));
}

TEST(LaplaceFir, CancellationCutsTheLongLoopsShort) {
    std::atomic<bool> stop{true};
    // Stops early, but with tables of full length.
    EXPECT_EQ(Fir::build(parse("sqrt(s)"), 1.0, 0, &stop).step.size(), Fir::TAPS);
    Fir f = Fir::build(parse("sqrt(s)"), 1.0, 0);
    f.hist = {{0.0, 0.0}};
    for (int k = 1; k <= 20000; ++k) f.hist.push_back({k * 1e-5, std::sin(k * 1e-3)});
    const auto whole = f.convolve(0.2);
    f.cancel = &stop;
    const auto cut = f.convolve(0.2);
    EXPECT_EQ(cut.first, whole.first);
    EXPECT_NE(cut.second, whole.second);
}

TEST(LaplaceWindow, SettleWindowAndResolution) {
    const double tstop = 1e-3;
    // 100 µs of delay, then (1 + t/tau)·e^(-t/tau) falls below 1e-6 after
    // 16.7 tau; the window is twice that.
    const Fir trial = Fir::build(parse("exp(-s*100u)/(1+s*10u)^2"), 4 * tstop, 4 * tstop);
    EXPECT_NEAR(settle_window(trial, tstop), 2 * (100e-6 + 16.7 * 10e-6), 4e-6);
    // Nothing to settle: two samples of the trial.
    const Fir flat = Fir::build(parse("sqrt(4)"), 4 * tstop, 4 * tstop);
    EXPECT_DOUBLE_EQ(settle_window(flat, tstop), 2 * flat.dt);
    // Never settles within the trial: the upper bound.
    const Fir slow = Fir::build(parse("sqrt(s)"), 4 * tstop, 4 * tstop);
    EXPECT_DOUBLE_EQ(settle_window(slow, tstop), 4 * tstop);

    EXPECT_EQ(auto_nfft(parse("sqrt(4)"), 1e-3), 1024u);
    EXPECT_EQ(auto_nfft(parse("sqrt(s)"), 1e-3), Fir::BINS);
    // Down to 1e-3 of its peak deviation near 1.6 MHz: 2·1.6e6·1 ms points.
    EXPECT_EQ(auto_nfft(parse("(1+s*10u)^-1.5"), 1e-3), 4096u);
}

}  // namespace
