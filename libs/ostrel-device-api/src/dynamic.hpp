// The time-dependent functions (ddt, idt, idtmod, delay): evaluation against
// the committed history of their slot, acceptance of a time point, and their
// small-signal factor.
#pragma once

#include <complex>
#include <cstdint>

#include "ostrel_device_api/expr.hpp"

namespace ostrel_sim::detail {

// The op's value at time t inside a step h (h <= 0: operating point); the
// derivative by the first argument goes to du. arg[k] is the value of
// argument k, n the argument count.
double dyn_eval(DynKind kind, const double* arg, std::uint32_t n, DynSlot& slot, double t,
                double h, double& du);

// Commits the latest evaluation of a started slot as accepted at time t.
void dyn_accept(DynKind kind, DynSlot& slot, double t);

// What the first argument's small-signal adjoint is multiplied by.
std::complex<double> dyn_factor(DynKind kind, const double* arg, std::uint32_t n, double omega);

}  // namespace ostrel_sim::detail
