/*
 * Builds the text of a simulation log as one string and, on request, saves it next to a base path.
 * log_text appends its sections in a fixed order: header, errors, option echo, solver settings,
 * warnings and messages, lines for the steps, then the closing sections. Settings are read from
 * the first circuit alone, while the step lines run over the circuits and then over later_steps,
 * as one sequence of points. The kind of the first analysis decides how steps are shown. write_log
 * takes finished text, so it has to come after log_text.
 */
#include "ostrel_session/log.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ostrel_schematic/library/library.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_wave/cfmt.hpp"
#include "ostrel_wave/meas/parse.hpp"
#include "ostrel_support/version.hpp"

namespace ostrel_session::pipeline {

namespace circ = ostrel_netlist::circuit;
namespace uni = ostrel_units::unicode;

namespace {

using Params = std::vector<std::pair<std::string, double>>;

std::string g(double x) { return ostrel_wave::cfmt::g(6, x); }

std::string lower(std::string_view s) { return ostrel_schematic::library::ascii_lower(s); }

// Only the first analysis counts. An AC or noise analysis qualifies when its sweep has exactly one
// point, since it then yields a single result per step, as .op does.
bool point_mode(const circ::FlatCircuit& c) {
    if (c.analyses.empty()) return false;
    const auto& v = c.analyses.front().v;
    if (std::holds_alternative<circ::Analysis::Op>(v) || std::holds_alternative<circ::Analysis::Tf>(v))
        return true;
    if (auto* ac = std::get_if<circ::Analysis::Ac>(&v)) return ac->sweep.count() == 1;
    if (auto* n = std::get_if<circ::Analysis::Noise>(&v)) return n->sweep.count() == 1;
    return false;
}

// In point mode the first step parameter is left out: {a=1, b=2} becomes {b=2}, and {a=1} becomes
// empty. Otherwise the values pass through unchanged. The empty case is handled first because
// begin() + 1 would run past the end.
Params shown(const Params& values, bool point) {
    if (!point || values.empty()) return point ? Params{} : values;
    return Params(values.begin() + 1, values.end());
}

std::size_t point_count(const LogInput& in) { return in.circuits.size() + in.later_steps.size(); }

// Points are numbered through the circuits first, then later_steps: with 3 circuits, point 4 is
// later_steps[1]. The index must be below point_count, as nothing here checks it. The result is a
// reference, so it must not outlive what it refers to.
const Params& step_values(const LogInput& in, std::size_t i) {
    return i < in.circuits.size() ? in.circuits.step_values(i)
                                  : in.later_steps[i - in.circuits.size()];
}

// A key that matches no branch writes nothing, so a new kind of message needs its own branch to
// reach the log.
void write_message(std::string& out, const std::string& key, const std::string& text,
                   const circ::FlatCircuit& first) {
    if (key == "OpMethod") {
        // rfind with position 0 is a prefix test. The notice goes in only ahead of a text that
        // itself begins with "Gmin stepping".
        if (first.options->noopiter && text.rfind("Gmin stepping", 0) == 0)
            out += "Direct Newton iteration for .op point skipped.\nStarting Gmin stepping\n";
        out += text + "\n";
    } else if (key == "Fra") {
        out += text + "\n";
    } else if (key == "SteadyInfo") {
        out += "\nSteady state detection information:\n";
        if (!text.empty()) out += text + "\n";
    } else if (key == "Warning") {
        out += "WARNING: " + text + "\n";
    } else if (key == "StateLoaded") {
        out += "State file \"" + text + "\" loaded successfully.\n";
    } else if (key == "StateSaved") {
        out += "\nSimulation state saved to file " + text + "\n";
    }
}

bool step_key(const std::string& key) {
    constexpr std::string_view tail = ".OpMethod";
    // At least one digit is required: "Step.OpMethod" has 13 characters and fails the minimum of
    // 14, while "Step1.OpMethod" passes.
    if (key.size() < 4 + 1 + tail.size() || key.rfind("Step", 0) != 0) return false;
    if (key.compare(key.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (std::size_t i = 4; i < key.size() - tail.size(); ++i)
        if (key[i] < '0' || key[i] > '9') return false;
    return true;
}

// The operating-point messages of each step, found once: looking them up
// step by step went through every message for each of a hundred thousand
// steps. A step's are kept only where they differ from the step before's
// (the first step's are the run's own), so a step without any says what the
// step before it said; an empty one says nothing.
class StepMessages {
public:
    // Only pointers and views into in.messages are stored, so the input must outlive this object
    // and stay unchanged. Several messages under one key keep their order.
    explicit StepMessages(const LogInput& in) {
        for (const auto& [k, v] : in.messages) {
            if (k == "OpMethod") first_.push_back(&v);
            if (step_key(k)) by_key_[k].push_back(&v);
        }
    }
    // Called for each step after the first, in order.
    void write(std::string& out, std::size_t i) {
        // said_ moves only when this step has its own entry. If step 2 has one and step 3 has
        // none, step 3 writes step 2's again, which is why steps must be visited in ascending
        // order without gaps.
        if (auto it = by_key_.find("Step" + std::to_string(i) + ".OpMethod"); it != by_key_.end()) said_ = &it->second;
        for (const std::string* v : *said_)
            if (!v->empty()) out += *v + "\n";
    }

private:
    std::vector<const std::string*> first_;
    std::unordered_map<std::string_view, std::vector<const std::string*>> by_key_;
    // Points into this object's own members, so a copied object would still refer to the lists of
    // the one it was copied from.
    const std::vector<const std::string*>* said_ = &first_;
};

std::size_t thread_count(const circ::FlatCircuit& c) {
    // An option of 1 or more wins and is truncated, so 2.9 gives 2. Anything lower, or NaN, falls
    // through to the hardware count, where 0 means unknown and becomes 1.
    if (const double t = circ::option_number(c, "threads"); t >= 1) return static_cast<std::size_t>(t);
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace

// {TEMP, 27} gives ".step temp=27°". The six-character prefix is present even without parameters,
// and log_text relies on that when it cuts it off.
std::string step_line(const Params& params) {
    std::string out = ".step ";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) out += ' ';
        std::string name = lower(params[i].first);
        out += name + "=" + g(params[i].second);
        // The two bytes are the degree sign in UTF-8.
        if (name == "temp" || name == "temperature") out += "\xC2\xB0";
    }
    return out;
}

std::string options_echo(std::string_view netlist) {
    std::string out;
    for (const auto& logical : ostrel_wave::meas::join_continuations(netlist)) {
        std::string_view t = uni::trim(logical);
        if (lower(t).rfind(".option", 0) != 0) continue;
        // Words after the first, as written.
        std::vector<std::string> words;
        std::string cur;
        for (std::size_t i = 0; i < t.size();) {
            auto d = uni::decode(t, i);
            if (uni::is_whitespace(d.ch)) {
                // The clear after the move matters: a moved-from string has unspecified content,
                // and the next word is appended to it.
                if (!cur.empty()) words.push_back(std::move(cur)), cur.clear();
            } else {
                cur.append(t.substr(i, d.len));
            }
            i += d.len;
        }
        if (!cur.empty()) words.push_back(std::move(cur));
        for (std::size_t w = 1; w < words.size(); ++w) {
            if (!out.empty()) out += ' ';
            out += words[w];
        }
    }
    return out;
}

std::string log_text(const LogInput& in) {
    std::string out = std::string("Velmora ") + ostrel::VERSION + "\n";
    std::string input = ostrel_schematic::library::path_text(in.input);
    out += "Circuit: " + std::string(in.kind == FileKind::Schematic ? "* " : "") + input + "\n";
    out += "Start Time: " + in.start_time + "\n";
    // Errors are written before the early return below, so they appear even when no circuit was
    // produced. Missing-trace errors are held back for the end of the log.
    for (const auto& d : in.diagnostics)
        if (d.severity == diag::Severity::Error && d.code != "meas-missing-trace")
            out += d.render() + "\n";
    // Everything further down reads the first circuit, so an empty set has to leave here.
    if (in.circuits.empty()) {
        if (in.error) out += "\nSimulation Failed: " + *in.error + "\n\n";
        return out;
    }
    const auto& first = in.circuits.front();
    if (auto echo = options_echo(in.netlist); !echo.empty()) out += "Options:" + echo + "\n";

    bool point = point_mode(first);
    // In point mode a single step parameter is not enough to show step lines, because shown()
    // drops it and nothing remains.
    bool show = point ? !shown(first.step_values, true).empty()
                      : (point_count(in) > 1 || !first.step_values.empty());
    bool is_dc = !first.analyses.empty() &&
                 std::holds_alternative<circ::Analysis::Dc>(first.analyses.front().v);
    // A DC run writes its step lines together after the messages, the first included, so it is
    // skipped here.
    if (show && !is_dc) out += "\n" + step_line(shown(first.step_values, point)) + "\n";

    if (circ::option_number(first, "trapdamp") > 0.1)
        out += "Limiting TrapDamp to .1Limiting TrapDamp to .1Limiting TrapDamp to .1";
    out += "solver = Normal\n";
    out += "Maximum thread count: " + std::to_string(thread_count(first)) + "\n";
    out += "tnom = " + g(first.options->tnom) + "\n";
    out += "temp = " + g(first.options->temp) + "\n";
    static constexpr const char* methods[] = {"trap", "modified trap", "gear"};
    // The array is indexed by the enum's numeric value, so its order must follow the enum's.
    out += std::string("method = ") + methods[static_cast<int>(first.options->method)] + "\n";
    // Each as the log names it, with its option's name: written when not
    // its default.
    const struct {
        const char* label;
        const char* option;
        double value;
    } tolerances[] = {{"gmin", "gmin", first.options->gmin},
                      {"abstol", "abstol", first.options->abstol},
                      {"reltol", "reltol", first.options->reltol},
                      {"chgtol", "chgtol", first.options->chgtol},
                      {"trtol", "trtol", first.options->trtol},
                      {"volttol", "vntol", first.options->vntol},
                      {"sstol", "sstol", circ::option_number(first, "sstol")},
                      {"MinDeltaGmin", "mindeltagmin", circ::option_number(first, "mindeltagmin")}};
    // The comparison is exact, so an option set explicitly to its default is not listed.
    for (const auto& t : tolerances)
        if (std::isnan(t.value) || t.value != circ::option_default(t.option))
            out += std::string(t.label) + " = " + g(t.value) + "\n";
    if (first.options->noopiter) out += "noOpIter = true\n";
    if (circ::option_number(first, "bypass") != 0) out += "bypass = true\n";
    // The engine's warnings come with the messages below; open pins are
    // for the user, not the log's readers.
    for (const auto& d : in.diagnostics)
        if (d.severity == diag::Severity::Warning && d.code != "meas-failed" && d.code != "engine" &&
            d.code != "unconnected-pin")
            out += "WARNING: " + d.message + "\n";
    // Messages of single steps are left to StepMessages below. The run's plain OpMethod messages
    // go out here and serve as those of point 0.
    for (const auto& [k, v] : in.messages)
        if (!step_key(k)) write_message(out, k, v, first);

    const auto* dc = is_dc ? &std::get<circ::Analysis::Dc>(first.analyses.front().v) : nullptr;
    // With a second swept source there is one line per pair of step and source value: 2 steps and
    // 3 values give 6 lines.
    if (dc && dc->sweeps.size() == 2) {
        std::string label = dc->sweeps[1].source;
        if (auto it = first.display_names.find(label); it != first.display_names.end())
            label = it->second;
        // Only the part after the last colon is kept, so "x1:V2" becomes "V2".
        if (auto colon = label.rfind(':'); colon != std::string::npos) label = label.substr(colon + 1);
        auto values = dc->sweeps[1].sweep.points();
        double largest = 0;
        for (double v : values) largest = std::max(largest, std::fabs(v));
        for (std::size_t i = 0; i < point_count(in); ++i) {
            std::string rest = step_line(step_values(in, i)).substr(6);
            for (double v : values) {
                // Rounding in a sweep through zero can leave a tiny remainder. With a largest
                // magnitude of 1, a value of 1e-17 is below the 1e-12 limit and prints as 0.
                if (std::fabs(v) < 1e-12 * largest) v = 0;
                out += ".step " + label + "=" + g(v) + " " + rest + "\n";
            }
        }
    } else if (is_dc && show) {
        for (std::size_t i = 0; i < point_count(in); ++i) out += step_line(step_values(in, i)) + "\n";
    } else if (point) {
        StepMessages messages(in);
        // Starts at 1 because the step line and messages of point 0 are already written.
        for (std::size_t i = 1; i < point_count(in); ++i) {
            auto now = shown(step_values(in, i), true);
            // A new line appears only when the remaining parameters change: for (a=1, b=5), (a=2,
            // b=5), (a=1, b=6) only the third point gets one. The messages are still written for
            // each point.
            if (show && now != shown(step_values(in, i - 1), true)) out += "\n" + step_line(now) + "\n";
            messages.write(out, i);
        }
    } else if (show) {
        StepMessages messages(in);
        for (std::size_t i = 1; i < point_count(in); ++i) {
            out += "\n" + step_line(step_values(in, i)) + "\n";
            messages.write(out, i);
        }
    }

    // Unlike the case without circuits, a failure here does not end the log: the elapsed time and
    // the later sections still follow.
    if (in.error) out += "\nSimulation Failed: " + *in.error + "\n\n";
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.3f", in.elapsed);
    out += std::string("Total elapsed time: ") + elapsed + " seconds.\n";
    if (!in.files_loaded.empty()) {
        out += "\nFiles loaded:\n";
        for (const auto& f : in.files_loaded) out += ostrel_schematic::library::path_text(f) + "\n";
        out += "\n";
    }
    out += in.fra;
    if (in.meas) out += in.meas->log_text();
    for (const auto& d : in.diagnostics)
        if (d.code == "meas-missing-trace") out += d.render() + "\n\n";
    if (!in.four.empty()) out += "\n" + in.four;
    return out;
}

// Returns the error text on failure. An empty result means either success or that writing was not
// requested, so files.log, set only after a successful write, is what tells them apart.
std::optional<std::string> write_log(const fs::path& base, bool write, const std::string& text, OutputFiles& files) {
    if (!write) return std::nullopt;
    fs::path path = with_ext(base, "log");
    auto w = ostrel::fs::write_file_atomic(path.string(), text);
    if (!w) return w.error().message();
    files.log = path;
    return std::nullopt;
}

}  // namespace ostrel_session::pipeline
