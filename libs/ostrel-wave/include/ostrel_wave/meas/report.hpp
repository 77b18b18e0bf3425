// Measurement runs: the entry of the measurement code for its callers.
// The statements of a netlist are measured on every run of a data set into
// one MeasReport, which then gives the .meas section of the .log, the
// measurement database and the records the front ends show.
//
// A stepped operating point is regrouped into sweeps first
// (stepped_op_plot), so that range operations and crossings work across its
// step points. Runs are measured one after another on the caller's thread;
// nothing fails as a whole: syntax errors and failed measurements are data.
#pragma once

#include <atomic>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/meas/eval.hpp"
#include "ostrel_wave/meas/format.hpp"
#include "ostrel_wave/meas/parse.hpp"

namespace ostrel_wave::meas {

using MeasParams = std::vector<std::pair<std::string, double>>;

struct MeasReport {
    std::vector<MeasStatement> statements;
    std::vector<MeasSyntaxError> syntax_errors;
    std::vector<std::vector<MeasResult>> runs;  // one list per run, statement order
    std::vector<MeasParams> step_params;        // one list per run
    MeasOptions options;
    AnalysisKind analysis = AnalysisKind::Transient;

    // The .meas section of the .log.
    std::string log_text() const;
    // Writes the SQLite measurement database at path (replaced whole; the
    // previous file stays untouched when writing fails).
    ostrel::Expected<void, MeasError> write_db(const std::string& path) const;
    // The database under the temporary name only, unsynced and not renamed.
    ostrel::Expected<ostrel::fs::PublishedFile, MeasError> write_db_unpublished(const std::string& path) const;
};

// `reading` says how trace values are read: exactly, or rounded as a
// single-precision .raw file holds them (every column but the axis).
MeasReport measure_netlist(std::string_view netlist, const Dataset& data, const MeasParams& params,
                           Reading reading = Reading::Exact);
// run_params, when given, holds one list per run of `data` (the circuit's
// parameters at each step point); they take precedence over `params`.
// let_go, when given, reads back the columns streamed runs let go. Once
// `stop` is set, no further statement is measured: the report then lacks
// the rest.
MeasReport measure_statements(std::vector<MeasStatement> statements, std::vector<MeasSyntaxError> syntax_errors,
                              std::uint32_t digits, ComplexFormat complex, const Dataset& data,
                              const MeasParams& params, std::span<const MeasParams> run_params = {},
                              Reading reading = Reading::Exact, const ColumnSource* let_go = nullptr,
                              const std::atomic<bool>* stop = nullptr);
std::vector<MeasResult> evaluate_run_with(std::span<const MeasStatement> statements, const Dataset& data,
                                          std::size_t run_index, const MeasParams& params,
                                          const expr::ExprParser& parser, Reading reading = Reading::Exact,
                                          const ColumnSource* let_go = nullptr,
                                          const std::atomic<bool>* stop = nullptr);
// One run of measure_statements' report: run run_index of data, measured
// with params and its own list of run_params.
std::vector<MeasResult> measure_run(std::span<const MeasStatement> statements, const Dataset& data,
                                    std::size_t run_index, const MeasParams& params,
                                    std::span<const MeasParams> run_params, const expr::ExprParser& parser,
                                    Reading reading = Reading::Exact, const ColumnSource* let_go = nullptr,
                                    const std::atomic<bool>* stop = nullptr);
// A stepped operating point regrouped into sweeps, or none when the data set
// is measured as it is.
std::optional<Dataset> stepped_op_plot(const Dataset& data);

}  // namespace ostrel_wave::meas
