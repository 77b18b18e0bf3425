/*
 * Checks the sparse LU solver against dense elimination on random systems, for real and complex
 * values. Generators produce triples, make_case turns them into a pattern, slot values and a dense
 * twin, and both solvers get the same right-hand side. The circuit tests then change values on the
 * same pattern and factor again with the same solver object. Fixed seeds drive one generator per
 * test, so adding or reordering a draw changes all the data that follows it.
 */
#include <gtest/gtest.h>

#include <complex>
#include <random>

#include "dense.hpp"
#include "ostrel_sparse/sparse.hpp"

namespace ostrel_sparse {
namespace {

using testing::make_case;
using testing::max_abs_diff;
using testing::Triple;
using Complex = std::complex<double>;

// For complex values lo and hi bound the real and imaginary parts separately, so the modulus can
// exceed hi.
template <class T>
T random_value(std::mt19937& rng, double lo, double hi) {
    std::uniform_real_distribution<double> u(lo, hi);
    if constexpr (std::is_same_v<T, double>)
        return u(rng);
    else
        return {u(rng), u(rng)};
}

double norm_inf(const auto& x) {
    double m = 0.0;
    for (const auto& v : x)
        m = std::max(m, std::abs(v));
    return m;
}

// Random sparse pattern with a dominant diagonal.
template <class T>
std::vector<Triple<T>> dominant_matrix(std::mt19937& rng, std::size_t n, std::size_t per_col) {
    std::vector<Triple<T>> t;
    for (Index c = 0; c < n; ++c) {
        double sum = 0.0;
        for (std::size_t e = 0; e < per_col; ++e) {
            const Index r = static_cast<Index>(rng() % n);
            if (r == c)
                continue;
            const T v = random_value<T>(rng, -1.0, 1.0);
            sum += std::abs(v);
            t.push_back({r, c, v});
        }
        // sum bounds what the off-diagonals of this column can add up to, even when a row was
        // drawn twice. Off-diagonals 0.5 and -0.25 give sum 0.75 and a real diagonal between 1.75
        // and 3.5, so the matrix cannot be singular.
        t.push_back({c, c, T(sum + 1.0) * random_value<T>(rng, 1.0, 2.0)});
    }
    return t;
}

template <class T>
void check_dominant_300(unsigned seed) {
    std::mt19937 rng(seed);
    const std::size_t n = 300;
    auto c = make_case<T>(n, dominant_matrix<T>(rng, n, 6));
    // The complex solver takes its elimination order from a real solver built on the same pattern.
    auto lu = [&] {
        if constexpr (std::is_same_v<T, double>)
            return LuSolver<double>(c.pattern);
        else
            return LuSolver<T>::with_order(c.pattern, LuSolver<double>(c.pattern).order());
    }();
    ASSERT_TRUE(lu.factor_auto(c.vals));
    std::vector<T> b(n);
    for (auto& v : b)
        v = random_value<T>(rng, -1.0, 1.0);
    auto x = b;
    lu.solve(x);
    // Column dominance guarantees a solution, so the optional is dereferenced without a check.
    const auto ref = *c.dense.solve(b);
    EXPECT_LT(max_abs_diff(x, ref), 1e-10 * std::max(1.0, norm_inf(ref)));
}

TEST(LuRandomTest, DominantRealSystemMatchesDense) { check_dominant_300<double>(1); }
TEST(LuRandomTest, DominantComplexSystemMatchesDense) { check_dominant_300<Complex>(2); }

// A random circuit in modified nodal analysis: a resistor tree holds every
// node to ground, extra resistors and weak transconductances couple nodes,
// and voltage sources (to a lower node or ground, so they never form a loop)
// add branch unknowns whose rows and columns have a zero diagonal. Every
// diagonal is reserved first, as the engine does. Unknown u >= 1 is matrix
// index u - 1.
template <class T>
struct Circuit {
    std::size_t n = 0;
    std::size_t nodes = 0;
    std::vector<Triple<T>> triples;
};

template <class T>
Circuit<T> random_circuit(std::mt19937& rng) {
    const std::size_t nodes = 1 + rng() % 25;  // excluding ground
    Circuit<T> ckt;
    std::vector<std::pair<Index, Index>> sources;
    for (Index v = 1; v <= nodes; ++v)
        if (rng() % 4 == 0)
            sources.push_back({v, static_cast<Index>(rng() % v)});
    ckt.n = nodes + sources.size();
    ckt.nodes = nodes;
    auto& t = ckt.triples;
    // Zero-valued triples still create entries, so handles 0 to n-1 are the diagonals, including
    // those of the source branches that stay zero.
    for (Index i = 0; i < ckt.n; ++i)
        t.push_back({i, i, T{}});
    auto stamp = [&](Index r, Index c, T v) {
        // Ground has no row or column. Without this test the unsigned index 0 - 1 would wrap
        // around to a huge value.
        if (r != 0 && c != 0)
            t.push_back({r - 1, c - 1, v});
    };
    // With one end at ground, just the other end's diagonal receives g. With a equal to b the four
    // stamps cancel, so random pairs need no check for coinciding ends.
    auto conductance = [&](Index a, Index b, T g) {
        stamp(a, a, g);
        stamp(b, b, g);
        stamp(a, b, -g);
        stamp(b, a, -g);
    };
    // Linking v to a lower number, ground included, means that following the links down from any
    // node ends at ground.
    for (Index v = 1; v <= nodes; ++v)
        conductance(v, static_cast<Index>(rng() % v), random_value<T>(rng, 1e-3, 1.0) * 10.0);
    for (std::size_t e = 0; e < nodes; ++e)
        conductance(static_cast<Index>(rng() % (nodes + 1)), static_cast<Index>(rng() % (nodes + 1)),
                    random_value<T>(rng, 1e-4, 1.0));
    for (std::size_t e = 0; e < nodes / 3; ++e) {
        const Index p = static_cast<Index>(rng() % (nodes + 1));
        const Index q = static_cast<Index>(rng() % (nodes + 1));
        const Index cp = static_cast<Index>(rng() % (nodes + 1));
        const T gm = random_value<T>(rng, -1e-3, 1e-3);
        stamp(p, cp, gm);
        stamp(q, cp, -gm);
    }
    // Branch unknowns are numbered after the nodes: with 3 nodes and 2 sources they are 4 and 5,
    // which are matrix indices 3 and 4, and n is 5.
    Index branch = static_cast<Index>(nodes + 1);
    for (auto [p, q] : sources) {
        stamp(p, branch, T(1.0));
        stamp(q, branch, T(-1.0));
        stamp(branch, p, T(1.0));
        stamp(branch, q, T(-1.0));
        ++branch;
    }
    return ckt;
}

// Solves one random right-hand side both ways. For double the flag affects just the reference, so
// real callers pass false.
template <class T>
void check_against_dense(LuSolver<T>& lu, const testing::Dense<T>& dense, std::mt19937& rng,
                         bool transpose) {
    std::vector<T> b(dense.n);
    for (auto& v : b)
        v = random_value<T>(rng, -1.0, 1.0);
    const auto ref = transpose ? dense.transposed().solve(b) : dense.solve(b);
    ASSERT_TRUE(ref.has_value());
    auto x = b;
    if constexpr (std::is_same_v<T, double>)
        lu.solve(x);
    else if (transpose)
        lu.solve_transpose(x);
    else
        lu.solve(x);
    // The tolerance is relative once the reference has an entry above 1 in magnitude, and absolute
    // below that.
    EXPECT_LT(max_abs_diff(x, *ref), 1e-9 * std::max(1.0, norm_inf(*ref)));
}

template <class T>
void run_circuits(unsigned seed) {
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        auto ckt = random_circuit<T>(rng);
        auto c = make_case<T>(ckt.n, ckt.triples);
        LuSolver<double> real(c.pattern);
        auto lu = LuSolver<T>::with_order(c.pattern, real.order());
        auto status = lu.factor_auto(c.vals);
        ASSERT_TRUE(status) << status.error().message();
        check_against_dense(lu, c.dense, rng, false);
        if constexpr (!std::is_same_v<T, double>)
            check_against_dense(lu, c.dense, rng, true);

        // New values on the same pattern, as in the next Newton iteration or
        // frequency: scale the node-to-node entries among a random tail of
        // the slots; the ±1 entries of the voltage sources stay.
        const std::size_t from = rng() % c.vals.size();
        // The diagonals hold the first n slots, so a tail starting at n or later leaves them
        // unchanged.
        const T scale = random_value<T>(rng, 0.5, 2.0);
        for (std::size_t h = from; h < c.vals.size(); ++h) {
            auto [r, col] = c.pattern->position(h);
            if (r >= ckt.nodes || col >= ckt.nodes)
                continue;
            // Removing the old slot value and adding the scaled one keeps the dense twin in step
            // with vals; otherwise the second comparison would be against a different matrix.
            c.dense.at(r, col) -= c.vals[h];
            c.vals[h] *= scale;
            c.dense.at(r, col) += c.vals[h];
        }
        // The solver has already factored once here, so this call covers factoring over an earlier
        // result, which the first call cannot.
        status = lu.factor_auto(c.vals);
        ASSERT_TRUE(status) << status.error().message();
        check_against_dense(lu, c.dense, rng, false);
    }
}

TEST(LuRandomTest, RealCircuitsMatchDenseBeforeAndAfterRefactorization) {
    run_circuits<double>(11);
}

TEST(LuRandomTest, ComplexCircuitsMatchDenseIncludingTranspose) { run_circuits<Complex>(12); }

}  // namespace
}  // namespace ostrel_sparse
