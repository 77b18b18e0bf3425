// Pieces of the transient step: the first step from the maximum step and
// the print step, the predictor of the next solution from the last three,
// and the stall guard that counts failures within a window of time.
#include "tran_step.hpp"

#include <algorithm>

#include "ostrel_device_api/ctx.hpp"

namespace ostrel_sim::analysis::tran_step {

double first_step(double hmax, double tstep, bool wide) {
    if (wide) {
        double m = nmin(hmax * 1e-5, 1e-9);
        return tstep > 0 ? nmin(tstep / 100.0, m) : m;
    }
    float hf = static_cast<float>(hmax);
    float sf = static_cast<float>(tstep);
    float m = std::fmin(hf * 1e-5f, 1e-9f);
    float h0 = tstep > 0 ? std::fmin(sf / 100.0f, m) : m;
    return static_cast<double>(h0);
}

void predict(std::span<const double> xn, std::span<const double> xn1, std::span<const double> xn2,
             double htry, double h1, double h2, bool quadratic, std::span<double> linear,
             std::span<double> x) {
    std::size_t n = std::min({xn.size(), xn1.size(), xn2.size()});
    double r = htry / h1;
    std::size_t nl = std::min(n, linear.size());
    std::size_t nx = std::min(n, x.size());
    double cn = 0, cn1 = 0, cn2 = 0;
    if (quadratic) {
        cn = (htry + h1) * (htry + h1 + h2) / (h1 * (h1 + h2));
        cn1 = -htry * (htry + h1 + h2) / (h1 * h2);
        cn2 = htry * (htry + h1) / (h2 * (h1 + h2));
    }
    auto line = [&](std::size_t i) { return xn[i] + (xn[i] - xn1[i]) * r; };
    auto start = [&](std::size_t i, double l) {
        if (!quadratic) return l;
        double a = xn[i], b = xn1[i], c = xn2[i];
        double q = cn * a + cn1 * b + cn2 * c;
        double spread = std::max({a, b, c}) - std::min({a, b, c});
        return 0.75 * spread < std::fabs(q - l) ? l : q;
    };
    // One pass writes both where both are wanted: the history is read once,
    // two unknowns at a time, each lane as line and start (std::max and
    // std::min of three keep the first of equals).
    const std::size_t both = std::min(nl, nx);
    using ctx::lanes::D2;
    std::size_t i0 = 0;
    for (; i0 + 2 <= both; i0 += 2) {
        const D2 a{xn[i0], xn[i0 + 1]}, b{xn1[i0], xn1[i0 + 1]};
        const D2 l = a + (a - b) * r;
        D2 st = l;
        if (quadratic) {
            const D2 c{xn2[i0], xn2[i0 + 1]};
            const D2 q = cn * a + cn1 * b + cn2 * c;
            D2 hi = a < b ? b : a;
            hi = hi < c ? c : hi;
            D2 lo = b < a ? b : a;
            lo = c < lo ? c : lo;
            st = 0.75 * (hi - lo) < ctx::lanes::abs(q - l) ? l : q;
        }
        linear[i0] = l[0];
        linear[i0 + 1] = l[1];
        x[i0] = st[0];
        x[i0 + 1] = st[1];
    }
    for (std::size_t i = i0; i < both; ++i) {
        const double l = line(i);
        linear[i] = l;
        x[i] = start(i, l);
    }
    for (std::size_t i = both; i < nl; ++i) linear[i] = line(i);
    for (std::size_t i = both; i < nx; ++i) x[i] = start(i, line(i));
}

void StallGuard::accepted(double t, double span) {
    if (++window_points < 10000) return;
    bool stalled = t - last_check < 0.001 * span && 5.0 * window_failures >= 10000.0;
    stalls = stalled ? stalls + 1 : 0;
    last_check = t;
    window_points = 0;
    window_failures = 0;
}

}  // namespace ostrel_sim::analysis::tran_step
