// The engine's entry points into the linear families beyond their add
// operations: inductor couplings and initial currents, capacitor leaks,
// current probes, shunt capacitors and the initial-condition holds.
#pragma once

#include "engine/dispatch.hpp"

namespace ostrel_sim::devices {

const engine::SpecialHooks& linear_special_hooks();

}  // namespace ostrel_sim::devices
