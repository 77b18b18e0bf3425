/*
 * Interpolates sampled curves linearly on a grid that may run up or down; the two end points
 * decide the direction. interp finds the segment by binary search and holds the end values outside
 * the grid. resample does the same for a list of points, with a single forward walk when both
 * lists ascend.
 */
#include "ostrel_wave/interp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel_wave::interp {

// A segment of zero width yields its left value instead of dividing by zero.
double lerp(double x0, double y0, double x1, double y1, double x) {
    if (x1 == x0) return y0;
    return y0 + ((x - x0) * (y1 - y0)) / (x1 - x0);
}

// The result i is kept within 0 and n - 2, so i + 1 is a valid index. For {0, 1, 1, 2} and x = 1
// it is 2, the segment to the right of the step.
std::size_t segment(std::span<const double> xs, double x) {
    const std::size_t n = xs.size();
    if (n < 2) return 0;  // no segment; callers never ask
    std::size_t j;
    if (xs[n - 1] >= xs[0])
        j = static_cast<std::size_t>(
            std::partition_point(xs.begin(), xs.end(), [x](double v) { return v <= x; }) - xs.begin());
    else
        j = static_cast<std::size_t>(
            std::partition_point(xs.begin(), xs.end(), [x](double v) { return v >= x; }) - xs.begin());
    if (j == 0) return 0;
    return std::min(j, n - 1) - 1;
}

// ys must be at least as long as xs. An empty grid gives NaN, and a single point is a constant.
double interp(std::span<const double> xs, std::span<const double> ys, double x) {
    const std::size_t n = xs.size();
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    if (n == 1) return ys[0];
    if (xs[n - 1] >= xs[0]) {
        if (x <= xs[0]) return ys[0];
        if (x >= xs[n - 1]) return ys[n - 1];
    } else {
        if (x >= xs[0]) return ys[0];
        if (x <= xs[n - 1]) return ys[n - 1];
    }
    std::size_t i = segment(xs, x);
    return lerp(xs[i], ys[i], xs[i + 1], ys[i + 1], x);
}

// Interpolates along a straight line in the complex plane, not by magnitude and phase: halfway
// from 1 to i is 0.5 + 0.5i.
std::complex<double> interp_complex(std::span<const double> xs, std::span<const std::complex<double>> zs,
                                    double x) {
    std::vector<double> re(zs.size()), im(zs.size());
    for (std::size_t i = 0; i < zs.size(); ++i) {
        re[i] = zs[i].real();
        im[i] = zs[i].imag();
    }
    return {interp(xs, re, x), interp(xs, im, x)};
}

std::vector<double> resample(std::span<const double> xs, std::span<const double> ys,
                             std::span<const double> new_xs) {
    std::vector<double> out;
    out.reserve(new_xs.size());
    const std::size_t n = xs.size();
    bool ascending_grid = true;
    // The negated comparison makes a NaN among several points choose the slower path too.
    for (std::size_t k = 0; k + 1 < new_xs.size(); ++k)
        if (!(new_xs[k + 1] >= new_xs[k])) {
            ascending_grid = false;
            break;
        }
    if (n >= 2 && ascending_grid && xs[n - 1] >= xs[0]) {
        std::size_t c = 0;
        for (double m : new_xs) {
            if (xs[0] >= m) {
                out.push_back(ys[0]);
            } else if (m >= xs[n - 1]) {
                out.push_back(ys[n - 1]);
            } else {
                std::size_t d = c + 1;
                // xs[n-1] > m ends the walk on any list.
                while (d < n - 1 && m > xs[d]) ++d;
                out.push_back(lerp(xs[d - 1], ys[d - 1], xs[d], ys[d], m));
                // The next point may lie in the same segment, so the walk resumes there rather
                // than after it.
                c = d - 1;
            }
        }
        return out;
    }
    for (double m : new_xs) out.push_back(interp(xs, ys, m));
    return out;
}

std::vector<std::pair<double, Edge>> crossings_of(std::span<const double> xs, std::span<const double> ys) {
    return crossings_in(xs, ys);
}

}  // namespace ostrel_wave::interp
