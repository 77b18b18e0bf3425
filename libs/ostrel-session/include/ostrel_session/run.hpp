// The records of one simulation run: what a caller asks (RunOptions), how it
// steers and watches the run (RunControl), what the run reports (RunSummary)
// and hands back (RunOutput), and where every output file goes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_support/json_map.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/meas/report.hpp"
#include "ostrel_wave/meas/values.hpp"

namespace ostrel_session {

namespace fs = std::filesystem;

enum class FileKind : std::uint8_t { Schematic, Netlist, Results, Symbol };

// The kind of a design or result file by its extension; absent for names of
// no known kind and for paths without a plain last name.
std::optional<FileKind> file_kind_of(const fs::path& path);
std::string_view file_kind_tag(FileKind k);
// The extensions (lower case, without the dot) that name files of a kind.
std::vector<std::string_view> extensions_of(FileKind k);

enum class RunStatus : std::uint8_t { Ok, Invalid, Failed, Unsupported, Cancelled };

std::string_view run_status_tag(RunStatus s);    // "ok"
std::string_view run_status_debug(RunStatus s);  // "Ok"
ostrel::Expected<RunStatus, ostrel::json_map::JsonError> run_status_from_json(
    const nlohmann::ordered_json& j);

struct Timing {
    double netlist_ms = 0;
    double elaborate_ms = 0;
    double simulate_ms = 0;
    double meas_ms = 0;
    double write_ms = 0;
    double total_ms = 0;
};

struct OutputFiles {
    std::optional<fs::path> net;
    std::optional<fs::path> raw;
    std::optional<fs::path> op_raw;
    std::optional<fs::path> log;
    std::optional<fs::path> db;
    std::optional<fs::path> store;
    std::vector<fs::path> extra;
};

struct RunSummary {
    fs::path input;
    RunStatus status = RunStatus::Ok;
    std::optional<std::string> error;
    std::optional<std::string> analysis;
    std::uint64_t steps = 0;
    std::uint64_t points = 0;
    std::uint64_t variables = 0;
    std::string precision = "single";
    Timing timing;
    std::vector<ostrel_wave::meas::MeasValue> measurements;
    std::vector<diag::Diagnostic> diagnostics;
    OutputFiles files;
    std::vector<std::string> analyses;
    std::optional<std::string> selected_analysis;
    std::optional<double> stopped_at;
};

struct SaveDefaults {
    bool device_currents = true;
    bool subckt_voltages = false;
    bool subckt_currents = false;
    bool operator==(const SaveDefaults&) const = default;
};

ostrel::Expected<SaveDefaults, ostrel::json_map::JsonError> save_defaults_from_json(
    const nlohmann::ordered_json& j);

struct RunOptions {
    std::optional<double> timeout;  // seconds
    std::vector<std::string> default_lines;
    std::optional<fs::path> out_dir;
    std::optional<std::string> analysis;
    bool ascii = false;
    bool write = true;
    bool store = true;
    // A run that writes its results streams its points to the disk as they
    // come (through a scratch store where `store` is off) and lets them go;
    // off, it keeps its data set whole in memory and writes it at the end.
    bool stream = true;
    // The results handed back in RunOutput (dataset, dataset_file). A caller
    // that reads only the files and the summary turns it off: a run that let
    // its points go then does not open its .raw again to hand it over.
    bool hand_back = true;
    std::optional<SaveDefaults> save_defaults;
    bool serial_steps = false;  // .step points one after another, not in parallel
    // When another run holds the same output base: wait for it, or fail at
    // once with "... is already being simulated".
    bool wait_for_lock = false;
    // A schematic design as the caller already holds it: netlisted as it is,
    // neither read from its file nor written out and parsed again. Text
    // given beside it wins.
    std::shared_ptr<const ostrel_schematic::Schematic> sheet;
};

struct ProgressDetail {
    std::optional<double> x_end;
    double fraction = 0;
    double x = 0;
    std::uint64_t step = 1;
    std::uint64_t steps = 1;
};

struct RunControl {
    std::shared_ptr<std::function<void(double fraction, double x)>> progress;
    std::shared_ptr<std::function<void(const ProgressDetail&)>> detail;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> pause;
    // Told the name of each stage of the run as it begins ("elaborating the
    // design", "simulating", "measuring", "writing the results"), on the
    // run's thread: a caller may stop the run there.
    std::shared_ptr<std::function<void(const char* stage)>> on_stage;
};

namespace results {
class ResultData;
}

struct RunOutput {
    RunSummary summary;
    std::string log;
    std::optional<std::string> netlist;
    // The results in memory; a stepped run that let its steps go as they
    // were written hands over its .raw instead, opened to be read as asked.
    std::optional<ostrel_wave::Dataset> dataset;
    std::shared_ptr<const results::ResultData> dataset_file;
    std::optional<ostrel_wave::Dataset> op;
    std::optional<ostrel_wave::meas::MeasReport> meas;
};

// Milliseconds between two instants of a monotonic clock, 0 when the end
// lies before the start.
template <class Clock>
double elapsed_ms(typename Clock::time_point start, typename Clock::time_point end) {
    if (end < start) return 0.0;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

fs::path output_base(const fs::path& input, const std::optional<fs::path>& out_dir);
fs::path with_ext(const fs::path& base, std::string_view ext);
fs::path netlist_path_for(const fs::path& input, const std::optional<fs::path>& out_dir);
fs::path store_path_for(const fs::path& input, const std::optional<fs::path>& out_dir);

// JSON forms. Paths must be valid UTF-8: otherwise "path contains invalid
// UTF-8 characters".
using JsonResult = ostrel::Expected<nlohmann::ordered_json, ostrel::json_map::JsonError>;
nlohmann::ordered_json to_json(FileKind k);
nlohmann::ordered_json to_json(RunStatus s);
nlohmann::ordered_json to_json(const Timing& t);
JsonResult to_json(const OutputFiles& f);
JsonResult to_json(const RunSummary& s);
nlohmann::ordered_json to_json(const SaveDefaults& d);

}  // namespace ostrel_session
