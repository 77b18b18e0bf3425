#include "ostrel_support/rare.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Settings {
    double tol = 1e-3;
    bool operator==(const Settings&) const = default;
};

TEST(RareTest, ReadsAsItsDefaultUntilAUseMakesIt) {
    ostrel::Rare<std::vector<int>> v;
    const auto& cv = v;
    EXPECT_TRUE(cv.empty());
    EXPECT_EQ(cv.begin(), cv.end());
    EXPECT_FALSE(v.held()) << "reading made the value";
    // Nor does a look through a reference that could change it, a loop
    // changing its elements in place among them.
    for (int& x : v) x = 0;
    EXPECT_TRUE(v->empty());
    EXPECT_FALSE(v.held()) << "a look made the value";
    v.push_back(3);
    v.emplace_back(4);
    EXPECT_EQ(*v, (std::vector<int>{3, 4}));
    // Equal by value: an empty one made equals one never made.
    ostrel::Rare<std::vector<int>> made;
    made.reserve(8);
    EXPECT_TRUE(made.held());
    EXPECT_EQ(made, ostrel::Rare<std::vector<int>>{});
    made = v;
    EXPECT_EQ(made, v);
    made.clear();
    EXPECT_FALSE(made.held());

    ostrel::Rare<Settings> s;
    EXPECT_EQ(std::as_const(s)->tol, 1e-3);
    EXPECT_FALSE(s.held());
    s.make().tol = 2;
    const ostrel::Rare<Settings> copy = s;
    EXPECT_EQ(copy->tol, 2);
    EXPECT_FALSE(copy == ostrel::Rare<Settings>{});

    ostrel::Rare<std::map<std::string, int>> m;
    EXPECT_EQ(std::as_const(m).find("a"), std::as_const(m).end());
    m.make()["a"] = 1;
    m.insert_or_assign("b", 2);
    EXPECT_EQ(m.count("b"), 1u);
    EXPECT_EQ(m.at("a"), 1);
}

}  // namespace
