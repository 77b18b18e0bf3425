/*
 * Checks quoted strings and characters against fixed texts: control characters are escaped,
 * printable non-ASCII text stays, and invalid UTF-8 turns into U+FFFD.
 */
#include "ostrel_support/debug_quote.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DebugQuote, EscapesLikeTheDebugForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"a b", R"("a b")"},
        {"say \"hi\" \\ 'x'", R"("say \"hi\" \\ 'x'")"},
        {"t\tn\nr\r", R"("t\tn\nr\r")"},
        {std::string("nul\0", 4), R"("nul\0")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xc2\x85 \xc2\xa0 \xce\xbc", "\"\\u{85} \xc2\xa0 \xce\xbc\""},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(ostrel::debug_quote(in), want) << want;
    // A character escapes the single quote but not the double one, the reverse of strings.
    EXPECT_EQ(ostrel::debug_quote_char('\''), R"('\'')");
    EXPECT_EQ(ostrel::debug_quote_char('"'), R"('"')");
    EXPECT_EQ(ostrel::debug_quote_char(0x3bc), "'\xce\xbc'");
}

}  // namespace
