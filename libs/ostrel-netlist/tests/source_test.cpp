/*
 * Checks the layer beneath the parser: bytes are tested for protection markers and decoded to
 * UTF-8, a SourceFile indexes the text by line, and a SourceMap hands out file ids that spans use
 * to find their text. Positions outside a file are expected to give clamped or empty results.
 * Diagnostics, which carry such spans, are covered at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "ostrel_netlist/diag.hpp"
#include "ostrel_netlist/source.hpp"

using namespace ostrel_netlist::source;
using namespace std::string_literals;

struct DecodeCase {
    // Inputs with zero bytes need the `s` suffix, because a std::string built from a plain literal
    // stops at the first zero.
    std::string bytes;
    std::string text;
    Encoding encoding;
};

TEST(Decode, DetectsEncodings) {
    // Without a mark, bytes that are not valid UTF-8 are read as Windows-1252, where 0x81 and 0x8D
    // map to the code points of the same number. After a UTF-8 mark the encoding is settled, so a
    // bad byte turns into U+FFFD. Some literals are split because a hex escape would swallow a
    // following `a` or `B`.
    const DecodeCase cases[] = {
        {"a\0b\0"s, "ab", Encoding::Utf16Le},
        {"ab", "ab", Encoding::Utf8},
        {"\xFF\xFE", "", Encoding::Utf16LeBom},
        {"\xFF\xFE"
         "a\0b\0c"s,
         "ab", Encoding::Utf16LeBom},  // odd last byte ignored
        {"A\xE9"
         "B",
         "A\xC3\xA9"
         "B",
         Encoding::Windows1252},
        {"\x80", "\xE2\x82\xAC", Encoding::Windows1252},
        {"\x81\x8D", "\xC2\x81\xC2\x8D", Encoding::Windows1252},
        {"\xEF\xBB\xBFx\xFF", "x\xEF\xBF\xBD", Encoding::Utf8Bom},
        {"\xEF\xBB\xBF"
         "\xC2\xB5",
         "\xC2\xB5", Encoding::Utf8Bom},
        {"\xFE\xFF\0a\0b"s, "ab", Encoding::Windows1252},
        {"", "", Encoding::Utf8},
        {"\xC2\xB5x", "\xC2\xB5x", Encoding::Utf8},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes);
        EXPECT_EQ(d.text, c.text) << c.bytes;
        EXPECT_EQ(d.encoding, c.encoding) << c.bytes;
    }
}

TEST(Decode, Utf16LeLoneSurrogateIsReplaced) {
    // The bytes 00 D8 form the unit 0xD800, a high surrogate. The unit after it is no low
    // surrogate, so it must survive as `a`.
    EXPECT_EQ(decode_utf16le("\x00\xD8"
                             "a\0"s),
              "\xEF\xBF\xBD"
              "a");
}

TEST(Protected, BinaryMarkerMustEndWithinFirst64Bytes) {
    // The marker is 13 bytes long: after 51 others it ends at byte 64, after 52 at byte 65, which
    // is too late.
    std::string at51 = std::string(51, 'x') + "<Binary File>" + "tail";
    std::string at52 = std::string(52, 'x') + "<Binary File>" + "tail";
    EXPECT_EQ(detect_protected(at51), Protection::BinaryFile);
    EXPECT_EQ(detect_protected(at52), std::nullopt);
    EXPECT_EQ(detect_protected("<Binary File>"), Protection::BinaryFile);
    EXPECT_EQ(detect_protected("<Binary File"), std::nullopt);
}

TEST(Protected, EncryptedHeaderOnlyInFirst12Lines) {
    std::string header = "  * LTspice Encrypted File\r\n";
    // The header may be indented, and the undecodable bytes after it do not matter.
    std::string on3 = "* one\n* two\n" + header + "\xFF\xFE garbage";
    EXPECT_EQ(detect_protected(on3), Protection::Encrypted);
    std::string on13;
    for (int i = 0; i < 12; ++i) on13 += "* c\n";
    EXPECT_EQ(detect_protected(on13 + header), std::nullopt);
    EXPECT_EQ(detect_protected("R1 a b 1k\n"), std::nullopt);
}

TEST(SourceFile, LineStartsColumnsAndLineText) {
    SourceFile f("t.cir", "ab\ncd\n", Encoding::Utf8);
    // The final newline opens a third, empty line at offset 6, which is also where offsets past
    // the end are clamped.
    EXPECT_EQ(f.line_starts, (std::vector<std::uint32_t>{0, 3, 6}));
    EXPECT_EQ(f.line_col(2), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
    EXPECT_EQ(f.line_col(3), (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
    EXPECT_EQ(f.line_col(6), (std::pair<std::uint32_t, std::uint32_t>{3, 1}));
    EXPECT_EQ(f.line_col(100), (std::pair<std::uint32_t, std::uint32_t>{3, 1}));
    EXPECT_EQ(f.line_text(1), "ab");
    EXPECT_EQ(f.line_text(3), "");
    EXPECT_EQ(f.line_text(4), "");
    EXPECT_EQ(f.line_text(0), "");

    SourceFile mu("m", "\xC2\xB5x", Encoding::Utf8);
    // Columns count characters, not bytes: the micro sign takes two bytes, so `x` at offset 2 is
    // in column 2, and offset 1 falls back to column 1.
    EXPECT_EQ(mu.line_col(2).second, 2u);
    EXPECT_EQ(mu.line_col(1).second, 1u);

    SourceFile crlf("c", "a\r\nb", Encoding::Utf8);
    EXPECT_EQ(crlf.line_text(1), "a");
    EXPECT_EQ(crlf.line_text(2), "b");
}

TEST(SourceMap, SnippetClampsBadSpans) {
    SourceMap map;
    FileId a = map.add(SourceFile("a", "x\xC2\xB5y", Encoding::Utf8));
    FileId b = map.add(SourceFile("b", "hello", Encoding::Utf8));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    // The end of a span is exclusive, so bytes 1 to 3 are returned.
    EXPECT_EQ(map.snippet({b, 1, 4}), "ell");
    EXPECT_EQ(map.snippet({a, 1, 3}), "\xC2\xB5");
    EXPECT_EQ(map.snippet({a, 2, 3}), "");   // inside the micro sign
    EXPECT_EQ(map.snippet({b, 4, 2}), "");   // reversed
    EXPECT_EQ(map.snippet({b, 0, 99}), "");  // past the end
}

TEST(Diagnostic, ConstructorsAndNotes) {
    using namespace ostrel_netlist::diag;
    // note returns the diagnostic, so notes can be chained on, and it leaves the severity alone.
    auto d = Diagnostic::warning(DiagCode::Duplicate, "twice", Span{0, 1, 2})
                 .note("first here", std::nullopt);
    EXPECT_EQ(d.severity, Severity::Warning);
    EXPECT_FALSE(d.is_error());
    ASSERT_EQ(d.notes.size(), 1u);
    EXPECT_EQ(d.notes[0].first, "first here");
    EXPECT_TRUE(Diagnostic::error(DiagCode::Other, "x", std::nullopt).is_error());
    EXPECT_EQ(debug_string(DiagCode::Step), "Step");
    EXPECT_EQ(debug_string(DiagCode::Other), "Other");
    EXPECT_EQ(severity_name(Severity::Note), "note");
}
