// MOS model cards and element parameters with arbitrary values (NaN,
// infinities, zeros, negatives) and arbitrary solutions through the classic
// MOS group: set-up, loads in every mode, AC, noise, truncation, outputs and
// temperature changes must neither crash nor read out of range.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devices/mos.hpp"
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
        static const double special[] = {0.0,   -0.0,   1.0,    -1.0,           0.5,            2.0,
                                         1e-30, 1e30,   1e-6,   1e16,           1e300,          -1e300,
                                         __builtin_inf(), -__builtin_inf(), __builtin_nan(""), 5.0};
        std::uint8_t k = byte();
        if (k < 16 * 14) return special[k % 16];
        double d = 0.0;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A node voltage: mostly ordinary values so that every region is reached.
    double voltage() {
        std::uint8_t k = byte();
        if (k < 200) return (static_cast<int>(k) - 100) * 0.05;
        return number();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    Model card;
    card.name = "m";
    card.kind = in.byte() & 1 ? "pmos" : "nmos";
    card.params["level"] = kLevels[in.byte() % 4];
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
    params.cshuntintern = in.byte() & 1 ? 1.0 : 0.0;
    devices::mos::MosGroup g;
    if (!g.add(e, &card, params)) return 0;

    fuzz_group::Harness h(g, nodes);
    for (int pass = 0; pass < 6 && !in.empty(); ++pass) {
        for (std::size_t k = 1; k < h.x.size(); ++k) h.x[k] = in.voltage();
        std::optional<ctx::Integ> integ;
        if (pass >= 3) integ = ctx::Integ::make(pass == 3 ? 1 : 2, false, 1e-9, 1e-9);
        ctx::LoadCtx lc{std::nullopt, h.values, h.rhs, h.x, {}, integ, 0.0, 1.0, 0.0, h.st, h.params,
                        0, pass == 0 ? ctx::InitMode::FromScratch : ctx::InitMode::Limited};
        g.load(lc);
        if (integ) {
            ctx::TruncCtx tc{1e-15, 0.0, h.st, h.params, *integ};
            (void)g.trunc(tc, h.x, h.x);
            h.st.rotate();
        }
    }
    std::vector<ctx::NoiseSrc> noise;
    g.noise(ctx::NoiseCtx{h.x, h.st, h.params, 1e3}, noise);
    if (noise.size() != 6) __builtin_trap();
    h.finish(g, in.number());
    return 0;
}
