// Netlist texts and positions in them. Raw file bytes become text through
// decode (which also tells which encoding it found); protected vendor model
// files are recognised on the raw bytes, before anything else touches them.
// Every position is a Span of byte offsets into one SourceFile of a SourceMap;
// line_col, line_text and snippet turn spans into what users see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel_netlist::source {

// Index of a file in its SourceMap, in the order files were added.
using FileId = std::uint32_t;

struct Span {
    FileId file = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // start <= end
    bool operator==(const Span&) const = default;
};

// Where a record of the flat circuit was written: its file and 1-based line
// (line 0 when it was not written anywhere).
struct SourceRef {
    FileId file = 0;
    std::uint32_t line = 0;
    bool operator==(const SourceRef&) const = default;
};

enum class Encoding : std::uint8_t {
    Utf8,         // valid UTF-8 without byte order mark
    Utf8Bom,      // began with EF BB BF
    Utf16Le,      // UTF-16LE recognised without byte order mark
    Utf16LeBom,   // began with FF FE
    Windows1252,  // not UTF-8: Windows-1252, or UTF-16BE after FE FF
};

enum class Protection : std::uint8_t {
    BinaryFile,  // a "<Binary File>" model file
    Encrypted,   // an LTspice-encrypted model file
};

struct Decoded {
    std::string text;
    Encoding encoding;
};

// Accepts any bytes; damaged text shows as U+FFFD.
Decoded decode(std::string_view bytes);
// Bytes in pairs as little-endian units (an odd last byte is ignored);
// unpaired surrogates become U+FFFD.
std::string decode_utf16le(std::string_view bytes);
// Runs on the raw bytes before decode: a file with a kind is never decoded,
// parsed or shown.
std::optional<Protection> detect_protected(std::string_view bytes);

struct SourceFile {
    std::string path;
    std::string text;
    // 0, then the offset just after every "\n" of text, increasing.
    std::vector<std::uint32_t> line_starts;
    Encoding encoding = Encoding::Utf8;

    SourceFile(std::string path, std::string text, Encoding encoding);

    // 1-based line and column (columns count characters). Offsets past the
    // end are clamped; an offset inside a multi-byte character is column 1.
    std::pair<std::uint32_t, std::uint32_t> line_col(std::uint32_t offset) const;
    // The text of a 1-based line without its line end; empty out of range.
    std::string_view line_text(std::uint32_t line) const;
};

// Owns its files; files are only appended, so FileIds stay valid.
struct SourceMap {
    std::vector<SourceFile> files;

    FileId add(SourceFile file);
    const SourceFile& file(FileId id) const { return files[id]; }
    // The covered text; empty for a reversed span, an end past the text, or
    // an offset that is not on a character boundary.
    std::string_view snippet(Span span) const;
};

}  // namespace ostrel_netlist::source
