/*
 * Pins down the warning semicolon_list builds from the text before and after a `;`. The message
 * quotes the last kept list item with the start of the rest, and nullopt comes back where the cut
 * does not look like a `data=` list. The first test compares whole messages, so a changed word
 * fails it.
 */
#include <gtest/gtest.h>

#include "ostrel_netlist/elab/digital.hpp"

using ostrel_netlist::elab::digital::semicolon_list;

TEST(SemicolonList, WarnsOnlyForCutDataLists) {
    EXPECT_EQ(semicolon_list("U1 rom a b data=1,2", "3,4"),
              "`2;3,4`: `;` starts a comment, so the `data=` list ends at `2` and the rest of the "
              "line is "
              "ignored; separate list items with commas or spaces");
    // The keyword matches in upper case too, and blanks at the start of the rest are dropped, so `
    // 2` is quoted as `1;2`.
    EXPECT_EQ(semicolon_list("DATA=1", "  2"),
              "`1;2`: `;` starts a comment, so the `data=` list ends at `1` and the rest of the "
              "line is ignored; "
              "separate list items with commas or spaces");
    const std::pair<const char*, const char*> none[] = {
        {"U1 data=1 ", "2"},   // blank before the ";"
        {"U1 xdata=1", "2"},   // not at a word start
        {"U1 data=", "2"},     // empty list
        {"U1 data=1.5", "2"},  // not a list character
        {"U1 data=1", "x 2"},  // the rest is not a number
        {"U1 data=1", ""},    {"U1 a=1", "2"},
    };
    for (auto [before, after] : none)
        EXPECT_EQ(semicolon_list(before, after), std::nullopt) << before;
}

TEST(SemicolonList, ShowsAtMost24CharactersOfTheRest) {
    // The rest is 28 characters long; the closing backtick must come directly after the 24th, with
    // no ellipsis.
    auto msg = semicolon_list("data=1 2", "1234567890123456789012345678");
    ASSERT_TRUE(msg);
    EXPECT_NE(msg->find("`2;123456789012345678901234`"), std::string::npos);
}
