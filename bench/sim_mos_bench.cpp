#include <benchmark/benchmark.h>

#include <cmath>

#include "devices/mos_eq.hpp"

namespace {

void BM_Mos1Channel(benchmark::State& state) {
    double vgs = 0.0;
    for (auto _ : state) {
        vgs = vgs > 5.0 ? 0.0 : vgs + 0.001;
        auto c = ostrel_sim::devices::mos::mos_eq::moseq1(1e-3, 0.4, 0.02, 0.6, 0.7 - 0.4 * std::sqrt(0.6), vgs,
                                                          1.0 + 0.5 * vgs, -0.3);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Mos1Channel);

}  // namespace
