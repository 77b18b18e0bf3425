/*
 * Checks the conversion of wide indices and slot arrays to 32-bit storage at its upper edge,
 * including the error text that names the device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "ostrel_device_api/narrow.hpp"

namespace {

using ostrel_sim::ctx::NARROW_MAX;

TEST(Narrow, IndicesAndSlotsFitInThirtyTwoBitsOrNameTheDevice) {
    // The last index, first + count - 1, must not exceed NARROW_MAX: NARROW_MAX - 1 with count 2
    // ends exactly on it and fits, while NARROW_MAX with count 2 does not.
    struct Case {
        std::size_t first, count;
        bool fits;
    } cases[] = {
        {0, 1, true},
        {NARROW_MAX, 1, true},
        {NARROW_MAX - 1, 2, true},
        {NARROW_MAX, 2, false},
        {NARROW_MAX + 1, 1, false},
        {0, NARROW_MAX + 1, true},
        {1, NARROW_MAX + 1, false},
    };
    for (const auto& c : cases) {
        const auto n = ostrel_sim::ctx::narrow_index(c.first, "r1", c.count);
        ASSERT_EQ(bool(n), c.fits) << c.first << " + " << c.count;
        if (n) {
            EXPECT_EQ(*n, c.first);
        } else {
            // Position 0 from rfind means the message starts with this text.
            EXPECT_EQ(n.error().message().rfind("setup error: r1: the circuit is too large", 0), 0u);
        }
    }
    const std::array<std::size_t, 3> fit{0, 7, NARROW_MAX};
    const auto narrow = ostrel_sim::ctx::narrow_slots(fit, "c1");
    ASSERT_TRUE(narrow);
    EXPECT_EQ(ostrel_sim::ctx::wide_slots(*narrow), fit);
    EXPECT_FALSE(ostrel_sim::ctx::narrow_slots(std::array<std::size_t, 2>{0, NARROW_MAX + 1}, "c1"));
}

}  // namespace
