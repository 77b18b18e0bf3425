// Cost of one MOS channel evaluation per level and of one charge evaluation,
// with the bias walking through cutoff, linear and saturated operation.
#include <benchmark/benchmark.h>

#include <cmath>

#include "devices/mos_charge.hpp"
#include "devices/mos_eq.hpp"

namespace {

using namespace ostrel_sim::devices::mos;

constexpr double kVt = 0.025865;
constexpr double kCox = 3.45314379969e-4;

MosL2Params level2() {
    MosL2Params p;
    p.tphi = 0.7;
    p.gamma = 0.5;
    p.vbp = 0.8 - p.gamma * std::sqrt(p.tphi);
    p.nsub = 1e16;
    p.xd = std::sqrt(2.0 * kEpsSi / (kCharge * 1e22));
    p.xj = 0.3e-6;
    p.nfs = 1e11;
    p.leff = 2e-6;
    p.weff = 20e-6;
    p.cox = kCox;
    p.ucrit = 1e4;
    p.uexp = 0.15;
    p.uo = 600.0;
    p.vmax = 5e4;
    p.neff = 1.0;
    p.beta = p.uo * p.cox * 1e-4 * p.weff / p.leff;
    p.tpb = 0.8;
    p.delta = 0.5;
    return p;
}

MosL3Params level3() {
    MosL3Params p;
    p.tphi = 0.7;
    p.gamma = 0.5;
    p.vbp = 0.8 - p.gamma * std::sqrt(p.tphi);
    p.xj = 0.3e-6;
    p.xd = std::sqrt(2.0 * kEpsSi / (kCharge * 1e22));
    p.xd2 = p.xd * p.xd;
    p.ld = 0.1e-6;
    p.delta_w = 1e-7;
    p.weff = 20e-6;
    p.leff = 2e-6;
    p.eta = 0.5;
    p.cox = kCox;
    p.nfs = 1e11;
    p.theta = 0.05;
    p.uo = 600.0;
    p.vmax = 1.5e5;
    p.kappa = 0.2;
    p.beta = p.uo * p.cox * 1e-4 * p.weff / p.leff;
    return p;
}

MosL6Params level6() {
    MosL6Params p;
    p.tphi = 0.7;
    p.gamma = 0.4;
    p.vbp = 0.8 - p.gamma * std::sqrt(p.tphi);
    p.gamma1 = 0.05;
    p.kv = 1.5;
    p.nv = 0.8;
    p.kc6 = 5e-4;
    p.nc = 1.3;
    p.lambda0 = 0.02;
    p.lambda1 = 0.01;
    return p;
}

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
    const MosL2Params p = level2();
    sweep(state, [&p](double g, double d, double b) { return mos_eq::moseq2(p, g, d, b, kVt); });
}
BENCHMARK(BM_MosLevel2);

void BM_MosLevel3(benchmark::State& state) {
    const MosL3Params p = level3();
    sweep(state, [&p](double g, double d, double b) { return mos_eq::moseq3(p, g, d, b, kVt); });
}
BENCHMARK(BM_MosLevel3);

void BM_MosLevel6(benchmark::State& state) {
    const MosL6Params p = level6();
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
