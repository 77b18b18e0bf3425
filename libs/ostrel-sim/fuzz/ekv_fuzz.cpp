// EKV model cards and element parameters with arbitrary values (NaN,
// infinities, zeros, negatives) and arbitrary solutions through the EKV
// group: set-up, loads in every mode, AC, noise, truncation, outputs and
// temperature changes must neither crash nor read out of range.
#include <cstdint>
#include <string>
#include <vector>

#include "devices/ekv/ekv.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

const char* const kCardNames[] = {
    "vto", "vt0", "kp", "gamma", "phi", "lambda", "cox", "xj", "tcv", "bex", "theta", "e0", "eo", "ucrit",
    "ucex", "dl", "dw", "weta", "leta", "q0", "lk", "iba", "ibb", "ibbt", "ibn", "is", "js", "cj", "cjsw",
    "mj", "mjsw", "pb", "fc", "cgso", "cgdo", "cgbo", "kf", "af", "xti", "ekvint", "cbd", "cbs", "tnom"};
const char* const kInstNames[] = {"l", "w", "ad", "as", "pd", "ps", "m", "temp", "icvds", "icvgs", "icvbs", "ic1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_group::Input in{data, size};
    Model card;
    card.name = "m";
    card.kind = in.byte() & 1 ? "pmos" : "nmos";
    card.params["level"] = 44.0;
    Element e;
    e.name = "m1";
    constexpr std::size_t kCards = sizeof kCardNames / sizeof *kCardNames;
    for (std::uint8_t k = in.byte() % 24; k > 0; --k) {
        std::uint8_t which = in.byte();
        if (which & 0x80)
            e.params[kInstNames[which % 12]] = in.number();
        else
            card.params[kCardNames[which % kCards]] = in.number();
    }
    if (in.byte() & 1) e.flags.push_back("off");
    const std::size_t nodes = 4;
    const std::size_t n_nodes = 3 + in.byte() % 3;
    for (std::size_t k = 0; k < n_nodes; ++k) e.nodes.push_back(in.byte() % (nodes + 1));
    ctx::SimParams params;
    devices::ekv::EkvGroup g;
    if (!g.add(e, &card, params)) return 0;

    fuzz_group::Harness h(g, nodes);
    h.loads(g, 6, 3, [&] { return in.voltage(); }, [&] { return !in.empty(); });
    std::vector<ctx::NoiseSrc> noise;
    g.noise(ctx::NoiseCtx{h.x, h.st, h.params, 1e3}, noise);
    if (noise.size() != 4) __builtin_trap();
    h.finish(g, in.number());
    return 0;
}
