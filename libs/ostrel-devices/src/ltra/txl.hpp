// The transient kernel of one TXL line (Y element): the method of
// characteristics with recursive convolution.
//
// The characteristic admittance is fitted by y0 plus three real poles, the
// propagation function without its pure delay by its high-frequency gain
// plus three poles (one pair may be complex), and their product by the six
// poles of both sets. Each pole's convolution with the port history is
// carried from step to step by a recursion. Times are whole picoseconds.
// The state as of the last accepted point (`committed`) is copied into
// `trial` by every load, and the first load of a new time point commits,
// so Newton iterations and rejected steps leave nothing behind.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "ostrel_support/expected.hpp"

namespace ostrel_sim::devices::txl {

struct Vi {
    std::int64_t time = 0;  // picoseconds
    double v1 = 0, v2 = 0, i1 = 0, i2 = 0;
};

// One pole term; a complex pair keeps real parts in one term and imaginary
// parts in the next.
struct Term {
    double residue = 0, pole = 0;
    double conv1 = 0, conv2 = 0;
};

struct TxlState {
    double overlap_ratio = 0;
    std::array<double, 3> decay{};
    // 0-2 admittance, 3-5 propagation, 6-8 cross on the admittance poles,
    // 9-11 cross on the propagation poles.
    std::array<Term, 12> terms{};
    std::size_t search = 0;
    bool overlap = false;
};

// What a load asks the caller to enforce:
//   i1 = g v1 - kv v2 - ki i2 - j1,  i2 = g v2 - kv v1 - ki i1 - j2.
struct TxlStamp {
    double g = 0, kv = 0, ki = 0, j1 = 0, j2 = 0;
};

// The three-pole fit, shared with the coupled lines.
// Gauss-Jordan on a 3x4 augmented matrix, the solution ending in column 3;
// false when a pivot is below the threshold.
bool gauss3(std::array<std::array<double, 4>, 3>& a, double threshold);
double cubic_root(double a1, double a2, double a3);
struct Roots {
    double x1 = 0;
    std::complex<double> x2, x3;
    bool pair = false;
};
// Roots of x^3 + a1 x^2 + a2 x + a3: one real, then two real or a pair.
Roots find_roots(double a1, double a2, double a3, bool allow_pair);
double eval2(double u, double v, double w, double x);
// Residue at re + j im of (n1 s^2 + n2 s + n3) / (s^3 + q1 s^2 + q2 s + q3).
std::complex<double> get_c(double n1, double n2, double n3, double q1, double q2, double re, double im);

// Picoseconds of a time in seconds, saturated; not-a-number gives 0.
std::int64_t to_ps(double t);

class Ktxl {
public:
    // Per-length r, l, g, c and the length; an error text without the
    // element's name.
    static ostrel::Expected<Ktxl, std::string> make(double r, double l, double g, double c, double len);

    TxlStamp load(double t, double h, double v1, double v2, double i1, double i2);
    void accept(double v1, double v2, double i1, double i2) { accepted_ = std::array<double, 4>{v1, v2, i1, i2}; }
    void reset();
    double delay() const { return delay_ps_ * 1e-12; }
    double max_step() const;

    double delay_ps() const { return delay_ps_; }
    double y0() const { return y0_; }
    double prop_gain() const { return prop_gain_; }
    double y_sum() const { return y_sum_; }
    bool lossless() const { return lossless_; }
    bool complex_pair() const { return complex_pair_; }
    const TxlState& committed() const { return committed_; }
    // Every derived number finite: what a line may simulate with.
    bool finite() const;

private:
    const Vi& at(std::size_t k) const { return history_[k - cursor_]; }
    std::size_t last_abs() const { return cursor_ + history_.size() - 1; }
    void seed(double v1, double v2);

    std::optional<std::array<double, 4>> accepted_;
    std::deque<Vi> history_;
    TxlState committed_, trial_;
    double delay_ps_ = 0, y0_ = 0, prop_gain_ = 1, cross_gain_ = 0, y_sum_ = 0;
    std::size_t cursor_ = 0;
    std::array<double, 2> dc_{}, last_v_{};
    double ratio_ = 0;
    bool lossless_ = false, complex_pair_ = false, started_ = false;
};

}  // namespace ostrel_sim::devices::txl
