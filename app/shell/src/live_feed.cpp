#include "velmora/live_feed.hpp"

#include <algorithm>
#include <utility>

#include "ostrel_app_engine/wavebin.hpp"

namespace velmora {

namespace core = ostrel_app_engine;

LiveFeeds::~LiveFeeds() {
    std::unique_lock lock(mu_);
    closing_ = true;
    idle_.wait(lock, [this] { return running_ == 0; });
}

void LiveFeeds::watch(const std::string& design, const std::string& window, std::vector<std::uint64_t> columns,
                      std::uint64_t id, std::optional<Held> held) {
    std::optional<Job> job;
    {
        std::lock_guard lock(mu_);
        Watch& w = watches_[design];
        // An event still being made for the old watch is dropped when it ends.
        const bool busy = w.busy;
        w = Watch{};
        w.id = id;
        w.window = window;
        w.columns = std::move(columns);
        w.busy = busy;
        w.pending = true;
        // A trace added while the run goes: what the page holds stays, and
        // only the columns it lacks come from the first point.
        if (held && !held->points.empty()) {
            w.held = std::move(held->points);
            w.sent = true;
            for (std::uint64_t c : w.columns)
                if (c != 0 && std::find(held->columns.begin(), held->columns.end(), c) == held->columns.end())
                    w.fill.push_back(c);
            w.holding = std::move(held->columns);
        }
        job = claim(design, w);
    }
    start(std::move(job));
}

void LiveFeeds::unwatch(const std::string& design, std::uint64_t id) {
    std::lock_guard lock(mu_);
    if (auto it = watches_.find(design); it != watches_.end() && it->second.id == id) watches_.erase(it);
}

std::optional<std::string> LiveFeeds::take(const std::string& design, std::uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = watches_.find(design);
    if (it == watches_.end() || it->second.id != id || !it->second.waiting || it->second.ready.empty())
        return std::nullopt;
    return std::exchange(it->second.ready, std::string());
}

void LiveFeeds::taken(const std::string& design, std::uint64_t id) {
    std::optional<Job> job;
    {
        std::lock_guard lock(mu_);
        auto it = watches_.find(design);
        if (it == watches_.end() || it->second.id != id) return;
        it->second.waiting = false;
        job = claim(design, it->second);
    }
    start(std::move(job));
}

void LiveFeeds::grew(const std::string& design) {
    std::optional<Job> job;
    {
        std::lock_guard lock(mu_);
        auto it = watches_.find(design);
        if (it == watches_.end()) return;
        it->second.pending = true;
        job = claim(design, it->second);
    }
    start(std::move(job));
}

std::size_t LiveFeeds::size() {
    std::lock_guard lock(mu_);
    return watches_.size();
}

std::optional<LiveFeeds::Job> LiveFeeds::claim(const std::string& design, Watch& w) {
    if (closing_ || w.busy || w.waiting || !w.pending) return std::nullopt;
    ++running_;
    w.busy = true;
    w.pending = false;
    if (w.fill.empty()) return Job{design, w.id, w.columns, w.held, !w.sent, false, {}};
    // While filling, the fill and the held columns' new points take turns,
    // so the plot goes on following the run.
    const bool fill = std::exchange(w.fill_next, !w.fill_next);
    if (fill) return Job{design, w.id, w.fill, w.fill_held, false, true, w.held};
    return Job{design, w.id, w.holding, w.held, false, false, {}};
}

void LiveFeeds::start(std::optional<Job> job) {
    if (!job) return;
    shell_.spawn_blocking([this, job = std::move(*job)] {
        // The next event is claimed (and counted) before this one is
        // counted off, so the count never touches zero between two events.
        start(push(job));
        std::lock_guard lock(mu_);
        if (--running_ == 0) idle_.notify_all();
    });
}

std::optional<LiveFeeds::Job> LiveFeeds::push(const Job& job) {
    const core::wavebin::LiveSelect select{job.columns, EVENT_VALUES};
    const std::string store = core::store_path_for(job.design).string();
    auto slice = job.fill ? core::wavebin::encode_live_fill(store, job.held, select, job.until)
                          : core::wavebin::encode_live(store, job.held, select);
    // The store an earlier run left is not this run's: the run replaces it
    // as it starts.
    if (slice && !slice->growing) slice = core::fail("not being written");
    bool grown = false;
    if (slice) {
        for (std::size_t i = 0; i < slice->ends.size(); ++i)
            if (slice->ends[i] > (i < job.held.size() ? job.held[i] : 0)) grown = true;
        // A new run shows in the header even before its first point.
        if (slice->ends.size() != job.held.size()) grown = true;
    }
    std::lock_guard lock(mu_);
    auto it = watches_.find(job.design);
    if (it == watches_.end()) return std::nullopt;
    Watch& w = it->second;
    w.busy = false;
    // A watch replaced meanwhile starts its own events; without a store
    // yet (the run is starting) or with nothing new, the next progress
    // tries again.
    if (w.id == job.id && slice && job.fill) {
        w.fill_held = slice->ends;
        // The fill reached the points the page holds: all columns go on together.
        if (!slice->more) w.fill.clear();
    }
    // Until the fill is done there is always the next turn, and once it is,
    // the points the store gained meanwhile follow.
    if (w.id == job.id && slice && (job.fill || !w.fill.empty())) w.pending = true;
    // Every piece of a fill goes out, even an empty one: the page counts
    // its columns as held once the fill reached its points.
    if (w.id == job.id && slice && (grown || job.first || job.fill)) {
        if (!job.fill) w.held = slice->ends;
        w.sent = true;
        w.waiting = true;
        if (slice->more) w.pending = true;
        const std::size_t size = slice->bytes.size();
        w.ready = std::move(slice->bytes);
        shell_.emit_to(w.window, "wave-live", Json{{"path", job.design}, {"watch", job.id}, {"bytes", size}});
    }
    return claim(job.design, w);
}

}  // namespace velmora
