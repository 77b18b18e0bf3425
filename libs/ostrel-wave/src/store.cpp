#include "ostrel_wave/store.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

#include "bytes.hpp"
#include "file_util.hpp"
#include "ostrel_support/fs.hpp"
#include "json_read.hpp"
#include "ostrel_wave/json.hpp"

namespace ostrel_wave {

namespace {

constexpr char kMagic[8] = {'O', 'S', 'T', 'W', 'A', 'V', 'E', '\0'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kOutBuffer = 8192;

std::uint64_t pad8(std::uint64_t n) { return ((n + 7) & ~std::uint64_t{7}) - n; }

// Non-finite step values are written as these strings: JSON has no number
// for them, and null would lose the sign of an infinity.
nlohmann::ordered_json number_json(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return x;
}

using detail::value_print;

template <class T>
std::uint64_t column_print(const std::vector<T>& col, std::size_t var) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < col.size(); ++k) {
        if constexpr (std::is_same_v<T, double>) {
            sum += value_print(col[k], var, k);
        } else {
            sum += value_print(col[k].real(), 2 * var, k) + value_print(col[k].imag(), 2 * var + 1, k);
        }
    }
    return sum;
}

std::string params_json(const std::vector<std::pair<std::string, double>>& params) {
    auto arr = nlohmann::ordered_json::array();
    for (const auto& [name, value] : params) arr.push_back(nlohmann::ordered_json::array({name, number_json(value)}));
    return json_text(arr);
}

// The payload of a chunk of n points of `count` columns: each column's range
// then its values.
std::size_t chunk_bytes(std::size_t count, bool complex, std::size_t n) { return count * (16 + n * (complex ? 16 : 8)); }

}  // namespace

std::string StoreError::message() const {
    switch (kind) {
        case Kind::Io: return "I/O error: " + text;
        case Kind::NotStore: return "not a Velmora results file";
        case Kind::Version: return "unsupported store version " + std::to_string(version);
        case Kind::Meta: return "corrupt metadata: " + text;
        case Kind::Width:
            return "expected " + std::to_string(expected) + " values per point, got " + std::to_string(got);
        case Kind::NoRun: return "no run started";
        case Kind::Stopped: return "stopped";
    }
    return {};
}

struct StoreWriter::State {
    ostrel::fs::PublishedFile file;
    std::size_t file_len = 0;  // bytes that reached the file
    std::string out;           // the output buffer
    std::string cells;  // the pending points, laid out (see lay_out)
    std::size_t room = 0;
    std::size_t pending = 0;
    std::vector<double> lo, hi;     // of the pending points, per variable
    std::uint64_t cells_print = 0;  // their share of the run's fingerprint
    std::string scratch;
    std::optional<std::uint32_t> run;
    std::uint32_t next_run = 0;
    std::size_t nvars = 0;
    std::size_t chunk_points = 4096;
    bool complex = false;
    bool live = false;  // marked as being written until closed
    AnalysisKind analysis = AnalysisKind::Transient;
    // The fingerprint of the variables, not a copy: a wide run's list is
    // megabytes, and the run keeps its own.
    std::uint64_t variables_print = 0;
    // What reached the file (or the output buffer) per run, so that the
    // writer can tell whether its store holds a data set without reading
    // the store back.
    struct Written {
        std::vector<std::pair<std::string, double>> params;
        std::uint64_t points = 0;
        std::uint64_t print = 0;
        double first = 0, last = 0;  // of the axis (real parts)
    };
    std::vector<Written> written;

    ostrel::Expected<void, StoreError> hand_over() {
        std::size_t written = 0;
        auto r = file.write_at(file_len, out.data(), out.size(), written);
        file_len += written;
        out.erase(0, written);
        if (!r) return ostrel::unexpected(StoreError::io(r.error().message()));
        return {};
    }

    // On failure every byte of data that did not reach the file is left in
    // the output buffer, so nothing is lost and a later hand-over retries.
    ostrel::Expected<void, StoreError> emit(const char* data, std::size_t n) {
        if (out.size() + n <= kOutBuffer) {
            out.append(data, n);
            return {};
        }
        if (auto r = hand_over(); !r) {
            out.append(data, n);
            return r;
        }
        if (n < kOutBuffer) {
            out.append(data, n);
            return {};
        }
        std::size_t written = 0;
        auto r = file.write_at(file_len, data, n, written);
        file_len += written;
        if (!r) {
            out.append(data + written, n - written);
            return ostrel::unexpected(StoreError::io(r.error().message()));
        }
        return {};
    }

    // Writes one record. When a write fails before any of the record's
    // bytes reached the file, the record is taken back out of the buffer
    // and `committed` stays false: the caller keeps what it was writing.
    // When part of it is already in the file, the record is committed and
    // its remaining bytes wait in the buffer for the next hand-over; the
    // file is never cut back, since a live reader may have it mapped, and
    // readers take the record only once it is complete.
    ostrel::Expected<void, StoreError> record(const char tag[4], std::uint32_t run_index, std::uint32_t count,
                                              std::string_view payload, bool& committed) {
        const std::size_t start = file_len + out.size();
        const std::uint64_t length = payload.size() + pad8(payload.size());
        char head[kHeaderSize] = {};
        std::memcpy(head, tag, 4);
        detail::put_u32(head + 4, run_index);
        detail::put_u32(head + 8, count);
        detail::put_u64(head + 16, length);
        static constexpr char zeros[8] = {};
        const std::string_view pieces[3] = {std::string_view(head, sizeof head), payload,
                                            std::string_view(zeros, static_cast<std::size_t>(length - payload.size()))};
        committed = true;
        for (std::size_t i = 0; i < 3; ++i) {
            auto r = emit(pieces[i].data(), pieces[i].size());
            if (r) continue;
            if (file_len > start) {
                for (std::size_t j = i + 1; j < 3; ++j) out.append(pieces[j]);
            } else {
                out.resize(start - file_len);
                committed = false;
            }
            return r;
        }
        return {};
    }

    ostrel::Expected<void, StoreError> record(const char tag[4], std::uint32_t run_index, std::uint32_t count,
                                              std::string_view payload) {
        bool committed = false;
        return record(tag, run_index, count, payload, committed);
    }

    // Writes one chunk of the open run: `count` points, payload as
    // encode_chunk lays it out, `print` its share of the run's fingerprint.
    // The run counts the points once the record is committed.
    ostrel::Expected<void, StoreError> chunk(std::size_t count, std::string_view payload, std::uint64_t print,
                                             bool& committed) {
        auto r = record("CHNK", *run, static_cast<std::uint32_t>(count), payload, committed);
        if (committed) {
            auto& w = written.back();
            // The axis is the payload's first column, after the ranges.
            const std::size_t at = 16 * nvars, step = 8 * width();
            if (nvars > 0 && count > 0 && payload.size() >= at + count * step) {
                if (w.points == 0) w.first = detail::get_f64(payload.data() + at);
                w.last = detail::get_f64(payload.data() + at + (count - 1) * step);
            }
            w.points += count;
            w.print += print;
        }
        return r;
    }

    ostrel::Expected<void, StoreError> chunk(std::size_t count, std::string_view payload, std::uint64_t print) {
        bool committed = false;
        return chunk(count, payload, print, committed);
    }

    std::size_t width() const { return complex ? 2 : 1; }

    // Room for a chunk's payload. The writers set every byte of it, so the
    // scratch keeps its size between chunks instead of being cleared to
    // zeros each time.
    char* scratch_for(std::size_t bytes) {
        if (scratch.size() < bytes) scratch.resize(bytes);
        return scratch.data();
    }

    // Pushed points are laid out as their chunk's payload as they come:
    // room for each variable's range, then each variable's column of
    // `room` points, of which the first `pending` are set; the ranges and
    // the fingerprint grow with them. A point is thus read once, while it
    // is fresh, and the chunk is written from where it was laid out.
    std::size_t lane_bytes() const { return width() * 8; }
    char* column(std::size_t v) { return cells.data() + nvars * 16 + v * room * lane_bytes(); }

    // Moves the columns' pending points to columns of `to` points.
    void relayout(std::size_t to) {
        const std::size_t lb = lane_bytes();
        const std::size_t n = pending * lb;
        char* values = cells.data() + nvars * 16;
        if (to > room) {
            for (std::size_t v = nvars; v-- > 1;) std::memmove(values + v * to * lb, values + v * room * lb, n);
        } else {
            for (std::size_t v = 1; v < nvars; ++v) std::memmove(values + v * to * lb, values + v * room * lb, n);
        }
        room = to;
    }

    // Room for one more point. The first chunk's columns hold what fits in
    // 1 MB, or a whole chunk, and grow by doubling up to a chunk (a sweep of
    // few points and many signals never takes a chunk's room); the room is
    // kept for the next chunks.
    void make_room() {
        if (pending < room) return;
        constexpr std::size_t kFirstBytes = std::size_t{1} << 20;
        const std::size_t per_point = std::max<std::size_t>(nvars * lane_bytes(), 1);
        const std::size_t first = std::clamp<std::size_t>(kFirstBytes / per_point, 1, chunk_points);
        const std::size_t to = std::max(pending + 1, room == 0 ? first : std::min(chunk_points, 2 * room));
        cells.resize(nvars * 16 + to * nvars * lane_bytes());
        if (lo.size() != nvars) {
            lo.assign(nvars, std::numeric_limits<double>::infinity());
            hi.assign(nvars, -std::numeric_limits<double>::infinity());
        }
        relayout(to);
    }

    // Lays out one point: part(v, j) is lane j (the real, then the
    // imaginary part) of variable v.
    template <class Part>
    void lay_out(Part part) {
        make_room();
        const std::size_t w = width();
        const std::size_t lb = lane_bytes();
        const std::size_t stride = room * lb;
        const std::uint64_t place = (written.empty() ? 0 : written.back().points) + pending;
        char* at = column(0) + pending * lb;
        // Held apart: stores through the cells may alias anything.
        double* const low = lo.data();
        double* const high = hi.data();
        std::uint64_t print = 0;
        for (std::size_t v = 0; v < nvars; ++v, at += stride) {
            const double x = part(v, 0);
            if (!std::isnan(x)) {
                low[v] = std::min(low[v], x);
                high[v] = std::max(high[v], x);
            }
            detail::put_f64(at, x);
            print += value_print(x, v * w, place);
            if (w == 2) {
                const double y = part(v, 1);
                detail::put_f64(at + 8, y);
                print += value_print(y, v * w + 1, place);
            }
        }
        cells_print += print;
    }

    ostrel::Expected<void, StoreError> write_chunk() {
        if (pending == 0) return {};
        if (!run) return ostrel::unexpected(StoreError{StoreError::Kind::NoRun, {}});
        const std::size_t n = pending;
        const std::size_t full = room;
        // A chunk cut short (a flush, a new run) closes up its columns.
        if (n < full) relayout(n);
        for (std::size_t v = 0; v < nvars; ++v) {
            detail::put_f64(cells.data() + v * 16, lo[v]);
            detail::put_f64(cells.data() + v * 16 + 8, hi[v]);
        }
        const std::size_t bytes = chunk_bytes(nvars, complex, n);
        // Points stay laid out unless their chunk made it into the file or
        // the output buffer.
        bool committed = false;
        auto r = chunk(n, std::string_view(cells.data(), bytes), cells_print, committed);
        if (committed) {
            pending = 0;
            room = full;
            cells_print = 0;
            std::fill(lo.begin(), lo.end(), std::numeric_limits<double>::infinity());
            std::fill(hi.begin(), hi.end(), -std::numeric_limits<double>::infinity());
        } else if (n < full) {
            relayout(full);
        }
        return r;
    }

    ostrel::Expected<void, StoreError> after_push() {
        ++pending;
        if (pending >= chunk_points) return write_chunk();
        return {};
    }

    // A live store is marked complete only after all its data was written:
    // a reader that finds the mark finds every point.
    ostrel::Expected<void, StoreError> close() {
        auto r = write_chunk();
        if (r) r = hand_over();
        if (r && live) {
            static constexpr char zero[4] = {};
            std::size_t written = 0;
            if (auto d = file.write_at(20, zero, 4, written); !d) r = ostrel::unexpected(StoreError::io(d.error().message()));
        }
        auto c = file.close();
        if (r && !c) r = ostrel::unexpected(StoreError::io(c.error().message()));
        return r;
    }
};

namespace {

// The metadata record's text: {"title":..,"analysis":..,"variables":[..],
// "meta":[[key,value],..]} and then `more`'s members, as the whole would
// dump. The variables and pairs are written one by one rather than made a
// document first: a wide run has a variable for every signal, a stepped run
// messages for many steps, and their document would take many times the
// room of their text.
std::string meta_text(const std::string& title, AnalysisKind analysis, std::span<const Variable> variables,
                      const std::vector<std::pair<std::string, std::string>>& meta,
                      const nlohmann::ordered_json& more = nlohmann::ordered_json::object()) {
    JsonWriter w;
    w.begin_object().key("title").value(title).key("analysis").value(to_json(analysis));
    w.key("variables").begin_array();
    for (const Variable& v : variables) w.value(to_json(v));
    w.end_array().key("meta").begin_array();
    for (const auto& [name, text] : meta) w.begin_array().value(name).value(text).end_array();
    w.end_array();
    for (const auto& [key, value] : more.items()) w.key(key).value(value);
    return w.end_object().take();
}

// Opens the file under a temporary name with header and metadata written;
// the caller decides when it is renamed into place.
ostrel::Expected<std::unique_ptr<StoreWriter::State>, StoreError> start_store(
    const std::string& path, std::string title, AnalysisKind analysis, std::span<const Variable> vars, bool complex,
    std::vector<std::pair<std::string, std::string>> meta, bool live) {
    auto file = ostrel::fs::PublishedFile::create(path);
    if (!file) return ostrel::unexpected(StoreError::io(file.error().message()));
    auto s = std::make_unique<StoreWriter::State>();
    s->file = std::move(*file);
    s->out.reserve(kOutBuffer);
    s->analysis = analysis;
    s->variables_print = StoreWriter::variables_print(vars);
    s->live = live;

    const std::string text = meta_text(title, analysis, vars, meta);

    char head[kHeaderSize] = {};
    std::memcpy(head, kMagic, 8);
    detail::put_u32(head + 8, kVersion);
    detail::put_u32(head + 12, complex ? 1 : 0);
    detail::put_u32(head + 16, static_cast<std::uint32_t>(vars.size()));
    detail::put_u32(head + 20, live ? 1 : 0);
    detail::put_u64(head + 24, text.size());
    static constexpr char zeros[8] = {};
    auto r = s->emit(head, sizeof head);
    if (r) r = s->emit(text.data(), text.size());
    if (r) r = s->emit(zeros, static_cast<std::size_t>(pad8(text.size())));
    if (r) r = s->hand_over();
    if (!r) return ostrel::unexpected(std::move(r).error());
    s->nvars = vars.size();
    s->complex = complex;
    return s;
}

}  // namespace

StoreWriter::StoreWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
StoreWriter::StoreWriter(StoreWriter&&) noexcept = default;
StoreWriter& StoreWriter::operator=(StoreWriter&&) noexcept = default;

StoreWriter::~StoreWriter() {
    if (s_ && s_->file.is_open()) {
        (void)s_->hand_over();
        (void)s_->file.close();
    }
}

ostrel::Expected<StoreWriter, StoreError> StoreWriter::create(
    const std::string& path, std::string title, AnalysisKind analysis,
    std::span<const Variable> variables, bool complex,
    std::vector<std::pair<std::string, std::string>> meta) {
    auto s = start_store(path, std::move(title), analysis, variables, complex, std::move(meta), true);
    if (!s) return ostrel::unexpected(std::move(s).error());
    // Published at once: a live reader may open the store before any run.
    if (auto p = (*s)->file.publish(); !p) return ostrel::unexpected(StoreError::io(p.error().message()));
    return StoreWriter(std::move(*s));
}

StreamShape stream_shape(std::size_t variables, bool complex) {
    constexpr std::size_t kMost = 256;
    // A chunk's ranges take 16 bytes a variable: at 8 points they are a
    // fifth of the chunk.
    const std::size_t least = complex ? 16 : 8;
    const std::size_t bytes = complex ? std::size_t{1} << 20 : std::size_t{4} << 20;
    const std::size_t per_point = std::max<std::size_t>(variables, 1) * (complex ? 16 : 8);
    const std::size_t points = std::clamp<std::size_t>(bytes / per_point, least, kMost);
    return StreamShape{points, !complex && points < kMost};
}

void StoreWriter::set_chunk_points(std::size_t n) { s_->chunk_points = n == 0 ? 1 : n; }

std::size_t StoreWriter::pending() const { return s_->pending; }

ostrel::Expected<void, StoreError> StoreWriter::begin_run(const std::vector<std::pair<std::string, double>>& params) {
    if (auto r = s_->write_chunk(); !r) return r;
    // The run opens only with its record, so later chunks never land in a
    // run the file does not have.
    const std::uint32_t index = s_->next_run;
    bool committed = false;
    auto r = s_->record("RUN!", index, 0, params_json(params), committed);
    if (committed) {
        ++s_->next_run;
        s_->run = index;
        s_->written.push_back({params, 0, 0});
    }
    return r;
}

ostrel::Expected<void, StoreError> StoreWriter::push(std::span<const double> values) {
    if (values.size() != s_->nvars)
        return ostrel::unexpected(StoreError{StoreError::Kind::Width, {}, 0, s_->nvars, values.size()});
    if (!s_->run)
        if (auto r = begin_run({}); !r) return r;
    s_->lay_out([&](std::size_t v, std::size_t j) { return j == 0 ? values[v] : 0.0; });
    return s_->after_push();
}

ostrel::Expected<void, StoreError> StoreWriter::push_complex(std::span<const Complex> values) {
    if (values.size() != s_->nvars)
        return ostrel::unexpected(StoreError{StoreError::Kind::Width, {}, 0, s_->nvars, values.size()});
    if (!s_->run)
        if (auto r = begin_run({}); !r) return r;
    s_->lay_out([&](std::size_t v, std::size_t j) { return j == 0 ? values[v].real() : values[v].imag(); });
    return s_->after_push();
}

namespace {

// One chunk's payload at p: the range of each of `count` real columns, then
// their points [a, d); column(v, a, d) gives where point a of column v is and
// how many of the points [a, d) it has (the missing ones are zeros). `first`
// is the place of point a in the run. Returns the chunk's share of the run's
// fingerprint.
template <class Column>
std::uint64_t encode_chunk(char* ranges, std::size_t count, bool complex, std::size_t a, std::size_t d,
                           std::uint64_t first, Column& column) {
    const std::size_t lanes = complex ? 2 : 1;
    const std::size_t w = lanes * 8;
    const std::size_t n = d - a;
    char* p = ranges + count * 16;
    std::uint64_t print = 0;
    // A wide run's chunks are short: each column's few values lie apart
    // from the others', and are asked for some columns ahead, or every
    // column waits for memory in turn.
    constexpr std::size_t kAhead = 32;
    for (std::size_t v = 0; v < count; ++v, p += n * w) {
        if (v + kAhead < count) {
            const auto [ahead, will] = column(v + kAhead, a, d);
            for (std::size_t k = 0; k < will && k < 32; k += 8) __builtin_prefetch(ahead + k);
        }
        const auto [src, have] = column(v, a, d);
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        // One pass for the range and the fingerprint, then one copy.
        for (std::size_t k = 0; k < have; ++k) {
            const double x = src[k];
            if (!std::isnan(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            print += value_print(x, v * lanes, first + k);
        }
        for (std::size_t k = have; k < n; ++k) print += value_print(0.0, v * lanes, first + k);
        if (have < n) {
            lo = std::min(lo, 0.0);
            hi = std::max(hi, 0.0);
        }
        detail::put_f64(ranges + v * 16, lo);
        detail::put_f64(ranges + v * 16 + 8, hi);
        if (!complex) {
            if (have) std::memcpy(p, src, have * 8);
            std::memset(p + have * 8, 0, (n - have) * 8);
        } else {
            std::memset(p, 0, n * w);
            for (std::size_t k = 0; k < have; ++k) detail::put_f64(p + k * 16, src[k]);
            for (std::size_t k = 0; k < n; ++k) print += value_print(0.0, v * lanes + 1, first + k);
        }
    }
    return print;
}


// Points [from, to) of `count` real columns, straight into chunks (see
// encode_chunk for column).
template <class Column>
ostrel::Expected<void, StoreError> put_columns(StoreWriter::State& s, std::size_t count, std::size_t from,
                                               std::size_t to, Column column) {
    if (auto r = s.write_chunk(); !r) return r;
    if (!s.run) return ostrel::unexpected(StoreError{StoreError::Kind::NoRun, {}});
    // A chunk must hold exactly V columns or readers stop at it.
    if (count != s.nvars) return ostrel::unexpected(StoreError{StoreError::Kind::Width, {}, 0, s.nvars, count});
    for (std::size_t a = from; a < to;) {
        const std::size_t d = std::min(to, a + s.chunk_points);
        const std::size_t n = d - a;
        const std::size_t bytes = chunk_bytes(count, s.complex, n);
        const std::uint64_t print =
            encode_chunk(s.scratch_for(bytes), count, s.complex, a, d, s.written.back().points, column);
        if (auto r = s.chunk(n, std::string_view(s.scratch.data(), bytes), print); !r) return r;
        a = d;
    }
    return {};
}

}  // namespace

ostrel::Expected<void, StoreError> StoreWriter::write_columns(const std::vector<std::vector<double>>& columns,
                                                              std::size_t from, std::size_t to) {
    return put_columns(*s_, columns.size(), from, to, [&](std::size_t v, std::size_t a, std::size_t d) {
        const auto& col = columns[v];
        // Missing values (a column shorter than `to`) are zeros.
        const std::size_t have = col.size() > a ? std::min(d, col.size()) - a : 0;
        return std::pair<const double*, std::size_t>(col.data() + a, have);
    });
}

ostrel::Expected<void, StoreError> StoreWriter::write_columns(std::span<const double* const> columns,
                                                              std::size_t n) {
    return put_columns(*s_, columns.size(), 0, n, [&](std::size_t v, std::size_t a, std::size_t d) {
        return std::pair<const double*, std::size_t>(columns[v] + a, d - a);
    });
}

void StoreWriter::encode_columns(std::span<const double* const> columns, std::size_t n, std::uint64_t first,
                                 StoreChunks& out) const {
    encode_columns(columns, n, first, s_->chunk_points, s_->complex, out);
}

void StoreWriter::encode_columns(std::span<const double* const> columns, std::size_t n, std::uint64_t first,
                                 std::size_t chunk_points, bool complex, StoreChunks& out) {
    chunk_points = std::max<std::size_t>(chunk_points, 1);
    out.counts.clear();
    out.prints.clear();
    out.first = first;
    out.columns = columns.size();
    out.chunk_points = chunk_points;
    out.complex = complex;
    std::size_t total = 0;
    for (std::size_t a = 0; a < n; a += chunk_points) {
        out.counts.push_back(static_cast<std::uint32_t>(std::min(n - a, chunk_points)));
        total += chunk_bytes(columns.size(), complex, out.counts.back());
    }
    if (out.bytes.size() < total) out.bytes.resize(total);
    auto column = [&](std::size_t v, std::size_t a, std::size_t d) {
        return std::pair<const double*, std::size_t>(columns[v] + a, d - a);
    };
    char* at = out.bytes.data();
    std::size_t a = 0;
    for (const std::uint32_t count : out.counts) {
        out.prints.push_back(encode_chunk(at, columns.size(), complex, a, a + count, first + a, column));
        at += chunk_bytes(columns.size(), complex, count);
        a += count;
    }
}

bool StoreWriter::takes(const StoreChunks& c) const {
    const State& s = *s_;
    return s.run && s.pending == 0 && c.columns == s.nvars && c.chunk_points == s.chunk_points &&
           c.complex == s.complex && !s.written.empty() && s.written.back().points == c.first;
}

ostrel::Expected<void, StoreError> StoreWriter::write_chunks(const StoreChunks& c) {
    State& s = *s_;
    if (!takes(c)) return ostrel::unexpected(StoreError{StoreError::Kind::NoRun, {}});
    const char* at = c.bytes.data();
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
        const std::size_t bytes = chunk_bytes(c.columns, s.complex, c.counts[i]);
        if (auto r = s.chunk(c.counts[i], std::string_view(at, bytes), c.prints[i]); !r) return r;
        at += bytes;
    }
    return {};
}

ostrel::Expected<void, StoreError> StoreWriter::write_digital(const std::vector<DigitalTrace>& traces) {
    if (!s_->run) return ostrel::unexpected(StoreError{StoreError::Kind::NoRun, {}});
    if (auto r = s_->write_chunk(); !r) return r;
    auto arr = nlohmann::ordered_json::array();
    for (const auto& t : traces) arr.push_back(to_json(t));
    return s_->record("DIGI", *s_->run, 0, json_text(arr));
}

ostrel::Expected<void, StoreError> StoreWriter::flush() {
    if (auto r = s_->write_chunk(); !r) return r;
    return s_->hand_over();
}

ostrel::Expected<void, StoreError> StoreWriter::publish() { return s_->hand_over(); }


std::optional<std::uint64_t> StoreWriter::values_print(const Run& run, std::size_t variables) {
    const std::size_t n = run.len();
    std::uint64_t print = 0;
    auto sum = [&](const auto* cols) {
        if (!cols || cols->size() != variables) return false;
        for (std::size_t v = 0; v < variables; ++v) {
            if ((*cols)[v].size() != n) return false;
            print += column_print((*cols)[v], v);
        }
        return true;
    };
    if (!(run.columns.is_complex() ? sum(run.columns.complex_cols()) : sum(run.columns.real_cols())))
        return std::nullopt;
    return print;
}

std::uint64_t StoreWriter::print_share(std::span<const Complex> row, std::uint64_t point) {
    std::uint64_t sum = 0;
    for (std::size_t v = 0; v < row.size(); ++v)
        sum += value_print(row[v].real(), 2 * v, point) + value_print(row[v].imag(), 2 * v + 1, point);
    return sum;
}

std::uint64_t StoreWriter::variables_print(std::span<const Variable> variables) {
    std::uint64_t sum = variables.size();
    for (std::size_t v = 0; v < variables.size(); ++v) {
        const std::uint64_t name = std::hash<std::string_view>{}(variables[v].name);
        sum += detail::value_print(
            std::bit_cast<double>(name ^ static_cast<std::uint64_t>(variables[v].kind)), v, 0);
    }
    return sum;
}

bool StoreWriter::has_variables(std::span<const Variable> variables) const {
    return variables_print(variables) == s_->variables_print;
}

std::vector<Run> StoreWriter::written_runs() const {
    const State& s = *s_;
    std::vector<Run> runs;
    runs.reserve(s.written.size());
    for (const auto& w : s.written) {
        Run run;
        run.params = w.params;
        if (s.complex)
            run.columns = Columns(Columns::Complex{std::vector<std::vector<Complex>>(s.nvars)});
        else
            run.columns = Columns(Columns::Real{std::vector<std::vector<double>>(s.nvars)});
        run.streamed_print = w.print;
        run.gone_axis = Run::GoneAxis{static_cast<std::size_t>(w.points), w.first, w.last};
        runs.push_back(std::move(run));
    }
    return runs;
}

bool StoreWriter::holds(const Dataset& ds) const { return holds(ds, {}); }

bool StoreWriter::holds(const Dataset& ds, std::span<const std::uint64_t> prints, std::size_t limit) const {
    const State& s = *s_;
    if (s.pending != 0 || ds.analysis != s.analysis || !has_variables(ds.variables) ||
        ds.runs.size() != s.written.size() || ds.is_complex() != s.complex ||
        prints.size() > ds.runs.size())
        return false;
    const std::size_t V = ds.variables.size();
    auto run_holds = [&](std::size_t i) {
        const Run& run = ds.runs[i];
        const State::Written& w = s.written[i];
        if (run.params.size() != w.params.size() || run.len() != w.points) return false;
        for (std::size_t k = 0; k < run.params.size(); ++k)
            if (run.params[k].first != w.params[k].first ||
                std::bit_cast<std::uint64_t>(run.params[k].second) != std::bit_cast<std::uint64_t>(w.params[k].second))
                return false;
        if (i < prints.size()) return prints[i] == w.print;
        if (run.columns.is_complex() != s.complex) return false;
        const auto print = values_print(run, V);
        return print && *print == w.print;
    };
    // Many runs (a stepped run's) are read by several threads: this pass
    // over every value stands between the simulation and the results.
    std::size_t values = 0;
    for (std::size_t i = prints.size(); i < s.written.size(); ++i) values += s.written[i].points * V;
    const std::size_t runs = ds.runs.size() - prints.size();
    const std::size_t cores = limit > 0 ? limit : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({cores, runs, values >> 20});
    if (threads < 2) {
        for (std::size_t i = 0; i < ds.runs.size(); ++i)
            if (!run_holds(i)) return false;
        return true;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> all{true};
    auto work = [&] {
        for (std::size_t i = next++; i < ds.runs.size() && all.load(std::memory_order_relaxed); i = next++)
            if (!run_holds(i)) all = false;
    };
    std::vector<std::thread> pool;
    try {
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (auto& t : pool) t.join();
    return all.load();
}

ostrel::Expected<void, StoreError> StoreWriter::finish() && {
    auto s = std::move(s_);
    return s->close();
}

ostrel::Expected<void, StoreError> StoreWriter::finish_as(
    const std::string& title, std::span<const Variable> variables,
    const std::vector<std::pair<std::string, std::string>>& meta,
    const std::vector<std::vector<DigitalTrace>>& digital) && {
    auto s = std::move(s_);
    auto r = s->write_chunk();
    auto more = nlohmann::ordered_json::object();
    bool any = false;
    for (const auto& d : digital) any = any || !d.empty();
    if (any) {
        // Digital traces ride along per run: [[traces of run 0], ...].
        auto runs = nlohmann::ordered_json::array();
        for (const auto& d : digital) {
            auto arr = nlohmann::ordered_json::array();
            for (const auto& t : d) arr.push_back(to_json(t));
            runs.push_back(std::move(arr));
        }
        more["digital"] = std::move(runs);
    }
    if (r) r = s->record("META", 0, 0, meta_text(title, s->analysis, variables, meta, more));
    auto c = s->close();
    return r ? c : r;
}

ostrel::Expected<ostrel::fs::PublishedFile, StoreError> write_dataset_unpublished(const std::string& path,
                                                                                 const Dataset& ds,
                                                                                 const std::atomic<bool>* stop) {
    const bool complex = ds.is_complex();
    auto started = start_store(path, ds.title, ds.analysis, ds.variables, complex, ds.meta, false);
    if (!started) return ostrel::unexpected(std::move(started).error());
    StoreWriter::State& s = **started;
    StoreWriter w(std::move(*started));
    const std::size_t V = ds.variables.size();
    for (const Run& run : ds.runs) {
        if (stop && stop->load(std::memory_order_relaxed)) return ostrel::unexpected(StoreError{StoreError::Kind::Stopped, {}});
        if (auto r = w.begin_run(run.params); !r) return ostrel::unexpected(std::move(r).error());
        const std::size_t n = run.len();
        const auto* real = run.columns.real_cols();
        bool direct = real && !complex && real->size() == V;
        if (direct)
            for (const auto& c : *real) direct = direct && c.size() == n;
        if (direct) {
            if (auto r = w.write_columns(*real, 0, n); !r) return ostrel::unexpected(std::move(r).error());
        } else if (const auto* cx = run.columns.complex_cols()) {
            std::vector<Complex> row(V);
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t k = 0; k < V; ++k) row[k] = k < cx->size() && i < (*cx)[k].size() ? (*cx)[k][i] : 0.0;
                if (auto r = w.push_complex(row); !r) return ostrel::unexpected(std::move(r).error());
            }
        } else {
            std::vector<double> row(V);
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t k = 0; k < V; ++k)
                    row[k] = k < real->size() && i < (*real)[k].size() ? (*real)[k][i] : 0.0;
                if (auto r = w.push(row); !r) return ostrel::unexpected(std::move(r).error());
            }
        }
        if (!run.digital.empty())
            if (auto r = w.write_digital(run.digital); !r) return ostrel::unexpected(std::move(r).error());
    }
    if (auto r = s.close(); !r) return ostrel::unexpected(std::move(r).error());
    return std::move(s.file);
}

ostrel::Expected<void, StoreError> write_dataset(const std::string& path, const Dataset& ds) {
    auto file = write_dataset_unpublished(path, ds);
    if (!file) return ostrel::unexpected(std::move(file).error());
    if (auto r = file->publish(); !r) return ostrel::unexpected(StoreError::io(r.error().message()));
    return {};
}

struct StoreReader::State {
    std::string path;
    StoreMeta meta;
    std::vector<RunInfo> runs;
    detail::MappedFile map;
    std::uint64_t cursor = 0;
    bool complex = false;
    bool being_written = false;

    std::string_view bytes() const { return map.bytes(); }
    std::uint64_t w() const { return complex ? 16 : 8; }
    std::uint64_t col_offset(const ChunkRef& c, std::size_t v) const {
        return c.offset + 16 * meta.variables.size() + v * c.points * w();
    }
    void scan();
    // Values of n points at col to re + at and (when given) im + at.
    void copy(const char* col, std::size_t n, std::size_t at, double* re, double* im) const;

    // Calls f(col, n, at) for each stretch of points [from, from + count)
    // of one variable that exists, in order: col is the first point's bytes
    // in the file, n the stretch's length and at its place after from.
    // Returns how many points exist there.
    template <class F>
    std::size_t stretches(std::size_t run, std::size_t var, std::uint64_t from, std::size_t count, F f) const {
        assert(run < runs.size() && var < meta.variables.size());
        const RunInfo& r = runs[run];
        const std::uint64_t to = from + std::min<std::uint64_t>(count, r.points > from ? r.points - from : 0);
        if (to <= from) return 0;
        for (const ChunkRef& c : r.chunks) {
            if (!(c.start < to && c.start + c.points > from)) continue;
            const std::uint64_t a = std::max(from, c.start), e = std::min(c.start + c.points, to);
            f(bytes().data() + col_offset(c, var) + (a - c.start) * w(), static_cast<std::size_t>(e - a),
              static_cast<std::size_t>(a - from));
        }
        return static_cast<std::size_t>(to - from);
    }
};

namespace {

using detail::Json;

ostrel::Expected<StoreMeta, std::string> read_meta(const Json& v) {
    StoreMeta m;
    ostrel::json_map::Fields fields("a record");
    fields.required("title", m.title).required("analysis", m.analysis).required("variables", m.variables);
    fields.add("meta", true, [&m](const Json& p) -> detail::Status {
        if (!p.is_array()) return ostrel::unexpected(ostrel::json_map::invalid_type(p, "a sequence"));
        std::vector<std::pair<std::string, std::string>> pairs(p.size());
        for (std::size_t i = 0; i < p.size(); ++i)
            if (auto s = detail::read_pair(p[i], pairs[i]); !s) return s;
        m.meta = std::move(pairs);
        return {};
    });
    if (auto s = detail::read_record(v, fields); !s) return ostrel::unexpected(s.error().message());
    return m;
}

std::string_view payload_text(std::string_view payload) {
    while (!payload.empty() && payload.back() == '\0') payload.remove_suffix(1);
    return payload;
}

// A step value: a number, or what the writer uses for non-finite values
// (the strings below, or null from older writers).
std::optional<double> read_param_value(const Json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (s == "Infinity") return std::numeric_limits<double>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
        return std::nullopt;
    }
    double x = 0;
    if (!detail::read_f64(v, x)) return std::nullopt;
    return x;
}

std::vector<std::pair<std::string, double>> read_params(std::string_view payload) {
    auto doc = ostrel::json_map::parse(payload_text(payload));
    std::vector<std::pair<std::string, double>> out;
    if (!doc || !doc->is_array()) return {};
    for (const auto& item : *doc) {
        if (!item.is_array() || item.size() != 2 || !item[0].is_string()) return {};
        auto value = read_param_value(item[1]);
        if (!value) return {};
        out.emplace_back(item[0].get<std::string>(), *value);
    }
    return out;
}

std::vector<DigitalTrace> read_traces(std::string_view payload) {
    auto doc = ostrel::json_map::parse(payload_text(payload));
    std::vector<DigitalTrace> traces;
    if (!doc || !ostrel::json_map::read_any(*doc, traces)) return {};
    return traces;
}

}  // namespace

void StoreReader::State::scan() {
    const std::string_view b = bytes();
    const std::uint64_t size = b.size();
    const std::uint64_t V = meta.variables.size();
    // Reading a header maps in the pages around it too: those behind go as
    // the scan moves on, so that opening a long store keeps little of it
    // in memory.
    constexpr std::uint64_t kBehind = std::uint64_t{1} << 20;
    std::uint64_t kept_from = cursor;
    for (;;) {
        if (cursor > kept_from + 2 * kBehind) {
            map.release(static_cast<std::size_t>(kept_from), static_cast<std::size_t>(cursor - kBehind - kept_from));
            kept_from = cursor - kBehind;
        }
        if (cursor > size || size - cursor < kHeaderSize) return;
        const char* h = b.data() + cursor;
        const std::uint32_t count = detail::get_u32(h + 8);
        const std::uint64_t length = detail::get_u64(h + 16);
        if (length > size - cursor - kHeaderSize) return;
        const std::uint64_t end = cursor + kHeaderSize + length;
        const std::string_view payload = b.substr(cursor + kHeaderSize, length);
        if (std::memcmp(h, "CHNK", 4) == 0) {
            std::uint64_t per_var = 0, need = 0;
            if (__builtin_mul_overflow(static_cast<std::uint64_t>(count), w(), &per_var) ||
                __builtin_add_overflow(per_var, std::uint64_t{16}, &per_var) ||
                __builtin_mul_overflow(per_var, V, &need) || length < need)
                return;
            if (runs.empty()) runs.emplace_back();
            RunInfo& r = runs.back();
            r.chunks.push_back(ChunkRef{cursor + kHeaderSize, count, r.points});
            r.points += count;
        } else if (std::memcmp(h, "DIGI", 4) == 0) {
            if (!runs.empty()) runs.back().digital = read_traces(payload);
        } else if (std::memcmp(h, "META", 4) == 0) {
            // The final metadata; the variables must stay those of the data.
            auto doc = ostrel::json_map::parse(payload_text(payload));
            if (!doc) return;
            if (auto m = read_meta(*doc); m && m->variables == meta.variables) meta = std::move(*m);
            if (auto d = doc->find("digital"); d != doc->end() && d->is_array())
                for (std::size_t i = 0; i < d->size() && i < runs.size(); ++i) {
                    std::vector<DigitalTrace> traces;
                    if (ostrel::json_map::read_any((*d)[i], traces)) runs[i].digital = std::move(traces);
                }
        } else if (std::memcmp(h, "RUN!", 4) == 0) {
            RunInfo r;
            r.params = read_params(payload);
            runs.push_back(std::move(r));
        } else {
            return;
        }
        cursor = end;
    }
}

StoreReader::StoreReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
StoreReader::StoreReader(StoreReader&&) noexcept = default;
StoreReader& StoreReader::operator=(StoreReader&&) noexcept = default;
StoreReader::~StoreReader() = default;

ostrel::Expected<StoreReader, StoreError> StoreReader::open(const std::string& path) {
    auto map = detail::MappedFile::open(path);
    if (!map) return ostrel::unexpected(StoreError::io(std::move(map).error()));
    auto s = std::make_unique<State>();
    s->path = path;
    s->map = std::move(*map);
    const std::string_view b = s->bytes();
    if (b.size() < kHeaderSize || std::memcmp(b.data(), kMagic, 8) != 0)
        return ostrel::unexpected(StoreError{StoreError::Kind::NotStore, {}});
    const std::uint32_t version = detail::get_u32(b.data() + 8);
    if (version != kVersion) return ostrel::unexpected(StoreError{StoreError::Kind::Version, {}, version});
    const std::uint64_t meta_len = detail::get_u64(b.data() + 24);
    if (meta_len > b.size() - kHeaderSize) return ostrel::unexpected(StoreError{StoreError::Kind::Meta, "truncated"});
    auto doc = ostrel::json_map::parse(b.substr(kHeaderSize, meta_len));
    if (!doc) return ostrel::unexpected(StoreError{StoreError::Kind::Meta, doc.error().message()});
    auto meta = read_meta(*doc);
    if (!meta) return ostrel::unexpected(StoreError{StoreError::Kind::Meta, std::move(meta).error()});
    s->meta = std::move(*meta);
    s->complex = (detail::get_u32(b.data() + 12) & 1) != 0;
    s->being_written = detail::get_u32(b.data() + 20) != 0;
    s->cursor = kHeaderSize + meta_len + pad8(meta_len);
    s->scan();
    return StoreReader(std::move(s));
}

const std::string& StoreReader::path() const { return s_->path; }
const StoreMeta& StoreReader::meta() const { return s_->meta; }
const std::vector<RunInfo>& StoreReader::runs() const { return s_->runs; }
bool StoreReader::is_complex() const { return s_->complex; }
bool StoreReader::being_written() const { return s_->being_written; }

std::optional<std::string> StoreReader::stopped_early() const {
    const std::uint64_t size = s_->bytes().size();
    if (s_->cursor >= size) return std::nullopt;
    return "the data stops at byte " + std::to_string(s_->cursor) + " of " + std::to_string(size) +
           ": a record there is cut short or does not fit the store";
}

bool StoreReader::holds(const Dataset& ds) const {
    const State& s = *s_;
    if (ds.analysis != s.meta.analysis || ds.variables != s.meta.variables || ds.runs.size() != s.runs.size() ||
        ds.is_complex() != s.complex)
        return false;
    const std::size_t V = ds.variables.size();
    for (std::size_t i = 0; i < ds.runs.size(); ++i) {
        const Run& run = ds.runs[i];
        const RunInfo& info = s.runs[i];
        if (run.params.size() != info.params.size() || run.len() != info.points) return false;
        for (std::size_t k = 0; k < run.params.size(); ++k)
            if (run.params[k].first != info.params[k].first ||
                std::memcmp(&run.params[k].second, &info.params[k].second, sizeof(double)) != 0)
                return false;
        // Compared as bytes, chunk by chunk, without reading columns out:
        // a complex value is stored as its (real, imaginary) pair, which is
        // its layout in memory too.
        const char* base = s.bytes().data();
        const std::size_t w = s.w();
        for (std::size_t v = 0; v < V; ++v) {
            const char* col = nullptr;
            if (s.complex) {
                const auto* cx = run.columns.complex_cols();
                if (!cx || cx->size() != V || (*cx)[v].size() != info.points) return false;
                col = reinterpret_cast<const char*>((*cx)[v].data());
            } else {
                const auto* real = run.columns.real_cols();
                if (!real || real->size() != V || (*real)[v].size() != info.points) return false;
                col = reinterpret_cast<const char*>((*real)[v].data());
            }
            for (const ChunkRef& c : info.chunks)
                if (std::memcmp(base + s.col_offset(c, v), col + c.start * w, c.points * w) != 0) return false;
        }
    }
    return true;
}

std::vector<double> StoreReader::read_range(std::size_t run, std::size_t var, std::uint64_t from,
                                            std::uint64_t to) const {
    assert(run < s_->runs.size() && var < s_->meta.variables.size());
    const std::uint64_t end = std::min(to, s_->runs[run].points);
    std::vector<double> out(static_cast<std::size_t>(end > from ? end - from : 0));
    out.resize(read_into(run, var, from, out.size(), out.data()));
    return out;
}

std::size_t StoreReader::read_into(std::size_t run, std::size_t var, std::uint64_t from, std::size_t count,
                                   double* re, double* im) const {
    return s_->stretches(run, var, from, count,
                         [&](const char* col, std::size_t n, std::size_t at) { s_->copy(col, n, at, re, im); });
}

void StoreReader::State::copy(const char* col, std::size_t n, std::size_t at, double* re, double* im) const {
    const std::uint64_t w = this->w();
    double* dr = re + at;
    if (w == 8 && std::endian::native == std::endian::little) {
        std::memcpy(dr, col, n * 8);
    } else {
        for (std::size_t k = 0; k < n; ++k) dr[k] = detail::get_f64(col + k * w);
    }
    if (!im) return;
    double* di = im + at;
    if (w == 8) {
        std::fill(di, di + n, 0.0);
    } else {
        for (std::size_t k = 0; k < n; ++k) di[k] = detail::get_f64(col + k * w + 8);
    }
}

std::size_t StoreReader::read_into_released(std::size_t run, std::size_t var, std::uint64_t from, std::size_t count,
                                            double* re) const {
    const std::uint64_t w = s_->w();
    const char* base = s_->bytes().data();
    // A fault maps in the pages around it too (64 KB by default), those of
    // the other columns beside the stretch among them. The pages go a
    // megabyte at a time: each release costs the other threads a flush of
    // their address translations.
    constexpr std::size_t kAround = std::size_t{1} << 16, kBatch = std::size_t{1} << 20;
    std::size_t lo = 0, hi = 0;
    auto release = [&] {
        if (hi > lo) s_->map.release(lo, hi - lo);
        lo = hi = 0;
    };
    const std::size_t got = s_->stretches(run, var, from, count, [&](const char* col, std::size_t n, std::size_t at) {
        s_->copy(col, n, at, re, nullptr);
        const auto a = static_cast<std::size_t>(col - base);
        const std::size_t first = a > kAround ? a - kAround : 0, end = a + n * w + kAround;
        if (hi == lo) lo = first;
        lo = std::min(lo, first);
        hi = std::max(hi, end);
        if (hi - lo >= kBatch) release();
    });
    release();
    return got;
}

std::size_t StoreReader::append_le(std::size_t run, std::size_t var, std::uint64_t from, std::size_t count,
                                   std::string& out, bool imaginary) const {
    const std::uint64_t w = s_->w();
    return s_->stretches(run, var, from, count, [&](const char* col, std::size_t n, std::size_t) {
        if (w == 8) {
            // The file's column is already the bytes wanted: one copy, and no
            // zero-filled buffer in between.
            if (imaginary)
                out.append(8 * n, '\0');
            else
                out.append(col, 8 * n);
            return;
        }
        // Complex points are (re, im) pairs: gathered through a small buffer.
        col += imaginary ? 8 : 0;
        char buf[4096];
        for (std::size_t k = 0; k < n;) {
            const std::size_t m = std::min<std::size_t>(n - k, sizeof buf / 8);
            for (std::size_t j = 0; j < m; ++j, col += w) std::memcpy(buf + 8 * j, col, 8);
            out.append(buf, 8 * m);
            k += m;
        }
    });
}

std::vector<double> StoreReader::read_column(std::size_t run, std::size_t var) const {
    return read_range(run, var, 0, s_->runs[run].points);
}

std::vector<Complex> StoreReader::read_column_complex(std::size_t run, std::size_t var) const {
    assert(run < s_->runs.size() && var < s_->meta.variables.size());
    const RunInfo& r = s_->runs[run];
    std::vector<Complex> out;
    out.reserve(static_cast<std::size_t>(r.points));
    const char* base = s_->bytes().data();
    for (const ChunkRef& c : r.chunks) {
        const char* col = base + s_->col_offset(c, var);
        for (std::uint64_t k = 0; k < c.points; ++k) {
            if (s_->complex)
                out.emplace_back(detail::get_f64(col + k * 16), detail::get_f64(col + k * 16 + 8));
            else
                out.emplace_back(detail::get_f64(col + k * 8), 0.0);
        }
    }
    return out;
}

Dataset StoreReader::to_dataset() const {
    Dataset ds;
    ds.title = s_->meta.title;
    ds.analysis = s_->meta.analysis;
    ds.variables = s_->meta.variables;
    ds.meta = s_->meta.meta;
    const std::size_t V = ds.variables.size();
    for (std::size_t i = 0; i < s_->runs.size(); ++i) {
        Run run;
        run.params = s_->runs[i].params;
        if (s_->complex) {
            std::vector<std::vector<Complex>> cols;
            for (std::size_t v = 0; v < V; ++v) cols.push_back(read_column_complex(i, v));
            run.columns = Columns(Columns::Complex{std::move(cols)});
        } else {
            std::vector<std::vector<double>> cols;
            for (std::size_t v = 0; v < V; ++v) cols.push_back(read_column(i, v));
            run.columns = Columns(Columns::Real{std::move(cols)});
        }
        run.digital = s_->runs[i].digital;
        ds.runs.push_back(std::move(run));
    }
    return ds;
}

}  // namespace ostrel_wave
