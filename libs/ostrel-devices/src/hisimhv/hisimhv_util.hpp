// The smoothing functions of the HiSIM-HV equations: soft limits, a soft
// positive part, the symmetric drain offset and polynomial substitutes,
// each returning its value followed by its derivatives, so that every
// current and charge stays continuously differentiable in the biases.
#pragma once

#include <cmath>

namespace ostrel_sim::devices::hisimhv {

// A value and its derivative with respect to the first argument.
struct Fn1 {
    double y = 0.0;
    double dy = 0.0;
};
// ... and with respect to the limit as well.
struct Fn2 {
    double y = 0.0;
    double dy = 0.0;
    double dlim = 0.0;
};

// Smooth ceiling at xmax.
inline Fn1 Fn_SU(double x, double xmax, double delta) {
    const double t1 = xmax - x - delta;
    const double t2 = std::sqrt(t1 * t1 + std::fabs(4.0 * xmax * delta));
    return {xmax - 0.5 * (t1 + t2), 0.5 * (1.0 + t1 / t2)};
}

// Smooth floor at xmin.
inline Fn1 Fn_SL(double x, double xmin, double delta) {
    const double t1 = x - xmin - delta;
    const double t2 = std::sqrt(t1 * t1 + std::fabs(4.0 * xmin * delta));
    return {xmin + 0.5 * (t1 + t2), 0.5 * (1.0 + t1 / t2)};
}

// The same for callers whose limit depends on the bias.
inline Fn2 Fn_SU2(double x, double xmax, double delta) {
    const double t1 = xmax - x - delta;
    const double t2 = std::sqrt(t1 * t1 + std::fabs(4.0 * xmax * delta));
    return {xmax - 0.5 * (t1 + t2), 0.5 * (1.0 + t1 / t2), 0.5 * (1.0 - (t1 + 2.0 * delta) / t2)};
}

inline Fn2 Fn_SL2(double x, double xmin, double delta) {
    const double t1 = x - xmin - delta;
    const double t2 = std::sqrt(t1 * t1 + std::fabs(4.0 * xmin * delta));
    return {xmin + 0.5 * (t1 + t2), 0.5 * (1.0 + t1 / t2), 0.5 * (1.0 - (t1 - 2.0 * delta) / t2)};
}

// Smooth positive part; the guard only catches rounding below 0.
inline Fn1 Fn_SZ(double x, double delta) {
    const double t = std::sqrt(x * x + 4.0 * delta * delta);
    Fn1 r{0.5 * (x + t), 0.5 * (1.0 + x / t)};
    if (r.y < 0.0) r = {0.0, 0.0};
    return r;
}

// add0 / ((e^t - 1) / t) with t = 2 x / add0, the series cut after t^6:
// add0 at x = 0, falling off as the drain bias grows.
inline Fn1 Fn_SymAdd(double x, double add0) {
    const double t = 2.0 * x / add0;
    const double p =
        1.0 + t * (0.5 + t * (0.16666666666666666 +
                              t * (0.041666666666666664 +
                                   t * (0.008333333333333333 + t * (0.001388888888888889 + t * 0.0001984126984126984)))));
    const double dp =
        0.5 + t * (0.3333333333333333 +
                   t * (0.125 + t * (0.03333333333333333 + t * (0.006944444444444444 + t * 0.0011904761904761906))));
    return {add0 / p, -2.0 * dp / (p * p)};
}

inline Fn1 Fn_DclPoly4(double x) {
    const double x2 = x * x, x3 = x * x2, x4 = x2 * x2;
    const double y = 1.0 / (1.0 + x + x2 + x3 + x4);
    return {y, -(1.0 + 2.0 * x + 3.0 * x2 + 4.0 * x3) * y * y};
}

inline Fn1 Fn_SUPoly4(double x, double xmax) {
    const Fn1 p = Fn_DclPoly4(x / xmax);
    return {xmax * (1.0 - p.y), -p.dy};
}

inline Fn2 Fn_SUPoly4m(double x, double xmax) {
    const double t = x / xmax;
    const Fn1 p = Fn_DclPoly4(t);
    return {xmax * (1.0 - p.y), -p.dy, (1.0 - p.y) + t * p.dy};
}

// x / (1 + (x/xmax)^(2 pw))^(1/(2 pw)). The equations use pw = 4, whose
// root is three square roots; other whole exponents take the power.
inline Fn1 Fn_CP(double x, double xmax, int pw) {
    const double x2 = x * x, xmax2 = xmax * xmax;
    double xp = 1.0, xmp = 1.0;
    for (int i = 0; i < pw; ++i) {
        xp *= x2;
        xmp *= xmax2;
    }
    const double arg = xp + xmp;
    const double d = pw == 4 ? std::sqrt(std::sqrt(std::sqrt(arg))) : std::pow(arg, 1.0 / (2.0 * pw));
    return {x * xmax / d, xmax * xmp / (d * arg)};
}

// A polynomial stand-in for e^x: 0 below -3, (1 + x/3)^3 up to 0, then a
// quartic.
inline Fn1 Fn_ExpLim(double x) {
    if (x < -3.0) return {0.0, 0.0};
    if (x < 0.0)
        return {1.0 + x * (1.0 + x * (1.0 / 3.0 + x * (1.0 / 27.0))),
                1.0 + x * (2.0 / 3.0 + x * (3.0 * (1.0 / 27.0)))};
    constexpr double c3 = 0.0402052934513951, c4 = 0.148148111111111;
    return {1.0 + x * (1.0 + x * (1.0 / 3.0 + x * (c3 + x * c4))),
            1.0 + x * (2.0 / 3.0 + x * (0.1206158803541853 + x * 4.0 * c4))};
}

inline double Fn_Sgn(double x) { return x < 0.0 ? -1.0 : 1.0; }
inline double Fn_Max(double a, double b) { return a > b ? a : b; }
inline double Fn_Min(double a, double b) { return a < b ? a : b; }
inline double Fn_Pow(double x, double p) { return std::pow(x, p); }

}  // namespace ostrel_sim::devices::hisimhv
