/*
 * Provides the records and helpers shared by the line-based documents: integer parsing,
 * justification words, shapes, windows and texts, with their JSON forms. A record's parse checks
 * the number of fields, converts each one and returns an error message at the first that fails;
 * to_line writes the fields back in the same order. For JSON, put_fields writes the keys that
 * fields_of reads. Enums are converted by casting a position in a name table, so each table must
 * keep the order of its enum.
 */
#include "ostrel_schematic/common.hpp"

#include <charconv>

#include "ostrel_support/debug_quote.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_schematic {

namespace jm = ostrel::json_map;

namespace {

// Serves both the text form and JSON, indexed by Justification::Kind. The last entry, Other, is a
// JSON name only and not a word of the text form.
const std::vector<std::string_view> JUST_NAMES{"Left",    "Right",  "Center",  "Top",  "Bottom",   "VLeft",
                                               "VRight",  "VCenter", "VTop",   "VBottom", "Invisible", "Other"};
// The text words and the JSON names below share one order. This table has no entry for Other, so
// as_str must test for that kind before it indexes.
const std::vector<std::string_view> PIN_JUST_WORDS{"NONE",  "LEFT",  "RIGHT", "TOP",    "BOTTOM",
                                                   "VLEFT", "VRIGHT", "VTOP", "VBOTTOM"};
const std::vector<std::string_view> PIN_JUST_NAMES{"None",  "Left",   "Right", "Top",     "Bottom",
                                                   "VLeft", "VRight", "VTop",  "VBottom", "Other"};
const std::vector<std::string_view> SHAPE_KEYWORDS{"LINE", "RECTANGLE", "CIRCLE", "ARC"};
const std::vector<std::string_view> SHAPE_NAMES{"Line", "Rectangle", "Circle", "Arc"};


}  // namespace

bool iequals_ascii(std::string_view a, std::string_view b) { return ostrel::ascii::ieq(a, b); }

void append_int(std::string& out, std::int64_t v) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars can't run
    // out of room. It writes no terminator, hence the append up to r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Puts a space before each value and none after, so a caller can append straight after a word:
// "PIN" with {0, 16} becomes "PIN 0 16".
void append_ints(std::string& out, std::initializer_list<std::int64_t> values) {
    for (auto v : values) {
        out += ' ';
        append_int(out, v);
    }
}

void put_document_tail(Json& j, const Raw& trailing, const SourceInfo& source, const std::vector<Diagnostic>& diagnostics) {
    put_raw(j, "trailing", trailing);
    j["source"] = to_json(source);
    // The key is left out when there is nothing to report; read_line_document takes it as
    // optional.
    if (diagnostics.empty()) return;
    Json d = Json::array();
    for (const auto& x : diagnostics) d.push_back(to_json(x));
    j["diagnostics"] = std::move(d);
}

std::string quote(std::string_view token) { return ostrel::debug_quote(token); }

// The whole token must be one 32-bit integer: "+5" gives 5, while an empty token, "+", "12a" and
// 2147483648 are errors.
Parsed<std::int32_t> parse_int(std::string_view token) {
    std::string_view digits = token;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    std::int32_t v = 0;
    // from_chars takes a leading '-' but no '+'; "+-1" must still fail.
    if (!digits.empty() && !(token[0] == '+' && digits[0] == '-')) {
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // ec catches overflow and a token without digits; the pointer test catches anything left
        // after the number.
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) return v;
    }
    return ostrel::unexpected("expected integer, got " + quote(token));
}

// Gives one value per token in the same order, so callers can index the result by field position.
// The first bad token fails the whole list.
Parsed<std::vector<std::int32_t>> parse_ints(const std::vector<std::string_view>& toks) {
    std::vector<std::int32_t> out;
    out.reserve(toks.size());
    for (auto t : toks) {
        auto v = parse_int(t);
        if (!v) return ostrel::unexpected(v.error());
        out.push_back(*v);
    }
    return out;
}

Justification Justification::parse(std::string_view word) {
    // The loop stops before the last entry, so the word "Other" in a file is kept in other like
    // any unknown word. Matching it in the table would leave other empty, and as_str would return
    // nothing.
    for (std::size_t i = 0; i + 1 < JUST_NAMES.size(); ++i)
        if (iequals_ascii(word, JUST_NAMES[i])) return {static_cast<Kind>(i), {}};
    return {Other, std::string(word)};
}

// The view points either into the static table or, for Other, into this object, which must then
// outlive it.
std::string_view Justification::as_str() const {
    return kind == Other ? std::string_view(other) : JUST_NAMES[static_cast<std::size_t>(kind)];
}

// Here the loop covers the whole table, because it has no Other entry to skip.
PinJustification PinJustification::parse(std::string_view word) {
    for (std::size_t i = 0; i < PIN_JUST_WORDS.size(); ++i)
        if (iequals_ascii(word, PIN_JUST_WORDS[i])) return {static_cast<Kind>(i), {}};
    return {Other, std::string(word)};
}

std::string_view PinJustification::as_str() const {
    return kind == Other ? std::string_view(other) : PIN_JUST_WORDS[static_cast<std::size_t>(kind)];
}

// Exact case is required, unlike for justifications: "line" is not a shape. parse_line relies on
// this test to choose Shape::parse.
std::optional<ShapeKind> shape_kind_from_keyword(std::string_view word) {
    for (std::size_t i = 0; i < SHAPE_KEYWORDS.size(); ++i)
        if (SHAPE_KEYWORDS[i] == word) return static_cast<ShapeKind>(i);
    return std::nullopt;
}

std::string_view keyword(ShapeKind k) { return SHAPE_KEYWORDS[static_cast<std::size_t>(k)]; }

Parsed<Shape> Shape::parse(const std::vector<std::string_view>& toks) {
    auto kind = toks.empty() ? std::nullopt : shape_kind_from_keyword(toks[0]);
    if (!kind) return ostrel::unexpected(std::string("not a shape"));
    const bool arc = *kind == ShapeKind::Arc;
    // Counts the keyword, the width and the coordinates: 2 + 4 for two points, 2 + 8 for an arc
    // with four. One more field is the style. "LINE Normal 0 0 32 16 2" has 7 fields, giving p1
    // (0, 0), p2 (32, 16) and style 2.
    const std::size_t lo = arc ? 10 : 6;
    if (toks.size() != lo && toks.size() != lo + 1)
        return ostrel::unexpected(std::string(toks[0]) + ": expected " + std::to_string(lo) + " or " +
                                  std::to_string(lo + 1) + " fields");
    // The width stays text and everything after it must be an integer. The count check above
    // leaves at least 4 values, or 8 for an arc, so the fixed indexes below are in range.
    std::vector<std::string_view> rest(toks.begin() + 2, toks.end());
    auto n = parse_ints(rest);
    if (!n) return ostrel::unexpected(n.error());
    const auto& v = *n;
    Shape s;
    s.kind = *kind;
    s.width = std::string(toks[1]);
    s.p1 = {v[0], v[1]};
    s.p2 = {v[2], v[3]};
    if (arc) s.arc = std::make_pair(Point{v[4], v[5]}, Point{v[6], v[7]});
    // With the extra field present the last value is the style; without it, back() would be a
    // coordinate.
    if (toks.size() == lo + 1) s.style = v.back();
    return s;
}

std::string Shape::to_line() const {
    std::string s(keyword(kind));
    s += ' ';
    s += width;
    append_ints(s, {p1.x, p1.y, p2.x, p2.y});
    // Whether four more numbers are written depends on arc being set and not on kind. The two must
    // be changed together, or Shape::parse will refuse the line for its field count.
    if (arc) append_ints(s, {arc->first.x, arc->first.y, arc->second.x, arc->second.y});
    if (style) append_ints(s, {*style});
    return s;
}

// The optional size comes last, after the justification: "WINDOW 0 16 32 Left 2" gives id 0, pos
// (16, 32) and size 2. A missing size is not an error here and stays unset.
Parsed<Window> Window::parse(const std::vector<std::string_view>& toks) {
    if (toks.size() != 5 && toks.size() != 6) return ostrel::unexpected(std::string("WINDOW: expected 5 or 6 fields"));
    Window w;
    auto id = parse_int(toks[1]);
    if (!id) return ostrel::unexpected(id.error());
    auto x = parse_int(toks[2]);
    if (!x) return ostrel::unexpected(x.error());
    auto y = parse_int(toks[3]);
    if (!y) return ostrel::unexpected(y.error());
    if (toks.size() == 6) {
        auto size = parse_int(toks[5]);
        if (!size) return ostrel::unexpected(size.error());
        w.size = *size;
    }
    w.id = *id;
    w.pos = {*x, *y};
    w.just = Justification::parse(toks[4]);
    return w;
}

std::string Window::to_line() const {
    std::string s = "WINDOW";
    append_ints(s, {id, pos.x, pos.y});
    s += ' ';
    s += just.as_str();
    if (size) append_ints(s, {*size});
    return s;
}

// Needs the line as well as its tokens, because the text after the fifth field may hold spaces:
// "TEXT 8 16 Left 2 !.tran 1m" gives the text "!.tran 1m". With exactly five fields the text is
// empty.
Parsed<Text> Text::parse(std::string_view line, const std::vector<std::string_view>& toks) {
    if (toks.size() < 5) return ostrel::unexpected(std::string("TEXT: expected at least 5 fields"));
    Text t;
    auto x = parse_int(toks[1]);
    if (!x) return ostrel::unexpected(x.error());
    auto y = parse_int(toks[2]);
    if (!y) return ostrel::unexpected(y.error());
    auto size = parse_int(toks[4]);
    if (!size) return ostrel::unexpected(size.error());
    t.pos = {*x, *y};
    t.size = *size;
    t.just = Justification::parse(toks[3]);
    t.text = std::string(rest_after(line, 5).value_or(std::string_view()));
    return t;
}

std::string Text::to_line() const {
    std::string s = "TEXT";
    append_ints(s, {pos.x, pos.y});
    s += ' ';
    s += just.as_str();
    append_ints(s, {size});
    s += ' ';
    s += text;
    return s;
}

// Only the very first character counts, so a space before '!' or ';' makes the text Plain. The
// mark stays part of text, which lets to_line write it back.
TextKind Text::kind() const {
    if (!text.empty() && text[0] == '!') return TextKind::Directive;
    if (!text.empty() && text[0] == ';') return TextKind::Comment;
    return TextKind::Plain;
}

// Drops the one-character mark. The view points into text and is invalid once text changes.
std::string_view Text::body() const {
    std::string_view t = text;
    if (kind() != TextKind::Plain) t.remove_prefix(1);
    return t;
}

// Splits the body at the two characters backslash and n, not at a real newline. "!a\nb" gives "a"
// and "b"; an empty body gives one empty line, and a separator at the end gives an empty last
// line.
std::vector<std::string_view> Text::lines() const {
    std::vector<std::string_view> out;
    std::string_view b = body();
    std::size_t start = 0;
    // Written as i + 1 < size because size - 1 would wrap around for an empty body.
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] == '\\' && b[i + 1] == 'n') {
            out.push_back(b.substr(start, i - start));
            start = i + 2;
            // Together with the loop's own step this passes the 'n', so the scan goes on at start.
            ++i;
        }
    }
    out.push_back(b.substr(start));
    return out;
}

// Two quote characters and a blank rest both mean an empty value. encode_attr_value writes the
// quoted form for it, so an empty value stays visible on the line.
std::string decode_attr_value(std::string_view rest) {
    if (rest == "\"\"" || is_blank(rest)) return {};
    return std::string(rest);
}

std::string encode_attr_value(std::string_view value) { return value.empty() ? "\"\"" : std::string(value); }

Json to_json(const Diagnostic& d) {
    Json j = Json::object();
    j["line"] = d.line;
    j["message"] = d.message;
    return j;
}

Json to_json(const Justification& j) { return open_enum_json(j, JUST_NAMES); }
// JSON uses the mixed-case names, so a pin's "NONE" in the text form is "None" here.
Json to_json(const PinJustification& j) { return open_enum_json(j, PIN_JUST_NAMES); }
Json to_json(ShapeKind k) { return Json(std::string(SHAPE_NAMES[static_cast<std::size_t>(k)])); }

// arc and style are left out when unset; an arc is an array of two points.
void put_fields(Json& j, const Shape& s) {
    j["kind"] = to_json(s.kind);
    j["width"] = s.width;
    j["p1"] = to_json(s.p1);
    j["p2"] = to_json(s.p2);
    if (s.arc) j["arc"] = Json::array({to_json(s.arc->first), to_json(s.arc->second)});
    if (s.style) j["style"] = *s.style;
    put_raw(j, "raw", s.raw);
}

void put_fields(Json& j, const Window& w) {
    j["id"] = w.id;
    j["pos"] = to_json(w.pos);
    j["just"] = to_json(w.just);
    // Written as null when unset, unlike the optional fields of a shape.
    j["size"] = w.size ? Json(*w.size) : Json(nullptr);
    put_raw(j, "raw", w.raw);
}

void put_fields(Json& j, const Text& t) {
    j["pos"] = to_json(t.pos);
    j["just"] = to_json(t.just);
    j["size"] = t.size;
    j["text"] = t.text;
    put_raw(j, "raw", t.raw);
}

void put_fields(Json& j, const UnknownLine& u) {
    j["line"] = u.line;
    put_raw(j, "raw", u.raw);
}

// Only binds keys to the members of s; nothing is read until read(v) is called on the result, and
// s must live until then. width has its own reader because it becomes part of a single text line.
jm::Fields fields_of(Shape& s) {
    jm::Fields f("struct Shape");
    f.required("kind", s.kind)
        .add("width", true, [&s](const Json& v) { return read_line_text(v, s.width); })
        .required("p1", s.p1)
        .required("p2", s.p2)
        .optional("arc", s.arc)
        .optional("style", s.style)
        .optional("raw", s.raw);
    return f;
}

jm::Fields fields_of(Window& w) {
    jm::Fields f("struct Window");
    f.required("id", w.id).required("pos", w.pos).required("just", w.just).optional("size", w.size).optional("raw", w.raw);
    return f;
}

jm::Fields fields_of(Text& t) {
    jm::Fields f("struct Text");
    f.required("pos", t.pos)
        .required("just", t.just)
        .required("size", t.size)
        .add("text", true, [&t](const Json& v) { return read_line_text(v, t.text); })
        .optional("raw", t.raw);
    return f;
}

jm::Fields fields_of(UnknownLine& u) {
    jm::Fields f("struct UnknownLine");
    f.add("line", true, [&u](const Json& v) { return read_line_text(v, u.line); }).optional("raw", u.raw);
    return f;
}

jm::Fields fields_of(Diagnostic& d) {
    jm::Fields f("struct Diagnostic");
    f.required("line", d.line).required("message", d.message);
    return f;
}

// These build the field list for out and run it in the same expression, so its references into out
// are not kept.
Status read(const Json& v, Diagnostic& out) { return fields_of(out).read(v); }
Status read(const Json& v, Shape& out) { return fields_of(out).read(v); }
Status read(const Json& v, Window& out) { return fields_of(out).read(v); }
Status read(const Json& v, Text& out) { return fields_of(out).read(v); }
Status read(const Json& v, UnknownLine& out) { return fields_of(out).read(v); }
Status read(const Json& v, Justification& out) { return read_open_enum(v, JUST_NAMES, out); }
Status read(const Json& v, PinJustification& out) { return read_open_enum(v, PIN_JUST_NAMES, out); }

Status read(const Json& v, ShapeKind& out) {
    auto i = jm::read_unit_variant(v, SHAPE_NAMES, "variant identifier");
    if (!i) return ostrel::unexpected(i.error());
    // The index is a position in SHAPE_NAMES, so the cast holds only while that table follows the
    // order of ShapeKind.
    out = static_cast<ShapeKind>(*i);
    return {};
}

// Expects an array of exactly two points. If the second one fails to read, first has already been
// overwritten.
Status read(const Json& v, std::pair<Point, Point>& out) {
    if (!v.is_array()) return ostrel::unexpected(jm::invalid_type(v, "a tuple of size 2"));
    if (v.size() != 2)
        return ostrel::unexpected(jm::invalid_length(v.size(), v.size() < 2 ? "a tuple of size 2" : "fewer elements in array"));
    if (auto s = read(v[0], out.first); !s) return s;
    return read(v[1], out.second);
}

}  // namespace ostrel_schematic
