// Noise analysis: output noise density, per-element contributions, gain
// from the input source and input-referred noise over a frequency sweep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/ac.hpp"

namespace ostrel_sim::analysis {

// Where an element's contributions sort among the others.
struct NoiseRank {
    std::optional<std::uint32_t> class_override;
    std::pair<std::uint32_t, std::uint32_t> model_pos{UINT32_MAX, UINT32_MAX};
    std::size_t index = 0;
};

// Display name of each element to its rank; a later element of the same
// display name replaces an earlier one.
std::unordered_map<std::string, NoiseRank> noise_order_map(const FlatCircuit& circuit);

// The class of an element known only by its name: its first letter after
// the last ':' (120 for anything unknown).
std::uint32_t noise_letter_class(std::string_view name);

DatasetResult noise(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Noise& statement,
                    const SimOptions& options);

}  // namespace ostrel_sim::analysis
