// Values and local derivatives of the tape's operators and built-in
// functions, shared by the forward and reverse sweeps.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ostrel_sim/expr.hpp"

namespace ostrel_sim::detail {

using LocalList = std::vector<std::pair<std::uint32_t, double>>;

inline bool truth(double x) {
    return x >= 0.5;
}

double bin_value(std::uint8_t op, double x, double y);
// (d/dx, d/dy) of operator op at (x, y) with value r.
std::pair<double, double> bin_partials(std::uint8_t op, double x, double y, double r);

// args points at the call's argument op indices, vals at the op values.
double call_value(Func f, const std::uint32_t* args, std::uint32_t n, const double* vals);
// Appends (argument op, local derivative) pairs of a call whose value is r.
void call_partials(Func f, const std::uint32_t* args, std::uint32_t n, const double* vals,
                   double r, LocalList& local);

}  // namespace ostrel_sim::detail
