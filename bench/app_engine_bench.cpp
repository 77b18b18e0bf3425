// Waveform message throughput: a complete 1,000,000-point, 20-variable result
// encoded for the window, one live message of the whole store, and a store
// read live while a writer thread appends to it (the window polling with its
// held counts, as during a run). Bytes are message bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ostrel_app_engine/wavebin.hpp"
#include "ostrel_wave/store.hpp"

namespace {

using namespace ostrel_wave;
namespace wavebin = ostrel_app_engine::wavebin;

constexpr std::size_t kVars = 20;
constexpr std::size_t kPoints = 1000000;

std::string bench_path(const char* name) {
    auto d = std::filesystem::temp_directory_path() / "ostrel-app-core-bench";
    std::filesystem::create_directories(d);
    return (d / name).string();
}

std::vector<Variable> variables() {
    std::vector<Variable> v{{"time", VarKind::Time}};
    for (std::size_t i = 1; i < kVars; ++i) v.push_back({"V(n" + std::to_string(i) + ")", VarKind::Voltage});
    return v;
}

const std::vector<std::vector<double>>& columns() {
    static const auto cols = [] {
        std::vector<std::vector<double>> c(kVars, std::vector<double>(kPoints));
        for (std::size_t v = 0; v < kVars; ++v)
            for (std::size_t p = 0; p < kPoints; ++p)
                c[v][p] = v == 0 ? static_cast<double>(p) * 1e-9 : static_cast<double>(v) + 1e-3 * static_cast<double>(p);
        return c;
    }();
    return cols;
}

const Dataset& dataset() {
    static const Dataset ds = [] {
        Dataset d;
        d.title = "bench";
        d.analysis = AnalysisKind::Transient;
        d.variables = variables();
        d.runs.push_back(Run{{}, Columns(Columns::Real{columns()}), {}});
        return d;
    }();
    return ds;
}

void BM_EncodeComplete(benchmark::State& state) {
    const Dataset& ds = dataset();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string msg = wavebin::encode(ds);
        bytes += msg.size();
        benchmark::DoNotOptimize(msg.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeComplete)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the machine gives for the same bytes: one fresh buffer, the columns
// copied in. The encoder is measured against this.
void BM_CopyBaseline(benchmark::State& state) {
    const auto& cols = columns();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string buf;
        buf.reserve(kVars * kPoints * 8 + 64);
        for (const auto& c : cols) buf.append(reinterpret_cast<const char*>(c.data()), 8 * c.size());
        bytes += buf.size();
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeLiveWholeStore(benchmark::State& state) {
    const std::string path = bench_path("whole.osw");
    if (!write_dataset(path, dataset())) {
        state.SkipWithError("cannot write the store");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto msg = wavebin::encode_live(path, {});
        if (!msg) {
            state.SkipWithError(msg.error().message().c_str());
            return;
        }
        bytes += msg->size();
        benchmark::DoNotOptimize(msg->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    std::filesystem::remove(path);
}
BENCHMARK(BM_EncodeLiveWholeStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// Time counted is the time spent inside encode_live; the writer appends
// blocks of 20,000 points and flushes after each, like a running simulation.
void BM_LiveWhileAppending(benchmark::State& state) {
    const std::string path = bench_path("growing.osw");
    std::size_t bytes = 0, polls = 0;
    for (auto _ : state) {
        auto w = StoreWriter::create(path, "bench", AnalysisKind::Transient, variables(), false, {});
        if (!w) {
            state.SkipWithError("cannot create the store");
            return;
        }
        std::atomic<bool> done{false};
        std::thread writer([&] {
            constexpr std::size_t block = 20000;
            (void)w->begin_run({});
            for (std::size_t from = 0; from < kPoints; from += block) {
                (void)w->write_columns(columns(), from, std::min(kPoints, from + block));
                (void)w->flush();
            }
            (void)std::move(*w).finish();
            done = true;
        });
        std::uint64_t have = 0;
        double seconds = 0;
        for (;;) {
            const bool last = done.load();
            auto t0 = std::chrono::steady_clock::now();
            auto msg = wavebin::encode_live(path, {have});
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++polls;
            if (msg) {
                bytes += msg->size();
                // New points of run 0: the header says how many.
                auto at = msg->find("\"points\":");
                if (at != std::string::npos) have += std::stoull(msg->substr(at + 9));
            }
            if (last) break;  // the poll after the writer finished saw everything
        }
        writer.join();
        state.SetIterationTime(seconds);
        if (have != kPoints) state.SkipWithError("not every point arrived");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["polls"] = static_cast<double>(polls) / static_cast<double>(state.iterations());
    std::filesystem::remove(path);
}
BENCHMARK(BM_LiveWhileAppending)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
