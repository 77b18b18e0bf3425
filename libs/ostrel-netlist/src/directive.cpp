/*
 * Turns one dot-command line into a DirectiveResult. StmtParser::directive() reads the command
 * name, reports an unknown one but keeps it as a Directive, and otherwise goes through a chain of
 * comparisons, where the Cursor or a small reader above takes the arguments. The result is either
 * a statement, wrapped by kind(), or a marker such as Ends or LibSectionStart for the caller to
 * act on; Nothing means no statement came out of the line. The known names are the two lists
 * joined in DOT_COMMANDS.
 */
#include <algorithm>
#include <array>

#include "ostrel_expr/lexer.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_units/units.hpp"
#include "text.hpp"

namespace ostrel_netlist::parser {

using diag::DiagCode;
using ostrel_expr::lexer::fold;

namespace {

using R = DirectiveResult;

template <class T>
R kind(T payload) {
    return R{StmtKind{std::move(payload)}};
}

R analysis(AnalysisStmt a) {
    return kind(std::move(a));
}

// The commands read below, each with its own reader.
constexpr std::array<std::string_view, 40> READ_HERE = {
    "ac",      "dc",      "digital", "end",      "endl",    "endmach", "endmachine", "enddigital",
    "ends",    "four",    "fourier", "fra",      "func",    "function", "global",    "ic",
    "inc",     "include", "lib",     "loadbias", "mach",    "machine", "meas",       "measure",
    "model",   "noise",   "nodeset", "op",       "opt",     "option",  "options",    "opts",
    "param",   "params",  "save",    "step",     "subckt",  "temp",    "tf",         "tran",
};

// Commands kept as they stand for the stages after parsing (or for none).
constexpr std::array<std::string_view, 16> PASSED_ON = {
    "net",   "wave",   "text",     "plot",     "rule",     "print",     "width",     "probe",
    "state", "output", "backanno", "savebias", "keepnode", "savestate", "loadstate", "timedomain",
};

// Joins both lists at compile time. Their order does not matter, as the search is linear, but the
// sizes do: the 40 or 16 of a list and the 56 of DOT_COMMANDS must be changed together. A name
// listed without a branch in directive() ends up as a plain Directive.
constexpr std::array<std::string_view, READ_HERE.size() + PASSED_ON.size()> all_commands() {
    std::array<std::string_view, READ_HERE.size() + PASSED_ON.size()> out{};
    std::size_t n = 0;
    for (auto w : READ_HERE) out[n++] = w;
    for (auto w : PASSED_ON) out[n++] = w;
    return out;
}

bool has_blank(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = text::char_at(s, i);
        if (text::is_ws(c.ch)) return true;
        i += c.len;
    }
    return false;
}

std::size_t char_len(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += text::char_at(s, i).len) ++n;
    return n;
}

R options(Cursor& c) {
    StmtKind::Options out;
    for (Arg& a : c.args('.')) {
        if (auto w = a.word()) {
            // A number after a bare option name is its value, so `reltol 0.001` gives one item.
            // Once that item has a value, or when no name came before, a number is stored as a
            // name of its own.
            if (!out.items.empty() && !out.items.back().second && ostrel_units::is_number(*w))
                out.items.back().second = std::move(a);
            else
                out.items.emplace_back(fold(*w), std::nullopt);
        } else if (auto as = a.kind.as<ArgKind::Assign>()) {
            out.items.emplace_back(as->name, std::move(*as->value));
        } else {
            c.error(DiagCode::Syntax, "expected option name", a.span);
        }
    }
    return kind(std::move(out));
}

// Sorts the arguments by form, not by place: `.tran 0 {t} uic` gives the values `0` and `{t}` and
// the flag `uic`. The values keep their order.
R tran(Cursor& c, Span command) {
    AnalysisStmt::Tran t;
    for (Arg& a : c.args('.')) {
        if (auto w = a.word()) {
            if (ostrel_units::is_number(*w))
                t.values.push_back(std::move(a));
            else
                t.flags.push_back(fold(*w));
        } else if (a.kind.is<ArgKind::Braced>()) {
            t.values.push_back(std::move(a));
        } else if (auto as = a.kind.as<ArgKind::Assign>()) {
            t.options.emplace_back(as->name, std::move(*as->value));
        } else {
            c.error(DiagCode::Syntax, "unexpected argument to .tran", a.span);
        }
    }
    // The statement is still returned after this error, with no values.
    if (t.values.empty()) c.error(DiagCode::Syntax, ".tran requires a stop time", command);
    return analysis(AnalysisStmt{std::move(t)});
}

// .tf and .noise: output reference and input source, or the command's
// usage error.
std::optional<std::pair<OutputSpec, std::string>> output_and_source(Cursor& c,
                                                                    const std::vector<Arg>& a,
                                                                    Span command,
                                                                    std::string usage) {
    std::optional<OutputSpec> out;
    if (!a.empty()) out = output_spec(a[0]);
    // The size test comes before a[1] is read. The source must be a plain word; one usage message
    // covers all the ways this can fail.
    if (!out || a.size() < 2 || !a[1].word()) {
        c.error(DiagCode::Syntax, std::move(usage), command);
        return std::nullopt;
    }
    return std::pair{std::move(*out), *a[1].word_folded()};
}

// With a quoted path the word after it is the section, as in `.lib "a.lib" tt`. Without quotes the
// whole rest is the path, blanks and all, so `.lib a.lib tt` names the file `a.lib tt` and no
// section.
R library(Cursor& c, Span command, bool library_flag) {
    c.skip_ws();
    auto next = c.peek();
    if (next == U'"' || next == U'\'') {
        auto [path, span] = c.quoted_path();
        c.skip_ws();
        Name n = c.read_name();
        std::optional<std::string> section;
        if (!n.text.empty()) section = fold(n.text);
        return kind(StmtKind::Lib{std::move(path), std::move(section), span});
    }
    auto [path, span] = c.rest_path();
    if (path.empty()) {
        c.error(DiagCode::Syntax, "missing library name", command);
        return R{R::Nothing{}};
    }
    // Where library_flag is set, a single word opens a section instead of naming a file: `.lib TT`
    // starts the section `tt`.
    if (library_flag && !has_blank(path)) return R{R::LibSectionStart{fold(path)}};
    return kind(StmtKind::Lib{std::move(path), std::nullopt, span});
}

R measure(Cursor& c, Span command) {
    c.skip_ws();
    std::string first = fold(c.read_name().text);
    std::optional<std::string> analysis_word;
    std::string name;
    static constexpr std::array<std::string_view, 6> ANALYSES = {"ac", "dc",    "op",
                                                                 "tf", "noise", "tran"};
    // The analysis word is optional: `.meas tran vmax MAX V(out)` gives `tran`, `vmax` and the
    // rest `MAX V(out)`, while `.meas vmax ...` gives no analysis. A first word from this list is
    // always taken as the analysis, so `.meas tran` alone has no name and is an error.
    if (std::find(ANALYSES.begin(), ANALYSES.end(), first) != ANALYSES.end()) {
        analysis_word = std::move(first);
        c.skip_ws();
        name = fold(c.read_name().text);
    } else {
        name = std::move(first);
    }
    if (name.empty()) {
        c.error(DiagCode::Syntax, "missing .meas name", command);
        return R{R::Nothing{}};
    }
    std::string rest(text::trim(c.text().substr(c.pos())));
    return kind(MeasStmt{std::move(name), std::move(analysis_word), std::move(rest)});
}

}  // namespace

const std::array<std::string_view, 56> DOT_COMMANDS = all_commands();

// Expects a folded name without its dot, as the comparison is exact.
bool is_dot_command(std::string_view folded) {
    return std::find(DOT_COMMANDS.begin(), DOT_COMMANDS.end(), folded) != DOT_COMMANDS.end();
}

// A statement reports the index of its own StmtKind alternative, other results 21 plus their index
// in v, so reordering the alternatives changes the tags.
std::size_t DirectiveResult::tag() const {
    if (auto k = std::get_if<StmtKind>(&v)) return k->index();
    return 21 + v.index();
}

DirectiveResult StmtParser::directive(const LogicalLine& line) {
    // Position 0 is the dot, so the name starts at 1 and the command span, used for messages,
    // covers both: `.tran` is 0 to 5.
    Cursor c(line, 1, diagnostics);
    c.set_ngspice(ngspice);
    Name raw = c.read_name();
    std::string name = fold(raw.text);
    Span command = c.span(0, raw.end);
    auto err = [&](DiagCode code, std::string message) {
        c.error(code, std::move(message), command);
    };

    // Must come before the lookup, which would report the name as unknown. Whatever follows `ends`
    // in the same word is dropped: `.endsfoo` closes like `.ends` without a name.
    if (name.starts_with("ends") && char_len(name) >= 5) {
        c.warning(DiagCode::Syntax, "`." + std::string(raw.text) + "` read as `.ends`", command);
        return R{R::Ends{}};
    }
    if (!is_dot_command(name)) {
        auto d = Diagnostic::error(DiagCode::UnknownDirective,
                                   "Expected device instantiation or directive here. (unknown dot command `." +
                                       std::string(raw.text) + "`)",
                                   command);
        // A plain ngspice deck: its control block says how to read it.
        if (name == "control")
            d = std::move(d).note(
                "`.control` starts an ngspice control block: read an ngspice deck in its dialect "
                "(`--dialect ngspice`), where the block is skipped",
                std::nullopt);
        diagnostics.push_back(std::move(d));
        // The arguments of a command we do not know follow no grammar of ours:
        // what reading them finds wrong would only repeat the one error.
        const std::size_t reported = diagnostics.size();
        auto args = c.args('.');
        // The cursor reports into this same vector, so cutting it back to reported removes what
        // args() added and keeps the error pushed above.
        diagnostics.erase(diagnostics.begin() + static_cast<std::ptrdiff_t>(reported), diagnostics.end());
        return kind(StmtKind::Directive{std::move(name), std::move(args)});
    }
    if (name == "end") return kind(StmtKind::End{});
    if (name == "ends") {
        c.skip_ws();
        Name n = c.read_name();
        if (n.text.empty()) return R{R::Ends{}};
        // The name is passed on as written, not folded like a section name.
        return R{R::Ends{std::string(n.text)}};
    }
    if (name == "endl") return R{R::Endl{}};
    if (name == "mach" || name == "machine") return R{R::MachineStart{}};
    if (name == "digital") return R{R::DigitalStart{}};
    if (name == "endmach" || name == "endmachine") {
        err(DiagCode::Syntax, ".endmachine without .machine");
        return R{R::Nothing{}};
    }
    if (name == "enddigital") {
        err(DiagCode::Syntax, ".enddigital without .digital");
        return R{R::Nothing{}};
    }
    // The path runs to the end of the line, so blanks in it need no quotes; `.loadbias` gives the
    // same statement as `.include`.
    if (name == "inc" || name == "include" || name == "loadbias") {
        auto [path, span] = c.rest_path();
        if (path.empty()) {
            err(DiagCode::Syntax, "missing file name");
            return R{R::Nothing{}};
        }
        return kind(StmtKind::Include{std::move(path), span});
    }
    if (name == "lib") return library(c, command, library_flag_);
    if (name == "param" || name == "params") return kind(StmtKind::Param{c.param_defs()});
    if (name == "func" || name == "function") {
        if (auto f = c.func_def()) return kind(std::move(*f));
        return R{R::Nothing{}};
    }
    if (name == "model") {
        if (auto m = c.model()) return kind(std::move(*m));
        return R{R::Nothing{}};
    }
    if (name == "subckt") {
        if (auto s = c.subckt_header()) return R{R::SubcktHeader{std::move(*s)}};
        return R{R::Nothing{}};
    }
    if (name == "step") {
        if (auto s = c.step(command)) return kind(std::move(*s));
        return R{R::Nothing{}};
    }
    if (name == "temp") return kind(StmtKind::Temp{c.args('.')});
    if (name == "opt" || name == "opts" || name == "option" || name == "options") return options(c);
    if (name == "op") return analysis(AnalysisStmt{AnalysisStmt::OperatingPoint{}});
    if (name == "tran") return tran(c, command);
    if (name == "ac") {
        auto a = c.args('.');
        if (auto s = freq_sweep(a, 0, command, diagnostics))
            return analysis(AnalysisStmt{AnalysisStmt::Ac{std::move(s->first)}});
        return R{R::Nothing{}};
    }
    if (name == "dc") {
        auto a = c.args('.');
        if (auto s = dc_sweeps(a, command, diagnostics))
            return analysis(AnalysisStmt{AnalysisStmt::Dc{std::move(*s)}});
        return R{R::Nothing{}};
    }
    if (name == "tf") {
        auto a = c.args('.');
        auto os = output_and_source(c, a, command, "expected .tf V(out[,ref])|I(Vx) <src>");
        if (!os) return R{R::Nothing{}};
        return analysis(
            AnalysisStmt{AnalysisStmt::Tf{std::move(os->first), std::move(os->second)}});
    }
    if (name == "noise") {
        auto a = c.args('.');
        auto os = output_and_source(c, a, command, "expected .noise V(out[,ref]) <src> <sweep>");
        // a[0] is the output and a[1] the source, so the sweep starts at index 2, while `.ac`
        // starts at 0. If the first two are bad, their error has been reported and the sweep is
        // not read, which avoids a second message.
        auto s = os ? freq_sweep(a, 2, command, diagnostics) : std::nullopt;
        if (!s) return R{R::Nothing{}};
        return analysis(AnalysisStmt{
            AnalysisStmt::Noise{std::move(os->first), std::move(os->second), std::move(s->first)}});
    }
    if (name == "fra") return analysis(AnalysisStmt{AnalysisStmt::Fra{c.args('.')}});
    if (name == "ic") return kind(StmtKind::Ic{c.ic_items()});
    if (name == "nodeset") return kind(StmtKind::Nodeset{c.ic_items()});
    if (name == "save") {
        // Works on the raw text behind the command, not on args(). A trace `all` is reported in
        // upper or lower case, yet the statement is kept with its traces.
        auto traces = split_traces(c.text().substr(raw.end));
        if (std::any_of(traces.begin(), traces.end(),
                        [](const std::string& t) { return fold(t) == "all"; }))
            err(DiagCode::Syntax,
                "syntax error: `.save all` is not supported in the LTspice dialect");
        return kind(StmtKind::Save{std::move(traces)});
    }
    if (name == "meas" || name == "measure") return measure(c, command);
    if (name == "four" || name == "fourier") return kind(StmtKind::Four{c.args('.')});
    if (name == "global") {
        // Arguments other than plain words are passed over without a message.
        StmtKind::Global g;
        for (const Arg& a : c.args('.'))
            if (auto w = a.word_folded()) g.names.push_back(std::move(*w));
        return kind(std::move(g));
    }
    // Only the passed-on commands are left.
    return kind(StmtKind::Directive{std::move(name), c.args('.')});
}

}  // namespace ostrel_netlist::parser
