// The growing results of running simulations, pushed to the page: a page
// watches a design for the columns it draws, and while a run writes the
// design's results store each "wave-live" event tells it that the points
// it does not hold yet are ready (their live waveform message, "bytes"
// long), which it takes as bytes through the scheme (wave_live_take): text
// in an event is a script the page must parse, several times the size of
// the values. The next event waits until the page says it took the last
// one, so a slow page is never flooded; each event is bounded, so a page
// never handles a huge one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/shell.hpp"

namespace velmora {

class LiveFeeds {
public:
    // Samples (doubles) at most in one event: 8 MB, copied by the page in
    // a few milliseconds. A page that takes a fraction of a second per event
    // on a loaded machine still keeps up with a fast run.
    static constexpr std::size_t EVENT_VALUES = 1 << 20;

    explicit LiveFeeds(WindowShell& shell) : shell_(shell) {}
    // Waits for the events being made: they run on the shell's pool, which
    // outlives the program's state.
    ~LiveFeeds();
    LiveFeeds(const LiveFeeds&) = delete;
    LiveFeeds& operator=(const LiveFeeds&) = delete;

    // What a page holds of a run when it widens its watch: these columns,
    // up to these points per run.
    struct Held {
        std::vector<std::uint64_t> columns;
        std::vector<std::uint64_t> points;
    };
    // Starts or replaces the watch of a design for the columns (the axis is
    // always sent); the page's data start anew from the first point, or,
    // with what it holds, go on from there: the columns it lacks come from
    // the first point ("fill" events) taking turns with the new points of
    // those it holds, until they caught up, and then all go on together.
    // The page names the watch, so it knows the watch's events even before
    // this call answers.
    void watch(const std::string& design, const std::string& window, std::vector<std::uint64_t> columns,
               std::uint64_t id, std::optional<Held> held = std::nullopt);
    // Ends a watch; an id that is not the design's current watch changes nothing.
    void unwatch(const std::string& design, std::uint64_t id);
    // The message the watch's last event announced, once: nothing when
    // the id is not the design's current watch or it was taken already.
    std::optional<std::string> take(const std::string& design, std::uint64_t id);
    // The page took the watch's last event: the next may come.
    void taken(const std::string& design, std::uint64_t id);
    // The design's run reported progress: its store may have grown.
    void grew(const std::string& design);

    // For tests: the number of watches.
    std::size_t size();

private:
    struct Watch {
        std::uint64_t id = 0;
        std::string window;
        std::vector<std::uint64_t> columns;
        std::vector<std::uint64_t> held;
        bool busy = false;      // an event is being made
        bool waiting = false;   // the page has not taken the last event yet
        bool pending = false;   // grown (or more to send) since the last event
        bool sent = false;      // the first event (the header) went out
        std::string ready;      // the message of the last event, until taken
        // Columns the page lacks, sent from the first point until they reach
        // `held`; fill_held is how far they came. Meanwhile the other events
        // carry only the columns the page held (`holding`).
        std::vector<std::uint64_t> fill;
        std::vector<std::uint64_t> fill_held;
        std::vector<std::uint64_t> holding;
        bool fill_next = true;  // whose turn it is while filling
    };
    struct Job {
        std::string design;
        std::uint64_t id = 0;
        std::vector<std::uint64_t> columns;
        std::vector<std::uint64_t> held;
        bool first = false;
        bool fill = false;
        std::vector<std::uint64_t> until;
    };
    // The next event to make when the watch may send one (under mu_); it is
    // started after mu_ is released, since the pool may run it at once.
    std::optional<Job> claim(const std::string& design, Watch& w);
    void start(std::optional<Job> job);
    // Makes and sends one event; the next to make, if any.
    std::optional<Job> push(const Job& job);

    WindowShell& shell_;
    std::mutex mu_;
    std::condition_variable idle_;
    std::size_t running_ = 0;  // events claimed and not yet made
    bool closing_ = false;
    std::map<std::string, Watch> watches_;
};

}  // namespace velmora
