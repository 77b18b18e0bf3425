// The byte layer under .asc, .asy and .plt documents: decoding with encoding
// and newline detection, physical lines that keep their line ends, tokens,
// the raw text kept beside every record, and the writer that puts unchanged
// records back byte for byte.
//
// A reader: decode -> split_lines_raw -> for each line, blank lines go to
// RawCollector::blank, record lines get their Raw from RawCollector::take ->
// RawCollector::rest gives the trailing blank lines.
// A writer: Writer(newline) -> Writer::record per record in document order ->
// Writer::trailing -> encode with the document's encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_support/json_map.hpp"

namespace ostrel_schematic {

using ostrel::json_map::Json;
using ostrel::json_map::Status;

enum class Encoding { Ascii, Windows1252, Utf8, Utf8Bom, Utf16Le, Utf16LeBom };
enum class Newline { Lf, Crlf, Cr };

std::string_view encoding_name(Encoding e);
std::string_view newline_name(Newline n);
// The line end written for a style.
std::string_view newline_text(Newline n);

struct SourceInfo {
    Encoding encoding = Encoding::Ascii;
    Newline newline = Newline::Lf;
    bool final_newline = true;
    bool operator==(const SourceInfo&) const = default;
};

// The exact text one record was read from (blank lines before it, its line,
// its line end), or absent for records built by the program.
//
// Raw texts never take part in comparing records: two Raw values always
// compare equal, so that records can default their equality and still be
// "unchanged" whatever spacing they were read with. Use same_text to compare
// the texts themselves.
class Raw {
public:
    Raw() = default;
    explicit Raw(std::string text) : text_(std::move(text)) {}
    static Raw none() { return Raw(); }

    bool has_value() const { return text_.has_value(); }
    // The file line of the record, counted from 1; 0 when the record was not
    // read from a file (made or edited in memory).
    std::uint64_t number() const { return number_; }
    void set_number(std::uint64_t n) { number_ = n; }
    const std::optional<std::string>& text() const { return text_; }
    // The record's own line without its line end; nothing when absent or empty.
    std::optional<std::string_view> line() const;
    bool same_text(const Raw& o) const { return text_ == o.text_; }

    bool operator==(const Raw&) const { return true; }

private:
    std::optional<std::string> text_;
    std::uint64_t number_ = 0;
};

// Shared, immutable bytes a document was read from.
using Original = std::shared_ptr<const std::string>;

struct RawLine {
    std::string_view text;  // without line end
    std::string_view eol;   // "\n", "\r\n", "\r" or empty
    std::string_view full() const { return {text.data(), text.size() + eol.size()}; }
};

struct Decoded {
    std::string text;
    SourceInfo info;
};

struct Encoded {
    std::string bytes;
    Encoding encoding;
};

Decoded decode(std::string_view bytes);
Encoded encode(std::string_view text, Encoding asked);
bool looks_utf16le(std::string_view bytes);
std::string decode_utf16(std::string_view bytes);
std::string encode_utf16(std::string_view text, bool bom);
// WHATWG decode for windows-1252, byte-order marks honoured first.
std::string decode_cp1252(std::string_view bytes);
std::optional<std::string> encode_cp1252(std::string_view text);

std::vector<RawLine> split_lines_raw(std::string_view text);
// Split at spaces and tabs; with escaped_spaces, a space right after a
// backslash stays inside its token (old symbol paths write "Program\\ Files").
std::vector<std::string_view> tokens(std::string_view line, bool escaped_spaces = false);
std::optional<std::string_view> rest_after(std::string_view line, std::size_t n);

// Unicode white space (what a line that holds nothing else is made of).
bool is_blank(std::string_view text);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);

class RawCollector {
public:
    void blank(const RawLine& line) { pending_.append(line.full()); }
    Raw take(const RawLine& line);
    Raw rest() const { return pending_.empty() ? Raw() : Raw(pending_); }

private:
    std::string pending_;
};

// The reading walk every document reader shares: blank lines go to the
// collector, every other line is handed to f(line, number, raw) with its raw
// text (the blank lines before it included); lines count from 1. Returns the
// trailing blank lines.
template <class F>
Raw walk_lines(std::string_view text, F&& f) {
    RawCollector rc;
    const auto lines = split_lines_raw(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_blank(lines[i].text)) {
            rc.blank(lines[i]);
            continue;
        }
        Raw raw = rc.take(lines[i]);
        raw.set_number(static_cast<std::uint64_t>(i + 1));
        f(lines[i], static_cast<std::uint64_t>(i + 1), std::move(raw));
    }
    return rc.rest();
}

class Writer {
public:
    explicit Writer(Newline newline) : newline_(newline) {}
    void record(const Raw& raw, std::string_view line, bool unchanged);
    void trailing(const Raw& raw);
    void close_open();
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n) { out_.reserve(n); }

private:
    std::string out_;
    bool open_ = false;
    Newline newline_;
};

// A text field that the writers put on one line must not hold a line break:
// it would turn into further records when the file is read again.
bool is_single_line(std::string_view s);

// JSON forms.
Json to_json(Encoding e);
Json to_json(Newline n);
Json to_json(const SourceInfo& s);
Json to_json(const Raw& r);  // string or null
Status read(const Json& v, Encoding& out);
Status read(const Json& v, Newline& out);
Status read(const Json& v, SourceInfo& out);
Status read(const Json& v, Raw& out);
// The trailing blank lines of a document: every line must be blank.
Status read_trailing(const Json& v, Raw& out);
// Adds "key": raw only when the raw text is present.
void put_raw(Json& obj, std::string_view key, const Raw& raw);
// Reads a text that must stay on one line.
Status read_line_text(const Json& v, std::string& out);

}  // namespace ostrel_schematic
