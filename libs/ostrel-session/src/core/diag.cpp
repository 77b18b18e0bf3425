/*
 * Builds diagnostics of bounded size from the netlister's findings, and writes them as text for
 * people or as JSON that can be read back. Conversion turns byte spans into lines and columns,
 * quotes the source line and cuts long messages, always on UTF-8 character boundaries. Lists are
 * capped per file, with errors counted apart from the rest, and a closing entry gives the number
 * left out; problem_count() reads that number back from the entry's message. bound() applies the
 * same limits to diagnostics that already exist.
 */
#include "ostrel_session/diag.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace ostrel_session::diag {

namespace jm = ostrel::json_map;
using Json = nlohmann::ordered_json;

namespace {

// The order must follow the values of Severity: severity_tag() indexes this list with the enum,
// and severity_from_json() casts a position in it back.
const std::vector<std::string_view> kSeverityTags = {"note", "warning", "error"};

}  // namespace

std::string_view severity_tag(Severity s) { return kSeverityTags[static_cast<std::size_t>(s)]; }

Diagnostic Diagnostic::make(Severity severity, std::string_view code, std::string message) {
    Diagnostic d;
    d.severity = severity;
    d.code = std::string(code);
    d.message = std::move(message);
    cut_long(d.message);
    return d;
}

Diagnostic Diagnostic::error(std::string_view code, std::string message) {
    return make(Severity::Error, code, std::move(message));
}

Diagnostic Diagnostic::warning(std::string_view code, std::string message) {
    return make(Severity::Warning, code, std::move(message));
}

// Callable on an rvalue, as at the end of a chain like error(...).with_file(...); the object is
// moved into the result.
Diagnostic Diagnostic::with_file(std::string f) && {
    file = std::move(f);
    return std::move(*this);
}

// Turns a CamelCase name into a hyphenated one: "UnknownModel" becomes "unknown-model". Each
// capital after the first character gets its own hyphen, so "BadID" becomes "bad-i-d".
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
    // The cast relies on both Severity enums using the same values. A lowering code, when present,
    // takes precedence over the name of the general code.
    Diagnostic d = make(static_cast<Severity>(nd.severity),
                        nd.lowering_code.empty() ? code_name(nd.code) : nd.lowering_code, nd.message);
    for (const auto& note : nd.notes) {
        d.notes.push_back(note.first);
        // A note that points somewhere says where: the file and line.
        if (note.second && note.second->file < map.files.size()) {
            const auto& f = map.file(note.second->file);
            d.notes.back() += " (" + f.path + ":" + std::to_string(f.line_col(note.second->start).first) + ")";
        }
        // Cut after the place is appended, so the limit covers the whole note.
        cut_long(d.notes.back());
    }
    if (nd.span && nd.span->file < map.files.size()) {
        const auto& f = map.file(nd.span->file);
        auto [l, c] = f.line_col(nd.span->start);
        auto [el, ec] = f.line_col(nd.span->end);
        d.line = l;
        d.col = c;
        d.end_line = el;
        d.end_col = ec;
        d.file = f.path;
        // Lines count from 1, the line_starts table from 0. The offset passed on is in bytes
        // within the line; the comparison keeps the unsigned subtraction from wrapping.
        std::size_t line_start = f.line_starts[l - 1];
        std::size_t at = std::min<std::size_t>(nd.span->start, f.text.size());
        quote_line(d, f.line_text(l), at > line_start ? at - line_start : 0);
    }
    return d;
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void cut_long(std::string& message) {
    if (message.size() <= kMaxMessage) return;
    // Steps back while the first byte to be dropped continues a character, so no character is
    // split. The " ..." is added after the cut, so a result can be four bytes longer than
    // kMaxMessage.
    std::size_t cut = kMaxMessage;
    while (cut > 0 && continuation(message[cut])) --cut;
    message.resize(cut);
    message += " ...";
}

namespace {

std::size_t chars_in(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += continuation(c) ? 0 : 1;
    return n;
}

// The byte position of the character boundary at or before pos.
std::size_t boundary_before(std::string_view s, std::size_t pos) {
    pos = std::min(pos, s.size());
    while (pos > 0 && pos < s.size() && continuation(s[pos])) --pos;
    return pos;
}

}  // namespace

// Stores a short line whole, with source_col unset. From a longer one it stores a window of at
// most kQuoteChars characters that starts up to half that many before the offset. With a window of
// 100, offset 500 in an ASCII line gives columns 451 to 550 and a source_col of 451.
void quote_line(Diagnostic& d, std::string_view line, std::size_t offset) {
    // The netlister's back-annotation comment (";§pnba In+)In-)OUT") is
    // for the editor: the reader of a message wants the element line.
    if (auto mark = line.find(";\xC2\xA7"); mark != std::string_view::npos) {
        line = line.substr(0, mark);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    }
    // Bytes bound characters from above, so a short line is whole.
    if (line.size() <= kQuoteChars) {
        d.source = std::string(line);
        d.source_col.reset();
        return;
    }
    // The offset may lie in the comment just removed; this also clamps it to the end of the line.
    offset = boundary_before(line, offset);
    std::size_t begin = offset;
    for (std::size_t n = 0; begin > 0 && n < kQuoteChars / 2; ++n) begin = boundary_before(line, begin - 1);
    std::size_t end = begin;
    for (std::size_t n = 0; end < line.size() && n < kQuoteChars; ++n) {
        ++end;
        while (end < line.size() && continuation(line[end])) ++end;
    }
    d.source = std::string(line.substr(begin, end - begin));
    d.source_col = static_cast<std::uint32_t>(chars_in(line.substr(0, begin)) + 1);
}

namespace {

// more_entry() writes this code and prefix and problem_count() looks for them, with the digits
// directly after the prefix. A change to the wording has to keep both in step.
constexpr std::string_view kMoreCode = "too-many";
constexpr std::string_view kMorePrefix = "... and ";

}  // namespace

// Returns how many problems an entry stands for: "... and 37 more errors in this file" counts as
// 37, an ordinary diagnostic as 1.
std::size_t problem_count(const Diagnostic& d) {
    if (d.code != kMoreCode || !d.message.starts_with(kMorePrefix)) return 1;
    std::size_t n = 0;
    for (std::size_t i = kMorePrefix.size(); i < d.message.size() && std::isdigit(static_cast<unsigned char>(d.message[i])); ++i)
        n = n * 10 + static_cast<std::size_t>(d.message[i] - '0');
    return std::max<std::size_t>(n, 1);
}

std::vector<Diagnostic> from_netlist_all(const std::vector<ostrel_netlist::diag::Diagnostic>& ds,
                                         const ostrel_netlist::source::SourceMap& map) {
    // Per file (no file counts as one more) and per error or other: how many
    // were kept, how many left out.
    using Key = std::pair<std::uint64_t, bool>;
    std::map<Key, std::pair<std::size_t, std::size_t>> seen;
    std::vector<Diagnostic> out;
    out.reserve(std::min(ds.size(), 4 * kMaxPerFile));
    for (const auto& d : ds) {
        // The largest 64-bit value stands for "no file"; it fails the range test below, so the
        // closing entry then carries no path. Notes and warnings share one count.
        Key key{d.span ? d.span->file : ~std::uint64_t{0}, d.is_error()};
        auto& [kept, dropped] = seen[key];
        // Entries over the limit are counted without being converted. With kMaxPerFile + 3 errors
        // in one file, the first kMaxPerFile are kept and the closing entry says 3 more.
        if (kept == kMaxPerFile) {
            ++dropped;
            continue;
        }
        ++kept;
        out.push_back(Diagnostic::from_netlist(d, map));
    }
    // Closing entries come after all kept ones, in the map's key order, not next to the
    // diagnostics of their file.
    for (const auto& [key, counts] : seen) {
        if (counts.second == 0) continue;
        std::optional<std::string> file;
        if (key.first < map.files.size()) file = map.file(static_cast<std::uint32_t>(key.first)).path;
        out.push_back(more_entry(counts.second, key.second, std::move(file)));
    }
    return out;
}

Diagnostic more_entry(std::size_t n, bool error, std::optional<std::string> file) {
    auto more = Diagnostic::make(error ? Severity::Error : Severity::Warning, kMoreCode,
                                 std::string(kMorePrefix) + std::to_string(n) + " more " +
                                     (error ? "errors" : "warnings") + " in this file");
    more.file = std::move(file);
    return more;
}

void bound(std::vector<Diagnostic>& ds) {
    using Key = std::pair<std::optional<std::string>, bool>;
    std::map<Key, std::pair<std::size_t, std::size_t>> seen;
    std::vector<Diagnostic> kept;
    for (auto& d : ds) {
        auto& [n, dropped] = seen[Key{d.file, d.is_error()}];
        if (n == kMaxPerFile) {
            ++dropped;
            continue;
        }
        ++n;
        cut_long(d.message);
        // A window of kQuoteChars characters takes at most four bytes for each, so quotes made by
        // quote_line() pass unchanged and keep their source_col. The copy is needed because
        // quote_line() replaces d.source and then still reads the line it was given.
        if (d.source && d.source->size() > 4 * kQuoteChars) quote_line(d, std::string(*d.source), 0);
        kept.push_back(std::move(d));
    }
    for (const auto& [key, counts] : seen)
        if (counts.second > 0) kept.push_back(more_entry(counts.second, key.second, key.first));
    ds = std::move(kept);
}

// Gives "file(line:col): severity: message", then the quoted line, a caret line and the notes.
// Position is printed just with a file, and a column just with a line.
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
        // A window of a long line is marked where it starts inside the line;
        // the carets are placed relative to the window.
        const std::uint32_t first = source_col.value_or(1);
        const std::string_view lead = first > 1 ? "..." : "";
        out += '\n';
        out += lead;
        out += *source;
        if (col) {
            // Column 12 in a window starting at column 5 skips 7 characters; with the three dots
            // in front, the caret is indented by 10.
            std::size_t skip = *col > first ? *col - first : 0;
            out += '\n';
            out.append(lead.size() + skip, ' ');
            std::size_t carets = 1;
            // end_col is exclusive: columns 5 to 9 give four carets. A span that ends on another
            // line, or has no end, gets one.
            if (line && end_line && end_col && *end_line == *line && *end_col > *col) {
                carets = *end_col - *col;
                if (source_col) {
                    // The span may run past the window, so the carets stop at its last character,
                    // but at least one remains.
                    std::size_t shown = chars_in(*source);
                    carets = std::min<std::size_t>(carets, shown > skip ? shown - skip : 1);
                }
            }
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

// Unset fields and an empty notes list are left out; diagnostic_from_json() treats those same keys
// as optional.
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
    if (d.source_col) j["source_col"] = *d.source_col;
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

// Gives the severity its own type, with a read() that goes through the tag list.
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
        .optional("source_col", d.source_col)
        .optional("notes", d.notes)
        .optional("element", d.element);
    if (auto s = f.read(j); !s) return ostrel::unexpected(s.error());
    // The severity was read into the wrapper, so it must be carried over here; otherwise d would
    // keep its initial one.
    d.severity = sev.value;
    return d;
}

}  // namespace ostrel_session::diag
