// One analysis of one circuit: `run` starts the cores an AC sweep will
// spread over (while the engine is built), builds the engine, marks what the
// analysis needs of it, hands it to the analysis the statement names (an
// operating point, DC sweep, transient, AC, noise, transfer function or a
// frequency-response run, which is a transient carrying the analysers'
// injection), counts the work for the run's statistics and adds the
// engine's and groups' warnings to the data set.
#include "ostrel_sim/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "analysis/ac.hpp"
#include "analysis/dc_sweep.hpp"
#include "analysis/noise.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_devices/fra.hpp"
#include "ostrel_sim/output.hpp"
#include "ostrel_sim/steady.hpp"
#include "ostrel_sim/tran.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_wave/cfmt.hpp"

namespace ostrel_sim::analysis {

namespace {

namespace circuit = ostrel_netlist::circuit;
using ostrel_wave::AnalysisKind;
using ostrel_wave::Run;

// Gathers the call operators of several lambdas in one object, so that std::visit picks the lambda
// by the type the variant holds. A variant alternative that no lambda accepts is a compile error,
// not a case missed at run time.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Deduces F from the braced list, since a lambda's type cannot be written out.
template <class... F>
Overload(F...) -> Overload<F...>;

std::string ascii_lower(std::string_view s) { return ostrel::ascii::lower(s); }

// Adds one engine's work (and one analysis) to its run's counters.
void count_work(RunStats& stats, const engine::Engine& e) {
    // Relaxed order is enough for plain sums: no addition is lost, but a reader may see one
    // counter updated before another.
    constexpr auto relaxed = std::memory_order_relaxed;
    stats.analyses.fetch_add(1, relaxed);
    stats.iterations.fetch_add(e.stats.newton_iters, relaxed);
    // An engine without a solver leaves the three factorization counters as they are.
    if (e.system.lu) {
        const auto& s = e.system.lu->stats();
        stats.factorizations.fetch_add(s.factor_count, relaxed);
        stats.refactorizations.fetch_add(s.refactor_count, relaxed);
        stats.refactor_skipped.fetch_add(s.skipped_count, relaxed);
    }
    stats.steps_accepted.fetch_add(e.stats.steps_accepted, relaxed);
    stats.steps_rejected.fetch_add(e.stats.steps_rejected, relaxed);
}

}  // namespace

// The method's numeric value indexes TEXT, so the texts must stay in the order of the enumerators:
// a method inserted in one and not in the other shifts every message after it.
Meta op_meta(engine::OpMethod method) {
    static constexpr const char* TEXT[] = {
        ".OP point found by inspection.",
        "Direct Newton iteration succeeded in finding operating point.",
        "Gmin stepping succeeded in finding the operating point.",
        "Source stepping succeeded in finding the operating point.",
        "Pseudo-transient analysis succeeded in finding the operating point.",
    };
    const auto k = static_cast<std::size_t>(method);
    // A value of 2 gives the Gmin stepping text; a value past the end of the table falls back to
    // entry 1, the direct Newton text, instead of reading beyond it.
    return {{"OpMethod", TEXT[k < std::size(TEXT) ? k : 1]}};
}

// The lookup uses the lower-case name, so any spelling of the case finds the entry; a name without
// one comes back exactly as it was passed.
std::string element_display(const FlatCircuit& circuit, std::string_view name) {
    const auto it = circuit.display_names.find(ascii_lower(name));
    return it != circuit.display_names.end() ? it->second : std::string(name);
}

// Builds one entry per stretch of neighbouring pins of the same instance: pins R1 a, R1 b, C1 a
// give "R1 a b" and "C1 a". Only the previous pin is compared, so an instance whose pins lie apart
// in the list gets an entry for each stretch.
Meta backannotation(const FlatCircuit& circuit) {
    Meta out;
    const std::string* last = nullptr;
    for (const auto& p : circuit.pins) {
        // Instances with a colon in their name are left out. As last is not touched here, a
        // skipped pin does not split the entry of the pins around it.
        if (p.instance.find(':') != std::string::npos) continue;
        if (last && *last == p.instance) {
            out.back().second += ' ';
            out.back().second += p.pin;
        } else {
            out.emplace_back("Backannotation", p.instance + " " + p.pin);
        }
        // Points into circuit.pins, which does not change during the loop, so no name is copied
        // per pin.
        last = &p.instance;
    }
    return out;
}

// The metadata keeps a fixed order: the caller's entries, then the pin lists (only where the
// circuit names no saves), then the aliases.
Dataset dataset(const FlatCircuit& circuit, AnalysisKind kind, std::vector<ostrel_wave::Variable> variables,
                std::vector<Run> runs, Meta meta) {
    if (circuit.saves.empty()) {
        auto ba = backannotation(circuit);
        meta.insert(meta.end(), ba.begin(), ba.end());
    }
    // Looked up by name: a call of a subcircuit with many pins has as many
    // variables.
    std::unordered_set<std::string_view> names;
    for (const auto& p : circuit.pins) {
        if (p.instance.find(':') != std::string::npos || !p.label) continue;
        // Filled at the first labelled pin, so a circuit without one does not pay for the set. It
        // holds views into the variables' names, which must stay unchanged until the loop is done.
        if (names.empty())
            for (const auto& v : variables) names.insert(v.name);
        // For instance X1 with pin 3 labelled out, the entry is "Ix(X1:3)", a tab and
        // "Ix(X1:out)". It is added only if a variable of exactly the first name, case included,
        // is in the data set.
        const std::string name = "Ix(" + p.instance + ":" + p.pin + ")";
        if (names.count(name))
            meta.emplace_back("Alias", name + "\tIx(" + p.instance + ":" + *p.label + ")");
    }
    Dataset ds;
    ds.title = circuit.title;
    ds.analysis = kind;
    ds.variables = std::move(variables);
    ds.runs = std::move(runs);
    ds.meta = std::move(meta);
    return ds;
}

// Noise sets both flags, AC only the first, any other analysis neither. The mode belongs to the
// engine, so it is set before the first solve.
void set_analysis_flags(engine::Engine& eng, const Analysis& statement) {
    const bool ac = std::holds_alternative<Analysis::Ac>(statement.v);
    const bool noise = std::holds_alternative<Analysis::Noise>(statement.v);
    eng.set_load_mode(ac || noise, noise);
}

ostrel::Expected<engine::OpMethod, SimError> solve_op(engine::Engine& eng) {
    auto method = eng.op(true);
    if (!method) return method;
    // Loads once more at the point just found; after a failed solve this is skipped and the error
    // goes back unchanged.
    eng.final_load(eng.dc_ctl(true));
    return method;
}

// Reports the first offending value only, and compares no further than the shorter of the two
// lists. The text in where follows the number directly, so it has to bring its own leading space.
std::optional<SimError> unbounded_output(std::string_view what, std::span<const ostrel_wave::Variable> variables,
                                         std::span<const double> values, std::string_view where) {
    for (std::size_t i = 0; i < values.size() && i < variables.size(); ++i)
        if (beyond_results(values[i]))
            return SimError::no_convergence(std::string(what), variables[i].name + " is not finite (" +
                                                                   ostrel_wave::cfmt::g(6, values[i]) +
                                                                   std::string(where) +
                                                                   "): check for a gain or value without bound");
    return std::nullopt;
}

DatasetResult op(const FlatCircuit& circuit, engine::Engine& eng, bool report) {
    auto method = solve_op(eng);
    if (!method) return ostrel::unexpected(std::move(method.error()));
    const auto plan = output::OutPlan::make(eng, circuit.saves);
    // The report flag is on only while the plan reads its values. Nothing returns between the two
    // loops, so the devices do not keep it for a later solve on the same engine.
    for (auto& c : eng.caps)
        if (c.dc) c.dc->set_op_report(report);
    std::vector<double> values;
    plan.values(eng, values);
    for (auto& c : eng.caps)
        if (c.dc) c.dc->set_op_report(false);
    // A value that is not finite, or too large for the results to hold,
    // is no operating point: the run fails naming where it is.
    if (auto e = unbounded_output("operating point", plan.variables, values, {})) return ostrel::unexpected(std::move(*e));
    // One column per variable, each with a single point: three values become three columns of
    // length one.
    std::vector<std::vector<double>> cols;
    cols.reserve(values.size());
    for (double v : values) cols.push_back({v});
    Run run;
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{std::move(cols)});
    std::vector<Run> runs;
    runs.push_back(std::move(run));
    return dataset(circuit, AnalysisKind::Operating, plan.variables, std::move(runs), op_meta(*method));
}

// Gives true where the transient is to look for a steady state, false where nobody asked for it,
// and an error where it was asked for but the circuit cannot provide it.
ostrel::Expected<bool, SimError> steady_state_check(const FlatCircuit& circuit, bool steady) {
    const auto& els = circuit.elements;
    // The presence of the option is enough, whatever its value, and it asks for the steady state
    // even if the statement does not. It needs an independent current source with a step1
    // parameter.
    if (circuit.options->text.contains("tran_step")) {
        const bool stepped_load = std::any_of(els.begin(), els.end(), [](const circuit::Element& e) {
            return devices::independent(e) == devices::Independent::Current && e.params.contains("step1");
        });
        if (!stepped_load)
            return ostrel::unexpected(SimError::setup(
                "Step load response simulation requested without defining a stepped load in circuit."));
    } else if (!steady) {
        return false;
    }
    // One detector among the elements is enough.
    if (std::any_of(els.begin(), els.end(), steady::is_detector)) return true;
    return ostrel::unexpected(SimError::setup("Don't know how to detect this circuit's steady state."));
}

namespace {

// The frequency-response run: the transient that carries the analysers'
// injection, until the last segment ends unless a stop time is given.
DatasetResult fra_run(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Fra& f,
                      const SimOptions& options) {
    auto all = fra::analyzers(circuit);
    if (!all) return ostrel::unexpected(std::move(all).error());
    Meta meta;
    // Becomes the latest end among the enabled analysers, taking each one's last segment: ends of
    // 0.002 and 0.005 give 0.005. An analyser without segments does not move it.
    double end = 0.0;
    bool any = false;
    for (const auto& a : *all) {
        if (!a.params.enabled) continue;
        any = true;
        if (!a.segments.empty()) end = std::max(end, a.segments.back().end);
        for (const auto& seg : a.segments) {
            std::string freqs;
            for (const auto& [hz, amp] : seg.tones) freqs += (freqs.empty() ? "" : ", ") + ostrel_wave::cfmt::g(6, hz);
            meta.emplace_back("Fra", "FRA " + a.name + " - Simultaneous frequencies [" + freqs + "] Hz applied from time " +
                                         ostrel_wave::cfmt::g(6, seg.start) + " to " + ostrel_wave::cfmt::g(6, seg.end) +
                                         " sec");
        }
    }
    if (!any) return ostrel::unexpected(SimError::setup(".FRA requires at least one enabled fra device."));
    // A stop time in the statement wins over the computed end. The final false turns steady-state
    // detection off, so the run is not cut short before the last segment.
    auto ds = tran(circuit, eng, {f.tstep, f.tstop.value_or(end), f.tstart, f.tmaxstep, f.uic, f.startup, false}, options);
    if (!ds) return ds;
    // The analysers' entries go ahead of those the transient wrote.
    meta.insert(meta.end(), std::make_move_iterator(ds->meta.begin()), std::make_move_iterator(ds->meta.end()));
    ds->meta = std::move(meta);
    return ds;
}

}  // namespace

// Expects an engine whose load mode already fits the statement, as run arranges with
// set_analysis_flags.
DatasetResult run_analysis(const FlatCircuit& circuit, engine::Engine& eng, const Analysis& statement,
                           const SimOptions& options) {
    (void)options;
    return std::visit(
        Overload{
            [&](const Analysis::Op&) -> DatasetResult { return op(circuit, eng, true); },
            [&](const Analysis::Dc& d) -> DatasetResult { return dc(circuit, eng, d.sweeps, options); },
            [&](const Analysis::Tran& t) -> DatasetResult {
                // Checked before the transient starts, so a circuit that lacks what it needs fails
                // without simulating.
                auto steady = steady_state_check(circuit, t.steady);
                if (!steady) return ostrel::unexpected(std::move(steady.error()));
                return tran(circuit, eng, {t.tstep, t.tstop, t.tstart, t.tmaxstep, t.uic, t.startup, *steady}, options);
            },
            [&](const Analysis::Ac& a) -> DatasetResult { return ac(circuit, eng, a, options); },
            [&](const Analysis::Noise& n) -> DatasetResult { return noise(circuit, eng, n, options); },
            [&](const Analysis::Tf& t) -> DatasetResult { return tf(circuit, eng, t); },
            [&](const Analysis::Fra& f) -> DatasetResult { return fra_run(circuit, eng, f, options); },
        },
        statement.v);
}

DatasetResult run(const FlatCircuit& circuit, const Analysis& statement, const SimOptions& options) {
    auto made = engine::Engine::make(circuit, options);
    if (!made) return ostrel::unexpected(std::move(made.error()));
    // A reference into made, which therefore has to live until the end of the function.
    engine::Engine& eng = **made;
    set_analysis_flags(eng, statement);
    auto ds = run_analysis(circuit, eng, statement, options);
    // Counted before the result is looked at, so a failed analysis still adds its work; a failed
    // engine build adds nothing.
    if (options.stats) count_work(*options.stats, eng);
    if (!ds) return ds;
    // Taken after the analysis, so warnings raised during it are included; they follow the
    // engine's own.
    auto warnings = eng.take_group_warnings();
    eng.warnings.insert(eng.warnings.end(), warnings.begin(), warnings.end());
    for (const auto& w : eng.warnings) ds->meta.emplace_back("Warning", w);
    return ds;
}

// Solves the operating point under the conditions of the circuit's first analysis; with no
// analysis, the engine keeps its default mode and the devices report.
DatasetResult op_dataset(const FlatCircuit& circuit, const SimOptions& options) {
    auto made = engine::Engine::make(circuit, options);
    if (!made) return ostrel::unexpected(std::move(made.error()));
    engine::Engine& eng = **made;
    bool report = true;
    if (!circuit.analyses.empty()) {
        const auto& first = circuit.analyses.front();
        set_analysis_flags(eng, first);
        // A transient with startup has its source scale set to zero, which must happen before op
        // solves.
        if (const auto* t = std::get_if<Analysis::Tran>(&first.v))
            if (t->startup) eng.set_source_scale(0.0);
        // Device reports are left out where the first analysis is a DC sweep or a transient.
        report = !std::holds_alternative<Analysis::Dc>(first.v) && !std::holds_alternative<Analysis::Tran>(first.v);
    }
    return op(circuit, eng, report);
}

}  // namespace ostrel_sim::analysis
