// Columns of a real run as the points come: room is taken ahead (from the
// spare buffers of earlier runs when there are some), points are pushed one
// by one, and a flush hands whole blocks to a stream on its pace; at the end
// the columns become the run and their buffers are kept for the next run.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_sim/output.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_sim::output {

namespace {

// Beyond this, room is taken as the points come.
constexpr std::size_t kMaxBytes = std::size_t{1} << 30;

// Point buffers of finished runs, kept for the next runs: each is megabytes
// that a stepped run would otherwise take fresh from the system for every
// step, and fresh memory is slow to come by (every page faults in).
struct SparePoints {
    static constexpr std::size_t kKeep = 16;
    std::mutex mutex;
    std::vector<std::vector<double>> free;
};

SparePoints& spare_points() {
    static SparePoints s;
    return s;
}

std::vector<double> take_points(std::size_t n) {
    {
        auto& s = spare_points();
        std::lock_guard lock(s.mutex);
        for (auto it = s.free.begin(); it != s.free.end(); ++it) {
            if (it->capacity() < n) continue;
            std::vector<double> v = std::move(*it);
            s.free.erase(it);
            v.clear();
            return v;
        }
    }
    std::vector<double> v;
    v.reserve(n);
    return v;
}

void give_back_points(std::vector<double> v) {
    if (v.capacity() == 0) return;
    auto& s = spare_points();
    std::lock_guard lock(s.mutex);
    if (s.free.size() < SparePoints::kKeep) s.free.push_back(std::move(v));
}

}  // namespace

void release_spare_buffers() {
    std::vector<std::vector<double>> gone;
    auto& s = spare_points();
    std::lock_guard lock(s.mutex);
    gone.swap(s.free);
}

bool FlushPacer::count_point() {
    ++count;
    return count >= batch;
}

bool FlushPacer::due() {
    using namespace std::chrono_literals;
    auto now = Clock::now();
    if (count > 0) {
        double per_point = std::chrono::duration<double>(now - last_batch).count() / double(count);
        if (per_point <= 0) {
            batch = 32;
        } else {
            double n = std::floor(0.005 / per_point);
            batch = n < 1 ? 1 : (n > 32 ? 32 : static_cast<std::size_t>(n));
        }
    }
    count = 0;
    last_batch = now;
    if (now - last_flush >= 50ms) {
        last_flush = now;
        return true;
    }
    return false;
}

namespace {

// The row buffer holds about 1 MB: a wide circuit's results go to the
// columns (and the live store) in blocks of that size, not eight times as
// much held beside them.
std::size_t block_for(std::size_t width, std::size_t least) {
    constexpr std::size_t kBufferValues = (std::size_t{1} << 20) / sizeof(double);
    const std::size_t per = width == 0 ? kBufferValues : kBufferValues / width;
    return std::clamp<std::size_t>(per, least, 4096);
}

// Columns this far ahead of the one at hand are asked for from memory: the
// short columns of a wide run lie apart, and each would be waited for.
constexpr std::size_t kAhead = 32;

// Points of `width` values one after another into columns: column c's
// values go to column(c)[0, points). Eight points at a time, so that each
// column takes a whole cache line per pass and the eight rows are read
// forward side by side, which the prefetchers follow: a tile of columns
// read down every row strides through memory a page at a time and waits
// for it at each row. With kPrint, returns the values' share of the run's
// fingerprint (their places from `first` on), taken from each value as it
// is copied: read back from the column just written, they made a run that
// writes every signal of a wide circuit a fifth slower.
template <bool kPrint, class Column>
std::uint64_t to_columns(const double* rows, std::size_t width, std::size_t points, std::uint64_t first,
                         Column column) {
    constexpr std::size_t kRows = 8;
    std::uint64_t print = 0;
    const auto copy = [&](double* d, const double* s, std::size_t c, std::size_t k0, std::size_t n) {
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double x = s[k * width];
            d[k] = x;
            if constexpr (kPrint) sum += ostrel_wave::detail::value_print(x, c, first + k0 + k);
        }
        print += sum;
    };
    std::size_t k0 = 0;
    for (; k0 + kRows <= points; k0 += kRows) {
        const double* r = rows + k0 * width;
        for (std::size_t c = 0; c < width; ++c) {
            if (c + kAhead < width) __builtin_prefetch(column(c + kAhead) + k0, 1);
            copy(column(c) + k0, r + c, c, k0, kRows);
        }
    }
    if (k0 == points) return print;
    const double* r = rows + k0 * width;
    for (std::size_t c = 0; c < width; ++c) copy(column(c) + k0, r + c, c, k0, points - k0);
    return print;
}

}  // namespace

RealCollector::RealCollector(std::size_t width) : columns(width), width(width), block(block_for(width, 64)) {}

RealCollector::~RealCollector() { settle(); }

void RealCollector::settle() const {
    if (settle_) settle_(0);
}

void RealCollector::push(std::optional<double> axis, std::span<const double> values) {
    if (width == 0) return;
    if (buf.capacity() == 0) buf = take_points(width * block);
    const std::size_t start = buf.size();
    if (axis) buf.push_back(*axis);
    buf.insert(buf.end(), values.begin(), values.end());
    buf.resize(start + width, 0.0);
    if (buf.size() >= width * block || (sink_ && pacer_.count_point() && pacer_.due())) flush(false, false);
}

void RealCollector::expect(std::size_t points) {
    at_least_ = std::max(at_least_, points);
    if (width == 0 || points == 0 || points > kMaxBytes / 8 / width) return;
    const std::size_t room = points + points / 16 + block;
    settle();
    for (std::size_t c = 0; c < width; ++c)
        if (columns[c].capacity() < room && (keep_.empty() || keep_[c])) columns[c].reserve(room);
}

void RealCollector::aim(double axis_end, std::size_t at_least) {
    if (std::isfinite(axis_end)) axis_end_ = axis_end;
    at_least_ = at_least;
}

void RealCollector::stream_to(Sink sink, Settle settle, ostrel_wave::StreamShape shape) {
    sink_ = std::move(sink);
    settle_ = std::move(settle);
    pacer_ = FlushPacer{};
    grain_ = std::max<std::size_t>(shape.chunk_points, 1);
    two_windows_ = shape.windows_take_turns && settle_;
    // A full buffer always reaches past the next grain.
    if (buf.capacity() == 0) block = std::max(block, grain_);
}

std::size_t RealCollector::room_for(std::size_t need, bool last) const {
    // The last flush takes no room for points that will not come: at the
    // end of a run every column grows at once, and the peak with it.
    if (last) return need;
    // Room grows geometrically: an exact reserve per flush would copy every
    // column once per block, quadratic in the number of points. Half again
    // keeps the unused room at a third of the data at most.
    const std::size_t cap_now = columns.front().capacity();
    std::size_t room = std::max(need, cap_now + cap_now / 2);
    // Where the axis foretells the run's length, the columns take room for
    // all of it at once (and a little more), so that they are copied once
    // or twice in a run rather than at every growth. A foretelling from the
    // first few points may be far off: it never takes more than 8 times the
    // points so far, or the points the run is sure to record, and the end of
    // the run gives back what stays unused.
    // A run that outgrows its foretelling near the end (breakpoints crowd
    // its last points) grows by an eighth, not by half: half again of a
    // whole run is the largest block of memory it would ever take.
    if (axis_end_ && !buf.empty()) {
        const double first = columns.front().empty() ? buf.front() : columns.front().front();
        const double at = buf[buf.size() - width];
        const double whole = (*axis_end_ - first) / (at - first);
        if (std::isfinite(whole) && whole > 1) {
            const double cap = std::max(8.0 * double(need), double(at_least_));
            const double points = std::min(double(need) * whole, cap);
            const auto foretold = static_cast<std::size_t>(points + points / 32);
            if (foretold <= kMaxBytes / 8 / width) room = std::max({need, foretold, cap_now + cap_now / 8});
        }
    }
    return room;
}

void RealCollector::let_go(std::size_t budget_bytes, std::vector<bool> keep) {
    if (width == 0) return;
    budget_bytes_ = budget_bytes;
    keep_ = std::move(keep);
    keep_.resize(width, false);
    // The axis stays for the columns held beside it; alone it goes too, and
    // memory stays flat however long the run.
    keep_[0] = keep_[0] || std::any_of(keep_.begin() + 1, keep_.end(), [](bool k) { return k; });
    // A block that may go is held three times over on its way out (here,
    // in the window, in the writers' encoding): a wide circuit's are made
    // smaller, down to the grain, which a wide run's store keeps small.
    if (buf.capacity() == 0) block = block_for(width, grain_ > 1 ? grain_ : 16);
}

std::size_t RealCollector::budget_points() const { return budget_bytes_ / sizeof(double) / width; }

bool RealCollector::letting_go(std::size_t need) {
    if (gone_) return true;
    // A run sure to outgrow the memory budget lets go from its first block on.
    const std::size_t hold = budget_points();
    if (keep_.empty() || !sink_ || (need <= hold && at_least_ <= hold)) return false;
    // Every point so far reached the stream: its share of the fingerprint
    // is taken, and the columns not kept go once the stream is done.
    settle();
    points_ = columns.front().size();
    if (points_ > 0) axis_first_ = columns.front().front(), axis_last_ = columns.front().back();
    for (std::size_t c = 0; c < width; ++c) {
        print_ += ostrel_wave::StoreWriter::print_share(columns[c], c);
        if (!keep_[c]) std::vector<double>().swap(columns[c]);
    }
    window_.assign(width, {});
    if (two_windows_) older_window_.assign(width, {});
    gone_ = true;
    return true;
}

void RealCollector::flush_window(std::size_t from, std::size_t points, bool last) {
    // The stream is done with the window's last block before it changes;
    // with two windows, with the block before the last, in the other one.
    // A window of many megabytes (a very wide run's) takes long to compute
    // beside its writing: it does not take turns with a second one.
    constexpr std::size_t kTurnBytes = std::size_t{8} << 20;
    if (two_windows_ && points * width * sizeof(double) <= kTurnBytes) {
        std::swap(window_, older_window_);
        settle_(1);
    } else {
        settle();
    }
    for (auto& w : window_) w.resize(points);
    // Each value's share of the fingerprint is taken as it lands.
    print_ += to_columns<true>(buf.data(), width, points, from, [this](std::size_t c) { return window_[c].data(); });
    const std::size_t need = from + points;
    if (points > 0) {
        if (from == 0) axis_first_ = window_[0].front();
        axis_last_ = window_[0][points - 1];
    }
    points_ = need;
    const std::size_t room = room_for(need, last);
    for (std::size_t c = 0; c < width; ++c) {
        if (!keep_[c]) continue;
        auto& col = columns[c];
        if (col.capacity() < need) col.reserve(room);
        col.insert(col.end(), window_[c].begin(), window_[c].end());
    }
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(points * width));
    pacer_.last_flush = FlushPacer::Clock::now();
    sink_(window_, 0, points, from);
}

void RealCollector::flush(bool last, bool whole) {
    if (width == 0 || buf.empty()) return;
    std::size_t points = buf.size() / width;
    const std::size_t from = gone_ ? points_ : columns.front().size();
    // On the grain: the points past it wait for the next block.
    if (!whole && grain_ > 1) {
        const std::size_t end = (from + points) / grain_ * grain_;
        if (end <= from) return;
        points = end - from;
    }
    const std::size_t need = from + points;
    if (letting_go(need)) {
        flush_window(from, points, last);
        return;
    }
    const std::size_t room = room_for(need, last);
    // Columns that may go take no room beyond the memory budget.
    const std::size_t room_to_go = keep_.empty() ? room : std::max(need, std::min(room, budget_points() + block));
    for (const auto& col : columns)
        if (col.capacity() < need) {
            settle();
            break;
        }
    for (std::size_t c = 0; c < width; ++c) {
        auto& col = columns[c];
        if (col.capacity() < need) col.reserve(keep_.empty() || keep_[c] ? room : room_to_go);
        col.resize(need);
    }
    to_columns<false>(buf.data(), width, points, from, [this, from](std::size_t c) { return columns[c].data() + from; });
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(points * width));
    if (sink_) {
        pacer_.last_flush = FlushPacer::Clock::now();
        sink_(columns, from, need, 0);
    }
}

RealCollector& RealCollector::cols() {
    flush(false, true);
    settle();
    return *this;
}

ostrel_wave::Run RealCollector::into_run(std::vector<std::pair<std::string, double>> params) && {
    flush(true, true);
    settle();
    give_back_points(std::move(buf));
    buf = {};
    // Room foretold but not used is given back: left in the run, it would be
    // written to by whatever reuses the memory around it, and count in the
    // peak of a stepped run.
    for (auto& col : columns)
        if (col.capacity() - col.size() > col.size() / 8) col.shrink_to_fit();
    window_ = {};
    older_window_ = {};
    ostrel_wave::Run run;
    if (gone_) run.streamed_print = print_;
    if (gone_ && !keep_[0]) run.gone_axis = ostrel_wave::Run::GoneAxis{points_, axis_first_, axis_last_};
    run.params = std::move(params);
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{std::move(columns)});
    return run;
}

void stream_blocks(RealCollector& collector, const SimOptions& options, std::span<const ostrel_wave::Variable> variables,
                   bool may_let_go, std::size_t runs) {
    if (!options.stream || !options.stream_blocks) return;
    const ostrel_wave::StreamShape shape =
        options.store_grain ? ostrel_wave::stream_shape(variables.size(), false) : ostrel_wave::StreamShape{};
    collector.stream_to(
        [stream = options.stream](const std::vector<std::vector<double>>& cols, std::size_t from, std::size_t to,
                                  std::size_t base) {
            if (*stream) (*stream)(StreamEvent{StreamEvent::Block{cols, from, to, true, base}});
        },
        [stream = options.stream](std::size_t keep_blocks) {
            if (*stream) (*stream)(StreamEvent{StreamEvent::Barrier{0, keep_blocks}});
        },
        shape);
    if (!may_let_go || !options.resident || !*options.resident) return;
    std::vector<bool> keep(variables.size());
    for (std::size_t i = 0; i < variables.size(); ++i) keep[i] = (*options.resident)(variables[i]);
    collector.let_go(options.budget_bytes / std::max<std::size_t>(runs, 1), std::move(keep));
}

}  // namespace ostrel_sim::output
