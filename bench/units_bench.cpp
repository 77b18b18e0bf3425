/*
 * Times number scanning and number formatting from ostrel_units, without files or shared state
 * that changes. Each scan pass walks the whole sample list, while each format pass handles one
 * value.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ostrel_units/units.hpp"

namespace {

// Typical netlist numbers: plain, scaled, exponent, the "4k7" form and a unit tail.
const std::vector<std::string> kNumbers = {"100",  "4.7k",   "1e-9", "4k7",
                                           "10uF", "2.2Meg", "0.5",  "33n"};

void BM_ScanNumber(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& s : kNumbers)
            benchmark::DoNotOptimize(ostrel_units::scan_number(s, false));
    }
    // Counts strings, not passes: 1,000 passes over 8 strings report 8,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kNumbers.size()));
}
BENCHMARK(BM_ScanNumber);

void BM_FormatG(benchmark::State& state) {
    double v = 1234.5678;
    for (auto _ : state) benchmark::DoNotOptimize(ostrel_units::format_g(6, v));
}
BENCHMARK(BM_FormatG);

}  // namespace
