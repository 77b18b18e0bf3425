// The parsed command line of `ostrel`: the global options and one record per
// subcommand, filled by the grammar in cli.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ostrel_netlist/kicad.hpp"

namespace ostrel_cli {

namespace fs = std::filesystem;
using ostrel_netlist::kicad::Dialect;

struct RunArgs {
    fs::path file;
    std::optional<Dialect> dialect;
    bool ascii = false;
    std::optional<fs::path> out;
    std::optional<double> timeout;
    bool no_store = false;
    bool progress = false;
    bool wait = false;
    std::optional<std::string> analysis;
    std::vector<std::string> defaults;
};
struct CheckArgs {
    fs::path file;
    std::optional<Dialect> dialect;
};
struct NetlistArgs {
    fs::path file;
    std::optional<fs::path> output;
};
struct MeasArgs {
    fs::path results;
    std::optional<fs::path> script;
    std::vector<std::string> exprs;
};
struct QueryArgs {
    fs::path results;
    std::vector<std::string> signals;
    std::optional<double> at;
    bool stats = false;
    bool csv = false;
    bool op = false;
    std::vector<std::size_t> step;
    std::optional<double> from;
    std::optional<double> to;
    std::optional<std::size_t> max_points;
    bool polar = false;
    bool digital = false;
};
struct ConvertArgs {
    fs::path input;
    fs::path output;
    bool ascii = false;
    std::vector<std::string> signals;
};
struct PlotArgs {
    fs::path results;
    std::vector<std::string> signals;
    fs::path output;
    std::uint32_t width = 800;
    std::uint32_t height = 480;
    std::optional<std::string> title;
    std::vector<std::size_t> step;
    std::optional<double> from;
    std::optional<double> to;
};
struct FmtArgs {
    fs::path file;
    bool write = false;
    bool check = false;
};
struct LibSearch {
    std::string query;
    std::size_t limit = 30;
};
struct LibShow {
    std::string name;
};
struct LibArgs {
    std::variant<LibSearch, LibShow> cmd;
};
struct McpArgs {
    bool headless = false;
    std::optional<fs::path> attach;
    std::optional<std::string> token;
    std::vector<fs::path> open;
};
struct KicadFormats {};
struct KicadImport {
    fs::path bundle;
    std::optional<fs::path> out;
    bool no_standins = false;
    bool refresh_testbench = false;
};
struct KicadArgs {
    std::variant<KicadFormats, KicadImport> cmd;
};
struct ServeArgs {
    std::optional<fs::path> socket;
    std::optional<std::string> tcp;
    std::optional<std::string> token;
};

using Cmd = std::variant<RunArgs, CheckArgs, NetlistArgs, MeasArgs, QueryArgs, ConvertArgs, PlotArgs, FmtArgs,
                         LibArgs, McpArgs, KicadArgs, ServeArgs>;

struct Cli {
    bool json = false;
    std::optional<fs::path> ltspice_lib;
    bool no_ltspice_lib = false;
    std::vector<fs::path> sym_paths;
    std::vector<fs::path> include_paths;
    Cmd command;
};

// The parsed command line, or the exit code after the parser printed help,
// the version or its error.
std::variant<Cli, int> parse(int argc, const char* const* argv);

// Value readers of the grammar; the error text is the parser's reason.
std::variant<Dialect, std::string> dialect_arg(const std::string& text);
std::variant<double, std::string> spice_num(const std::string& text);
// A time limit: a positive, finite number with at most a scale suffix.
std::variant<double, std::string> positive_seconds(const std::string& text);

}  // namespace ostrel_cli
