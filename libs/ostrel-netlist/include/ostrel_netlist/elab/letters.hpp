// What each element letter is to elaboration: the element in words, the
// nodes its line takes and where a model or subcircuit name may stand. The
// element readers take their node counts from here, and the desktop hands
// the same facts to the web interface's netlist reference.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrel_netlist::elab {

struct LetterFacts {
    char letter = '\0';  // folded
    std::string_view kind;
    std::size_t min_nodes = 0;
    // 0: any number of nodes.
    std::size_t max_nodes = 0;
    // The first word of the line (the name is word 0) that may name the
    // element's model or subcircuit, after the fewest nodes; 0: none does.
    std::size_t model = 0;
};

inline constexpr LetterFacts LETTERS[] = {
    {'a', "behavioral block", 8, 8, 9},
    {'b', "behavioral source", 2, 2, 0},
    {'c', "capacitor", 2, 2, 0},
    {'d', "diode", 2, 2, 3},
    {'e', "voltage-controlled voltage source", 2, 4, 0},
    {'f', "current-controlled current source", 2, 2, 0},
    {'g', "voltage-controlled current source", 2, 4, 0},
    {'h', "current-controlled voltage source", 2, 2, 0},
    {'i', "current source", 2, 2, 0},
    {'j', "JFET", 3, 3, 4},
    {'k', "mutual inductance", 0, 0, 0},
    {'l', "inductor", 2, 2, 0},
    {'m', "MOSFET", 3, 7, 4},
    {'o', "lossy transmission line", 4, 4, 5},
    {'p', "coupled lossy lines", 4, 0, 5},
    {'q', "bipolar transistor", 3, 4, 4},
    {'r', "resistor", 2, 2, 0},
    {'s', "voltage-controlled switch", 4, 4, 5},
    {'t', "transmission line", 4, 4, 0},
    {'u', "uniform RC line", 3, 3, 4},
    {'v', "voltage source", 2, 2, 0},
    {'w', "current-controlled switch", 2, 2, 4},
    {'x', "subcircuit", 0, 0, 1},
    {'y', "lossy line per unit length", 4, 4, 5},
    {'z', "MESFET", 3, 3, 4},
    {'@', "frequency response analyser", 2, 2, 0},
    {'&', "frequency response probe", 4, 4, 0},
};

// The facts of a folded letter; null for a letter no element has.
constexpr const LetterFacts* letter_facts(char32_t letter) {
    for (const auto& f : LETTERS)
        if (static_cast<char32_t>(static_cast<unsigned char>(f.letter)) == letter) return &f;
    return nullptr;
}

}  // namespace ostrel_netlist::elab
