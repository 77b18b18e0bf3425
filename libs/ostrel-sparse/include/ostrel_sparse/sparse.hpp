// The sparse linear solver under every analysis.
//
// 1. Reservation. While the engine is built, every device group asks a
//    PatternBuilder for the (row, col) entries it will ever stamp and keeps
//    the returned slot handles. The engine reserves every diagonal first.
// 2. Freezing. PatternBuilder::build turns the reservations into one
//    immutable compressed-column Pattern, shared by std::shared_ptr between
//    the engine and all of its solvers. The matrix values live outside it, in
//    a slot-indexed array the engine owns: devices write vals[handle].
// 3. Ordering. The engine's real LuSolver computes min_degree_order once, in
//    its constructor. The AC, noise and transfer-function analyses build
//    their solvers with LuSolver::with_order on the same pattern and the real
//    solver's order(), so no analysis orders twice.
// 4. Factoring. factor_auto is called once per Newton iteration (real) or
//    per frequency (complex). The first call, and any call after an error,
//    runs a full left-looking factorization with threshold partial pivoting;
//    later calls keep the pivot sequence and recompute only the steps whose
//    input values, or the L columns they use, changed, or do nothing when no
//    value changed. The transfer-function analysis calls factor directly.
// 5. Solving. solve (and solve_transpose for the noise analysis) work in
//    place on the right-hand side with the current factors. Pattern::matvec
//    gives the residual for iterative refinement.
//
// After construction the solver allocates only when its L and U lists grow
// beyond their previous size, so factor_auto and solve are allocation-free
// in steady state. A solver is used by one thread at a time; a Pattern may be
// read from any number.
#pragma once

#include "ostrel_sparse/lu.hpp"
#include "ostrel_sparse/pattern.hpp"
