/*
 * Serves the points of a series either from a plain array or through a reader that fetches pages
 * on demand. at_page finds or loads the page holding a point and publishes it through the Hot
 * base, which the constructor also stores as a direct pointer; whole bypasses the pages.
 */
#include "ostrel_wave/meas/series.hpp"

#include <algorithm>
#include <array>

namespace ostrel_wave::meas {

namespace {

// 64 KB pages, a few of them: a walk along the axis with a trace beside it
// and the odd search elsewhere all stay in hand.
constexpr std::size_t kPageShift = 13;
constexpr std::size_t kPagePoints = std::size_t{1} << kPageShift;
constexpr std::size_t kSlots = 4;

}  // namespace

struct Series::Pages : Series::Hot {
    PageReader read;
    std::array<std::vector<double>, kSlots> values;
    std::array<std::size_t, kSlots> page;
    std::size_t next = 0;  // the slot a miss fills

    // No real page has this number, so the empty slots cannot match a search.
    Pages(PageReader r) : read(std::move(r)) { page.fill(static_cast<std::size_t>(-1)); }
};

Series::Series(PageReader read, std::size_t size)
    : size_(size), pages_(std::make_shared<Pages>(std::move(read))), hot_(pages_.get()) {}

double Series::at_page(std::size_t i) const {
    Pages& p = *pages_;
    const std::size_t want = i >> kPageShift;
    std::size_t slot = 0;
    while (slot < kSlots && p.page[slot] != want) ++slot;
    if (slot == kSlots) {
        slot = p.next;
        // Slots are refilled in rotation, whichever was used last.
        p.next = (p.next + 1) % kSlots;
        auto& v = p.values[slot];
        const std::size_t from = want << kPageShift;
        // The last page is shorter: with 10000 points, page 1 starts at 8192 and holds 1808.
        v.assign(std::min(kPagePoints, size_ - std::min(size_, from)), 0.0);
        const std::size_t got = p.read(from, v.size(), v.data());
        v.resize(std::min(got, v.size()));
        p.page[slot] = want;
    }
    const auto& v = p.values[slot];
    p.at = v.data();
    p.from = want << kPageShift;
    p.size = v.size();
    const std::size_t k = i & (kPagePoints - 1);
    // Points the reader did not deliver read as zero.
    return k < v.size() ? v[k] : 0.0;
}

std::vector<double> Series::whole() const {
    if (!pages_) return std::vector<double>(data_, data_ + size_);
    std::vector<double> out(size_, 0.0);
    const std::size_t got = pages_->read(0, size_, out.data());
    (void)got;
    return out;
}

}  // namespace ostrel_wave::meas
