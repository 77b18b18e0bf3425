/*
 * Runs glob_match over a table of patterns and names; a failing row prints both.
 */
#include "ostrel_support/glob.hpp"

#include <gtest/gtest.h>

namespace {

using ostrel::glob_match;

// In "i(*1)" against "I(R11)" the star must take "R1" and not stop at the first 1. The "V(ÄB)" row
// ignores case beyond ASCII.
TEST(Glob, StarsAndQuestionMarksStopAtColons) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"r?", "R1", true},       {"r?", "r:", false},         {"V(*)", "V(out)", true},
        {"V(*)", "V(x1:mid)", false}, {"*", "", true},           {"**", "", true},
        {"", "", true},           {"?", "", false},             {"", "a", false},
        {"i(*1)", "I(R11)", true}, {"a*b*c", "axxbyyc", true},  {"a*c", "ab:c", false},
        {"V(ÄB)", "v(äb)", true},  {"I(Q1)", "i(q1)", true},     {"I(Q1)", "I(Q10)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

}  // namespace
