/*
 * Checks the text layer: decoding bytes while noting the encoding and line-end style, encoding
 * again, splitting into lines and tokens, and a writer that keeps raw text. Decoded text is UTF-8
 * throughout. Samples with NUL bytes are given an explicit length, since a plain literal would end
 * at the first NUL.
 */
#include <gtest/gtest.h>

#include "ostrel_schematic/text.hpp"

using namespace ostrel_schematic;

TEST(Decode, DetectsEncodingsInOrder) {
    // Four bytes with zero high halves read as UTF-16, but the odd three-byte sample stays ASCII
    // and keeps its NUL. After a UTF-8 mark the choice is fixed, so the bad byte 0xFF becomes
    // U+FFFD.
    struct Case {
        std::string bytes;
        Encoding enc;
        std::string text;
    } cases[] = {
        {"", Encoding::Ascii, ""},
        {"\xFF\xFE", Encoding::Utf16LeBom, ""},
        {std::string("A\0B\0", 4), Encoding::Utf16Le, "AB"},
        {std::string("A\0B", 3), Encoding::Ascii, std::string("A\0B", 3)},
        {"\xB5", Encoding::Windows1252, "\xC2\xB5"},
        {"\xC2\xB5", Encoding::Utf8, "\xC2\xB5"},
        {"\xEF\xBB\xBFx\xFFy", Encoding::Utf8Bom, "x\xEF\xBF\xBDy"},
        // Not UTF-8, so not taken as UTF-8; the Windows-1252 decoder honours
        // the big-endian mark.
        {std::string("\xFE\xFF\0A\0\xE9", 6), Encoding::Windows1252, "A\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto d = decode(c.bytes);
        EXPECT_EQ(d.info.encoding, c.enc) << c.text;
        EXPECT_EQ(d.text, c.text);
    }
    auto e = decode("");
    EXPECT_EQ(e.info.newline, Newline::Lf);
    EXPECT_FALSE(e.info.final_newline);
}

TEST(Decode, NewlineStyleAndFinalNewline) {
    // The most frequent line end wins. On a tie CR LF beats LF, as with two of each in the first
    // row, and LF beats CR; text without line ends counts as LF.
    struct Case {
        const char* text;
        Newline nl;
        bool final_nl;
    } cases[] = {
        {"a\r\nb\r\nc\nd\n", Newline::Crlf, true}, {"a\r\nb\nc\n", Newline::Lf, true},
        {"a\rb\rc\n", Newline::Cr, true},          {"a\rb\n", Newline::Lf, true},
        {"abc", Newline::Lf, false},               {"a\r", Newline::Cr, true},
    };
    for (const auto& c : cases) {
        auto d = decode(c.text);
        EXPECT_EQ(d.info.newline, c.nl) << c.text;
        EXPECT_EQ(d.info.final_newline, c.final_nl) << c.text;
    }
}

TEST(Encode, FallsBackToUtf16WhenWindows1252CannotHoldTheText) {
    // U+0081 fits because Windows-1252 leaves byte 0x81 unassigned and it passes straight through.
    // Byte 0x80 is the euro sign, so U+0080 has no place and forces UTF-16.
    struct Case {
        std::string text;
        Encoding asked;
        std::string bytes;
        Encoding got;
    } cases[] = {
        {"\xC2\xB5", Encoding::Ascii, "\xB5", Encoding::Windows1252},
        {"\xE2\x82\xAC", Encoding::Ascii, "\x80", Encoding::Windows1252},
        {"abc", Encoding::Ascii, "abc", Encoding::Ascii},
        {"abc", Encoding::Windows1252, "abc", Encoding::Windows1252},
        {"\xCE\xA9", Encoding::Windows1252, "\xA9\x03", Encoding::Utf16Le},
        {"\xC2\x81", Encoding::Ascii, "\x81", Encoding::Windows1252},
        {"\xC2\x80", Encoding::Ascii, std::string("\x80\0", 2), Encoding::Utf16Le},
        {"a", Encoding::Utf16LeBom, std::string("\xFF\xFE" "a\0", 4), Encoding::Utf16LeBom},
        {"a", Encoding::Utf8Bom, "\xEF\xBB\xBF" "a", Encoding::Utf8Bom},
    };
    for (const auto& c : cases) {
        auto e = encode(c.text, c.asked);
        EXPECT_EQ(e.bytes, c.bytes) << c.text;
        EXPECT_EQ(e.encoding, c.got) << c.text;
    }
}

TEST(Lines, SplitTokensAndRest) {
    // The first CR is not followed by LF and ends a line alone; the second pairs with the LF,
    // leaving an empty line between.
    auto lines = split_lines_raw("a\r\r\nb");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "a");
    EXPECT_EQ(lines[0].eol, "\r");
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[1].eol, "\r\n");
    EXPECT_EQ(lines[2].full(), "b");
    EXPECT_EQ(split_lines_raw("x\n").size(), 1u);
    EXPECT_TRUE(split_lines_raw("").empty());

    EXPECT_EQ(tokens("a  b\tc "), (std::vector<std::string_view>{"a", "b", "c"}));
    // Nothing after the second token gives no value, while a lone separator gives an empty one.
    EXPECT_FALSE(rest_after("a b", 2));
    EXPECT_EQ(rest_after("a b ", 2), "");
    EXPECT_EQ(rest_after("a b c d", 2), "c d");
    // Just one separator is dropped after the fifth token, so the second space survives.
    EXPECT_EQ(rest_after("TEXT 1 2 Left 2  ;c", 5), " ;c");
    EXPECT_TRUE(is_blank(" \t\xE3\x80\x80"));
    EXPECT_FALSE(is_blank(" x"));
}

TEST(Writer, KeepsRawTextAndLineEnds) {
    Writer w(Newline::Lf);
    // Changed record: blank lines kept, own CR LF kept, whatever the style.
    w.record(Raw("\n\nold\r\n"), "new", false);
    w.record(Raw("same"), "same", true);  // no line end: left open
    w.record(Raw(), "added", false);       // closes the open line first
    w.trailing(Raw("  \n"));
    EXPECT_EQ(w.take(), "\n\nnew\r\nsame\nadded\n  \n");

    // The last record had no line end, so none is added, whatever the style.
    Writer last(Newline::Crlf);
    last.record(Raw("x"), "y", false);
    last.trailing(Raw());
    EXPECT_EQ(last.take(), "y");

    Raw r("\n\nline\r\n");
    EXPECT_EQ(*r.line(), "line");
    EXPECT_FALSE(Raw().line());
}
