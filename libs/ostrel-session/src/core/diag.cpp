#include "ostrel_session/diag.hpp"

#include <cctype>

namespace ostrel_session::diag {

namespace jm = ostrel::json_map;
using Json = nlohmann::ordered_json;

namespace {

const std::vector<std::string_view> kSeverityTags = {"note", "warning", "error"};

}  // namespace

std::string_view severity_tag(Severity s) { return kSeverityTags[static_cast<std::size_t>(s)]; }

Diagnostic Diagnostic::make(Severity severity, std::string_view code, std::string message) {
    Diagnostic d;
    d.severity = severity;
    d.code = std::string(code);
    d.message = std::move(message);
    return d;
}

Diagnostic Diagnostic::error(std::string_view code, std::string message) {
    return make(Severity::Error, code, std::move(message));
}

Diagnostic Diagnostic::warning(std::string_view code, std::string message) {
    return make(Severity::Warning, code, std::move(message));
}

Diagnostic Diagnostic::with_file(std::string f) && {
    file = std::move(f);
    return std::move(*this);
}

std::string code_name(ostrel_netlist::diag::DiagCode code) {
    std::string_view name = ostrel_netlist::diag::debug_string(code);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0) out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

Diagnostic Diagnostic::from_netlist(const ostrel_netlist::diag::Diagnostic& nd,
                                    const ostrel_netlist::source::SourceMap& map) {
    Diagnostic d = make(static_cast<Severity>(nd.severity), code_name(nd.code), nd.message);
    for (const auto& note : nd.notes) d.notes.push_back(note.first);
    if (nd.span && nd.span->file < map.files.size()) {
        const auto& f = map.file(nd.span->file);
        auto [l, c] = f.line_col(nd.span->start);
        auto [el, ec] = f.line_col(nd.span->end);
        d.line = l;
        d.col = c;
        d.end_line = el;
        d.end_col = ec;
        d.file = f.path;
        d.source = std::string(f.line_text(l));
    }
    return d;
}

std::vector<Diagnostic> from_netlist_all(const std::vector<ostrel_netlist::diag::Diagnostic>& ds,
                                         const ostrel_netlist::source::SourceMap& map) {
    std::vector<Diagnostic> out;
    out.reserve(ds.size());
    for (const auto& d : ds) out.push_back(Diagnostic::from_netlist(d, map));
    return out;
}

std::string Diagnostic::render() const {
    std::string out;
    if (file) {
        out += *file;
        if (!line) {
            out += ": ";
        } else if (!col) {
            out += "(" + std::to_string(*line) + "): ";
        } else {
            out += "(" + std::to_string(*line) + ":" + std::to_string(*col) + "): ";
        }
    }
    out += severity_tag(severity);
    out += ": ";
    out += message;
    if (source) {
        out += '\n';
        out += *source;
        if (col) {
            out += '\n';
            if (*col > 0) out.append(*col - 1, ' ');
            std::size_t carets = 1;
            if (line && end_line && end_col && *end_line == *line && *end_col > *col)
                carets = *end_col - *col;
            out.append(carets, '^');
        }
    }
    for (const auto& n : notes) {
        out += "\n  note: ";
        out += n;
    }
    return out;
}

Json to_json(Severity s) { return std::string(severity_tag(s)); }

Json to_json(const Diagnostic& d) {
    Json j = Json::object();
    j["severity"] = to_json(d.severity);
    j["code"] = d.code;
    j["message"] = d.message;
    if (d.file) j["file"] = *d.file;
    if (d.line) j["line"] = *d.line;
    if (d.col) j["col"] = *d.col;
    if (d.end_line) j["end_line"] = *d.end_line;
    if (d.end_col) j["end_col"] = *d.end_col;
    if (d.source) j["source"] = *d.source;
    if (!d.notes.empty()) j["notes"] = d.notes;
    if (d.element) j["element"] = *d.element;
    return j;
}

ostrel::Expected<Severity, jm::JsonError> severity_from_json(const Json& j) {
    auto idx = jm::read_unit_variant(j, kSeverityTags, "enum Severity");
    if (!idx) return ostrel::unexpected(idx.error());
    return static_cast<Severity>(*idx);
}

namespace {

struct SeverityField {
    Severity value = Severity::Error;
};

jm::Status read(const Json& v, SeverityField& out) {
    auto s = severity_from_json(v);
    if (!s) return ostrel::unexpected(s.error());
    out.value = *s;
    return {};
}

}  // namespace

ostrel::Expected<Diagnostic, jm::JsonError> diagnostic_from_json(const Json& j) {
    Diagnostic d;
    SeverityField sev;
    jm::Fields f("struct Diagnostic");
    f.required("severity", sev)
        .required("code", d.code)
        .required("message", d.message)
        .optional("file", d.file)
        .optional("line", d.line)
        .optional("col", d.col)
        .optional("end_line", d.end_line)
        .optional("end_col", d.end_col)
        .optional("source", d.source)
        .optional("notes", d.notes)
        .optional("element", d.element);
    if (auto s = f.read(j); !s) return ostrel::unexpected(s.error());
    d.severity = sev.value;
    return d;
}

}  // namespace ostrel_session::diag
