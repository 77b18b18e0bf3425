// The arithmetic of the transient's time loop that does not need an engine:
// the first step, the tolerances, skipping past an event, the predictor and
// the stall guard. The loop in tran.cpp strings these together.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace ostrel_sim::analysis::tran_step {

inline constexpr double INF = std::numeric_limits<double>::infinity();

// min and max in which a NaN operand loses to the other one.
inline double nmin(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}
inline double nmax(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

// The time tolerance of a run.
inline double tol_t(double tstop) { return nmax(tstop * 1e-14, 1e-21); }
// The tolerance for events at time t.
inline double tol_e(double t, double tolT) { return nmax(tolT, std::fabs(t) * 1e-12); }

// The smallest of hmax·1e-5, 1e-9 and tstep/100 (when tstep > 0), in single
// precision unless `wide`: the first step follows the print step's float
// rounding, which is what makes the first points of two runs agree.
double first_step(double hmax, double tstep, bool wide);

// The first event strictly after t from `next` (a group minimum): an answer
// within the event tolerance of t is asked again past it, at most 8 more
// times, and the last answer stands.
template <class Next>
double skip_event(Next&& next, double t, double tolT) {
    double eps = tol_e(t, tolT);
    double n = next(t);
    for (int k = 0; k < 8 && n <= t + eps; ++k) n = next(nmax(n, t + eps));
    return n;
}

// Where the predictor starts Newton: x = the linear extrapolation from xn
// and xn1 over htry/h1, or, when `quadratic`, the quadratic through xn, xn1
// and xn2 at spacing h1, h2, falling back to the linear value element by
// element where the quadratic strays more than 0.75 of the three values'
// spread from it. `linear` receives the linear values (the engine's predicted
// solution). Both outputs are written up to their own length.
void predict(std::span<const double> xn, std::span<const double> xn1, std::span<const double> xn2,
             double htry, double h1, double h2, bool quadratic, std::span<double> linear,
             std::span<double> x);

// Counts accepted points and Newton failures in windows of 10000 points; a
// window that advanced less than 0.001 of the run while at least a fifth of
// its attempts failed raises the stall count, any other window clears it.
struct StallGuard {
    std::uint32_t window_points = 0;
    std::uint32_t window_failures = 0;
    double last_check = 0.0;
    std::uint32_t stalls = 0;

    void accepted(double t, double span);
};

}  // namespace ostrel_sim::analysis::tran_step
