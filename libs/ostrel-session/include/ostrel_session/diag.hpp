// The one form in which every front end shows a problem of a design. Each
// layer (schematic reading, netlisting, elaboration, the engine) turns its own
// findings into this record; a diagnostic is a value, never a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_netlist/diag.hpp"
#include "ostrel_netlist/source.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_support/json_map.hpp"

namespace ostrel_session::diag {

enum class Severity : std::uint8_t { Note = 0, Warning = 1, Error = 2 };

std::string_view severity_tag(Severity s);

struct Diagnostic {
    Severity severity = Severity::Error;
    std::string code;
    std::string message;
    std::optional<std::string> file;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> col;
    std::optional<std::uint32_t> end_line;
    std::optional<std::uint32_t> end_col;
    std::optional<std::string> source;
    // When source is a window of a long line: the 1-based column of the
    // line at which the window begins.
    std::optional<std::uint32_t> source_col;
    std::vector<std::string> notes;
    std::optional<std::string> element;

    static Diagnostic make(Severity severity, std::string_view code, std::string message);
    static Diagnostic error(std::string_view code, std::string message);
    static Diagnostic warning(std::string_view code, std::string message);
    Diagnostic with_file(std::string file) &&;
    bool is_error() const { return severity == Severity::Error; }

    static Diagnostic from_netlist(const ostrel_netlist::diag::Diagnostic& d,
                                   const ostrel_netlist::source::SourceMap& map);
    // Plain text for logs and standard error; no line feed at the end.
    std::string render() const;

    bool operator==(const Diagnostic&) const = default;
};

// At most kMaxPerFile errors and as many warnings and notes of each file are
// kept; the rest become one "... and N more" entry per file and severity, so
// a long line of faults gives a bounded report.
inline constexpr std::size_t kMaxPerFile = 100;
// Source lines are quoted as at most this many characters around the column.
inline constexpr std::size_t kQuoteChars = 200;
// Messages that quote what they found keep at most this many bytes of it.
inline constexpr std::size_t kMaxMessage = 1000;

// Cuts a message to kMaxMessage bytes (at a character boundary, " ..."
// added): one quoting what it found (a whole line, a name of megabytes)
// keeps its start. Diagnostic::make does this for every message it makes.
void cut_long(std::string& message);

// How many problems a diagnostic stands for: N for the "... and N more"
// entry of from_netlist_all, otherwise 1.
std::size_t problem_count(const Diagnostic& d);

std::vector<Diagnostic> from_netlist_all(const std::vector<ostrel_netlist::diag::Diagnostic>& ds,
                                         const ostrel_netlist::source::SourceMap& map);
// The "... and N more errors (warnings) in this file" entry.
Diagnostic more_entry(std::size_t n, bool error, std::optional<std::string> file);
// The same bounds for diagnostics made elsewhere (a schematic's, a KiCad
// export's): kMaxPerFile of each file and kind, messages of at most
// kMaxMessage bytes, quoted lines cut to a window.
void bound(std::vector<Diagnostic>& ds);

// Sets source (and source_col when the line is longer than kQuoteChars) to
// the part of line around the given byte offset into it.
void quote_line(Diagnostic& d, std::string_view line, std::size_t offset);

// "unknown-element" for UnknownElement: lower case, a hyphen before each
// inner capital.
std::string code_name(ostrel_netlist::diag::DiagCode code);

nlohmann::ordered_json to_json(const Diagnostic& d);
nlohmann::ordered_json to_json(Severity s);
ostrel::Expected<Diagnostic, ostrel::json_map::JsonError> diagnostic_from_json(
    const nlohmann::ordered_json& j);
ostrel::Expected<Severity, ostrel::json_map::JsonError> severity_from_json(
    const nlohmann::ordered_json& j);

}  // namespace ostrel_session::diag
