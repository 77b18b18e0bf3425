/*
 * Turns the per-length constants of a two-port line into pole terms and then, at each solver load,
 * into a stamp of conductances and history currents. make fits the admittance and the propagation
 * function and multiplies them out into cross terms. load advances one convolution per term from
 * committed_ into trial_, reading port values one delay back from history_. A step whose start
 * lies past the newest history entry is taken as a new point and commits the previous trial, so a
 * retried step has to start where the rejected one did. accept supplies the finished solution
 * before that; without it load records its own arguments.
 */
#include "ltra/txl.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace ostrel_sim::devices::txl {

namespace {

using C = std::complex<double>;
// The propagation fit sets this length: it needs e5, which comes from h[5], which in turn reads
// root[6].
constexpr std::size_t ORDER = 7;  // series terms x^0 .. x^6
using Series = std::array<double, ORDER>;

// (1 + a x)^p as a power series.
Series binomial(double a, double p) {
    Series s{};
    s[0] = 1.0;
    // Each coefficient is the previous one times (p - n + 1) / n * a; with p = 0.5 the series
    // starts 1, a/2, -a*a/8.
    for (std::size_t n = 1; n < ORDER; ++n) s[n] = s[n - 1] * (p - static_cast<double>(n - 1)) / static_cast<double>(n) * a;
    return s;
}

Series times(const Series& x, const Series& y) {
    Series s{};
    // Products beyond x^6 are dropped; the coefficients that are kept do not depend on them.
    for (std::size_t i = 0; i < ORDER; ++i)
        for (std::size_t j = 0; i + j < ORDER; ++j) s[i + j] += x[i] * y[j];
    return s;
}

// exp of a series without constant term.
Series exp_series(const Series& h) {
    Series e{};
    e[0] = 1.0;
    // Follows from e' = h' e, which gives n e[n] as the sum of k h[k] e[n - k]. For h = x the
    // result is 1, 1, 1/2, 1/6 and so on.
    for (std::size_t n = 1; n < ORDER; ++n) {
        double acc = 0.0;
        for (std::size_t k = 1; k <= n; ++k) acc += static_cast<double>(k) * h[k] * e[n - k];
        e[n] = acc / static_cast<double>(n);
    }
    return e;
}

C complex_of(const Term& re, const Term& im, double Term::*field) { return {re.*field, im.*field}; }

}  // namespace

// Gauss-Jordan on a 3x4 augmented matrix; the solution ends in column 3.
bool gauss3(std::array<std::array<double, 4>, 3>& a, double threshold) {
    for (std::size_t m = 0; m < 3; ++m) {
        std::size_t piv = m;
        double best = std::fabs(a[m][m]);
        for (std::size_t r = m + 1; r < 3; ++r)
            if (std::fabs(a[r][m]) > best) {
                best = std::fabs(a[r][m]);
                piv = r;
            }
        // The threshold is absolute, so it has to suit the scale of the matrix. A false return
        // leaves the matrix partly reduced, with no usable column 3.
        if (threshold > best) return false;
        std::swap(a[m], a[piv]);
        const double inv = 1.0 / a[m][m];
        a[m][m] = 1.0;
        for (std::size_t c = m + 1; c < 4; ++c) a[m][c] *= inv;
        for (std::size_t r = 0; r < 3; ++r) {
            if (r == m) continue;
            const double f = a[r][m];
            for (std::size_t c = m + 1; c < 4; ++c) a[r][c] -= f * a[m][c];
            a[r][m] = 0.0;
        }
    }
    return true;
}

// Takes one real root of x^3 + a1 x^2 + a2 x + a3 in closed form and polishes it by Newton steps.
// With t >= 0 all roots are real and the cosine form picks the smallest: for 6, 11, 6 (roots -1,
// -2, -3) q is 1/3 and rc is 0, so x = -1 - 2 = -3.
double cubic_root(double a1, double a2, double a3) {
    const double q = (a1 * a1 - 3.0 * a2) / 9.0;
    const double rc = (2.0 * a1 * a1 * a1 - 9.0 * a1 * a2 + 27.0 * a3) / 54.0;
    const double t = q * q * q - rc * rc;
    const double third = 0.3333333333333333;
    double x;
    if (t >= 0.0)
        x = -2.0 * std::sqrt(q) * std::cos(std::acos(rc / (q * std::sqrt(q))) / 3.0) - a1 / 3.0;
    else if (rc > 0.0) {
        // One real root. rc is positive here and is subtracted in the mirrored branch below, so
        // the two parts of w add up instead of cancelling.
        const double w = std::pow(std::sqrt(-t) + rc, third);
        x = -a1 / 3.0 - (q / w + w);
    } else if (rc == 0.0)
        x = -a1 / 3.0;
    else {
        const double w = std::pow(std::sqrt(-t) - rc, third);
        x = -a1 / 3.0 + (q / w + w);
    }
    const double start = x;
    for (int i = 0; i < 32; ++i) {
        const double next = x - (((x + a1) * x + a2) * x + a3) / ((3.0 * x + 2.0 * a1) * x + a2);
        // The tolerance is absolute, in the units of x. If 32 rounds do not settle, the
        // closed-form value is returned rather than the last iterate.
        if (std::fabs(next - x) <= 5e-4) return x;
        x = next;
    }
    return start;
}

Roots find_roots(double a1, double a2, double a3, bool allow_pair) {
    Roots r;
    r.x1 = cubic_root(a1, a2, a3);
    // Dividing out (x - x1) leaves x^2 + pq x + qq. For 6, 11, 6 and x1 = -3 this gives pq = 3 and
    // qq = 2.
    const double pq = a1 + r.x1, qq = -a3 / r.x1;
    double disc = pq * pq - 4.0 * qq;
    if (disc < 0.0 && allow_pair) {
        r.pair = true;
        // x2 takes the positive imaginary part; make stores only this half of the pair.
        r.x2 = C(-pq / 2.0, std::sqrt(-disc) / 2.0);
        r.x3 = std::conj(r.x2);
        return r;
    }
    // A caller that rules out a pair gets a double real root when the discriminant is negative.
    disc = std::max(disc, 0.0);
    const double t = std::sqrt(disc);
    // The sign is chosen so that pq and t add in magnitude; the other root comes from the product
    // qq. With pq = 3 and qq = 2, x2 = -(3 + 1) / 2 = -2 and x3 = 2 / -2 = -1.
    const double x2 = pq >= 0.0 ? -(pq + t) / 2.0 : -(pq - t) / 2.0;
    r.x2 = x2;
    r.x3 = qq / x2;
    return r;
}

double eval2(double u, double v, double w, double x) { return u * x * x + v * x + w; }

// Residue at re + j im of (n1 s^2 + n2 s + n3) / (s^3 + q1 s^2 + q2 s + q3).
C get_c(double n1, double n2, double n3, double q1, double q2, double re, double im) {
    // e is the real part of s^2, a + jb the derivative 3 s^2 + 2 q1 s + q2 of the denominator and
    // nr + j ni the numerator. Their quotient is the residue at a simple root, and q3 drops out in
    // the derivative.
    const double e = re * re - im * im;
    const double a = 3.0 * e + 2.0 * q1 * re + q2, b = 6.0 * re * im + 2.0 * q1 * im;
    const double nr = n1 * e + n2 * re + n3, ni = 2.0 * n1 * re * im + n2 * im;
    const double den = a * a + b * b;
    return {(a * nr + b * ni) / den, (ni * a - nr * b) / den};
}

std::int64_t to_ps(double t) {
    // The small offset absorbs rounding in the product, so 2.9999999999 still becomes 3 instead of
    // 2. The limits are tested before the cast because converting an out-of-range double is
    // undefined.
    const double v = std::floor(t * 1e12 + 1e-6);
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

ostrel::Expected<Ktxl, std::string> Ktxl::make(double r, double l, double g, double c, double len) {
    if (len == 0.0) return ostrel::unexpected(std::string("transmission line of zero length"));
    // The floor keeps b and y0_ from dividing by zero when no inductance is given.
    l = std::max(l, 1e-12);
    Ktxl k;
    const double a = g / c, b = r / l, ii = std::sqrt(l * c), tau = len * ii;
    k.delay_ps_ = tau * 1e12;
    k.y0_ = std::sqrt(c / l);
    // With losses this small the terms stay zero and load uses the pure delay with unit gain.
    // Leaving here also skips the fit below, which divides by b.
    if (g < 0.01 && b < 5e5) {
        k.lossless_ = true;
        k.prop_gain_ = 1.0;
        k.cross_gain_ = k.y0_;
        k.y_sum_ = 0.0;
        return k;
    }
    const std::string no_pivot = "TXL: can not choose a pivot";

    // Admittance: sqrt((1 + a x)/(1 + b x)) in x = 1/s, fitted exactly at s = 0.
    const Series ys = times(binomial(a, 0.5), binomial(b, -0.5));
    const double m0 = ys[1], m1 = ys[2], m2 = ys[3], m3 = ys[4], m4 = ys[5];
    const double root_ab = std::sqrt(a / b);
    // The unknowns stand in the order yq3, yq2, yq1. The lower two rows match series coefficients;
    // the first brings in root_ab, the admittance at s = 0 relative to y0_, so the fit holds at
    // both ends of the frequency range.
    std::array<std::array<double, 4>, 3> ya{{{1.0 - root_ab, m0, m1, -m2}, {m0, m1, m2, -m3}, {m1, m2, m3, -m4}}};
    if (!gauss3(ya, 1e-16)) return ostrel::unexpected(no_pivot);
    const double yq3 = ya[0][3], yq2 = ya[1][3], yq1 = ya[2][3];
    const Roots pr = find_roots(yq1, yq2, yq3, false);
    const std::array<double, 3> p{pr.x1, pr.x2.real(), pr.x3.real()};
    std::array<double, 3> cres{};
    // Residue at a simple pole: the fitted numerator over the derivative of the cubic. The factor
    // y0_ is applied only when the terms are stored.
    for (std::size_t i = 0; i < 3; ++i)
        cres[i] = eval2(m0, m1 + m0 * yq1, (root_ab - 1.0) * yq3, p[i]) / eval2(3.0, 2.0 * yq1, yq2, p[i]);

    // Propagation without its delay, in u = 1/(s I), over its high-frequency gain.
    const double jj = (a + b) / 2.0, alpha = a * ii, beta = b * ii;
    k.prop_gain_ = std::exp(-tau * jj);
    // Value of the propagation function at s = 0, again relative to its high-frequency gain; it
    // plays the part root_ab plays for the admittance.
    const double dd = std::exp(tau * jj - len * std::sqrt(r * g));
    Series root = times(binomial(alpha, 0.5), binomial(beta, 0.5));
    Series h{};
    // root[0] is the pure delay and root[1] the gain exp(-tau * jj). Both are accounted for
    // elsewhere, so the exponent starts at root[2].
    for (std::size_t n = 1; n + 1 < ORDER; ++n) h[n] = -len * root[n + 1];
    const Series es = exp_series(h);
    const double e1 = es[1], e2 = es[2], e3 = es[3], e4 = es[4], e5 = es[5];
    std::array<std::array<double, 4>, 3> pa{{{1.0 - dd, e1, e2, -e3}, {e1, e2, e3, -e4}, {e2, e3, e4, -e5}}};
    if (!gauss3(pa, 1e-28)) return ostrel::unexpected(no_pivot);
    const double Q3 = pa[0][3], Q2 = pa[1][3], Q1 = pa[2][3];
    // The fit was solved in the variable s * ii. Each coefficient is divided by the power of ii
    // that turns it into a polynomial in s.
    const double q1 = Q1 / ii, q2 = Q2 / (ii * ii), q3 = Q3 / (ii * ii * ii);
    const Roots rr = find_roots(q1, q2, q3, true);
    k.complex_pair_ = rr.pair;
    const double n1 = e1 / ii, n2 = (e2 + e1 * Q1) / (ii * ii), n3 = (dd - 1.0) * Q3 / (ii * ii * ii);
    const std::array<C, 3> rp{C(rr.x1), rr.x2, rr.x3};
    std::array<C, 3> dres{};
    dres[0] = eval2(n1, n2, n3, rr.x1) / eval2(3.0, 2.0 * q1, q2, rr.x1);
    if (rr.pair) {
        dres[1] = get_c(n1, n2, n3, q1, q2, rr.x2.real(), rr.x2.imag());
        dres[2] = std::conj(dres[1]);
    } else {
        for (std::size_t j = 1; j < 3; ++j)
            dres[j] = eval2(n1, n2, n3, rp[j].real()) / eval2(3.0, 2.0 * q1, q2, rp[j].real());
    }

    // Cross terms over both pole sets.
    std::array<double, 3> xa{};
    // A product of two fits has, at a pole of one factor, that factor's residue times the value of
    // the other factor there. Conjugate pairs sum to a real number, hence s.real(). The division
    // needs the two pole sets to have no value in common.
    for (std::size_t i = 0; i < 3; ++i) {
        C s = 1.0;
        for (std::size_t j = 0; j < 3; ++j) s += dres[j] / (p[i] - rp[j]);
        xa[i] = cres[i] * s.real();
    }
    std::array<C, 3> xp{};
    for (std::size_t j = 0; j < 3; ++j) {
        C s = 1.0;
        for (std::size_t i = 0; i < 3; ++i) s += cres[i] / (rp[j] - p[i]);
        xp[j] = dres[j] * s;
    }

    k.cross_gain_ = k.y0_ * k.prop_gain_;
    auto& t = k.committed_.terms;
    for (std::size_t i = 0; i < 3; ++i) {
        t[i] = {cres[i] * k.y0_, p[i], 0, 0};
        t[6 + i] = {xa[i] * k.cross_gain_, p[i], 0, 0};
        k.y_sum_ += t[i].residue;
    }
    // For a pair, base + 1 holds the real parts and base + 2 the imaginary parts of one complex
    // term; otherwise they are two independent real terms. seed and load tell the layouts apart by
    // complex_pair_.
    auto store = [&](std::size_t base, const std::array<C, 3>& res, double gain) {
        t[base] = {res[0].real() * gain, rr.x1, 0, 0};
        if (rr.pair) {
            t[base + 1] = {res[1].real() * gain, rr.x2.real(), 0, 0};
            t[base + 2] = {res[1].imag() * gain, rr.x2.imag(), 0, 0};
        } else {
            t[base + 1] = {res[1].real() * gain, rr.x2.real(), 0, 0};
            t[base + 2] = {res[2].real() * gain, rr.x3.real(), 0, 0};
        }
    };
    store(3, dres, k.prop_gain_);
    store(9, xp, k.cross_gain_);
    k.trial_ = k.committed_;
    return k;
}

bool Ktxl::finite() const {
    if (!std::isfinite(delay_ps_) || !std::isfinite(y0_) || !std::isfinite(prop_gain_) || !std::isfinite(y_sum_))
        return false;
    for (const auto& t : committed_.terms)
        if (!std::isfinite(t.residue) || !std::isfinite(t.pole)) return false;
    return true;
}

void Ktxl::reset() {
    // Clearing this flag makes the next load reseed the convolutions, so their old values may stay
    // in the terms. The fitted poles and residues are kept.
    started_ = false;
    history_.clear();
    accepted_.reset();
    cursor_ = 0;
    committed_.search = 0;
    trial_.search = 0;
}

double Ktxl::max_step() const {
    // A lossy line that keeps to this bound reaches back to a time before the step began, so apart
    // from picosecond rounding load does not need its overlap branch.
    return lossless_ ? std::numeric_limits<double>::infinity() : 0.9 * delay();
}

// Accumulators of a line that has sat at (v1, v2) forever.
void Ktxl::seed(double v1, double v2) {
    auto& t = committed_.terms;
    // Currents before the start are taken as zero in load, so the propagation terms have nothing
    // accumulated.
    for (std::size_t i = 3; i < 6; ++i) t[i].conv1 = t[i].conv2 = 0.0;
    for (std::size_t i : {0, 1, 2, 6, 7, 8, 9}) {
        // Integral of residue * exp(pole * t) * v over an endless past, which converges for a
        // negative pole: residue 2, pole -4 and 1 V give 0.5.
        t[i].conv1 = -t[i].residue * v1 / t[i].pole;
        t[i].conv2 = -t[i].residue * v2 / t[i].pole;
    }
    if (complex_pair_) {
        const C res = complex_of(t[10], t[11], &Term::residue), pole = complex_of(t[10], t[11], &Term::pole);
        const C c1 = -res * v1 / pole, c2 = -res * v2 / pole;
        t[10].conv1 = c1.real();
        t[11].conv1 = c1.imag();
        t[10].conv2 = c2.real();
        t[11].conv2 = c2.imag();
    } else {
        for (std::size_t i : {10, 11}) {
            t[i].conv1 = -t[i].residue * v1 / t[i].pole;
            t[i].conv2 = -t[i].residue * v2 / t[i].pole;
        }
    }
}

TxlStamp Ktxl::load(double t, double h, double v1, double v2, double i1, double i2) {
    const std::int64_t tn = to_ps(t), tp = to_ps(t - h);
    const double w = h / 2.0;
    double b = 0.0;
    if (!started_) {
        dc_ = last_v_ = {v1, v2};
        started_ = true;
        history_.assign(1, Vi{0, v1, v2, i1, i2});
        cursor_ = 0;
        if (!lossless_) seed(v1, v2);
        committed_.search = trial_.search = 0;
        // There is no earlier entry to compare with, so the step start is used as it is.
        b = static_cast<double>(tp);
    } else {
        const Vi last = history_.back();
        b = static_cast<double>(std::max(tp, last.time));
        // True only for the first load of a new point. Later iterations and retries have the same
        // tp and skip the commit.
        if (tp > last.time) {
            committed_ = trial_;
            // cursor_ is the absolute index of the front entry. Raising it with each pop keeps
            // search indices valid while entries before the search position are dropped.
            while (cursor_ < committed_.search && history_.size() > 1) {
                history_.pop_front();
                ++cursor_;
            }
            committed_.search = std::max(committed_.search, cursor_);
            const auto s = accepted_.value_or(std::array<double, 4>{v1, v2, i1, i2});
            history_.push_back(Vi{tp, s[0], s[1], s[2], s[3]});
            const double dt = static_cast<double>(tp - last.time);
            const std::array<double, 2> slope{(s[0] - last.v1) / dt, (s[1] - last.v2) / dt};
            last_v_ = {s[0], s[1]};
            if (!lossless_) {
                auto& terms = committed_.terms;
                for (std::size_t port = 0; port < 2; ++port) {
                    // The slope factor carries over from term to term.
                    double bp = slope[port];
                    for (std::size_t k = 0; k < 3; ++k) {
                        Term& tk = terms[k];
                        const double e = committed_.decay[k], rho = tk.residue / tk.pole;
                        bp *= rho;
                        double& conv = port == 0 ? tk.conv1 : tk.conv2;
                        // For the first term this is the exact integral over a linear ramp. The
                        // factor 1e12 turns the slope per picosecond into one per second to match
                        // the pole, while bp * dt is already consistent. At rest the slope is 0
                        // and a seeded value of -rho * v comes back unchanged.
                        conv = (e - 1.0) * (bp * 1e12 / tk.pole + rho * s[port]) + e * (conv - bp * dt);
                    }
                }
                if (committed_.overlap && committed_.overlap_ratio > 0.0) {
                    // An overlapping step left out the share of its end value that was still
                    // unknown. Now that s is known, that share is added with the trapezoid weight,
                    // half the step in seconds times the ratio.
                    const double hh = dt * 5e-13 * committed_.overlap_ratio;
                    for (std::size_t k = 6; k < 12; ++k) {
                        terms[k].conv1 += terms[k].residue * (s[0] * hh);
                        terms[k].conv2 += terms[k].residue * (s[1] * hh);
                    }
                    for (std::size_t k = 3; k < 6; ++k) {
                        terms[k].conv1 += terms[k].residue * (hh * s[2]);
                        terms[k].conv2 += terms[k].residue * (hh * s[3]);
                    }
                }
            }
            b = static_cast<double>(tp);
        }
    }
    trial_ = committed_;

    std::array<double, 2> own{0.0, 0.0};
    if (!lossless_) {
        double e_sum = 0.0;
        std::array<double, 2> conv_sum{0.0, 0.0};
        for (std::size_t k = 0; k < 3; ++k) {
            const Term& tk = trial_.terms[k];
            const double e = std::exp(tk.pole * h);
            trial_.decay[k] = e;
            e_sum += tk.residue * e;
            conv_sum[0] += e * tk.conv1;
            conv_sum[1] += e * tk.conv2;
        }
        // Start-point share of the trapezoid rule. The end-point share multiplies the unknown
        // voltage and so goes into g as w * y_sum_.
        const double big_e = -w * e_sum;
        own = {last_v_[0] * big_e - conv_sum[0], last_v_[1] * big_e - conv_sum[1]};
    }

    // Port values one delay back, at the step's start and end.
    std::array<double, 4> start{dc_[0], dc_[1], 0.0, 0.0}, end = start;
    bool overlap = false;
    const double td = static_cast<double>(tn) - delay_ps_;
    auto values = [&](std::size_t k) {
        const Vi& s = at(k);
        return std::array<double, 4>{s.v1, s.v2, s.i1, s.i2};
    };
    auto lerp = [&](std::size_t ka, std::size_t kb, double x) {
        const Vi &sa = at(ka), &sb = at(kb);
        // Both indices can be the last entry, and equal times would divide by zero; the entry
        // itself is then used.
        const double wgt = sb.time == sa.time ? 0.0 : (x - static_cast<double>(sa.time)) / static_cast<double>(sb.time - sa.time);
        return std::array<double, 4>{sa.v1 + wgt * (sb.v1 - sa.v1), sa.v2 + wgt * (sb.v2 - sa.v2),
                                     sa.i1 + wgt * (sb.i1 - sa.i1), sa.i2 + wgt * (sb.i2 - sa.i2)};
    };
    // Until one delay has passed the far end still sees the resting line, so the DC voltages and
    // zero currents set above stand.
    if (td > 0.0) {
        const std::size_t k0 = std::max(trial_.search, cursor_);
        const double tb = b - delay_ps_;
        std::size_t k1 = k0 + 1, ks = k0;
        if (tb > 0.0) {
            std::size_t k = k0;
            while (k + 1 <= last_abs() && static_cast<double>(at(k + 1).time) < tb) ++k;
            k1 = std::min(k + 1, last_abs());
            start = lerp(k, k1, tb);
            // Kept in trial_, so a rejected step does not move the search; once committed it also
            // decides which history entries can go.
            trial_.search = k;
            ks = k;
        }
        if (td > b) {
            overlap = true;
            // The delayed end point falls inside the step being solved. With b = 10, tn = 20 and a
            // delay of 4, td is 16 and the ratio 0.6: 0.4 of the value at b goes into end, and 0.6
            // of the unknown goes into ki and kv.
            ratio_ = (td - b) / (static_cast<double>(tn) - b);
            std::size_t k2 = std::min(k1, last_abs());
            while (k2 < last_abs() && static_cast<double>(at(k2).time) != b) ++k2;
            end = values(k2);
            for (double& v : end) v *= 1.0 - ratio_;
        } else {
            std::size_t k2 = std::min(k1, last_abs()), kp = ks;
            while (k2 < last_abs() && td > static_cast<double>(at(k2).time)) {
                kp = k2;
                ++k2;
            }
            end = lerp(kp, k2, td);
        }
    }

    TxlStamp out;
    // Each port is driven by the opposite one, so j1 reads i2 and v2. The same crossing appears
    // below where j1 takes sum[1].
    out.j1 = own[0] + prop_gain_ * end[3] + cross_gain_ * end[1];
    out.j2 = own[1] + prop_gain_ * end[2] + cross_gain_ * end[0];
    double prop_res = 0.0, cross_res = 0.0;
    if (!lossless_) {
        auto& terms = trial_.terms;
        std::array<double, 2> sum{0.0, 0.0};
        // Propagation terms act on the currents, cross terms on the voltages.
        auto advance = [&](std::size_t k, std::size_t xs1, std::size_t xs2, double& res_sum) {
            const bool pair = complex_pair_ && (k == 4 || k == 10);
            // The imaginary-part slot was already updated together with the term before it.
            if (complex_pair_ && (k == 5 || k == 11)) return;
            if (pair) {
                const C res = complex_of(terms[k], terms[k + 1], &Term::residue);
                const C e = std::exp(complex_of(terms[k], terms[k + 1], &Term::pole) * h);
                C c1(terms[k].conv1, terms[k + 1].conv1), c2(terms[k].conv2, terms[k + 1].conv2);
                c1 = w * res * (e * start[xs1] + end[xs1]) + e * c1;
                c2 = w * res * (e * start[xs2] + end[xs2]) + e * c2;
                terms[k].conv1 = c1.real();
                terms[k + 1].conv1 = c1.imag();
                terms[k].conv2 = c2.real();
                terms[k + 1].conv2 = c2.imag();
                // The conjugate term is not stored; it would add the same real part, hence the
                // factor 2.
                sum[0] += 2.0 * c1.real();
                sum[1] += 2.0 * c2.real();
                res_sum += 2.0 * res.real();
                return;
            }
            Term& tk = terms[k];
            const double e = std::exp(tk.pole * h);
            // Trapezoid rule over the step: the start value has decayed by e, the end value has
            // not, and the older accumulation decays by e as well.
            tk.conv1 = w * tk.residue * (e * start[xs1] + end[xs1]) + e * tk.conv1;
            tk.conv2 = w * tk.residue * (e * start[xs2] + end[xs2]) + e * tk.conv2;
            sum[0] += tk.conv1;
            sum[1] += tk.conv2;
            res_sum += tk.residue;
        };
        for (std::size_t k = 3; k < 6; ++k) advance(k, 2, 3, prop_res);
        for (std::size_t k = 6; k < 12; ++k) advance(k, 0, 1, cross_res);
        out.j1 += sum[1];
        out.j2 += sum[0];
    }
    if (overlap) {
        committed_.overlap = true;
        committed_.overlap_ratio = ratio_;
        // Coefficients of the far-end unknowns: the direct gain plus the end-point trapezoid
        // weight, scaled by the share that lies in this step.
        out.ki = ratio_ * (prop_gain_ + w * prop_res);
        out.kv = ratio_ * (cross_gain_ + w * cross_res);
    } else {
        committed_.overlap = false;
    }
    out.g = y0_ + w * y_sum_;
    return out;
}

}  // namespace ostrel_sim::devices::txl
