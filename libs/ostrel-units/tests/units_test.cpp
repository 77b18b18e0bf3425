/*
 * Checks number reading and writing in ostrel_units against literal cases: single values, scan
 * positions, lists, C-style and engineering output, and the Unicode helpers under them. Most tests
 * walk a table and stream the failing input into the message, so a new case is usually one more
 * row. Fallible results are asserted before the loops dereference them or ask for the error. A
 * separate test compares suffix scaling with scale() on 20,000 generated numbers.
 */
#include "ostrel_units/units.hpp"
#include "ostrel_units/unicode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace ostrel_units;

namespace {

struct NumberCase {
    const char* text;
    double value;
};

TEST(ParseNumber, Values) {
    // Case never separates milli from mega: "1M" is 1e-3, and only "meg" gives 1e6. Digits after a
    // suffix continue the decimals, so "1.5k3" is (1.5 + 0.3) * 1000 = 1800. An "e" without digits
    // is no exponent, which leaves "1e" at 1. The minus sign literal is split before "5" because a
    // hex escape would swallow that digit.
    const NumberCase cases[] = {
        {"1M", 1e-3},
        {"1m", 1e-3},
        {"1MF", 1e-3},
        {"1Meg", 1e6},
        {"1MEG", 1e6},
        {"1meg", 1e6},
        {"1mil", 2.54e-5},
        {"1milli", 2.54e-5},
        {"4k7", 4700},
        {"6K34", 6340},
        {"1.5k3", 1800},
        {"4kx", 4000},
        {"\xE2\x88\x92"
         "5",
         -5},
        {"  2.5u  ", 2.5e-6},
        {"1e", 1},
        {"1e3", 1000},
        {"1e3k", 1e6},
        {"0k", 0},
        {"10V", 10},
        {"1uF", 1e-6},
        {"5.", 5},
        {".5", 0.5},
        {"5.e3", 5000},
        {"2u2", 2.2e-6},
        {"1mega", 1e6},
        {"3\xC2\xB5", 3e-6},
        {"3\xCE\x9C", 3e-6},
        {"10\xCE\xA9", 10},
        {"+7", 7},
        {"1meg5", 1.5e6},
        {"2eg", 2},
    };
    for (const auto& c : cases) {
        auto v = parse_number(c.text);
        // ASSERT leaves the test at once, so the dereference below needs a value; the streamed
        // error() is evaluated only when the check fails.
        ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().message();
        EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
    }
    // Exact decimal scaling, which a plain product can miss.
    EXPECT_EQ(*parse_number("4.7n"), 4.7e-9);
    // EXPECT_EQ demands the identical double, where EXPECT_DOUBLE_EQ in the loop lets a few units
    // in the last place pass.
    EXPECT_EQ(*parse_number("4k7"), 4700.0);
    // 1e311 is beyond the largest double, about 1.8e308; overflow gives infinity, not an error.
    EXPECT_TRUE(std::isinf(*parse_number("1e308k")));
    // -0.0 == 0.0 holds, so only the sign bit shows that the minus survived.
    EXPECT_TRUE(std::signbit(*parse_number("-0")));
}

TEST(ParseNumber, Errors) {
    struct Case {
        const char* text;
        bool strict;
        const char* message;
    };
    // The reported tail stops at white space ("4k7x y" names just `x`), and the number part leaves
    // out accepted unit letters: "10V)" reports `10` and `)`. Blank text has its own message,
    // distinct from text that holds no number.
    const Case cases[] = {
        {"4k7x", false, "unexpected text `x` after number `4k7`"},
        {"4k7.5", false, "unexpected text `.` after number `4k7`"},
        {"4k7x y", false, "unexpected text `x` after number `4k7`"},
        {"\xE2\x88\x92", false, "not a number: `\xE2\x88\x92`"},
        {"--5", false, "not a number: `--5`"},
        {"+", false, "not a number: `+`"},
        {".", false, "not a number: `.`"},
        {"", false, "empty number"},
        {"   ", false, "empty number"},
        {"10V)", false, "unexpected text `)` after number `10`"},
        {"10V", true, "unexpected text `V` after number `10`"},
        {"x2", false, "not a number: `x2`"},
    };
    for (const auto& c : cases) {
        auto v = parse_number_with(c.text, c.strict);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().message(), c.message) << c.text;
    }
    // Strict mode still takes a scale suffix; it is the unit letters, as in "10V" above, that it
    // refuses.
    EXPECT_EQ(*parse_number_with("10k", true), 10000);
    EXPECT_EQ(parse_number("4k7x").error().debug_string(),
              "TrailingText { number: \"4k7\", tail: \"x\" }");
    EXPECT_EQ(parse_number("").error().debug_string(), "Empty");
}

TEST(ScanNumber, PositionsAndSigns) {
    auto s = scan_number("10uF)", false);
    auto* n = std::get_if<NumberScan::Number>(&s.kind);
    ASSERT_NE(n, nullptr);
    EXPECT_DOUBLE_EQ(n->value, 10e-6);
    // Both positions are byte offsets into the text: "10u" ends at 3, and the unit letter F
    // carries tail_end to 4, just before the parenthesis.
    EXPECT_EQ(n->end, 3u);
    EXPECT_EQ(n->tail_end, 4u);
    // Without signs the lexer sees the sign as an operator.
    EXPECT_TRUE(std::holds_alternative<NumberScan::NoNumber>(scan_number("-5", false).kind));
    // "3≤x" stops before the comparison sign.
    auto t = scan_number("3\xE2\x89\xA4x", false);
    EXPECT_EQ(std::get<NumberScan::Number>(t.kind).tail_end, 1u);
    // The "4k7" form followed by an operator ends the number.
    auto u = scan_number("4k7+1", false);
    EXPECT_EQ(std::get<NumberScan::Number>(u.kind).end, 3u);
}

TEST(ParseNumberList, LinesCommentsAndErrors) {
    // The "*" line and the text after ";" vanish, and a "+" at the start of a line followed by a
    // space is a continuation mark, not a sign.
    auto v = parse_number_list("* header\r\n1, 2 ;note\r\n+ 3\t4");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, (std::vector<double>{1, 2, 3, 4}));
    // One bad item fails the whole list, even though the 1 before it parsed.
    auto bad = parse_number_list("1 x2");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "not a number: `x2`");
    // Unlike parse_number, a list accepts empty text and gives no values.
    EXPECT_TRUE(parse_number_list("").value().empty());
}

TEST(FormatG, CStyle) {
    struct Case {
        std::size_t digits;
        double value;
        const char* text;
    };
    // Zero digits count as one, and the tie in 2.5 goes to the even 2. Rounding comes before the
    // choice of form: 9.99996 to four digits becomes 10.00, then loses its zeros. Exponent form
    // starts below 1e-4, or once the exponent reaches the digit count, as for 1234567 with 6.
    const Case cases[] = {
        {6, 0.0001, "0.0001"},
        {6, 0.00001, "1e-05"},
        {6, 1234567, "1.23457e+06"},
        {0, 2.5, "2"},
        {6, 1.5e6, "1.5e+06"},
        {6, 2e-7, "2e-07"},
        {6, 1e100, "1e+100"},
        {6, 123.45, "123.45"},
        {6, 100, "100"},
        {4, 9.99996, "10"},
        {6, -0.0, "-0"},
        {6, 0.0, "0"},
        {6, NAN, "nan"},
        {6, -INFINITY, "-inf"},
        {16, 0.1, "0.1"},
        {16, 1.0 / 3, "0.3333333333333333"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_g(c.digits, c.value), c.text) << c.value;
    EXPECT_EQ(trim_zeros("1.500"), "1.5");
    EXPECT_EQ(trim_zeros("100"), "100");
    EXPECT_EQ(trim_zeros("2."), "2");
}

TEST(FormatEng, Suffixes) {
    EngFormat plain{4, false, false};
    EXPECT_EQ(format_eng(4700, plain), "4.7k");
    EXPECT_EQ(format_eng(-0.00022, plain), "-220\xC2\xB5");
    EXPECT_EQ(format_eng(1e-14, plain), "10f");
    EXPECT_EQ(format_eng(0, plain), "0");
    EXPECT_EQ(format_eng(1e-19, plain), "1e-19");
    // Four digits round 999.96 up to 1000, which must move on to the next suffix instead of
    // printing "1000".
    EXPECT_EQ(format_eng(999.96, plain), "1k");
    EXPECT_EQ(format_eng(1e15, plain), "1e+15");
    EXPECT_EQ(format_eng(2.2e6, plain), "2.2Meg");
    // With both flags set, kilo prints as "K" and micro as a plain ASCII "u".
    EngFormat both{4, true, true};
    EXPECT_EQ(format_eng(4700, both), "4.7K");
    EXPECT_EQ(format_eng(1e-6, both), "1u");
}

TEST(Unicode, Properties) {
    using namespace ostrel_units::unicode;
    EXPECT_TRUE(is_whitespace(0x3000));
    EXPECT_FALSE(is_whitespace(0x200B));
    EXPECT_TRUE(is_alphabetic(U'\u03A9'));
    EXPECT_TRUE(is_numeric(U'\u00B2'));
    // The 3 is a byte offset: "a" takes one byte and the micro sign two, so two characters precede
    // it. The literal is split because "b" is a hex digit and would join the escape.
    EXPECT_EQ(char_count("a\xC2\xB5"
                         "b",
                         3),
              2u);
}

TEST(ParseNumber, MalformedUtf8NeverCrashes) {
    // Stray and cut-off sequences, placed at the start, after a digit, after a suffix and in an
    // exponent; just returning is enough, whatever the result.
    const std::string inputs[] = {"\xFF", "1\xFF", "4k\xC2", "\xE2\x88", "1e\xF0\x9F"};
    for (const auto& s : inputs) {
        (void)parse_number(s);
        (void)parse_number_list(s);
    }
}

}  // namespace

namespace {

// The fast path that scales straight from the text must agree with scale()
// on the parsed mantissa for every suffix.
TEST(ParseNumber, TextScalingMatchesScale) {
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::uint64_t seed = 12345;
    auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator have short periods, so only the top 31 are used.
        return seed >> 33;
    };
    const char* suffixes[] = {"t", "g", "meg", "k", "m", "u", "n", "p", "f"};
    for (int i = 0; i < 20000; ++i) {
        std::string mant = std::to_string(next() % 100000000);
        // A point equal to the length means no decimal point; 0 gives a form like ".123".
        std::size_t point = next() % (mant.size() + 1);
        if (point < mant.size()) mant.insert(point, ".");
        // The cast to int comes before the subtraction, since an unsigned 5 - 20 would wrap;
        // exponents run from -20 to 20.
        if (next() % 4 == 0) mant += "e" + std::to_string(static_cast<int>(next() % 41) - 20);
        const char* suffix = suffixes[next() % 9];
        double plain = *parse_number(mant);
        double factor = 0;
        for (const auto& row : MULTIPLIERS) {
            if (row.suffix == suffix) factor = row.factor;
        }
        EXPECT_EQ(*parse_number(mant + suffix), scale(plain, factor)) << mant << suffix;
    }
}

}  // namespace

TEST(Unicode, TrimsWhiteSpaceAtEitherEnd) {
    namespace u = ostrel_units::unicode;
    EXPECT_EQ(u::trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(u::trim("\xe3\x80\x80x\xc2\xa0"), "x");       // U+3000, U+00A0
    EXPECT_EQ(u::trim_end("x\xc2\xa0 "), "x");
    EXPECT_EQ(u::trim_start("\xc2\x85y "), "y ");           // U+0085
    EXPECT_EQ(u::trim(" \xff "), "\xff");                   // a stray byte is kept
    EXPECT_EQ(u::trim(" \xe2\x80\x8b "), "\xe2\x80\x8b");   // U+200B is not White_Space
    EXPECT_EQ(u::trim("  "), "");
}
