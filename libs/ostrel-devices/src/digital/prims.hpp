// Logic primitives: the behaviour of one process of the event-driven kernel
// (gates, tristate buffer, multiplexer, flip-flops, latch, counter, shift
// register, comparator, constant, RAM, ROM, clock, clocked converter), and
// the linear quantizer that converters and bridges share. All values are
// four-valued; an input at Z reads as X unless a rule says otherwise.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim::digital {

using Logic = ostrel_wave::Logic;

// The one conversion of a real to an integer: fractions dropped, values
// beyond the type's range saturate, not-a-number gives 0.
template <class T>
T saturate(double v) {
    static_assert(std::is_integral_v<T>);
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // The maximum of a 64-bit type is not a double; 2^63 and 2^64 are.
    if (v >= std::ldexp(1.0, std::numeric_limits<T>::digits)) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Z read as X.
inline Logic rd(Logic v) { return v == Logic::Z ? Logic::X : v; }
inline Logic lnot(Logic v) {
    return v == Logic::Zero ? Logic::One : v == Logic::One ? Logic::Zero : Logic::X;
}
inline Logic bit(std::uint64_t word, std::uint32_t i) {
    return i < 64 && ((word >> i) & 1u) ? Logic::One : Logic::Zero;
}
// Bit i is value i, over the first 64 values; none when one is X or Z.
std::optional<std::uint64_t> word(std::span<const Logic> values);
// Output i becomes bit i of w (0 from bit 64 on).
void put_word(std::span<Logic> outs, std::uint64_t w);

enum class Edge : std::uint8_t { None, Possible, Definite };
Edge edge(Logic prev, Logic cur);

enum class GateOp : std::uint8_t { Buf, Inv, And, Nand, Or, Nor, Xor, Xnor };
Logic gate(GateOp op, std::span<const Logic> ins);

struct Quant {
    double lsb = 1.0;
    double offset = 0.0;
    std::uint32_t bits = 1;
    bool is_signed = false;

    std::int64_t min() const;
    std::int64_t max() const;
    std::int64_t code(double v) const;
    double up_edge(std::int64_t k) const { return offset + (static_cast<double>(k) + 0.5) * lsb; }
    std::vector<Logic> bits_of(std::int64_t k) const;
};

struct GatePrim {
    GateOp op;
};
struct TriBufPrim {};
struct MuxPrim {
    std::uint32_t width = 1, sel = 1;
};
enum class FlopKind : std::uint8_t { D, Jk, T };
struct FlopPrim {
    Logic state = Logic::Zero, init = Logic::Zero, last_clk = Logic::X;
    FlopKind kind = FlopKind::D;
    bool has_rst = false, has_set = false;
};
struct LatchPrim {
    Logic state = Logic::Zero, init = Logic::Zero;
    bool has_rst = false, has_set = false;
};
struct CounterPrim {
    Logic last_clk = Logic::X;
    bool has_rst = false, has_en = false, has_up = false;
    std::uint32_t width = 1;
    std::uint64_t modulus = 2;
    std::optional<std::uint64_t> count, init;  // none: undetermined
};
struct ShiftPrim {
    Logic last_clk = Logic::X;
    bool has_rst = false;
    std::vector<Logic> state, init;  // bit 0 first
};
enum class CmpOp : std::uint8_t { Lt, Le, Eq, Ne, Gt, Ge };
struct CmpPrim {
    CmpOp op = CmpOp::Lt;
    std::uint32_t width_a = 1;
};
struct ConstPrim {
    std::vector<Logic> bits;
};
struct RamPrim {
    Logic last_clk = Logic::X;
    std::uint32_t addr_bits = 1, data_bits = 1;
    std::vector<std::optional<std::uint64_t>> mem;
};
struct RomPrim {
    std::vector<std::uint64_t> mem;
};
struct ClockPrim {
    double period = 1.0, duty = 0.5, delay = 0.0;
    std::uint64_t cycle = 0;  // index of the next edge
    double edge_time(std::uint64_t n) const;
};
struct AdcPrim {
    Logic last_clk = Logic::X;
    Quant quant;
};

using Prim = std::variant<GatePrim, TriBufPrim, MuxPrim, FlopPrim, LatchPrim, CounterPrim, ShiftPrim, CmpPrim,
                          ConstPrim, RamPrim, RomPrim, ClockPrim, AdcPrim>;

struct EvalCtx {
    std::optional<double> analog;
    std::optional<double> wake;  // set by a primitive to be evaluated again then
    double now = 0.0;
    bool initializing = false;
};

// On entry each output holds the value it is heading for; outputs the rules
// do not write keep it.
void eval(Prim& p, std::span<const Logic> ins, std::span<Logic> outs, EvalCtx& ctx);
// Whether the outputs cannot change whatever the unsettled inputs do.
bool frozen(const Prim& p, std::span<const Logic> ins, const std::function<bool(std::size_t)>& settled);

}  // namespace ostrel_sim::digital
