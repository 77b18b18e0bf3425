// The run log, laid out line for line like the log of the LTspice simulator
// so that tools that read those logs can read ours.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_wave/meas/report.hpp"

namespace ostrel_session::pipeline {

struct LogInput {
    fs::path input;
    FileKind kind = FileKind::Netlist;
    // The netlist text, read while the log is made: the caller holds it,
    // as a large design's text is not worth a second copy.
    std::string_view netlist;
    std::string start_time;
    ostrel_netlist::circuit::StepPlan circuits;
    // The step values of the points after those in `circuits`, which a run
    // of many steps lets go before it writes its results.
    std::vector<std::vector<std::pair<std::string, double>>> later_steps;
    std::vector<fs::path> files_loaded;
    std::vector<diag::Diagnostic> diagnostics;
    std::string four;
    std::string fra;
    std::vector<std::pair<std::string, std::string>> messages;
    std::optional<std::string> error;
    std::optional<ostrel_wave::meas::MeasReport> meas;
    double elapsed = 0;
};

std::string log_text(const LogInput& in);
std::string step_line(const std::vector<std::pair<std::string, double>>& params);
std::string options_echo(std::string_view netlist);
// Writes <base>.log when asked; the reason when it cannot be written.
std::optional<std::string> write_log(const fs::path& base, bool write, const std::string& text, OutputFiles& files);

}  // namespace ostrel_session::pipeline
