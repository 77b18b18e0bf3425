/*
 * Checks how expression text is cut into tokens, how names are folded, and where errors are
 * placed. Expected tokens are built with small helpers and compared with what lex_all collects by
 * calling next_token until the end or the first error. Further tests drive a Lexer directly to
 * look at source spans, its position after an error, and the raw splitting of an argument list.
 */
#include "ostrel_expr/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel_expr::lexer;

namespace {

// The helpers fill the fields a token kind does not use with fixed values: 0.0, Op::Plus and empty
// text. They have to agree with what the lexer puts there, because whole tokens are compared.
Tok num(double v) {
    return Tok{TokKind::Num, v, Op::Plus, ""};
}
Tok op(Op o) {
    return Tok{TokKind::Op, 0.0, o, ""};
}
Tok ident(std::string s) {
    return Tok{TokKind::Ident, 0.0, Op::Plus, std::move(s)};
}
Tok str(std::string s) {
    return Tok{TokKind::Str, 0.0, Op::Plus, std::move(s)};
}
Tok punct(TokKind k) {
    return Tok{k, 0.0, Op::Plus, ""};
}

// Every token up to the end, or the first error.
ostrel::Expected<std::vector<Tok>, LexError> lex_all(std::string_view text) {
    Lexer lx(text);
    std::vector<Tok> out;
    for (;;) {
        auto t = lx.next_token();
        // The result has two layers: a missing outer value is an error, while a present but empty
        // inner one is the end of the text. On an error the tokens collected so far are dropped.
        if (!t) return ostrel::unexpected(t.error());
        if (!*t) return out;
        out.push_back((*t)->tok);
    }
}

struct LexCase {
    std::string text;
    std::vector<Tok> tokens;
};

// A number takes its scale and unit letters with it: 10V is 10, 4k7 is 4700, and 2pi is 2e-12
// because p is read as a scale, not as part of the constant pi. A sign is a separate token, and &&
// is two single ones. The not-equal spellings <>, != and the Unicode sign give the same token.
// Some literals are split because a hex escape would otherwise swallow a following letter such as
// b or F.
TEST(Lexer, TokenSequences) {
    const LexCase cases[] = {
        {"1k+2", {num(1000), op(Op::Plus), num(2)}},
        {"-1", {op(Op::Minus), num(1)}},
        {"10V+1", {num(10), op(Op::Plus), num(1)}},
        {"2pi", {num(2e-12)}},
        {".5", {num(0.5)}},
        {"a<>b", {ident("a"), op(Op::Ne), ident("b")}},
        {"a!=b", {ident("a"), op(Op::Ne), ident("b")}},
        {"a\xE2\x89\xA0"
         "b",
         {ident("a"), op(Op::Ne), ident("b")}},
        {"a==b", {ident("a"), op(Op::EqEq), ident("b")}},
        {"a<=b>=c", {ident("a"), op(Op::Le), ident("b"), op(Op::Ge), ident("c")}},
        {"\xE2\x89\xA4\xE2\x89\xA5\xE2\x88\x92", {op(Op::Le), op(Op::Ge), op(Op::Minus)}},
        {"2**3", {num(2), op(Op::StarStar), num(3)}},
        {"2* *3", {num(2), op(Op::Star), op(Op::Star), num(3)}},
        {"a&&b", {ident("a"), op(Op::Amp), op(Op::Amp), ident("b")}},
        {"\"a,b\"", {str("a,b")}},
        {"Rload RLOAD", {ident("rload"), ident("rload")}},
        {"\xC2\xB5"
         "F \xCE\xBC"
         "F",
         {ident("\xCE\xBC"
                "f"),
          ident("\xCE\xBC"
                "f")}},
        {"Ma\xC3\x9F", {ident("mass")}},
        {"$x_1", {ident("$x_1")}},
        {"1\xC2\xA0+\xE3\x80\x80"
         "2",
         {num(1), op(Op::Plus), num(2)}},
        {"(){},?:%/^|!~",
         {punct(TokKind::LParen), punct(TokKind::RParen), punct(TokKind::LBrace),
          punct(TokKind::RBrace), punct(TokKind::Comma), punct(TokKind::Question),
          punct(TokKind::Colon), op(Op::Percent), op(Op::Slash), op(Op::Caret), op(Op::Pipe),
          op(Op::Bang), op(Op::Tilde)}},
        {"4k7", {num(4700)}},
        {"  ", {}},
    };
    for (const auto& c : cases) {
        auto r = lex_all(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().message();
        EXPECT_EQ(*r, c.tokens) << c.text;
    }
}

// The end offset is one past the token, and spans refer to the original text. Rload covers 2 to 7
// after two blanks, and 10V covers 8 to 11 with its unit letter included.
TEST(Lexer, TokenSpansCoverTheSourceText) {
    Lexer lx("  Rload*10V");
    auto a = lx.next_token();
    ASSERT_TRUE(a && *a);
    EXPECT_EQ((*a)->start, 2u);
    EXPECT_EQ((*a)->end, 7u);
    ASSERT_TRUE(lx.next_token());
    auto c = lx.next_token();
    ASSERT_TRUE(c && *c);
    EXPECT_EQ((*c)->start, 8u);
    EXPECT_EQ((*c)->end, 11u);
}

struct LexFail {
    std::string text;
    LexError error;
};

// The two numbers after each message are the start and length of the marked text. In `1 "abc` the
// open string starts at 2 and is 4 long. For 4k7x the mark sits on the start of the number, not on
// the stray x.
TEST(Lexer, Errors) {
    const LexFail cases[] = {
        {"x1.r1", {"unexpected character `.`", 2, 1}},
        {".", {"unexpected character `.`", 0, 1}},
        {".a", {"unexpected character `.`", 0, 1}},
        {"a=b", {"unexpected character `=`", 1, 1}},
        {"1 \"abc", {"unterminated string", 2, 4}},
        {"4k7x", {"unexpected text `x` after number `4k7`", 0, 1}},
        {"a]", {"unexpected character `]`", 1, 1}},
        {"a;", {"unexpected character `;`", 1, 1}},
        {"a \xFF", {"invalid UTF-8 in expression", 2, 1}},
        {"ab\xC3", {"invalid UTF-8 in expression", 2, 1}},
        {"1\xE2\x82", {"invalid UTF-8 in expression", 1, 1}},
        {"\"a\xFF\"", {"invalid UTF-8 in expression", 2, 1}},
    };
    for (const auto& c : cases) {
        auto r = lex_all(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text << ": " << r.error().message();
    }
}

// Leading blanks are consumed, but the offending character is not, so the position still points at
// it.
TEST(Lexer, ErrorLeavesPositionOnTheBadCharacter) {
    Lexer lx("  =");
    EXPECT_FALSE(lx.next_token());
    EXPECT_EQ(lx.pos, 2u);
}

TEST(Lexer, RawArgs) {
    std::string text = "v(a, b(c,d) ) rest";
    // Scanning starts at offset 2, just past the opening parenthesis.
    Lexer lx(text, 2);
    auto r = lx.raw_args();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0], (RawArg{"a", 2}));
    // The comma inside b(c,d) does not split, being nested. The text is trimmed but the offset is
    // not: 4 is the blank right after the comma.
    EXPECT_EQ((*r)[1], (RawArg{"b(c,d)", 4}));
    // The position stops on the closing parenthesis, leaving it for the caller to consume.
    EXPECT_EQ(lx.pos, 12u);

    // An empty list yields one empty argument, not zero arguments.
    Lexer blank(" )");
    auto e = blank.raw_args();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (std::vector<RawArg>{{"", 0}}));

    // Quotes give no protection here: the comma inside them still separates two arguments.
    Lexer quotes("\"a,b\")");
    auto q = quotes.raw_args();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->size(), 2u);

    // Without a closing parenthesis the error covers the text from the start offset to the end.
    Lexer open("a, b");
    auto m = open.raw_args();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), (LexError{"missing `)`", 0, 4}));
}

TEST(Fold, FoldsNames) {
    EXPECT_EQ(fold("RLoad"), "rload");
    EXPECT_EQ(fold("\xC2\xB5"
                   "F"),
              "\xCE\xBC"
              "f");
    EXPECT_EQ(fold("Ma\xC3\x9F"), "mass");
    EXPECT_EQ(fold("\xCE\xA9"), "\xCF\x89");   // Omega
    EXPECT_EQ(fold("\xC4\xB0"), "i\xCC\x87");  // I with dot above: two characters
    EXPECT_EQ(fold("x1:R3_$"), "x1:r3_$");
    EXPECT_EQ(fold("a\xFF"
                   "B"),
              "a\xFF"
              "b");  // invalid bytes kept
}

// Letters and symbols beyond ASCII, such as Omega and the degree sign, may begin a name. The
// Unicode minus, the less-or-equal sign and the wide space may not, since the lexer reads them as
// operators and blanks.
TEST(Lexer, IdentifierCharacters) {
    EXPECT_TRUE(is_ident_start(U'a'));
    EXPECT_TRUE(is_ident_start(U'$'));
    EXPECT_TRUE(is_ident_start(U'_'));
    EXPECT_FALSE(is_ident_start(U'1'));
    EXPECT_FALSE(is_ident_start(U'.'));
    EXPECT_TRUE(is_ident_start(U'\u03A9'));
    EXPECT_TRUE(is_ident_start(U'\u00B0'));
    EXPECT_FALSE(is_ident_start(U'\u2212'));
    EXPECT_FALSE(is_ident_start(U'\u2264'));
    EXPECT_FALSE(is_ident_start(U'\u3000'));
}

}  // namespace
