// Waveform file throughput: a 1 GB binary .raw (1,000 variables x 250,000
// points, single precision) written, read whole and read one column at a
// time, against a plain copy of the same file; and a .osw store of
// 1M points x 10 variables streamed in and read back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "ostrel_wave/lazy.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"

namespace {

using namespace ostrel_wave;

constexpr std::size_t kVars = 1000;
constexpr std::size_t kPoints = 250000;

std::string bench_dir() {
    static const std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() / "ostrel-wave-bench";
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

// Built on first use and kept until the process ends. The columns hold 1,000 x 250,000 doubles,
// about 2 GB of memory, twice the size of the single-precision file. Benchmarks fetch it before
// their loop so that building it is not timed.
const Dataset& big_dataset() {
    static const Dataset ds = [] {
        Dataset d;
        d.title = "bench";
        d.analysis = AnalysisKind::Transient;
        d.variables.push_back({"time", VarKind::Time});
        for (std::size_t v = 1; v < kVars; ++v) d.variables.push_back({"V(n" + std::to_string(v) + ")", VarKind::Voltage});
        std::vector<std::vector<double>> cols(kVars, std::vector<double>(kPoints));
        // Column 0 is time in steps of 1 ns; the others are ramps offset by their index, so column
        // 3 at point 500 holds 3.5.
        for (std::size_t v = 0; v < kVars; ++v)
            for (std::size_t p = 0; p < kPoints; ++p)
                cols[v][p] = v == 0 ? static_cast<double>(p) * 1e-9 : static_cast<double>(v) + 1e-3 * static_cast<double>(p);
        Run run;
        // Moved, since a copy would briefly need a second 2 GB.
        run.columns = Columns(Columns::Real{std::move(cols)});
        d.runs.push_back(std::move(run));
        return d;
    }();
    return ds;
}

// Writes the file on the first call in each process and returns the same path afterwards. A failed
// write aborts the process, because the copy, read and lazy benchmarks all depend on this file.
const std::string& big_file() {
    static const std::string path = [] {
        std::string p = bench_dir() + "/big.raw";
        RawWriteOptions o;
        o.date = "bench";
        if (!write_raw_file(p, big_dataset(), o)) std::abort();
        return p;
    }();
    return path;
}

std::int64_t file_bytes() { return static_cast<std::int64_t>(std::filesystem::file_size(big_file())); }

void BM_RawWrite(benchmark::State& state) {
    const Dataset& ds = big_dataset();
    RawWriteOptions o;
    o.date = "bench";
    const std::string path = bench_dir() + "/write.raw";
    for (auto _ : state)
        if (!write_raw_file(path, ds, o)) state.SkipWithError("write failed");
    // The size is read after the loop, when the file has its final length.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_FileCopy(benchmark::State& state) {
    const std::string& src = big_file();
    const std::string dst = bench_dir() + "/copy.raw";
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        std::ifstream in(src, std::ios::binary);
        std::ofstream out(dst, std::ios::binary | std::ios::trunc);
        // The last block usually comes up short, which makes read() fail although bytes arrived;
        // the gcount() test still writes that tail. For 2.5 MiB the loop writes two full blocks
        // and one half block, then the next read yields 0 and ends it.
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
            out.write(buf.data(), in.gcount());
    }
    state.SetBytesProcessed(state.iterations() * file_bytes());
}

void BM_RawReadWhole(benchmark::State& state) {
    const std::string& path = big_file();
    for (auto _ : state) {
        auto f = read_raw_file(path);
        if (!f) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(state.iterations() * file_bytes());
}

void BM_LazyOpen(benchmark::State& state) {
    const std::string& path = big_file();
    for (auto _ : state) {
        auto l = LazyRaw::open(path);
        if (!l) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(l);
    }
}

// The file is opened once outside the loop, so only column reads are timed.
void BM_LazyColumn(benchmark::State& state) {
    auto l = LazyRaw::open(big_file());
    if (!l) {
        state.SkipWithError("open failed");
        return;
    }
    std::size_t v = 1;
    for (auto _ : state) {
        auto c = l->column(v);
        benchmark::DoNotOptimize(c.data());
        // Steps through columns 1 to 999 and wraps without touching the time column: 1 gives 2,
        // and 999 % 999 + 1 gives 1 again.
        v = v % (kVars - 1) + 1;
    }
    // A column counts as 4 bytes per point, its single-precision size on file: 1 MB per pass.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPoints * 4));
}

constexpr std::size_t kStoreVars = 10;
constexpr std::size_t kStorePoints = 1000000;

// Leaves its file behind, and BM_StoreReadBack opens that same path. Creating and finishing the
// store are timed along with the pushes.
void BM_StorePush(benchmark::State& state) {
    const std::string path = bench_dir() + "/live.osw";
    std::vector<Variable> vars;
    for (std::size_t v = 0; v < kStoreVars; ++v) {
        Variable var{"v", VarKind::Voltage};
        var.name += std::to_string(v);
        vars.push_back(std::move(var));
    }
    std::vector<double> point(kStoreVars);
    for (auto _ : state) {
        auto w = StoreWriter::create(path, "", AnalysisKind::Transient, vars, false, {});
        if (!w) state.SkipWithError("create failed");
        for (std::size_t p = 0; p < kStorePoints; ++p) {
            for (std::size_t v = 0; v < kStoreVars; ++v) point[v] = static_cast<double>(p + v);
            if (!w->push(point)) state.SkipWithError("push failed");
        }
        // finish() consumes the writer, so each pass creates a new one.
        if (!std::move(*w).finish()) state.SkipWithError("finish failed");
    }
    // Counts the doubles pushed, 1,000,000 x 10 x 8 = 80 MB per pass, not the size of the store on
    // disk.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kStorePoints * kStoreVars * 8));
}

void BM_StoreReadBack(benchmark::State& state) {
    const std::string path = bench_dir() + "/live.osw";
    for (auto _ : state) {
        auto r = StoreReader::open(path);
        if (!r) {
            state.SkipWithError("open failed");
            break;
        }
        auto ds = r->to_dataset();
        benchmark::DoNotOptimize(ds);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kStorePoints * kStoreVars * 8));
}

// Benchmarks run in the order they are registered, so BM_StorePush has to stay ahead of
// BM_StoreReadBack.
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FileCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawReadWhole)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LazyOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LazyColumn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StorePush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreReadBack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
