// The main data set of a result, whole in memory or read from its .raw file
// column by column.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>

#include "ostrel_session/results.hpp"

#include "ostrel_support/ascii.hpp"
#include "ostrel_wave/raw.hpp"

namespace ostrel_session::results {

using ostrel_wave::Columns;
using ostrel_wave::Dataset;
using ostrel_wave::Run;

// State of a file-backed result. Copies of a ResultData share one Lazy, so a full load made
// through one copy serves the others.
struct ResultData::Lazy {
    Lazy(ostrel_wave::RawColumns f, std::string p) : file(std::move(f)), path(std::move(p)) {}

    ostrel_wave::RawColumns file;
    std::string path;
    // Guards whole and error, which are written only inside the call in ResultData::whole.
    std::once_flag once;
    Dataset whole;
    // Empty means the load succeeded; otherwise it holds the lasting failure message.
    std::string error;

    std::string message(const ostrel_wave::RawError& e) const { return path + ": " + e.message(); }

    // Columns vars of the file's points [from, to), one per entry of vars.
    ostrel::Expected<Columns, std::string> read(const std::vector<std::size_t>& vars, std::size_t from,
                                                std::size_t to) const {
        if (file.is_complex()) {
            auto cols = file.read_complex(vars, from, to);
            if (!cols) return ostrel::unexpected(message(cols.error()));
            return Columns(Columns::Complex{std::move(*cols)});
        }
        auto cols = file.read_real(vars, from, to);
        if (!cols) return ostrel::unexpected(message(cols.error()));
        return Columns(Columns::Real{std::move(*cols)});
    }

    // Fills the run's columns vars (the others stay empty).
    ostrel::Expected<void, std::string> fill(Run& run, std::size_t step, const std::vector<std::size_t>& vars,
                                             std::size_t n_vars) const {
        // Each run is a half-open range of points within the file, so the step index selects where
        // to read.
        const auto [from, to] = file.runs()[step];
        auto cols = read(vars, from, to);
        if (!cols) return ostrel::unexpected(std::move(cols).error());
        run.columns = spread(std::move(*cols), vars, n_vars);
        return {};
    }

    // Column j of cols becomes column vars[j] of n_vars.
    static Columns spread(Columns cols, const std::vector<std::size_t>& vars, std::size_t n_vars) {
        // With vars {0, 3} and five variables, columns 1, 2 and 4 stay empty, so callers can go on
        // indexing by variable number. The columns are moved, so vars must hold no repeats, and
        // each index must be below n_vars.
        auto place = [&](auto& from) {
            std::remove_reference_t<decltype(from)> all(n_vars);
            for (std::size_t j = 0; j < vars.size(); ++j) all[vars[j]] = std::move(from[j]);
            return all;
        };
        if (auto* z = cols.complex_cols()) return Columns(Columns::Complex{place(*z)});
        return Columns(Columns::Real{place(*cols.real_cols())});
    }
};

namespace {

// The axis first, then vars without repeats.
std::vector<std::size_t> with_axis(const std::vector<std::size_t>& vars) {
    // {3, 0, 3, 1} becomes {0, 3, 1}. Dropping repeats matters because spread moves each column to
    // its variable's place.
    std::vector<std::size_t> wanted{0};
    // One flag per index up to the largest asked for; the empty case is split off because
    // max_element would then have nothing to point at.
    std::vector<bool> seen(vars.empty() ? 1 : *std::max_element(vars.begin(), vars.end()) + 1);
    seen[0] = true;
    for (std::size_t v : vars)
        if (!seen[v]) {
            seen[v] = true;
            wanted.push_back(v);
        }
    return wanted;
}

// Appends point p of each column of src (column j of src to column j of
// out, both of the same form).
void append_point(Columns& out, const Columns& src, const std::vector<std::size_t>& cols, std::size_t p) {
    if (auto* z = out.complex_cols())
        for (std::size_t j = 0; j < cols.size(); ++j) (*z)[j].push_back((*src.complex_cols())[cols[j]][p]);
    else
        for (std::size_t j = 0; j < cols.size(); ++j) (*out.real_cols())[j].push_back((*src.real_cols())[cols[j]][p]);
}

}  // namespace

// lazy_ stays null, which is how the other methods recognise data held in memory.
ResultData::ResultData(Dataset whole) : shape_(std::move(whole)) {}

// Builds shape_ with the full list of variables and runs but no points; the samples are read from
// the file when asked for.
ResultData::ResultData(ostrel_wave::RawColumns file, std::string path, const std::optional<std::string>& log) {
    const auto& h = file.header();
    shape_.title = h.title;
    shape_.analysis = file.analysis();
    shape_.variables = file.variables();
    shape_.meta = ostrel_wave::header_meta(h, shape_.variables);
    const std::size_t n_vars = shape_.variables.size();
    for (std::size_t i = 0; i < file.runs().size(); ++i) {
        Run run;
        // The empty columns already have the file's real or complex form, because samples_at and
        // scan ask shape_ for it.
        if (file.is_complex())
            run.columns = Columns(Columns::Complex{std::vector<std::vector<ostrel_wave::Complex>>(n_vars)});
        else
            run.columns = Columns(Columns::Real{std::vector<std::vector<double>>(n_vars)});
        shape_.runs.push_back(std::move(run));
    }
    if (log) ostrel_wave::apply_log_steps(shape_, *log);
    // Must come last: h refers into file, and the steps above still read from it.
    lazy_ = std::make_shared<Lazy>(std::move(file), std::move(path));
}

// Copies the shape but shares the file state. Pointers handed out earlier by samples or whole for
// in-memory data refer into shape_, so they should not be used across an assignment.
ResultData& ResultData::operator=(const ResultData& o) {
    shape_ = o.shape_;
    lazy_ = o.lazy_;
    return *this;
}

ResultData& ResultData::operator=(ResultData&& o) noexcept {
    shape_ = std::move(o.shape_);
    lazy_ = std::move(o.lazy_);
    return *this;
}

ResultData::~ResultData() = default;

// A file-backed run has empty columns in shape_, so its length comes from the file's range
// instead.
std::size_t ResultData::run_len(std::size_t step) const {
    if (!lazy_) return shape_.runs[step].len();
    const auto [from, to] = lazy_->file.runs()[step];
    return to - from;
}

std::size_t ResultData::total_points() const { return lazy_ ? lazy_->file.points() : shape_.total_points(); }

// In memory this lends a pointer to the stored run, with every column present, so the result must
// not outlive this object. From a file it owns a fresh run in which only the axis and vars are
// filled, so callers must name each column they will read.
ostrel::Expected<RunSamples, std::string> ResultData::samples(std::size_t step,
                                                              const std::vector<std::size_t>& vars) const {
    RunSamples out;
    if (!lazy_) {
        out.run_ = &shape_.runs[step];
        return out;
    }
    const std::vector<std::size_t> wanted = with_axis(vars);
    // Held on the heap so that run_ still points at it after the result is moved.
    out.own_ = std::make_unique<Run>();
    out.own_->params = shape_.runs[step].params;
    if (auto r = lazy_->fill(*out.own_, step, wanted, shape_.variables.size()); !r)
        return ostrel::unexpected(std::move(r).error());
    out.run_ = out.own_.get();
    return out;
}

// Points are indexes within the run, and their order and repeats are kept: sample k of the result
// is points[k]. The result owns its data in both cases.
ostrel::Expected<RunSamples, std::string> ResultData::samples_at(std::size_t step, const std::vector<std::size_t>& vars,
                                                                 const std::vector<std::size_t>& points) const {
    const std::vector<std::size_t> wanted = with_axis(vars);
    const std::size_t n_vars = shape_.variables.size();
    Columns picked = shape_.runs[step].columns.is_complex()
                         ? Columns(Columns::Complex{std::vector<std::vector<ostrel_wave::Complex>>(wanted.size())})
                         : Columns(Columns::Real{std::vector<std::vector<double>>(wanted.size())});
    // A piece read from the file already has its columns in the order of wanted, so they are taken
    // by position; in-memory columns are taken by variable number.
    std::vector<std::size_t> same(wanted.size());
    for (std::size_t j = 0; j < same.size(); ++j) same[j] = j;
    for (std::size_t p : points) {
        if (!lazy_) {
            append_point(picked, shape_.runs[step].columns, wanted, p);
            continue;
        }
        // Turns a run index into a file index: point 5 of a run that starts at 1000 is 1005.
        const std::size_t at = lazy_->file.runs()[step].first + p;
        auto one = lazy_->read(wanted, at, at + 1);
        if (!one) return ostrel::unexpected(std::move(one).error());
        append_point(picked, *one, same, 0);
    }
    RunSamples out;
    out.own_ = std::make_unique<Run>();
    out.own_->params = shape_.runs[step].params;
    out.own_->columns = Lazy::spread(std::move(picked), wanted, n_vars);
    out.run_ = out.own_.get();
    return out;
}

// Gives the first and last x as stored, not the smallest and largest. The run must hold at least
// one point, since n - 1 would wrap at zero. From a file it reads just two points, not the whole
// axis.
ostrel::Expected<std::pair<double, double>, std::string> ResultData::axis_ends(std::size_t step) const {
    const std::size_t n = run_len(step);
    auto axis_at = [](const Columns& c, std::size_t p) {
        return c.is_complex() ? (*c.complex_cols())[0][p].real() : (*c.real_cols())[0][p];
    };
    if (!lazy_) return std::make_pair(axis_at(shape_.runs[step].columns, 0), axis_at(shape_.runs[step].columns, n - 1));
    const std::size_t from = lazy_->file.runs()[step].first;
    auto first = lazy_->read({0}, from, from + 1);
    if (!first) return ostrel::unexpected(std::move(first).error());
    auto last = lazy_->read({0}, from + n - 1, from + n);
    if (!last) return ostrel::unexpected(std::move(last).error());
    return std::make_pair(axis_at(*first, 0), axis_at(*last, 0));
}

// Passes the run to take in pieces, each with its start index. cols[0] is the axis and cols[j + 1]
// is vars[j]; complex signals arrive as magnitudes. A run of 40000 points gives pieces at 0, 16384
// and 32768, the last 7232 long. An empty run makes no call.
ostrel::Expected<void, std::string> ResultData::scan(std::size_t step, const std::vector<std::size_t>& vars,
                                                     const ScanFn& take) const {
    // Pieces small enough to stay in cache between reading and use.
    constexpr std::size_t kPiece = 1 << 14;
    // Unlike with_axis this keeps repeats, so positions in cols match positions in vars.
    std::vector<std::size_t> wanted{0};
    wanted.insert(wanted.end(), vars.begin(), vars.end());
    const std::size_t n = run_len(step);
    const bool complex = shape_.runs[step].columns.is_complex();
    const std::size_t first = lazy_ ? lazy_->file.runs()[step].first : 0;
    // Reused for each piece, so take must copy whatever it wants to keep.
    std::vector<std::vector<double>> cols(wanted.size());
    for (std::size_t a = 0; a < n; a += kPiece) {
        const std::size_t b = std::min(n, a + kPiece);
        if (lazy_ && !complex) {
            // Real file data is read straight into cols, with no Columns built in between.
            if (auto r = lazy_->file.read_real(wanted, first + a, first + b, cols); !r)
                return ostrel::unexpected(lazy_->message(r.error()));
            take(a, cols);
            continue;
        }
        Columns piece;
        const Columns* src = &shape_.runs[step].columns;
        if (lazy_) {
            auto read = lazy_->read(wanted, first + a, first + b);
            if (!read) return ostrel::unexpected(std::move(read).error());
            piece = std::move(*read);
            src = &piece;
        }
        for (std::size_t j = 0; j < wanted.size(); ++j) {
            // A piece from the file is in the order of wanted and starts at 0; the in-memory run
            // is indexed by variable and starts at a.
            const std::size_t col = lazy_ ? j : wanted[j];
            const std::size_t off = lazy_ ? 0 : a;
            // The last piece is usually shorter, so the size of cols tells take how many points it
            // has.
            cols[j].resize(b - a);
            if (const auto* z = src->complex_cols()) {
                const auto& c = (*z)[col];
                // The axis of a complex run is its real part; a magnitude would lose the sign of
                // x.
                for (std::size_t k = 0; k < b - a; ++k)
                    cols[j][k] = j == 0 ? c[off + k].real() : std::hypot(c[off + k].real(), c[off + k].imag());
            } else {
                const auto& c = (*src->real_cols())[col];
                std::copy(c.begin() + off, c.begin() + off + (b - a), cols[j].begin());
            }
        }
        take(a, cols);
    }
    return {};
}

// Loads the file once, even with several threads calling, and returns a pointer to the shared
// copy. For in-memory data it is shape_ itself.
ostrel::Expected<const Dataset*, std::string> ResultData::whole() const {
    if (!lazy_) return &shape_;
    Lazy& l = *lazy_;
    std::call_once(l.once, [&] {
        // Filled as a local and moved into place only when every run has been read, so a partly
        // loaded set is never stored.
        Dataset ds = shape_;
        std::vector<std::size_t> all(ds.variables.size());
        for (std::size_t v = 0; v < all.size(); ++v) all[v] = v;
        for (std::size_t s = 0; s < ds.runs.size(); ++s) {
            if (auto r = l.fill(ds.runs[s], s, all, all.size()); !r) {
                // Returning normally still uses up the once flag, so a failed load is not tried
                // again and later calls get the same message.
                l.error = std::move(r).error();
                return;
            }
        }
        l.whole = std::move(ds);
    });
    if (!l.error.empty()) return ostrel::unexpected(l.error);
    return &l.whole;
}

namespace {

// Lower case, section signs left out: as names are looked up.
std::string folded(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The section sign takes two bytes in UTF-8; this skips one and the loop's own step skips
        // the other.
        if (t.compare(i, 2, "\u00a7") == 0) {
            ++i;
            continue;
        }
        out += ostrel::ascii::lower(t[i]);
    }
    return out;
}

}  // namespace

// Folds the texts once, since each variable name is then searched for in all of them.
NamedBy::NamedBy(const std::vector<std::string>& texts) {
    for (const auto& t : texts) low_.push_back(folded(t));
}

// Tests whether a text mentions the variable: "V(out)" is reduced to "out", which is found in
// "rms(v(out))". It is a plain substring search, so "output" matches too, and named then just
// loads a column more.
bool NamedBy::operator()(std::string_view var) const {
    const std::string name = folded(var);
    std::string_view inner = name;
    const auto open = inner.find('('), close = inner.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        inner = inner.substr(open + 1, close - open - 1);
    for (const auto& t : low_)
        if (t.find(inner) != std::string::npos) return true;
    return false;
}

// A lighter form of whole for when only the variables mentioned in texts matter. For a file-backed
// result the returned pointer refers into holder and is good only as long as holder keeps its
// value; in memory holder is left alone.
ostrel::Expected<const Dataset*, std::string> ResultData::named(const std::vector<std::string>& texts,
                                                                std::optional<Dataset>& holder) const {
    if (!lazy_) return whole();
    const NamedBy named_by(texts);
    std::vector<std::size_t> vars{0};
    const auto aliases = shape_.aliases();
    for (std::size_t v = 1; v < shape_.variables.size(); ++v)
        if (aliases.count(shape_.variables[v].name) != 0 || named_by(shape_.variables[v].name))
            vars.push_back(v);
    // Variables that were not picked stay listed but have empty columns, for which usable_len
    // gives 0.
    Dataset ds = shape_;
    for (std::size_t s = 0; s < ds.runs.size(); ++s)
        if (auto r = lazy_->fill(ds.runs[s], s, vars, ds.variables.size()); !r) return ostrel::unexpected(std::move(r).error());
    // Set only after every run has been read, so a failure leaves holder as it was.
    holder = std::move(ds);
    return &*holder;
}

}  // namespace ostrel_session::results
