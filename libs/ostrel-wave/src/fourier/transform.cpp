// Complex transforms of any length through KissFFT. KissFFT handles a
// prime factor p with an O(p) butterfly per output, so a length with a
// large prime factor would take quadratic time; such lengths go through
// Bluestein's chirp convolution on a 2-3-5-smooth length instead.
#include <kissfft/kissfft.hh>

#include <cmath>
#include <numbers>

#include "ostrel_wave/fft.hpp"
#include "transform.hpp"

namespace ostrel_wave::fft {

namespace {

using Cx = std::complex<double>;

constexpr std::size_t kMaxDirectFactor = 61;

std::size_t largest_prime_factor(std::size_t n) {
    std::size_t largest = 1;
    for (std::size_t p = 2; p * p <= n; ++p)
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    return n > 1 ? n : largest;
}

std::size_t smooth_length_at_least(std::size_t n) {
    for (std::size_t m = n;; ++m) {
        std::size_t r = m;
        for (std::size_t p : {2, 3, 5})
            while (r % p == 0) r /= p;
        if (r == 1) return m;
    }
}

// Unnormalised; `inverse` selects the exponent sign plus.
void transform_direct(const Cx* in, Cx* out, std::size_t n, bool inverse) {
    kissfft<double> plan(n, inverse);
    plan.transform(in, out);
}

std::vector<Cx> bluestein_forward(std::span<const Cx> x) {
    const std::size_t n = x.size();
    const std::size_t m = smooth_length_at_least(2 * n - 1);
    // chirp[k] = exp(-i pi k^2 / n), with k^2 reduced modulo 2n so the angle
    // stays small and exact for every length that fits in memory.
    std::vector<Cx> chirp(n);
    const std::uint64_t two_n = 2 * static_cast<std::uint64_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t kk = (static_cast<std::uint64_t>(k) * k) % two_n;
        double angle = -std::numbers::pi * static_cast<double>(kk) / static_cast<double>(n);
        chirp[k] = Cx(std::cos(angle), std::sin(angle));
    }
    // Three buffers of the padded length, reused in turn.
    std::vector<Cx> a(m), b(m), fa(m);
    for (std::size_t k = 0; k < n; ++k) a[k] = x[k] * chirp[k];
    b[0] = std::conj(chirp[0]);
    for (std::size_t k = 1; k < n; ++k) b[k] = b[m - k] = std::conj(chirp[k]);
    {
        kissfft<double> fwd(m, false);
        fwd.transform(a.data(), fa.data());
        fwd.transform(b.data(), a.data());
    }
    for (std::size_t k = 0; k < m; ++k) fa[k] *= a[k];
    b = {};
    kissfft<double> inv(m, true);
    inv.transform(fa.data(), a.data());
    std::vector<Cx> out(n);
    const double scale = 1.0 / static_cast<double>(m);
    for (std::size_t k = 0; k < n; ++k) out[k] = a[k] * scale * chirp[k];
    return out;
}

std::vector<Cx> forward(std::span<const Cx> x) {
    const std::size_t n = x.size();
    if (n <= 1) return {x.begin(), x.end()};
    if (largest_prime_factor(n) > kMaxDirectFactor) return bluestein_forward(x);
    std::vector<Cx> out(n);
    transform_direct(x.data(), out.data(), n, false);
    return out;
}

}  // namespace

std::vector<std::complex<double>> fft(std::span<const std::complex<double>> x) { return forward(x); }

std::vector<std::complex<double>> ifft(std::span<const std::complex<double>> x) {
    const std::size_t n = x.size();
    if (n == 0) return {};
    std::vector<Cx> out;
    if (n > 1 && largest_prime_factor(n) > kMaxDirectFactor) {
        // The inverse transform is the conjugate of the forward transform of
        // the conjugate.
        std::vector<Cx> c(x.begin(), x.end());
        for (Cx& z : c) z = std::conj(z);
        out = bluestein_forward(c);
        for (Cx& z : out) z = std::conj(z);
    } else if (n == 1) {
        out.assign(x.begin(), x.end());
    } else {
        out.resize(n);
        transform_direct(x.data(), out.data(), n, true);
    }
    const double scale = 1.0 / static_cast<double>(n);
    for (Cx& z : out) z *= scale;
    return out;
}

std::vector<std::complex<double>> detail::real_fft_bins(std::span<const double> x) {
    const std::size_t n = x.size();
    const std::size_t half = n / 2;
    if (n >= 4 && n % 2 == 0 && largest_prime_factor(half) <= kMaxDirectFactor) {
        std::vector<Cx> packed(half + 1);
        kissfft<double> plan(half, false);
        plan.transform_real(x.data(), packed.data());
        // The real transform packs the Nyquist bin into bin 0's imaginary part.
        packed[half] = Cx(packed[0].imag(), 0.0);
        packed[0] = Cx(packed[0].real(), 0.0);
        return packed;
    }
    std::vector<Cx> c(x.begin(), x.end());
    std::vector<Cx> all = forward(c);
    all.resize(std::min(all.size(), half + 1));
    return all;
}

}  // namespace ostrel_wave::fft
