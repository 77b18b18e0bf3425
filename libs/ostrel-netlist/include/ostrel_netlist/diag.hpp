// Problems found in netlist text. Every stage of parsing and elaboration
// appends Diagnostic values to one list and goes on; nothing is thrown. The
// list keeps the order in which problems arose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_netlist/source.hpp"

namespace ostrel_netlist::diag {

using source::Span;

enum class Severity : std::uint8_t { Note = 0, Warning = 1, Error = 2 };

enum class DiagCode : std::uint8_t {
    Syntax = 0,
    UnknownElement = 1,
    UnknownDirective = 2,
    BadValue = 3,
    UndefinedParam = 4,
    CircularParam = 5,
    UndefinedModel = 6,
    UndefinedSubckt = 7,
    NodeCount = 8,
    FileNotFound = 9,
    ProtectedFile = 10,
    Duplicate = 11,
    Unsupported = 12,
    Ignored = 13,
    Step = 14,
    Other = 15,
};

// "note", "warning", "error": the form the front ends serialise.
std::string_view severity_name(Severity s);
// The variant name ("Syntax", "UnknownElement", ...).
std::string_view debug_string(DiagCode c);

struct Diagnostic {
    std::string message;
    std::vector<std::pair<std::string, std::optional<Span>>> notes;
    std::optional<Span> span;
    Severity severity = Severity::Error;
    DiagCode code = DiagCode::Other;
    // A code of the KiCad lowering ("unsupported-xspice", ...) that the
    // front ends name instead of code's; empty for the others.
    std::string lowering_code;

    static Diagnostic make(Severity severity, DiagCode code, std::string message,
                           std::optional<Span> span);
    static Diagnostic error(DiagCode code, std::string message, std::optional<Span> span);
    static Diagnostic warning(DiagCode code, std::string message, std::optional<Span> span);
    // Appends a note (last) and hands the diagnostic back.
    Diagnostic note(std::string text, std::optional<Span> span) &&;
    bool is_error() const { return severity == Severity::Error; }
};

}  // namespace ostrel_netlist::diag
