// Noise analysis: output noise density, per-element contributions, gain
// from the input source and input-referred noise over a frequency sweep.
#pragma once

#include "analysis/ac.hpp"

namespace ostrel_sim::analysis {

DatasetResult noise(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Noise& statement,
                    const SimOptions& options);

}  // namespace ostrel_sim::analysis
