// The Newton load of the HiSIM-HV group at pseudo-random fixed biases: N
// devices of four peer cards in turn (plain, leakage on, p-channel,
// symmetric resistances), each with its drain, gate and bulk held by
// sources (vds up to 50 V, a few in reverse mode, vgs from accumulation to
// strong inversion, vbs from -5 V to slightly forward), solved once, then
// loaded again and again at that point as a DC iteration loads it. Items
// are devices, so the rate reads as evaluations per second;
// bench/peer/hisimhv_bias_speed.sh sets the same measure beside ngspice.
#include <cstdio>
#include <random>
#include <string>

#include "load_bench.hpp"

namespace {

std::string card(const std::string& name, int k) {
    std::string text = file_text(std::string(OSTREL_SOURCE_DIR) + "/bench/peer/hisimhv/" + name + ".lib");
    const auto at = text.find(".model mn ");
    if (at != std::string::npos) text.replace(at, 10, ".model m" + std::to_string(k) + " ");
    return text;
}

ostrel_netlist::circuit::FlatCircuit biased(int n) {
    static const char* const names[] = {"hvn", "hvn_leak", "hvp", "hvn_sym"};
    std::string text = "* hisimhv at fixed biases\n", cards;
    for (int k = 0; k < 4; ++k) cards += card(names[k], k);
    std::mt19937 rng(53);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    char line[256];
    for (int i = 1; i <= n; ++i) {
        const int k = (i - 1) % 4;
        const double s = k == 2 ? -1.0 : 1.0;
        const double vds = u(rng) < 0.05 ? -0.5 * u(rng) : 50.0 * u(rng);
        const double vgs = -5.0 + 20.0 * u(rng), vbs = -5.0 + 5.3 * u(rng);
        std::snprintf(line, sizeof line, "VD%d d%d 0 %.6f\nVG%d g%d 0 %.6f\nVB%d b%d 0 %.6f\n", i, i, s * vds, i, i,
                      s * vgs, i, i, s * vbs);
        text += line;
        std::snprintf(line, sizeof line, "M%d d%d g%d 0 b%d m%d w=10u l=3u ad=20p as=20p pd=24u ps=24u%s\n", i, i, i,
                      i, k, k == 1 ? " subld1=0.02 subld2=1e-4" : "");
        text += line;
    }
    return flat_circuit(text + cards + ".op\n");
}

void BM_HisimHvBiasedLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto c = biased(n);
    const auto e = engine_at_op(state, c);
    if (!e) return;
    auto& eng = *e;
    auto ctl = eng.dc_ctl(false);
    ctl.init = false;
    for (auto _ : state) benchmark::DoNotOptimize(eng.load(ctl, true));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HisimHvBiasedLoad)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
