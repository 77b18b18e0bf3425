// VDMOS and IGBT model cards and element parameters with arbitrary values
// (NaN, infinities, zeros, negatives) and arbitrary solutions through their
// groups: set-up, loads in every mode (the IGBT's root searches and its
// internal-emitter solution included), AC, noise, truncation, outputs and
// temperature changes must neither crash nor hang.
#include <cstdint>
#include <string>
#include <vector>

#include "igbt/igbt.hpp"
#include "vdmos/vdmos.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

const char* const kVdmosCard[] = {
    "vto", "kp", "lambda", "theta", "mtriode", "ksubthres", "subthres", "tksubthres1", "rd", "rs", "rg", "rds",
    "rb", "trd1", "trb2", "cgs", "cgdmin", "cgdmax", "a", "cjo", "is", "n", "vj", "m", "fc", "tt", "bv", "ibv",
    "nbv", "eg", "xti", "bex", "vtotc", "phi", "oneway", "nlev", "gdsnoi", "tnom", "kf", "af", "pchan", "l", "w"};
const char* const kIgbtCard[] = {"agd", "area", "bvf", "bvn", "cgs", "coxd", "jsne", "kf", "kp", "mun",
                                 "mup", "nb", "tau", "theta", "vt", "vtd", "wb", "ksubthres", "kfn", "afn"};
// Exactly eight names, matching the modulo 8 in fill. Both device kinds draw from this list, so an
// element may carry a parameter meant for the other kind.
const char* const kInst[] = {"l", "w", "m", "temp", "area", "agd", "tau", "wb"};

// N is deduced from the array, so the modulo follows the card list when names are added, though
// existing inputs then map to other names.
template <std::size_t N>
void fill(fuzz_group::Input& in, Model& card, Element& e, const char* const (&names)[N]) {
    for (std::uint8_t k = in.byte() % 24; k > 0; --k) {
        const std::uint8_t which = in.byte();
        // The top bit sends the value to the element, otherwise to the card. Byte 0x83 is 131, and
        // 131 % 8 = 3 sets "temp"; byte 0x05 sets the sixth card name.
        if (which & 0x80)
            e.params[kInst[which % 8]] = in.number();
        else
            card.params[names[which % N]] = in.number();
    }
    if (in.byte() & 1) e.flags.push_back("off");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_group::Input in{data, size};
    const bool igbt = in.byte() & 1;
    Model card;
    card.name = "q";
    Element e;
    e.name = "x1";
    const std::size_t nodes = 4;
    // Gives 0 to 4, so terminals may sit on ground or share a node.
    for (std::size_t k = 0; k < 3; ++k) e.nodes.push_back(in.byte() % (nodes + 1));
    ctx::SimParams params;
    if (igbt) {
        card.kind = in.byte() & 1 ? "pigbt" : "nigbt";
        fill(in, card, e, kIgbtCard);
        devices::igbt::IgbtGroup g;
        // A refused set-up is a valid outcome and ends the run without a trap.
        if (!g.add(e, &card, params)) return 0;
        fuzz_group::Harness h(g, nodes);
        // The callbacks go on reading the same input, so the bytes left over by the card become
        // the voltages, and loading can stop when they run out.
        h.loads(g, 4, 2, [&] { return in.voltage(); }, [&] { return !in.empty(); });
        std::vector<ctx::NoiseSrc> noise;
        // Comes after the loads because it reads the solution and states they leave in the
        // harness.
        g.noise(ctx::NoiseCtx{h.x, h.st, h.params, 1e3}, noise);
        // The count is fixed at two whatever the parameters; a source that is dropped or added
        // traps here.
        if (noise.size() != 2) __builtin_trap();
        h.finish(g, in.number());
    } else {
        card.kind = "vdmos";
        fill(in, card, e, kVdmosCard);
        devices::vdmos::VdmosGroup g;
        if (!g.add(e, &card, params)) return 0;
        fuzz_group::Harness h(g, nodes);
        h.loads(g, 6, 3, [&] { return in.voltage(); }, [&] { return !in.empty(); });
        std::vector<ctx::NoiseSrc> noise;
        g.noise(ctx::NoiseCtx{h.x, h.st, h.params, 1e3}, noise);
        // The VDMOS may give six or seven sources, so a range is checked instead of one count.
        if (noise.size() < 6 || noise.size() > 7) __builtin_trap();
        h.finish(g, in.number());
    }
    return 0;
}
