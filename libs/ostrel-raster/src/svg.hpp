// The SVG reader: XML, then the subset of SVG that our writers emit plus the
// common shapes, paths, transforms, clip paths and plain text.
#pragma once

#include <string>
#include <string_view>

#include "model.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel::raster {

// Limits that bound what a document can make us do.
inline constexpr int kMaxDepth = 256;
inline constexpr std::size_t kMaxNodes = 2'000'000;
inline constexpr std::size_t kMaxPathPoints = 500'000;
inline constexpr std::size_t kMaxTotalPoints = 8'000'000;
inline constexpr std::size_t kMaxInput = 256u << 20;

// The fault's description (the text after "invalid SVG: ").
Expected<Drawing, std::string> parse_svg(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);

}  // namespace ostrel::raster
