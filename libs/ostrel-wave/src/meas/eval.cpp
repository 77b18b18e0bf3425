/*
 * Evaluates measurement statements (FIND, WHEN, PARAM and ranges) against one run of a dataset.
 * measure() caches results by name and hands new statements to evaluate(), which turns conditions
 * into abscissas through find_cond() and crossings(), and reduces windows through range_op().
 * Expressions linear in the traces are read at the samples and interpolated, while others are
 * evaluated anew at the wanted abscissas through PointEnv, which interpolates the traces first.
 * Statements can name each other: scalar() calls back into measure(), with in_progress_ stopping
 * cycles. Successful measurements also leave values in params_ and an abscissa in last_at_, so the
 * order of measuring can affect later results.
 */
#include "ostrel_wave/meas/eval.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "meas/text.hpp"
#include "ostrel_units/units.hpp"
#include "ostrel_wave/interp.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_wave::meas {

using expr::Expr;
using expr::Result;
using expr::Value;
using expr::fail;

namespace {

// The number of abscissas evaluated together, which bounds the intermediate vectors on long runs.
// range_op also sizes its batches by it.
constexpr std::size_t CHUNK = 4096;
// Measurements that name measurements that name measurements ... nest
// their evaluations; past this depth a name resolves to nothing, as a cycle
// does, instead of exhausting the stack.
constexpr std::size_t MAX_NESTING = 200;

// Judged by the two ends alone, so the axis must not be empty; a single sample or equal ends count
// as ascending.
template <class Axis>
bool ascending(const Axis& axis) {
    return axis.back() >= axis.front();
}

// Index of the segment [b, b+1] whose start is the last sample at or
// before x (mirrored for a descending axis), clamped to [0, n-2]; n >= 2.
template <class Axis>
std::size_t segment_of(const Axis& axis, double x) {
    std::size_t n = axis.size();
    std::size_t p;
    if (ascending(axis))
        p = std::partition_point(axis.begin(), axis.end(), [x](double a) { return a <= x; }) - axis.begin();
    else
        p = std::partition_point(axis.begin(), axis.end(), [x](double a) { return a >= x; }) - axis.begin();
    // On the axis 0, 1, 2, 3, x = 1 gives p = 2 and segment 1; x = 5 gives p = 4, clamped to
    // segment 2; x = -1 gives p = 0 and segment 0. The result can thus be used as both i and i +
    // 1.
    return p == 0 ? 0 : std::min(p - 1, n - 2);
}

// Tells whether an expression can vary along the axis, by searching its tree for a trace or one of
// the axis names. is_linear relies on it to recognise constant factors.
bool has_series(const Expr& e) {
    return std::visit(
        [](const auto& n) -> bool {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Expr::Voltage> || std::is_same_v<T, Expr::Current>) {
                return true;
            } else if constexpr (std::is_same_v<T, Expr::Ident>) {
                // Another identifier is taken as a constant, since a parameter or a measurement
                // resolves to one number for the run.
                return n.name == "time" || n.name == "freq" || n.name == "omega" || n.name == "frequency" ||
                       n.name == "w";
            } else if constexpr (std::is_same_v<T, Expr::Unary>) {
                return has_series(*n.operand);
            } else if constexpr (std::is_same_v<T, Expr::Binary>) {
                return has_series(*n.left) || has_series(*n.right);
            } else if constexpr (std::is_same_v<T, Expr::Call>) {
                for (const Expr& a : n.args)
                    if (has_series(a)) return true;
                return false;
            } else if constexpr (std::is_same_v<T, Expr::Ternary>) {
                return has_series(*n.condition) || has_series(*n.then_branch) || has_series(*n.else_branch);
            } else {
                return false;
            }
        },
        e.node);
}

// IEEE total order as a signed integer key.
std::int64_t total_key(double d) {
    auto i = std::bit_cast<std::int64_t>(d);
    // A negative number has its bits below the sign flipped, so that a larger magnitude sorts
    // lower; a positive one is unchanged. This puts -0.0 (key -1) just before +0.0 (key 0), and
    // gives NaNs a definite place where a plain comparison would have none.
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

// The traces of an Evaluator interpolated at a list of abscissas.
class PointEnv final : public expr::EvalEnv {
public:
    // xs is viewed and not copied, so it must outlive the environment. locs holds one position for
    // each abscissa in xs, in the same order, as locate() makes them.
    PointEnv(Evaluator& ev, std::span<const double> xs, std::vector<Loc> locs)
        : ev_(ev), xs_(xs), locs_(std::move(locs)) {}

    // The expression sees the requested abscissas as its axis in place of the run's samples.
    std::span<const double> axis() const override { return xs_; }
    bool complex() const override { return ev_.complex(); }
    bool trig_degrees() const override { return true; }
    // Can set off the measurement of another statement, which is why the Evaluator is held by a
    // mutable reference.
    std::optional<C> scalar(std::string_view name) override { return ev_.scalar(name); }
    std::optional<std::vector<C>> trace(std::string_view name) override {
        auto col = ev_.column(name);
        if (!col) return std::nullopt;
        const Samples& c = *col;
        std::vector<C> out(locs_.size());
        // An empty column reads as zeros, one for each abscissa.
        if (c.size() == 0) return out;
        // With a single sample there is no segment to interpolate on, so its value holds
        // everywhere.
        if (c.size() == 1 || ev_.axis_series().size() < 2) {
            std::fill(out.begin(), out.end(), c[0]);
            return out;
        }
        for (std::size_t k = 0; k < locs_.size(); ++k) {
            // Positions were found on the axis, and a column may be shorter. The clamp keeps i + 1
            // inside it: with 3 samples, index 5 becomes 1 and samples 1 and 2 are read.
            std::size_t i = std::min(locs_[k].index, c.size() - 2);
            double f = locs_[k].frac;
            out[k] = expr::lerp(c[i], c[i + 1], f);
        }
        return out;
    }

private:
    Evaluator& ev_;
    std::span<const double> xs_;
    std::vector<Loc> locs_;
};

MeasResult failed(const std::string& name, std::string msg) {
    MeasResult r;
    r.name = name;
    r.error = std::move(msg);
    return r;
}

}  // namespace

// The direction is settled once here. With fewer than two samples asc_ is false, but at() then
// returns before using it.
Locator::Locator(Series axis, std::size_t hint)
    : axis_(std::move(axis)), hint_(hint), asc_(axis_.size() >= 2 && ascending(axis_)) {}

// Finds the segment that holds c, trying the last one used and its two neighbours before a binary
// search. Ordered queries therefore rarely search, whichever way the axis runs.
Loc Locator::at(double c) {
    const std::size_t n = axis_.size();
    if (n < 2) return {};
    const bool asc = asc_;
    auto before = [asc](double c, double a) { return asc ? c >= a : c <= a; };  // c at or past a
    auto below = [asc](double c, double a) { return asc ? c < a : c > a; };     // c short of a
    // The first segment has no limit before it and the last none after it, so an abscissa beyond
    // the axis still fits an end segment.
    auto fits = [&](std::size_t k, double c) {
        return (k == 0 || before(c, axis_[k])) && (k + 1 == n - 1 || below(c, axis_[k + 1]));
    };
    // A hint from the caller may lie past the last segment, and axis_[k + 1] must exist.
    std::size_t k = std::min(hint_, n - 2);
    std::size_t seg;
    // The next segment either way: a descending axis is walked from its
    // end. A search reads the axis all over, a paged one page by page.
    if (fits(k, c)) seg = k;
    else if (k + 1 <= n - 2 && fits(k + 1, c)) seg = k + 1;
    else if (k > 0 && fits(k - 1, c)) seg = k - 1;
    else seg = segment_of(axis_, c);
    // Two samples at the same abscissa give a zero width; frac then stays 0 and the first of them
    // is taken.
    double w = axis_[seg + 1] - axis_[seg];
    double frac = 0;
    if (w != 0) {
        // On the segment from 1 to 2, c = 1.25 gives 0.25. The clamp holds the end sample beyond
        // the axis instead of extrapolating.
        frac = std::clamp((c - axis_[seg]) / w, 0.0, 1.0);
        // std::clamp lets a NaN through, so it is replaced here; a NaN abscissa reads the start of
        // its segment.
        if (std::isnan(frac)) frac = 0;
    }
    hint_ = seg;
    return {seg, frac};
}

// The hint goes in and comes out, so a caller working in chunks continues where the previous chunk
// ended. With fewer than two samples the positions stay at their defaults and the hint is
// untouched.
std::vector<Loc> locate(const Series& axis, std::span<const double> xs, std::size_t& hint) {
    std::vector<Loc> out(xs.size());
    if (axis.size() < 2) return out;
    Locator at(axis, hint);
    for (std::size_t j = 0; j < xs.size(); ++j) out[j] = at.at(xs[j]);
    hint = at.hint();
    return out;
}

// True when interpolating the expression's values between samples equals computing it from
// interpolated traces. 2*v(a)+v(b) qualifies, v(a)*v(b) does not. Answering true wrongly would
// make value_at and range_op interpolate where they have to evaluate.
bool is_linear(const Expr& e) {
    return std::visit(
        [&e](const auto& n) -> bool {
            using T = std::decay_t<decltype(n)>;
            using ostrel_expr::BinaryOp;
            using ostrel_expr::UnaryOp;
            if constexpr (std::is_same_v<T, Expr::Num> || std::is_same_v<T, Expr::Ident> ||
                          std::is_same_v<T, Expr::Voltage> || std::is_same_v<T, Expr::Current>) {
                return true;
            } else if constexpr (std::is_same_v<T, Expr::Unary>) {
                // A logical negation jumps between values, so it is linear just when its operand
                // is constant.
                if (n.op == UnaryOp::Not) return !has_series(*n.operand);
                return is_linear(*n.operand);
            } else if constexpr (std::is_same_v<T, Expr::Binary>) {
                switch (n.op) {
                    case BinaryOp::Add:
                    case BinaryOp::Sub: return is_linear(*n.left) && is_linear(*n.right);
                    case BinaryOp::Mul:
                        // One factor has to be constant; a product of two series is quadratic
                        // between samples.
                        return (is_linear(*n.left) && !has_series(*n.right)) ||
                               (!has_series(*n.left) && is_linear(*n.right));
                    // A series in the divisor bends the curve between samples, even under a
                    // constant numerator.
                    case BinaryOp::Div: return is_linear(*n.left) && !has_series(*n.right);
                    // Operators not listed, like calls and ternaries below, pass only as
                    // constants.
                    default: return !has_series(e);
                }
            } else {
                return !has_series(e);
            }
        },
        e.node);
}

// A word wider than one bit reads as an unsigned integer, or as -1 if a bit of bval within the
// width is set. A single bit reads 0, 1, or 0.5 when its bval bit is set. For width 4, aval 1010
// in binary with bval 0 gives 10.
double digital_value(const LogicWord& w, std::uint32_t width) {
    if (width > 1) {
        // Shifting a 64-bit value by 64 is undefined, hence the separate full mask. Width 4 gives
        // the mask 15.
        std::uint64_t mask = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        if (w.bval & mask) return -1.0;
        return static_cast<double>(w.aval & mask);
    }
    if (w.bval & 1) return 0.5;
    return (w.aval & 1) ? 1.0 : 0.0;
}

// The axis comes from one of three places: read back through let_go when it is gone from memory,
// viewed in place for real columns, or kept in axis_own_ otherwise.
Evaluator::Evaluator(std::vector<const MeasStatement*> statements, const Dataset& data, const Run& run,
                     const expr::ExprParser& parser, Params params, Reading reading, const ColumnSource* let_go,
                     std::size_t run_index)
    : reading_(reading),
      let_go_(let_go),
      run_index_(run_index),
      statements_(std::move(statements)),
      data_(data),
      run_(run),
      parser_(parser),
      params_(std::move(params)) {
    // The keys are views of the names inside the statements, so the statements must outlive the
    // Evaluator. Of two statements with the same name, the first is the one found by name.
    statement_named_.reserve(statements_.size());
    for (const MeasStatement* st : statements_) statement_named_.try_emplace(std::string_view(st->name), st);
    if (const auto* cols = run.columns.real_cols(); cols && !cols->empty() && run.gone_axis) {
        // The axis went with the other columns: read back like them.
        if (let_go_ && *let_go_)
            axis_ = Series([source = let_go_, run = run_index_](std::size_t from, std::size_t count,
                                                                 double* out) { return (*source)(run, 0, from, count, out); },
                           run.len());
    } else if (const auto* cols = run.columns.real_cols(); cols && !cols->empty()) {
        axis_ = std::span<const double>(cols->front());
    } else if (run.columns.column_count() > 0) {
        // axis_ only views axis_own_ here, so axis_own_ must not be reassigned while the axis is
        // not paged; axis() keeps to that.
        axis_own_ = run.columns.real(0);
        axis_ = std::span<const double>(axis_own_);
    }
}

// Gives the axis as one contiguous span. A paged axis is loaded whole on the first call and kept,
// with the size telling whether that has happened; code that walks long runs reads axis_ itself to
// avoid the load.
std::span<const double> Evaluator::axis() const {
    if (!axis_.paged()) return axis_.in_place();
    if (axis_own_.size() != axis_.size()) axis_own_ = axis_.whole();
    return axis_own_;
}

// Remembers the index found for a name, misses included, under both the spelling asked for and its
// lower case, so a repeated lookup does not go back to the dataset.
std::optional<Samples> Evaluator::column(std::string_view name) {
    auto it = columns_.find(std::string(name));
    if (it == columns_.end()) {
        std::string low = text::ascii_lower(name);
        it = columns_.find(low);
        if (it == columns_.end()) {
            std::optional<std::size_t> index;
            // A variable the dataset lists but the run has no column for is stored as a miss,
            // which keeps the indexing below in range.
            if (auto idx = data_.var_index(name); idx && *idx < run_.columns.column_count()) index = idx;
            columns_[low] = index;
            it = columns_.emplace(std::string(name), index).first;
        }
    }
    if (!it->second) return std::nullopt;
    const std::size_t idx = *it->second;
    Samples s;
    if (const auto* r = run_.columns.real_cols()) {
        const auto& col = (*r)[idx];
        // For a streamed run, a column whose length differs from the axis no longer holds its
        // samples in memory.
        if (col.size() != axis_.size() && run_.streamed_print) {
            // Let go as it was streamed: read back a page at a time, or not
            // at hand.
            if (!let_go_ || !*let_go_) return std::nullopt;
            // The reader is captured by pointer, so it must live as long as the returned Samples.
            // The length is that of the axis, since the column itself can no longer tell it.
            s.re = Series(
                [source = let_go_, run = run_index_, idx](std::size_t from, std::size_t count, double* out) {
                    return (*source)(run, idx, from, count, out);
                },
                axis_.size());
        } else {
            s.re = std::span<const double>(col);
        }
        // Column 0 is the axis and keeps its full precision even when the traces are read as
        // single.
        s.single = reading_ == Reading::Single && idx > 0;
    } else {
        s.cx = (*run_.columns.complex_cols())[idx];
    }
    return s;
}

// Returns the stored samples when the expression is nothing more than one trace, sparing callers
// the evaluation and a copy of the whole run. An empty result sends them to expr::eval.
std::optional<Samples> Evaluator::bare_trace(const Expr& e) {
    std::string name;
    if (const auto* v = e.as<Expr::Voltage>()) {
        // A voltage between two nodes is a difference and not one stored column.
        auto trace = v->reference ? std::nullopt : expr::voltage_trace(v->node);
        if (!trace) return std::nullopt;
        name = std::move(*trace);
    } else if (const auto* c = e.as<Expr::Current>()) {
        // The "d" function names a digital trace, which digital_of looks up instead.
        if (c->function == "d") return std::nullopt;
        name = expr::current_trace(*c);
    } else {
        return std::nullopt;
    }
    auto s = column(name);
    // Callers pair sample i with abscissa i, so a column of another length is refused.
    if (!s || s->size() != axis_.size()) return std::nullopt;
    return s;
}

// Copies the whole column into complex values, so its memory grows with the run. bare_trace avoids
// that where it applies.
std::optional<std::vector<C>> Evaluator::trace(std::string_view name) {
    auto col = column(name);
    if (!col) return std::nullopt;
    std::vector<C> out(col->size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (*col)[i];
    return out;
}

// Parameters come before statements. A statement not yet measured is measured on the spot, so the
// order in which statements are written does not limit which names they can use.
std::optional<C> Evaluator::scalar(std::string_view name) {
    if (auto it = params_.find(std::string(name)); it != params_.end()) return it->second;
    if (auto it = statement_named_.find(name); it != statement_named_.end()) {
        const MeasStatement* st = it->second;
        // A statement already being evaluated has been reached through its own expression. If a
        // names b and b names a, the inner a resolves to nothing instead of recursing.
        if (std::find(in_progress_.begin(), in_progress_.end(), st->name) != in_progress_.end()) return std::nullopt;
        if (in_progress_.size() >= MAX_NESTING) return std::nullopt;
        MeasResult r = measure(*st);
        // A failed measurement feeds nothing to the statements that name it,
        // not even the abscissa of a FIND whose AT lay outside the data.
        if (!r.ok) return std::nullopt;
        // A WHEN yields no value, so its abscissa stands for it in other expressions.
        if (r.value) return r.value;
        if (r.at) return C(*r.at, 0);
        return std::nullopt;
    }
    return std::nullopt;
}

// Linearity is decided once, at parsing, and travels with the tree so that later steps can choose
// their method without walking it again.
Result<Compiled> Evaluator::compile(std::string_view text) const {
    auto e = parser_.parse(text);
    if (!e) return ostrel::unexpected(std::move(e).error());
    bool lin = is_linear(*e);
    return Compiled{std::move(*e), lin};
}

// Reduces a text to one number. A constant is returned as it is; a series is read at a single
// abscissa.
Result<C> Evaluator::scalar_expr(std::string_view text) {
    auto c = compile(text);
    if (!c) return ostrel::unexpected(std::move(c).error());
    auto v = expr::eval(c->tree, *this);
    if (!v) return ostrel::unexpected(std::move(v).error());
    if (v->is_scalar()) return v->scalar_value();
    // After a FIND at 3 ms, a PARAM on v(out) reads v(out) at 3 ms; before any such measurement it
    // reads the last sample. last_at_ is consulted after the evaluation, so a measurement run for
    // the first time by the text itself moves it.
    double x = last_at_ ? *last_at_ : (axis_.empty() ? 0.0 : axis_.back());
    return expr::value_at(axis(), *v, x);
}

// Interpolating a nonlinear expression's sampled values would be wrong between samples: with v(a)
// going from 0 to 2, v(a)*v(a) is 1 halfway, not the 2 that lies between 0 and 4. Such an
// expression is therefore evaluated at x from interpolated traces.
Result<C> Evaluator::value_at(const Compiled& c, double x) {
    if (const DigitalTrace* d = digital_of(c.tree)) {
        // The changes must be ordered by time. The search finds the first change after x, and the
        // one before it is in force: for changes at 1, 2 and 3, x = 2 uses the one at 2. Ahead of
        // the first change the general evaluation below takes over.
        auto it = std::upper_bound(d->changes.begin(), d->changes.end(), x,
                                   [](double t, const auto& ch) { return t < ch.first; });
        if (it != d->changes.begin()) return C(digital_value(std::prev(it)->second, d->width), 0);
    }
    if (c.linear) {
        if (auto s = bare_trace(c.tree))
            return expr::interpolate(axis_, s->size(), [&s](std::size_t i) { return (*s)[i]; }, x);
        auto v = expr::eval(c.tree, *this);
        if (!v) return ostrel::unexpected(std::move(v).error());
        return expr::value_at(axis(), *v, x);
    }
    auto v = eval_at(c.tree, std::span<const double>(&x, 1));
    if (!v) return ostrel::unexpected(std::move(v).error());
    return v->empty() ? C{} : v->front();
}

// Evaluates e at one chunk of abscissas; the result has exactly one value for each of them.
Result<std::vector<C>> Evaluator::eval_chunk(const Expr& e, std::span<const double> xs, std::size_t& hint) {
    PointEnv env(*this, xs, locate(axis_, xs, hint));
    auto v = expr::eval(e, env);
    if (!v) return ostrel::unexpected(std::move(v).error());
    // A constant expression comes back as one number and is repeated to match xs.
    if (v->is_scalar()) return std::vector<C>(xs.size(), v->scalar_value());
    // A series shorter than the chunk cannot come from this environment;
    // pad so positions stay aligned with xs.
    std::vector<C> out = std::move(v->elems());
    out.resize(xs.size());
    return out;
}

// Works chunk by chunk, passing the same hint along, so ordered abscissas keep the quick segment
// lookup across chunk borders. The first failing chunk ends the evaluation.
Result<std::vector<C>> Evaluator::eval_at(const Expr& e, std::span<const double> xs) {
    std::vector<C> out;
    out.reserve(xs.size());
    std::size_t hint = 0;
    for (std::size_t start = 0; start < xs.size(); start += CHUNK) {
        auto v = eval_chunk(e, xs.subspan(start, std::min(CHUNK, xs.size() - start)), hint);
        if (!v) return v;
        out.insert(out.end(), v->begin(), v->end());
    }
    return out;
}

// The slope of the segment that holds x, taken between its two samples for the real and imaginary
// parts separately. A constant, fewer than two samples or a zero-width segment gives 0.
C Evaluator::deriv_at(const Value& v, double x) const {
    if (v.is_scalar()) return C{};
    std::size_t n = std::min(axis_.size(), v.elems().size());
    if (n < 2) return C{};
    auto ax = axis().first(n);
    std::size_t b = segment_of(ax, x);
    // On a sample exactly, the slope to its left is used: for the axis 0, 1, 2 and x = 1, segment
    // 1 becomes segment 0. The first sample has nothing to its left and keeps segment 0.
    if (b > 0 && x == ax[b]) --b;
    double dx = ax[b + 1] - ax[b];
    if (dx == 0) return C{};
    const auto& s = v.elems();
    return C((s[b + 1].real() - s[b].real()) / dx, (s[b + 1].imag() - s[b].imag()) / dx);
}

// The returned pointer refers into run_.digital. Names are compared as "D(device)" without regard
// to ASCII case.
const DigitalTrace* Evaluator::digital_of(const Expr& e) const {
    auto cur = e.as<Expr::Current>();
    if (!cur || cur->function != "d" || run_.digital.empty()) return nullptr;
    std::string want = "D(" + cur->device + ")";
    for (const DigitalTrace& d : run_.digital)
        if (ostrel::ascii::ieq(d.name, want)) return &d;
    return nullptr;
}

// Results are cached by name, failures included, so a statement named by several others is
// evaluated once, and a second statement with the same name gets the first one's result.
MeasResult Evaluator::measure(const MeasStatement& st) {
    if (auto it = cache_.find(st.name); it != cache_.end()) return it->second;
    // Pushed before evaluating so that scalar(), called from inside the evaluation, can see the
    // cycle and the nesting depth.
    in_progress_.push_back(st.name);
    MeasResult r = axis_.empty() ? failed(st.name, "no data") : evaluate(st);
    std::erase(in_progress_, st.name);
    // From here on scalar() finds the result among the parameters without coming back to
    // measure(). A failed result is not entered.
    if (r.ok && (r.value || r.at)) params_[st.name] = r.value ? *r.value : C(*r.at, 0);
    cache_[st.name] = r;
    return r;
}

// Two abscissas in the axis's unit, "30ms..40ms", "0..20ms".
VarKind Evaluator::axis_kind() const { return data_.variables.empty() ? VarKind::Other : data_.variables.front().kind; }

// The failure branches return early, so ok is set just once, at the end. A Result in error means
// the expression failed, while an empty optional inside it means the condition was never met.
MeasResult Evaluator::evaluate(const MeasStatement& st) {
    const bool ac = data_.analysis == AnalysisKind::Ac;
    MeasResult r;
    r.name = st.name;
    if (auto f = st.kind.as<MeasKind::Find>()) {
        double x;
        if (f->at) {
            auto v = scalar_expr(*f->at);
            if (!v) return failed(st.name, v.error().text);
            x = v->real();
            double lo = std::min(axis_.front(), axis_.back()), hi = std::max(axis_.front(), axis_.back());
            // The slack is relative to the length of the axis: for 0 to 10 ms it is 1e-14 s,
            // enough to absorb rounding at the ends.
            double tol = (hi - lo) * 1e-12;
            // Written as a negated range test so that a NaN abscissa is refused too.
            if (!(lo - tol <= x && x <= hi + tol)) {
                r = failed(st.name, "AT outside the data");
                // The abscissa is kept although the measurement failed; write_rows stores it in
                // the AT column.
                r.at = x;
                return r;
            }
        } else if (f->when) {
            auto c = find_cond(*f->when);
            if (!c) return failed(st.name, c.error().text);
            if (!*c) return failed(st.name, "condition never met");
            x = **c;
        } else {
            // Without AT or WHEN, FIND reads the first sample for operating-point and
            // transfer-function data and the last one otherwise.
            AnalysisKind k = data_.analysis;
            bool first = k == AnalysisKind::Operating || k == AnalysisKind::TransferFunction;
            x = first ? axis_.front() : axis_.back();
        }
        auto c = compile(f->expr);
        if (!c) return failed(st.name, c.error().text);
        C value;
        if (!f->deriv) {
            auto v = value_at(*c, x);
            if (!v) return failed(st.name, v.error().text);
            value = *v;
        } else {
            // The slope needs two neighbouring samples, so the whole series is evaluated instead
            // of one point.
            auto v = expr::eval(c->tree, *this);
            if (!v) return failed(st.name, v.error().text);
            value = deriv_at(*v, x);
        }
        // Recorded after the expression has been valued, so a FIND that fails leaves the abscissa
        // of the earlier measurement in force.
        last_at_ = x;
        r.value = value;
        r.at = x;
        r.is_complex = ac;
    } else if (auto w = st.kind.as<MeasKind::When>()) {
        auto c = find_cond(w->cond);
        if (!c) return failed(st.name, c.error().text);
        if (!*c) return failed(st.name, "condition never met");
        last_at_ = **c;
        r.at = **c;
    } else if (auto p = st.kind.as<MeasKind::Param>()) {
        auto v = scalar_expr(p->expr);
        if (!v) return failed(st.name, v.error().text);
        r.value = *v;
        r.is_complex = ac;
    } else {
        const auto& rg = *st.kind.as<MeasKind::Range>();
        // Finds one end of the window: an explicit expression wins over a condition, and with
        // neither the end of the axis named by first is used.
        auto end = [&](const std::optional<std::string>& given, const std::optional<Cond>& cond, const char* never,
                       bool first) -> Result<double> {
            if (given) {
                auto v = scalar_expr(*given);
                if (!v) return ostrel::unexpected(std::move(v).error());
                return v->real();
            }
            if (cond) {
                auto c = find_cond(*cond);
                if (!c) return ostrel::unexpected(std::move(c).error());
                if (!*c) return fail(never);
                return **c;
            }
            return first ? axis_.front() : axis_.back();
        };
        auto from = end(rg.from, rg.trig, "TRIG condition never met", true);
        if (!from) return failed(st.name, from.error().text);
        auto to = end(rg.to, rg.targ, "TARG condition never met", false);
        if (!to) return failed(st.name, to.error().text);
        r.from = *from;
        r.to = *to;
        // Without an operation the measurement is the signed distance, so a TARG at 2 ms after a
        // TRIG at 5 ms gives -3 ms.
        if (!rg.op) {
            r.value = C(*to - *from, 0);
        } else {
            // An operation is taken over the part of the window that holds
            // data, and fails when no part does. The result gives the window
            // measured.
            const double dlo = std::min(axis_.front(), axis_.back()), dhi = std::max(axis_.front(), axis_.back());
            const double wlo = std::min(*from, *to), whi = std::max(*from, *to);
            const WindowFit fit = fit_window(axis_kind(), wlo, whi, dlo, dhi);
            if (fit.outside) return failed(st.name, *fit.outside);
            const double lo = fit.lo, hi = fit.hi;
            // FROM and TO are replaced by the measured part just when the window reached past the
            // data; otherwise they stay as given, even if from is larger than to.
            if (fit.past) {
                r.note = *fit.past + "; measured over " + axis_span_text(axis_kind(), lo, hi);
                r.from = lo;
                r.to = hi;
            }
            auto c = compile(rg.op->second);
            if (!c) return failed(st.name, c.error().text);
            auto v = range_op(rg.op->first, *c, lo, hi);
            if (!v) return failed(st.name, v.error().text);
            r.value = v->value;
            r.is_complex = v->is_complex;
        }
    }
    r.ok = true;
    return r;
}

// Treats the trace as held values, constant between changes. For 0 at time 0, 1 at 1 and 0 at 3,
// the window 0 to 4 gives steps lasting 1, 2 and 1, so INTEG is 2, AVG 0.5 and RMS the root of
// 0.5.
Result<Evaluator::RangeValue> Evaluator::digital_range(RangeOp op, const DigitalTrace& d, double lo,
                                                       double hi) const {
    if (d.changes.empty()) return fail("no digital data");
    struct Step {
        double t, v;
    };
    std::vector<Step> steps;
    auto it = std::upper_bound(d.changes.begin(), d.changes.end(), lo,
                               [](double t, const auto& ch) { return t < ch.first; });
    // The value in force at lo opens the window; when lo comes before the first change, that
    // change's value is used.
    const auto& start = it == d.changes.begin() ? d.changes.front() : *std::prev(it);
    steps.push_back({lo, digital_value(start.second, d.width)});
    for (; it != d.changes.end() && it->first <= hi; ++it)
        steps.push_back({it->first, digital_value(it->second, d.width)});
    double s = 0, q = 0;
    std::optional<double> mx, mn;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        double until = i + 1 < steps.size() ? steps[i + 1].t : hi;
        double dur = until - steps[i].t;
        double v = steps[i].v;
        s += v * dur;
        q += v * v * dur;
        // A step without duration, such as a change exactly at hi, does not count towards the
        // extremes.
        if (dur > 0 && !std::isnan(v)) {
            if (!mx || v > *mx) mx = v;
            if (!mn || v < *mn) mn = v;
        }
    }
    double last = steps.back().v;
    // Reached when no step lasted, as for a window that is a single point; the last value then
    // serves as both extremes.
    if (!mx) mx = mn = last;
    double span = hi - lo;
    double out = 0;
    switch (op) {
        case RangeOp::Avg: out = span > 0 ? s / span : last; break;
        case RangeOp::Rms: out = span > 0 ? std::sqrt(q / span) : std::abs(last); break;
        case RangeOp::Integ: out = s; break;
        case RangeOp::Max: out = *mx; break;
        case RangeOp::Min: out = *mn; break;
        case RangeOp::Pp: out = *mx - *mn; break;
    }
    return RangeValue{C(out, 0), false};
}

namespace {

// Whether an expression's values are gains in dB: db() of something, its
// negation, and sums and differences of such values and plain numbers. The
// real part of the complex dB is the gain, so that part is what its extremes
// compare; its modulus mixes in the phase.
bool in_db(const Expr& e) {
    // The name decides here, whatever the argument is.
    if (auto* call = e.as<Expr::Call>()) return call->name == "db";
    if (auto* u = e.as<Expr::Unary>()) return u->op != ostrel_expr::UnaryOp::Not && in_db(*u->operand);
    if (auto* b = e.as<Expr::Binary>()) {
        if (b->op != ostrel_expr::BinaryOp::Add && b->op != ostrel_expr::BinaryOp::Sub) return false;
        const bool l = in_db(*b->left), r = in_db(*b->right);
        // db(v(a)) - 3 is still in dB; db(v(a)) plus a named parameter is not recognised, as a
        // lone operand must be a literal number.
        return (l && r) || (l && b->right->is<Expr::Num>()) || (r && b->left->is<Expr::Num>());
    }
    return false;
}

// The extremes of a sequence of candidate values: the last of the largest
// (by magnitude when `by_modulus`, as for AC values other than dB) and the
// first of the smallest, in IEEE total order.
struct Extremes {
    bool by_modulus = false;
    bool have = false;
    C vmax{}, vmin{};
    // The sort keys of vmax and vmin, kept beside them so that adding a value takes no
    // recomputation.
    std::int64_t kmax = 0, kmin = 0;

    void add(C v) {
        // The modulus serves just for comparing: 3+4j ranks as 5, but vmax and vmin keep the
        // complex value.
        std::int64_t k = total_key(by_modulus ? std::hypot(v.real(), v.imag()) : v.real());
        if (!have) {
            have = true, vmax = vmin = v, kmax = kmin = k;
            return;
        }
        if (k >= kmax) vmax = v, kmax = k;
        if (k < kmin) vmin = v, kmin = k;
    }

    // The extremes of this sequence followed by another.
    Extremes then(const Extremes& next) const {
        // Both sequences must rank by the same rule for their keys to compare. Ties go as in
        // add(): the later maximum and the earlier minimum win, so splitting a sequence does not
        // change its extremes.
        if (!have) return next;
        Extremes out = *this;
        if (!next.have) return out;
        if (next.kmax >= kmax) out.vmax = next.vmax, out.kmax = next.kmax;
        if (next.kmin < kmin) out.vmin = next.vmin, out.kmin = next.kmin;
        return out;
    }
};

// Calls f on the abscissas of a window in order: lo, the samples strictly
// inside it, then hi when the window is more than a point.
template <class F>
void for_each_abscissa(const Series& axis, double lo, double hi, F&& f) {
    // Samples equal to lo or hi are skipped by the strict tests and so are not visited twice.
    f(lo);
    if (ascending(axis)) {
        for (double a : axis)
            if (a > lo && a < hi) f(a);
    } else {
        // A descending axis is read from its end, so f still sees rising abscissas.
        for (auto it = axis.rbegin(); it != axis.rend(); ++it)
            if (*it > lo && *it < hi) f(*it);
    }
    if (hi > lo) f(hi);
}

// Turns the sums into the result: s is the integral of the value, q that of its squared modulus,
// and y0 the value at the left end, which AVG and RMS return for a window without length outside
// noise analysis.
C finish_range(RangeOp op, bool ac, bool noise, double span, C s, double q, C y0, const Extremes& ex,
               bool& is_complex) {
    is_complex = false;
    switch (op) {
        case RangeOp::Avg:
            // Noise adds up as power. A constant 2 over a span of 9 gives q = 36, so AVG is 2 and
            // INTEG, below, is 6.
            if (noise) return C(span > 0 ? std::sqrt(q / span) : 0.0, 0);
            return span > 0 ? s / span : y0;
        case RangeOp::Rms:
            if (noise) return C(span > 0 ? std::sqrt(q / span) : 0.0, 0);
            return C(span > 0 ? std::sqrt(q / span) : std::hypot(y0.real(), y0.imag()), 0);
        case RangeOp::Integ:
            if (noise) return C(std::sqrt(q), 0);
            return s;
        case RangeOp::Max: is_complex = ac; return ex.vmax;
        case RangeOp::Min: is_complex = ac; return ex.vmin;
        // The difference of the two complex extremes, not of their moduli.
        case RangeOp::Pp: is_complex = ac; return ex.vmax - ex.vmin;
    }
    return C{};
}

}  // namespace

// Clips the window to the axis and picks one of three methods: held steps for a digital trace,
// interpolation for a linear expression, and dense evaluation for the rest.
Result<Evaluator::RangeValue> Evaluator::range_op(RangeOp op, const Compiled& c, double from, double to) {
    const double first = axis_.front(), last = axis_.back();
    const double lo = std::max(std::min(from, to), std::min(first, last));
    const double hi = std::min(std::max(from, to), std::max(first, last));
    const double span = hi - lo;
    // Tested before linearity because a "d" current also counts as linear in is_linear, while
    // bare_trace does not accept it.
    if (const DigitalTrace* d = digital_of(c.tree)) return digital_range(op, *d, lo, hi);
    if (c.linear) return range_linear(op, c, lo, hi);

    // The window's abscissas are walked twice, as they come, in the chunks
    // and batches a gathered list would be evaluated in: first the values
    // at the abscissas, then those between them.
    std::size_t count = 1 + (hi > lo ? 1 : 0);
    for (double a : axis_)
        if (a > lo && a < hi) ++count;
    // The number of midpoints in each gap between abscissas. Short windows get 100 and those of
    // 1000 abscissas or more get 10, which limits the cost on long runs.
    const std::size_t m = count < 1000 ? 100 : 10;
    const bool ac = data_.analysis == AnalysisKind::Ac;
    const bool noise = data_.analysis == AnalysisKind::Noise;
    std::optional<MeasError> error;

    Extremes at_points{ac && !in_db(c.tree)};
    C y0{};
    std::vector<double> chunk;
    chunk.reserve(CHUNK);
    std::size_t hint = 0;
    auto eval_points = [&] {
        if (chunk.empty() || error) return;
        auto v = eval_chunk(c.tree, chunk, hint);
        if (!v) {
            error = std::move(v).error();
            return;
        }
        // Nothing has been added yet just at the first chunk, so y0 is the value at lo.
        if (!at_points.have) y0 = v->front();
        for (const C& y : *v) at_points.add(y);
        chunk.clear();
    };
    // After an error the rest of the window is only walked past.
    for_each_abscissa(axis_, lo, hi, [&](double x) {
        if (error) return;
        chunk.push_back(x);
        if (chunk.size() == CHUNK) eval_points();
    });
    // Evaluates what is left after the last full chunk.
    eval_points();
    if (error) return ostrel::unexpected(std::move(*error));

    C s{};
    double q = 0;
    Extremes between{at_points.by_modulus};
    // Gaps per batch, chosen so that the midpoints fit in one chunk: 4096 / 100 gives 40 gaps and
    // 4000 points, 4096 / 10 gives 409 gaps and 4090 points.
    const std::size_t batch = std::max<std::size_t>(1, CHUNK / m);
    std::vector<double> ends, mids;  // ends: the batch's abscissas, its left end first
    auto eval_between = [&] {
        if (ends.size() < 2 || error) return;
        mids.clear();
        // Midpoints of m equal parts: with m = 10, the gap from 0 to 1 gives 0.05, 0.15 and so on
        // up to 0.95.
        for (std::size_t i = 1; i < ends.size(); ++i)
            for (std::size_t j = 0; j < m; ++j)
                mids.push_back(ends[i - 1] + (double(j) + 0.5) * (ends[i] - ends[i - 1]) / double(m));
        auto mv = eval_at(c.tree, mids);
        if (!mv) {
            error = std::move(mv).error();
            return;
        }
        std::size_t k = 0;
        // Visits the gaps and parts in the order in which mids was filled, so k always points at
        // the matching value.
        for (std::size_t i = 1; i < ends.size(); ++i) {
            double dx = (ends[i] - ends[i - 1]) / double(m);
            for (std::size_t j = 0; j < m; ++j, ++k) {
                C v2 = (*mv)[k];
                s += v2 * dx;
                q += std::norm(v2) * dx;
                between.add(v2);
            }
        }
        // The last abscissa stays as the left end of the next batch; without it the gap between
        // two batches would be missing from the integrals.
        ends.erase(ends.begin(), ends.end() - 1);
    };
    for_each_abscissa(axis_, lo, hi, [&](double x) {
        if (error) return;
        ends.push_back(x);
        // One more abscissa than gaps is needed to close a batch.
        if (ends.size() == batch + 1) eval_between();
    });
    eval_between();
    if (error) return ostrel::unexpected(std::move(*error));

    RangeValue out;
    out.value = finish_range(op, ac, noise, span, s, q, y0, at_points.then(between), out.is_complex);
    return out;
}

// A linear operand is valued at the window's abscissas by interpolating its
// samples, and integrated exactly between them by the midpoint rule (its
// square too). The abscissas are walked as they come, nothing is gathered.
Result<Evaluator::RangeValue> Evaluator::range_linear(RangeOp op, const Compiled& c, double lo, double hi) {
    const double span = hi - lo;
    const bool ac = data_.analysis == AnalysisKind::Ac;
    const bool noise = data_.analysis == AnalysisKind::Noise;
    std::size_t count = 1 + (hi > lo ? 1 : 0);
    for (double a : axis_)
        if (a > lo && a < hi) ++count;
    const std::size_t m = count < 1000 ? 100 : 10;
    // The midpoint positions as fractions of a gap, the same for each gap: 0.005, 0.015 up to
    // 0.995 for m = 100.
    std::vector<double> ts(m);
    for (std::size_t j = 0; j < m; ++j) ts[j] = (double(j) + 0.5) / double(m);

    double sre = 0, sim = 0, q = 0;
    Extremes ex{ac && !in_db(c.tree)};
    C y0{}, prev{};
    double x_prev = 0;
    bool started = false;
    // The extremes need no integral.
    const bool sums = op == RangeOp::Avg || op == RangeOp::Rms || op == RangeOp::Integ;
    // Takes the abscissas in rising order, adding the gap since the previous one to the sums. From
    // value 0 at x = 0 to 2 at x = 1 the integral grows by 1. The first call has no gap behind it
    // and sets y0.
    auto take = [&](double x, C y) {
        if (started && sums) {
            const double dx = (x - x_prev) / double(m);
            const double r0 = prev.real(), dr = y.real() - r0;
            const double i0 = prev.imag(), di = y.imag() - i0;
            for (std::size_t j = 0; j < m; ++j) {
                const double vr = r0 + ts[j] * dr, vi = i0 + ts[j] * di;
                sre += vr * dx;
                sim += vi * dx;
                q += (vr * vr + vi * vi) * dx;
            }
        } else if (!started) {
            y0 = y;
            started = true;
        }
        ex.add(y);
        prev = y, x_prev = x;
    };
    // The abscissas are ordered, so the hinted search finds each segment in
    // constant time; the interpolation is value_at's.
    auto walk = [&](const auto& get) {
        // With one sample there is no index + 1 to read, so its value is used throughout.
        if (axis_.size() < 2) {
            for_each_abscissa(axis_, lo, hi, [&](double x) { take(x, get(0)); });
            return;
        }
        Locator locator(axis_);
        for_each_abscissa(axis_, lo, hi, [&](double x) {
            const Loc at = locator.at(x);
            take(x, expr::lerp(get(at.index), get(at.index + 1), at.frac));
        });
    };
    if (auto tr = bare_trace(c.tree)) {
        const Samples& t = *tr;
        // The storage is decided once, outside the loop, and each accessor is handed to walk. The
        // round trip through float gives a single-precision trace its stored precision. The
        // accessors refer to t, which outlives the walk.
        if (!t.cx.empty()) walk([p = t.cx.data()](std::size_t i) { return p[i]; });
        else if (t.re.paged() && t.single) walk([&p = t.re](std::size_t i) { return C(double(static_cast<float>(p[i])), 0.0); });
        else if (t.re.paged()) walk([&p = t.re](std::size_t i) { return C(p[i], 0.0); });
        else if (t.single) walk([p = t.re.in_place().data()](std::size_t i) { return C(double(static_cast<float>(p[i])), 0.0); });
        else walk([p = t.re.in_place().data()](std::size_t i) { return C(p[i], 0.0); });
    } else {
        auto v = expr::eval(c.tree, *this);
        if (!v) return ostrel::unexpected(std::move(v).error());
        // walk reads samples up to the end of the axis, so a scalar or a shorter series goes
        // through expr::value_at instead.
        if (v->is_scalar() || v->elems().size() < axis_.size())
            for_each_abscissa(axis_, lo, hi, [&](double x) { take(x, expr::value_at(axis(), *v, x)); });
        else walk([p = v->elems().data()](std::size_t i) { return p[i]; });
    }
    RangeValue out;
    out.value = finish_range(op, ac, noise, span, C(sre, sim), q, y0, ex, out.is_complex);
    return out;
}

// Finds where lhs minus rhs changes sign, with the edge of each crossing. A digital trace against
// a constant uses its change times, two linear sides use the samples, and other pairs are searched
// on a fine grid and then refined.
Result<std::vector<std::pair<double, Edge>>> Evaluator::crossings(const Cond& cond) {
    auto lc = compile(cond.lhs);
    if (!lc) return ostrel::unexpected(std::move(lc).error());
    auto rc = compile(cond.rhs);
    if (!rc) return ostrel::unexpected(std::move(rc).error());
    const std::size_t n = axis_.size();

    const DigitalTrace* dl = digital_of(lc->tree);
    const DigitalTrace* dr = digital_of(rc->tree);
    if ((dl != nullptr) != (dr != nullptr)) {
        const DigitalTrace& d = dl ? *dl : *dr;
        auto other = expr::eval(dl ? rc->tree : lc->tree, *this);
        if (!other) return ostrel::unexpected(std::move(other).error());
        // A digital trace compared with something that varies falls through to the methods below.
        if (other->is_scalar()) {
            if (d.changes.empty()) return fail("no digital data");
            const double level = other->scalar_value().real();
            // Keeps the difference as lhs minus rhs when the digital trace stands on the right, so
            // rising and falling are not swapped.
            const double sgn = dl ? 1.0 : -1.0;
            std::vector<double> px, py;
            double y = sgn * (digital_value(d.changes.front().second, d.width) - level);
            // The curve does not start before the axis, even if the first change does.
            px.push_back(std::max(d.changes.front().first, axis_.front()));
            py.push_back(y);
            for (std::size_t k = 1; k < d.changes.size(); ++k) {
                double t = d.changes[k].first;
                // Two points at the same time draw a vertical step, which places the crossing at
                // the change itself. A bit going from 0 to 1 at t = 2 against 0.5 gives (2, -0.5)
                // and (2, 0.5).
                px.push_back(t), py.push_back(y);
                y = sgn * (digital_value(d.changes[k].second, d.width) - level);
                px.push_back(t), py.push_back(y);
            }
            // The last value holds until the end of the axis.
            if (axis_.back() > px.back()) px.push_back(axis_.back()), py.push_back(y);
            return interp::crossings_of(px, py);
        }
    }

    // The difference of two linear sides is itself linear between samples, so the samples alone
    // determine its crossings.
    if (lc->linear && rc->linear) {
        // A side that is a bare trace is read where it lies.
        struct Side {
            std::optional<Samples> trace;
            Value value;
            std::size_t size(std::size_t n) const {
                if (trace) return trace->size();
                // A constant reports the length of the axis so that it does not shorten the common
                // length computed below.
                return value.is_scalar() ? n : value.elems().size();
            }
            double real(std::size_t i) const {
                if (trace) return (*trace)[i].real();
                return value.is_scalar() ? value.scalar_value().real() : value.elems()[i].real();
            }
        };
        Side a, b;
        for (auto [side, c] : {std::pair{&a, &*lc}, std::pair{&b, &*rc}}) {
            side->trace = bare_trace(c->tree);
            if (side->trace) continue;
            auto v = expr::eval(c->tree, *this);
            if (!v) return ostrel::unexpected(std::move(v).error());
            side->value = std::move(*v);
        }
        // The difference is valued as it is read: nothing as long as the
        // run is gathered.
        struct Difference {
            // Refers to the two sides above and is therefore used before they go out of scope.
            const Side& a;
            const Side& b;
            double operator[](std::size_t i) const { return a.real(i) - b.real(i); }
        };
        std::size_t len = std::min({n, a.size(n), b.size(n)});
        return interp::crossings_in(axis_.first(len), Difference{a, b});
    }
    auto lv = expr::eval(lc->tree, *this);
    if (!lv) return ostrel::unexpected(std::move(lv).error());
    auto rv = expr::eval(rc->tree, *this);
    if (!rv) return ostrel::unexpected(std::move(rv).error());

    // Samples alone could miss a nonlinear difference that crosses and returns within one gap, so
    // m midpoints are placed in each gap.
    const std::size_t m = n < 1000 ? 100 : 10;
    std::vector<double> grid;
    // n samples plus m points in each of the n - 1 gaps: 3 samples with m = 100 make 203.
    grid.reserve(n + (n > 0 ? (n - 1) * m : 0));
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            for (std::size_t j = 0; j < m; ++j)
                grid.push_back(axis_[i - 1] + (double(j) + 0.5) / double(m) * (axis_[i] - axis_[i - 1]));
        grid.push_back(axis_[i]);
    }
    auto gl = eval_at(lc->tree, grid);
    if (!gl) return ostrel::unexpected(std::move(gl).error());
    auto gr = eval_at(rc->tree, grid);
    if (!gr) return ostrel::unexpected(std::move(gr).error());
    std::vector<double> d(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) d[i] = (*gl)[i].real() - (*gr)[i].real();
    auto found = interp::crossings_of(grid, d);

    // Refinement values each side at single abscissas; a linear side is
    // read off its whole-run value instead of being evaluated again.
    auto side = [&](const Compiled& c, const Value& whole, double x) -> Result<double> {
        // A digital side is excluded, since it holds its value between changes and has to go
        // through value_at.
        if (c.linear && !digital_of(c.tree)) return expr::value_at(axis(), whole, x).real();
        auto v = value_at(c, x);
        if (!v) return ostrel::unexpected(std::move(v).error());
        return v->real();
    };
    auto f = [&](double x) -> Result<double> {
        auto a = side(*lc, *lv, x);
        if (!a) return a;
        auto b = side(*rc, *rv, x);
        if (!b) return b;
        return *a - *b;
    };
    // The grid runs the same way as the axis, and the search below needs the matching comparison.
    const bool asc = grid.size() < 2 || grid.back() >= grid.front();
    for (auto& [x, edge] : found) {
        auto it = asc ? std::lower_bound(grid.begin(), grid.end(), x)
                      : std::lower_bound(grid.begin(), grid.end(), x, std::greater<double>());
        // A crossing exactly on a grid point needs no refining, and one at the first point or past
        // the last has no pair of points around it.
        if (it == grid.begin() || it == grid.end() || *it == x) continue;
        double a = *std::prev(it), b = *it;
        // On a descending grid the earlier point is the larger; the bisection expects a below b.
        if (a > b) std::swap(a, b);
        auto fa = f(a);
        if (!fa) return ostrel::unexpected(std::move(fa).error());
        double mid = (a + b) / 2;
        bool stopped = false;
        for (int round = 0; round < 200; ++round) {
            mid = (a + b) / 2;
            // When no double lies strictly between a and b, the midpoint equals one of them and
            // further halving would change nothing.
            if (mid <= a || mid >= b) {
                stopped = true;
                break;
            }
            auto fm = f(mid);
            if (!fm) return ostrel::unexpected(std::move(fm).error());
            // Keeps f(a) on its original side, so the sign change stays between a and b. A zero at
            // mid moves b, which draws the search towards the lower end of a stretch of zeros.
            if (*fm == 0 || (*fm > 0) != (*fa > 0)) b = mid;
            else a = mid, fa = fm;
        }
        // Replaces the abscissa in found; the edge stays as the grid showed it.
        x = stopped ? mid : (a + b) / 2;
    }
    return found;
}

// An error means an expression failed, an empty optional that the condition was not met. AT
// answers directly, without looking at TD, edge or count.
Result<std::optional<double>> Evaluator::find_cond(const Cond& cond) {
    if (cond.at) {
        auto v = scalar_expr(*cond.at);
        if (!v) return ostrel::unexpected(std::move(v).error());
        return std::optional<double>(v->real());
    }
    std::optional<double> td;
    if (cond.td) {
        auto v = scalar_expr(*cond.td);
        if (!v) return ostrel::unexpected(std::move(v).error());
        td = v->real();
    }
    auto found = crossings(cond);
    if (!found) return ostrel::unexpected(std::move(found).error());
    const std::size_t n = axis_.size();
    std::vector<double> passed;
    for (const auto& crossing : *found) {
        const double x = crossing.first;
        const Edge edge = crossing.second;
        // Crossings ahead of TD are dropped before counting, so the count runs from the delay
        // onwards. The limit sits 0.072 of a sample gap early: with TD at 5 ms and samples 1 ms
        // apart, a crossing from 4.928 ms on passes.
        if (td) {
            double width = 0;
            if (n >= 2) {
                std::size_t below = ascending(axis_)
                    ? std::size_t(std::lower_bound(axis_.begin(), axis_.end(), x) - axis_.begin())
                    : std::size_t(std::count_if(axis_.begin(), axis_.end(), [x](double a) { return a < x; }));
                // Keeps both k - 1 and k inside the axis for a crossing at or beyond its ends.
                std::size_t k = std::clamp<std::size_t>(below, 1, n - 1);
                width = std::abs(axis_[k] - axis_[k - 1]);
            }
            if (!(x >= *td - 0.072 * width)) continue;
        }
        // A direction other than Rise or Fall lets both edges through.
        if (cond.edge == Direction::Rise && edge != Edge::Rise) continue;
        if (cond.edge == Direction::Fall && edge != Edge::Fall) continue;
        passed.push_back(x);
    }
    if (cond.count.kind == Count::Kind::Last) {
        if (passed.empty()) return std::optional<double>();
        return std::optional<double>(passed.back());
    }
    // The count starts at 1: with 1, 4 and 7 passed, n = 2 gives 4. Zero, or more than were found,
    // means the condition was not met.
    if (cond.count.n == 0 || cond.count.n > passed.size()) return std::optional<double>();
    return std::optional<double>(passed[cond.count.n - 1]);
}

}  // namespace ostrel_wave::meas
