// The primitives a .digital block's instances may be, as the digital
// group's builder dispatches on them: each name (and the other names it is
// known by), what it builds, the parameters of its own it reads beside the
// timing and level ones every instance reads, and which pin, if any, is an
// analog node. The desktop hands the same rows to the web interface's
// netlist reference.
#pragma once

#include <cstdint>
#include <string_view>

#include "ostrel_netlist/elab/words.hpp"

namespace ostrel_netlist::elab {

enum class LogicKind : std::uint8_t {
    Buf, Inv, And, Nand, Or, Nor, Xor, Xnor,
    TriBuf, Mux,
    Dff, Tff, Jkff, Dlatch,
    Counter, Shift, Cmp, Const, Ram, Rom, Clock,
    A2d, Adc, D2a, Dac,
    Block,
};

struct LogicPrimitive {
    std::string_view name;
    std::string_view aliases;  // space-separated
    LogicKind kind;
    std::string_view params;  // space-separated
    int analog_pin = -1;      // none
};

inline constexpr LogicPrimitive LOGIC_PRIMITIVES[] = {
    {"buf", "", LogicKind::Buf, ""},
    {"inv", "not", LogicKind::Inv, ""},
    {"and", "", LogicKind::And, ""},
    {"nand", "", LogicKind::Nand, ""},
    {"or", "", LogicKind::Or, ""},
    {"nor", "", LogicKind::Nor, ""},
    {"xor", "", LogicKind::Xor, ""},
    {"xnor", "", LogicKind::Xnor, ""},
    {"tbuf", "", LogicKind::TriBuf, ""},
    {"mux", "", LogicKind::Mux, ""},
    {"dff", "", LogicKind::Dff, "ic"},
    {"tff", "", LogicKind::Tff, "ic"},
    {"jkff", "", LogicKind::Jkff, "ic"},
    {"dlatch", "latch", LogicKind::Dlatch, "ic"},
    {"counter", "", LogicKind::Counter, "modulus ic"},
    {"shift", "", LogicKind::Shift, "ic"},
    {"cmp", "", LogicKind::Cmp, "op"},
    {"const", "", LogicKind::Const, "value"},
    {"ram", "", LogicKind::Ram, "data ic"},
    {"rom", "", LogicKind::Rom, "data ic"},
    {"clock", "", LogicKind::Clock, "period duty delay"},
    {"a2d", "", LogicKind::A2d, "", 1},
    {"adc", "", LogicKind::Adc, "", 1},
    {"d2a", "", LogicKind::D2a, "", 0},
    {"dac", "", LogicKind::Dac, "", 0},
    {"block", "", LogicKind::Block, "type"},
};

// The primitive a (folded) name or other name stands for; null for none.
constexpr const LogicPrimitive* logic_primitive(std::string_view name) {
    for (const auto& p : LOGIC_PRIMITIVES) {
        if (p.name == name || in_words(p.aliases, name)) return &p;
    }
    return nullptr;
}

}  // namespace ostrel_netlist::elab
