// Small-signal analyses sharing the complex solve on the engine's pattern.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_sim/analysis.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_sim/options.hpp"
#include "ostrel_sparse/lu.hpp"

namespace ostrel_sim::analysis {

// The spacing flag of a frequency sweep appended to meta.
Meta with_spacing(Meta meta, const ostrel_netlist::circuit::Sweep& sweep);

// A complex solver on the engine's pattern, reusing the column order its real
// solver found at the operating point, plus the lists one solve needs.
struct AcSystem {
    explicit AcSystem(const engine::Engine& eng);
    // Loads the small-signal system at omega and factors it; what names the
    // analysis in a factorization failure.
    ostrel::Expected<void, SimError> factor(engine::Engine& eng, double omega, std::string_view what = "ac");
    // The same for values and rhs already loaded.
    ostrel::Expected<void, SimError> factor_loaded(const engine::Engine& eng, std::string_view what = "ac");
    // Solves in place on rhs (ground entry included, forced to 0).
    void solve(std::vector<std::complex<double>>& b);

    ostrel_sparse::LuSolver<std::complex<double>> lu;
    std::vector<std::complex<double>> values;
    std::vector<std::complex<double>> rhs;
};

#ifdef OSTREL_TEST_HOOKS
// Called, where set, by a worker of a spread sweep with the point it has
// just taken, before it factors it: a test holds the worker there to see
// the sweep solve that point again on its own thread. Set before a run.
inline void (*hold_spread_worker)(std::size_t point) = nullptr;
#endif

DatasetResult ac(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Ac& statement,
                 const SimOptions& options);

// The (plus, minus) nodes of the independent current input of that name (any case).
std::optional<std::pair<std::size_t, std::size_t>> current_input_nodes(const FlatCircuit& circuit,
                                                                      std::string_view name);

// DC small-signal gain, input and output resistance from the operating
// point's Jacobian.
DatasetResult tf(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Tf& statement);

}  // namespace ostrel_sim::analysis
