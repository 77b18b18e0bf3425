/*
 * Reads .raw result files into datasets, and step parameters from log text. read_raw runs the
 * stages in order: read_header splits off and parses the text header, the data section is decoded
 * as binary or ASCII columns, analysis_of picks the analysis, the time axis is corrected, and
 * stepped data is cut into runs. The header's counts are checked against the data before columns
 * are sized, with mismatches kept as warnings rather than errors. parse_log_steps and
 * apply_log_steps can afterwards label the runs with the values of their steps.
 */
#include <algorithm>
#include <cmath>

#include "bytes.hpp"
#include "file_util.hpp"
#include "ostrel_support/debug_quote.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/memory.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_units/units.hpp"
#include "ostrel_wave/cfmt.hpp"
#include "ostrel_wave/raw.hpp"
#include "raw_layout.hpp"
#include "text_util.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_wave {

namespace {

using detail::ascii_lower;
using detail::trim;

// The header cut into lines, plus where the data starts and how it is stored; `data_offset` counts
// bytes from the start of the file, in both encodings.
struct HeaderLines {
    std::vector<std::string> lines;  // UTF-8, without line ends
    std::size_t data_offset = 0;
    RawEncoding encoding = RawEncoding::Latin1;
    bool binary = true;
};

// Recognises UTF-16LE by its byte order mark or by a zero second byte, which is what an ASCII
// first letter leaves there: `T` is stored as 54 00.
bool is_utf16(std::string_view b) {
    return b.size() >= 2 && (b[1] == 0 || (static_cast<unsigned char>(b[0]) == 0xFF &&
                                           static_cast<unsigned char>(b[1]) == 0xFE));
}

void drop_cr(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Collects lines up to the one that announces the data. A line counts only once its line feed is
// found, so a header that ends in a marker without a line feed gives NoDataMarker.
ostrel::Expected<HeaderLines, RawError> split_header(std::string_view b) {
    HeaderLines h;
    // Returns true when the line is the marker, which is not stored itself; `next` is the byte
    // after its line feed and so the first byte of data.
    auto finish_line = [&](std::string line, std::size_t next) {
        drop_cr(line);
        RawMarker m = marker(line);
        if (m == RawMarker::None) {
            h.lines.push_back(std::move(line));
            return false;
        }
        h.binary = m == RawMarker::Binary;
        h.data_offset = next;
        return true;
    };
    if (is_utf16(b)) {
        h.encoding = RawEncoding::Utf16Le;
        std::size_t start = (static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE)
                                ? 2
                                : 0;
        // Stepping by two from the start tests whole code units, so a 0A byte that is the upper
        // half of some other character is not taken for a line end.
        for (std::size_t i = start; i + 1 < b.size(); i += 2) {
            if (b[i] != '\n' || b[i + 1] != 0) continue;
            if (finish_line(ostrel::encoding::decode_utf16(b.substr(start, i - start), true), i + 2)) return h;
            start = i + 2;
        }
    } else {
        std::size_t start = 0;
        for (;;) {
            std::size_t nl = b.find('\n', start);
            if (nl == std::string_view::npos) break;
            if (finish_line(detail::latin1_to_utf8(b.substr(start, nl - start)), nl + 1)) return h;
            start = nl + 1;
        }
    }
    return ostrel::unexpected(RawError{RawError::Kind::NoDataMarker, {}, {}});
}

RawError bad_field(std::string_view field, std::string_view value) {
    return RawError{RawError::Kind::BadField, std::string(field), std::string(value)};
}

}  // namespace

std::string RawError::message() const {
    switch (kind) {
        case Kind::Io: return "I/O error: " + field;
        case Kind::NoDataMarker: return "no `Binary:` or `Values:` line found in the header";
        case Kind::MissingField: return "missing header field `" + field + "`";
        case Kind::BadField: return "bad header field `" + field + "`: " + ostrel::debug_quote(value);
        case Kind::BadAscii: return "bad ASCII value " + ostrel::debug_quote(value);
        case Kind::UnknownPlot: return "unknown plot " + ostrel::debug_quote(value);
    }
    return {};
}

bool RawHeader::has_flag(std::string_view word) const {
    return std::any_of(flags.begin(), flags.end(), [&](const std::string& f) { return ostrel::ascii::ieq(f, word); });
}

RawMarker marker(std::string_view line) {
    std::string_view t = trim(line);
    if (ostrel::ascii::ieq(t, "binary:")) return RawMarker::Binary;
    if (ostrel::ascii::ieq(t, "values:")) return RawMarker::Values;
    return RawMarker::None;
}

// Parses the header fields and the variable table. Numbers that cannot be parsed and missing
// counts are errors, while a wrong variable count is only a warning. Unknown keys are kept in
// `extra` with their original case.
ostrel::Expected<RawHeaderRead, RawError> read_header(std::string_view bytes) {
    auto split = split_header(bytes);
    if (!split) return ostrel::unexpected(std::move(split).error());
    RawHeaderRead out;
    RawHeader& h = out.header;
    h.binary = split->binary;
    h.encoding = split->encoding;
    h.data_offset = split->data_offset;

    bool in_vars = false, have_vars = false, have_points = false;
    for (const std::string& line : split->lines) {
        // Indented lines belong to the table while it is open, even if a name in them contains a
        // colon; testing for the colon first would take such a row for a header field.
        if (in_vars && !line.empty() && (line[0] == ' ' || line[0] == '\t') && !trim(line).empty()) {
            std::vector<std::string_view> fields;
            // Splitting at tabs keeps names with spaces whole. Empty parts are dropped, so the
            // leading tab does not shift the fields: tab, `1`, tab, `V(a b)`, tab, `voltage` gives
            // number, name and type.
            if (line.find('\t') != std::string::npos) {
                std::string_view rest = line;
                for (;;) {
                    auto tab = rest.find('\t');
                    std::string_view part = trim(rest.substr(0, tab));
                    if (!part.empty()) fields.push_back(part);
                    if (tab == std::string_view::npos) break;
                    rest.remove_prefix(tab + 1);
                }
            } else {
                fields = detail::split_whitespace(line);
            }
            if (fields.size() < 2) continue;
            std::string_view type = fields.size() > 2 ? fields[2] : std::string_view{};
            if (fields.size() > 3) h.aliases.emplace_back(std::string(fields[1]), std::string(fields[3]));
            out.variables.push_back(Variable{std::string(fields[1]), var_kind_from_raw_type_name(type)});
            // Stored for each accepted row, empty if the row has no type, so the list stays
            // parallel to `variables`.
            h.var_types.emplace_back(type);
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) {
            in_vars = false;
            continue;
        }
        std::string_view raw_key = trim(std::string_view(line).substr(0, colon));
        std::string key = ascii_lower(raw_key);
        std::string value(trim(std::string_view(line).substr(colon + 1)));
        // Any other keyed line closes the table.
        in_vars = key == "variables";
        if (key == "title") {
            h.title = value;
        } else if (key == "date") {
            h.date = value;
        } else if (key == "plotname") {
            h.plotname = value;
        } else if (key == "flags") {
            h.flags.clear();
            for (auto w : detail::split_whitespace(value)) h.flags.push_back(ascii_lower(w));
        } else if (key == "command") {
            h.command = value;
        } else if (key == "output") {
            h.output = value;
        } else if (key == "offset") {
            auto v = detail::parse_f64(value);
            if (!v) return ostrel::unexpected(bad_field("Offset", value));
            h.offset = *v;
        } else if (key == "no. points") {
            auto v = detail::parse_u64(value);
            if (!v) return ostrel::unexpected(bad_field("No. Points", value));
            h.n_points = *v;
            have_points = true;
        } else if (key == "no. variables") {
            auto v = detail::parse_u64(value);
            if (!v) return ostrel::unexpected(bad_field("No. Variables", value));
            h.n_vars = static_cast<std::size_t>(*v);
            have_vars = true;
        } else if (key == "variables") {
        } else if (key == "backannotation") {
            h.backannotations.push_back(value);
        } else {
            h.extra.emplace_back(std::string(raw_key), value);
        }
    }
    if (!have_vars) return ostrel::unexpected(RawError{RawError::Kind::MissingField, "No. Variables", {}});
    if (!have_points) return ostrel::unexpected(RawError{RawError::Kind::MissingField, "No. Points", {}});
    if (out.variables.size() != h.n_vars) {
        out.warnings.push_back("header says " + std::to_string(h.n_vars) + " variables, found " +
                               std::to_string(out.variables.size()));
        // The table wins over the stated count. Layout and columns are sized by `n_vars`, so from
        // here on it equals the number of variables and the two can be indexed together.
        h.n_vars = out.variables.size();
    }
    return out;
}

// The plot name decides if it is known. Otherwise the kind of the first variable does, with the
// complex flag telling AC from noise on a frequency axis; only a header without variables is an
// error.
ostrel::Expected<AnalysisKind, RawError> analysis_of(const RawHeader& h, const std::vector<Variable>& vars) {
    if (auto k = analysis_from_plotname(h.plotname)) return *k;
    if (vars.empty()) return ostrel::unexpected(RawError{RawError::Kind::UnknownPlot, {}, h.plotname});
    switch (vars[0].kind) {
        case VarKind::Time: return AnalysisKind::Transient;
        case VarKind::Frequency: return h.has_flag("complex") ? AnalysisKind::Ac : AnalysisKind::Noise;
        default: return AnalysisKind::DcSweep;
    }
}

std::vector<std::pair<std::string, std::string>> header_meta(const RawHeader& h, const std::vector<Variable>& vars) {
    std::vector<std::pair<std::string, std::string>> m;
    m.emplace_back("Plotname", h.plotname);
    std::string flags;
    for (const auto& f : h.flags) flags += (flags.empty() ? "" : " ") + f;
    m.emplace_back("Flags", flags);
    m.emplace_back("Date", h.date);
    m.emplace_back("Command", h.command);
    m.emplace_back("Offset", cfmt::exp(16, h.offset));
    if (h.output) m.emplace_back("Output", *h.output);
    for (const auto& b : h.backannotations) m.emplace_back("Backannotation", b);
    for (const auto& [name, alias] : h.aliases) m.emplace_back("Alias", name + "\t" + alias);
    bool differs = false;
    // The original type words are recorded only if one of them is empty or is not the standard
    // name of its kind; otherwise they could be derived from the variables again.
    for (std::size_t i = 0; i < std::min(vars.size(), h.var_types.size()); ++i)
        if (h.var_types[i].empty() || !ostrel::ascii::ieq(h.var_types[i], raw_type_name(vars[i].kind))) differs = true;
    if (differs) {
        std::string joined;
        for (std::size_t i = 0; i < h.var_types.size(); ++i) joined += (i ? "\t" : "") + h.var_types[i];
        m.emplace_back("VarTypes", joined);
    }
    for (const auto& e : h.extra) m.push_back(e);
    return m;
}

namespace detail {

// Places the values of one point side by side. Three real variables get widths 8, 4, 4, offsets 0,
// 8, 12 and a record of 16 bytes; with doubles throughout the record is 24 bytes, and with complex
// data 48.
RawLayout raw_layout(const RawHeader& h, bool all_double) {
    RawLayout l;
    l.complex = h.has_flag("complex");
    l.fastaccess = h.has_flag("fastaccess");
    const bool dbl = all_double || h.has_flag("double");
    l.widths.resize(h.n_vars);
    l.offsets.resize(h.n_vars);
    for (std::size_t v = 0; v < h.n_vars; ++v) {
        // Complex values are two doubles. In real data the first variable, the axis, keeps 8 bytes
        // even when the others are single precision.
        l.widths[v] = l.complex ? 16 : (v == 0 || dbl ? 8 : 4);
        l.offsets[v] = l.record;
        l.record += l.widths[v];
    }
    return l;
}

bool data_holds(const RawLayout& l, std::uint64_t points, std::size_t data_len) {
    std::uint64_t need = 0;
    // The counts come from the file, so the product is checked: a wrapped one could look small
    // enough and let the readers run past the data.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(l.record), points, &need)) return false;
    return need <= data_len;
}

std::optional<std::string> points_beyond_header(const RawLayout& l, std::uint64_t points, std::size_t data_len) {
    // Integer division ignores a partial record at the end: with 16-byte records and 10 points,
    // 175 bytes give no warning and 176 bytes report 11 points.
    if (l.record == 0 || data_len / l.record <= points) return std::nullopt;
    return more_points_than_header(data_len / l.record, points);
}

std::string fewer_points_than_header(std::uint64_t have, std::uint64_t header) {
    return "data has " + std::to_string(have) + " complete points, header says " + std::to_string(header);
}

std::string more_points_than_header(std::uint64_t have, std::uint64_t header) {
    return "header says " + std::to_string(header) + " points, data has " + std::to_string(have) +
           " complete points; only the first " + std::to_string(header) + " are read";
}

bool reads_as_all_double(const RawHeader& h, const RawLayout& l, std::uint64_t points, std::size_t data_len) {
    if (l.complex || h.has_flag("double")) return false;
    std::uint64_t need = 0, all_double = 0;
    // An exact match with the header's own layout takes precedence. For three variables and 10
    // points that is 160 bytes, while 240 bytes match 8-byte values throughout.
    if (!__builtin_mul_overflow(static_cast<std::uint64_t>(l.record), points, &need) && need == data_len)
        return false;
    return !__builtin_mul_overflow(static_cast<std::uint64_t>(8 * h.n_vars), points, &all_double) &&
           all_double == data_len;
}

void read_real_column(const RawLayout& l, std::string_view data, std::size_t points, std::size_t v, double* out,
                      std::size_t from, std::size_t to) {
    to = std::min(to, points);
    // No points: the data may be empty, with no address to offset from.
    if (from >= to) return;
    const std::size_t w = l.widths[v];
    const char* base;
    std::size_t stride;
    if (l.fastaccess) {
        // Columns lie one after another, so the earlier ones are skipped in full: with widths 8,
        // 4, 4 and 10 points, column 2 starts at byte 80 + 40 = 120. `points` must therefore be
        // the number of points stored, not the number wanted.
        std::size_t start = 0;
        for (std::size_t u = 0; u < v; ++u) start += l.widths[u] * points;
        base = data.data() + start;
        stride = w;
    } else {
        base = data.data() + l.offsets[v];
        stride = l.record;
    }
    base += from * stride;
    const std::size_t n = to - from;
    // Only a width of 4 means single precision. A complex value has width 16 and takes the other
    // loop, which reads its first 8 bytes, the real part.
    if (w == 4)
        for (std::size_t p = 0; p < n; ++p) out[p] = get_f32(base + p * stride);
    else
        for (std::size_t p = 0; p < n; ++p) out[p] = get_f64(base + p * stride);
}

void read_complex_column(const RawLayout& l, std::string_view data, std::size_t points, std::size_t v,
                         Complex* out, std::size_t from, std::size_t to) {
    to = std::min(to, points);
    if (from >= to) return;
    const std::size_t stride = l.fastaccess ? 16 : l.record;
    const char* base = data.data() + (l.fastaccess ? v * points * 16 : l.offsets[v]) + from * stride;
    // The real part comes first and the imaginary part 8 bytes after it, in both layouts.
    for (std::size_t p = 0; p < to - from; ++p) out[p] = {get_f64(base + p * stride), get_f64(base + p * stride + 8)};
}

// A restart needs the previous point to differ from the first value, so a repeated first point
// does not open a run: 0, 0, 1, 2, 0, 1 starts at 0 and 4. The comparison is exact, without a
// tolerance.
std::vector<std::size_t> run_starts(const double* axis, std::size_t n) {
    std::vector<std::size_t> starts;
    if (n == 0) return starts;
    starts.push_back(0);
    for (std::size_t i = 1; i < n; ++i)
        if (axis[i] == axis[0] && axis[i - 1] != axis[0]) starts.push_back(i);
    return starts;
}

}  // namespace detail

namespace {

// Row-major real records decoded 64 points at a time: the block's records
// stay in cache while each column is written in order.
void read_real_rows(const detail::RawLayout& l, std::string_view data, std::size_t points,
                    std::vector<std::vector<double>>& cols) {
    constexpr std::size_t kBlock = 64;
    const char* base = data.data();
    // The last block may be short: 130 points are read as 0-64, 64-128 and 128-130. The columns
    // must already have `points` elements, since values are stored by index.
    for (std::size_t b = 0; b < points; b += kBlock) {
        const std::size_t e = std::min(points, b + kBlock);
        for (std::size_t v = 0; v < cols.size(); ++v) {
            double* out = cols[v].data();
            const char* src = base + l.offsets[v];
            if (l.widths[v] == 4)
                for (std::size_t p = b; p < e; ++p) out[p] = detail::get_f32(src + p * l.record);
            else
                for (std::size_t p = b; p < e; ++p) out[p] = detail::get_f64(src + p * l.record);
        }
    }
}

// An ASCII file is held to its header as a binary one is: a value counts
// only when its line end follows it (a number cut before its exponent still
// reads as a number), a point only when all its values count, and the points
// read are compared with "No. Points".
ostrel::Expected<Columns, RawError> read_ascii(const RawHeader& h, std::string_view data, bool complex,
                                               std::vector<std::string>& warnings) {
    std::string decoded;
    if (h.encoding == RawEncoding::Utf16Le) {
        // A file cut inside a code unit leaves an odd byte, which the mask drops. `data` then
        // views `decoded`, which has to live as long as the tokens taken from it.
        decoded = ostrel::encoding::decode_utf16(data.substr(0, data.size() & ~std::size_t{1}), true);
        data = decoded;
    }
    // CR alone ends a line too: a point whose last value is followed by a
    // CR is all there, whether an LF was to follow or not.
    if (auto last_end = data.find_last_of("\r\n"); last_end == std::string_view::npos)
        data = {};
    else
        data = data.substr(0, last_end + 1);
    const std::size_t nvars = h.n_vars;
    std::vector<std::vector<double>> re(complex ? 0 : nvars);
    std::vector<std::vector<Complex>> cx(complex ? nvars : 0);
    std::vector<double> point_re(nvars);
    std::vector<Complex> point_cx(nvars);
    auto is_sep = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::size_t pos = 0;
    auto next_token = [&](std::string_view& tok) {
        while (pos < data.size() && is_sep(data[pos])) ++pos;
        if (pos >= data.size()) return false;
        std::size_t start = pos;
        while (pos < data.size() && !is_sep(data[pos])) ++pos;
        tok = data.substr(start, pos - start);
        return true;
    };
    auto bad = [&](std::string_view text) {
        std::string shown = h.encoding == RawEncoding::Utf16Le ? std::string(text) : detail::latin1_to_utf8(text);
        return RawError{RawError::Kind::BadAscii, {}, std::move(shown)};
    };
    std::uint64_t points = 0;
    bool beyond = false;
    std::string_view tok;
    // The token read here is the point's own number, which is skipped without being checked; the
    // values follow it.
    while (next_token(tok)) {
        bool complete = true;
        for (std::size_t v = 0; v < nvars; ++v) {
            if (!next_token(tok)) {
                // The point is gathered in buffers first, so one cut short adds nothing and the
                // columns keep equal lengths.
                complete = false;
                break;
            }
            auto comma = tok.find(',');
            std::string_view first = tok.substr(0, comma);
            auto x = detail::parse_f64(first);
            if (!x) return ostrel::unexpected(bad(first));
            if (!complex) {
                point_re[v] = *x;
                continue;
            }
            // A complex value without a comma has an imaginary part of zero. In real data,
            // anything after a comma has already been cut off and ignored.
            std::string_view second = comma == std::string_view::npos ? "0" : tok.substr(comma + 1);
            auto y = detail::parse_f64(second);
            if (!y) return ostrel::unexpected(bad(second));
            point_cx[v] = {*x, *y};
        }
        if (!complete) break;
        ++points;
        // Points beyond the header's count are not stored, but they are still parsed and counted:
        // the warning needs the total, and a bad value among them still fails the read.
        if (points > h.n_points) {
            beyond = true;
            continue;
        }
        for (std::size_t v = 0; v < nvars; ++v) {
            if (complex)
                cx[v].push_back(point_cx[v]);
            else
                re[v].push_back(point_re[v]);
        }
    }
    // Without variables each token would have been counted as a point.
    if (nvars == 0) points = 0;
    if (points < h.n_points)
        warnings.push_back(detail::fewer_points_than_header(points, h.n_points));
    else if (beyond)
        warnings.push_back(detail::more_points_than_header(points, h.n_points));
    if (complex) return Columns(Columns::Complex{std::move(cx)});
    return Columns(Columns::Real{std::move(re)});
}

template <class T>
std::vector<std::vector<T>> slice_columns(const std::vector<std::vector<T>>& cols, std::size_t from, std::size_t to) {
    std::vector<std::vector<T>> out;
    out.reserve(cols.size());
    for (const auto& c : cols) out.emplace_back(c.begin() + from, c.begin() + to);
    return out;
}

}  // namespace

// Decodes a whole file held in memory. The values are copied into the dataset's own columns, so
// `bytes` need not outlive the call.
ostrel::Expected<RawFile, RawError> read_raw(std::string_view bytes) {
    auto hr = read_header(bytes);
    if (!hr) return ostrel::unexpected(std::move(hr).error());
    RawFile f;
    f.header = std::move(hr->header);
    f.warnings = std::move(hr->warnings);
    std::vector<Variable> vars = std::move(hr->variables);
    const RawHeader& h = f.header;
    std::string_view data = h.data_offset < bytes.size() ? bytes.substr(h.data_offset) : std::string_view{};
    const bool complex = h.has_flag("complex");
    const std::size_t nvars = h.n_vars;

    Columns columns;
    if (h.binary) {
        detail::RawLayout l = detail::raw_layout(h, false);
        std::uint64_t points = h.n_points;
        // An exact size match needs no further checks. data_holds comes first so that the
        // multiplication after it cannot wrap, and an empty record is kept away from the divisions
        // below.
        if (l.record > 0 && !(detail::data_holds(l, points, data.size()) &&
                              l.record * points == data.size())) {
            if (detail::reads_as_all_double(h, l, points, data.size())) {
                f.warnings.emplace_back("data size matches all-float64 records; assuming double");
                l = detail::raw_layout(h, true);
            }
            // Tested again with the layout that may just have been widened. When data is short,
            // the whole records present replace the header's count; with 16-byte records, 100
            // bytes give 6 points.
            if (!detail::data_holds(l, points, data.size())) {
                std::uint64_t whole = data.size() / l.record;
                f.warnings.push_back(detail::fewer_points_than_header(whole, points));
                points = whole;
            } else if (auto extra = detail::points_beyond_header(l, points, data.size())) {
                f.warnings.push_back(*extra);
            }
        }
        if (l.record == 0) points = 0;
        const std::size_t n = static_cast<std::size_t>(points);
        if (complex) {
            // Sized one by one: copying a prototype column would cost a
            // second pass over all the memory.
            std::vector<std::vector<Complex>> cols(nvars);
            for (auto& c : cols) {
                ostrel::memory::reserve_large(c, n);
                c.resize(n);
            }
            for (std::size_t v = 0; v < nvars; ++v) detail::read_complex_column(l, data, n, v, cols[v].data());
            columns = Columns(Columns::Complex{std::move(cols)});
        } else {
            std::vector<std::vector<double>> cols(nvars);
            for (auto& c : cols) {
                ostrel::memory::reserve_large(c, n);
                c.resize(n);
            }
            if (l.fastaccess)
                for (std::size_t v = 0; v < nvars; ++v) detail::read_real_column(l, data, n, v, cols[v].data());
            else
                read_real_rows(l, data, n, cols);
            columns = Columns(Columns::Real{std::move(cols)});
        }
    } else {
        auto c = read_ascii(h, data, complex, f.warnings);
        if (!c) return ostrel::unexpected(std::move(c).error());
        columns = std::move(*c);
    }

    auto kind = analysis_of(h, vars);
    if (!kind) return ostrel::unexpected(std::move(kind).error());

    // Time values are stored as magnitudes plus the header's offset, and the indices of negative
    // ones are noted first, since the sign is lost here. These indices count points of the whole
    // file, not of a run. It happens before the axis is copied, so runs are split on the corrected
    // times.
    if (auto* cols = columns.real_cols(); cols && !vars.empty() && vars[0].kind == VarKind::Time) {
        auto& t = (*cols)[0];
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] < 0) f.negative_time.push_back(i);
            t[i] = std::abs(t[i]) + h.offset;
        }
    }

    Dataset& ds = f.dataset;
    ds.title = h.title;
    ds.analysis = *kind;
    // The axis is copied only to split runs: a single run needs no copy.
    const bool stepped = h.has_flag("stepped");
    std::vector<double> axis = stepped && columns.column_count() ? columns.real(0) : std::vector<double>{};
    if (stepped && !axis.empty()) {
        std::vector<std::size_t> starts;
        if (*kind == AnalysisKind::Operating || *kind == AnalysisKind::TransferFunction) {
            // These analyses yield one point per step, so each point becomes its own run.
            for (std::size_t i = 0; i < axis.size(); ++i) starts.push_back(i);
        } else {
            starts = detail::run_starts(axis.data(), axis.size());
        }
        // When the first variable is itself the stepped parameter, its value labels the run, so
        // parameters are known without a log.
        const bool param_steps = (*kind == AnalysisKind::Operating || *kind == AnalysisKind::TransferFunction) &&
                                 vars[0].kind == VarKind::Param;
        for (std::size_t r = 0; r < starts.size(); ++r) {
            // The end is exclusive: starts 0 and 4 in 6 points give 0-4 and 4-6, with the last run
            // reaching to the end of the data.
            std::size_t from = starts[r], to = r + 1 < starts.size() ? starts[r + 1] : axis.size();
            Run run;
            if (auto* rc = columns.real_cols())
                run.columns = Columns(Columns::Real{slice_columns(*rc, from, to)});
            else
                run.columns = Columns(Columns::Complex{slice_columns(*columns.complex_cols(), from, to)});
            if (param_steps) run.params.emplace_back(vars[0].name, axis[from]);
            ds.runs.push_back(std::move(run));
        }
    } else {
        Run run;
        run.columns = std::move(columns);
        ds.runs.push_back(std::move(run));
    }
    // Must come before the move below, because it compares the type words with `vars`.
    ds.meta = header_meta(h, vars);
    ds.variables = std::move(vars);
    return f;
}

ostrel::Expected<RawFile, RawError> read_raw_file(const std::string& path) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return ostrel::unexpected(RawError::io(std::move(bytes).error()));
    return read_raw(bytes->view());
}

// Reads the `.step name=value ...` lines of a log, one entry per line in file order. A line is
// skipped if one of its words has no `=`, so prose that happens to start with `.step ` does not
// count as a step.
std::vector<StepParams> parse_log_steps(std::string_view text) {
    std::vector<StepParams> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // After the last line the start is set past the end, which finishes the loop; `<=` lets
        // the text after the final line feed, possibly empty, still be looked at.
        start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string_view t = line;
        while (!t.empty()) {
            auto d = ostrel::encoding::utf8_decode(t, 0);
            if (!ostrel_units::unicode::is_whitespace(d.ch)) break;
            t.remove_prefix(d.len);
        }
        if (!t.starts_with(".step ")) continue;
        auto words = detail::split_whitespace(t.substr(6));
        if (!std::all_of(words.begin(), words.end(), [](std::string_view w) { return w.find('=') != w.npos; }))
            continue;
        StepParams params;
        for (std::string_view w : words) {
            auto eq = w.find('=');
            // The value keeps its scale suffix ("R=1k" is 1000); unit
            // letters and anything else after the number are ignored.
            auto scan = ostrel_units::scan_number(w.substr(eq + 1), true);
            const auto* num = std::get_if<ostrel_units::NumberScan::Number>(&scan.kind);
            // A value that is not a number drops that parameter but keeps the step, so the number
            // of steps still matches the number of runs.
            if (!num) continue;
            params.emplace_back(std::string(w.substr(0, eq)), num->value);
        }
        out.push_back(std::move(params));
    }
    return out;
}

// Assigns steps to runs by position and replaces parameters the runs already had. If the counts
// differ there is no telling which step belongs to which run, so the dataset is left as it was and
// false is returned.
bool apply_log_steps(Dataset& ds, std::string_view text) {
    auto steps = parse_log_steps(text);
    if (steps.empty() || steps.size() != ds.runs.size()) return false;
    for (std::size_t i = 0; i < steps.size(); ++i) ds.runs[i].params = std::move(steps[i]);
    return true;
}

}  // namespace ostrel_wave
