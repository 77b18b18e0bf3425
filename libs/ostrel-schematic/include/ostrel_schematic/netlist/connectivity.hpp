// The nets of one schematic sheet: which wire ends, wire interiors, labels
// and symbol pins are joined, their names ("0", label text, N001, P001) and
// kinds, and the junction points.
//
// A build is a pure function of the sheet, a lookup from each SYMBOL item to
// its symbol, and a short predicate that says which instances join all their
// pins (the netlister's jumpers and zero-ohm resistors). Items are referred
// to by their index in Schematic::items, so a Connectivity only means
// something next to the schematic it was built from.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/asy.hpp"
#include "ostrel_schematic/geom.hpp"

namespace ostrel_schematic::connectivity {

enum class NetKind { Ground, Label, Auto, PinOnly, Unconnected, Floating };

std::string_view to_string(NetKind k);
Json to_json(NetKind k);

struct PinRef {
    std::size_t item = 0;
    std::size_t pin = 0;
    bool operator==(const PinRef&) const = default;
};

struct PinRefHash {
    std::size_t operator()(const PinRef& p) const noexcept {
        return std::hash<std::size_t>()(p.item * 1000003u ^ p.pin);
    }
};

struct Net {
    std::string name;
    std::vector<Point> points;
    std::vector<PinRef> pins;
    std::vector<std::size_t> wires;
    std::vector<std::size_t> flags;
    NetKind kind = NetKind::Floating;
};

// Union by smallest id, so a set's root is always its smallest point id.
struct Dsu {
    std::vector<std::size_t> parent;

    explicit Dsu(std::size_t n = 0);
    std::size_t find(std::size_t x);
    void unite(std::size_t a, std::size_t b);
};

// The instance's symbol, or null when it was not found.
using SymbolLookup = std::function<const Symbol*(std::size_t item, const SymbolInstance& inst)>;
using ShortPredicate = std::function<bool(std::size_t item)>;

struct Connectivity {
    std::vector<Net> nets;
    std::vector<Point> junctions;
    std::unordered_map<PinRef, std::size_t, PinRefHash> pin_net;
    std::unordered_map<std::size_t, std::size_t> item_net;
    // What meets each point where a wire ends, a label or a pin stands:
    // wire ends and pins once each, a wire that runs through it twice.
    std::unordered_map<Point, std::uint32_t, PointHash> degree;

    std::uint32_t degree_at(Point p) const {
        auto it = degree.find(p);
        return it == degree.end() ? 0 : it->second;
    }

    // Once stop is set, the build ends with an empty result.
    static Connectivity build_with_shorts(const Schematic& sch, const SymbolLookup& lookup,
                                          const ShortPredicate& is_short,
                                          const std::atomic<bool>* stop = nullptr);
    static Connectivity build(const Schematic& sch, const SymbolLookup& lookup,
                              const std::atomic<bool>* stop = nullptr);
};

// Sheet positions of the symbol's pins for this placement, in pin order; a
// pin whose position leaves the coordinate range is left out.
std::vector<Point> pin_points(const SymbolInstance& inst, const Symbol& sym);

}  // namespace ostrel_schematic::connectivity
