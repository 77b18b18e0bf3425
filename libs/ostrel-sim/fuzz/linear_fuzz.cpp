// Builds small circuits of linear elements with arbitrary parameter values
// (zero, negative, NaN, huge) straight from the fuzzer's bytes, bypassing
// elaboration, and runs the operating point and a short DC sweep: no input
// may crash or hang the engine or the linear families.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_sim/analysis.hpp"

namespace {

using namespace ostrel_netlist::circuit;

// Reads the input front to back. p and n move together, so n is the count of bytes still readable
// at p.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        // Running dry yields 0 instead of stopping, so decoding runs to its end. An empty input
        // gives no elements, no initial conditions and a temperature sweep.
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    double value() {
        // Holds exactly 16 entries to match the modulo below; removing one would make the lookup
        // read past the end.
        static const double table[] = {0.0, 1.0, -1.0, 1e-12, 1e12, 0.5, 1.5, 1e-3, 1e3, 2.0,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(), -1e-6, 1e300, -1e300, 4.0};
        return table[byte() % 16];
    }
};

// Also 16 names, matching the modulo where they are drawn. Names are paired with elements blindly,
// so a resistor may get "ic".
constexpr const char* PARAMS[] = {"c", "l", "m", "rser", "lser", "rpar", "cpar", "rlshunt", "ic", "k",
                                  "gain", "value", "tc1", "temp", "r", "dc"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    FlatCircuit c;
    c.node_names = {"0", "1", "2", "3"};
    // Runs parallel to letters: the same index picks both, so the two lists must keep the same
    // order and length, nine each.
    const ElementKind kinds[] = {ElementKind::Capacitor, ElementKind::Inductor, ElementKind::MutualInductance,
                                 ElementKind::Vcvs,      ElementKind::Cccs,     ElementKind::Vccs,
                                 ElementKind::Ccvs,      ElementKind::Resistor, ElementKind::VoltageSource};
    const char letters[] = {'c', 'l', 'k', 'e', 'f', 'g', 'h', 'r', 'v'};
    const std::size_t count = in.byte() % 8;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t which = in.byte() % 9;
        Element el;
        el.kind = kinds[which];
        // The loop index makes names unique: which 0 at k 2 gives "c2".
        el.name = std::string(1, letters[which]) + std::to_string(k);
        // Other kinds get four nodes even when they are two-terminal, and the same node may
        // repeat.
        if (el.kind != ElementKind::MutualInductance)
            for (int n = 0; n < 4; ++n) el.nodes.push_back(in.byte() % 4);
        const std::size_t np = in.byte() % 5;
        // The right side of an assignment is evaluated first, so the value's byte comes before the
        // name's byte in the input.
        for (std::size_t q = 0; q < np; ++q) el.params[PARAMS[in.byte() % 16]] = in.value();
        if (el.kind == ElementKind::VoltageSource) el.source = SourceSpec{SourceSpec::Dc{in.value()}};
        const std::size_t nt = in.byte() % 3;
        // Texts look like element names and may hit a real one, or none: elements are numbered 0
        // to 6, while the digit here reaches 7.
        for (std::size_t q = 0; q < nt; ++q) el.texts.push_back(std::string(1, letters[in.byte() % 9]) + std::to_string(in.byte() % 8));
        c.elements.push_back(std::move(el));
    }
    if (in.byte() & 1) c.ics.push_back(InitialCondition::of(InitialCondition::Node{in.byte() % 4u, in.value()}));
    if (in.byte() & 1)
        c.ics.push_back(InitialCondition::of(InitialCondition::Differential{in.byte() % 4u, in.byte() % 4u, in.value()}));
    if (in.byte() & 1) c.nodesets.emplace_back(in.byte() % 4u, in.value());
    // Either the temperature or a source name such as "v3", which need not exist in the circuit.
    const std::string swept = std::string(1, (in.byte() & 1) ? 'v' : 't') + std::to_string(in.byte() % 8);
    Analysis a{Analysis::Dc{{DcSweep{swept[0] == 't' ? "temp" : swept, Sweep{Sweep::Lin{0.0, 1.0, 0.5}}}}}};
    if (in.byte() & 1) a = Analysis{Analysis::Op{}};
    c.analyses.push_back(a);
    (void)ostrel_sim::analysis::run(c, c.analyses.front(), {});
    return 0;
}
