// Cost of one MOS channel evaluation per level and of one charge evaluation,
// with the bias walking through cutoff, linear and saturated operation.
#include <benchmark/benchmark.h>

#include <cmath>

#include "mos/mos_charge.hpp"
#include "mos/mos_eq.hpp"
#include "mos/tests/samples.hpp"

namespace {

using namespace ostrel_sim::devices::mos;
using namespace ostrel_sim::devices::mos::samples;

// Runs f over a gate sweep of 0..5 V with the drain following it.
template <typename F>
void sweep(benchmark::State& state, F f) {
    double vgs = 0.0;
    for (auto _ : state) {
        vgs = vgs > 5.0 ? 0.0 : vgs + 0.001;
        auto c = f(vgs, 0.2 + 0.5 * vgs, -0.3);
        benchmark::DoNotOptimize(c);
    }
}

void BM_MosLevel1(benchmark::State& state) {
    sweep(state, [](double g, double d, double b) {
        return mos_eq::moseq1(1e-3, 0.4, 0.02, 0.7, 0.45, g, d, b);
    });
}
BENCHMARK(BM_MosLevel1);

void BM_MosLevel2(benchmark::State& state) {
    const MosL2Params p = l2_vmax();
    sweep(state, [&p](double g, double d, double b) { return mos_eq::moseq2(p, g, d, b, kVt); });
}
BENCHMARK(BM_MosLevel2);

void BM_MosLevel3(benchmark::State& state) {
    const MosL3Params p = l3_full();
    sweep(state, [&p](double g, double d, double b) { return mos_eq::moseq3(p, g, d, b, kVt); });
}
BENCHMARK(BM_MosLevel3);

void BM_MosLevel6(benchmark::State& state) {
    const MosL6Params p = l6_params();
    sweep(state, [&p](double g, double d, double b) { return mos_eq::moseq6(p, g, d, b); });
}
BENCHMARK(BM_MosLevel6);

void BM_MosCharges(benchmark::State& state) {
    mos_charge::QIn in;
    in.cox = 2e-14;
    in.vfbphi = 0.38;
    in.phi = 0.7;
    in.k1 = 0.5;
    sweep(state, [&in](double g, double d, double b) { return mos_charge::charges(in, g, d, b); });
}
BENCHMARK(BM_MosCharges);

}  // namespace
