/*
 * Carries a parsed command line to its handler and turns results into exit codes and text.
 * dispatch picks the handler by the type held in cli.command, and config lays the global options
 * over the discovered session settings. Fail::from and status_code turn session errors and run
 * states into exit codes. JSON is printed to stdout and diagnostics to stderr, so the two streams
 * can be separated.
 */
#include "app.hpp"

#include <array>
#include <cstdio>
#include <iostream>

#include "ostrel_schematic/library/library.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_cli {

Fail Fail::from(const ostrel_session::SessionError& e) {
    using K = ostrel_session::SessionError::Kind;
    // Exit code 4 matches what require_file gives for an unusable input, so a file problem has one
    // code wherever it is noticed.
    bool file = e.kind() == K::NotFound || e.kind() == K::Io || e.kind() == K::Format;
    return {e.message(), file ? 4 : 1};
}

ostrel_session::config::SessionConfig config(const Cli& cli) {
    auto cfg = ostrel_session::config::SessionConfig::discover();
    // The reset comes first so that an explicit path wins when both options are given. With
    // neither, the discovered library stays.
    if (cli.no_ltspice_lib) cfg.ltspice_lib.reset();
    if (cli.ltspice_lib) cfg.ltspice_lib = *cli.ltspice_lib;
    // Both lists replace what discover() returned, even when the command line gave none.
    cfg.sym_paths = cli.sym_paths;
    cfg.include_paths = cli.include_paths;
    return cfg;
}

std::optional<Fail> require_file(const fs::path& path) {
    if (auto problem = ostrel::fs::input_file_problem(path.string())) return Fail{path.string() + ": " + *problem, 4};
    return std::nullopt;
}

int status_code(ostrel_session::RunStatus s) {
    switch (s) {
        case ostrel_session::RunStatus::Ok: return 0;
        case ostrel_session::RunStatus::Invalid:
        case ostrel_session::RunStatus::Failed: return 1;
        case ostrel_session::RunStatus::Unsupported: return 3;
        case ostrel_session::RunStatus::Cancelled: return 5;
    }
    return 1;
}

// Invalid UTF-8 in a string is replaced rather than making dump throw. Arrays keep their order;
// only object keys are sorted.
void print_json(const nlohmann::ordered_json& value) {
    // Every printed object has its keys in ascending order.
    nlohmann::json sorted = nlohmann::json::parse(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::cout << sorted.dump(2) << "\n";
}

void print_diags(const std::vector<ostrel_session::diag::Diagnostic>& diags) {
    for (const auto& d : diags) std::cerr << d.render() << "\n";
}

std::string path_text(const fs::path& p) { return ostrel_schematic::library::path_text(p); }

std::string fixed(double x, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return buf;
}

std::string_view command_name(const Cli& cli) {
    static constexpr std::array<std::string_view, 12> names = {
        "run", "check", "netlist", "meas", "query", "convert", "plot", "fmt", "lib", "mcp", "kicad", "serve"};
    // names is indexed by the variant's index, so its order must follow the alternatives of Cmd.
    // The assertion checks the count alone: swapping two words would still compile.
    static_assert(std::variant_size_v<Cmd> == names.size());
    return names[cli.command.index()];
}

Outcome dispatch(const Cli& cli) {
    return std::visit(
        [&](const auto& a) -> Outcome {
            using T = std::decay_t<decltype(a)>;
            // ServeArgs is what remains for the final else, so a type newly added to Cmd needs its
            // own branch here.
            if constexpr (std::is_same_v<T, RunArgs>) return cmd_run(cli, a);
            else if constexpr (std::is_same_v<T, CheckArgs>) return cmd_check(cli, a);
            else if constexpr (std::is_same_v<T, NetlistArgs>) return cmd_netlist(cli, a);
            else if constexpr (std::is_same_v<T, FmtArgs>) return cmd_fmt(cli, a);
            else if constexpr (std::is_same_v<T, LibArgs>) return cmd_lib(cli, a);
            else if constexpr (std::is_same_v<T, MeasArgs>) return cmd_meas(cli, a);
            else if constexpr (std::is_same_v<T, QueryArgs>) return cmd_query(cli, a);
            else if constexpr (std::is_same_v<T, ConvertArgs>) return cmd_convert(cli, a);
            else if constexpr (std::is_same_v<T, PlotArgs>) return cmd_plot(cli, a);
            else if constexpr (std::is_same_v<T, McpArgs>) return cmd_mcp(cli, a);
            else if constexpr (std::is_same_v<T, KicadArgs>) return cmd_kicad(cli, a);
            else return cmd_serve(cli, a);
        },
        cli.command);
}

}  // namespace ostrel_cli
