// The parsed drawing that both the renderer and the PDF writer consume: a
// flat list of painted items in document order, every geometry already in
// the root's user space through its matrix.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::raster {

// Integer to decimal text. Not std::to_string: in the WebAssembly C++
// library it drags in stdio, which would become imports.
template <class T>
std::string str(T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // this * o: o is applied first.
    Matrix operator*(const Matrix& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
    }
    void apply(double x, double y, double& ox, double& oy) const {
        ox = a * x + c * y + e;
        oy = b * x + d * y + f;
    }
    double scale_factor() const {
        const double det = std::fabs(a * d - b * c);
        return det > 0 ? std::sqrt(det) : 1;
    }
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

enum class Cmd : std::uint8_t { Move, Line, Cubic, Close };

// Move and Line take one point, Cubic three (two controls, then the end).
struct Path {
    std::vector<Cmd> cmds;
    std::vector<double> pts;
    bool empty() const { return cmds.empty(); }
    std::size_t points() const { return pts.size() / 2; }
};

enum class Cap : std::uint8_t { Butt, Round, Square };
enum class Join : std::uint8_t { Miter, Round, Bevel };

struct Glyph {
    int face = 0;
    int gid = 0;
    std::uint32_t codepoint = 0;
    double x = 0, y = 0;  // pen position in the item's space
};

struct Item {
    Matrix m;  // item space to the drawing's user space
    Path path;
    bool fill = false, stroke = false, evenodd = false;
    Color fill_color, stroke_color;
    double stroke_width = 1, miter_limit = 4, dash_offset = 0;
    std::vector<double> dash;
    Cap cap = Cap::Butt;
    Join join = Join::Miter;
    // Text: glyphs at the font size; the fill paints them.
    std::vector<Glyph> glyphs;
    double font_size = 0;
    int clip = -1;  // index into Drawing::clips
};

// A clip region: the union of its paths (already in user space), intersected
// with its parent's region.
struct Clip {
    std::vector<Path> paths;
    int parent = -1;
};

struct Drawing {
    double width = 100, height = 100;
    std::vector<Item> items;
    std::vector<Clip> clips;
};

}  // namespace ostrel::raster
