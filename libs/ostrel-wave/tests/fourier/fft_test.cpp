/*
 * Spectra are checked from the bare transform up to the printed harmonic report. The transforms
 * are held against a direct sum, the windows against values worked out by hand, and the resampled
 * view and the Fourier analysis against sines of known frequency and amplitude. Most inputs come
 * from two small helpers that build an even time axis and a sampled sine. Unusable or oversized
 * requests are expected to give empty or bounded results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "../../src/fourier/transform.hpp"
#include "ostrel_wave/fft.hpp"

namespace {

using namespace ostrel_wave::fft;
using Cx = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Reference result straight from the definition, in n * n steps, so it suits only short lengths.
std::vector<Cx> naive_dft(const std::vector<Cx>& x) {
    const std::size_t n = x.size();
    std::vector<Cx> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) {
            // Taking k * j modulo n is exact in integers and leaves the sum unchanged, because the
            // factor repeats every n steps. It keeps the angle within one turn, where cos and sin
            // lose less accuracy.
            double angle = -2.0 * kPi * static_cast<double>((k * j) % n) / static_cast<double>(n);
            out[k] += x[j] * Cx(std::cos(angle), std::sin(angle));
        }
    return out;
}

// Lengths with only small factors go straight to KissFFT; 97, 134 (2*67)
// and 1009 take the chirp path.
TEST(Transform, MatchesDirectSumForAnyLength) {
    for (std::size_t n : {1u, 2u, 3u, 7u, 16u, 60u, 97u, 134u, 1000u, 1009u}) {
        std::vector<Cx> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = Cx(std::sin(0.37 * i) + 0.1 * i, std::cos(1.3 * i));
        auto got = fft(x);
        auto want = naive_dft(x);
        ASSERT_EQ(got.size(), n);
        // Rounding errors add up over the n terms, so the tolerance grows with the length.
        for (std::size_t k = 0; k < n; ++k) EXPECT_LT(std::abs(got[k] - want[k]), 1e-9 * n) << n << " " << k;
        auto back = ifft(got);
        for (std::size_t k = 0; k < n; ++k) EXPECT_LT(std::abs(back[k] - x[k]), 1e-11 * n) << n << " " << k;
    }
    EXPECT_TRUE(fft(std::vector<Cx>{}).empty());
    EXPECT_TRUE(ifft(std::vector<Cx>{}).empty());
}

TEST(Transform, RealBinsMatchTheComplexTransform) {
    // Even and odd lengths are both covered; n / 2 + 1 gives 2 bins for 3 samples and 3 bins for
    // 4. The length 194 is twice the prime 97.
    for (std::size_t n : {2u, 3u, 4u, 10u, 64u, 97u, 194u, 1000u}) {
        std::vector<double> x(n);
        std::vector<Cx> c(n);
        // The same value goes into both inputs, so the complex transform sees an imaginary part of
        // zero.
        for (std::size_t i = 0; i < n; ++i) c[i] = x[i] = std::sin(0.37 * i) + 0.01 * i * i;
        auto bins = ostrel_wave::fft::detail::real_fft_bins(x);
        auto all = fft(c);
        ASSERT_EQ(bins.size(), n / 2 + 1);
        for (std::size_t k = 0; k < bins.size(); ++k) EXPECT_LT(std::abs(bins[k] - all[k]), 1e-9 * n) << n << " " << k;
    }
}

TEST(Window, IdentifiersAndParameters) {
    EXPECT_EQ(windows().size(), 22u);
    for (const WindowInfo& info : windows()) {
        auto w = Window::from_id(info.id);
        ASSERT_TRUE(w) << info.id;
        EXPECT_EQ(w->id(), info.id);
        // A window of length 1 is the single value 1, whatever its shape.
        EXPECT_EQ(w->coefficients(1), std::vector<double>{1.0}) << info.id;
        EXPECT_TRUE(w->coefficients(0).empty());
    }
    // Identifiers match exactly, including case.
    EXPECT_FALSE(Window::from_id("Hann"));
    EXPECT_FALSE(Window::from_id("hann2"));
    EXPECT_EQ(Window::from_id("kaiser")->param, 8.0);
    EXPECT_EQ(Window::from_id("kaiser", 12.0)->param, 12.0);
    // Hann takes no parameter, so a given one is dropped and the two windows compare equal.
    EXPECT_EQ(*Window::from_id("hann", 12.0), *Window::from_id("hann"));
}

TEST(Window, Coefficients) {
    auto hann = Window::from_id("hann")->coefficients(4);
    ASSERT_EQ(hann.size(), 4u);
    // The window is periodic: 0.5 - 0.5 * cos(2 * pi * i / 4) peaks at i = 2, and the closing zero
    // would be at i = 4. A symmetric window would divide by 3 instead.
    const double want[] = {0.0, 0.5, 1.0, 0.5};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(hann[i], want[i], 1e-15);

    auto bartlett = Window::from_id("bartlett")->coefficients(4);
    EXPECT_EQ(bartlett, (std::vector<double>{0.0, 0.5, 1.0, 0.5}));
    auto welch = Window::from_id("welch")->coefficients(4);
    // This is 1 - a * a with a = (i - 2) / 2, so a = -0.5 gives 0.75.
    EXPECT_EQ(welch, (std::vector<double>{0.0, 0.75, 1.0, 0.75}));
    // Kaiser is 1 at the centre and I0(0)/I0(beta) at a = -1.
    auto kaiser = Window::from_id("kaiser")->coefficients(4);
    EXPECT_DOUBLE_EQ(kaiser[2], 1.0);
    EXPECT_NEAR(kaiser[0], 1.0 / std::cyl_bessel_i(0.0, 8.0), 1e-15);
    EXPECT_EQ(Window::from_id("tukey", 0.0)->coefficients(5), std::vector<double>(5, 1.0));
    // A NaN parameter acts like 0 here and leaves the window flat.
    EXPECT_EQ(Window::from_id("tukey", std::nan(""))->coefficients(5), std::vector<double>(5, 1.0));
    auto gauss = Window::from_id("gaussian", std::nan(""))->coefficients(4);
    EXPECT_DOUBLE_EQ(gauss[2], 1.0);
    // With a NaN parameter the Gaussian shrinks to a spike: 1 at the centre and exactly 0 beside
    // it.
    EXPECT_EQ(gauss[1], 0.0);

    for (std::size_t n : {2u, 7u, 64u, 101u}) {
        auto dc = Window::from_id("dolph-chebyshev")->coefficients(n);
        ASSERT_EQ(dc.size(), n);
        EXPECT_EQ(*std::max_element(dc.begin(), dc.end()), 1.0) << n;
        // Unlike the periodic windows above, this one mirrors about (n - 1) / 2, so the first and
        // last values match.
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(dc[i], dc[n - 1 - i], 1e-9) << n << " " << i;
    }
}

std::vector<double> linspace_axis(std::size_t n, double dt) {
    std::vector<double> t(n);
    // Multiplying the index avoids the rounding drift of repeated addition.
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * dt;
    return t;
}

TEST(FftView, EmptyForUnusableOptions) {
    auto t = linspace_axis(10, 0.1);
    std::vector<double> y(10, 1.0);
    FftOptions o;
    o.t0 = 0.0;
    o.t1 = 1.0;
    // The options are spoilt one at a time: first a single point, then a range that ends where it
    // starts, then no samples at all.
    o.n = 1;
    EXPECT_TRUE(fft_view(t, y, o).freq.empty());
    o.n = 8;
    o.t1 = 0.0;
    EXPECT_TRUE(fft_view(t, y, o).re.empty());
    o.t1 = 1.0;
    EXPECT_TRUE(fft_view({}, {}, o).im.empty());
}

TEST(FftView, SineOnABinShowsItsRmsValue) {
    const std::size_t n = 64;
    const double amp = 3.0, offset = 0.75;
    // 4097 points at 1/4096 s include both 0 and 1 s. One second of data puts the bins 1 Hz apart,
    // so 5 Hz falls exactly on bin 5.
    auto t = linspace_axis(4097, 1.0 / 4096.0);
    std::vector<double> y(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) y[i] = offset + amp * std::sin(2 * kPi * 5.0 * t[i]);
    FftOptions o;
    o.t0 = 0.0;
    o.t1 = 1.0;
    o.n = n;
    o.remove_dc = true;
    FftView v = fft_view(t, y, o);
    ASSERT_EQ(v.freq.size(), n / 2 + 1);
    EXPECT_DOUBLE_EQ(v.freq[5], 5.0);
    // A peak of 3 shows as 3 / sqrt(2), about 2.121. Bin 0 carries the plain mean without that
    // factor.
    EXPECT_NEAR(std::hypot(v.re[5], v.im[5]), amp / std::sqrt(2.0), 1e-3);
    // The mean is reported even when remove_dc is set.
    EXPECT_NEAR(v.re[0], offset, 1e-9);
    EXPECT_EQ(v.im[0], 0.0);
    EXPECT_NEAR(std::hypot(v.re[7], v.im[7]), 0.0, 1e-3);

    o.remove_dc = false;
    v = fft_view(t, y, o);
    EXPECT_NEAR(v.re[0], offset, 1e-9);

    // The Nyquist bin of an even length is not scaled by sqrt(2).
    std::vector<double> alt(n);
    auto grid = linspace_axis(n, 1.0 / n);
    // Alternating signs are the fastest signal 64 points can hold, so all of it lands in bin 32,
    // where the RMS value of a +1/-1 sequence is 1.
    for (std::size_t i = 0; i < n; ++i) alt[i] = (i % 2 == 0) ? 1.0 : -1.0;
    v = fft_view(grid, alt, o);
    EXPECT_NEAR(v.re[n / 2], 1.0, 1e-12);
}

TEST(FftView, NonFiniteSamplesAreLeftOut) {
    auto t = linspace_axis(4097, 1.0 / 4096.0);
    std::vector<double> y(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) y[i] = std::sin(2 * kPi * 5.0 * t[i]);
    FftOptions o;
    o.t0 = 0.0;
    o.t1 = 1.0;
    o.n = 64;
    const FftView clean = fft_view(t, y, o);
    // A single NaN or infinity reaching the transform would spread through the sums into the bins.
    // Faults in the time axis count as well as those in the values.
    y[1000] = std::nan("");
    y[2000] = std::numeric_limits<double>::infinity();
    t[3000] = std::nan("");
    const FftView holed = fft_view(t, y, o);
    ASSERT_EQ(holed.freq.size(), clean.freq.size());
    for (std::size_t j = 0; j < clean.re.size(); ++j) {
        ASSERT_TRUE(std::isfinite(holed.re[j]) && std::isfinite(holed.im[j])) << j;
        // Magnitudes are compared with some slack, because the gaps are bridged from neighbouring
        // samples.
        EXPECT_NEAR(std::hypot(holed.re[j], holed.im[j]), std::hypot(clean.re[j], clean.im[j]), 1e-3) << j;
    }
    // Nothing finite at all: nothing to transform.
    std::fill(y.begin(), y.end(), std::nan(""));
    EXPECT_TRUE(fft_view(t, y, o).freq.empty());
}

TEST(FftView, SmoothingKeepsEndsAndAveragesInside) {
    std::vector<double> t{0, 1, 2, 3};
    std::vector<double> y{0, 4, 0, 0};
    FftOptions o;
    o.t0 = 0.0;
    // The range ends one step past the last sample, so four points fall on the times 0, 1, 2 and
    // 3.
    o.t1 = 4.0;
    o.n = 4;
    o.smooth = 1;
    o.remove_dc = false;
    // Smoothed samples 0, 2, 1, 0: mean 0.75 lands in bin 0.
    EXPECT_NEAR(fft_view(t, y, o).re[0], 0.75, 1e-12);
}

std::pair<std::vector<double>, std::vector<double>> sine_run(double freq, double stop, std::size_t points,
                                                             double amp = 1.0) {
    // One point more than the number of intervals puts the last sample on stop.
    auto t = linspace_axis(points + 1, stop / static_cast<double>(points));
    std::vector<double> y(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) y[i] = amp * std::sin(2 * kPi * freq * t[i]);
    return {t, y};
}

TEST(Fourier, UnitSineAtTheFundamental) {
    // Three full periods of 1 kHz, sampled 10000 times per period.
    auto [t, y] = sine_run(1000.0, 3e-3, 30000);
    auto f = fourier_from(t, y, "V(out)", 1000.0, 9, std::nullopt, 0.0);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->whole_run);
    ASSERT_EQ(f->harmonics.size(), 9u);
    EXPECT_NEAR(f->harmonics[0].first, 1.0, 1e-6);
    // The phase is counted so that a sine has 90 degrees; the normalized phase in the log is
    // relative to the fundamental, hence 0 there.
    EXPECT_NEAR(f->harmonics[0].second, 90.0, 1e-3);
    EXPECT_NEAR(f->dc, 0.0, 1e-6);
    EXPECT_LT(f->partial_thd, 1e-3);
    EXPECT_LT(f->total_thd, 1e-2);
    const std::string body = f->log_body();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(body.rfind("N-Period=1\nDC component:", 0), 0u) << body;
    EXPECT_NE(body.find("\n    1   \t 1.000e+03\t 1.000e+00\t 1.000e+00\t   90.00\u00b0\t    0.00\u00b0\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("Harmonic\tFrequency\t Fourier \tNormalized\t Phase  \tNormalized\n"
                        " Number \t  [Hz]   \tComponent\t Component\t[degree]\tPhase [deg]\n"),
              std::string::npos);
}

TEST(Fourier, ReportOverTheRunsOfADataset) {
    auto [t, y] = sine_run(1000.0, 3e-3, 3000);
    ostrel_wave::Dataset ds;
    ds.variables = {{"time", ostrel_wave::VarKind::Time}, {"V(out)", ostrel_wave::VarKind::Voltage}};
    ostrel_wave::Run run;
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{{t, y}});
    ds.runs.push_back(run);
    const std::string body = fourier_from(t, y, "V(out)", 1000.0, 3, std::nullopt, 0.0)->log_body();
    // The signal is found in any case, but the heading uses the spelling stored in the dataset.
    EXPECT_EQ(fourier_report(ds, "v(out)", 1000.0, 3, std::nullopt, 0.0), "Fourier components of V(out)\n" + body);
    ds.runs.push_back(run);
    // Step headings appear as soon as there is a second run, even though these runs have no
    // parameters.
    EXPECT_EQ(fourier_report(ds, "V(out)", 1000.0, 3, std::nullopt, 0.0),
              "Fourier components of V(out)\nstep 1\n" + body + "step 2\n" + body);
    EXPECT_EQ(fourier_report(ds, "V(nope)", 1000.0, 3, std::nullopt, 0.0), "");
}

TEST(Fourier, PeriodsAndCoverage) {
    auto [t, y] = sine_run(1000.0, 3e-3, 3000);
    // A period count of -1 asks for the whole run; the count found is logged with two decimals,
    // while a requested 2.5 is logged as given.
    auto whole = fourier_from(t, y, "V(out)", 1000.0, 3, -1.0, 0.0);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->whole_run);
    EXPECT_EQ(whole->log_body().rfind("N-Period=3.00\n", 0), 0u);

    // Six periods asked of a three-period run: the run is covered from its
    // first sample and the magnitude is scaled by the covered half.
    auto more = fourier_from(t, y, "V(out)", 1000.0, 1, 6.0, 0.0);
    ASSERT_TRUE(more);
    EXPECT_NEAR(more->harmonics[0].first, 0.5, 1e-3);
    const std::string body = more->log_body();
    // With only the fundamental computed there are no overtones to add up, so the partial
    // distortion is zero.
    EXPECT_NE(body.find("Partial Harmonic Distortion: 0.000000%\n"), std::string::npos) << body;
    EXPECT_EQ(body.substr(body.size() - 3), "%\n\n");

    auto half = fourier_from(t, y, "V(out)", 1000.0, 1, 2.5, 0.0);
    EXPECT_EQ(half->log_body().rfind("N-Period=2.5\n", 0), 0u);
}

TEST(Fourier, DistortionOfASquareishWave) {
    // sin + 0.1 sin(3x): partial distortion 10 %.
    auto t = linspace_axis(20001, 1e-3 / 20000);
    std::vector<double> y(t.size());
    for (std::size_t i = 0; i < t.size(); ++i)
        y[i] = std::sin(2 * kPi * 1000 * t[i]) + 0.1 * std::sin(2 * kPi * 3000 * t[i]);
    auto f = fourier_from(t, y, "V(x)", 1000.0, 5, std::nullopt, 0.0);
    ASSERT_TRUE(f);
    // Index 0 is the fundamental, so index 2 is the third harmonic at 3 kHz.
    EXPECT_NEAR(f->harmonics[2].first, 0.1, 1e-5);
    // 100 * 0.1 / 1 gives 10 percent; the other harmonics are near zero.
    EXPECT_NEAR(f->partial_thd, 10.0, 1e-3);
    EXPECT_NEAR(f->total_thd, 10.0, 1e-2);
}

TEST(Fourier, NothingForUnusableInput) {
    std::vector<double> one{0.0}, v{1.0};
    // One sample spans no time, so there is no period to analyse.
    EXPECT_FALSE(fourier_from(one, v, "V(a)", 1000.0, 9, std::nullopt, 0.0));
    std::vector<double> t{0.0, 1.0}, y{0.0, 1.0};
    EXPECT_FALSE(fourier_from(t, y, "V(a)", 0.0, 9, std::nullopt, 0.0));
    EXPECT_FALSE(fourier_from(t, y, "V(a)", -5.0, 9, std::nullopt, 0.0));
    // Comparisons with NaN are false, so a test for zero or below does not catch it.
    EXPECT_FALSE(fourier_from(t, y, "V(a)", std::nan(""), 9, std::nullopt, 0.0));
}

// Absurd requests stay bounded: harmonics beyond half the samples and
// samples beyond the cap are not computed.
TEST(Fourier, HugeRequestsAreBounded) {
    std::vector<double> t{0.0, 1e-3}, y{0.0, 1.0};
    // The count is the largest 32-bit unsigned value; 2048 harmonics are what remains.
    auto f = fourier_from(t, y, "V(a)", 1000.0, 4294967295u, std::nullopt, 0.0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->harmonics.size(), 2048u);
    // 1e200 periods is far beyond any integer type, so the number of samples must be limited
    // before it is used as a count.
    auto g = fourier_from(t, y, "V(a)", 1000.0, 2, 1e200, 0.0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->harmonics.size(), 2u);
}

}  // namespace
