// The binary waveform message and the loading of results files for it.
#include "ostrel_app_engine/wavebin.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "ostrel_schematic/io.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/json_map.hpp"
#include "ostrel_support/memory.hpp"
#include "ostrel_wave/json.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_app_engine {

namespace wavebin {

namespace {

using ostrel_wave::AnalysisKind;
using ostrel_wave::VarKind;

// Shifts the value instead of copying its memory, so the low byte comes first on any host: 300
// (0x12c) goes out as 2c 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                 static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    out.append(b, 4);
}

// Magic, version, header length, header, zero padding to a multiple of 8.
std::string frame(const Json& header, std::size_t values) {
    std::string text = ostrel_wave::json_text(header);
    // Reserved to the exact size, so that appending the samples never
    // reallocates (and copies) a message that is nearly complete.
    const std::size_t head = 12 + text.size();
    // The outer % 8 turns a padding of 8 into 0. A header text of 50 bytes gives head 62 and pad
    // 2, so the samples start at offset 64; a text of 52 gives head 64 and no padding.
    const std::size_t pad = (8 - head % 8) % 8;
    std::string out;
    // Only capacity is set aside here; the caller appends the samples. values counts 8-byte
    // numbers, so it has to be worked out from the same runs and columns that are appended
    // afterwards.
    ostrel::memory::reserve_large(out, head + pad + 8 * values);
    out.append("OSWV", 4);
    put_u32(out, 1);
    // The length written is that of the text alone. A reader finds the samples by rounding 12 plus
    // this length up to a multiple of 8.
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
    out.append(pad, '\0');
    return out;
}

// Appends doubles as little-endian binary64.
class Block {
public:
    // Keeps a reference to the string, which must outlive the block. Reserving on the string after
    // the block is made is fine, as encode_column does, because no pointer into its buffer is
    // held.
    explicit Block(std::string& out) : out_(out) {}
    void put(const double* v, std::size_t n) {
        // On a little-endian host the doubles already lie in memory as the message wants them and
        // are copied in one go; other hosts take them apart byte by byte.
        if constexpr (std::endian::native == std::endian::little) {
            out_.append(reinterpret_cast<const char*>(v), 8 * n);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                auto bits = std::bit_cast<std::uint64_t>(v[i]);
                char b[8];
                for (int k = 0; k < 8; ++k) b[k] = static_cast<char>((bits >> (8 * k)) & 0xff);
                out_.append(b, 8);
            }
        }
    }
    // Singles, for values the file stores as singles: half the bytes, nothing lost.
    void put_single(const double* v, std::size_t n) {
        // The buffer is a member, so a caller that writes a column in many pieces reuses its
        // memory from one call to the next.
        singles_.resize(n);
        // The narrowing is exact only for values that were singles to begin with, so call this
        // only for a column for which stores_single holds.
        for (std::size_t i = 0; i < n; ++i) singles_[i] = static_cast<float>(v[i]);
        if constexpr (std::endian::native == std::endian::little) {
            out_.append(reinterpret_cast<const char*>(singles_.data()), 4 * n);
        } else {
            for (float f : singles_) {
                auto bits = std::bit_cast<std::uint32_t>(f);
                char b[4];
                for (int k = 0; k < 4; ++k) b[k] = static_cast<char>((bits >> (8 * k)) & 0xff);
                out_.append(b, 4);
            }
        }
    }
    // Real parts of points [from, to), then their imaginary parts.
    void put_complex(const std::vector<std::complex<double>>& c, std::size_t from, std::size_t to) {
        // An empty or reversed range gives 0 points instead of an unsigned wrap-around. The upper
        // end is not checked against c, so the caller must keep to within its size.
        std::size_t n = to > from ? to - from : 0;
        // Complex numbers lie in memory as real, imaginary, real, imaginary, so each half is
        // gathered here before it is written. The points (1,2) and (3,4) go out as 1 3 2 4.
        scratch_.resize(n);
        for (std::size_t i = 0; i < n; ++i) scratch_[i] = c[from + i].real();
        put(scratch_.data(), n);
        for (std::size_t i = 0; i < n; ++i) scratch_[i] = c[from + i].imag();
        put(scratch_.data(), n);
    }

private:
    std::string& out_;
    std::vector<double> scratch_;
    std::vector<float> singles_;
};

// Pairs in an array, not keys of an object, keep the parameters in the run's order and would keep
// a repeated name.
Json params_json(const std::vector<std::pair<std::string, double>>& params) {
    Json out = Json::array();
    for (const auto& [name, value] : params) out.push_back(Json::array({name, ostrel::json_map::number(value)}));
    return out;
}

}  // namespace

// The position in this array is the variable's index, the number that "singles", "columns" and the
// var argument of encode_column refer to. Keep the order and leave no entry out.
Json variables_json(const std::vector<ostrel_wave::Variable>& vars) {
    Json out = Json::array();
    for (const auto& v : vars) {
        Json j;
        j["name"] = v.name;
        j["kind"] = std::string(kind_name(v.kind));
        // Always said, "" for none: the page guesses only for what it makes.
        j["unit"] = std::string(ostrel_wave::unit_of(v.kind));
        out.push_back(std::move(j));
    }
    return out;
}

std::string_view analysis_name(AnalysisKind k) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new kind. The return after the switch covers values outside the enumeration.
    switch (k) {
        case AnalysisKind::Operating: return "op";
        case AnalysisKind::Transient: return "tran";
        case AnalysisKind::Ac: return "ac";
        case AnalysisKind::DcSweep: return "dc";
        case AnalysisKind::Noise: return "noise";
        case AnalysisKind::TransferFunction: return "tf";
    }
    return "tran";
}

std::string_view kind_name(VarKind k) {
    switch (k) {
        case VarKind::Time: return "time";
        case VarKind::Frequency: return "frequency";
        case VarKind::Voltage: return "voltage";
        case VarKind::DeviceCurrent:
        case VarKind::SubcktCurrent: return "device_current";
        case VarKind::Current: return "current";
        // Any kind not listed above is sent as "other", so a newly added kind gets that name
        // without a compiler warning until it has a case of its own.
        default: return "other";
    }
}

// The fields every message header starts with, in this order; each message
// adds its own after them.
Json header_json(const std::string& title, AnalysisKind analysis, bool cplx,
                 const std::vector<ostrel_wave::Variable>& vars, Json runs,
                 const std::vector<std::pair<std::string, std::string>>& meta) {
    Json header;
    header["title"] = title;
    header["analysis"] = std::string(analysis_name(analysis));
    header["complex"] = cplx;
    header["variables"] = variables_json(vars);
    header["runs"] = std::move(runs);
    Json m = Json::array();
    for (const auto& [k, v] : meta) m.push_back(Json::array({k, v}));
    header["meta"] = std::move(m);
    return header;
}

// Walks the runs twice: the header with its point counts must stand before the samples, so the
// first pass counts and describes and the second one appends.
std::string encode(const ostrel_wave::Dataset& ds, const std::vector<std::string>& warnings,
                   const std::optional<ostrel::fs::FileStamp>& stamp) {
    bool cplx = false;
    std::size_t values = 0;
    Json runs = Json::array();
    for (const ostrel_wave::Run& run : ds.runs) {
        cplx = cplx || run.columns.is_complex();
        // A complex point takes two doubles: 3 columns of 100 points make 600 values, or 4800
        // bytes.
        values += run.columns.column_count() * run.len() * (run.columns.is_complex() ? 2 : 1);
        Json r;
        r["params"] = params_json(run.params);
        r["points"] = run.len();
        runs.push_back(std::move(r));
    }
    Json header = header_json(ds.title, ds.analysis, cplx, ds.variables, std::move(runs), ds.meta);
    if (!warnings.empty()) header["warnings"] = warnings;
    if (stamp) header["stamp"] = stamp_json(*stamp);

    std::string out = frame(header, values);
    Block block(out);
    // Samples follow run by run, and column by column within a run, with no marks between them. A
    // receiver finds a column from the point counts alone, so this order must match that of "runs"
    // in the header.
    for (const ostrel_wave::Run& run : ds.runs) {
        if (const auto* cols = run.columns.real_cols()) {
            for (const auto& c : *cols) block.put(c.data(), c.size());
        } else if (const auto* cols = run.columns.complex_cols()) {
            for (const auto& c : *cols) block.put_complex(c, 0, c.size());
        }
    }
    return out;
}

// Describes the file and sends at most its axis; the other columns are left for encode_column to
// deliver one at a time.
std::string encode_lazy_header(const ostrel_wave::LazyRaw& raw, bool with_axis,
                               const std::optional<ostrel::fs::FileStamp>& stamp) {
    Json runs = Json::array();
    const auto& ranges = raw.runs();
    const auto& steps = raw.steps();
    // Ranges and parameters are paired by index, and the shorter list ends the loop so that
    // neither is read past its end.
    for (std::size_t i = 0; i < std::min(ranges.size(), steps.size()); ++i) {
        Json r;
        r["params"] = params_json(steps[i]);
        // A range is half open and gives positions in the whole file: 100 to 250 is a run of 150
        // points.
        r["points"] = ranges[i].second - ranges[i].first;
        runs.push_back(std::move(r));
    }
    Json header = header_json(raw.header().title, raw.analysis(), raw.is_complex(), raw.variables(), std::move(runs),
                              raw.meta());
    header["lazy"] = true;
    Json singles = Json::array();
    // Starts at 1 because column 0 is the axis, which is sent as doubles in any case. The indices
    // tell the receiver which replies of encode_column hold 4-byte values.
    for (std::size_t v = 1; v < raw.variables().size(); ++v)
        if (raw.stores_single(v)) singles.push_back(v);
    if (!singles.empty()) header["singles"] = std::move(singles);
    if (stamp) header["stamp"] = stamp_json(*stamp);
    if (!with_axis) {
        // The key is written only when the axis is left out, so a lazy header without it is
        // followed by axis samples.
        header["axis"] = false;
        return frame(header, 0);
    }
    const auto& axis = raw.axis();
    std::string out = frame(header, axis.size());
    Block(out).put(axis.data(), axis.size());
    return out;
}

Result<std::string> encode_column(const ostrel_wave::LazyRaw& raw, std::uint64_t var) {
    return encode_column(raw, var, 0, raw.points());
}

// The reply is bare samples without a frame. How to read them follows from the lazy header:
// doubles for the axis, a real block and then an imaginary one for other columns of a complex
// file, else singles or doubles as "singles" says.
Result<std::string> encode_column(const ostrel_wave::LazyRaw& raw, std::uint64_t var, std::uint64_t from,
                                  std::uint64_t count) {
    if (var >= raw.variables().size()) return fail("no variable " + std::to_string(var));
    const std::size_t n = raw.points();
    // Compares with n - from because from + count could wrap around; testing from > n first keeps
    // the subtraction from going below zero. With 100 points, 90 and 10 pass, 90 and 11 are
    // refused, and 100 and 0 give an empty reply.
    if (from > n || count > n - from)
        return fail("no points " + std::to_string(from) + " to " + std::to_string(from + count) + " (the file has " +
                    std::to_string(n) + ")");
    const auto v = static_cast<std::size_t>(var);
    const auto b = static_cast<std::size_t>(from), e = static_cast<std::size_t>(from + count);
    std::string out;
    Block block(out);
    // The axis is real even in a complex file, so column 0 falls through to the next branch.
    if (raw.is_complex() && v != 0) {
        auto [re, im] = raw.column_complex(v);
        ostrel::memory::reserve_large(out, 16 * (e - b));
        block.put(re.data() + b, e - b);
        block.put(im.data() + b, e - b);
    } else if (v == 0) {
        const auto& axis = raw.axis();
        ostrel::memory::reserve_large(out, 8 * (e - b));
        block.put(axis.data() + b, e - b);
    } else {
        // Decoded a piece at a time straight into the message: a whole
        // column first would be as large again, all of it fresh memory.
        const bool single = raw.stores_single(v);
        ostrel::memory::reserve_large(out, (single ? 4 : 8) * (e - b));
        // Pieces hold at most 8192 points, so 20000 points are read as 8192, 8192 and 3616. For an
        // empty request the piece has size 0, which would never advance p, but then p < e is false
        // from the start.
        std::vector<double> piece(std::min<std::size_t>(e - b, 1 << 13));
        for (std::size_t p = b; p < e; p += piece.size()) {
            const std::size_t q = std::min(e, p + piece.size());
            raw.read_real(v, p, q, piece.data());
            if (single)
                block.put_single(piece.data(), q - p);
            else
                block.put(piece.data(), q - p);
        }
    }
    return out;
}

namespace {

// The columns of a message: all, or the axis and the chosen ones in order.
std::vector<std::size_t> live_columns(const std::optional<std::vector<std::uint64_t>>& chosen, std::size_t nvars,
                                      bool axis = true) {
    std::vector<std::size_t> cols;
    // No selection means every column, whatever axis says. A selection that is present but empty
    // gives the axis alone, or nothing when axis is false.
    if (!chosen) {
        for (std::size_t v = 0; v < nvars; ++v) cols.push_back(v);
        return cols;
    }
    // Marking flags sorts the choice and drops duplicates: 3, 1, 3 out of 5 variables gives 0, 1,
    // 3 with the axis. Indices past the end are passed over without an error, and an axis of false
    // still lets 0 be chosen by name.
    std::vector<bool> on(nvars, false);
    if (nvars) on[0] = axis;
    for (std::uint64_t v : *chosen)
        if (v < nvars) on[static_cast<std::size_t>(v)] = true;
    for (std::size_t v = 0; v < nvars; ++v)
        if (on[v]) cols.push_back(v);
    return cols;
}

// Serves the three public live functions. have holds the points per run the receiver already has,
// max_values limits the samples in doubles with 0 for no limit, and fill, when given, caps each
// run at a point count and marks the message as a fill.
Result<LiveSlice> live_message(const std::string& store_path, const std::vector<std::uint64_t>& have,
                               const std::optional<std::vector<std::uint64_t>>& chosen, std::size_t max_values,
                               const std::vector<std::uint64_t>* fill = nullptr) {
    auto reader = ostrel_wave::StoreReader::open(store_path);
    if (!reader) return fail(reader.error().message());
    const ostrel_wave::StoreMeta& meta = reader->meta();
    const bool cplx = reader->is_complex();
    const auto& infos = reader->runs();
    const std::vector<std::size_t> cols = live_columns(chosen, meta.variables.size(), !fill);
    // In a complex store each column counts twice, the axis included, unlike in encode_column. The
    // sample loop below writes two blocks per column to match.
    const std::uint64_t per_point = cols.size() * (cplx ? 2 : 1);

    LiveSlice slice;
    slice.growing = reader->being_written();
    std::vector<std::uint64_t> starts(infos.size()), counts(infos.size());
    std::size_t values = 0;
    std::uint64_t room = max_values ? max_values : std::numeric_limits<std::uint64_t>::max();
    Json runs = Json::array();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        std::uint64_t total = infos[i].points;
        if (fill) total = std::min(total, i < fill->size() ? (*fill)[i] : 0);
        // A run missing from have starts at 0. Clamping to total makes a receiver that claims more
        // points than there are get none, where the subtraction below would otherwise wrap.
        starts[i] = std::min(i < have.size() ? have[i] : 0, total);
        counts[i] = total - starts[i];
        // A limited message takes the earlier runs first, so a receiver
        // always grows its runs in order.
        if (per_point && counts[i] > room / per_point) {
            // With 3 real columns, a limit of 1000 and two runs of 400 new points, the first run
            // gets 333 points and leaves room for 1 value, so the second gets 0. The per_point
            // test avoids dividing by zero when no column is sent.
            counts[i] = room / per_point;
            slice.more = true;
        }
        room -= counts[i] * per_point;
        values += static_cast<std::size_t>(counts[i] * per_point);
        // The point each run reaches with this message, counted from the run's start and in the
        // form that have takes for the next one.
        slice.ends.push_back(starts[i] + counts[i]);
        Json r;
        r["params"] = params_json(infos[i].params);
        r["points"] = counts[i];
        r["start"] = starts[i];
        runs.push_back(std::move(r));
    }
    Json header = header_json(meta.title, meta.analysis, cplx, meta.variables, std::move(runs), {});
    header["live"] = true;
    // The variables list in the header stays complete, so this is what tells the receiver which of
    // them the sample blocks belong to.
    if (chosen) header["columns"] = cols;
    if (fill) header["fill"] = true;

    // The sample block is appended straight from the store, so no byte of it
    // is written twice; a run shorter than reported fills its place with
    // zeros.
    slice.bytes = frame(header, values);
    std::string& out = slice.bytes;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const std::size_t n = static_cast<std::size_t>(counts[i]);
        if (!n) continue;
        // The header has already promised n points, so a short read must be topped up or all later
        // columns would shift. Reading 3 of 5 points adds 16 zero bytes.
        auto pad = [&](std::size_t got) {
            if (got < n) out.append(8 * (n - got), '\0');
        };
        for (std::size_t v : cols) {
            pad(reader->append_le(i, v, starts[i], n, out));
            if (cplx) pad(reader->append_le(i, v, starts[i], n, out, true));
        }
    }
    return slice;
}

}  // namespace

Result<std::string> encode_live(const std::string& store_path, const std::vector<std::uint64_t>& have) {
    // Sends all columns without a limit, and of the slice only its bytes are passed on, not its
    // growing, more or ends.
    auto slice = live_message(store_path, have, std::nullopt, 0);
    if (!slice) return fail(slice.error().message());
    return std::move(slice->bytes);
}

Result<LiveSlice> encode_live(const std::string& store_path, const std::vector<std::uint64_t>& have,
                              const LiveSelect& select) {
    return live_message(store_path, have, select.columns, select.max_values);
}

Result<LiveSlice> encode_live_fill(const std::string& store_path, const std::vector<std::uint64_t>& have,
                                   const LiveSelect& select, const std::vector<std::uint64_t>& until) {
    // It is the pointer that selects a fill, not what it points to: an empty until still makes a
    // fill message, with every run capped at 0 points.
    return live_message(store_path, have, select.columns, select.max_values, &until);
}

}  // namespace wavebin

std::string decode_log(std::string_view bytes) {
    // ASCII text in UTF-16 with the low byte first has zero as its second byte, which ordinary
    // 8-bit text does not. The mask drops an odd last byte, so 7 bytes are decoded as 6.
    if (bytes.size() >= 2 && bytes[1] == '\0')
        return ostrel::encoding::decode_utf16(bytes.substr(0, bytes.size() & ~std::size_t{1}), true);
    return ostrel::encoding::to_valid_utf8(bytes);
}

Result<ostrel_wave::Dataset> read_waveform(const std::string& path) {
    std::vector<std::string> warnings;
    return read_waveform(path, warnings);
}

Result<ostrel_wave::Dataset> read_waveform(const std::string& path, std::vector<std::string>& warnings) {
    auto file = ostrel_wave::read_raw_file(path);
    if (!file) return fail(path + ": " + file.error().message());
    // Adds to what the caller's list already holds; a failed read returns before this and leaves
    // the list as it was.
    warnings.insert(warnings.end(), file->warnings.begin(), file->warnings.end());
    ostrel_wave::Dataset ds = std::move(file->dataset);
    // A single run has no steps to tell apart, so the log beside the file is looked for only when
    // there are several.
    if (ds.runs.size() > 1) {
        std::filesystem::path p(path);
        std::string stem = ostrel::encoding::to_valid_utf8(p.filename().native());
        // Cuts the ending by hand so that other names stay whole: sweep.raw leads to sweep.log,
        // and a file called out leads to out.log.
        if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".raw") == 0) stem.resize(stem.size() - 4);
        // A log that cannot be read is no error: the dataset is returned as the raw file gave it.
        if (auto bytes = ostrel_schematic::read_file((p.parent_path() / (stem + ".log")).string()))
            ostrel_wave::apply_log_steps(ds, decode_log(*bytes));
    }
    return ds;
}

std::filesystem::path store_path_for(const std::filesystem::path& design) {
    return ostrel_session::store_path_for(design, std::nullopt);
}

}  // namespace ostrel_app_engine
