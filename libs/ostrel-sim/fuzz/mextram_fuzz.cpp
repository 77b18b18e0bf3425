// Mextram model cards and element parameters with arbitrary values (NaN,
// infinities, zeros, negatives) and arbitrary solutions through the Mextram
// group: set-up, loads in every mode, AC, noise, truncation, outputs and
// temperature changes must neither crash nor read out of range.
#include <cstdint>
#include <iterator>
#include <string>

#include "mextram/mextram.hpp"
#include "mextram/mextram_params.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

const char* const kInstNames[] = {"m", "area", "temp", "dtemp"};
const char* const kTypes[] = {"npn", "pnp"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_group::Input in{data, size};
    Model card;
    card.name = "m";
    card.kind = kTypes[in.byte() & 1];
    card.params["level"] = 504.0;
    Element e;
    e.name = "q1";
    constexpr std::size_t n_card = std::size(devices::mextram::MEXTRAM_PARAMS);
    for (std::uint8_t k = in.byte() % 32; k > 0; --k) {
        const std::uint8_t which = in.byte();
        const std::uint8_t more = in.byte();
        if (which & 0x80)
            e.params[kInstNames[which % std::size(kInstNames)]] = in.number();
        else
            card.params[std::string(devices::mextram::MEXTRAM_PARAMS[(which * 256u + more) % n_card].name)] =
                in.number();
    }
    const std::size_t nodes = 5;
    const std::size_t n_nodes = 3 + in.byte() % 3;
    for (std::size_t k = 0; k < n_nodes; ++k) e.nodes.push_back(in.byte() % (nodes + 1));
    ctx::SimParams params;
    devices::mextram::MextramGroup g;
    if (!g.add(e, &card, params)) return 0;
    fuzz_group::Harness h(g, nodes);
    h.loads(g, 6, 3, [&] { return in.voltage(); }, [&] { return !in.empty(); });
    h.finish(g, in.number());
    return 0;
}
