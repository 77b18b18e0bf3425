#include "laplace/realize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "ostrel_wave/fft.hpp"

namespace ostrel_sim::devices::laplace {

namespace {

constexpr double TWO_PI = 6.283185307179586;
// j·2π·1e15 and j·2π·3e15: where a transfer function that settles at high
// frequency shows its final value.
constexpr double W_HIGH_1 = 6283185307179586.0;
constexpr double W_HIGH_2 = 18849555921538760.0;
// Bins from here to the Nyquist bin fade out with a raised cosine.
constexpr std::size_t TAPER_FROM = 57344;
constexpr std::size_t NYQUIST = Fir::BINS / 2;
// How often the long loops look at the cancellation flag.
constexpr std::size_t POLL_EVERY = 4096;

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

bool finite(Cx z) {
    return std::isfinite(z.real()) && std::isfinite(z.imag());
}

// H(s), with a failure or a non-finite part counting as 0.
Cx sample(const ostrel_expr::Expr& h, Cx s) {
    auto z = eval_c(h, s);
    return z && finite(*z) ? *z : Cx(0.0, 0.0);
}

// H(s), with a failure counting as 0.
Cx value_or_zero(const ostrel_expr::Expr& h, Cx s) {
    auto z = eval_c(h, s);
    return z ? *z : Cx(0.0, 0.0);
}

double ipow(double x, std::size_t n) {
    double r = 1.0;
    while (n) {
        if (n & 1u) r *= x;
        x *= x;
        n >>= 1;
    }
    return r;
}

}  // namespace

ostrel::Expected<Realization, std::string> realize(const Rational& r) {
    Poly num = trim(r.num);
    Poly den = trim(r.den);
    if (num.size() > den.size())
        return ostrel::unexpected(
            std::string("improper Laplace transfer function (numerator degree > denominator)"));
    const double lead = den.back();
    if (lead == 0.0) return ostrel::unexpected(std::string("zero Laplace denominator"));
    const std::size_t n = den.size() - 1;
    for (double& a : den) a /= lead;
    for (double& b : num) b /= lead;
    num.resize(n + 1, 0.0);

    Realization out;
    out.delay = r.delay;
    StateSpace& ss = out.ss;
    ss.d = num[n];
    if (n == 0) return out;

    std::size_t k = 0;
    while (k < n && den[k] == 0.0) ++k;
    double w0 = k < n ? std::pow(std::fabs(den[k]), 1.0 / static_cast<double>(n - k)) : 1.0;
    if (!(std::isfinite(w0) && w0 > 0.0)) w0 = 1.0;
    ss.w0 = w0;
    ss.a.resize(n);
    ss.c.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double scale = ipow(w0, n - i);
        ss.a[i] = den[i] / scale;
        ss.c[i] = (num[i] - ss.d * den[i]) / scale;
    }
    return out;
}

ostrel::Expected<Realization, std::string> realize_exact(const Rational& r) {
    const Poly num = trim(r.num);
    const Poly den = trim(r.den);
    if (num.size() <= den.size() || num.size() - den.size() > MAX_DERIVATIVE) return realize(r);
    const double lead = den.back();
    if (lead == 0.0) return ostrel::unexpected(std::string("zero Laplace denominator"));
    // Long division down to s^n, n the denominator degree: num = q·den + rem
    // with q holding s^1 .. s^m and rem of degree n, so rem/den is proper.
    const std::size_t n = den.size() - 1;
    const std::size_t m = num.size() - den.size();
    Poly q(m + 1, 0.0);
    Poly rem = num;
    for (std::size_t i = num.size() - 1; i > n; --i) {
        const double c = rem[i] / lead;
        q[i - n] = c;
        for (std::size_t j = 0; j <= n; ++j) rem[i - n + j] -= c * den[j];
        rem[i] = 0.0;
    }
    rem.resize(n + 1);
    q[0] = rem[n] / lead;

    auto out = realize(Rational{rem, den, r.delay});
    if (!out) return out;
    // The chain's frequency scale by the rule of the denominator's, applied
    // to the quotient, so that its coefficients stay near each other.
    std::size_t k = 0;
    while (k < m && q[k] == 0.0) ++k;
    double w = k < m ? std::pow(std::fabs(q[k] / q[m]), 1.0 / static_cast<double>(m - k)) : 1.0;
    if (!(std::isfinite(w) && w > 0.0)) w = 1.0;
    Derivatives& dv = out->deriv;
    dv.w = w;
    dv.e.resize(m);
    for (std::size_t i = 1; i <= m; ++i) dv.e[i - 1] = q[i] * ipow(w, i);
    return out;
}

Fir Fir::build(const ostrel_expr::Expr& h, double window, double spacing,
               const std::atomic<bool>* cancel) {
    Fir f;
    f.cancel = cancel;
    f.spacing = spacing;
    f.dt = window * 0x1p-17;

    const Cx a = sample(h, Cx(0.0, W_HIGH_1));
    const Cx b = sample(h, Cx(0.0, W_HIGH_2));
    f.dinf = std::abs(a - b) <= std::max(std::abs(a), 1e-300) * 1e-9 ? a.real() : 0.0;

    const Cx c = sample(h, Cx(0.0, 0.0));
    if (std::abs(c) > 0.0) {
        f.dc = c.real();
    } else {
        auto z = eval_c(h, Cx(0.0, TWO_PI * 0.001 / window));
        f.dc = z && finite(*z) ? z->real() : 0.0;
    }

    std::vector<Cx> bins(BINS, Cx(0.0, 0.0));
    bins[0] = Cx(f.dc - f.dinf, 0.0);
    for (std::size_t i = 1; i <= NYQUIST; ++i) {
        if (i % POLL_EVERY == 0 && cancelled(cancel)) break;
        Cx z = sample(h, Cx(0.0, TWO_PI * static_cast<double>(i) / window));
        z -= f.dinf;
        if (i > TAPER_FROM) {
            const double x = static_cast<double>(i - TAPER_FROM) * 0x1p-13 * std::numbers::pi;
            z *= (1.0 + std::cos(x)) / 2.0;
        }
        if (i == NYQUIST) {
            bins[i] = Cx(z.real(), 0.0);
        } else {
            bins[i] = z;
            bins[BINS - i] = std::conj(z);
        }
    }
    const std::vector<Cx> g = ostrel_wave::fft::ifft(bins);

    // The last samples stand for negative times and seed the step response.
    double v = 0.0;
    for (std::size_t k = TAPS - 1; k < BINS; ++k) v += g[k].real();
    f.step.resize(TAPS);
    f.ramp.resize(TAPS);
    f.step[0] = v;
    f.ramp[0] = 0.0;
    for (std::size_t k = 0; k + 1 < TAPS; ++k) {
        f.step[k + 1] = f.step[k] + g[k].real();
        f.ramp[k + 1] = f.ramp[k] + (f.step[k] + f.step[k + 1]) / 2.0 * f.dt;
    }
    return f;
}

double Fir::span() const {
    return static_cast<double>(step.size() - 1) * dt;
}

std::pair<double, double> Fir::response_at(double x) const {
    if (!(x > 0.0)) return {0.0, step[0]};
    const std::size_t last = ramp.size() - 1;
    const double q = x / dt;
    if (!(q < static_cast<double>(last)))
        return {(x - dt * static_cast<double>(last)) * step[last] + ramp[last], step[last]};
    const auto n = static_cast<std::size_t>(q);
    const double f = q - static_cast<double>(n);
    const double rise = step[n + 1] - step[n];
    return {dt * (rise * f * f / 2.0 + f * step[n]) + ramp[n], step[n] + rise * f};
}

double Fir::ramp_at(double x) const {
    return response_at(x).first;
}

std::pair<double, double> Fir::eval(double t) {
    if (cache && cache->t == t && cache->len == hist.size()) return {cache->p, cache->n};
    const auto [p, n] = convolve(t);
    cache = Cached{t, hist.size(), p, n};
    return {p, n};
}

std::pair<double, double> Fir::convolve(double t) const {
    const std::size_t m = hist.size();
    const Knot newest = m ? hist[m - 1] : Knot{0.0, u0};
    double p = dinf;
    double n = (dc - dinf) * u0;
    const double delta = t - newest.t;
    if (delta > 0.0) {
        const double rho = ramp_at(delta);
        p += rho / delta;
        n -= rho / delta * newest.u;
    }
    if (m < 2) return {p, n};
    const double settled = span();
    // Each point's ramp and step values serve the two pieces that meet there.
    auto [r_end, s_end] = response_at(t - hist[m - 1].t);
    for (std::size_t k = m - 1; k >= 1; --k) {
        if (k % POLL_EVERY == 0 && cancelled(cancel)) break;
        const Knot& end = hist[k];
        const Knot& start = hist[k - 1];
        if (settled <= t - end.t) {
            n += (end.u - u0) * step.back();
            break;
        }
        const auto [r_start, s_start] = response_at(t - start.t);
        if (end.t > start.t) {
            const double width = end.t - start.t;
            n += (end.u - start.u) / width * (r_start - r_end);
            // What lies off the line meets the response as a mean and a
            // slope over the piece: enough where the response is smooth,
            // and that is where pieces merge.
            if (end.e0 != 0.0) n += end.e0 / width * (s_start - s_end);
            if (end.e1 != 0.0) {
                const double half = width / 2.0;
                const double s_mid = response_at(t - (start.t + half)).second;
                n -= end.e1 * (s_start - 2.0 * s_mid + s_end) / (half * half);
            }
        }
        r_end = r_start;
        s_end = s_start;
    }
    return {p, n};
}

namespace {

// Merges neighbouring pieces of h while the merged piece is at most
// `age`·(now - its end) wide; the first and last points stay. The merged
// piece keeps the area and first moment of what it replaces.
void merge_old(std::vector<Fir::Knot>& h, double now, double age) {
    if (h.size() < 3) return;
    std::size_t w = 1;
    for (std::size_t r = 1; r < h.size(); ++r) {
        h[w] = h[r];
        while (w >= 2) {
            const Fir::Knot& a = h[w - 2];
            const Fir::Knot& mid = h[w - 1];
            const Fir::Knot& b = h[w];
            const double width = b.t - a.t;
            if (!(width <= age * (now - b.t))) break;
            Fir::Knot merged{b.t, b.u, 0.0, 0.0};
            if (width > 0.0) {
                // The two lines differ from the merged one by a hat over
                // the dropped point.
                const double c = (a.t + b.t) / 2.0;
                const double hat = mid.u - (a.u + (b.u - a.u) * (mid.t - a.t) / width);
                merged.e0 = mid.e0 + b.e0 + hat * width / 2.0;
                merged.e1 = mid.e1 + b.e1 + mid.e0 * ((a.t + mid.t) / 2.0 - c) +
                            b.e0 * ((mid.t + b.t) / 2.0 - c) +
                            hat * width / 2.0 * ((a.t + mid.t + b.t) / 3.0 - c);
            }
            h[w - 1] = merged;
            --w;
        }
        ++w;
    }
    h.resize(w);
}

}  // namespace

void Fir::record(double t, double u) {
    hist.push_back(Knot{t, u});
    cache.reset();
    // A convolution stops at the newest point older than the span, after
    // reading the one before it; everything older is never read again. It
    // goes in batches, so that the front of the list is not moved per point.
    const double horizon = t - span();
    const auto old_end = std::partition_point(hist.begin(), hist.end(),
                                              [&](const Knot& e) { return e.t <= horizon; });
    const auto dead = static_cast<std::size_t>(old_end - hist.begin());
    const std::size_t drop = dead >= 2 ? dead - 2 : 0;
    if (drop > 0 && (drop >= POLL_EVERY || 2 * drop >= hist.size()))
        hist.erase(hist.begin(), hist.begin() + static_cast<std::ptrdiff_t>(drop));
    // Merging walks the whole list, so it waits until the list has grown by
    // a sixteenth (and at least eight points) since the last merge.
    if (hist.size() < merged_at_) merged_at_ = 0;  // the list was reset or pruned
    if (hist.size() < merged_at_ + merged_at_ / 16 + 8) return;
    merge_old(hist, t, MERGE_AGE);
    // Points so close in time that age allows no merge: coarser merges
    // until the list is well below its cap.
    for (double age = 2.0 * MERGE_AGE; hist.size() > HIST_CAP && age < 1e300; age *= 2.0)
        merge_old(hist, t, age);
    merged_at_ = hist.size();
}

double settle_window(const Fir& trial, double tstop) {
    double m = 0.0;
    for (double s : trial.step)
        if (!std::isnan(s)) m = std::max(m, std::fabs(s));
    const double tol = std::max(m, 1e-300) * 1e-6;
    const double last = trial.step.back();
    std::size_t count = 1;
    for (std::size_t k = trial.step.size(); k-- > 0;)
        if (std::fabs(trial.step[k] - last) > tol) {
            count = k + 1;
            break;
        }
    const double settle = static_cast<double>(count) * trial.dt;
    return std::min(std::max(2.0 * settle, 4e-6 * tstop), 4.0 * tstop);
}

std::size_t auto_nfft(const ostrel_expr::Expr& h, double window) {
    const Cx h_inf = value_or_zero(h, Cx(0.0, W_HIGH_1));
    std::vector<std::pair<double, double>> seen;
    double peak = 0.0;
    for (double f = 0.1 / window; f > 0.0 && f < 1e13; f *= 1.25) {
        const double delta = std::abs(value_or_zero(h, Cx(0.0, TWO_PI * f)) - h_inf);
        if (!std::isfinite(delta)) continue;
        seen.emplace_back(f, delta);
        peak = std::max(peak, delta);
    }
    double fmax = 1.0 / window;
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
        if (it->second > 0.001 * peak) {
            fmax = it->first;
            break;
        }
    const double want = std::ceil(2.0 * fmax * window);
    const double clamped =
        std::clamp(std::isnan(want) ? 0.0 : want, 1024.0, static_cast<double>(Fir::BINS));
    std::size_t n = 1024;
    while (static_cast<double>(n) < clamped && n < Fir::BINS) n *= 2;
    return n;
}

}  // namespace ostrel_sim::devices::laplace
