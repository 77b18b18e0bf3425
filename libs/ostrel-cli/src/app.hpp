// The frame around the subcommands: failures, exit codes, the session
// configuration from the global options, and the two printers.
#pragma once

#include <csignal>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_session/error.hpp"
#include "ostrel_session/run.hpp"

namespace ostrel_cli {

// The signals that ask a run (and the agent server) to stop as Ctrl-C does:
// what was computed is kept, marked partial.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Fail {
    std::string message;
    int code = 1;

    static Fail io(const std::error_code& ec) { return {ec.message(), 4}; }
    static Fail io_text(std::string text) { return {std::move(text), 4}; }
    static Fail from(const ostrel_session::SessionError& e);
};

// An exit code, or a failure that main prints once.
using Outcome = std::variant<int, Fail>;

ostrel_session::config::SessionConfig config(const Cli& cli);
Outcome dispatch(const Cli& cli);
// The subcommand's word on the command line ("run", "query", ...).
std::string_view command_name(const Cli& cli);
std::optional<Fail> require_file(const fs::path& path);
int status_code(ostrel_session::RunStatus s);

void print_json(const nlohmann::ordered_json& value);
void print_diags(const std::vector<ostrel_session::diag::Diagnostic>& diags);

// Path as text for output; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& p);
// Fixed-point text with `decimals` digits after the point.
std::string fixed(double x, int decimals);

Outcome cmd_run(const Cli& cli, const RunArgs& a);
Outcome cmd_check(const Cli& cli, const CheckArgs& a);
Outcome cmd_netlist(const Cli& cli, const NetlistArgs& a);
Outcome cmd_fmt(const Cli& cli, const FmtArgs& a);
Outcome cmd_lib(const Cli& cli, const LibArgs& a);
Outcome cmd_query(const Cli& cli, const QueryArgs& a);
Outcome cmd_meas(const Cli& cli, const MeasArgs& a);
Outcome cmd_convert(const Cli& cli, const ConvertArgs& a);
Outcome cmd_plot(const Cli& cli, const PlotArgs& a);
Outcome cmd_kicad(const Cli& cli, const KicadArgs& a);
Outcome cmd_mcp(const Cli& cli, const McpArgs& a);
Outcome cmd_serve(const Cli& cli, const ServeArgs& a);

}  // namespace ostrel_cli
