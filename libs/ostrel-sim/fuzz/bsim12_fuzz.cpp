// BSIM1 and BSIM2 model cards and element parameters with arbitrary values
// (NaN, infinities, zeros, negatives) and arbitrary solutions through the
// group: set-up, loads in every mode, AC, truncation and outputs must
// neither crash nor read out of range.
#include <cstdint>
#include <string>
#include <vector>

#include "bsim12/bsim12.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

const char* const kCardNames[] = {
    "vfb", "phi", "k1", "k2", "eta", "x2e", "x3e", "muz", "x2mz", "mus", "x2ms", "x3ms", "u0", "x2u0",
    "u1", "x2u1", "x3u1", "tox", "vdd", "vgg", "vbb", "dl", "dw", "n0", "nb", "nd", "xpart", "rsh",
    "eta0", "etab", "mu0", "mu0b", "mus0", "musb", "mu20", "mu2b", "mu2g", "mu30", "mu3b", "mu3g",
    "mu40", "mu4b", "mu4g", "ua0", "uab", "ub0", "ubb", "u10", "u1b", "u1d", "vof0", "vofb", "vofd",
    "ai0", "aib", "bi0", "bib", "vghigh", "vglow", "temp", "js", "cj", "cjsw", "mj", "mjsw", "pb",
    "pbsw", "cgso", "cgdo", "cgbo", "LK1", "wvfb"};
const char* const kInstNames[] = {"l", "w", "ad", "as", "pd", "ps", "m", "nrd", "nrs", "icvds", "ic2", "vbs"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_group::Input in{data, size};
    Model card;
    const std::uint8_t head = in.byte();
    card.kind = head & 1 ? "pmos" : "nmos";
    card.params["level"] = head & 2 ? 5.0 : 4.0;
    Element e;
    const std::size_t nodes = 4;
    fuzz_group::mosfet(in, card, e, kCardNames, kInstNames, nodes);
    ctx::SimParams params;
    devices::bsim12::Bsim12Group g;
    if (!g.add(e, &card, params)) return 0;

    fuzz_group::Harness h(g, nodes);
    h.loads(g, 6, 3, [&] { return in.voltage(); }, [&] { return !in.empty(); });
    h.finish(g, in.number());
    return 0;
}
