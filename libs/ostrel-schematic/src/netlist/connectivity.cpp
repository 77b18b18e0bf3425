/*
 * Works out which wires, labels and pins of a schematic touch, and names the resulting nets.
 * Builder::run() drives it: collect() turns items into numbered points, cut_wires() splits wires
 * at those points and joins what conducts in a union-find set, labels of equal name are joined,
 * and shorting instances are merged last. Point ids index several shared vectors, so points are
 * all registered before the set is sized. Automatic numbers and base roots are taken before the
 * shorts, because name_nets() replays those merges to decide which name survives.
 */
#include "ostrel_schematic/netlist/connectivity.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>

namespace ostrel_schematic::connectivity {

namespace {

// The largest value, so pins without a SpiceOrder sort behind those that have one.
constexpr std::int32_t NO_ORDER = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

struct WireRec {
    std::size_t item;
    Point a, b;
};
struct LabelRec {
    std::size_t item;
    Point pos;
    // Points into the schematic, which has to outlive the Builder.
    const std::string* name;
};
struct PinRec {
    PinRef ref;
    Point pos;
    std::int32_t order;
};

// Row by row: y decides, x breaks ties. Pieces, and through them the automatic net numbers, follow
// this order.
bool yx_less(Point p, Point q) {
    return p.y != q.y ? p.y < q.y : p.x < q.x;
}

// Pads to three digits and lets longer numbers grow: 7 gives N007, 1234 gives N1234.
std::string numbered(char letter, std::uint64_t n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return std::string(1, letter) + digits;
}

// Pins sorted by instance, then SpiceOrder, then position in the symbol.
std::vector<const PinRec*> element_order(const std::vector<PinRec>& pins,
                                         const std::vector<bool>* only) {
    std::vector<const PinRec*> out;
    // A null filter takes all pins; otherwise it holds one flag per entry of pins.
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (!only || (*only)[i]) out.push_back(&pins[i]);
    std::stable_sort(out.begin(), out.end(), [](const PinRec* x, const PinRec* y) {
        if (x->ref.item != y->ref.item) return x->ref.item < y->ref.item;
        if (x->order != y->order) return x->order < y->order;
        return x->ref.pin < y->ref.pin;
    });
    return out;
}

using Wide = __int128;

// A wire on its line: the direction reduced and turned the way y (then x)
// grows, the offset that tells parallel lines apart, and the ends by their
// place along the line (y, or x on a row).
struct Laid {
    std::int64_t ux, uy;
    Wide c;
    std::int64_t lo, hi;
    Point from, to;
    std::size_t wire;  // index in wires_
};

// Equal for points on one line of this direction: for (1,1), the points (0,16) and (16,32) both
// give 16, while (16,16) gives 0. Each product can come close to 2^63, so their difference needs
// more than 64 bits.
Wide offset_of(std::int64_t ux, std::int64_t uy, Point p) {
    return Wide{ux} * p.y - Wide{uy} * p.x;
}

bool xy_less(Point p, Point q) {
    return p.x != q.x ? p.x < q.x : p.y < q.y;
}

// Holds the working state for a single run. It keeps references to the schematic and the
// callbacks, so these must live until run() returns.
class Builder {
public:
    Builder(const Schematic& sch, const SymbolLookup& lookup, const ShortPredicate& is_short,
            const std::atomic<bool>* stop)
        : sch_(sch), lookup_(lookup), is_short_(is_short), stop_(stop) {}

    Connectivity run();

private:
    // Gives a point its id on first sight and the same id afterwards. pts_ and degree_ grow
    // together, so an id is valid in both.
    std::size_t reg(Point p) {
        auto [it, fresh] = ids_.try_emplace(p, pts_.size());
        if (fresh) {
            pts_.push_back(p);
            degree_.push_back(0);
        }
        return it->second;
    }
    // For registered points only; at() throws for another.
    std::size_t id(Point p) const { return ids_.at(p); }

    void collect();
    void cut_wires();
    bool across(std::size_t p, std::size_t q) const;
    void cut_line(const std::vector<std::pair<std::int64_t, std::size_t>>& on, const Laid* first,
                  const Laid* last);
    void name_nets(Connectivity& c, const std::vector<std::size_t>& base,
                   const std::unordered_map<std::size_t, std::uint64_t>& numbers,
                   const std::vector<bool>& shorted);

    const Schematic& sch_;
    const SymbolLookup& lookup_;
    const ShortPredicate& is_short_;
    const std::atomic<bool>* stop_;
    // A null flag means the run cannot be stopped. Relaxed order is enough, because the flag hands
    // over no other data.
    bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    std::unordered_map<Point, std::size_t, PointHash> ids_;
    std::vector<Point> pts_;
    // Per point: one for each wire end and each pin, two for each wire running through. Flags add
    // nothing.
    std::vector<std::uint64_t> degree_;
    std::vector<WireRec> wires_;
    std::vector<LabelRec> labels_;
    std::vector<PinRec> pins_;
    // The items with a pin at a position, in rising item order, which across() depends on.
    std::unordered_map<Point, std::vector<std::size_t>, PointHash> pins_at_;
    // The pieces that conduct, each once, by their later end (y, then x),
    // then their earlier one.
    struct Piece {
        std::size_t lo, hi;  // point ids
    };
    std::vector<Piece> pieces_;
    // Each wire's runs of pieces, by their first piece as pieces_ is, then
    // by wire.
    struct Run {
        std::size_t lo, hi, wire;  // first piece; index in wires_
    };
    std::vector<Run> runs_;
    // Scratch space of cut_line(), kept here so that its memory is reused from line to line.
    std::vector<std::int64_t> cover_, inner_;
    // Positions of the stretches that do not conduct on the current line, rising.
    std::vector<std::size_t> broken_;
    Dsu dsu_;
    // From the root of a set to its index in the nets, NONE until the net exists.
    std::vector<std::size_t> net_of_root_;
};

// Registers the points where something can connect: wire ends, flags and pins. Two wires that
// merely cross get no point there and so stay apart, unless a flag, a pin or another wire's end
// lies on the crossing.
void Builder::collect() {
    for (std::size_t i = 0; i < sch_.items.size(); ++i) {
        if (i % 4096 == 0 && stopped()) return;
        const auto& item = sch_.items[i];
        if (const auto* w = std::get_if<Wire>(&item)) {
            const std::size_t ia = reg(w->a), ib = reg(w->b);
            ++degree_[ia];
            ++degree_[ib];
            wires_.push_back({i, w->a, w->b});
        } else if (const auto* f = std::get_if<Flag>(&item)) {
            reg(f->pos);
            labels_.push_back({i, f->pos, &f->name});
        } else if (const auto* s = std::get_if<SymbolInstance>(&item)) {
            const Symbol* sym = lookup_(i, *s);
            // An instance whose symbol is not found adds no pins, so wires pass over it unbroken.
            if (!sym) continue;
            const Transform t{s->pos, s->orientation};
            std::size_t k = 0;
            for (const Pin* pin : sym->pins()) {
                auto p = t.apply(pin->pos);
                if (p) {
                    ++degree_[reg(*p)];
                    pins_.push_back({{i, k}, *p, pin->order().value_or(NO_ORDER)});
                }
                // Counts pins that have no transformed position too, so that a PinRef stays the
                // pin's place in sym->pins().
                ++k;
            }
        }
    }
}

// Tells whether some instance has a pin at both points. The stretch of wire between them then lies
// across that instance, and cut_line() leaves it out.
bool Builder::across(std::size_t p, std::size_t q) const {
    auto ip = pins_at_.find(pts_[p]);
    if (ip == pins_at_.end()) return false;
    auto iq = pins_at_.find(pts_[q]);
    if (iq == pins_at_.end()) return false;
    // Both lists are in item order: one pass finds an instance with a pin
    // at each end.
    auto x = ip->second.begin(), y = iq->second.begin();
    while (x != ip->second.end() && y != iq->second.end()) {
        // With items 2, 5 and 3, 5 the 2 is passed, then the 3, and the two 5s meet.
        if (*x == *y) return true;
        if (*x < *y)
            ++x;
        else
            ++y;
    }
    return false;
}

// Overlapping wires on one line share its points: the line is cut once at
// every point on it, and each wire takes the stretch of pieces between its
// ends, so that coincident wires cost their number, not its square.
void Builder::cut_line(const std::vector<std::pair<std::int64_t, std::size_t>>& on,
                       const Laid* first, const Laid* last) {
    // The list on must be in rising order, hold each point once and contain both ends of each
    // wire; the lookups below rely on that.
    const std::size_t n = on.size();
    auto at = [&](std::int64_t t) {
        return static_cast<std::size_t>(
            std::lower_bound(on.begin(), on.end(), std::make_pair(t, std::size_t{0})) - on.begin());
    };
    // Both arrays hold changes that are summed up in the loop below. With points at 0, 16, 32, 48
    // and wires 0 to 32 and 16 to 48, the running cover is 1, 2, 1, 0 and the running inner count
    // 0, 1, 1, 0.
    cover_.assign(n + 1, 0);
    inner_.assign(n + 1, 0);
    for (const Laid* w = first; w != last; ++w) {
        const std::size_t i = at(w->lo), j = at(w->hi);
        ++cover_[i];
        --cover_[j];
        // Only points strictly between the ends count as run through; the ends were counted in
        // collect().
        if (j > i + 1) {
            ++inner_[i + 1];
            --inner_[j];
        }
    }
    broken_.clear();
    std::int64_t cover = 0, inner = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cover += cover_[i];
        inner += inner_[i];
        // A wire running through a point meets it twice.
        degree_[on[i].second] += 2 * static_cast<std::uint64_t>(inner);
        // Zero cover is a gap between two separate wires on the same line, which must not be
        // joined.
        if (cover == 0 || i + 1 == n) continue;
        const std::size_t p = on[i].second, q = on[i + 1].second;
        if (across(p, q)) {
            broken_.push_back(i);
        } else {
            dsu_.unite(p, q);
            pieces_.push_back({p, q});
        }
    }
    // Each wire's pieces in runs between the stretches that cross a symbol
    // from pin to pin; a run is one net, named by its first piece.
    for (const Laid* w = first; w != last; ++w) {
        const std::size_t j = at(w->hi);
        // If a wire has pieces 0 to 4 and piece 2 is broken, runs start at pieces 0 and 3. A wire
        // whose pieces are all broken gets no run and so belongs to no net.
        for (std::size_t start = at(w->lo); start < j;) {
            auto b = std::lower_bound(broken_.begin(), broken_.end(), start);
            const std::size_t end = b != broken_.end() && *b < j ? *b : j;
            if (end > start) runs_.push_back({on[start].second, on[start + 1].second, w->wire});
            start = end + 1;
        }
    }
}

void Builder::cut_wires() {
    // collect() adds pins item by item, which gives each list the rising order across() needs.
    for (const auto& p : pins_) pins_at_[p.pos].push_back(p.ref.item);

    std::vector<Laid> laid;
    laid.reserve(wires_.size());
    for (std::size_t k = 0; k < wires_.size(); ++k) {
        const auto& w = wires_[k];
        // A wire without length has no direction to sort by. It becomes a piece from its point to
        // itself, so the point still counts as wired.
        if (w.a == w.b) {
            const std::size_t p = id(w.a);
            pieces_.push_back({p, p});
            runs_.push_back({p, p, k});
            continue;
        }
        // Widened first, since the difference of two 32-bit coordinates may not fit in 32 bits.
        std::int64_t dx = std::int64_t{w.b.x} - w.a.x, dy = std::int64_t{w.b.y} - w.a.y;
        // Not zero, as the ends differ. A wire from (32,48) to (0,0) gives (-32,-48), reduced to
        // (-2,-3) and turned to (2,3), with lo 0 and hi 48.
        const std::int64_t g = std::gcd(dx, dy);
        dx /= g;
        dy /= g;
        // Wires drawn in opposite directions must end up with the same direction, or they would
        // not be grouped on one line.
        if (dy < 0 || (dy == 0 && dx < 0)) {
            dx = -dx;
            dy = -dy;
        }
        const bool fwd = yx_less(w.a, w.b);
        const Point from = fwd ? w.a : w.b, to = fwd ? w.b : w.a;
        const auto along = [&](Point p) -> std::int64_t { return dy != 0 ? p.y : p.x; };
        laid.push_back({dx, dy, offset_of(dx, dy, w.a), along(from), along(to), from, to, k});
    }
    // Puts wires of one direction together, then those of one line, then by start, so that the
    // loops below find each group as a neighbouring range.
    std::sort(laid.begin(), laid.end(), [](const Laid& s, const Laid& t) {
        if (s.ux != t.ux) return s.ux < t.ux;
        if (s.uy != t.uy) return s.uy < t.uy;
        if (s.c != t.c) return s.c < t.c;
        if (s.lo != t.lo) return s.lo < t.lo;
        return s.wire < t.wire;
    });

    // Every point by row and by column: a line's points between two ends are
    // a range of one of them, or found from them for a slanted line.
    std::vector<std::size_t> by_yx(pts_.size()), by_xy(pts_.size());
    std::iota(by_yx.begin(), by_yx.end(), std::size_t{0});
    std::iota(by_xy.begin(), by_xy.end(), std::size_t{0});
    std::sort(by_yx.begin(), by_yx.end(),
              [&](std::size_t i, std::size_t j) { return yx_less(pts_[i], pts_[j]); });
    std::sort(by_xy.begin(), by_xy.end(),
              [&](std::size_t i, std::size_t j) { return xy_less(pts_[i], pts_[j]); });
    using Order = std::vector<std::size_t>::const_iterator;
    // Binary search for the points from lo to hi, both included. The order given and the yx flag
    // must match.
    auto range = [&](const std::vector<std::size_t>& order, Point lo, Point hi,
                     bool yx) -> std::pair<Order, Order> {
        auto less = [&](std::size_t i, Point p) {
            return yx ? yx_less(pts_[i], p) : xy_less(pts_[i], p);
        };
        auto more = [&](Point p, std::size_t i) {
            return yx ? yx_less(p, pts_[i]) : xy_less(p, pts_[i]);
        };
        auto from = std::lower_bound(order.begin(), order.end(), lo, less);
        return {from, std::upper_bound(from, order.end(), hi, more)};
    };
    constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min(),
                           MAX = std::numeric_limits<std::int32_t>::max();

    // A slanted line is walked only where it crosses the lattice every point
    // lies on (a sheet drawn on a 16 grid: one place in sixteen), and each
    // place is first asked of a bit table small enough to stay in cache:
    // most places hold no point, and the point index itself is far larger.
    std::int64_t gx = 0, gy = 0;
    // After this loop each point is the first one plus multiples of gx and gy. A zero means that
    // all points share that coordinate.
    for (const Point& p : pts_) {
        gx = std::gcd(gx, std::int64_t{p.x} - pts_.front().x);
        gy = std::gcd(gy, std::int64_t{p.y} - pts_.front().y);
    }
    // The smallest number of steps along the line that lands on the lattice again. For a 16 grid
    // and direction (2,3), x needs 8 steps and y needs 16, so every 16th place is asked.
    auto lattice_step = [&](std::int64_t ux, std::int64_t uy) {
        const std::int64_t sx = gx == 0 ? 1 : gx / std::gcd(gx, ux < 0 ? -ux : ux);
        const std::int64_t sy = gy == 0 ? 1 : gy / std::gcd(gy, uy);
        return std::lcm(sx, sy);
    };
    // So few places are walked without asking how many points the line's
    // band holds (two searches of the whole sheet's order).
    constexpr std::uint64_t FEW_PLACES = 64;
    std::vector<std::uint64_t> taken;
    std::uint64_t taken_mask = 0;
    // Different points may share a bit. A clear bit therefore proves that no point is there, while
    // a set bit has to be confirmed in ids_.
    auto taken_bit = [&](Point p) {
        const std::uint64_t h = (std::uint64_t{static_cast<std::uint32_t>(p.x)} * 0x9E3779B97F4A7C15ull) ^
                                (std::uint64_t{static_cast<std::uint32_t>(p.y)} * 0xC2B2AE3D27D4EB4Full);
        return (h ^ (h >> 31)) & taken_mask;
    };
    auto maybe_taken = [&](Point p) {
        const std::uint64_t b = taken_bit(p);
        return (taken[b >> 6] >> (b & 63)) & 1;
    };
    auto fill_taken = [&] {
        if (!taken.empty()) return;
        // At least eight bits per point keep most of the table clear, and a power of two lets a
        // mask pick the bit: 1000 points give 8192 bits.
        std::uint64_t bits = 64;
        while (bits < 8 * static_cast<std::uint64_t>(pts_.size())) bits *= 2;
        taken_mask = bits - 1;
        taken.assign(bits / 64, 0);
        for (const Point& p : pts_) {
            const std::uint64_t b = taken_bit(p);
            taken[b >> 6] |= std::uint64_t{1} << (b & 63);
        }
    };

    std::vector<std::pair<std::int64_t, std::size_t>> on;
    // Points of one direction by line and place: sorted once when walking
    // each slanted wire's box or grid would cost more than that.
    std::vector<std::tuple<Wide, std::int64_t, std::size_t>> bucket;
    // One round for each direction, with its lines handled one after the other.
    for (std::size_t d = 0; d < laid.size();) {
        std::size_t d_end = d;
        while (d_end < laid.size() && laid[d_end].ux == laid[d].ux && laid[d_end].uy == laid[d].uy)
            ++d_end;
        const std::int64_t ux = laid[d].ux, uy = laid[d].uy;
        const bool slanted = ux != 0 && uy != 0;

        // The stretches of each line its wires cover, joined where they overlap.
        struct Stretch {
            std::size_t line;  // first wire of the line in laid
            Point from, to;
        };
        std::vector<Stretch> stretches;
        for (std::size_t l = d; l < d_end;) {
            std::size_t l_end = l;
            while (l_end < d_end && laid[l_end].c == laid[l].c) ++l_end;
            // Wires come by rising start, so comparing with the last stretch is enough: 0 to 32,
            // 16 to 48 and 64 to 80 become 0 to 48 and 64 to 80. Touching wires are joined too, or
            // their shared point would be listed twice.
            for (std::size_t k = l; k < l_end; ++k) {
                if (!stretches.empty() && stretches.back().line == l &&
                    laid[k].lo <= (uy != 0 ? stretches.back().to.y : stretches.back().to.x)) {
                    Point& to = stretches.back().to;
                    if (yx_less(to, laid[k].to)) to = laid[k].to;
                } else {
                    stretches.push_back({l, laid[k].from, laid[k].to});
                }
            }
            l = l_end;
        }
        bool sorted_bucket = false;
        const std::int64_t step = slanted ? lattice_step(ux, uy) : 1;
        if (slanted) {
            fill_taken();
            // Adds up the cheapest way to search each stretch: its lattice places, or the points
            // in its column or row band.
            std::uint64_t cost = 0;
            for (const auto& s : stretches) {
                const std::uint64_t grid =
                    static_cast<std::uint64_t>((std::int64_t{s.to.y} - s.from.y) / uy / step + 1);
                if (grid <= FEW_PLACES) {
                    cost += grid;
                    continue;
                }
                const auto xs = range(by_xy, {std::min(s.from.x, s.to.x), MIN},
                                      {std::max(s.from.x, s.to.x), MAX}, false);
                const auto ys = range(by_yx, {MIN, s.from.y}, {MAX, s.to.y}, true);
                cost += std::min({grid, static_cast<std::uint64_t>(xs.second - xs.first),
                                  static_cast<std::uint64_t>(ys.second - ys.first)});
            }
            // Past four times the number of points, sorting them all once for this direction is
            // taken instead. The bucket's offsets depend on the direction, so it is refilled for
            // each one that needs it.
            if (cost > 4 * static_cast<std::uint64_t>(pts_.size())) {
                sorted_bucket = true;
                bucket.clear();
                for (std::size_t i = 0; i < pts_.size(); ++i)
                    bucket.emplace_back(offset_of(ux, uy, pts_[i]), pts_[i].y, i);
                std::sort(bucket.begin(), bucket.end());
            }
        }

        // Collects the points of one whole line, across all its stretches, before cutting it.
        // Stretches are separate and rising, so appending them keeps the list in order.
        for (std::size_t s = 0; s < stretches.size();) {
            if (stopped()) return;
            const std::size_t l = stretches[s].line;
            const Wide c = laid[l].c;
            on.clear();
            for (; s < stretches.size() && stretches[s].line == l; ++s) {
                const Point a = stretches[s].from, b = stretches[s].to;
                const std::size_t mark = on.size();
                if (!slanted) {
                    // Between two ends on a row, the y-then-x order holds nothing but points of
                    // that row; the other order does the same for a column.
                    const bool row = uy == 0;
                    const auto r = row ? range(by_yx, a, b, true) : range(by_xy, a, b, false);
                    for (auto it = r.first; it != r.second; ++it)
                        on.emplace_back(row ? pts_[*it].x : pts_[*it].y, *it);
                    continue;
                }
                if (sorted_bucket) {
                    // The bucket is sorted by offset, then y, so the points of this stretch are
                    // neighbours from a.y to b.y.
                    auto it =
                        std::lower_bound(bucket.begin(), bucket.end(),
                                         std::make_tuple(c, std::int64_t{a.y}, std::size_t{0}));
                    for (; it != bucket.end() && std::get<0>(*it) == c && std::get<1>(*it) <= b.y;
                         ++it)
                        on.emplace_back(std::get<1>(*it), std::get<2>(*it));
                    continue;
                }
                // Counts the reduced steps from a to b with both ends included; places counts
                // those that fall on the lattice.
                const std::int64_t grid = (std::int64_t{b.y} - a.y) / uy + 1;
                const std::int64_t places = (grid - 1) / step + 1;
                std::pair<Order, Order> xs, ys;
                // For short stretches xs and ys stay unset, so the test on FEW_PLACES below has to
                // come before the one that compares them.
                if (places > static_cast<std::int64_t>(FEW_PLACES)) {
                    xs = range(by_xy, {std::min(a.x, b.x), MIN}, {std::max(a.x, b.x), MAX}, false);
                    ys = range(by_yx, {MIN, a.y}, {MAX, b.y}, true);
                }
                if (places <= static_cast<std::int64_t>(FEW_PLACES) ||
                    places <= std::min(xs.second - xs.first, ys.second - ys.first)) {
                    for (std::int64_t k = 0; k < grid; k += step) {
                        // The casts lose nothing, because the point lies between a and b.
                        const Point p{static_cast<std::int32_t>(a.x + k * ux),
                                      static_cast<std::int32_t>(a.y + k * uy)};
                        if (!maybe_taken(p)) continue;
                        if (auto it = ids_.find(p); it != ids_.end())
                            on.emplace_back(p.y, it->second);
                    }
                } else {
                    const auto& narrow = xs.second - xs.first <= ys.second - ys.first ? xs : ys;
                    for (auto it = narrow.first; it != narrow.second; ++it)
                        if (on_segment(pts_[*it], a, b)) on.emplace_back(pts_[*it].y, *it);
                    // A band sorted by x runs against y when the line leans the other way. Only
                    // the part from mark on is sorted, as earlier stretches are already in place.
                    std::sort(on.begin() + static_cast<std::ptrdiff_t>(mark), on.end());
                }
            }
            std::size_t l_end = l;
            while (l_end < d_end && laid[l_end].c == c) ++l_end;
            cut_line(on, laid.data() + l, laid.data() + l_end);
        }
        d = d_end;
    }

    // Compares two pieces by their later end, then by their earlier one.
    auto key_less = [&](std::size_t slo, std::size_t shi, std::size_t tlo, std::size_t thi) {
        if (pts_[shi] != pts_[thi]) return yx_less(pts_[shi], pts_[thi]);
        return yx_less(pts_[slo], pts_[tlo]);
    };
    std::sort(pieces_.begin(), pieces_.end(),
              [&](const Piece& s, const Piece& t) { return key_less(s.lo, s.hi, t.lo, t.hi); });
    // cut_line() adds a piece once, but several wires without length on one point each add the
    // same one, and these are neighbours after sorting.
    pieces_.erase(
        std::unique(pieces_.begin(), pieces_.end(),
                    [](const Piece& s, const Piece& t) { return s.lo == t.lo && s.hi == t.hi; }),
        pieces_.end());
    // The order of the runs becomes the order of wires in each net.
    std::sort(runs_.begin(), runs_.end(), [&](const Run& s, const Run& t) {
        if (s.lo != t.lo || s.hi != t.hi) return key_less(s.lo, s.hi, t.lo, t.hi);
        return s.wire < t.wire;
    });
}

// Runs the steps in their fixed order. A stop seen in time gives an empty result, the same as for
// an empty schematic, so the caller has to look at its own flag to tell them apart.
Connectivity Builder::run() {
    collect();
    if (stopped()) return {};
    // Must follow collect(), which fixes the number of points, and precede cut_wires(), which
    // already joins them.
    dsu_ = Dsu(pts_.size());
    cut_wires();
    if (stopped()) return {};

    // Labels of equal text make one net wherever they stand, so each is joined to the first of its
    // name.
    std::unordered_map<std::string_view, std::size_t> first_label;
    for (const auto& l : labels_) {
        auto [it, fresh] = first_label.try_emplace(*l.name, id(l.pos));
        if (!fresh) dsu_.unite(it->second, id(l.pos));
    }

    // Automatic numbers, per set as it stands before shorts.
    std::unordered_map<std::size_t, std::uint64_t> numbers;
    {
        std::vector<bool> labelled(pts_.size(), false);
        for (const auto& l : labels_) labelled[dsu_.find(id(l.pos))] = true;
        std::uint64_t counter = 0;
        // Sets are numbered by their first piece in sorted order: the first without a label
        // becomes 1, shown later as N001. Labelled sets use up no number.
        for (const auto& s : pieces_) {
            const std::size_t r = dsu_.find(s.lo);
            if (!labelled[r] && !numbers.count(r)) numbers[r] = ++counter;
        }
    }
    // A copy of the roots before the shorts are merged. name_nets() starts from it, so taking it
    // later would lose which names each side had.
    std::vector<std::size_t> base(pts_.size());
    for (std::size_t i = 0; i < pts_.size(); ++i) base[i] = dsu_.find(i);

    std::vector<bool> shorted(pins_.size(), false);
    {
        std::unordered_map<std::size_t, std::size_t> first_pin;
        for (std::size_t k = 0; k < pins_.size(); ++k) {
            const auto& p = pins_[k];
            if (!is_short_(p.ref.item)) continue;
            // Remembered per pin, since name_nets() goes through the same pins again.
            shorted[k] = true;
            auto [it, fresh] = first_pin.try_emplace(p.ref.item, id(p.pos));
            if (!fresh) dsu_.unite(it->second, id(p.pos));
        }
    }

    Connectivity c;
    net_of_root_.assign(pts_.size(), NONE);
    auto net_for = [&](std::size_t pid) {
        const std::size_t r = dsu_.find(pid);
        if (net_of_root_[r] == NONE) {
            net_of_root_[r] = c.nets.size();
            c.nets.emplace_back();
        }
        return net_of_root_[r];
    };
    // Asks for each point in id order, so nets are ordered by their first point and all of them
    // exist after this line; the later calls only look up.
    for (std::size_t i = 0; i < pts_.size(); ++i) c.nets[net_for(i)].points.push_back(pts_[i]);
    // A wire is listed once in each net it is part of: nearly always one,
    // asked of its own slot; a wire a symbol cuts in two asks the set.
    std::vector<std::size_t> listed_in(wires_.size(), NONE);
    std::set<std::pair<std::size_t, std::size_t>> listed;  // (net, wire) past the first net
    for (const auto& r : runs_) {
        const std::size_t n = net_for(r.lo), item = wires_[r.wire].item;
        std::size_t& first = listed_in[r.wire];
        // The first net of a wire is kept in its slot. A run in that same net is not listed again,
        // and one in another net only if the pair is new.
        const bool fresh = first == NONE ? (first = n, true) : first != n && listed.emplace(n, r.wire).second;
        if (fresh) c.nets[n].wires.push_back(item);
        // For a wire in several nets this keeps the net of its last run.
        c.item_net[item] = n;
    }
    for (const auto& l : labels_) {
        const std::size_t n = net_for(id(l.pos));
        c.nets[n].flags.push_back(l.item);
        c.item_net[l.item] = n;
    }
    for (const auto& p : pins_) {
        const std::size_t n = net_for(id(p.pos));
        c.nets[n].pins.push_back(p.ref);
        c.pin_net[p.ref] = n;
    }

    // Needs the flags, wires and pins of the nets filled in and the shorts already merged.
    name_nets(c, base, numbers, shorted);

    c.degree.reserve(pts_.size());
    for (std::size_t i = 0; i < pts_.size(); ++i) {
        // Two wire ends meeting make 2, which is a plain corner. One wire ending on the middle of
        // another makes 1 + 2 = 3, a junction.
        if (degree_[i] > 2) c.junctions.push_back(pts_[i]);
        c.degree.emplace(pts_[i], static_cast<std::uint32_t>(std::min<std::uint64_t>(degree_[i], UINT32_MAX)));
    }
    std::sort(c.junctions.begin(), c.junctions.end(), yx_less);
    return c;
}

// Chooses a name for each net in three steps: a label per set as it was before the shorts, then
// the shorts replayed to see which label or number wins, then the kind and final text.
void Builder::name_nets(Connectivity& c, const std::vector<std::size_t>& base,
                        const std::unordered_map<std::size_t, std::uint64_t>& numbers,
                        const std::vector<bool>& shorted) {
    const std::size_t n_pts = pts_.size();
    std::vector<std::size_t> label_of(n_pts, NONE);  // naming label per root
    std::vector<std::vector<std::size_t>> labels_at(n_pts);
    for (std::size_t k = 0; k < labels_.size(); ++k) labels_at[id(labels_[k].pos)].push_back(k);
    std::vector<bool> piece_end(n_pts, false);
    for (const auto& s : pieces_) piece_end[s.lo] = piece_end[s.hi] = true;

    // Labels on points without wire go first, a later one replacing an earlier one; labels found
    // on pieces below then take precedence over them.
    for (std::size_t k = 0; k < labels_.size(); ++k) {
        const std::size_t pid = id(labels_[k].pos);
        if (!piece_end[pid]) label_of[base[pid]] = k;
    }
    // The last piece in order that has a label names the set, and on one piece the label latest in
    // the schematic wins.
    for (const auto& s : pieces_) {
        std::size_t best = NONE;
        for (std::size_t pid : {s.lo, s.hi})
            for (std::size_t k : labels_at[pid])
                if (best == NONE || k > best) best = k;
        if (best != NONE) label_of[base[s.lo]] = best;
    }

    // A second set that starts from the base roots. Each entry there already points straight at a
    // root, so the copy is a valid parent list.
    Dsu naming(0);
    naming.parent = base;
    std::vector<std::uint64_t> number(n_pts, 0);
    for (const auto& [root, n] : numbers) number[root] = n;

    const auto short_pins = element_order(pins_, &shorted);
    // Joins neighbouring pins of one instance, pair by pair in SpiceOrder.
    for (std::size_t k = 0; k + 1 < short_pins.size(); ++k) {
        const PinRec& x = *short_pins[k];
        const PinRec& y = *short_pins[k + 1];
        if (x.ref.item != y.ref.item) continue;
        const std::size_t rx = naming.find(id(x.pos)), ry = naming.find(id(y.pos));
        if (rx == ry) continue;
        // The later pin's side wins and the earlier one fills in if it has nothing: a short from
        // N001 to N002 leaves N002.
        const std::size_t label = label_of[ry] != NONE ? label_of[ry] : label_of[rx];
        const std::uint64_t num = number[ry] != 0 ? number[ry] : number[rx];
        naming.unite(rx, ry);
        // The joined set may have either root, so it is looked up before the winners are stored.
        const std::size_t r = naming.find(rx);
        if (label != NONE) label_of[r] = label;
        if (num != 0) number[r] = num;
    }

    std::vector<std::size_t> net_label(c.nets.size(), NONE);
    std::vector<std::uint64_t> net_number(c.nets.size(), 0);
    // The replayed shorts join the same points as those in run(), so the points of one net all
    // lead to the same label and number.
    for (std::size_t i = 0; i < n_pts; ++i) {
        const std::size_t r = naming.find(i);
        const std::size_t n = net_of_root_[dsu_.find(i)];
        if (label_of[r] != NONE) net_label[n] = label_of[r];
        if (number[r] != 0) net_number[n] = number[r];
    }

    for (std::size_t n = 0; n < c.nets.size(); ++n) {
        Net& net = c.nets[n];
        // A flag named 0 makes the net ground whatever other labels it carries.
        const bool ground = std::any_of(net.flags.begin(), net.flags.end(), [&](std::size_t item) {
            return std::get<Flag>(sch_.items[item]).name == "0";
        });
        if (ground) {
            net.name.assign(1, '0');
            net.kind = NetKind::Ground;
        } else if (net_label[n] != NONE) {
            net.name = *labels_[net_label[n]].name;
            net.kind = NetKind::Label;
        } else if (!net.wires.empty()) {
            net.kind = NetKind::Auto;
            if (net_number[n] != 0) net.name = numbered('N', net_number[n]);
        } else if (net.pins.size() > 1) {
            net.kind = NetKind::PinOnly;
        } else if (net.pins.size() == 1) {
            net.kind = NetKind::Unconnected;
        }
    }

    std::uint32_t counter = 0;
    for (const PinRec* p : element_order(pins_, nullptr)) {
        Net& net = c.nets[c.pin_net.at(p->ref)];
        // The name is given at the net's first pin in element order and the empty check skips its
        // other pins. These numbers count separately from the N ones.
        if (net.kind == NetKind::PinOnly && net.name.empty()) net.name = numbered('P', ++counter);
    }
}

}  // namespace

std::string_view to_string(NetKind k) {
    switch (k) {
        case NetKind::Ground:
            return "ground";
        case NetKind::Label:
            return "label";
        case NetKind::Auto:
            return "auto";
        case NetKind::PinOnly:
            return "pin-only";
        case NetKind::Unconnected:
            return "unconnected";
        case NetKind::Floating:
            break;
    }
    return "floating";
}

Json to_json(NetKind k) {
    return Json(std::string(to_string(k)));
}

// Starts with each element alone, as its own root.
Dsu::Dsu(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
}

// Finds the root, then points each element passed on the way straight at it, which shortens later
// searches. x must be below the size of parent.
std::size_t Dsu::find(std::size_t x) {
    std::size_t root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) {
        const std::size_t next = parent[x];
        parent[x] = root;
        x = next;
    }
    return root;
}

void Dsu::unite(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a), rb = find(b);
    if (ra == rb) return;
    // The smaller index becomes the root, so a set's root is its lowest element in whatever order
    // it was joined: joining 5 and 2 gives root 2.
    if (ra < rb)
        parent[rb] = ra;
    else
        parent[ra] = rb;
}

Connectivity Connectivity::build_with_shorts(const Schematic& sch, const SymbolLookup& lookup,
                                             const ShortPredicate& is_short,
                                             const std::atomic<bool>* stop) {
    return Builder(sch, lookup, is_short, stop).run();
}

Connectivity Connectivity::build(const Schematic& sch, const SymbolLookup& lookup,
                                 const std::atomic<bool>* stop) {
    // Static, so one predicate serves all calls. It accepts no instance, which leaves the nets as
    // the wires and labels make them.
    static const ShortPredicate never = [](std::size_t) { return false; };
    return build_with_shorts(sch, lookup, never, stop);
}

// Uses the same transform as Builder::collect(), so the points agree with those in the nets. Pins
// without a transformed position are left out, so an index here need not be the pin's place in the
// symbol.
std::vector<Point> pin_points(const SymbolInstance& inst, const Symbol& sym) {
    const Transform t{inst.pos, inst.orientation};
    std::vector<Point> out;
    for (const Pin* pin : sym.pins())
        if (auto p = t.apply(pin->pos)) out.push_back(*p);
    return out;
}

}  // namespace ostrel_schematic::connectivity
