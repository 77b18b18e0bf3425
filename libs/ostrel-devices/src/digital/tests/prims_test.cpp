// The primitives evaluated one at a time: four-valued tables, edge rules,
// asynchronous reset and set, counters, memories and the quantizer.
#include <gtest/gtest.h>

#include "digital/prims.hpp"

namespace ostrel_sim::digital {
namespace {

constexpr Logic L0 = Logic::Zero, L1 = Logic::One, LX = Logic::X, LZ = Logic::Z;

// Outputs start at X, so one that eval leaves unwritten reads as X. p is taken by reference: the
// state eval leaves in it carries over to the next call, which the RAM steps rely on.
std::vector<Logic> run(Prim& p, std::vector<Logic> ins, std::size_t n_out, bool init = false,
                       std::optional<double> analog = std::nullopt) {
    std::vector<Logic> outs(n_out, LX);
    EvalCtx c;
    c.initializing = init;
    c.analog = analog;
    eval(p, ins, outs, c);
    return outs;
}

// A controlling value decides the result even beside an unknown input: 0 fixes And, 1 fixes Nor.
// Three ones have odd parity, so their Xnor is 0.
TEST(Prims, GatesReadZAsX) {
    struct Case {
        GateOp op;
        std::vector<Logic> in;
        Logic out;
    } cases[] = {
        {GateOp::And, {L1, LZ}, LX}, {GateOp::And, {L0, LZ}, L0}, {GateOp::Xor, {L1, LZ}, LX},
        {GateOp::Buf, {LZ}, LX},     {GateOp::Nor, {LX, L1}, L0}, {GateOp::Or, {L0, L0}, L0},
        {GateOp::Xnor, {L1, L1, L1}, L0}, {GateOp::Nand, {L1, L1}, L0}, {GateOp::Inv, {LZ}, LX},
    };
    for (const auto& c : cases) EXPECT_EQ(gate(c.op, c.in), c.out) << int(c.op);
}

TEST(Prims, TriBufAndMux) {
    Prim t = TriBufPrim{};
    EXPECT_EQ(run(t, {L1, L0}, 1)[0], LZ);
    EXPECT_EQ(run(t, {L1, LZ}, 1)[0], LX);
    // Inputs are the select, then the two data bits. With an unknown select, two equal ones still
    // give 1, but two Z inputs give X because the mux does not pass Z on.
    Prim m = MuxPrim{1, 1};
    EXPECT_EQ(run(m, {LX, L1, L1}, 1)[0], L1);
    EXPECT_EQ(run(m, {LX, L1, L0}, 1)[0], LX);
    EXPECT_EQ(run(m, {LX, LZ, LZ}, 1)[0], LX);
    EXPECT_EQ(run(m, {L1, L0, LZ}, 1)[0], LX);
    EXPECT_EQ(run(m, {L0, L1, L0}, 1)[0], L1);
}

// A D flip-flop: state, previous clock, inputs (d, clk, rst, set) -> q.
TEST(Prims, DFlopEdgesResetAndSet) {
    struct Case {
        Logic state, last_clk;
        std::vector<Logic> in;
        bool rst, set;
        Logic q;
    } cases[] = {
        {L0, L0, {L0, LX}, false, false, L0},          // possible edge, d equals state
        {L0, L0, {L1, LX}, false, false, LX},          // possible edge, d differs
        {L0, L1, {L1, L0}, false, false, L0},          // falling: no edge
        {L0, LX, {L1, L0}, false, false, L0},
        {L0, L0, {L1, L1}, false, false, L1},          // rising
        {L0, L1, {L0, L1, L1, L1}, true, true, LX},    // reset and set
        {L0, L1, {L0, L1, LX, L0}, true, true, L0},
        {L1, L1, {L0, L1, LX, L0}, true, true, LX},
        {L1, L1, {L0, L1, LX, LX}, true, true, L1},
        {L0, L0, {L1, L1, LX}, true, false, LX},       // unknown reset spoils a 1
        {L0, L0, {L0, L1, LX}, true, false, L0},
        {L1, L1, {L0, L1, LX}, true, false, LX},       // clock or not
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        Prim p = FlopPrim{c.state, c.state, c.last_clk, FlopKind::D, c.rst, c.set};
        const auto out = run(p, c.in, 2);
        EXPECT_EQ(out[0], c.q) << i;
        EXPECT_EQ(out[1], lnot(c.q)) << i;
    }
    // A stored Z survives a call without an edge and shows unchanged at the first output, while
    // the complement reads X.
    Prim z = FlopPrim{LZ, LZ, LX, FlopKind::D, false, false};
    const auto out = run(z, {L1, L0}, 2);
    EXPECT_EQ(out[0], LZ);
    EXPECT_EQ(out[1], LX);
}

TEST(Prims, CounterWrapsAndGoesUnknown) {
    // The up argument adds the direction input; it does not choose a direction. Inputs come in the
    // order clk, rst, en, up, so it brings reset and enable along.
    auto counter = [](std::uint64_t count, bool rst, bool up) {
        CounterPrim c;
        c.last_clk = L0;
        c.has_rst = rst || up;
        c.has_en = up;
        c.has_up = up;
        c.width = 4;
        c.modulus = 10;
        c.count = c.init = count;
        return Prim(c);
    };
    auto value = [](const std::vector<Logic>& q) { return word(q); };
    // On a rising edge 9 + 1 reaches the modulus 10 and wraps to 0. Counting down from 0 gives 9,
    // not the 15 that 4 bits alone would give.
    Prim p = counter(9, false, false);
    EXPECT_EQ(value(run(p, {L1}, 4)), 0u);
    p = counter(0, true, true);
    EXPECT_EQ(value(run(p, {L1, L0, L1, L0}, 4)), 9u);
    p = counter(3, true, true);
    EXPECT_EQ(value(run(p, {L1, L0, L1, LX}, 4)), std::nullopt);
    p = counter(3, true, true);
    std::get<CounterPrim>(p).last_clk = L1;
    EXPECT_EQ(value(run(p, {L1, L0, L1, LX}, 4)), 3u);
    // Reset at X keeps a count of 0 without an edge and spoils any other.
    p = counter(0, true, false);
    std::get<CounterPrim>(p).last_clk = L1;
    EXPECT_EQ(value(run(p, {L1, LX}, 4)), 0u);
    p = counter(5, true, false);
    EXPECT_EQ(value(run(p, {L0, LX}, 4)), std::nullopt);
}

TEST(Prims, ShiftPossibleEdgeSpoilsChangingBits) {
    ShiftPrim s;
    s.last_clk = L0;
    s.state = s.init = {L0, L1, L1, L0};
    Prim p = s;
    const auto out = run(p, {LX, L0}, 4);
    // The shifted word would be 0, 0, 1, 1, with the input entering at bit 0. Against the old 0,
    // 1, 1, 0, bits 1 and 3 differ and turn X.
    const Logic want[] = {L0, LX, L1, LX};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

TEST(Prims, CompareRamAndRom) {
    Prim c = CmpPrim{CmpOp::Lt, 3};
    EXPECT_EQ(run(c, {L1, L1, L0, L1, L0, L1}, 1)[0], L1);  // 3 < 5
    // Bits come lowest first. The second operand is 5 or 7 here, above 3 either way, but one
    // unknown bit is enough for X.
    EXPECT_EQ(run(c, {L1, L1, L0, L1, LZ, L1}, 1)[0], LX);
    RamPrim r;
    r.last_clk = L0;
    r.addr_bits = 1;
    r.data_bits = 2;
    r.mem = {0u, 0u};
    Prim ram = r;
    // addr 1, din 3, we 1, rising clk: shows at once.
    EXPECT_EQ(word(run(ram, {L1, L1, L1, L1, L1}, 2)), 3u);
    std::get<RamPrim>(ram).last_clk = L0;
    EXPECT_EQ(word(run(ram, {L1, L0, L1, LX, L1}, 2)), std::nullopt);  // we X
    // Without an edge nothing is written, so this read shows that the unknown word went into the
    // memory itself.
    std::get<RamPrim>(ram).last_clk = L1;
    EXPECT_EQ(word(run(ram, {L1, L0, L0, L0, L1}, 2)), std::nullopt);  // still unknown
    Prim rom = RomPrim{{5u, 6u}};
    EXPECT_EQ(word(run(rom, {L1}, 3)), 6u);
    EXPECT_EQ(word(run(rom, {LX}, 3)), std::nullopt);
}

TEST(Prims, ClockEdgeTimes) {
    ClockPrim c;
    c.period = 10e-9;
    c.duty = 0.25;
    // Odd edges come duty * period after the even ones: 0.25 * 10 ns puts edge 1 at 2.5 ns.
    EXPECT_DOUBLE_EQ(c.edge_time(0), 0.0);
    EXPECT_DOUBLE_EQ(c.edge_time(1), 2.5e-9);
    EXPECT_DOUBLE_EQ(c.edge_time(2), 10e-9);
    c.delay = 3e-9;
    Prim p = c;
    EXPECT_EQ(run(p, {}, 1, true)[0], L0);  // low until the delay
}

TEST(Prims, QuantizerRoundsHalvesAwayFromZero) {
    Quant q{1.0, 0.0, 4, false};
    EXPECT_EQ(q.code(2.5), 3);
    Quant s{1.0, 0.0, 4, true};
    EXPECT_EQ(s.code(-2.5), -3);
    EXPECT_EQ(s.min(), -8);
    EXPECT_EQ(s.max(), 7);
    // The step is 1/256: 0.5 gives 128, while 2.0 would be 512 and stops at the top code 255.
    Quant adc{1.0 / 256, 0.0, 8, false};
    struct Case {
        double v;
        std::uint64_t code;
    } cases[] = {{0.5, 128}, {2.0, 255}, {-1.0, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        Prim p = AdcPrim{L0, adc};
        EXPECT_EQ(word(run(p, {L1}, 8, false, c.v)), c.code) << c.v;
    }
}

TEST(Prims, SaturatingConversion) {
    // A plain cast of NaN or of an out-of-range double to an integer is undefined in C++, so these
    // inputs need fixed results.
    EXPECT_EQ(saturate<std::int64_t>(std::nan("")), 0);
    EXPECT_EQ(saturate<std::int64_t>(1e300), INT64_MAX);
    EXPECT_EQ(saturate<std::int64_t>(-1e300), INT64_MIN);
    EXPECT_EQ(saturate<std::uint64_t>(-5.0), 0u);
    EXPECT_EQ(saturate<std::uint64_t>(1e30), UINT64_MAX);
    EXPECT_EQ(saturate<std::uint64_t>(7.9), 7u);
}

}  // namespace
}  // namespace ostrel_sim::digital
