#include "letting_go.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "ostrel_session/outputs.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_wave/fft.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_session::pipeline {

void StepsTaken::take(const std::vector<ow::meas::MeasStatement>& statements, const ow::Dataset& measured,
          const ow::Dataset& data, std::size_t end, ow::meas::Reading how, const circ::FlatCircuit& circuit,
          const std::atomic<bool>* stop) {
    for (std::size_t i = runs; i < end; ++i) {
        meas.push_back(ow::meas::measure_run(statements, measured, i, {}, circuit_params, parser, how, nullptr, stop));
        step_params.push_back(measured.runs[i].params);
    }
    std::size_t k = 0;
    for (const auto& spec : circuit.fouriers)
        for (const auto& trace : spec.traces) {
            for (auto& b : ow::fft::fourier_bodies(data, trace, spec.freq, spec.harmonics, spec.periods, tstart,
                                                   runs, end))
                four[k].push_back(std::move(b));
            ++k;
        }
    runs = end;
}

bool lets_steps_go(const circ::StepPlan& circuits, bool measured, const LiveStore* store) {
    return circuits.size() > 1 && measured && store && store->raw_plan &&
           !circuits.front().analyses.empty() &&
           std::holds_alternative<circ::Analysis::Tran>(circuits.front().analyses.front().v);
}

bool lets_points_go(const circ::StepPlan& circuits, bool measured, const LiveStore* store) {
    if (circuits.size() != 1 || !measured || !store || !store->raw_plan ||
        circuits.front().analyses.empty())
        return false;
    const auto& v = circuits.front().analyses.front().v;
    const auto* tran = std::get_if<circ::Analysis::Tran>(&v);
    const auto* dc = std::get_if<circ::Analysis::Dc>(&v);
    return (tran && !tran->steady) || dc || std::holds_alternative<circ::Analysis::Ac>(v);
}

// The signals Fourier analyses and .wave files read, and those with an
// alias (a measurement may name them by it). Measurements read the signals
// of a real run back from the live store page by page (measure_results);
// those of an AC run are held.
std::shared_ptr<const std::function<bool(const ow::Variable&)>> held_signals(const circ::FlatCircuit& c,
                                                                          const measure::MeasPlan& plan) {
    std::vector<std::string> texts;
    if (std::holds_alternative<circ::Analysis::Ac>(c.analyses.front().v))
        for (const auto& st : plan.statements) texts.push_back(st.text);
    for (const auto& f : c.fouriers) texts.insert(texts.end(), f.traces.begin(), f.traces.end());
    for (const auto& w : c.waves) texts.insert(texts.end(), w.traces.begin(), w.traces.end());
    std::vector<std::string> aliased;
    for (const auto& p : c.pins)
        if (p.label && p.instance.find(':') == std::string::npos) aliased.push_back("Ix(" + p.instance + ":" + p.pin + ")");
    return std::make_shared<const std::function<bool(const ow::Variable&)>>(
        [named = results::NamedBy(texts), aliased = std::move(aliased)](const ow::Variable& v) {
            return named(v.name) || std::find(aliased.begin(), aliased.end(), v.name) != aliased.end();
        });
}

std::shared_ptr<const ostrel_sim::StepFn> step_taker(std::unique_ptr<StepsTaken>& taken,
                                                     const circ::StepPlan& circuits,
                                                     const measure::MeasPlan& plan,
                                                     const LiveRun& live) {
    taken = std::make_unique<StepsTaken>();
    StepsTaken& t = *taken;
    // As measure_results reads a transient: rounded in place as the .raw
    // holds it, unless the run keeps double precision.
    t.reading = circuits.front().options->numdgt > 6 ? ow::meas::Reading::Exact : ow::meas::Reading::Single;
    t.tstart = std::get<circ::Analysis::Tran>(circuits.front().analyses.front().v).tstart;
    for (std::size_t i = 0; i < circuits.size(); ++i)
        t.circuit_params.push_back(circuits.params(i));
    std::size_t traces = 0;
    for (const auto& spec : circuits.front().fouriers) traces += spec.traces.size();
    t.four.resize(traces);
    return std::make_shared<const ostrel_sim::StepFn>(
        [&taken, &circuits, &plan, live](const ow::Dataset& merged, std::size_t step, std::size_t first_run) {
            StepsTaken& t = *taken;
            const std::size_t end = merged.runs.size();
            t.take(plan.statements, merged, merged, end, t.reading, circuits.front(), live.cancel.get());
            // The last step stays whole for what reads the last run (.wave);
            // so do all after a run that could not be told apart.
            if (step + 1 >= circuits.size() || t.prints.size() != first_run) return false;
            for (std::size_t i = first_run; i < end; ++i) {
                // Summed as the step's thread encoded the run, when it did.
                std::optional<std::uint64_t> print;
                if (live.store) {
                    std::lock_guard lock(*live.store_mutex);
                    print = live.store->made_print(i, merged.runs[i].params);
                }
                if (!print) print = ow::StoreWriter::values_print(merged.runs[i], merged.variables.size());
                if (!print) {
                    t.prints.resize(first_run);
                    return false;
                }
                t.prints.push_back(*print);
            }
            return true;
        });
}

// Whether runs of the data set let signals go as they were streamed.
bool let_signals_go(const ow::Dataset& ds) {
    return std::any_of(ds.runs.begin(), ds.runs.end(), [](const ow::Run& run) { return run.streamed_print.has_value(); });
}

// The fingerprints of the leading runs that let signals go, for telling
// that the live store holds them.
std::vector<std::uint64_t> streamed_prints(const ow::Dataset& ds) {
    std::vector<std::uint64_t> prints;
    for (const auto& run : ds.runs) {
        if (!run.streamed_print) break;
        prints.push_back(*run.streamed_print);
    }
    return prints;
}

// What a run let go, read back from its live store when it needs it whole
// after all (a failure, or a .raw that could not be finished as streamed):
// the runs a stepped run let go (all but their axis), as taken told them
// apart, and the signals runs let go as they were streamed. Each run must
// come back as it was let go.
bool take_back(StepsTaken* taken, const fs::path& base, ow::Dataset& ds) {
    const std::size_t steps = taken ? taken->prints.size() : 0;
    if (steps == 0 && !let_signals_go(ds)) return true;
    auto reader = ow::StoreReader::open(with_ext(base, "osw").string());
    if (!reader || ds.runs.size() < steps) return false;
    for (std::size_t i = 0; i < ds.runs.size(); ++i) {
        auto& run = ds.runs[i];
        const std::optional<std::uint64_t> print = i < steps ? taken->prints[i] : run.streamed_print;
        if (!print) continue;
        if (i >= reader->runs().size()) return false;
        const std::size_t n = run.len();
        if (auto* cols = run.columns.real_cols(); cols && cols->size() == ds.variables.size()) {
            // Read with the store's pages let go behind: the columns come
            // back once, not twice over with the file mapped in beside them.
            for (std::size_t v = 0; v < cols->size(); ++v)
                if ((*cols)[v].size() != n) {
                    std::vector<double> col(n, 0.0);
                    col.resize(reader->read_into_released(i, v, 0, n, col.data()));
                    (*cols)[v] = std::move(col);
                }
        } else if (auto* cx = run.columns.complex_cols(); cx && cx->size() == ds.variables.size()) {
            for (std::size_t v = 0; v < cx->size(); ++v)
                if ((*cx)[v].size() != n) (*cx)[v] = reader->read_column_complex(i, v);
        } else {
            return false;
        }
        const auto got = ow::StoreWriter::values_print(run, ds.variables.size());
        if (!got || *got != *print) return false;
        run.streamed_print.reset();
        run.gone_axis.reset();
    }
    if (taken) taken->prints.clear();
    return true;
}

// Once a step after the first has run, the reports read only its step
// values, parameters and settings: its netlist goes then, on the thread
// that ran it, rather than all together at the end. The first point stays
// whole (the operating point, the engine messages and the listing read it).
std::shared_ptr<const std::function<void(std::size_t)>> netlist_letting_go(
    circ::StepPlan& circuits) {
    return std::make_shared<const std::function<void(std::size_t)>>(
        [&circuits](std::size_t i) { circuits.let_netlist_go(i); });
}

}  // namespace ostrel_session::pipeline
