// Large buffers filled once and read soon after: waveform columns, file
// contents, messages of hundreds of megabytes.
#pragma once

#include <cstddef>

namespace ostrel::memory {

// Asks the system to back [p, p + bytes) with huge pages where it can. A
// first touch of fresh memory then costs one fault per 2 MB instead of one
// per 4 kB, which dominates filling a buffer of this size. Only advice:
// the contents never change, and small ranges or refusals are ignored.
void advise_huge_pages(const void* p, std::size_t bytes);

// Reserves room for n elements and gives it the advice above, before any
// of it is touched.
template <class Container>
void reserve_large(Container& c, std::size_t n) {
    c.reserve(n);
    advise_huge_pages(c.data(), c.capacity() * sizeof(*c.data()));
}

}  // namespace ostrel::memory
