// The bridge between a run and the measurement engine: `plan` turns the
// .meas lines that elaboration kept into statements, syntax diagnostics and
// output options; after the run the report's failures become diagnostics at
// the statements' places.
#pragma once

#include <optional>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_netlist/source.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_wave/meas/format.hpp"
#include "ostrel_wave/meas/parse.hpp"
#include "ostrel_wave/meas/report.hpp"
#include "ostrel_wave/meas/values.hpp"

namespace ostrel_session::measure {

struct MeasPlan {
    std::vector<ostrel_wave::meas::MeasStatement> statements;
    std::vector<ostrel_wave::meas::MeasSyntaxError> syntax_errors;
    std::vector<diag::Diagnostic> locations;    // one per statement
    std::vector<diag::Diagnostic> diagnostics;  // one "meas-syntax" error per syntax error
    ostrel_wave::meas::MeasOptions options;
};

MeasPlan plan(const ostrel_netlist::circuit::FlatCircuit& circuit,
              const ostrel_netlist::source::SourceMap& map);

using ostrel_wave::meas::meas_values;

// "Voltage not found." with what was asked and the nearest of `signals`,
// the names the results hold ("V(otu) is not in the results; nearest:
// V(out)").
std::optional<diag::Diagnostic> missing_trace(const ostrel_wave::meas::MeasReport& report,
                                              const std::vector<diag::Diagnostic>& locations,
                                              const std::vector<std::string>& signals);
// The warnings of failed measurements ("meas-failed") and of windows that
// reached past the data ("meas-window"), at the statements' places, at most
// diag::kMaxPerFile of them and one that counts the rest.
std::vector<diag::Diagnostic> failure_warnings(const ostrel_wave::meas::MeasReport& report,
                                               const std::vector<diag::Diagnostic>& locations);

}  // namespace ostrel_session::measure
