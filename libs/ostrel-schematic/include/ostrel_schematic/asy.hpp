// LTspice symbols (.asy): the model, its reader, the keeping and canonical
// writers, and its JSON form. Reading never fails; problems become
// diagnostics and unknown items, and every record keeps its raw text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/common.hpp"
#include "ostrel_schematic/text.hpp"

namespace ostrel_schematic {

struct SymbolType {
    enum Kind { Cell, Block, Other };
    Kind kind = Cell;
    std::string other;

    // CELL and BLOCK ignoring ASCII case; anything else is Other as written.
    static SymbolType parse(std::string_view word);
    std::string_view as_str() const;
    bool operator==(const SymbolType& o) const { return kind == o.kind && (kind != Other || other == o.other); }
};

struct SymbolTypeLine {
    SymbolType value;
    Raw raw;
    bool operator==(const SymbolTypeLine&) const = default;
};

struct PinAttr {
    std::string key;
    std::string value;  // verbatim, no empty-value convention
    Raw raw;
    std::string to_line() const;
    bool operator==(const PinAttr&) const = default;
};

struct Pin {
    Point pos;
    PinJustification just;
    std::int32_t offset = 0;
    std::vector<PinAttr> attrs;
    Raw raw;  // the PIN line alone

    std::optional<std::string_view> attr(std::string_view key) const;
    std::string_view name() const;
    // The last SpiceOrder attribute as a 32-bit integer, or nothing.
    std::optional<std::int32_t> order() const;
    std::string to_line() const;
    bool operator==(const Pin&) const = default;
};

using AsyItem = std::variant<Shape, Text, Window, Attr, Pin, UnknownLine>;

struct Symbol {
    std::optional<VersionLine> version;
    std::optional<SymbolTypeLine> symbol_type;
    std::vector<AsyItem> items;
    Raw trailing;
    SourceInfo source;
    std::vector<Diagnostic> diagnostics;
    Original source_bytes;

    static ostrel::Expected<Symbol, SchematicError> read(const std::string& path);
    static Symbol parse(std::string_view bytes);
    static Symbol parse_str(std::string_view text);

    void diag(std::uint64_t line, std::string message);
    void unknown(std::string_view line, Raw raw);

    std::optional<std::string_view> attr(std::string_view key) const;
    SymbolType kind() const;
    bool is_block() const;
    std::vector<const Pin*> pins() const;
    std::vector<const Pin*> pins_in_order() const;

    std::string write_text(bool keep_raw) const;
    std::string to_text() const { return write_text(true); }
    std::string to_canonical_text() const { return write_text(false); }
    std::string to_bytes() const;
    ostrel::Expected<void, SchematicError> save(const std::string& path) const;

    bool operator==(const Symbol& o) const {
        return version == o.version && symbol_type == o.symbol_type && items == o.items && source == o.source &&
               diagnostics == o.diagnostics;
    }
};

// Why bytes read as a symbol are none, for a message ("it holds a
// schematic's records (SHEET, WIRE, SYMBOL) from line 2", or what
// not_a_document says), or none when they are one.
std::optional<std::string> not_a_symbol(const Symbol& s);

Json to_json(const SymbolType& t);
Json to_json(const Pin& p);
Json to_json(const PinAttr& a);
Json to_json(const AsyItem& item);
Json to_json(const Symbol& s);
Status read(const Json& v, SymbolType& out);
Status read(const Json& v, SymbolTypeLine& out);
Status read(const Json& v, PinAttr& out);
Status read(const Json& v, AsyItem& out);
Status read(const Json& v, Symbol& out);
ostrel::Expected<Symbol, SchematicError> symbol_from_json(const Json& v);

}  // namespace ostrel_schematic
