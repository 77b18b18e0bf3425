/*
 * Reads columns of a binary .raw file on demand rather than loading the data whole. LazyRaw maps
 * the file and keeps the axis, runs and step parameters in memory, while RawColumns keeps only the
 * open file and header facts and reads blocks at given positions. Both open by parsing the header,
 * passing check_header, comparing the data size with the header and then finding the runs, and an
 * object is returned only when all of that succeeds. Later column reads go through State::through
 * in the one and read_values in the other, and in both the layout, row-major or fastaccess,
 * decides how the reads are cut up.
 */
#include "ostrel_wave/lazy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bytes.hpp"
#include "file_util.hpp"
#include "ostrel_support/memory.hpp"
#include "raw_layout.hpp"

namespace ostrel_wave {

// How much of a row-major file a pass over it maps in at a time.
constexpr std::size_t kWindowBytes = std::size_t{32} << 20;

// The view in data points into map, so it is good only while map lives, which is why both sit in
// the same State. The axis holds column 0 after the time correction. The runs are half-open ranges
// of points, and steps has exactly one entry per run.
struct LazyRaw::State {
    detail::MappedFile map;
    RawHeader header;
    std::vector<std::string> warnings;
    std::vector<Variable> variables;
    std::vector<std::pair<std::string, std::string>> meta;
    AnalysisKind analysis = AnalysisKind::Transient;
    detail::RawLayout layout;
    std::size_t points = 0;
    std::string_view data;
    std::vector<double> axis;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::vector<StepParams> steps;

    // Reads rows [from, to) of the data with read(a, b), rows [a, b) at a
    // time. Row-major records shorter than a page put a piece of every
    // column on each page, so reading one column maps in the whole stretch:
    // it goes a window at a time, each mapped in at once and let go before
    // the next, and however large the file the process holds at most one
    // window of it beside what it was asked for (the pages stay in the
    // system's cache). A column-major file's column lies on pages of its
    // own: read at once, they go after.
    template <class Read>
    void through(Read read, std::size_t from = 0, std::size_t to = std::numeric_limits<std::size_t>::max()) const {
        // The default end is the largest size_t, so clamping it here makes a call without a range
        // cover the whole column.
        to = std::min(to, points);
        // The layout counts from the start of the data, but populate and release get offsets from
        // the start of the mapping.
        const std::size_t start = static_cast<std::size_t>(data.data() - map.bytes().data());
        if (layout.fastaccess) {
            read(from, to);
            map.release(start, data.size());
            return;
        }
        // With 24-byte records a window holds 33554432 / 24 = 1398101 rows. A record longer than
        // the window would give 0 rows and a loop that never advances, hence the minimum of 1. The
        // division relies on open having refused a record size of 0.
        const std::size_t rows = std::max<std::size_t>(1, kWindowBytes / layout.record);
        for (std::size_t a = from, b; a < to; a = b) {
            b = a + std::min(rows, to - a);
            const std::size_t offset = start + a * layout.record, n = (b - a) * layout.record;
            // Longer records can leave whole pages between two values of a column, so their pages
            // are left to come in as they are touched.
            if (layout.record < 4096) map.populate(offset, n);
            read(a, b);
            map.release(offset, n);
        }
        // The system may map in more than a window around it (large pages
        // of its cache): what a later window brought back of an earlier
        // one goes too. One window was let go whole already.
        if (from < to && to - from > rows) map.release(start + from * layout.record, (to - from) * layout.record);
    }
};

namespace {

// Unsupported means that this way of reading doesn't take the file and carries only a text; Raw
// carries the RawError of a step that failed.
LazyError unsupported(std::string text) { return LazyError{LazyError::Kind::Unsupported, {}, std::move(text)}; }
LazyError raw_error(RawError e) { return LazyError{LazyError::Kind::Raw, std::move(e), {}}; }

// What check_header works out along the way and both open functions then move into their State.
struct Checked {
    AnalysisKind analysis;
    detail::RawLayout layout;
};

// What both lazy readers refuse before looking at the data.
ostrel::Expected<Checked, LazyError> check_header(const RawHeader& h, const std::vector<Variable>& vars) {
    // This test comes first, so an ASCII file is reported as unsupported even if its analysis
    // couldn't be determined either.
    if (!h.binary) return ostrel::unexpected(unsupported("ASCII .raw files are read whole"));
    auto kind = analysis_of(h, vars);
    if (!kind) return ostrel::unexpected(raw_error(std::move(kind).error()));
    if (*kind == AnalysisKind::Operating || *kind == AnalysisKind::TransferFunction)
        return ostrel::unexpected(unsupported("operating-point data is read whole"));
    return Checked{*kind, detail::raw_layout(h, false)};
}

}  // namespace

LazyRaw::LazyRaw(std::unique_ptr<State> s) : s_(std::move(s)) {}
// The moves and the destructor are defaulted here, not in the class, because unique_ptr needs the
// complete State to destroy it. A moved-from object holds a null State, so its accessors must not
// be called.
LazyRaw::LazyRaw(LazyRaw&&) noexcept = default;
LazyRaw& LazyRaw::operator=(LazyRaw&&) noexcept = default;
LazyRaw::~LazyRaw() = default;

// The axis is the only column read here; the others wait for read_real, column or column_complex.
// Any failure before the end drops the State, and the mapping with it.
ostrel::Expected<LazyRaw, LazyError> LazyRaw::open(const std::string& path, std::optional<std::string_view> log_text) {
    auto s = std::make_unique<State>();
    auto map = detail::MappedFile::open(path);
    if (!map) return ostrel::unexpected(raw_error(RawError::io(std::move(map).error())));
    // The map moves into its final place before the view of its bytes is taken, as s->data is cut
    // from that view.
    s->map = std::move(*map);
    const std::string_view bytes = s->map.bytes();

    auto hr = read_header(bytes);
    if (!hr) return ostrel::unexpected(raw_error(std::move(hr).error()));
    s->header = std::move(hr->header);
    s->variables = std::move(hr->variables);
    s->warnings = std::move(hr->warnings);
    const RawHeader& h = s->header;
    auto checked = check_header(h, s->variables);
    if (!checked) return ostrel::unexpected(std::move(checked).error());
    s->analysis = checked->analysis;
    s->layout = std::move(checked->layout);
    // An offset at or past the end of the file gives empty data; substr would throw for one past
    // the end.
    s->data = h.data_offset < bytes.size() ? bytes.substr(h.data_offset) : std::string_view{};
    // Nothing past this point compares the sizes again: through divides by the record size and the
    // column readers count on n_points records being there.
    if (s->layout.record == 0 || !detail::data_holds(s->layout, h.n_points, s->data.size()))
        return ostrel::unexpected(unsupported("data size doesn't match the header"));
    // Surplus records only add a warning. The number of points stays the header's, so the surplus
    // is never read.
    if (auto extra = detail::points_beyond_header(s->layout, h.n_points, s->data.size()))
        s->warnings.push_back(std::move(*extra));
    s->points = static_cast<std::size_t>(h.n_points);
    s->meta = header_meta(h, s->variables);

    ostrel::memory::reserve_large(s->axis, s->points);
    s->axis.resize(s->points);
    // Each window is written at its own row in the axis, so the pieces join up without a second
    // buffer.
    s->through([&](std::size_t a, std::size_t b) {
        detail::read_real_column(s->layout, s->data, s->points, 0, s->axis.data() + a, a, b);
    });
    // The sign is dropped before the offset is added: a stored -2 with an offset of 10 becomes 12,
    // not 8. The runs below are looked for on the corrected values.
    if (s->variables[0].kind == VarKind::Time)
        for (double& t : s->axis) t = std::abs(t) + h.offset;

    // Only a file flagged as stepped is searched for run starts; any other file with points is a
    // single run from point 0.
    std::vector<std::size_t> starts;
    if (h.has_flag("stepped"))
        starts = detail::run_starts(s->axis.data(), s->points);
    else if (s->points > 0)
        starts.push_back(0);
    // Without any start there is still one empty run, so runs is never empty and steps gets an
    // entry too.
    if (starts.empty()) s->runs.emplace_back(0, 0);
    // Each run ends where the next begins and the last one at the point count: starts 0, 100, 250
    // with 400 points give (0, 100), (100, 250), (250, 400).
    for (std::size_t r = 0; r < starts.size(); ++r)
        s->runs.emplace_back(starts[r], r + 1 < starts.size() ? starts[r + 1] : s->points);

    // The log's steps are taken all or not at all. Two steps in the log against three runs can't
    // be assigned with certainty, so they are dropped and the three runs get default StepParams
    // below.
    if (log_text) {
        auto steps = parse_log_steps(*log_text);
        if (steps.size() == s->runs.size()) s->steps = std::move(steps);
    }
    if (s->steps.empty()) s->steps.resize(s->runs.size());
    return LazyRaw(std::move(s));
}

// Gives the values as stored. For column 0 of a transient file this lacks the time correction that
// axis() and column(0) have.
std::vector<double> LazyRaw::read_real(std::size_t var) const {
    std::vector<double> out;
    ostrel::memory::reserve_large(out, s_->points);
    out.resize(s_->points);
    s_->through([&](std::size_t a, std::size_t b) {
        detail::read_real_column(s_->layout, s_->data, s_->points, var, out.data() + a, a, b);
    });
    return out;
}

// The caller provides room for to - from values. The value of row from lands in out[0], hence the
// a - from, and nothing is written for rows past points().
void LazyRaw::read_real(std::size_t var, std::size_t from, std::size_t to, double* out) const {
    s_->through([&](std::size_t a, std::size_t b) {
        detail::read_real_column(s_->layout, s_->data, s_->points, var, out + (a - from), a, b);
    }, from, to);
}

// Column 0 is answered from the corrected axis in memory; any other column costs a pass over the
// file.
std::vector<double> LazyRaw::column(std::size_t var) const {
    if (var == 0) return s_->axis;
    return read_real(var);
}

std::pair<std::vector<double>, std::vector<double>> LazyRaw::column_complex(std::size_t var) const {
    std::vector<Complex> z(s_->points);
    std::pair<std::vector<double>, std::vector<double>> out;
    // Real data gets an imaginary part of zeros of the same length, so callers can treat both
    // kinds of file alike.
    if (!s_->layout.complex) {
        out.first = read_real(var);
        out.second.assign(s_->points, 0.0);
        return out;
    }
    // The values are decoded as pairs into z and split afterwards, so the column is held twice
    // until the return.
    s_->through([&](std::size_t a, std::size_t b) {
        detail::read_complex_column(s_->layout, s_->data, s_->points, var, z.data() + a, a, b);
    });
    out.first.resize(z.size());
    out.second.resize(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) {
        out.first[i] = z[i].real();
        out.second[i] = z[i].imag();
    }
    return out;
}

// Says whether the column is stored in 4 bytes per value. A complex layout or an index past the
// last column answers false; the bound is tested before widths is indexed.
bool LazyRaw::stores_single(std::size_t var) const {
    return !s_->layout.complex && var < s_->layout.widths.size() && s_->layout.widths[var] == 4;
}

// The references returned here and below point into the State, so they survive a move of the
// LazyRaw but not its destruction.
const RawHeader& LazyRaw::header() const { return s_->header; }
const std::vector<std::string>& LazyRaw::warnings() const { return s_->warnings; }
const std::vector<Variable>& LazyRaw::variables() const { return s_->variables; }
const std::vector<std::pair<std::string, std::string>>& LazyRaw::meta() const { return s_->meta; }
AnalysisKind LazyRaw::analysis() const { return s_->analysis; }
bool LazyRaw::is_complex() const { return s_->layout.complex; }
bool LazyRaw::is_fastaccess() const { return s_->layout.fastaccess; }
std::size_t LazyRaw::points() const { return s_->points; }
const std::vector<double>& LazyRaw::axis() const { return s_->axis; }
const std::vector<std::pair<std::size_t, std::size_t>>& LazyRaw::runs() const { return s_->runs; }
const std::vector<StepParams>& LazyRaw::steps() const { return s_->steps; }

// No column is kept here, not even the axis: each read goes back to the file, and the time
// correction is applied anew whenever column 0 is asked for.
struct RawColumns::State {
    detail::ReadableFile file;
    RawHeader header;
    std::vector<Variable> variables;
    AnalysisKind analysis = AnalysisKind::Transient;
    detail::RawLayout layout;
    std::size_t points = 0;
    bool time_axis = false;  // column 0 is corrected as read_raw corrects it
    std::vector<std::pair<std::size_t, std::size_t>> runs;
};

namespace {

// Bytes per positioned read: large enough that the calls cost nothing
// beside the copy, small enough to stay in cache while decoded.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kFirstHeaderBytes = std::size_t{1} << 16;

// Used for reads that fail after open has compared the file size with the header; the text comes
// from the file layer.
RawError changed(std::string text) { return RawError::io(std::move(text)); }

// Where value p of variable v lies, relative to the data start: base + p * stride.
struct Place {
    std::uint64_t base;
    std::size_t stride;
};

// For row-major data a column at offset 12 of a 16-byte record has base 12 and stride 16. In
// column-major data the full columns before it come first: with widths 8, 4, 4 and 1000 points,
// column 2 starts at 8000 + 4000 = 12000 with stride 4.
Place place_of(const detail::RawLayout& l, std::size_t points, std::size_t v) {
    if (!l.fastaccess) return {l.offsets[v], l.record};
    std::uint64_t base = 0;
    for (std::size_t u = 0; u < v; ++u) base += static_cast<std::uint64_t>(l.widths[u]) * points;
    return {base, l.widths[v]};
}

// Borrows the file and the layout for one read_values call. The points are those of the whole
// file, not of the range read, as the column bases depend on them.
struct Source {
    const detail::ReadableFile& file;
    const detail::RawLayout& layout;
    std::size_t data_offset;
    std::size_t points;
};

// Calls put(j, k, src, n, stride) for runs of n values of entry j of vars,
// the first being point from + k at src, the next ones stride bytes apart.
// Row-major data shares one read per block among all the columns;
// column-major data is read column by column.
template <class Put>
ostrel::Expected<void, RawError> read_values(const Source& s, const std::vector<std::size_t>& vars, std::size_t from,
                                             std::size_t to, Put put) {
    const detail::RawLayout& l = s.layout;
    // Not zero-filled: every byte used is read first.
    std::unique_ptr<char[]> buf;
    std::size_t cap = 0;
    // The buffer grows when a block needs more and is otherwise reused, so the bytes are valid
    // only until the next read; put has to decode them before it returns.
    auto read = [&](std::uint64_t at, std::size_t n) -> ostrel::Expected<void, RawError> {
        if (n > cap) {
            buf.reset(new char[n]);
            cap = n;
        }
        auto r = s.file.read_at(static_cast<std::size_t>(s.data_offset + at), buf.get(), n);
        if (!r) return ostrel::unexpected(changed(std::move(r).error()));
        return {};
    };
    if (!l.fastaccess) {
        // Whole records per read, 1048576 / 24 = 43690 of them for 24-byte records, and at least
        // one when a record is longer than the block.
        const std::size_t block = std::max<std::size_t>(1, kBlockBytes / l.record);
        for (std::size_t p = from; p < to; p += block) {
            const std::size_t n = std::min(block, to - p);
            if (auto r = read(static_cast<std::uint64_t>(p) * l.record, n * l.record); !r) return r;
            // Every wanted column picks its values from the same bytes, starting at its offset in
            // the first record and moving on by whole records. The index p - from makes the output
            // start at 0 whatever the range.
            for (std::size_t j = 0; j < vars.size(); ++j) put(j, p - from, buf.get() + l.offsets[vars[j]], n, l.record);
        }
        return {};
    }
    for (std::size_t j = 0; j < vars.size(); ++j) {
        const Place at = place_of(l, s.points, vars[j]);
        // The block is counted in values of this column: 131072 of 8 bytes or 262144 of 4.
        const std::size_t block = std::max<std::size_t>(1, kBlockBytes / at.stride);
        for (std::size_t p = from; p < to; p += block) {
            const std::size_t n = std::min(block, to - p);
            if (auto r = read(at.base + static_cast<std::uint64_t>(p) * at.stride, n * at.stride); !r) return r;
            put(j, p - from, buf.get(), n, at.stride);
        }
    }
    return {};
}

// The header's bytes: a first read, grown until the data marker is in it.
ostrel::Expected<RawHeaderRead, LazyError> read_file_header(const detail::ReadableFile& file) {
    std::vector<char> buf;
    // Tries 64 KiB, then four times as much each round, up to the file size. Every round reads and
    // parses from the start again, so nothing carries over from a failed try. The loop has no
    // condition because the test below ends it at the latest when the whole file was asked for.
    for (std::size_t want = std::min(kFirstHeaderBytes, file.size());; want = std::min(want * 4, file.size())) {
        buf.resize(want);
        auto got = file.read_some(0, buf.data(), want);
        if (!got) return ostrel::unexpected(raw_error(RawError::io(std::move(got).error())));
        auto hr = read_header(std::string_view(buf.data(), *got));
        // More bytes can only help when the data marker wasn't found yet. Any other error is
        // final, and so is a missing marker once the read came back short or covered the whole
        // file.
        if (hr || hr.error().kind != RawError::Kind::NoDataMarker || *got < want || want == file.size())
            return hr ? ostrel::Expected<RawHeaderRead, LazyError>(std::move(*hr))
                      : ostrel::unexpected(raw_error(std::move(hr).error()));
    }
}

}  // namespace

RawColumns::RawColumns(std::unique_ptr<State> s) : s_(std::move(s)) {}
RawColumns::RawColumns(RawColumns&&) noexcept = default;
RawColumns& RawColumns::operator=(RawColumns&&) noexcept = default;
RawColumns::~RawColumns() = default;

ostrel::Expected<RawColumns, LazyError> RawColumns::open(const std::string& path) {
    return open(path, std::nullopt);
}

// With run_points the caller gives the length of each run and the axis isn't scanned. Lengths 100,
// 150, 150 for 400 points become the starts 0, 100, 250. Without it, the runs of a stepped file
// are found by reading column 0.
ostrel::Expected<RawColumns, LazyError> RawColumns::open(const std::string& path,
                                                         std::optional<std::span<const std::size_t>> run_points) {
    auto s = std::make_unique<State>();
    auto file = detail::ReadableFile::open(path);
    if (!file) return ostrel::unexpected(raw_error(RawError::io(std::move(file).error())));
    s->file = std::move(*file);

    auto hr = read_file_header(s->file);
    if (!hr) return ostrel::unexpected(std::move(hr).error());
    s->header = std::move(hr->header);
    s->variables = std::move(hr->variables);
    const RawHeader& h = s->header;
    auto checked = check_header(h, s->variables);
    if (!checked) return ostrel::unexpected(std::move(checked).error());
    s->analysis = checked->analysis;
    s->layout = std::move(checked->layout);

    const std::size_t size = s->file.size();
    // The sizes are unsigned, so an offset past the end must be caught before the subtraction
    // wraps around.
    const std::size_t data_len = h.data_offset < size ? size - h.data_offset : 0;
    // More whole records than the header counts are read whole too, for
    // the warning the column reader has no place for.
    if (s->layout.record == 0 || !detail::data_holds(s->layout, h.n_points, data_len) ||
        detail::reads_as_all_double(h, s->layout, h.n_points, data_len) ||
        detail::points_beyond_header(s->layout, h.n_points, data_len))
        return ostrel::unexpected(unsupported("data size doesn't match the header"));
    s->points = static_cast<std::size_t>(h.n_points);
    // Has to be set before the scan below, whose read_real applies the correction by this flag.
    // Complex data is left out, as read_complex never corrects.
    s->time_axis = !s->layout.complex && s->variables[0].kind == VarKind::Time;

    // The object is built before its runs are known because the scan uses its own read methods.
    // From here on s is null, but h and st both refer to the State now owned by out.
    RawColumns out(std::move(s));
    State& st = *out.s_;
    std::vector<std::size_t> starts;
    if (run_points) {
        std::size_t at = 0;
        for (const std::size_t n : *run_points) {
            // Since at never exceeds the point count, st.points - at can't wrap, whereas at + n
            // could overflow for a huge n. Empty runs are refused.
            if (n == 0 || n > st.points - at) return ostrel::unexpected(unsupported("runs don't match the header"));
            starts.push_back(at);
            at += n;
        }
        if (at != st.points) return ostrel::unexpected(unsupported("runs don't match the header"));
    } else if (st.points > 0) {
        starts.push_back(0);
    }
    if (!run_points && st.header.has_flag("stepped") && st.points > 1) {
        // A run starts where the axis comes back to its first value.
        constexpr std::size_t kPiece = std::size_t{1} << 18;
        // Both values live across the pieces, so a run that begins on the first point of a piece
        // is still compared with the last point of the piece before.
        double first = 0, prev = 0;
        for (std::size_t a = 0; a < st.points; a += kPiece) {
            const std::size_t b = std::min(st.points, a + kPiece);
            std::vector<double> axis;
            if (st.layout.complex) {
                auto z = out.read_complex({0}, a, b);
                if (!z) return ostrel::unexpected(raw_error(std::move(z).error()));
                axis.resize(z->front().size());
                // Only the real part of a complex axis is compared.
                for (std::size_t i = 0; i < axis.size(); ++i) axis[i] = z->front()[i].real();
            } else {
                auto r = out.read_real({0}, a, b);
                if (!r) return ostrel::unexpected(raw_error(std::move(r).error()));
                axis = std::move(r->front());
            }
            // The very first point sets the reference and is already in starts, so the first piece
            // is searched from its second point.
            if (a == 0) first = prev = axis[0];
            for (std::size_t i = a == 0 ? 1 : 0; i < axis.size(); ++i) {
                // The comparison is exact. The test of prev keeps a repeated first value from
                // opening another run: the axis 0, 0, 1, 0, 0, 1 gives the starts 0 and 3, not 1
                // or 4.
                if (axis[i] == first && prev != first) starts.push_back(a + i);
                prev = axis[i];
            }
        }
    }
    if (starts.empty()) st.runs.emplace_back(0, 0);
    for (std::size_t r = 0; r < starts.size(); ++r)
        st.runs.emplace_back(starts[r], r + 1 < starts.size() ? starts[r + 1] : st.points);
    return out;
}

ostrel::Expected<std::vector<std::vector<double>>, RawError> RawColumns::read_real(
    const std::vector<std::size_t>& vars, std::size_t from, std::size_t to) const {
    std::vector<std::vector<double>> out;
    if (auto r = read_real(vars, from, to, out); !r) return ostrel::unexpected(std::move(r).error());
    return out;
}

// Storage in out is reused, so a caller reading piece after piece can pass the same vectors. The
// range must satisfy from <= to <= points(), as it isn't checked here. After an error, out has its
// new size but may be only partly filled.
ostrel::Expected<void, RawError> RawColumns::read_real(const std::vector<std::size_t>& vars, std::size_t from,
                                                       std::size_t to, std::vector<std::vector<double>>& out) const {
    out.resize(vars.size());
    for (auto& c : out) c.resize(to - from);
    const Source src{s_->file, s_->layout, s_->header.data_offset, s_->points};
    auto r = read_values(src, vars, from, to,
                         [&](std::size_t j, std::size_t k, const char* p, std::size_t n, std::size_t stride) {
                             double* o = out[j].data() + k;
                             // The width is tested once per block rather than once per value;
                             // 4-byte values are widened to double.
                             if (s_->layout.widths[vars[j]] == 4)
                                 for (std::size_t i = 0; i < n; ++i) o[i] = detail::get_f32(p + i * stride);
                             else
                                 for (std::size_t i = 0; i < n; ++i) o[i] = detail::get_f64(p + i * stride);
                         });
    if (!r) return r;
    // The same correction as in LazyRaw::open, done after all blocks are in. The loop doesn't stop
    // at the first match, since vars may name column 0 more than once.
    if (s_->time_axis)
        for (std::size_t j = 0; j < vars.size(); ++j)
            if (vars[j] == 0)
                for (double& t : out[j]) t = std::abs(t) + s_->header.offset;
    return {};
}

ostrel::Expected<std::vector<std::vector<Complex>>, RawError> RawColumns::read_complex(
    const std::vector<std::size_t>& vars, std::size_t from, std::size_t to) const {
    std::vector<std::vector<Complex>> out(vars.size());
    for (auto& c : out) c.resize(to - from);
    const Source src{s_->file, s_->layout, s_->header.data_offset, s_->points};
    auto r = read_values(src, vars, from, to,
                         [&](std::size_t j, std::size_t k, const char* p, std::size_t n, std::size_t stride) {
                             Complex* o = out[j].data() + k;
                             // A value is two doubles, the real part first and the imaginary part
                             // 8 bytes on, so this is for complex layouts only.
                             for (std::size_t i = 0; i < n; ++i)
                                 o[i] = {detail::get_f64(p + i * stride), detail::get_f64(p + i * stride + 8)};
                         });
    if (!r) return ostrel::unexpected(std::move(r).error());
    return out;
}

const RawHeader& RawColumns::header() const { return s_->header; }
const std::vector<Variable>& RawColumns::variables() const { return s_->variables; }
AnalysisKind RawColumns::analysis() const { return s_->analysis; }
bool RawColumns::is_complex() const { return s_->layout.complex; }
std::size_t RawColumns::points() const { return s_->points; }
const std::vector<std::pair<std::size_t, std::size_t>>& RawColumns::runs() const { return s_->runs; }

}  // namespace ostrel_wave
