// A refactorization keeps the steps whose inputs and used L columns did not
// change: its factors must be, bit for bit, those of recomputing every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <limits>
#include <random>

#include "../src/scalar.hpp"
#include "dense.hpp"
#include "ostrel_sparse/sparse.hpp"

namespace ostrel_sparse {

struct LuInspect {
    // The factor values, each L column's in the order of its rows: the
    // order of a column's entries is the solver's own (live ones first in
    // a pruned plan).
    template <class T>
    static std::vector<T> factors(const LuSolver<T>& lu) {
        std::vector<T> v = lu.val_;
        std::vector<std::pair<Index, T>> column;
        for (std::size_t k = 0; k < lu.n_; ++k) {
            column.clear();
            for (std::size_t t = lu.l_ptr_[k]; t < lu.l_ptr_[k + 1]; ++t)
                column.emplace_back(lu.l_row_[t], lu.val_[t]);
            std::sort(column.begin(), column.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i < column.size(); ++i)
                v[lu.l_ptr_[k] + i] = column[i].second;
        }
        return v;
    }
    // Whether the plain refactorizations leave out the entries that stay
    // zero.
    template <class T>
    static bool pruned(const LuSolver<T>& lu) {
        return lu.prune_ == LuSolver<T>::Plan::Ready;
    }
    // Both ways of running a pruned plan are planned: this one switches to
    // the other, so that each meets the same values.
    template <class T>
    static void switch_pruned_way(LuSolver<T>& lu) {
        lu.prune_in_place_ = !lu.prune_in_place_;
    }
    template <class T>
    static bool pruned_in_place(const LuSolver<T>& lu) {
        return pruned(lu) && lu.prune_in_place_;
    }
    // Whether the plain refactorizations run in place (0), over work
    // because the operation list would be too long (1), or not yet planned.
    template <class T>
    static int plan(const LuSolver<T>& lu) {
        using P = typename LuSolver<T>::Plan;
        return lu.plan_ == P::Ready ? 0 : lu.plan_ == P::TooLong ? 1 : 2;
    }
    // The kinds of L column the U entries apply, as bits: 1 << length for
    // the straight-code lengths up to five, 1 << 6 for a contiguous run, 1
    // << 7 for a longer scattered column.
    template <class T>
    static unsigned column_kinds(const LuSolver<T>& lu) {
        unsigned kinds = 0;
        for (const auto& use : lu.u_use_)
            kinds |= use.count & detail::kRunMark ? 1u << 6 : use.count <= 5 ? 1u << use.count : 1u << 7;
        return kinds;
    }
    template <class T>
    static auto refactor_every_step(LuSolver<T>& lu, std::span<const T> vals) {
        return lu.refactor_from(vals, 0, false);
    }
    // Whether the last real solve went by rows in either pass.
    template <class T>
    static bool solved_by_rows(const LuSolver<T>& lu) {
        return lu.rows_l_ || lu.rows_u_;
    }
    // The two triangular solves written plainly, entry by entry in storage
    // order, skipping zero multipliers: the solver's result must match it
    // bit for bit.
    template <class T>
    static std::vector<T> plain_solve(const LuSolver<T>& lu, const std::vector<T>& b) {
        const std::size_t n = lu.n_;
        std::vector<T> w(n), x(n);
        for (std::size_t k = 0; k < n; ++k)
            w[k] = b[lu.pivot_row_[k]];
        for (std::size_t j = 0; j < n; ++j)
            if (w[j] != T{})
                for (std::size_t t = lu.l_ptr_[j]; t < lu.l_ptr_[j + 1]; ++t)
                    w[lu.l_row_[t]] -= detail::mul(lu.val_[t], w[j]);
        for (std::size_t j = n; j-- > 0;) {
            const T v = detail::divide(w[j], lu.val_[lu.d_off_ + j]);
            x[lu.order_[j]] = v;
            if (v != T{})
                for (std::size_t q = lu.u_ptr_[j]; q < lu.u_ptr_[j + 1]; ++q)
                    w[lu.u_row_[q]] -= detail::mul(lu.val_[lu.u_off_ + q], v);
        }
        return x;
    }
};

namespace {

using testing::make_case;
using testing::Triple;
using Complex = std::complex<double>;

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <class T>
T random_value(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    if constexpr (std::is_same_v<T, double>)
        return u(rng);
    else
        return {u(rng), u(rng)};
}

// Rounds of new values on one pattern: each round changes a random subset of
// the entries (one, a few, half or all of them; some set to a zero of either
// sign), so that the solver keeps many steps in some rounds and few in
// others and switches between its tracked and plain refactorizations.
template <class T>
void check_rounds(unsigned seed) {
    std::mt19937 rng(seed);
    std::uint64_t kept = 0;
    int plans[3] = {0, 0, 0};
    unsigned kinds = 0;
    int pruned = 0;
    int pruned_in_place = 0;
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        const std::size_t n = 20 + rng() % 100;
        std::vector<Triple<T>> t;
        for (Index c = 0; c < n; ++c) {
            t.push_back({c, c, T(8.0)});
            for (int e = 0; e < 3; ++e) {
                const Index r = static_cast<Index>(rng() % n);
                if (r != c)
                    t.push_back({r, c, random_value<T>(rng)});
            }
        }
        auto c = make_case<T>(n, t);
        auto diagonal = [&](std::size_t h) {
            const auto [r, col] = c.pattern->position(h);
            return r == col;
        };
        const auto order = LuSolver<double>(c.pattern).order();
        auto lu = LuSolver<T>::with_order(c.pattern, order);
        ASSERT_TRUE(lu.factor_auto(c.vals));
        kinds |= LuInspect::column_kinds(lu);
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            const std::size_t share = std::vector<std::size_t>{1, 3, 10, 2, 1}[rng() % 5];
            const std::size_t count = share == 1 ? 1 + rng() % 3 : c.vals.size() / share;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t h = rng() % c.vals.size();
                switch (rng() % 6) {
                case 0:
                    if (!diagonal(h))
                        c.vals[h] = T(rng() % 2 ? 0.0 : -0.0);
                    break;
                case 1:
                    c.vals[h] = -c.vals[h];  // also turns +0.0 into -0.0
                    break;
                default:
                    c.vals[h] = diagonal(h) ? T(8.0) + random_value<T>(rng) : random_value<T>(rng);
                }
            }
            ASSERT_TRUE(lu.factor_auto(c.vals));
            ASSERT_EQ(lu.stats().factor_count, 1u);

            auto every = lu;
            if (round % 2 == 1)
                LuInspect::switch_pruned_way(every);
            ASSERT_TRUE(LuInspect::refactor_every_step(every, std::span<const T>(c.vals)));
            if (round == 0)
                ++plans[LuInspect::plan(every)];
            pruned += LuInspect::pruned(every);
            pruned_in_place += LuInspect::pruned_in_place(every);
            EXPECT_TRUE(same_bits(LuInspect::factors(lu), LuInspect::factors(every)));

            auto fresh = LuSolver<T>::with_order(c.pattern, order);
            ASSERT_TRUE(fresh.factor_auto(c.vals));
            ASSERT_EQ(fresh.pivot_row(), lu.pivot_row());
            EXPECT_TRUE(same_bits(LuInspect::factors(lu), LuInspect::factors(fresh)));

            std::vector<T> b(n), x(n), y(n);
            for (auto& v : b)
                v = random_value<T>(rng);
            x = b;
            y = b;
            lu.solve(x);
            fresh.solve(y);
            EXPECT_TRUE(same_bits(x, y));
        }
        kept += lu.stats().kept_columns;
    }
    EXPECT_GT(kept, 0u);
    // Every kind of column update ran: each straight-code length, runs and
    // longer scattered columns.
    EXPECT_EQ(kinds & 0xfeu, 0xfeu);
    // Complex values are refactored in place where the list pays, real ones
    // over work.
    if constexpr (std::is_same_v<T, double>) {
        EXPECT_EQ(plans[0], 0);
        // Real ones leave out the entries that stay zero, while some inputs
        // are zero, re-planning when one is no longer.
        EXPECT_GT(pruned, 0);
        // Both in place and over work.
        EXPECT_GT(pruned_in_place, 0);
        EXPECT_LT(pruned_in_place, pruned);
    } else {
        EXPECT_GT(plans[0], 0);
        EXPECT_GT(plans[1], 0);
    }
}

TEST(LuRefactorTest, RealFactorsEqualThoseOfRecomputingEveryStep) { check_rounds<double>(21); }
TEST(LuRefactorTest, ComplexFactorsEqualThoseOfRecomputingEveryStep) {
    check_rounds<Complex>(22);
}

// Two independent chains, interleaved in the order: a change in one leaves
// every step of the other as it was. The first refactorization after a
// factorization recomputes every step from the first changed one.
TEST(LuRefactorTest, StepsOfAnUnrelatedBlockAreKept) {
    const std::size_t n = 8;
    std::vector<Triple<double>> t;
    for (Index i = 0; i < n; ++i) {
        t.push_back({i, i, 4.0});
        if (i + 2 < n) {
            t.push_back({i, i + 2, -1.0});
            t.push_back({i + 2, i, -1.0});
        }
    }
    auto c = make_case<double>(n, t);
    std::vector<Index> natural(n);
    for (Index i = 0; i < n; ++i)
        natural[i] = i;
    auto lu = LuSolver<double>::with_order(c.pattern, natural);
    ASSERT_TRUE(lu.factor_auto(c.vals));
    std::size_t h00 = 0;
    while (c.pattern->position(h00) != std::pair<Index, Index>{0, 0})
        ++h00;
    c.vals[h00] = 5.0;
    ASSERT_TRUE(lu.factor_auto(c.vals));
    EXPECT_EQ(lu.stats().refactored_columns, n);
    EXPECT_EQ(lu.stats().kept_columns, 0u);
    c.vals[h00] = 6.0;
    c.dense.at(0, 0) = 6.0;
    ASSERT_TRUE(lu.factor_auto(c.vals));
    EXPECT_EQ(lu.stats().refactored_columns, n + n / 2);
    EXPECT_EQ(lu.stats().kept_columns, n / 2);
    std::vector<double> b{1, 2, 3, 4, 5, 6, 7, 8};
    lu.solve(b);
    EXPECT_LT(testing::max_abs_diff(b, *c.dense.solve({1, 2, 3, 4, 5, 6, 7, 8})), 1e-14);
}

// Changed means "compares unequal", wherever the entry lies: a zero turning
// into -0.0 is no change (the factors stay), a NaN is one (and is refused).
TEST(LuRefactorTest, ChangeMeansComparesUnequal) {
    const std::size_t n = 7;
    std::vector<Triple<double>> t;
    for (Index i = 0; i < n; ++i) {
        t.push_back({i, i, 3.0});
        if (i + 1 < n) {
            t.push_back({i, i + 1, 0.0});
            t.push_back({i + 1, i, -1.0});
        }
    }
    auto c = make_case<double>(n, t);
    for (std::size_t h = 0; h < c.pattern->nnz(); ++h) {
        SCOPED_TRACE(h);
        auto vals = c.vals;
        vals[h] = 0.0;
        auto lu = LuSolver<double>(c.pattern);
        const auto [r, col] = c.pattern->position(h);
        if (r == col)
            vals[h] = 2.0;
        ASSERT_TRUE(lu.factor_auto(vals));
        if (r != col) {
            vals[h] = -0.0;
            ASSERT_TRUE(lu.factor_auto(vals));
            EXPECT_EQ(lu.stats().skipped_count, 1u);
        }
        vals[h] = std::numeric_limits<double>::quiet_NaN();
        const auto status = lu.factor_auto(vals);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind(), LuError::Kind::NonFinite);
    }
}

// Chains (columns of one entry, solved by their own short path) and denser
// random patterns, some with small diagonals that send pivots off the
// diagonal, some with two hub nodes that every node touches (the long rows
// a real solve gathers), with some right-hand sides zero or -0.0.
template <class T>
void check_solves(unsigned seed) {
    std::mt19937 rng(seed);
    std::size_t moved = 0;
    int by_rows = 0;
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE(trial);
        const std::size_t n = 5 + rng() % 60;
        const bool chain = trial % 2 == 0;
        const bool hubs = trial % 4 >= 2 && n > 20;
        std::vector<Triple<T>> t;
        for (Index c = 0; c < n; ++c) {
            const bool small = trial % 3 == 2 && rng() % 4 == 0;
            t.push_back({c, c, small ? T(1e-6) : T(4.0) + random_value<T>(rng)});
            for (Index h = 0; hubs && h < 2 && c > 1; ++h) {
                t.push_back({h, c, random_value<T>(rng)});
                t.push_back({c, h, random_value<T>(rng)});
            }
            if (chain && c + 1 < n) {
                t.push_back({c, c + 1, random_value<T>(rng)});
                t.push_back({c + 1, c, random_value<T>(rng)});
            }
            for (int e = chain ? 0 : 3; e > 0; --e) {
                const Index r = static_cast<Index>(rng() % n);
                if (r != c)
                    t.push_back({r, c, random_value<T>(rng)});
            }
        }
        auto c = make_case<T>(n, t);
        const auto order = LuSolver<double>(c.pattern).order();
        auto lu = LuSolver<T>::with_order(c.pattern, order);
        if (!lu.factor_auto(c.vals))
            continue;
        for (std::size_t k = 0; k < n; ++k)
            moved += lu.pivot_row()[k] != lu.order()[k];
        std::vector<T> b(n);
        for (auto& v : b) {
            const unsigned kind = rng() % 4;
            v = kind == 0 ? T(0.0) : kind == 1 ? T(-0.0) : random_value<T>(rng);
        }
        auto x = b;
        lu.solve(x);
        by_rows += LuInspect::solved_by_rows(lu);
        EXPECT_TRUE(same_bits(x, LuInspect::plain_solve(lu, b)));
    }
    EXPECT_GT(moved, 0u);
    if constexpr (std::is_same_v<T, double>) {
        EXPECT_GT(by_rows, 0);
    }
}

TEST(LuSolveTest, RealSolveMatchesPlainSolveBitForBit) { check_solves<double>(31); }
TEST(LuSolveTest, ComplexSolveMatchesPlainSolveBitForBit) { check_solves<Complex>(32); }

}  // namespace
}  // namespace ostrel_sparse
