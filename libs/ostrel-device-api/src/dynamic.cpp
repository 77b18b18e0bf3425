/*
 * Evaluates the time-dependent functions from a slot that keeps the trial input and output apart
 * from the committed ones. dyn_eval() may run many times within a step, each run overwriting the
 * trial values; dyn_accept() then makes the last ones the base of the next step. dyn_factor()
 * works in the frequency domain and needs no slot.
 */
#include "dynamic.hpp"

#include <algorithm>
#include <cmath>

#include "functions.hpp"

namespace ostrel_sim::detail {

namespace {

// Interpolates between the entries around tau: with (0, 0) and (2, 4), tau = 1 gives 2. Before the
// first entry its value is held; past the last one the committed input is used.
double delayed_lookup(const DynSlot& s, double tau) {
    const auto& h = s.history;
    for (std::size_t k = 0; k < h.size(); ++k) {
        if (h[k].first > tau) {
            if (k == 0) return h[k].second;
            const auto& p = h[k - 1];
            if (h[k].first > p.first)
                return p.second + (tau - p.first) * (h[k].second - p.second) / (h[k].first - p.first);
            return h[k].second;
        }
    }
    return s.prev_in;
}

}  // namespace

double dyn_eval(DynKind kind, const double* arg, std::uint32_t n, DynSlot& s, double t, double h,
                double& du) {
    const double x = arg[0];
    if (h > 0.0 && !s.started) {
        // The last operating-point evaluation becomes the accepted start of
        // the first step, which a retried first step shares.
        s.started = true;
        s.prev_in = s.cur_in;
        s.prev_out = s.cur_out;
        s.prev_time = t - h;
        s.history.clear();
        s.history.emplace_back(t - h, s.cur_in);
    }
    s.cur_in = x;
    double v = 0.0;
    du = 0.0;
    switch (kind) {
        case DynKind::Ddt:
            if (h > 0.0) {
                // Backward difference: from 1 to 3 in h = 0.5 gives 4, with derivative 2 by x.
                v = (x - s.prev_in) / h;
                du = 1.0 / h;
            } else {
                s.cur_out = 0.0;
            }
            break;
        case DynKind::Integral: {
            const double ic = n > 1 ? arg[1] : 0.0;
            const bool reset = n > 2 && truth(arg[2]);
            // du stays 0 here, because the output is the initial value whatever x is.
            if (h <= 0.0 || reset) {
                v = ic;
            } else {
                // Trapezoidal rule: prev_out 1 and inputs 2 and 4 over h = 0.5 give 2.5.
                v = s.prev_out + (x + s.prev_in) * h / 2.0;
                du = h / 2.0;
            }
            s.cur_out = v;
            break;
        }
        case DynKind::IntegralMod: {
            const double ic = n > 1 ? arg[1] : 0.0;
            const double m = n > 2 ? arg[2] : 0.0;
            const double o = n > 3 ? arg[3] : 0.0;
            double y = ic;
            if (h > 0.0) {
                y = s.prev_out + (x + s.prev_in) * h / 2.0;
                du = h / 2.0;
            }
            // Wraps y into [0, m): 5.5 with m = 2 becomes 1.5, and so does -0.5. An infinite y
            // would turn into NaN.
            if (m > 0.0 && std::isfinite(y)) y -= std::floor(y / m) * m;
            // Stored without the offset o, which would otherwise be integrated again in the next
            // step.
            s.cur_out = y;
            v = o + y;
            break;
        }
        case DynKind::Delay: {
            const double d = arg[1] > 0.0 ? arg[1] : 0.0;
            s.max_delay = std::max(s.max_delay, d);
            if (h <= 0.0) {
                v = x;
                du = 1.0;
            } else {
                const double tau = t - d;
                // The delayed time lies inside the current step, so the result still depends on x.
                // With t = 10, h = 4 and d = 1, f is 0.75.
                if (tau >= s.prev_time) {
                    const double f = std::clamp((tau - s.prev_time) / h, 0.0, 1.0);
                    v = s.prev_in + (x - s.prev_in) * f;
                    du = f;
                } else if (tau < 0.0) {
                    v = 0.0;
                } else {
                    v = delayed_lookup(s, tau);
                }
            }
            s.cur_out = v;
            break;
        }
    }
    return v;
}

void dyn_accept(DynKind kind, DynSlot& s, double t) {
    if (!s.started) return;
    s.prev_in = s.cur_in;
    s.prev_out = s.cur_out;
    s.prev_time = t;
    if (kind != DynKind::Delay) return;
    s.history.emplace_back(t, s.cur_in);
    // The loop tests the second entry, so one point older than the cutoff remains as the left end
    // for interpolation.
    const double cutoff = t - 1.5 * std::max(s.max_delay, 0.0) - 1e-15;
    while (s.history.size() >= 3 && s.history[1].first < cutoff) s.history.pop_front();
}

std::complex<double> dyn_factor(DynKind kind, const double* arg, std::uint32_t n, double omega) {
    switch (kind) {
        case DynKind::Ddt: return {0.0, omega};
        case DynKind::Integral:
            if (omega == 0.0 || (n > 2 && truth(arg[2]))) return {0.0, 0.0};
            // Integration divides by j*omega, which equals -j/omega.
            return {0.0, -1.0 / omega};
        case DynKind::IntegralMod:
            if (omega == 0.0) return {0.0, 0.0};
            return {0.0, -1.0 / omega};
        case DynKind::Delay: {
            const double d = arg[1];
            return {std::cos(omega * d), -std::sin(omega * d)};
        }
    }
    return {0.0, 0.0};
}

}  // namespace ostrel_sim::detail
