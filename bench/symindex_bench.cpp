// The symbol browser's index over 20,000 generated symbols in 200 folders:
// built cold (fresh library, empty cache; files in the page cache), served
// from the cache, and the whole "symbol_index" command answered from the
// cache (JSON included).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/symindex.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel_app_engine;

constexpr int kFolders = 200;
constexpr int kPerFolder = 100;

// The tree is generated once and then reused, even by later processes, as long as its marker file
// exists. After a change to the counts or the symbol text, the old folder has to be deleted by
// hand, or the benchmarks go on measuring the old tree.
const fs::path& tree() {
    static const fs::path root = [] {
        fs::path r = fs::temp_directory_path() / "ostrel-symindex-bench";
        if (fs::exists(r / "done")) return r;
        fs::remove_all(r);
        for (int f = 0; f < kFolders; ++f) {
            fs::path folder = r / ("Folder" + std::to_string(f));
            fs::create_directories(folder);
            for (int s = 0; s < kPerFolder; ++s) {
                std::ofstream(folder / ("sym" + std::to_string(s) + ".asy"))
                    << "Version 4\nSymbolType CELL\nLINE Normal 0 0 32 32\nRECTANGLE Normal 0 0 64 64\n"
                       "WINDOW 0 36 40 Left 2\nWINDOW 3 36 76 Left 2\nSYMATTR Value V"
                    << s << "\nSYMATTR Prefix X\nSYMATTR Description generated symbol " << f << "/" << s
                    << "\nPIN 0 0 NONE 0\nPINATTR PinName a\nPINATTR SpiceOrder 1\n"
                       "PIN 64 64 NONE 0\nPINATTR PinName b\nPINATTR SpiceOrder 2\n";
            }
        }
        // Written last on purpose: a run broken off halfway leaves no marker, so the next call
        // wipes the partial tree and starts again.
        std::ofstream(r / "done") << "";
        return r;
    }();
    return root;
}

std::vector<BrowseRoot> roots() { return {{tree(), "bench", true}}; }

void BM_IndexCold(benchmark::State& state) {
    auto r = roots();
    std::size_t n = 0;
    for (auto _ : state) {
        // Clearing the index and constructing the library both happen inside the timed loop, so
        // their cost is part of the cold figure.
        symindex::invalidate();
        ostrel_schematic::library::SymbolLibrary lib;
        n = symindex::index(lib, r)->entries.size();
    }
    state.counters["symbols"] = static_cast<double>(n);
}
BENCHMARK(BM_IndexCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_IndexCached(benchmark::State& state) {
    auto r = roots();
    ostrel_schematic::library::SymbolLibrary lib;
    // This untimed call fills the cache. The loop must keep passing the same library and roots, or
    // it would time a rebuild.
    symindex::index(lib, r);
    for (auto _ : state) benchmark::DoNotOptimize(symindex::index(lib, r));
}
BENCHMARK(BM_IndexCached)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CommandCached(benchmark::State& state) {
    // The arguments are built once, and the first call's result is dropped because it only warms
    // the cache.
    Json args = {{"searchPaths", {tree().string()}}};
    (void)call("symbol_index", args);
    for (auto _ : state) benchmark::DoNotOptimize(call("symbol_index", args));
}
BENCHMARK(BM_CommandCached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
