// What a run keeps while the engine runs: progress reports to the caller,
// pause and cancellation, the time-limit watchdog, and the points computed so
// far, streamed into the live results store or held in memory, so that a
// cancelled run still has its partial results.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_sim/options.hpp"
#include "ostrel_sim/output.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_session::pipeline {

// Paces flushes of the live store (at most every 50 ms).
using FlushPacer = ostrel_sim::output::FlushPacer;

// Where and how a transient's or an unstepped sweep's .raw is written while
// it runs.
struct RawPlan {
    fs::path path;
    ostrel_wave::RawWriteOptions options;
    std::string title;
    // The Flags an AC sweep's data set carries (its spacing), foretold.
    std::string ac_flags;
    // The header lines the data set will carry (the instances' pins),
    // foretold: the header written last must fit the room left first.
    std::vector<std::pair<std::string, std::string>> header_meta;
};

// Blocks of points reach the files on threads of their own (the store's and
// the .raw's), beside the simulation: lasting blocks are handed over and the
// engine goes on at once, at most a few ahead of the writing; any other
// event waits for the writing to catch up first. Complex points are copied
// to the store's and the .raw's threads of their own, a few megabytes of
// them at most ahead of the writing. `writer` and `raw` belong to those threads until stop().
struct LiveStore {
    fs::path path;
    std::optional<ostrel_wave::StoreWriter> writer;
    FlushPacer pacer;
    std::atomic<bool> failed{false};
    // With a plan, the .raw takes the blocks of a transient or an unstepped
    // DC sweep, or the points of an unstepped AC sweep, as the store does;
    // it is dropped when the points come otherwise.
    std::optional<RawPlan> raw_plan;
    std::optional<ostrel_wave::RawStreamWriter> raw;
    // The metadata `raw`'s header was written with: a data set finished
    // into it carries the same.
    std::vector<std::pair<std::string, std::string>> raw_meta;
    // A stepped run hands over whole steps: their encoding gets a thread,
    // and its .raw is flagged stepped.
    bool stepped = false;
    // The run's option "threads" within the cores: with 1 the blocks are
    // written on the engine's thread.
    std::size_t threads = 0;

    LiveStore();
    LiveStore(const LiveStore&) = delete;
    LiveStore& operator=(const LiveStore&) = delete;
    ~LiveStore();

    void on_event(const ostrel_sim::StreamEvent& ev);
    // A finished step's run made into the store's chunks and the .raw's
    // rows, on the step's own thread (a PrepareFn), so that the writing
    // threads only append them: none until the writers exist, or for a run
    // they would not take.
    std::shared_ptr<const void> prepare(const std::vector<ostrel_wave::Variable>& variables,
                                        const ostrel_wave::Run& run) const;
    // The fingerprint (StoreWriter::values_print) of run `run` of those
    // handed over, when prepare() made it and summed it on the way and the
    // run began with these step parameters.
    std::optional<std::uint64_t> made_print(std::size_t run,
                                            const std::vector<std::pair<std::string, double>>& params) const;
    // Waits for every block handed over to be written and ends the writing
    // threads: `writer` and `raw` are the caller's again.
    void stop();
    void finish();
    // Marks the store failed, keeping the first reason for the message.
    void fail(const std::string& why);
    // Whether r succeeded; the store fails with its reason if not.
    bool kept(const ostrel::Expected<void, ostrel_wave::StoreError>& r);
    // Why the store failed first (a full disk), or nothing.
    std::string failure() const;

    struct Queue;     // defined with the implementation
    struct Prepared;  // what prepare() makes
    struct Spares;    // the Prepared kept for reuse
    struct Lane;      // the threads that write complex points

private:
    // Waits for the blocks and points handed over to be written.
    void idle();
    // One complex point into the .raw, and into the store, after those before.
    void raw_complex(std::span<const ostrel_wave::Complex> values);
    void store_complex(std::span<const ostrel_wave::Complex> values);
    std::unique_ptr<Queue> queue_;
    std::unique_ptr<Lane> lane_;
    std::shared_ptr<Spares> spares_;
    // The form the writers were created with, fixed before `formed_` is set:
    // prepare() reads it from other threads without a lock.
    struct Form {
        std::size_t chunk_points = 0;
        std::size_t vars = 0;
        bool raw = false;
        bool dbl = false;
    } form_;
    std::atomic<bool> formed_{false};
    mutable std::mutex failure_lock_;
    std::string failure_;
    std::size_t runs_ = 0;  // begun so far
    std::vector<std::pair<std::string, double>> last_params_;  // of the run begun last
    std::vector<std::optional<std::pair<std::vector<std::pair<std::string, double>>, std::uint64_t>>> made_prints_;
};

struct Collector {
    std::optional<ostrel_wave::AnalysisKind> kind;
    std::vector<ostrel_wave::Variable> variables;
    std::vector<ostrel_wave::Run> runs;
    bool invalid = false;

    void on_event(const ostrel_sim::StreamEvent& ev);
    std::optional<ostrel_wave::Dataset> dataset(const std::string& title) const;
};

// The end of the first analysis' x axis, for ProgressDetail.
std::optional<double> axis_end(const ostrel_netlist::circuit::FlatCircuit& c);

// Shared state of one run's simulation phase.
struct LiveRun {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> done;
    // Set by the watchdog when it is the time limit that cancelled the run.
    std::shared_ptr<std::atomic<bool>> timed_out = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::mutex> last_x_mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::optional<double>> last_x = std::make_shared<std::optional<double>>();
    std::shared_ptr<std::mutex> store_mutex = std::make_shared<std::mutex>();
    std::shared_ptr<LiveStore> store;
    std::shared_ptr<std::mutex> collector_mutex = std::make_shared<std::mutex>();
    std::shared_ptr<Collector> collector;

    std::optional<double> last() const;
    // The engine's options: callbacks wired to this run and the caller's
    // control handles.
    ostrel_sim::SimOptions sim_options(const RunControl& control, std::optional<double> x_end,
                                       std::size_t steps) const;
};

// Sleeps in 15 ms steps while the pause flag is set, until it clears or the
// run is cancelled.
void wait_while_paused(const RunControl& control, const std::atomic<bool>& cancel);

// Sets `timed_out` and `cancel` once `limit` seconds have passed, unless
// `done` is set first. False when the thread cannot be started.
bool spawn_watchdog(std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<std::atomic<bool>> done,
                    double limit, std::shared_ptr<std::atomic<bool>> timed_out = nullptr);

}  // namespace ostrel_session::pipeline
