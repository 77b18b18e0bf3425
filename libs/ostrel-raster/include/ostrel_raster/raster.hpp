// The raster module: SVG text (the subset our own writers emit, and a little
// more) to PNG, and SVG pages to one PDF with the fonts embedded. Built for
// the desktop (tests, fuzzing) and as a WebAssembly module without imports
// that the web user interface loads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_support/expected.hpp"

namespace ostrel::raster {

using Bytes = std::vector<std::uint8_t>;

// A failed conversion: the whole message as the caller shows it
// ("invalid scale 0", "invalid SVG: line 3: ...").
struct Error {
    std::string message;
};

// Canvas limits of a PNG: per side and in total.
inline constexpr double kMaxSide = 16384;
inline constexpr double kMaxPixels = 260000000;

// One SVG document to an 8-bit RGBA PNG, the drawing scaled by `scale`.
Expected<Bytes, Error> svg_to_png(std::string_view svg, float scale);

// `input` is the title, then one SVG page per segment, cut at NUL bytes.
// Each page is fitted, centred, inside the margins of a page_w x page_h
// point page.
Expected<Bytes, Error> svgs_to_pdf(std::string_view input, float page_w, float page_h, float margin);

// Pixel size of a drawing at a scale, as svg_to_png computes it.
struct PixelSize {
    double w = 1, h = 1;
};
PixelSize pixel_size(double width, double height, float scale);
// The "image too large" message for a size beyond the limits, else empty.
std::string check_pixel_size(PixelSize size);

// Plain decimal with the fewest digits that read back as the same float.
std::string format_number(float v);

}  // namespace ostrel::raster
