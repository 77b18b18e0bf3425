// The instance parameters a Laplace element reads from its line; it has no
// model card. Neither has a default: an absent one is chosen from the
// transfer function when the transient starts.
#pragma once

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::laplace {

// The line's values as the element reads them, bound from the rows below.
struct LaplaceLine {
    double window, nfft;
};

inline constexpr BoundParam<LaplaceLine> LAPLACE_ROWS[] = {
    {{"window", "", kUnset, "s",
      "length of the sampled impulse response of a non-rational transfer function", 0.0, kNoLimit},
     &LaplaceLine::window},
    {{"nfft", "", kUnset, "", "time resolution of that response as points per window (16 or more)",
      16.0, kNoLimit},
     &LaplaceLine::nfft},
};
inline constexpr auto LAPLACE_PARAMS = param_specs(LAPLACE_ROWS);

}  // namespace ostrel_sim::devices::laplace
