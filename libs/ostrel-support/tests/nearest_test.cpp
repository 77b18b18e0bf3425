/*
 * Checks the ranking of near-miss names and the wording that lists them.
 */
#include "ostrel_support/nearest.hpp"

#include <gtest/gtest.h>

namespace nearest = ostrel::nearest;

TEST(Nearest, RanksCloseNamesAndDropsFarOnes) {
    const std::vector<std::string> attrs{"InstName", "Value", "Value2", "SpiceLine", "SpiceModel"};
    EXPECT_EQ(nearest::names("Valeu", attrs), (std::vector<std::string>{"Value", "Value2"}));
    // Case does not count as distance here, and the third argument caps the result at one name.
    EXPECT_EQ(nearest::names("VALUE", attrs, 1), (std::vector<std::string>{"Value"}));
    EXPECT_TRUE(nearest::names("Frobnicate", attrs).empty());
    const std::vector<std::string> signals{"time", "V(in)", "V(out)", "I(R1)"};
    // "V(out)" is one insertion away and "V(in)" two substitutions, hence the order.
    EXPECT_EQ(nearest::names("V(ot)", signals), (std::vector<std::string>{"V(out)", "V(in)"}));
    // When nothing is near, the one nearest of all, if asked for.
    EXPECT_TRUE(nearest::names("ph(V(out))", signals).empty());
    EXPECT_EQ(nearest::names("ph(V(out))", signals, 3, true), (std::vector<std::string>{"V(out)"}));
}

TEST(Nearest, CountsScalarValuesAndJoinsAlternatives) {
    // "µ" is two bytes but one scalar value, so a single substitution suffices; counting bytes
    // would give 2.
    EXPECT_EQ(nearest::edit_distance("\xc2\xb5" "F", "uF"), 1u);
    EXPECT_EQ(nearest::alternatives({}), "");
    EXPECT_EQ(nearest::alternatives({"a"}), "a");
    EXPECT_EQ(nearest::alternatives({"a", "b", "c"}), "a, b or c");
}
