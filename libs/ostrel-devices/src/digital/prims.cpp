/*
 * Evaluates the logic primitives with pessimistic unknowns: a result is X where an unknown input
 * could matter, and stays known where the outcomes considered agree. The kernel calls eval with
 * current net values and projected outputs; it dispatches on the primitive's type, and clocked
 * ones compare the clock with the level stored at the previous call to find an edge. State lives
 * in the primitive itself, so evaluation order in time matters and a copied primitive carries its
 * own history. frozen answers a different question without changing state: whether outputs are
 * fixed although some inputs are not.
 */
#include "digital/prims.hpp"

#include <algorithm>

namespace ostrel_sim::digital {

namespace {

constexpr Logic L0 = Logic::Zero, L1 = Logic::One, LX = Logic::X, LZ = Logic::Z;

bool known(Logic v) { return v == L0 || v == L1; }

// Asynchronous reset and set: the value they force, or none.
std::optional<Logic> async_sr(Logic r, Logic s, Logic state) {
    r = rd(r);
    s = rd(s);
    if (r == L0) {
        if (s == L0) return std::nullopt;
        if (s == L1) return L1;
        // With reset off, an unknown set cannot alter a state of 1, but any other state becomes X.
        return state == L1 ? std::nullopt : std::optional<Logic>(LX);
    }
    // Reset wins only while set is surely off; both active, or an unknown set, gives X.
    if (r == L1) return s == L0 ? L0 : LX;
    // The mirror case: an unknown reset leaves a state of 0 alone.
    if (s == L0) return state == L0 ? std::nullopt : std::optional<Logic>(LX);
    if (s == L1) return LX;
    return (state == LX || state == LZ) ? std::optional<Logic>(LX) : std::nullopt;
}

// An unknown reset or set spoils a clocked or transparent update.
Logic sr_guard(bool has_rst, bool has_set, Logic rst, Logic set, Logic v) {
    // A new 0 survives an unknown reset, since the reset would give 0 too; likewise a new 1
    // survives an unknown set.
    if (has_rst && rd(rst) == LX && v != L0) return LX;
    if (has_set && rd(set) == LX && v != L1) return LX;
    return v;
}

struct SrPins {
    Logic r = L0, s = L0;
};
// The set pin sits at at + 1 even when there is no reset, so the caller must keep the reset's
// place in ins. An absent pin reads as inactive 0.
SrPins sr_pins(std::span<const Logic> ins, std::size_t at, bool has_rst, bool has_set) {
    SrPins p;
    if (has_rst) p.r = ins[at];
    if (has_set) p.s = ins[at + 1];
    return p;
}

void eval_flop(FlopPrim& f, std::span<const Logic> ins, std::span<Logic> outs, const EvalCtx& ctx) {
    const std::size_t ck = f.kind == FlopKind::Jk ? 2 : 1;
    // The clock level is stored on each call, also during initialization and under reset, so an
    // edge that arrives then is used up and does not act later.
    const Edge e = edge(f.last_clk, ins[ck]);
    f.last_clk = ins[ck];
    if (ctx.initializing) f.state = f.init;
    const SrPins sr = sr_pins(ins, ck + 1, f.has_rst, f.has_set);
    // A forced value takes precedence over a clock edge in the same evaluation.
    if (auto forced = async_sr(sr.r, sr.s, f.state)) {
        f.state = *forced;
    } else if (!ctx.initializing && e != Edge::None) {
        Logic n = LX;
        switch (f.kind) {
            case FlopKind::D:
                n = rd(ins[0]);
                break;
            case FlopKind::T: {
                const Logic t = rd(ins[0]);
                n = t == L0 ? f.state : t == L1 ? lnot(f.state) : LX;
                break;
            }
            case FlopKind::Jk: {
                const Logic j = rd(ins[0]), k = rd(ins[1]);
                // J and K of 0,0 hold, 0,1 clear, 1,0 set and 1,1 toggle. If either is unknown, n
                // stays X.
                if (known(j) && known(k))
                    n = j == L0 ? (k == L0 ? f.state : L0) : (k == L0 ? L1 : lnot(f.state));
                break;
            }
        }
        // On a possible edge the flop may or may not have clocked. With state 1, a D of 1 leaves 1
        // either way, while a D of 0 gives X.
        const Logic v = (e == Edge::Definite || n == f.state) ? n : LX;
        f.state = sr_guard(f.has_rst, f.has_set, sr.r, sr.s, v);
    }
    outs[0] = f.state;
    outs[1] = lnot(f.state);
}

void eval_latch(LatchPrim& l, std::span<const Logic> ins, std::span<Logic> outs, const EvalCtx& ctx) {
    if (ctx.initializing) l.state = l.init;
    const SrPins sr = sr_pins(ins, 2, l.has_rst, l.has_set);
    if (auto forced = async_sr(sr.r, sr.s, l.state)) {
        l.state = *forced;
    } else {
        const Logic en = rd(ins[1]), d = rd(ins[0]);
        // An enable of 0 matches neither branch and holds the state. An unknown enable is harmless
        // only if the data equals what is stored.
        if (en == L1)
            l.state = sr_guard(l.has_rst, l.has_set, sr.r, sr.s, d);
        else if (en == LX && d != l.state)
            l.state = LX;
    }
    outs[0] = l.state;
    outs[1] = lnot(l.state);
}

void eval_counter(CounterPrim& c, std::span<const Logic> ins, std::span<Logic> outs, const EvalCtx& ctx) {
    const Edge e = edge(c.last_clk, ins[0]);
    c.last_clk = ins[0];
    if (ctx.initializing) c.count = c.init;
    // Pin places are fixed: clock, reset, enable, direction. Absent pins default to no reset,
    // enabled and counting up.
    const Logic r = c.has_rst ? rd(ins[1]) : L0;
    const Logic en = c.has_en ? rd(ins[2]) : L1;
    const Logic up = c.has_up ? rd(ins[3]) : L1;
    // A count of 0 is what a reset would give, so an unknown reset does not spoil it by itself.
    const bool known_zero = c.count && *c.count == 0;
    if (r == L1) {
        c.count = 0;
    } else if (r == LX && !known_zero) {
        c.count.reset();
    } else if (!(e == Edge::None || ctx.initializing || en == L0)) {
        std::optional<std::uint64_t> next;
        // Adding the modulus before subtracting keeps the unsigned value from wrapping below zero:
        // with modulus 10, counting down from 0 gives (0 + 9) % 10 = 9. An unknown enable or
        // direction leaves next empty.
        if (c.count && en != LX && up != LX)
            next = up == L1 ? (*c.count + 1) % c.modulus : (*c.count + c.modulus - 1) % c.modulus;
        // A possible edge gives a known count only if stepping changes nothing, as with modulus 1.
        if (e == Edge::Possible && next != c.count) next.reset();
        // An unknown reset gets here only from a count of 0, and the step must land on 0 again for
        // both outcomes to agree.
        if (r == LX)
            c.count = (next && *next == 0) ? next : std::nullopt;
        else
            c.count = next;
    }
    if (c.count)
        put_word(outs, *c.count);
    else
        std::fill(outs.begin(), outs.end(), LX);
}

void eval_shift(ShiftPrim& s, std::span<const Logic> ins, std::span<Logic> outs, const EvalCtx& ctx) {
    const Edge e = edge(s.last_clk, ins[0]);
    s.last_clk = ins[0];
    if (ctx.initializing) s.state = s.init;
    const Logic r = s.has_rst ? rd(ins[2]) : L0;
    if (r == L1) {
        std::fill(s.state.begin(), s.state.end(), L0);
    } else if (r == LX) {
        // Bits already 0 look the same with or without the reset.
        for (auto& b : s.state)
            if (b != L0) b = LX;
    } else if (!ctx.initializing && e != Edge::None && !s.state.empty()) {
        const Logic d = rd(ins[1]);
        // Going from the last bit down lets each bit take its neighbour's old value. State 1,0,0
        // with data 0 becomes 0,1,0; going upwards would smear the new bit through the register.
        for (std::size_t i = s.state.size(); i-- > 0;) {
            const Logic in = i == 0 ? d : s.state[i - 1];
            s.state[i] = (e == Edge::Definite || in == s.state[i]) ? in : LX;
        }
    }
    std::copy(s.state.begin(), s.state.end(), outs.begin());
}

// Inputs are the select bits, bit 0 first, then the words one after another. With sel 2, width 4
// and select value 2, output bit 1 reads data[2 * 4 + 1], which is ins[11].
void eval_mux(const MuxPrim& m, std::span<const Logic> ins, std::span<Logic> outs) {
    const auto data = ins.subspan(m.sel);
    const std::size_t words = std::size_t{1} << m.sel;
    if (auto s = word(ins.first(m.sel))) {
        for (std::uint32_t i = 0; i < m.width; ++i) outs[i] = rd(data[*s * m.width + i]);
        return;
    }
    // With an unknown select, a bit is known only if all words agree on it, including words that
    // the known select bits would rule out.
    for (std::uint32_t i = 0; i < m.width; ++i) {
        Logic common = rd(data[i]);
        for (std::size_t w = 1; w < words && common != LX; ++w)
            if (rd(data[w * m.width + i]) != common) common = LX;
        outs[i] = common;
    }
}

// Inputs are address, data, write enable and clock in that order. mem needs an entry for each
// value the address bits can form, because the index is used as it is.
void eval_ram(RamPrim& m, std::span<const Logic> ins, std::span<Logic> outs, const EvalCtx& ctx) {
    const auto addr = word(ins.first(m.addr_bits));
    const auto din = ins.subspan(m.addr_bits, m.data_bits);
    const Logic we = rd(ins[m.addr_bits + m.data_bits]);
    const Logic clk = ins[m.addr_bits + m.data_bits + 1];
    const Edge e = edge(m.last_clk, clk);
    if (e != Edge::None && !ctx.initializing && we != L0) {
        // A write to an unknown address could have hit any word, so the whole memory becomes
        // unknown.
        if (!addr) {
            std::fill(m.mem.begin(), m.mem.end(), std::nullopt);
        } else {
            const auto data = word(din);
            // A doubtful edge, write enable or data bit makes the addressed word unknown as a
            // whole.
            if (e == Edge::Definite && we == L1 && data)
                m.mem[*addr] = *data;
            else
                m.mem[*addr].reset();
        }
    }
    // Reading needs no clock and follows the write, so a word written now shows at once in the
    // outputs.
    if (addr && m.mem[*addr])
        put_word(outs, *m.mem[*addr]);
    else
        std::fill(outs.begin(), outs.end(), LX);
    m.last_clk = clk;
}

bool cmp_holds(CmpOp op, std::uint64_t a, std::uint64_t b) {
    switch (op) {
        case CmpOp::Lt: return a < b;
        case CmpOp::Le: return a <= b;
        case CmpOp::Eq: return a == b;
        case CmpOp::Ne: return a != b;
        case CmpOp::Gt: return a > b;
        case CmpOp::Ge: return a >= b;
    }
    return false;
}

void eval_clock(ClockPrim& c, std::span<Logic> outs, EvalCtx& ctx) {
    bool passed = false;
    // Even edge numbers rise and odd ones fall. The loop catches up over several edges: with edges
    // at 2, 7 and 12, a first call at 8 leaves cycle at 2 and the output at 0. Using >= makes a
    // wake exactly at an edge count as passed, so the next wake lies in the future.
    while (ctx.now >= c.edge_time(c.cycle)) {
        ++c.cycle;
        passed = true;
    }
    // Outside initialization, a call between edges leaves the preloaded output as it is.
    if (passed)
        outs[0] = (c.cycle - 1) % 2 == 0 ? L1 : L0;
    else if (ctx.initializing)
        outs[0] = L0;
    ctx.wake = c.edge_time(c.cycle);
}

void eval_adc(AdcPrim& a, std::span<const Logic> ins, std::span<Logic> outs, const EvalCtx& ctx) {
    const Edge e = edge(a.last_clk, ins[0]);
    a.last_clk = ins[0];
    // Samples at a definite edge and once at initialization, which gives known outputs before the
    // first clock. Without an edge the old code stays.
    if (ctx.initializing || e == Edge::Definite) {
        if (ctx.analog) {
            // The cast keeps the two's complement pattern of a negative code, so its low bits are
            // the right outputs.
            const auto code = static_cast<std::uint64_t>(a.quant.code(*ctx.analog));
            for (std::uint32_t i = 0; i < a.quant.bits && i < outs.size(); ++i) outs[i] = bit(code, i);
        }
    } else if (e == Edge::Possible) {
        std::fill(outs.begin(), outs.end(), LX);
    }
}

}  // namespace

// Bit 0 comes first and values past the 64th are ignored. An empty span gives 0, which lets a mux
// without select bits pick its only word.
std::optional<std::uint64_t> word(std::span<const Logic> values) {
    std::uint64_t w = 0;
    const std::size_t n = std::min<std::size_t>(values.size(), 64);
    for (std::size_t i = 0; i < n; ++i) {
        if (values[i] == L1)
            w |= std::uint64_t{1} << i;
        else if (values[i] != L0)
            return std::nullopt;
    }
    return w;
}

void put_word(std::span<Logic> outs, std::uint64_t w) {
    for (std::size_t i = 0; i < outs.size(); ++i) outs[i] = bit(w, static_cast<std::uint32_t>(std::min<std::size_t>(i, 64)));
}

// Only rising edges count. A clock going 0, X, 1 gives two possible edges and no definite one.
Edge edge(Logic prev, Logic cur) {
    prev = rd(prev);
    cur = rd(cur);
    if (prev == L0 && cur == L1) return Edge::Definite;
    if ((prev == L0 && cur == LX) || (prev == LX && cur == L1)) return Edge::Possible;
    return Edge::None;
}

Logic gate(GateOp op, std::span<const Logic> ins) {
    switch (op) {
        case GateOp::Buf: return rd(ins[0]);
        case GateOp::Inv: return lnot(ins[0]);
        case GateOp::And:
        case GateOp::Nand:
        case GateOp::Or:
        case GateOp::Nor: {
            const bool is_and = op == GateOp::And || op == GateOp::Nand;
            const Logic ctrl = is_and ? L0 : L1;
            bool unknown = false;
            for (Logic v : ins) {
                // One controlling input, 0 for AND and 1 for OR, decides the output whatever the
                // others are, even after an unknown was seen: AND of X and 0 is 0.
                if (v == ctrl) {
                    const Logic out = is_and ? L0 : L1;
                    return (op == GateOp::Nand || op == GateOp::Nor) ? lnot(out) : out;
                }
                if (v != lnot(ctrl)) unknown = true;
            }
            if (unknown) return LX;
            const Logic out = is_and ? L1 : L0;
            return (op == GateOp::Nand || op == GateOp::Nor) ? lnot(out) : out;
        }
        case GateOp::Xor:
        case GateOp::Xnor: {
            bool odd = false;
            for (Logic v : ins) {
                // Any unknown input could flip the parity, so no other input can rescue the
                // result.
                if (!known(v)) return LX;
                odd ^= v == L1;
            }
            return (odd != (op == GateOp::Xnor)) ? L1 : L0;
        }
    }
    return LX;
}

// Three bits span -4 to 3 signed and 0 to 7 unsigned. A bits value from 1 to 63 keeps the shifts
// of both forms in range.
std::int64_t Quant::min() const { return is_signed ? -(std::int64_t{1} << (bits - 1)) : 0; }
std::int64_t Quant::max() const {
    return is_signed ? (std::int64_t{1} << (bits - 1)) - 1
                     : static_cast<std::int64_t>((std::uint64_t{1} << bits) - 1);
}

std::int64_t Quant::code(double v) const {
    const double x = std::round((v - offset) / lsb);
    // This test must precede the clamp, which would pass NaN through. Other values round and then
    // saturate: with offset 0, lsb 0.5 and three unsigned bits, 1.3 gives code 3 and 9 gives 7.
    if (std::isnan(x)) return min();
    return saturate<std::int64_t>(std::clamp(x, static_cast<double>(min()), static_cast<double>(max())));
}

std::vector<Logic> Quant::bits_of(std::int64_t k) const {
    std::vector<Logic> out(bits);
    for (std::uint32_t i = 0; i < bits; ++i) out[i] = bit(static_cast<std::uint64_t>(k), i);
    return out;
}

// Computed from n and not by adding up periods, so rounding errors do not build up. Period 10,
// delay 2 and duty 0.5 give edges at 2, 7, 12 and 17.
double ClockPrim::edge_time(std::uint64_t n) const {
    const double base = static_cast<double>(n / 2) * period + delay;
    return base + (n % 2 == 1 ? duty * period : 0.0);
}

void eval(Prim& p, std::span<const Logic> ins, std::span<Logic> outs, EvalCtx& ctx) {
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, GatePrim>) {
                outs[0] = gate(x.op, ins);
            } else if constexpr (std::is_same_v<T, TriBufPrim>) {
                // Only an enable of exactly 0 releases the output to Z; an unknown enable gives X
                // whatever the data is.
                const Logic en = ins[1];
                outs[0] = en == L0 ? LZ : en == L1 ? rd(ins[0]) : LX;
            } else if constexpr (std::is_same_v<T, MuxPrim>) {
                eval_mux(x, ins, outs);
            } else if constexpr (std::is_same_v<T, FlopPrim>) {
                eval_flop(x, ins, outs, ctx);
            } else if constexpr (std::is_same_v<T, LatchPrim>) {
                eval_latch(x, ins, outs, ctx);
            } else if constexpr (std::is_same_v<T, CounterPrim>) {
                eval_counter(x, ins, outs, ctx);
            } else if constexpr (std::is_same_v<T, ShiftPrim>) {
                eval_shift(x, ins, outs, ctx);
            } else if constexpr (std::is_same_v<T, CmpPrim>) {
                const auto a = word(ins.first(x.width_a)), b = word(ins.subspan(x.width_a));
                outs[0] = (a && b) ? (cmp_holds(x.op, *a, *b) ? L1 : L0) : LX;
            } else if constexpr (std::is_same_v<T, ConstPrim>) {
                std::copy(x.bits.begin(), x.bits.end(), outs.begin());
            } else if constexpr (std::is_same_v<T, RamPrim>) {
                eval_ram(x, ins, outs, ctx);
            } else if constexpr (std::is_same_v<T, RomPrim>) {
                if (auto a = word(ins))
                    put_word(outs, x.mem[*a]);
                else
                    std::fill(outs.begin(), outs.end(), LX);
            } else if constexpr (std::is_same_v<T, ClockPrim>) {
                eval_clock(x, outs, ctx);
            } else {
                eval_adc(x, ins, outs, ctx);
            }
        },
        p);
}

// False is the cautious answer: quiet then keeps the process unsettled until all of its inputs are
// settled.
bool frozen(const Prim& p, std::span<const Logic> ins, const std::function<bool(std::size_t)>& settled) {
    auto settled_from = [&](std::size_t first) {
        for (std::size_t i = first; i < ins.size(); ++i)
            if (!settled(i)) return false;
        return true;
    };
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, GatePrim>) {
                Logic ctrl;
                switch (x.op) {
                    case GateOp::And:
                    case GateOp::Nand: ctrl = L0; break;
                    case GateOp::Or:
                    case GateOp::Nor: ctrl = L1; break;
                    default: return false;
                }
                // A settled controlling input fixes the gate however the others move.
                for (std::size_t i = 0; i < ins.size(); ++i)
                    if (ins[i] == ctrl && settled(i)) return true;
                return false;
            } else if constexpr (std::is_same_v<T, TriBufPrim>) {
                return settled(1) && ins[1] == L0;
            } else if constexpr (std::is_same_v<T, MuxPrim>) {
                // Only the select bits and the word they pick have to be settled; the other words
                // may change freely.
                for (std::uint32_t i = 0; i < x.sel; ++i)
                    if (!settled(i) || !known(ins[i])) return false;
                const std::uint64_t s = *word(ins.first(x.sel));
                for (std::uint32_t i = 0; i < x.width; ++i)
                    if (!settled(x.sel + s * x.width + i)) return false;
                return true;
            } else if constexpr (std::is_same_v<T, FlopPrim>) {
                const std::size_t ck = x.kind == FlopKind::Jk ? 2 : 1;
                // The stored level must equal the present clock, or an edge is still waiting to be
                // evaluated. Data may move, but the clock and any reset and set pins after it must
                // be settled.
                return x.last_clk == ins[ck] && settled_from(ck);
            } else if constexpr (std::is_same_v<T, LatchPrim>) {
                return settled(1) && ins[1] == L0 && settled_from(1);
            } else if constexpr (std::is_same_v<T, CounterPrim>) {
                // Enable and direction are left out because they act only on a clock edge.
                return x.last_clk == ins[0] && settled(0) && (!x.has_rst || settled(1));
            } else if constexpr (std::is_same_v<T, ShiftPrim>) {
                return x.last_clk == ins[0] && settled(0) && (!x.has_rst || settled(2));
            } else {
                return false;
            }
        },
        p);
}

}  // namespace ostrel_sim::digital
