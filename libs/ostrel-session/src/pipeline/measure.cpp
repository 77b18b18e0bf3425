/*
 * Parses a circuit's measurement statements before a run and turns the report of a finished
 * measurement into diagnostics. plan() puts each parsed statement in one list and its source
 * position in another at the same index, and missing_trace() and failure_warnings() later use a
 * report's statement number to look up that position. The two lists must therefore grow together.
 * A statement that fails to parse goes to the diagnostics and syntax errors instead and takes up
 * no index.
 */
#include "ostrel_session/measure.hpp"

#include "ostrel_netlist/lines.hpp"
#include "ostrel_support/nearest.hpp"
#include "ostrel_units/unicode.hpp"

namespace ostrel_session::measure {

namespace src = ostrel_netlist::source;
namespace wm = ostrel_wave::meas;

namespace {

struct Located {
    std::string text;
    std::optional<ostrel_netlist::lines::LogicalLine> logical;
    // True when the span is not empty and its file index exists in the source map; position()
    // reads the map only then, and otherwise returns a diagnostic with no place.
    bool usable = false;
};

diag::Diagnostic position(const ostrel_netlist::circuit::MeasureSpec& m, const Located& loc,
                          const src::SourceMap& map, std::optional<std::size_t> error_offset) {
    auto d = diag::Diagnostic::error("meas-syntax", "");
    if (!loc.usable) return d;
    const auto& file = map.file(m.span.file);
    std::uint32_t offset = m.span.start;
    if (error_offset && loc.logical) {
        std::string_view t = loc.text;
        // The error offset is taken to count from the first non-blank character, so the leading
        // blanks are added back: two blanks and an error at 5 ask file_offset for 7.
        std::size_t lead = t.size() - ostrel_units::unicode::trim_start(t).size();
        offset = m.span.start +
                 loc.logical->file_offset(static_cast<std::uint32_t>(*error_offset + lead));
    }
    auto [line, col] = file.line_col(offset);
    d.line = line;
    d.col = col;
    d.file = file.path;
    std::uint32_t line_start = file.line_starts[line - 1];
    // Line numbers start at 1 and line_starts at index 0. The comparison keeps the unsigned
    // subtraction from wrapping; a line starting at 120 with an offset of 127 passes 7.
    diag::quote_line(d, file.line_text(line), offset > line_start ? offset - line_start : 0);
    return d;
}

}  // namespace

MeasPlan plan(const ostrel_netlist::circuit::FlatCircuit& circuit, const src::SourceMap& map) {
    MeasPlan p;
    std::vector<std::pair<std::string, std::string>> opts;
    opts.emplace_back("measdgt", std::to_string(circuit.options->measdgt));
    if (auto it = circuit.options->text.find("meascplxfmt"); it != circuit.options->text.end())
        opts.emplace_back("meascplxfmt", it->second);
    p.options = wm::MeasOptions::from_options(opts);

    for (const auto& m : circuit.measures) {
        Located loc;
        loc.usable = m.span.end != m.span.start && m.span.file < map.files.size();
        if (loc.usable) {
            std::string_view raw = map.snippet(m.span);
            // Offsets of the logical line are relative to the snippet, which
            // starts at span.start: the position record adds it back.
            auto split = ostrel_netlist::lines::split(m.span.file, raw, false);
            if (!split.lines.empty()) {
                loc.text = split.lines.front().text;
                // Only the first logical line is parsed. When there is none, logical stays empty
                // and an error is placed at the start of the span.
                loc.logical = split.lines.front();
            } else {
                loc.text = std::string(raw);
            }
        } else {
            loc.text = ".meas " + m.analysis.value_or("") + " " + m.name + " " + m.text;
        }
        auto parsed = wm::parse_meas(loc.text);
        if (parsed) {
            p.statements.push_back(std::move(*parsed));
            auto d = position(m, loc, map, std::nullopt);
            // This position stands for the whole statement, so it keeps the line but no column;
            // missing_trace() fills the column in when it finds the trace.
            d.col.reset();
            p.locations.push_back(std::move(d));
        } else {
            auto d = position(m, loc, map, parsed.error().offset);
            d.message = ".meas " + m.name + ": " + parsed.error().message;
            diag::cut_long(d.message);
            p.diagnostics.push_back(std::move(d));
            p.syntax_errors.push_back(parsed.error());
        }
    }
    return p;
}

namespace {

diag::Diagnostic location_or_fresh(const std::vector<diag::Diagnostic>& locations,
                                   std::size_t i) {
    // An index past the end gives a blank diagnostic. Both callers overwrite severity, code and
    // message, because a stored location still carries the "meas-syntax" error it was created
    // with.
    if (i < locations.size()) return locations[i];
    return diag::Diagnostic::error("", "");
}

}  // namespace

std::optional<diag::Diagnostic> missing_trace(const wm::MeasReport& report,
                                              const std::vector<diag::Diagnostic>& locations,
                                              const std::vector<std::string>& signals) {
    auto m = wm::missing_trace(report);
    if (!m) return std::nullopt;
    auto d = location_or_fresh(locations, m->statement);
    d.severity = diag::Severity::Error;
    d.code = "meas-missing-trace";
    // One final period is dropped so that the sentence can go on: "No data." becomes "No data:
    // V(x) is not in the results".
    d.message = m->message.substr(0, m->message.size() - (m->message.ends_with('.') ? 1 : 0)) + ": " + m->trace +
                " is not in the results";
    if (auto near = ostrel::nearest::names(m->trace, signals, 3, true); !near.empty())
        d.message += " (nearest: " + ostrel::nearest::alternatives(near) + ")";
    diag::cut_long(d.message);
    if (d.source) {
        if (auto cols = wm::trace_columns(*d.source, m->trace)) {
            d.col = static_cast<std::uint32_t>(cols->first);
            d.end_line = d.line;
            d.end_col = static_cast<std::uint32_t>(cols->second);
        }
    }
    return d;
}

std::vector<diag::Diagnostic> failure_warnings(const wm::MeasReport& report,
                                               const std::vector<diag::Diagnostic>& locations) {
    std::vector<diag::Diagnostic> out;
    auto add = [&](const std::vector<wm::FailureWarning>& said, const char* code) {
        for (const auto& w : said) {
            auto d = location_or_fresh(locations, w.statement);
            d.severity = diag::Severity::Warning;
            d.code = code;
            d.message = w.message;
            diag::cut_long(d.message);
            out.push_back(std::move(d));
        }
    };
    add(wm::failure_warnings(report), "meas-failed");
    add(wm::window_notes(report), "meas-window");
    // Thousands of statements failing alike give a report of a hundred.
    diag::bound(out);
    return out;
}

}  // namespace ostrel_session::measure
