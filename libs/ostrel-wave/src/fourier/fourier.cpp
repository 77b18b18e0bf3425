/*
 * Turns sampled waveforms into spectra in two ways. fft_view resamples a time range onto an even
 * grid, optionally smooths it and removes the mean, applies a window and scales the transform to
 * RMS values. fourier_from instead correlates the last periods of a signal with each harmonic of a
 * given fundamental and derives distortion figures, which log_body prints. For a dataset,
 * fourier_bodies makes one text per usable run and fourier_text joins them under a heading, so
 * ranges of runs can be computed apart from the joining.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "ostrel_wave/cfmt.hpp"
#include "ostrel_wave/fft.hpp"
#include "ostrel_wave/interp.hpp"
#include "transform.hpp"

namespace ostrel_wave::fft {

namespace {

constexpr double kDegPerRad = 57.29577951308232;
constexpr double kSqrt2 = 1.4142135623730951;

// printf "%.<digits>f", locale-independent; non-finite values as C spells them.
std::string fixed(double x, int digits) {
    if (!std::isfinite(x)) return cfmt::nonfinite(x);
    // The largest double has 309 digits before the point; with sign, point and the at most 6
    // decimals asked for in this code, 400 characters are enough.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
    return std::string(buf, r.ptr);
}

std::string right(std::string s, std::size_t width) {
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

}  // namespace

FftView fft_view(std::span<const double> x, std::span<const double> y, const FftOptions& opts) {
    FftView view;
    const std::size_t n = opts.n;
    // Written as a negated less-than so that a NaN bound is refused as well. Refused input gives
    // an empty view, not an error.
    if (n < 2 || x.empty() || !(opts.t0 < opts.t1)) return view;
    const std::size_t len = std::min(x.size(), y.size());
    x = x.first(len);
    y = y.first(len);

    // A sample that is not a number (a failed point, a division by zero in
    // a trace) would spread through the resampling, the mean and every bin;
    // the spectrum is taken over the finite samples around it instead.
    std::vector<double> fx, fy;
    const auto finite = [&](std::size_t i) { return std::isfinite(x[i]) && std::isfinite(y[i]); };
    bool all_finite = true;
    for (std::size_t i = 0; i < len && all_finite; ++i) all_finite = finite(i);
    if (!all_finite) {
        for (std::size_t i = 0; i < len; ++i)
            if (finite(i)) {
                fx.push_back(x[i]);
                fy.push_back(y[i]);
            }
        if (fx.empty()) return view;
        // The spans now point into fx and fy, which is why those vectors are declared outside this
        // block.
        x = fx;
        y = fy;
    }

    // The grid stops one step short of t1, because the transform treats the stretch as periodic
    // and t1 would repeat t0. For t0 0, t1 1 and n 4 the points are 0, 0.25, 0.5 and 0.75.
    const double step = (opts.t1 - opts.t0) / static_cast<double>(n);
    std::vector<double> grid(n);
    for (std::size_t i = 0; i < n; ++i) grid[i] = opts.t0 + static_cast<double>(i) * step;
    std::vector<double> s = interp::resample(x, y, grid);
    grid = {};

    if (s.size() > 2 && opts.smooth > 0) {
        // Passes are cut so that passes times n stays within kMaxSmoothWork, yet one pass still
        // runs however large n is.
        const std::size_t passes = std::min<std::size_t>(opts.smooth, std::max<std::size_t>(kMaxSmoothWork / n, 1));
        std::vector<double> prev(s.size());
        for (std::size_t pass = 0; pass < passes; ++pass) {
            prev.swap(s);
            // After the swap s holds stale values and the loop writes only inner points, so both
            // ends must be copied over.
            s.front() = prev.front();
            s.back() = prev.back();
            bool changed = false;
            for (std::size_t k = 1; k + 1 < s.size(); ++k) {
                // The weights add up to 1, so a constant signal is left as it is; the middle of 0,
                // 4, 0 becomes 2.
                s[k] = 0.25 * prev[k - 1] + 0.5 * prev[k] + 0.25 * prev[k + 1];
                changed = changed || s[k] != prev[k];
            }
            // Once a pass changes nothing, every further pass would not either.
            if (!changed) break;
        }
    }

    double sum = 0.0;
    for (double v : s) sum += v;
    const double mean = sum / static_cast<double>(n);
    if (opts.remove_dc)
        for (double& v : s) v -= mean;

    const std::vector<double> w = opts.window.coefficients(n);
    double wsum = 0.0;
    for (double v : w) wsum += v;
    const std::size_t m = std::min(w.size(), s.size());
    for (std::size_t i = 0; i < m; ++i) s[i] *= w[i];
    for (std::size_t i = m; i < s.size(); ++i) s[i] = 0.0;
    const std::vector<std::complex<double>> spec = detail::real_fft_bins(s);
    s = {};

    const double nd = static_cast<double>(n);
    // This is in effect the sum of the window's coefficients, so dividing by it undoes the
    // window's gain: with 8 coefficients of 1 it is 8, with an average of 0.5 it is 4. The floor
    // keeps the divisor above zero.
    const double scale = std::max(wsum / nd, 1e-300) * nd;
    const double df = 1.0 / (step * nd);
    // For real input the bins above n / 2 only mirror the lower ones; n 8 keeps 5 bins, n 7 keeps
    // 4.
    const std::size_t bins = std::min(n / 2 + 1, spec.size());
    view.freq.resize(bins);
    view.re.resize(bins);
    view.im.resize(bins);
    for (std::size_t j = 0; j < bins; ++j) {
        view.freq[j] = static_cast<double>(j) * df;
        if (j == 0) {
            // With remove_dc the mean taken before windowing is reported, since bin 0 of the
            // transform then holds only what the window made of the mean-free samples.
            view.re[0] = opts.remove_dc ? mean : spec[0].real() / scale;
            view.im[0] = opts.remove_dc ? 0.0 : spec[0].imag() / scale;
            continue;
        }
        // An inner bin also stands for its mirror, which doubles the amplitude, and RMS divides by
        // the root of 2, leaving a factor of root 2. A sine of amplitude 1 centred on a bin reads
        // 0.707. For even n the last bin has no mirror and keeps factor 1.
        const double g = (n % 2 == 0 && j == n / 2) ? 1.0 : kSqrt2;
        view.re[j] = g * spec[j].real() / scale;
        view.im[j] = g * spec[j].imag() / scale;
    }
    return view;
}

std::optional<Fourier> fourier_from(std::span<const double> x, std::span<const double> y, std::string name,
                                    double freq, std::uint32_t harmonics, std::optional<double> periods,
                                    double start) {
    if (x.size() < 2 || !(freq > 0.0)) return std::nullopt;
    const std::size_t len = std::min(x.size(), y.size());
    x = x.first(len);
    y = y.first(len);
    if (len < 2) return std::nullopt;

    Fourier f;
    f.name = std::move(name);
    f.fundamental = freq;
    const double period = 1.0 / freq;
    const double t_first = x.front();
    const double t_end = x.back();

    double p;
    if (!periods) {
        p = 1.0;
    } else if (*periods > 0.0) {
        p = *periods;
    } else {
        // A period count that is not positive selects the whole run, measured from the earlier of
        // start and the first sample. With start 0, an end at 0.01 s and 1000 Hz, p is 10.
        const double from = std::isnan(t_first) ? start : std::min(start, t_first);
        p = (t_end - from) / period;
        f.whole_run = true;
    }
    f.periods = p;

    // Aims at 4096 samples per period, so half a period gives 2048. The comparisons come before
    // the cast because converting NaN or a value too large for size_t is undefined.
    const double wanted = std::round(4096.0 * p);
    std::size_t n;
    if (!(wanted > 0.0))
        n = 0;
    else if (wanted >= static_cast<double>(kFourierMaxSamples))
        n = kFourierMaxSamples;
    else
        n = static_cast<std::size_t>(wanted);
    n = std::max<std::size_t>(n, 16);

    // The stretch is counted back from the last sample but never begins before the first. With
    // data from 2 ms to 10 ms and one period at 100 Hz, it starts at 2 ms instead of 0.
    double t_start = t_end - period * p;
    if (!std::isnan(t_first) && t_first > t_start) t_start = t_first;
    const double width = t_end - t_start;
    const double dt = width / static_cast<double>(n);
    std::vector<double> grid(n);
    // Samples sit at the middle of each interval, so neither edge of the stretch is counted.
    for (std::size_t i = 0; i < n; ++i) grid[i] = t_start + (static_cast<double>(i) + 0.5) * dt;
    const std::vector<double> s = interp::resample(x, y, grid);

    const double tp = period * p;
    // Harmonics treat the part of the requested periods without data as zero: 8 ms of data for a
    // 10 ms stretch scales them by 0.8. The factor is not applied to dc.
    const double coverage = tp > 0.0 ? width / tp : 1.0;
    const double k_scale = (2.0 / static_cast<double>(n)) * coverage;

    const std::uint64_t by_work = kFourierMaxWork / n;
    // Each harmonic costs n sine and cosine evaluations, so the work budget divided by n limits
    // the count, along with the number asked for and half the samples.
    const std::uint64_t lines = std::min<std::uint64_t>({harmonics, n / 2, by_work});
    f.harmonics.reserve(lines);
    for (std::uint64_t h = 1; h <= lines; ++h) {
        const double omega = 2.0 * std::numbers::pi * static_cast<double>(h) * freq;
        double c = 0.0, sn = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // The angle uses absolute time, so phases refer to time zero and not to the start of
            // the stretch.
            c += s[i] * std::cos(omega * grid[i]);
            sn += s[i] * std::sin(omega * grid[i]);
        }
        const double a = k_scale * c;
        const double b = k_scale * sn;
        // Magnitudes are peak values, not RMS as in fft_view. A pure cosine has phase 0 and a pure
        // sine 90 degrees.
        f.harmonics.emplace_back(std::sqrt(a * a + b * b), std::atan2(b, a) * kDegPerRad);
    }

    double sum = 0.0;
    for (double v : s) sum += v;
    f.dc = sum / static_cast<double>(n);

    if (!f.harmonics.empty() && f.harmonics[0].first > 0.0) {
        const double m1 = f.harmonics[0].first;
        double higher = 0.0;
        for (std::size_t h = 1; h < f.harmonics.size(); ++h) higher += f.harmonics[h].first * f.harmonics[h].first;
        // Counts only the harmonics computed above: a fundamental of 10 with harmonics of 3 and 4
        // gives 50 percent.
        f.partial_thd = 100.0 * std::sqrt(higher) / m1;
        double ac = 0.0;
        for (double v : s) ac += (v - f.dc) * (v - f.dc);
        // Twice the mean square equals the summed squares of peak amplitudes, so taking off the
        // fundamental leaves everything else, including harmonics not listed. For a nearly pure
        // sine rounding can push the difference below zero, hence the clamp before the root.
        f.total_thd = 100.0 * std::sqrt(std::max(2.0 * ac / static_cast<double>(n) - m1 * m1, 0.0)) / m1;
    }
    return f;
}

std::string Fourier::log_body() const {
    std::string out;
    out += "N-Period=" + (whole_run ? fixed(periods, 2) : cfmt::g(6, periods)) + "\n";
    out += "DC component:" + cfmt::g(6, dc) + "\n\n";
    out += "Harmonic\tFrequency\t Fourier \tNormalized\t Phase  \tNormalized\n";
    out += " Number \t  [Hz]   \tComponent\t Component\t[degree]\tPhase [deg]\n";
    const double m1 = harmonics.empty() ? 0.0 : harmonics[0].first;
    // The first harmonic is the reference for both normalized columns. Phase differences are
    // printed unwrapped, so 170 against -100 shows 270.
    const double ph1 = harmonics.empty() ? 0.0 : harmonics[0].second;
    for (std::size_t h = 0; h < harmonics.size(); ++h) {
        const auto [mag, phase] = harmonics[h];
        out += right(std::to_string(h + 1), 5) + "   \t";
        out += cfmt::exp_width(3, 10, static_cast<double>(h + 1) * fundamental) + "\t";
        out += cfmt::exp_width(3, 10, mag) + "\t";
        out += cfmt::exp_width(3, 10, m1 != 0.0 ? mag / m1 : 0.0) + "\t";
        // The degree sign is added after padding because right counts bytes and the sign takes two
        // in UTF-8.
        out += right(fixed(phase, 2), 8) + "\u00b0\t";
        out += right(fixed(phase - ph1, 2), 8) + "\u00b0\n";
    }
    out += "Partial Harmonic Distortion: " + fixed(partial_thd, 6) + "%\n";
    out += "Total Harmonic Distortion:   " + fixed(total_thd, 6) + "%\n\n";
    return out;
}

// Handles runs in the half-open range from to to, cut at the number of runs. Each text carries its
// run index, so a run that is complex or refused by fourier_from leaves a gap and does not shift
// the numbering of later ones. Column 0 serves as the x axis.
std::vector<std::pair<std::size_t, std::string>> fourier_bodies(const Dataset& data, std::string_view trace,
                                                                double freq, std::uint32_t harmonics,
                                                                std::optional<double> periods, double start,
                                                                std::size_t from, std::size_t to) {
    std::vector<std::pair<std::size_t, std::string>> out;
    const auto var = data.var_index(trace);
    if (!var) return out;
    const std::string& name = data.variables[*var].name;
    for (std::size_t r = from; r < to && r < data.runs.size(); ++r) {
        const auto& run = data.runs[r];
        if (run.columns.is_complex()) continue;
        auto f = fourier_from(run.columns.real(0), run.columns.real(*var), name, freq, harmonics, periods, start);
        if (f) out.emplace_back(r, f->log_body());
    }
    return out;
}

std::string fourier_text(const Dataset& data, std::string_view trace,
                         const std::vector<std::pair<std::size_t, std::string>>& bodies, std::size_t runs) {
    std::string out;
    const auto var = data.var_index(trace);
    if (!var || bodies.empty()) return out;
    out += "Fourier components of " + data.variables[*var].name + "\n";
    for (const auto& [r, body] : bodies) {
        // Labels depend on the run count passed in, not on how many bodies there are, so a lone
        // body out of three runs is still labelled. Index 0 prints as step 1.
        if (runs >= 2) out += "step " + std::to_string(r + 1) + "\n";
        out += body;
    }
    return out;
}

std::string fourier_report(const Dataset& data, std::string_view trace, double freq, std::uint32_t harmonics,
                           std::optional<double> periods, double start) {
    const std::size_t runs = data.runs.size();
    return fourier_text(data, trace, fourier_bodies(data, trace, freq, harmonics, periods, start, 0, runs), runs);
}

}  // namespace ostrel_wave::fft
