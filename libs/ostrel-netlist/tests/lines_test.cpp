/*
 * Checks how raw netlist text becomes logical lines. split cuts comments, skips blank lines, joins
 * `+` lines to the statement before them and sets the first line aside when a title is asked for.
 * The segments of a LogicalLine tie the joined text back to file offsets, which is what span,
 * full_span and file_offset rest on.
 */
#include <gtest/gtest.h>

#include "ostrel_netlist/lines.hpp"

using namespace ostrel_netlist::lines;
using ostrel_netlist::source::Span;

TEST(Split, JoinsContinuationsAcrossComments) {
    std::string text = "R1 a b 1k ; load\n* comment\n+ tc1=0.001\n";
    Split s = split(0, text, false);
    ASSERT_EQ(s.lines.size(), 1u);
    const LogicalLine& l = s.lines[0];
    // The blank before `;` goes with the comment, the join puts in one blank and the blank after
    // `+` is kept, hence two blanks before tc1.
    EXPECT_EQ(l.text, "R1 a b 1k  tc1=0.001");
    EXPECT_EQ(l.line, 1u);
    ASSERT_EQ(l.segments.size(), 2u);
    EXPECT_EQ(l.segments[1].second, text.find("+ tc1") + 1);
    EXPECT_FALSE(s.title.has_value());
    // Whole line ends at its last piece; the first piece alone stays on line 1.
    EXPECT_EQ(l.full_span(), (Span{0, 0, static_cast<std::uint32_t>(text.find("001\n") + 3)}));
    EXPECT_EQ(l.span(0, 9), (Span{0, 0, 9}));
    EXPECT_EQ(l.span(0, 10), (Span{0, 0, 10}));
}

TEST(Split, TitleLine) {
    Split s = split(0, ".tran 1m\nR1 a b 1\n", true);
    ASSERT_TRUE(s.title);
    EXPECT_EQ(s.title->first, ".tran 1m");
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].text, "R1 a b 1");
    EXPECT_EQ(s.lines[0].line, 2u);

    Split no = split(0, ".tran 1m\n", false);
    ASSERT_EQ(no.lines.size(), 1u);
    EXPECT_EQ(no.lines[0].text, ".tran 1m");

    Split empty = split(3, "", true);
    ASSERT_TRUE(empty.title);
    EXPECT_EQ(empty.title->first, "");
    EXPECT_EQ(empty.title->second, (Span{3, 0, 0}));
    EXPECT_TRUE(empty.lines.empty());

    Split bom = split(0, "\xEF\xBB\xBF  My title \r\n", true);
    EXPECT_EQ(bom.title->first, "My title");
}

TEST(Split, CrLfGivesSameTextsAsLf) {
    Split a = split(0, "t\r\nR1 a b 1\r\n+ x=2\r\n.op\r\n", true);
    Split b = split(0, "t\nR1 a b 1\n+ x=2\n.op\n", true);
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) EXPECT_EQ(a.lines[i].text, b.lines[i].text);
    EXPECT_EQ(a.title->first, "t");
}

TEST(Split, LeadingPlusWithoutLineAndBlankLines) {
    Split s = split(0, "\n   \n+ R1\n  C1 a b 1 $ note\n", false);
    ASSERT_EQ(s.lines.size(), 2u);
    // With no statement before it to continue, the `+` stays in the text of a line of its own.
    EXPECT_EQ(s.lines[0].text, "+ R1");
    EXPECT_EQ(s.lines[1].text, "C1 a b 1");
    // The two blank lines take 5 bytes, `+ R1` and its newline 5 more, and two blanks follow, so
    // C1 starts at byte 12.
    EXPECT_EQ(s.lines[1].segments[0].second, 12u);
    EXPECT_EQ(s.lines[1].line, 4u);
}

TEST(CommentStart, Rules) {
    // `;` starts a comment outside double quotes. `$` does so when a blank or the end follows, or
    // when it is glued to the text before it; at the head of a word, as in `$b`, it is ordinary
    // text.
    const std::pair<std::string, std::string> cases[] = {
        {"1k $ note", "1k "},
        {"1k$note", "1k"},
        {"1k $", "1k "},
        {"a $b", "a $b"},
        {"$b c", "$b c"},
        {"\"a;b\" c", "\"a;b\" c"},
        {"x ; y", "x "},
        {"\"$ x\" $ y", "\"$ x\" "},
        {"$", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(in.substr(0, comment_start(in)), out) << in;
}

TEST(LogicalLine, FileOffsetMapsThroughSegments) {
    Split s = split(0, "A b\n+ c\n+d\n", false);
    const LogicalLine& l = s.lines[0];
    EXPECT_EQ(l.text, "A b  c d");
    EXPECT_EQ(l.file_offset(0), 0u);
    // The pieces start at 0, 4 and 7 in the joined text and at 0, 5 and 9 in the file, so offset 5
    // maps to 5 + (5 - 4) = 6.
    EXPECT_EQ(l.file_offset(5), 6u);  // "c"
    EXPECT_EQ(l.file_offset(7), 9u);  // "d"
    EXPECT_EQ(l.span(3, 3), (Span{0, 3, 3}));
}

TEST(Split, ByteOrderMarkInsideTextIsSkippedAndCounted) {
    std::string text = "R1 a b 1\n  \xEF\xBB\xBFR2 c d 2\n";
    Split s = split(0, text, false);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[1].text, "R2 c d 2");
    // The segment points at "R", after the mark, so spans cover what they name.
    EXPECT_EQ(text.substr(s.lines[1].segments[0].second, 2), "R2");
}

TEST(Split, DosEndOfFileMarkIsNoStatement) {
    Split s = split(0, "R1 a b 1\r\n.end\r\n\x1A", false);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[1].text, ".end");
    // Anywhere else the byte is text like any other.
    EXPECT_EQ(split(0, "\x1A\nR1 a b 1\n", false).lines.size(), 2u);
}

TEST(Words, SplitsAtWhiteSpaceAndOptionallyCommas) {
    using V = std::vector<std::string_view>;
    // U+00A0 and U+3000 are white space; commas part words only when asked.
    const std::string text = "  .step\tR\xC2\xA0" "1k,2k\xE3\x80\x80 , 3k ";
    EXPECT_EQ(words(text), (V{".step", "R", "1k,2k", ",", "3k"}));
    EXPECT_EQ(words(text, true), (V{".step", "R", "1k", "2k", "3k"}));
    // The words are views into the argument, so the text has to outlive them.
    EXPECT_EQ(words(text, true)[2].data(), text.data() + text.find("1k"));
    EXPECT_TRUE(words(" \t,", true).empty());
    EXPECT_EQ(words("\xC3\xA9t\xC3\xA9"), (V{"\xC3\xA9t\xC3\xA9"}));
}
