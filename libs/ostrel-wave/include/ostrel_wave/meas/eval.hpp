// The measurement evaluator: measures parsed .meas statements on one run of
// a data set.
//
// One Evaluator lives for one run. The run driver (report.hpp) creates it
// with the statements that apply to the run and calls measure() for each in
// netlist order. The Evaluator is also the EvalEnv of the statements'
// expressions: a name resolves to a caller or step parameter, then to
// another measurement (measured on demand, so forward references work; a
// cycle resolves to nothing), then to a trace. Results are cached per name,
// so every statement is measured at most once per run.
//
// Between samples an expression is valued either by evaluating it on the
// samples and interpolating (linear expressions) or by evaluating it on the
// traces interpolated at the abscissa (PointEnv). Traces are read where the
// run keeps them: a whole trace is copied only for an expression that
// computes on it, never for a trace measured as it stands. Single-threaded;
// the mutable state exists for re-entry through scalar(), not for sharing.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/interp.hpp"
#include "ostrel_wave/meas/expr.hpp"
#include "ostrel_wave/meas/parse.hpp"
#include "ostrel_wave/meas/series.hpp"

namespace ostrel_wave::meas {

using C = std::complex<double>;

// One statement measured on one run.
struct MeasResult {
    std::string name;
    std::optional<C> value;
    std::optional<double> at;    // abscissa of a point measurement
    std::optional<double> from;  // window of a range measurement, as measured
    std::optional<double> to;
    bool is_complex = false;     // shown as a complex number in the log
    bool ok = false;
    std::optional<std::string> error;
    // Said of a result beside its value: an operation's window that was
    // clipped to the data.
    std::optional<std::string> note;

    bool operator==(const MeasResult&) const = default;
};

// A compiled expression and whether valuing it between samples may
// interpolate its sample values.
struct Compiled {
    expr::Expr tree;
    bool linear = false;
};

// A position on the axis: segment [index, index+1] and the fraction in it.
struct Loc {
    std::size_t index = 0;
    double frac = 0;
};

// How trace values are read: as the run holds them, or rounded to single
// precision as a single-precision .raw file holds them (column 0, the axis,
// excepted: such a file keeps a swept axis in double precision).
enum class Reading { Exact, Single };

// A trace read in place: a real column (imaginary parts 0), possibly read
// through single-precision rounding, or a complex one.
struct Samples {
    Series re;
    std::span<const C> cx;
    bool single = false;

    std::size_t size() const { return cx.empty() ? re.size() : cx.size(); }
    C operator[](std::size_t i) const {
        if (!cx.empty()) return cx[i];
        return C(single ? double(static_cast<float>(re[i])) : re[i], 0.0);
    }
};

// Places abscissas on an axis one at a time; each search starts at the
// segment found last, so ordered abscissas cost O(1) each.
class Locator {
public:
    explicit Locator(Series axis, std::size_t hint = 0);
    Loc at(double x);
    std::size_t hint() const { return hint_; }

private:
    Series axis_;
    std::size_t hint_;
    bool asc_;
};

// One Loc per abscissa; `hint` carries the last segment found from call to
// call so that ordered abscissas cost O(1) each.
std::vector<Loc> locate(const Series& axis, std::span<const double> xs, std::size_t& hint);

// True when evaluating on the samples and interpolating equals evaluating on
// interpolated traces.
bool is_linear(const expr::Expr& e);

// The number a digital word stands for: the value of its low `width` bits
// (-1 with an X or Z bit), or 0, 1 and 0.5 (X or Z) for a single bit.
double digital_value(const LogicWord& w, std::uint32_t width);

class Evaluator final : public expr::EvalEnv {
public:
    using Params = std::unordered_map<std::string, C>;

    // The axis is column 0 of the run, read in place when it is real. The
    // columns a streamed run let go are read back from `let_go` (run
    // run_index of it) page by page, when it is given.
    Evaluator(std::vector<const MeasStatement*> statements, const Dataset& data, const Run& run,
              const expr::ExprParser& parser, Params params, Reading reading = Reading::Exact,
              const ColumnSource* let_go = nullptr, std::size_t run_index = 0);
    // The axis may point into the evaluator itself.
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    MeasResult measure(const MeasStatement& st);

    // EvalEnv: a whole series needs the whole axis, read back when paged.
    std::span<const double> axis() const override;
    const Series& axis_series() const { return axis_; }
    bool complex() const override { return run_.columns.is_complex(); }
    std::optional<std::vector<C>> trace(std::string_view name) override;
    std::optional<C> scalar(std::string_view name) override;
    bool trig_degrees() const override { return true; }

    expr::Result<Compiled> compile(std::string_view text) const;
    // A statement value (AT, FROM, TO, TD, PARAM): a series is read at the
    // latest point measurement, or at the last sample.
    expr::Result<C> scalar_expr(std::string_view text);
    expr::Result<C> value_at(const Compiled& c, double x);
    expr::Result<std::vector<C>> eval_at(const expr::Expr& e, std::span<const double> xs);
    C deriv_at(const expr::Value& v, double x) const;

    struct RangeValue {
        C value;
        bool is_complex = false;
    };
    expr::Result<RangeValue> range_op(RangeOp op, const Compiled& c, double from, double to);
    // The abscissa where the condition is met, or none when it never is.
    expr::Result<std::optional<double>> find_cond(const Cond& cond);

    // The named trace where the run keeps it, or none.
    std::optional<Samples> column(std::string_view name);
    // The trace an expression is when it is nothing but a trace of the
    // axis's length (V(x), I(R1)), read in place; none otherwise.
    std::optional<Samples> bare_trace(const expr::Expr& e);
    const DigitalTrace* digital_of(const expr::Expr& e) const;

private:
    MeasResult evaluate(const MeasStatement& st);
    VarKind axis_kind() const;
    expr::Result<RangeValue> digital_range(RangeOp op, const DigitalTrace& d, double lo, double hi) const;
    expr::Result<std::vector<std::pair<double, Edge>>> crossings(const Cond& cond);

    expr::Result<RangeValue> range_linear(RangeOp op, const Compiled& c, double lo, double hi);
    // e at one chunk of abscissas (the hint carries the search over chunks).
    expr::Result<std::vector<C>> eval_chunk(const expr::Expr& e, std::span<const double> xs, std::size_t& hint);

    // The axis of a complex run (real parts), or a paged one read whole.
    mutable std::vector<double> axis_own_;
    Series axis_;
    Reading reading_;
    const ColumnSource* let_go_;
    std::size_t run_index_;
    std::vector<const MeasStatement*> statements_;
    // The first statement of each name, which a name in an expression means.
    std::unordered_map<std::string_view, const MeasStatement*> statement_named_;
    const Dataset& data_;
    const Run& run_;
    const expr::ExprParser& parser_;
    Params params_;
    std::unordered_map<std::string, MeasResult> cache_;
    std::vector<std::string> in_progress_;
    std::optional<double> last_at_;
    std::unordered_map<std::string, std::optional<std::size_t>> columns_;
};

}  // namespace ostrel_wave::meas
