// Left-looking sparse LU over a shared Pattern, for real and complex values.
// See sparse.hpp for the lifecycle.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_sparse/pattern.hpp"

namespace ostrel_sparse {

class LuError {
public:
    enum class Kind { Singular, PivotTooSmall, NoFactorization, NonFinite };

    LuError() = default;

    static LuError singular(std::size_t column) { return {Kind::Singular, column}; }
    static LuError pivot_too_small(std::size_t column) { return {Kind::PivotTooSmall, column}; }
    static LuError no_factorization() { return {Kind::NoFactorization, 0}; }
    static LuError non_finite(std::size_t column) { return {Kind::NonFinite, column}; }

    Kind kind() const { return kind_; }
    // Matrix column index (unknown index minus one); 0 for NoFactorization.
    std::size_t column() const { return column_; }
    std::string message() const;

    bool operator==(const LuError&) const = default;

private:
    LuError(Kind kind, std::size_t column) : kind_(kind), column_(column) {}
    Kind kind_ = Kind::Singular;
    std::size_t column_ = 0;
};

// Fixed for the life of a solver. The engine passes its pivrel and pivtol
// options; AC, noise and transfer-function solvers take the same values.
struct PivotTolerances {
    // A diagonal candidate is kept while it is at least rel × the largest
    // candidate of its column; 1/rel also bounds the multipliers accepted by
    // a refactorization.
    double rel = 1e-3;
    // Pivots of this magnitude or less count as zero.
    double abs = 1e-13;
};

struct LuStats {
    std::uint64_t factor_count = 0;        // full factorizations started
    std::uint64_t refactor_count = 0;      // factor_auto calls that found valid factors
    std::uint64_t skipped_count = 0;       // of those, calls with no changed value
    std::uint64_t refactored_columns = 0;  // columns recomputed by those calls
    // Columns at or after the first changed one that kept their values: no
    // input of theirs and no L column they use changed.
    std::uint64_t kept_columns = 0;
};

template <class T>
class LuSolver {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::complex<double>>);

public:
    using Status = ostrel::Expected<void, LuError>;

    // Orders the columns by minimum degree. Real solvers only: the complex
    // solvers reuse the order of the real one through with_order.
    explicit LuSolver(std::shared_ptr<const Pattern> pattern, PivotTolerances tol = {})
        requires std::is_same_v<T, double>;

    static LuSolver with_order(std::shared_ptr<const Pattern> pattern, std::vector<Index> order,
                               PivotTolerances tol = {});

    // Full factorization with a fresh pivot search. vals is slot-indexed and
    // holds at least nnz values.
    Status factor(std::span<const T> vals)
        requires std::is_same_v<T, double>
    {
        return factor_full(vals);
    }

    // Reuses the pivot sequence and recomputes only the steps whose input
    // changed or that use an L column that changed; falls back to a full
    // factorization when there is no valid one or a reused pivot has become
    // unusable.
    Status factor_auto(std::span<const T> vals);

    // Overwrites b (at least n elements) with the solution of A·x = b.
    void solve(std::span<T> b);

    // Overwrites b with the solution of Aᵀ·x = b (plain transpose).
    void solve_transpose(std::span<T> b)
        requires(!std::is_same_v<T, double>);

    std::size_t dim() const { return n_; }
    // n + stored L entries + stored off-diagonal U entries.
    std::size_t lu_nnz() const { return n_ + l_row_.size() + u_row_.size(); }
    const std::vector<Index>& order() const { return order_; }
    // Matrix row chosen as pivot at each step (meaningful while valid()).
    const std::vector<Index>& pivot_row() const { return pivot_row_; }
    const LuStats& stats() const { return stats_; }
    bool valid() const { return valid_; }
    const PivotTolerances& tolerances() const { return tol_; }

private:
    LuSolver(std::shared_ptr<const Pattern> pattern, std::vector<Index> order,
             PivotTolerances tol, int);

    Status factor_full(std::span<const T> vals);
    // One pivot search; with partner, a column whose diagonal row is taken
    // prefers the row of the column that took it.
    Status factor_pass(std::span<const T> vals, bool partner);
    // Recomputes the values of steps k0.. with the kept pivot sequence: with
    // track, only those whose result can differ from the kept one; without,
    // all of them. PivotTooSmall tells factor_auto to factor afresh.
    Status refactor_from(std::span<const T> vals, std::size_t k0, bool track);
    template <bool Track, bool Finite>
    Status refactor_steps(std::span<const T> vals, std::size_t k0);
    template <bool Finite>
    Status refactor_in_place(std::span<const T> vals, std::size_t k0);
    // Builds the operation list of refactor_in_place; false when it would
    // be too long to pay.
    bool plan_in_place();
    // The plain refactorization of real values that leaves out what stays
    // zero (see plan_pruned in lu.cpp); false when it would not pay.
    // Real values only: the complex solvers never plan one.
    Status refactor_pruned(std::span<const T> vals, std::size_t k0);
    bool plan_pruned(std::span<const T> vals);
    // In place, the updates of a dense trailing block lose the consecutive
    // rows that let the loop over work update without indexing; that saving
    // outweighs the gathering saved for real values, not for complex ones.
    static constexpr bool kInPlace = !std::is_same_v<T, double>;
    void assemble_values();
    void check_values(std::span<const T> vals) const;
    void sort_l_columns();

    std::shared_ptr<const Pattern> pattern_;
    std::size_t n_ = 0;
    PivotTolerances tol_;
    std::vector<Index> order_;
    std::vector<Index> pivot_row_;  // per step
    std::vector<Index> row_step_;   // per matrix row

    // L by step, unit diagonal implied; once a factorization ends, rows are
    // steps, ascending within each column (a pruned plan puts a column's
    // live entries first, each part ascending).
    std::vector<std::size_t> l_ptr_;
    std::vector<Index> l_row_;
    // U by step, off-diagonal entries in elimination (topological) order.
    std::vector<std::size_t> u_ptr_;
    std::vector<Index> u_row_;
    // Per U entry, the L column it applies: its step, first entry and
    // length, marked when the column's rows are consecutive (see
    // column_sub in scalar.hpp), so that the refactorization reads them in
    // its own order instead of looking the column up.
    struct UseOfL {
        Index step;
        Index begin;
        Index count;
    };
    std::vector<UseOfL> u_use_;
    // The factor values in one array, so that an update names its target by
    // one index: the L values (by l_ptr_), then the U values from u_off_ (by
    // u_ptr_), then from d_off_ the pivots in divisor form: the pivot itself
    // for real values, its reciprocal for complex ones (see divide() in
    // scalar.hpp).
    std::vector<T> val_;
    std::size_t u_off_ = 0;
    std::size_t d_off_ = 0;
    // The pivot search collects L in val_ itself, U and the pivots here.
    std::vector<T> u_val_;
    std::vector<T> u_diag_;
    // The rows of L and U as matrix rows (the pivot rows of their steps),
    // and the steps whose pivot row differs from their column, for the
    // solves, which work in b itself.
    std::vector<Index> l_row_b_;
    std::vector<Index> u_row_b_;
    std::vector<Index> moved_;
    // Most L (U) columns hold one entry: the solves test for that first.
    bool single_l_ = false;
    bool single_u_ = false;
    // A real solve's pass may go row by row (see solve in lu.cpp): per
    // step, the entries of its row of L, by ascending step, or of U, by
    // descending step, as their positions in val_ and the rows of b their
    // steps' values lie in; rows_l_ (rows_u_) when the pass does. Made
    // afresh after the factors' layout changed (a pivot search, a pruned
    // plan).
    std::vector<std::size_t> lr_ptr_;
    std::vector<Index> lr_pos_;
    std::vector<Index> lr_src_;
    std::vector<Index> lr_steps_;  // the steps whose row of L has entries
    std::vector<std::size_t> ur_ptr_;
    std::vector<Index> ur_pos_;
    std::vector<Index> ur_src_;
    bool rows_l_ = false;
    bool rows_u_ = false;
    bool rows_stale_ = true;
    void plan_rows();

    std::vector<T> work_;  // zero between calls
    std::vector<Index> mark_;
    std::vector<Index> stack_row_;
    std::vector<std::size_t> stack_pos_;
    std::vector<Index> reach_;

    // The input as last factored, grouped by step.
    struct Input {
        Index handle;  // slot of the value
        Index row;     // step whose row it lies in
    };
    std::vector<std::size_t> ek_ptr_;
    std::vector<Input> ek_;
    // The inputs as last factored, by slot: a step keeps its values while
    // its inputs compare equal to these.
    std::vector<T> last_vals_;

    // A step's values are a function of its input entries and of the L
    // columns its U column names, so a refactorization may keep a step when
    // none of them changed. l_stamp_[k] == stamp_: step k's L column changed
    // in the current refactorization. recompute_[k]: step k is recomputed
    // without looking: its values come from a pivot search (a recomputation
    // need not reproduce them bit for bit) or from a refactorization that
    // did not track its changes, or its L column changed the last time it
    // was computed, so it will most likely change again.
    std::vector<std::uint32_t> l_stamp_;
    std::uint32_t stamp_ = 0;
    std::vector<std::uint8_t> recompute_;
    std::size_t last_kept_ = 0;       // steps kept by the last refactorization
    std::uint32_t tracked_run_ = 0;   // tracked refactorizations in a row
    std::uint32_t plain_left_ = 0;    // plain ones to run before tracking again
    std::uint32_t plain_calls_ = 64;  // plain ones after the next try that does not pay

    // The plain refactorization works on val_ itself: each step's inputs
    // and zeros (the positions no input covers) are written to their places
    // in val_, then each of its U entries, once final, updates the step's
    // positions with the L column of the step it names. These are the
    // operations of the loop over work, in the same order, without
    // scattering into work and gathering back. prog_ holds per step the
    // counts of its inputs, zeros, U and L entries, the zeros' positions,
    // and per U entry the first position of its L column, the column's
    // length and its targets; where the targets end in a run of consecutive
    // positions, the length is marked, the number of scattered targets
    // follows, and of the run only the first is listed. prog_start_[k] is
    // where step k's part begins.
    enum class Plan : std::uint8_t { None, Ready, TooLong };
    std::vector<Input> in_;  // as ek_, with row the position in val_
    std::vector<Index> prog_;
    std::vector<std::size_t> prog_start_;
    Plan plan_ = Plan::None;

    // The pruned plan: the inputs that have been nonzero since the last
    // pivot search are active, and an entry of the factors is live when an
    // active input or an update by a live U entry through a live L entry can
    // reach it; the others hold zeros. Each L column lists its live entries
    // first. Per step: the active inputs, the live U entries (with the live
    // part of the L column each applies) and the positions of the others,
    // and the number of live L entries. Where most live U entries apply no
    // live L entry, the refactorization works in place (prune_in_place_):
    // live_in_pos_ holds the active inputs with row their position in val_,
    // and live_prog_ the operations as prog_ does: per step the counts of
    // inputs, zeros, updates and live L entries, the zeros' positions, and
    // per update the position of its U entry followed by its L column as
    // prog_ lists one; updates by an L column of one live entry come in
    // runs, each one update in the count, listed as its length, marked,
    // and per update the positions of the U entry, the L entry and the
    // target.
    Plan prune_ = Plan::None;
    bool prune_dirty_ = true;  // entries left out may not hold their zeros
    std::uint32_t prune_plans_ = 0;  // plans since the last pivot search
    std::vector<std::uint8_t> active_;  // per slot
    std::vector<Index> inactive_;       // slots of the other inputs
    // Per slot, all ones for the other inputs; empty when they are few.
    std::vector<std::int64_t> inactive_mask_;
    struct LiveUse {
        Index q;  // the U entry
        Index step;
        Index begin;
        Index count;  // live entries of the L column, marked as in u_use_
    };
    std::vector<Input> live_in_;
    std::vector<std::size_t> live_in_ptr_;
    std::vector<LiveUse> live_use_;
    std::vector<std::size_t> live_use_ptr_;
    bool prune_in_place_ = false;
    std::vector<Input> live_in_pos_;
    std::vector<Index> live_prog_;
    std::vector<std::size_t> live_prog_start_;
    std::vector<Index> dead_u_;
    std::vector<std::size_t> dead_u_ptr_;
    std::vector<Index> live_l_;  // per step

    LuStats stats_;
    bool valid_ = false;

    friend struct LuInspect;  // tests: the factors and a full refactorization
};

extern template class LuSolver<double>;
extern template class LuSolver<std::complex<double>>;

}  // namespace ostrel_sparse
