/*
 * Turns a schematic or netlist into an elaborated circuit and gathers what is wrong with it as
 * diagnostics. netlist_for_dialect produces a NetlistText, elaborate_text elaborates it, and
 * charge_to_sheets moves findings from netlist lines back to the drawn sheet through the origins
 * recorded while netlisting. check runs these stages in that order, then the measurement plan, the
 * engine's construction and the sheet's wiring rules, all under one time limit. The stages share a
 * cancel flag that a watchdog is given; a stage cut short may return partial results, so check
 * tests the timeout before it uses them.
 */
#include "ostrel_session/design.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <unordered_map>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_netlist/elab/prepare.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_netlist/source.hpp"
#include "ostrel_schematic/netlist/netlist.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_session/live.hpp"
#include "ostrel_session/measure.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_session::pipeline {

namespace lib = ostrel_schematic::library;
namespace kicad = ostrel_netlist::kicad;

namespace {

std::string ascii_lower(std::string_view s) { return lib::ascii_lower(s); }

// The pieces are views into the text, which must outlive them. A final newline yields an empty
// last piece: "a\n" gives "a" and "", and empty text gives one empty piece.
std::vector<std::string_view> split_lf(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

}  // namespace

ostrel::Expected<std::string, SessionError> read_netlist_text(const fs::path& path) {
    // The operating system's own reason, as it words it.
    auto bytes = ostrel::fs::read_input_file(path.string());
    // The code is an errno value, so the generic category gives it the matching text.
    if (!bytes) return ostrel::unexpected(SessionError::io(std::error_code(bytes.error().code(), std::generic_category())));
    return ostrel_netlist::source::decode(*bytes).text;
}

// `before` has to be the text as it was before lowering, because the notes count lines and columns
// in it.
std::vector<diag::Diagnostic> lowering_diagnostics(const std::vector<kicad::LowerNote>& notes,
                                                   const fs::path& path,
                                                   std::string_view before) {
    auto lines = split_lf(before);
    // Drops the empty piece after a final newline, so that a note one past the last line is not
    // taken to have a line to quote.
    if (!before.empty() && before.back() == '\n') lines.pop_back();
    std::vector<diag::Diagnostic> out;
    for (const auto& n : notes) {
        // The cast needs both severity enumerations to number their levels alike.
        auto d = diag::Diagnostic::make(static_cast<diag::Severity>(n.severity), n.code, n.message);
        d.element = n.element;
        d.file = lib::path_text(path);
        d.line = static_cast<std::uint32_t>(n.line);
        if (n.line >= 1 && n.line <= lines.size()) {
            std::string_view l = lines[n.line - 1];
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            // `at` counts from 0 and n.col from 1: column 5 becomes offset 4 and goes back out as
            // 5. A column outside the line falls back to its start.
            std::size_t at = n.col && *n.col >= 1 && *n.col <= l.size() ? *n.col - 1 : 0;
            if (n.col) d.col = static_cast<std::uint32_t>(at + 1);
            diag::quote_line(d, l, at);
        }
        out.push_back(std::move(d));
    }
    diag::bound(out);
    return out;
}

// Netlists a parsed sheet and gathers three groups of diagnostics in order: those of the sheet's
// parser, those of the netlister, and the unconnected pins. When stopped, it returns with
// `stopped` set, no text and the parser's group alone, so a caller must not take the empty text
// for an empty design.
NetlistText netlist_from_schematic(const ostrel_schematic::Schematic& sch, const fs::path& path,
                                   lib::SymbolLibrary& library, const std::atomic<bool>* stop) {
    NetlistText out;
    std::string file = lib::path_text(path);
    for (const auto& d : sch.diagnostics) {
        auto sd = diag::Diagnostic::warning("schematic", d.message);
        sd.file = file;
        sd.line = static_cast<std::uint32_t>(d.line);
        out.diagnostics.push_back(std::move(sd));
    }
    ostrel_schematic::netlist::NetlistOptions opts;
    opts.model_libs = false;
    // Model libraries are turned on only if a "cmp" folder sits beside the configured symbol
    // folder: for a symbol folder lib/sym that is lib/cmp. The error_code overload makes an
    // unreadable path count as absent instead of throwing.
    if (const auto& primary = library.config.ltspice_sym; primary && primary->has_parent_path()) {
        std::error_code ec;
        opts.model_libs = fs::is_directory(primary->parent_path() / "cmp", ec);
    }
    opts.stop = stop;
    auto result = ostrel_schematic::netlist::netlist(sch, path, library, opts);
    if (result.stopped) {
        out.stopped = true;
        return out;
    }
    out.text = std::move(result.text);
    for (std::size_t k = 0; k < result.diagnostics.size(); ++k) {
        std::string& message = result.diagnostics[k];
        const ostrel_schematic::netlist::MessageInfo none;
        // `about` runs parallel to the messages but may be shorter; a message without an entry
        // gets the empty info, which makes it a warning on the sheet itself.
        const auto& info = k < result.about.size() ? result.about[k] : none;
        // A netlist without some of the drawn parts is another circuit: it
        // must not be simulated as if it were this one.
        const bool not_found = message.starts_with("Could not open symbol: ");
        // The message is moved from here, so the test on its opening words has to come first.
        auto sd = !info.leaves_out ? diag::Diagnostic::warning("netlist", std::move(message))
                                   : diag::Diagnostic::error(not_found ? "missing-symbol" : "left-out",
                                                             std::move(message));
        // A part may sit on a sub-sheet, and its finding then belongs to that file rather than to
        // the top sheet.
        sd.file = info.origin.sheet ? lib::path_text(*info.origin.sheet) : file;
        if (info.origin.line) sd.line = static_cast<std::uint32_t>(info.origin.line);
        if (!info.origin.instance.empty()) sd.element = info.origin.instance;
        if (not_found)
            sd.notes.push_back(
                "add symbol folders with --sym-path DIR, or point --ltspice-lib DIR at an LTspice "
                "library");
        out.diagnostics.push_back(std::move(sd));
    }
    for (std::size_t k = 0; k < result.open_pins.size(); ++k) {
        const auto& open = result.open_pins[k];
        // At the limit one entry stands for all the rest: k pins have been listed by now, so size
        // - k remain.
        if (k == diag::kMaxPerFile) {
            auto more = diag::Diagnostic::warning(
                "unconnected-pin",
                "... and " + std::to_string(result.open_pins.size() - k) + " more pins not connected");
            more.file = file;
            out.diagnostics.push_back(std::move(more));
            break;
        }
        auto sd = diag::Diagnostic::warning("unconnected-pin", "Pin " + (open.pin.empty() ? "(unnamed)" : open.pin) +
                                                                   " of " + open.origin.instance +
                                                                   " is not connected.");
        sd.file = open.origin.sheet ? lib::path_text(*open.origin.sheet) : file;
        if (open.origin.line) sd.line = static_cast<std::uint32_t>(open.origin.line);
        sd.element = open.origin.instance;
        out.diagnostics.push_back(std::move(sd));
    }
    diag::bound(out.diagnostics);
    // Netlist line to sheet origin: charge_to_sheet needs this map, and does nothing when it is
    // empty.
    out.origins = std::move(result.origins);
    return out;
}

namespace {

// Netlist element names put the SPICE letter and "§" before an instance
// name that does not start with the letter (X§U1); the user wrote U1.
std::string strip_letters(std::string_view s) {
    // The mark is two bytes in UTF-8, so its size, not 1, is what has to be skipped.
    static constexpr std::string_view mark = "§";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const bool letter = (s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z');
        // The letter must begin a word: "X§U1" becomes "U1", but "AX§U1" stays whole. Bytes from
        // 0x80 up count as part of a word, so after one prefix is dropped a second one right
        // behind it is kept.
        const bool starts = i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) ||
                                         s[i - 1] == '_' || static_cast<unsigned char>(s[i - 1]) >= 0x80);
        if (letter && starts && s.substr(i + 1, mark.size()) == mark) {
            i += 1 + mark.size();
            continue;
        }
        out += s[i++];
    }
    return out;
}

// Folds ASCII case only, and an empty word is found in any text.
bool contains_ci(std::string_view text, std::string_view word) {
    return ascii_lower(text).find(ascii_lower(word)) != std::string::npos;
}

}  // namespace

void charge_to_sheet(diag::Diagnostic& d, const NetlistText& net, const fs::path& netlist_path) {
    // No origins means the netlist was not drawn from a schematic, so its own lines are the ones
    // to show.
    if (net.origins.empty()) return;
    // Without an LTspice library the netlist names none of its standard
    // model files, where a part's model (2N3904, 1N4148) usually is.
    static const std::string standard_models =
        "a part's model such as 2N3904 or 1N4148 comes from LTspice's standard model libraries: point "
        "`--ltspice-lib DIR` at an LTspice library folder that holds them (DIR/cmp)";
    // This comes before the location tests below, so the note is added even to a diagnostic
    // without a line. The search through the notes keeps a second call from adding it twice.
    if (d.code == "undefined-model" && !contains_ci(net.text, "standard.") &&
        std::find(d.notes.begin(), d.notes.end(), standard_models) == d.notes.end())
        d.notes.push_back(standard_models);
    // Runs before the instance name is looked for in the message, which would otherwise still
    // carry the netlist's spelling.
    d.message = strip_letters(d.message);
    if (d.element) d.element = strip_letters(*d.element);
    if (d.source) d.source = strip_letters(*d.source);
    if (!d.file || !d.line) return;
    std::string abs = lib::path_text(netlist_path);
    {
        std::error_code ec;
        fs::path a = fs::absolute(netlist_path, ec);
        if (!ec) abs = lib::path_text(a);
    }
    // Only lines of the generated netlist can be mapped. A finding in an included file keeps its
    // place; the netlist's path is accepted both as given and made absolute, the form
    // elaborate_once parses under.
    if (*d.file != abs && *d.file != lib::path_text(netlist_path)) return;
    auto it = net.origins.find(*d.line);
    if (it == net.origins.end() || !it->second.sheet) return;
    const auto& o = it->second;
    // Columns count in the netlist line, which the user never sees; the
    // line itself stays as the source.
    d.file = lib::path_text(*o.sheet);
    // An origin without a line number clears the line: the netlist's number would point at an
    // unrelated line of the sheet.
    d.line = o.line ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(o.line)) : std::nullopt;
    d.col.reset();
    d.end_line.reset();
    d.end_col.reset();
    if (!o.instance.empty()) {
        if (!d.element) d.element = o.instance;
        // Puts the part first when the message does not mention it: "value is missing" for R7
        // becomes "R7: value is missing".
        if (!contains_ci(d.message, o.instance)) d.message = o.instance + ": " + d.message;
    }
}

void charge_to_sheets(std::vector<diag::Diagnostic>& diags, const NetlistText& net,
                      const fs::path& netlist_path) {
    for (auto& d : diags) charge_to_sheet(d, net, netlist_path);
}

// Given text takes the place of the file's contents, and the file is then not opened; the path
// still serves for messages and for netlisting.
ostrel::Expected<NetlistText, SessionError> netlist_schematic_text(
    const fs::path& path, const std::optional<std::string>& text, lib::SymbolLibrary& library,
    const std::atomic<bool>* stop) {
    if (text)
        return netlist_from_schematic(ostrel_schematic::Schematic::parse_str(*text), path, library,
                                      stop);
    auto sch = ostrel_schematic::Schematic::read(path.string());
    if (!sch) return ostrel::unexpected(SessionError::io(sch.error().message()));
    return netlist_from_schematic(*sch, path, library, stop);
}

// Brings either kind of input to netlist text. A schematic is netlisted, and a plain netlist
// passes through unchanged unless the dialect test finds it to be KiCad's, in which case it is
// lowered and marked `ngspice` so that parsing and elaboration follow suit.
ostrel::Expected<NetlistText, SessionError> netlist_for_dialect(
    const fs::path& path, const std::optional<std::string>& text, lib::SymbolLibrary& library,
    kicad::Dialect dialect, const std::atomic<bool>* stop) {
    if (file_kind_of(path) == FileKind::Schematic)
        return netlist_schematic_text(path, text, library, stop);
    std::string body;
    if (text) {
        body = *text;
    } else {
        auto read = read_netlist_text(path);
        if (!read) return ostrel::unexpected(read.error());
        body = std::move(*read);
    }
    if (!kicad::is_kicad_for(dialect, body)) return NetlistText{std::move(body), {}, {}};
    auto lowered = kicad::lower(body, false);
    NetlistText out;
    // Uses the unlowered body, the text whose lines the notes refer to.
    out.diagnostics = lowering_diagnostics(lowered.notes, path, body);
    out.text = std::move(lowered.text);
    out.ngspice = true;
    return out;
}

// One pass of parsing and elaboration. On failure `result` stays empty and the diagnostics come
// from the error, which carries its own sources to resolve their locations.
Elaborated elaborate_once(std::string_view text, const fs::path& path,
                          const config::SessionConfig& cfg,
                          std::shared_ptr<const std::atomic<bool>> cancel, bool ngspice) {
    // Made absolute where possible, since its parent folder is handed to the elaboration options.
    // An empty path stays empty.
    fs::path abs = path;
    if (!path.empty()) {
        std::error_code ec;
        fs::path a = fs::absolute(path, ec);
        if (!ec) abs = a;
    }
    // The raw pointer is taken here, before the shared one is moved into the options below.
    auto ast = ostrel_netlist::parser::parse_str(text, abs.string(), cancel.get(), ngspice);
    auto options = cfg.elab_options(abs.parent_path());
    options.cancel = std::move(cancel);
    options.ngspice = ngspice;
    auto result = ostrel_netlist::elab::elaborate(std::move(ast), options);
    Elaborated out;
    if (!result) {
        out.diagnostics = diag::from_netlist_all(result.error().diagnostics, result.error().sources);
        return out;
    }
    // Has to precede the move of the result, as it reads both the diagnostics and the sources in
    // it.
    out.diagnostics = diag::from_netlist_all(result->diagnostics, result->sources);
    out.result = std::move(*result);
    return out;
}

// Reads the names out of the messages: the last text between backquotes is taken as the name, so
// "no subcircuit `opa` for `amp`" would give amp. Rewording the undefined-subckt message can break
// this. Names that differ only in case count once, in the spelling met first.
std::vector<std::string> undefined_subckts(const std::vector<diag::Diagnostic>& diags) {
    std::vector<std::string> names;
    for (const auto& d : diags) {
        if (d.code != "undefined-subckt") continue;
        auto last = d.message.rfind('`');
        // A backquote at position 0 has no partner before it, and last - 1 would wrap around.
        if (last == std::string::npos || last == 0) continue;
        auto prev = d.message.rfind('`', last - 1);
        if (prev == std::string::npos) continue;
        std::string name = d.message.substr(prev + 1, last - prev - 1);
        if (name.empty()) continue;
        bool seen = false;
        for (const auto& n : names)
            if (ascii_lower(n) == ascii_lower(name)) seen = true;
        if (!seen) names.push_back(std::move(name));
    }
    return names;
}

// `lines` should end in a newline, or the .end after it would join its last line. Because the
// insertion falls where reading would stop, the lines before it keep their numbers, and the
// origins map still fits.
std::string insert_before_end(std::string_view text, std::string_view lines) {
    // The first top-level ".end" is where reading stops: included files go
    // before it so they are read.
    auto at = ostrel_netlist::elab::prep::first_top_level_end(text);
    if (at)
        return std::string(text.substr(0, *at)) + std::string(lines) + std::string(text.substr(*at));
    // Without .end the lines go last, and an unfinished final line is closed first so that they do
    // not run into it.
    if (!text.empty() && text.back() != '\n') return std::string(text) + "\n" + std::string(lines);
    return std::string(text) + std::string(lines);
}

// Elaborates once and, if subcircuits are undefined and built-in files exist for some of them,
// once more with those files included. There is no third pass: a name without a built-in file
// stays an error of the second.
Elaborated elaborate_text(std::string_view text, const fs::path& path,
                          const config::SessionConfig& cfg,
                          std::shared_ptr<const std::atomic<bool>> cancel, bool ngspice) {
    // The cancel flag is passed by copy, as the second pass needs it too.
    Elaborated first = elaborate_once(text, path, cfg, cancel, ngspice);
    auto names = undefined_subckts(first.diagnostics);
    if (names.empty()) return first;
    std::vector<std::pair<std::string, fs::path>> found;
    for (const auto& n : names)
        if (auto f = cfg.builtin_subckt_file(n)) found.emplace_back(n, *f);
    if (found.empty()) return first;
    std::string include;
    for (const auto& [name, file] : found) include += ".lib \"" + file.string() + "\"\n";
    Elaborated second = elaborate_once(insert_before_end(text, include), path, cfg, cancel, ngspice);
    // The first pass's diagnostics are dropped with it, so these notes are what tells the user
    // that an ideal model stands in.
    for (const auto& [name, file] : found) {
        second.diagnostics.push_back(diag::Diagnostic::make(
            diag::Severity::Note, "builtin-model",
            "subcircuit \"" + name + "\" isn't defined; using velmora's ideal model " +
                file.string()));
    }
    return second;
}

// A timeout is not an error here: the elaboration comes back as far as it got, with `timed_out`
// set, and the caller has to look at that flag before using it. The error return is for a watchdog
// that could not start.
ostrel::Expected<LimitedElaboration, SessionError> elaborate_within(std::string_view text, const fs::path& path,
                                                                    const config::SessionConfig& cfg, double limit) {
    // Shared ownership keeps the flags alive for the watchdog as well as for this call.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    if (!spawn_watchdog(cancel, done, limit, timed_out))
        return ostrel::unexpected(SessionError::message_only("cannot start the time-limit watchdog"));
    LimitedElaboration out;
    out.elaborated = elaborate_text(text, path, cfg, cancel);
    done->store(true);
    out.timed_out = timed_out->load();
    return out;
}

// %g drops needless zeros: 10.0 with the work "check" reads "stopped after 10 s: the design takes
// too long to check".
std::string stopped_after(double limit, std::string_view work) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%g", limit);
    return std::string("stopped after ") + secs + " s: the design takes too long to " + std::string(work);
}

// An error is returned only if the input cannot be read or the watchdog cannot start. Faults in
// the design, and running out of time, come back as diagnostics in the list.
ostrel::Expected<std::vector<diag::Diagnostic>, SessionError> check(
    const fs::path& path, const std::optional<std::string>& text, const config::SessionConfig& cfg,
    lib::SymbolLibrary& library, double limit) {
    // One limit for every stage: reading, elaboration, the engine's word and
    // the wiring rules.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    if (!spawn_watchdog(cancel, done, limit, timed_out))
        return ostrel::unexpected(SessionError::message_only("cannot start the time-limit watchdog"));
    // Sets `done` on every way out, the early returns included, so that the watchdog is told the
    // work is over.
    struct Stop {
        std::shared_ptr<std::atomic<bool>> done;
        ~Stop() { done->store(true); }
    } const stop{done};
    // A timeout replaces everything found so far by this one entry, since findings from a
    // half-done stage could mislead.
    auto stopped = [&] {
        auto d = diag::Diagnostic::error("timeout", "the check was " + stopped_after(limit, "check"));
        d.file = lib::path_text(path);
        return std::vector<diag::Diagnostic>{std::move(d)};
    };
    auto net = netlist_for_dialect(path, text, library, cfg.dialect, cancel.get());
    if (!net) return ostrel::unexpected(net.error());
    if (timed_out->load()) return stopped();
    // The same path must go to elaborate_text and to charge_to_sheets, which compares it with the
    // file named in each diagnostic.
    const fs::path elab_path = netlist_path_for(path, std::nullopt);
    Elaborated e = elaborate_text(net->text, elab_path, cfg, cancel, net->ngspice);
    if (timed_out->load()) return stopped();
    charge_to_sheets(e.diagnostics, *net, elab_path);
    // Moves out only the diagnostics; the text and origins of `net` are still needed to charge the
    // findings below.
    std::vector<diag::Diagnostic> out = std::move(net->diagnostics);
    out.insert(out.end(), e.diagnostics.begin(), e.diagnostics.end());
    if (e.result) {
        if (!e.result->circuits.empty()) {
            // Only the first circuit is planned and built, here and in the engine step below.
            auto plan = measure::plan(e.result->circuits.front(), e.result->sources);
            charge_to_sheets(plan.diagnostics, *net, elab_path);
            out.insert(out.end(), plan.diagnostics.begin(), plan.diagnostics.end());
        }
        if (!e.result->circuits.empty()) {
            // What the engine would refuse to simulate, or warn of when it
            // is built, check reports too.
            const auto& first = e.result->circuits.front();
            auto engine = ostrel_sim::engine::Engine::make(first);
            // A cancelled build says nothing about the design; the timeout test after this block
            // speaks for it.
            if (!engine && engine.error().inner().kind() != ostrel_sim::SimError::Kind::Cancelled) {
                auto d = sim_error_diagnostic(engine.error(), e.result->sources, &first);
                charge_to_sheet(d, *net, elab_path);
                out.push_back(std::move(d));
            } else if (engine) {
                auto warnings = engine_warnings((*engine)->warnings, e.result->sources, &first);
                charge_to_sheets(warnings, *net, elab_path);
                out.insert(out.end(), warnings.begin(), warnings.end());
            }
        }
        // The order matters: front() may be called only once the list is known not to be empty.
        if (e.result->circuits.empty() || e.result->circuits.front().analyses.empty()) {
            auto w = diag::Diagnostic::warning("no-analysis",
                                               "no simulation command (.tran, .ac, .op, ...)");
            w.file = lib::path_text(path);
            out.push_back(std::move(w));
        }
    }
    if (timed_out->load()) return stopped();
    if (file_kind_of(path) == FileKind::Schematic) {
        std::optional<ostrel_schematic::Schematic> sheet;
        // The sheet is parsed again because netlist_for_dialect returns only the text. If this
        // second read fails, the wiring rules are left out and the other findings stand.
        if (text) sheet = ostrel_schematic::Schematic::parse_str(*text);
        else if (auto read = ostrel_schematic::Schematic::read(path.string())) sheet = std::move(*read);
        if (sheet) {
            auto problems = sheet_problems(*sheet, path, library, cancel.get());
            // The sheet's own word on a missing ground is the one said.
            const bool no_ground = std::any_of(problems.begin(), problems.end(),
                                               [](const diag::Diagnostic& d) { return d.code == "no-ground"; });
            // The engine's entry is matched by its code and exact wording, so a change to that
            // sentence must be made here too, or the missing ground is reported twice.
            if (no_ground)
                std::erase_if(out, [](const diag::Diagnostic& d) {
                    return d.code == "engine" && d.message == "the circuit has no ground (node 0)";
                });
            out.insert(out.end(), problems.begin(), problems.end());
        }
    }
    // Sheet rules take the cancel flag as well, so their list may be cut short and needs its own
    // test.
    if (timed_out->load()) return stopped();
    return out;
}

namespace {

// What is refused is usually the model's family or level: the card says
// which, and where it is.
void name_model_card(diag::Diagnostic& d, const ostrel_netlist::circuit::FlatCircuit& circuit,
                     std::string_view element, const ostrel_netlist::source::SourceMap& sources) {
    // The first element of that name decides. If it has no model, or the card has no known origin,
    // the message is left as it was.
    for (const auto& el : circuit.elements) {
        if (!ostrel::ascii::ieq(el.name, element)) continue;
        if (!el.model) return;
        const auto m = circuit.models.find(ostrel::ascii::lower(*el.model));
        if (m == circuit.models.end()) return;
        const auto& ref = m->second.origin;
        if (ref.line == 0 || ref.file >= sources.files.size()) return;
        d.message += " (.model " + *el.model + ", " + sources.file(ref.file).path + " line " +
                     std::to_string(ref.line) + ")";
        return;
    }
}

// A diode straight across a voltage source, with no series resistance,
// carries a junction current that nothing bounds: the matrix turns
// singular, but that is the cause to name.
void name_unbounded_junction(diag::Diagnostic& d, const ostrel_netlist::circuit::FlatCircuit& circuit,
                             std::string_view element) {
    using ostrel_netlist::circuit::ElementKind;
    // Stays null unless the named element is a voltage source with two nodes, so a singular matrix
    // blamed on any other element gets no such hint.
    const ostrel_netlist::circuit::Element* source = nullptr;
    for (const auto& el : circuit.elements)
        if (ostrel::ascii::ieq(el.name, element) && el.kind == ElementKind::VoltageSource && el.nodes.size() >= 2)
            source = &el;
    if (!source) return;
    for (const auto& el : circuit.elements) {
        if (el.kind != ElementKind::Diode || el.nodes.size() < 2) continue;
        // Either polarity counts: for V1 between a and 0, a diode from a to 0 and one from 0 to a
        // are both straight across it.
        const bool across = (el.nodes[0] == source->nodes[0] && el.nodes[1] == source->nodes[1]) ||
                            (el.nodes[0] == source->nodes[1] && el.nodes[1] == source->nodes[0]);
        if (!across) continue;
        if (el.model)
            if (auto m = circuit.models.find(*el.model); m != circuit.models.end()) {
                auto rs = m->second.params.find("rs");
                // A positive rs bounds the current, so the search goes on to the next diode. An rs
                // of 0 or none at all does not.
                if (rs != m->second.params.end() && rs->second > 0) continue;
            }
        auto shown = [&](const std::string& name) {
            auto it = circuit.display_names.find(name);
            return it == circuit.display_names.end() ? name : it->second;
        };
        d.message += " (diode " + shown(el.name) + " is straight across voltage source " + shown(source->name) +
                     ": nothing bounds its junction current; add a series resistance, or rs on its model)";
        return;
    }
}

}  // namespace

// Fills in as much as is known: without an origin only the message, without a source line also the
// element, otherwise the file, line and quoted text too. `circuit` may be null, which leaves out
// the model and junction hints.
diag::Diagnostic sim_error_diagnostic(const ostrel_sim::SimError& error,
                                      const ostrel_netlist::source::SourceMap& sources,
                                      const ostrel_netlist::circuit::FlatCircuit* circuit) {
    using Kind = ostrel_sim::SimError::Kind;
    const auto& inner = error.inner();
    std::string message = inner.kind() == Kind::Setup ? inner.text() : inner.message();
    const bool unsupported = inner.kind() == Kind::Unsupported;
    auto d = diag::Diagnostic::error(unsupported ? "unsupported" : "simulation", message);
    const auto& origin = inner.origin();
    if (!origin) return d;
    d.element = origin->element;
    // The hints come before the location test, so they are added even when the element's own line
    // is unknown.
    if (unsupported && circuit) name_model_card(d, *circuit, origin->element, sources);
    if (inner.kind() == Kind::Singular && circuit) name_unbounded_junction(d, *circuit, origin->element);
    const auto& ref = origin->ref;
    if (ref.line == 0 || ref.file >= sources.files.size()) return d;
    const auto& file = sources.file(ref.file);
    d.file = file.path;
    d.line = ref.line;
    // Column 1 and offset 0 are the same place: the column counts from 1, quote_line's offset from
    // 0.
    d.col = 1;
    diag::quote_line(d, file.line_text(ref.line), 0);
    return d;
}

// The key is matched exactly, case included. Order and repeats are kept; engine_warnings is where
// repeats are dropped.
std::vector<std::string> meta_warnings(const std::vector<std::pair<std::string, std::string>>& meta) {
    std::vector<std::string> out;
    for (const auto& [k, v] : meta)
        if (k == "Warning") out.push_back(v);
    return out;
}

// Gives each distinct text one entry, up to the limit, and ties it to the first element it names.
// With a null circuit the texts still come out, only without element or line.
std::vector<diag::Diagnostic> engine_warnings(const std::vector<std::string>& texts,
                                              const ostrel_netlist::source::SourceMap& sources,
                                              const ostrel_netlist::circuit::FlatCircuit* circuit) {
    std::vector<diag::Diagnostic> out;
    std::set<std::string> seen;
    // Holds pointers into circuit->elements, valid for this call only. If a name occurs twice,
    // emplace keeps the first.
    std::unordered_map<std::string, const ostrel_netlist::circuit::Element*> by_name;
    if (circuit && !texts.empty())
        for (const auto& el : circuit->elements) by_name.emplace(el.name, &el);
    std::size_t more = 0;
    for (const auto& text : texts) {
        if (!seen.insert(text).second) continue;
        // Repeats were skipped above, so `more` counts distinct texts beyond the limit.
        if (out.size() == diag::kMaxPerFile) {
            ++more;
            continue;
        }
        auto d = diag::Diagnostic::warning("engine", text);
        // The first word that names an element: its display name and line.
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t j = text.find(' ', i);
            if (j == std::string::npos) j = text.size();
            std::string word = text.substr(i, j - i);
            i = j + 1;
            // Strips punctuation from both ends but keeps ':' and '_', which occur within names:
            // "(M1)," becomes "M1" and is looked up as "m1".
            auto keep = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'; };
            while (!word.empty() && !keep(word.back())) word.pop_back();
            std::size_t b = 0;
            while (b < word.size() && !keep(word[b])) ++b;
            auto it = by_name.find(ostrel::ascii::lower(word.substr(b)));
            // A word of punctuation alone leaves nothing to look up. A match also proves the
            // circuit is not null, since the map is filled only from one, so the lines below may
            // use it.
            if (word.size() == b || it == by_name.end()) continue;
            const auto& el = *it->second;
            auto shown = circuit->display_names.find(el.name);
            d.element = shown == circuit->display_names.end() ? el.name : shown->second;
            const auto& ref = el.origin;
            // An element without a known line still ends the search: its name is kept and no later
            // word is tried.
            if (ref.line != 0 && ref.file < sources.files.size()) {
                const auto& file = sources.file(ref.file);
                d.file = file.path;
                d.line = ref.line;
                d.col = 1;
                diag::quote_line(d, file.line_text(ref.line), 0);
            }
            break;
        }
        out.push_back(std::move(d));
    }
    if (more > 0)
        // Counted as the warnings it stands for, as every other such entry.
        out.push_back(diag::Diagnostic::warning("too-many", "... and " + std::to_string(more) + " more warnings of the engine"));
    return out;
}

}  // namespace ostrel_session::pipeline
