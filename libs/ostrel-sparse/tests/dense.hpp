// Reference pieces for the solver tests: a dense matrix with partial-pivoting
// Gaussian elimination, and the conversion of (row, col, value) triples into
// a pattern with its slot-indexed values.
#pragma once

#include <cmath>
#include <complex>
#include <memory>
#include <optional>
#include <vector>

#include "ostrel_sparse/pattern.hpp"

namespace ostrel_sparse::testing {

// Square matrix whose elements start at zero, so callers write or accumulate just the entries they
// have.
template <class T>
struct Dense {
    std::size_t n;
    std::vector<T> a;  // row-major
    explicit Dense(std::size_t dim) : n(dim), a(dim * dim) {}
    T& at(std::size_t r, std::size_t c) { return a[r * n + c]; }
    T at(std::size_t r, std::size_t c) const { return a[r * n + c]; }

    Dense transposed() const {
        Dense t(n);
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = 0; c < n; ++c)
                t.at(c, r) = at(r, c);
        return t;
    }

    // Solution of A·x = b, or nothing when a pivot vanishes.
    std::optional<std::vector<T>> solve(std::vector<T> b) const {
        // Elimination runs on a copy and b arrives by value, so the same matrix can be solved
        // again; b is overwritten with the solution.
        std::vector<T> m = a;
        for (std::size_t k = 0; k < n; ++k) {
            // Taking the largest entry left in column k keeps the multipliers f at a magnitude of
            // about 1 or less, which limits the growth of rounding errors.
            std::size_t p = k;
            for (std::size_t r = k + 1; r < n; ++r)
                if (std::abs(m[r * n + k]) > std::abs(m[p * n + k]))
                    p = r;
            if (std::abs(m[p * n + k]) == 0.0)
                return std::nullopt;
            if (p != k) {
                for (std::size_t c = 0; c < n; ++c)
                    std::swap(m[k * n + c], m[p * n + c]);
                std::swap(b[k], b[p]);
            }
            for (std::size_t r = k + 1; r < n; ++r) {
                const T f = m[r * n + k] / m[k * n + k];
                if (f == T{})
                    continue;
                for (std::size_t c = k; c < n; ++c)
                    m[r * n + c] -= f * m[k * n + c];
                b[r] -= f * b[k];
            }
        }
        // Works upwards, so b[c] for c > k already holds solved unknowns. Comparing before
        // decrementing lets the unsigned k stop after row 0.
        for (std::size_t k = n; k-- > 0;) {
            T s = b[k];
            for (std::size_t c = k + 1; c < n; ++c)
                s -= m[k * n + c] * b[c];
            b[k] = s / m[k * n + k];
        }
        return b;
    }
};

template <class T>
struct Triple {
    Index row;
    Index col;
    T value;
};

// One matrix held twice: vals is indexed by slot handle, dense by row and column. A test that
// changes one must change the other.
template <class T>
struct SparseCase {
    std::shared_ptr<const Pattern> pattern;
    std::vector<T> vals;
    Dense<T> dense;
};

// Repeated (row, col) pairs add up, as stamps do.
template <class T>
SparseCase<T> make_case(std::size_t n, const std::vector<Triple<T>>& triples) {
    PatternBuilder b(n);
    std::vector<T> vals;
    Dense<T> dense(n);
    for (const auto& t : triples) {
        const std::size_t h = b.entry(t.row, t.col);
        // Handles are consecutive from 0, so a new pair returns exactly vals.size() and a repeated
        // one something smaller. Triples (0,0,2), (1,0,3), (0,0,4) get handles 0,1,0 and leave
        // vals as {6,3}.
        if (h == vals.size())
            vals.push_back(T{});
        vals[h] += t.value;
        dense.at(t.row, t.col) += t.value;
    }
    return {std::make_shared<const Pattern>(std::move(b).build()), std::move(vals),
            std::move(dense)};
}

// The loop runs over x, so y must be at least as long.
template <class T>
double max_abs_diff(const std::vector<T>& x, const std::vector<T>& y) {
    double d = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        d = std::max(d, std::abs(x[i] - y[i]));
    return d;
}

}  // namespace ostrel_sparse::testing
