#include "ostrel_session/live.hpp"

#include <thread>

#include <gtest/gtest.h>

using namespace ostrel_session;
using namespace ostrel_session::pipeline;
namespace ow = ostrel_wave;
using ostrel_sim::StreamEvent;

namespace {

const std::vector<ow::Variable> kVars = {{"time", ow::VarKind::Time}, {"V(out)", ow::VarKind::Voltage}};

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
    EXPECT_FALSE(c.dataset("t"));
    feed(sink, 1, 3);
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
        for (auto* sink : {static_cast<void*>(&c), static_cast<void*>(&s)}) {
            auto send = [&](const StreamEvent& e) {
                if (sink == &c) c.on_event(e); else s.on_event(e);
            };
            send(StreamEvent{StreamEvent::Begin{ow::AnalysisKind::Transient, kVars, params}});
            send(StreamEvent{StreamEvent::Block{cols}});
        }
    }
    s.finish();
    EXPECT_FALSE(s.failed);
    auto r = ow::StoreReader::open(path.string());
    ASSERT_TRUE(r);
    auto stored = r->to_dataset();
    auto collected = c.dataset("t");
    ASSERT_TRUE(collected);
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

TEST(LiveResults, ProgressDetailSteps) {
    LiveRun live;
    live.cancel = std::make_shared<std::atomic<bool>>(false);
    std::vector<ProgressDetail> seen;
    RunControl control;
    control.detail = std::make_shared<std::function<void(const ProgressDetail&)>>(
        [&](const ProgressDetail& d) { seen.push_back(d); });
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
    spawn_watchdog(cancel, done, 0.05);
    for (int i = 0; i < 200 && !cancel->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(cancel->load());

    // A paused run ends its wait once cancelled.
    RunControl control;
    control.pause = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> stop{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop = true;
    });
    wait_while_paused(control, stop);
    t.join();
    EXPECT_TRUE(stop.load());
}
