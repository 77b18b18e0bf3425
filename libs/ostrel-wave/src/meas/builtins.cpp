// The built-in functions of the measurement expressions.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "ostrel_expr/eval.hpp"
#include "ostrel_wave/meas/expr.hpp"

namespace ostrel_wave::meas::expr {

namespace {

// Degrees per radian: angles are multiplied by it on the way out and divided by it on the way in.
constexpr double DEG = 57.29577951308232;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

C real_c(double x) { return C(x, 0); }

// Element i of a value: the scalar itself, or the element (the last one
// past the end of a short series, 0 for an empty one).
C elem(const Value& v, std::size_t i) {
    if (v.is_scalar()) return v.scalar_value();
    const auto& s = v.elems();
    if (s.empty()) return C{};
    return s[std::min(i, s.size() - 1)];
}

// Natural logarithm as ln of the magnitude plus i times the angle in radians. Zero gives a real
// part of minus infinity.
C clog(C z) { return C(std::log(std::abs(z)), std::atan2(z.imag(), z.real())); }

// Raises the magnitude of a, so its sign is lost: pwr(-2, 3) is 8. The pwrs entry multiplies the
// sign back in and gives -8.
C pwr(C a, C b) {
    double m = std::abs(a);
    if (b.imag() == 0) {
        double r = std::pow(m, b.real());
        // A NaN from pow, as a NaN operand can cause, becomes 0 here; infinities pass through.
        return real_c(std::isnan(r) ? 0.0 : r);
    }
    // For a complex exponent, m^b is computed as exp(b * ln m).
    return std::exp(b * C(std::log(m), 0));
}

// Goes by the sign bit, so 0 counts as positive and -0.0 as negative, and the result is never 0.
// The sgn function in the table below differs: it gives 0 for both zeros.
double sign_of(double x) {
    if (std::isnan(x)) return NaN;
    return std::signbit(x) ? -1.0 : 1.0;
}

ostrel::Unexpected<MeasError> arg_count(std::string_view name, int n) {
    return fail(std::string(name) + "() takes " + std::to_string(n) + " argument(s)");
}

// The functions are plain pointers, so the lambdas in the tables can't capture; whatever they need
// comes in as arguments.
template <class Fn>
struct Entry {
    std::string_view name;
    Fn f;
};

// Names are compared exactly, and a null result tells call() to try the next group of functions.
template <class Fn, std::size_t N>
Fn find_fn(const Entry<Fn> (&table)[N], std::string_view name) {
    for (const Entry<Fn>& e : table)
        if (e.name == name) return e.f;
    return nullptr;
}

// One-argument element functions; null when the name is not one of them.
using Fn1 = C (*)(C, double, bool);

// The functions get the value, the angle factor f (DEG or 1) and whether the environment is
// complex. Trigonometric functions divide their argument by f and the inverse ones multiply their
// result by it, so with degrees sin(90) is computed as the sine of about 1.5708. The functions ph,
// arg and phase give degrees whatever f is.
Fn1 one_arg(std::string_view n) {
    static const Entry<Fn1> table[] = {
        {"abs", [](C z, double, bool) { return real_c(std::hypot(z.real(), z.imag())); }},
        {"mag", [](C z, double, bool) { return real_c(std::hypot(z.real(), z.imag())); }},
        {"magnitude", [](C z, double, bool) { return real_c(std::hypot(z.real(), z.imag())); }},
        {"re", [](C z, double, bool) { return real_c(z.real()); }},
        {"real", [](C z, double, bool) { return real_c(z.real()); }},
        {"im", [](C z, double, bool) { return real_c(z.imag()); }},
        {"imag", [](C z, double, bool) { return real_c(z.imag()); }},
        {"conj", [](C z, double, bool) { return C(z.real(), -z.imag()); }},
        {"ph", [](C z, double, bool) { return real_c(std::atan2(z.imag(), z.real()) * DEG); }},
        {"arg", [](C z, double, bool) { return real_c(std::atan2(z.imag(), z.real()) * DEG); }},
        {"phase", [](C z, double, bool) { return real_c(std::atan2(z.imag(), z.real()) * DEG); }},
        {"db",
         [](C z, double, bool cx) {
             // For real data a zero gives minus infinity, while the complex branch below returns
             // the finite -6000.
             if (!cx) return real_c(20 * std::log10(std::hypot(z.real(), z.imag())));
             if (z.real() == 0 && z.imag() == 0) return real_c(-6000);
             C l = clog(z);
             // Scales the natural logarithm to decibels: magnitude 10 has ln 2.302585, and times
             // 8.685890 that is 20, as in the real branch. The angle is scaled by the same factor
             // and kept as the imaginary part.
             return C(l.real() * 8.685889638065035, l.imag() * 8.685889638065035);
         }},
        {"sqr", [](C z, double, bool) {
             // The complex square written out, without a conjugate: 3+4i gives -7+24i, not 25.
             return C(z.real() * z.real() - z.imag() * z.imag(), 2 * z.real() * z.imag());
         }},
        {"square", [](C z, double, bool) {
             return C(z.real() * z.real() - z.imag() * z.imag(), 2 * z.real() * z.imag());
         }},
        {"sqrt",
         [](C z, double, bool) {
             // A negative number without an imaginary part gives 0, not an imaginary root:
             // sqrt(-4) is 0. Only a non-zero imaginary part leads to the complex root.
             if (z.imag() == 0) return real_c(z.real() >= 0 ? std::sqrt(z.real()) : 0.0);
             return std::sqrt(z);
         }},
        {"exp", [](C z, double, bool) { return std::exp(z); }},
        {"ln",
         [](C z, double, bool) {
             // Positive real numbers stay real; everything else takes the complex logarithm, so
             // ln(-1) is 0 + 3.14159i.
             if (z.real() > 0 && z.imag() == 0) return real_c(std::log(z.real()));
             return clog(z);
         }},
        {"log",
         [](C z, double, bool) {
             if (z.real() > 0 && z.imag() == 0) return real_c(std::log(z.real()));
             return clog(z);
         }},
        {"log10",
         [](C z, double, bool) {
             if (z.real() > 0 && z.imag() == 0) return real_c(std::log10(z.real()));
             // Dividing both parts by ln 10 changes the base: log10(-10) is 1 + 1.364i.
             C l = clog(z);
             return C(l.real() / 2.302585092994046, l.imag() / 2.302585092994046);
         }},
        {"sin", [](C z, double f, bool) { return std::sin(z / f); }},
        {"cos", [](C z, double f, bool) { return std::cos(z / f); }},
        {"tan", [](C z, double f, bool) { return std::tan(z / f); }},
        {"asin", [](C z, double f, bool) { return std::asin(z) * f; }},
        {"arcsin", [](C z, double f, bool) { return std::asin(z) * f; }},
        {"acos", [](C z, double f, bool) { return std::acos(z) * f; }},
        {"arccos", [](C z, double f, bool) { return std::acos(z) * f; }},
        {"atan", [](C z, double f, bool) { return std::atan(z) * f; }},
        {"arctan", [](C z, double f, bool) { return std::atan(z) * f; }},
        {"sinh", [](C z, double, bool) { return std::sinh(z); }},
        {"cosh", [](C z, double, bool) { return std::cosh(z); }},
        {"tanh", [](C z, double, bool) { return std::tanh(z); }},
        {"asinh", [](C z, double, bool) { return std::asinh(z); }},
        {"acosh", [](C z, double, bool) { return std::acosh(z); }},
        {"atanh", [](C z, double, bool) { return std::atanh(z); }},
        {"sgn",
         [](C z, double, bool) { return real_c(z.real() < 0 ? -1.0 : z.real() > 0 ? 1.0 : 0.0); }},
        {"u", [](C z, double, bool) { return real_c(z.real() > 0 ? 1.0 : 0.0); }},
        {"uramp", [](C z, double, bool) { return real_c(z.real() > 0 ? z.real() : 0.0); }},
        {"ceil", [](C z, double, bool) { return real_c(std::ceil(z.real())); }},
        {"floor", [](C z, double, bool) { return real_c(std::floor(z.real())); }},
        {"round", [](C z, double, bool) { return real_c(std::round(z.real())); }},
        {"int", [](C z, double, bool) { return real_c(std::trunc(z.real())); }},
        {"buf", [](C z, double, bool) { return real_c(z.real() > 0.5 ? 1.0 : 0.0); }},
        {"inv", [](C z, double, bool) { return real_c(z.real() > 0.5 ? 0.0 : 1.0); }},
    };
    return find_fn(table, n);
}

using Fn2 = C (*)(C, C, double);

// The min and max entries compare real parts only but return the chosen operand whole, the first
// one on a tie. If either real part is NaN the comparison fails and the second operand is
// returned. The angle factor matters to atan2 alone.
Fn2 two_arg(std::string_view n) {
    static const Entry<Fn2> table[] = {
        {"min", [](C a, C b, double) { return a.real() <= b.real() ? a : b; }},
        {"max", [](C a, C b, double) { return a.real() >= b.real() ? a : b; }},
        {"pow", [](C a, C b, double) { return cpow(a, b); }},
        {"pwr", [](C a, C b, double) { return pwr(a, b); }},
        {"pwrs", [](C a, C b, double) { return pwr(a, b) * sign_of(a.real()); }},
        {"atan2", [](C a, C b, double f) { return real_c(std::atan2(a.real(), b.real()) * f); }},
        {"hypot",
         [](C a, C b, double) {
             // Real operands go through std::hypot, which avoids overflow in the squares. Complex
             // ones are squared without conjugates, so the result can itself be complex.
             if (a.imag() == 0 && b.imag() == 0) return real_c(std::hypot(a.real(), b.real()));
             return std::sqrt(a * a + b * b);
         }},
    };
    return find_fn(table, n);
}

// The length of a result built from several values: the axis length when
// `axis_len` is set (if, table), else the shortest series (limit).
template <class F>
Value combine(std::span<Value> vals, std::optional<std::size_t> axis_len, F f) {
    // Scalars don't take part in the length. If all values are scalars, f runs once with index 0
    // and the result stays a scalar; otherwise f is called for each index and fetches its inputs
    // through elem.
    bool any_series = false;
    std::size_t len = std::numeric_limits<std::size_t>::max();
    for (const Value& v : vals)
        if (v.is_series()) any_series = true, len = std::min(len, v.elems().size());
    if (!any_series) return Value::scalar(f(std::size_t{0}));
    // Going by the axis can pass the end of a series, where elem repeats the last element: with 5
    // axis points and a series of 3, indexes 3 and 4 use element 2.
    if (axis_len) len = *axis_len;
    std::vector<C> out(len);
    for (std::size_t i = 0; i < len; ++i) out[i] = f(i);
    return Value::of_series(std::move(out));
}

}  // namespace

// Slope from the previous point to this one. The first point has no previous one and takes the
// slope of the first pair: axis 0, 1, 3 with values 0, 2, 8 gives 2, 2, 3. The result is as long
// as values, with zeros past the end of the axis, and all zeros when fewer than two points are
// shared.
std::vector<C> derivative(std::span<const double> axis, std::span<const C> values) {
    std::size_t n = std::min(axis.size(), values.size());
    std::vector<C> out(values.size(), C{});
    if (n < 2) return out;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t k = i == 0 ? 1 : i;
        double dx = axis[k] - axis[k - 1];
        // Two points at the same axis position have no slope; the element keeps its 0.
        if (dx == 0) continue;
        out[i] = C((values[k].real() - values[k - 1].real()) / dx, (values[k].imag() - values[k - 1].imag()) / dx);
    }
    return out;
}

// All arguments are evaluated, in order, before the name is looked at, and the first error is
// returned. So if() evaluates both branches, and a failure in the one not chosen still fails the
// call.
Result<Value> call(std::string_view name, std::span<const Expr> args, EvalEnv& env) {
    const bool complex = env.complex();
    std::vector<Value> vals;
    vals.reserve(args.size());
    for (const Expr& a : args) {
        auto v = eval(a, env);
        if (!v) return v;
        vals.push_back(std::move(*v));
    }
    const double f = env.trig_degrees() ? DEG : 1.0;

    if (Fn1 fn = one_arg(name)) {
        if (vals.size() != 1) return arg_count(name, 1);
        return map1([fn, f, complex](C z) { return fn(z, f, complex); }, std::move(vals[0]));
    }
    if (Fn2 fn = two_arg(name)) {
        if (vals.size() != 2) return arg_count(name, 2);
        return map2([fn, f](C a, C b) { return fn(a, b, f); }, std::move(vals[0]), std::move(vals[1]));
    }
    if (name == "d") {
        if (vals.size() != 1) return arg_count(name, 1);
        auto ax = env.axis();
        auto s = std::move(vals[0]).into_series(ax.size());
        return Value::of_series(derivative(ax, s));
    }
    if (name == "if") {
        if (vals.size() != 3) return arg_count(name, 3);
        // With scalars only, the chosen value is returned as it is and the axis isn't needed.
        if (vals[0].is_scalar() && vals[1].is_scalar() && vals[2].is_scalar())
            return truthy(vals[0].scalar_value()) ? std::move(vals[1]) : std::move(vals[2]);
        // Conditions in a series are decided point by point on the real part: above 0.5 takes the
        // second argument, anything else, NaN included, the third.
        return combine(vals, env.axis().size(), [&](std::size_t i) {
            return elem(vals[0], i).real() > 0.5 ? elem(vals[1], i) : elem(vals[2], i);
        });
    }
    if (name == "limit") {
        if (vals.size() != 3) return arg_count(name, 3);
        // The bounds may come in either order: limit(5, 1, 3) and limit(5, 3, 1) are both 3.
        // Imaginary parts are dropped.
        return combine(vals, std::nullopt, [&](std::size_t i) {
            double x = elem(vals[0], i).real();
            double b = elem(vals[1], i).real(), c = elem(vals[2], i).real();
            // A single NaN bound takes the value of the other, so both limits coincide and x ends
            // up there: limit(5, NaN, 3) is 3. With both NaN no comparison holds and x passes
            // unchanged.
            if (std::isnan(b)) b = c;
            if (std::isnan(c)) c = b;
            double lo = std::min(b, c), hi = std::max(b, c);
            if (std::isnan(x)) return real_c(x);
            if (x < lo) x = lo;
            if (x > hi) x = hi;
            return real_c(x);
        });
    }
    if (name == "table" || name == "tbl") {
        // One input followed by pairs makes an odd count: five arguments are the input and two
        // points.
        if (vals.size() < 3 || vals.size() % 2 == 0)
            return fail(std::string(name) + "() takes an odd number (>= 3) of arguments");
        std::vector<std::pair<double, double>> pts((vals.size() - 1) / 2);
        // The points are filled again for every index, since they may be series themselves. For
        // table(x, 0, 0, 1, 10) arguments 1 and 2 form the first point and arguments 3 and 4 the
        // second.
        auto at = [&](std::size_t i) {
            for (std::size_t k = 0; k < pts.size(); ++k)
                pts[k] = {elem(vals[1 + 2 * k], i).real(), elem(vals[2 + 2 * k], i).real()};
            return real_c(ostrel_expr::eval::interp(pts, elem(vals[0], i).real()).value);
        };
        bool all_scalar = std::all_of(vals.begin(), vals.end(), [](const Value& v) { return v.is_scalar(); });
        if (all_scalar) return Value::scalar(at(0));
        return combine(vals, env.axis().size(), at);
    }
    return fail("unknown function " + std::string(name) + "()");
}

}  // namespace ostrel_wave::meas::expr
