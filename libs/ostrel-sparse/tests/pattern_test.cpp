/*
 * Checks how PatternBuilder turns reserved entries into a column-wise Pattern, how a product runs
 * over it, and which elimination order min_degree_order derives from it. Values are addressed by
 * handle, the number an entry got when first reserved, while columns store their rows sorted, so
 * the tests check the mapping between the two. The ordering is checked on small graphs worked out
 * by hand and then against a direct dense elimination on random patterns.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "ostrel_sparse/pattern.hpp"

namespace ostrel_sparse {
namespace {

// Reserves the entries in the order listed, so for distinct entries the position in the list is
// the handle.
Pattern build(std::size_t n, std::initializer_list<std::pair<Index, Index>> entries) {
    PatternBuilder b(n);
    for (auto [r, c] : entries)
        b.entry(r, c);
    return std::move(b).build();
}

// col_ptr has n + 1 elements, so a single 0 remains for n = 0. The product still clears all of y,
// though no row of the matrix reaches it.
TEST(PatternTest, EmptyDimension) {
    Pattern p = PatternBuilder(0).build();
    EXPECT_EQ(p.col_ptr(), std::vector<Index>{0});
    EXPECT_TRUE(p.row_idx().empty());
    EXPECT_TRUE(p.handle().empty());
    std::vector<double> y{5.0, 6.0};
    p.matvec({}, {}, y);
    EXPECT_EQ(y, (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(min_degree_order(p).empty());
}

// Reserving a position again returns its first handle and does not grow nnz. (5,2) is a different
// entry from (2,5): the builder does not merge mirrored positions.
TEST(PatternTest, RepeatedReservationKeepsItsHandle) {
    PatternBuilder b(6);
    EXPECT_EQ(b.entry(2, 5), 0u);
    EXPECT_EQ(b.entry(2, 5), 0u);
    EXPECT_EQ(b.nnz(), 1u);
    EXPECT_EQ(b.entry(5, 2), 1u);
    EXPECT_EQ(b.nnz(), 2u);
}

// Column 0 holds row 1 and column 1 holds rows 0 and 1, hence the column starts 0, 1, 3. handle()
// leads from a storage slot back to the reservation: the slots hold handles 2, 1, 0, the reverse
// of the order in which they were reserved.
TEST(PatternTest, HandlesFollowFirstReservationAndColumnsSortRows) {
    Pattern p = build(2, {{1, 1}, {0, 1}, {1, 0}});
    EXPECT_EQ(p.col_ptr(), (std::vector<Index>{0, 1, 3}));
    EXPECT_EQ(p.row_idx(), (std::vector<Index>{1, 0, 1}));
    EXPECT_EQ(p.handle(), (std::vector<Index>{2, 1, 0}));
    EXPECT_EQ(p.position(0), (std::pair<Index, Index>{1, 1}));
    EXPECT_EQ(p.position(2), (std::pair<Index, Index>{1, 0}));
    EXPECT_EQ(p.nnz(), 3u);
}

TEST(PatternTest, MatvecMatchesDenseProductAndClearsTail) {
    // Column 2 has no entries and must contribute nothing.
    Pattern p = build(4, {{0, 0}, {3, 1}, {1, 3}, {0, 1}, {2, 0}, {3, 3}});
    const std::vector<double> vals{2.0, -1.0, 4.0, 3.0, 0.5, 7.0};
    const std::vector<double> x{1.0, 2.0, 100.0, -1.0};
    // The 9.0 fill shows that matvec overwrites y instead of adding to it, and the two elements
    // past n = 4 show that the tail is set to zero.
    std::vector<double> y(6, 9.0);
    p.matvec(vals, x, y);
    // Dense: a00=2, a31=-1, a13=4, a01=3, a20=0.5, a33=7.
    EXPECT_EQ(y, (std::vector<double>{2.0 + 6.0, -4.0, 0.5, -2.0 - 7.0, 0.0, 0.0}));
}

// Indices run from 0 to n - 1, so column 3 is the first one refused for n = 3.
TEST(PatternDeathTest, OutOfRangeEntryStops) {
    PatternBuilder b(3);
    EXPECT_DEATH(b.entry(1, 3), "entry \\(1,3\\) out of range n=3");
}

// Diagonal entries add nothing to a degree, so all four nodes tie at 0 and the smaller index
// decides, whatever the order of reservation.
TEST(OrderingTest, DiagonalOnlyKeepsNaturalOrder) {
    Pattern p = build(4, {{3, 3}, {0, 0}, {2, 2}, {1, 1}});
    EXPECT_EQ(min_degree_order(p), (std::vector<Index>{0, 1, 2, 3}));
}

// The leaves start with degree 1 and the hub with 4. Once 1, 2 and 3 are gone, the hub is down to
// degree 1 and ties with leaf 4, and the smaller index puts 0 first.
TEST(OrderingTest, StarHubWinsTieAgainstLastLeaf) {
    PatternBuilder b(5);
    for (Index i = 0; i < 5; ++i)
        b.entry(i, i);
    for (Index i = 1; i < 5; ++i) {
        b.entry(0, i);
        b.entry(i, 0);
    }
    EXPECT_EQ(min_degree_order(std::move(b).build()), (std::vector<Index>{1, 2, 3, 0, 4}));
}

TEST(OrderingTest, UnsymmetricEntriesAreSymmetrised) {
    // Path 0-1-2 given by one-sided entries: the ends go first, then 1 (its
    // degree falls to 1 after 0, tying with 2, and 1 < 2).
    Pattern p = build(3, {{0, 1}, {2, 1}});
    EXPECT_EQ(min_degree_order(p), (std::vector<Index>{0, 1, 2}));
}

// Minimum degree stated directly on a dense adjacency matrix: take the
// remaining node of smallest (degree, index), join its remaining neighbours
// into a clique, drop it.
std::vector<Index> dense_min_degree(std::size_t n, const std::vector<std::pair<Index, Index>>& es) {
    std::vector<std::vector<char>> adj(n, std::vector<char>(n, 0));
    for (auto [r, c] : es)
        if (r != c)
            adj[r][c] = adj[c][r] = 1;
    std::vector<char> gone(n, 0);
    std::vector<Index> order;
    for (std::size_t step = 0; step < n; ++step) {
        // A degree is at most n - 1, so starting from n + 1 makes the first remaining node a
        // candidate. The strict comparison below then keeps the smaller index on a tie.
        std::size_t best = n, best_deg = n + 1;
        for (std::size_t i = 0; i < n; ++i) {
            if (gone[i])
                continue;
            std::size_t d = 0;
            for (std::size_t j = 0; j < n; ++j)
                d += !gone[j] && adj[i][j];
            if (d < best_deg) {
                best = i;
                best_deg = d;
            }
        }
        // Marking the node as gone before the joining loop keeps it out of its own clique. The
        // loop visits both (i, j) and (j, i), so adj stays symmetric.
        gone[best] = 1;
        order.push_back(static_cast<Index>(best));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                if (i != j && !gone[i] && !gone[j] && adj[best][i] && adj[best][j])
                    adj[i][j] = 1;
    }
    return order;
}

TEST(OrderingTest, RandomPatternsMatchDirectElimination) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t n = 1 + rng() % 40;
        // From nearly empty to nearly full, so that some patterns end in
        // (or are) a clique.
        const std::size_t entries = rng() % (n * n / 2 + 2);
        std::vector<std::pair<Index, Index>> es;
        PatternBuilder b(n);
        for (std::size_t e = 0; e < entries; ++e) {
            // Positions are drawn with repetition and may lie on the diagonal, so the builder's
            // merging and the ordering's disregard of the diagonal are exercised too.
            es.emplace_back(static_cast<Index>(rng() % n), static_cast<Index>(rng() % n));
            b.entry(es.back().first, es.back().second);
        }
        const auto order = min_degree_order(std::move(b).build());
        ASSERT_EQ(order.size(), n);
        EXPECT_EQ(std::set<Index>(order.begin(), order.end()).size(), n);
        EXPECT_EQ(order, dense_min_degree(n, es)) << "trial " << trial;
    }
}

}  // namespace
}  // namespace ostrel_sparse
