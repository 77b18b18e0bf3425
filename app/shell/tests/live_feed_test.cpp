#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "ostrel_app_engine/wavebin.hpp"
#include "ostrel_wave/store.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::FakeShell;
using testing::TempDir;
namespace wavebin = ostrel_app_engine::wavebin;

// The results store of design, written anew with n points of time, V(a),
// V(b); unless finished, as a running simulation leaves it.
void write_store(const fs::path& design, std::size_t n, bool finished = false) {
    const std::string path = ostrel_app_engine::store_path_for(design).string();
    fs::remove(path);
    auto w = ostrel_wave::StoreWriter::create(
        path, "t", ostrel_wave::AnalysisKind::Transient,
        std::vector<ostrel_wave::Variable>{{"time", ostrel_wave::VarKind::Time},
                                           {"V(a)", ostrel_wave::VarKind::Voltage},
                                           {"V(b)", ostrel_wave::VarKind::Voltage}},
        false, {});
    ASSERT_TRUE(w);
    w->set_chunk_points(5);
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(w->push(std::vector<double>{double(i), 1.0, 2.0}));
    if (finished) {
        ASSERT_TRUE(std::move(*w).finish());
    }
}

std::vector<Json> live_events(FakeShell& shell) {
    std::vector<Json> out;
    for (auto& [name, payload] : shell.events)
        if (name == "main:wave-live") out.push_back(payload);
    shell.events.clear();
    return out;
}

// The live message of the watched columns after `have`.
std::string expected(const fs::path& design, std::vector<std::uint64_t> have) {
    auto slice = wavebin::encode_live(ostrel_app_engine::store_path_for(design).string(), have,
                                      {{2}, LiveFeeds::EVENT_VALUES});
    EXPECT_TRUE(slice);
    return slice ? slice->bytes : "";
}

// What the page takes after an event: the message it announced, once.
std::string taken(App& app, const Json& ev) {
    Json args{{"path", ev["path"]}, {"watch", ev["watch"]}};
    Reply r = call(app, "wave_live_take", args);
    EXPECT_EQ(r.kind, Reply::Kind::Bytes) << r.data;
    EXPECT_EQ(ev["bytes"], r.data.size());
    EXPECT_EQ(call(app, "wave_live_take", args).data, "no live data to take for this watch");
    return r.data;
}

// A design's live feed, asked of the app through a shell of its own.
class LiveFeed : public ::testing::Test {
protected:
    TempDir dir;
    FakeShell shell;
    App app{shell};
    const fs::path design = dir / "d.asc";
    const std::string key = design.string();
};

TEST_F(LiveFeed, PushesNewPointsOfTheWatchedColumnsOneEventAtATime) {
    // Before the run made its store there is nothing to send, nor from
    // the finished store of an earlier run.
    const std::uint64_t id = 7;
    Reply r = call(app, "wave_watch", Json{{"path", key}, {"columns", {2}}, {"watch", id}});
    ASSERT_TRUE(r.ok()) << r.data;
    EXPECT_TRUE(live_events(shell).empty());
    write_store(design, 10, true);
    app.live.grew(key);
    EXPECT_TRUE(live_events(shell).empty());

    write_store(design, 10);
    app.live.grew(key);
    auto ev = live_events(shell);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["path"], key);
    EXPECT_EQ(ev[0]["watch"], id);
    EXPECT_EQ(taken(app, ev[0]), expected(design, {}));

    // Until the page took it, growth waits; then only the new points come.
    write_store(design, 25);
    app.live.grew(key);
    EXPECT_TRUE(live_events(shell).empty());
    EXPECT_TRUE(call(app, "wave_taken", Json{{"path", key}, {"watch", id}}).ok());
    ev = live_events(shell);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(taken(app, ev[0]), expected(design, {10}));
    call(app, "wave_taken", Json{{"path", key}, {"watch", id}});
    app.live.grew(key);
    EXPECT_TRUE(live_events(shell).empty()) << "nothing new";

    // Another watch starts from the first point; the old id changes nothing.
    const std::uint64_t id2 = 8;
    call(app, "wave_watch", Json{{"path", key}, {"columns", {2}}, {"watch", id2}});
    ev = live_events(shell);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["watch"], id2);
    EXPECT_EQ(call(app, "wave_live_take", Json{{"path", key}, {"watch", id}}).data, "no live data to take for this watch");
    EXPECT_EQ(taken(app, ev[0]), expected(design, {}));
    call(app, "wave_unwatch", Json{{"path", key}, {"watch", id}});
    EXPECT_EQ(app.live.size(), 1u);
    call(app, "wave_unwatch", Json{{"path", key}, {"watch", id2}});
    EXPECT_EQ(app.live.size(), 0u);
    app.live.grew(key);
    EXPECT_TRUE(live_events(shell).empty());
}

TEST_F(LiveFeed, AWidenedWatchFillsTheNewColumnUpToWhatThePageHoldsAndGoesOnWithAllFromThere) {
    const std::string store = ostrel_app_engine::store_path_for(design).string();
    write_store(design, 25);
    ASSERT_TRUE(call(app, "wave_watch", Json{{"path", key}, {"columns", {2}}, {"watch", 1}}).ok());
    auto ev = live_events(shell);
    ASSERT_EQ(ev.size(), 1u);
    taken(app, ev[0]);
    // The page holds V(b) to point 20 (an event of it is still on its way) and adds V(a).
    write_store(design, 30);
    ASSERT_TRUE(call(app, "wave_watch", Json{{"path", key}, {"columns", {1, 2}}, {"watch", 2}, {"holding", {0, 2}}, {"have", {20}}}).ok());
    const Json ids{{"path", key}, {"watch", 2}};
    const auto next = [&] {
        call(app, "wave_taken", ids);
        return live_events(shell);
    };
    using Want = ostrel_app_engine::Result<wavebin::LiveSlice>;
    const auto bytes = [](const Want& w) { return w ? w->bytes : w.error().message(); };
    // The fill up to the page's points, then both columns from there.
    const Want steps[] = {
        wavebin::encode_live_fill(store, {}, {{1}, LiveFeeds::EVENT_VALUES}, {20}),
        wavebin::encode_live(store, {20}, {{1, 2}, LiveFeeds::EVENT_VALUES}),
    };
    ev = live_events(shell);
    for (const Want& step : steps) {
        SCOPED_TRACE(&step - steps);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(taken(app, ev[0]), bytes(step));
        ev = next();
    }
    EXPECT_TRUE(ev.empty()) << "nothing new";
    write_store(design, 40);
    app.live.grew(key);
    ev = live_events(shell);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(taken(app, ev[0]), bytes(wavebin::encode_live(store, {30}, {{1, 2}, LiveFeeds::EVENT_VALUES})));
}

TEST_F(LiveFeed, ALargeStoreComesInBoundedEvents) {
    // Two columns (the axis and V(b)): an event carries half as many points as values.
    const std::size_t per_event = LiveFeeds::EVENT_VALUES / 2;
    write_store(design, per_event + 1000);
    const std::uint64_t id = 1;
    ASSERT_TRUE(call(app, "wave_watch", Json{{"path", key}, {"columns", {2}}, {"watch", id}}).ok());
    auto ev = live_events(shell);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(taken(app, ev[0]), expected(design, {}));
    // The rest follows once taken, without waiting for the run to grow.
    call(app, "wave_taken", Json{{"path", key}, {"watch", id}});
    ev = live_events(shell);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(taken(app, ev[0]), expected(design, {per_event}));
}

TEST_F(LiveFeed, BadArgumentsAreRefused) {
    EXPECT_FALSE(call(app, "wave_watch", Json{{"path", "x.asc"}, {"columns", "all"}, {"watch", 1}}).ok());
    EXPECT_FALSE(call(app, "wave_watch", Json{{"path", "x.asc"}, {"columns", {1}}}).ok());
    EXPECT_FALSE(call(app, "wave_taken", Json{{"path", "x.asc"}}).ok());
    EXPECT_EQ(app.live.size(), 0u);
}

}  // namespace
}  // namespace velmora
