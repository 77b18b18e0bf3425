#pragma once

#include <cstdint>

#include "model.hpp"

namespace ostrel::raster {

// Paints the drawing, scaled by `scale`, onto a premultiplied RGBA canvas.
void render(const Drawing& d, double scale, std::uint8_t* rgba, int w, int h);

}  // namespace ostrel::raster
