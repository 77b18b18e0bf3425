/*
 * Paints a parsed drawing into pixels on the CPU. For each item render() maps the outline to
 * device pixels, flatten() cuts it into straight lines, Coverage turns those into a value from 0
 * to 1 per pixel, and composite() blends the colour onto the canvas through the clips. Strokes
 * take a detour: dashed() may cut the lines first, and Stroker then feeds small polygons to a
 * Coverage. A Coverage is single-pass: edges are added, finish() sorts them, and row() is then
 * called for rising rows, after which the object is spent.
 */
#include "render.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <map>
#include <memory>

#include "fonts.hpp"

namespace ostrel::raster {

namespace {

constexpr double kTolerance = 0.2;  // device pixels a flattened curve may stray
constexpr double kPi = 3.14159265358979323846;

// A count from a measure that may be huge or not a number.
int bounded(double v, int lo, int hi) {
    // The negated test also catches NaN, which gives lo. Comparing as doubles before the cast
    // matters, since casting a double beyond the range of int is undefined.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : static_cast<int>(v);
}

struct Pt {
    double x, y;
};
using Poly = std::vector<Pt>;

// One run of connected points. The closed flag matters to strokes, which then join the last point
// to the first; fills close the outline either way.
struct Subpath {
    Poly pts;
    bool closed = false;
};

// Straight-line pieces of a path under matrix m.
std::vector<Subpath> flatten(const Path& p, const Matrix& m) {
    std::vector<Subpath> out;
    // Counts points, not numbers, so at(i) reads entries 2i and 2i + 1. Move and Line take one
    // point, Cubic three and Close none; commands and points must stay in step.
    std::size_t k = 0;
    bool reopen = false;  // after a close, drawing goes on from the start
    // Makes sure there is a subpath to draw into. When drawing goes on after a close without a
    // Move, a new subpath starts at the first point of the closed one, which leaves the closed
    // outline as it was.
    auto begin = [&]() {
        if (out.empty()) out.push_back({});
        if (reopen) {
            const Pt start = out.back().pts.empty() ? Pt{0, 0} : out.back().pts.front();
            out.push_back({{start}, false});
            reopen = false;
        }
    };
    auto at = [&](std::size_t i) {
        Pt r;
        m.apply(p.pts[2 * i], p.pts[2 * i + 1], r.x, r.y);
        return r;
    };
    for (Cmd c : p.cmds) {
        switch (c) {
            case Cmd::Move:
                out.push_back({{at(k)}, false});
                reopen = false;
                ++k;
                break;
            case Cmd::Line:
                begin();
                out.back().pts.push_back(at(k));
                ++k;
                break;
            case Cmd::Cubic: {
                begin();
                // Taken after begin(), which may grow out and so move its elements.
                auto& sp = out.back().pts;
                const Pt p0 = sp.empty() ? at(k) : sp.back(), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
                k += 3;
                // The second differences measure the bend: n equal steps stray at most 0.75 * dd /
                // n² from the curve, and solving that for kTolerance gives n. With dd at 30
                // pixels, sqrt(0.75 * 30 / 0.2) is 10.6, so 11 lines. The points are already in
                // device pixels, so larger scales get more lines.
                const double dd = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                                           std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
                const int n = bounded(std::ceil(std::sqrt(0.75 * dd / kTolerance)), 1, 100);
                for (int i = 1; i <= n; ++i) {
                    const double t = static_cast<double>(i) / n, u = 1 - t;
                    sp.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                                  u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
                }
                break;
            }
            case Cmd::Close:
                if (!out.empty()) {
                    out.back().closed = true;
                    reopen = true;
                }
                break;
        }
    }
    return out;
}

// A line clipped to the canvas and stored top to bottom. dir remembers which way it ran, 1 for
// down and -1 for up, and gives the winding its sign.
struct Edge {
    float x0, y0, x1, y1;  // y0 < y1
    float dir;
};

// Exact-area coverage of a set of edges, one row at a time, in order.
class Coverage {
public:
    Coverage(int w, int h, bool evenodd) : w_(w), h_(h), evenodd_(evenodd) {}

    void add_poly(const Poly& p, bool close) {
        for (std::size_t i = 1; i < p.size(); ++i) add_line(p[i - 1], p[i]);
        if (close && p.size() > 2) add_line(p.back(), p.front());
    }

    void add_line(Pt a, Pt b) {
        if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))) return;
        // A horizontal line spans no height and so adds nothing to a row's signed area.
        if (a.y == b.y) return;
        float dir = 1;
        if (a.y > b.y) std::swap(a, b), dir = -1;
        // Only rows inside the canvas count.
        if (b.y <= 0 || a.y >= h_) return;
        // Cuts off what lies above and below the canvas, where there are no rows. A line from (0,
        // -10) to (10, 10) then starts at (5, 0).
        if (a.y < 0) a = {a.x + (b.x - a.x) * (0 - a.y) / (b.y - a.y), 0};
        if (b.y > h_) b = {a.x + (b.x - a.x) * (h_ - a.y) / (b.y - a.y), static_cast<double>(h_)};
        // Left of the canvas acts as the left edge, right of it as the right.
        const double xs[2] = {0, static_cast<double>(w_)};
        // There is at most one cut per side, so four points are enough. On a canvas 10 wide, the
        // line from (-5, 0) to (15, 20) is cut at t = 0.25 and t = 0.75.
        Pt pieces[4] = {a};
        int n = 1;
        double t_cut[2];
        int cuts = 0;
        for (double x : xs)
            if ((a.x - x) * (b.x - x) < 0) t_cut[cuts++] = (x - a.x) / (b.x - a.x);
        // A line running leftwards meets the right side first; sorting keeps the pieces in order
        // along the line.
        if (cuts == 2 && t_cut[0] > t_cut[1]) std::swap(t_cut[0], t_cut[1]);
        for (int i = 0; i < cuts; ++i) pieces[n++] = {a.x + (b.x - a.x) * t_cut[i], a.y + (b.y - a.y) * t_cut[i]};
        pieces[n++] = b;
        for (int i = 1; i < n; ++i) {
            Pt p = pieces[i - 1], q = pieces[i];
            if (p.y == q.y) continue;
            // Pieces beyond a side become vertical edges on the border and so keep their winding
            // for the pixels to their right. Dropping those on the left would unbalance the
            // running sum in row().
            p.x = std::clamp(p.x, 0.0, static_cast<double>(w_));
            q.x = std::clamp(q.x, 0.0, static_cast<double>(w_));
            edges_.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(q.x),
                              static_cast<float>(q.y), dir});
        }
    }

    // Prepares for row(); false when nothing is covered.
    bool finish() {
        if (edges_.empty()) return false;
        // Sorted by top end, so row() can take edges from the front as the rows reach them.
        std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
        float x0 = edges_[0].x0, x1 = x0, y1 = 0;
        for (const auto& e : edges_) {
            x0 = std::min({x0, e.x0, e.x1});
            x1 = std::max({x1, e.x0, e.x1});
            y1 = std::max(y1, e.y1);
        }
        // The bounds are rounded outwards to whole pixels. After the sort the first edge holds the
        // smallest y0.
        xmin_ = std::max(0, static_cast<int>(std::floor(x0)));
        xmax_ = std::min(w_, static_cast<int>(std::ceil(x1)));
        ymin_ = std::max(0, static_cast<int>(std::floor(edges_[0].y0)));
        ymax_ = std::min(h_, static_cast<int>(std::ceil(y1)));
        if (xmax_ <= xmin_ || ymax_ <= ymin_) return false;
        // Two spare cells, because an edge on the right border writes to the cell at its own
        // position and to the one after it.
        acc_.assign(static_cast<std::size_t>(xmax_ - xmin_ + 2), 0.f);
        return true;
    }

    // The bounds hold once finish() has returned true; xmax and ymax are exclusive.
    int xmin() const { return xmin_; }
    int xmax() const { return xmax_; }
    int ymin() const { return ymin_; }
    int ymax() const { return ymax_; }

    // Coverage of row y for the columns [xmin, xmax) into cov (indexed
    // from xmin). Rows must come in increasing order.
    void row(int y, float* cov) {
        // Takes in the edges that begin above the row's bottom and drops those that ended before
        // its top. Rows may be skipped, since edges passed over are taken in and dropped in the
        // same call. Going back does not work, as dropped edges are gone and next_ moves forward.
        const float fy = static_cast<float>(y);
        while (next_ < edges_.size() && edges_[next_].y0 < fy + 1) active_.push_back(next_++);
        std::size_t keep = 0;
        for (std::size_t i = 0; i < active_.size(); ++i) {
            const Edge& e = edges_[active_[i]];
            if (e.y1 <= fy) continue;
            active_[keep++] = active_[i];
            const float ya = std::max(e.y0, fy), yb = std::min(e.y1, fy + 1);
            // Rounding to float can leave an edge without height; leaving here also keeps the
            // slope below from dividing by zero.
            if (yb <= ya) continue;
            const float dxdy = (e.x1 - e.x0) / (e.y1 - e.y0);
            const float xa = e.x0 + dxdy * (ya - e.y0) - static_cast<float>(xmin_);
            const float xb = e.x0 + dxdy * (yb - e.y0) - static_cast<float>(xmin_);
            accumulate(xa, xb, (yb - ya) * e.dir);
        }
        active_.resize(keep);
        // acc_ holds the changes from one column to the next, so the running sum is the signed
        // area over each pixel. Cells are zeroed as they are read, ready for the next row.
        float sum = 0;
        const int n = xmax_ - xmin_;
        for (int x = 0; x < n; ++x) {
            sum += acc_[x];
            acc_[x] = 0;
            float c = std::fabs(sum);
            if (evenodd_) {
                // Folds the winding back and forth between 0 and 1: 1 stays 1, 1.5 becomes 0.5 and
                // 2 becomes 0, so an area covered twice turns into a hole. The non-zero rule skips
                // this and just caps the value at 1.
                c = std::fmod(c, 2.f);
                if (c > 1) c = 2 - c;
            }
            cov[x] = std::min(1.f, c);
        }
        acc_[n] = acc_[n + 1] = 0;
    }

private:
    // Signed area of one row's piece of an edge, spread over the cells it
    // crosses; the running sum across the row gives the coverage.
    void accumulate(float x, float xnext, float d) {
        float* a = acc_.data();
        const int last = static_cast<int>(acc_.size()) - 1;
        auto add = [&](int i, float v) { a[std::clamp(i, 0, last)] += v; };
        const float x0 = std::min(x, xnext), x1 = std::max(x, xnext);
        const float x0floor = std::floor(x0);
        const int x0i = static_cast<int>(x0floor);
        const float x1ceil = std::ceil(x1);
        const int x1i = static_cast<int>(x1ceil);
        // The piece stays within one column. xmf is its mean distance from the column's left side:
        // at x = 2.25 with d = 1, column 2 gets 0.75 and column 3 the remaining 0.25, so the sum
        // is full from there on.
        if (x1i <= x0i + 1) {
            const float xmf = 0.5f * (x + xnext) - x0floor;
            add(x0i, d - d * xmf);
            add(x0i + 1, d * xmf);
        } else {
            // The piece crosses several columns. a0 and am are the triangles in the first and
            // last, and the columns between get s or a corrected share, so the parts add up to d.
            // From 0.5 to 2.5 with d = 1, columns 0 to 3 get 0.0625, 0.4375, 0.4375 and 0.0625.
            const float s = 1.f / (x1 - x0);
            const float x0f = x0 - x0floor;
            const float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
            const float x1f = x1 - x1ceil + 1;
            const float am = 0.5f * s * x1f * x1f;
            add(x0i, d * a0);
            if (x1i == x0i + 2) {
                add(x0i + 1, d * (1 - a0 - am));
            } else {
                const float a1 = s * (1.5f - x0f);
                add(x0i + 1, d * (a1 - a0));
                for (int xi = x0i + 2; xi < x1i - 1; ++xi) add(xi, d * s);
                const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
                add(x1i - 1, d * (1 - a2 - am));
            }
            add(x1i, d * am);
        }
    }

    int w_, h_;
    bool evenodd_;
    std::vector<Edge> edges_;
    std::vector<float> acc_;
    std::vector<std::size_t> active_;
    std::size_t next_ = 0;
    int xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
};

// Shoelace sum whose sign tells the winding: (0, 0), (1, 0), (1, 1) gives 0.5, and the reverse
// order -0.5. An empty polygon gives 0, as the loop does not run.
double signed_area(const Poly& p) {
    double a = 0;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += p[j].x * p[i].y - p[i].x * p[j].y;
    return a / 2;
}

// Stroke outlines as small polygons that all wind the same way, so the
// non-zero rule fills their union.
class Stroker {
public:
    // hw is half the stroke width in device pixels. The Coverage is borrowed and must outlive the
    // Stroker.
    Stroker(Coverage& cov, double hw, Cap cap, Join join, double miter)
        : cov_(cov), hw_(hw), cap_(cap), join_(join), miter_(miter) {}

    void polyline(const Poly& in, bool closed) {
        // Repeated points are dropped first, because the segment lengths are used as divisors
        // further down.
        Poly p;
        for (const Pt& q : in)
            if (p.empty() || std::hypot(q.x - p.back().x, q.y - p.back().y) > 1e-9) p.push_back(q);
        if (closed && p.size() > 1 && std::hypot(p.front().x - p.back().x, p.front().y - p.back().y) <= 1e-9) p.pop_back();
        // The line has shrunk to a single point. Round and square caps still leave a mark and butt
        // caps leave none; a lone Move that was never closed draws nothing.
        if (p.size() == 1 && (in.size() > 1 || closed)) {
            if (cap_ == Cap::Round) circle(p[0]);
            else if (cap_ == Cap::Square) poly({{p[0].x - hw_, p[0].y - hw_}, {p[0].x + hw_, p[0].y - hw_}, {p[0].x + hw_, p[0].y + hw_}, {p[0].x - hw_, p[0].y + hw_}});
            return;
        }
        if (p.size() < 2) return;
        // A closed outline has one more segment, from the last point back to the first. Each
        // segment becomes a rectangle reaching hw_ to both sides.
        const std::size_t n = p.size(), segs = closed ? n : n - 1;
        for (std::size_t i = 0; i < segs; ++i) {
            const Pt a = p[i], b = p[(i + 1) % n];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            const double nx = -(b.y - a.y) / len * hw_, ny = (b.x - a.x) / len * hw_;
            poly({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}});
        }
        // An open line is joined at its inner points, as its two ends get caps instead.
        for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
            join(p[(i + n - 1) % n], p[i], p[(i + 1) % n]);
        if (!closed) {
            cap(p[1], p[0]);
            cap(p[n - 2], p[n - 1]);
        }
    }

private:
    void poly(Poly q) {
        // Rectangles, joins and caps overlap. Pieces with opposite winding would cancel in the
        // running sum and leave holes, so negative ones are reversed.
        if (signed_area(q) < 0) std::reverse(q.begin(), q.end());
        cov_.add_poly(q, true);
    }
    void circle(Pt c) {
        // Two sides per pixel of radius, kept within 8 and 64: a radius of 10 gives 20 sides.
        const int n = bounded(std::ceil(hw_ * 2), 8, 64);
        Poly q;
        for (int i = 0; i < n; ++i) q.push_back({c.x + hw_ * std::cos(2 * kPi * i / n), c.y + hw_ * std::sin(2 * kPi * i / n)});
        poly(std::move(q));
    }
    void cap(Pt from, Pt end) {
        if (cap_ == Cap::Round) return circle(end);
        if (cap_ != Cap::Square) return;
        const double len = std::hypot(end.x - from.x, end.y - from.y);
        const double dx = (end.x - from.x) / len * hw_, dy = (end.y - from.y) / len * hw_;
        poly({{end.x - dy, end.y + dx}, {end.x - dy + dx, end.y + dx + dy}, {end.x + dy + dx, end.y - dx + dy}, {end.x + dy, end.y - dx}});
    }
    void join(Pt a, Pt v, Pt b) {
        if (join_ == Join::Round) return circle(v);
        const double l0 = std::hypot(v.x - a.x, v.y - a.y), l1 = std::hypot(b.x - v.x, b.y - v.y);
        const double d0x = (v.x - a.x) / l0, d0y = (v.y - a.y) / l0, d1x = (b.x - v.x) / l1, d1y = (b.y - v.y) / l1;
        const double cross = d0x * d1y - d0y * d1x;
        // Going straight on leaves no gap to fill, and an exact turn back has no wedge either.
        if (std::fabs(cross) < 1e-9) return;
        // The outer side is opposite the turn.
        const double s = cross > 0 ? -1 : 1;
        const Pt o0{v.x - d0y * hw_ * s, v.y + d0x * hw_ * s}, o1{v.x - d1y * hw_ * s, v.y + d1x * hw_ * s};
        // Cosine of half the turn, taken from the dot product; its inverse is the miter length
        // over the stroke width. A right-angle turn gives 0.707 and a ratio of 1.41, within a
        // limit of 4. A turn of 160 degrees gives 0.174 and 5.76, and falls through to the bevel
        // triangle.
        const double cos_half = std::sqrt(std::max(0.0, (1 + d0x * d1x + d0y * d1y) / 2));
        if (join_ == Join::Miter && cos_half > 1e-9 && 1 / cos_half <= miter_) {
            // The miter tip lies on the line from the vertex through the middle of the two outer
            // corners, hw_ / cos_half away from the vertex.
            const double mx = (o0.x + o1.x) / 2 - v.x, my = (o0.y + o1.y) / 2 - v.y;
            const double ml = std::hypot(mx, my);
            if (ml > 1e-12) {
                const double k = hw_ / cos_half / ml;
                poly({v, o0, {v.x + mx * k, v.y + my * k}, o1});
                return;
            }
        }
        poly({v, o0, o1});
    }

    Coverage& cov_;
    double hw_;
    Cap cap_;
    Join join_;
    double miter_;
};

// Cuts polylines into dashes; a pattern too fine to see is drawn solid.
std::vector<Subpath> dashed(const std::vector<Subpath>& in, const std::vector<double>& dash, double offset) {
    double period = 0;
    for (double d : dash) period += d;
    if (period < 0.5) return in;
    std::vector<Subpath> out;
    // Shared by the subpaths of one call. When it runs out, the whole input is returned undashed
    // rather than dashed halfway.
    std::size_t budget = 1'000'000;
    for (const auto& sp : in) {
        Poly p = sp.pts;
        // The closing side is dashed too, so the first point is repeated at the end; the dashes
        // themselves are open lines.
        if (sp.closed && p.size() > 1) p.push_back(p.front());
        std::size_t di = 0;
        double left = dash[0];
        // Brings the offset into one period, then walks it through the pattern to find the
        // starting entry and what is left of it. With dashes 4, 2 and offset 5, entry 0 uses up 4
        // and the line starts in gap 1 with 1 left.
        double off = std::fmod(offset, period);
        if (off < 0) off += period;
        while (off > 0) {
            if (off >= left) {
                off -= left;
                di = (di + 1) % dash.size();
                left = dash[di];
            } else {
                left -= off;
                off = 0;
            }
        }
        // Even entries are dashes and odd ones gaps, which needs a pattern with an even number of
        // entries.
        bool on = di % 2 == 0;
        Poly cur;
        if (on && !p.empty()) cur.push_back(p[0]);
        for (std::size_t i = 1; i < p.size(); ++i) {
            Pt a = p[i - 1];
            const Pt b = p[i];
            double seg = std::hypot(b.x - a.x, b.y - a.y);
            // Cuts the segment at the pattern boundaries inside it. A zero-length dash yields the
            // same point twice, which Stroker draws as a dot when the caps are round or square.
            while (seg > left) {
                const double t = left / seg;
                a = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                seg -= left;
                if (on) {
                    cur.push_back(a);
                    out.push_back({std::move(cur), false});
                    cur.clear();
                    if (--budget == 0) return in;
                } else {
                    cur = {a};
                }
                on = !on;
                di = (di + 1) % dash.size();
                left = dash[di];
            }
            left -= seg;
            if (on) cur.push_back(b);
        }
        if (on && cur.size() > 1) out.push_back({std::move(cur), false});
    }
    return out;
}

struct Canvas {
    std::uint8_t* px;
    int w, h;
};

// Intersects the bounds of the shape and its clips, then multiplies their coverages pixel by
// pixel. A clip that covers nothing hides the shape. The call uses up shape and clips, which
// cannot be painted from again.
void composite(Canvas& c, Coverage& shape, std::vector<std::unique_ptr<Coverage>>& clips, Color col) {
    if (!shape.finish()) return;
    int x0 = shape.xmin(), x1 = shape.xmax(), y0 = shape.ymin(), y1 = shape.ymax();
    for (auto& cl : clips) {
        if (!cl->finish()) return;
        x0 = std::max(x0, cl->xmin());
        x1 = std::min(x1, cl->xmax());
        y0 = std::max(y0, cl->ymin());
        y1 = std::min(y1, cl->ymax());
    }
    if (x1 <= x0 || y1 <= y0) return;
    std::vector<float> row(static_cast<std::size_t>(shape.xmax() - shape.xmin()));
    std::vector<float> crow;
    const float r = col.r * 255, g = col.g * 255, b = col.b * 255, a = std::clamp(col.a, 0.f, 1.f);
    const std::uint8_t solid[4] = {static_cast<std::uint8_t>(r + 0.5f), static_cast<std::uint8_t>(g + 0.5f),
                                   static_cast<std::uint8_t>(b + 0.5f), 255};
    for (int y = y0; y < y1; ++y) {
        shape.row(y, row.data());
        for (auto& cl : clips) {
            crow.resize(static_cast<std::size_t>(cl->xmax() - cl->xmin()));
            cl->row(y, crow.data());
            // Each row buffer starts at its own object's xmin, hence the two different offsets.
            for (int x = x0; x < x1; ++x) row[x - shape.xmin()] *= crow[x - cl->xmin()];
        }
        std::uint8_t* p = c.px + (static_cast<std::size_t>(y) * c.w + x0) * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            const float k = row[x - shape.xmin()] * a;
            if (k <= 0) continue;
            // Most of a fill covers whole pixels with an opaque colour.
            if (k >= 1) {
                std::memcpy(p, solid, 4);
                continue;
            }
            // Blends source over destination on premultiplied values. White at k = 0.5 on an empty
            // pixel stores 128 in the colour channels and in alpha.
            const float inv = 1 - k;
            p[0] = static_cast<std::uint8_t>(r * k + p[0] * inv + 0.5f);
            p[1] = static_cast<std::uint8_t>(g * k + p[1] * inv + 0.5f);
            p[2] = static_cast<std::uint8_t>(b * k + p[2] * inv + 0.5f);
            p[3] = static_cast<std::uint8_t>(255 * k + p[3] * inv + 0.5f);
        }
    }
}

}  // namespace

void render(const Drawing& d, double scale, std::uint8_t* rgba, int w, int h) {
    Canvas canvas{rgba, w, h};
    const Matrix device{scale, 0, 0, scale, 0, 0};
    const Fonts& fonts = Fonts::get();
    // Outlines are kept by face and glyph id without size or position, so a letter repeated at
    // other sizes is fetched once per drawing.
    std::map<std::pair<int, int>, Path> glyph_cache;
    for (const Item& it : d.items) {
        const Matrix m = device * it.m;
        std::vector<std::unique_ptr<Coverage>> clips;
        // Clips form a chain through parent that ends at a negative index. Their points are
        // already in the drawing's space, so the item's matrix is left out and the device scale
        // alone applies.
        for (int ci = it.clip; ci >= 0; ci = d.clips[ci].parent) {
            auto cov = std::make_unique<Coverage>(w, h, false);
            for (const Path& p : d.clips[ci].paths)
                for (const auto& sp : flatten(p, device)) cov->add_poly(sp.pts, true);
            clips.push_back(std::move(cov));
        }
        auto fresh_clips = [&]() {
            // Coverage objects are single-pass; a second paint rebuilds them.
            std::vector<std::unique_ptr<Coverage>> again;
            for (int ci = it.clip; ci >= 0; ci = d.clips[ci].parent) {
                auto cov = std::make_unique<Coverage>(w, h, false);
                for (const Path& p : d.clips[ci].paths)
                    for (const auto& sp : flatten(p, device)) cov->add_poly(sp.pts, true);
                again.push_back(std::move(cov));
            }
            return again;
        };
        if (!it.glyphs.empty()) {
            Coverage cov(w, h, false);
            for (const Glyph& g : it.glyphs) {
                auto key = std::make_pair(g.face, g.gid);
                auto found = glyph_cache.find(key);
                if (found == glyph_cache.end()) {
                    Path p;
                    fonts.outline(g.face, g.gid, p);
                    found = glyph_cache.emplace(key, std::move(p)).first;
                }
                // Scales the outline by the font size, flips its y axis and moves it to the
                // glyph's position, before the item's own matrix applies.
                const Matrix gm = m * Matrix{it.font_size, 0, 0, -it.font_size, g.x, g.y};
                for (const auto& sp : flatten(found->second, gm)) cov.add_poly(sp.pts, true);
            }
            composite(canvas, cov, clips, it.fill_color);
            continue;
        }
        const auto subpaths = flatten(it.path, m);
        if (it.fill) {
            Coverage cov(w, h, it.evenodd);
            for (const auto& sp : subpaths) cov.add_poly(sp.pts, true);
            composite(canvas, cov, clips, it.fill_color);
        }
        if (it.stroke) {
            // Painting the fill has already run through the rows of the first set.
            if (it.fill) clips = fresh_clips();
            // Widths and dash lengths are in the item's own units, while the subpaths are in
            // device pixels, so they are scaled to match.
            const double sf = m.scale_factor();
            const double hw = it.stroke_width * sf / 2;
            Coverage cov(w, h, false);
            Stroker s(cov, hw, it.cap, it.join, it.miter_limit);
            if (it.dash.empty()) {
                for (const auto& sp : subpaths) s.polyline(sp.pts, sp.closed);
            } else {
                std::vector<double> dash = it.dash;
                for (double& x : dash) x *= sf;
                for (const auto& sp : dashed(subpaths, dash, it.dash_offset * sf)) s.polyline(sp.pts, sp.closed);
            }
            composite(canvas, cov, clips, it.stroke_color);
        }
    }
}

}  // namespace ostrel::raster
