// Per-run options shared by every simulation operation: the caller's
// cancellation flag, its progress and streaming callbacks and the two paths
// state files are resolved from. Copies share the callbacks and the flag.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <complex>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim {

struct Progress {
    double fraction = 0.0;  // completed share of the whole plan, 0 to 1
    double x = 0.0;         // current abscissa of the running analysis
};

// A transient reports its progress at least this often while it steps
// (sweeps report every point).
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{10};

// Borrows its data for the duration of the callback.
struct StreamEvent {
    struct Begin {
        ostrel_wave::AnalysisKind analysis;
        std::span<const ostrel_wave::Variable> variables;
        std::span<const std::pair<std::string, double>> step;
    };
    struct Point {
        std::span<const double> values;
    };
    struct ComplexPoint {
        std::span<const std::complex<double>> values;
    };
    // Points [from, to) of a real run's columns (one per variable, all
    // equally long): a finished run at once, or the points a transient
    // gathered since its last block; sent in place of their Point events to
    // streams that take blocks.
    struct Block {
        const std::vector<std::vector<double>>& columns;
        std::size_t from = 0;
        std::size_t to = std::numeric_limits<std::size_t>::max();  // past the end: to the end
        // The points [from, to) stay where they are, unchanged, after the
        // call returns, until the stream is sent Settle: it may read them
        // later, from another thread (the columns may grow meanwhile, in
        // place, beyond them).
        bool lasting = false;
        // The place in the run of the columns' first values: a run that
        // lets its points go hands them on in a window of the latest ones.
        std::size_t base = 0;
        // What the stream's PrepareFn made of the whole run on the thread
        // that computed it, when it did.
        std::shared_ptr<const void> prepared{};
        std::size_t stop() const { return columns.empty() ? 0 : std::min(to, columns.front().size()); }
    };
    // The columns of the lasting blocks sent so far are about to move or
    // change: the stream is done reading them when the call returns. Those
    // of the last `keep_runs` runs begun may still be read.
    struct Settle {
        std::size_t keep_runs = 0;
        // With keep_runs 0: the last keep_blocks blocks sent may still be
        // read (a collector's windows take turns).
        std::size_t keep_blocks = 0;
    };
    std::variant<Begin, Point, ComplexPoint, Block, Settle> v;
};

using ProgressFn = std::function<void(const Progress&)>;
using StreamFn = std::function<void(const StreamEvent&)>;
// Receives the engine's debugging lines (no line feed at the end); the
// points of a parallel stepped run call it from their threads at once.
using TraceFn = std::function<void(std::string_view)>;
// Sees each finished step of a stepped run once it is merged, in step order:
// runs [first_run, end) of the merged data set are the step's. True lets
// the step's columns go, the axis aside, as soon as the stream is done with
// them; the caller then keeps what it needs of them (measurements, the
// points it wrote).
// Called for each run of a finished step of a parallel stepped run, on
// the thread that computed it, before the step is handed on: what it makes
// (the run's points encoded for the stream's files, say) comes back with
// the run's Block, so the work spreads over the step threads.
using PrepareFn = std::function<std::shared_ptr<const void>(const std::vector<ostrel_wave::Variable>& variables,
                                                            const ostrel_wave::Run& run)>;
using StepFn = std::function<bool(const ostrel_wave::Dataset& merged, std::size_t step, std::size_t first_run)>;

// Switches for studying the engine; all off in a normal run. The debug
// switches write to the trace and do nothing without one.
struct EngineSwitches {
    bool no_transition = false;    // behavioural sources do not limit the step at their transitions
    bool no_extremum = false;      // inductors do not limit the step at extrema
    bool no_predict = false;       // transient Newton starts from the last point, not a prediction
    bool no_rescue = false;        // no gmin rescue of a failing time step
    bool wide_first_step = false;  // the first time step is not rounded to single precision
    bool serial_steps = false;     // .step points run one after another
    bool timing = false;           // time every load and solve
    bool debug_newton = false;     // one line per Newton iteration
    bool debug_matrix = false;     // with debug_newton: the matrix and right-hand side
    bool debug_solution = false;   // with debug_newton: every unknown's change
    bool check_jacobian = false;   // compare every load with finite differences
    bool debug_tran = false;       // time-step decisions
    bool debug_lte = false;        // truncation-error estimates
    // Nonzero: every group that can be split over threads is cut into pieces
    // of this many devices, in place of the group's own figure.
    std::size_t piece_grain = 0;
};

// The work of one run, counted by its engines (parallel .step points add
// concurrently).
struct RunStats {
    std::atomic<std::uint64_t> analyses{0};
    std::atomic<std::uint64_t> iterations{0};
    std::atomic<std::uint64_t> factorizations{0};
    std::atomic<std::uint64_t> refactorizations{0};
    std::atomic<std::uint64_t> refactor_skipped{0};
    std::atomic<std::uint64_t> steps_accepted{0};
    std::atomic<std::uint64_t> steps_rejected{0};
};

// Of a budget of threads, those that `lent` (SimOptions::lent_threads)
// leaves free now, at least one.
inline std::size_t unlent(std::size_t budget, const std::shared_ptr<const std::atomic<std::size_t>>& lent) {
    const std::size_t l = lent ? lent->load(std::memory_order_relaxed) : 0;
    return budget > l ? budget - l : 1;
}

struct SimOptions {
    std::optional<std::filesystem::path> out_base;
    std::optional<std::filesystem::path> design_dir;
    std::shared_ptr<const ProgressFn> progress;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<const StreamFn> stream;
    EngineSwitches switches;
    std::shared_ptr<const TraceFn> trace;
    std::shared_ptr<RunStats> stats;  // counted into when set
    // Called on the calling thread; a run that lets steps go keeps only a
    // few finished steps waiting for earlier ones.
    std::shared_ptr<const StepFn> on_step;
    // Called on the thread that ran step i once the run is done with the
    // step's circuit: the caller may let go of what only the run needed.
    std::shared_ptr<const std::function<void(std::size_t)>> step_ran;
    // The stream takes Block events for runs that are handed on whole.
    bool stream_blocks = false;
    // With stream_blocks: a transient's blocks end on the live store's
    // chunks (ostrel_wave::stream_shape of its width), but its last, so
    // that two runs write their files alike whatever the clock did.
    bool store_grain = false;
    // With stream_blocks: prepares the runs a parallel stepped run hands on.
    std::shared_ptr<const PrepareFn> prepare;
    // The engine does all its work on its own thread (parallel .step points
    // already keep every core busy).
    bool serial_loads = false;
    // Threads of the run's budget busy beside it (the operating point a
    // run writes with its results): while nonzero, split loads and spread
    // sweeps leave them out, so the run keeps to its option "threads".
    std::shared_ptr<const std::atomic<std::size_t>> lent_threads;
    // A transient streamed in blocks whose points would take more than
    // hold_bytes keeps in memory only the columns `holds` says yes to (the
    // axis always): the others go once the stream is done with them, and
    // its run carries their fingerprint (Run::streamed_print) instead.
    std::size_t hold_bytes = std::numeric_limits<std::size_t>::max();
    std::shared_ptr<const std::function<bool(const ostrel_wave::Variable&)>> holds;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    void report(double fraction, double x) const;
    void stream_begin(ostrel_wave::AnalysisKind analysis,
                      std::span<const ostrel_wave::Variable> variables,
                      std::span<const std::pair<std::string, double>> step) const;
    // Reuses `scratch`: x first, then `values`.
    void stream_point(std::vector<double>& scratch, double x, std::span<const double> values) const;
};

}  // namespace ostrel_sim
