/*
 * Collects distinct (row, col) entries and freezes them into a compressed-column pattern. A new
 * entry gets a handle, its index in insertion order, and callers keep their values in that order;
 * the built pattern maps column-sorted positions back to handles. Entries are added first, then
 * build() consumes the builder and leaves it empty.
 */
#include "ostrel_sparse/pattern.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "check.hpp"

namespace ostrel_sparse {

using detail::require;

PatternBuilder::PatternBuilder(std::size_t n) : n_(n) {
    require(n < std::numeric_limits<Index>::max(), "dimension too large");
}

std::size_t PatternBuilder::entry(Index row, Index col) {
    if (row >= n_ || col >= n_) {
        std::string msg = "entry (" + std::to_string(row) + "," + std::to_string(col) +
                          ") out of range n=" + std::to_string(n_);
        detail::contract_failed(msg.c_str());
    }
    // With the row in the high half and the column in the low half, distinct pairs get distinct
    // keys: (1,2) becomes 4294967298. A repeated pair finds its first handle and appends nothing.
    const std::uint64_t key = (std::uint64_t{row} << 32) | col;
    auto [it, inserted] = lookup_.try_emplace(key, static_cast<Index>(entries_.size()));
    if (inserted) {
        require(entries_.size() < std::numeric_limits<Index>::max(), "too many entries");
        entries_.emplace_back(row, col);
    }
    return it->second;
}

Pattern PatternBuilder::build() && {
    Pattern p;
    p.n_ = n_;
    const std::size_t nnz = entries_.size();
    p.col_ptr_.assign(n_ + 1, 0);
    // Counts are stored one place to the right so that the running sum turns them into column
    // starts. For n=3 and entries (2,0), (0,0), (1,1), the counts 0,2,1,0 become 0,2,3,3; the sort
    // then gives handles 1,0,2 and rows 0,2,1.
    for (const auto& [row, col] : entries_)
        ++p.col_ptr_[col + 1];
    for (std::size_t c = 0; c < n_; ++c)
        p.col_ptr_[c + 1] += p.col_ptr_[c];

    // Keys (col, row) are distinct, so an unstable sort gives the same result.
    std::vector<Index> sorted(nnz);
    for (std::size_t h = 0; h < nnz; ++h)
        sorted[h] = static_cast<Index>(h);
    std::sort(sorted.begin(), sorted.end(), [&](Index a, Index b) {
        const auto& ea = entries_[a];
        const auto& eb = entries_[b];
        return ea.second != eb.second ? ea.second < eb.second : ea.first < eb.first;
    });
    // Sorted by column, the handles fill the positions in order.
    p.row_idx_.resize(nnz);
    p.handle_.resize(nnz);
    for (std::size_t pos = 0; pos < nnz; ++pos) {
        p.row_idx_[pos] = entries_[sorted[pos]].first;
        p.handle_[pos] = sorted[pos];
    }
    p.entries_ = std::move(entries_);
    // A moved-from vector has unspecified contents, hence the explicit clear.
    entries_.clear();
    lookup_.clear();
    n_ = 0;
    return p;
}

std::pair<Index, Index> Pattern::position(std::size_t handle) const {
    require(handle < entries_.size(), "slot handle out of range");
    return entries_[handle];
}

// Values are read by handle, not by position. y is zeroed before x is read, so the two must not
// overlap.
void Pattern::matvec(std::span<const double> vals, std::span<const double> x,
                     std::span<double> y) const {
    std::fill(y.begin(), y.end(), 0.0);
    require(vals.size() >= nnz(), "matvec: value array shorter than the pattern");
    require(x.size() >= n_ && y.size() >= n_, "matvec: vector shorter than the dimension");
    require(col_ptr_.size() == n_ + 1 && handle_.size() == row_idx_.size(),
            "matvec: inconsistent pattern");
    const Index* rows = row_idx_.data();
    const Index* hs = handle_.data();
    for (std::size_t c = 0; c < n_; ++c) {
        const double xc = x[c];
        for (Index p = col_ptr_[c]; p < col_ptr_[c + 1]; ++p)
            y[rows[p]] += vals[hs[p]] * xc;
    }
}

}  // namespace ostrel_sparse
