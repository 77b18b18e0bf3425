// Model cards and element parameters with arbitrary values (NaN, infinities,
// zeros, negatives) through the diode and Gummel-Poon groups: set-up, loads
// in every mode, AC, noise, truncation, events and outputs must neither
// crash nor read out of range.
#include <complex>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bjt/bjt.hpp"
#include "diode/diode.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

// A name is picked by a byte below 0x80 modulo the list length, so entries past the 128th would
// never be drawn.
const char* const kDiodeNames[] = {
    "is", "n", "rs", "tt", "cjo", "vj", "m", "fc", "eg", "xti", "bv", "ibv", "nbv", "ibvl",
    "nbvl", "tikf", "isr", "nr", "ikf", "tnom", "trs1", "tbv1", "kf", "af", "vp", "perim",
    "level", "ron", "roff", "rrev", "vfwd", "vrev", "ilimit", "revilimit", "epsilon",
    "revepsilon", "tox", "ef", "er", "jf", "jr", "xw", "isw", "ns", "rsw", "cjsw", "vjsw",
    "mjsw", "fcs", "t_rel_global"};
const char* const kBjtNames[] = {
    "is", "ibe", "ibc", "bf", "nf", "vaf", "ikf", "nk", "ise", "ne", "br", "nr", "var", "ikr",
    "isc", "nc", "rb", "irb", "rbm", "re", "rc", "cje", "vje", "mje", "tf", "xtf", "vtf", "itf",
    "ptf", "cjc", "vjc", "mjc", "xcjc", "xcjc2", "tr", "cjs", "vjs", "mjs", "xcjs", "fc", "iss",
    "ns", "subs", "bvbe", "ibvbe", "nbvbe", "bvcbo", "nbvcbo", "rco", "gamma", "qco", "vo",
    "quasimod", "xtb", "eg", "xti", "tnom", "kf", "af", "p_renode", "p_is", "p_bf", "p_ikf",
    "p_vaf", "p_isc"};
// The index is taken modulo a literal 6, so a name added here stays unused until that literal
// changes too; kTypes depends on its literal 5 in the same way.
const char* const kInstNames[] = {"m", "area", "n", "rpar", "temp", "perim"};
const char* const kTypes[] = {"npn", "pnp", "lpnp", "lnpn", "d"};


// The group must already hold its element, because the harness constructor allocates unknowns and
// matrix entries from it.
template <typename Group>
void drive(Group& g, fuzz_group::Input& in, std::size_t nodes) {
    fuzz_group::Harness h(g, nodes);
    // Passes 0 and 1 are DC and 2 and 3 transient, fewer if the bytes run out. Solutions come from
    // number(), not voltage(), so most are special values.
    h.loads(g, 4, 2, [&] { return in.number(); }, [&] { return !in.empty(); });
    h.finish(g, in.number());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_group::Input in{data, size};
    const bool bjt = in.byte() & 1;
    Model card;
    card.name = "m";
    // Drawn independently of the group, so a diode group can meet an "npn" card and a BJT group a
    // "d" card.
    card.kind = kTypes[in.byte() % 5];
    Element e;
    e.name = "x1";
    const std::size_t count = bjt ? sizeof kBjtNames / sizeof *kBjtNames
                                  : sizeof kDiodeNames / sizeof *kDiodeNames;
    // Up to 23 settings; a repeated name overwrites its earlier value. Byte 0x80 selects element
    // entry 128 % 6 = 2, "n". Once the input is exhausted, every further round sets the card's
    // "is" to 0.
    for (std::uint8_t k = in.byte() % 24; k > 0; --k) {
        std::uint8_t which = in.byte();
        if (which & 0x80) {
            e.params[kInstNames[which % 6]] = in.number();
        } else {
            card.params[bjt ? kBjtNames[which % count] : kDiodeNames[which % count]] = in.number();
        }
    }
    if (in.byte() & 1) e.flags.push_back("off");
    const std::size_t nodes = 4;
    // Zero to five nodes, so the count may not suit the device. Indices run from 0 (ground) to 4
    // and may repeat, which shorts terminals together.
    const std::size_t n_nodes = in.byte() % 6;
    for (std::size_t k = 0; k < n_nodes; ++k) e.nodes.push_back(in.byte() % (nodes + 1));
    ctx::SimParams params;
    params.cshuntintern = in.byte() & 1 ? 1.0 : 0.0;
    if (bjt) {
        devices::bjt::BjtGroup g;
        if (g.add(e, &card, params)) drive(g, in, nodes);
    } else {
        devices::diode::DiodeGroup g;
        if (g.add(e, &card, params)) drive(g, in, nodes);
    }
    return 0;
}
