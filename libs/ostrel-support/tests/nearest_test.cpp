#include "ostrel_support/nearest.hpp"

#include <gtest/gtest.h>

namespace nearest = ostrel::nearest;

TEST(Nearest, RanksCloseNamesAndDropsFarOnes) {
    const std::vector<std::string> attrs{"InstName", "Value", "Value2", "SpiceLine", "SpiceModel"};
    EXPECT_EQ(nearest::names("Valeu", attrs), (std::vector<std::string>{"Value", "Value2"}));
    EXPECT_EQ(nearest::names("VALUE", attrs, 1), (std::vector<std::string>{"Value"}));
    EXPECT_TRUE(nearest::names("Frobnicate", attrs).empty());
    // Asked for the nearest whatever their distance, the closest come first.
    EXPECT_EQ(nearest::names("V(ot)", {"time", "V(in)", "V(out)", "I(R1)"}, 2, false),
              (std::vector<std::string>{"V(out)", "V(in)"}));
}

TEST(Nearest, CountsScalarValuesAndJoinsAlternatives) {
    EXPECT_EQ(nearest::edit_distance("\xc2\xb5" "F", "uF"), 1u);
    EXPECT_EQ(nearest::alternatives({}), "");
    EXPECT_EQ(nearest::alternatives({"a"}), "a");
    EXPECT_EQ(nearest::alternatives({"a", "b", "c"}), "a, b or c");
}
