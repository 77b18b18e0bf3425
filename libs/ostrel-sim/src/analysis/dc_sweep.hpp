// The DC sweep: the operating point solved again and again while up to three
// nested sweeps step independent sources or the circuit temperature. The
// first sweep is the axis of every run; each combination of the further
// sweeps is one run, carrying their values as step parameters. Each point
// starts Newton from the point before; the full operating-point chain runs
// only for the very first point and when the short solve fails.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_sim/analysis.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_sim/options.hpp"

namespace ostrel_sim::analysis {

// The largest number of points one sweep statement may produce in total.
inline constexpr std::size_t MAX_DC_POINTS = 100'000'000;

struct DcPlan {
    std::vector<std::vector<double>> points;  // one list per sweep, in sweep order
    std::size_t outer = 1;                    // runs: product of the further sweeps' counts
    std::size_t total = 1;                    // points of all runs, at least 1
};

// The point lists and counts; refuses a statement without sweeps, a further
// sweep without points and a plan beyond MAX_DC_POINTS.
ostrel::Expected<DcPlan, SimError> plan_dc(const FlatCircuit& circuit,
                                           const std::vector<ostrel_netlist::circuit::DcSweep>& sweeps);

// Applies one sweep value: the circuit temperature for "temp" (any case),
// else the DC value of the named source.
devices::Status set_sweep_value(engine::Engine& eng, std::string_view name, double value);

DatasetResult dc(const FlatCircuit& circuit, engine::Engine& eng,
                 const std::vector<ostrel_netlist::circuit::DcSweep>& sweeps, const SimOptions& options);

}  // namespace ostrel_sim::analysis
