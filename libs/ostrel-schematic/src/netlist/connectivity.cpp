#include "ostrel_schematic/netlist/connectivity.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>

namespace ostrel_schematic::connectivity {

namespace {

constexpr std::int32_t NO_ORDER = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

struct WireRec {
    std::size_t item;
    Point a, b;
};
struct LabelRec {
    std::size_t item;
    Point pos;
    const std::string* name;
};
struct PinRec {
    PinRef ref;
    Point pos;
    std::int32_t order;
};

bool yx_less(Point p, Point q) {
    return p.y != q.y ? p.y < q.y : p.x < q.x;
}

std::string numbered(char letter, std::uint64_t n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return std::string(1, letter) + digits;
}

// Pins sorted by instance, then SpiceOrder, then position in the symbol.
std::vector<const PinRec*> element_order(const std::vector<PinRec>& pins,
                                         const std::vector<bool>* only) {
    std::vector<const PinRec*> out;
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (!only || (*only)[i]) out.push_back(&pins[i]);
    std::stable_sort(out.begin(), out.end(), [](const PinRec* x, const PinRec* y) {
        if (x->ref.item != y->ref.item) return x->ref.item < y->ref.item;
        if (x->order != y->order) return x->order < y->order;
        return x->ref.pin < y->ref.pin;
    });
    return out;
}

class Builder {
public:
    Builder(const Schematic& sch, const SymbolLookup& lookup, const ShortPredicate& is_short)
        : sch_(sch), lookup_(lookup), is_short_(is_short) {}

    Connectivity run();

private:
    std::size_t reg(Point p) {
        auto [it, fresh] = ids_.try_emplace(p, pts_.size());
        if (fresh) {
            pts_.push_back(p);
            degree_.push_back(0);
        }
        return it->second;
    }
    std::size_t id(Point p) const { return ids_.at(p); }

    void collect();
    void cut_wires();
    void name_nets(Connectivity& c, const std::vector<std::size_t>& base,
                   const std::unordered_map<std::size_t, std::uint64_t>& numbers,
                   const std::vector<bool>& shorted);

    const Schematic& sch_;
    const SymbolLookup& lookup_;
    const ShortPredicate& is_short_;

    std::unordered_map<Point, std::size_t, PointHash> ids_;
    std::vector<Point> pts_;
    std::vector<std::uint64_t> degree_;
    std::vector<WireRec> wires_;
    std::vector<LabelRec> labels_;
    std::vector<PinRec> pins_;
    std::unordered_map<Point, std::vector<std::size_t>, PointHash> pins_at_;
    std::vector<Segment> pieces_;
    Dsu dsu_;
    std::vector<std::size_t> net_of_root_;
};

void Builder::collect() {
    for (std::size_t i = 0; i < sch_.items.size(); ++i) {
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
            if (!sym) continue;
            const Transform t{s->pos, s->orientation};
            std::size_t k = 0;
            for (const Pin* pin : sym->pins()) {
                auto p = t.apply(pin->pos);
                if (p) {
                    ++degree_[reg(*p)];
                    pins_.push_back({{i, k}, *p, pin->order().value_or(NO_ORDER)});
                }
                ++k;
            }
        }
    }
}

void Builder::cut_wires() {
    // Rows and columns sorted along the line, so that a straight wire only
    // looks at the points between its ends.
    std::unordered_map<std::int32_t, std::vector<std::pair<std::int32_t, std::size_t>>> rows, cols;
    for (std::size_t i = 0; i < pts_.size(); ++i) {
        rows[pts_[i].y].emplace_back(pts_[i].x, i);
        cols[pts_[i].x].emplace_back(pts_[i].y, i);
    }
    for (auto* m : {&rows, &cols})
        for (auto& [k, v] : *m) std::sort(v.begin(), v.end());
    // A slanted wire looks at the points within the narrower of its spans,
    // or at the grid points along it when they are fewer.
    std::vector<std::pair<std::int32_t, std::size_t>> by_x, by_y;
    const bool slanted = std::any_of(wires_.begin(), wires_.end(),
                                     [](const WireRec& w) { return w.a.x != w.b.x && w.a.y != w.b.y; });
    if (slanted) {
        by_x.reserve(pts_.size());
        by_y.reserve(pts_.size());
        for (std::size_t i = 0; i < pts_.size(); ++i) {
            by_x.emplace_back(pts_[i].x, i);
            by_y.emplace_back(pts_[i].y, i);
        }
        std::sort(by_x.begin(), by_x.end());
        std::sort(by_y.begin(), by_y.end());
    }
    using Span = std::pair<std::vector<std::pair<std::int32_t, std::size_t>>::const_iterator,
                           std::vector<std::pair<std::int32_t, std::size_t>>::const_iterator>;
    auto span_of = [](const std::vector<std::pair<std::int32_t, std::size_t>>& line, std::int32_t a,
                      std::int32_t b) -> Span {
        const auto lo = std::min(a, b), hi = std::max(a, b);
        auto from = std::lower_bound(line.begin(), line.end(), std::make_pair(lo, std::size_t{0}));
        auto to = std::upper_bound(from, line.end(), std::make_pair(hi, std::numeric_limits<std::size_t>::max()));
        return {from, to};
    };
    for (const auto& p : pins_) pins_at_[p.pos].push_back(p.ref.item);

    std::vector<std::size_t> cand;
    std::vector<Point> cuts;
    auto between = [&](const std::vector<std::pair<std::int32_t, std::size_t>>& line,
                       std::int32_t a, std::int32_t b) {
        const auto lo = std::min(a, b), hi = std::max(a, b);
        auto it = std::lower_bound(line.begin(), line.end(), std::make_pair(lo, std::size_t{0}));
        for (; it != line.end() && it->first <= hi; ++it) cand.push_back(it->second);
    };
    for (const auto& w : wires_) {
        cand.clear();
        if (w.a.y == w.b.y) {
            between(rows[w.a.y], w.a.x, w.b.x);
        } else if (w.a.x == w.b.x) {
            between(cols[w.a.x], w.a.y, w.b.y);
        } else {
            const std::int64_t dx = std::int64_t{w.b.x} - w.a.x, dy = std::int64_t{w.b.y} - w.a.y;
            const std::int64_t g = std::gcd(dx, dy);
            const Span xs = span_of(by_x, w.a.x, w.b.x), ys = span_of(by_y, w.a.y, w.b.y);
            const auto nx = xs.second - xs.first, ny = ys.second - ys.first;
            if (g - 1 < std::min<std::int64_t>(nx, ny)) {
                for (std::int64_t k = 1; k < g; ++k) {
                    const Point p{static_cast<std::int32_t>(w.a.x + k * (dx / g)),
                                  static_cast<std::int32_t>(w.a.y + k * (dy / g))};
                    if (auto it = ids_.find(p); it != ids_.end()) cand.push_back(it->second);
                }
            } else {
                const Span& narrow = nx <= ny ? xs : ys;
                for (auto it = narrow.first; it != narrow.second; ++it) cand.push_back(it->second);
            }
        }
        cuts.assign({w.a, w.b});
        for (std::size_t pid : cand) {
            if (in_segment_interior(pts_[pid], w.a, w.b)) {
                cuts.push_back(pts_[pid]);
                degree_[pid] += 2;
            }
        }
        auto dist = [&](Point p) {
            return std::llabs(std::int64_t{p.x} - w.a.x) + std::llabs(std::int64_t{p.y} - w.a.y);
        };
        std::stable_sort(cuts.begin(), cuts.end(),
                         [&](Point p, Point q) { return dist(p) < dist(q); });
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        if (cuts.size() == 1) {
            pieces_.push_back({w.item, w.a, w.b, true});
            continue;
        }
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const Point p = cuts[k], q = cuts[k + 1];
            bool across = false;
            auto ip = pins_at_.find(p), iq = pins_at_.find(q);
            if (ip != pins_at_.end() && iq != pins_at_.end())
                for (std::size_t item : ip->second)
                    if (std::find(iq->second.begin(), iq->second.end(), item) != iq->second.end()) {
                        across = true;
                        break;
                    }
            if (!across) dsu_.unite(id(p), id(q));
            pieces_.push_back({w.item, p, q, !across});
        }
    }
    std::erase_if(pieces_, [](const Segment& s) { return !s.conducts; });
    std::stable_sort(pieces_.begin(), pieces_.end(), [](const Segment& s, const Segment& t) {
        const Point shi = yx_less(s.a, s.b) ? s.b : s.a, slo = yx_less(s.a, s.b) ? s.a : s.b;
        const Point thi = yx_less(t.a, t.b) ? t.b : t.a, tlo = yx_less(t.a, t.b) ? t.a : t.b;
        if (shi != thi) return yx_less(shi, thi);
        return yx_less(slo, tlo);
    });
}

Connectivity Builder::run() {
    collect();
    dsu_ = Dsu(pts_.size());
    cut_wires();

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
        for (const auto& s : pieces_) {
            const std::size_t r = dsu_.find(id(s.a));
            if (!labelled[r] && !numbers.count(r)) numbers[r] = ++counter;
        }
    }
    std::vector<std::size_t> base(pts_.size());
    for (std::size_t i = 0; i < pts_.size(); ++i) base[i] = dsu_.find(i);

    std::vector<bool> shorted(pins_.size(), false);
    {
        std::unordered_map<std::size_t, std::size_t> first_pin;
        for (std::size_t k = 0; k < pins_.size(); ++k) {
            const auto& p = pins_[k];
            if (!is_short_(p.ref.item)) continue;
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
    for (std::size_t i = 0; i < pts_.size(); ++i) c.nets[net_for(i)].points.push_back(pts_[i]);
    std::set<std::pair<std::size_t, std::size_t>> listed;  // (net, wire)
    for (const auto& s : pieces_) {
        const std::size_t n = net_for(id(s.a));
        if (listed.emplace(n, s.wire).second) c.nets[n].wires.push_back(s.wire);
        c.item_net[s.wire] = n;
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

    name_nets(c, base, numbers, shorted);

    c.degree.reserve(pts_.size());
    for (std::size_t i = 0; i < pts_.size(); ++i) {
        if (degree_[i] > 2) c.junctions.push_back(pts_[i]);
        c.degree.emplace(pts_[i], static_cast<std::uint32_t>(std::min<std::uint64_t>(degree_[i], UINT32_MAX)));
    }
    std::sort(c.junctions.begin(), c.junctions.end(), yx_less);
    return c;
}

void Builder::name_nets(Connectivity& c, const std::vector<std::size_t>& base,
                        const std::unordered_map<std::size_t, std::uint64_t>& numbers,
                        const std::vector<bool>& shorted) {
    const std::size_t n_pts = pts_.size();
    std::vector<std::size_t> label_of(n_pts, NONE);  // naming label per root
    std::vector<std::vector<std::size_t>> labels_at(n_pts);
    for (std::size_t k = 0; k < labels_.size(); ++k) labels_at[id(labels_[k].pos)].push_back(k);
    std::vector<bool> piece_end(n_pts, false);
    for (const auto& s : pieces_) piece_end[id(s.a)] = piece_end[id(s.b)] = true;

    for (std::size_t k = 0; k < labels_.size(); ++k) {
        const std::size_t pid = id(labels_[k].pos);
        if (!piece_end[pid]) label_of[base[pid]] = k;
    }
    for (const auto& s : pieces_) {
        std::size_t best = NONE;
        for (std::size_t pid : {id(s.a), id(s.b)})
            for (std::size_t k : labels_at[pid])
                if (best == NONE || k > best) best = k;
        if (best != NONE) label_of[base[id(s.a)]] = best;
    }

    Dsu naming(0);
    naming.parent = base;
    std::vector<std::uint64_t> number(n_pts, 0);
    for (const auto& [root, n] : numbers) number[root] = n;

    const auto short_pins = element_order(pins_, &shorted);
    for (std::size_t k = 0; k + 1 < short_pins.size(); ++k) {
        const PinRec& x = *short_pins[k];
        const PinRec& y = *short_pins[k + 1];
        if (x.ref.item != y.ref.item) continue;
        const std::size_t rx = naming.find(id(x.pos)), ry = naming.find(id(y.pos));
        if (rx == ry) continue;
        const std::size_t label = label_of[ry] != NONE ? label_of[ry] : label_of[rx];
        const std::uint64_t num = number[ry] != 0 ? number[ry] : number[rx];
        naming.unite(rx, ry);
        const std::size_t r = naming.find(rx);
        if (label != NONE) label_of[r] = label;
        if (num != 0) number[r] = num;
    }

    std::vector<std::size_t> net_label(c.nets.size(), NONE);
    std::vector<std::uint64_t> net_number(c.nets.size(), 0);
    for (std::size_t i = 0; i < n_pts; ++i) {
        const std::size_t r = naming.find(i);
        const std::size_t n = net_of_root_[dsu_.find(i)];
        if (label_of[r] != NONE) net_label[n] = label_of[r];
        if (number[r] != 0) net_number[n] = number[r];
    }

    for (std::size_t n = 0; n < c.nets.size(); ++n) {
        Net& net = c.nets[n];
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

Dsu::Dsu(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
}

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
    if (ra < rb)
        parent[rb] = ra;
    else
        parent[ra] = rb;
}

Connectivity Connectivity::build_with_shorts(const Schematic& sch, const SymbolLookup& lookup,
                                             const ShortPredicate& is_short) {
    return Builder(sch, lookup, is_short).run();
}

Connectivity Connectivity::build(const Schematic& sch, const SymbolLookup& lookup) {
    static const ShortPredicate never = [](std::size_t) { return false; };
    return build_with_shorts(sch, lookup, never);
}

std::vector<Point> pin_points(const SymbolInstance& inst, const Symbol& sym) {
    const Transform t{inst.pos, inst.orientation};
    std::vector<Point> out;
    for (const Pin* pin : sym.pins())
        if (auto p = t.apply(pin->pos)) out.push_back(*p);
    return out;
}

}  // namespace ostrel_schematic::connectivity
