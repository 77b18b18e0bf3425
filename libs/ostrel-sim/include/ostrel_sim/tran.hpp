// The transient analysis of one step point.
//
// tran resolves the maximum step, checks the device groups, loads a state
// file when asked, starts from the loaded state, from the initial conditions
// (uic) or from the operating point, then walks time from breakpoint to
// breakpoint with truncation-error step control, order selection and Newton
// retries, recording each accepted point, saving states where asked and
// stopping early when the steady-state detector says so. The engine is left
// at the last accepted point.
#pragma once

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_sim/options.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim::analysis {

ostrel::Expected<ostrel_wave::Dataset, SimError> tran(const ostrel_netlist::circuit::FlatCircuit& circuit,
                                                      engine::Engine& eng,
                                                      const ostrel_netlist::circuit::Analysis::Tran& request,
                                                      const SimOptions& options);

}  // namespace ostrel_sim::analysis
