// FFT view of a 1,048,576-point trace (resample, window, transform, scale),
// a prime-length view that takes the chirp path, and a .four analysis of
// nine harmonics over ten periods.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "ostrel_wave/fft.hpp"

namespace {

using namespace ostrel_wave::fft;

struct Trace {
    std::vector<double> t, y;
};

// Built on the first call and kept for the life of the process, so the FFT view and the Fourier
// benchmark share one copy and neither times the sine evaluation.
const Trace& trace() {
    static const Trace tr = [] {
        Trace r;
        const std::size_t n = 1u << 20;
        r.t.resize(n);
        r.y.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // At 10 ns a step the trace lasts about 10.5 ms, and one period of the 100 kHz tone is
            // 1000 samples.
            r.t[i] = static_cast<double>(i) * 1e-8;
            r.y[i] = std::sin(2 * std::numbers::pi * 1e5 * r.t[i]) + 0.01 * std::sin(2 * std::numbers::pi * 3e5 * r.t[i]);
        }
        return r;
    }();
    return tr;
}

void BM_FftView(benchmark::State& state) {
    const Trace& tr = trace();
    FftOptions o;
    o.window = *Window::from_id("hann");
    o.t0 = tr.t.front();
    o.t1 = tr.t.back();
    // The view length is set apart from the trace length: 1048573 is three short of the 1048576
    // stored points.
    o.n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(fft_view(tr.t, tr.y, o));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FftView)->Arg(1 << 20)->Arg(1048573)->Unit(benchmark::kMillisecond);

void BM_Fft(benchmark::State& state) {
    std::vector<std::complex<double>> x(static_cast<std::size_t>(state.range(0)));
    // The bare transform on a prepared array, with no resampling or windowing in the timed part.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = {std::sin(0.001 * static_cast<double>(i)), 0.0};
    for (auto _ : state) benchmark::DoNotOptimize(fft(x));
}
BENCHMARK(BM_Fft)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_Fourier(benchmark::State& state) {
    const Trace& tr = trace();
    // Ten periods of 1e5 Hz are 100 us, or 10,000 of the stored samples.
    for (auto _ : state) benchmark::DoNotOptimize(fourier_from(tr.t, tr.y, "V(out)", 1e5, 9, 10.0, 0.0));
}
BENCHMARK(BM_Fourier)->Unit(benchmark::kMillisecond);

}  // namespace
