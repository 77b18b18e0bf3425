#include <benchmark/benchmark.h>

#include "devices/mos.hpp"

namespace {

void BM_Mos1Channel(benchmark::State& state) {
    ostrel_sim::devices::mos::Mos1Params p;
    p.vto = 0.7;
    p.kp = 1e-4;
    p.gamma = 0.4;
    p.lambda = 0.02;
    double vgs = 0.0;
    for (auto _ : state) {
        vgs = vgs > 5.0 ? 0.0 : vgs + 0.001;
        auto c = ostrel_sim::devices::mos::mos1_channel(p, 1e-3, vgs, 1.0 + 0.5 * vgs, -0.3);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Mos1Channel);

}  // namespace
