// Running one analysis statement of one flat circuit.
//
// run builds the engine, lets run_analysis solve the operating point itself
// or hand the statement to the analysis that owns it, adds the engine's
// counters to the process statistics and decorates the dataset with the
// engine's warnings. dataset is the one place where an analysis turns its
// variables and runs into a Dataset with the circuit's title and the
// metadata every analysis shares.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_sim/options.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim::analysis {

using ostrel_netlist::circuit::Analysis;
using ostrel_netlist::circuit::FlatCircuit;
using ostrel_wave::Dataset;
using Meta = std::vector<std::pair<std::string, std::string>>;
using DatasetResult = ostrel::Expected<Dataset, SimError>;

DatasetResult run(const FlatCircuit& circuit, const Analysis& statement, const SimOptions& options);
DatasetResult run_analysis(const FlatCircuit& circuit, engine::Engine& eng, const Analysis& statement,
                           const SimOptions& options);

// The operating point as a one-point dataset; report is handed to the
// groups' set_op_report while the outputs are read.
DatasetResult op(const FlatCircuit& circuit, engine::Engine& eng, bool report);
// The operating point of a circuit on its own engine, set up for the
// circuit's first analysis (the run pipeline's operating-point results).
DatasetResult op_dataset(const FlatCircuit& circuit, const SimOptions& options = {});
// Whether a value is not finite or too large for the results to hold (a
// single-precision .raw).
inline bool beyond_results(double v) { return !(std::fabs(v) <= std::numeric_limits<float>::max()); }
// Whether any of a point's values is: one pass with no branch per value, as
// every recorded point of a sweep or transient is checked.
inline bool any_beyond_results(std::span<const double> values) {
    bool beyond = false;
    for (const double v : values) beyond |= beyond_results(v);
    return beyond;
}
// The error that ends an analysis whose output value is beyond_results: the
// first such value, named, with where it was found ("at t=1e-3"); nothing
// when all are within range.
std::optional<SimError> unbounded_output(std::string_view what, std::span<const ostrel_wave::Variable> variables,
                                         std::span<const double> values, std::string_view where);
// Solves the operating point and loads every device once more at it.
ostrel::Expected<engine::OpMethod, SimError> solve_op(engine::Engine& eng);
// Whether a transient runs with steady-state detection.
ostrel::Expected<bool, SimError> steady_state_check(const FlatCircuit& circuit, bool steady);
void set_analysis_flags(engine::Engine& eng, const Analysis& statement);

Dataset dataset(const FlatCircuit& circuit, ostrel_wave::AnalysisKind kind,
                std::vector<ostrel_wave::Variable> variables, std::vector<ostrel_wave::Run> runs, Meta meta);
Meta op_meta(engine::OpMethod method);
// The name of an element as written in the netlist, for result labels.
std::string element_display(const FlatCircuit& circuit, std::string_view name);
// One "Backannotation" pair per top-level instance: its name and its pins.
Meta backannotation(const FlatCircuit& circuit);

}  // namespace ostrel_sim::analysis
