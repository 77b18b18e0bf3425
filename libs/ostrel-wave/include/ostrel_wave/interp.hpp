// Piecewise-linear operations on a sampled signal given as abscissas xs and
// values ys of equal length: value at a point, resampling onto a new grid,
// and zero crossings. No extrapolation: outside the samples the end values
// hold. Pure functions; callers pass ys at least as long as xs.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ostrel_wave {

enum class Edge : std::uint8_t { Rise = 0, Fall = 1 };

}  // namespace ostrel_wave

namespace ostrel_wave::interp {

// y0 + ((x - x0) * (y1 - y0)) / (x1 - x0) in that order; y0 when x1 == x0.
double lerp(double x0, double y0, double x1, double y1, double x);
// Index i of the segment xs[i]..xs[i+1] holding x (xs.size() >= 2); for
// runs of equal abscissas the segment starts at the last of them. Works on
// ascending and descending lists, judged by their ends.
std::size_t segment(std::span<const double> xs, double x);
// NaN for no samples, ys[0] for one sample.
double interp(std::span<const double> xs, std::span<const double> ys, double x);
std::complex<double> interp_complex(std::span<const double> xs, std::span<const std::complex<double>> zs,
                                    double x);
// One value per new abscissa; ascending grids on ascending data take a
// single forward sweep.
std::vector<double> resample(std::span<const double> xs, std::span<const double> ys,
                             std::span<const double> new_xs);
// Zero crossings in sample order. Zero and NaN samples carry no sign; a
// crossing through a run of them is placed at its first sample.
std::vector<std::pair<double, Edge>> crossings_of(std::span<const double> xs, std::span<const double> ys);
// The same for abscissas and values read through [] wherever they lie
// (pages of a column read back, a difference valued as it is read).
template <class Xs, class Ys>
std::vector<std::pair<double, Edge>> crossings_in(const Xs& xs, const Ys& ys) {
    std::vector<std::pair<double, Edge>> out;
    const std::size_t n = xs.size();
    auto sign_of = [](double y) { return y > 0 ? 1 : (y < 0 ? -1 : 0); };
    int kept = 0;
    std::size_t i = 0;
    while (i < n) {
        int s = sign_of(ys[i]);
        if (s != 0) {
            if (kept != 0 && s != kept) {
                double x = xs[i - 1] + ((0 - ys[i - 1]) * (xs[i] - xs[i - 1])) / (ys[i] - ys[i - 1]);
                out.emplace_back(x, s > 0 ? Edge::Rise : Edge::Fall);
            }
            kept = s;
            ++i;
            continue;
        }
        std::size_t k = i + 1;
        while (k < n && sign_of(ys[k]) == 0) ++k;
        if (k >= n) {
            if (kept != 0) out.emplace_back(xs[i], kept > 0 ? Edge::Fall : Edge::Rise);
            break;
        }
        int next = sign_of(ys[k]);
        if (kept != next) out.emplace_back(xs[i], next > 0 ? Edge::Rise : Edge::Fall);
        kept = next;
        i = k + 1;
    }
    return out;
}

}  // namespace ostrel_wave::interp
