// Little-endian number access for the binary file formats. The formats are
// little-endian and so are the machines we build for; the assertion keeps a
// big-endian port from silently writing wrong files.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace ostrel_wave::detail {

static_assert(std::endian::native == std::endian::little, "file formats assume a little-endian host");

inline void put_f64(char* p, double x) { std::memcpy(p, &x, 8); }
inline void put_f32(char* p, float x) { std::memcpy(p, &x, 4); }
inline void put_u32(char* p, std::uint32_t x) { std::memcpy(p, &x, 4); }
inline void put_u64(char* p, std::uint64_t x) { std::memcpy(p, &x, 8); }

inline double get_f64(const char* p) {
    double x;
    std::memcpy(&x, p, 8);
    return x;
}
inline float get_f32(const char* p) {
    float x;
    std::memcpy(&x, p, 4);
    return x;
}
inline std::uint32_t get_u32(const char* p) {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    return x;
}
inline std::uint64_t get_u64(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

}  // namespace ostrel_wave::detail
