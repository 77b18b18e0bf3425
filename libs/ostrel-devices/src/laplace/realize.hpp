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

#include "laplace/transfer.hpp"

namespace ostrel_sim::devices::laplace {

// d + (sum c[i]·p^i) / (p^n + sum a[i]·p^i) with p = s/w0; n = a.size().
struct StateSpace {
    std::vector<double> a;
    std::vector<double> c;
    double w0 = 1.0;
    double d = 0.0;
};

// The polynomial part of an improper transfer function beyond its constant:
// sum e[k-1]·(s/w)^k·u for k = 1..e.size(), a chain of derivatives of the
// input.
struct Derivatives {
    std::vector<double> e;
    double w = 1.0;
};

struct Realization {
    StateSpace ss;
    double delay = 0.0;  // seconds; only a positive one delays
    Derivatives deriv;   // empty for a proper transfer function
};

// Fails on an improper transfer function.
ostrel::Expected<Realization, std::string> realize(const Rational& r);

// Derivatives of the input beyond this order are not realised: the element
// is convolved instead.
inline constexpr std::size_t MAX_DERIVATIVE = 4;

// As realize, but an improper transfer function up to MAX_DERIVATIVE degrees
// beyond its denominator is split into a proper part and a derivative chain,
// so that it is exact and costs a few unknowns instead of a convolution.
ostrel::Expected<Realization, std::string> realize_exact(const Rational& r);

// Samples of the step response and the convolution state of one element.
struct Fir {
    // Points of the frequency grid and of the inverse FFT, whatever the
    // requested resolution.
    static constexpr std::size_t BINS = 131072;
    static constexpr std::size_t TAPS = BINS - 15;
    // An accepted input piece merges into its neighbour once its width is at
    // most this fraction of its age: the response has flattened there.
    static constexpr double MERGE_AGE = 1.0 / 32.0;
    // Backstop on the pieces kept; the merge rule alone leaves a few hundred
    // per decade of time step.
    static constexpr std::size_t HIST_CAP = 4096;

    // An input point. From the point before it the input is linear, plus
    // what merged pieces held off that line: its area `e0` and its first
    // moment `e1` about the middle of the piece.
    struct Knot {
        double t = 0.0;
        double u = 0.0;
        double e0 = 0.0;
        double e1 = 0.0;
        bool operator==(const Knot&) const = default;
    };

    struct Cached {
        double t = 0.0;
        std::size_t len = 0;
        double p = 0.0;
        double n = 0.0;
    };

    std::optional<Cached> cache;
    std::vector<double> step;                     // step response minus dinf, at k·dt
    std::vector<double> ramp;                     // running integral of step
    std::vector<Knot> hist;                       // accepted inputs, oldest first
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
    // (ramp, step) at x from one look-up; the step is linear between
    // samples and constant beyond the table.
    std::pair<double, double> response_at(double x) const;
    // (P, N) with the output at t = P·u(t) + N; cached per time and history
    // length, so the Newton iterations of one point convolve once.
    std::pair<double, double> eval(double t);
    std::pair<double, double> convolve(double t) const;
    // An accepted input. History that can no longer matter is dropped, and
    // old pieces merge, keeping their area, so that a convolution walks a
    // bounded number of pieces however many points were accepted.
    void record(double t, double u);

private:
    std::size_t merged_at_ = 0;  // list length after the last merge
};

double settle_window(const Fir& trial, double tstop);
// A power of two between 1024 and BINS.
std::size_t auto_nfft(const ostrel_expr::Expr& h, double window);

}  // namespace ostrel_sim::devices::laplace
