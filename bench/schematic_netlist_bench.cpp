// Connectivity and netlisting of large synthetic sheets, and symbol
// resolution through a warm library.
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_schematic/netlist/connectivity.hpp"
#include "ostrel_schematic/netlist/netlist.hpp"

using namespace ostrel_schematic;

namespace {

// A ladder of n resistors (our res symbol, pins at (16,16) and (16,96))
// in series through straight wires, with a label every tenth rung.
Schematic ladder(int n) {
    std::string t = "Version 4\nSHEET 1 880 680\n";
    for (int i = 0; i < n; ++i) {
        // Rungs are 96 units apart, so x + 112 is the next rung's x + 16, the column of its pins.
        // For rung 0 the wires run from (16,96) through (16,200) and (112,200) to (112,16), the
        // upper pin of the second resistor.
        const int x = i * 96;
        t += "WIRE " + std::to_string(x + 16) + " 96 " + std::to_string(x + 16) + " 200\n";
        t += "WIRE " + std::to_string(x + 16) + " 200 " + std::to_string(x + 112) + " 200\n";
        t += "WIRE " + std::to_string(x + 112) + " 200 " + std::to_string(x + 112) + " 16\n";
        t += "SYMBOL res " + std::to_string(x) + " 0 R0\nSYMATTR InstName R" +
             std::to_string(i + 1) + "\nSYMATTR Value 1k\n";
        if (i % 10 == 0)
            t += "FLAG " + std::to_string(x + 16) + " 200 L" + std::to_string(i) + "\n";
    }
    // The flag named 0 grounds the upper pin of the first resistor.
    t += "FLAG 16 16 0\nTEXT 0 0 Left 2 !.op\n";
    return Schematic::parse_str(t);
}

// One library, made on first use and shared by the benchmarks below, so symbols it has loaded can
// serve later calls.
library::SymbolLibrary& lib() {
    static library::SymbolLibrary l(library::LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, false});
    return l;
}

void BM_Connectivity(benchmark::State& state) {
    const Schematic sch = ladder(static_cast<int>(state.range(0)));
    // Resolved once outside the loop. The lookup ignores its arguments because the ladder places
    // no symbol but res, and it hands out a pointer into res, which must outlive the loop.
    const auto res = lib().resolve("res", std::nullopt);
    auto lookup = [&](std::size_t, const SymbolInstance&) -> const Symbol* {
        return res->symbol.get();
    };
    for (auto _ : state) benchmark::DoNotOptimize(connectivity::Connectivity::build(sch, lookup));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Connectivity)->Arg(100)->Arg(2000);

void BM_Netlist(benchmark::State& state) {
    const Schematic sch = ladder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            netlist::netlist(sch, std::nullopt, lib(), netlist::NetlistOptions{}));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Netlist)->Arg(100)->Arg(2000);

void BM_Resolve(benchmark::State& state) {
    // The first resolve runs untimed to warm the library, so the loop measures repeated lookups.
    lib().resolve("Digital\\\\and", std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(lib().resolve("Digital\\\\and", std::nullopt));
}
BENCHMARK(BM_Resolve);

}  // namespace
