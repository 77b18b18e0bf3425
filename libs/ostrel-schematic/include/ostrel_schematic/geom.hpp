// Integer sheet geometry: points, the eight placements of a symbol, and the
// transform that carries a symbol's own drawing onto the sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ostrel_schematic/error.hpp"
#include "ostrel_schematic/text.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_schematic {

// x grows to the right, y downward, as on the screen.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct PointHash {
    std::size_t operator()(const Point& p) const noexcept {
        return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) |
                                          static_cast<std::uint32_t>(p.y));
    }
};

// Rn turns n degrees clockwise on the screen; Mn is Rn then a mirror of x.
enum class Orientation { R0, R90, R180, R270, M0, M90, M180, M270 };

// (a, b; c, d) maps (x, y) to (a*x + b*y, c*x + d*y).
struct Matrix {
    int a, b, c, d;
    bool operator==(const Matrix&) const = default;
};

std::optional<Orientation> parse_orientation(std::string_view word);
std::string_view as_str(Orientation o);
Matrix matrix(Orientation o);
std::optional<Orientation> compose(const Matrix& m);
Orientation rotated_cw(Orientation o);
Orientation mirrored(Orientation o);
// Fails only when the image leaves the 32-bit range (-(-2^31) does).
ostrel::Expected<Point, SchematicError> apply(Orientation o, Point p);

struct Transform {
    Point origin;
    Orientation orient = Orientation::R0;
    // The sheet point of a point of the symbol's drawing; 64-bit arithmetic,
    // and a result outside the 32-bit range is an error, not a wrapped value.
    ostrel::Expected<Point, SchematicError> apply(Point p) const;
};

bool on_segment(Point p, Point a, Point b);
bool in_segment_interior(Point p, Point a, Point b);

Json to_json(Point p);
Json to_json(Orientation o);
Status read(const Json& v, Point& out);
Status read(const Json& v, Orientation& out);

}  // namespace ostrel_schematic
