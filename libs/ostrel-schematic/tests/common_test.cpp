/*
 * Checks the small value types of the schematic library: geometry in 32-bit coordinates, the
 * readers of single text records, and their JSON forms. The record tests pass a line through
 * tokens() into a parse function, then look at fields, the line rendered back or the error. Error
 * texts are compared literally, so rewording a message breaks tests here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ostrel_schematic/common.hpp"
#include "ostrel_schematic/geom.hpp"

using namespace ostrel_schematic;

TEST(Geom, TransformsAndOrientations) {
    const Point origin{100, 200};
    struct Case {
        Orientation o;
        Point want;
    } cases[] = {{Orientation::R90, {100, 216}}, {Orientation::R180, {84, 200}}, {Orientation::R270, {100, 184}},
                 {Orientation::M0, {84, 200}},   {Orientation::M180, {116, 200}}};
    // R90 turns (16, 0) into (0, 16), so the origin (100, 200) gives (100, 216). M0 flips x
    // instead: 100 - 16 = 84.
    for (const auto& c : cases) EXPECT_EQ(*(Transform{origin, c.o}.apply({16, 0})), c.want) << as_str(c.o);

    // The cast relies on the eight orientations having the values 0 to 7.
    for (int i = 0; i < 8; ++i) {
        auto o = static_cast<Orientation>(i);
        EXPECT_EQ(rotated_cw(rotated_cw(rotated_cw(rotated_cw(o)))), o);
        EXPECT_EQ(mirrored(mirrored(o)), o);
    }
    EXPECT_EQ(rotated_cw(mirrored(Orientation::R0)), Orientation::M270);
    EXPECT_EQ(parse_orientation("R90"), Orientation::R90);
    // Orientation names must match exactly: no lower case, no odd angles, no inner space.
    EXPECT_FALSE(parse_orientation("r90"));
    EXPECT_FALSE(parse_orientation("R45"));
    EXPECT_FALSE(parse_orientation("R 90"));
}

TEST(Geom, ArithmeticNeverWrapsSilently) {
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    const Transform edge{{hi, 0}, Orientation::R0};
    EXPECT_FALSE(edge.apply({1, 0}));
    // Negating the lowest value needs 2147483648, one more than the type holds, so the call fails;
    // -hi still fits.
    EXPECT_FALSE(apply(Orientation::R180, {lo, 0}));
    EXPECT_EQ(apply(Orientation::R180, {hi, 0})->x, -hi);
    // The message shows the true sum, so it must be formed in a type wider than 32 bits.
    EXPECT_EQ(edge.apply({1, 0}).error().message(),
              "coordinate out of range: (2147483648, 0)");
    // Extreme segments: the collinearity products need more than 64 bits.
    EXPECT_TRUE(on_segment({0, 0}, {lo + 1, lo + 1}, {hi, hi}));
    // The point misses the segment's second end by two units in y, a difference that rounded
    // products could lose.
    EXPECT_FALSE(in_segment_interior({hi, lo}, {lo, hi}, {hi, lo + 2}));
    EXPECT_TRUE(in_segment_interior({16, 16}, {0, 0}, {32, 32}));
    // Interior excludes the ends. The next two points lie on the line but past its end, and off
    // the line.
    EXPECT_FALSE(in_segment_interior({0, 0}, {0, 0}, {32, 32}));
    EXPECT_FALSE(in_segment_interior({48, 48}, {0, 0}, {32, 32}));
    EXPECT_FALSE(in_segment_interior({16, 0}, {0, 0}, {0, 32}));
}

TEST(Records, IntegerReader) {
    EXPECT_EQ(*parse_int("+5"), 5);
    EXPECT_EQ(*parse_int("-2147483648"), std::numeric_limits<std::int32_t>::min());
    // A leading plus is accepted, but the whole token must be one sign at most and digits, within
    // 32 bits.
    for (const char* bad : {"", "+", "-", "1.5", " 5", "2147483648", "+-1", "1k"})
        EXPECT_EQ(parse_int(bad).error(), "expected integer, got " + quote(bad)) << bad;
    EXPECT_EQ(quote("a\"b\\\t"), R"("a\"b\\\t")");
}

TEST(Records, WindowTextShapeReadAndRender) {
    auto w = Window::parse(tokens("WINDOW 0 0 0 Left"));
    ASSERT_TRUE(w);
    // The size is optional: without a sixth token it stays empty and is not written back.
    EXPECT_FALSE(w->size);
    EXPECT_EQ(w->to_line(), "WINDOW 0 0 0 Left");
    auto v = Window::parse(tokens("WINDOW 3 32 56 vtop 2"));
    // Known names are read in any case and written in one fixed spelling.
    EXPECT_EQ(v->to_line(), "WINDOW 3 32 56 VTop 2");
    EXPECT_EQ(Window::parse(tokens("WINDOW 3 a 56 Left 2")).error(), "expected integer, got \"a\"");
    EXPECT_EQ(Window::parse(tokens("WINDOW 3 32 56")).error(), "WINDOW: expected 5 or 6 fields");
    auto m = Window::parse(tokens("WINDOW 0 1 2 Middle"));
    EXPECT_EQ(m->just.kind, Justification::Other);
    EXPECT_EQ(m->to_line(), "WINDOW 0 1 2 Middle");
    // An unknown name is kept as written, so case counts when two of them are compared.
    EXPECT_NE(Justification::parse("Middle"), Justification::parse("middle"));
    EXPECT_EQ(Justification::parse("LEFT"), Justification::parse("left"));
    EXPECT_EQ(PinJustification::parse("left").as_str(), "LEFT");
    EXPECT_EQ(PinJustification::parse("none").as_str(), "NONE");
    EXPECT_EQ(PinJustification::parse("Center").kind, PinJustification::Other);

    std::string_view line = "TEXT 16 32 Left 2";
    auto t = Text::parse(line, tokens(line));
    EXPECT_EQ(t->text, "");
    // The separator is written even before an empty text, hence the trailing space.
    EXPECT_EQ(t->to_line(), "TEXT 16 32 Left 2 ");
    // The text holds a backslash and an n, not a line break; lines() splits there and drops the
    // leading exclamation mark.
    line = "TEXT 0 0 Left 2 !.tran 1m\\n.op";
    auto d = Text::parse(line, tokens(line));
    EXPECT_EQ(d->kind(), TextKind::Directive);
    EXPECT_EQ(d->lines(), (std::vector<std::string_view>{".tran 1m", ".op"}));
    EXPECT_EQ(Text::parse("TEXT 1 2 Left", tokens("TEXT 1 2 Left")).error(), "TEXT: expected at least 5 fields");

    EXPECT_EQ(*Shape::parse(tokens("LINE Normal 0 0 32 32 2"))->style, 2);
    auto arc = Shape::parse(tokens("ARC Normal 0 0 32 32 0 16 32 16"));
    EXPECT_EQ(arc->arc->first, (Point{0, 16}));
    EXPECT_FALSE(arc->style);
    EXPECT_EQ(arc->to_line(), "ARC Normal 0 0 32 32 0 16 32 16");
    EXPECT_EQ(Shape::parse(tokens("RECTANGLE Normal 0 0 32")).error(), "RECTANGLE: expected 6 or 7 fields");
    EXPECT_EQ(Shape::parse(tokens("LINE Normal 0 0 32 x")).error(), "expected integer, got \"x\"");

    EXPECT_EQ(decode_attr_value("\"\""), "");
    // Blanks alone read as empty, but blanks around other text are kept.
    EXPECT_EQ(decode_attr_value("   "), "");
    EXPECT_EQ(decode_attr_value(" x "), " x ");
    EXPECT_EQ(encode_attr_value(""), "\"\"");
}

TEST(Records, JsonForms) {
    Window w{3, {0, 0}, Justification::parse("Left"), std::nullopt, Raw()};
    // A missing size is written as null, while a shape leaves out its missing style and arc.
    EXPECT_EQ(to_json_record(w).dump(), R"({"id":3,"pos":{"x":0,"y":0},"just":"Left","size":null})");
    Window back;
    // Reading accepts an absent size and ignores unknown keys.
    ASSERT_TRUE(read(*ostrel::json_map::parse(R"({"id": 3, "pos": {"x": 0, "y": 0}, "just": "Left", "extra": 1})"), back));
    EXPECT_EQ(back, w);

    auto just = [](const char* text) {
        Justification j;
        auto s = read(*ostrel::json_map::parse(text), j);
        return s ? std::string(j.as_str()) : s.error().message();
    };
    // The wrapped form keeps its text as it stands, so "left" does not become "Left". A bare
    // string must match a known name exactly.
    EXPECT_EQ(just(R"({"Other": "left"})"), "left");
    EXPECT_EQ(just(R"({"Left": null})"), "Left");
    EXPECT_EQ(just(R"("left")").substr(0, 34), "unknown variant `left`, expected o");
    EXPECT_EQ(just(R"("Other")"), "invalid type: unit variant, expected newtype variant");

    auto point = [](const char* text) {
        Point p;
        auto s = read(*ostrel::json_map::parse(text), p);
        return s ? std::string("ok") : s.error().message();
    };
    EXPECT_EQ(point(R"({"x": 1.5, "y": 0})"), "invalid type: floating point `1.5`, expected i32");
    // A whole number that is too large is a value error, not a type error like 1.5.
    EXPECT_EQ(point(R"({"x": 3000000000, "y": 0})"), "invalid value: integer `3000000000`, expected i32");
    EXPECT_EQ(point(R"({"x": 1})"), "missing field `y`");
    EXPECT_EQ(point("[1]"), "invalid length 1, expected struct Point with 2 elements");

    Shape line = *Shape::parse(tokens("LINE Normal 0 0 32 32"));
    EXPECT_EQ(to_json_record(line).dump(), R"({"kind":"Line","width":"Normal","p1":{"x":0,"y":0},"p2":{"x":32,"y":32}})");
    Raw crlf;
    ASSERT_TRUE(read(Json("a\r\n"), crlf));
    EXPECT_EQ(to_json(crlf).get<std::string>(), "a\r\n");
}
