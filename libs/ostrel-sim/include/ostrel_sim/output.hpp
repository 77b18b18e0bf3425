// Which quantities an analysis records, and how solved points become columns.
//
// An OutPlan is built once per analysis from the engine and the circuit's
// .save patterns. Its variables are the node voltages, then the device
// outputs that pass the keep test, each list sorted by name; for every
// solution it reads their values in that order. A RealCollector gathers the
// points of a sweep or transient row by row and moves them into columns in
// blocks; with a sink, each block of new points is handed on as it lands.
#pragma once

#include <chrono>
#include <complex>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_sim/options.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_sim::engine {
class Engine;
}

namespace ostrel_sim::output {

// Whether the pin current Ix(instance) exists at all.
bool keep_pin_current(const std::vector<std::string>& saves, std::string_view instance);
// Whether an output of this name is recorded under these .save patterns.
bool keep_output(std::string_view name, const std::vector<std::string>& saves);

class OutPlan {
public:
    static OutPlan make(const engine::Engine& eng, const std::vector<std::string>& saves);

    // Recorded values of the engine's present solution, in variable order.
    void values(const engine::Engine& eng, std::vector<double>& dst) const;
    // The same for a complex solution at angular frequency omega.
    void values_ac(const engine::Engine& eng, std::span<const std::complex<double>> x,
                   std::vector<std::complex<double>>& dst, double omega) const;
    // The same appended to dst.
    void append_values_ac(const engine::Engine& eng, std::span<const std::complex<double>> x,
                          std::vector<std::complex<double>>& dst, double omega) const;
    // The same through the caller's scratch, for one of several threads;
    // only where concurrent_ac holds.
    void append_values_ac(const engine::Engine& eng, std::span<const std::complex<double>> x,
                          std::vector<std::complex<double>>& dst, double omega,
                          std::vector<std::complex<double>>& scratch) const;
    // Whether every group whose outputs the plan evaluates may evaluate them
    // on several threads at once.
    bool concurrent_ac(const engine::Engine& eng) const;

    OutPlan without_flux() &&;
    OutPlan without_names(const std::vector<std::string>& names) &&;
    OutPlan without_devices(const std::vector<std::string>& devices) &&;

    std::vector<ostrel_wave::Variable> variables;
    std::vector<std::size_t> keep;
    std::vector<std::pair<bool, std::size_t>> groups;
    std::size_t n_nodes = 0;

private:
    template <class Pred>
    OutPlan drop_if(Pred pred) &&;
    template <class T, class Eval>
    void gather(const engine::Engine& eng, std::span<const T> x, std::vector<T>& scratch, std::vector<T>& dst,
                Eval eval) const;

    // Per kept variable, its place among the values of the nodes and of the
    // groups that are evaluated: unused groups leave no room in the scratch.
    std::vector<std::size_t> pick_;

    // Reused from point to point; a plan belongs to one analysis on one
    // thread, so no lock guards them.
    mutable std::vector<double> scratch_;
    mutable std::vector<std::complex<double>> scratch_ac_;
};

// Paces the hand-over of points to a live reader: the clock is read once
// per batch of 1 to 32 points, sized so that a batch takes about 5 ms, and a
// hand-over is due at most every 50 ms.
struct FlushPacer {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_batch = Clock::now();
    Clock::time_point last_flush = Clock::now();
    std::size_t batch = 1;
    std::size_t count = 0;

    // Counts one point; true when the batch is full and the time check is due.
    bool count_point();
    // The time check: new batch size; true when a hand-over is due now.
    bool due();
};

class RealCollector {
public:
    // Receives the columns after each block of points [from, to) landed;
    // base: the place in the run of the columns' first values (0 but for
    // a collector that lets points go).
    using Sink = std::function<void(const std::vector<std::vector<double>>& columns, std::size_t from,
                                    std::size_t to, std::size_t base)>;

    explicit RealCollector(std::size_t width);
    RealCollector(RealCollector&&) = default;
    RealCollector& operator=(RealCollector&&) = default;
    // Settles the sink: the columns go.
    ~RealCollector();

    // One point: the axis value when given, then the values; made exactly
    // width long (zero padded or cut).
    void push(std::optional<double> axis, std::span<const double> values);
    // The number of points the caller expects at least: the columns take
    // room for them (and a little more) at once, so they are not copied
    // while growing (those that may go take none). Room never written to
    // costs address space only.
    void expect(std::size_t points);
    // Where the axis (the first value of every point) will end: columns that
    // must grow take room for the points that the axis so far foretells.
    // at_least: the points the run is sure to record (0: unknown).
    void aim(double axis_end, std::size_t at_least = 0);
    // Called before the points handed on move (the columns grow elsewhere,
    // are handed out, or go) or change: once it returns, the stream reads
    // none but the latest `keep_blocks` blocks (0 or 1).
    using Settle = std::function<void(std::size_t keep_blocks)>;
    // From now on every block of points is handed to sink once in the
    // columns, and points are not held back longer than a live reader
    // should wait for them; they stay in place until settle says. With a
    // shape's chunk_points above 1, every block but a run's last ends on a
    // multiple of them, so where blocks are cut does not depend on the
    // clock; where its windows take turns, the window of a collector that
    // lets points go takes turns with a second one (settled keeping the last
    // block), so that the writing of a block goes on while the next one is
    // computed.
    void stream_to(Sink sink, Settle settle = {}, ostrel_wave::StreamShape shape = {});
    // With a stream: once the columns would hold more than hold_bytes, only
    // those keep says yes to stay (the axis too while any other does); the
    // points of the others go to the stream in a window of the latest
    // block, gone when the next one comes, and the run carries the
    // fingerprint of every value instead (and its length and axis ends when
    // the axis went).
    void let_go(std::size_t hold_bytes, std::vector<bool> keep);
    // The columns so far, free to change; more points may follow.
    RealCollector& cols();
    ostrel_wave::Run into_run(std::vector<std::pair<std::string, double>> params) &&;

    std::vector<std::vector<double>> columns;
    std::size_t width = 0;
    std::size_t block = 64;

private:
    // last: no more points follow; whole: every point held back goes, on
    // the grain or not.
    void flush(bool last, bool whole);
    // Room for every column when `need` points do not fit.
    std::size_t room_for(std::size_t need, bool last) const;
    std::vector<double> buf;
    std::optional<double> axis_end_;
    std::size_t at_least_ = 0;
    void settle() const;
    // Whether the columns about to hold `need` points let the others go.
    bool letting_go(std::size_t need);
    // The points the hold has room for.
    std::size_t hold_points() const;
    void flush_window(std::size_t from, std::size_t points, bool last);
    Sink sink_;
    std::size_t hold_bytes_ = 0;
    std::vector<bool> keep_;
    bool gone_ = false;
    std::uint64_t print_ = 0;
    // Once gone: the points so far and the ends of their axis.
    std::size_t points_ = 0;
    double axis_first_ = 0, axis_last_ = 0;
    std::vector<std::vector<double>> window_, older_window_;
    Settle settle_;
    FlushPacer pacer_;
    std::size_t grain_ = 1;
    bool two_windows_ = false;
};

// Hands the collector's blocks, as they land, to the options' stream (one
// that takes blocks) as lasting blocks; when may_let_go, the columns of the
// variables the options do not hold go beyond their hold, which `runs`
// collectors alike share.
void stream_blocks(RealCollector& collector, const SimOptions& options,
                   std::span<const ostrel_wave::Variable> variables, bool may_let_go, std::size_t runs = 1);

// Gives the point buffers kept for further runs back to the system; the
// end of a run plan calls it.
void release_spare_buffers();

}  // namespace ostrel_sim::output
