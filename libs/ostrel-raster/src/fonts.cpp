/*
 * Answers glyph lookups, advances and outlines from three fonts compiled into the program, using
 * stb_truetype. The constructor reads each font's metrics once, and the single instance is shared
 * through get(). A lookup yields a face together with a glyph id, and the two belong together:
 * advance and outline need the face that the lookup chose, which may not be the preferred one.
 * Results are divided by the face's units per em, so callers only multiply by a font size.
 */
#include "fonts.hpp"

#include <stb_truetype.h>

#include <vector>

namespace ostrel::raster {

namespace font_data {
// The parsed font records point into these arrays instead of copying them.
extern const unsigned char arimo[], arimo_bold[], dejavu[];
extern const std::size_t arimo_size, arimo_bold_size, dejavu_size;
}  // namespace font_data

struct Fonts::Impl {
    stbtt_fontinfo info[kFaces];
    FaceInfo faces[kFaces];
};

namespace {

FaceInfo make_face(stbtt_fontinfo& info, const unsigned char* data, std::size_t size, const char* name) {
    // These defaults stand if the font cannot be initialised, so the metrics remain usable as
    // divisors and scales.
    FaceInfo f{data, size, name, 1000, 800, -200, 700, {0, 0, 0, 0}};
    if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) return f;
    const int head = static_cast<int>(info.head);
    // Bytes 18 and 19 of the head table hold the units per em, high byte first: 0x08 0x00 gives
    // 2048.
    f.units_per_em = (data[head + 18] << 8) | data[head + 19];
    // Advance and outline divide by this value, so zero must not get through.
    if (f.units_per_em <= 0) f.units_per_em = 1000;
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
    f.ascent = asc;
    f.descent = desc;
    stbtt_GetFontBoundingBox(&info, &f.bbox[0], &f.bbox[1], &f.bbox[2], &f.bbox[3]);
    int x0, y0, x1, y1;
    const int h = stbtt_FindGlyphIndex(&info, 'H');
    // The top of the letter H serves as cap height. Without a box for it, 0.7 em is assumed,
    // 1433.6 units at 2048 per em.
    f.cap_height = (h && stbtt_GetGlyphBox(&info, h, &x0, &y0, &x1, &y1)) ? y1 : 0.7 * f.units_per_em;
    return f;
}

}  // namespace

Fonts::Fonts() : impl_(new Impl) {
    using namespace font_data;
    impl_->faces[kArimo] = make_face(impl_->info[kArimo], arimo, arimo_size, "Arimo");
    impl_->faces[kArimoBold] = make_face(impl_->info[kArimoBold], arimo_bold, arimo_bold_size, "Arimo-Bold");
    impl_->faces[kDejaVu] = make_face(impl_->info[kDejaVu], dejavu, dejavu_size, "DejaVuSans");
}

const Fonts& Fonts::get() {
    // The language runs this initialisation once, at the first call, even when several threads
    // arrive together.
    static const Fonts fonts;
    return fonts;
}

// There is no range check: `f` must be one of the face indices below kFaces.
const FaceInfo& Fonts::face(int f) const { return impl_->faces[f]; }

Glyph Fonts::glyph(int preferred, std::uint32_t cp) const {
    Glyph g;
    g.codepoint = cp;
    g.face = preferred;
    g.gid = stbtt_FindGlyphIndex(&impl_->info[preferred], static_cast<int>(cp));
    // Glyph 0 is the font's missing-glyph box. If DejaVu Sans has no match either, the preferred
    // face and id 0 are kept, so the caller still gets something to draw.
    if (g.gid == 0) {
        const int alt = stbtt_FindGlyphIndex(&impl_->info[kDejaVu], static_cast<int>(cp));
        if (alt != 0) {
            g.face = kDejaVu;
            g.gid = alt;
        }
    }
    return g;
}

double Fonts::advance(int face, int gid) const {
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info[face], gid, &adv, &lsb);
    return adv / impl_->faces[face].units_per_em;
}

// Appends to `out` without clearing it, so outlines can be collected in one path.
void Fonts::outline(int face, int gid, Path& out) const {
    stbtt_vertex* v = nullptr;
    const int n = stbtt_GetGlyphShape(&impl_->info[face], gid, &v);
    const double s = 1.0 / impl_->faces[face].units_per_em;
    double cx = 0, cy = 0;
    bool open = false;
    for (int i = 0; i < n; ++i) {
        const double x = v[i].x * s, y = v[i].y * s;
        switch (v[i].type) {
            case STBTT_vmove:
                // The font data has no close command: a contour ends where the next move begins,
                // or after the last vertex.
                if (open) out.cmds.push_back(Cmd::Close);
                out.cmds.push_back(Cmd::Move);
                out.pts.insert(out.pts.end(), {x, y});
                open = true;
                break;
            case STBTT_vline:
                out.cmds.push_back(Cmd::Line);
                out.pts.insert(out.pts.end(), {x, y});
                break;
            case STBTT_vcurve: {
                // Quadratic to cubic: controls at two thirds toward the
                // quadratic's control point.
                const double qx = v[i].cx * s, qy = v[i].cy * s;
                // On one axis, start 0, control 3 and end 6 give the cubic controls 2 and 4.
                out.cmds.push_back(Cmd::Cubic);
                out.pts.insert(out.pts.end(), {cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy),
                                               x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y), x, y});
                break;
            }
            case STBTT_vcubic:
                out.cmds.push_back(Cmd::Cubic);
                out.pts.insert(out.pts.end(), {v[i].cx * s, v[i].cy * s, v[i].cx1 * s, v[i].cy1 * s, x, y});
                break;
        }
        // A vertex stores only its end point, so the pen position is carried along as the start of
        // the next curve.
        cx = x;
        cy = y;
    }
    if (open) out.cmds.push_back(Cmd::Close);
    stbtt_FreeShape(&impl_->info[face], v);
}

}  // namespace ostrel::raster
