// What an elaborated plan holds, counted by this test program's own
// operator new: the bytes in use, not the time, so that a loaded machine
// cannot change the figures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#define OSTREL_COUNTS_BYTES 1
#endif

#include "helpers.hpp"

#ifdef OSTREL_COUNTS_BYTES
namespace {
std::atomic<long long> in_use{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    in_use.fetch_add(static_cast<long long>(::malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void uncounted(void* p) noexcept {
    if (!p) return;
    in_use.fetch_sub(static_cast<long long>(::malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
#endif

using namespace elab_test;

TEST(Held, ASteppedPlanHoldsLittleMoreThanItsValuesPerPoint) {
#ifndef OSTREL_COUNTS_BYTES
    GTEST_SKIP() << "counting bytes in use needs glibc";
#else
    ElabOptions sharing;
    sharing.share_steps = true;
    auto held = [&](int points) {
        const std::string text = "V1 in 0 1\nR1 in mid {r}\nR2 mid out 1k\nR3 out 0 1k\n.param r=1k\n.step param r 1 " +
                                 std::to_string(points) + " 1\n.op\n";
        const long long before = in_use.load();
        auto r = elab(text, sharing);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.circuits.size(), static_cast<std::size_t>(points));
        return in_use.load() - before;
    };
    const long long few = held(500), many = held(4000);
    const double per_point = double(many - few) / 3500.0;
    // A point's circuit, its values and the one element they change; every
    // point holding its own netlist took twice that.
    EXPECT_LT(per_point, 2000.0) << few << " bytes for 500 points, " << many << " for 4000";
#endif
}
