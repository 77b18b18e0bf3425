// The smoothing functions of the HiSIM-HV equations: soft lower and upper
// limits that stay differentiable.
#pragma once

#include <cmath>

namespace ostrel_sim::devices::hisimhv {

// Smooth max(x, xmin) with the transition width `delta`.
template <class T>
T fn_sl(const T& x, double xmin, double delta) {
    using std::sqrt;
    const T u = x - xmin - delta;
    return xmin + 0.5 * (u + sqrt(u * u + std::fabs(4.0 * xmin * delta)));
}

// Smooth min(x, xmax) with the transition width `delta`.
template <class T>
T fn_su(const T& x, double xmax, double delta) {
    using std::sqrt;
    const T u = xmax - x - delta;
    return xmax - 0.5 * (u + sqrt(u * u + std::fabs(4.0 * xmax * delta)));
}

}  // namespace ostrel_sim::devices::hisimhv
