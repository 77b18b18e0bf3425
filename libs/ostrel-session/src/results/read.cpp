// Reading signal data: window, min/max thinning, size cap, JSON answer.

#include <cmath>
#include <limits>
#include <unordered_map>

#include "ostrel_session/results.hpp"
#include "results/common.hpp"

namespace ostrel_session::results {

using ostrel_wave::Complex;
using ostrel_wave::Dataset;
using ostrel_wave::Run;

std::string_view complex_format_name(ComplexFormat f) { return f == ComplexFormat::Polar ? "polar" : "cartesian"; }

ostrel::Expected<ComplexFormat, ostrel::json_map::JsonError> complex_format_from_json(const Json& v) {
    // The index returned is a position in this list, so the order of the two names and the test
    // against 1 below must change together.
    auto idx = ostrel::json_map::read_unit_variant(v, {"cartesian", "polar"}, "enum ComplexFormat");
    if (!idx) return ostrel::unexpected(idx.error());
    return *idx == 1 ? ComplexFormat::Polar : ComplexFormat::Cartesian;
}

namespace {

// The series compared when thinning: the value, or the magnitude of a
// complex value.
struct Series {
    // One of the two pointers is set, matching the run's column form. Both borrow columns owned by
    // the run, so a Series must not outlive it.
    const std::vector<double>* re = nullptr;
    const std::vector<Complex>* cx = nullptr;
    double at(std::size_t i) const {
        if (re) return (*re)[i];
        const Complex& z = (*cx)[i];
        // Complex points compete by linear magnitude, so 3+4i counts as 5, whatever format the
        // answer is later written in.
        return std::hypot(z.real(), z.imag());
    }
};

// Indices of a window: either the contiguous range [0, n) of a run read
// without bounds, or an explicit ascending list.
struct Window {
    // Borrowed, not owned. When it is set, n is ignored, which is why callers with a list pass 0
    // for n.
    const std::vector<std::size_t>* list = nullptr;
    std::size_t n = 0;
    std::size_t size() const { return list ? list->size() : n; }
    std::size_t operator[](std::size_t k) const { return list ? (*list)[k] : k; }
};

// Min/max thinning fed one window point at a time, in window order, so a
// run read in pieces is thinned without holding its columns.
class Thinner {
public:
    // n: window points; the window runs from index first at x0 to index
    // last at x_last.
    Thinner(std::size_t n, std::size_t n_series, std::size_t budget, std::size_t first, double x0, std::size_t last,
            double x_last)
        : n_series_(n_series), x0_(x0), span_(x_last - x0), ext_(n_series), row_(n_series) {
        // With no series, as when the axis alone is asked for, buckets are sized as if there were
        // one, which also avoids dividing by zero.
        const std::size_t s = n_series == 0 ? 1 : n_series;
        // Two points are set aside for the ends of the window, and a bucket can emit a minimum and
        // a maximum for each series. Budget 100 with 3 series gives 98 / 6 = 16 buckets, so at
        // most 2 + 96 = 98 indices.
        buckets_ = (budget - std::min<std::size_t>(budget, 2)) / (2 * s);
        // One bucket is the least that works, so a tiny budget is a goal rather than a limit:
        // budget 2 with one series can still give four indices, the two ends and the two extremes.
        if (buckets_ < 1) buckets_ = 1;
        out_.reserve(2 + buckets_ * 2 * s);
        if (n == 0) return;
        // Both ends are kept whatever their values, so the thinned data spans the same x range as
        // the window. They may turn up again as extremes; finish() drops the repeats.
        out_.push_back(first);
        out_.push_back(last);
        // Bucket 0 is being filled, and edge_ is its upper bound, the start of bucket 1.
        edge_ = edge(1);
    }

    // Point i at x with one value per series.
    void add(std::size_t i, double x, const double* values) {
        // Moves on to the bucket that holds x, stepping over buckets without points. With x0 = 0,
        // span 10 and 5 buckets the edges are 2, 4, 6, 8, so x = 2 falls in the second bucket. The
        // negated test also lets an x that is not a number move on, and the check on b_ ends the
        // loop at the last bucket.
        while (b_ < buckets_ && !(x < edge_)) {
            close();
            edge_ = edge(++b_);
        }
        if (!open_) {
            open_ = true;
            start_ = i;
            // The first point of a bucket is both minimum and maximum of each series, so no
            // sentinel values are needed.
            for (std::size_t j = 0; j < n_series_; ++j) ext_[j] = {i, i, values[j], values[j]};
            return;
        }
        for (std::size_t j = 0; j < n_series_; ++j) ext_[j].take(i, values[j]);
    }

    // Consecutive points first, first + 1, ... at xs[0..n), series j's
    // values at series[j][0..n): add() for each, a bucket's stretch at a time.
    void add_run(std::size_t first, const double* xs, std::size_t n, const double* const* series) {
        // Each turn handles one bucket's stretch. Its first point goes through add(), which may
        // close the old bucket and move edge_; the rest of the stretch can then be folded in
        // without checking for a bucket change at each point.
        for (std::size_t k = 0; k < n;) {
            add(first + k, xs[k], [&] {
                for (std::size_t j = 0; j < n_series_; ++j) row_[j] = series[j][k];
                return row_.data();
            }());
            std::size_t e = k + 1;
            // The last bucket has no upper edge, so it takes all that remains of the piece.
            if (b_ < buckets_)
                while (e < n && xs[e] < edge_) ++e;
            else
                e = n;
            for (std::size_t j = 0; j < n_series_; ++j) {
                // add() has already counted point k, so the loop starts at k + 1. The extremes are
                // worked on in a local and stored back once per stretch; a bucket that continues
                // in the next piece picks them up from ext_.
                Extremes m = ext_[j];
                const double* v = series[j];
                for (std::size_t i = k + 1; i < e; ++i) m.take(first + i, v[i]);
                ext_[j] = m;
            }
            k = e;
        }
    }

    // Ascending indices without repeats.
    std::vector<std::size_t> finish() {
        // The last bucket has no later point to close it, so without this its extremes would be
        // lost.
        close();
        // The ends were pushed first and the extremes of different series are interleaved, so the
        // list is unordered until here, and unique() removes neighbouring repeats only. A point
        // that is the extreme of two series is kept once.
        std::sort(out_.begin(), out_.end());
        out_.erase(std::unique(out_.begin(), out_.end()), out_.end());
        // The list is moved out, so a Thinner can be finished once.
        return std::move(out_);
    }

private:
    struct Extremes {
        std::size_t imin, imax;
        double vmin, vmax;
        // Earliest index on ties; a value that is not a number never wins.
        void take(std::size_t i, double v) {
            if (v < vmin) {
                vmin = v;
                imin = i;
            }
            // Not an else branch: the two extremes are tracked independently of each other.
            if (v > vmax) {
                vmax = v;
                imax = i;
            }
        }
    };

    double edge(std::size_t b) const {
        // The last bucket, and a window whose x does not increase from first to last, get an
        // infinite edge. A falling axis is therefore thinned as one bucket.
        if (b < buckets_ && span_ > 0)
            return x0_ + (static_cast<double>(b) * span_) / static_cast<double>(buckets_);
        return std::numeric_limits<double>::infinity();
    }

    void close() {
        // add() also calls this while stepping over empty buckets, which must add nothing.
        if (!open_) return;
        open_ = false;
        // Without series there are no extremes to pick, so the first point stands for its bucket
        // and the axis alone is still thinned evenly.
        if (n_series_ == 0) {
            out_.push_back(start_);
            return;
        }
        for (const Extremes& e : ext_) {
            out_.push_back(e.imin);
            out_.push_back(e.imax);
        }
    }

    std::size_t n_series_;
    double x0_, span_;
    // b_ is the number of the next edge, one more than the bucket being filled. It only grows, so
    // points must arrive in window order.
    std::size_t buckets_ = 1, b_ = 1;
    double edge_ = 0;
    bool open_ = false;
    // Index of the first point in the open bucket, used when there are no series.
    std::size_t start_ = 0;
    // One entry per series, meaningful only while open_ is true.
    std::vector<Extremes> ext_;
    // Scratch row through which add_run() hands a point's values to add().
    std::vector<double> row_;
    std::vector<std::size_t> out_;
};

// The run's own column form decides whether magnitudes are compared.
std::vector<std::size_t> decimate(const Run& run, Window window, const std::vector<std::size_t>& signals,
                                  std::size_t budget) {
    const std::size_t n = window.size();
    // Must come before the ends are looked up, since n - 1 would wrap around for an empty window.
    if (n == 0) return {};
    const std::size_t first = window[0], last = window[n - 1];
    Thinner thin(n, signals.size(), budget, first, detail::axis_at(run, first), last, detail::axis_at(run, last));
    std::vector<Series> series;
    for (std::size_t v : signals) {
        Series ser;
        if (run.columns.is_complex()) ser.cx = &(*run.columns.complex_cols())[v];
        else ser.re = &(*run.columns.real_cols())[v];
        series.push_back(ser);
    }
    std::vector<double> values(series.size());
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = window[k];
        for (std::size_t j = 0; j < series.size(); ++j) values[j] = series[j].at(i);
        thin.add(i, detail::axis_at(run, i), values.data());
    }
    return thin.finish();
}

// The whole of a run stored on disk, thinned as it is read: only the chosen
// points are kept.
ostrel::Expected<RunSamples, std::string> thinned_from_file(const ResultData& data, std::size_t step,
                                                            const std::vector<std::size_t>& signals,
                                                            std::size_t budget) {
    // The bucket edges follow from the x of both ends, so these are fetched before the pass over
    // the data begins.
    auto ends = data.axis_ends(step);
    if (!ends) return ostrel::unexpected(std::move(ends).error());
    // The caller comes here only for runs longer than a budget of at least 2, so n - 1 below
    // cannot wrap.
    const std::size_t n = data.run_len(step);
    Thinner thin(n, signals.size(), budget, 0, ends->first, n - 1, ends->second);
    std::vector<const double*> series(signals.size());
    // Each call brings a piece of the run starting at index at. Column 0 is the axis, so signal j
    // is in column j + 1. The pointers are set anew for each piece and used before the callback
    // returns.
    auto scanned = data.scan(step, signals, [&](std::size_t at, const std::vector<std::vector<double>>& cols) {
        for (std::size_t j = 0; j < series.size(); ++j) series[j] = cols[j + 1].data();
        thin.add_run(at, cols[0].data(), cols[0].size(), series.data());
    });
    if (!scanned) return ostrel::unexpected(std::move(scanned).error());
    // A second read fetches just the chosen points. The run that comes back is addressed from 0
    // and needs no index list.
    return data.samples_at(step, signals, thin.finish());
}

Json list_json(const std::vector<double>& v) {
    Json arr = Json::array();
    for (double x : v) arr.push_back(ostrel::json_map::number(x));
    return arr;
}

}  // namespace

std::vector<std::size_t> decimate_indices(const Run& run, const std::vector<std::size_t>& window,
                                          const std::vector<std::size_t>& signals, std::size_t budget,
                                          bool /*complex: the run's column form tells*/) {
    // The budget is raised to 2 to leave room for both ends of the window.
    return decimate(run, Window{&window, 0}, signals, std::max<std::size_t>(budget, 2));
}

namespace {

// One step of the answer. With all set, the points are 0 to count - 1; otherwise they are the
// entries of indices, in ascending order.
struct Chosen {
    std::size_t step;
    std::optional<RunSamples> samples;  // none: read when written
    std::vector<std::size_t> indices;
    bool all = false;  // every point of the run, indices left empty
    std::size_t count = 0;
};

// Everything of an answer but its samples: the head's members, the runs
// chosen and the data's members, each a key with its source (0 the axis,
// else a variable).
struct ReadPlan {
    Json head;
    std::vector<Chosen> chosen;
    // Variable indices in the order asked, without repeats and without the axis.
    std::vector<std::size_t> resolved;
    std::vector<std::pair<std::string, std::size_t>> members;
};

// lazy: a whole run on disk is left unread, to be read when written.
ostrel::Expected<ReadPlan, std::string> plan_read(const Results& r, const ReadRequest& req, bool lazy) {
    if (req.signals.empty()) return ostrel::unexpected(std::string("'signals' must be a non-empty array of signal names"));
    if (auto refusal = detail::window_refusal(req.x_min, req.x_max)) return ostrel::unexpected(std::move(*refusal));

    const ResultData& dataset = r.dataset;
    ReadPlan plan;
    std::vector<std::size_t>& resolved = plan.resolved;
    std::vector<std::string> unknown;
    // Asking for the axis by name adds no column, as x is written in any case, but it makes a
    // request without other signals valid.
    bool axis_asked = false;
    const auto found = r.vars(req.signals);
    std::vector<bool> taken(dataset.shape().variables.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& v = found[i];
        // An unknown name does not fail the read while something else was found; it is reported
        // under unknown_signals.
        if (!v) unknown.push_back(req.signals[i]);
        else if (*v == 0) axis_asked = true;
        else if (!taken[*v]) {
            taken[*v] = true;
            resolved.push_back(*v);
        }
    }
    if (resolved.empty() && !axis_asked) return ostrel::unexpected(r.no_signal(unknown));
    auto steps = r.step_list(req.steps);
    if (!steps) return ostrel::unexpected(steps.error());

    const Dataset& ds = dataset.shape();
    const bool complex = ds.is_complex();
    // The axis counts as one series and a complex signal as two, since two numbers are written per
    // point. Two complex signals give 1 + 2 * 2 = 5.
    const std::size_t n_series = 1 + resolved.size() * (complex ? 2 : 1);
    const bool bounded = req.x_min || req.x_max;

    std::vector<Chosen>& chosen = plan.chosen;
    std::size_t total = 0;
    // The span of the data the steps read hold, which the window is matched to.
    double dlo = HUGE_VAL, dhi = -HUGE_VAL;
    for (std::size_t s : *steps) {
        // Without a window or a point budget the size follows from the run's length alone, so the
        // cap below can be checked before any data is read.
        if (lazy && !bounded && !req.max_points && dataset.on_disk()) {
            // Every column read of a file holds the run's points.
            Chosen c{s, std::nullopt, {}, false, 0};
            if (ds.runs[s].columns.is_complex() == complex) c.count = dataset.run_len(s);
            c.all = c.count > 0;
            total += c.count;
            chosen.push_back(std::move(c));
            continue;
        }
        // A whole run on disk is thinned as it is read.
        const std::size_t budget = std::max<std::size_t>(req.max_points.value_or(0), 2);
        // A run within the budget is read whole instead, as there is nothing to thin.
        const bool thin_on_read = !bounded && req.max_points && dataset.on_disk() && dataset.run_len(s) > budget;
        auto samples = thin_on_read ? thinned_from_file(dataset, s, resolved, budget) : dataset.samples(s, resolved);
        if (!samples) return ostrel::unexpected(std::move(samples).error());
        const Run& run = samples->run();
        // A run whose column form differs from the first run's breaks the
        // shape rules and reads as empty.
        std::size_t len = run.columns.is_complex() == complex ? detail::usable_len(run, 0) : 0;
        // The shortest column read sets the length, so each index below it is valid in all of
        // them.
        for (std::size_t v : resolved) len = std::min(len, detail::usable_len(run, v));
        Chosen c{s, std::move(*samples), {}, false, 0};
        if (len > 0) {
            if (bounded) {
                // The axis may run downwards, so its two ends are put in order before they widen
                // the span.
                const auto [first, last] = std::minmax({detail::axis_at(run, 0), detail::axis_at(run, len - 1)});
                dlo = std::min(dlo, first);
                dhi = std::max(dhi, last);
                for (std::size_t i = 0; i < len; ++i) {
                    const double x = detail::axis_at(run, i);
                    // Written as negated comparisons so that an x that is not a number falls
                    // outside any bound. Both bounds are inclusive.
                    if ((req.x_min && !(x >= *req.x_min)) || (req.x_max && !(x <= *req.x_max))) continue;
                    c.indices.push_back(i);
                }
            } else {
                c.all = true;
            }
            std::size_t n = c.all ? len : c.indices.size();
            // A run thinned on reading already holds just its chosen points; a second pass would
            // thin it again.
            if (req.max_points && !thin_on_read) {
                if (n > budget) {
                    Window w = c.all ? Window{nullptr, len} : Window{&c.indices, 0};
                    // w may point at c.indices. decimate() finishes its own list before the
                    // assignment replaces the old one.
                    c.indices = decimate(run, w, resolved, budget);
                    c.all = false;
                }
            }
            c.count = c.all ? len : c.indices.size();
        }
        total += c.count;
        chosen.push_back(std::move(c));
    }
    std::optional<detail::WindowUse> window;
    // The span starts inverted, so this fails when no step had a usable point. The window is
    // judged against all steps together, hence after the loop: one that covers some of the steps
    // is not refused for missing the others.
    if (bounded && dlo <= dhi) {
        window = detail::window_use(ds.variables.front().kind, req.x_min, req.x_max, dlo, dhi);
        if (window->refusal) return ostrel::unexpected(std::move(*window->refusal));
    }
    // Only a bounded read treats no points as an error; an unbounded read of empty runs answers
    // with empty arrays.
    if (total == 0 && bounded)
        return ostrel::unexpected(detail::empty_window(r.x_name()));

    // For example, 3000 points with 5 series need 15000 values, which the default cap of 10000
    // refuses. The read is refused whole, never cut short.
    const std::size_t required = total * n_series;
    const std::int64_t cap = req.max_values.value_or(10000);
    // A negative cap means no limit, and testing the sign first keeps the cast to unsigned from
    // changing the value.
    if (cap >= 0 && required > static_cast<std::uint64_t>(cap))
        return ostrel::unexpected("the read needs " + std::to_string(required) + " values (" + std::to_string(total) +
                                  " points x " + std::to_string(n_series) + " series) but max_values is " +
                                  std::to_string(cap) +
                                  "; request fewer signals, fewer steps, a narrower x window, a 'max_points' "
                                  "budget, or raise 'max_values'");

    Json& ans = plan.head;
    ans["path"] = detail::path_json(r.path);
    ans["analysis"] = std::string(ostrel_wave::plotname(ds.analysis));
    ans["complex"] = complex;
    ans["x_name"] = detail::lossy_utf8(r.x_name());
    ans["stepped"] = ds.is_stepped();
    ans["n_steps"] = ds.runs.size();
    ans["n_points"] = dataset.total_points();
    // This is the count after window and thinning, while n_points covers the whole dataset.
    ans["n_points_returned"] = total;
    ans["n_series"] = n_series;
    ans["values_required"] = required;
    ans["max_values"] = cap;
    ans["precision"] = r.double_precision ? "double" : "single";
    ans["unknown_signals"] = Json::array();
    for (const auto& u : unknown) ans["unknown_signals"].push_back(detail::lossy_utf8(u));
    if (complex) ans["complex_format"] = std::string(complex_format_name(req.complex_format));
    // The window echoed is the part of it read.
    if (req.x_min) ans["x_min"] = ostrel::json_map::number(window ? window->lo : *req.x_min);
    if (req.x_max) ans["x_max"] = ostrel::json_map::number(window ? window->hi : *req.x_max);
    if (window && window->note) ans["note"] = *window->note;

    // A key met again keeps its first place and takes the later value, as
    // an object set member by member does.
    std::unordered_map<std::string, std::size_t> place;
    auto member = [&](std::string key, std::size_t source) {
        auto [it, fresh] = place.try_emplace(key, plan.members.size());
        if (fresh) plan.members.emplace_back(std::move(key), source);
        else plan.members[it->second].second = source;
    };
    // The axis goes in first and so leads the data. A signal itself named x takes over this member
    // in place.
    member("x", 0);
    for (std::size_t v : resolved) member(detail::lossy_utf8(ds.variables[v].name), v);
    return plan;
}

// The value of one data member: the axis, or a variable's values.
Json member_value(const Results& r, const ReadRequest& req, const Chosen& c, const Run& run, std::size_t source) {
    // Maps a position in the answer to an index in the run.
    auto point = [&](std::size_t k) { return c.all ? k : c.indices[k]; };
    // Axis values do not go through shown(), so the precision setting touches signal values only.
    if (source == 0) {
        std::vector<double> xs(c.count);
        for (std::size_t k = 0; k < c.count; ++k) xs[k] = detail::axis_at(run, point(k));
        return list_json(xs);
    }
    if (!run.columns.is_complex()) {
        const auto& col = (*run.columns.real_cols())[source];
        Json arr = Json::array();
        for (std::size_t k = 0; k < c.count; ++k)
            arr.push_back(ostrel::json_map::number(detail::shown(col[point(k)], r.double_precision)));
        return arr;
    }
    const auto& col = (*run.columns.complex_cols())[source];
    Json a = Json::array(), b = Json::array();
    for (std::size_t k = 0; k < c.count; ++k) {
        Complex z = col[point(k)];
        double p = z.real(), q = z.imag();
        // The conversion runs on the full value, and shown() is applied afterwards to the decibels
        // and degrees that are written.
        if (req.complex_format == ComplexFormat::Polar) {
            p = detail::db20(z);
            q = detail::phase_deg(z);
        }
        a.push_back(ostrel::json_map::number(detail::shown(p, r.double_precision)));
        b.push_back(ostrel::json_map::number(detail::shown(q, r.double_precision)));
    }
    if (req.complex_format == ComplexFormat::Polar)
        return Json{{"mag_db20", std::move(a)}, {"phase_deg", std::move(b)}};
    return Json{{"real", std::move(a)}, {"imag", std::move(b)}};
}

// A stepped answer's entry but its data.
Json step_head(const Dataset& ds, const Chosen& c) {
    Json params = Json::object();
    for (const auto& [name, value] : ds.runs[c.step].params)
        params[detail::lossy_utf8(name)] = ostrel::json_map::number(value);
    return Json{{"index", c.step}, {"params", std::move(params)}, {"n_points", c.count}};
}

}  // namespace

ostrel::Expected<Json, std::string> Results::read(const ReadRequest& req) const {
    // Not lazy, so each chosen run already has its samples and data_of() can use them without a
    // check.
    auto plan = plan_read(*this, req, false);
    if (!plan) return ostrel::unexpected(std::move(plan).error());
    const Dataset& ds = dataset.shape();
    auto data_of = [&](const Chosen& c) {
        Json data = Json::object();
        // Appends straight to the object's storage, without a search for an existing key. This
        // relies on plan_read() having made the keys unique.
        auto& obj = static_cast<Json::object_t::Container&>(data.get_ref<Json::object_t&>());
        for (const auto& [key, source] : plan->members)
            obj.emplace_back(key, member_value(*this, req, c, c.samples->run(), source));
        return data;
    };
    Json ans = std::move(plan->head);
    if (ds.is_stepped()) {
        Json arr = Json::array();
        for (const Chosen& c : plan->chosen) {
            Json entry = step_head(ds, c);
            entry["data"] = data_of(c);
            arr.push_back(std::move(entry));
        }
        ans["steps"] = std::move(arr);
    } else if (!plan->chosen.empty()) {
        ans["data"] = data_of(plan->chosen.front());
    }
    return ans;
}

// Writes the members in the order read() gives them, but as text in pieces. A sink that returns
// false ends the work early, and that counts as success, not as an error.
ostrel::Expected<void, std::string> Results::read_each(const ReadRequest& req, const TextSink& take) const {
    auto plan = plan_read(*this, req, true);
    if (!plan) return ostrel::unexpected(std::move(plan).error());
    const Dataset& ds = dataset.shape();
    // 1,048,576 bytes. The size is checked after each whole member, so a piece can be larger than
    // this.
    constexpr std::size_t piece = 1 << 20;
    std::string out;
    bool stopped = false;
    auto flush = [&](bool always) {
        if (stopped || (!always && out.size() < piece)) return;
        if (!out.empty() && !take(out)) stopped = true;
        out.clear();
    };
    // An object's text without its closing brace, for members to follow.
    auto open = [&](const Json& obj) {
        std::string t = obj.dump();
        // dump() without an indent ends in the closing brace. The object must have at least one
        // member, because the text that follows starts with a comma.
        t.pop_back();
        out += t;
    };
    auto data_of = [&](Chosen& c) -> ostrel::Expected<void, std::string> {
        // Runs left unread by the plan are loaded here, one at a time, and released once written,
        // so a long stepped answer does not hold them all.
        if (!c.samples) {
            auto s = dataset.samples(c.step, plan->resolved);
            if (!s) return ostrel::unexpected(std::move(s).error());
            c.samples = std::move(*s);
        }
        out += '{';
        bool first = true;
        for (const auto& [key, source] : plan->members) {
            if (!first) out += ',';
            first = false;
            // dump() adds the quotes and escapes a signal name needs inside JSON text.
            out += Json(key).dump();
            out += ':';
            out += member_value(*this, req, c, c.samples->run(), source).dump();
            flush(false);
            if (stopped) return {};
        }
        out += '}';
        c.samples.reset();
        return {};
    };
    open(plan->head);
    if (ds.is_stepped()) {
        out += ",\"steps\":[";
        bool first = true;
        for (Chosen& c : plan->chosen) {
            if (!first) out += ',';
            first = false;
            open(step_head(ds, c));
            out += ",\"data\":";
            // A run that fails to load here ends the call with an error after earlier pieces may
            // have gone out, so the sink's text is then incomplete.
            if (auto d = data_of(c); !d) return d;
            if (stopped) return {};
            out += '}';
        }
        out += ']';
    } else if (!plan->chosen.empty()) {
        out += ",\"data\":";
        if (auto d = data_of(plan->chosen.front()); !d) return d;
        if (stopped) return {};
    }
    out += '}';
    // Hands over the remainder, however short.
    flush(true);
    return {};
}

}  // namespace ostrel_session::results
