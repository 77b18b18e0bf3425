/*
 * Exercises Expected with plain, move-only and void values, on both the success and the error
 * side.
 */
#include "ostrel_support/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Err {
    std::string text;
};

// Gives a test both outcomes: half(8) is 4, half(3) is an error.
ostrel::Expected<int, Err> half(int v) {
    if (v % 2) return ostrel::unexpected(Err{"odd"});
    return v / 2;
}

TEST(Expected, ValueAndError) {
    auto ok = half(8);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 4);
    auto bad = half(3);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().text, "odd");
    EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Expected, MoveOnlyValueAndVoid) {
    ostrel::Expected<std::unique_ptr<int>, Err> p = std::make_unique<int>(7);
    // value() on an rvalue must move the pointer out, as a unique_ptr cannot be copied.
    std::unique_ptr<int> taken = std::move(p).value();
    EXPECT_EQ(*taken, 7);

    ostrel::Expected<void, Err> done;
    EXPECT_TRUE(done);
    ostrel::Expected<void, Err> failed = ostrel::unexpected(Err{"no"});
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "no");
}

TEST(Expected, TransformError) {
    // The error type changes from Err to a size, 3 for "odd".
    auto mapped = half(5).transform_error([](const Err& e) { return e.text.size(); });
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error(), 3u);
}

}  // namespace
