// Parsing speed of the netlist front end on a generated 200,000-line netlist
// that mixes the usual element kinds, parameters in braces, models,
// subcircuit blocks, continuation lines and comments.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "ostrel_netlist/parser.hpp"
#include "ostrel_netlist/source.hpp"

// Heap in use, to report the peak memory of one parse.
static std::atomic<std::size_t> g_live{0}, g_peak{0};

// Replaces the global operator new, so allocations made through it anywhere in the program are
// counted. The usable block size is added rather than n, because operator delete can ask malloc
// for that same figure and the two stay in balance.
void* operator new(std::size_t n) {
    // malloc(0) may return null, which would look like a failure, so a zero size asks for one
    // byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    std::size_t live = g_live += malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    // Raises the peak without a lock. A failed exchange reloads peak, so the loop ends once this
    // value is stored or another thread has stored one at least as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    // The size has to be read before free, while the block is still valid.
    g_live -= malloc_usable_size(p);
    std::free(p);
}
// The size passed in is ignored so that both forms subtract what operator new added.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

std::string generate(std::size_t lines) {
    std::string t = "generated benchmark netlist\n";
    // Counts lines in the text; it starts at 1 for the title line already there.
    std::size_t n = 1;
    auto add = [&](const std::string& l) {
        t += l;
        t += '\n';
        ++n;
    };
    add(".param rload=1k cval={2*1u} gain=10");
    add(".model DX D(Is=1e-14 N=1.5 Rs=0.1)");
    add(".model QN NPN(BF=200 IS=1e-15 VAF=100)");
    add(".subckt amp in out vdd params: g=10");
    add("E1 out 0 value={V(in)*g}");
    add(".ends amp");
    // i numbers the elements while n counts lines, and they drift apart because case 7 writes two
    // lines: ten steps give eleven lines. The three closing lines come on top, so 200,000 asked
    // for gives 200,003.
    for (std::size_t i = 0; n < lines; ++i) {
        std::string k = std::to_string(i);
        switch (i % 10) {
            case 0:
                add("R" + k + " n" + k + " n" + std::to_string(i + 1) + " {rload*1.5} tc=1m,2u");
                break;
            case 1:
                add("C" + k + " n" + k + " 0 {cval} Rser=10m ; bypass");
                break;
            case 2:
                add("L" + k + " n" + k + " n" + std::to_string(i + 1) + " 10u Rser=0.1");
                break;
            case 3:
                add("V" + k + " n" + k + " 0 PULSE(0 5 1u 10n 10n 5u 10u) AC 1");
                break;
            case 4:
                add("D" + k + " n" + k + " n" + std::to_string(i + 1) + " DX");
                break;
            case 5:
                add("Q" + k + " c" + k + " b" + k + " e" + k + " QN area=2");
                break;
            case 6:
                add("X" + k + " in" + k + " out" + k + " vdd amp g={gain*2}");
                break;
            case 7:
                // The plus ending this line is the operator; the one opening the next line marks
                // the continuation.
                add("B" + k + " n" + k + " 0 I=V(n" + k + ")*1m+");
                add("+ 2*V(n" + std::to_string(i + 1) + ")");
                break;
            case 8:
                add("* comment line " + k);
                break;
            case 9:
                add("M" + k + " d" + k + " g" + k + " s" + k + " s" + k + " NMOS l=1u w=10u m=2");
                break;
        }
    }
    add(".tran 0 1m 0 1u");
    add(".step param rload list 1k 2k 5k");
    add(".end");
    return t;
}

void BM_ParseGenerated200k(benchmark::State& state) {
    const std::string text = generate(200'000);
    std::size_t stmts = 0, peak = 0;
    for (auto _ : state) {
        std::size_t base = g_live.load();
        // The peak restarts from the heap already in use, which includes the input text, so the
        // difference below is what one parse adds.
        g_peak = base;
        auto n = ostrel_netlist::parser::parse_str(text, "generated.cir");
        peak = g_peak.load() - base;
        stmts = n.stmts.size();
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["statements"] = static_cast<double>(stmts);
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_ParseGenerated200k)->Unit(benchmark::kMillisecond);

void BM_Decode200k(benchmark::State& state) {
    const std::string text = generate(200'000);
    for (auto _ : state) benchmark::DoNotOptimize(ostrel_netlist::source::decode(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Decode200k)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs the benchmarks registered throughout the program, so no other linked
// file may define one.
BENCHMARK_MAIN();
