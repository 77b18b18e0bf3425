// Model cards and elements with arbitrary values through the groups of the
// MOSFET and transmission-line families, each made and fed through its
// registry hooks: set-up, loads in every mode, AC, noise, truncation,
// outputs and temperature changes must neither crash nor read out of range.
#include <cstdint>
#include <iterator>
#include <string>

#include "ostrel_devices/registry.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;
using devices::Family;

struct Pick {
    Family family;
    const char* kinds[2];  // card types
    double level;          // 0: the card has none
};
const Pick kPicks[] = {
    {Family::Bsim3, {"nmos", "pmos"}, 8},    {Family::Bsim4, {"nmos", "pmos"}, 14},
    {Family::BsimSoi, {"nmos", "pmos"}, 9},  {Family::HisimHv, {"nmos", "pmos"}, 73},
    {Family::Ltra, {"ltra", "txl"}, 0},      {Family::Cpl, {"cpl", "cpl"}, 0},
    {Family::Urc, {"urc", "urc"}, 0},        {Family::TLine, {"", ""}, 0},
};
const char* const kInstNames[] = {"l",   "w",  "nf", "m",   "ad", "as",     "pd", "ps",   "nrd", "nrs",
                                  "len", "td", "z0", "f",   "nl", "length", "n",  "temp", "dtemp", "rbody"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_group::Input in{data, size};
    const Pick& pick = kPicks[in.byte() % std::size(kPicks)];
    const devices::FamilyDescriptor& d = devices::descriptor(pick.family);
    if (!d.hooks.make || !d.hooks.add || d.takes.empty()) return 0;
    Model card;
    card.name = "m";
    card.kind = pick.kinds[in.byte() & 1];
    if (pick.level != 0) card.params["level"] = pick.level;
    Element e;
    e.name = "x1";
    e.kind = d.takes[in.byte() % d.takes.size()];
    e.model = card.kind.empty() ? std::string() : card.name;
    for (std::uint8_t k = in.byte() % 32; k > 0; --k) {
        const std::uint8_t which = in.byte();
        const std::uint8_t more = in.byte();
        if (which & 0x80 || d.params.empty())
            e.params[kInstNames[which % std::size(kInstNames)]] = in.number();
        else
            card.params[std::string(d.params[(which * 256u + more) % d.params.size()].name)] = in.number();
    }
    const std::size_t nodes = 6;
    const std::size_t n_nodes = 2 + in.byte() % 7;
    for (std::size_t k = 0; k < n_nodes; ++k) e.nodes.push_back(in.byte() % (nodes + 1));
    ctx::SimParams params;
    auto g = d.hooks.make();
    if (!d.hooks.add(*g, devices::AddArgs{e, card.kind.empty() ? nullptr : &card, params, false})) return 0;
    if (d.extras.finish && !d.extras.finish(*g, params, {})) return 0;
    fuzz_group::Harness h(*g, nodes);
    h.loads(*g, 6, 3, [&] { return in.voltage(); }, [&] { return !in.empty(); });
    h.finish(*g, in.number());
    return 0;
}
