#include <gtest/gtest.h>

#include "ostrel_support/utf8_case.hpp"

namespace {

using namespace ostrel::utf8;

TEST(Utf8Case, LowersBeyondAscii) {
    EXPECT_EQ(lower(U'\u039C'), "\xCE\xBC");
    EXPECT_EQ(lower("AbC\xCE\xA9"), "abc\xCF\x89");
    // U+0130 has a two-character full mapping and a one-to-one simple one.
    EXPECT_EQ(lower("\xC4\xB0"), "i\xCC\x87");
    EXPECT_EQ(simple_lower(U'\u0130'), U'i');
    EXPECT_EQ(simple_lower(U'Q'), U'q');
    // Malformed bytes come out as U+FFFD, so the result is always UTF-8.
    EXPECT_EQ(lower("A\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
