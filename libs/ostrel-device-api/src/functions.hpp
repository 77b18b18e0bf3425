// Values and local derivatives of the tape's operators and built-in
// functions, shared by the forward and reverse sweeps.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "ostrel_device_api/expr.hpp"

namespace ostrel_sim::detail {

using LocalList = std::vector<std::pair<std::uint32_t, double>>;

inline bool truth(double x) {
    return x >= 0.5;
}

inline double power_dx(double x, double y) {
    return (y != 0.0 || std::isnan(y)) ? y * std::pow(x, y - 1.0) : 0.0;
}

inline double bin_value(std::uint8_t op, double x, double y) {
    switch (op) {
        case 0: return x + y;
        case 1: return x - y;
        case 2: return x * y;
        case 3: return x / y;
        case 4: return std::pow(x, y);
        case 5: return truth(x) != truth(y) ? 1.0 : 0.0;
        case 6: return x < y ? 1.0 : 0.0;
        case 7: return x <= y ? 1.0 : 0.0;
        case 8: return x > y ? 1.0 : 0.0;
        case 9: return x >= y ? 1.0 : 0.0;
        case 10: return x == y ? 1.0 : 0.0;
        case 11: return x != y ? 1.0 : 0.0;
        case 12: return truth(x) && truth(y) ? 1.0 : 0.0;
        case 13: return truth(x) || truth(y) ? 1.0 : 0.0;
        default: return std::fmod(x, y);
    }
}

// (d/dx, d/dy) of operator op at (x, y) with value r.
inline std::pair<double, double> bin_partials(std::uint8_t op, double x, double y, double r) {
    switch (op) {
        case 0: return {1.0, 1.0};
        case 1: return {1.0, -1.0};
        case 2: return {y, x};
        case 3: return {1.0 / y, -x / (y * y)};
        case 4: return {power_dx(x, y), x > 0.0 ? r * std::log(x) : 0.0};
        case 14: return {1.0, 0.0};
        default: return {0.0, 0.0};
    }
}

// args points at the call's argument op indices, vals at the op values.
double call_value(Func f, const std::uint32_t* args, std::uint32_t n, const double* vals);
// Appends (argument op, local derivative) pairs of a call whose value is r.
void call_partials(Func f, const std::uint32_t* args, std::uint32_t n, const double* vals,
                   double r, LocalList& local);

}  // namespace ostrel_sim::detail
