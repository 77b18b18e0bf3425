// Element operations of the solver for double and std::complex<double>.
// Complex products and quotients are written out: the library operators
// check for infinities on every call, which costs more than the arithmetic
// in the inner loops. Non-finite values are rejected before they get there.
#pragma once

#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Nonzero when a and b differ in any bit. Equal bits give equal results in
// every later operation, NaN included.
inline std::uint64_t bit_difference(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) ^ std::bit_cast<std::uint64_t>(b);
}
inline std::uint64_t bit_difference(const Complex& a, const Complex& b) {
    return bit_difference(a.real(), b.real()) | bit_difference(a.imag(), b.imag());
}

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

// work[rows[t]] -= vals[t] · v for t < count: the update of one sparse column.
// The rows of a column are distinct, so four updates can load before any of
// them stores; the compiler cannot know that and would serialise them.
// Always inlined: a call per column costs more than the loop, and left to
// the compiler, whether the solves inline it swings with unrelated code.
template <class T>
[[gnu::always_inline]] inline void scatter_sub(T* work, const std::uint32_t* rows, const T* vals,
                                               std::size_t count, T v) {
    std::size_t t = 0;
    for (; t + 4 <= count; t += 4) {
        const std::uint32_t r0 = rows[t];
        const std::uint32_t r1 = rows[t + 1];
        const std::uint32_t r2 = rows[t + 2];
        const std::uint32_t r3 = rows[t + 3];
        const T w0 = work[r0] - mul(vals[t], v);
        const T w1 = work[r1] - mul(vals[t + 1], v);
        const T w2 = work[r2] - mul(vals[t + 2], v);
        const T w3 = work[r3] - mul(vals[t + 3], v);
        work[r0] = w0;
        work[r1] = w1;
        work[r2] = w2;
        work[r3] = w3;
    }
    for (; t < count; ++t)
        work[rows[t]] -= mul(vals[t], v);
}

// scatter_sub for columns that are mostly one to three (Straight: up to
// five) entries long. Kept inline in every loop: a call costs more than the
// short updates.
template <std::size_t Straight = 3, class T>
[[gnu::always_inline]] inline void short_scatter_sub(T* work, const std::uint32_t* rows,
                                                     const T* vals, std::size_t count, T v) {
    static_assert(Straight >= 3 && Straight <= 5);
    switch (count) {
    case 5:
        if constexpr (Straight < 5)
            return scatter_sub(work, rows, vals, count, v);
        work[rows[4]] -= mul(vals[4], v);
        [[fallthrough]];
    case 4:
        if constexpr (Straight < 4)
            return scatter_sub(work, rows, vals, count, v);
        work[rows[3]] -= mul(vals[3], v);
        [[fallthrough]];
    case 3:
        work[rows[2]] -= mul(vals[2], v);
        [[fallthrough]];
    case 2:
        work[rows[1]] -= mul(vals[1], v);
        [[fallthrough]];
    case 1:
        work[rows[0]] -= mul(vals[0], v);
        [[fallthrough]];
    case 0:
        break;
    default:
        scatter_sub(work, rows, vals, count, v);
    }
}

// Pairs of doubles: SSE2 registers on x86-64, plain pairs elsewhere.
using v2d = double __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
    v2d x;
    __builtin_memcpy(&x, p, sizeof x);
    return x;
}
inline void store2(double* p, v2d x) { __builtin_memcpy(p, &x, sizeof x); }

// a[i] == b[i] for every i < n, as compared one by one (NaN equals
// nothing, -0.0 equals 0.0), eight at a time.
inline bool all_equal(const double* a, const double* b, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The comparisons' lane masks are or-ed and gathered by one movmskpd.
    for (; i + 8 <= n; i += 8) {
        const __m128d d0 = _mm_cmpneq_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i));
        const __m128d d1 = _mm_cmpneq_pd(_mm_loadu_pd(a + i + 2), _mm_loadu_pd(b + i + 2));
        const __m128d d2 = _mm_cmpneq_pd(_mm_loadu_pd(a + i + 4), _mm_loadu_pd(b + i + 4));
        const __m128d d3 = _mm_cmpneq_pd(_mm_loadu_pd(a + i + 6), _mm_loadu_pd(b + i + 6));
        if (_mm_movemask_pd(_mm_or_pd(_mm_or_pd(d0, d1), _mm_or_pd(d2, d3))) != 0)
            return false;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        const auto differ = (load2(a + i) != load2(b + i)) | (load2(a + i + 2) != load2(b + i + 2)) |
                            (load2(a + i + 4) != load2(b + i + 4)) |
                            (load2(a + i + 6) != load2(b + i + 6));
        if ((differ[0] | differ[1]) != 0)
            return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
inline bool all_equal(const Complex* a, const Complex* b, std::size_t n) {
    return all_equal(reinterpret_cast<const double*>(a), reinterpret_cast<const double*>(b), 2 * n);
}

// a[at[i]] == 0 for every i < n (-0.0 included), four at a time: mostly
// they all are, so the tests are or-ed rather than branched on one by one.
inline bool all_zero_at(const double* a, const std::uint32_t* at, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        if ((a[at[i]] != 0.0) | (a[at[i + 1]] != 0.0) | (a[at[i + 2]] != 0.0) | (a[at[i + 3]] != 0.0))
            return false;
    for (; i < n; ++i)
        if (a[at[i]] != 0.0)
            return false;
    return true;
}

// Lane masks of pair comparisons.
using v2m = decltype(v2d{} != v2d{});
inline v2m load2m(const std::int64_t* p) {
    v2m x;
    __builtin_memcpy(&x, p, sizeof x);
    return x;
}

// Every a[i] finite, for i < n: x − x is +0 for a finite x and NaN for an
// infinity or a NaN, and a sum of +0 stays +0. With Copy, a is also copied
// to to in the same pass; with Mask, *nonzero tells whether a[i] != 0 for
// some i whose mask[i] is all ones (the others are 0).
template <bool Copy, bool Mask = false>
inline bool finite_pass(double* to, const double* a, std::size_t n,
                        const std::int64_t* mask = nullptr, bool* nonzero = nullptr) {
    v2d s0 = {0.0, 0.0};
    v2d s1 = {0.0, 0.0};
    v2m m = {0, 0};
    const v2d zero = {0.0, 0.0};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v2d x0 = load2(a + i);
        const v2d x1 = load2(a + i + 2);
        const v2d x2 = load2(a + i + 4);
        const v2d x3 = load2(a + i + 6);
        if constexpr (Copy) {
            store2(to + i, x0);
            store2(to + i + 2, x1);
            store2(to + i + 4, x2);
            store2(to + i + 6, x3);
        }
        if constexpr (Mask)
            m |= ((x0 != zero) & load2m(mask + i)) | ((x1 != zero) & load2m(mask + i + 2)) |
                 ((x2 != zero) & load2m(mask + i + 4)) | ((x3 != zero) & load2m(mask + i + 6));
        s0 += (x0 - x0) + (x2 - x2);
        s1 += (x1 - x1) + (x3 - x3);
    }
    double s = s0[0] + s0[1] + s1[0] + s1[1];
    bool any = false;
    for (; i < n; ++i) {
        if constexpr (Copy)
            to[i] = a[i];
        if constexpr (Mask)
            any |= a[i] != 0.0 && mask[i] != 0;
        s += a[i] - a[i];
    }
    if constexpr (Mask)
        *nonzero = any || (m[0] | m[1]) != 0;
    return s == 0.0;
}
inline bool all_finite(const double* a, std::size_t n) { return finite_pass<false>(nullptr, a, n); }
inline bool all_finite(const Complex* a, std::size_t n) {
    return all_finite(reinterpret_cast<const double*>(a), 2 * n);
}
// to[i] = from[i] for i < n, and whether every one is finite.
inline bool copy_all_finite(double* to, const double* from, std::size_t n) {
    return finite_pass<true>(to, from, n);
}
inline bool copy_all_finite(Complex* to, const Complex* from, std::size_t n) {
    return copy_all_finite(reinterpret_cast<double*>(to), reinterpret_cast<const double*>(from), 2 * n);
}

// w − l·v for one complex pair, with vre = (v.re, v.re) and vim = (−v.im,
// v.im): l·v = (l.re·v.re, l.im·v.re) + (−l.im·v.im, l.re·v.im), the same
// products and sums as mul(), so the results are identical to it, in half
// the instructions.
inline v2d minus_product(v2d w, v2d l, v2d vre, v2d vim) {
    const v2d swapped = {l[1], l[0]};
    return w - (l * vre + swapped * vim);
}

template <>
inline void scatter_sub<Complex>(Complex* work, const std::uint32_t* rows, const Complex* vals,
                                 std::size_t count, Complex v) {
    double* w = reinterpret_cast<double*>(work);
    const double* l = reinterpret_cast<const double*>(vals);
    const v2d vre = {v.real(), v.real()};
    const v2d vim = {-v.imag(), v.imag()};
    auto update = [&](std::size_t t, std::uint32_t r) {
        return minus_product(load2(w + 2 * r), load2(l + 2 * t), vre, vim);
    };
    std::size_t t = 0;
    for (; t + 2 <= count; t += 2) {
        const std::uint32_t r0 = rows[t];
        const std::uint32_t r1 = rows[t + 1];
        const v2d w0 = update(t, r0);
        const v2d w1 = update(t + 1, r1);
        store2(w + 2 * r0, w0);
        store2(w + 2 * r1, w1);
    }
    for (; t < count; ++t)
        store2(w + 2 * rows[t], update(t, rows[t]));
}

// 0 + v, the value a sum starts from: the sign of a zero input is dropped.
inline double plus_zero(double v) { return 0.0 + v; }
inline Complex plus_zero(const Complex& v) {
    double out[2];
    store2(out, v2d{0.0, 0.0} + load2(reinterpret_cast<const double*>(&v)));
    return {out[0], out[1]};
}

// short_scatter_sub for complex values, each update in pairs of doubles.
[[gnu::always_inline]] inline void short_scatter_sub(Complex* work, const std::uint32_t* rows,
                                                     const Complex* vals, std::size_t count,
                                                     Complex v) {
    if (count > 3) {
        scatter_sub(work, rows, vals, count, v);
        return;
    }
    double* w = reinterpret_cast<double*>(work);
    const double* l = reinterpret_cast<const double*>(vals);
    const v2d vre = {v.real(), v.real()};
    const v2d vim = {-v.imag(), v.imag()};
    for (std::size_t t = 0; t < count; ++t) {
        double* at = w + 2 * rows[t];
        store2(at, minus_product(load2(at), load2(l + 2 * t), vre, vim));
    }
}

// l · v, or +0 where v is zero: w − (+0) is w for every w (−0 and NaN
// included), so subtracting it is skipping the update where v is zero,
// without a branch.
inline double product_unless_zero(double l, double v) {
#if defined(__SSE2__)
    const __m128d vv = _mm_set_sd(v);
    return _mm_cvtsd_f64(_mm_and_pd(_mm_mul_sd(_mm_set_sd(l), vv), _mm_cmpneq_sd(vv, _mm_setzero_pd())));
#else
    return v != 0.0 ? l * v : 0.0;
#endif
}

// w[t] -= l[t] · v for t < count, over contiguous rows: two doubles per
// instruction, with the same product and difference per element as
// scatter_sub.
inline void axpy_sub(double* w, const double* l, std::size_t count, double v) {
    const v2d vv = {v, v};
    std::size_t t = 0;
    for (; t + 2 <= count; t += 2)
        store2(w + t, load2(w + t) - load2(l + t) * vv);
    if (t < count)
        w[t] -= l[t] * v;
}
inline void axpy_sub(Complex* work, const Complex* vals, std::size_t count, Complex v) {
    double* w = reinterpret_cast<double*>(work);
    const double* l = reinterpret_cast<const double*>(vals);
    const v2d vre = {v.real(), v.real()};
    const v2d vim = {-v.imag(), v.imag()};
    for (std::size_t t = 0; t < 2 * count; t += 2)
        store2(w + t, minus_product(load2(w + t), load2(l + t), vre, vim));
}

// l[t] = divide(l[t], scale) for t < count: one column of multipliers.
// True when the magnitude of one exceeds limit; a NaN never exceeds.
inline bool divide_column(double* l, std::size_t count, double pivot, double limit) {
    double largest = 0.0;
    for (std::size_t t = 0; t < count; ++t) {
        const double x = l[t] / pivot;
        l[t] = x;
        const double a = std::fabs(x);
        largest = largest < a ? a : largest;
    }
    return largest > limit;
}
inline bool divide_column(Complex* l, std::size_t count, const Complex& reciprocal, double limit) {
    bool too_large = false;
    for (std::size_t t = 0; t < count; ++t) {
        const Complex x = divide(l[t], reciprocal);
        l[t] = x;
        too_large |= magnitude_exceeds(x, limit);
    }
    return too_large;
}

// Marks the length of an L column whose targets are (column_sub), or end
// in (the in-place refactorization), consecutive ascending positions.
constexpr std::uint32_t kRunMark = std::uint32_t{1} << 31;

// The length of an L column as column_sub takes it: marked when its rows
// are a contiguous ascending range of at least four.
inline std::uint32_t marked_count(const std::uint32_t* rows, std::uint32_t count) {
    if (count < 4)
        return count;
    for (std::uint32_t i = 1; i < count; ++i)
        if (rows[i] != rows[0] + i)
            return count;
    return count | kRunMark;
}

// The update by one L column, whose rows ascend, its length marked by
// marked_count: a long column that covers a contiguous range of rows (the
// dense trailing block of a factorization) needs no indexing. Circuit
// columns are mostly one to five entries long (a transistor's internal
// nodes), which real values update as straight code.
template <class T>
[[gnu::always_inline]] inline void column_sub(T* work, const std::uint32_t* rows, const T* vals,
                                              std::uint32_t marked, const T& v) {
    if constexpr (std::is_same_v<T, double>) {
        if (marked <= 5) {
            short_scatter_sub<5>(work, rows, vals, marked, v);
            return;
        }
    }
    if (marked & kRunMark)
        axpy_sub(work + rows[0], vals, marked & ~kRunMark, v);
    else
        short_scatter_sub(work, rows, vals, marked, v);
}

}  // namespace ostrel_sparse::detail
