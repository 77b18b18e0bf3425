// Reading one signal of a large .raw file thinned to 2,000 points: opening
// the result set (the header only), the thinned read alone (one pass over
// the file for the axis and the signal), and both together.
// The file is generated once in /tmp; OSTREL_BENCH_RAW_MB sets its size
// (default 256 MB; the figure for 1 GB scales about linearly).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ostrel_session/results.hpp"
#include "ostrel_support/encoding.hpp"

namespace {

constexpr int SIGNALS = 10;

std::size_t target_bytes() {
    const char* mb = std::getenv("OSTREL_BENCH_RAW_MB");
    return static_cast<std::size_t>(mb ? std::atol(mb) : 256) << 20;
}

// A binary transient .raw file: time in double, ten signals in single
// precision, written point by point without building a data set.
const std::string& big_raw() {
    static const std::string path = [] {
        const std::size_t bytes = target_bytes();
        const std::size_t per_point = 8 + 4 * SIGNALS;
        const std::size_t points = bytes / per_point;
        std::string p = "/tmp/ostrel_session_bench_" + std::to_string(bytes >> 20) + "mb.raw";
        std::error_code ec;
        if (std::filesystem::exists(p, ec) && std::filesystem::file_size(p, ec) > bytes - (1 << 20)) return p;
        std::string header = "Title: bench\nDate: Thu Jan  1 00:00:00 1970\nPlotname: Transient Analysis\n"
                             "Flags: real forward\nNo. Variables: " + std::to_string(SIGNALS + 1) +
                             "\nNo. Points: " + std::to_string(points) + "\nOffset: 0\nVariables:\n\t0\ttime\ttime\n";
        for (int s = 0; s < SIGNALS; ++s)
            header += "\t" + std::to_string(s + 1) + "\tV(n" + std::to_string(s) + ")\tvoltage\n";
        header += "Binary:\n";
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        const std::string h16 = ostrel::encoding::encode_utf16le(header, false);
        out.write(h16.data(), static_cast<std::streamsize>(h16.size()));
        std::vector<char> buf;
        buf.reserve(per_point * 65536);
        for (std::size_t i = 0; i < points; ++i) {
            const double t = static_cast<double>(i) * 1e-9;
            const char* tb = reinterpret_cast<const char*>(&t);
            buf.insert(buf.end(), tb, tb + 8);
            for (int s = 0; s < SIGNALS; ++s) {
                const float v = static_cast<float>(std::sin(t * 1e6 * (s + 1)) + 1e-3 * static_cast<double>(i % 97));
                const char* vb = reinterpret_cast<const char*>(&v);
                buf.insert(buf.end(), vb, vb + 4);
            }
            if (buf.size() >= per_point * 65536) {
                out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
                buf.clear();
            }
        }
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        return p;
    }();
    return path;
}

ostrel_session::results::ReadRequest thinned() {
    ostrel_session::results::ReadRequest req;
    req.signals = {"V(n3)"};
    req.max_points = 2000;
    return req;
}

// Opens the file, then reads the thinned signal when read is set.
void open_then(benchmark::State& state, bool read) {
    const std::string& path = big_raw();
    for (auto _ : state) {
        auto r = ostrel_session::results::Results::open(path);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        if (read) {
            auto ans = r->read(thinned());
            benchmark::DoNotOptimize(ans);
        }
        benchmark::DoNotOptimize(r);
    }
    if (read)
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_Open(benchmark::State& state) { open_then(state, false); }
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_OpenAndReadThinned(benchmark::State& state) { open_then(state, true); }
BENCHMARK(BM_OpenAndReadThinned)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadThinned(benchmark::State& state) {
    static auto r = ostrel_session::results::Results::open(big_raw());
    if (!r) {
        state.SkipWithError(r.error().message().c_str());
        return;
    }
    for (auto _ : state) {
        auto ans = r->read(thinned());
        benchmark::DoNotOptimize(ans);
    }
    state.counters["points"] = static_cast<double>(r->dataset.total_points());
}
BENCHMARK(BM_ReadThinned)->Unit(benchmark::kMillisecond);

// Two hundred thousand signals named at once: each name is found in about
// the same time however many there are.
void BM_ManyNames(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    ostrel_wave::Dataset ds;
    ds.title = "bench";
    ds.analysis = ostrel_wave::AnalysisKind::Transient;
    ds.variables.push_back({"time", ostrel_wave::VarKind::Time});
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
        ds.variables.push_back({"V(n" + std::to_string(i) + ")", ostrel_wave::VarKind::Voltage});
        names.push_back("V(n" + std::to_string(i) + ")");
    }
    ds.runs.emplace_back();
    ds.runs[0].columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{
        std::vector<std::vector<double>>(n + 1, std::vector<double>{0.0, 1.0})});
    ostrel_session::results::Results r;
    r.dataset = std::move(ds);
    for (auto _ : state) {
        auto found = r.vars(names);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ManyNames)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
