// A real column as measurements read it: in place, or, for a column its
// run let go as it was streamed, a page at a time from where it went, so
// that measuring a long run does not need its columns in memory.
//
// Copies share their pages; single-threaded, as the Evaluator is.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace ostrel_wave::meas {

// Reads points [from, from + count) of one column into out; returns how
// many exist there.
using PageReader = std::function<std::size_t(std::size_t from, std::size_t count, double* out)>;
// Reads back the columns streamed runs let go (Run::streamed_print): points
// [from, from + count) of variable var of run `run` into out; returns how
// many exist there.
using ColumnSource =
    std::function<std::size_t(std::size_t run, std::size_t var, std::size_t from, std::size_t count, double* out)>;

class Series;

// Walks a Series by index; what it gives are values, not references.
class SeriesIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = double;

    SeriesIterator() = default;
    SeriesIterator(const Series* s, std::size_t i) : s_(s), i_(static_cast<difference_type>(i)) {}
    double operator*() const;
    double operator[](difference_type k) const;
    SeriesIterator& operator++() { return ++i_, *this; }
    SeriesIterator operator++(int) {
        SeriesIterator t = *this;
        ++i_;
        return t;
    }
    SeriesIterator& operator--() { return --i_, *this; }
    SeriesIterator operator--(int) {
        SeriesIterator t = *this;
        --i_;
        return t;
    }
    SeriesIterator& operator+=(difference_type k) { return i_ += k, *this; }
    SeriesIterator& operator-=(difference_type k) { return i_ -= k, *this; }
    friend SeriesIterator operator+(SeriesIterator a, difference_type k) { return a += k; }
    friend SeriesIterator operator+(difference_type k, SeriesIterator a) { return a += k; }
    friend SeriesIterator operator-(SeriesIterator a, difference_type k) { return a -= k; }
    friend difference_type operator-(const SeriesIterator& a, const SeriesIterator& b) { return a.i_ - b.i_; }
    friend bool operator==(const SeriesIterator& a, const SeriesIterator& b) { return a.i_ == b.i_; }
    friend bool operator!=(const SeriesIterator& a, const SeriesIterator& b) { return a.i_ != b.i_; }
    friend bool operator<(const SeriesIterator& a, const SeriesIterator& b) { return a.i_ < b.i_; }
    friend bool operator>(const SeriesIterator& a, const SeriesIterator& b) { return a.i_ > b.i_; }
    friend bool operator<=(const SeriesIterator& a, const SeriesIterator& b) { return a.i_ <= b.i_; }
    friend bool operator>=(const SeriesIterator& a, const SeriesIterator& b) { return a.i_ >= b.i_; }

private:
    const Series* s_ = nullptr;
    difference_type i_ = 0;
};

class Series {
public:
    Series() = default;
    Series(std::span<const double> in_place) : data_(in_place.data()), size_(in_place.size()) {}
    Series(PageReader read, std::size_t size);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool paged() const { return pages_ != nullptr; }
    // The values where they lie; empty when paged.
    std::span<const double> in_place() const { return pages_ ? std::span<const double>() : std::span(data_, size_); }
    double operator[](std::size_t i) const {
        if (!pages_) return data_[i];
        const std::size_t k = i - hot_->from;
        return k < hot_->size ? hot_->at[k] : at_page(i);
    }
    double front() const { return (*this)[0]; }
    double back() const { return (*this)[size_ - 1]; }
    // The first n values.
    Series first(std::size_t n) const {
        Series s = *this;
        s.size_ = n;
        return s;
    }
    // All values, read whole.
    std::vector<double> whole() const;

    using iterator = SeriesIterator;
    iterator begin() const;
    iterator end() const;
    std::reverse_iterator<iterator> rbegin() const;
    std::reverse_iterator<iterator> rend() const;

private:
    // The page read last, shared by all copies: a walk reads it in line.
    struct Hot {
        const double* at = nullptr;
        std::size_t from = 0, size = 0;
    };
    struct Pages;
    double at_page(std::size_t i) const;

    const double* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<Pages> pages_;
    Hot* hot_ = nullptr;
};

inline double SeriesIterator::operator*() const { return (*s_)[static_cast<std::size_t>(i_)]; }
inline double SeriesIterator::operator[](difference_type k) const { return (*s_)[static_cast<std::size_t>(i_ + k)]; }
inline Series::iterator Series::begin() const { return {this, 0}; }
inline Series::iterator Series::end() const { return {this, size_}; }
inline std::reverse_iterator<Series::iterator> Series::rbegin() const { return std::reverse_iterator(end()); }
inline std::reverse_iterator<Series::iterator> Series::rend() const { return std::reverse_iterator(begin()); }

}  // namespace ostrel_wave::meas
