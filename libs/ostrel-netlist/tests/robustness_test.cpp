/*
 * Feeds the whole chain from raw bytes to statements with random, huge, unfinished and badly
 * encoded input. Most cases ask for no particular result, just that the parser returns and that
 * the spans it reports lie inside the stored text. The large inputs also pin down argument counts
 * and positions.
 */
#include <gtest/gtest.h>

#include <random>

#include "helpers.hpp"
#include "ostrel_netlist/kicad.hpp"
#include "ostrel_netlist/source.hpp"

using namespace test;
using namespace ostrel_netlist;

namespace {

// Spans must stay inside their file whatever the input.
void expect_spans_inside(const Netlist& n) {
    const std::string& text = n.sources.files[0].text;
    for (const auto& d : n.diagnostics)
        if (d.span) {
            EXPECT_LE(d.span->start, d.span->end);
            EXPECT_LE(d.span->end, text.size());
        }
    for (const auto& s : n.stmts) EXPECT_LE(s.span.end, text.size());
}

Netlist decode_and_parse(const std::string& bytes) {
    // The result is dropped; the call is here so that the detector meets the same random bytes.
    source::detect_protected(bytes);
    auto d = source::decode(bytes);
    kicad::lower(d.text, false);
    return parser::parse_str(d.text, "fuzz.cir");
}

}  // namespace

TEST(Robustness, RandomBytes) {
    // A fixed seed makes std::mt19937 give the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937 rng(12345);
    const std::string alphabet =
        "RCLVXEBGIQMDJKSTUWAO.+-*/=(){}[]'\",;$ \t\r\n\n\n0123456789kmu^?:!&|<>@_\xC2\xB5\xFF\x00";
    for (int round = 0; round < 400; ++round) {
        std::string bytes(rng() % 600, '\0');
        // One round in four uses arbitrary bytes; the others draw from netlist characters, which
        // get further into the parser.
        bool raw = round % 4 == 0;
        for (char& c : bytes)
            c = raw ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
        expect_spans_inside(decode_and_parse(bytes));
    }
}

TEST(Robustness, OneTenMegabyteLine) {
    std::string line = "R1 a b ";
    const std::string piece = "x=1,{a+1} (q, r) \"s\" V(a) " + std::string(200, 'n') + " ";
    while (line.size() < 10'000'000) line += piece;
    Netlist n = parser::parse_str("t\n" + line + "\n", "big.cir");
    ASSERT_EQ(n.stmts.size(), 1u);
    // A piece is 227 bytes long and holds five arguments, so about 44,053 pieces give some
    // 220,000.
    EXPECT_GT(n.stmts[0].kind.as<StmtKind::Element>()->args.size(), 200'000u);
    EXPECT_TRUE(n.diagnostics.empty());
}

TEST(Robustness, HundredThousandContinuationLines) {
    std::string text = "t\nX1 a b sub\n";
    for (int i = 0; i < 100'000; ++i) text += "+ p" + std::to_string(i) + "=1 ; note\n";
    Netlist n = parser::parse_str(text, "cont.cir");
    ASSERT_EQ(n.stmts.size(), 1u);
    const auto& e = *n.stmts[0].kind.as<StmtKind::Element>();
    // Three arguments, `a`, `b` and `sub`, come before the 100,000 parameters.
    ASSERT_EQ(e.args.size(), 100'003u);
    auto [line, col] = n.sources.files[0].line_col(e.args.back().span.start);
    EXPECT_EQ(line, 100'002u);
    EXPECT_EQ(col, 3u);
}

TEST(Robustness, UnterminatedQuotesBracesAndDeepNesting) {
    const std::string cases[] = {
        "R1 a b \"abc",
        "R1 a b {{{{ 1",
        ".param x={1+",
        "R1 a b 'abc",
        ".lib \"x",
        ".func f(x) {x",
        "X1 a b x=" + std::string(100'000, '('),
        "X1 a b " + std::string(100'000, '(') + "1",
        "B1 a b V=" + std::string(100'000, '{'),
        "X1 a b x=" + std::string(50'000, '-') + "1",
        ".save " + std::string(100'000, '('),
        ".ic V(a",
        ".meas",
        ".digital\nU1 a data=1;\n",
    };
    for (const auto& c : cases) {
        Netlist n = parser::parse_str("t\n" + c + "\n", "bad.cir");
        expect_spans_inside(n);
    }
    Netlist deep = parser::parse_str("t\nX1 a b " + std::string(1000, '(') + "\n", "deep.cir");
    // Going too deep gives one message, not one per open parenthesis.
    EXPECT_EQ(messages(deep), (std::vector<std::string>{"too many nested parentheses"}));
}

TEST(Robustness, InvalidUtf8HandedToParseStrIsReplaced) {
    Netlist n = parser::parse_str("t\nR1 a\xFF b 1\n", "bad.cir");
    ASSERT_EQ(n.stmts.size(), 1u);
    // The bad byte becomes the three bytes of U+FFFD, so spans refer to the stored text and not to
    // the string passed in.
    EXPECT_EQ(word(n.stmts[0].kind.as<StmtKind::Element>()->args[0]), "a\xEF\xBF\xBD");
    expect_spans_inside(n);
}
