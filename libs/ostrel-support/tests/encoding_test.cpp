/*
 * Tests the conversions between UTF-8, CP1252, UTF-16 and Base64 with fixed byte strings,
 * including malformed input, which must decode to replacement characters.
 */
#include "ostrel_support/encoding.hpp"

#include <gtest/gtest.h>

namespace enc = ostrel::encoding;

TEST(Encoding, Utf8DecodeMalformed) {
    // len is how far a decoder moves on. A truncated sequence is consumed as one unit of 2 bytes,
    // while a surrogate is rejected at its second byte and consumes just the lead.
    struct Case {
        std::string bytes;
        char32_t ch;
        std::size_t len;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xC2\xB5", U'\u00B5', 2},
        {"\xE2\x88\x92", U'\u2212', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xC0\xAF", enc::REPLACEMENT, 1},      // overlong lead
        {"\xED\xA0\x80", enc::REPLACEMENT, 1},  // surrogate
        {"\xE2\x88", enc::REPLACEMENT, 2},      // truncated
        {"\xFF", enc::REPLACEMENT, 1},
    };
    for (const auto& c : cases) {
        auto d = enc::utf8_decode(c.bytes, 0);
        EXPECT_EQ(d.ch, c.ch) << c.bytes;
        EXPECT_EQ(d.len, c.len) << c.bytes;
    }
    // A U+FFFD really present in the text is valid and must not be mistaken for a decoding error.
    EXPECT_TRUE(enc::is_valid_utf8("a\xC2\xB5\xEF\xBF\xBD"));
    EXPECT_FALSE(
        enc::is_valid_utf8("A\xE9"
                           "B"));
}

TEST(Encoding, Cp1252RoundTrip) {
    EXPECT_EQ(enc::decode_cp1252("A\xE9"
                                 "B\x80\x81"),
              "A\u00E9B\u20AC\u0081");
    EXPECT_EQ(enc::unicode_to_cp1252(U'\u20AC'), 0x80);
    EXPECT_EQ(enc::unicode_to_cp1252(U'\u2122'), 0x99);
    EXPECT_EQ(enc::unicode_to_cp1252(U'\u0081'), 0x81);
    // Byte 0x80 is the euro sign, so U+0080 has no byte, unlike U+0081, whose byte CP1252 leaves
    // unassigned.
    EXPECT_EQ(enc::unicode_to_cp1252(U'\u0080'), -1);
    EXPECT_EQ(enc::unicode_to_cp1252(U'\u03A9'), -1);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(enc::unicode_to_cp1252(enc::cp1252_to_unicode(static_cast<unsigned char>(b))), b);
    }
}

TEST(Encoding, Utf16BothWays) {
    std::string text = "R1 \u03A9 \U0001F600";
    std::string le = enc::encode_utf16le(text, true);
    // The output starts with a byte order mark, which is cut off before decoding.
    EXPECT_EQ(le.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(enc::decode_utf16(le.substr(2), true), text);
    // Big-endian, an unpaired surrogate and a dangling byte.
    EXPECT_EQ(enc::decode_utf16(std::string("\x00"
                                            "A"
                                            "\xD8\x00"
                                            "\x00"
                                            "B"
                                            "\x01",
                                            7),
                                false),
              "A\uFFFDB\uFFFD");
}

TEST(Encoding, Base64) {
    // Lengths 1 to 4 cover both kinds of padding and none; the last case yields the digit /.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\x00\x80", 3), "/wCA"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(enc::base64(bytes), text);
}
