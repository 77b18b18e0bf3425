// The two time-domain forms of a transfer function. A rational one becomes
// a frequency-scaled controllable canonical state space with direct
// feed-through plus a pure delay (realize). Any other is simulated by
// convolution (Fir): the transfer function sampled on a frequency grid, one
// inverse FFT to its step response, and that response convolved with the
// piecewise-linear history of the input at every time point.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/laplace/transfer.hpp"

namespace ostrel_sim::devices::laplace {

// d + (sum c[i]·p^i) / (p^n + sum a[i]·p^i) with p = s/w0; n = a.size().
struct StateSpace {
    std::vector<double> a;
    std::vector<double> c;
    double w0 = 1.0;
    double d = 0.0;
};

struct Realization {
    StateSpace ss;
    double delay = 0.0;  // seconds; only a positive one delays
};

ostrel::Expected<Realization, std::string> realize(const Rational& r);

// Samples of the step response and the convolution state of one element.
struct Fir {
    // Points of the frequency grid and of the inverse FFT, whatever the
    // requested resolution.
    static constexpr std::size_t BINS = 131072;
    static constexpr std::size_t TAPS = BINS - 15;
    // Accepted inputs kept inside the span before the oldest half is thinned.
    static constexpr std::size_t HIST_CAP = 2 * BINS;

    struct Cached {
        double t = 0.0;
        std::size_t len = 0;
        double p = 0.0;
        double n = 0.0;
    };

    std::optional<Cached> cache;
    std::vector<double> step;                     // step response minus dinf, at k·dt
    std::vector<double> ramp;                     // running integral of step
    std::vector<std::pair<double, double>> hist;  // accepted (time, input), oldest first
    double dt = 0.0;
    double dinf = 0.0;
    double dc = 0.0;
    double spacing = 0.0;
    double u0 = 0.0;
    // Polled inside the long loops; null when the run cannot be cancelled.
    const std::atomic<bool>* cancel = nullptr;

    // Never fails: a failed or non-finite sample counts as 0.
    static Fir build(const ostrel_expr::Expr& h, double window, double spacing,
                     const std::atomic<bool>* cancel = nullptr);
    // The time after which the response counts as settled.
    double span() const;
    // The ramp response at x, continued straight beyond the table.
    double ramp_at(double x) const;
    // (P, N) with the output at t = P·u(t) + N; cached per time and history
    // length, so the Newton iterations of one point convolve once.
    std::pair<double, double> eval(double t);
    std::pair<double, double> convolve(double t) const;
    // An accepted input; history that can no longer matter is dropped.
    void record(double t, double u);
};

double settle_window(const Fir& trial, double tstop);
// A power of two between 1024 and BINS.
std::size_t auto_nfft(const ostrel_expr::Expr& h, double window);

}  // namespace ostrel_sim::devices::laplace
