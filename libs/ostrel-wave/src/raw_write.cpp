/*
 * Turns a Dataset into the bytes of a raw waveform file: text values, binary rows or binary
 * columns. A one-shot write picks its flags, builds the header text and lets emit_raw push header
 * and values through a Sink, which is either a string or a buffered file. RawStreamWriter instead
 * fixes the flags, record size and header size in create, appends records behind the space kept
 * for the header, and fills that space in finish, once the complete data set has been compared
 * with what was written. File results are returned unpublished, except by write_raw_file, which
 * closes and publishes them.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "bytes.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_wave/cfmt.hpp"
#include "ostrel_wave/raw.hpp"
#include "text_util.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_wave {

namespace {

using detail::put_f32;
using detail::put_f64;

// The match is exact and case-sensitive, so raw_flags folds the data set's Flags text to lower
// case before searching it.
bool has_word(const std::vector<std::string>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// A missing or unparsable Offset counts as 0. The header line, the time shift in emit_raw and the
// check in RawStreamWriter::finish all read the value here, so they cannot disagree about it.
double meta_offset(const Dataset& ds) {
    auto v = ds.meta_get("Offset");
    if (!v) return 0.0;
    return detail::parse_f64(detail::trim(*v)).value_or(0.0);
}

// Column 0 of the first run as reals; empty without runs or columns.
std::vector<double> first_axis(const Dataset& ds) {
    if (ds.runs.empty()) return {};
    return ds.runs[0].axis();
}

// Gives one output byte per decoded character. The two UTF-8 bytes of U+00B5 (micro sign) become
// the single byte 0xB5, while U+03A9 (Greek capital omega, 937) is past 255 and becomes '?'.
std::string latin1_bytes(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        auto d = ostrel::encoding::utf8_decode(utf8, pos);
        pos += d.len;
        out.push_back(d.ch < 256 ? static_cast<char>(d.ch) : '?');
    }
    return out;
}

// Value of variable v at point p of a run, converted to the file's form;
// missing columns or points read as 0.
double real_at(const Columns& c, std::size_t v, std::size_t p) {
    if (const auto* r = c.real_cols()) return v < r->size() && p < (*r)[v].size() ? (*r)[v][p] : 0.0;
    // A run without real columns is taken to hold complex ones, so the pointer is used untested.
    // The imaginary part is dropped.
    const auto& x = *c.complex_cols();
    return v < x.size() && p < x[v].size() ? x[v][p].real() : 0.0;
}

// The counterpart of real_at for complex files: a run that holds real columns gets a zero
// imaginary part, and a missing column or point reads as 0.
Complex complex_at(const Columns& c, std::size_t v, std::size_t p) {
    if (const auto* x = c.complex_cols()) return v < x->size() && p < (*x)[v].size() ? (*x)[v][p] : Complex{};
    const auto& r = *c.real_cols();
    return {v < r.size() && p < r[v].size() ? r[v][p] : 0.0, 0.0};
}

// Whether cols (the run's real or complex columns) has one column per
// variable, each of the run's length.
template <class Cols>
bool well_formed(const Cols* cols, const Run& run, std::size_t nvars) {
    // A null pointer means the run holds the other kind of columns. In that case, or with a wrong
    // column count or one uneven column, emit_raw falls back to its point-by-point path, which
    // fills gaps with 0.
    if (!cols || cols->size() != nvars) return false;
    for (const auto& c : *cols)
        if (c.size() != run.len()) return false;
    return true;
}

// Row-major real records [from, to) of a well-formed run into out, filled
// 64 points at a time so the writes of one block stay in cache while each
// column is read in order.
// cols: the columns' vectors, or where each column's values start.
inline const double* values_of(const std::vector<double>& col) { return col.data(); }
// With this overload write_real_rows runs the same loops over owned vectors and over bare column
// pointers.
inline const double* values_of(const double* col) { return col; }

// Needs at least one column, since cols[0] is read without a test, and at least `to` values in
// each column. The callers see to the first: emit_raw returns early without variables, create
// refuses such a skeleton, and encode_rows tests for it.
template <class Cols>
void write_real_rows(const Cols& cols, std::size_t from, std::size_t to, bool dbl, double time_shift,
                     std::size_t rec, char* out) {
    constexpr std::size_t kBlock = 64;
    // The caller's room starts at record `from`, but p below is an index into the whole column.
    // Moving the base back by from * rec lets both share one index: record `from` lands on the
    // first byte of the room.
    out -= from * rec;
    for (std::size_t b = from; b < to; b += kBlock) {
        const std::size_t e = std::min(to, b + kBlock);
        const double* c0 = values_of(cols[0]);
        // Column 0 is written as a double even in a single-precision file, and it alone gets the
        // time shift.
        for (std::size_t p = b; p < e; ++p) put_f64(out + p * rec, c0[p] - time_shift);
        // Offset of the current column inside a record. With three variables in single precision
        // the columns sit at 0, 8 and 12 and the record is 16 bytes, which must agree with
        // record_size.
        std::size_t off = 8;
        // A wide run's blocks are short: each column's few values lie apart
        // from the others', and are asked for some columns ahead.
        constexpr std::size_t kAhead = 32;
        for (std::size_t v = 1; v < cols.size(); ++v) {
            if (v + kAhead < cols.size()) __builtin_prefetch(values_of(cols[v + kAhead]) + b);
            const double* cv = values_of(cols[v]);
            if (dbl) {
                for (std::size_t p = b; p < e; ++p) put_f64(out + p * rec + off, cv[p]);
                off += 8;
            } else {
                for (std::size_t p = b; p < e; ++p) put_f32(out + p * rec + off, static_cast<float>(cv[p]));
                off += 4;
            }
        }
    }
}

// The complex counterpart of write_real_rows: each point is its values as
// (real, imaginary) pairs.
void write_complex_rows(const std::vector<std::vector<Complex>>& cols, std::size_t from, std::size_t to,
                        std::size_t rec, char* out) {
    constexpr std::size_t kBlock = 64;
    out -= from * rec;
    for (std::size_t b = from; b < to; b += kBlock) {
        const std::size_t e = std::min(to, b + kBlock);
        // Each column takes 16 bytes of the record, the real part first. No time shift is applied
        // to complex data.
        std::size_t off = 0;
        for (const auto& col : cols) {
            const Complex* cv = col.data();
            for (std::size_t p = b; p < e; ++p) {
                put_f64(out + p * rec + off, cv[p].real());
                put_f64(out + p * rec + off + 8, cv[p].imag());
            }
            off += 16;
        }
    }
}

// Where the bytes of a file go: take(n) hands out room for the next n bytes.
class Sink {
public:
    virtual ~Sink() = default;
    // The room is valid only until the next take, which may move or flush the buffer behind it.
    // The caller must fill all n bytes before asking again.
    virtual char* take(std::size_t n) = 0;
    void put(std::string_view bytes) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty()) std::memcpy(take(bytes.size()), bytes.data(), bytes.size());
    }
};

// The whole file in one string, reserved in one piece.
class StringSink final : public Sink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    char* take(std::size_t n) override {
        std::size_t old = out_.size();
        // Growing the string may move it, unless emit_raw has reserved the full size beforehand,
        // as it does for binary output.
        out_.resize(old + n);
        return out_.data() + old;
    }

private:
    std::string& out_;
};

// Streams to a file through a 1 MB buffer, so a large file never has to be
// held in memory whole. The first failure is kept; later bytes are dropped.
class FileSink final : public Sink {
public:
    explicit FileSink(ostrel::fs::PublishedFile& file) : file_(file) {}
    char* take(std::size_t n) override {
        // Flushing comes before the room is handed out, so the bytes of one take stay together in
        // the buffer. A request larger than the capacity still works: the buffer is emptied and
        // then grows to fit it.
        if (buf_.size() + n > kCapacity) flush();
        std::size_t old = buf_.size();
        buf_.resize(old + n);
        return buf_.data() + old;
    }
    // Must be called after the last take, because up to a buffer's worth of bytes is still
    // unwritten and a write error is reported nowhere else.
    ostrel::Expected<void, std::string> finish() {
        flush();
        if (!error_.empty()) return ostrel::unexpected(error_);
        return {};
    }

private:
    static constexpr std::size_t kCapacity = 1 << 20;
    void flush() {
        // Once an error is recorded nothing more is written, but the buffer is still cleared
        // below, so emit_raw can run to its end without its output piling up in memory.
        if (error_.empty() && !buf_.empty()) {
            std::size_t written = 0;
            auto r = file_.write_at(at_, buf_.data(), buf_.size(), written);
            at_ += written;
            if (!r) error_ = r.error().message();
        }
        buf_.clear();
    }
    ostrel::fs::PublishedFile& file_;
    std::string buf_;
    std::size_t at_ = 0;
    std::string error_;
};

void append_ascii_value(std::string& out, double x) { out += cfmt::exp(15, x); }

}  // namespace

// Compares only the first and last steps, not the points between. For 1, 10, 100 both ratios are
// 10 while the differences are 9 and 90, so the axis is logarithmic. For 1, 2, 3 the ratios are 2
// and 1.5, so it is not. A constant axis has equal ratios but also equal differences and gives
// false, as do fewer than three points or a first value that is not positive.
bool is_log_spaced(const std::vector<double>& a) {
    const std::size_t n = a.size();
    if (n < 3 || !(a[0] > 0)) return false;
    double r1 = a[1] / a[0], r2 = a[n - 1] / a[n - 2];
    double d1 = a[1] - a[0], d2 = a[n - 1] - a[n - 2];
    return std::abs(r1 - r2) < 1e-6 * std::abs(r1) && std::abs(d1 - d2) > 1e-6 * std::abs(d1);
}

// Builds the flag words in file order. The words are also control data: emit_raw and
// RawStreamWriter::create look for "double" in the result, and emit_raw for "fastaccess", to
// choose the layout, so header and body follow the same decision.
std::vector<std::string> raw_flags(const Dataset& ds, const RawWriteOptions& opts) {
    const std::string folded = detail::ascii_lower(ds.meta_get("Flags").value_or(""));
    std::vector<std::string> words;
    for (auto w : detail::split_whitespace(folded)) words.emplace_back(w);
    std::vector<std::string> out;
    const bool complex = ds.is_complex();
    // An explicit option wins over the data set's own "double" word.
    const bool dbl = opts.double_precision.value_or(has_word(words, "double"));

    std::string direction, spacing;
    const AnalysisKind k = ds.analysis;
    if (k == AnalysisKind::Transient || k == AnalysisKind::Ac || k == AnalysisKind::DcSweep ||
        k == AnalysisKind::Noise) {
        // The ends of the axis tell its direction, read in place: a long
        // transient's axis is not copied for two numbers.
        const std::size_t n = ds.runs.empty() ? 0 : ds.runs[0].len();
        // Call this only with n of at least 1: it reads the first run, and n - 1 would wrap around
        // at zero. When gone_axis is set, the ends come from it and not from the columns.
        auto end_of_axis = [&ds, n](bool last) {
            const Run& r = ds.runs[0];
            if (r.gone_axis) return last ? r.gone_axis->last : r.gone_axis->first;
            return r.columns.get(0, last ? n - 1 : 0).real();
        };
        // Words already in the data set win over what the axis shows, and "reverse" wins if both
        // are present. Without either word, fewer than two points count as forward.
        if (has_word(words, "forward") || has_word(words, "reverse"))
            direction = has_word(words, "reverse") ? "reverse" : "forward";
        else
            direction = n >= 2 && end_of_axis(false) > end_of_axis(true) ? "reverse" : "forward";
        if (k == AnalysisKind::Ac || k == AnalysisKind::Noise) {
            if (has_word(words, "linear"))
                spacing = "linear";
            else if (has_word(words, "log"))
                spacing = "log";
            else
                spacing = is_log_spaced(first_axis(ds)) ? "log" : "linear";
        } else if (k == AnalysisKind::DcSweep) {
            // A DC sweep's spacing rests on the flag word alone; the axis values are not examined.
            spacing = has_word(words, "log") ? "log" : "linear";
        }
    }
    // A single run still counts as stepped if the data set's flags say so.
    const bool stepped = ds.runs.size() > 1 || has_word(words, "stepped");

    out.emplace_back(complex ? "complex" : "real");
    auto add = [&](bool on, std::string_view w) {
        // Direction and spacing stay empty for analyses that have none, and an empty word must not
        // reach the Flags line, where it would leave a double space.
        if (on && !w.empty()) out.emplace_back(w);
    };
    // Column order is given up without an error for complex or text output. The two branches also
    // list their words in a different order, which RawStreamWriter::finish relies on staying
    // stable, since it compares the lists element by element.
    if (opts.fastaccess && !complex && !opts.ascii) {
        add(true, direction);
        add(true, spacing);
        add(dbl, "double");
        add(stepped, "stepped");
        add(opts.nocompression, "nocompression");
        out.emplace_back("fastaccess");
    } else {
        add(dbl, "double");
        add(true, direction);
        add(true, spacing);
        add(opts.nocompression, "nocompression");
        add(stepped, "stepped");
    }
    return out;
}

// Formats seconds since 1970 without any time zone, in the layout of the C library's ctime but
// without its newline. An input of 0 gives "Thu Jan  1 00:00:00 1970".
std::string ctime(std::int64_t seconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::int64_t days = seconds / 86400, secs = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need rounding down to the day before.
    // For -1, days is 0 and secs is -1; this turns them into day -1 and 86399, which is Wed Dec 31
    // 23:59:59 1969.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Day 0 was a Thursday, index 4. The added 7 keeps the index from going negative for days
    // before 1970.
    int weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);
    // Civil date from a day number (proleptic Gregorian), era-based.
    std::int64_t z = days + 719468;
    // An era is 400 years or 146097 days. The adjustment for negative z makes the division round
    // down, so doe stays within 0 to 146096.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years are counted from March here, which puts the leap day last. mp 0 is March and mp 10 is
    // January. Day 0 gives doy 306, hence mp 10, d 1 and m 1.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began before them, so the calendar
    // year is one higher: day 0 yields 1969 up to here and becomes 1970.
    if (m <= 2) ++y;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %lld", kDays[weekday], kMonths[m - 1],
                  static_cast<int>(d), static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60), static_cast<long long>(y));
    return buf;
}

std::string ctime_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    long gmtoff = 0;
    // Shifting the seconds by the local offset lets ctime print local time although it knows no
    // zones. If the conversion fails the offset stays 0 and the text is in UTC.
    if (::localtime_r(&now, &local)) gmtoff = local.tm_gmtoff;
    return ctime(static_cast<std::int64_t>(now) + gmtoff);
}

namespace {

// The header's lines up to and with "Variables:" and its list.
std::string header_text(const Dataset& ds, const RawWriteOptions& opts, const std::vector<std::string>& flags,
                        std::size_t total) {
    const std::size_t nvars = ds.variables.size();
    const double offset = meta_offset(ds);
    std::string h;
    h += "Title: " + ds.title + "\n";
    // The option comes first, then the data set's Date, then the clock. The clock text is 24
    // characters long for any four-digit year, so a streamed header built twice at different
    // moments keeps its size.
    std::string date;
    if (opts.date)
        date = *opts.date;
    else if (auto d = ds.meta_get("Date"))
        date = *d;
    else
        date = ctime_now();
    h += "Date: " + date + "\n";
    h += "Plotname: " + std::string(ds.meta_get("Plotname").value_or(plotname(ds.analysis))) + "\n";
    if (auto o = ds.meta_get("Output")) h += "Output: " + std::string(*o) + "\n";
    if (auto o = ds.meta_get("Output Reference")) h += "Output Reference: " + std::string(*o) + "\n";
    h += "Flags:";
    for (const auto& f : flags) h += " " + f;
    h += "\n";
    h += "No. Variables: " + std::to_string(nvars) + "\n";
    std::string pts = std::to_string(total);
    // The count is right-aligned in 12 characters, so create can measure the header with 0 points
    // and finish can write the real total in the same space. A count of 5 gets 11 blanks before
    // it.
    h += "No. Points: " + std::string(pts.size() < 12 ? 12 - pts.size() : 0, ' ') + pts + "\n";
    h += "Offset: " + cfmt::exp_width(16, 25, offset) + "\n";
    std::string command;
    // An empty option is written as it is, whereas an empty Command entry in the metadata falls
    // through to the default text.
    if (opts.command) {
        command = *opts.command;
    } else if (auto c = ds.meta_get("Command"); c && !c->empty()) {
        command = *c;
    } else {
        command = "Linear Technology Corporation LTspice";
    }
    h += "Command: " + command + "\n";
    if (auto b = ds.meta_get("Baudrate")) h += "Baudrate: " + std::string(*b) + "\n";
    if (auto e = ds.meta_get("Eye Diagram delay")) h += "Eye Diagram delay: " + std::string(*e) + "\n";
    // Goes through all metadata entries in place of one lookup, because each matching entry gets a
    // line of its own.
    for (const auto& [k, v] : ds.meta)
        if (ostrel::ascii::ieq(k, "Backannotation")) h += "Backannotation: " + v + "\n";
    h += "Variables:\n";

    std::vector<std::string> types;
    if (auto vt = ds.meta_get("VarTypes")) {
        std::size_t start = 0;
        for (;;) {
            auto tab = vt->find('\t', start);
            types.emplace_back(vt->substr(start, tab == std::string_view::npos ? tab : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        // Types are matched to variables by position, so a list of the wrong length is dropped
        // whole and the names derived from each variable's kind are used instead.
        if (types.size() != nvars) types.clear();
    }
    const auto aliases = ds.aliases();
    for (std::size_t i = 0; i < nvars; ++i) {
        const Variable& var = ds.variables[i];
        h += "\t" + std::to_string(i) + "\t" + var.name + "\t" +
             (types.empty() ? std::string(raw_type_name(var.kind)) : types[i]);
        // The alias is an extra tab-separated field, present only on variables that have one.
        if (auto a = aliases.find(var.name); a != aliases.end()) h += "\t" + std::string(a->second);
        h += "\n";
    }
    return h;
}

// Bytes per point of a binary file.
std::size_t record_size(bool complex, bool dbl, std::size_t nvars) {
    // Three variables take 48 bytes as complex, 24 as doubles and 16 in single precision, where
    // the first one keeps 8 bytes. The separate case for no variables keeps nvars - 1 from
    // wrapping around.
    if (complex) return 16 * nvars;
    return nvars == 0 ? 8 : (dbl ? 8 * nvars : 8 + 4 * (nvars - 1));
}

constexpr std::size_t kAsciiPiece = std::size_t{1} << 20;

// Sizes the whole file when the caller wants it in one piece.
void emit_raw(const Dataset& ds, const RawWriteOptions& opts, Sink& sink, std::string* whole) {
    const std::vector<std::string> flags = raw_flags(ds, opts);
    const bool dbl = has_word(flags, "double");
    const bool column_major = has_word(flags, "fastaccess");
    const bool complex = ds.is_complex();
    const std::size_t nvars = ds.variables.size();
    const std::size_t total = ds.total_points();
    const double offset = meta_offset(ds);
    // Only a time axis in real data is shifted: the stored value is the time less the offset, and
    // the header's Offset line carries the rest. With an offset of 1 ms, 1.5 ms is stored as 0.5
    // ms.
    const double time_shift = !ds.variables.empty() && ds.variables[0].kind == VarKind::Time ? offset : 0.0;
    std::string h = header_text(ds, opts, flags, total);

    if (opts.ascii) {
        h += "Values:\n";
        std::string text;
        text.reserve(h.size() + 16);
        for (char c : h) {
            // Text files end their lines with CR LF, so the header's plain newlines are widened
            // here. The binary header keeps them single.
            if (c == '\n') text += '\r';
            text += c;
        }
        // Point numbers run on across runs and do not restart at each step.
        std::size_t counter = 0;
        for (const Run& run : ds.runs) {
            const std::size_t n = run.len();
            for (std::size_t p = 0; p < n; ++p, ++counter) {
                for (std::size_t v = 0; v < nvars; ++v) {
                    if (v == 0)
                        text += std::to_string(counter) + "\t\t";
                    else
                        text += "\t";
                    if (complex) {
                        Complex z = complex_at(run.columns, v, p);
                        append_ascii_value(text, z.real());
                        text += ",";
                        append_ascii_value(text, z.imag());
                    } else {
                        double x = real_at(run.columns, v, p);
                        if (v == 0) x -= time_shift;
                        append_ascii_value(text, x);
                    }
                    text += "\r\n";
                }
                // Handed on about a megabyte at a time, whole points only:
                // a long run's text is never held whole (nor its copy).
                if (text.size() >= kAsciiPiece) {
                    sink.put(latin1_bytes(text));
                    text.clear();
                }
            }
        }
        sink.put(latin1_bytes(text));
        return;
    }

    h += "Binary:\n";
    const std::string header = ostrel::encoding::encode_utf16le(h, false);
    const std::size_t rec = record_size(complex, dbl, nvars);
    // Reserving header and records together spares the string from growing, and being copied, as
    // the pieces arrive. Without variables there is only a header, though record_size still
    // returns 8 for real data.
    if (whole) whole->reserve(header.size() + (nvars == 0 ? 0 : rec * total));
    sink.put(header);
    // This must stay ahead of the division by rec below, which is 0 for complex data without
    // variables.
    if (nvars == 0) return;  // no columns, so no points

    // Pieces of about 1 MB, whole 64-point blocks.
    const std::size_t piece = std::max<std::size_t>(64, (std::size_t{1} << 20) / rec / 64 * 64);
    if (complex) {
        for (const Run& run : ds.runs) {
            const std::size_t n = run.len();
            if (well_formed(run.columns.complex_cols(), run, nvars)) {
                for (std::size_t from = 0; from < n; from += piece) {
                    const std::size_t to = std::min(n, from + piece);
                    write_complex_rows(*run.columns.complex_cols(), from, to, rec, sink.take((to - from) * rec));
                }
                continue;
            }
            for (std::size_t p = 0; p < n; ++p) {
                char* data = sink.take(rec);
                for (std::size_t v = 0; v < nvars; ++v) {
                    Complex z = complex_at(run.columns, v, p);
                    put_f64(data, z.real());
                    put_f64(data + 8, z.imag());
                    data += 16;
                }
            }
        }
        return;
    }

    if (column_major) {
        // Writes all values of one variable, through every run, before the next variable begins.
        // Column 0 takes 8 bytes per value whatever the precision.
        for (std::size_t v = 0; v < nvars; ++v) {
            const bool wide = v == 0 || dbl;
            for (const Run& run : ds.runs) {
                for (std::size_t p = 0, n = run.len(); p < n; ++p) {
                    double x = real_at(run.columns, v, p);
                    if (v == 0) x -= time_shift;
                    if (wide)
                        put_f64(sink.take(8), x);
                    else
                        put_f32(sink.take(4), static_cast<float>(x));
                }
            }
        }
        return;
    }

    for (const Run& run : ds.runs) {
        const std::size_t n = run.len();
        if (well_formed(run.columns.real_cols(), run, nvars)) {
            for (std::size_t from = 0; from < n; from += piece) {
                const std::size_t to = std::min(n, from + piece);
                write_real_rows(*run.columns.real_cols(), from, to, dbl, time_shift, rec, sink.take((to - from) * rec));
            }
        } else {
            // The slower path for uneven runs must produce the same record layout as
            // write_real_rows, because both kinds of run may follow each other in one file.
            for (std::size_t p = 0; p < n; ++p) {
                char* r = sink.take(rec);
                put_f64(r, real_at(run.columns, 0, p) - time_shift);
                std::size_t off = 8;
                for (std::size_t v = 1; v < nvars; ++v) {
                    double x = real_at(run.columns, v, p);
                    if (dbl) {
                        put_f64(r + off, x);
                        off += 8;
                    } else {
                        put_f32(r + off, static_cast<float>(x));
                        off += 4;
                    }
                }
            }
        }
    }
}

}  // namespace

std::string write_raw(const Dataset& ds, const RawWriteOptions& opts) {
    std::string out;
    StringSink sink(out);
    emit_raw(ds, opts, sink, &out);
    return out;
}

// The returned file is complete but neither closed nor published; both are left to the caller, as
// write_raw_file shows.
ostrel::Expected<ostrel::fs::PublishedFile, RawError> write_raw_unpublished(const std::string& path,
                                                                          const Dataset& ds,
                                                                          const RawWriteOptions& opts) {
    auto file = ostrel::fs::PublishedFile::create(path);
    if (!file) return ostrel::unexpected(RawError::io(file.error().message()));
    FileSink sink(*file);
    emit_raw(ds, opts, sink, nullptr);
    // The sink refers to the file inside `file`, so its last flush has to happen before the file
    // is moved out below.
    if (auto r = sink.finish(); !r) return ostrel::unexpected(RawError::io(std::move(r).error()));
    return std::move(*file);
}

// The next record belongs at header + points * rec. points counts only records that reached the
// file, not complex rows still held in `rows`, and it moves only after a successful write. The
// first error stays, turns later writes into no-ops and is reported by finish.
struct RawStreamWriter::State {
    ostrel::fs::PublishedFile file;
    RawWriteOptions opts;
    std::vector<std::string> flags;
    std::size_t nvars = 0;
    std::size_t header = 0;  // the room left for the header
    std::size_t rec = 0;
    std::size_t points = 0;
    bool dbl = false;
    bool complex = false;
    std::vector<char> buf;
    // Complex rows not yet written, about 1 MB at most.
    std::vector<char> rows;
    std::optional<std::string> error;
};

// The moves and the destructor are defined here because unique_ptr needs the complete State to
// destroy it. A moved-from writer has no State and must not be used.
RawStreamWriter::RawStreamWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
RawStreamWriter::RawStreamWriter(RawStreamWriter&&) noexcept = default;
RawStreamWriter& RawStreamWriter::operator=(RawStreamWriter&&) noexcept = default;
RawStreamWriter::~RawStreamWriter() = default;

namespace {

std::string binary_header(const Dataset& ds, const RawWriteOptions& opts, const std::vector<std::string>& flags,
                          std::size_t total) {
    return ostrel::encoding::encode_utf16le(header_text(ds, opts, flags, total) + "Binary:\n", false);
}

}  // namespace

ostrel::Expected<RawStreamWriter, RawError> RawStreamWriter::create(const std::string& path, const Dataset& skeleton,
                                                                    const RawWriteOptions& opts) {
    // Rows can be appended only if each record has a fixed size and place. Text lacks that, and
    // column order needs the point count in advance. Refusing an empty variable list also keeps
    // rec above zero for the later divisions.
    if (opts.ascii || opts.fastaccess || skeleton.variables.empty())
        return ostrel::unexpected(RawError{RawError::Kind::BadField, "Flags", "not a binary row file"});
    auto file = ostrel::fs::PublishedFile::create(path);
    if (!file) return ostrel::unexpected(RawError::io(file.error().message()));
    auto s = std::make_unique<State>();
    s->file = std::move(*file);
    s->opts = opts;
    // These flags must equal those of the finished data set. A skeleton without points or flag
    // words yields "forward" and no "stepped", so a reversed or stepped recording has to say so in
    // the skeleton's Flags.
    s->flags = raw_flags(skeleton, opts);
    s->dbl = has_word(s->flags, "double");
    s->complex = skeleton.is_complex();
    s->nvars = skeleton.variables.size();
    s->rec = record_size(s->complex, s->dbl, s->nvars);
    // Only the size is kept. The header is written in finish, and until then the file has a gap at
    // its start.
    s->header = binary_header(skeleton, opts, s->flags, 0).size();
    return RawStreamWriter(std::move(s));
}

namespace {

// Rows [from, to) of checked columns, after the rows already written.
// Writes the complex rows held back.
void write_held_rows(RawStreamWriter::State& s) {
    if (s.rows.empty() || s.error) return;
    std::size_t written = 0;
    if (auto r = s.file.write_at(s.header + s.points * s.rec, s.rows.data(), s.rows.size(), written); !r) {
        s.error = r.error().message();
        return;
    }
    // `rows` holds whole records only, so this division leaves no remainder.
    s.points += s.rows.size() / s.rec;
    s.rows.clear();
}

// Encodes each piece into the reused buffer and writes it behind the records already in the file.
// The time shift is 0 because the offset is not applied while streaming; finish refuses a data set
// that has one.
template <class Cols>
void append_rows(RawStreamWriter::State& s, const Cols& columns, std::size_t from, std::size_t to) {
    // Pieces of about 1 MB, whole 64-point blocks.
    const std::size_t piece = std::max<std::size_t>(64, (std::size_t{1} << 20) / s.rec / 64 * 64);
    for (std::size_t a = from; a < to; a += piece) {
        const std::size_t e = std::min(to, a + piece);
        s.buf.resize((e - a) * s.rec);
        write_real_rows(columns, a, e, s.dbl, 0.0, s.rec, s.buf.data());
        std::size_t written = 0;
        if (auto r = s.file.write_at(s.header + s.points * s.rec, s.buf.data(), s.buf.size(), written); !r) {
            s.error = r.error().message();
            return;
        }
        s.points += e - a;
    }
}

}  // namespace

// Columns may be longer than `to`, so a caller can keep appending from growing columns. An empty
// range returns before the width is checked and records no error.
void RawStreamWriter::write_rows(const std::vector<std::vector<double>>& columns, std::size_t from, std::size_t to) {
    State& s = *s_;
    if (s.error || from >= to) return;
    if (columns.size() != s.nvars || s.complex) {
        s.error = "the points have another width";
        return;
    }
    for (const auto& c : columns)
        if (c.size() < to) {
            s.error = "a column is short";
            return;
        }
    append_rows(s, columns, from, to);
}

// Bare pointers carry no length, so the caller must make sure that each column has at least n
// values; only the number of columns can be checked here.
void RawStreamWriter::write_rows(std::span<const double* const> columns, std::size_t n) {
    State& s = *s_;
    if (s.error || n == 0) return;
    if (columns.size() != s.nvars || s.complex) {
        s.error = "the points have another width";
        return;
    }
    append_rows(s, columns, 0, n);
}

// Uses no writer state, so rows can be encoded apart from the writer and passed to write_encoded
// later. The bytes match those of write_rows, provided dbl equals the writer's double_precision.
void RawStreamWriter::encode_rows(std::span<const double* const> columns, std::size_t n, bool dbl, RawRows& out) {
    out.points = n;
    out.vars = columns.size();
    out.dbl = dbl;
    const std::size_t rec = record_size(false, dbl, columns.size());
    out.bytes.resize(n * rec);
    if (n != 0 && !columns.empty()) write_real_rows(columns, 0, n, dbl, 0.0, rec, out.bytes.data());
}

bool RawStreamWriter::double_precision() const { return s_->dbl; }

bool RawStreamWriter::takes(const RawRows& rows) const {
    const State& s = *s_;
    // The byte count is checked as well as the form: 10 points of 3 single-precision variables
    // must be exactly 160 bytes, or the records after them would be misplaced.
    return !s.complex && rows.vars == s.nvars && rows.dbl == s.dbl && rows.bytes.size() == rows.points * s.rec;
}

void RawStreamWriter::write_encoded(const RawRows& rows) {
    State& s = *s_;
    if (s.error || rows.points == 0) return;
    if (!takes(rows)) {
        s.error = "the points have another form";
        return;
    }
    std::size_t written = 0;
    if (auto r = s.file.write_at(s.header + s.points * s.rec, rows.bytes.data(), rows.bytes.size(), written); !r) {
        s.error = r.error().message();
        return;
    }
    s.points += rows.points;
}

// Collects complex rows in memory and writes them about a megabyte at a time. The real-valued
// write calls refuse a complex writer, so no other rows can slip in ahead of the held ones.
void RawStreamWriter::write_row(std::span<const Complex> values) {
    State& s = *s_;
    if (s.error) return;
    if (!s.complex || values.size() != s.nvars) {
        s.error = "the points have another form";
        return;
    }
    // A complex value is its real and imaginary parts side by side, as the
    // row records them: the row is its values' bytes, appended without
    // clearing the room first.
    constexpr std::size_t kHeld = std::size_t{1} << 20;
    // Held data is below kHeld before each append, so one more record fits without the vector
    // growing. Clearing it after a write keeps the capacity, and the reservation is made once.
    if (s.rows.capacity() < kHeld + s.rec) s.rows.reserve(kHeld + s.rec);
    const char* bytes = reinterpret_cast<const char*>(values.data());
    s.rows.insert(s.rows.end(), bytes, bytes + s.rec);
    if (s.rows.size() >= kHeld) write_held_rows(s);
}

// Takes the State out of the writer, which is spent afterwards whether this succeeds or not.
ostrel::Expected<ostrel::fs::PublishedFile, RawError> RawStreamWriter::finish(const Dataset& ds) && {
    auto s = std::move(s_);
    // Has to come first: the held rows are not yet in points, which is compared with the data set
    // below.
    write_held_rows(*s);
    if (s->error) return ostrel::unexpected(RawError::io(*s->error));
    // The rows written must be exactly the data set's, in the same form:
    // same flags (so the same precision), no time offset, every point.
    auto differs = [](const char* what) {
        return ostrel::unexpected(RawError{RawError::Kind::BadField, what, "differs from the streamed rows"});
    };
    if (ds.is_complex() != s->complex || ds.variables.size() != s->nvars || ds.total_points() != s->points)
        return differs("Points");
    if (raw_flags(ds, s->opts) != s->flags) return differs("Flags");
    if (meta_offset(ds) != 0.0) return differs("Offset");
    const std::string header = binary_header(ds, s->opts, s->flags, ds.total_points());
    // The records already start at s->header, so a header of another length would overwrite the
    // first of them or leave a gap. One more character in a variable name adds two bytes in UTF-16
    // and is enough to fail here.
    if (header.size() != s->header) return differs("Variables");
    std::size_t written = 0;
    if (auto r = s->file.write_at(0, header.data(), header.size(), written); !r)
        return ostrel::unexpected(RawError::io(r.error().message()));
    return std::move(s->file);
}

ostrel::Expected<void, RawError> write_raw_file(const std::string& path, const Dataset& ds,
                                                const RawWriteOptions& opts) {
    auto file = write_raw_unpublished(path, ds, opts);
    if (!file) return ostrel::unexpected(std::move(file).error());
    auto r = file->close();
    // Publishing happens only after a successful close, so a failure reported by close leaves the
    // file unpublished.
    if (r) r = file->publish();
    if (!r) return ostrel::unexpected(RawError::io(r.error().message()));
    return {};
}

}  // namespace ostrel_wave
