#include "ostrel_support/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace ostrel::memory {

namespace {
// Below this a huge page can't fit inside the range anyway.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void advise_huge_pages(const void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (p == nullptr || bytes < 2 * kHugePage) return;
    // Whole pages inside the range only: the advice must not reach memory
    // that belongs to someone else.
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace ostrel::memory
