/*
 * Feeds hand-made stream events to the two receivers of a running simulation, the in-memory
 * Collector and the on-disk LiveStore, and checks that what they keep equals what was sent. A
 * Begin event opens each run, and points or column blocks follow it. A Barrier settles the blocks
 * handed on so far, and the store is stopped or finished before its file is read back. Further
 * tests make writes fail on purpose, and check progress reports, the time limit and the end of a
 * paused wait.
 */
#include "ostrel_session/live.hpp"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "ostrel_support/fs.hpp"
#include "ostrel_testing/wait.hpp"

using namespace ostrel_session;
using namespace ostrel_session::pipeline;
namespace ow = ostrel_wave;
using ostrel_sim::StreamEvent;

namespace {

const std::vector<ow::Variable> kVars = {{"time", ow::VarKind::Time}, {"V(out)", ow::VarKind::Voltage}};

// Plays one whole step into the sink: a Begin carrying r = step, then rows (i, step * i). With
// points = 0 only the Begin is sent. Each row has two values even when vars names fewer variables.
void feed(const std::function<void(const StreamEvent&)>& sink, double step, std::size_t points,
          const std::vector<ow::Variable>& vars = kVars) {
    std::vector<std::pair<std::string, double>> params = {{"r", step}};
    sink(StreamEvent{StreamEvent::Begin{ow::AnalysisKind::Transient, vars, params}});
    for (std::size_t i = 0; i < points; ++i) {
        std::vector<double> v = {double(i), step * double(i)};
        sink(StreamEvent{StreamEvent::Point{v}});
    }
}

}  // namespace

TEST(LiveResults, CollectorKeepsRunsWithPoints) {
    Collector c;
    auto sink = [&](const StreamEvent& e) { c.on_event(e); };
    // Before any event there is nothing to return, so the dataset is empty rather than a dataset
    // without runs.
    EXPECT_FALSE(c.dataset("t"));
    feed(sink, 1, 3);
    // This step begins but never gets a point, so it must leave no run behind; the one run kept
    // below is the step with r = 1.
    feed(sink, 2, 0);
    auto ds = c.dataset("title");
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->title, "title");
    ASSERT_EQ(ds->runs.size(), 1u);
    EXPECT_EQ(ds->runs[0].len(), 3u);
    EXPECT_EQ(ds->runs[0].params[0].second, 1);
    // A step whose variables differ spoils the collection.
    feed(sink, 3, 1, {{"time", ow::VarKind::Time}});
    EXPECT_FALSE(c.dataset("t"));
}

TEST(LiveResults, WholeRunBlocksCollectLikePoints) {
    // A finished step handed on whole reads back as the same points.
    const std::vector<std::vector<double>> cols = {{0, 1, 2}, {5, 6, 7}};
    auto path = fs::temp_directory_path() / ("ostrel-block-" + std::to_string(::getpid()) + ".osw");
    Collector c;
    LiveStore s;
    s.path = path;
    for (double step : {1.0, 2.0}) {
        std::vector<std::pair<std::string, double>> params = {{"r", step}};
        // The two receivers share no base class here, so their addresses stand in for them, and
        // send picks the right on_event by comparing the address.
        for (auto* sink : {static_cast<void*>(&c), static_cast<void*>(&s)}) {
            auto send = [&](const StreamEvent& e) {
                if (sink == &c) c.on_event(e); else s.on_event(e);
            };
            send(StreamEvent{StreamEvent::Begin{ow::AnalysisKind::Transient, kVars, params}});
            send(StreamEvent{StreamEvent::Block{cols}});
        }
    }
    // The store has to be finished before the reader opens its file.
    s.finish();
    EXPECT_FALSE(s.failed);
    auto r = ow::StoreReader::open(path.string());
    ASSERT_TRUE(r);
    auto stored = r->to_dataset();
    auto collected = c.dataset("t");
    ASSERT_TRUE(collected);
    // Both routes are held to the same expectation: two runs with the very same columns, the
    // second still carrying its own parameter value 2.
    for (const auto* ds : {&stored, &*collected}) {
        ASSERT_EQ(ds->runs.size(), 2u);
        for (const auto& run : ds->runs) EXPECT_EQ(*run.columns.real_cols(), cols);
        EXPECT_EQ(ds->runs[1].params[0].second, 2);
    }
    fs::remove(path);
}

TEST(LiveResults, LiveStoreIsReadableAfterFinish) {
    auto path = fs::temp_directory_path() / ("ostrel-live-" + std::to_string(::getpid()) + ".osw");
    LiveStore s;
    s.path = path;
    auto sink = [&](const StreamEvent& e) { s.on_event(e); };
    // 300 points are more than the 256 that the largest chunk in the lasting-block test holds,
    // while the second run stays far below it; both lengths must survive the round trip.
    feed(sink, 1, 300);
    feed(sink, 2, 5);
    s.finish();
    EXPECT_FALSE(s.failed);
    auto r = ow::StoreReader::open(path.string());
    ASSERT_TRUE(r);
    auto ds = r->to_dataset();
    ASSERT_EQ(ds.runs.size(), 2u);
    EXPECT_EQ(ds.runs[0].len(), 300u);
    EXPECT_EQ(ds.runs[1].len(), 5u);
    fs::remove(path);
}

// Columns grown in place, as the engine's collector grows them, handed on
// as lasting blocks of these sizes.
struct Lasting {
    // Two empty columns, not one column holding a 2: the inner vector's size constructor is
    // explicit, so the braces fall back to the outer vector's count.
    std::vector<std::vector<double>> cols{2};
    // Index of the first row not yet handed to the store; it moves on by n with each block.
    std::size_t from = 0;

    Lasting() {
        // Growth must stay within this capacity, or a push_back would move values that the store
        // may still be reading. The longest use here appends 3610 rows (10 + 8 * 300 + 4 * 300),
        // so raise the figure before adding larger blocks.
        for (auto& c : cols) c.reserve(4096);
    }
    void block(LiveStore& s, std::size_t n) {
        for (std::size_t k = from; k < from + n; ++k) {
            cols[0].push_back(double(k) * 1e-6);
            cols[1].push_back(std::sin(double(k)));
        }
        // The event carries the full columns and the half-open row range [from, from + n). The
        // last argument marks the block as lasting: its rows stay in place and unchanged until a
        // Barrier.
        s.on_event(StreamEvent{StreamEvent::Block{cols, from, from + n, true}});
        from += n;
    }
};

// Sends blocks of uneven size, overwrites the columns once the Barrier has returned, then compares
// both output files with a dataset built from a copy taken beforehand.
TEST(LiveResults, LastingBlocksAreWrittenBesideTheRun) {
    const auto dir = fs::temp_directory_path() / ("ostrel-lasting-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ow::RawWriteOptions ro;
    // A fixed date keeps the two .raw files comparable byte for byte.
    ro.date = "Thu Jan  1 00:00:00 1970";
    LiveStore s;
    s.path = dir / "a.osw";
    s.raw_plan = RawPlan{dir / "a.raw", ro, "t", "", {}};
    s.on_event(StreamEvent{StreamEvent::Begin{ow::AnalysisKind::Transient, kVars, {}}});
    Lasting l;
    // The sizes sit around the chunk limit of 256: below it, exactly on it, one above it, several
    // times over it, and an empty block.
    const std::vector<std::size_t> sizes = {100, 1, 700, 256, 257, 0, 1000};
    for (std::size_t n : sizes) l.block(s, n);
    s.on_event(StreamEvent{StreamEvent::Barrier{}});
    // Settled: the columns are free to change; what was handed on is written.
    const auto cols = l.cols;
    // A block still being read after the Barrier would now put -1 into the files and fail the
    // comparisons below.
    for (auto& c : l.cols) std::fill(c.begin(), c.end(), -1.0);
    s.stop();
    EXPECT_FALSE(s.failed);

    ow::Dataset ds;
    ds.title = "t";
    ds.analysis = ow::AnalysisKind::Transient;
    ds.variables = kVars;
    ds.runs.emplace_back();
    ds.runs[0].columns = ow::Columns(ow::Columns::Real{cols});
    // The store holds every point, in chunks cut where the blocks were.
    auto r = ow::StoreReader::open(s.path.string());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->contains(ds));
    std::vector<std::uint64_t> chunks;
    for (const auto& c : r->runs()[0].chunks) chunks.push_back(c.points);
    // Each block is cut by itself and never joined to its neighbour: 700 gives 256, 256, 188; 257
    // gives 256 and 1; 0 gives no chunk; 1000 gives three of 256 and one of 232.
    EXPECT_EQ(chunks, (std::vector<std::uint64_t>{100, 1, 256, 256, 188, 256, 256, 1, 256, 256, 256, 232}));
    // The .raw streamed beside it is the one written whole.
    ASSERT_TRUE(s.raw);
    // Finishing consumes the raw writer, hence the move. The file must then be closed and
    // published, in that order, before its bytes are compared.
    auto f = std::move(*s.raw).finish(ds);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->close() && f->publish());
    ASSERT_TRUE(ow::write_raw_file((dir / "b.raw").string(), ds, ro));
    auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(dir / "a.raw"), bytes(dir / "b.raw"));
    s.finish();
    fs::remove_all(dir);
}

TEST(LiveResults, AWriteFailingBesideTheRunFailsTheStore) {
    const auto dir = fs::temp_directory_path() / ("ostrel-lasting-fail-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        LiveStore s;
        s.path = dir / "a.osw";
        s.on_event(StreamEvent{StreamEvent::Begin{ow::AnalysisKind::Transient, kVars, {}}});
        Lasting l;
        l.block(s, 10);
        // Settles the first ten points while writes still work, so the failure strikes a store
        // that is already under way.
        s.on_event(StreamEvent{StreamEvent::Barrier{}});
        ostrel::fs::testing::fail_writes(".osw", ENOSPC);
        for (int i = 0; i < 8; ++i) l.block(s, 300);
        // Waits for the blocks in flight to meet the failure; only then is the failed flag certain
        // enough to check.
        s.on_event(StreamEvent{StreamEvent::Barrier{}});
        // The injected failure is switched off before the checks, so that it doesn't reach writes
        // made later in the same process.
        ostrel::fs::testing::fail_writes("", 0);
        EXPECT_TRUE(s.failed);
        EXPECT_NE(s.failure().find("No space left on device"), std::string::npos) << s.failure();
        // Blocks after the failure are let go; blocks in flight when the
        // store goes are written (or dropped) before it is gone.
        for (int i = 0; i < 4; ++i) l.block(s, 300);
    }
    fs::remove_all(dir);
}

// Complex points written on their own thread, or with threads=1 on the
// engine's, make the same files; a failing store stops taking them.
TEST(LiveResults, ComplexPointsBesideTheRunAreWrittenInOrder) {
    const auto dir = fs::temp_directory_path() / ("ostrel-complex-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ow::RawWriteOptions ro;
    ro.date = "Thu Jan  1 00:00:00 1970";
    const std::vector<ow::Variable> vars = {{"frequency", ow::VarKind::Frequency}, {"V(out)", ow::VarKind::Voltage}};
    ow::Dataset ds;
    ds.title = "t";
    ds.analysis = ow::AnalysisKind::Ac;
    ds.variables = vars;
    ds.runs.emplace_back();
    std::vector<std::vector<ow::Complex>> cols(2);
    for (std::size_t k = 0; k < 1000; ++k) {
        cols[0].emplace_back(double(k + 1), 0.0);
        cols[1].emplace_back(std::cos(double(k)), std::sin(double(k) / 3));
    }
    ds.runs[0].columns = ow::Columns(ow::Columns::Complex{cols});
    auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // One pass writes on the calling thread (1), the other beside it (0), and the file names t1
    // and t0 keep them apart.
    for (const std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
        const std::string name = "t" + std::to_string(threads);
        LiveStore s;
        s.threads = threads;
        s.path = dir / (name + ".osw");
        s.raw_plan = RawPlan{dir / (name + ".raw"), ro, "t", "", {}};
        s.on_event(StreamEvent{StreamEvent::Begin{ow::AnalysisKind::Ac, vars, {}}});
        for (std::size_t k = 0; k < cols[0].size(); ++k) {
            // The row lives for one iteration only, so the store can't go on reading it after
            // on_event returns.
            const std::vector<ow::Complex> row = {cols[0][k], cols[1][k]};
            s.on_event(StreamEvent{StreamEvent::ComplexPoint{row}});
        }
        s.stop();
        EXPECT_FALSE(s.failed);
        ASSERT_TRUE(s.raw);
        auto f = std::move(*s.raw).finish(ds);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->close() && f->publish());
        s.finish();
        auto r = ow::StoreReader::open(s.path.string());
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->contains(ds)) << threads;
    }
    EXPECT_EQ(bytes(dir / "t0.raw"), bytes(dir / "t1.raw"));
    ASSERT_TRUE(ow::write_raw_file((dir / "whole.raw").string(), ds, ro));
    // Together with the comparison of t0 and t1 this ties both threading modes to the file written
    // whole.
    EXPECT_EQ(bytes(dir / "t0.raw"), bytes(dir / "whole.raw"));

    LiveStore s;
    s.path = dir / "f.osw";
    s.on_event(StreamEvent{StreamEvent::Begin{ow::AnalysisKind::Ac, vars, {}}});
    // Begin has already been handled, so it is the points that run into the full disk. The failure
    // stays on until stop returns, or points still waiting could be written without an error.
    ostrel::fs::testing::fail_writes(".osw", ENOSPC);
    for (std::size_t k = 0; k < cols[0].size(); ++k) {
        const std::vector<ow::Complex> row = {cols[0][k], cols[1][k]};
        s.on_event(StreamEvent{StreamEvent::ComplexPoint{row}});
    }
    s.stop();
    ostrel::fs::testing::fail_writes("", 0);
    EXPECT_TRUE(s.failed);
    s.finish();
    fs::remove_all(dir);
}

TEST(LiveResults, ProgressDetailSteps) {
    LiveRun live;
    live.cancel = std::make_shared<std::atomic<bool>>(false);
    std::vector<ProgressDetail> seen;
    RunControl control;
    control.detail = std::make_shared<std::function<void(const ProgressDetail&)>>(
        [&](const ProgressDetail& d) { seen.push_back(d); });
    // The last two arguments are the end of the sweep and the number of steps. A fraction of 0.6
    // is 2.4 steps out of 4, so the third is running; 1.0 must stay at step 4 and not name a
    // fifth.
    auto o = live.sim_options(control, 0.01, 4);
    o.report(0.6, 1e-3);
    o.report(1.0, 2e-3);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].step, 3u);
    EXPECT_EQ(seen[1].step, 4u);
    EXPECT_EQ(*seen[0].x_end, 0.01);
    EXPECT_EQ(*live.last(), 2e-3);
    EXPECT_FALSE(o.stream);  // no pause flag, store or collector: no point callback
}

TEST(LiveResults, WatchdogAndPause) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // done stays false, so the watchdog has to raise cancel by itself once its 0.05 seconds are
    // over.
    spawn_watchdog(cancel, done, 0.05);
    EXPECT_TRUE(ostrel_testing::wait_until([&] { return cancel->load(); }));

    // A paused run ends its wait once cancelled.
    RunControl control;
    // The pause flag is never cleared: only stop can end the wait, and a wait that ignored it
    // would hang this test.
    control.pause = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> stop{false};
    std::thread t([&] {
        // The delay gives the main thread time to enter the wait before stop is raised.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop = true;
    });
    wait_while_paused(control, stop);
    t.join();
    EXPECT_TRUE(stop.load());
}
