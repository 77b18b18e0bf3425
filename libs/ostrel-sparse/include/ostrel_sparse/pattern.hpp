// The frozen sparsity pattern of the circuit matrix and the slot handles
// through which the engine addresses its values. See sparse.hpp for the
// lifecycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel_sparse {

// Row and column indices, steps and slot handles. Circuit matrices stay far
// below 2^32 entries, and 4-byte indices keep the inner loops cache-friendly.
using Index = std::uint32_t;

class Pattern;

// Hands out slot handles while the engine is built; used by one thread.
class PatternBuilder {
public:
    explicit PatternBuilder(std::size_t n);

    // The handle of (row, col): the existing one when the pair was reserved
    // before, else the next dense handle. Out-of-range pairs stop the program.
    std::size_t entry(Index row, Index col);

    std::size_t n() const { return n_; }
    std::size_t nnz() const { return entries_.size(); }

    // Freezes the pattern; the builder is left empty.
    Pattern build() &&;

private:
    std::size_t n_;
    std::vector<std::pair<Index, Index>> entries_;
    std::unordered_map<std::uint64_t, Index> lookup_;
};

// Compressed-column pattern: column c stores rows row_idx[col_ptr[c] ..
// col_ptr[c+1]) in ascending order, and handle[p] is the slot handle of the
// entry stored at position p. Immutable once built; share it through
// std::shared_ptr<const Pattern>.
class Pattern {
public:
    std::size_t n() const { return n_; }
    std::size_t nnz() const { return entries_.size(); }

    // (row, col) of a slot handle.
    std::pair<Index, Index> position(std::size_t handle) const;

    // y = A·x with A's values taken from the slot-indexed array vals. All of
    // y is zeroed first, also beyond n.
    void matvec(std::span<const double> vals, std::span<const double> x,
                std::span<double> y) const;

    const std::vector<Index>& col_ptr() const { return col_ptr_; }
    const std::vector<Index>& row_idx() const { return row_idx_; }
    const std::vector<Index>& handle() const { return handle_; }
    const std::vector<std::pair<Index, Index>>& entries() const { return entries_; }

private:
    friend class PatternBuilder;
    Pattern() = default;

    std::vector<Index> col_ptr_;
    std::vector<Index> row_idx_;
    std::vector<Index> handle_;
    std::vector<std::pair<Index, Index>> entries_;
    std::size_t n_ = 0;
};

// Exact minimum-degree elimination order of the symmetrised pattern; ties go
// to the smaller index. The result is a permutation of 0 .. n-1 and becomes
// the column order of the solvers.
std::vector<Index> min_degree_order(const Pattern& pattern);

}  // namespace ostrel_sparse
