// What front ends show of a MeasReport: one flat MeasValue per statement and
// step (with its JSON form), and the texts of the run diagnostics about
// measurements: the one missing-trace error and the failure warnings. The
// session wraps the latter in its diagnostics, at the statements' places.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_support/expected.hpp"
#include "ostrel_wave/meas/report.hpp"

namespace ostrel_wave::meas {

struct MeasValue {
    std::string name;
    std::uint64_t step = 0;                 // 0-based run index
    std::map<std::string, double> params;   // step parameters of a stepped report
    bool ok = false;
    std::optional<double> value;            // a real result
    std::optional<double> re;               // a complex result ...
    std::optional<double> im;
    std::optional<double> mag;
    std::optional<double> mag_db;           // only when finite
    std::optional<double> phase_deg;
    std::optional<std::string> text;        // ... as the log writes it
    std::optional<double> at;
    std::optional<double> from;
    std::optional<double> to;
    std::optional<std::string> error;

    bool operator==(const MeasValue&) const = default;
};

std::vector<MeasValue> meas_values(const MeasReport& report);

// Keys in field order; absent optionals and empty params left out;
// non-finite numbers as null.
nlohmann::ordered_json to_json(const MeasValue& v);
// From an object (name, step, ok required) or an array of all 15 fields.
ostrel::Expected<MeasValue, MeasError> meas_value_from_json(const nlohmann::json& j);

// The first statement (in statement order, then run order) that failed with
// an unknown trace.
struct MissingTrace {
    std::size_t statement = 0;  // index into report.statements
    std::string trace;          // e.g. "V(out)"
    std::string message;        // "Voltage not found." or "Current not found."
};
std::optional<MissingTrace> missing_trace(const MeasReport& report);

// Where the trace text stands in a source line (ASCII case ignored): the
// 1-based first column and the column just after it, in characters.
std::optional<std::pair<std::size_t, std::size_t>> trace_columns(std::string_view source_line,
                                                                 std::string_view trace);

// One warning text per statement that failed in some run, in statement
// order: "measurement \"x\" failed: ..." or "... failed in 2 of 5 steps
// (0, 3): ...".
struct FailureWarning {
    std::size_t statement = 0;
    std::string message;
};
std::vector<FailureWarning> failure_warnings(const MeasReport& report);
// Likewise for the statements whose window reached past the data in some
// run: "measurement \"x\" was measured on part of its window: the window
// 10ms..40ms reaches past the data (0..20ms); measured over 10ms..20ms".
std::vector<FailureWarning> window_notes(const MeasReport& report);

}  // namespace ostrel_wave::meas
