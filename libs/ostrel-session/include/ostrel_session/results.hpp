// A finished run's output set opened again for questions.
//
// Results holds the main data set (from the .raw file or the .osw store),
// the operating point from <base>.op.raw, the run log and where it all came
// from. A binary .raw file is opened without its samples (see ResultData),
// so a question about one signal of a large file reads only that signal.
// It is built once (by open() or by the session after a run) and never
// changed; the session shares it by reference count and every query below
// only reads it, so queries may run on any thread at the same time.
//
// Every query resolves signal names through var() and chooses steps through
// step_list(), so the command line and the agent tools agree on what a name
// or a step index means. Query failures are plain message texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_session/error.hpp"
#include "ostrel_session/run_state.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_support/file_stamp.hpp"
#include "ostrel_support/json_map.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/interp.hpp"
#include "ostrel_wave/lazy.hpp"
#include "ostrel_wave/meas/values.hpp"

namespace ostrel_session::results {

using Json = nlohmann::ordered_json;
using StepParams = std::vector<std::pair<std::string, double>>;

struct SignalInfo {
    std::string name;
    std::string kind;  // the .raw type word
};

struct StepInfo {
    std::size_t index = 0;
    StepParams params;
    std::size_t n_points = 0;
};

struct ResultsInfo {
    std::optional<std::string> path;
    std::string title;
    std::string analysis;
    bool complex = false;
    std::string x_name;
    std::size_t n_points = 0;
    std::string precision;
    std::vector<SignalInfo> signals;
    bool stepped = false;
    std::size_t n_steps = 0;
    std::vector<StepInfo> steps;
    bool has_op = false;
};

struct OpValue {
    std::string name;
    std::string unit;
    double value = 0.0;  // NaN for a run without points
};

struct OpPoint {
    std::size_t step = 0;
    StepParams params;
    std::vector<OpValue> values;
};

// Keeps in each point only the values named (the same name in any letter
// case, or a bare node name for its voltage); the names that matched none
// come back, in the order given.
std::vector<std::string> keep_named(std::vector<OpPoint>& op, const std::vector<std::string>& wanted);

enum class ComplexFormat : std::uint8_t { Cartesian, Polar };

std::string_view complex_format_name(ComplexFormat f);
// "cartesian" / "polar", or a one-key object of either name with null.
ostrel::Expected<ComplexFormat, ostrel::json_map::JsonError> complex_format_from_json(const Json& v);

struct ReadRequest {
    std::vector<std::string> signals;
    std::optional<std::vector<std::size_t>> steps;
    std::optional<double> x_min;
    std::optional<double> x_max;
    std::optional<std::size_t> max_points;
    std::optional<std::int64_t> max_values;  // negative: no cap
    ComplexFormat complex_format = ComplexFormat::Cartesian;
};

struct Stats {
    std::string signal;
    std::size_t step = 0;
    std::string unit;
    std::size_t n_points = 0;
    double x_start = 0, x_end = 0;
    double min = 0, x_at_min = 0;
    double max = 0, x_at_max = 0;
    double peak_to_peak = 0;
    double avg = 0, rms = 0;
    double initial = 0, final = 0;
    std::optional<double> rise_time;
    std::optional<double> fall_time;
    std::optional<double> overshoot_pct;
    std::optional<double> settling_time;
    // Set when the x window asked for reaches past the data: the part used.
    std::optional<std::string> note;
};

struct MeasOutcome {
    std::vector<ostrel_wave::meas::MeasValue> measurements;
    std::string log;  // line feeds only
    std::vector<std::string> errors;
};

struct ExportRequest {
    std::string db_path;
    std::vector<std::string> signals;  // empty: every signal
    std::optional<std::vector<std::size_t>> steps;
    std::optional<double> x_min;
    std::optional<double> x_max;
    bool no_overwrite = false;
    ComplexFormat complex_format = ComplexFormat::Cartesian;
};

// One run's samples for a query: the axis and the columns asked for hold
// their values; the other columns may be empty.
class RunSamples {
public:
    const ostrel_wave::Run& run() const { return *run_; }

private:
    friend class ResultData;
    const ostrel_wave::Run* run_ = nullptr;
    std::unique_ptr<ostrel_wave::Run> own_;
};

// Whether texts (measurements, traces) can name a variable: by its name or
// the part inside its parentheses, in any case, section signs left out.
class NamedBy {
public:
    explicit NamedBy(const std::vector<std::string>& texts);
    bool operator()(std::string_view var) const;

private:
    std::vector<std::string> low_;
};

// The main data set of a result.
//
// A binary .raw file is opened without reading its samples: shape() then
// holds all the rest (title, analysis, variables, metadata, the runs with
// their step parameters and column form, their columns empty), and each
// query reads the columns it needs with samples(). whole() reads the whole
// data set on its first call and keeps it, for code that needs all of it
// (measurements, plots, conversions).
// A data set given whole is both shape() and whole(). Copies share the file
// and what was read of it; every member may be used from any thread.
class ResultData {
public:
    ResultData() = default;
    ResultData(ostrel_wave::Dataset whole);
    // The runs are named from the log's .step lines as apply_log_steps
    // does; path is the file's name in messages.
    ResultData(ostrel_wave::RawColumns file, std::string path, const std::optional<std::string>& log);
    ResultData(const ResultData& o) : shape_(o.shape_), lazy_(o.lazy_) {}
    ResultData(ResultData&& o) noexcept : shape_(std::move(o.shape_)), lazy_(std::move(o.lazy_)) {}
    ResultData& operator=(const ResultData& o);
    ResultData& operator=(ResultData&& o) noexcept;
    ~ResultData();

    const ostrel_wave::Dataset& shape() const { return shape_; }
    std::size_t run_len(std::size_t step) const;
    std::size_t total_points() const;
    // The run's axis and columns vars (each below the variable count).
    ostrel::Expected<RunSamples, std::string> samples(std::size_t step, const std::vector<std::size_t>& vars) const;
    // Whether the samples are read from the file.
    bool on_disk() const { return lazy_ != nullptr; }
    // Only the given points (ascending, inside the run) of the run's axis
    // and columns vars, in that order.
    ostrel::Expected<RunSamples, std::string> samples_at(std::size_t step, const std::vector<std::size_t>& vars,
                                                         const std::vector<std::size_t>& points) const;
    // The axis values at the run's first and last points; the run must
    // have points.
    ostrel::Expected<std::pair<double, double>, std::string> axis_ends(std::size_t step) const;
    // Reads the run in pieces and hands each to take with the index of its
    // first point and its columns: the axis, then the columns vars in that
    // order (magnitudes in complex data).
    using ScanFn = std::function<void(std::size_t first, const std::vector<std::vector<double>>& cols)>;
    ostrel::Expected<void, std::string> scan(std::size_t step, const std::vector<std::size_t>& vars,
                                             const ScanFn& take) const;
    // Fails when the file changed on disk after it was opened.
    ostrel::Expected<const ostrel_wave::Dataset*, std::string> whole() const;
    // What a measurement or plot of texts reads: for data on disk, the data
    // set with only the columns texts can name read (see NamedBy), the axis
    // and aliased names' columns too, into holder; otherwise whole().
    ostrel::Expected<const ostrel_wave::Dataset*, std::string> named(const std::vector<std::string>& texts,
                                                                     std::optional<ostrel_wave::Dataset>& holder) const;

private:
    struct Lazy;
    ostrel_wave::Dataset shape_;
    std::shared_ptr<Lazy> lazy_;

public:
    // The runs of shape(), for code that walks them.
    const std::vector<ostrel_wave::Run>& runs = shape_.runs;
};

class Results {
public:
    ResultData dataset;
    std::optional<ostrel_wave::Dataset> op;
    std::optional<std::string> log;
    std::optional<std::string> path;
    // Dependent values are held in 64-bit precision; when clear, values
    // are shown as the nearest 32-bit float.
    // Set when the results are not those of a finished run: "partial: the
    // run was stopped by the user at 0.001", or "incomplete: ..." for a
    // store whose run never finished it.
    std::optional<std::string> partial;
    // What the file reader noticed (a file cut short, a header that does
    // not match its data), for every answer to show.
    std::vector<std::string> warnings;
    bool double_precision = false;
    // How the run that made them ended and whether one writes them now, as
    // the record beside them says (data_set_state), read as they were opened.
    DataSetState state;

    // Accepts the design, its .raw, .op.raw, .log or .osw. `taken` is what
    // data_set_state said of results_file(path) a moment ago (the reader's
    // Session::standing asked it): read on with it, unless it saw a killed
    // run's leftovers, which are cleared first.
    static ostrel::Expected<Results, SessionError> open(std::string_view path,
                                                        std::optional<DataSetState> taken = std::nullopt);
    // Why these results have no operating point when their run solved one:
    // it was stopped before writing it. None otherwise.
    std::optional<std::string> op_not_written() const;

    ResultsInfo info() const;
    std::optional<std::size_t> var(std::string_view name) const;
    // Each name resolved as var() does, in time linear in their number.
    std::vector<std::optional<std::size_t>> vars(const std::vector<std::string>& names) const;
    std::vector<std::string> signals() const;
    // The message for names these results do not hold (no_signal_message).
    std::string no_signal(const std::vector<std::string>& missing) const;
    std::string x_name() const;
    // Requested indices as given (order and repeats kept), or every run.
    ostrel::Expected<std::vector<std::size_t>, std::string> step_list(
        const std::optional<std::vector<std::size_t>>& requested) const;
    // One entry per step the operating point holds, each with its step's
    // parameters.
    std::optional<std::vector<OpPoint>> op_point() const;
    // Set when the run has more steps than its operating point holds (a
    // stepped .tran or .ac keeps the first step's only): says so, and how
    // many steps there are.
    std::optional<std::string> op_point_note() const;

    ostrel::Expected<Json, std::string> read(const ReadRequest& req) const;

    ostrel::Expected<Stats, std::string> stats(std::string_view signal, std::size_t step,
                                               std::optional<double> x_lo, std::optional<double> x_hi) const;
    MeasOutcome measure(const std::vector<std::string>& texts) const;
    // The points inside the x window [x_lo, x_hi] (an end left out is the
    // data's): a window that holds none of the data is refused as stats and
    // read refuse it.
    ostrel::Expected<std::string, std::string> csv(const std::vector<std::string>& signals, std::size_t step,
                                                   std::optional<double> x_lo = std::nullopt,
                                                   std::optional<double> x_hi = std::nullopt) const;
    // The same text handed to take in pieces of about a megabyte instead of
    // built whole: a file of any size is converted in the memory of its
    // samples. take returns false to stop.
    using TextSink = std::function<bool(std::string_view)>;
    ostrel::Expected<void, std::string> csv_each(const std::vector<std::string>& signals, std::size_t step,
                                                 const TextSink& take, std::optional<double> x_lo = std::nullopt,
                                                 std::optional<double> x_hi = std::nullopt) const;
    // The text of read()'s answer handed to take in pieces of about a
    // megabyte; a run on disk read whole is read when its turn comes.
    ostrel::Expected<void, std::string> read_each(const ReadRequest& req, const TextSink& take) const;
    ostrel::Expected<ostrel_wave::Complex, std::string> value_at(std::string_view signal, std::size_t step,
                                                                 double x) const;

    ostrel::Expected<Json, std::string> export_sqlite(const ExportRequest& req) const;
};

// The file of extension ext (which may hold a dot, "op.raw") beside path;
// design.asc, design.raw and design.op.raw share their siblings.
std::string sibling(std::string_view path, std::string_view ext);
// The results file Results::open reads for path: a .raw or .osw as given,
// else the .raw beside it.
std::string results_file(std::string_view path);
// The file's text decoded like a netlist file; none when unreadable.
std::optional<std::string> read_log(const std::string& path);

// Ascending point indices without repeats: the window's ends plus, per
// bucket of the window's x span and per signal, the smallest and largest
// value. window holds ascending indices; budget is at least 2.
std::vector<std::size_t> decimate_indices(const ostrel_wave::Run& run, const std::vector<std::size_t>& window,
                                          const std::vector<std::size_t>& signals, std::size_t budget,
                                          bool complex);

// Name, step and unit are left for the caller.
Stats compute_stats(const std::vector<double>& xs, const std::vector<double>& ys);
// The interpolated abscissa of the first crossing of level in the given
// direction at or after index start, and the index just after it.
std::optional<std::pair<double, std::size_t>> crossing(const std::vector<double>& xs, const std::vector<double>& ys,
                                                       ostrel_wave::Edge dir, double level, std::size_t start);

// Paths that are not valid UTF-8 are written with U+FFFD in place of the
// bad bytes.
Json to_json(const SignalInfo& s);
Json to_json(const StepInfo& s);
Json to_json(const ResultsInfo& r);
Json to_json(const OpValue& v);
Json to_json(const OpPoint& p);
Json to_json(const Stats& s);
Json to_json(const MeasOutcome& m);
// Marks an answer object read from these results when they are not whole:
// "partial": true with "partial_note" (why), and the reader's "warnings".
// Whole results leave it as it is.
void mark_partial(Json& answer, const Results& r);
// Why results read from a .raw file are not whole, when they are not: the
// run's log says it was stopped ("partial: ..."), or the reader found fewer
// points than the header promises ("truncated: ...").
// The one message every reader gives for signals the results do not hold:
// "no signal V(ot) in the results (nearest: V(out) or V(in)); available:
// V(in), V(out), I(C1)", each missing name with its nearest, then the first
// names there are and, past them, how many in all.
std::string no_signal_message(const std::vector<std::string>& missing, const std::vector<std::string>& available);
std::optional<std::string> raw_partial(const std::optional<std::string>& log, const std::vector<std::string>& warnings);
// The same, told first by the record of the run that wrote them (see
// data_set_state), then by their log when no record names them.
std::optional<std::string> raw_partial(const DataSetState& state, const std::optional<std::string>& log,
                                       const std::vector<std::string>& warnings);
// The same of the .raw file at `raw_path`, its record and log read beside it.
std::optional<std::string> raw_partial(const std::string& raw_path, const std::vector<std::string>& warnings);

}  // namespace ostrel_session::results
