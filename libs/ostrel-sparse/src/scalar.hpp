// Element operations of the solver for double and std::complex<double>.
// Complex products and quotients are written out: the library operators
// check for infinities on every call, which costs more than the arithmetic
// in the inner loops. Non-finite values are rejected before they get there.
#pragma once

#include <cmath>
#include <complex>

namespace ostrel_sparse::detail {

using Complex = std::complex<double>;

inline double magnitude(double v) { return std::fabs(v); }
inline double magnitude(const Complex& v) { return std::hypot(v.real(), v.imag()); }

inline bool is_finite_val(double v) { return std::isfinite(v); }
inline bool is_finite_val(const Complex& v) {
    return std::isfinite(v.real()) && std::isfinite(v.imag());
}

inline bool is_zero(double v) { return v == 0.0; }
inline bool is_zero(const Complex& v) { return v.real() == 0.0 && v.imag() == 0.0; }

inline double mul(double a, double b) { return a * b; }
inline Complex mul(const Complex& a, const Complex& b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline double div(double a, double b) { return a / b; }
// Smith's method: scaling by the larger part of b keeps the intermediate
// products in range for pivots far from 1.
inline Complex div(const Complex& a, const Complex& b) {
    const double br = b.real();
    const double bi = b.imag();
    if (std::fabs(br) >= std::fabs(bi)) {
        const double r = bi / br;
        const double d = br + bi * r;
        return {(a.real() + a.imag() * r) / d, (a.imag() - a.real() * r) / d};
    }
    const double r = br / bi;
    const double d = br * r + bi;
    return {(a.real() * r + a.imag()) / d, (a.imag() * r - a.real()) / d};
}

// Dividing a column by its pivot: real values divide, so that the
// multipliers are correctly rounded quotients; complex values multiply by
// the pivot's reciprocal, computed once per column, which saves a quotient
// (two real divisions) per entry.
inline double divisor(double pivot) { return pivot; }
inline Complex divisor(const Complex& pivot) { return div(Complex(1.0, 0.0), pivot); }
inline double divide(double a, double pivot) { return a / pivot; }
inline Complex divide(const Complex& a, const Complex& reciprocal) { return mul(a, reciprocal); }

// magnitude(v) > bound, calling hypot only when the parts alone cannot
// decide. NaN never exceeds, as in a comparison with magnitude(v).
inline bool magnitude_exceeds(double v, double bound) { return std::fabs(v) > bound; }
inline bool magnitude_exceeds(const Complex& v, double bound) {
    const double a = std::fabs(v.real());
    const double b = std::fabs(v.imag());
    if (a + b <= bound)
        return false;
    if ((a > bound && !std::isnan(b)) || (b > bound && !std::isnan(a)))
        return true;
    return std::hypot(a, b) > bound;
}

}  // namespace ostrel_sparse::detail
