#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_sim/output.hpp"
#include "ostrel_wave/store.hpp"

namespace {

using namespace ostrel_sim::output;

TEST(Keep, DefaultSelectionHidesSubcircuitInsides) {
    const std::vector<std::string> none;
    EXPECT_TRUE(keep_output("V(out)", none));
    EXPECT_FALSE(keep_output("V(x1:mid)", none));
    EXPECT_TRUE(keep_output("Ix(X1:A)", none));
    EXPECT_FALSE(keep_output("Ix(X1:X2:A)", none));
    EXPECT_TRUE(keep_output("I(m1:R1)", none));
    EXPECT_TRUE(keep_output("Ib(cdg:Q1)", none));
    EXPECT_FALSE(keep_output("I(x1:R1)", none));
    EXPECT_TRUE(keep_output("L1:flux", none));
    EXPECT_FALSE(keep_output("x1:L1:flux", none));
}

TEST(Keep, SavePatternsSelect) {
    const std::vector<std::string> q{"I(Q1)"};
    EXPECT_TRUE(keep_output("Ib(Q1)", q));
    EXPECT_TRUE(keep_output("Ic(Q1)", q));
    EXPECT_TRUE(keep_output("Ie(Q1)", q));
    EXPECT_FALSE(keep_output("Ib(Q2)", q));
    EXPECT_FALSE(keep_output("V(out)", q));
    EXPECT_TRUE(keep_output("Ix(X1:X2:A)", q));  // pin currents exist only when asked for
    EXPECT_TRUE(keep_output("L1:flux", {"I(L1)"}));
    EXPECT_FALSE(keep_output("L1:flux", {"I(L2)"}));
    EXPECT_TRUE(keep_output("V(out)", {"V(*)"}));
    EXPECT_FALSE(keep_output("V(x1:mid)", {"V(*)"}));
}

TEST(Keep, PinCurrents) {
    EXPECT_TRUE(keep_pin_current({}, "x1"));
    EXPECT_FALSE(keep_pin_current({}, "x1:x2"));
    EXPECT_TRUE(keep_pin_current({"IX(X1:*)"}, "x1:a"));
    EXPECT_FALSE(keep_pin_current({"V(*)"}, "x1"));
}

TEST(Collector, PadsCutsAndBlocks) {
    RealCollector c(3);
    EXPECT_EQ(c.block, 4096u);
    const std::vector<double> two{1, 2}, four{1, 2, 3, 4};
    c.push(std::nullopt, two);
    c.push(9.0, four);
    auto run = std::move(c).into_run({{"p", 1.0}});
    const auto* cols = run.columns.real_cols();
    ASSERT_NE(cols, nullptr);
    ASSERT_EQ(cols->size(), 3u);
    EXPECT_EQ((*cols)[0], (std::vector<double>{1, 9}));
    EXPECT_EQ((*cols)[1], (std::vector<double>{2, 1}));
    EXPECT_EQ((*cols)[2], (std::vector<double>{0, 2}));
    EXPECT_EQ(run.params.size(), 1u);
}

TEST(Collector, ManyPointsCrossBlocksInOrder) {
    RealCollector c(20000);
    EXPECT_EQ(c.block, 64u);
    std::vector<double> p(20000);
    for (int k = 0; k < 200; ++k) {
        p[0] = k;
        p[19999] = -k;
        c.push(std::nullopt, p);
    }
    auto run = std::move(c).into_run({});
    const auto& cols = *run.columns.real_cols();
    ASSERT_EQ(cols[0].size(), 200u);
    for (int k = 0; k < 200; ++k) {
        EXPECT_EQ(cols[0][k], k);
        EXPECT_EQ(cols[19999][k], -k);
    }
}

TEST(Collector, ColumnGrowthIsAmortised) {
    // Flushing after every point must not move the columns every time.
    RealCollector c(2);
    const std::vector<double> p{1, 2};
    std::size_t moves = 0;
    const double* at = nullptr;
    for (int k = 0; k < 20000; ++k) {
        c.push(std::nullopt, p);
        const auto& col = c.cols().columns[0];
        if (col.data() != at) ++moves;
        at = col.data();
    }
    EXPECT_EQ(c.columns[1].size(), 20000u);
    EXPECT_LE(moves, 40u);
}

TEST(Collector, LastFlushTakesNoSpareRoom) {
    // The run's end grows every column at once: no room for points that
    // will not come.
    RealCollector c(2);
    const std::vector<double> p{1, 2};
    for (std::size_t k = 0; k < 3 * c.block + 1; ++k) c.push(std::nullopt, p);
    auto run = std::move(c).into_run({});
    for (const auto& col : *run.columns.real_cols()) {
        EXPECT_EQ(col.size(), 3 * 4096u + 1);
        EXPECT_EQ(col.capacity(), col.size());
    }
}

TEST(Collector, ExpectedPointsNeverMoveTheColumns) {
    RealCollector c(2);
    c.expect(10000);
    const double* at = c.columns[1].data();
    for (int k = 0; k < 10000; ++k) {
        c.push(double(k), std::vector<double>{-double(k)});
        ASSERT_EQ(c.cols().columns[1].data(), at) << k;
    }
    auto run = std::move(c).into_run({});
    const auto& cols = *run.columns.real_cols();
    ASSERT_EQ(cols[1].size(), 10000u);
    EXPECT_EQ(cols[0][9999], 9999);
    EXPECT_EQ(cols[1][9999], -9999);
    // An expectation beyond any sensible memory takes no room at all.
    RealCollector huge(1000);
    huge.expect(std::size_t{1} << 40);
    EXPECT_EQ(huge.columns[0].capacity(), 0u);
}

TEST(Collector, AnAimedAxisGrowsTheColumnsOnceOrTwice) {
    // Points at a steady pace toward the aimed end: after the first block
    // the columns take room for the whole run.
    RealCollector c(2);
    c.aim(40000);
    std::size_t moves = 0;
    const double* at = nullptr;
    for (int k = 0; k < 40000; ++k) {
        c.push(double(k), std::vector<double>{1});
        if (c.columns[1].data() != at) ++moves;
        at = c.columns[1].data();
    }
    EXPECT_LE(moves, 2u);
    auto run = std::move(c).into_run({});
    EXPECT_EQ((*run.columns.real_cols())[1].size(), 40000u);
    // A foretelling from the first points that is far off takes at most
    // eight times the points so far.
    RealCollector far(2);
    far.aim(1e12);
    far.push(0.0, std::vector<double>{1});
    far.push(1.0, std::vector<double>{1});
    EXPECT_LE(far.cols().columns[0].capacity(), 16 + 2 + far.block);
    EXPECT_EQ(far.columns[0].size(), 2u);
    // Unless the run is sure to record that many points.
    RealCollector sure(2);
    sure.aim(1e12, 5000);
    sure.push(0.0, std::vector<double>{1});
    sure.push(1.0, std::vector<double>{1});
    EXPECT_GE(sure.cols().columns[1].capacity(), 5000u);
}

TEST(Collector, PointsCrowdingTheAimedEndTakeLittleMoreRoom) {
    // A thousand points as foretold, then a hundred more just before the
    // end, as breakpoints add them.
    RealCollector c(2);
    c.aim(1000);
    for (int k = 0; k < 1100; ++k) {
        c.push(k < 1000 ? double(k) : 999.5 + 0.001 * (k - 1000), std::vector<double>{1});
        c.cols();
    }
    const auto& col = c.columns[1];
    EXPECT_EQ(col.size(), 1100u);
    EXPECT_LE(col.capacity(), col.size() + col.size() / 8);
}

TEST(Collector, SinkGetsEveryPointOnceInOrder) {
    RealCollector c(2);
    std::vector<double> seen;
    std::size_t next = 0;
    c.stream_to([&](const std::vector<std::vector<double>>& cols, std::size_t from, std::size_t to, std::size_t) {
        EXPECT_EQ(from, next);
        for (std::size_t k = from; k < to; ++k) seen.push_back(cols[1][k]);
        next = to;
    });
    const std::size_t n = 3 * c.block + 7;
    for (std::size_t k = 0; k < n; ++k) c.push(double(k), std::vector<double>{-double(k)});
    // The points held back are handed on at the end.
    auto run = std::move(c).into_run({});
    ASSERT_EQ(seen.size(), n);
    EXPECT_EQ(seen, (*run.columns.real_cols())[1]);
}

TEST(Collector, LetsGoTheColumnsNotKeptBeyondItsHold) {
    // The columns kept stay, the axis (column 0) with them; the others
    // reach the sink only, once the points outgrow the hold (at once, or
    // after some blocks). With none kept the axis goes too, its length and
    // ends told.
    const std::vector<std::vector<bool>> keeps = {{true, false, true, false}, {false, false, true, false},
                                                  {false, false, false, false}};
    for (const auto& keep : keeps)
        for (std::size_t hold : {std::size_t{0}, std::size_t{3000} * 4 * sizeof(double)}) {
            RealCollector c(4);
            std::vector<std::vector<double>> seen(4);
            std::size_t settles = 0;
            c.stream_to(
                [&](const std::vector<std::vector<double>>& cols, std::size_t from, std::size_t to, std::size_t base) {
                    EXPECT_EQ(base + from, seen[0].size());
                    for (std::size_t v = 0; v < cols.size(); ++v)
                        seen[v].insert(seen[v].end(), cols[v].begin() + from, cols[v].begin() + to);
                },
                [&](std::size_t) { ++settles; });
            c.let_go(hold, keep);
            const std::size_t n = 7 * c.block + 5;
            for (std::size_t k = 0; k < n; ++k)
                c.push(double(k) + 0.5, std::vector<double>{-double(k), 2.0 * double(k), std::sin(double(k))});
            auto run = std::move(c).into_run({});
            const auto& cols = *run.columns.real_cols();
            ASSERT_TRUE(run.streamed_print);
            const bool axis_stays = keep[2];
            EXPECT_EQ(cols[0], axis_stays ? seen[0] : std::vector<double>{});
            EXPECT_EQ(cols[2], keep[2] ? seen[2] : std::vector<double>{});
            EXPECT_TRUE(cols[1].empty());
            EXPECT_TRUE(cols[3].empty());
            EXPECT_EQ(run.len(), n);
            ASSERT_EQ(run.gone_axis.has_value(), !axis_stays);
            if (!axis_stays) {
                EXPECT_EQ(run.gone_axis->first, 0.5);
                EXPECT_EQ(run.gone_axis->last, double(n - 1) + 0.5);
            }
            ASSERT_EQ(seen[3].size(), n);
            ostrel_wave::Run whole;
            whole.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{seen});
            EXPECT_EQ(run.streamed_print, ostrel_wave::StoreWriter::values_print(whole, 4));
            EXPECT_GT(settles, 0u);
        }
    // Within its hold nothing goes.
    RealCollector c(2);
    c.stream_to([](const std::vector<std::vector<double>>&, std::size_t, std::size_t, std::size_t) {});
    c.let_go(std::size_t{1} << 20, {true, false});
    for (std::size_t k = 0; k < 1000; ++k) c.push(double(k), std::vector<double>{1.0});
    auto run = std::move(c).into_run({});
    EXPECT_FALSE(run.streamed_print);
    EXPECT_EQ((*run.columns.real_cols())[1].size(), 1000u);
}

TEST(Collector, PointsHandedOnStayUntilSettled) {
    // A sink may read the points it was handed after the call, until it is
    // told to settle: before the columns grow elsewhere, are handed out for
    // change, or go.
    struct Held {
        const double* at;
        std::vector<double> values;
    };
    std::vector<Held> held;
    std::size_t settles = 0;
    auto intact = [&] {
        for (const auto& h : held)
            ASSERT_TRUE(std::equal(h.values.begin(), h.values.end(), h.at));
    };
    auto sink = [&](const std::vector<std::vector<double>>& cols, std::size_t from, std::size_t to, std::size_t) {
        intact();
        for (const auto& col : cols) held.push_back({col.data() + from, {col.begin() + from, col.begin() + to}});
    };
    auto settle = [&](std::size_t) {
        intact();
        held.clear();
        ++settles;
    };
    for (int end : {0, 1, 2}) {
        held.clear();
        settles = 0;
        std::optional<RealCollector> c(std::in_place, 3);
        c->stream_to(sink, settle);
        const std::size_t n = 5 * c->block + 3;
        for (std::size_t k = 0; k < n; ++k) {
            c->push(double(k), std::vector<double>{double(k), -double(k)});
            intact();
        }
        EXPECT_GT(settles, 1u);  // the columns grew
        if (end == 0) {
            auto run = std::move(*c).into_run({});
            EXPECT_TRUE(held.empty());
            EXPECT_EQ((*run.columns.real_cols())[2].size(), n);
        } else if (end == 1) {
            auto& cols = c->cols().columns;
            EXPECT_TRUE(held.empty());
            cols[1].clear();  // free to change now
        } else {
            c.reset();
            EXPECT_TRUE(held.empty());
        }
    }
}

TEST(Collector, WidthZeroRecordsNothing) {
    RealCollector c(0);
    c.push(1.0, std::vector<double>{1, 2});
    auto run = std::move(c).into_run({});
    EXPECT_EQ(run.columns.column_count(), 0u);
}

}  // namespace
