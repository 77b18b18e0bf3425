/*
 * Checks that the large-buffer helpers change neither contents nor size, whatever range they are
 * given.
 */
#include "ostrel_support/memory.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LargeBuffers, AdviceKeepsContentsAndToleratesAnyRange) {
    std::vector<std::uint64_t> v(3 << 20);
    // Each element depends on its index, so moved or zeroed pages would show up in the last loop.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = i * 2654435761u;
    const char* p = reinterpret_cast<const char*>(v.data());
    const std::size_t bytes = v.size() * sizeof(v[0]);
    // Unaligned starts and ends, small ranges and no range at all.
    for (auto [from, n] : {std::pair<std::size_t, std::size_t>{0, bytes}, {3, bytes - 7}, {4097, 5 << 20}, {1, 10}})
        ostrel::memory::advise_huge_pages(p + from, n);
    // A null pointer must be tolerated even with a nonzero length.
    ostrel::memory::advise_huge_pages(nullptr, bytes);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i * 2654435761u) << i;
}

TEST(LargeBuffers, ReserveLargeKeepsWhatIsThere) {
    std::string s = "OSWV";
    ostrel::memory::reserve_large(s, 8 << 20);
    EXPECT_GE(s.capacity(), std::size_t{8} << 20);
    EXPECT_EQ(s, "OSWV");
    std::vector<double> v{1.5, -2.0};
    ostrel::memory::reserve_large(v, 1 << 20);
    // Four bytes are already there, so this append ends 4 bytes past the requested 8 MiB.
    s.append(8 << 20, 'x');
    v.resize(1 << 20, 3.0);
    EXPECT_EQ(s.size(), (std::size_t{8} << 20) + 4);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], -2.0);
    EXPECT_EQ(v.back(), 3.0);
}

}  // namespace
