// Indices held in 32 bits: a group of many small devices (resistors,
// capacitors) keeps its nodes, branches, state slots and matrix slots so, a
// quarter of each device's size, and widens them as it stamps. Each index
// is narrowed once, as the engine is built, through these checks: a circuit
// with 2^32 unknowns, matrix entries or state slots fails its build with a
// message rather than stamping into the wrong place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "ostrel_device_api/error.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::ctx {

inline constexpr std::size_t NARROW_MAX = std::numeric_limits<std::uint32_t>::max();

inline SimError too_large_for_narrow(std::string_view device) {
    return SimError::setup(std::string(device) +
                           ": the circuit is too large (more than 4294967295 unknowns, matrix entries or state "
                           "slots); split it into smaller runs");
}

// Indices first .. first + count - 1 of `device` in 32 bits: first, or the
// error naming the device.
inline ostrel::Expected<std::uint32_t, SimError> narrow_index(std::size_t first, std::string_view device,
                                                              std::size_t count = 1) {
    if (first > NARROW_MAX || count > NARROW_MAX + 1 - first)
        return ostrel::unexpected(too_large_for_narrow(device));
    return static_cast<std::uint32_t>(first);
}

// Every slot of `device` in 32 bits, or the error naming the device.
template <std::size_t N>
ostrel::Expected<std::array<std::uint32_t, N>, SimError> narrow_slots(const std::array<std::size_t, N>& s,
                                                                      std::string_view device) {
    std::array<std::uint32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        if (s[i] > NARROW_MAX) return ostrel::unexpected(too_large_for_narrow(device));
        out[i] = static_cast<std::uint32_t>(s[i]);
    }
    return out;
}

// The slots widened again, as the stamping calls take them.
template <std::size_t N>
std::array<std::size_t, N> wide_slots(const std::array<std::uint32_t, N>& s) {
    std::array<std::size_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = s[i];
    return out;
}

}  // namespace ostrel_sim::ctx
