/*
 * Carries out the run, check, netlist, fmt and lib subcommands as functions that take the parsed
 * command line and return an exit code or a Fail. The commands given a file test it first, let the
 * session or schematic library do the work, and then report as JSON under the json option or as
 * text otherwise. A run also shares state with the signal handler: InterruptStops publishes the
 * run's cancel flag in g_cancel, and on_interrupt sets it. That pointer is global, so two runs at
 * the same time in one process would replace each other's flag.
 */
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <iterator>
#include <mutex>

#include "app.hpp"
#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/asy.hpp"
#include "ostrel_schematic/text.hpp"
#include "ostrel_session/design.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_session/pipeline.hpp"
#include "ostrel_session/session/session.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_support/utf8_case.hpp"

namespace ostrel_cli {

namespace sess = ostrel_session;
using ostrel_session::diag::Severity;

namespace {

// Only appends an "s", so it suits words with a regular plural: 0 gives "0 steps", 1 gives "1
// step", 2 gives "2 steps".
std::string plural(std::uint64_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// x in exponent notation with `decimals` digits: 1.2500e-3, 1.5000e0.
std::string exp_text(double x, int decimals) {
    // NaN and the infinities are returned before the formatting, because their printf text has no
    // exponent for the code below to find and convert.
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", decimals, x);
    std::string s = buf;
    auto e = s.find('e');
    // printf writes the exponent with a sign and at least two digits; the trip through an integer
    // drops the plus and the leading zero. With 4 decimals, 15000 is first "1.5000e+04", stoi
    // reads "+04" as 4, and the result is "1.5000e4".
    int exponent = std::stoi(s.substr(e + 1));
    return s.substr(0, e + 1) + std::to_string(exponent);
}

// Reads in binary mode so that line endings arrive unchanged: cmd_fmt compares these bytes with
// the canonical form, and a translated CRLF would falsify the result.
std::optional<std::string> read_bytes(const fs::path& p, std::error_code& ec) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        ec = std::make_error_code(std::errc::permission_denied);
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Ctrl-C during a run stops it like its time limit does, so that what was
// computed is written; so do the signals that ask a program to end (what
// `timeout`, schedulers, `docker stop` and a closed terminal send). A second
// signal ends the program at once.
std::atomic<bool>* g_cancel = nullptr;
// Counts the signals since the current InterruptStops was built. The constructor sets it back to
// zero, so a signal during an earlier run does not make the first one of the next run count as the
// second.
std::atomic<int> g_interrupts{0};

// The first signal finds the count at 0 and only sets the cancel flag, leaving the run to stop by
// itself. The next finds it at 1, puts the default action back and raises the same signal again,
// so the process ends with that signal as its cause. Without a published flag there is nothing to
// cancel, and the first signal already takes that path.
extern "C" void on_interrupt(int sig) {
    if (g_interrupts.fetch_add(1) > 0 || !g_cancel) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_cancel->store(true);
}

// Installs the handler for the life of one run.
class InterruptStops {
public:
    // The flag is published and the count cleared before the first handler goes in; in the other
    // order an early signal would find no flag and end the program. Holding the shared pointer
    // keeps the flag alive for as long as g_cancel points to it.
    explicit InterruptStops(const std::shared_ptr<std::atomic<bool>>& cancel) : cancel_(cancel) {
        g_cancel = cancel_.get();
        g_interrupts = 0;
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            // The earlier handler is kept under the same index as its signal, which is how the
            // destructor finds it again.
            previous_[i] = std::signal(kStopSignals[i], on_interrupt);
            // A signal the caller chose to ignore (nohup) stays ignored.
            if (previous_[i] == SIG_IGN) std::signal(kStopSignals[i], SIG_IGN);
        }
    }
    // Handlers go back before the pointer is cleared, so on_interrupt is not left installed with a
    // null flag. Where installing had failed, the stored value is SIG_ERR, which is no handler to
    // restore, and the default action is set instead.
    ~InterruptStops() {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            std::signal(kStopSignals[i], previous_[i] == SIG_ERR ? SIG_DFL : previous_[i]);
        g_cancel = nullptr;
    }
    // A copy would restore the handlers and clear g_cancel when it is destroyed, while the
    // original still counts on both.
    InterruptStops(const InterruptStops&) = delete;
    InterruptStops& operator=(const InterruptStops&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> cancel_;
    void (*previous_[std::size(kStopSignals)])(int) = {};
};

#ifdef OSTREL_TEST_HOOKS
// A test's stand-in for Ctrl-C at a place it names, the same every time:
// OSTREL_TEST_STOP holds a stage's name ("simulating", "measuring",
// "writing the results": the run is stopped as that stage begins) or a
// number (stopped once the simulation's x reaches it). The stop is the
// signal OSTREL_TEST_STOP_SIGNAL names (TERM, HUP, QUIT; INT when unset),
// sent to the program itself, so that it takes the path a real one does.
void stop_for_test(sess::RunControl& control) {
    // With the variable unset or empty the control is left as it is, and the run goes on as usual.
    const char* at = std::getenv("OSTREL_TEST_STOP");
    if (!at || !*at) return;
    const std::string where(at);
    int sig = SIGINT;
    if (const char* name = std::getenv("OSTREL_TEST_STOP_SIGNAL")) {
        const std::string n(name);
        sig = n == "TERM" ? SIGTERM : n == "HUP" ? SIGHUP : n == "QUIT" ? SIGQUIT : SIGINT;
    }
    // The progress callback may pass the stopping point many times, but a second signal would kill
    // the program instead of stopping the run. The shared flag lets one call through, also when
    // calls overlap.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto stop = [sig, once] {
        if (!once->exchange(true)) std::raise(sig);
    };
    char* end = nullptr;
    const double x = std::strtod(at, &end);
    // The text counts as a number only if strtod consumed all of it. "1e-3" ends at the terminator
    // and becomes an x limit; "measuring" stops at its first letter and is matched as a stage name
    // below.
    if (end && *end == '\0') {
        // The callback already set is wrapped, not replaced, so the progress display still works.
        // It may be empty when no progress was asked for, hence the test before it is called.
        auto shown = control.progress;
        control.progress = std::make_shared<std::function<void(double, double)>>(
            [shown, stop, x](double f, double now) {
                if (now >= x) stop();
                if (shown) (*shown)(f, now);
            });
        return;
    }
    control.on_stage = std::make_shared<std::function<void(const char*)>>([stop, where](const char* stage) {
        if (where == stage) stop();
    });
}
#endif

nlohmann::ordered_json diags_json(const std::vector<sess::diag::Diagnostic>& ds) {
    auto arr = nlohmann::ordered_json::array();
    for (const auto& d : ds) arr.push_back(sess::diag::to_json(d));
    return arr;
}

}  // namespace

// Input problems end with code 2 before any configuration is loaded. After that the exit code
// comes from the run's status, with one exception for results that could not be written.
Outcome cmd_run(const Cli& cli, const RunArgs& a) {
    if (auto f = require_file(a.file)) return *f;
    auto kind = sess::file_kind_of(a.file);
    if (kind != sess::FileKind::Schematic && kind != sess::FileKind::Netlist)
        return Fail{a.file.string() + ": expected a schematic (.asc) or netlist (.cir/.net/.sp)", 2};
    if (auto refusal = sess::schematic_file_refusal(a.file)) return Fail{*refusal, 2};
    auto cfg = config(cli);
    // A dialect given on the command line overrides the configured one, and must do so before cfg
    // is handed to the pipeline.
    if (a.dialect) cfg.dialect = *a.dialect;
    auto library = cfg.symbol_library();
    sess::RunOptions opts;
    opts.timeout = a.timeout;
    opts.default_lines = a.defaults;
    opts.out_dir = a.out;
    opts.analysis = a.analysis;
    opts.ascii = a.ascii;
    opts.store = !a.no_store;
    opts.hand_back = false;  // what is told comes from the summary and the measurements
    opts.wait_for_lock = a.wait;
    sess::RunControl control;
    control.cancel = std::make_shared<std::atomic<bool>>(false);
    // The signal handler stores into this flag. A lock-based atomic could deadlock there if the
    // signal interrupted a thread holding the lock, so a platform without lock-free bools is
    // refused at compile time.
    static_assert(std::atomic<bool>::is_always_lock_free);
    if (a.progress) {
        auto state = std::make_shared<std::pair<std::mutex, double>>();
        // Starting below zero makes the first report visible even at fraction 0, since 0 - (-1) is
        // well past the 0.02 step.
        state->second = -1.0;
        control.progress = std::make_shared<std::function<void(double, double)>>([state](double f, double x) {
            // The lock makes the comparison, the update and the print one step, so overlapping
            // calls cannot mix their output or show the same step twice.
            std::lock_guard lock(state->first);
            // Prints only after an advance of at least two percentage points: with 0.10 shown
            // last, 0.11 is skipped and 0.13 is printed. The negated comparison also drops steps
            // backwards.
            if (std::isnan(f) || !(f - state->second >= 0.02)) return;
            state->second = f;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%5.1f", f * 100.0);
            // The carriage return overwrites the previous figure on the same line; the newline
            // that ends this line is written after the run.
            std::cerr << "\r" << buf << "%  x=" << exp_text(x, 4) << std::flush;
        });
    }
#ifdef OSTREL_TEST_HOOKS
    // Has to come after the progress callback is set, because the hook wraps whatever callback it
    // finds; set later, the callback would replace the hook.
    stop_for_test(control);
#endif
    // The lambda bounds the handler's life to the pipeline call. Once it returns, the former
    // signal handling is back, so Ctrl-C while the report is printed is no longer taken as a
    // request to stop the run.
    auto out = [&] {
        InterruptStops interrupts(control.cancel);
        return sess::pipeline::run(a.file, std::nullopt, cfg, library, opts, control);
    }();
    if (a.progress) std::cerr << "\n";
    const auto& s = out.summary;
    // Results that could not be written are a file error.
    bool unwritten = false;
    // An "io" error alone is not enough: the run must also have failed. A run that ends in another
    // status keeps that status's exit code even with such a diagnostic.
    for (const auto& d : s.diagnostics)
        if (d.is_error() && d.code == "io" && s.status == sess::RunStatus::Failed) unwritten = true;
    const int code = unwritten ? 4 : status_code(s.status);
    if (cli.json) {
        auto j = sess::to_json(s);
        // If the summary cannot be turned into JSON, a null document is printed so that the output
        // still parses. The "ok" member is added only to an object, and the exit code is the same
        // in either case.
        nlohmann::ordered_json doc = j ? *j : nlohmann::ordered_json(nullptr);
        if (doc.is_object()) doc["ok"] = s.status == sess::RunStatus::Ok;
        print_json(doc);
        return code;
    }
    print_diags(s.diagnostics);
    std::string name = a.file.has_filename() ? path_text(a.file.filename()) : "";
    if (s.status == sess::RunStatus::Ok) {
        std::uint64_t warnings = 0;
        // Adds up problem_count instead of counting diagnostics, since one entry may stand for
        // several problems. Severities other than Warning are left out of the note.
        for (const auto& d : s.diagnostics)
            if (d.severity == Severity::Warning) warnings += sess::diag::problem_count(d);
        std::string note = warnings == 0   ? ""
                           : warnings == 1 ? ", 1 warning (see above)"
                                           : ", " + std::to_string(warnings) + " warnings (see above)";
        // One variable is not counted as a signal, so 5 variables are told as 4 signals. The test
        // for zero keeps the unsigned result from wrapping to a huge number.
        std::uint64_t signals = s.variables > 0 ? s.variables - 1 : 0;
        std::cout << name << ": " << s.analysis.value_or("?") << ", " << plural(s.steps, "step") << ", " << s.points
                  << " points, " << signals << " signals, " << fixed(s.timing.total_ms, 1) << " ms (simulate "
                  << fixed(s.timing.simulate_ms, 1) << " ms)" << note << "\n";
        if (out.meas) {
            std::string text = out.meas->log_text();
            std::string clean;
            for (std::size_t i = 0; i < text.size(); ++i) {
                // Drops the carriage return of each CRLF pair but keeps a lone one. Newlines at
                // both ends are trimmed afterwards, and a log of nothing but newlines prints
                // nothing.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
                clean += text[i];
            }
            auto b = clean.find_first_not_of('\n');
            auto e = clean.find_last_not_of('\n');
            if (b != std::string::npos) std::cout << clean.substr(b, e - b + 1) << "\n";
        }
    } else {
        std::string status(sess::run_status_debug(s.status));
        std::string error = s.error.value_or("failed");
        // The engine's message may begin with the status already ("unsupported: ...").
        std::string lead = ostrel::utf8::lower(status) + ": ";
        // Avoids saying the status twice: with status "Unsupported" and error "unsupported: x",
        // the lead is removed and the line reads "Unsupported: x". An error that does not begin
        // this way is printed whole.
        if (error.starts_with(lead)) error.erase(0, lead.size());
        std::cerr << name << ": " << status << ": " << error << "\n";
    }
    std::vector<std::string> wrote;
    // Reached after success and failure alike, so files left by a failed or stopped run are named
    // too. Paths that were not set are skipped, and with none at all the line is left out.
    for (const auto* p : {&s.files.net, &s.files.raw, &s.files.op_raw, &s.files.log, &s.files.db, &s.files.store})
        if (*p) wrote.push_back(path_text(**p));
    for (const auto& p : s.files.extra) wrote.push_back(path_text(p));
    if (!wrote.empty()) {
        std::cout << "wrote ";
        for (std::size_t i = 0; i < wrote.size(); ++i) std::cout << (i ? ", " : "") << wrote[i];
        std::cout << "\n";
    }
    return code;
}

namespace {

// Files that cannot be designs are refused by check and netlist, which
// would otherwise take them as netlist text.
std::optional<Fail> require_design(const fs::path& file) {
    // The order decides which message the user sees: a problem with the file itself comes first,
    // then a schematic the session refuses, then what the content shows, and last what the file
    // kind says.
    if (auto f = require_file(file)) return f;
    if (auto refusal = sess::schematic_file_refusal(file)) return Fail{*refusal, 2};
    const auto kind = sess::file_kind_of(file);
    std::optional<std::string> what = sess::not_a_design(file);
    if (!what && (kind == sess::FileKind::Results || kind == sess::FileKind::Symbol))
        what = kind == sess::FileKind::Results ? "a results file" : "a symbol";
    if (!what) return std::nullopt;
    // The hint about bundles depends on the word "JSON" in the text from not_a_design; rewording
    // that text there would silently lose the hint here.
    return Fail{path_text(file) + ": is " + *what +
                    ", not a design: expected a schematic (.asc) or netlist (.cir/.net/.sp)" +
                    (what->find("JSON") != std::string::npos ? " (a KiCad hand-off bundle goes to `ostrel kicad`)"
                                                             : ""),
                2};
}

}  // namespace

// Checks without simulating and turns the diagnostics into an exit code: 3 if an error has one of
// the unsupported codes, otherwise 1 for errors and 0 without. Two errors of which one is
// "unmodeled-part" therefore give 3, not 1. Warnings do not change the code.
Outcome cmd_check(const Cli& cli, const CheckArgs& a) {
    if (auto f = require_design(a.file)) return *f;
    auto cfg = config(cli);
    if (a.dialect) cfg.dialect = *a.dialect;
    auto library = cfg.symbol_library();
    auto diags = sess::pipeline::check(a.file, std::nullopt, cfg, library);
    if (!diags) return Fail::from(diags.error());
    std::uint64_t errors = 0, warnings = 0;
    bool unsupported = false;
    for (const auto& d : *diags) {
        if (d.is_error()) {
            errors += sess::diag::problem_count(d);
            if (d.code == "unsupported-xspice" || d.code == "unmodeled-part" || d.code == "unsupported")
                unsupported = true;
        } else {
            // Whatever is not an error is counted here, also milder severities, unlike in cmd_run,
            // which counts real warnings only.
            warnings += sess::diag::problem_count(d);
        }
    }
    if (cli.json) {
        nlohmann::ordered_json j;
        j["file"] = path_text(a.file);
        j["ok"] = errors == 0;
        j["errors"] = errors;
        j["warnings"] = warnings;
        j["diagnostics"] = diags_json(*diags);
        print_json(j);
    } else {
        print_diags(*diags);
        std::cout << a.file.string() << ": " << plural(errors, "error") << ", " << plural(warnings, "warning") << "\n";
    }
    return unsupported ? 3 : (errors ? 1 : 0);
}

// Diagnostics of a netlist that could be made are reported but do not affect the exit code, which
// is then 0. The dialect is fixed to Auto here, whatever the configuration says.
Outcome cmd_netlist(const Cli& cli, const NetlistArgs& a) {
    if (auto f = require_design(a.file)) return *f;
    auto cfg = config(cli);
    auto library = cfg.symbol_library();
    auto net = sess::pipeline::netlist_for_dialect(a.file, std::nullopt, library, ostrel_netlist::kicad::Dialect::Auto);
    if (!net) return Fail::from(net.error());
    if (a.output) {
        const fs::path inputs[] = {a.file};
        // Asked before anything is written, with the input listed, so a refusal leaves the
        // existing output file as it was.
        if (auto refusal = sess::replace_refusal(*a.output, sess::OutputKind::Text, inputs)) return Fail{*refusal, 1};
        if (auto w = ostrel::fs::write_file_atomic(a.output->string(), net->text); !w)
            return Fail::io_text(path_text(*a.output) + ": " + w.error().message());
    }
    if (cli.json) {
        nlohmann::ordered_json j;
        j["file"] = path_text(a.file);
        j["text"] = net->text;
        j["diagnostics"] = diags_json(net->diagnostics);
        // The JSON document carries the netlist text even when it also went to a file; "output" is
        // null when no file was asked for.
        j["output"] = a.output ? nlohmann::ordered_json(path_text(*a.output)) : nlohmann::ordered_json(nullptr);
        print_json(j);
    } else {
        print_diags(net->diagnostics);
        if (!a.output) std::cout << net->text;
    }
    return 0;
}

// Parses the file, writes it back in canonical form in memory and compares the two. Depending on
// the options, that form replaces the file, is only judged, or is printed.
Outcome cmd_fmt(const Cli& cli, const FmtArgs& a) {
    if (auto f = require_file(a.file)) return *f;
    std::error_code ec;
    auto bytes = read_bytes(a.file, ec);
    if (!bytes) return Fail::io(ec);
    std::string lower = ostrel_schematic::library::ascii_lower(path_text(a.file));
    auto ends = [&](const std::string& ext) {
        // The size test comes first because the subtraction is unsigned: for a path shorter than
        // the extension it would wrap and compare would throw.
        return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
    };
    std::string canonical;
    // Bytes that are not a schematic (or symbol) are left as they are: their
    // canonical form would be an empty sheet.
    auto refuse = [&](const std::string& why, const char* kind) {
        return Fail{path_text(a.file) + ": is not a " + kind + " (" + why + "): expected an LTspice " + kind +
                        " beginning with a \"Version\" line; nothing was written",
                    2};
    };
    if (ends(".asc")) {
        const auto sheet = ostrel_schematic::Schematic::parse(*bytes);
        // The sheet just parsed is handed over, so the refusal is judged on the same content that
        // would be written.
        if (auto refusal = sess::schematic_file_refusal(a.file, sheet)) return Fail{*refusal + "; nothing was written", 2};
        canonical = sheet.to_canonical_bytes();
    } else if (ends(".asy")) {
        const auto symbol = ostrel_schematic::Symbol::parse(*bytes);
        if (auto why = ostrel_schematic::not_a_symbol(symbol)) return refuse(*why, "symbol");
        auto text = symbol.to_canonical_text();
        canonical = ostrel_schematic::encode(text, ostrel_schematic::Encoding::Ascii).bytes;
    } else {
        return Fail{"fmt supports .asc and .asy files", 3};
    }
    // A byte-for-byte comparison, so a difference in line endings or encoding alone makes the file
    // not canonical.
    bool is_canonical = canonical == *bytes;
    bool written = false;
    // A file already in canonical form is not rewritten, which leaves its modification time alone.
    if (a.write && !is_canonical) {
        if (auto w = ostrel::fs::write_file_atomic(a.file.string(), canonical); !w)
            return Fail::io_text(w.error().message());
        written = true;
    }
    if (cli.json) {
        nlohmann::ordered_json j;
        j["canonical"] = is_canonical;
        j["file"] = path_text(a.file);
        j["written"] = written;
        print_json(j);
    } else if (a.check || a.write) {
        std::cout << a.file.string() << ": "
                  << (is_canonical ? "already canonical" : (a.write ? "reformatted" : "not canonical")) << "\n";
    } else {
        std::cout << canonical;
        if (!std::cout) return Fail::io(std::make_error_code(std::errc::io_error));
    }
    // Only a pure check fails on a file that is not canonical. With write also given, the file has
    // been reformatted by now and the result is 0.
    return (a.check && !is_canonical && !a.write) ? 1 : 0;
}

// A search returns 1 when nothing is listed, so scripts can test for a match; showing a symbol
// that cannot be found ends in the session's own error.
Outcome cmd_lib(const Cli& cli, const LibArgs& a) {
    sess::Session session(config(cli));
    if (const auto* s = std::get_if<LibSearch>(&a.cmd)) {
        // One more than asked tells whether more symbols match.
        const bool room = s->limit < std::numeric_limits<std::size_t>::max();
        // With a limit of 30 the search asks for 31: if 31 come back, the last is cut off and the
        // note is printed. At the largest possible limit the extra one would overflow to 0, so the
        // limit is passed unchanged and no note can follow.
        auto entries = session.search_symbols(s->query, room ? s->limit + 1 : s->limit);
        const bool more = entries.size() > s->limit;
        if (more) entries.resize(s->limit);
        // Problems and notes go to the error stream, so standard output holds nothing but the
        // listing.
        for (const auto& p : session.symbol_problems())
            std::cerr << "warning: symbol file " << path_text(p.path) << " skipped: " << p.message << "\n";
        if (more)
            std::cerr << "note: more symbols match; a larger --limit (now " << s->limit << ") lists them\n";
        if (cli.json) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const auto& e : entries) {
                auto j = ostrel_schematic::library::to_json(e);
                // An entry that cannot be turned into JSON becomes null instead of vanishing, so
                // the list keeps its length.
                list.push_back(j ? *j : nlohmann::ordered_json(nullptr));
            }
            nlohmann::ordered_json doc;
            doc["symbols"] = std::move(list);
            print_json(doc);
        } else {
            if (entries.empty()) std::cerr << "no symbol matches \"" << s->query << "\"\n";
            for (const auto& e : entries) {
                // The name as a schematic writes it, to be placed as shown.
                std::string name = e.name;
                // Pads to a column of 40 and never cuts: a longer name pushes its path to the
                // right, still separated by the one space printed below.
                if (name.size() < 40) name.append(40 - name.size(), ' ');
                std::cout << name << " " << path_text(e.path) << "\n";
            }
        }
        return entries.empty() ? 1 : 0;
    }
    const auto& show = std::get<LibShow>(a.cmd);
    auto info = session.symbol_info(show.name);
    if (!info) return Fail::from(info.error());
    if (cli.json) {
        // The command line writes absent texts as null, unlike the record.
        auto j = sess::to_json(*info);
        for (const char* key : {"prefix", "description"})
            if (!j.contains(key)) j[key] = nullptr;
        print_json(j);
        return 0;
    }
    std::cout << info->name << " (" << path_text(info->path) << ")\n";
    if (info->description) std::cout << "  " << *info->description << "\n";
    for (const auto& [k, v] : info->attributes) std::cout << "  " << k << " = " << v << "\n";
    std::size_t i = 0;
    // The number printed is the pin's position in this list, counted from 1.
    for (const auto& [name, x, y] : info->pins)
        std::cout << "  pin " << ++i << ": " << name << " at (" << x << ", " << y << ")\n";
    return 0;
}

}  // namespace ostrel_cli
