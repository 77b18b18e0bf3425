// MOS model cards and element parameters with arbitrary values (NaN,
// infinities, zeros, negatives) and arbitrary solutions through the classic
// MOS group: set-up, loads in every mode, AC, noise, truncation, outputs and
// temperature changes must neither crash nor read out of range.
#include <cstdint>
#include <string>
#include <vector>

#include "mos/mos.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

const char* const kCardNames[] = {
    "level", "vto", "kp", "gamma", "phi", "lambda", "rd", "rs", "rsh", "rg", "rb", "rds", "cbd",
    "cbs", "is", "js", "n", "pb", "cgso", "cgdo", "cgbo", "cj", "mj", "cjsw", "mjsw", "tox", "ld",
    "wd", "fc", "tt", "tnom", "kf", "af", "nlev", "gdsnoi", "uo", "k1", "nsub", "nfs", "xj", "ucrit",
    "uexp", "vmax", "neff", "delta", "theta", "eta", "kappa", "kv", "nv", "kc", "nc", "gamma1",
    "lambda0", "lambda1", "tpg", "nss", "t_abs", "t_rel_global", "tref"};
const char* const kInstNames[] = {"l", "w", "ad", "as", "pd", "ps", "nrd", "nrs", "m", "temp", "ic1", "ic2"};
const double kLevels[] = {1.0, 2.0, 3.0, 6.0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_group::Input in{data, size};
    Model card;
    card.kind = in.byte() & 1 ? "pmos" : "nmos";
    card.params["level"] = kLevels[in.byte() % 4];
    Element e;
    const std::size_t nodes = 4;
    fuzz_group::mosfet(in, card, e, kCardNames, kInstNames, nodes);
    ctx::SimParams params;
    params.cshuntintern = in.byte() & 1 ? 1.0 : 0.0;
    devices::mos::MosGroup g;
    if (!g.add(e, &card, params)) return 0;

    fuzz_group::Harness h(g, nodes);
    h.loads(g, 6, 3, [&] { return in.voltage(); }, [&] { return !in.empty(); });
    std::vector<ctx::NoiseSrc> noise;
    g.noise(ctx::NoiseCtx{h.x, h.st, h.params, 1e3}, noise);
    if (noise.size() != 6) __builtin_trap();
    h.finish(g, in.number());
    return 0;
}
