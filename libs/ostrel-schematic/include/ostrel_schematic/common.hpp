// Records that .asc schematics and .asy symbols share: justifications,
// attribute windows, free texts, drawing shapes, lines no reader understood,
// and the diagnostic every reader reports. Record readers take the tokens of
// one line and return the record (raw text absent) or a message; the caller
// attaches the raw text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_schematic/geom.hpp"
#include "ostrel_schematic/text.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_schematic {

// A record reader's failure: the message that becomes a Diagnostic.
template <class T>
using Parsed = ostrel::Expected<T, std::string>;

struct Diagnostic {
    std::uint64_t line = 0;  // 1-based physical line; 0 for the whole file
    std::string message;
    bool operator==(const Diagnostic&) const = default;
};

struct Justification {
    enum Kind { Left, Right, Center, Top, Bottom, VLeft, VRight, VCenter, VTop, VBottom, Invisible, Other };
    Kind kind = Left;
    std::string other;  // the word as read, for Other only

    static Justification parse(std::string_view word);
    std::string_view as_str() const;
    bool operator==(const Justification& o) const { return kind == o.kind && (kind != Other || other == o.other); }
};

struct PinJustification {
    enum Kind { None, Left, Right, Top, Bottom, VLeft, VRight, VTop, VBottom, Other };
    Kind kind = None;
    std::string other;

    static PinJustification parse(std::string_view word);
    std::string_view as_str() const;
    bool operator==(const PinJustification& o) const {
        return kind == o.kind && (kind != Other || other == o.other);
    }
};

enum class ShapeKind { Line, Rectangle, Circle, Arc };
std::optional<ShapeKind> shape_kind_from_keyword(std::string_view word);
std::string_view keyword(ShapeKind k);

struct Shape {
    ShapeKind kind = ShapeKind::Line;
    std::string width;
    Point p1;
    Point p2;
    std::optional<std::pair<Point, Point>> arc;
    std::optional<std::int32_t> style;
    Raw raw;

    static Parsed<Shape> parse(const std::vector<std::string_view>& toks);
    std::string to_line() const;
    bool operator==(const Shape&) const = default;
};

struct Window {
    std::int32_t id = 0;
    Point pos;
    Justification just;
    std::optional<std::int32_t> size;
    Raw raw;

    static Parsed<Window> parse(const std::vector<std::string_view>& toks);
    std::string to_line() const;
    bool operator==(const Window&) const = default;
};

enum class TextKind { Directive, Comment, Plain };

struct Text {
    Point pos;
    Justification just;
    std::int32_t size = 0;
    std::string text;  // with its leading "!" or ";"
    Raw raw;

    static Parsed<Text> parse(std::string_view line, const std::vector<std::string_view>& toks);
    std::string to_line() const;
    TextKind kind() const;
    std::string_view body() const;
    // The body cut at every backslash-n.
    std::vector<std::string_view> lines() const;
    bool operator==(const Text&) const = default;
};

struct UnknownLine {
    std::string line;
    Raw raw;
    bool operator==(const UnknownLine&) const = default;
};

// Why a document read from bytes is not of its kind ("a schematic", "a
// symbol"), for a message, or none when it is: its first line is not a
// "Version" line, or all that follows is lines the kind has no record for.
// `header` tells whether a record after the version (SHEET, SymbolType)
// was read.
template <class Doc>
std::optional<std::string> not_a_document(const Doc& doc, bool header) {
    if (!doc.version) {
        if (doc.items.empty()) return std::string("it is empty");
        return std::string("its first line is not a \"Version\" line");
    }
    if (header || doc.items.empty()) return std::nullopt;
    for (const auto& item : doc.items)
        if (!std::holds_alternative<UnknownLine>(item)) return std::nullopt;
    return std::string("nothing after its \"Version\" line is a record it can hold");
}

bool iequals_ascii(std::string_view a, std::string_view b);

// The message quoting of the integer reader: a double-quoted token with
// backslash escapes.
std::string quote(std::string_view token);
Parsed<std::int32_t> parse_int(std::string_view token);
Parsed<std::vector<std::int32_t>> parse_ints(const std::vector<std::string_view>& toks);
std::string decode_attr_value(std::string_view rest);
std::string encode_attr_value(std::string_view value);
void append_int(std::string& out, std::int64_t v);

// An enumeration with one open case: its names as strings, or {"Other": word}.
template <class E>
Status read_open_enum(const Json& v, const std::vector<std::string_view>& names, E& out) {
    if (v.is_object() && v.size() == 1 && v.begin().key() == "Other") {
        std::string word;
        if (auto s = read_line_text(v.begin().value(), word); !s) return s;
        out.kind = E::Other;
        out.other = std::move(word);
        return {};
    }
    auto i = ostrel::json_map::read_unit_variant(v, names, "string or map");
    if (!i) return ostrel::unexpected(i.error());
    if (*i + 1 == names.size()) return ostrel::unexpected(ostrel::json_map::custom("invalid type: unit variant, expected newtype variant"));
    out.kind = static_cast<typename E::Kind>(*i);
    out.other.clear();
    return {};
}

template <class E>
Json open_enum_json(const E& e, const std::vector<std::string_view>& names) {
    if (e.kind == E::Other) {
        Json j = Json::object();
        j["Other"] = e.other;
        return j;
    }
    return Json(std::string(names[static_cast<std::size_t>(e.kind)]));
}

Json to_json(const Diagnostic& d);
Json to_json(const Justification& j);
Json to_json(const PinJustification& j);
Json to_json(ShapeKind k);
// The record's keys, appended to obj (which may already hold an item tag).
void put_fields(Json& obj, const Shape& s);
void put_fields(Json& obj, const Window& w);
void put_fields(Json& obj, const Text& t);
void put_fields(Json& obj, const UnknownLine& u);
template <class R>
Json to_json_record(const R& r) {
    Json j = Json::object();
    put_fields(j, r);
    return j;
}

// The keys that end every document object: "trailing" when present,
// "source", and "diagnostics" when there are any.
void put_document_tail(Json& obj, const Raw& trailing, const SourceInfo& source,
                       const std::vector<Diagnostic>& diagnostics);

// Reads an internally tagged item (tag already checked) as the record T:
// an object without its tag key, or the array form after the tag.
template <class T, class Variant>
Status read_tagged_as(const Json& v, Variant& out) {
    T r{};
    ostrel::json_map::Fields f = fields_of(r);
    auto s = v.is_array() ? f.read_array(v, 1) : f.read_object(v, "type");
    if (!s) return s;
    out = std::move(r);
    return {};
}

// The value of the last attribute whose key matches ignoring ASCII case:
// when a key occurs twice, the later line wins.
template <class A>
std::optional<std::string_view> last_value(const std::vector<A>& attrs, std::string_view key) {
    for (auto it = attrs.rbegin(); it != attrs.rend(); ++it)
        if (iequals_ascii(it->key, key)) return std::string_view(it->value);
    return std::nullopt;
}

// Appends " n" for every integer.
void append_ints(std::string& out, std::initializer_list<std::int64_t> values);

ostrel::json_map::Fields fields_of(Shape& s);
ostrel::json_map::Fields fields_of(Window& w);
ostrel::json_map::Fields fields_of(Text& t);
ostrel::json_map::Fields fields_of(UnknownLine& u);
ostrel::json_map::Fields fields_of(Diagnostic& d);
Status read(const Json& v, Diagnostic& out);
Status read(const Json& v, Justification& out);
Status read(const Json& v, PinJustification& out);
Status read(const Json& v, ShapeKind& out);
Status read(const Json& v, Shape& out);
Status read(const Json& v, Window& out);
Status read(const Json& v, Text& out);
Status read(const Json& v, UnknownLine& out);
Status read(const Json& v, std::pair<Point, Point>& out);

}  // namespace ostrel_schematic
