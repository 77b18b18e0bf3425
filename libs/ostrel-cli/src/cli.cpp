/*
 * Declares the whole command line with CLI11 and turns argv into a filled Cli, or into an exit
 * code when there is nothing left to run. Small helpers register options with shared rules on
 * repeats, empty paths, encoding and numbers, and they write through references into argument
 * structs local to parse. After a successful parse the struct of the chosen subcommand is copied
 * into cli.command. When parsing fails, usage_message walks argv a second time to name the word at
 * fault, and the message is printed as text or, under --json, as an object.
 */
#include "cli.hpp"

#include <cmath>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app.hpp"
#include "ostrel_support/debug_quote.hpp"
#include "ostrel_support/nearest.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_units/units.hpp"
#include "ostrel_support/version.hpp"

namespace ostrel_cli {

namespace {

// These codes are a contract with scripts: they must agree with the codes set by Fail and
// status_code, and with the 2 that parse returns.
const char* kFooter =
    "Exit codes: 0 ok, 1 circuit/simulation/check failure, 2 usage error, 3 unsupported feature, 4 file "
    "not found or unreadable, 5 cancelled or timed out.";

// A CLI11 check returns an empty string to accept a value and an error text to refuse it. All the
// validators here follow that convention.
std::string utf8_check(const std::string& s) {
    return ostrel::encoding::is_valid_utf8(s) ? std::string() : std::string("invalid UTF-8");
}

std::string path_check(const std::string& s) { return s.empty() ? std::string("empty path") : std::string(); }

// Options that may be given once: a second occurrence is refused.
template <class T>
CLI::Option* once(CLI::App* app, const std::string& name, T& target, const std::string& help = "") {
    auto* o = app->add_option(name, target, help);
    // The policy stays on the returned option, so callers can chain type_name, needs or
    // capture_default_str without restating it.
    o->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return o;
}

CLI::Option* flag(CLI::App* app, const std::string& name, bool& target, const std::string& help = "") {
    auto* o = app->add_flag(name, target, help);
    // Under Throw, \"--json --json\" is a usage error instead of counting as one true value.
    o->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return o;
}

// A path option stored through text, so an empty value is refused.
CLI::Option* path_opt(CLI::App* app, const std::string& name, std::optional<fs::path>& target,
                      const std::string& help = "") {
    // The lambda keeps a reference to target, so target must outlive app.parse. It runs only when
    // the option was given, which leaves the optional empty otherwise.
    auto* o = app->add_option_function<std::string>(
        name, [&target](const std::string& s) { target = fs::path(s); }, help);
    o->check(path_check)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return o;
}

CLI::Option* path_pos(CLI::App* app, const std::string& name, fs::path& target, const std::string& help = "") {
    auto* o = app->add_option_function<std::string>(
        name, [&target](const std::string& s) { target = fs::path(s); }, help);
    // A missing positional is a usage error, so a handler can count on the path being there and
    // not empty.
    o->check(path_check)->required();
    return o;
}

using NumberReader = std::variant<double, std::string> (*)(const std::string&);

// The reader is used twice, once to check the text and once to store it. Its string alternative
// becomes the usage error; its double is the value. Passing another reader changes both steps
// together, so they can't disagree.
CLI::Option* number_opt(CLI::App* app, const std::string& name, std::optional<double>& target,
                        const std::string& help = "", NumberReader read = spice_num) {
    auto* o = app->add_option_function<std::string>(
        name,
        [&target, read](const std::string& s) {
            auto v = read(s);
            // std::get cannot fail here, because the check below has already run the same reader
            // on the same text and refused it if it gave an error.
            target = std::get<double>(v);
        },
        help);
    o->check([read](const std::string& s) {
         auto v = read(s);
         return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
     })
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return o;
}

// Works as number_opt does: dialect_arg first validates the text, then is called again to store
// the result, so the std::get in the callback finds a Dialect.
CLI::Option* dialect_opt(CLI::App* app, std::optional<Dialect>& target, const std::string& help) {
    auto* o = app->add_option_function<std::string>(
        "--dialect", [&target](const std::string& s) { target = std::get<Dialect>(dialect_arg(s)); }, help);
    o->type_name("DIALECT")
        ->check([](const std::string& s) {
            auto v = dialect_arg(s);
            return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
        })
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return o;
}

CLI::Option* text_opt(CLI::App* app, const std::string& name, std::optional<std::string>& target,
                      const std::string& help = "") {
    auto* o = app->add_option(name, target, help);
    // The encoding is checked at the door, so a bad byte is reported as a usage error instead of
    // turning up later in a directive or title.
    o->check(utf8_check)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return o;
}

CLI::Option* paths_opt(CLI::App* app, const std::string& name, std::vector<fs::path>& target,
                       const std::string& help) {
    auto* o = app->add_option_function<std::vector<std::string>>(
        name,
        [&target](const std::vector<std::string>& v) {
            for (const auto& s : v) target.emplace_back(s);
        },
        help);
    // take_all keeps every occurrence in order, while allow_extra_args(false) limits each one to a
    // single value. \"--sym-path a --sym-path b run x\" gives a and b; without the limit the list
    // could go on to swallow words that belong to the command.
    o->check(path_check)->take_all()->allow_extra_args(false);
    return o;
}

}  // namespace

// Returns the dialect, or the text of the error. The encoding is tested before anything else
// because the unknown-dialect message quotes the text back.
std::variant<Dialect, std::string> dialect_arg(const std::string& text) {
    if (!ostrel::encoding::is_valid_utf8(text)) return std::string("invalid UTF-8");
    if (auto d = ostrel_netlist::kicad::parse_dialect(text)) return *d;
    return "unknown dialect " + ostrel::debug_quote(text) + " (" +
           std::string(ostrel_netlist::kicad::DIALECT_NAMES) + ")";
}

std::variant<double, std::string> spice_num(const std::string& text) {
    if (!ostrel::encoding::is_valid_utf8(text)) return std::string("invalid UTF-8");
    // Only the parser sees the trimmed text; the error message quotes what the user typed, spaces
    // included.
    auto v = ostrel_units::parse_number_with(ostrel_units::unicode::trim(text), false);
    if (!v) return "invalid number " + ostrel::debug_quote(text) + ": " + v.error().message();
    return *v;
}

std::variant<double, std::string> positive_seconds(const std::string& text) {
    if (!ostrel::encoding::is_valid_utf8(text)) return std::string("invalid UTF-8");
    // Strict: "5s" or "0x10" are not read as 5 and 0.
    auto v = ostrel_units::parse_number_with(ostrel_units::unicode::trim(text), true);
    // Written as !(*v > 0) so that NaN is refused too, since every comparison with it is false. 0
    // and -1 fail the same test, and infinity is caught by isfinite.
    if (!v || !(*v > 0) || !std::isfinite(*v))
        return "expected a positive number of seconds, got " + ostrel::debug_quote(text);
    return *v;
}

namespace {

// "; did you mean --timeout?" for a word a slip away from one of names.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& names) {
    auto near = ostrel::nearest::names(word, names, 3, false);
    // Empty when no name is near, so callers append the result without testing it.
    return near.empty() ? std::string() : "; did you mean " + ostrel::nearest::alternatives(near) + "?";
}

// A usage error in words: the unknown subcommand or option named, with
// what it most likely meant; otherwise the parser's own message.
std::string usage_message(CLI::App& app, int argc, const char* const* argv, const CLI::ParseError& e) {
    // Tracks the command whose options and subcommands apply to the next word. It starts at the
    // root and moves down each time a subcommand is recognised, as in \"lib search\".
    CLI::App* at = &app;
    // Looks in the current command and then in the root, because global options may also follow a
    // subcommand. The dashes are added back since CLI11 stores names without them.
    auto option_of = [&](const std::string& name) -> const CLI::Option* {
        for (CLI::App* a : {at, &app})
            for (const CLI::Option* o : a->get_options()) {
                for (const auto& l : o->get_lnames())
                    if (name == "--" + l) return o;
                for (const auto& s : o->get_snames())
                    if (name == "-" + s) return o;
            }
        return nullptr;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Words after \"--\" are positionals, so no option or subcommand can be misnamed there and
        // the parser's own message is used.
        if (word == "--") break;
        if (word.size() > 1 && word[0] == '-') {
            // Cuts \"--at=5\" down to \"--at\". Without an equals sign find gives npos and substr
            // keeps the whole word.
            const std::string name = word.substr(0, word.find('='));
            if (const CLI::Option* o = option_of(name)) {
                // Steps over the option's value so that it is not taken for a subcommand or an
                // option. In \"--timeout 5\" name and word have equal length and the 5 is skipped;
                // \"--timeout=5\" carries its value, so the next word is still examined. Flags
                // expect no items and skip nothing.
                if (o->get_items_expected_max() > 0 && name.size() == word.size()) ++i;
                continue;
            }
            // A negative number is a value, not an option.
            if (std::isdigit(static_cast<unsigned char>(name[1])) || name[1] == '.') continue;
            // Candidates come from the same two commands option_of searches, so a suggestion is an
            // option accepted at this place. Only long names are offered.
            std::vector<std::string> known;
            for (CLI::App* a : {at, &app})
                for (const CLI::Option* o : a->get_options())
                    for (const auto& l : o->get_lnames()) known.push_back("--" + l);
            return "unknown option " + name + did_you_mean(name, known);
        }
        // The filter that accepts everything makes CLI11 list all the defined subcommands. Called
        // without one, it would list only those already parsed.
        auto subs = at->get_subcommands([](CLI::App*) { return true; });
        // A command with no subcommands takes plain words as positionals, so a file name or a
        // signal is not reported as unknown.
        if (subs.empty()) continue;
        CLI::App* found = nullptr;
        std::vector<std::string> names;
        for (CLI::App* s : subs) {
            names.push_back(s->get_name());
            if (s->get_name() == word) found = s;
        }
        // For \"lib serch\" the walk has moved to lib, so the word is compared with search and
        // show, not with the top-level commands.
        if (!found) return "unknown subcommand " + word + did_you_mean(word, names);
        at = found;
    }
    // Reached when each word scanned was recognised, for instance when a required positional is
    // missing or a check refused a value. The parser's message describes those faults.
    return e.what();
}

}  // namespace

// Returns a Cli to run, or an int when the work is finished: 0 after help or version, 2 after a
// usage error. In the int case the output has been printed, so the caller only has to exit with
// that code.
std::variant<Cli, int> parse(int argc, const char* const* argv) {
    Cli cli;
    CLI::App app("Velmora: a circuit simulator and schematic toolchain", "ostrel");
    // The footer, like the fallthrough setting, is inherited by subcommands when they are created,
    // so both must be set before the first add_subcommand.
    app.footer(kFooter);
    app.set_version_flag("-V,--version", std::string("ostrel ") + ostrel::VERSION);
    app.require_subcommand(1);
    // Lets a subcommand hand an option it does not know to its parent, so \"run x --json\" works
    // as well as \"--json run x\".
    app.fallthrough();
    flag(&app, "--json", cli.json, "Machine-readable JSON output");
    path_opt(&app, "--ltspice-lib", cli.ltspice_lib,
             "LTspice library root (the folder holding sym/, cmp/, sub/). Default: $OSTREL_LTSPICE_LIB or an "
             "installed LTspice")
        ->type_name("DIR");
    flag(&app, "--no-ltspice-lib", cli.no_ltspice_lib, "Do not use an LTspice library, only velmora's own symbols");
    paths_opt(&app, "--sym-path", cli.sym_paths, "Extra symbol search folder (repeatable)")->type_name("DIR");
    paths_opt(&app, "--include-path", cli.include_paths, "Extra .include/.lib search folder (repeatable)")
        ->type_name("DIR");

    // This struct and those below are locals that options fill by reference, so they must stay
    // alive until the parse is over. All of them exist on every call, but only the chosen one is
    // copied into cli.
    RunArgs run;
    auto* s_run = app.add_subcommand("run", "Simulate a schematic or netlist; writes .raw/.log/.op.raw/.db next to it");
    path_pos(s_run, "file", run.file)->type_name("FILE");
    dialect_opt(s_run, run.dialect,
                "Netlist dialect: auto (KiCad exports are detected), ltspice (or spice), ngspice (or kicad, "
                "kicad-ngspice: KiCad exports and plain ngspice decks)");
    flag(s_run, "--ascii", run.ascii, "Write the .raw file in ASCII");
    path_opt(s_run, "--out", run.out, "Output directory (default: next to the input)")->type_name("OUT");
    // Uses the strict reader in place of the default spice_num, so trailing text, zero and
    // negative values are refused and a run can't be given a limit that has already passed.
    number_opt(s_run, "--timeout", run.timeout, "Cancel after this many seconds", positive_seconds)
        ->type_name("TIMEOUT");
    flag(s_run, "--no-store", run.no_store, "Do not write the native results store (.osw)");
    flag(s_run, "--progress", run.progress, "Show progress on stderr");
    flag(s_run, "--wait", run.wait,
         "When another run of the same design is writing its results, wait for it to finish. Without it the run "
         "fails at once with \"... is already being simulated\", so a script never hangs");
    text_opt(s_run, "--analysis", run.analysis,
             "Which analysis to run when the netlist has several: a directive (\".ac dec 10 1 1meg\") or a kind "
             "(\".ac\")")
        ->type_name("DIRECTIVE");
    // Each --default takes one line and may be repeated. As in paths_opt, the limit to one value
    // keeps a FILE that comes after it from being read as a second directive.
    s_run->add_option("--default", run.defaults,
                      "A default directive (e.g. \".options method=gear\"), repeatable. The netlist's own options "
                      "and .save win over these")
        ->type_name("LINE")
        ->check(utf8_check)
        ->take_all()
        ->allow_extra_args(false);

    CheckArgs check;
    auto* s_check = app.add_subcommand("check", "Parse and elaborate without simulating; print diagnostics");
    path_pos(s_check, "file", check.file)->type_name("FILE");
    dialect_opt(s_check, check.dialect,
                "Netlist dialect: auto (KiCad exports are detected by their `.title KiCad schematic` line), "
                "ltspice (or spice), ngspice (or kicad, kicad-ngspice: KiCad exports and plain ngspice decks)");

    NetlistArgs netlist;
    auto* s_net = app.add_subcommand("netlist", "Print the SPICE netlist of a schematic (LTspice dialect)");
    path_pos(s_net, "file", netlist.file)->type_name("FILE");
    path_opt(s_net, "--output", netlist.output, "Write to a file instead of stdout")->type_name("OUTPUT");

    MeasArgs meas;
    auto* s_meas = app.add_subcommand("meas", "Evaluate .meas statements against existing results");
    path_pos(s_meas, "results", meas.results, "A .raw/.osw file, or a design whose results to use")
        ->type_name("RESULTS");
    path_opt(s_meas, "-s,--script", meas.script, "File with .meas statements (one per line)")->type_name("SCRIPT");
    s_meas->add_option("-e,--expr", meas.exprs, "A .meas statement (repeatable), e.g. \"tran vmax MAX V(out)\"")
        ->type_name("EXPRS")
        ->check(utf8_check)
        ->take_all()
        ->allow_extra_args(false);

    QueryArgs query;
    auto* s_query = app.add_subcommand("query", "Inspect results: signal list, values at a point, statistics, CSV");
    path_pos(s_query, "results", query.results, "A .raw/.osw file, or a design whose results to use")
        ->type_name("RESULTS");
    // Registered after results, and that order matters: in \"query out.raw V(out) I(R1)\" the
    // first plain word fills results and the rest become signals.
    s_query->add_option("signals", query.signals, "Signals (`V(out)`, `I(R1)`; a bare node name means its voltage)")
        ->type_name("SIGNALS")
        ->check(utf8_check);
    number_opt(s_query, "--at", query.at, "Value at this x (time, frequency, sweep value)")->type_name("AT");
    flag(s_query, "--stats", query.stats, "Summary statistics");
    flag(s_query, "--csv", query.csv, "CSV of the signals");
    flag(s_query, "--op", query.op, "Operating point values");
    // Steps are gathered one per occurrence: \"--step 0 --step 2\" selects two steps, and a signal
    // name written after the number remains a positional.
    s_query->add_option("--step", query.step, "0-based step indices (default: all)")
        ->type_name("STEP")
        ->take_all()
        ->allow_extra_args(false);
    number_opt(s_query, "--from", query.from)->type_name("FROM");
    number_opt(s_query, "--to", query.to)->type_name("TO");
    once(s_query, "--max-points", query.max_points, "Decimate to at most this many points per step (JSON reads)")
        ->type_name("MAX_POINTS");
    flag(s_query, "--polar", query.polar, "Complex data as dB/degrees");
    flag(s_query, "--digital", query.digital,
         "Digital change lists (`.digital` logic) of the signals given, or of all; read from the native `.osw` "
         "results");

    ConvertArgs convert;
    auto* s_conv = app.add_subcommand("convert", "Convert results: .raw (binary/ASCII), .csv, .sqlite/.db, .osw, .json");
    // Input must be registered before output, since positionals are filled in the order they are
    // added.
    path_pos(s_conv, "input", convert.input)->type_name("INPUT");
    path_pos(s_conv, "output", convert.output)->type_name("OUTPUT");
    flag(s_conv, "--ascii", convert.ascii, "ASCII .raw output");
    // Every word after -s up to the next option is a signal, as the help's
    // "SIGNALS ..." promises.
    s_conv->add_option("-s,--signals", convert.signals, "Signals to keep (default: all)")
        ->type_name("SIGNALS")
        ->check(utf8_check)
        ->take_all()
        ->allow_extra_args(true)
        ->delimiter('\0');

    PlotArgs plot;
    auto* s_plot = app.add_subcommand("plot", "Render signals to a PNG plot");
    path_pos(s_plot, "results", plot.results)->type_name("RESULTS");
    s_plot->add_option("signals", plot.signals)->type_name("SIGNALS")->check(utf8_check);
    // path_opt needs an optional to write to, while plot.output is a plain path. The value waits
    // here and is moved across after the parse.
    std::optional<fs::path> plot_out;
    path_opt(s_plot, "--output", plot_out)->type_name("OUTPUT")->required();
    // capture_default_str reads the value width holds at this moment and shows it in the help, so
    // the default is stated once, in PlotArgs.
    once(s_plot, "--width", plot.width)->type_name("WIDTH")->capture_default_str();
    once(s_plot, "--height", plot.height)->type_name("HEIGHT")->capture_default_str();
    text_opt(s_plot, "--title", plot.title)->type_name("TITLE");
    s_plot->add_option("--step", plot.step)->type_name("STEP")->take_all()->allow_extra_args(false);
    number_opt(s_plot, "--from", plot.from)->type_name("FROM");
    number_opt(s_plot, "--to", plot.to)->type_name("TO");

    FmtArgs fmt;
    auto* s_fmt = app.add_subcommand("fmt", "Normalize a schematic/symbol to LTspice's canonical form");
    path_pos(s_fmt, "file", fmt.file)->type_name("FILE");
    flag(s_fmt, "--write", fmt.write, "Rewrite the file in place");
    flag(s_fmt, "--check", fmt.check, "Exit 1 if the file is not already canonical");

    // One struct for each nested command. Both are filled independently, and which one counts is
    // decided after the parse.
    LibSearch search;
    LibShow show;
    auto* s_lib = app.add_subcommand("lib", "Symbol library");
    // Makes a bare \"lib\" a parse error, which the ParseError handler below answers with this
    // command's help.
    s_lib->require_subcommand(1);
    auto* s_search = s_lib->add_subcommand("search", "Search symbols by name or description");
    s_search->add_option("query", search.query)->type_name("QUERY")->required()->check(utf8_check);
    once(s_search, "--limit", search.limit)->type_name("LIMIT")->capture_default_str();
    auto* s_show = s_lib->add_subcommand("show", "Show a symbol's attributes and pins");
    s_show->add_option("name", show.name)->type_name("NAME")->required()->check(utf8_check);

    McpArgs mcp;
    auto* s_mcp = app.add_subcommand(
        "mcp",
        "MCP server over stdio. Works on the running Velmora app's documents when the app is open, else on a "
        "private headless session");
    // The option pointers are kept because the rules between options, needs and excludes, are set
    // on them further down.
    auto* o_headless =
        flag(s_mcp, "--headless", mcp.headless, "Always run a private, headless session, even when the app is running");
    auto* o_attach = path_opt(s_mcp, "--attach", mcp.attach,
                              "Attach to this socket (the app's, or a `ostrel serve` daemon's) instead of "
                              "discovering the app")
                         ->type_name("SOCKET");
    // needs(o_attach) refuses --token unless --attach is given too.
    text_opt(s_mcp, "--token", mcp.token,
             "Token for --attach (default: the app's discovery file, or $OSTREL_TOKEN; `ostrel serve` needs none)")
        ->type_name("TOKEN")
        ->needs(o_attach);
    // CLI11 applies an exclusion in both directions, so the pair is refused whichever option comes
    // first.
    o_headless->excludes(o_attach);
    paths_opt(s_mcp, "--open", mcp.open, "Open these designs at startup")->type_name("OPEN");

    KicadImport kimport;
    auto* s_kicad = app.add_subcommand("kicad", "KiCad / Brisel hand-off: import bundles, list formats");
    s_kicad->require_subcommand(1);
    // Takes no arguments of its own, so no struct is declared for it; a default KicadFormats
    // stands for it when the command is chosen.
    auto* s_formats = s_kicad->add_subcommand("formats", "The hand-off formats this build reads and writes");
    auto* s_import = s_kicad->add_subcommand(
        "import", "Build dut.sub, testbench.cir and a link file from a hand-off bundle (ostrel.kicad-handoff/1)");
    path_pos(s_import, "bundle", kimport.bundle, "The bundle (handoff.json)")->type_name("BUNDLE");
    path_opt(s_import, "--out", kimport.out, "Output folder (default: the bundle's)")->type_name("OUT");
    flag(s_import, "--no-standins", kimport.no_standins,
         "Do not use generic stand-ins for unmodeled parts (leave them open)");
    flag(s_import, "--refresh-testbench", kimport.refresh_testbench, "Rewrite testbench.cir even if it exists");

    ServeArgs serve;
    auto* s_serve = app.add_subcommand("serve", "JSON-RPC daemon exposing the session (for the app and agents)");
    path_opt(s_serve, "--socket", serve.socket, "Unix socket path")->type_name("PATH");
    text_opt(s_serve, "--tcp", serve.tcp, "TCP address, e.g. 127.0.0.1:7777")->type_name("ADDR");
    // Unlike the --token of mcp, this one depends on no other option and is accepted with or
    // without --tcp.
    text_opt(s_serve, "--token", serve.token,
             "Token clients must present with session.auth (on TCP one is made and written to a private file "
             "when none is given)")
        ->type_name("TOKEN");

    // Nothing at all, or a command that needs a subcommand given none: the
    // help of that command, as an error.
    if (argc <= 1) {
        // Help goes to stderr here because nothing was asked for and the call fails. A requested
        // --help takes the CallForHelp path and returns 0.
        std::cerr << app.help();
        return 2;
    }
    // Only the top-level command has a version option: global options fall
    // through from subcommands, so a version flag after the subcommand is
    // refused here.
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // These global options take their value from the next word, which must not be mistaken for
        // the subcommand. In \"--sym-path lib run --version\" lib is skipped and run is found. The
        // form with an equals sign is one word and is passed over by the dash test below.
        if (word == "--ltspice-lib" || word == "--sym-path" || word == "--include-path") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-') continue;
        // The first plain word is the subcommand, so a version flag placed before it is left for
        // CLI11 to handle, and one anywhere after it ends the call with 2.
        for (int j = i + 1; j < argc; ++j) {
            std::string later = argv[j];
            if (later == "--version" || later == "-V") {
                std::cerr << "The following argument was not expected: " << later << "\n"
                          << "Run with --help for more information.\n";
                return 2;
            }
        }
        // Only the first plain word starts a scan; later ones were covered by the inner loop.
        break;
    }
    // The help and version signals derive from ParseError in CLI11, so their handlers must stay
    // above the general one. Below it, a plain --help would be reported as a usage error and
    // return 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Prints the help of the subcommand that was being parsed, so \"run --help\" shows the
        // options of run.
        app.exit(e);
        return 0;
    } catch (const CLI::CallForAllHelp& e) {
        app.exit(e);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        app.exit(e);
        return 0;
    } catch (const CLI::ParseError& e) {
        // A bare `lib` or `kicad` shows its own help.
        if (argc == 2 && (std::string(argv[1]) == "lib" || std::string(argv[1]) == "kicad")) {
            std::cerr << (std::string(argv[1]) == "lib" ? s_lib : s_kicad)->help();
            return 2;
        }
        // A usage error is a failure as any other: under --json the same
        // object every failure gives.
        const std::string message = usage_message(app, argc, argv, e);
        // As CLI11 read the words up to the fault: "--json" after an
        // option that takes a value is that value (--title --json).
        if (app.get_option("--json")->count() > 0) {
            // Under --json the error goes to stdout through print_json and stderr stays quiet, so
            // a script reads failures where it reads results.
            nlohmann::ordered_json j;
            j["error"] = message;
            j["exit_code"] = 2;
            print_json(j);
        } else {
            std::cerr << message << "\nRun with --help for more information.\n";
        }
        return 2;
    }

    // --output is required for plot, so the empty fallback is only reached when another command
    // was chosen, and then plot is not used.
    plot.output = plot_out.value_or(fs::path());
    // require_subcommand(1) lets exactly one top-level command through, so the order of the tests
    // does not matter. For lib and kicad the nested choice is wrapped in the outer struct and its
    // cmd taken out again, because both sides of a conditional expression need a common type.
    if (s_run->parsed()) cli.command = run;
    else if (s_check->parsed()) cli.command = check;
    else if (s_net->parsed()) cli.command = netlist;
    else if (s_meas->parsed()) cli.command = meas;
    else if (s_query->parsed()) cli.command = query;
    else if (s_conv->parsed()) cli.command = convert;
    else if (s_plot->parsed()) cli.command = plot;
    else if (s_fmt->parsed()) cli.command = fmt;
    else if (s_lib->parsed()) cli.command = LibArgs{s_search->parsed() ? LibArgs{search}.cmd : LibArgs{show}.cmd};
    else if (s_mcp->parsed()) cli.command = mcp;
    else if (s_kicad->parsed())
        cli.command = KicadArgs{s_formats->parsed() ? KicadArgs{KicadFormats{}}.cmd : KicadArgs{kimport}.cmd};
    else if (s_serve->parsed()) cli.command = serve;
    // The global options are already in cli, written there during the parse, so command was the
    // only member left to set.
    return cli;
}

}  // namespace ostrel_cli
