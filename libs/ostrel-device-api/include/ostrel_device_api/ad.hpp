// Forward-mode automatic differentiation for compact device models.
//
// A device function is written once on Dual<N> numbers: every input control
// voltage is made with Dual::var(value, k), and every current or charge the
// function returns then carries its exact partial derivatives with respect to
// the N controls. N is fixed at compile time so a Dual is a plain value of
// N + 1 doubles: no allocation, and the derivative loops unroll.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace ostrel_sim::devices::ad {

template <std::size_t N>
struct Dual {
    double v = 0.0;
    std::array<double, N> d{};

    static constexpr Dual cst(double c) {
        Dual r;
        r.v = c;
        return r;
    }
    static constexpr Dual var(double c, std::size_t k) {
        Dual r;
        r.v = c;
        if (k < N) r.d[k] = 1.0;
        return r;
    }

    constexpr double value() const { return v; }
    constexpr double deriv(std::size_t k) const { return d[k]; }

    Dual& operator+=(const Dual& o) {
        v += o.v;
        for (std::size_t i = 0; i < N; ++i) d[i] += o.d[i];
        return *this;
    }
    Dual& operator-=(const Dual& o) {
        v -= o.v;
        for (std::size_t i = 0; i < N; ++i) d[i] -= o.d[i];
        return *this;
    }
    Dual& operator*=(const Dual& o) {
        for (std::size_t i = 0; i < N; ++i) d[i] = d[i] * o.v + v * o.d[i];
        v *= o.v;
        return *this;
    }
    Dual& operator+=(double c) {
        v += c;
        return *this;
    }
    Dual& operator-=(double c) {
        v -= c;
        return *this;
    }
    Dual& operator*=(double c) {
        v *= c;
        for (std::size_t i = 0; i < N; ++i) d[i] *= c;
        return *this;
    }
};

// f is the value of some function at x and df its derivative there: the
// result carries df times the derivatives of x.
template <std::size_t N>
inline Dual<N> chain(const Dual<N>& x, double f, double df) {
    Dual<N> r;
    r.v = f;
    for (std::size_t i = 0; i < N; ++i) r.d[i] = df * x.d[i];
    return r;
}

template <std::size_t N>
inline Dual<N> operator-(const Dual<N>& a) {
    return chain(a, -a.v, -1.0);
}

template <std::size_t N>
inline Dual<N> operator+(Dual<N> a, const Dual<N>& b) {
    return a += b;
}
template <std::size_t N>
inline Dual<N> operator-(Dual<N> a, const Dual<N>& b) {
    return a -= b;
}
template <std::size_t N>
inline Dual<N> operator*(Dual<N> a, const Dual<N>& b) {
    return a *= b;
}
template <std::size_t N>
inline Dual<N> operator/(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    const double inv = 1.0 / b.v;
    r.v = a.v * inv;
    for (std::size_t i = 0; i < N; ++i) r.d[i] = (a.d[i] - r.v * b.d[i]) * inv;
    return r;
}

template <std::size_t N>
inline Dual<N> operator+(Dual<N> a, double c) {
    return a += c;
}
template <std::size_t N>
inline Dual<N> operator+(double c, Dual<N> a) {
    return a += c;
}
template <std::size_t N>
inline Dual<N> operator-(Dual<N> a, double c) {
    return a -= c;
}
template <std::size_t N>
inline Dual<N> operator-(double c, const Dual<N>& a) {
    return chain(a, c - a.v, -1.0);
}
template <std::size_t N>
inline Dual<N> operator*(Dual<N> a, double c) {
    return a *= c;
}
template <std::size_t N>
inline Dual<N> operator*(double c, Dual<N> a) {
    return a *= c;
}
template <std::size_t N>
inline Dual<N> operator/(const Dual<N>& a, double c) {
    return chain(a, a.v / c, 1.0 / c);
}
template <std::size_t N>
inline Dual<N> operator/(double c, const Dual<N>& a) {
    const double r = c / a.v;
    return chain(a, r, -r / a.v);
}

template <std::size_t N>
inline Dual<N> exp(const Dual<N>& x) {
    const double e = std::exp(x.v);
    return chain(x, e, e);
}
template <std::size_t N>
inline Dual<N> ln(const Dual<N>& x) {
    return chain(x, std::log(x.v), 1.0 / x.v);
}
template <std::size_t N>
inline Dual<N> sqrt(const Dual<N>& x) {
    const double s = std::sqrt(x.v);
    return chain(x, s, 0.5 / s);
}
template <std::size_t N>
inline Dual<N> tanh(const Dual<N>& x) {
    const double t = std::tanh(x.v);
    return chain(x, t, 1.0 - t * t);
}
template <std::size_t N>
inline Dual<N> recip(const Dual<N>& x) {
    const double r = 1.0 / x.v;
    return chain(x, r, -r * r);
}

// x^p for a constant exponent. At x = 0 the slope p x^(p-1) is taken as 1
// for p = 1 and 0 otherwise, so that a zero-bias junction stays finite.
template <std::size_t N>
inline Dual<N> powf(const Dual<N>& x, double p) {
    const double f = std::pow(x.v, p);
    if (x.v == 0.0) return chain(x, f, p == 1.0 ? 1.0 : 0.0);
    return chain(x, f, p * f / x.v);
}

template <std::size_t N>
inline Dual<N> abs(const Dual<N>& x) {
    return x.v < 0.0 ? -x : x;
}

// The clamps keep the operand's derivatives only on its own side of the
// bound; a NaN value falls to the bound.
template <std::size_t N>
inline Dual<N> maxf(const Dual<N>& x, double c) {
    return x.v >= c ? x : Dual<N>::cst(c);
}
template <std::size_t N>
inline Dual<N> minf(const Dual<N>& x, double c) {
    return x.v <= c ? x : Dual<N>::cst(c);
}
template <std::size_t N>
inline Dual<N> max(const Dual<N>& x, const Dual<N>& y) {
    return y.v > x.v ? y : x;
}

// A Dual over the first M controls widened to N controls: the controls it
// does not depend on get zero derivatives. Lets a model compute the parts
// that depend on few controls without carrying the other lanes.
template <std::size_t N, std::size_t M>
inline Dual<N> widen(const Dual<M>& x) {
    static_assert(M <= N);
    Dual<N> r;
    r.v = x.v;
    for (std::size_t i = 0; i < M; ++i) r.d[i] = x.d[i];
    return r;
}

}  // namespace ostrel_sim::devices::ad
