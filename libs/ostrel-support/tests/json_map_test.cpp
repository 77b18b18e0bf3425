/*
 * Pins down how JSON text becomes typed values and the exact wording when it is refused. Text goes
 * through jm::parse first and the result through a reader: a Fields record, a variant or tag
 * reader, or a scalar reader. Most checks compare full message strings, so a reworded error in the
 * library fails here.
 */
#include "ostrel_support/json_map.hpp"

#include <gtest/gtest.h>

namespace jm = ostrel::json_map;

namespace {

// The optional raw member shows that a field may be absent or null, while x and y must be present.
struct Pt {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<std::string> raw;
};

// The order of the calls matters for array input: "[1, 2]" fills x and then y by position.
jm::Status read(const jm::Json& v, Pt& p) {
    return jm::Fields("struct Pt").required("x", p.x).required("y", p.y).optional("raw", p.raw).read(v);
}

// Folds both failure stages into one string; the "parse: " prefix tells malformed text from a
// well-formed value that does not fit Pt.
std::string read_error(std::string_view text) {
    auto j = jm::parse(text);
    if (!j) return "parse: " + j.error().message();
    Pt p;
    auto s = read(*j, p);
    return s ? "ok" : s.error().message();
}

}  // namespace

// Unknown fields are ignored even when repeated (z), but a repeated known field is an error.
// 3000000000 is an integer above the i32 maximum of 2147483647, so it is an invalid value, while
// 1.5 is an invalid type.
TEST(JsonMap, RecordRefusalTexts) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"x": 1, "y": 2})", "ok"},
        {R"({"y": 2, "x": 1, "other": [1, {"deep": 2}]})", "ok"},
        {R"({"x": 1})", "missing field `y`"},
        {R"({"x": 1, "y": 2, "x": 3})", "duplicate field `x`"},
        {R"({"x": 1, "y": 2, "z": 3, "z": 4})", "ok"},
        {R"({"x": 1.5, "y": 2})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"x": 3000000000, "y": 2})", "invalid value: integer `3000000000`, expected i32"},
        {R"({"x": "a\"b", "y": 2})", R"(invalid type: string "a\"b", expected i32)"},
        {R"({"x": 1, "y": 2, "raw": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"x": 1, "y": 2, "raw": null})", "ok"},
        {R"(true)", "invalid type: boolean `true`, expected struct Pt"},
        {R"([1, 2])", "ok"},
        {R"([1])", "invalid length 1, expected struct Pt with 3 elements"},
        {R"([1, 2, "r", 4])", "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
}

TEST(JsonMap, DuplicateKeysAreKeptApartAndDeepNestingIsRefused) {
    auto j = jm::parse(R"({"a": 1, "a": {"b": 2}, "a": 3})");
    ASSERT_TRUE(j);
    // The first value stays under "a", the second goes to the marker key and the third is dropped,
    // so three entries leave two keys.
    EXPECT_EQ((*j)["a"], 1);
    EXPECT_EQ((*j)[jm::duplicate_marker("a")]["b"], 2);
    EXPECT_EQ(j->size(), 2u);

    // The brackets are never closed, yet the depth error is expected: the limit must strike before
    // the end of the text is reached.
    std::string deep(200, '[');
    EXPECT_EQ(jm::parse(deep).error().message(), "recursion limit exceeded");
    EXPECT_FALSE(jm::parse("{\"a\": }"));
    EXPECT_FALSE(jm::parse("[1] x"));
}

TEST(JsonMap, VariantsAndTags) {
    const std::vector<std::string_view> names{"Left", "Right"};
    auto idx = [&](const char* text) {
        // The parse result is dereferenced unchecked, so the texts passed in must be valid JSON.
        auto r = jm::read_unit_variant(*jm::parse(text), names, "string or map");
        return r ? std::to_string(*r) : r.error().message();
    };
    EXPECT_EQ(idx(R"("Right")"), "1");
    EXPECT_EQ(idx(R"({"Left": null})"), "0");
    EXPECT_EQ(idx(R"("left")"), "unknown variant `left`, expected one of `Left`, `Right`");
    EXPECT_EQ(idx("7"), "invalid type: integer `7`, expected string or map");

    const std::vector<std::string_view> tags{"wire", "flag"};
    auto tag = [&](const char* text) {
        auto r = jm::read_tag(*jm::parse(text), "type", tags, "internally tagged enum AscItem");
        return r ? std::to_string(*r) : r.error().message();
    };
    EXPECT_EQ(tag(R"({"a": 1, "type": "flag"})"), "1");
    // In array form the tag is the first element.
    EXPECT_EQ(tag(R"(["wire"])"), "0");
    EXPECT_EQ(tag(R"({"a": 1})"), "missing field `type`");
    EXPECT_EQ(tag(R"({"type": "wire", "type": "flag"})"), "duplicate field `type`");
    EXPECT_EQ(tag(R"({"type": "WIRE"})"), "unknown variant `WIRE`, expected one of `wire`, `flag`");
    EXPECT_EQ(tag("null"), "invalid type: null, expected internally tagged enum AscItem");
}

TEST(JsonMap, ScalarsAndLists) {
    std::string c;
    // One character is meant, not one byte: "µ" takes two bytes in UTF-8.
    EXPECT_TRUE(jm::read_char(jm::Json("µ"), c));
    EXPECT_EQ(c, "µ");
    EXPECT_EQ(jm::read_char(jm::Json("ab"), c).error().message(),
              R"(invalid value: string "ab", expected a character)");
    std::vector<std::int64_t> v;
    EXPECT_EQ(jm::read(jm::Json(nullptr), v).error().message(), "invalid type: null, expected a sequence");
    double d = 0;
    EXPECT_TRUE(jm::read(jm::Json(2), d));
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(jm::read(jm::Json(nullptr), d).error().message(), "invalid type: null, expected f64");
    std::uint64_t u = 0;
    EXPECT_EQ(jm::read(jm::Json(-1), u).error().message(), "invalid value: integer `-1`, expected u64");
    // JSON has no NaN, so it is written as null; reading null into a double is refused above, so
    // NaN does not survive a round trip.
    EXPECT_TRUE(jm::number(std::nan("")).is_null());
}
