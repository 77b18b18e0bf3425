// The instance parameters a Laplace element reads from its line; it has no
// model card. Neither has a default: an absent one is chosen from the
// transfer function when the transient starts.
#pragma once

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::laplace {

inline constexpr ParamSpec LAPLACE_PARAMS[] = {
    {"window", "", kUnset, "s",
     "length of the sampled impulse response of a non-rational transfer function", 0.0, kNoLimit},
    {"nfft", "", kUnset, "", "time resolution of that response as points per window (16 or more)",
     16.0, kNoLimit},
};

}  // namespace ostrel_sim::devices::laplace
