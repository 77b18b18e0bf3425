/*
 * Runs LuSolver on small matrices and compares its solutions with closed formulas, a dense solve
 * or a solution known in advance. Control mostly passes through factor_auto, which does a full
 * factorization when none is valid, skips the work when the values are unchanged, and otherwise
 * refactors from the first changed step, going back to a full factorization if a pivot no longer
 * holds. The counters in stats() add up over a solver's life, and the tests read them to tell
 * which of these paths ran. Many cases use the natural order, so that step k is column k and a
 * count of recomputed steps follows from a column number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "dense.hpp"
#include "ostrel_sparse/sparse.hpp"

namespace ostrel_sparse {
namespace {

using testing::make_case;
using testing::max_abs_diff;
using testing::Triple;
using Complex = std::complex<double>;

// The identity order: step k eliminates column k, so pivot_row()[k] can be read as the row chosen
// for column k.
std::vector<Index> natural(std::size_t n) {
    std::vector<Index> o(n);
    for (std::size_t i = 0; i < n; ++i)
        o[i] = static_cast<Index>(i);
    return o;
}

// [[d, 1], [r, 3]] with natural order, so step 0 is column 0.
LuSolver<double> two_by_two(double d, double r, std::vector<double>& vals,
                            PivotTolerances tol = {}) {
    // The triples fix the handles 0 to 3 in the order listed, so vals[0] is d and vals[1] is r.
    // CollapsedPivotFallsBackToFullFactorization relies on this when it overwrites vals[0].
    auto c = make_case<double>(2, {{0, 0, d}, {1, 0, r}, {0, 1, 1.0}, {1, 1, 3.0}});
    vals = c.vals;
    return LuSolver<double>::with_order(c.pattern, natural(2), tol);
}

// The texts are compared in full, so a change of wording breaks this test. The column is part of
// the message except for no_factorization, which has none to name.
TEST(LuErrorTest, DisplayTexts) {
    EXPECT_EQ(LuError::singular(3).message(), "singular matrix (column 3)");
    EXPECT_EQ(LuError::pivot_too_small(0).message(),
              "pivot too small during refactorization (column 0)");
    EXPECT_EQ(LuError::no_factorization().message(), "no factorization to reuse");
    EXPECT_EQ(LuError::non_finite(12).message(), "non-finite value in matrix (column 12)");
}

// With n = 0 there are no values, so the second call finds nothing changed. It is counted both as
// a refactorization and as a skipped one: skipped_count is a part of refactor_count, not an
// alternative to it. The right-hand side is longer than n on purpose, and solve must leave the
// entries past n alone.
TEST(LuTest, EmptyDimension) {
    auto p = std::make_shared<const Pattern>(PatternBuilder(0).build());
    LuSolver<double> lu(p);
    ASSERT_TRUE(lu.factor({}));
    ASSERT_TRUE(lu.factor_auto({}));
    EXPECT_EQ(lu.stats().refactor_count, 1u);
    EXPECT_EQ(lu.stats().skipped_count, 1u);
    std::vector<double> b{4.0, 5.0};
    lu.solve(b);
    EXPECT_EQ(b, (std::vector<double>{4.0, 5.0}));
    EXPECT_EQ(lu.lu_nnz(), 0u);
}

// One first column, diag over other, with the tolerances to apply and the row expected as pivot of
// step 0: 0 means that the diagonal was kept, 1 that the other row was taken.
struct PivotCase {
    double diag;
    double other;
    PivotTolerances tol;
    Index expected_pivot;
};

class PivotChoiceTest : public ::testing::TestWithParam<PivotCase> {};

// By Cramer's rule on [[d, 1], [r, 3]] with right-hand side (1, 2), det = 3d - r, x0 = (3 - 2) /
// det and x1 = (2d - r) / det. The solution is the same whichever row is the pivot, so the solve
// also checks that the row exchange is carried through.
TEST_P(PivotChoiceTest, ThresholdPrefersDiagonal) {
    const PivotCase& pc = GetParam();
    std::vector<double> vals;
    auto lu = two_by_two(pc.diag, pc.other, vals, pc.tol);
    ASSERT_TRUE(lu.factor(vals));
    EXPECT_EQ(lu.pivot_row()[0], pc.expected_pivot);
    std::vector<double> b{1.0, 2.0};
    lu.solve(b);
    const double det = pc.diag * 3.0 - pc.other;
    EXPECT_NEAR(b[0], (3.0 - 2.0) / det, 1e-12);
    EXPECT_NEAR(b[1], (2.0 * pc.diag - pc.other) / det, 1e-12);
}

// The diagonal wins while its magnitude is large enough relative to the largest candidate, not
// only when it is the largest. Against 1.0, 0.002 is kept and 0.0005 is not, while 0.3 is kept by
// default but loses once the first tolerance is 0.5. Signs play no part: -1.0 ties with 1.0 and
// stays. In the last case the second tolerance, 1e-30, would admit 1e-14, so it is the ratio that
// rejects it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PivotChoiceTest,
    ::testing::Values(PivotCase{0.002, 1.0, {}, 0}, PivotCase{0.0005, 1.0, {}, 1},
                      PivotCase{0.3, 1.0, {0.5, 1e-13}, 1}, PivotCase{0.3, 1.0, {}, 0},
                      PivotCase{-1.0, 1.0, {}, 0}, PivotCase{0.0, -2.0, {}, 1},
                      PivotCase{1e-14, 1.0, {1e-3, 1e-30}, 1}));

// The zero diagonal cannot be the pivot, and rows 1 and 2 tie at magnitude 1. Row 2 is listed
// first and holds the negative value, so neither the listing order nor the sign may decide. A
// fixed rule for ties keeps the pivot sequence reproducible.
TEST(LuTest, EqualCandidatesPickSmallerRow) {
    // Column 0: zero diagonal, -1 at row 2 and +1 at row 1.
    auto c = make_case<double>(3, {{0, 0, 0.0}, {2, 0, -1.0}, {1, 0, 1.0}, {0, 1, 1.0},
                                   {1, 1, 1.0}, {0, 2, 1.0}, {2, 2, 2.0}});
    auto lu = LuSolver<double>::with_order(c.pattern, natural(3));
    ASSERT_TRUE(lu.factor(c.vals));
    EXPECT_EQ(lu.pivot_row()[0], 1u);
    std::vector<double> b{1.0, 2.0, 3.0};
    lu.solve(b);
    EXPECT_LT(max_abs_diff(b, *c.dense.solve({1.0, 2.0, 3.0})), 1e-12);
}

// A 3 by 3 matrix that must be refused, and the column the error must name. has_diagonal is false
// where the pattern lacks a diagonal entry, which rules out the second half of the test.
struct SingularCase {
    const char* name;
    std::vector<Triple<double>> triples;
    std::size_t column;
    bool has_diagonal;
};

class SingularTest : public ::testing::TestWithParam<SingularCase> {};

// A refused matrix must leave the solver invalid but reusable: the same object then factors other
// values on the same pattern without being rebuilt.
TEST_P(SingularTest, NamesTheColumn) {
    const auto& sc = GetParam();
    auto c = make_case<double>(3, sc.triples);
    LuSolver<double> lu(c.pattern);
    auto status = lu.factor_auto(c.vals);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), LuError::singular(sc.column));
    EXPECT_FALSE(lu.valid());
    // In the structurally empty case column 2 has no entries at all, so no choice of values makes
    // the matrix regular and there is nothing to recover with.
    if (!sc.has_diagonal)
        return;
    // The solver stays usable: a regular matrix on the same pattern factors.
    std::vector<double> good(c.vals.size(), 0.0);
    // With 4 on the diagonal and at most two ones beside it in a row, the matrix is strictly
    // diagonally dominant, hence regular whichever off-diagonal entries the pattern has.
    for (std::size_t h = 0; h < good.size(); ++h) {
        auto [r, col] = c.pattern->position(h);
        good[h] = r == col ? 4.0 : 1.0;
    }
    ASSERT_TRUE(lu.factor_auto(good));
}

// The cases reach a missing pivot in different ways. One column holds stored zeros, and in another
// the largest candidate is 5e-14, which counts as none. In dependent_columns, column 1 is twice
// column 0, so elimination leaves 4 - 2 * 2 = 0, a zero that appears only during the
// factorization. The last argument turns each name into the test's suffix, so names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingularTest,
    ::testing::Values(
        SingularCase{"stored_zero_column",
                     {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 0.0}, {0, 2, 0.0}, {2, 0, 1.0}, {1, 0, 1.0}},
                     2, true},
        SingularCase{"tiny_column",
                     {{0, 0, 1.0}, {1, 1, 5e-14}, {2, 2, 1.0}, {2, 1, -5e-14}},
                     1, true},
        SingularCase{"dependent_columns",
                     {{0, 0, 1.0}, {1, 0, 2.0}, {0, 1, 2.0}, {1, 1, 4.0}, {2, 2, 1.0}},
                     1, true},
        SingularCase{"structurally_empty",
                     {{0, 0, 1.0}, {1, 1, 1.0}, {1, 0, 1.0}, {0, 1, 2.0}, {2, 1, 1.0}},
                     2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A supply node (0) held by a source's branch equation (row and column
// n + 1) and a chain of n inverting stages of gain 20, each pulled up to the
// supply. Eliminated in chain order, the supply column gathers 20^k from the
// stages; taking its largest candidate would consume the last stage's row and
// leave the last node a remainder far below the threshold.
TEST(LuTest, SourceNodeKeepsItsBranchRowPastAGainChain) {
    // Unknown 0 is the supply, 1 to 30 are the stage nodes and b = 31 is the branch current. The
    // gain is gm / g = 20, and the diagonal n * g sums the pull-ups of all 30 stages at the
    // supply.
    constexpr std::size_t n = 30;
    const double g = 1e-3, gm = 0.02;
    const Index b = n + 1;
    std::vector<Triple<double>> t{{0, b, 1.0}, {b, 0, 1.0}, {0, 0, n * g}};
    for (Index k = 1; k <= n; ++k) {
        t.push_back({k, k, g});
        t.push_back({k, 0, -g});
        t.push_back({0, k, -g});
        if (k > 1)
            t.push_back({k, k - 1, gm});
    }
    auto c = make_case<double>(n + 2, t);
    std::vector<Index> order{b};
    for (Index k = 1; k < n; ++k)
        order.push_back(k);
    // Column 0 comes after stages 1 to 29 and before stage 30, at step 30. Step 0 took column b,
    // whose only entry lies in row 0, so the supply's own diagonal row is already used and column
    // 0 must choose between row b and row 30.
    order.push_back(0);
    order.push_back(n);
    auto lu = LuSolver<double>::with_order(c.pattern, order, PivotTolerances{1e-3, 1e-30});
    ASSERT_TRUE(lu.factor_auto(c.vals));
    // Step 30 must take row b, leaving row 30 with its g on the diagonal for the last column.
    EXPECT_EQ(lu.pivot_row()[n], b);
    EXPECT_EQ(lu.pivot_row()[n + 1], n);

    // The stage inputs sit at the fixed point 1/21 of the supply, so every
    // node solves to it.
    std::vector<double> x(n + 2, 1.0 / 21.0), rhs(n + 2, 0.0);
    x[0] = 1.0;
    x[b] = 0.0;
    // The right-hand side is A * x for the chosen x, added up entry by entry through the handles.
    // This makes x the exact solution up to rounding, also for stage 1, which has no input entry.
    for (std::size_t h = 0; h < c.vals.size(); ++h) {
        auto [r, col] = c.pattern->position(h);
        rhs[r] += c.vals[h] * x[col];
    }
    lu.solve(rhs);
    EXPECT_NEAR(rhs[0], 1.0, 1e-12);
    EXPECT_NEAR(rhs[1], 1.0 / 21.0, 1e-12);
}

// Failure is met on both paths, first in a full factorization and then in a refactorization. The
// refused full factorization is counted, so factor_count is 2 after the first recovery. The
// refused refactorization adds nothing to it but drops the factors, so the next call is a full one
// and brings it to 3.
TEST(LuTest, NonFiniteValueNamesColumnThenRecovers) {
    auto c = make_case<double>(3, {{0, 0, 2.0}, {1, 1, 2.0}, {2, 2, 2.0}, {2, 1, 1.0}, {0, 2, 1.0}});
    auto lu = LuSolver<double>::with_order(c.pattern, natural(3));
    auto bad = c.vals;
    bad[3] = std::numeric_limits<double>::quiet_NaN();  // entry (2,1)
    auto status = lu.factor_auto(bad);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), LuError::non_finite(1));
    ASSERT_TRUE(lu.factor_auto(c.vals));
    EXPECT_EQ(lu.stats().factor_count, 2u);

    // An infinity met during a refactorization.
    auto inf = c.vals;
    inf[4] = std::numeric_limits<double>::infinity();  // entry (0,2)
    status = lu.factor_auto(inf);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), LuError::non_finite(2));
    EXPECT_FALSE(lu.valid());
    ASSERT_TRUE(lu.factor_auto(c.vals));
    EXPECT_EQ(lu.stats().factor_count, 3u);
    std::vector<double> b{1.0, 1.0, 1.0};
    lu.solve(b);
    EXPECT_LT(max_abs_diff(b, *c.dense.solve({1.0, 1.0, 1.0})), 1e-14);
}

// A small ladder in natural order whose last column only holds the diagonal
// of the last unknown, like a nonlinear device ordered last.
testing::SparseCase<double> ladder(std::size_t n) {
    // Tridiagonal with 3 on the diagonal and -1 beside it: the dominant diagonal keeps the pivots
    // in place under the natural order. The handles go (0,0), (0,1), (1,0), (1,1) and so on, so
    // the last one is the last diagonal entry.
    std::vector<Triple<double>> t;
    for (Index i = 0; i < n; ++i) {
        t.push_back({i, i, 3.0});
        if (i + 1 < n) {
            t.push_back({i, i + 1, -1.0});
            t.push_back({i + 1, i, -1.0});
        }
    }
    return make_case<double>(n, t);
}

TEST(LuTest, RefactorizationSkipsOrStartsAtFirstChangedStep) {
    auto c = ladder(6);
    auto lu = LuSolver<double>::with_order(c.pattern, natural(6));
    ASSERT_TRUE(lu.factor_auto(c.vals));
    ASSERT_TRUE(lu.factor_auto(c.vals));
    EXPECT_EQ(lu.stats().factor_count, 1u);
    EXPECT_EQ(lu.stats().refactor_count, 1u);
    EXPECT_EQ(lu.stats().skipped_count, 1u);
    EXPECT_EQ(lu.stats().refactored_columns, 0u);

    // Only the last step depends on this entry, so exactly one step is recomputed.
    const std::size_t last = c.pattern->nnz() - 1;  // handle of (5,5)
    ASSERT_EQ(c.pattern->position(last), (std::pair<Index, Index>{5, 5}));
    c.vals[last] = 7.0;
    c.dense.at(5, 5) = 7.0;
    ASSERT_TRUE(lu.factor_auto(c.vals));
    EXPECT_EQ(lu.stats().refactored_columns, 1u);
    EXPECT_EQ(lu.stats().factor_count, 1u);

    // A change in column 2 recomputes steps 2..5.
    std::size_t h32 = 0;
    while (c.pattern->position(h32) != std::pair<Index, Index>{3, 2})
        ++h32;
    // refactored_columns is cumulative: 1 from the change before plus 4 for steps 2 to 5. The
    // later steps follow because each column of the chain feeds the next.
    c.vals[h32] = -0.5;
    c.dense.at(3, 2) = -0.5;
    ASSERT_TRUE(lu.factor_auto(c.vals));
    EXPECT_EQ(lu.stats().refactored_columns, 1u + 4u);

    std::vector<double> b{1, 2, 3, 4, 5, 6};
    lu.solve(b);
    EXPECT_LT(max_abs_diff(b, *c.dense.solve({1, 2, 3, 4, 5, 6})), 1e-14);
}

// The search for the first changed entry scans in blocks: a change of any
// single entry, wherever it lies, restarts at its own column.
TEST(LuTest, EveryChangedEntryIsFound) {
    const std::size_t n = 7;
    auto c = ladder(n);
    // A new solver for each entry keeps the counters from adding up. Adding 0.25 leaves the
    // diagonal dominant, so no pivot is given up and the count is that of a refactorization alone:
    // for entry (3,2) it is 7 - 2 = 5.
    for (std::size_t h = 0; h < c.pattern->nnz(); ++h) {
        auto lu = LuSolver<double>::with_order(c.pattern, natural(n));
        auto vals = c.vals;
        ASSERT_TRUE(lu.factor_auto(vals));
        vals[h] += 0.25;
        ASSERT_TRUE(lu.factor_auto(vals));
        const std::size_t col = c.pattern->position(h).second;
        EXPECT_EQ(lu.stats().refactored_columns, n - col) << "entry " << h;
        EXPECT_EQ(lu.stats().skipped_count, 0u);
    }
}

// A non-finite input met by a refactorization names its own column, whether
// the refactorization tracks changes or not (two calls that change every
// value switch tracking off; complex values are then refactored in place),
// and also when an earlier pivot collapses first.
template <class T>
void check_non_finite_refactorization() {
    const std::size_t n = 7;
    auto c = ladder(n);
    std::size_t h11 = 0;
    while (c.pattern->position(h11) != std::pair<Index, Index>{1, 1})
        ++h11;
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and both infinities are tried because they behave differently in comparisons: one with
    // NaN is false, while an infinity passes as a very large magnitude.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        for (int warmup : {0, 2}) {
            for (bool collapse : {false, true}) {
                for (std::size_t h = 0; h < c.pattern->nnz(); ++h) {
                    const Index col = c.pattern->position(h).second;
                    if (collapse && (h == h11 || col <= 1))
                        continue;
                    SCOPED_TRACE(::testing::Message() << bad << " " << warmup << " " << collapse
                                                    << " entry " << h);
                    auto lu = LuSolver<T>::with_order(c.pattern, natural(n));
                    std::vector<T> vals(c.vals.begin(), c.vals.end());
                    ASSERT_TRUE(lu.factor_auto(vals));
                    // Scaling the whole matrix by 1.25 changes every value but leaves the
                    // multipliers as they were, so the warm-up calls keep the pivots.
                    for (int w = 0; w < warmup; ++w) {
                        for (T& v : vals)
                            v *= 1.25;
                        ASSERT_TRUE(lu.factor_auto(vals));
                    }
                    if (collapse)
                        vals[h11] = 1e-15;
                    vals[h] = bad;
                    const auto status = lu.factor_auto(vals);
                    ASSERT_FALSE(status);
                    // A bad value spreads into the steps that use its column, so later columns
                    // turn non-finite too. The error must still name the column of the input
                    // entry.
                    EXPECT_EQ(status.error(), LuError::non_finite(col));
                    EXPECT_FALSE(lu.valid());
                }
            }
        }
    }
}

TEST(LuTest, NonFiniteInputOfARefactorizationNamesItsColumn) {
    check_non_finite_refactorization<double>();
    check_non_finite_refactorization<Complex>();
}

// The first factorization keeps the diagonal, 1.0 against 0.5. After the change that pivot no
// longer holds: with 1e-4 the multiplier would be 0.5 / 1e-4 = 5000. factor_auto must not report
// this but factor again with a new pivot search, hence a factor_count of 2 and row 1 as the first
// pivot.
TEST(LuTest, CollapsedPivotFallsBackToFullFactorization) {
    for (double collapsed : {1e-14, 1e-4}) {  // too small; multiplier above 1000
        std::vector<double> vals;
        auto lu = two_by_two(1.0, 0.5, vals);
        ASSERT_TRUE(lu.factor_auto(vals));
        EXPECT_EQ(lu.pivot_row()[0], 0u);
        vals[0] = collapsed;
        ASSERT_TRUE(lu.factor_auto(vals));
        EXPECT_EQ(lu.stats().factor_count, 2u);
        EXPECT_EQ(lu.pivot_row()[0], 1u);
        std::vector<double> b{1.0, 2.0};
        lu.solve(b);
        const double det = collapsed * 3.0 - 0.5;
        EXPECT_NEAR(b[0], (3.0 - 2.0) / det, 1e-12);
        EXPECT_NEAR(b[1], (2.0 * collapsed - 0.5) / det, 1e-12);
    }
}

// The entries have imaginary parts, so a solve with the conjugate transpose would give a different
// answer. The order is not the identity, so mixing up row and column permutations would show as
// well.
TEST(LuTest, ComplexTransposeSolveIsPlainTranspose) {
    const Complex j{0.0, 1.0};
    const std::vector<Triple<Complex>> t{
        {0, 0, 2.0 + j}, {1, 0, 1.0 - 2.0 * j}, {3, 0, 0.5 * j}, {1, 1, 3.0},
        {2, 1, -1.0 + j}, {0, 2, 4.0 * j},     {2, 2, 1.0 + j}, {3, 2, 2.0},
        {1, 3, -j},       {3, 3, 5.0 - j}};
    auto c = make_case<Complex>(4, t);
    std::vector<Triple<Complex>> tt;
    // Swapping row and column while keeping the values gives the plain transpose, whose ordinary
    // solve must agree with solve_transpose on the original.
    for (const auto& e : t)
        tt.push_back({e.col, e.row, e.value});
    auto ct = make_case<Complex>(4, tt);

    const std::vector<Index> order{2, 0, 3, 1};
    auto lu = LuSolver<Complex>::with_order(c.pattern, order);
    auto lut = LuSolver<Complex>::with_order(ct.pattern, order);
    ASSERT_TRUE(lu.factor_auto(c.vals));
    ASSERT_TRUE(lut.factor_auto(ct.vals));

    const std::vector<Complex> rhs{1.0, j, 2.0 - j, -3.0};
    auto x = rhs;
    lu.solve_transpose(x);
    auto y = rhs;
    lut.solve(y);
    EXPECT_LT(max_abs_diff(x, y), 1e-13);
    EXPECT_LT(max_abs_diff(x, *c.dense.transposed().solve(rhs)), 1e-13);
    // The same factors serve the plain solve afterwards, so solve_transpose must leave them as
    // they were.
    auto z = rhs;
    lu.solve(z);
    EXPECT_LT(max_abs_diff(z, *c.dense.solve(rhs)), 1e-13);
}

// Solving before any factorization breaks a precondition and ends the process instead of returning
// an error. The death test runs the call in a child process and matches its error output.
TEST(LuDeathTest, SolveWithoutFactorizationStops) {
    std::vector<double> vals;
    auto lu = two_by_two(1.0, 1.0, vals);
    std::vector<double> b{1.0, 1.0};
    EXPECT_DEATH(lu.solve(b), "solve called without a valid factorization");
}

// The first order has the right length but repeats 0 and lacks 2, while the second is too short.
// Each is stopped with its own message when the solver is built.
TEST(LuDeathTest, OrderMustBeAPermutation) {
    auto c = ladder(3);
    EXPECT_DEATH(LuSolver<double>::with_order(c.pattern, {0, 0, 1}), "permutation");
    EXPECT_DEATH(LuSolver<double>::with_order(c.pattern, {0, 1}), "length");
}

}  // namespace
}  // namespace ostrel_sparse
