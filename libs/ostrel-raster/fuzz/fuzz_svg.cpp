// The SVG reader and both conversions on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_raster/raster.hpp"
#include "svg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto d = ostrel::raster::parse_svg(text);
    // Rendering is bounded by the canvas: keep it small here.
    if (d && d->width * d->height < 1e6) (void)ostrel::raster::svg_to_png(text, 1);
    if (size < 4096) (void)ostrel::raster::svgs_to_pdf(text, 612, 792, 28);
    return 0;
}
