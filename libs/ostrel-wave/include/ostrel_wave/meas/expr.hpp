// The measurement expression language: the expressions of .meas statements
// and .wave trace lists. It has its own lexer and grammar (probes V(a,b),
// I(R1), d(x); `**` power; `^` decided at evaluation; `@` run selection;
// engineering numbers) but builds the shared ostrel_expr::Expr tree.
//
// Evaluation reads a run only through EvalEnv and yields a Value: one
// complex number or one complex number per axis point. Everything here is a
// pure function of its inputs; numeric trouble (division by zero, NaN) is
// never a failure, only unknown names, bad calls and bad text are.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_expr/expr.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_wave::meas {

// A failure of the measurement code: the text shown to the user.
struct MeasError {
    std::string text;
    const std::string& message() const { return text; }
    bool operator==(const MeasError&) const = default;
};

}  // namespace ostrel_wave::meas

namespace ostrel_wave::meas::expr {

using ostrel_expr::Expr;
using C = std::complex<double>;

template <class T>
using Result = ostrel::Expected<T, MeasError>;

inline ostrel::Unexpected<MeasError> fail(std::string text) {
    return ostrel::unexpected(MeasError{std::move(text)});
}

// Reads an engineering number at the start of text ("1k5", "2.5meg", "10pF",
// "4µ7"): the value and the bytes it occupies, letters after it included.
// No sign, no leading blank; none when no digit (or point and digit) starts
// the text.
std::optional<std::pair<double, std::size_t>> parse_number(std::string_view text);

// The tree of one expression, or the first fault's message.
Result<Expr> parse_expr(std::string_view text);

// The expression compiler handed to the measurement evaluator.
class ExprParser {
public:
    virtual ~ExprParser() = default;
    virtual Result<Expr> parse(std::string_view text) const = 0;
};

class BuiltinParser final : public ExprParser {
public:
    Result<Expr> parse(std::string_view text) const override { return parse_expr(text); }
};

// A scalar, or a series with one element per point of the environment's
// axis. Operations consume their operands and reuse their storage.
class Value {
public:
    Value() : data_(C{}) {}
    static Value scalar(C z) { return Value(Data(z)); }
    static Value of_series(std::vector<C> s) { return Value(Data(std::move(s))); }

    bool is_scalar() const { return data_.index() == 0; }
    bool is_series() const { return data_.index() == 1; }
    C scalar_value() const { return std::get<0>(data_); }
    std::vector<C>& elems() { return std::get<1>(data_); }
    const std::vector<C>& elems() const { return std::get<1>(data_); }

    // The scalar, or the first element of a series (0 for an empty one).
    C at() const;
    // A scalar repeated n times, or a copy of the series whatever n is.
    std::vector<C> series(std::size_t n) const;
    // Moves the series out, or builds n copies of the scalar.
    std::vector<C> into_series(std::size_t n) &&;

private:
    using Data = std::variant<C, std::vector<C>>;
    explicit Value(Data d) : data_(std::move(d)) {}
    Data data_;
};

// How an evaluation reads one run.
class EvalEnv {
public:
    virtual ~EvalEnv() = default;
    // The abscissas presented; every series handed out has this length.
    virtual std::span<const double> axis() const = 0;
    // Complex data (AC): `^` is then power instead of exclusive or.
    virtual bool complex() const = 0;
    // A fresh copy of the named trace, or none.
    virtual std::optional<std::vector<C>> trace(std::string_view name) = 0;
    // A named constant (lower-case name) that wins over traces, or none.
    virtual std::optional<C> scalar(std::string_view name) = 0;
    // The environment of another run (0 = first) for `@`; none by default.
    virtual std::unique_ptr<EvalEnv> run_env(std::size_t /*index*/) { return nullptr; }
    virtual bool trig_degrees() const = 0;
};

// A value greater than 0.5 in its real part is true (NaN is false).
inline bool truthy(C z) { return z.real() > 0.5; }
inline C bool_c(bool b) { return C(b ? 1.0 : 0.0, 0.0); }

Result<Value> eval(const Expr& e, EvalEnv& env);

// Applies a built-in function (lower-case name) to unevaluated arguments.
Result<Value> call(std::string_view name, std::span<const Expr> args, EvalEnv& env);

// The element operation of a binary operator kind; `complex` decides `^`.
C binary_op(ostrel_expr::BinaryOp op, C a, C b, bool complex);
// Complex power with the real fast path (NaN becomes 0; b == 0 gives 1).
C cpow(C a, C b);

template <class F>
Value map1(F f, Value v) {
    if (v.is_scalar()) return Value::scalar(f(v.scalar_value()));
    for (C& z : v.elems()) z = f(z);
    return v;
}

// Element by element; two series combine up to the shorter length. The
// result lives in the storage of a series operand (the left when both are).
template <class F>
Value map2(F f, Value a, Value b) {
    if (a.is_scalar() && b.is_scalar()) return Value::scalar(f(a.scalar_value(), b.scalar_value()));
    if (a.is_scalar()) {
        C x = a.scalar_value();
        for (C& z : b.elems()) z = f(x, z);
        return b;
    }
    if (b.is_scalar()) {
        C y = b.scalar_value();
        for (C& z : a.elems()) z = f(z, y);
        return a;
    }
    auto& l = a.elems();
    const auto& r = b.elems();
    if (r.size() < l.size()) l.resize(r.size());
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = f(l[i], r[i]);
    return a;
}

// The value at abscissa x, interpolated linearly in the axis and held at the
// ends; a scalar is itself.
C value_at(std::span<const double> axis, const Value& v, double x);

// a + f·(b − a), part by part.
inline C lerp(C a, C b, double f) {
    return C(a.real() + f * (b.real() - a.real()), a.imag() + f * (b.imag() - a.imag()));
}

// The trace a node's voltage is read from ("V(n1)"); none for ground.
std::optional<std::string> voltage_trace(const std::string& node);
// The trace a device current is read from: the function capitalised, with
// its device ("I(R1)", "Ib(Q1)").
std::string current_trace(const Expr::Current& c);

// The same for a series of `len` samples read through get(i), wherever they
// lie.
template <class Axis, class Get>
C interpolate(const Axis& axis, std::size_t len, Get&& get, double x) {
    std::size_t n = std::min(axis.size(), len);
    if (len == 0) return C{};
    if (n < 2) return get(std::size_t{0});
    auto ax = axis.first(n);
    std::size_t p;
    if (ax[n - 1] >= ax[0])
        p = std::partition_point(ax.begin(), ax.end(), [x](double a) { return a <= x; }) - ax.begin();
    else
        p = std::partition_point(ax.begin(), ax.end(), [x](double a) { return a >= x; }) - ax.begin();
    std::size_t i = p == 0 ? 0 : std::min(p, n - 1) - 1;
    double w = ax[i + 1] - ax[i];
    double t = 0;
    if (w != 0) t = std::clamp((x - ax[i]) / w, 0.0, 1.0);
    if (std::isnan(t)) t = 0;
    return lerp(get(i), get(i + 1), t);
}

// Slope series with respect to the axis (backward differences; element 0
// uses the first pair; 0 where two abscissas coincide).
std::vector<C> derivative(std::span<const double> axis, std::span<const C> values);

}  // namespace ostrel_wave::meas::expr
