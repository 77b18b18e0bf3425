/*
 * Looks up window functions by id and computes their coefficients. One table ties each id to its
 * kind and default parameter; from_id searches it to build a Window, and id() indexes it for the
 * way back. coefficients evaluates a closed formula per sample, except for Dolph-Chebyshev, which
 * is designed as a spectrum and brought to the time domain with ifft. Most formulas are sampled at
 * i / n, so the end point that would repeat the first sample is left out.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "ostrel_wave/fft.hpp"

namespace ostrel_wave::fft {

namespace {

using K = Window::Kind;
constexpr double kPi = std::numbers::pi;

// id() indexes this table by the numeric value of the kind, so the rows must stay in the order of
// the enumerators. The third field is the default parameter; nullopt marks a window that takes
// none.
constexpr std::array<WindowInfo, 22> kWindows{{
    {"none", K::None, std::nullopt},
    {"bartlett", K::Bartlett, std::nullopt},
    {"bartlett-hann", K::BartlettHann, std::nullopt},
    {"blackman", K::Blackman, std::nullopt},
    {"blackman-harris", K::BlackmanHarris, std::nullopt},
    {"blackman-nuttall", K::BlackmanNuttall, std::nullopt},
    {"bohman", K::Bohman, std::nullopt},
    {"cosine", K::Cosine, std::nullopt},
    {"dolph-chebyshev", K::DolphChebyshev, 100.0},
    {"flat-top", K::FlatTop, std::nullopt},
    {"gaussian", K::Gaussian, 0.4},
    {"hamming", K::Hamming, std::nullopt},
    {"hann", K::Hann, std::nullopt},
    {"hann-poisson", K::HannPoisson, 2.0},
    {"kaiser", K::Kaiser, 8.0},
    {"lanczos", K::Lanczos, std::nullopt},
    {"mlt-sine", K::MltSine, std::nullopt},
    {"nuttall", K::Nuttall, std::nullopt},
    {"parzen", K::Parzen, std::nullopt},
    {"poisson", K::Poisson, 2.0},
    {"tukey", K::Tukey, 0.5},
    {"welch", K::Welch, std::nullopt},
}};

// Modified Bessel function of order 0 by its power series.
double bessel_i0(double x) {
    // Each term is the previous one times q / k^2. For x = 2, q is 1 and the terms run 1, 1, 0.25,
    // 0.0278, towards about 2.28.
    const double q = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 199; ++k) {
        term = term * q / (static_cast<double>(k) * k);
        sum += term;
        // Later terms are too small to change a double. If the argument is NaN this test never
        // holds and the loop bound ends the series.
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

// a0 - a1 cos(2 pi u) + a2 cos(4 pi u) - a3 cos(6 pi u) + a4 cos(8 pi u)
template <std::size_t N>
double cosine_sum(const std::array<double, N>& a, double u) {
    // With the Blackman terms 0.42, 0.5 and 0.08 the sum is 0 at u = 0, and 1 at u = 0.5, where
    // the alternating signs cancel those of the cosines.
    double v = 0.0;
    double sign = 1.0;
    for (std::size_t k = 0; k < N; ++k) {
        v += sign * a[k] * std::cos(2.0 * kPi * static_cast<double>(k) * u);
        sign = -sign;
    }
    return v;
}

// Samples a Chebyshev polynomial of degree n - 1 as the spectrum. Needs n of at least 2, because m
// is a divisor; coefficients handles shorter lengths itself.
std::vector<double> dolph_chebyshev(double atten_db, std::size_t n) {
    // Turns decibels into an amplitude ratio, so 100 dB gives 1e5. The sign is ignored, and the
    // floor of 1 dB keeps r above 1.
    const double r = std::pow(10.0, std::max(std::abs(atten_db), 1.0) / 20.0);
    const double m = static_cast<double>(n - 1);
    // Chosen so that the polynomial reaches r at x0, which is the value of bin 0.
    const double x0 = std::cosh(std::acosh(r) / m);
    const bool odd = ((n - 1) % 2) == 1;
    std::vector<std::complex<double>> spectrum(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double kd = static_cast<double>(k);
        const double x = x0 * std::cos(kPi * kd / static_cast<double>(n));
        double t;
        // The same polynomial in three ranges, since acos needs an argument within [-1, 1] and
        // acosh one of at least 1. Below -1 an odd degree flips the sign.
        if (std::abs(x) <= 1.0)
            t = std::cos(m * std::acos(x));
        else if (x > 1.0)
            t = std::cosh(m * std::acosh(x));
        else
            t = (odd ? -1.0 : 1.0) * std::cosh(m * std::acosh(-x));
        // A linear phase that delays the result by m / 2 samples and so centres it: for n = 5 the
        // peak is at index 2. It also makes bins k and n - k conjugate, so the imaginary part
        // after ifft is only rounding error.
        const double angle = -kPi * m * kd / static_cast<double>(n);
        spectrum[k] = t * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    auto time = ifft(spectrum);
    std::vector<double> w(n);
    double largest = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = time[i].real();
        largest = std::max(largest, w[i]);
    }
    // Scales the peak to 1.
    for (double& v : w) v /= largest;
    return w;
}

}  // namespace

std::span<const WindowInfo> windows() { return kWindows; }

// The id must match exactly, including case. A param given for a window without a default is
// ignored.
std::optional<Window> Window::from_id(std::string_view id, std::optional<double> param) {
    for (const WindowInfo& info : kWindows)
        if (info.id == id) {
            Window w;
            w.kind = info.kind;
            if (info.default_param) w.param = param.value_or(*info.default_param);
            return w;
        }
    return std::nullopt;
}

std::string_view Window::id() const { return kWindows[static_cast<std::size_t>(kind)].id; }

std::vector<double> Window::coefficients(std::size_t n) const {
    if (n == 0) return {};
    if (n == 1) return {1.0};
    if (kind == K::DolphChebyshev) return dolph_chebyshev(param, n);
    std::vector<double> w(n);
    const double nd = static_cast<double>(n);
    // The Kaiser denominator is the same for each sample, so it is computed once.
    const double i0_beta = kind == K::Kaiser ? bessel_i0(param) : 1.0;
    // The floor keeps the centre of a Gaussian at 0 / sigma = 0 when the parameter is zero,
    // instead of 0 / 0.
    const double sigma = (param > 1e-6) ? param : 1e-6;  // NaN fails the test too
    double alpha = param;
    if (kind == K::Tukey && !std::isnan(alpha)) alpha = std::clamp(alpha, 0.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        // For n = 8, u runs from 0 to 0.875 and the centre, a = 0, falls on i = 4. a runs from -1
        // to just below 1, and c is the distance from the centre.
        const double u = static_cast<double>(i) / nd;
        const double a = 2.0 * u - 1.0;
        const double c = std::abs(a);
        double v = 1.0;
        switch (kind) {
            case K::None: v = 1.0; break;
            case K::Hann: v = 0.5 - 0.5 * std::cos(2.0 * kPi * u); break;
            case K::Hamming: v = 0.54 - 0.46 * std::cos(2.0 * kPi * u); break;
            case K::Blackman: v = cosine_sum(std::array{0.42, 0.5, 0.08}, u); break;
            case K::BlackmanHarris: v = cosine_sum(std::array{0.35875, 0.48829, 0.14128, 0.01168}, u); break;
            case K::FlatTop:
                // Starts at about -0.0004, so coefficients of this window can be negative.
                v = cosine_sum(std::array{0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}, u);
                break;
            case K::Bartlett: v = 1.0 - c; break;
            case K::Kaiser: v = bessel_i0(param * std::sqrt(std::max(1.0 - a * a, 0.0))) / i0_beta; break;
            case K::BartlettHann: v = 0.62 - 0.48 * std::abs(u - 0.5) - 0.38 * std::cos(2.0 * kPi * u); break;
            case K::BlackmanNuttall:
                v = cosine_sum(std::array{0.3635819, 0.4891775, 0.1365995, 0.0106411}, u);
                break;
            case K::Nuttall: v = cosine_sum(std::array{0.355768, 0.487396, 0.144232, 0.012604}, u); break;
            case K::Bohman: v = (1.0 - c) * std::cos(kPi * c) + std::sin(kPi * c) / kPi; break;
            case K::Cosine: v = std::sin(kPi * u); break;
            case K::Gaussian: {
                const double q = a / sigma;
                v = std::exp(-0.5 * q * q);
                break;
            }
            case K::HannPoisson: v = (0.5 - 0.5 * std::cos(2.0 * kPi * u)) * std::exp(-param * c); break;
            // The centre takes the limit value 1 in place of 0 / 0.
            case K::Lanczos: v = a == 0.0 ? 1.0 : std::sin(kPi * a) / (kPi * a); break;
            // The half-sample offset makes this window symmetric, with neither end at zero.
            case K::MltSine: v = std::sin((static_cast<double>(i) + 0.5) * kPi / nd); break;
            // The two pieces meet at c = 0.5, where both give 0.25.
            case K::Parzen: v = c <= 0.5 ? 1.0 - 6.0 * c * c * (1.0 - c) : 2.0 * std::pow(1.0 - c, 3); break;
            case K::Poisson: v = std::exp(-param * c); break;
            case K::Tukey:
                // alpha is the share of the window spent in the two tapers. With 0.5 the first
                // quarter rises, passing 0.5 at u = 0.125, the last quarter falls, and the middle
                // stays at 1. An alpha of 1 gives the Hann window.
                if (std::isnan(alpha) || alpha == 0.0)
                    v = 1.0;
                else if (u < alpha / 2.0)
                    v = 0.5 * (1.0 - std::cos(2.0 * kPi * u / alpha));
                else if (u > 1.0 - alpha / 2.0)
                    v = 0.5 * (1.0 - std::cos(2.0 * kPi * (1.0 - u) / alpha));
                else
                    v = 1.0;
                break;
            case K::Welch: v = 1.0 - a * a; break;
            case K::DolphChebyshev: break;  // handled above
        }
        w[i] = v;
    }
    return w;
}

}  // namespace ostrel_wave::fft
