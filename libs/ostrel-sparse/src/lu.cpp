#include "ostrel_sparse/lu.hpp"

#include <algorithm>
#include <limits>

#include "check.hpp"
#include "scalar.hpp"

namespace ostrel_sparse {

using detail::require;

namespace {
constexpr Index kNone = std::numeric_limits<Index>::max();
// Marks the length of an L column whose targets end in consecutive,
// ascending positions.
constexpr Index kContiguous = detail::kRunMark;
// Marks, in the pruned in-place plan, the U entry of an update with one
// target.
constexpr Index kSingle = detail::kRunMark;
// Operations per factor entry beyond which the in-place refactorization is
// not planned: its list would outweigh what it saves.
constexpr std::size_t kOpsPerEntry = 4;
// Refactorizations without tracking before it is tried again; each try in
// a row that does not pay doubles the wait, up to kMaxPlainCalls.
constexpr std::uint32_t kPlainCalls = 64;
constexpr std::uint32_t kMaxPlainCalls = 1024;
// Pruned plans made after one pivot search before pruning stops: each new
// one follows an input that became nonzero.
constexpr std::uint32_t kPrunePlans = 8;
}

namespace {
// Writes 0 + each input of [e, end) to target at its row (the rows are
// distinct, so nothing is read from target) and, with Keep, keeps the value
// in last (without, the caller has kept every value already). False at a
// non-finite input, unless Finite says there is none.
template <bool Finite, class T, class In, bool Keep>
[[gnu::always_inline]] inline bool put_inputs(std::span<const T> vals, const In* in,
                                              std::size_t& e, std::size_t end, T* last,
                                              T* target) {
    if constexpr (Finite) {
        for (; e + 2 <= end; e += 2) {
            const In in0 = in[e];
            const In in1 = in[e + 1];
            const T v0 = vals[in0.handle];
            const T v1 = vals[in1.handle];
            if constexpr (Keep) {
                last[in0.handle] = v0;
                last[in1.handle] = v1;
            }
            target[in0.row] = detail::plus_zero(v0);
            target[in1.row] = detail::plus_zero(v1);
        }
    }
    for (; e < end; ++e) {
        const In input = in[e];
        const T v = vals[input.handle];
        if constexpr (Keep)
            last[input.handle] = v;
        if (!Finite && !detail::is_finite_val(v)) [[unlikely]]
            return false;
        target[input.row] = detail::plus_zero(v);
    }
    return true;
}
}  // namespace

namespace {
// Appends to prog the in-place update by the L column whose entries start
// at begin in val_ and whose rows are rows[begin..begin+count): where it
// starts, its length and its targets (pos of each row). The rows past the
// step's own lie in its L part, in order: in a dense block they are
// consecutive there, so a trailing run of four or more is marked and only
// its first position is listed, after the number of scattered targets.
void push_update(std::vector<Index>& prog, std::size_t begin, std::size_t count,
                 const Index* rows, const Index* pos) {
    std::size_t run = count == 0 ? 0 : 1;
    while (run < count && pos[rows[begin + count - run - 1]] + run == pos[rows[begin + count - 1]])
        ++run;
    const std::size_t scattered = run >= 4 ? count - run : count;
    prog.push_back(static_cast<Index>(begin));
    if (run >= 4) {
        prog.push_back(static_cast<Index>(count) | kContiguous);
        prog.push_back(static_cast<Index>(scattered));
    } else {
        prog.push_back(static_cast<Index>(count));
    }
    for (std::size_t i = 0; i < scattered; ++i)
        prog.push_back(pos[rows[begin + i]]);
    if (run >= 4)
        prog.push_back(pos[rows[begin + scattered]]);
}

// Calls f(row, position in val_) for each row of step k's column: its U
// entries in elimination order, its pivot, its L entries.
template <class F>
void each_row_of_step(std::size_t k, const std::vector<std::size_t>& u_ptr,
                      const std::vector<Index>& u_row, std::size_t u_off,
                      const std::vector<std::size_t>& l_ptr, const std::vector<Index>& l_row,
                      std::size_t d_off, F&& f) {
    for (std::size_t q = u_ptr[k]; q < u_ptr[k + 1]; ++q)
        f(u_row[q], u_off + q);
    f(static_cast<Index>(k), d_off + k);
    for (std::size_t t = l_ptr[k]; t < l_ptr[k + 1]; ++t)
        f(l_row[t], t);
}

// Runs one update listed by push_update at w with multiplier v on the
// factor values val, and returns the entry after it.
template <class T>
[[gnu::always_inline]] inline const Index* run_update(T* val, const Index* w, const T& v) {
    const T* l = val + w[0];
    const Index count = w[1];
    if (count & kContiguous) {
        const Index scattered = w[2];
        if (!detail::is_zero(v)) {
            detail::short_scatter_sub(val, w + 3, l, scattered, v);
            detail::axpy_sub(val + w[3 + scattered], l + scattered, (count & ~kContiguous) - scattered,
                             v);
        }
        return w + 4 + scattered;
    }
    if (!detail::is_zero(v)) {
        // Real values update columns of up to five as straight code, as
        // column_sub does.
        if constexpr (std::is_same_v<T, double>)
            detail::short_scatter_sub<5>(val, w + 2, l, count, v);
        else
            detail::short_scatter_sub(val, w + 2, l, count, v);
    }
    return w + 2 + count;
}
}  // namespace

std::string LuError::message() const {
    const std::string col = std::to_string(column_);
    switch (kind_) {
    case Kind::Singular:
        return "singular matrix (column " + col + ")";
    case Kind::PivotTooSmall:
        return "pivot too small during refactorization (column " + col + ")";
    case Kind::NoFactorization:
        return "no factorization to reuse";
    case Kind::NonFinite:
        return "non-finite value in matrix (column " + col + ")";
    }
    return {};
}

template <class T>
LuSolver<T>::LuSolver(std::shared_ptr<const Pattern> pattern, PivotTolerances tol)
    requires std::is_same_v<T, double>
    : LuSolver(pattern, min_degree_order(*pattern), tol, 0) {}

template <class T>
LuSolver<T> LuSolver<T>::with_order(std::shared_ptr<const Pattern> pattern,
                                    std::vector<Index> order, PivotTolerances tol) {
    return LuSolver(std::move(pattern), std::move(order), tol, 0);
}

template <class T>
LuSolver<T>::LuSolver(std::shared_ptr<const Pattern> pattern, std::vector<Index> order,
                      PivotTolerances tol, int)
    : pattern_(std::move(pattern)), tol_(tol), order_(std::move(order)) {
    require(pattern_ != nullptr, "solver needs a pattern");
    n_ = pattern_->n();
    require(order_.size() == n_, "column order length differs from the dimension");
    // A repeated or missing column would leave steps unfactored and send the
    // solves out of bounds.
    std::vector<char> seen(n_, 0);
    for (Index c : order_) {
        require(c < n_ && !seen[c], "column order is not a permutation");
        seen[c] = 1;
    }
    require(pattern_->col_ptr().size() == n_ + 1, "pattern offsets of wrong length");
    pivot_row_.assign(n_, kNone);
    row_step_.assign(n_, kNone);
    l_ptr_.assign(n_ + 1, 0);
    u_ptr_.assign(n_ + 1, 0);
    u_diag_.assign(n_, T{});
    work_.assign(n_, T{});
    mark_.assign(n_, kNone);
    stack_row_.assign(n_, 0);
    stack_pos_.assign(n_, 0);
    reach_.assign(n_, 0);
    // The kept copy always has one entry per slot, so it is sized once here.
    ek_ptr_.assign(n_ + 1, 0);
    ek_.assign(pattern_->nnz(), Input{0, 0});
    last_vals_.assign(pattern_->nnz(), T{});
    l_stamp_.assign(n_, 0);
    recompute_.assign(n_, 1);
}

template <class T>
void LuSolver<T>::check_values(std::span<const T> vals) const {
    require(vals.size() >= pattern_->nnz(), "value array shorter than the pattern");
}

template <class T>
auto LuSolver<T>::factor_full(std::span<const T> vals) -> Status {
    check_values(vals);
    ++stats_.factor_count;
    Status first = factor_pass(vals, false);
    if (first || first.error().kind() != LuError::Kind::Singular)
        return first;
    // Taking the largest candidate of a column whose diagonal row is gone can
    // consume the row another column needs: a voltage source's node column
    // picks up a huge entry from a long chain of gain stages and leaves the
    // chain's last node only a remainder below the threshold. Pairing such a
    // column with the row of the column that took its diagonal (the branch
    // equation of the source) keeps every node its own row.
    if (factor_pass(vals, true))
        return {};
    return first;
}

template <class T>
auto LuSolver<T>::factor_pass(std::span<const T> vals, bool partner) -> Status {
    valid_ = false;
    std::fill(pivot_row_.begin(), pivot_row_.end(), kNone);
    std::fill(row_step_.begin(), row_step_.end(), kNone);
    std::fill(mark_.begin(), mark_.end(), kNone);
    l_row_.clear();
    val_.clear();
    u_row_.clear();
    u_val_.clear();
    l_ptr_[0] = 0;
    u_ptr_[0] = 0;

    const Index* col_ptr = pattern_->col_ptr().data();
    const Index* row_idx = pattern_->row_idx().data();
    const Index* handle = pattern_->handle().data();
    T* work = work_.data();
    Index* mark = mark_.data();
    Index* row_step = row_step_.data();
    Index* reach = reach_.data();
    Index* stack_row = stack_row_.data();
    std::size_t* stack_pos = stack_pos_.data();

    auto clear_reach = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            work[reach[i]] = T{};
    };

    for (std::size_t k = 0; k < n_; ++k) {
        const Index step = static_cast<Index>(k);
        const Index c = order_[k];

        // Rows reachable from the column's entries through the L columns
        // already computed, in post-order, so that reversed they are a
        // topological order for the elimination.
        std::size_t nreach = 0;
        for (Index p = col_ptr[c]; p < col_ptr[c + 1]; ++p) {
            const Index start = row_idx[p];
            if (mark[start] == step)
                continue;
            mark[start] = step;
            std::size_t top = 0;
            stack_row[0] = start;
            stack_pos[0] = row_step[start] == kNone ? 0 : l_ptr_[row_step[start]];
            for (;;) {
                const Index r = stack_row[top];
                const Index j = row_step[r];
                if (j != kNone) {
                    const std::size_t end = l_ptr_[j + 1];
                    std::size_t pos = stack_pos[top];
                    while (pos < end && mark[l_row_[pos]] == step)
                        ++pos;
                    if (pos < end) {
                        const Index child = l_row_[pos];
                        stack_pos[top] = pos + 1;
                        mark[child] = step;
                        ++top;
                        stack_row[top] = child;
                        stack_pos[top] = row_step[child] == kNone ? 0 : l_ptr_[row_step[child]];
                        continue;
                    }
                }
                reach[nreach++] = r;
                if (top == 0)
                    break;
                --top;
            }
        }

        for (Index p = col_ptr[c]; p < col_ptr[c + 1]; ++p) {
            const T v = vals[handle[p]];
            if (!detail::is_finite_val(v)) {
                clear_reach(nreach);
                return ostrel::unexpected(LuError::non_finite(c));
            }
            work[row_idx[p]] += v;
        }

        for (std::size_t i = nreach; i-- > 0;) {
            const Index r = reach[i];
            const Index j = row_step[r];
            if (j == kNone)
                continue;
            detail::scatter_sub(work, l_row_.data() + l_ptr_[j], val_.data() + l_ptr_[j],
                                l_ptr_[j + 1] - l_ptr_[j], work[r]);
        }

        Index best = kNone;
        double max = -1.0;
        double diag = -1.0;
        for (std::size_t i = 0; i < nreach; ++i) {
            const Index r = reach[i];
            if (row_step[r] != kNone)
                continue;
            const double a = detail::magnitude(work[r]);
            if (a > max || (a == max && r < best)) {
                best = r;
                max = a;
            }
            if (r == c)
                diag = a;
        }
        if (best == kNone || !std::isfinite(max) || max <= tol_.abs) {
            clear_reach(nreach);
            return ostrel::unexpected(LuError::singular(c));
        }
        // The diagonal is preferred while it is not much smaller than the
        // best candidate: it keeps the MNA structure and the fill predicted
        // by the ordering.
        Index piv = (diag >= 0.0 && diag > tol_.abs && diag >= max * tol_.rel) ? c : best;
        if (partner && piv != c && row_step[c] != kNone) {
            const Index t = order_[static_cast<std::size_t>(row_step[c])];
            if (row_step[t] == kNone && detail::magnitude(work[t]) > tol_.abs)
                piv = t;
        }
        pivot_row_[k] = piv;
        row_step[piv] = step;
        const T pivot = work[piv];
        const auto scale = detail::divisor(pivot);
        u_diag_[k] = scale;

        for (std::size_t i = nreach; i-- > 0;) {
            const Index r = reach[i];
            const Index j = row_step[r];
            if (j != kNone && j != step) {
                u_row_.push_back(j);
                u_val_.push_back(work[r]);
            }
        }
        u_ptr_[k + 1] = u_row_.size();

        for (std::size_t i = 0; i < nreach; ++i) {
            const Index r = reach[i];
            if (row_step[r] == kNone) {
                l_row_.push_back(r);
                val_.push_back(detail::divide(work[r], scale));
            }
            work[r] = T{};
        }
        l_ptr_[k + 1] = l_row_.size();
    }

    for (Index& r : l_row_)
        r = row_step[r];
    sort_l_columns();
    assemble_values();
    require(l_row_.size() < kContiguous, "factors too large");
    u_use_.resize(u_row_.size());
    for (std::size_t q = 0; q < u_row_.size(); ++q) {
        const Index j = u_row_[q];
        const std::size_t begin = l_ptr_[j];
        const auto count = static_cast<Index>(l_ptr_[j + 1] - begin);
        u_use_[q] = {j, static_cast<Index>(begin), detail::marked_count(l_row_.data() + begin, count)};
    }
    std::size_t single = 0;
    for (std::size_t k = 0; k < n_; ++k)
        single += l_ptr_[k + 1] - l_ptr_[k] == 1;
    single_l_ = 2 * single > n_;
    single = 0;
    for (std::size_t k = 0; k < n_; ++k)
        single += u_ptr_[k + 1] - u_ptr_[k] == 1;
    single_u_ = 2 * single > n_;
    l_row_b_.resize(l_row_.size());
    for (std::size_t t = 0; t < l_row_.size(); ++t)
        l_row_b_[t] = pivot_row_[l_row_[t]];
    u_row_b_.resize(u_row_.size());
    for (std::size_t q = 0; q < u_row_.size(); ++q)
        u_row_b_[q] = pivot_row_[u_row_[q]];
    moved_.clear();
    for (std::size_t k = 0; k < n_; ++k)
        if (pivot_row_[k] != order_[k])
            moved_.push_back(static_cast<Index>(k));
    rows_stale_ = true;

    std::size_t e = 0;
    ek_ptr_[0] = 0;
    for (std::size_t k = 0; k < n_; ++k) {
        const Index c = order_[k];
        for (Index p = col_ptr[c]; p < col_ptr[c + 1]; ++p, ++e) {
            ek_[e] = {handle[p], row_step[row_idx[p]]};
            last_vals_[handle[p]] = vals[handle[p]];
        }
        ek_ptr_[k + 1] = e;
    }
    std::fill(recompute_.begin(), recompute_.end(), std::uint8_t{1});
    tracked_run_ = 0;
    plan_ = Plan::None;
    prune_ = Plan::None;
    prune_dirty_ = true;
    prune_plans_ = 0;
    active_.assign(pattern_->nnz(), 0);
    valid_ = true;
    return {};
}

template <class T>
void LuSolver<T>::assemble_values() {
    u_off_ = val_.size();
    d_off_ = u_off_ + u_val_.size();
    val_.reserve(d_off_ + n_);
    val_.insert(val_.end(), u_val_.begin(), u_val_.end());
    val_.insert(val_.end(), u_diag_.begin(), u_diag_.end());
}

// Each L column is applied as a whole (one update per row), so the order of
// its entries never changes a result. Sorted by step, the columns of the
// dense trailing block become contiguous runs that update without indexing.
// work is all zero here and serves as the scratch indexed by step.
template <class T>
void LuSolver<T>::sort_l_columns() {
    for (std::size_t k = 0; k < n_; ++k) {
        const std::size_t count = l_ptr_[k + 1] - l_ptr_[k];
        if (count < 2)
            continue;
        Index* rows = l_row_.data() + l_ptr_[k];
        T* vals = val_.data() + l_ptr_[k];
        for (std::size_t t = 0; t < count; ++t)
            work_[rows[t]] = vals[t];
        std::sort(rows, rows + count);
        for (std::size_t t = 0; t < count; ++t) {
            vals[t] = work_[rows[t]];
            work_[rows[t]] = T{};
        }
    }
}

template <class T>
auto LuSolver<T>::factor_auto(std::span<const T> vals) -> Status {
    if (!valid_)
        return factor_full(vals);
    check_values(vals);
    ++stats_.refactor_count;

    // A circuit that keeps its matrix (a linear one at a fixed step) compares
    // every entry each call: in slot order the values are contiguous.
    if (detail::all_equal(vals.data(), last_vals_.data(), pattern_->nnz())) {
        ++stats_.skipped_count;
        return {};
    }
    // Only the first changed entry is searched for here; the refactorization
    // takes over the new values as it scatters them, so the inputs are read
    // once.
    const std::size_t count = ek_.size();
    const Input* ek = ek_.data();
    const T* last = last_vals_.data();
    std::size_t first = 0;
    while (first < count && !(vals[ek[first].handle] != last[ek[first].handle]))
        ++first;

    const std::size_t k0 =
        static_cast<std::size_t>(std::upper_bound(ek_ptr_.begin(), ek_ptr_.end(), first) -
                                 ek_ptr_.begin()) -
        1;
    // Tracking what changed pays where a good share of the steps keep their
    // values (a large linear network beside a few devices); where nearly
    // every step changes it costs more than it saves, so the plain loop runs
    // and the tracking is tried again now and then. Two tracked calls in a
    // row are needed to tell: the first recomputes every step the plain loop
    // left behind.
    const bool track = plain_left_ == 0;
    Status status = refactor_from(vals, k0, track);
    if (track && status) {
        if (++tracked_run_ >= 2 && 4 * last_kept_ < n_ - k0) {
            // A try costs a few plain calls (the first recomputes every
            // step), so where nearly every step keeps changing (a sweep
            // of devices) the tries grow rarer.
            plain_left_ = plain_calls_;
            plain_calls_ = std::min(2 * plain_calls_, kMaxPlainCalls);
            tracked_run_ = 0;
        } else if (tracked_run_ >= 2) {
            plain_calls_ = kPlainCalls;
        }
    } else if (!track) {
        --plain_left_;
    }
    if (!status && status.error().kind() == LuError::Kind::PivotTooSmall)
        return factor_full(vals);
    return status;
}

template <class T>
bool LuSolver<T>::plan_in_place() {
    // One entry per multiply-subtract at most; past a few times the size of
    // the factors (dense blocks) the list would cost more than it saves.
    std::size_t ops = 0;
    for (const Index j : u_row_)
        ops += l_ptr_[j + 1] - l_ptr_[j];
    const std::size_t words = 4 * n_ + lu_nnz() + 4 * u_row_.size() + ops;
    if (ops > kOpsPerEntry * lu_nnz() || val_.size() >= kContiguous || words >= kNone)
        return false;
    in_.resize(ek_.size());
    prog_.clear();
    prog_.reserve(words);
    prog_start_.resize(n_ + 1);
    // pos[r]: where row r of the current step lies in val_, valid while
    // owner[r] is the step; has_input[r] == step: an input covers it.
    std::vector<Index> pos(n_, 0);
    std::vector<Index> owner(n_, kNone);
    std::vector<Index> has_input(n_, kNone);
    for (std::size_t k = 0; k < n_; ++k) {
        const Index step = static_cast<Index>(k);
        prog_start_[k] = prog_.size();
        auto place = [&](Index r, std::size_t at) {
            pos[r] = static_cast<Index>(at);
            owner[r] = step;
        };
        each_row_of_step(k, u_ptr_, u_row_, u_off_, l_ptr_, l_row_, d_off_, place);
        for (std::size_t e = ek_ptr_[k]; e < ek_ptr_[k + 1]; ++e) {
            const Index r = ek_[e].row;
            require(owner[r] == step, "input outside its step's column");
            in_[e] = {ek_[e].handle, pos[r]};
            has_input[r] = step;
        }
        const std::size_t header = prog_.size();
        prog_.push_back(static_cast<Index>(ek_ptr_[k + 1] - ek_ptr_[k]));
        prog_.push_back(0);
        prog_.push_back(static_cast<Index>(u_ptr_[k + 1] - u_ptr_[k]));
        prog_.push_back(static_cast<Index>(l_ptr_[k + 1] - l_ptr_[k]));
        each_row_of_step(k, u_ptr_, u_row_, u_off_, l_ptr_, l_row_, d_off_, [&](Index r, std::size_t) {
            if (has_input[r] != step) {
                prog_.push_back(pos[r]);
                ++prog_[header + 1];
            }
        });
        for (std::size_t q = u_ptr_[k]; q < u_ptr_[k + 1]; ++q) {
            const Index j = u_row_[q];
            const std::size_t begin = l_ptr_[j];
            const std::size_t count = l_ptr_[j + 1] - begin;
            for (std::size_t i = 0; i < count; ++i)
                require(owner[l_row_[begin + i]] == step, "update outside its step's column");
            push_update(prog_, begin, count, l_row_.data(), pos.data());
        }
    }
    prog_start_[n_] = prog_.size();
    return true;
}

// A kept step holds exactly what recomputing it would give. Its values come
// from an earlier recomputation (never from the pivot search), its inputs
// compare equal to the ones it was computed with, so they differ at most in
// the sign of a zero, which adding it to the zeroed work value erases, and
// the L columns it uses hold the bits they held when it was computed.
template <class T>
auto LuSolver<T>::refactor_from(std::span<const T> vals, std::size_t k0, bool track) -> Status {
    if (!valid_)
        return ostrel::unexpected(LuError::no_factorization());
    // With every input finite the loop need not test each one; otherwise the
    // testing loop meets the bad value where it always did, after any step
    // that fails before it.
    if (track) {
        const bool finite = detail::all_finite(vals.data(), pattern_->nnz());
        return finite ? refactor_steps<true, true>(vals, k0) : refactor_steps<true, false>(vals, k0);
    }
    // Every step from k0 is recomputed and takes over its inputs, and those
    // of the steps before compare equal to the kept ones: all values are
    // kept in the pass that tells whether they are finite, and the steps
    // need not keep each input they read.
    // A pruned plan needs to know whether an input it leaves out is no
    // longer zero: where they are many, the same pass tells, which costs
    // less than looking them up.
    bool left_out_nonzero = false;
    bool finite = false;
    if constexpr (std::is_same_v<T, double>) {
        if (prune_ == Plan::Ready && !inactive_mask_.empty()) {
            finite = detail::finite_pass<true, true>(last_vals_.data(), vals.data(), pattern_->nnz(),
                                                     inactive_mask_.data(), &left_out_nonzero);
        } else {
            finite = detail::copy_all_finite(last_vals_.data(), vals.data(), pattern_->nnz());
            if (prune_ == Plan::Ready)
                left_out_nonzero =
                    !detail::all_zero_at(vals.data(), inactive_.data(), inactive_.size());
        }
    } else {
        finite = detail::copy_all_finite(last_vals_.data(), vals.data(), pattern_->nnz());
    }
    Status status = {};
    bool in_place = false;
    if constexpr (kInPlace) {
        if (plan_ == Plan::None)
            plan_ = plan_in_place() ? Plan::Ready : Plan::TooLong;
        in_place = plan_ == Plan::Ready;
        if (in_place)
            status = finite ? refactor_in_place<true>(vals, k0) : refactor_in_place<false>(vals, k0);
    }
    bool pruned = false;
    if constexpr (std::is_same_v<T, double>) {
        if (finite && prune_ != Plan::TooLong) {
            // An input left out that is no longer zero needs a new plan.
            const bool plan = prune_ == Plan::None || left_out_nonzero;
            if (plan)
                prune_ = ++prune_plans_ <= kPrunePlans && plan_pruned(vals) ? Plan::Ready : Plan::TooLong;
            pruned = prune_ == Plan::Ready;
            if (pruned)
                status = refactor_pruned(vals, k0);
        }
    }
    if (!in_place && !pruned)
        status =
            finite ? refactor_steps<false, true>(vals, k0) : refactor_steps<false, false>(vals, k0);
    if (status)
        std::fill(recompute_.begin() + static_cast<std::ptrdiff_t>(k0), recompute_.end(),
                  std::uint8_t{1});
    return status;
}

template <class T>
template <bool Track, bool Finite>
auto LuSolver<T>::refactor_steps(std::span<const T> vals, std::size_t k0) -> Status {
    // It writes every entry, those a pruned plan leaves out too, from inputs
    // a plan may not know to be nonzero.
    prune_dirty_ = true;
    if (Track && ++stamp_ == 0) {
        std::fill(l_stamp_.begin(), l_stamp_.end(), 0);
        stamp_ = 1;
    }
    const std::uint32_t stamp = stamp_;
    // Multipliers beyond 1/rel mean the kept pivot order has gone bad.
    const double growth_limit =
        tol_.rel > 0.0 ? 1.0 / tol_.rel : std::numeric_limits<double>::infinity();

    T* work = work_.data();
    const Input* ek = ek_.data();
    T* last = last_vals_.data();
    const Index* l_row = l_row_.data();
    T* l_val = val_.data();
    const Index* u_row = u_row_.data();
    const UseOfL* u_use = u_use_.data();
    T* u_val = val_.data() + u_off_;
    T* u_diag = val_.data() + d_off_;
    const std::size_t* l_ptr = l_ptr_.data();
    const std::size_t* u_ptr = u_ptr_.data();
    const std::size_t* ek_ptr = ek_ptr_.data();
    std::uint32_t* l_stamp = l_stamp_.data();
    std::uint8_t* recompute = recompute_.data();

    auto fail = [&](LuError error) -> Status {
        std::fill(work_.begin(), work_.end(), T{});
        valid_ = false;
        return ostrel::unexpected(error);
    };

    std::uint64_t kept = 0;
    // The steps' inputs, U and L entries are stored one step after the other,
    // so the loop walks them with running positions.
    std::size_t e = ek_ptr[k0];
    std::size_t q = u_ptr[k0];
    std::size_t t = l_ptr[k0];
    for (std::size_t k = k0; k < n_; ++k) {
        const std::size_t e_end = ek_ptr[k + 1];
        const std::size_t q_end = u_ptr[k + 1];
        const std::size_t t_end = l_ptr[k + 1];
        if (Track && !recompute[k]) {
            bool redo = false;
            for (std::size_t p = q; p < q_end; ++p)
                redo |= l_stamp[u_row[p]] == stamp;
            for (std::size_t p = e; p < e_end && !redo; ++p) {
                const Index h = ek[p].handle;
                redo = vals[h] != last[h];
            }
            if (!redo) {
                ++kept;
                e = e_end;
                q = q_end;
                t = t_end;
                continue;
            }
        }

        // The rows of a column are distinct and work is zero here: each sum
        // is 0 + v, written without reading work.
        if (!put_inputs<Finite, T, Input, Track>(vals, ek, e, e_end, last, work)) [[unlikely]]
            return fail(LuError::non_finite(order_[k]));
        for (; q < q_end; ++q) {
            const UseOfL use = u_use[q];
            const T v = work[use.step];
            u_val[q] = v;
            work[use.step] = T{};
            if (detail::is_zero(v))
                continue;
            detail::column_sub(work, l_row + use.begin, l_val + use.begin, use.count, v);
        }
        const T piv = work[k];
        work[k] = T{};
        if (!detail::is_finite_val(piv) || !detail::magnitude_exceeds(piv, tol_.abs)) [[unlikely]]
            return fail(LuError::pivot_too_small(order_[k]));
        bool too_large = false;
        // Real multipliers keep their largest magnitude, one comparison per
        // column; a NaN never exceeds, in either form.
        double largest = 0.0;
        std::uint64_t changed = 0;
        const auto scale = detail::divisor(piv);
        for (; t < t_end; ++t) {
            const Index i = l_row[t];
            const T l = detail::divide(work[i], scale);
            if constexpr (Track)
                changed |= detail::bit_difference(l, l_val[t]);
            l_val[t] = l;
            work[i] = T{};
            if constexpr (std::is_same_v<T, double>) {
                const double a = std::fabs(l);
                largest = largest < a ? a : largest;
            } else {
                too_large |= detail::magnitude_exceeds(l, growth_limit);
            }
        }
        if constexpr (std::is_same_v<T, double>)
            too_large = largest > growth_limit;
        if (too_large) [[unlikely]]
            return fail(LuError::pivot_too_small(order_[k]));
        u_diag[k] = scale;
        if constexpr (Track) {
            recompute[k] = changed != 0;
            if (changed != 0)
                l_stamp[k] = stamp;
        }
    }
    last_kept_ = kept;
    stats_.kept_columns += kept;
    stats_.refactored_columns += n_ - k0 - kept;
    return {};
}

// Which entries of the factors can be nonzero, from the inputs that have
// been, given the kept pivot sequence. The plain refactorization reads
// work, which is zero outside the step's rows, and writes each row as 0 + an
// input or as a difference, so work never holds -0: subtracting a product
// with a zero factor leaves it as it is, bit for bit. An entry that no
// active input and no update by a live U entry through a live L entry
// reaches therefore stays the +0 work held: a U entry +0, an L entry
// +0 / pivot. Leaving these updates out changes no bit of the factors, as
// long as every input left out is zero and the entries left out hold those
// zeros.
template <class T>
bool LuSolver<T>::plan_pruned(std::span<const T> vals) {
    const std::size_t nnz = pattern_->nnz();
    for (std::size_t h = 0; h < nnz; ++h)
        if (vals[h] != T{})
            active_[h] = 1;
    std::vector<Index> live(n_, kNone);  // live[r] == step: row r is live in the step
    std::vector<Index> rows;
    std::vector<Index> rows_b;
    std::vector<T> values;
    inactive_.clear();
    live_in_.clear();
    live_use_.clear();
    dead_u_.clear();
    live_in_ptr_.assign(n_ + 1, 0);
    live_use_ptr_.assign(n_ + 1, 0);
    dead_u_ptr_.assign(n_ + 1, 0);
    live_l_.assign(n_, 0);
    std::size_t ops = 0;
    std::size_t live_ops = 0;
    for (std::size_t k = 0; k < n_; ++k) {
        const Index step = static_cast<Index>(k);
        live_in_ptr_[k] = live_in_.size();
        live_use_ptr_[k] = live_use_.size();
        dead_u_ptr_[k] = dead_u_.size();
        for (std::size_t e = ek_ptr_[k]; e < ek_ptr_[k + 1]; ++e) {
            if (active_[ek_[e].handle]) {
                live_in_.push_back(ek_[e]);
                live[ek_[e].row] = step;
            } else {
                inactive_.push_back(ek_[e].handle);
            }
        }
        // In elimination order: a U entry's value is final before those
        // after it read their rows.
        for (std::size_t q = u_ptr_[k]; q < u_ptr_[k + 1]; ++q) {
            const Index j = u_row_[q];
            const std::size_t begin = l_ptr_[j];
            ops += l_ptr_[j + 1] - begin;
            if (live[j] != step) {
                dead_u_.push_back(static_cast<Index>(q));
                continue;
            }
            for (std::size_t t = begin; t < begin + live_l_[j]; ++t)
                live[l_row_[t]] = step;
            live_ops += live_l_[j];
            live_use_.push_back({static_cast<Index>(q), j, static_cast<Index>(begin),
                                 detail::marked_count(l_row_.data() + begin, live_l_[j])});
        }
        // Step k's L column: its live entries first, each part ascending.
        const std::size_t begin = l_ptr_[k];
        const std::size_t count = l_ptr_[k + 1] - begin;
        rows.clear();
        rows_b.clear();
        values.clear();
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t t = begin; t < begin + count; ++t)
                if ((live[l_row_[t]] == step) == (pass == 0)) {
                    rows.push_back(l_row_[t]);
                    rows_b.push_back(l_row_b_[t]);
                    values.push_back(val_[t]);
                    live_l_[k] += pass == 0;
                }
        std::copy(rows.begin(), rows.end(), l_row_.begin() + static_cast<std::ptrdiff_t>(begin));
        std::copy(rows_b.begin(), rows_b.end(), l_row_b_.begin() + static_cast<std::ptrdiff_t>(begin));
        std::copy(values.begin(), values.end(), val_.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    rows_stale_ = true;
    live_in_ptr_[n_] = live_in_.size();
    live_use_ptr_[n_] = live_use_.size();
    dead_u_ptr_[n_] = dead_u_.size();
    // The columns' order changed: their marks too.
    for (std::size_t q = 0; q < u_row_.size(); ++q) {
        const Index j = u_row_[q];
        u_use_[q].count = detail::marked_count(l_row_.data() + l_ptr_[j],
                                               static_cast<Index>(l_ptr_[j + 1] - l_ptr_[j]));
    }
    inactive_mask_.clear();
    if (2 * inactive_.size() > nnz) {
        inactive_mask_.assign(nnz, 0);
        for (const Index h : inactive_)
            inactive_mask_[h] = -1;
    }
    // Pruning pays where it leaves out a good share of the updates.
    if (!(4 * live_ops < 3 * ops) || val_.size() >= kContiguous)
        return false;

    // The refactorization can also work on val_ itself, as
    // refactor_in_place does: per step the live inputs go to their
    // positions, the other positions that updates reach (and the pivot's)
    // start from zero, and each live U entry, final once those before it
    // made their updates, applies the live part of its L column there. A
    // live U entry whose L column has no live entry then needs nothing: its
    // value already lies in its place. That saves the gathering from work
    // where most live U entries are such (followers and chains of devices);
    // a dense trailing block favours work, whose rows are consecutive for
    // its U part too.
    live_prog_.clear();
    live_prog_start_.assign(n_ + 1, 0);
    live_in_pos_.resize(live_in_.size());
    std::vector<Index> pos(n_, 0);
    std::vector<Index> start(n_, kNone);  // start[r] == step: row r has a live input
    std::vector<Index> reached(n_, kNone);  // reached[r] == step: an update targets row r
    // What differs between the two, in rough instruction counts (fitted to
    // the runs of a JFET follower chain and of a VBIC amplifier): per live
    // U entry in work, 16, and per entry of its L column, 4, or 1 where
    // the rows run, plus 8 per run; in place, 6 per update, 12 per
    // scattered target, 2 per zero, the runs as in work; 3 per live L
    // entry gathered from work.
    std::size_t work_cost = 0;
    std::size_t place_cost = 0;
    auto update_cost = [](Index marked) -> std::size_t {
        return (marked & kContiguous) ? 8 + (marked & ~kContiguous) : 4 * std::size_t{marked};
    };
    for (std::size_t k = 0; k < n_; ++k) {
        const Index step = static_cast<Index>(k);
        live_prog_start_[k] = live_prog_.size();
        each_row_of_step(k, u_ptr_, u_row_, u_off_, l_ptr_, l_row_, d_off_,
                         [&](Index r, std::size_t at) { pos[r] = static_cast<Index>(at); });
        for (std::size_t e = live_in_ptr_[k]; e < live_in_ptr_[k + 1]; ++e) {
            start[live_in_[e].row] = step;
            live_in_pos_[e] = {live_in_[e].handle, pos[live_in_[e].row]};
        }
        reached[k] = step;
        for (std::size_t u = live_use_ptr_[k]; u < live_use_ptr_[k + 1]; ++u) {
            const LiveUse use = live_use_[u];
            const Index count = use.count & ~kContiguous;
            for (std::size_t t = use.begin; t < use.begin + count; ++t)
                reached[l_row_[t]] = step;
            work_cost += 16 + update_cost(use.count);
        }
        work_cost += 3 * std::size_t{live_l_[k]};
        const std::size_t header = live_prog_.size();
        live_prog_.push_back(static_cast<Index>(live_in_ptr_[k + 1] - live_in_ptr_[k]));
        live_prog_.push_back(0);
        live_prog_.push_back(0);  // the updates, counted below
        live_prog_.push_back(live_l_[k]);
        each_row_of_step(k, u_ptr_, u_row_, u_off_, l_ptr_, l_row_, d_off_, [&](Index r, std::size_t) {
            if (reached[r] == step && start[r] != step) {
                live_prog_.push_back(pos[r]);
                ++live_prog_[header + 1];
            }
        });
        place_cost += 2 * std::size_t{live_prog_[header + 1]};
        Index n_items = 0;
        Index single_run = kNone;  // where the current run of single updates is counted
        for (std::size_t u = live_use_ptr_[k]; u < live_use_ptr_[k + 1]; ++u) {
            const LiveUse use = live_use_[u];
            const Index count = use.count & ~kContiguous;
            if (count == 0)
                continue;
            if (count == 1) {
                // Most updates have one target: a run of them is listed
                // as its length, marked, and each one's three positions,
                // which spares the general form's branches.
                if (single_run == kNone) {
                    single_run = static_cast<Index>(live_prog_.size());
                    live_prog_.push_back(kSingle);
                    ++n_items;
                }
                ++live_prog_[single_run];
                live_prog_.push_back(static_cast<Index>(u_off_ + use.q));
                live_prog_.push_back(use.begin);
                live_prog_.push_back(pos[l_row_[use.begin]]);
                place_cost += 6 + 12;
                continue;
            }
            single_run = kNone;
            ++n_items;
            live_prog_.push_back(static_cast<Index>(u_off_ + use.q));
            const std::size_t at = live_prog_.size();
            push_update(live_prog_, use.begin, count, l_row_.data(), pos.data());
            const bool run = live_prog_[at + 1] & kContiguous;
            const std::size_t scattered = run ? live_prog_[at + 2] : count;
            place_cost += 6 + 12 * scattered + (run ? 8 + count - scattered : 0);
        }
        live_prog_[header + 2] = n_items;
    }
    live_prog_start_[n_] = live_prog_.size();
    prune_in_place_ = place_cost < work_cost;
    return true;
}

// The plain refactorization on the pruned plan (plan_pruned): only the live
// entries are computed, in the order of the full one, in place. The entries
// left out are written with their zeros after anything else wrote them
// (prune_dirty_), and an L column's when its pivot changes sign.
template <class T>
auto LuSolver<T>::refactor_pruned(std::span<const T> vals, std::size_t k0) -> Status {
    if constexpr (!std::is_same_v<T, double>) {
        return refactor_steps<false, true>(vals, k0);
    } else {
        const double growth_limit =
            tol_.rel > 0.0 ? 1.0 / tol_.rel : std::numeric_limits<double>::infinity();
        double* val = val_.data();
        double* u_val = val + u_off_;
        double* u_diag = val + d_off_;
        const bool dirty = prune_dirty_;
        auto fail = [&](LuError error) -> Status {
            std::fill(work_.begin(), work_.end(), 0.0);
            valid_ = false;
            return ostrel::unexpected(error);
        };
        // The L entries left out hold +0 / pivot.
        auto zero_dead_l = [&](std::size_t k, double piv, bool old_sign) {
            if (dirty || std::signbit(piv) != old_sign)
                for (std::size_t t = l_ptr_[k] + live_l_[k]; t < l_ptr_[k + 1]; ++t)
                    val[t] = std::copysign(0.0, piv);
        };
        auto zero_dead_u = [&](std::size_t k) {
            if (dirty)
                for (std::size_t d = dead_u_ptr_[k]; d < dead_u_ptr_[k + 1]; ++d)
                    u_val[dead_u_[d]] = 0.0;
        };
        std::size_t e = live_in_ptr_[k0];
        if (prune_in_place_) {
            const Input* in = live_in_pos_.data();
            const Index* w = live_prog_.data() + live_prog_start_[k0];
            const std::size_t* l_ptr = l_ptr_.data();
            const double abs_tol = tol_.abs;
            const std::size_t n = n_;
            // The entries left out need writing only after another
            // refactorization wrote them: the loop is made for both cases,
            // so that the usual one tests nothing for it. It returns the
            // step whose pivot failed, or n.
            auto steps = [&]<bool Dirty>() __attribute__((always_inline)) -> std::size_t {
                for (std::size_t k = k0; k < n; ++k) {
                    const Index n_in = w[0];
                    const Index n_zero = w[1];
                    const Index n_items = w[2];
                    const Index n_l = w[3];
                    w += 4;
                    // The pivot's place is overwritten below; its old sign
                    // tells whether the zeros left out of the L column hold.
                    const std::uint64_t old_bits = std::bit_cast<std::uint64_t>(u_diag[k]);
                    put_inputs<true, T, Input, false>(vals, in, e, e + n_in, nullptr, val);
                    for (const Index* end = w + n_zero; w < end; ++w)
                        val[*w] = 0.0;
                    if constexpr (Dirty)
                        zero_dead_u(k);
                    for (Index u = 0; u < n_items; ++u) {
                        const Index head = w[0];
                        if (head & kSingle) {
                            const Index* end = w + 1 + 3 * std::size_t{head & ~kSingle};
                            for (++w; w < end; w += 3)
                                val[w[2]] -= detail::product_unless_zero(val[w[1]], val[w[0]]);
                        } else {
                            w = run_update(val, w + 1, val[head]);
                        }
                    }
                    const double piv = u_diag[k];
                    if (!std::isfinite(piv) || !(std::fabs(piv) > abs_tol)) [[unlikely]]
                        return k;
                    if (detail::divide_column(val + l_ptr[k], n_l, piv, growth_limit)) [[unlikely]]
                        return k;
                    // The L entries left out hold +0 / pivot.
                    if (Dirty || ((std::bit_cast<std::uint64_t>(piv) ^ old_bits) >> 63) != 0)
                        for (std::size_t t = l_ptr[k] + n_l; t < l_ptr[k + 1]; ++t)
                            val[t] = std::copysign(0.0, piv);
                }
                return n;
            };
            const std::size_t failed =
                dirty ? steps.template operator()<true>() : steps.template operator()<false>();
            if (failed != n) [[unlikely]]
                return fail(LuError::pivot_too_small(order_[failed]));
        } else {
            double* work = work_.data();
            const Input* in = live_in_.data();
            const LiveUse* use = live_use_.data();
            const Index* l_row = l_row_.data();
            std::size_t p = live_use_ptr_[k0];
            for (std::size_t k = k0; k < n_; ++k) {
                put_inputs<true, T, Input, false>(vals, in, e, live_in_ptr_[k + 1], nullptr, work);
                zero_dead_u(k);
                for (const std::size_t p_end = live_use_ptr_[k + 1]; p < p_end; ++p) {
                    const LiveUse u = use[p];
                    const double v = work[u.step];
                    u_val[u.q] = v;
                    work[u.step] = 0.0;
                    if (v == 0.0)
                        continue;
                    detail::column_sub(work, l_row + u.begin, val + u.begin, u.count, v);
                }
                const double piv = work[k];
                work[k] = 0.0;
                if (!std::isfinite(piv) || !(std::fabs(piv) > tol_.abs)) [[unlikely]]
                    return fail(LuError::pivot_too_small(order_[k]));
                const std::size_t t0 = l_ptr_[k];
                const std::size_t t_live = t0 + live_l_[k];
                double largest = 0.0;
                for (std::size_t t = t0; t < t_live; ++t) {
                    const Index i = l_row[t];
                    const double l = work[i] / piv;
                    val[t] = l;
                    work[i] = 0.0;
                    const double a = std::fabs(l);
                    largest = largest < a ? a : largest;
                }
                if (largest > growth_limit) [[unlikely]]
                    return fail(LuError::pivot_too_small(order_[k]));
                zero_dead_l(k, piv, std::signbit(u_diag[k]));
                u_diag[k] = piv;
            }
        }
        prune_dirty_ = false;
        last_kept_ = 0;
        stats_.refactored_columns += n_ - k0;
        return {};
    }
}

template <class T>
template <bool Finite>
auto LuSolver<T>::refactor_in_place(std::span<const T> vals, std::size_t k0) -> Status {
    const double growth_limit =
        tol_.rel > 0.0 ? 1.0 / tol_.rel : std::numeric_limits<double>::infinity();
    T* val = val_.data();
    T* last = last_vals_.data();
    const Input* in = in_.data();
    const Index* w = prog_.data() + prog_start_[k0];
    std::size_t e = ek_ptr_[k0];
    const T* u_val = val + u_off_ + u_ptr_[k0];
    T* l_val = val + l_ptr_[k0];
    T* diag = val + d_off_;

    for (std::size_t k = k0; k < n_; ++k) {
        const Index n_in = w[0];
        const Index n_zero = w[1];
        const Index n_u = w[2];
        const Index n_l = w[3];
        w += 4;
        // Each position starts as 0 + its input, or as zero.
        if (!put_inputs<Finite, T, Input, false>(vals, in, e, e + n_in, last, val)) [[unlikely]] {
            valid_ = false;
            return ostrel::unexpected(LuError::non_finite(order_[k]));
        }
        for (const Index* end = w + n_zero; w < end; ++w)
            val[*w] = T{};
        // A U entry is final once the entries before it have made their
        // updates.
        for (const T* u_end = u_val + n_u; u_val < u_end; ++u_val)
            w = run_update(val, w, *u_val);
        const T piv = diag[k];
        if (!detail::is_finite_val(piv) || !detail::magnitude_exceeds(piv, tol_.abs)) [[unlikely]] {
            valid_ = false;
            return ostrel::unexpected(LuError::pivot_too_small(order_[k]));
        }
        const auto scale = detail::divisor(piv);
        if (detail::divide_column(l_val, n_l, scale, growth_limit)) [[unlikely]] {
            valid_ = false;
            return ostrel::unexpected(LuError::pivot_too_small(order_[k]));
        }
        l_val += n_l;
        diag[k] = scale;
    }
    last_kept_ = 0;
    stats_.refactored_columns += n_ - k0;
    return {};
}

template <class T>
void LuSolver<T>::plan_rows() {
    rows_stale_ = false;
    // The entries in rows of 16 or more; a pass goes by rows where they
    // are a quarter of its entries or more.
    constexpr std::size_t kLong = 16;
    auto by_rows = [this](std::vector<std::size_t>& ptr, std::vector<Index>& pos, std::vector<Index>& src,
                          const std::vector<std::size_t>& col_ptr, const std::vector<Index>& col_row,
                          std::size_t off, bool descending) {
        ptr.assign(n_ + 1, 0);
        for (const Index r : col_row)
            ++ptr[r + 1];
        std::size_t in_long = 0;
        for (std::size_t k = 0; k < n_; ++k) {
            in_long += ptr[k + 1] >= kLong ? ptr[k + 1] : 0;
            ptr[k + 1] += ptr[k];
        }
        if (4 * in_long < col_row.size() || col_row.empty()) {
            ptr.clear();
            return false;
        }
        pos.resize(col_row.size());
        src.resize(col_row.size());
        std::vector<std::size_t> at(ptr.begin(), ptr.end() - 1);
        for (std::size_t i = 0; i < n_; ++i) {
            const std::size_t j = descending ? n_ - 1 - i : i;
            for (std::size_t t = col_ptr[j]; t < col_ptr[j + 1]; ++t) {
                const std::size_t e = at[col_row[t]]++;
                pos[e] = static_cast<Index>(off + t);
                src[e] = pivot_row_[j];
            }
        }
        return true;
    };
    rows_l_ = by_rows(lr_ptr_, lr_pos_, lr_src_, l_ptr_, l_row_, 0, false);
    rows_u_ = by_rows(ur_ptr_, ur_pos_, ur_src_, u_ptr_, u_row_, u_off_, true);
    // A row of L without entries leaves its value as it is.
    lr_steps_.clear();
    for (std::size_t i = 0; rows_l_ && i < n_; ++i)
        if (lr_ptr_[i + 1] != lr_ptr_[i])
            lr_steps_.push_back(static_cast<Index>(i));
}

namespace {
// One row of a real solve's pass by rows (plan_rows): t, the step's value,
// takes the updates of the row's entries [e, end) in their order, an entry
// whose step's value is zero leaving it as it is.
[[gnu::always_inline]] inline double row_sum(const double* x, double t, const double* val,
                                             std::size_t e, std::size_t end, const Index* pos,
                                             const Index* src) {
    // Two products at a time, without a branch: where the step's value is
    // zero the product is replaced by +0, and t − (+0) is t for every t
    // (−0 included), as if the entry had been skipped.
    for (; e + 2 <= end; e += 2) {
        const detail::v2d v = {x[src[e]], x[src[e + 1]]};
        const detail::v2d l = {val[pos[e]], val[pos[e + 1]]};
        const detail::v2m live = v != detail::v2d{0.0, 0.0};
        const detail::v2d p = reinterpret_cast<detail::v2d>(reinterpret_cast<detail::v2m>(l * v) & live);
        t -= p[0];
        t -= p[1];
    }
    if (e < end) {
        const double v = x[src[e]];
        if (v != 0.0)
            t -= val[pos[e]] * v;
    }
    return t;
}
}  // namespace

template <class T>
void LuSolver<T>::solve(std::span<T> b) {
    require(valid_, "solve called without a valid factorization");
    require(b.size() >= n_, "right-hand side shorter than the dimension");
    // Step k's value lives in b at its pivot row throughout, so b needs no
    // permuting on the way in; on the way out only the steps whose pivot
    // row is not their own column's row move.
    T* x = b.data();
    const Index* l_row = l_row_b_.data();
    const T* l_val = val_.data();
    const Index* u_row = u_row_b_.data();
    const T* u_val = val_.data() + u_off_;
    const std::size_t* l_ptr = l_ptr_.data();
    const std::size_t* u_ptr = u_ptr_.data();
    const Index* pivot_row = pivot_row_.data();
    const T* u_diag = val_.data() + d_off_;
    // The columns are stored one after the other, so each pass walks them
    // with one running position. Chains of two-terminal elements give
    // columns of one entry; where they are most of them, they are tested for
    // first.
    auto forward = [&]<bool Single>() __attribute__((always_inline)) {
        std::size_t t = 0;
        for (std::size_t j = 0; j < n_; ++j) {
            const std::size_t end = l_ptr[j + 1];
            const T a = x[pivot_row[j]];
            if (!detail::is_zero(a)) {
                if (Single && end - t == 1)
                    detail::short_scatter_sub(x, l_row + t, l_val + t, 1, a);
                else
                    detail::short_scatter_sub(x, l_row + t, l_val + t, end - t, a);
            }
            t = end;
        }
    };
    // A solve gathers each step's value from its row where long rows (a
    // supply or input node that most devices touch) hold a good share of
    // the entries: every value takes the same updates in the same order as
    // from the columns (a column's update of a row is the row's entry for
    // that column, and a column whose value is zero updates nothing), but a
    // long row's sum then runs in a register, not through memory, where
    // each update waits for the store of the one before. Short rows
    // scatter faster. Real values only.
    bool rows_l = false, rows_u = false;
    if constexpr (std::is_same_v<T, double>) {
        if (rows_stale_)
            plan_rows();
        rows_l = rows_l_;
        rows_u = rows_u_;
    }
    if (rows_l) {
        if constexpr (std::is_same_v<T, double>) {
            // The rows with entries lie one after the other: each begins
            // where the one before ended.
            const std::size_t* ptr = lr_ptr_.data();
            std::size_t e = lr_steps_.empty() ? 0 : ptr[lr_steps_[0]];
            for (const Index i : lr_steps_) {
                const std::size_t end = ptr[i + 1];
                double* at = x + pivot_row[i];
                *at = row_sum(x, *at, val_.data(), e, end, lr_pos_.data(), lr_src_.data());
                e = end;
            }
        }
    } else if (single_l_)
        forward.template operator()<true>();
    else
        forward.template operator()<false>();
    // Step j of the backward pass only updates earlier steps, so its value
    // is final as soon as it is computed.
    auto backward = [&]<bool Single>() __attribute__((always_inline)) {
        std::size_t q = u_ptr[n_];
        for (std::size_t j = n_; j-- > 0;) {
            const std::size_t begin = u_ptr[j];
            const Index r = pivot_row[j];
            const T v = detail::divide(x[r], u_diag[j]);
            x[r] = v;
            if (!detail::is_zero(v)) {
                if (Single && q - begin == 1)
                    detail::short_scatter_sub(x, u_row + begin, u_val + begin, 1, v);
                else
                    detail::short_scatter_sub(x, u_row + begin, u_val + begin, q - begin, v);
            }
            q = begin;
        }
    };
    if (rows_u) {
        if constexpr (std::is_same_v<T, double>) {
            // Walked from the last row, each row ends where the one after
            // it began.
            const std::size_t* ptr = ur_ptr_.data();
            std::size_t end = ptr[n_];
            for (std::size_t i = n_; i-- > 0;) {
                const std::size_t begin = ptr[i];
                double* at = x + pivot_row[i];
                const double t = row_sum(x, *at, val_.data(), begin, end, ur_pos_.data(), ur_src_.data());
                *at = t / u_diag[i];
                end = begin;
            }
        }
    } else if (single_u_)
        backward.template operator()<true>();
    else
        backward.template operator()<false>();
    // The moved steps' pivot rows are the moved steps' columns: the values
    // go through work so that none is overwritten before it is read.
    T* work = work_.data();
    const std::size_t moved = moved_.size();
    for (std::size_t i = 0; i < moved; ++i)
        work[i] = x[pivot_row[moved_[i]]];
    for (std::size_t i = 0; i < moved; ++i) {
        x[order_[moved_[i]]] = work[i];
        work[i] = T{};
    }
}

template <class T>
void LuSolver<T>::solve_transpose(std::span<T> b)
    requires(!std::is_same_v<T, double>)
{
    require(valid_, "solve called without a valid factorization");
    require(b.size() >= n_, "right-hand side shorter than the dimension");
    T* y = work_.data();
    const T* l_val = val_.data();
    const T* u_val = val_.data() + u_off_;
    const T* u_diag = val_.data() + d_off_;
    for (std::size_t i = 0; i < n_; ++i)
        y[i] = b[order_[i]];
    // Uᵀ is lower triangular: column i of U is row i of Uᵀ.
    for (std::size_t i = 0; i < n_; ++i) {
        T s = y[i];
        for (std::size_t t = u_ptr_[i]; t < u_ptr_[i + 1]; ++t)
            s -= detail::mul(u_val[t], y[u_row_[t]]);
        y[i] = detail::divide(s, u_diag[i]);
    }
    for (std::size_t j = n_; j-- > 0;) {
        T s = y[j];
        for (std::size_t t = l_ptr_[j]; t < l_ptr_[j + 1]; ++t)
            s -= detail::mul(l_val[t], y[l_row_[t]]);
        y[j] = s;
    }
    for (std::size_t k = 0; k < n_; ++k) {
        b[pivot_row_[k]] = y[k];
        y[k] = T{};
    }
}

template class LuSolver<double>;
template class LuSolver<std::complex<double>>;

}  // namespace ostrel_sparse
