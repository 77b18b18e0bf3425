// The font database: Arimo Regular and Bold, with DejaVu Sans for the
// arrows, operators and shapes Arimo lacks. Built once, shared afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model.hpp"

namespace ostrel::raster {

enum Face : int { kArimo = 0, kArimoBold = 1, kDejaVu = 2, kFaces = 3 };

struct FaceInfo {
    const unsigned char* data;
    std::size_t size;
    const char* name;  // PostScript-style base name
    double units_per_em, ascent, descent, cap_height;
    int bbox[4];
};

class Fonts {
public:
    static const Fonts& get();

    const FaceInfo& face(int f) const;
    // The glyph for a character in the preferred face, falling back to
    // DejaVu Sans, then to the preferred face's missing-glyph box.
    Glyph glyph(int preferred, std::uint32_t cp) const;
    // Advance in em units.
    double advance(int face, int gid) const;
    // Glyph outline in em units, y up.
    void outline(int face, int gid, Path& out) const;

private:
    Fonts();
    struct Impl;
    Impl* impl_;
};

}  // namespace ostrel::raster
