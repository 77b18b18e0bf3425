// Helpers shared by every semiconductor family: thermal voltage, Newton
// limiting of junction and FET voltages, the depletion charge of a p-n
// junction and the temperature rules of saturation currents and junction
// potentials. Called inside the families' loads and temperature updates, so
// they are small and never fail: bad parameters give finite fall-backs.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "ostrel_device_api/ad.hpp"

namespace ostrel_sim::devices::junction {

inline constexpr double KB_OVER_Q = 8.617342790900664e-05;  // V/K
inline constexpr double TWO_K = 2.7613008e-23;              // J/K
inline constexpr double CHARGE = 1.602176487e-19;           // C
inline constexpr double REF_TEMP = 300.15;                  // K
// The band gap 1.1150877 eV at the reference temperature, as
// 1.1150877 / (2k * 300.15).
inline constexpr double GAP_REF = 1.3454171487855875e+20;

struct Limited {
    double v = 0.0;
    bool limited = false;
};

struct Depletion {
    double q = 0.0;
    double c = 0.0;
};

struct JunctionAtTemp {
    double vj = 0.0;
    double cj = 0.0;
};

// Temperatures are in kelvin.
double vt(double t);
// The voltage above which a junction's exponential is limited; a saturation
// current that is not positive counts as 1e-14.
double vcrit(double nvt, double is);
// The limiting functions are inline: every Newton iteration of every device
// passes through them, and a call costs the caller its registers.

// Limits a junction voltage step so that the exponential cannot overflow.
[[gnu::always_inline]] inline Limited pnjlim(double vnew, double vold, double nvt, double vc) {
    if (vnew > vc && std::fabs(vnew - vold) > 2.0 * nvt) {
        if (vold > 0.0) {
            const double arg = 1.0 + (vnew - vold) / nvt;
            return {arg > 0.0 ? vold + nvt * std::log(arg) : vc, true};
        }
        return {nvt * std::log(vnew / nvt), true};
    }
    if (vnew < 0.0 && vold < 0.0 && vnew < 3.0 * vold && vnew < -10.0 * nvt) {
        const double lim = 3.0 * std::min(vold, -10.0 * nvt);
        return {std::max(lim, vnew), lim > vnew};
    }
    return {vnew, false};
}

// Limits a FET gate-source voltage step around the threshold vto.
[[gnu::always_inline]] inline double fetlim(double vnew, double vold, double vto) {
    const double vtsthi = std::fabs(2.0 * (vold - vto)) + 2.0;
    const double vtstlo = vtsthi / 2.0 + 2.0;
    const double vtox = vto + 3.5;
    const double delv = vnew - vold;
    if (vold >= vto) {
        if (vold >= vtox) {
            if (delv <= 0.0) {
                if (vnew >= vtox) {
                    if (-delv > vtstlo) return vold - vtstlo;
                } else {
                    return std::max(vnew, vto + 2.0);
                }
            } else if (delv >= vtsthi) {
                return vold + vtsthi;
            }
        } else {
            return delv <= 0.0 ? std::max(vnew, vto - 0.5) : std::min(vnew, vto + 4.0);
        }
    } else {
        if (delv <= 0.0) {
            if (-delv > vtsthi) return vold - vtsthi;
        } else {
            const double vtemp = vto + 0.5;
            if (vnew > vtemp) return vtemp;
            if (delv > vtstlo) return vold + vtstlo;
        }
    }
    return vnew;
}

// Limits a FET drain-source voltage step.
[[gnu::always_inline]] inline double limvds(double vnew, double vold) {
    if (vold >= 3.5) {
        if (vnew > vold) return std::min(vnew, 3.0 * vold + 2.0);
        if (vnew < 3.5) return std::max(vnew, 2.0);
        return vnew;
    }
    if (vnew > vold) return std::min(vnew, 4.0);
    return std::max(vnew, -0.5);
}

// Depletion charge and capacitance; beyond fc*vj both continue along the
// linear extension of the capacitance. A grading of 1 is logarithmic.
inline bool is_log_grading(double m) { return std::fabs(m - 1.0) < 1e-9; }

inline Depletion depletion(double v, double cj0, double vj, double m, double fc) {
    if (cj0 == 0.0) return {};
    if (v < fc * vj) {
        const double a = 1.0 - v / vj;
        if (is_log_grading(m)) return {-cj0 * vj * std::log(a), cj0 / a};
        const double h = m == 0.5 ? 1.0 / std::sqrt(a) : std::pow(a, -m);
        return {cj0 * vj * (1.0 - a * h) / (1.0 - m), cj0 * h};
    }
    const double g = fc * vj;
    const double l = std::pow(1.0 - fc, 1.0 + m);
    const double h0 = is_log_grading(m) ? -vj * std::log(1.0 - fc)
                                    : vj * (1.0 - std::pow(1.0 - fc, 1.0 - m)) / (1.0 - m);
    const double slope = 1.0 - fc * (1.0 + m);
    return {cj0 * (h0 + ((v * v - g * g) * m / (2.0 * vj) + (v - g) * slope) / l),
            cj0 * (v * m / vj + slope) / l};
}


template <std::size_t N>
[[gnu::always_inline]] inline ad::Dual<N> depletion_d(const ad::Dual<N>& v, double cj0, double vj, double m, double fc) {
    // What depletion gives without a capacitance, here: the compiler keeps
    // depletion out of line, and most junctions of a model card have none.
    if (cj0 == 0.0) return ad::chain(v, 0.0, 0.0);
    const Depletion d = depletion(v.v, cj0, vj, m, fc);
    return ad::chain(v, d.q, d.c);
}

// Silicon band gap (eV) at temperature t.
double egfet(double t);
// The gap term of a junction or surface potential at temperature t:
// -2 vt (1.5 ln(t/Tref) + q (Eg(Tref)/(2k Tref) - Eg(t)/(2k t))).
double pbfact(double t);
// Saturation current at t for a current `is` given at tnom.
double is_temp(double is, double n, double eg, double xti, double t, double tnom);
// Junction potential and zero-bias capacitance at t for values given at tnom.
JunctionAtTemp junction_temp(double vj, double cj, double m, double tnom, double t);
// The same with the capacitance's temperature coefficient tc (4e-4 in
// junction_temp) given explicitly.
JunctionAtTemp junction_temp_n(double vj, double cj, double m, double tnom, double t,
                               double tc);

}  // namespace ostrel_sim::devices::junction
