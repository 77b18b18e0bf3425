// The WebAssembly module's interface: plain 32-bit numbers, the input read
// where the caller put it, one output buffer per instance.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "ostrel_raster/raster.hpp"

#define RASTER_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// Never destroyed: nothing may run after an export returns.
std::vector<std::uint8_t>& out() {
    // Held through a pointer, so no destructor is registered to run at exit; the vector is made on
    // first use.
    static auto* buffer = new std::vector<std::uint8_t>();
    return *buffer;
}

// Gives a zero-length allocation a real, non-null address that never came from the heap.
unsigned char zero_block;

// Shared end of both conversions: returns 0 with the result in the output buffer, or 1 with the
// error message's bytes there instead.
int finish(ostrel::Expected<ostrel::raster::Bytes, ostrel::raster::Error> r) {
    auto& o = out();
    // Swapping with an empty vector gives the old result's memory back, where clear() would keep
    // its capacity. Addresses handed out for the earlier result end here.
    std::vector<std::uint8_t>().swap(o);
    if (r) {
        o = std::move(*r);
        return 0;
    }
    o.assign(r.error().message.begin(), r.error().message.end());
    return 1;
}

}  // namespace

RASTER_EXPORT(raster_alloc) std::uint32_t raster_alloc(std::uint32_t len) {
    if (len == 0) return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&zero_block));
    void* p = std::calloc(len, 1);
    if (!p) __builtin_trap();
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

RASTER_EXPORT(raster_free) void raster_free(std::uint32_t ptr, std::uint32_t len) {
    // Pairs with raster_alloc(0): that address is zero_block, which must not reach free.
    if (len == 0) return;
    std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(ptr)));
}

RASTER_EXPORT(raster_out_len) std::uint32_t raster_out_len() { return static_cast<std::uint32_t>(out().size()); }

// Good only until the next conversion finishes, so the caller copies the bytes out first.
RASTER_EXPORT(raster_out_ptr) std::uint32_t raster_out_ptr() {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(out().data()));
}

RASTER_EXPORT(raster_svg_to_png) int raster_svg_to_png(std::uint32_t ptr, std::uint32_t len, float scale) {
    const char* p = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(ptr));
    // The view reads the caller's block in place, so the block must stay allocated until the call
    // returns; it is not freed here.
    return finish(ostrel::raster::svg_to_png(std::string_view(p, len), scale));
}

RASTER_EXPORT(raster_svgs_to_pdf)
int raster_svgs_to_pdf(std::uint32_t ptr, std::uint32_t len, float page_w, float page_h, float margin) {
    const char* p = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(ptr));
    return finish(ostrel::raster::svgs_to_pdf(std::string_view(p, len), page_w, page_h, margin));
}

// Out of memory and other fatal faults end in a trap; the runtime's message
// printers would otherwise be imports.
extern "C" [[noreturn]] void abort_message(const char*, ...) { __builtin_trap(); }
void* operator new(std::size_t n) {
    // malloc(0) may return null, which would look like exhaustion and trap, so at least one byte
    // is asked for.
    void* p = std::malloc(n ? n : 1);
    if (!p) __builtin_trap();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
