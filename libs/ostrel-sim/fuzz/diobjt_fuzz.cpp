// Model cards and element parameters with arbitrary values (NaN, infinities,
// zeros, negatives) through the diode and Gummel-Poon groups: set-up, loads
// in every mode, AC, noise, truncation, events and outputs must neither
// crash nor read out of range.
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "devices/bjt.hpp"
#include "devices/diode.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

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
const char* const kInstNames[] = {"m", "area", "n", "rpar", "temp", "perim"};
const char* const kTypes[] = {"npn", "pnp", "lpnp", "lnpn", "d"};

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    bool empty() const { return n == 0; }
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    double number() {
        static const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-30, 1e30, 700.0,
                                         1e300, -1e300, __builtin_inf(), -__builtin_inf(),
                                         __builtin_nan("")};
        std::uint8_t k = byte();
        if (k < 14 * 16) return special[k % 14];
        double d = 0.0;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

template <typename Group>
void drive(Group& g, Input& in, std::size_t nodes) {
    fuzz_group::Harness h(g, nodes);
    for (int pass = 0; pass < 4 && !in.empty(); ++pass) {
        for (std::size_t k = 1; k < h.x.size(); ++k) h.x[k] = in.number();
        std::optional<ctx::Integ> integ;
        if (pass >= 2) integ = ctx::Integ::make(pass == 2 ? 1 : 2, false, 1e-9, 1e-9);
        ctx::LoadCtx lc{std::nullopt, h.values, h.rhs, h.x, {}, integ, 0.0, 1.0, 0.0, h.st, h.params,
                        0, pass == 0 ? ctx::InitMode::FromScratch : ctx::InitMode::Limited};
        g.load(lc);
        if (integ) {
            ctx::TruncCtx tc{1e-15, 0.0, h.st, h.params, *integ};
            (void)g.trunc(tc, h.x, h.x);
            h.st.rotate();
            g.accept(h.x, h.st, 0.0);
            (void)g.take_event();
        }
    }
    h.finish(g, in.number());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const bool bjt = in.byte() & 1;
    Model card;
    card.name = "m";
    card.kind = kTypes[in.byte() % 5];
    Element e;
    e.name = "x1";
    const std::size_t count = bjt ? sizeof kBjtNames / sizeof *kBjtNames
                                  : sizeof kDiodeNames / sizeof *kDiodeNames;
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
