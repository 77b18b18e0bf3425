#include "ostrel_session/pipeline.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

#include "ostrel_session/design.hpp"
#include "ostrel_session/listing.hpp"
#include "ostrel_session/live.hpp"
#include "ostrel_session/log.hpp"
#include "ostrel_session/measure.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_session/prep.hpp"
#include "ostrel_sim/simulate.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_wave/cfmt.hpp"
#include "ostrel_wave/fft.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"
#include "ostrel_wave/wav.hpp"
#include "ostrel_support/version.hpp"

namespace ostrel_session::pipeline {

namespace circ = ostrel_netlist::circuit;
namespace ow = ostrel_wave;
namespace lib = ostrel_schematic::library;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) { return elapsed_ms<Clock>(start, Clock::now()); }

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

std::optional<double> plain_option(const circ::FlatCircuit& c, const char* key) {
    auto it = c.options.text.find(key);
    if (it == c.options.text.end()) return std::nullopt;
    std::string t(ostrel_units::unicode::trim(it->second));
    if (t.empty() || t.find_first_of("xX") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    return v;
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
    // Renames the whole set into place unless a file already failed.
    bool publish() {
        if (!failed()) {
            if (auto r = files_.publish(); !r) fail(r.error().path, r.error().error.message());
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

bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

// The last axis value of a data set, for the log of partial results.
std::optional<double> last_x(const ow::Dataset& ds) {
    for (auto r = ds.runs.rbegin(); r != ds.runs.rend(); ++r) {
        if (r->len() == 0) continue;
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
    auto folded = [](std::string_view t) {
        std::string out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Section signs are ignored in names that are looked up.
            if (t.compare(i, 2, "\u00a7") == 0) {
                ++i;
                continue;
            }
            out += ostrel::ascii::lower(t[i]);
        }
        return out;
    };
    std::vector<std::string> low;
    for (const auto& t : texts) low.push_back(folded(t));
    std::vector<bool> keep(ds.variables.size(), false);
    for (std::size_t i = 0; i < keep.size(); ++i) {
        const std::string name = folded(ds.variables[i].name);
        std::string_view inner = name;
        const auto open = inner.find('('), close = inner.rfind(')');
        if (open != std::string_view::npos && close != std::string_view::npos && close > open)
            inner = inner.substr(open + 1, close - open - 1);
        keep[i] = i == 0 || ds.alias_of(ds.variables[i].name).has_value();
        for (const auto& t : low) keep[i] = keep[i] || t.find(inner) != std::string::npos;
    }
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

// The run itself; `stage` names what it is doing, for the message when
// memory runs out.
RunOutput run_stages(const fs::path& path, const std::optional<std::string>& text,
                     const config::SessionConfig& cfg, lib::SymbolLibrary& library,
                     const RunOptions& options, const RunControl& control, const char*& stage) {
    const auto start = Clock::now();
    RunOutput out;
    RunSummary& summary = out.summary;

    // The time limit runs from here, so reading and elaborating a design
    // stop with it too.
    LiveRun live;
    live.cancel = control.cancel ? control.cancel : std::make_shared<std::atomic<bool>>(false);
    if (options.timeout) {
        live.done = std::make_shared<std::atomic<bool>>(false);
        // A run must never go on without the limit it was given.
        if (!spawn_watchdog(live.cancel, live.done, *options.timeout, live.timed_out)) {
            summary.status = RunStatus::Failed;
            summary.error = "cannot start the time-limit watchdog";
            return out;
        }
    }
    struct WatchdogStop {
        std::shared_ptr<std::atomic<bool>> done;
        ~WatchdogStop() {
            if (done) done->store(true);
        }
    } watchdog_stop{live.done};
    auto stopped_reason = [&] { return std::string(live.timed_out->load() ? "time limit" : "stopped"); };

    // 1. Paths.
    fs::path input = path;
    {
        std::error_code ec;
        fs::path a = fs::absolute(path, ec);
        if (!ec) input = a;
    }
    summary.input = input;
    const fs::path base = output_base(input, options.out_dir);
    const fs::path netlist_path = netlist_path_for(input, options.out_dir);
    const fs::path elab_path = netlist_path_for(input, std::nullopt);
    const auto kind = file_kind_of(input);
    const bool write = options.write;

    // 2. Output folder.
    if (write && options.out_dir) {
        std::error_code ec;
        fs::create_directories(*options.out_dir, ec);
        if (ec) {
            summary.status = RunStatus::Invalid;
            summary.error = "cannot create " + lib::path_text(*options.out_dir) + ": " + ec.message();
            return out;
        }
    }

    // One run at a time writes an output set: a second run of the same
    // design would leave a mix of both.
    std::optional<ostrel::fs::FileLock> run_lock;
    if (write) {
        auto l = ostrel::fs::FileLock::acquire(
            with_ext(base, "lock").string(),
            options.wait_for_lock ? ostrel::fs::FileLock::Wait::Yes : ostrel::fs::FileLock::Wait::No);
        if (!l) {
            summary.status = RunStatus::Failed;
            summary.error = l.error().code() == EWOULDBLOCK
                                ? lib::path_text(base) + " is already being simulated (wait for that run, or " +
                                      "choose another output folder)"
                                : "cannot lock " + lib::path_text(with_ext(base, "lock")) + ": " +
                                      l.error().message();
            return out;
        }
        run_lock = std::move(*l);
        // What a killed run of this design left half-written goes now.
        const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
        ostrel::fs::remove_abandoned_temporaries(folder.string(), base.filename().string() + ".");
    }

    // 3. Netlist text.
    auto t_netlist = Clock::now();
    auto net = netlist_for_dialect(input, text, library, cfg.dialect);
    if (!net) {
        summary.status = RunStatus::Invalid;
        summary.error = lib::path_text(input) + ": " + net.error().message();
        auto d = diag::Diagnostic::error("io", net.error().message());
        d.file = lib::path_text(input);
        summary.diagnostics.push_back(std::move(d));
        return out;
    }
    summary.diagnostics.insert(summary.diagnostics.end(), net->diagnostics.begin(), net->diagnostics.end());
    const std::string netlist_text = net->text;
    std::optional<std::string> net_error;
    if (kind == FileKind::Schematic && write) {
        if (auto w = ostrel::fs::write_file_atomic(netlist_path.string(), netlist_text)) {
            summary.files.net = netlist_path;
        } else {
            net_error = "cannot write " + lib::path_text(netlist_path) + ": " + w.error().message();
            auto d = diag::Diagnostic::error("io", "writing " + lib::path_text(netlist_path) + ": " +
                                                       w.error().message());
            d.file = lib::path_text(netlist_path);
            summary.diagnostics.push_back(std::move(d));
        }
    }
    summary.timing.netlist_ms = ms_since(t_netlist);
    out.netlist = netlist_text;

    // 4. Preparation and elaboration.
    stage = "elaborating the design";
    auto t_elab = Clock::now();
    auto [fixed, fixes] = prep::fix_step_signs(netlist_text);
    std::string prepared = prep::apply_default_lines(fixed, options.default_lines);
    summary.analyses = prep::analysis_lines(prep::analysis_directives(netlist_text));
    if (!summary.analyses.empty()) summary.selected_analysis = summary.analyses.front();
    if (options.analysis) {
        std::string wanted(ostrel_units::unicode::trim(*options.analysis));
        if (!wanted.empty()) {
            if (auto pos = prep::find_analysis(summary.analyses, wanted)) {
                prepared = prep::keep_only_analysis(prepared, *pos);
                summary.selected_analysis = summary.analyses[*pos];
            } else {
                summary.diagnostics.push_back(diag::Diagnostic::warning(
                    "analysis-choice", "the chosen analysis \"" + wanted + "\" isn't in the netlist"));
            }
        }
    }
    Elaborated elab = elaborate_text(prepared, elab_path, cfg, live.cancel);
    for (const auto& f : fixes) {
        auto d = prep::step_fix_diagnostic(lib::path_text(elab_path), f, netlist_text);
        charge_to_sheet(d, *net, elab_path);
        summary.diagnostics.push_back(std::move(d));
    }
    if (elab.result && options.save_defaults) {
        for (auto& c : elab.result->circuits) {
            if (!c.saves.empty()) continue;
            if (auto pats = prep::save_patterns(c, *options.save_defaults))
                c.saves = pats->empty() ? std::vector<std::string>{std::string(1, '\0')} : *pats;
        }
    }
    charge_to_sheets(elab.diagnostics, *net, elab_path);
    summary.diagnostics.insert(summary.diagnostics.end(), elab.diagnostics.begin(), elab.diagnostics.end());
    summary.timing.elaborate_ms = ms_since(t_elab);

    // 5. Date and measurement plan.
    const std::string date = ow::ctime_now();
    std::optional<measure::MeasPlan> plan;
    bool plan_errors = false;
    const std::vector<circ::FlatCircuit> no_circuits;
    const auto& circuits = elab.result ? elab.result->circuits : no_circuits;
    if (elab.result && !circuits.empty()) {
        plan = measure::plan(circuits.front(), elab.result->sources);
        charge_to_sheets(plan->diagnostics, *net, elab_path);
        summary.diagnostics.insert(summary.diagnostics.end(), plan->diagnostics.begin(), plan->diagnostics.end());
        plan_errors = !plan->syntax_errors.empty();
    }

    LogInput log_in;
    log_in.input = input;
    log_in.kind = kind.value_or(FileKind::Netlist);
    log_in.netlist = netlist_text;
    log_in.start_time = date;

    // 6. Can the run go on?
    auto end_early = [&](RunStatus status, std::string error) {
        summary.status = status;
        summary.error = error;
        log_in.diagnostics = summary.diagnostics;
        log_in.error = std::move(error);
        log_in.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        finish_early(out, log_in, base, write, start);
        return out;
    };
    if (live.cancel->load()) return end_early(RunStatus::Cancelled, stopped_reason());
    if (has_error_code(summary.diagnostics, "unsupported-xspice") ||
        has_error_code(summary.diagnostics, "unmodeled-part"))
        return end_early(RunStatus::Unsupported, "KiCad parts without a usable SPICE model (see diagnostics)");
    // Parts of the drawing left out of the netlist: simulating the rest
    // would answer for another circuit.
    if (has_error_code(summary.diagnostics, "missing-symbol") || has_error_code(summary.diagnostics, "left-out"))
        return end_early(RunStatus::Invalid, "parts of the schematic are not in the netlist (see diagnostics)");
    if (plan_errors) return end_early(RunStatus::Invalid, ".meas syntax errors");
    if (!elab.result) return end_early(RunStatus::Invalid, "netlist errors");

    // Files the netlist names are checked before the work: they stay in the
    // output folder unless absolute, and never replace an input or a file
    // of another kind.
    std::vector<fs::path> inputs{input};
    for (const auto& f : elab.result->sources.files) inputs.emplace_back(f.path);
    std::vector<std::optional<fs::path>> wave_paths;
    // The engine writes saved states itself while it runs.
    std::vector<fs::path> state_paths;
    if (write && !circuits.empty()) {
        const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
        bool refused = false;
        auto check_name = [&](const std::string& what, const std::string& name,
                              OutputKind kind) -> std::optional<fs::path> {
            std::string error;
            auto named = resolve_named_output(folder, name, error);
            std::optional<std::string> refusal;
            if (named) refusal = replace_refusal(named->path, kind, inputs);
            if (!named || refusal) {
                refused = true;
                summary.diagnostics.push_back(diag::Diagnostic::error(
                    "output-name", what + " " + name + ": " + (named ? *refusal : error)));
                return std::nullopt;
            }
            if (named->warning)
                summary.diagnostics.push_back(
                    diag::Diagnostic::warning("output-name", what + " " + name + ": " + *named->warning));
            return named->path;
        };
        for (const auto& w : circuits.front().waves) wave_paths.push_back(check_name(".wave", w.file, OutputKind::Wav));
        for (const auto& s : circuits.front().state_saves) {
            if (!s.file) {
                const fs::path own = with_ext(base, "state");
                if (auto refusal = replace_refusal(own, OutputKind::State, inputs)) {
                    refused = true;
                    summary.diagnostics.push_back(diag::Diagnostic::error("output-name", ".savestate: " + *refusal));
                } else {
                    state_paths.push_back(own);
                }
            } else if (auto p = check_name(".savestate", *s.file, OutputKind::State)) {
                state_paths.push_back(*p);
            }
        }
        if (refused) return end_early(RunStatus::Invalid, "output files the run may not write (see diagnostics)");
    }

    bool simulate = true;
    if (circuits.empty() || circuits.front().analyses.empty()) {
        simulate = false;
        const std::string msg = "no simulation command (.tran, .ac, .dc, .op, .noise, .tf)";
        summary.status = RunStatus::Invalid;
        summary.error = msg;
        auto d = diag::Diagnostic::error("no-analysis", msg);
        d.file = lib::path_text(netlist_path);
        summary.diagnostics.push_back(std::move(d));
    }

    // 7-10. Simulation.
    stage = "simulating";
    auto t_sim = Clock::now();
    const auto sim_started = fs::file_time_type::clock::now();
    const bool use_store = write && options.store && simulate;
    const bool had_store = exists_quietly(with_ext(base, "osw"));
    if (use_store) {
        // The live store takes <base>.osw while the run goes on; <base>.raw
        // stays until a new data set replaces it.
        remove_quietly(with_ext(base, "osw"));
        live.store = std::make_shared<LiveStore>();
        live.store->path = with_ext(base, "osw");
    } else if (simulate) {
        live.collector = std::make_shared<Collector>();
    }
    std::optional<ow::Dataset> dataset;
    std::optional<std::string> sim_message;
    bool cancelled = false;
    if (simulate) {
        auto sim_opts = live.sim_options(control, axis_end(circuits.front()), circuits.size());
        sim_opts.out_base = base;
        sim_opts.switches.serial_steps = options.serial_steps;
        sim_opts.design_dir = input.parent_path();
        auto result = ostrel_sim::simulate_plan(circuits, sim_opts);
        if (result) {
            dataset = std::move(*result);
            if (dataset->title.empty()) dataset->title = circuits.front().title;
        } else if (result.error().inner().kind() == ostrel_sim::SimError::Kind::Cancelled) {
            cancelled = true;
            summary.status = RunStatus::Cancelled;
            summary.error = stopped_reason();
            summary.stopped_at = live.last();
        } else {
            const auto& err = result.error();
            summary.status = err.inner().kind() == ostrel_sim::SimError::Kind::Unsupported
                                 ? RunStatus::Unsupported
                                 : RunStatus::Failed;
            auto d = sim_error_diagnostic(err, elab.result->sources, circuits.empty() ? nullptr : &circuits.front());
            charge_to_sheet(d, *net, elab_path);
            sim_message = d.message;
            summary.diagnostics.push_back(std::move(d));
            if (const auto* partial = err.partial_data()) dataset = *partial;
        }
    }
    // 9. Operating point.
    if (dataset && !circuits.empty() && needs_op_raw(circuits.front())) {
        if (auto op = ostrel_sim::simulate_op(circuits.front())) {
            out.op = std::move(*op);
            if (circuits.size() > 1) {
                std::string flags(out.op->meta_get("Flags").value_or(""));
                flags += " stepped";
                out.op->meta_set("Flags", std::string(ostrel_units::unicode::trim(flags)));
            }
        }
    }
    // 10. Done: the watchdog stops, the live store closes, partial results.
    if (live.done) live.done->store(true);
    // The live writer stays open: its store becomes the final one in place
    // when it holds what the engine returned, and is otherwise left marked
    // unfinished.
    std::optional<ow::StoreWriter> live_writer;
    if (live.store) {
        std::lock_guard lock(*live.store_mutex);
        if (live.store->writer) {
            (void)live.store->writer->flush();
            live_writer = std::move(live.store->writer);
            live.store->writer.reset();
        }
    }
    if (cancelled) {
        std::optional<ow::Dataset> partial;
        if (live.collector) {
            std::lock_guard lock(*live.collector_mutex);
            partial = live.collector->dataset(circuits.front().title);
        } else if (auto r = ow::StoreReader::open(with_ext(base, "osw").string())) {
            partial = r->to_dataset();
        }
        if (partial && partial->total_points() > 0) {
            partial->title = circuits.front().title;
            partial->meta_set("Stopped", "user");
            dataset = std::move(partial);
        } else {
            dataset.reset();
        }
    }
    summary.timing.simulate_ms = ms_since(t_sim);
    if (!summary.error && sim_message) summary.error = sim_message;

    // 11. Measurements, Fourier.
    stage = "measuring";
    auto t_meas = Clock::now();
    std::string four_text;
    if (dataset) {
        summary.analysis = std::string(ow::plotname(dataset->analysis));
        summary.steps = dataset->runs.size();
        summary.points = dataset->total_points();
        summary.variables = dataset->variables.size();
        bool complex = !dataset->runs.empty() && dataset->runs.front().columns.is_complex();
        if (complex || circuits.front().options.numdgt > 6) summary.precision = "double";
        if (!cancelled) {
            const bool single = summary.precision == "single";
            const bool skip_copy = plan && plan->statements.empty();
            std::optional<ow::Dataset> rounded;
            if (single && !skip_copy && plan) {
                std::vector<std::string> texts;
                for (const auto& st : plan->statements) texts.push_back(st.text);
                rounded = single_precision(*dataset, texts);
            } else if (single && !skip_copy) {
                rounded = single_precision(*dataset);
            }
            const ow::Dataset& measured = rounded ? *rounded : *dataset;
            ow::meas::MeasReport report;
            if (plan) {
                std::vector<ow::meas::MeasParams> circuit_params;
                for (const auto& c : circuits) circuit_params.push_back(c.params);
                report = ow::meas::measure_statements(plan->statements, plan->syntax_errors, plan->options.digits,
                                                      plan->options.complex, measured, {}, circuit_params);
                if (auto missing = measure::missing_trace(report, plan->locations)) {
                    summary.diagnostics.push_back(std::move(*missing));
                } else {
                    auto warnings = measure::failure_warnings(report, plan->locations);
                    summary.diagnostics.insert(summary.diagnostics.end(), warnings.begin(), warnings.end());
                }
            } else {
                report = ow::meas::measure_netlist(netlist_text, measured, {});
            }
            summary.measurements = measure::meas_values(report);
            bool any = false;
            for (const auto& r : report.runs)
                if (!r.empty()) any = true;
            if (any || !report.syntax_errors.empty()) out.meas = std::move(report);

            for (const auto& spec : circuits.front().fouriers) {
                for (const auto& trace : spec.traces) {
                    auto var = dataset->var_index(trace);
                    if (!var) continue;
                    bool first = true;
                    for (std::size_t r = 0; r < dataset->runs.size(); ++r) {
                        const auto& run = dataset->runs[r];
                        if (run.columns.is_complex()) continue;
                        auto x = run.columns.real(0);
                        auto y = run.columns.real(*var);
                        double tstart = 0;
                        if (auto* t = std::get_if<circ::Analysis::Tran>(&circuits.front().analyses.front().v))
                            tstart = t->tstart;
                        auto f = ow::fft::fourier_from(x, y, dataset->variables[*var].name, spec.freq,
                                                       spec.harmonics, spec.periods, tstart);
                        if (!f) continue;
                        if (first) four_text += "Fourier components of " + dataset->variables[*var].name + "\n";
                        first = false;
                        if (dataset->runs.size() >= 2) four_text += "step " + std::to_string(r + 1) + "\n";
                        four_text += f->log_body();
                    }
                }
            }
        }
    }
    summary.timing.meas_ms = ms_since(t_meas);

    // 12. Output.
    stage = "writing the results";
    auto t_write = Clock::now();
    log_in.circuits = circuits;
    for (const auto& f : elab.result->sources.files) log_in.files_loaded.emplace_back(f.path);
    log_in.error = sim_message;
    log_in.meas = out.meas;
    log_in.four = four_text;
    if (dataset) log_in.messages = dataset->meta;
    // Partial results (a stop or an engine failure) say so in the log.
    const bool partial = dataset && (cancelled || summary.status == RunStatus::Failed);
    std::string partial_line;
    if (cancelled) {
        const std::string who = live.timed_out->load() ? "by its time limit" : "by the user";
        if (summary.stopped_at)
            partial_line = "\nSimulation stopped " + who + " at " + ow::cfmt::g(6, *summary.stopped_at) + ".\n";
        else
            partial_line = "\nSimulation stopped " + who + ".\n";
    } else if (partial) {
        auto x = last_x(*dataset);
        partial_line = x ? "\nSimulation stopped by a failure at " + ow::cfmt::g(6, *x) + ".\n"
                         : std::string("\nSimulation stopped by a failure.\n");
    }
    auto make_log = [&] {
        log_in.diagnostics = summary.diagnostics;
        log_in.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        out.log = log_text(log_in) + partial_line;
    };
    if (write) {
        // Read in place: an empty plan takes the defaults of a fresh circuit.
        static const circ::FlatCircuit kNoCircuit;
        const auto& first = circuits.empty() ? kNoCircuit : circuits.front();
        ow::RawWriteOptions ro;
        ro.ascii = options.ascii;
        ro.double_precision = !circuits.empty() && first.options.numdgt > 6;
        if (auto w = plain_option(first, "plotwinsize"); w && *w == 0) ro.nocompression = true;
        ro.date = date;
        ro.command = std::string("Velmora ") + ostrel::VERSION;
        const fs::path raw = with_ext(base, "raw"), op = with_ext(base, "op.raw"), db = with_ext(base, "db"),
                       osw = with_ext(base, "osw"), log = with_ext(base, "log");
        // Which complete results a partial set replaces, told in the summary.
        std::vector<fs::path> replaced;
        if (partial && exists_quietly(raw) && !partial_note(text_of(log))) {
            for (const auto& p : {raw, op, db, log})
                if (exists_quietly(p)) replaced.push_back(p);
            if (had_store) replaced.push_back(osw);
        }
        OutputSet set(summary);
        bool finalize_live = false;
        if (dataset) {
            set.add(raw, ow::write_raw_unpublished(raw.string(), *dataset, ro), &summary.files.raw);
            if (options.store) {
                if (live_writer) {
                    auto reader = ow::StoreReader::open(osw.string());
                    finalize_live = reader && reader->holds(*dataset);
                }
                if (!finalize_live) set.add(osw, ow::write_dataset_unpublished(osw.string(), *dataset), &summary.files.store);
            }
        }
        if (out.op) set.add(op, ow::write_raw_unpublished(op.string(), *out.op, ro), &summary.files.op_raw);
        if (out.meas) set.add(db, out.meas->write_db_unpublished(db.string()), &summary.files.db);
        if (dataset && !circuits.empty() && !first.analyses.empty() &&
            std::holds_alternative<circ::Analysis::Tran>(first.analyses.front().v) && !first.waves.empty() &&
            dataset->analysis == ow::AnalysisKind::Transient && !dataset->runs.empty()) {
            const auto& tran = std::get<circ::Analysis::Tran>(first.analyses.front().v);
            for (std::size_t i = 0; i < first.waves.size() && i < wave_paths.size(); ++i) {
                const auto& w = first.waves[i];
                if (!wave_paths[i]) continue;
                const fs::path& target = *wave_paths[i];
                double rate = std::clamp(w.rate, 0.0, 4294967295.0);
                auto channels = ow::wav::render(*dataset, dataset->runs.size() - 1, w.traces, tran.tstart,
                                                tran.tstop, w.rate);
                std::optional<std::string> error;
                if (!channels) {
                    error = channels.error().message();
                } else if (auto bytes = ow::wav::encode(w.bits, static_cast<std::uint32_t>(rate), *channels)) {
                    set.add_bytes(target,
                                  std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                  nullptr);
                } else {
                    error = bytes.error().message();
                }
                if (error)
                    summary.diagnostics.push_back(diag::Diagnostic::warning("wave", ".wave " + w.file + ": " + *error));
            }
        }
        if (!replaced.empty()) {
            std::string names;
            for (const auto& p : replaced) names += (names.empty() ? "" : ", ") + lib::path_text(p);
            summary.diagnostics.push_back(diag::Diagnostic::warning(
                "partial-results", "these partial results replace the complete results of an earlier run: " + names));
        }
        for (const auto& p : state_paths) {
            std::error_code ec;
            auto when = fs::last_write_time(p, ec);
            if (!ec && when >= sim_started &&
                std::find(summary.files.extra.begin(), summary.files.extra.end(), p) == summary.files.extra.end())
                summary.files.extra.push_back(p);
        }
        make_log();
        set.add_bytes(log, out.log, &summary.files.log);
        if (set.publish()) {
            // Files of the earlier run that the new set has no counterpart
            // for go only now that the new set is in place.
            if (dataset) {
                if (!out.op) remove_quietly(op);
                if (!out.meas) remove_quietly(db);
                if (!options.store) remove_quietly(osw);
            } else if (use_store) {
                remove_quietly(osw);
            }
        }
        if (finalize_live) {
            // Marked complete only after the set it belongs to is in place.
            std::vector<std::vector<ow::DigitalTrace>> digital;
            for (const auto& r : dataset->runs) digital.push_back(r.digital);
            auto done = std::move(*live_writer).finish_as(dataset->title, dataset->meta, digital);
            if (!done) set.fail(osw, done.error().message());
            else if (!set.failed()) summary.files.store = osw;
        }
        // A live store that is not the final one stays marked unfinished.
        live_writer.reset();
        if (set.failed() || net_error) {
            if (summary.status == RunStatus::Ok) {
                summary.status = RunStatus::Failed;
                summary.error = set.failed() ? set.error() : net_error;
            }
            make_log();
        }
    } else {
        make_log();
    }
    summary.timing.write_ms = ms_since(t_write);
    summary.timing.total_ms = ms_since(start);
    out.dataset = std::move(dataset);
    return out;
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
