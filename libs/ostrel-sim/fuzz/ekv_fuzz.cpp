// EKV model cards and element parameters with arbitrary values (NaN,
// infinities, zeros, negatives) and arbitrary solutions through the EKV
// group: set-up, loads in every mode, AC, noise, truncation, outputs and
// temperature changes must neither crash nor read out of range.
#include <cstdint>
#include <string>
#include <vector>

#include "ekv/ekv.hpp"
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
    card.kind = in.byte() & 1 ? "pmos" : "nmos";
    card.params["level"] = 44.0;
    Element e;
    const std::size_t nodes = 4;
    fuzz_group::mosfet(in, card, e, kCardNames, kInstNames, nodes);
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
