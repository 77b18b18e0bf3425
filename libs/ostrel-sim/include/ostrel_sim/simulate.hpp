// The entry of a whole simulation run.
//
// The run pipeline elaborates a design into one flat circuit per .step point
// and hands the list, in step order, to simulate_plan. Each point runs on an
// engine of its own, one after the other or in parallel on the oneTBB pool,
// and the per-point datasets are merged in step order into one Dataset.
// Callbacks in the options are only ever called on the calling thread, and
// they see the events of one step at a time, in step order.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_sim/options.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim {

using ostrel_netlist::circuit::FlatCircuit;
using ostrel_netlist::circuit::StepPlan;
using ostrel_wave::Dataset;

// A failing step ends the run; the steps finished before it come back in a
// Partial error (or inside the failing step's own Partial data) so the
// caller keeps them.
ostrel::Expected<Dataset, SimError> simulate_plan(const StepPlan& plans, const SimOptions& options);
// The operating point alone, as a run writes it beside its results; of the
// options it reads the cancel flag, serial_loads and lent_threads.
ostrel::Expected<Dataset, SimError> simulate_op(const FlatCircuit& circuit, const SimOptions& options = {});

// The threads a run of this circuit may keep busy at once: its option
// "threads" (1 and up), within the cores. Every pool of the run keeps to it:
// parallel steps, split device loads, AC sweep workers, result writers.
std::size_t run_threads(const FlatCircuit& circuit);

namespace detail {

ostrel::Expected<Dataset, SimError> run_step(const FlatCircuit& circuit, const SimOptions& options,
                                             bool stepped);
// Appends one step's dataset to the merged one (absent before the first).
ostrel::Expected<void, SimError> merge_step(std::optional<Dataset>& merged, Dataset next, std::size_t index);
// Sends a finished step's transient, AC or DC-sweep runs to the stream, as
// if they had been produced live. Lasting: the whole-run blocks stay where
// they are until the caller sends Settle, so the stream need not be done
// with them when this returns. prepared: per run, what the options'
// PrepareFn made of it (none for runs it did not).
void replay(const Dataset& ds, const SimOptions& options, bool lasting = false,
            std::span<const std::shared_ptr<const void>> prepared = {});
// What every point of a plan takes over from the run's options: paths,
// cancellation, engine switches, trace, counters, serial_loads and what a
// streamed transient holds; not the
// callbacks, which step_options maps.
SimOptions carried(const SimOptions& options);
SimOptions step_options(const SimOptions& options,
                        const ostrel_netlist::circuit::NamedValues& step_values, std::size_t index,
                        std::size_t count);

}  // namespace detail

}  // namespace ostrel_sim
