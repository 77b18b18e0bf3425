/*
 * Computes the values and partial derivatives of the built-in functions for the expression ops.
 * call_value() gives the result r; call_partials() takes the same arguments plus that r and
 * appends (op index, derivative) pairs. Both must choose the same branch for the same values,
 * which is why limit, table and the soft limits share helpers. Arguments arrive as op indices into
 * the value array, and their count is taken as already checked.
 */
#include "functions.hpp"

#include <cmath>
#include <limits>

#include "ostrel_expr/eval.hpp"

namespace ostrel_sim::detail {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double LN10 = 2.302585092994046;

// Converting a double outside the int64 range is undefined in C++, so both ends are clamped and
// NaN becomes 0. The bound is 2 to the power 63, one above the largest int64, hence the >=.
std::int64_t saturating_floor(double x) {
    if (std::isnan(x)) return 0;
    const double f = std::floor(x);
    if (f >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (f <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

// Value and (d/dx, d/dy) of uplim(x, y, z); dnlim is its mirror image.
struct Soft {
    double value, dx, dy;
};

// Follows x up to y - |z|, then bends exponentially towards y. Both parts meet with equal value
// and slope at w = 0, where e is 1. With y = 5, z = 1 and x = 5, w is 1, e is about 0.368, and the
// value is 4.632 with slope 0.368. z = 0 gives a hard limit.
Soft uplim(double x, double y, double z) {
    if (z != 0.0) {
        const double s = std::fabs(z);
        const double w = x - (y - s);
        if (w <= 0.0) return {x, 1.0, 0.0};
        const double e = std::exp(-w / s);
        return {y - s * e, e, 1.0 - e};
    }
    if (x < y) return {x, 1.0, 0.0};
    return {y, 0.0, 1.0};
}

// Leaves x alone from y + |z| upwards and approaches y from above below that. With y = 0, z = 1
// and x = 0, g is 1 and the value about 0.368.
Soft dnlim(double x, double y, double z) {
    if (z != 0.0) {
        const double s = std::fabs(z);
        const double g = (y + s) - x;
        if (g <= 0.0) return {x, 1.0, 0.0};
        const double e = std::exp(-g / s);
        return {y + s * e, e, 1.0 - e};
    }
    if (y < x) return {x, 1.0, 0.0};
    return {y, 0.0, 1.0};
}

struct TablePoint {
    double value, slope;
};

// The points are (vals[args[1]], vals[args[2]]), (vals[args[3]], ...); an
// unpaired last argument is ignored. Ascending abscissae are assumed.
TablePoint table_lookup(const std::uint32_t* args, std::uint32_t n, const double* vals, double x) {
    // The first argument is x itself, so n = 5 means two points. n must be at least 1, or the
    // unsigned subtraction wraps. For the points (0, 0) and (2, 10), x = 1 gives slope 5 and value
    // 5.
    const std::uint32_t points = (n - 1) / 2;
    if (points == 0) return {0.0, 0.0};
    auto px = [&](std::uint32_t k) { return vals[args[1 + 2 * k]]; };
    auto py = [&](std::uint32_t k) { return vals[args[2 + 2 * k]]; };
    // Outside the table the end value is held, with slope 0.
    if (points == 1 || x <= px(0)) return {py(0), 0.0};
    for (std::uint32_t k = 1; k < points; ++k) {
        if (x <= px(k)) {
            const double dx = px(k) - px(k - 1);
            // Equal abscissae would divide by zero; the right-hand value is taken as a step
            // instead.
            if (dx <= 0.0) return {py(k), 0.0};
            const double slope = (py(k) - py(k - 1)) / dx;
            return {py(k - 1) + (x - px(k - 1)) * slope, slope};
        }
    }
    return {py(points - 1), 0.0};
}

// The limit bounds as argument positions: lo, hi.
std::pair<std::uint32_t, std::uint32_t> limit_bounds(double y, double z) {
    // Bounds may come in either order: limit(x, 5, 1) acts like limit(x, 1, 5). Positions are
    // returned rather than values so that call_partials() can credit the derivative to the right
    // argument.
    if (y <= z) return {1, 2};
    return {2, 1};
}

}  // namespace

double call_value(Func f, const std::uint32_t* a, std::uint32_t n, const double* v) {
    const double x = v[a[0]];
    switch (f) {
        case Func::Abs: return std::fabs(x);
        case Func::Sqrt: return std::sqrt(x);
        case Func::Square: return x * x;
        case Func::Exp: return std::exp(x);
        case Func::Ln: return std::log(x);
        case Func::Log10: return std::log10(x);
        case Func::Sin: return std::sin(x);
        case Func::Cos: return std::cos(x);
        case Func::Tan: return std::tan(x);
        case Func::Asin: return std::asin(x);
        case Func::Acos: return std::acos(x);
        case Func::Atan: return std::atan(x);
        case Func::Atan2: return std::atan2(x, v[a[1]]);
        case Func::Sinh: return std::sinh(x);
        case Func::Cosh: return std::cosh(x);
        case Func::Tanh: return std::tanh(x);
        case Func::Asinh: return std::asinh(x);
        case Func::Acosh: return std::acosh(x);
        // Equals atanh(x), written with log1p so that small x keep their accuracy.
        case Func::Atanh: return 0.5 * std::log1p(2.0 * x / (1.0 - x));
        case Func::Min: {
            // Comparisons with NaN are false, so NaN arguments are passed over. If all are NaN the
            // result stays infinite and call_partials() finds no match.
            double r = INF;
            for (std::uint32_t k = 0; k < n; ++k)
                if (v[a[k]] < r) r = v[a[k]];
            return r;
        }
        case Func::Max: {
            double r = -INF;
            for (std::uint32_t k = 0; k < n; ++k)
                if (v[a[k]] > r) r = v[a[k]];
            return r;
        }
        case Func::Limit: {
            auto [lo, hi] = limit_bounds(v[a[1]], v[a[2]]);
            if (x < v[a[lo]]) return v[a[lo]];
            if (x > v[a[hi]]) return v[a[hi]];
            return x;
        }
        case Func::If: return truth(x) ? v[a[1]] : v[a[2]];
        case Func::U: return x > 0.0 ? 1.0 : 0.0;
        case Func::Uramp: return x > 0.0 ? x : 0.0;
        case Func::Sgn: return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
        case Func::Floor: return std::floor(x);
        case Func::Ceil: return std::ceil(x);
        case Func::Int: return std::trunc(x);
        case Func::Round: return std::round(x);
        case Func::Hypot: return std::hypot(x, v[a[1]]);
        case Func::Pow: return std::pow(x, v[a[1]]);
        case Func::Pwr: return std::pow(std::fabs(x), v[a[1]]);
        // Keeps the sign of x: pwrs(-2, 2) is -4, while pwr(-2, 2) is 4.
        case Func::Pwrs: {
            if (std::isnan(x)) return x;
            const double m = std::pow(std::fabs(x), v[a[1]]);
            return std::signbit(x) ? -m : m;
        }
        case Func::Table: return table_lookup(a, n, v, x).value;
        case Func::Buf: return truth(x) ? 1.0 : 0.0;
        case Func::Inv: return truth(x) ? 0.0 : 1.0;
        case Func::Cbrt: return std::cbrt(x);
        case Func::Mod: return std::fmod(x, v[a[1]]);
        case Func::Uplim: return uplim(x, v[a[1]], v[a[2]]).value;
        case Func::Dnlim: return dnlim(x, v[a[1]], v[a[2]]).value;
        // x is floored first, so 2.1 and 2.9 hand on the same integer 2.
        case Func::Rand: return ostrel_expr::eval::hash01(saturating_floor(x));
        case Func::Random: return ostrel_expr::eval::random_fn(x).value;
        case Func::White: return ostrel_expr::eval::white_fn(x).value;
        case Func::Xor: return truth(x) != truth(v[a[1]]) ? 1.0 : 0.0;
    }
    return 0.0;
}

// r must be the value call_value() gave for the same arguments; exp, sqrt, tan and others build
// their slope from it. A slope may be infinite, as for sqrt at 0, so the caller has to filter it,
// which the expression code does with fin().
void call_partials(Func f, const std::uint32_t* a, std::uint32_t n, const double* v, double r,
                   LocalList& local) {
    const double x = v[a[0]];
    auto d0 = [&](double d) { local.emplace_back(a[0], d); };
    switch (f) {
        // At 0, where the slope is undefined, 1 is used.
        case Func::Abs: d0(x >= 0.0 ? 1.0 : -1.0); return;
        case Func::Sqrt: d0(0.5 / r); return;
        case Func::Square: d0(2.0 * x); return;
        case Func::Exp: d0(r); return;
        case Func::Ln: d0(1.0 / x); return;
        case Func::Log10: d0(1.0 / (x * LN10)); return;
        case Func::Sin: d0(std::cos(x)); return;
        case Func::Cos: d0(-std::sin(x)); return;
        case Func::Tan: d0(1.0 + r * r); return;
        case Func::Asin: d0(1.0 / std::sqrt(1.0 - x * x)); return;
        case Func::Acos: d0(-1.0 / std::sqrt(1.0 - x * x)); return;
        case Func::Atan: d0(1.0 / (1.0 + x * x)); return;
        case Func::Atan2: {
            const double y = v[a[1]];
            // x is the ordinate here, so the partials are y/u and -x/u. At the origin the angle
            // has no derivative and no pair is added.
            const double u = x * x + y * y;
            if (u > 0.0) {
                d0(y / u);
                local.emplace_back(a[1], -x / u);
            }
            return;
        }
        case Func::Sinh: d0(std::cosh(x)); return;
        case Func::Cosh: d0(std::sinh(x)); return;
        case Func::Tanh: d0(1.0 - r * r); return;
        case Func::Asinh: d0(1.0 / std::sqrt(x * x + 1.0)); return;
        case Func::Acosh: d0(1.0 / std::sqrt(x * x - 1.0)); return;
        case Func::Atanh: d0(1.0 / (1.0 - x * x)); return;
        case Func::Min:
        case Func::Max:
            for (std::uint32_t k = 0; k < n; ++k) {
                // On a tie the first matching argument takes the whole derivative, so max(3, 3)
                // gives 1 and 0 instead of counting the slope twice.
                if (v[a[k]] == r) {
                    local.emplace_back(a[k], 1.0);
                    return;
                }
            }
            return;
        case Func::Limit: {
            auto [lo, hi] = limit_bounds(v[a[1]], v[a[2]]);
            if (x < v[a[lo]])
                local.emplace_back(a[lo], 1.0);
            else if (x > v[a[hi]])
                local.emplace_back(a[hi], 1.0);
            else
                d0(1.0);
            return;
        }
        case Func::If: local.emplace_back(truth(x) ? a[1] : a[2], 1.0); return;
        case Func::Uramp: d0(x > 0.0 ? 1.0 : 0.0); return;
        case Func::Hypot:
            // At the origin both quotients would be 0/0, so neither argument gets a pair.
            if (r > 0.0) {
                d0(x / r);
                local.emplace_back(a[1], v[a[1]] / r);
            }
            return;
        case Func::Pow: {
            const double y = v[a[1]];
            d0(power_dx(x, y));
            // The derivative by the exponent is r * ln(x), which is real only for positive x;
            // elsewhere 0 is used.
            local.emplace_back(a[1], x > 0.0 ? r * std::log(x) : 0.0);
            return;
        }
        case Func::Pwr:
        case Func::Pwrs: {
            const double y = v[a[1]];
            const double ax = std::fabs(x);
            // With y = 0 the power is constant. Computing it anyway would give 0 times infinity, a
            // NaN, at x = 0.
            double dx = (y != 0.0 || std::isnan(y)) ? y * std::pow(ax, y - 1.0) : 0.0;
            if (f == Func::Pwr) {
                // pwr is even in x, so its slope changes sign with x, while pwrs is odd and needs
                // no such factor. For y = 2 and x = -3, pwr gives -6 and pwrs gives 6.
                const double s = std::isnan(x) ? x : (std::signbit(x) ? -1.0 : 1.0);
                dx *= s;
            }
            d0(dx);
            local.emplace_back(a[1], x != 0.0 ? r * std::log(ax) : 0.0);
            return;
        }
        case Func::Table: d0(table_lookup(a, n, v, x).slope); return;
        // The slope is 1 / (3 r^2): x = 8 gives r = 2 and 1/12. At 0 it would be infinite and is
        // set to 0.
        case Func::Cbrt: d0(r != 0.0 ? 1.0 / (3.0 * r * r) : 0.0); return;
        case Func::Mod: d0(1.0); return;
        case Func::Uplim:
        case Func::Dnlim: {
            const Soft s = f == Func::Uplim ? uplim(x, v[a[1]], v[a[2]]) : dnlim(x, v[a[1]], v[a[2]]);
            d0(s.dx);
            local.emplace_back(a[1], s.dy);
            return;
        }
        // These add no pair, so the backward pass carries nothing on to their arguments.
        case Func::U:
        case Func::Sgn:
        case Func::Floor:
        case Func::Ceil:
        case Func::Int:
        case Func::Round:
        case Func::Buf:
        case Func::Inv:
        case Func::Rand:
        case Func::Random:
        case Func::White:
        case Func::Xor: return;
    }
}

}  // namespace ostrel_sim::detail

namespace ostrel_sim {

double table_value(std::span<const std::uint32_t> call_args, std::span<const double> vals,
                   double x) {
    if (call_args.empty()) return 0.0;
    return detail::table_lookup(call_args.data(), static_cast<std::uint32_t>(call_args.size()),
                                vals.data(), x)
        .slope;
}

}  // namespace ostrel_sim
