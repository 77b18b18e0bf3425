#include "huge_heap.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define OSTREL_HUGE_HEAP 1
#endif

// A simulation's results touch hundreds of megabytes once. On small pages
// every 4 KB of them is a fault, and on a virtual machine the faults cost
// more than computing and writing the values. Where transparent huge pages
// are given only on request, the heap asks for them as it grows: every
// allocation through operator new that ends beyond the part already asked
// for extends the request to the heap's new end, before the new memory is
// touched. The heap grows in steps of a few huge pages, large allocations
// come from it too rather than from mappings of their own (which would be
// touched afresh every time), and its top is not given back while running.
// Memory taken by C libraries directly is covered once operator new reaches
// past it.

namespace {

#ifdef OSTREL_HUGE_HEAP
constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = 4096;
// The size and alignment of the heaps of glibc's other arenas.
constexpr std::uintptr_t kArena = std::uintptr_t{64} << 20;

// The end of the heap part asked for; everything ends below it while off.
// Threads read it on every allocation; a stale value costs one more call.
std::atomic<std::uintptr_t> advised_end{UINTPTR_MAX};
// The heap of another thread's arena (a fixed-size, aligned reservation)
// this thread last asked huge pages for.
thread_local std::uintptr_t advised_arena = 0;

std::uintptr_t down(std::uintptr_t a, std::uintptr_t to) { return a & ~(to - 1); }
std::uintptr_t up(std::uintptr_t a, std::uintptr_t to) { return (a + to - 1) & ~(to - 1); }

void advise(std::uintptr_t from, std::uintptr_t to) {
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Off the fast path: p .. end passes the part of the heap asked for.
[[gnu::noinline]] void advise_more(std::uintptr_t p, std::uintptr_t end) {
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // Separate mappings lie above the heap's end.
    if (end <= brk) {
        const std::uintptr_t from = advised_end.load(std::memory_order_relaxed);
        advise(from, down(brk, kPage));
        advised_end.store(down(brk, kPage), std::memory_order_relaxed);
    } else if (end - p >= kHuge) {
        // A mapping of its own: its whole huge pages.
        advise(up(p, kPage), down(end, kPage));
    } else if (down(p, kArena) != advised_arena && p - down(p, kArena) >= kHuge) {
        // The heap of another arena, reserved whole and grown in place,
        // once it has outgrown a huge page: a thread that allocates little
        // keeps its few small pages.
        advised_arena = down(p, kArena);
        advise(advised_arena, advised_arena + kArena);
    }
}
#endif

void* allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) [[unlikely]]
        throw std::bad_alloc();
#ifdef OSTREL_HUGE_HEAP
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    if (at + n > advised_end.load(std::memory_order_relaxed)) [[unlikely]]
        advise_more(at, at + n);
#endif
    return p;
}

}  // namespace

namespace ostrel_cli {

void prefer_huge_pages() {
#ifdef OSTREL_HUGE_HEAP
    if (advised_end.load() != UINTPTR_MAX) return;
    ::mallopt(M_TOP_PAD, static_cast<int>(32 * kHuge));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(512 * kHuge));
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(16 * kHuge));
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // The heap so far has been touched: huge pages start past it.
    advised_end.store(up(brk, kPage));
#endif
}

}  // namespace ostrel_cli

// Replaced for the whole program so that every container's growth is seen;
// the deletes are replaced with them, so that tools that track the
// allocations see matching pairs.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
