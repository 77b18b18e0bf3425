#include "ostrel_session/pipeline.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ostrel_session/design.hpp"
#include "ostrel_session/listing.hpp"
#include "ostrel_session/live.hpp"
#include "ostrel_session/log.hpp"
#include "ostrel_session/measure.hpp"
#include "ostrel_session/prep.hpp"
#include "ostrel_sim/simulate.hpp"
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

// The log text of a run that ends before simulating, written when asked.
void finish_early(RunOutput& out, const LogInput& in, const fs::path& base, bool write,
                  Clock::time_point start) {
    out.log = log_text(in);
    write_log(base, write, out.log, out.summary.files);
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

ow::Dataset single_precision(const ow::Dataset& ds) {
    ow::Dataset out = ds;
    bool keep_axis = ds.analysis == ow::AnalysisKind::Transient || ds.analysis == ow::AnalysisKind::Ac ||
                     ds.analysis == ow::AnalysisKind::DcSweep || ds.analysis == ow::AnalysisKind::Noise ||
                     (ds.analysis == ow::AnalysisKind::Operating && ds.total_points() >= 2);
    for (auto& run : out.runs) {
        auto* cols = run.columns.real_cols();
        if (!cols) continue;
        for (std::size_t c = keep_axis ? 1 : 0; c < cols->size(); ++c)
            for (double& v : (*cols)[c]) v = round_f32(v);
    }
    return out;
}

bool write_store_atomically(const fs::path& path, const ow::Dataset& ds) {
    // The store writer itself writes under a temporary name and renames.
    return ow::write_dataset(path.string(), ds).has_value();
}

RunOutput run(const fs::path& path, const std::optional<std::string>& text,
              const config::SessionConfig& cfg, lib::SymbolLibrary& library,
              const RunOptions& options, const RunControl& control) {
    const auto start = Clock::now();
    RunOutput out;
    RunSummary& summary = out.summary;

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
    if (kind == FileKind::Schematic && write) {
        if (ostrel::fs::write_file_atomic(netlist_path.string(), netlist_text)) summary.files.net = netlist_path;
    }
    summary.timing.netlist_ms = ms_since(t_netlist);
    out.netlist = netlist_text;

    // 4. Preparation and elaboration.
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
    Elaborated elab = elaborate_text(prepared, elab_path, cfg);
    for (const auto& f : fixes)
        summary.diagnostics.push_back(prep::step_fix_diagnostic(lib::path_text(elab_path), f, netlist_text));
    if (elab.result && options.save_defaults) {
        for (auto& c : elab.result->circuits) {
            if (!c.saves.empty()) continue;
            if (auto pats = prep::save_patterns(c, *options.save_defaults))
                c.saves = pats->empty() ? std::vector<std::string>{std::string(1, '\0')} : *pats;
        }
    }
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
    if (has_error_code(summary.diagnostics, "unsupported-xspice") ||
        has_error_code(summary.diagnostics, "unmodeled-part"))
        return end_early(RunStatus::Unsupported, "KiCad parts without a usable SPICE model (see diagnostics)");
    if (plan_errors) return end_early(RunStatus::Invalid, ".meas syntax errors");
    if (!elab.result) return end_early(RunStatus::Invalid, "netlist errors");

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
    auto t_sim = Clock::now();
    LiveRun live;
    live.cancel = control.cancel ? control.cancel : std::make_shared<std::atomic<bool>>(false);
    const bool use_store = write && options.store && simulate;
    if (use_store) {
        // The live store takes <base>.osw while the run goes on; <base>.raw
        // stays until a new data set replaces it.
        remove_quietly(with_ext(base, "osw"));
        live.store = std::make_shared<LiveStore>();
        live.store->path = with_ext(base, "osw");
    } else if (simulate) {
        live.collector = std::make_shared<Collector>();
    }
    if (options.timeout && simulate) {
        live.done = std::make_shared<std::atomic<bool>>(false);
        // A run must never go on without the limit it was given.
        if (!spawn_watchdog(live.cancel, live.done, *options.timeout, live.timed_out)) {
            simulate = false;
            summary.status = RunStatus::Failed;
            summary.error = "cannot start the time-limit watchdog";
        }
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
            summary.error = live.timed_out->load() ? "time limit" : "stopped";
            summary.stopped_at = live.last();
        } else {
            const auto& err = result.error();
            summary.status = err.inner().kind() == ostrel_sim::SimError::Kind::Unsupported
                                 ? RunStatus::Unsupported
                                 : RunStatus::Failed;
            auto d = sim_error_diagnostic(err, elab.result->sources);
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
    if (live.store) {
        std::lock_guard lock(*live.store_mutex);
        live.store->finish();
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
            if (single && !skip_copy) rounded = single_precision(*dataset);
            const ow::Dataset& measured = rounded ? *rounded : *dataset;
            ow::meas::MeasReport report;
            if (plan) {
                report = ow::meas::measure_statements(plan->statements, plan->syntax_errors, plan->options.digits,
                                                      plan->options.complex, measured, {});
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
    auto t_write = Clock::now();
    log_in.circuits = circuits;
    for (const auto& f : elab.result->sources.files) log_in.files_loaded.emplace_back(f.path);
    log_in.error = sim_message;
    log_in.meas = out.meas;
    log_in.four = four_text;
    if (dataset) log_in.messages = dataset->meta;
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
        // A run without new results keeps the previous good result files;
        // one with new results removes those it does not replace.
        if (dataset) {
            remove_quietly(with_ext(base, "raw"));
            remove_quietly(with_ext(base, "op.raw"));
            remove_quietly(with_ext(base, "db"));
            if (!options.store) remove_quietly(with_ext(base, "osw"));
        } else if (use_store) {
            remove_quietly(with_ext(base, "osw"));
        }
        if (dataset) {
            fs::path raw = with_ext(base, "raw");
            if (auto r = ow::write_raw_file(raw.string(), *dataset, ro)) {
                summary.files.raw = raw;
            } else {
                summary.diagnostics.push_back(diag::Diagnostic::error("io", "writing .raw: " + r.error().message()));
            }
            if (options.store && write_store_atomically(with_ext(base, "osw"), *dataset))
                summary.files.store = with_ext(base, "osw");
        }
        if (out.op) {
            fs::path op = with_ext(base, "op.raw");
            if (ow::write_raw_file(op.string(), *out.op, ro)) summary.files.op_raw = op;
        }
        if (out.meas) {
            fs::path db = with_ext(base, "db");
            if (out.meas->write_db(db.string())) summary.files.db = db;
        }
        if (dataset && !circuits.empty() && !first.analyses.empty() &&
            std::holds_alternative<circ::Analysis::Tran>(first.analyses.front().v) && !first.waves.empty() &&
            dataset->analysis == ow::AnalysisKind::Transient && !dataset->runs.empty()) {
            const auto& tran = std::get<circ::Analysis::Tran>(first.analyses.front().v);
            fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
            for (const auto& w : first.waves) {
                std::string name = w.file;
                for (char& c : name)
                    if (c == '\\') c = '/';
                fs::path target = name.rfind('/', 0) == 0 ? fs::path(name) : folder / name;
                double rate = std::clamp(w.rate, 0.0, 4294967295.0);
                auto channels = ow::wav::render(*dataset, dataset->runs.size() - 1, w.traces, tran.tstart,
                                                tran.tstop, w.rate);
                auto written = channels ? ow::wav::write_wav(target.string(), w.bits,
                                                              static_cast<std::uint32_t>(rate), *channels)
                                        : ow::wav::Result<void>(ostrel::unexpected(channels.error()));
                if (written) {
                    summary.files.extra.push_back(target);
                } else {
                    summary.diagnostics.push_back(
                        diag::Diagnostic::warning("wave", ".wave " + w.file + ": " + written.error().message()));
                }
            }
        }
    }
    log_in.diagnostics = summary.diagnostics;
    log_in.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    out.log = log_text(log_in);
    if (cancelled) {
        const std::string who = live.timed_out->load() ? "by its time limit" : "by the user";
        if (summary.stopped_at)
            out.log += "\nSimulation stopped " + who + " at " + ow::cfmt::g(6, *summary.stopped_at) + ".\n";
        else
            out.log += "\nSimulation stopped " + who + ".\n";
    }
    write_log(base, write, out.log, summary.files);
    summary.timing.write_ms = ms_since(t_write);
    summary.timing.total_ms = ms_since(start);
    out.dataset = std::move(dataset);
    return out;
}

}  // namespace ostrel_session::pipeline
