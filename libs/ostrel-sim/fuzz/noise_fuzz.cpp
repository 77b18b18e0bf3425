// Netlist text through elaboration into noise analyses of whole circuits:
// the first .noise statement of each circuit runs, whatever comes first.
// Nothing may crash or hang, and every density must be a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "fuzz_circuits.hpp"
#include "ostrel_sim/analysis.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ostrel_netlist::circuit::Analysis;
    for (auto& c : fuzz_input::circuits(data, size, 2, 60)) {
        for (auto& e : c.elements) e.texts.clear();  // no wave files from the fuzzing machine's disk
        for (const auto& a : c.analyses) {
            const auto* n = std::get_if<Analysis::Noise>(&a.v);
            if (!n || n->sweep.count() > 64) continue;
            auto ds = ostrel_sim::analysis::run(c, a, {});
            if (!ds) {
                (void)ds.error().message();
                break;
            }
            const auto* cols = ds->runs.at(0).columns.real_cols();
            if (!cols) std::abort();
            for (std::size_t k = 2; k < cols->size(); ++k)
                for (const double v : (*cols)[k])
                    if (std::isnan(v)) std::abort();
            break;
        }
    }
    return 0;
}
