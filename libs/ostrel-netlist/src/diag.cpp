/*
 * Builds diagnostics and names their severities and codes; error() and warning() both go through
 * make(), and note() then adds notes to the result.
 */
#include "ostrel_netlist/diag.hpp"

#include <array>

namespace ostrel_netlist::diag {

std::string_view severity_name(Severity s) {
    switch (s) {
        case Severity::Note:
            return "note";
        case Severity::Warning:
            return "warning";
        case Severity::Error:
            return "error";
    }
    return "error";
}

// The names stand in the order of the DiagCode values, which index them; a new code needs its name
// at the same place, and a code past the table reads `Other`.
std::string_view debug_string(DiagCode c) {
    static constexpr std::array<std::string_view, 16> names = {
        "Syntax",        "UnknownElement", "UnknownDirective", "BadValue",  "UndefinedParam",
        "CircularParam", "UndefinedModel", "UndefinedSubckt",  "NodeCount", "FileNotFound",
        "ProtectedFile", "Duplicate",      "Unsupported",      "Ignored",   "Step",
        "Other",
    };
    auto i = static_cast<std::size_t>(c);
    return i < names.size() ? names[i] : "Other";
}

Diagnostic Diagnostic::make(Severity severity, DiagCode code, std::string message,
                            std::optional<Span> span) {
    Diagnostic d;
    d.message = std::move(message);
    d.span = span;
    d.severity = severity;
    d.code = code;
    return d;
}

Diagnostic Diagnostic::error(DiagCode code, std::string message, std::optional<Span> span) {
    return make(Severity::Error, code, std::move(message), span);
}

Diagnostic Diagnostic::warning(DiagCode code, std::string message, std::optional<Span> span) {
    return make(Severity::Warning, code, std::move(message), span);
}

// Works only on a temporary or a moved diagnostic and hands it back, so the caller must keep the
// result, as in `d = std::move(d).note(...)`.
Diagnostic Diagnostic::note(std::string text, std::optional<Span> span) && {
    notes.emplace_back(std::move(text), span);
    return std::move(*this);
}

}  // namespace ostrel_netlist::diag
