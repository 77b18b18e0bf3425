// Building the digital group from the flat circuit's digital netlist: nets
// in order of first mention, one process per logic instance, receivers and
// transmitters for the bridges, the analog cone, the traces and the
// undriven-net warning, then a first settle.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "digital/group.hpp"
#include "ostrel_netlist/elab/logic.hpp"

namespace ostrel_sim::digital {

namespace {

using ostrel_netlist::circuit::DigitalInst;
using ostrel_netlist::circuit::DigitalModel;
using ostrel_netlist::circuit::DigitalNetlist;
using ostrel_netlist::circuit::DigitalPin;

template <class T>
using Result = ostrel::Expected<T, SimError>;

// Open upper bound for check_pins. No pin count can exceed it, so gates and muxes need no special
// case in the range test.
constexpr std::uint64_t NO_MAX = std::numeric_limits<std::uint64_t>::max();

// A real written as the shortest text that reads back the same.
std::string shortest(double v) {
    // The shortest round-trip form of a double needs at most 24 characters, so to_chars cannot run
    // out of room here and its error code is not tested.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Works on ASCII letters alone and does not depend on the locale; other bytes pass through
// unchanged. instance() uses it to look up model names whatever their case.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Not-a-number fails because it never equals its own floor, and an infinity fails against a finite
// bound. Callers can therefore convert an accepted value to an integer without further tests.
bool whole_in(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

// Reads one unsigned word, or returns nothing if any character is left over. "0x1F" gives 31 and
// "0b101" gives 5. The prefix letter must be lower case: "0X1F" is tried in base 10 and stops at
// the X.
std::optional<std::uint64_t> parse_word(std::string_view p) {
    int base = 10;
    if (p.size() >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'b')) {
        base = p[1] == 'x' ? 16 : 2;
        p.remove_prefix(2);
    }
    // from_chars does not accept a plus sign, so one is dropped here, after the base prefix. A
    // minus sign is left in place and makes the unsigned parse fail.
    if (!p.empty() && p[0] == '+') p.remove_prefix(1);
    // A bare "0x", "0b" or "+" has no digits left at this point.
    if (p.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(p.data(), p.data() + p.size(), v, base);
    // A value above 64 bits reports an error code, while trailing junk shows as a pointer short of
    // the end. Both tests are needed to reject the word.
    if (r.ec != std::errc() || r.ptr != p.data() + p.size()) return std::nullopt;
    return v;
}

}  // namespace

// Comma- and space-separated words in base 10, 16 (0x) or 2 (0b).
ostrel::Expected<std::vector<std::uint64_t>, std::string> parse_data(std::string_view text) {
    std::vector<std::uint64_t> out;
    std::size_t i = 0;
    // The bound includes text.size() so that a trailing separator ends in one empty piece, which
    // is skipped. After the last piece i becomes size + 1 and the loop stops.
    while (i <= text.size()) {
        // With no separator left find_first_of returns npos, and the minimum turns that into the
        // end of the text.
        const std::size_t j = std::min(text.find_first_of(", ", i), text.size());
        std::string_view piece = text.substr(i, j - i);
        i = j + 1;
        // Makes runs of separators count as one: "1, 0x1F" splits into "1", an empty piece and
        // "0x1F", and yields 1 and 31. An empty text yields an empty list, not an error.
        if (piece.empty()) continue;
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
        // A piece that held nothing but other white space, such as a tab, is empty after trimming
        // and is reported as a bad word.
        auto w = parse_word(piece);
        if (!w) return ostrel::unexpected("bad data word `" + std::string(piece) + "`");
        out.push_back(*w);
    }
    return out;
}

// Serves for one build only, since build() moves the collected parts out. instance() sets the
// per-instance fields, the method for each kind checks its pins and appends to the shared lists,
// and build() then derives whole-circuit tables from them. It keeps a reference and pointers into
// the netlist, which must outlive it.
class GroupBuilder {
public:
    // The model called "default" applies to instances that name no model. Without such a model
    // default_ stays null and get() skips the model step.
    explicit GroupBuilder(const DigitalNetlist& nl) : nl_(nl) {
        if (auto it = nl.models.find("default"); it != nl.models.end()) default_ = &it->second;
    }

    // The first instance that fails ends the build, and its error is tagged with that instance's
    // name and origin. No partly built group is returned.
    Result<std::unique_ptr<DigitalGroup>> build() {
        for (const auto& inst : nl_.instances) {
            // Must precede instance(), because fail(), get(), text() and the pin helpers read the
            // current instance through this pointer.
            inst_ = &inst;
            if (auto st = instance(); !st) return ostrel::unexpected(std::move(st).error().at(inst.name, inst.origin));
        }
        // Taken while topo_ still holds its names; the history table below needs the count after
        // topo_ has been moved away.
        const std::size_t n_nets = topo_.names.size();
        std::vector<char> feeds(n_nets, 0);
        // The reverse of Transmitter::inputs: for a net it gives the indices of the transmitters
        // that read it. The indices stay valid because transmitters_ is moved as a whole, in the
        // same order.
        std::vector<std::vector<std::uint32_t>> net_tx(n_nets);
        for (std::uint32_t t = 0; t < transmitters_.size(); ++t)
            for (auto n : transmitters_[t].inputs) {
                feeds[n] = 1;
                net_tx[n].push_back(t);
            }
        // These three read topo_, so they have to run before the group's constructor takes it. The
        // cone also needs feeds before that is moved.
        auto cone = analog_cone(feeds);
        auto traces = trace_list();
        auto warning = undriven_warning();
        std::unique_ptr<DigitalGroup> g(new DigitalGroup(std::move(topo_), std::move(prims_)));
        g->receivers_ = std::move(receivers_);
        g->transmitters_ = std::move(transmitters_);
        g->feeds_analog_ = std::move(feeds);
        g->net_transmitters_ = std::move(net_tx);
        g->cone_ = std::move(cone);
        g->samples_ = std::move(samples_);
        g->history_.assign(n_nets, {});
        g->traces_ = std::move(traces);
        g->instance_count_ = nl_.instances.size();
        if (warning) g->warnings_.push_back(std::move(*warning));
        // Comes last, when receivers, transmitters, samples and history are in place.
        g->settle(std::nullopt);
        return g;
    }

private:
    using Status = ostrel::Expected<void, SimError>;

    SimError fail(const std::string& message) const { return SimError::setup(inst_->name + ": " + message); }

    // An instance parameter wins over the model's. A named model replaces the default one
    // entirely: a key it lacks is not looked up in "default" but falls to the caller's own default
    // value.
    std::optional<double> get(const std::string& key) const {
        if (auto it = inst_->params.find(key); it != inst_->params.end()) return it->second;
        if (model_)
            if (auto it = model_->params.find(key); it != model_->params.end()) return it->second;
        return std::nullopt;
    }
    double f(const std::string& key, double dflt) const { return get(key).value_or(dflt); }
    // Looks at the instance alone, with no fall-back to the model. The result points into the
    // netlist and is null when the key is absent.
    const std::string* text(const std::string& key) const {
        auto it = inst_->text.find(key);
        return it == inst_->text.end() ? nullptr : &it->second;
    }

    // Both bounds are inclusive. It counts pins, not bits: a bus of eight nets is one pin, so
    // methods that care about width test it separately.
    Status check_pins(std::uint64_t lo, std::uint64_t hi) const {
        const std::uint64_t n = inst_->pins.size();
        if (n >= lo && n <= hi) return {};
        const std::string range = lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi);
        return ostrel::unexpected(
            fail("`" + inst_->kind + "` takes " + range + " pins, got " + std::to_string(n)));
    }

    // Turns one pin into net numbers with the lowest bit first. The names are walked backwards, so
    // the last one written becomes element 0: q2 q1 q0 gives q0, q1, q2. Code that sets or groups
    // bits by index relies on this order.
    Result<std::vector<std::uint32_t>> pin_nets(std::size_t i) {
        if (i >= inst_->pins.size()) return ostrel::unexpected(fail("missing pin " + std::to_string(i + 1)));
        const auto* nets = std::get_if<DigitalPin::Nets>(&inst_->pins[i].v);
        if (!nets) return ostrel::unexpected(fail("expected a digital net"));
        std::vector<std::uint32_t> out;
        for (auto it = nets->names.rbegin(); it != nets->names.rend(); ++it) out.push_back(topo_.net(*it, names_));
        return out;
    }

    // For pins that must not be a bus. The role text appears only in the width error; a missing or
    // analog pin gets the message from pin_nets().
    Result<std::uint32_t> one_bit(std::size_t i, const char* role) {
        auto nets = pin_nets(i);
        if (!nets) return ostrel::unexpected(std::move(nets).error());
        if (nets->size() != 1) return ostrel::unexpected(fail(std::string(role) + " must be a single bit"));
        return nets->front();
    }

    // A missing pin and a digital pin give the same error, as both leave the pointer null.
    Result<std::uint32_t> analog_pin(std::size_t i) const {
        const DigitalPin::Analog* a =
            i < inst_->pins.size() ? std::get_if<DigitalPin::Analog>(&inst_->pins[i].v) : nullptr;
        if (!a) return ostrel::unexpected(fail("expected an analog node"));
        return a->node;
    }

    // Registers one piece of logic under a single index in topo_.procs and prims_, so the two must
    // grow together. The order of the inputs is the contract with the primitive, which receives
    // widths rather than pin names. rise_ and fall_ must already belong to the current instance.
    void add_process(const std::vector<std::uint32_t>& inputs, const std::vector<std::uint32_t>& outputs, Prim prim,
                     std::optional<std::uint32_t> analog = std::nullopt) {
        // Read before the push at the end, so it is the index the new process will have.
        const auto p = static_cast<std::uint32_t>(topo_.procs.size());
        for (auto n : inputs) {
            auto& fo = topo_.fanout[n];
            // A net wired to several inputs of one process lists that process once, so a gate with
            // both inputs tied together has a single fanout entry.
            if (std::find(fo.begin(), fo.end(), p) == fo.end()) fo.push_back(p);
        }
        ProcDef d;
        d.analog = analog;
        d.name = inst_->name;
        d.inputs = inputs;
        // An output is stored as a driver slot, not as a net number. Code that needs the net goes
        // through topo_.driver_net, as analog_cone() does.
        for (auto n : outputs) d.outputs.push_back(topo_.driver(n));
        d.rise = rise_;
        d.fall = fall_;
        topo_.procs.push_back(std::move(d));
        prims_.push_back(std::move(prim));
    }

    Status instance() {
        // Reset for each instance, or a model named by the previous one would carry over.
        model_ = default_;
        if (const std::string* m = text("model")) {
            auto it = nl_.models.find(lower_ascii(*m));
            if (it == nl_.models.end()) return ostrel::unexpected(fail("unknown logic model `" + *m + "`"));
            model_ = &it->second;
        }
        // tpd stands in for whichever of tplh and tphl is missing: tpd = 2n with tplh = 3n gives a
        // rise of 3 ns and a fall of 2 ns.
        const double tpd = f("tpd", 0);
        auto nonneg = [](double v) { return v > 0 ? v : 0.0; };  // NaN gives 0 too
        rise_ = nonneg(f("tplh", tpd));
        fall_ = nonneg(f("tphl", tpd));
        vol_ = f("vol", 0);
        voh_ = f("voh", 1);
        const std::string& k = inst_->kind;
        const auto* prim = ostrel_netlist::elab::logic_primitive(k);
        if (!prim) return ostrel::unexpected(fail("unknown digital primitive `" + k + "`"));
        using L = ostrel_netlist::elab::LogicKind;
        switch (prim->kind) {
            case L::Buf: return gate(GateOp::Buf);
            case L::Inv: return gate(GateOp::Inv);
            case L::And: return gate(GateOp::And);
            case L::Nand: return gate(GateOp::Nand);
            case L::Or: return gate(GateOp::Or);
            case L::Nor: return gate(GateOp::Nor);
            case L::Xor: return gate(GateOp::Xor);
            case L::Xnor: return gate(GateOp::Xnor);
            case L::TriBuf: return tbuf();
            case L::Mux: return mux();
            // The number is the pin count without reset and set: q, qb and two inputs for D, T and
            // the latch, and one input more for JK.
            case L::Dff: return flop(FlopKind::D, 4, false);
            case L::Tff: return flop(FlopKind::T, 4, false);
            case L::Jkff: return flop(FlopKind::Jk, 5, false);
            case L::Dlatch: return flop(FlopKind::D, 4, true);
            case L::Counter: return counter();
            case L::Shift: return shift();
            case L::Cmp: return cmp();
            case L::Const: return constant();
            case L::Ram: return memory(true);
            case L::Rom: return memory(false);
            case L::Clock: return clock();
            case L::A2d: return receiver(true);
            case L::Adc: return receiver(false);
            case L::D2a: return transmitter(true);
            case L::Dac: return transmitter(false);
            case L::Block:
                return ostrel::unexpected(SimError::unsupported(
                    inst_->name + ": user blocks in a .digital block are not supported; describe the logic with primitives"));
        }
        return ostrel::unexpected(fail("unknown digital primitive `" + k + "`"));
    }

    // The output is pin 0 and is one bit. Input pins may be buses and are flattened into one list,
    // so an AND of one 4-bit pin works on four inputs.
    Status gate(GateOp op) {
        const bool single = op == GateOp::Buf || op == GateOp::Inv;
        if (auto st = check_pins(2, single ? 2 : NO_MAX); !st) return st;
        auto y = one_bit(0, "the output");
        if (!y) return ostrel::unexpected(std::move(y).error());
        std::vector<std::uint32_t> ins;
        for (std::size_t i = 1; i < inst_->pins.size(); ++i) {
            auto n = pin_nets(i);
            if (!n) return ostrel::unexpected(std::move(n).error());
            ins.insert(ins.end(), n->begin(), n->end());
        }
        // The pin check above allows one input pin, but that pin may still be a bus, so the bits
        // are counted too.
        if (single && ins.size() != 1) return ostrel::unexpected(fail("a buffer has one input bit"));
        add_process(ins, {*y}, GatePrim{op});
        return {};
    }

    Status tbuf() {
        if (auto st = check_pins(3, 3); !st) return st;
        auto y = one_bit(0, "y");
        if (!y) return ostrel::unexpected(std::move(y).error());
        auto a = one_bit(1, "a");
        if (!a) return ostrel::unexpected(std::move(a).error());
        auto en = one_bit(2, "en");
        if (!en) return ostrel::unexpected(std::move(en).error());
        add_process({*a, *en}, {*y}, TriBufPrim{});
        return {};
    }

    // The input list holds the select bits first and then the data words in pin order, lowest bit
    // first. With 2 select bits and 8-bit data, the second word starts at index 2 + 8 = 10.
    Status mux() {
        if (auto st = check_pins(3, NO_MAX); !st) return st;
        auto y = pin_nets(0);
        if (!y) return ostrel::unexpected(std::move(y).error());
        auto sel = pin_nets(1);
        if (!sel) return ostrel::unexpected(std::move(sel).error());
        const std::size_t s = sel->size();
        // The limit on s is tested first so that the shift is not evaluated for large values. The
        // subtraction cannot wrap, as check_pins has ensured three pins. A 2-bit select needs 4
        // data pins, 6 in all.
        if (s > 12 || inst_->pins.size() - 2 != (std::size_t{1} << s)) {
            // Reached for widths above 12 as well, so the shift needs its own guard; from 64 bits
            // on the count is written as a power.
            const std::string words = s < 64 ? std::to_string(std::uint64_t{1} << s) : "2^" + std::to_string(s);
            return ostrel::unexpected(fail("a " + std::to_string(s) + "-bit select needs " + words + " data inputs"));
        }
        std::vector<std::uint32_t> ins = *sel;
        for (std::size_t i = 2; i < inst_->pins.size(); ++i) {
            auto d = pin_nets(i);
            if (!d) return ostrel::unexpected(std::move(d).error());
            if (d->size() != y->size()) return ostrel::unexpected(fail("data inputs must be as wide as y"));
            ins.insert(ins.end(), d->begin(), d->end());
        }
        add_process(ins, *y, MuxPrim{static_cast<std::uint32_t>(y->size()), static_cast<std::uint32_t>(s)});
        return {};
    }

    // A text value is looked at first and must be exactly "x" or "z". Otherwise a missing or zero
    // number gives Zero, and any other number gives One.
    Result<Logic> ic_logic() const {
        if (const std::string* t = text("ic")) {
            if (*t == "x") return Logic::X;
            if (*t == "z") return Logic::Z;
            return ostrel::unexpected(fail("bad ic `" + *t + "`"));
        }
        auto v = get("ic");
        return (!v || *v == 0.0) ? Logic::Zero : Logic::One;
    }

    // Optional pins are told apart by position: the first after base is reset, the second is set.
    // A set pin therefore cannot be given without a reset pin.
    Status flop(FlopKind kind, std::size_t base, bool latch) {
        if (auto st = check_pins(base, base + 2); !st) return st;
        auto q = one_bit(0, "q");
        if (!q) return ostrel::unexpected(std::move(q).error());
        auto qb = one_bit(1, "qb");
        if (!qb) return ostrel::unexpected(std::move(qb).error());
        std::vector<std::uint32_t> ins;
        for (std::size_t i = 2; i < inst_->pins.size(); ++i) {
            auto n = one_bit(i, "an input");
            if (!n) return ostrel::unexpected(std::move(n).error());
            ins.push_back(*n);
        }
        auto v = ic_logic();
        if (!v) return ostrel::unexpected(std::move(v).error());
        const bool has_rst = inst_->pins.size() > base, has_set = inst_->pins.size() > base + 1;
        if (latch)
            add_process(ins, {*q, *qb}, LatchPrim{*v, *v, has_rst, has_set});
        else
            add_process(ins, {*q, *qb}, FlopPrim{*v, *v, Logic::X, kind, has_rst, has_set});
        return {};
    }

    Status counter() {
        if (auto st = check_pins(2, 5); !st) return st;
        auto q = pin_nets(0);
        if (!q) return ostrel::unexpected(std::move(q).error());
        const std::size_t w = q->size();
        // Keeps 2^w within an unsigned 64-bit integer, which the shift in the modulus message
        // below relies on.
        if (w > 63) return ostrel::unexpected(fail("at most 63 bits"));
        std::vector<std::uint32_t> ins;
        for (std::size_t i = 1; i < inst_->pins.size(); ++i) {
            auto n = one_bit(i, "an input");
            if (!n) return ostrel::unexpected(std::move(n).error());
            ins.push_back(*n);
        }
        // The count range of w bits is also the default modulus: 4 bits give 16, and an explicit
        // modulus may be 1 to 16.
        const double full = std::ldexp(1.0, static_cast<int>(w));
        const double m = get("modulus").value_or(full);
        if (!whole_in(m, 1, full))
            return ostrel::unexpected(
                fail("modulus must be an integer in 1.." + std::to_string(std::uint64_t{1} << w)));
        CounterPrim c;
        const std::string* ic_text = text("ic");
        // With ic = x the count and init fields keep the values that CounterPrim starts with.
        // Otherwise the start count must lie below the modulus: for modulus 10, 0 to 9.
        if (!(ic_text && *ic_text == "x")) {
            const double ic = get("ic").value_or(0.0);
            if (!whole_in(ic, 0, m - 1)) return ostrel::unexpected(fail("ic must be an integer in 0.." + shortest(m - 1)));
            c.count = c.init = saturate<std::uint64_t>(ic);
        }
        const std::size_t pins = inst_->pins.size();
        // The pins after q and the clock are positional: reset, enable, then direction. Using a
        // later one means wiring those before it.
        c.has_rst = pins >= 3;
        c.has_en = pins >= 4;
        c.has_up = pins >= 5;
        c.width = static_cast<std::uint32_t>(w);
        c.modulus = saturate<std::uint64_t>(m);
        add_process(ins, *q, std::move(c));
        return {};
    }

    Status shift() {
        if (auto st = check_pins(3, 4); !st) return st;
        auto q = pin_nets(0);
        if (!q) return ostrel::unexpected(std::move(q).error());
        auto clk = one_bit(1, "clk");
        if (!clk) return ostrel::unexpected(std::move(clk).error());
        auto d = one_bit(2, "d");
        if (!d) return ostrel::unexpected(std::move(d).error());
        std::vector<std::uint32_t> ins{*clk, *d};
        if (inst_->pins.size() == 4) {
            auto r = one_bit(3, "rst");
            if (!r) return ostrel::unexpected(std::move(r).error());
            ins.push_back(*r);
        }
        const auto k = saturate<std::uint64_t>(get("ic").value_or(0.0));
        ShiftPrim s;
        s.has_rst = inst_->pins.size() == 4;
        // State bit i comes from bit i of ic, so ic = 5 on four bits gives 1, 0, 1, 0 from the
        // lowest up. Positions beyond 63 ask for index 64, just past the word, so the index stays
        // bounded however long the register is.
        for (std::size_t i = 0; i < q->size(); ++i) s.state.push_back(bit(k, static_cast<std::uint32_t>(std::min<std::size_t>(i, 64))));
        s.init = s.state;
        add_process(ins, *q, std::move(s));
        return {};
    }

    Status cmp() {
        if (auto st = check_pins(3, 3); !st) return st;
        auto y = one_bit(0, "y");
        if (!y) return ostrel::unexpected(std::move(y).error());
        auto a = pin_nets(1);
        if (!a) return ostrel::unexpected(std::move(a).error());
        auto b = pin_nets(2);
        if (!b) return ostrel::unexpected(std::move(b).error());
        static const std::map<std::string, CmpOp> ops = {
            {"lt", CmpOp::Lt}, {"<", CmpOp::Lt},  {"le", CmpOp::Le}, {"<=", CmpOp::Le},
            {"eq", CmpOp::Eq}, {"==", CmpOp::Eq}, {"ne", CmpOp::Ne}, {"!=", CmpOp::Ne},
            {"gt", CmpOp::Gt}, {">", CmpOp::Gt},  {"ge", CmpOp::Ge}, {">=", CmpOp::Ge}};
        CmpOp op = CmpOp::Lt;
        if (const std::string* t = text("op")) {
            auto it = ops.find(*t);
            if (it == ops.end()) return ostrel::unexpected(fail("unknown op `" + *t + "`"));
            op = it->second;
        }
        // Both operands go into one input list and the width of a marks the split. They may differ
        // in width: with a of 4 bits and b of 3, the first 4 of 7 inputs belong to a.
        std::vector<std::uint32_t> ins = *a;
        ins.insert(ins.end(), b->begin(), b->end());
        add_process(ins, {*y}, CmpPrim{op, static_cast<std::uint32_t>(a->size())});
        return {};
    }

    Status constant() {
        if (auto st = check_pins(1, 1); !st) return st;
        auto y = pin_nets(0);
        if (!y) return ostrel::unexpected(std::move(y).error());
        ConstPrim c;
        if (const std::string* t = text("value")) {
            if (*t != "x" && *t != "z") return ostrel::unexpected(fail("bad value `" + *t + "`"));
            c.bits.assign(y->size(), *t == "x" ? Logic::X : Logic::Z);
        } else {
            // Going through a signed integer lets a negative value give its two's complement bits:
            // -1 on a 4-bit output sets all four.
            const auto v = static_cast<std::uint64_t>(saturate<std::int64_t>(get("value").value_or(0.0)));
            for (std::size_t i = 0; i < y->size(); ++i)
                c.bits.push_back(bit(v, static_cast<std::uint32_t>(std::min<std::size_t>(i, 64))));
        }
        // With an empty input list the process enters no fanout list, so no net change leads to
        // it.
        add_process({}, *y, std::move(c));
        return {};
    }

    Status memory(bool ram) {
        if (auto st = check_pins(ram ? 5 : 2, ram ? 5 : 2); !st) return st;
        auto dout = pin_nets(0);
        if (!dout) return ostrel::unexpected(std::move(dout).error());
        auto addr = pin_nets(1);
        if (!addr) return ostrel::unexpected(std::move(addr).error());
        const std::size_t dw = dout->size(), aw = addr->size();
        // The data limit keeps the mask shift below 64 bits, and the address limit caps the table
        // at 65536 words.
        if (dw > 63 || aw > 16) return ostrel::unexpected(fail("at most 16 address bits and 63 data bits"));
        std::vector<std::uint64_t> data;
        if (const std::string* t = text("data")) {
            auto d = parse_data(*t);
            if (!d) return ostrel::unexpected(fail(d.error()));
            data = std::move(*d);
        } else if (auto v = get("data")) {
            data.push_back(saturate<std::uint64_t>(*v));
        }
        const std::uint64_t mask = (std::uint64_t{1} << dw) - 1;
        const std::uint64_t ic = saturate<std::uint64_t>(get("ic").value_or(0.0)) & mask;
        const std::size_t words = std::size_t{1} << aw;
        std::vector<std::uint64_t> mem(words);
        // Words that data does not cover take ic, extra data is ignored, and each word is cut to
        // the data width. With 2 address bits, data "1 2" and ic = 7 the table is 1, 2, 7, 7.
        for (std::size_t i = 0; i < words; ++i) mem[i] = i < data.size() ? data[i] & mask : ic;
        if (!ram) {
            add_process(*addr, *dout, RomPrim{std::move(mem)});
            return {};
        }
        auto din = pin_nets(2);
        if (!din) return ostrel::unexpected(std::move(din).error());
        if (din->size() != dw) return ostrel::unexpected(fail("din must be as wide as dout"));
        auto we = one_bit(3, "we");
        if (!we) return ostrel::unexpected(std::move(we).error());
        auto clk = one_bit(4, "clk");
        if (!clk) return ostrel::unexpected(std::move(clk).error());
        // The order is address, data in, write enable, clock. With 4 address and 8 data bits, we
        // sits at index 12 and clk at 13.
        std::vector<std::uint32_t> ins = *addr;
        ins.insert(ins.end(), din->begin(), din->end());
        ins.push_back(*we);
        ins.push_back(*clk);
        RamPrim r;
        r.addr_bits = static_cast<std::uint32_t>(aw);
        r.data_bits = static_cast<std::uint32_t>(dw);
        r.mem.assign(mem.begin(), mem.end());
        add_process(ins, *dout, std::move(r));
        return {};
    }

    Status clock() {
        if (auto st = check_pins(1, 1); !st) return st;
        auto y = one_bit(0, "y");
        if (!y) return ostrel::unexpected(std::move(y).error());
        // There is no default period: a missing one becomes 0 and fails the test below. Written as
        // a negated comparison, that test rejects not-a-number too.
        const double period = get("period").value_or(0.0);
        if (!(period > 0 && std::isfinite(period))) return ostrel::unexpected(fail("clock needs period > 0"));
        const double duty = f("duty", 0.5);
        // Not-a-number fails too: it would put edges at no time at all.
        if (!(duty > 0 && duty < 1)) return ostrel::unexpected(fail("duty must be between 0 and 1"));
        const double delay = f("delay", 0.0);
        ClockPrim c;
        c.period = period;
        c.duty = duty;
        // A negative or not-a-number delay becomes 0.
        c.delay = delay > 0 ? delay : 0.0;
        add_process({}, {*y}, c);
        return {};
    }

    Result<Quant> quantizer(std::size_t bits) const {
        if (bits < 1 || bits > 63) return ostrel::unexpected(fail("an ADC/DAC needs 1 to 63 bits"));
        Quant q;
        q.bits = static_cast<std::uint32_t>(bits);
        // By default the range from vol to voh is split into 2^bits steps: 0 to 1 V on 8 bits
        // gives 1/256 V. If voh is not above vol and vlsb is not given, the step is not positive
        // and the check below reports it.
        q.lsb = f("vlsb", (voh_ - vol_) / std::ldexp(1.0, static_cast<int>(bits)));
        q.offset = f("voffset", vol_);
        const auto s = get("signed");
        q.is_signed = s && *s != 0.0;
        if (!(q.lsb > 0 && std::isfinite(q.lsb))) return ostrel::unexpected(fail("vlsb must be positive"));
        return q;
    }

    // An a2d or an adc without a clock becomes a Receiver entry. An adc with a clock pin becomes
    // an ordinary process that is tied to its analog node.
    Status receiver(bool a2d) {
        if (auto st = check_pins(2, a2d ? 2 : 3); !st) return st;
        auto out = pin_nets(0);
        if (!out) return ostrel::unexpected(std::move(out).error());
        auto node = analog_pin(1);
        if (!node) return ostrel::unexpected(std::move(node).error());
        Receiver rx;
        if (a2d) {
            if (out->size() != 1) return ostrel::unexpected(fail("a2d drives one bit (use adc for a bus)"));
            // The threshold defaults to the middle of the logic levels, 0.5 V for 0 and 1. vil and
            // vih each fall back to it, so leaving both out gives one switching point without a
            // band between them.
            const double vth = f("vth", (vol_ + voh_) / 2);
            Threshold th{f("vil", vth), f("vih", vth), f("xband", 0) != 0.0};
            if (th.vil > th.vih) return ostrel::unexpected(fail("vil must not exceed vih"));
            rx.mode = th;
        } else {
            auto q = quantizer(out->size());
            if (!q) return ostrel::unexpected(std::move(q).error());
            if (inst_->pins.size() == 3) {
                auto clk = one_bit(2, "clk");
                if (!clk) return ostrel::unexpected(std::move(clk).error());
                // Keeps one sample entry per analog node, even when several clocked converters
                // read it.
                if (std::none_of(samples_.begin(), samples_.end(), [&](const auto& s) { return s.first == *node; }))
                    samples_.emplace_back(*node, 0.0);
                // The clock is the only digital input. The analog node goes in separately, and it
                // is what makes analog_cone() start from this process.
                add_process({*clk}, *out, AdcPrim{Logic::X, *q}, *node);
                return {};
            }
            rx.mode = *q;
        }
        for (auto n : *out) rx.outputs.push_back(topo_.driver(n));
        rx.node = *node;
        const auto tt = get("ttol");
        // Not-a-number marks a tolerance that was absent or not positive, so readers of ttol must
        // test for it before comparing.
        rx.ttol = tt && *tt > 0 ? *tt : std::nan("");
        receivers_.push_back(std::move(rx));
        return {};
    }

    // The analog node is pin 0 here and the digital nets are pin 1, the reverse of receiver().
    Status transmitter(bool d2a) {
        if (auto st = check_pins(2, 2); !st) return st;
        auto node = analog_pin(0);
        if (!node) return ostrel::unexpected(std::move(node).error());
        auto in = pin_nets(1);
        if (!in) return ostrel::unexpected(std::move(in).error());
        Transmitter tx;
        if (d2a) {
            if (in->size() != 1) return ostrel::unexpected(fail("d2a reads one bit (use dac for a bus)"));
            tx.mode = Levels{vol_, voh_};
        } else {
            auto q = quantizer(in->size());
            if (!q) return ostrel::unexpected(std::move(q).error());
            tx.mode = *q;
        }
        const double rout = f("rout", 1), rz = f("rz", 1e9);
        // Not-a-number fails too: it would stamp into the matrix.
        if (!(rout > 0 && rz > 0)) return ostrel::unexpected(fail("rout and rz must be positive"));
        auto nonneg = [](double v) { return v > 0 ? v : 0.0; };
        // tfall falls back to trise as it was given, and each is then clamped at zero on its own.
        // trise = 2n alone sets both edges to 2 ns.
        const double trise_given = f("trise", 1e-9);
        tx.inputs = *in;
        tx.node = *node;
        // Resistances are stored as conductances: the defaults of 1 ohm and 1e9 ohm become 1 S and
        // 1e-9 S.
        tx.g_on = 1 / rout;
        tx.g_off = 1 / rz;
        tx.trise = nonneg(trise_given);
        tx.tfall = nonneg(f("tfall", trise_given));
        // The output starts from the target for all-unknown inputs, so it has a defined value and
        // conductance before any net has settled.
        const std::vector<Logic> unknown(in->size(), Logic::X);
        const auto [v, g] = tx.target(unknown, 0.0);
        tx.set_dc(v, g);
        transmitters_.push_back(std::move(tx));
        return {};
    }

    // Marks the processes whose work can reach the analog side, by walking backwards from nets
    // read by transmitters and from processes tied to an analog node. For a chain in, INV, mid,
    // D2A, the net mid makes INV a seed, and then whatever process drives in is added.
    std::vector<char> analog_cone(const std::vector<char>& feeds) const {
        std::vector<char> live = feeds, in(topo_.procs.size(), 0);
        // Maps a net to the processes that drive it. Nets driven by a receiver have driver slots
        // but no process here, so the walk ends at them.
        std::vector<std::vector<std::uint32_t>> drivers_of(topo_.names.size());
        for (std::uint32_t p = 0; p < topo_.procs.size(); ++p)
            for (auto s : topo_.procs[p].outputs) drivers_of[topo_.driver_net[s]].push_back(p);
        std::vector<std::uint32_t> stack;
        for (std::uint32_t p = 0; p < topo_.procs.size(); ++p) {
            const auto& pd = topo_.procs[p];
            bool seed = pd.analog.has_value();
            for (auto s : pd.outputs) seed = seed || live[topo_.driver_net[s]];
            if (seed) {
                in[p] = 1;
                stack.push_back(p);
            }
        }
        while (!stack.empty()) {
            const auto p = stack.back();
            stack.pop_back();
            for (auto n : topo_.procs[p].inputs) {
                // Each net is expanded once, so feedback loops end. Skipping nets that were live
                // from the start loses nothing, as their driving processes were all seeded above.
                if (live[n]) continue;
                live[n] = 1;
                for (auto q : drivers_of[n])
                    if (!in[q]) {
                        in[q] = 1;
                        stack.push_back(q);
                    }
            }
        }
        return in;
    }

    // Gives a trace to each net first, then one to each bus rebuilt from names of the form
    // base[index].
    std::vector<std::pair<std::string, OutSig>> trace_list() const {
        std::vector<std::pair<std::string, OutSig>> out;
        std::unordered_map<std::string, std::uint32_t> exact;
        for (std::uint32_t n = 0; n < topo_.names.size(); ++n) {
            out.emplace_back("D(" + topo_.names[n] + ")", OutSig{{n}, false});
            exact.emplace(topo_.names[n], n);
        }
        // An ordered map, so the bus traces come out sorted by base name and do not depend on net
        // numbering.
        std::map<std::string, std::vector<std::pair<std::int64_t, std::uint32_t>>> buses;
        for (std::uint32_t n = 0; n < topo_.names.size(); ++n) {
            const std::string& name = topo_.names[n];
            if (name.size() < 3 || name.back() != ']') continue;
            // Splits at the last bracket, so a[1][0] is bit 0 of a bus called a[1].
            const auto open = name.rfind('[');
            if (open == std::string::npos) continue;
            std::string_view idx(name.data() + open + 1, name.size() - open - 2);
            if (!idx.empty() && idx[0] == '+') idx.remove_prefix(1);
            std::int64_t v = 0;
            // Empty brackets and a second plus sign are skipped. Such a net still has its own
            // trace from the first loop.
            if (idx.empty() || idx[0] == '+') continue;
            auto r = std::from_chars(idx.data(), idx.data() + idx.size(), v);
            if (r.ec != std::errc() || r.ptr != idx.data() + idx.size()) continue;
            buses[name.substr(0, open)].emplace_back(v, n);
        }
        for (auto& [base, bits] : buses) {
            // A net that already bears the plain base name owns that trace name, so the bus gets
            // none.
            if (exact.count(base)) continue;
            // Sorting by number puts q[2] before q[10]. Equal indices, such as q[1] and q[01],
            // keep their net order.
            std::stable_sort(bits.begin(), bits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            OutSig sig{{}, true};
            // Takes the 64 lowest indices at most. Gaps close up: q[0] and q[2] land in positions
            // 0 and 1.
            for (std::size_t i = 0; i < bits.size() && i < 64; ++i) sig.nets.push_back(bits[i].second);
            out.emplace_back("D(" + base + ")", std::move(sig));
        }
        return out;
    }

    std::optional<std::string> undriven_warning() const {
        // Only process inputs count as readers, so a floating net that just a transmitter reads is
        // not reported.
        std::vector<char> read(topo_.names.size(), 0);
        for (const auto& pd : topo_.procs)
            for (auto n : pd.inputs) read[n] = 1;
        std::vector<std::string> names;
        std::size_t count = 0;
        for (std::uint32_t n = 0; n < topo_.names.size(); ++n)
            if (read[n] && topo_.drivers[n].empty()) {
                // The list stops at 12 names while the count goes on: 15 such nets print 12 names
                // and "and 3 more".
                if (names.size() < 12) names.push_back(topo_.names[n]);
                ++count;
            }
        if (count == 0) return std::nullopt;
        std::string list;
        for (const auto& nm : names) list += (list.empty() ? "" : ", ") + nm;
        if (count > 12) list += " and " + std::to_string(count - 12) + " more";
        return "Digital net(s) " + list + " have no driver: they float (Z), so the logic inputs on them read X.";
    }

    const DigitalNetlist& nl_;
    const DigitalModel* default_ = nullptr;
    // Points to the instance being built. It and the model pointer and levels below are
    // overwritten for each instance, so nothing may rely on them once the loop in build() is over.
    const DigitalInst* inst_ = nullptr;
    const DigitalModel* model_ = nullptr;
    double rise_ = 0, fall_ = 0, vol_ = 0, voh_ = 1;
    Topo topo_;
    // The name index behind topo_.net(). It is needed only while pins are being resolved and is
    // not handed to the group.
    std::unordered_map<std::string, std::uint32_t> names_;
    std::vector<Prim> prims_;
    std::vector<Receiver> receivers_;
    std::vector<Transmitter> transmitters_;
    // Analog nodes read by clocked converters, each with its sample, which starts at 0.
    std::vector<std::pair<std::uint32_t, double>> samples_;
};

ostrel::Expected<std::unique_ptr<DigitalGroup>, SimError> DigitalGroup::make(const DigitalNetlist& netlist) {
    return GroupBuilder(netlist).build();
}

}  // namespace ostrel_sim::digital
