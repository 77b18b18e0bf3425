// Reading and writing a 50,000-line schematic.
#include <benchmark/benchmark.h>

#include <string>

#include "ostrel_schematic/asc.hpp"

using namespace ostrel_schematic;

namespace {

// About 50,000 lines in the shapes real files have: wires, flags, placed
// symbols with windows and attributes, texts; CRLF line ends.
const std::string& big_schematic() {
    static const std::string text = [] {
        std::string s = "Version 4\r\nSHEET 1 8800 6800\r\n";
        int lines = 2, i = 0;
        while (lines < 50000) {
            const std::string n = std::to_string(i++);
            s += "WIRE " + n + " 16 " + n + " 96\r\nWIRE 0 " + n + " 128 " + n + "\r\n";
            s += "FLAG " + n + " 32 net" + n + "\r\n";
            s += "SYMBOL res " + n + " 64 R90\r\nWINDOW 0 0 56 VBottom 2\r\nWINDOW 3 32 56 VTop 2\r\n";
            s += "SYMATTR InstName R" + n + "\r\nSYMATTR Value 10k\r\n";
            s += "TEXT " + n + " 200 Left 2 !.param r" + n + "=1k\r\n\r\n";
            lines += 10;
        }
        return s;
    }();
    return text;
}

void BM_ParseAsc(benchmark::State& state) {
    const std::string& bytes = big_schematic();
    for (auto _ : state) benchmark::DoNotOptimize(Schematic::parse(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_WriteTextAsc(benchmark::State& state) {
    Schematic s = Schematic::parse(big_schematic());
    for (auto _ : state) benchmark::DoNotOptimize(s.to_text());
}

// Unchanged document: re-reads the kept bytes and hands them back.
void BM_ToBytesUnchangedAsc(benchmark::State& state) {
    Schematic s = Schematic::parse(big_schematic());
    for (auto _ : state) benchmark::DoNotOptimize(s.to_bytes());
}

// One attribute changed: re-read, compare, render and encode.
void BM_ToBytesEditedAsc(benchmark::State& state) {
    Schematic s = Schematic::parse(big_schematic());
    (void)std::get<SymbolInstance>(s.items[3]).set_attr("Value", "22k");
    for (auto _ : state) benchmark::DoNotOptimize(s.to_bytes());
}

}  // namespace

BENCHMARK(BM_ParseAsc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTextAsc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToBytesUnchangedAsc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToBytesEditedAsc)->Unit(benchmark::kMillisecond);
