#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "ostrel_schematic/netlist/connectivity.hpp"
#include "ostrel_testing/growth.hpp"

using namespace ostrel_schematic;
using namespace ostrel_schematic::connectivity;

namespace {

// A two-pin part with its pins at (0, 0) and (0, 80) of its drawing.
const Symbol& two_pin() {
    static const Symbol s = Symbol::parse_str(
        "Version 4\nSymbolType CELL\nSYMATTR Prefix R\nPIN 0 0 NONE 0\nPINATTR PinName A\nPINATTR "
        "SpiceOrder 1\n"
        "PIN 0 80 NONE 0\nPINATTR PinName B\nPINATTR SpiceOrder 2\n");
    return s;
}

struct Wired {
    Schematic sch;
    Connectivity conn;

    explicit Wired(const std::string& body, const std::vector<std::size_t>& shorts = {}) {
        sch = Schematic::parse_str("Version 4\nSHEET 1 880 680\n" + body);
        auto lookup = [](std::size_t, const SymbolInstance& inst) -> const Symbol* {
            return inst.name == "two" ? &two_pin() : nullptr;
        };
        auto is_short = [&](std::size_t i) {
            return std::find(shorts.begin(), shorts.end(), i) != shorts.end();
        };
        conn = Connectivity::build_with_shorts(sch, lookup, is_short);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& n : conn.nets) out.push_back(n.name);
        return out;
    }
    const Net& net_of(std::size_t item, std::size_t pin) const {
        return conn.nets[conn.pin_net.at({item, pin})];
    }
};

}  // namespace

TEST(Connectivity, EmptySheet) {
    Wired s("");
    EXPECT_TRUE(s.conn.nets.empty());
    EXPECT_TRUE(s.conn.junctions.empty());
    EXPECT_TRUE(s.conn.pin_net.empty());
    EXPECT_TRUE(s.conn.item_net.empty());
}

TEST(Connectivity, TJunctionJoinsAndCrossingStaysApart) {
    Wired t("WIRE 0 0 100 0\nWIRE 50 0 50 100\n");
    ASSERT_EQ(t.conn.nets.size(), 1u);
    EXPECT_EQ(t.conn.junctions, (std::vector<Point>{{50, 0}}));
    EXPECT_EQ(t.conn.nets[0].name, "N001");
    EXPECT_EQ(t.conn.nets[0].kind, NetKind::Auto);

    Wired x("WIRE 0 50 100 50\nWIRE 50 0 50 100\n");
    EXPECT_EQ(x.conn.nets.size(), 2u);
    EXPECT_TRUE(x.conn.junctions.empty());

    // A label at the crossing cuts both wires; it is no junction, a pin is.
    Wired l("WIRE 0 50 100 50\nWIRE 50 0 50 100\nFLAG 50 50 X\n");
    EXPECT_EQ(l.names(), (std::vector<std::string>{"X"}));
    EXPECT_EQ(l.conn.junctions.size(), 1u);  // the point is cut by both wires: 2 + 2
    Wired p("WIRE 0 200 100 200\nSYMBOL two 50 120 R0\n");
    EXPECT_EQ(p.conn.junctions, (std::vector<Point>{{50, 200}}));
    EXPECT_EQ(p.net_of(1, 1).name, "N001");
}

TEST(Connectivity, LabelsJoinByExactName) {
    Wired s(
        "WIRE 0 0 0 100\nWIRE 500 0 500 100\nWIRE 900 0 900 100\nFLAG 0 0 OUT\nFLAG 500 100 "
        "OUT\nFLAG 900 0 out\n");
    EXPECT_EQ(s.names(), (std::vector<std::string>{"OUT", "out"}));
    EXPECT_EQ(s.conn.nets[0].wires, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(s.conn.nets[0].kind, NetKind::Label);
    EXPECT_EQ(s.conn.item_net.at(5), 1u);
}

TEST(Connectivity, WireUnderAComponentIsDropped) {
    // Wire (0,0)-(0,160) over a part whose pins are (0,0) and (0,80).
    Wired s("WIRE 0 0 0 160\nSYMBOL two 0 0 R0\n");
    EXPECT_NE(s.conn.pin_net.at({1, 0}), s.conn.pin_net.at({1, 1}));
    EXPECT_EQ(s.net_of(1, 0).kind, NetKind::Unconnected);
    EXPECT_EQ(s.net_of(1, 0).name, "");
    EXPECT_EQ(s.net_of(1, 1).name, "N001");
    EXPECT_EQ(s.net_of(1, 1).wires, (std::vector<std::size_t>{0}));
}

TEST(Connectivity, AutoNumbersFollowWireOrderAndGroundIsZero) {
    // Wire order sorts pieces by their later end (y, then x): the wire at
    // y 100 comes before the one at y 300 whatever the file order.
    Wired s(
        "WIRE 0 300 100 300\nWIRE 0 100 100 100\nWIRE 0 200 100 200\nFLAG 0 200 L\nWIRE 0 500 50 "
        "500\n"
        "FLAG 50 500 0\nFLAG 0 500 other\n");
    std::map<std::string, std::size_t> by_name;
    for (std::size_t i = 0; i < s.conn.nets.size(); ++i) by_name[s.conn.nets[i].name] = i;
    EXPECT_EQ(s.conn.item_net.at(1), by_name.at("N001"));
    EXPECT_EQ(s.conn.item_net.at(0), by_name.at("N002"));
    EXPECT_EQ(s.conn.item_net.at(2), by_name.at("L"));
    EXPECT_EQ(s.conn.nets[by_name.at("0")].kind, NetKind::Ground);
    EXPECT_FALSE(by_name.count("N003"));
}

TEST(Connectivity, LabelChoice) {
    // A at the first end, B at the second, A first in the file: B names it.
    EXPECT_EQ(Wired("WIRE 0 0 100 0\nFLAG 0 0 A\nFLAG 100 0 B\n").names(),
              (std::vector<std::string>{"B"}));
    // Labels on a lone pin: the last in the file.
    Wired pin("SYMBOL two 0 0 R0\nFLAG 0 0 X\nFLAG 0 0 Y\n");
    EXPECT_EQ(pin.net_of(0, 0).name, "Y");
    // Two wires with a label each: the wire whose piece comes later wins.
    EXPECT_EQ(Wired("WIRE 0 0 0 100\nWIRE 0 100 0 200\nFLAG 0 200 LATE\nFLAG 0 0 EARLY\n").names(),
              (std::vector<std::string>{"LATE"}));
}

TEST(Connectivity, ShortsMergeNetsAndKeepTheLaterPinsName) {
    // Part at (0,0): pin A on the wire at y 0 (N001), pin B on y 80 (N002).
    const std::string body = "WIRE -100 0 0 0\nWIRE -100 80 0 80\nSYMBOL two 0 0 R0\n";
    Wired plain(body);
    EXPECT_EQ(plain.names(), (std::vector<std::string>{"N001", "N002"}));
    Wired shorted(body, {2});
    EXPECT_EQ(shorted.net_of(2, 0).name, "N002");
    EXPECT_EQ(shorted.conn.pin_net.at({2, 0}), shorted.conn.pin_net.at({2, 1}));
    Wired labelled(body + "FLAG -100 0 IN\n", {2});
    EXPECT_EQ(labelled.net_of(2, 1).name, "IN");
    Wired grounded(body + "FLAG -100 0 0\n", {2});
    EXPECT_EQ(grounded.net_of(2, 1).name, "0");
}

TEST(Connectivity, PinOnlyNetsNumberInElementOrder) {
    // Two parts touching pin to pin, twice.
    Wired s("SYMBOL two 0 0 R0\nSYMBOL two 0 80 R0\nSYMBOL two 500 0 R0\nSYMBOL two 500 80 R0\n");
    EXPECT_EQ(s.net_of(0, 1).name, "P001");
    EXPECT_EQ(s.net_of(0, 1).kind, NetKind::PinOnly);
    EXPECT_EQ(s.net_of(2, 1).name, "P002");
    EXPECT_EQ(s.net_of(0, 0).kind, NetKind::Unconnected);
    EXPECT_EQ(to_json(NetKind::PinOnly).dump(), "\"pin-only\"");
}

TEST(Connectivity, OverlappingWiresAcrossAPart) {
    // Two wires along one column overlap, both running over the part from
    // pin to pin: that stretch joins nothing, the rest joins as drawn.
    Wired s("WIRE 0 0 0 160\nWIRE 0 -32 0 120\nSYMBOL two 0 0 R0\n");
    const Net& a = s.net_of(2, 0);
    const Net& b = s.net_of(2, 1);
    EXPECT_EQ(a.name, "N001");
    EXPECT_EQ(a.wires, (std::vector<std::size_t>{1}));
    EXPECT_EQ(b.name, "N002");
    EXPECT_EQ(b.wires, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(s.conn.item_net.at(0), s.conn.pin_net.at({2, 1}));
    EXPECT_EQ(s.conn.item_net.at(1), s.conn.pin_net.at({2, 1}));
    const std::pair<Point, std::uint32_t> degrees[] = {
        {{0, -32}, 1}, {{0, 0}, 4}, {{0, 80}, 5}, {{0, 120}, 3}};
    for (const auto& [p, d] : degrees) EXPECT_EQ(s.conn.degree_at(p), d) << p.y;
}

TEST(Connectivity, OverlappingWiresGrowLinearly) {
    // n wires along one row, each cut by n wires standing on it; n slanted
    // wires side by side, each one's box holding the others' ends.
    struct Case {
        const char* what;
        std::size_t small, large;
        std::function<std::string(int)> body;
    };
    const Case sheets[] = {
        {"rows", 500, 4000,
         [](int n) {
             std::string b;
             for (int i = 0; i < n; ++i) b += "WIRE 0 0 " + std::to_string(16 * n) + " 0\n";
             for (int i = 1; i <= n; ++i)
                 b += "WIRE " + std::to_string(16 * i) + " 0 " + std::to_string(16 * i) + " -16\n";
             return b;
         }},
        {"slanted", 1000, 8000,
         [](int n) {
             std::string b;
             for (int i = 0; i < n; ++i)
                 b += "WIRE " + std::to_string(16 * i) + " 0 " + std::to_string(16 * (i + n)) +
                      " " + std::to_string(16 * n) + "\n";
             return b;
         }},
        // Slanted wires in many directions over a sheet that grows with
        // them, ends at random on a 16 grid: a direction's wires share few
        // lines, and a line's box or band holds many points.
        {"slanted in many directions", 20000, 80000,
         [](int n) {
             std::string b;
             std::uint64_t seed = 1;
             auto next = [&seed](std::uint64_t m) {
                 seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                 return static_cast<std::int64_t>((seed >> 33) % m);
             };
             const auto side = static_cast<std::uint64_t>(4 * std::sqrt(double(n)));
             for (int i = 0; i < n; ++i) {
                 const std::int64_t x = 16 * next(side), y = 16 * next(side);
                 std::int64_t x2 = 16 * next(side), y2 = 16 * next(side);
                 if (x2 == x || y2 == y) x2 += 16, y2 += 16;
                 b += "WIRE " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x2) + " " +
                      std::to_string(y2) + "\n";
             }
             return b;
         }},
    };
    const auto none = [](std::size_t, const SymbolInstance&) -> const Symbol* { return nullptr; };
    for (const auto& [what, small, large, body] : sheets) {
        std::map<std::size_t, Schematic> sheet;
        for (std::size_t n : {small, large})
            sheet[n] = Schematic::parse_str("Version 4\nSHEET 1 880 680\n" + body(int(n)));
        std::size_t nets = 0;
        const double growth = ostrel_testing::growth(small, large, [&](std::size_t n) {
            nets = Connectivity::build(sheet[n], none).nets.size();
        });
        EXPECT_GT(nets, 0u) << what;
        // Eight (four) times the wires: about eight (four) times the work,
        // where cutting every wire at every point along it took the square
        // (and walking slanted lines place by place through the whole
        // point index, about three times the work per doubling).
        const double ratio = double(large) / double(small);
        EXPECT_LT(growth, 2.5 * ratio) << what << ": connectivity grows faster than the sheet: " << growth;
    }
}

TEST(Connectivity, StopsWhenTold) {
    Wired s("WIRE 0 0 100 0\n");
    const std::atomic<bool> stop{true};
    const auto none = [](std::size_t, const SymbolInstance&) -> const Symbol* { return nullptr; };
    EXPECT_TRUE(Connectivity::build(s.sch, none, &stop).nets.empty());
}

TEST(Connectivity, SlantedAndZeroLengthWires) {
    Wired slant("WIRE 0 0 32 32\nFLAG 16 16 MID\nWIRE 100 100 100 100\n");
    EXPECT_EQ(slant.conn.nets[0].name, "MID");
    EXPECT_EQ(slant.conn.nets[0].wires, (std::vector<std::size_t>{0}));
    const Net& dot = slant.conn.nets[slant.conn.item_net.at(2)];
    EXPECT_EQ(dot.points, (std::vector<Point>{{100, 100}}));
    EXPECT_EQ(dot.kind, NetKind::Auto);
    EXPECT_TRUE(slant.conn.junctions.empty());
}

TEST(Connectivity, LongSlantedWiresFindPointsOnAndOffTheSheetsGrid) {
    // Ends on a 16 grid, but for one label between its places; the long
    // wires are walked where the grid crosses them, the label still found.
    std::string body = "WIRE 0 0 3200 1600\nWIRE 1600 800 1600 0\nWIRE 3200 0 0 1600\nFLAG 8 4 A\nFLAG 1600 0 A\n";
    for (int i = 0; i < 100; ++i) body += "WIRE " + std::to_string(16 * i) + " 2000 " + std::to_string(16 * i) + " 2016\n";
    Wired w(body);
    EXPECT_EQ(w.conn.degree_at({1600, 800}), 5u);
    EXPECT_EQ(w.conn.item_net.at(0), w.conn.item_net.at(1));
    EXPECT_EQ(w.conn.item_net.at(0), w.conn.item_net.at(2));
    EXPECT_EQ(w.conn.nets[w.conn.item_net.at(0)].name, "A");
}

TEST(Connectivity, DegreesCountWireEndsPinsAndWiresRunningThrough) {
    // A slanted wire passes through (16, 16) and (48, 24) lies on none; a
    // steep one of few grid points, and one with a point past its end.
    Wired w("WIRE 0 0 32 32\nWIRE 16 16 16 -16\nWIRE 48 24 64 24\nWIRE 100 0 103 300\nWIRE 101 100 101 120\n"
            "WIRE 200 200 200 200\nWIRE 0 0 -64 -32\nWIRE -128 -64 -160 -80\nSYMBOL two 16 -96 R0\n");
    const std::pair<Point, std::uint32_t> cases[] = {
        {{0, 0}, 2},      {{32, 32}, 1},   {{16, 16}, 3},  {{16, -16}, 2}, {{48, 24}, 1},   {{101, 100}, 3}, {{101, 120}, 1},
        {{200, 200}, 2},  {{-64, -32}, 1}, {{-128, -64}, 1}, {{16, 500}, 0}, {{16, -96}, 1},
    };
    for (const auto& [p, d] : cases) EXPECT_EQ(w.conn.degree_at(p), d) << p.x << "," << p.y;
}

TEST(Connectivity, MissingSymbolAddsNoPins) {
    Wired s("WIRE 0 0 0 100\nSYMBOL unknown 0 0 R0\n");
    EXPECT_TRUE(s.conn.pin_net.empty());
    EXPECT_EQ(s.conn.nets.size(), 1u);
}

TEST(Connectivity, ManyNetsGrowToFourDigits) {
    std::string body;
    for (int i = 0; i < 1000; ++i)
        body += "WIRE 0 " + std::to_string(i * 16) + " 8 " + std::to_string(i * 16) + "\n";
    Wired s(body);
    EXPECT_EQ(s.conn.nets.back().name, "N1000");
}

TEST(Connectivity, PinPointsFollowThePlacement) {
    const Symbol sym = Symbol::parse_str("Version 4\nPIN 16 0 NONE 0\nPIN -16 0 NONE 0\n");
    SymbolInstance inst;
    inst.pos = {100, 200};
    inst.orientation = Orientation::R90;
    EXPECT_EQ(pin_points(inst, sym), (std::vector<Point>{{100, 216}, {100, 184}}));
}
