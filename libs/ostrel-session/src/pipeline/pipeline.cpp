#include "ostrel_session/pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <system_error>
#include <thread>
#include <sys/stat.h>

#include "ostrel_netlist/elab/prepare.hpp"
#include "ostrel_session/design.hpp"
#include "ostrel_session/listing.hpp"
#include "ostrel_session/live.hpp"
#include "ostrel_session/log.hpp"
#include "ostrel_session/measure.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_session/run_state.hpp"
#include "ostrel_devices/fra.hpp"
#include "ostrel_sim/analysis.hpp"
#include "ostrel_sim/simulate.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_support/file_stamp.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_wave/cfmt.hpp"
#include "ostrel_wave/fft.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"
#include "ostrel_wave/wav.hpp"
#include "ostrel_support/version.hpp"
#include "letting_go.hpp"

namespace ostrel_session::pipeline {

namespace circ = ostrel_netlist::circuit;
namespace ow = ostrel_wave;
namespace lib = ostrel_schematic::library;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) { return elapsed_ms<Clock>(start, Clock::now()); }
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Removes the files, each on a thread of its own (in `removing`, joined
// before the run ends) unless the run keeps to one: the system frees a
// cached result of 100 MB in about 10 ms, and the earlier run's .raw and
// store go together, beside the run's last steps.
void remove_together(const std::vector<fs::path>& paths, std::size_t threads, std::vector<std::thread>& removing) {
    std::size_t i = 0;
    if (threads != 1) {
        try {
            for (; i < paths.size(); ++i) removing.emplace_back([p = paths[i]] { remove_quietly(p); });
        } catch (const std::system_error&) {
            // No more threads: the rest are removed here, one after another.
        }
    }
    for (; i < paths.size(); ++i) remove_quietly(paths[i]);
}

bool has_error_code(const std::vector<diag::Diagnostic>& ds, std::string_view code) {
    for (const auto& d : ds)
        if (d.is_error() && d.code == code) return true;
    return false;
}

float round_f32(double x) { return static_cast<float>(x); }

// The output set of a run: every file goes under its temporary name first
// and is renamed into place only when all of them are written, so that a
// failure or a kill in between leaves the previous set whole. Each file that
// cannot be written is reported with its path and the system's reason.
class OutputSet {
public:
    explicit OutputSet(RunSummary& summary) : summary_(summary) {}

    template <class E>
    void add(const fs::path& path, ostrel::Expected<ostrel::fs::PublishedFile, E> file,
             std::optional<fs::path>* field) {
        if (!file) {
            fail(path, file.error().message());
            return;
        }
        files_.add(std::move(*file));
        pending_.emplace_back(path, field);
    }
    void add_bytes(const fs::path& path, std::string_view bytes, std::optional<fs::path>* field) {
        auto file = ostrel::fs::PublishedFile::create(path.string());
        if (file) {
            std::size_t written = 0;
            if (auto w = file->write_at(0, bytes.data(), bytes.size(), written); !w) {
                fail(path, w.error().message());
                return;
            }
        }
        add(path, std::move(file), field);
    }
    void fail(const fs::path& path, const std::string& reason) {
        auto d = diag::Diagnostic::error("io", "writing " + lib::path_text(path) + ": " + reason);
        d.file = lib::path_text(path);
        summary_.diagnostics.push_back(std::move(d));
        if (!first_error_) first_error_ = "cannot write " + lib::path_text(path) + ": " + reason;
    }
    bool failed() const { return first_error_.has_value(); }
    const std::optional<std::string>& error() const { return first_error_; }
    // Renames the whole set into place unless a file already failed; the
    // files replaced are left under the names added to `swapped_out`.
    bool publish(std::vector<std::string>& swapped_out) {
        if (!failed()) {
            if (auto r = files_.publish(&swapped_out); !r) fail(r.error().path, r.error().error.message());
        }
        if (failed()) return false;
        for (auto& [path, field] : pending_) {
            if (field) *field = path;
            else summary_.files.extra.push_back(path);
        }
        return true;
    }

private:
    RunSummary& summary_;
    ostrel::fs::FileSet files_;
    std::vector<std::pair<fs::path, std::optional<fs::path>*>> pending_;
    std::optional<std::string> first_error_;
};

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The last axis value of a data set, for the log of partial results.
std::optional<double> last_x(const ow::Dataset& ds) {
    for (auto r = ds.runs.rbegin(); r != ds.runs.rend(); ++r) {
        if (r->len() == 0) continue;
        if (r->gone_axis) return r->gone_axis->last;
        if (const auto* cols = r->columns.real_cols(); cols && !cols->empty() && !cols->front().empty())
            return cols->front().back();
        if (const auto* cx = r->columns.complex_cols(); cx && !cx->empty() && !cx->front().empty())
            return cx->front().back().real();
    }
    return std::nullopt;
}

// The log text of a run that ends before simulating, written when asked.
void finish_early(RunOutput& out, const LogInput& in, const fs::path& base, bool write,
                  Clock::time_point start) {
    out.log = log_text(in);
    if (auto error = write_log(base, write, out.log, out.summary.files)) {
        const std::string path = lib::path_text(with_ext(base, "log"));
        auto d = diag::Diagnostic::error("io", "writing " + path + ": " + *error);
        d.file = path;
        out.summary.diagnostics.push_back(std::move(d));
    }
    out.summary.timing.total_ms = ms_since(start);
}

}  // namespace

bool needs_op_raw(const circ::FlatCircuit& c) {
    if (c.analyses.empty()) return false;
    const auto& v = c.analyses.front().v;
    if (std::holds_alternative<circ::Analysis::Ac>(v) || std::holds_alternative<circ::Analysis::Noise>(v) ||
        std::holds_alternative<circ::Analysis::Tf>(v))
        return true;
    if (auto* t = std::get_if<circ::Analysis::Tran>(&v)) return !t->uic;
    if (auto* f = std::get_if<circ::Analysis::Fra>(&v)) return !f->uic;
    return false;
}

namespace {

bool keeps_axis(const ow::Dataset& ds) {
    return ds.analysis == ow::AnalysisKind::Transient || ds.analysis == ow::AnalysisKind::Ac ||
           ds.analysis == ow::AnalysisKind::DcSweep || ds.analysis == ow::AnalysisKind::Noise ||
           (ds.analysis == ow::AnalysisKind::Operating && ds.total_points() >= 2);
}

// Rounds the chosen columns of every real run in place; the others are
// dropped (left empty).
void round_columns(ow::Dataset& out, const std::vector<bool>& keep) {
    const std::size_t first = keeps_axis(out) ? 1 : 0;
    for (auto& run : out.runs) {
        auto* cols = run.columns.real_cols();
        if (!cols) continue;
        for (std::size_t c = first; c < cols->size(); ++c)
            if (c < keep.size() && keep[c])
                for (double& v : (*cols)[c]) v = round_f32(v);
            else if (c < keep.size())
                std::vector<double>().swap((*cols)[c]);
    }
}

}  // namespace

ow::Dataset single_precision(const ow::Dataset& ds) {
    ow::Dataset out = ds;
    round_columns(out, std::vector<bool>(ds.variables.size(), true));
    return out;
}

ow::Dataset single_precision(const ow::Dataset& ds, const std::vector<std::string>& texts) {
    if (ds.analysis == ow::AnalysisKind::Operating || ds.is_complex()) return single_precision(ds);
    const results::NamedBy named(texts);
    std::vector<bool> keep(ds.variables.size(), false);
    const auto aliases = ds.aliases();
    for (std::size_t i = 0; i < keep.size(); ++i)
        keep[i] = i == 0 || aliases.count(ds.variables[i].name) != 0 || named(ds.variables[i].name);
    // Copy the runs' columns one by one: only those kept cost memory.
    ow::Dataset out;
    out.title = ds.title;
    out.analysis = ds.analysis;
    out.variables = ds.variables;
    out.meta = ds.meta;
    for (const auto& run : ds.runs) {
        ow::Run r;
        r.params = run.params;
        r.digital = run.digital;
        std::vector<std::vector<double>> cols;
        if (const auto* rc = run.columns.real_cols()) {
            cols.reserve(rc->size());
            for (std::size_t c = 0; c < rc->size(); ++c)
                cols.push_back(c < keep.size() && keep[c] ? (*rc)[c] : std::vector<double>());
        }
        r.columns = ow::Columns(ow::Columns::Real{std::move(cols)});
        out.runs.push_back(std::move(r));
    }
    round_columns(out, keep);
    return out;
}

bool write_store_atomically(const fs::path& path, const ow::Dataset& ds) {
    // The store writer itself writes under a temporary name and renames.
    return ow::write_dataset(path.string(), ds).has_value();
}

namespace {

// A run stopped before it computed anything writes nothing: which files on
// disk are an earlier run's, so that no one takes them for this one's.
diag::Diagnostic kept_nothing(const fs::path& base) {
    std::string names;
    for (const char* ext : {"raw", "op.raw", "osw", "db", "log"})
        if (exists_quietly(with_ext(base, ext)))
            names += (names.empty() ? "" : ", ") + lib::path_text(with_ext(base, ext));
    return diag::Diagnostic::warning(
        "stopped", names.empty() ? "stopped before any result was computed: nothing was written"
                                 : "stopped before any result was computed: nothing was written, and " + names +
                                       (names.find(',') == std::string::npos ? " is" : " are") +
                                       " still the results of an earlier run");
}

struct RunContext;
struct Ending;
void publish_record(RunContext& r, RunEnd end, const Ending* e, bool data_in_place);

// Everything one run reads and builds, stage by stage. `stage` names what
// the run is doing, for the message when memory runs out.
struct RunContext {
    RunContext(const fs::path& path, const std::optional<std::string>& text, const config::SessionConfig& cfg,
               lib::SymbolLibrary& library, const RunOptions& options, const RunControl& control,
               const char*& stage)
        : path(path), text(text), cfg(cfg), library(library), options(options), control(control), stage(stage) {}
    // The earlier results are gone before the run ends (and its lock on
    // the folder with it).
    ~RunContext() {
        for (auto& t : removing) t.join();
    }
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    const fs::path& path;
    const std::optional<std::string>& text;
    const config::SessionConfig& cfg;
    lib::SymbolLibrary& library;
    const RunOptions& options;
    const RunControl& control;
    const char*& stage;

    const Clock::time_point start = Clock::now();
    RunOutput out;
    RunSummary& summary = out.summary;
    LiveRun live;
    std::vector<std::thread> removing;  // the earlier results' files (remove_together)

    // Paths.
    fs::path input;
    fs::path base, netlist_path, elab_path;
    std::optional<FileKind> kind;
    bool write = false;
    std::optional<ostrel::fs::FileLock> run_lock;
    // What the run's record names it by and what it simulated.
    const std::string run_id = new_run_id();
    std::uint64_t design_hash = 0, netlist_hash = 0;

    // Netlist and elaboration.
    // Its text is the run's one copy of the netlist, handed over with the
    // output once the run is done with it.
    std::optional<NetlistText> net;
    std::optional<std::string> net_error;
    Elaborated elab;
    const circ::StepPlan no_circuits;
    const circ::StepPlan* circuits = &no_circuits;
    std::string date;
    std::optional<measure::MeasPlan> plan;
    bool plan_errors = false;
    LogInput log_in;

    // Files the run writes besides its output set.
    std::vector<std::optional<fs::path>> wave_paths;
    std::vector<fs::path> state_paths;

    // Simulation.
    bool simulate = true;
    // Which file each state path named before the run (absent: none).
    // A state file is replaced by rename, so a new one is a new file: its
    // stamp tells it apart with no clock (file times are too coarse for a
    // quick run).
    std::vector<std::optional<ostrel::fs::FileStamp>> states_before;
    bool use_store = false;
    bool had_store = false;
    // Where the earlier run's store waits while the live one takes its
    // name: it comes back when this run leaves no data set.
    std::optional<fs::path> store_kept;
    std::optional<ow::Dataset> dataset;
    std::optional<std::string> sim_message;
    bool cancelled = false;
    // Stopped after its operating point was solved: it is not written.
    bool op_not_written = false;
    // The .op.raw of an operating point found ahead of the run, written as
    // soon as it was found, unpublished until the set it belongs to is.
    std::optional<ostrel::Expected<ostrel::fs::PublishedFile, ow::RawError>> op_file;
    std::optional<ow::StoreWriter> live_writer;
    std::size_t threads = 0;  // the run's option "threads" within the cores
    std::optional<ow::RawStreamWriter> live_raw;
    std::string four_text;
    // A stepped transient written while it runs lets its steps go once
    // measured and written: what it keeps of them.
    std::unique_ptr<StepsTaken> taken;
    // Frequency responses of a .fra run and their log lines.
    std::vector<ostrel_sim::fra::FraOutput> fra_outputs;
    std::string fra_text;

    // The run begins a stage: named for the messages, and told to the
    // caller, which may stop the run there.
    void enter(const char* name) {
        stage = name;
        if (control.on_stage && *control.on_stage) (*control.on_stage)(name);
    }
    std::string stopped_reason() const {
        return std::string(live.timed_out->load() ? "time limit" : "stopped");
    }
    // The run ends before simulating: its log is written when asked.
    bool end_early(RunStatus status, std::string error) {
        summary.status = status;
        summary.error = error;
        if (status == RunStatus::Cancelled && write) summary.diagnostics.push_back(kept_nothing(base));
        log_in.diagnostics = summary.diagnostics;
        log_in.error = std::move(error);
        log_in.elapsed = seconds_since(start);
        // A stopped run has no results: the log of the earlier ones stays.
        finish_early(out, log_in, base, write && status != RunStatus::Cancelled, start);
        publish_record(*this, status == RunStatus::Cancelled ? RunEnd::Stopped : RunEnd::Failed, nullptr, false);
        return false;
    }
};

// How the run's .raw files are written.
ow::RawWriteOptions raw_options(const RunContext& r) {
    // Read in place: an empty plan takes the defaults of a fresh circuit.
    static const circ::FlatCircuit kNoCircuit;
    const auto& first = r.circuits->empty() ? kNoCircuit : r.circuits->front();
    ow::RawWriteOptions ro;
    ro.ascii = r.options.ascii;
    ro.double_precision = !r.circuits->empty() && first.options->numdgt > 6;
    if (circ::option_number(first, "plotwinsize") == 0) ro.nocompression = true;
    ro.date = r.date;
    ro.command = std::string("Velmora ") + ostrel::VERSION;
    return ro;
}

// Each stage returns false when the run ends with it (its output complete).

// The time limit runs from here, so reading and elaborating a design stop
// with it too.
bool start_time_limit(RunContext& r) {
    r.live.cancel = r.control.cancel ? r.control.cancel : std::make_shared<std::atomic<bool>>(false);
    if (r.options.timeout) {
        r.live.done = std::make_shared<std::atomic<bool>>(false);
        // A run must never go on without the limit it was given.
        if (!spawn_watchdog(r.live.cancel, r.live.done, *r.options.timeout, r.live.timed_out)) {
            r.summary.status = RunStatus::Failed;
            r.summary.error = "cannot start the time-limit watchdog";
            return false;
        }
    }
    return true;
}

void resolve_paths(RunContext& r) {
    r.input = r.path;
    std::error_code ec;
    fs::path a = fs::absolute(r.path, ec);
    if (!ec) r.input = a;
    r.summary.input = r.input;
    r.base = output_base(r.input, r.options.out_dir);
    r.netlist_path = netlist_path_for(r.input, r.options.out_dir);
    r.elab_path = netlist_path_for(r.input, std::nullopt);
    r.kind = file_kind_of(r.input);
    r.write = r.options.write;
}

// The output folder, and the lock that lets one run at a time write an
// output set: a second run of the same design would leave a mix of both.
bool claim_output_folder(RunContext& r) {
    RunSummary& summary = r.summary;
    if (r.write && r.options.out_dir) {
        std::error_code ec;
        fs::create_directories(*r.options.out_dir, ec);
        if (ec) {
            summary.status = RunStatus::Invalid;
            summary.error = "cannot create " + lib::path_text(*r.options.out_dir) + ": " + ec.message();
            return false;
        }
    }
    if (!r.write) return true;
    auto l = ostrel::fs::FileLock::acquire(
        with_ext(r.base, "lock").string(),
        r.options.wait_for_lock ? ostrel::fs::FileLock::Wait::Yes : ostrel::fs::FileLock::Wait::No);
    if (!l) {
        summary.status = RunStatus::Failed;
        summary.error = l.error().code() == EWOULDBLOCK
                            ? lib::path_text(r.base) + " is already being simulated (wait for that run, or " +
                                  "choose another output folder)"
                            : "cannot lock " + lib::path_text(with_ext(r.base, "lock")) + ": " +
                                  l.error().message();
        return false;
    }
    r.run_lock = std::move(*l);
    // The earlier results a killed run of this design set aside come back,
    // and what it left half-written goes now, each said.
    for (auto& said : recover_abandoned_run(r.base, r.run_lock->abandoned_by()))
        summary.diagnostics.push_back(diag::Diagnostic::warning("killed-run", std::move(said)));
    return true;
}

bool read_netlist(RunContext& r) {
    RunSummary& summary = r.summary;
    auto t_netlist = Clock::now();
    auto net =
        r.options.sheet && !r.text && r.kind == FileKind::Schematic
            ? ostrel::Expected<NetlistText, SessionError>(
                  netlist_from_schematic(*r.options.sheet, r.input, r.library, r.live.cancel.get()))
            : netlist_for_dialect(r.input, r.text, r.library, r.cfg.dialect, r.live.cancel.get());
    if (!net) {
        summary.status = RunStatus::Invalid;
        summary.error = lib::path_text(r.input) + ": " + net.error().message();
        auto d = diag::Diagnostic::error("io", net.error().message());
        d.file = lib::path_text(r.input);
        summary.diagnostics.push_back(std::move(d));
        return false;
    }
    // Stopped while netlisting a sheet: nothing of it is written.
    if (net->stopped) return r.end_early(RunStatus::Cancelled, r.stopped_reason());
    r.net = std::move(*net);
    if (r.write) {
        // Named in the run's record: what a reader compares with the design as it now stands.
        if (r.text) r.design_hash = ostrel::fs::content_hash(*r.text);
        else if (auto bytes = ostrel::fs::read_input_file(r.input.string())) r.design_hash = ostrel::fs::content_hash(*bytes);
        r.netlist_hash = ostrel::fs::content_hash(r.net->text);
    }
    summary.diagnostics.insert(summary.diagnostics.end(), r.net->diagnostics.begin(), r.net->diagnostics.end());
    if (r.kind == FileKind::Schematic && r.write) {
        if (auto w = ostrel::fs::write_file_atomic(r.netlist_path.string(), r.net->text)) {
            summary.files.net = r.netlist_path;
        } else {
            r.net_error = "cannot write " + lib::path_text(r.netlist_path) + ": " + w.error().message();
            auto d = diag::Diagnostic::error("io", "writing " + lib::path_text(r.netlist_path) + ": " +
                                                       w.error().message());
            d.file = lib::path_text(r.netlist_path);
            summary.diagnostics.push_back(std::move(d));
        }
    }
    summary.timing.netlist_ms = ms_since(t_netlist);
    return true;
}

// The text preparations, then elaboration.
void elaborate(RunContext& r) {
    RunSummary& summary = r.summary;
    const RunOptions& options = r.options;
    r.enter("elaborating the design");
    auto t_elab = Clock::now();
    ostrel_netlist::elab::TextOptions text_options;
    text_options.default_lines = options.default_lines;
    text_options.analysis = options.analysis;
    auto prepared = ostrel_netlist::elab::prepare_text(r.net->text, text_options);
    summary.analyses = std::move(prepared.analyses);
    summary.selected_analysis = std::move(prepared.selected_analysis);
    if (prepared.missing_analysis)
        summary.diagnostics.push_back(diag::Diagnostic::warning(
            "analysis-choice",
            "the chosen analysis \"" + *prepared.missing_analysis + "\" isn't in the netlist"));
    r.elab = elaborate_text(prepared.text, r.elab_path, r.cfg, r.live.cancel, r.net->ngspice);
    for (const auto& f : prepared.step_fixes) {
        auto d = prep::step_fix_diagnostic(lib::path_text(r.elab_path), f, r.net->text);
        charge_to_sheet(d, *r.net, r.elab_path);
        summary.diagnostics.push_back(std::move(d));
    }
    if (r.elab.result && options.save_defaults) {
        auto& circuits = r.elab.result->circuits;
        for (std::size_t i = 0; i < circuits.size(); ++i) {
            // A step that shares the first's settings gets the first's saves
            // when made whole.
            auto* saves = circuits.own_saves(i);
            if (!saves || !std::as_const(*saves).empty()) continue;
            if (auto pats = prep::save_patterns(circuits.netlist_of(i), *options.save_defaults))
                *saves = pats->empty() ? std::vector<std::string>{std::string(1, '\0')} : *pats;
        }
    }
    charge_to_sheets(r.elab.diagnostics, *r.net, r.elab_path);
    summary.diagnostics.insert(summary.diagnostics.end(), r.elab.diagnostics.begin(), r.elab.diagnostics.end());
    summary.timing.elaborate_ms = ms_since(t_elab);
    if (r.elab.result) r.circuits = &r.elab.result->circuits;
}

// The date, the measurement plan and the start of the log.
void plan_measurements(RunContext& r) {
    r.date = ow::ctime_now();
    const auto& circuits = *r.circuits;
    if (r.elab.result && !circuits.empty()) {
        r.plan = measure::plan(circuits.front(), r.elab.result->sources);
        charge_to_sheets(r.plan->diagnostics, *r.net, r.elab_path);
        r.summary.diagnostics.insert(r.summary.diagnostics.end(), r.plan->diagnostics.begin(),
                                     r.plan->diagnostics.end());
        r.plan_errors = !r.plan->syntax_errors.empty();
    }
    r.log_in.input = r.input;
    r.log_in.kind = r.kind.value_or(FileKind::Netlist);
    r.log_in.netlist = r.net->text;
    r.log_in.start_time = r.date;
}

// Can the run go on?
bool check_can_run(RunContext& r) {
    const auto& ds = r.summary.diagnostics;
    if (r.live.cancel->load()) return r.end_early(RunStatus::Cancelled, r.stopped_reason());
    if (has_error_code(ds, "unsupported-xspice") || has_error_code(ds, "unmodeled-part"))
        return r.end_early(RunStatus::Unsupported, "KiCad parts without a usable SPICE model (see diagnostics)");
    if (has_error_code(ds, "unsupported-ngspice"))
        return r.end_early(RunStatus::Unsupported, "ngspice forms that are not read (see diagnostics)");
    // Parts of the drawing left out of the netlist: simulating the rest
    // would answer for another circuit.
    if (has_error_code(ds, "missing-symbol") || has_error_code(ds, "left-out"))
        return r.end_early(RunStatus::Invalid, "parts of the schematic are not in the netlist (see diagnostics)");
    if (r.plan_errors) return r.end_early(RunStatus::Invalid, ".meas syntax errors");
    if (!r.elab.result) return r.end_early(RunStatus::Invalid, "netlist errors");
    // Nothing to simulate: a run of it would answer with no points at all.
    const auto& circuits = r.elab.result->circuits;
    bool no_elements = !circuits.empty();
    for (std::size_t i = 0; no_elements && i < circuits.size(); ++i) {
        const auto& c = circuits.netlist_of(i);
        no_elements = c.elements.empty() && c.digital->instances.empty();
    }
    if (no_elements) {
        auto d = diag::Diagnostic::error("no-elements", "the circuit has no elements: there is nothing to simulate");
        d.file = lib::path_text(r.input);
        r.summary.diagnostics.push_back(std::move(d));
        return r.end_early(RunStatus::Invalid, "the circuit has no elements");
    }
    return true;
}

// Files the netlist names are checked before the work: they stay in the
// output folder unless absolute, and never replace an input or a file of
// another kind.
bool check_named_outputs(RunContext& r) {
    RunSummary& summary = r.summary;
    const auto& circuits = *r.circuits;
    std::vector<fs::path> inputs{r.input};
    for (const auto& f : r.elab.result->sources.files) inputs.emplace_back(f.path);
    if (!r.write || circuits.empty()) return true;
    const fs::path folder = r.base.has_parent_path() ? r.base.parent_path() : fs::path(".");
    bool refused = false;
    auto check_name = [&](const std::string& what, const std::string& name,
                          OutputKind kind) -> std::optional<fs::path> {
        std::string error;
        auto named = resolve_named_output(folder, name, error);
        std::optional<std::string> refusal;
        if (named) refusal = replace_refusal(named->path, kind, inputs);
        if (!named || refusal) {
            refused = true;
            summary.diagnostics.push_back(
                diag::Diagnostic::error("output-name", what + " " + name + ": " + (named ? *refusal : error)));
            return std::nullopt;
        }
        if (named->warning)
            summary.diagnostics.push_back(
                diag::Diagnostic::warning("output-name", what + " " + name + ": " + *named->warning));
        return named->path;
    };
    for (const auto& w : circuits.front().waves) r.wave_paths.push_back(check_name(".wave", w.file, OutputKind::Wav));
    // The engine writes saved states itself while it runs.
    for (const auto& s : circuits.front().state_saves) {
        if (!s.file) {
            const fs::path own = with_ext(r.base, "state");
            if (auto refusal = replace_refusal(own, OutputKind::State, inputs)) {
                refused = true;
                summary.diagnostics.push_back(diag::Diagnostic::error("output-name", ".savestate: " + *refusal));
            } else {
                r.state_paths.push_back(own);
            }
        } else if (auto p = check_name(".savestate", *s.file, OutputKind::State)) {
            r.state_paths.push_back(*p);
        }
    }
    if (refused) return r.end_early(RunStatus::Invalid, "output files the run may not write (see diagnostics)");
    return true;
}

// Elements from which a run's operating point is found after the run, not
// beside it on an engine of its own.
constexpr std::size_t kConcurrentOpElements = 10'000;

// The spacing an AC sweep's data set names in its Flags.
std::string ac_flags(const circ::FlatCircuit& c) {
    if (c.analyses.empty()) return {};
    const auto* ac = std::get_if<circ::Analysis::Ac>(&c.analyses.front().v);
    if (!ac || std::holds_alternative<circ::Sweep::List>(ac->sweep.v)) return {};
    return std::holds_alternative<circ::Sweep::Lin>(ac->sweep.v) ? "linear" : "log";
}

// The partial results of a stopped run as its live store holds them: the
// runs written, their values left in the files (each run's fingerprint
// stands for them), so that they are written out as a complete run's are,
// not gathered into memory first. Their digital traces come from the store.
std::optional<ow::Dataset> stopped_in_store(const ow::StoreWriter& writer, const LiveStore& store,
                                            const fs::path& osw) {
    auto reader = ow::StoreReader::open(osw.string());
    if (!reader) return std::nullopt;
    ow::Dataset ds;
    ds.analysis = reader->meta().analysis;
    ds.variables = reader->meta().variables;
    ds.meta = store.raw_meta;
    ds.runs = writer.written_runs();
    for (std::size_t i = 0; i < ds.runs.size() && i < reader->runs().size(); ++i)
        ds.runs[i].digital = reader->runs()[i].digital;
    return ds;
}

// The operating point written beside the run, handed back unless the
// caller takes none; `write_now` writes its file at once, so that it need
// not be kept in memory while the run goes on.
void keep_op(RunContext& r, ow::Dataset op, bool write_now) {
    if (r.circuits->size() > 1) {
        std::string flags(op.meta_get("Flags").value_or(""));
        flags += " stepped";
        op.meta_set("Flags", std::string(ostrel_units::unicode::trim(flags)));
    }
    if (write_now)
        r.op_file =
            ow::write_raw_unpublished(with_ext(r.base, "op.raw").string(), op, raw_options(r));
    if (!write_now || r.options.hand_back) r.out.op = std::move(op);
}

void run_simulation(RunContext& r) {
    RunSummary& summary = r.summary;
    const auto& circuits = *r.circuits;
    if (circuits.empty() || circuits.front().analyses.empty()) {
        r.simulate = false;
        const std::string msg = "no simulation command (.tran, .ac, .dc, .op, .noise, .tf)";
        summary.status = RunStatus::Invalid;
        summary.error = msg;
        auto d = diag::Diagnostic::error("no-analysis", msg);
        d.file = lib::path_text(r.netlist_path);
        summary.diagnostics.push_back(std::move(d));
    }
    r.enter("simulating");
    auto t_sim = Clock::now();
    for (const auto& p : r.state_paths) r.states_before.push_back(ostrel::fs::file_stamp(p.string()));
    // Without a store to keep, a run whose .raw streams still writes one
    // while it runs, as scratch gone at the end: the points then reach the
    // disk as they come, whatever the run's length, not a copy in memory.
    r.use_store = r.write && r.simulate && (r.options.store || (r.options.stream && !r.options.ascii));
    r.threads = circuits.empty() ? 1 : ostrel_sim::run_threads(circuits.front());
    r.had_store = exists_quietly(with_ext(r.base, "osw"));
    if (r.use_store) {
        // The live store takes <base>.osw while the run goes on; the earlier
        // store waits aside and <base>.raw stays, until a new data set
        // replaces them.
        const fs::path kept = kept_store(r.base);
        if (r.had_store) {
            std::error_code ec;
            fs::rename(with_ext(r.base, "osw"), kept, ec);
            if (!ec) r.store_kept = kept;
        }
        remove_quietly(with_ext(r.base, "osw"));
        r.live.store = std::make_shared<LiveStore>();
        r.live.store->path = with_ext(r.base, "osw");
        r.live.store->stepped = circuits.size() > 1;
        r.live.store->threads = r.threads;
        // A transient's .raw is written beside the store as the points come,
        // so that little of it is left to reach the disk at the end.
        if (!r.options.ascii) {
            RawPlan plan{with_ext(r.base, "raw"), raw_options(r), circuits.front().title, ac_flags(circuits.front()), {}};
            if (circuits.front().saves.empty()) plan.header_meta = ostrel_sim::analysis::backannotation(circuits.front());
            r.live.store->raw_plan = std::move(plan);
        }
    } else if (r.simulate) {
        r.live.collector = std::make_shared<Collector>();
    }
    // The operating point written beside the run needs nothing from it: with
    // a thread of the budget to spare it is found while the run goes on, on
    // that one thread, which the run's split loads and spread sweeps leave
    // out until it is done. Parallel steps fill the budget from the start:
    // theirs is found after them. A large circuit's is found before the
    // run, on its thread: a second engine beside the run's would all but
    // double the run's memory, for a few percent of its time.
    ostrel_sim::SimOptions op_opts;
    op_opts.serial_loads = true;
    std::optional<decltype(ostrel_sim::simulate_op(circuits.front()))> op_found;
    std::optional<std::jthread> op_thread;  // joined before op_found and op_opts go, on unwinding too
    bool op_ahead = false;
    const bool wants_op = r.simulate && !circuits.empty() && needs_op_raw(circuits.front());
    if (r.simulate) {
        auto sim_opts = r.live.sim_options(r.control, axis_end(circuits.front()), circuits.size());
        op_opts.cancel = sim_opts.cancel;
        const bool parallel_steps = circuits.size() > 1 && !r.options.serial_steps;
        const bool small = circuits.front().elements.size() < kConcurrentOpElements;
        if (wants_op && small && r.threads > 1 && (!parallel_steps || circuits.size() < r.threads)) {
            auto lent = std::make_shared<std::atomic<std::size_t>>(1);
            sim_opts.lent_threads = lent;
            op_thread.emplace([&op_found, &first = circuits.front(), &op_opts, lent] {
                try {
                    op_found.emplace(ostrel_sim::simulate_op(first, op_opts));
                } catch (const std::bad_alloc&) {
                    // Left to the serial attempt below, whose failure is reported.
                }
                lent->store(0, std::memory_order_relaxed);
            });
        } else if (wants_op && !small && circuits.front().saves.empty()) {
            // A large circuit's that keeps every signal is found first, on
            // this thread, and written at once: the run then reuses the heap
            // its engine let go, where found after the run, beside what the
            // run kept, it would grow the heap past the run's peak. A run
            // that keeps a few signals leaves room enough for it after.
            op_ahead = true;
            if (auto op = ostrel_sim::simulate_op(circuits.front(), op_opts))
                keep_op(r, std::move(*op), r.write);
        }
        sim_opts.out_base = r.base;
        sim_opts.switches.serial_steps = r.options.serial_steps;
        sim_opts.design_dir = r.input.parent_path();
        const bool measured = r.plan.has_value();
        if (lets_steps_go(circuits, measured, r.live.store.get()))
            sim_opts.on_step = step_taker(r.taken, circuits, *r.plan, r.live);
        if (r.elab.result && r.circuits == &r.elab.result->circuits && circuits.size() > 1)
            sim_opts.step_ran = netlist_letting_go(r.elab.result->circuits);
        if (lets_points_go(circuits, measured, r.live.store.get())) {
            sim_opts.budget_bytes = kMemoryBudget;
            sim_opts.resident = held_signals(circuits.front(), *r.plan);
        }
        auto result = ostrel_sim::simulate_plan(circuits, sim_opts);
        if (result) {
            r.dataset = std::move(*result);
            if (r.dataset->title.empty()) r.dataset->title = circuits.front().title;
        } else if (result.error().inner().kind() == ostrel_sim::SimError::Kind::Cancelled) {
            r.cancelled = true;
            summary.status = RunStatus::Cancelled;
            summary.error = r.stopped_reason();
            summary.stopped_at = r.live.last();
        } else {
            const auto& err = result.error();
            summary.status = err.inner().kind() == ostrel_sim::SimError::Kind::Unsupported
                                 ? RunStatus::Unsupported
                                 : RunStatus::Failed;
            auto d = sim_error_diagnostic(err, r.elab.result->sources, circuits.empty() ? nullptr : &circuits.front());
            charge_to_sheet(d, *r.net, r.elab_path);
            r.sim_message = d.message;
            summary.diagnostics.push_back(std::move(d));
            if (const auto* partial = err.partial_data()) r.dataset = *partial;
        }
        // What the log says as "WARNING:", the user sees too.
        if (r.dataset && !circuits.empty()) {
            auto warnings = engine_warnings(meta_warnings(r.dataset->meta), r.elab.result->sources, &circuits.front());
            charge_to_sheets(warnings, *r.net, r.elab_path);
            summary.diagnostics.insert(summary.diagnostics.end(), warnings.begin(), warnings.end());
        }
    }
    // The operating point of a stepped or swept run, written beside it.
    if (op_thread) op_thread->join();
    if (r.dataset && wants_op && !r.cancelled) {
        if (!op_ahead && !op_found)
            op_found.emplace(ostrel_sim::simulate_op(circuits.front(), op_opts));
        if (op_found && *op_found) keep_op(r, std::move(**op_found), false);
    } else {
        // Found ahead of a run that left nothing, or was stopped.
        r.op_not_written = r.cancelled && ((op_found && *op_found) || r.op_file || r.out.op);
        r.out.op.reset();
        r.op_file.reset();
    }
    // Done: the live store closes, partial results. The time limit holds
    // while the results are written too.
    // The live writer stays open: its store becomes the final one in place
    // when it holds what the engine returned, and is otherwise left marked
    // unfinished.
    if (r.live.store) {
        std::lock_guard lock(*r.live.store_mutex);
        r.live.store->stop();
        if (r.live.store->writer) {
            (void)r.live.store->writer->flush();
            r.live_writer = std::move(r.live.store->writer);
            r.live.store->writer.reset();
        }
        r.live_raw = std::move(r.live.store->raw);
        r.live.store->raw.reset();
    }
    if (r.cancelled) {
        std::optional<ow::Dataset> partial;
        if (r.live.collector) {
            std::lock_guard lock(*r.live.collector_mutex);
            partial = r.live.collector->dataset(circuits.front().title);
        } else if (r.live_writer && !r.live.store->failed.load()) {
            partial = stopped_in_store(*r.live_writer, *r.live.store, with_ext(r.base, "osw"));
        } else if (auto reader = ow::StoreReader::open(with_ext(r.base, "osw").string())) {
            partial = reader->to_dataset();
        }
        // Nothing is measured.
        r.taken.reset();
        if (partial && partial->total_points() > 0) {
            partial->title = circuits.front().title;
            partial->meta_set("Stopped", "user");
            r.dataset = std::move(partial);
        } else {
            r.dataset.reset();
        }
    }
    summary.timing.simulate_ms = ms_since(t_sim);
    if (!summary.error && r.sim_message) summary.error = r.sim_message;
}

// Measurements and Fourier analyses.
void measure_results(RunContext& r) {
    RunSummary& summary = r.summary;
    const auto& circuits = *r.circuits;
    r.enter("measuring");
    auto t_meas = Clock::now();
    if (r.dataset) {
        const ow::Dataset& dataset = *r.dataset;
        summary.analysis = std::string(ow::plotname(dataset.analysis));
        summary.steps = dataset.runs.size();
        summary.points = dataset.total_points();
        summary.variables = dataset.variables.size();
        bool complex = !dataset.runs.empty() && dataset.runs.front().columns.is_complex();
        if (complex || circuits.front().options->numdgt > 6) summary.precision = "double";
        if (!r.cancelled) {
            const auto& plan = r.plan;
            const bool single = summary.precision == "single";
            // A swept run is measured through the rounding, read in place;
            // the few points of an operating point are rounded in a copy.
            const bool in_place = single && dataset.analysis != ow::AnalysisKind::Operating && keeps_axis(dataset);
            const auto reading = in_place ? ow::meas::Reading::Single : ow::meas::Reading::Exact;
            const bool skip_copy = in_place || (plan && plan->statements.empty());
            std::optional<ow::Dataset> rounded;
            if (single && !skip_copy && plan) {
                std::vector<std::string> texts;
                for (const auto& st : plan->statements) texts.push_back(st.text);
                rounded = single_precision(dataset, texts);
            } else if (single && !skip_copy) {
                rounded = single_precision(dataset);
            }
            const ow::Dataset& measured = rounded ? *rounded : dataset;
            // The signals a real run let go as it was streamed are read back
            // from the live store a page at a time, each page let go once
            // read; it must hold every point of them. Only statements
            // measured here read them: opening a wide store maps in its
            // index, megabytes at the run's peak, for nothing.
            std::optional<ow::StoreReader> store;
            ow::meas::ColumnSource let_go;
            const bool reads_let_go = plan && !r.taken && !plan->statements.empty();
            if (reads_let_go && &measured == &dataset && let_signals_go(dataset) && !dataset.is_complex()) {
                auto reader = ow::StoreReader::open(with_ext(r.base, "osw").string());
                bool whole = reader && reader->runs().size() >= dataset.runs.size();
                for (std::size_t i = 0; whole && i < dataset.runs.size(); ++i)
                    whole = reader->runs()[i].points == dataset.runs[i].len();
                if (whole) {
                    store = std::move(*reader);
                    let_go = [&store](std::size_t run, std::size_t var, std::size_t from, std::size_t count,
                                      double* out) { return store->read_into_released(run, var, from, count, out); };
                }
            }
            ow::meas::MeasReport report;
            // The time limit stops the measuring too; the points of a run it
            // already stopped are measured as they are.
            const std::atomic<bool>* stop = r.cancelled ? nullptr : r.live.cancel.get();
            if (plan && r.taken) {
                // The runs measured as they finished, then those the run
                // ended with (a failing step's points).
                StepsTaken& t = *r.taken;
                t.take(plan->statements, measured, dataset, measured.runs.size(), reading, circuits.front(), stop);
                report.statements = plan->statements;
                report.syntax_errors = plan->syntax_errors;
                report.runs = std::move(t.meas);
                report.step_params = std::move(t.step_params);
                report.analysis = measured.analysis;
                report.options = ow::meas::MeasOptions{plan->options.digits, plan->options.complex};
            } else if (plan && (!plan->statements.empty() || !plan->syntax_errors.empty())) {
                // Without statements nothing is measured: a stepped operating
                // point need not be regrouped by its steps for nothing.
                std::vector<ow::meas::MeasParams> circuit_params;
                for (std::size_t i = 0; i < circuits.size(); ++i)
                    circuit_params.push_back(circuits.params(i));
                report = ow::meas::measure_statements(plan->statements, plan->syntax_errors, plan->options.digits,
                                                      plan->options.complex, measured, {}, circuit_params, reading,
                                                      &let_go, stop);
            }
            if (plan) {
                std::vector<std::string> signals;
                for (std::size_t i = 1; i < measured.variables.size(); ++i) signals.push_back(measured.variables[i].name);
                // Where an analysis error of a schematic points at its
                // sheet, so does a measurement's.
                if (auto missing = measure::missing_trace(report, plan->locations, signals)) {
                    charge_to_sheet(*missing, *r.net, r.elab_path);
                    summary.diagnostics.push_back(std::move(*missing));
                } else {
                    auto warnings = measure::failure_warnings(report, plan->locations);
                    charge_to_sheets(warnings, *r.net, r.elab_path);
                    summary.diagnostics.insert(summary.diagnostics.end(), warnings.begin(), warnings.end());
                }
            } else {
                report = ow::meas::measure_netlist(r.net->text, measured, {}, reading);
            }
            summary.measurements = measure::meas_values(report);
            bool any = false;
            for (const auto& run : report.runs)
                if (!run.empty()) any = true;
            if (any || !report.syntax_errors.empty()) r.out.meas = std::move(report);

            double tstart = 0;
            const auto& analyses = circuits.front().analyses;
            if (!analyses.empty())
                if (auto* t = std::get_if<circ::Analysis::Tran>(&analyses.front().v)) tstart = t->tstart;
            std::size_t slot = 0;
            for (const auto& spec : circuits.front().fouriers)
                for (const auto& trace : spec.traces) {
                    if (!r.taken) {
                        r.four_text +=
                            ow::fft::fourier_report(dataset, trace, spec.freq, spec.harmonics, spec.periods, tstart);
                        continue;
                    }
                    r.four_text += ow::fft::fourier_text(dataset, trace, r.taken->four[slot++], dataset.runs.size());
                }

            if (!analyses.empty() && std::holds_alternative<circ::Analysis::Fra>(analyses.front().v)) {
                auto fra = ostrel_sim::fra::results(circuits.front(), dataset);
                if (fra) {
                    r.fra_outputs = std::move(fra->first);
                    for (const auto& line : fra->second) r.fra_text += line + "\n";
                } else {
                    const auto& e = fra.error();
                    summary.diagnostics.push_back(
                        diag::Diagnostic::error("simulation", ".fra: " + (e.text().empty() ? e.message() : e.text())));
                }
            }
        }
    }
    summary.timing.meas_ms = ms_since(t_meas);
}

// How a run ended, decided once as its results are written: the log's last
// line, the record published beside the data set and every writer below
// read it.
struct Ending {
    bool data = false;     // a data set to write
    bool stopped = false;  // stopped while simulating, by the user or its time limit
    // A data set cut short, by a stop or by an engine failure.
    bool partial = false;
    // Stopped once the simulation was done (while measuring or writing):
    // its data set is complete and kept, with what was measured.
    bool stopped_after = false;
    std::string by;  // "by the user", "by its time limit", "by a failure"
    std::optional<double> at;

    // The log's last line of a stopped run or a partial set.
    std::string log_line() const {
        if (!stopped && !partial) return {};
        return "\nSimulation stopped " + by + (at ? " at " + ow::cfmt::g(6, *at) : std::string()) + ".\n";
    }
    // A run stopped before it had any results writes none, and leaves the
    // log of the results it did not replace, which tells how they were made.
    bool writes_log() const { return data || !stopped; }
    RunEnd end(RunStatus status) const {
        if (data) return !partial ? RunEnd::Complete : stopped ? RunEnd::Stopped : RunEnd::Failed;
        return stopped || status == RunStatus::Cancelled ? RunEnd::Stopped : RunEnd::Failed;
    }
};

std::string stopper(const RunContext& r) {
    return r.live.timed_out->load() ? "by its time limit" : "by the user";
}

Ending decide_ending(const RunContext& r) {
    Ending e;
    e.data = r.dataset.has_value();
    e.stopped = r.cancelled;
    e.partial = e.data && (r.cancelled || r.summary.status == RunStatus::Failed);
    if (e.stopped) {
        e.by = stopper(r);
        e.at = r.summary.stopped_at;
    } else if (e.partial) {
        e.by = "by a failure";
        e.at = last_x(*r.dataset);
    }
    return e;
}

// A stop that came after the simulation, while measuring or writing.
void decide_stop_after(RunContext& r, Ending& e) {
    if (r.cancelled || !r.live.cancel || !r.live.cancel->load() || r.summary.status != RunStatus::Ok) return;
    e.stopped_after = true;
    r.summary.status = RunStatus::Cancelled;
    r.summary.error = r.stopped_reason();
    r.summary.diagnostics.push_back(diag::Diagnostic::warning(
        "stopped", "stopped " + stopper(r) + " after the simulation: its results are complete and kept; "
                                             "what was not yet measured or written is left out"));
}

// The run's record, published after every other file of its set: a run that
// put its data set in place names each of its files; one that left none
// keeps the record of the set still in place and is told as the last run.
void publish_record(RunContext& r, RunEnd end, const Ending* e, bool data_in_place) {
    if (!r.write || !r.run_lock) return;
    RunRecord rec;
    rec.run_id = r.run_id;
    rec.design_hash = r.design_hash;
    rec.netlist_hash = r.netlist_hash;
    rec.end = end;
    if (e && (e->stopped || e->partial)) {
        rec.stopped_by = e->by;
        rec.stopped_at = e->at;
    }
    rec.op_not_written = r.op_not_written;
    // As the .log prints it, to the millisecond.
    rec.elapsed = std::round(r.log_in.elapsed * 1000) / 1000;
    const OutputFiles& files = r.summary.files;
    auto stamp = [&rec](const std::optional<fs::path>& p, const char* key) {
        if (!p) return;
        if (auto s = ostrel::fs::file_stamp(p->string())) rec.files[key] = *s;
    };
    RunFile record;
    stamp(files.log, "log");
    if (data_in_place) {
        stamp(files.raw, "raw");
        stamp(files.op_raw, "op.raw");
        stamp(files.store, "osw");
        stamp(files.db, "db");
        record.data = std::move(rec);
    } else {
        for (const char* ext : {"raw", "osw"}) {
            auto st = data_set_state(with_ext(r.base, ext), false);
            if (st.named()) {
                record.data = std::move(st.data);
                break;
            }
        }
        record.last_run = std::move(rec);
    }
    if (auto why = write_run_file(r.base, record))
        r.summary.diagnostics.push_back(diag::Diagnostic::warning(
            "io", "writing " + lib::path_text(run_record_path(r.base)) + ": " + *why));
}

// The earlier complete results a partial set replaces, told in the summary.
std::vector<fs::path> complete_ones_replaced(const RunContext& r) {
    const fs::path raw = with_ext(r.base, "raw"), log = with_ext(r.base, "log");
    if (!exists_quietly(raw)) return {};
    // This run holds the lock: a set no record names is told by its log.
    const auto before = data_set_state(raw, false);
    if (before.named() ? before.end != RunEnd::Complete : partial_note(text_of(log)).has_value()) return {};
    std::vector<fs::path> replaced;
    for (const auto& p : {raw, with_ext(r.base, "op.raw"), with_ext(r.base, "db"), log})
        if (exists_quietly(p)) replaced.push_back(p);
    if (r.had_store) replaced.push_back(with_ext(r.base, "osw"));
    return replaced;
}

// The data set's .raw and store in the output set; true when the live store
// is to become the final one in place.
bool add_data_set(RunContext& r, const Ending& e, OutputSet& set) {
    RunSummary& summary = r.summary;
    const ow::Dataset& dataset = *r.dataset;
    const fs::path raw = with_ext(r.base, "raw"), osw = with_ext(r.base, "osw");
    // The live store holding exactly the data set tells that the .raw
    // streamed beside it got the same points.
    // Runs a stepped run let go are told by their fingerprints.
    const std::vector<std::uint64_t> let_go = streamed_prints(dataset);
    const std::span<const std::uint64_t> gone =
        r.taken ? std::span<const std::uint64_t>(r.taken->prints) : std::span<const std::uint64_t>(let_go);
    const bool live_holds = r.live_writer && r.live_writer->contains(dataset, gone, r.threads);
    std::optional<ostrel::fs::PublishedFile> streamed;
    std::string unfinished = "the results of earlier steps are no longer at hand";
    // Told why, where the store beside it could not be written (a
    // full disk), or the message names the wrong cause.
    if (const std::string why = r.live.store ? r.live.store->failure() : std::string(); !why.empty())
        unfinished = "the results store " + lib::path_text(osw) + " could not be written (" + why + "), and " +
                     unfinished;
    // A stopped run's points are those of its store, streamed alike.
    if (live_holds && (!e.partial || e.stopped) && r.live_raw) {
        if (auto f = std::move(*r.live_raw).finish(dataset)) streamed = std::move(*f);
        else unfinished = f.error().message();
    }
    r.live_raw.reset();
    // Written whole after all: the runs let go come back from the store.
    const bool whole = streamed || take_back(r.taken.get(), r.base, *r.dataset);
    if (streamed)
        set.add(raw, ostrel::Expected<ostrel::fs::PublishedFile, ow::RawError>(std::move(*streamed)),
                &summary.files.raw);
    else if (whole)
        set.add(raw, ow::write_raw_unpublished(raw.string(), dataset, raw_options(r)), &summary.files.raw);
    else
        set.fail(raw, unfinished);
    if (!r.options.store) return false;
    if (live_holds) return true;
    if (!whole) {
        set.fail(osw, unfinished);
        return false;
    }
    // A stop while it is written is told as the run's.
    auto store = ow::write_dataset_unpublished(osw.string(), dataset, r.live.cancel.get());
    if (store || store.error().kind != ow::StoreError::Kind::Stopped)
        set.add(osw, std::move(store), &summary.files.store);
    else
        summary.diagnostics.push_back(diag::Diagnostic::warning(
            "stopped",
            "the results store " + lib::path_text(osw) + " was not written: the run was stopped while writing it"));
    return false;
}

// The operating point, the measurements, the .wave files and the frequency
// responses in the output set.
void add_side_files(RunContext& r, OutputSet& set) {
    RunSummary& summary = r.summary;
    RunOutput& out = r.out;
    const auto& circuits = *r.circuits;
    const ow::RawWriteOptions ro = raw_options(r);
    const fs::path op = with_ext(r.base, "op.raw"), db = with_ext(r.base, "db");
    if (r.op_file)
        set.add(op, std::move(*r.op_file), &summary.files.op_raw);
    else if (out.op)
        set.add(op, ow::write_raw_unpublished(op.string(), *out.op, ro), &summary.files.op_raw);
    if (out.meas) set.add(db, out.meas->write_db_unpublished(db.string()), &summary.files.db);
    const std::optional<ow::Dataset>& dataset = r.dataset;
    if (dataset && !circuits.empty()) {
        const auto& first = circuits.front();
        if (!first.analyses.empty() && std::holds_alternative<circ::Analysis::Tran>(first.analyses.front().v) &&
            !first.waves.empty() && dataset->analysis == ow::AnalysisKind::Transient && !dataset->runs.empty()) {
            const auto& tran = std::get<circ::Analysis::Tran>(first.analyses.front().v);
            for (std::size_t i = 0; i < first.waves.size() && i < r.wave_paths.size(); ++i) {
                const auto& w = first.waves[i];
                if (!r.wave_paths[i]) continue;
                auto bytes = ow::wav::last_run_image(*dataset, w.traces, tran.tstart, tran.tstop, w.rate, w.bits);
                if (bytes)
                    set.add_bytes(*r.wave_paths[i],
                                  std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                  nullptr);
                else
                    summary.diagnostics.push_back(
                        diag::Diagnostic::warning("wave", ".wave " + w.file + ": " + bytes.error().message()));
            }
        }
    }
    // Each response beside the other results, whatever its name holds.
    for (const auto& fra : r.fra_outputs) {
        const fs::path p = with_ext(r.base, "fra_" + ostrel_sim::fra::file_suffix(fra.name) + ".raw");
        set.add(p, ow::write_raw_unpublished(p.string(), fra.data, ro), nullptr);
    }
}

// The saved states the engine wrote anew, told with the other files.
void note_saved_states(RunContext& r) {
    auto& extra = r.summary.files.extra;
    for (std::size_t i = 0; i < r.state_paths.size(); ++i) {
        const auto& p = r.state_paths[i];
        const auto now = ostrel::fs::file_stamp(p.string());
        if (now && !ostrel::fs::same_file_version(r.states_before[i], now) && std::find(extra.begin(), extra.end(), p) == extra.end())
            extra.push_back(p);
    }
}

// Renames the set into place, then lets go of what it replaced: the earlier
// run's files it has no counterpart for, and the store set aside (given
// back instead when this run leaves no data set in place). The live store
// is marked complete only once the set it belongs to is in place. True when
// the set is in place.
bool publish_set(RunContext& r, const Ending& e, OutputSet& set, bool finalize_live) {
    RunSummary& summary = r.summary;
    const fs::path op = with_ext(r.base, "op.raw"), db = with_ext(r.base, "db"), osw = with_ext(r.base, "osw");
    std::vector<std::string> swapped_out;
    const bool published = set.publish(swapped_out);
    std::vector<fs::path> gone(swapped_out.begin(), swapped_out.end());
    if (published) {
        if (e.data) {
            if (!r.out.op && !r.op_file) remove_quietly(op);
            if (!r.out.meas) remove_quietly(db);
            if (!r.options.store) remove_quietly(osw);
        } else if (r.use_store && !r.store_kept) {
            remove_quietly(osw);
        }
    }
    if (r.store_kept) {
        // A run that left no data set, or could not put its own in place
        // (a full disk), gives the earlier results back.
        if (e.data && published) gone.push_back(*r.store_kept);
        else restore_kept_store(r.base);
        r.store_kept.reset();
    }
    remove_together(gone, r.threads, r.removing);
    if (e.stopped && !e.data) summary.diagnostics.push_back(kept_nothing(r.base));
    if (finalize_live && published) {
        const ow::Dataset& dataset = *r.dataset;
        std::vector<std::vector<ow::DigitalTrace>> digital;
        for (const auto& run : dataset.runs) digital.push_back(run.digital);
        auto done = std::move(*r.live_writer).finish_as(dataset.title, dataset.variables, dataset.meta, digital);
        if (!done) set.fail(osw, done.error().message());
        else if (!set.failed()) summary.files.store = osw;
    }
    // A live store that is not the final one stays marked unfinished.
    r.live_writer.reset();
    return published;
}

// The output set (raw, op.raw, store, measurements, .wave files, log),
// renamed into place together, then the run's record.
void write_outputs(RunContext& r) {
    RunSummary& summary = r.summary;
    RunOutput& out = r.out;
    // The log is the circuits' last reader: they move there rather than be
    // copied, which for many steps of a large circuit takes a while.
    if (r.elab.result && r.circuits == &r.elab.result->circuits) {
        auto& all = r.elab.result->circuits;
        // Of the later points the log reads only their step values: the
        // rest of them goes before the results are written beside them.
        if (all.size() > 1) {
            r.log_in.later_steps.reserve(all.size() - 1);
            for (std::size_t i = 1; i < all.size(); ++i)
                r.log_in.later_steps.push_back(std::move(all.step_values(i)));
            all.truncate(1);
        }
        r.log_in.circuits = std::move(all);
        r.circuits = &r.log_in.circuits;
    }
    LogInput& log_in = r.log_in;
    std::optional<ow::Dataset>& dataset = r.dataset;
    r.enter("writing the results");
    auto t_write = Clock::now();
    for (const auto& f : r.elab.result->sources.files) log_in.files_loaded.emplace_back(f.path);
    log_in.error = r.sim_message;
    log_in.meas = out.meas;
    log_in.four = r.four_text;
    log_in.fra = r.fra_text;
    Ending ending = decide_ending(r);
    // The engine's messages are copied only for the log's making, not
    // beside the results while they are written (a message per step).
    auto make_log = [&] {
        log_in.diagnostics = summary.diagnostics;
        if (dataset) log_in.messages = dataset->meta;
        out.log = log_text(log_in) + ending.log_line();
        log_in.messages = {};
    };
    if (r.write) {
        const std::vector<fs::path> replaced = ending.partial ? complete_ones_replaced(r) : std::vector<fs::path>();
        OutputSet set(summary);
        const bool finalize_live = dataset && add_data_set(r, ending, set);
        add_side_files(r, set);
        if (!replaced.empty()) {
            std::string names;
            for (const auto& p : replaced) names += (names.empty() ? "" : ", ") + lib::path_text(p);
            summary.diagnostics.push_back(diag::Diagnostic::warning(
                "partial-results", "these partial results replace the complete results of an earlier run: " + names));
        }
        note_saved_states(r);
        decide_stop_after(r, ending);
        // Timed once: a log made again after a failed write tells the
        // figure the written one and the record give.
        log_in.elapsed = seconds_since(r.start);
        make_log();
        if (ending.writes_log()) set.add_bytes(with_ext(r.base, "log"), out.log, &summary.files.log);
        const bool published = publish_set(r, ending, set, finalize_live);
        if (set.failed() || r.net_error) {
            if (summary.status == RunStatus::Ok) {
                summary.status = RunStatus::Failed;
                summary.error = set.failed() ? set.error() : r.net_error;
            }
            make_log();
        }
        const bool in_place = ending.data && published && !set.failed();
        publish_record(r, in_place ? ending.end(summary.status) : ending.data ? RunEnd::Failed : ending.end(summary.status),
                       &ending, in_place);
    } else {
        log_in.elapsed = seconds_since(r.start);
        make_log();
    }
    summary.timing.write_ms = ms_since(t_write);
    summary.timing.total_ms = ms_since(r.start);
    if (!r.options.hand_back) {
        dataset.reset();
    } else if (dataset && ((r.taken && !r.taken->prints.empty()) || let_signals_go(*dataset))) {
        // The steps or signals let go are read from the .raw as they are
        // asked for; the runs are known, the file need not be read to find
        // them.
        std::vector<std::size_t> lengths;
        for (const auto& run : dataset->runs) lengths.push_back(run.len());
        dataset.reset();
        if (summary.files.raw) {
            const std::string path = summary.files.raw->string();
            auto cols = ow::RawColumns::open(path, lengths);
            if (!cols) cols = ow::RawColumns::open(path);
            if (cols)
                out.dataset_file = std::make_shared<const results::ResultData>(std::move(*cols), path,
                                                                               std::optional<std::string>(out.log));
        }
    }
    out.dataset = std::move(dataset);
}

// Stops the watchdog however the run ends.
struct WatchdogStop {
    std::shared_ptr<std::atomic<bool>> done;
    ~WatchdogStop() {
        if (done) done->store(true);
    }
};

RunOutput run_stages(const fs::path& path, const std::optional<std::string>& text,
                     const config::SessionConfig& cfg, lib::SymbolLibrary& library,
                     const RunOptions& options, const RunControl& control, const char*& stage) {
    RunContext r(path, text, cfg, library, options, control, stage);
    if (!start_time_limit(r)) return std::move(r.out);
    const WatchdogStop watchdog_stop{r.live.done};
    resolve_paths(r);
    if (!claim_output_folder(r) || !read_netlist(r)) return std::move(r.out);
    elaborate(r);
    plan_measurements(r);
    if (check_can_run(r) && check_named_outputs(r)) {
        run_simulation(r);
        measure_results(r);
        write_outputs(r);
    }
    r.log_in.netlist = {};
    r.out.netlist = std::move(r.net->text);
    return std::move(r.out);
}

}  // namespace

RunOutput run(const fs::path& path, const std::optional<std::string>& text,
              const config::SessionConfig& cfg, lib::SymbolLibrary& library,
              const RunOptions& options, const RunControl& control) {
    const char* stage = "reading the design";
    try {
        return run_stages(path, text, cfg, library, options, control, stage);
    } catch (const std::bad_alloc&) {
        // Unwinding has given the memory back; the run fails with a message
        // instead of ending the process.
        RunOutput out;
        out.summary.input = path;
        out.summary.status = RunStatus::Failed;
        out.summary.error = std::string("out of memory while ") + stage;
        auto d = diag::Diagnostic::error("out-of-memory", *out.summary.error);
        d.file = lib::path_text(path);
        out.summary.diagnostics.push_back(std::move(d));
        return out;
    }
}

}  // namespace ostrel_session::pipeline
