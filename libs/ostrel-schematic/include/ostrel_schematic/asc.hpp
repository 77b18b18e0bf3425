// LTspice schematics (.asc): the document model, its reader, the
// byte-preserving and canonical writers, and its JSON form.
//
// Reading never fails: a line that cannot be understood, or stands where it
// is not allowed, stays as an unknown item with a diagnostic. Every record
// keeps the text it was read from, so that to_text writes unchanged records
// back byte for byte and to_bytes gives back the very bytes read while the
// document still reads the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ostrel_schematic/common.hpp"
#include "ostrel_schematic/error.hpp"
#include "ostrel_schematic/geom.hpp"
#include "ostrel_schematic/text.hpp"

namespace ostrel_schematic {

struct VersionLine {
    std::string value;
    Raw raw;
    bool operator==(const VersionLine&) const = default;
};

struct Sheet {
    std::int32_t number = 1;
    std::int32_t width = 880;
    std::int32_t height = 680;
    Raw raw;
    bool operator==(const Sheet&) const = default;
};

struct Wire {
    Point a;
    Point b;
    Raw raw;
    bool operator==(const Wire&) const = default;
};

struct BusTap {
    Point a;
    Point b;
    Raw raw;
    bool operator==(const BusTap&) const = default;
};

struct IoPolarity {
    enum Kind { In, Out, BiDir, Other };
    Kind kind = In;
    std::string other;

    // Exact and case-sensitive; anything else (the empty text too) is Other.
    static IoPolarity parse(std::string_view word);
    std::string_view as_str() const;
    bool operator==(const IoPolarity& o) const { return kind == o.kind && (kind != Other || other == o.other); }
};

struct IoPin {
    IoPolarity polarity;
    Raw raw;  // the IOPIN line
    bool operator==(const IoPin&) const = default;
};

struct Flag {
    Point pos;
    std::string name;
    std::optional<IoPin> iopin;
    Raw raw;  // the FLAG line only
    bool operator==(const Flag&) const = default;
};

struct DataFlag {
    Point pos;
    std::string expr;  // between the quotes, without them
    Raw raw;
    bool operator==(const DataFlag&) const = default;
};

struct Attr {
    std::string key;
    std::string value;
    Raw raw;

    static Attr make(std::string key, std::string value) { return Attr{std::move(key), std::move(value), Raw()}; }
    std::string to_line() const;
    bool operator==(const Attr&) const = default;
};

struct SymbolInstance {
    std::string name;  // as written, directory separators included
    Point pos;
    Orientation orientation = Orientation::R0;
    std::vector<Window> windows;
    std::vector<Attr> attrs;
    Raw raw;  // the SYMBOL line only

    // The value of the last attribute whose key matches ignoring ASCII case.
    std::optional<std::string_view> attr(std::string_view key) const;
    std::string_view inst_name() const;
    // Replaces the value of the last matching attribute (its raw text stays,
    // so only that line is rewritten) or appends a new one. A key or value
    // with a line break is refused: it would write further records.
    ostrel::Expected<void, SchematicError> set_attr(std::string_view key, std::string_view value);
    bool operator==(const SymbolInstance&) const = default;
};

// The alternatives in this order; the canonical writer sorts by the index.
using AscItem = std::variant<Wire, Flag, DataFlag, BusTap, SymbolInstance, Text, Shape, UnknownLine>;

struct Schematic {
    std::optional<VersionLine> version;
    std::optional<Sheet> sheet;
    std::vector<AscItem> items;
    Raw trailing;
    SourceInfo source;
    std::vector<Diagnostic> diagnostics;
    Original source_bytes;

    static ostrel::Expected<Schematic, SchematicError> read(const std::string& path);
    static Schematic parse(std::string_view bytes);
    static Schematic parse_str(std::string_view text);
    // Version 4 and sheet 1 of 880 by 680, nothing else.
    static Schematic make_default();

    void diag(std::uint64_t line, std::string message);
    void unknown(std::string_view line, Raw raw);

    std::vector<const Flag*> flags() const;
    std::vector<const SymbolInstance*> symbols() const;
    std::vector<const Text*> texts() const;

    std::string to_text() const;
    std::string to_bytes() const;
    std::string to_canonical_text() const;
    std::string to_canonical_bytes() const;
    // to_bytes, written to a temporary file and renamed into place.
    ostrel::Expected<void, SchematicError> save(const std::string& path) const;

    // Raw texts, trailing and source_bytes take no part.
    bool operator==(const Schematic& o) const {
        return version == o.version && sheet == o.sheet && items == o.items && source == o.source &&
               diagnostics == o.diagnostics;
    }
};

// The line (from 1) of the first record only a symbol holds (SymbolType,
// PIN, PINATTR) in text read as a schematic, if any.
std::optional<std::uint64_t> symbol_record_line(const Schematic& s);
// Why bytes read as a schematic are none, for a message ("its first line is
// not a \"Version\" line", "it holds a symbol's records (SymbolType, PIN)
// from line 2"), or none when they are one.
std::optional<std::string> not_a_schematic(const Schematic& s);

// Shared by the .asy records (VERSION line, SYMATTR items).
Json to_json(const VersionLine& v);
Json to_json(const Attr& a);
void put_fields(Json& obj, const Attr& a);
ostrel::json_map::Fields fields_of(Attr& a);
Status read(const Json& v, VersionLine& out);
Status read(const Json& v, Attr& out);

Json to_json(const AscItem& item);
Json to_json(const Schematic& s);
Status read(const Json& v, AscItem& out);
Status read(const Json& v, Schematic& out);
// Reads a whole schematic from JSON; the error is the reader's message.
ostrel::Expected<Schematic, SchematicError> schematic_from_json(const Json& v);

}  // namespace ostrel_schematic
