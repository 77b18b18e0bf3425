/*
 * Maps points through eight orientations, tests points against segments and converts points and
 * orientations to JSON. An orientation is an index into a table of 2x2 integer matrices; turning
 * or mirroring multiplies two matrices and looks the product up in that table. Points are computed
 * in 64 bits and narrowed to 32 only after a range check, so a coordinate that doesn't fit gives
 * an error and doesn't wrap.
 */
#include "ostrel_schematic/geom.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace ostrel_schematic {

namespace jm = ostrel::json_map;

namespace {

// Names, matrices and the Orientation enum share one order, since each is reached by casting the
// enum value to an index.
const std::vector<std::string_view> NAMES{"R0", "R90", "R180", "R270", "M0", "M90", "M180", "M270"};

// Each row is a, b, c, d, with x' = a*x + b*y and y' = c*x + d*y. R90 sends (1, 0) to (0, 1). The
// M entries are the R entries with x negated afterwards.
constexpr std::array<Matrix, 8> MATRICES{{
    {1, 0, 0, 1},
    {0, -1, 1, 0},
    {-1, 0, 0, -1},
    {0, 1, -1, 0},
    {-1, 0, 0, 1},
    {0, 1, 1, 0},
    {1, 0, 0, -1},
    {0, -1, -1, 0},
}};

// The result applies r first and then l, so swapping the arguments can give another orientation.
Matrix product(const Matrix& l, const Matrix& r) {
    return {l.a * r.a + l.b * r.c, l.a * r.b + l.b * r.d, l.c * r.a + l.d * r.c, l.c * r.b + l.d * r.d};
}

// Both values are tested before the casts. Negating -2147483648 gives 2147483648, one more than a
// 32-bit integer can hold, and is refused.
ostrel::Expected<Point, SchematicError> checked(std::int64_t x, std::int64_t y) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    if (x < lo || x > hi || y < lo || y > hi)
        return ostrel::unexpected(SchematicError("coordinate out of range: (" + std::to_string(x) + ", " +
                                                 std::to_string(y) + ")"));
    return Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace

std::optional<Orientation> parse_orientation(std::string_view word) {
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        if (NAMES[i] == word) return static_cast<Orientation>(i);
    return std::nullopt;
}

std::string_view as_str(Orientation o) { return NAMES[static_cast<std::size_t>(o)]; }
Matrix matrix(Orientation o) { return MATRICES[static_cast<std::size_t>(o)]; }

// Finds the orientation whose matrix equals m, or nullopt if m is none of the eight.
std::optional<Orientation> compose(const Matrix& m) {
    for (std::size_t i = 0; i < MATRICES.size(); ++i)
        if (MATRICES[i] == m) return static_cast<Orientation>(i);
    return std::nullopt;
}

// The eight matrices are closed under products, so compose always finds one.
Orientation rotated_cw(Orientation o) { return *compose(product(matrix(Orientation::R90), matrix(o))); }
// As in rotated_cw, the new step comes after o. Order matters: mirroring R90 gives M90, but
// rotating M0 gives M270.
Orientation mirrored(Orientation o) { return *compose(product(matrix(Orientation::M0), matrix(o))); }

ostrel::Expected<Point, SchematicError> apply(Orientation o, Point p) {
    const Matrix m = matrix(o);
    return checked(std::int64_t{m.a} * p.x + std::int64_t{m.b} * p.y, std::int64_t{m.c} * p.x + std::int64_t{m.d} * p.y);
}

// Turns the point first and then adds the origin; only the final sum must fit in 32 bits. With R90
// and origin (100, 50), the point (10, 20) becomes (80, 60).
ostrel::Expected<Point, SchematicError> Transform::apply(Point p) const {
    const Matrix m = matrix(orient);
    return checked(std::int64_t{origin.x} + std::int64_t{m.a} * p.x + std::int64_t{m.b} * p.y,
                   std::int64_t{origin.y} + std::int64_t{m.c} * p.x + std::int64_t{m.d} * p.y);
}

bool on_segment(Point p, Point a, Point b) {
    // Differences of 32-bit values need 33 bits and their products 66, so the
    // test stays exact only in 128-bit arithmetic.
    using Wide = __int128;
    // Compares the slopes from a to p and from a to b by cross-multiplying, which needs no
    // division and so also works for vertical segments.
    const Wide lhs = (Wide{p.y} - a.y) * (Wide{b.x} - a.x);
    const Wide rhs = (Wide{p.x} - a.x) * (Wide{b.y} - a.y);
    if (lhs != rhs) return false;
    // Equal slopes only put p on the endless line, so the box limits it to the segment, ends
    // included. If a equals b, both products are 0 for any p and the box alone decides.
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// The ends don't count, so a segment of zero length has no interior.
bool in_segment_interior(Point p, Point a, Point b) {
    if (p == a || p == b) return false;
    return on_segment(p, a, b);
}

Json to_json(Point p) {
    Json j = Json::object();
    j["x"] = p.x;
    j["y"] = p.y;
    return j;
}

Json to_json(Orientation o) { return Json(std::string(as_str(o))); }

Status read(const Json& v, Point& out) {
    return jm::Fields("struct Point").required("x", out.x).required("y", out.y).read(v);
}

Status read(const Json& v, Orientation& out) {
    auto i = jm::read_unit_variant(v, NAMES, "variant identifier");
    if (!i) return ostrel::unexpected(i.error());
    // out is set only on success, and the cast depends on NAMES following the enum.
    out = static_cast<Orientation>(*i);
    return {};
}

}  // namespace ostrel_schematic
