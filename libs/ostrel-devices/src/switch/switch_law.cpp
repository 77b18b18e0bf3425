/*
 * Evaluates the switch law without keeping any state. smooth_g turns a control value into a
 * conductance and its slope; the caller hands both to current, which applies series voltage, limit
 * and shunt and returns the current with its two derivatives. For a hard law the caller chooses g
 * itself and passes a zero slope.
 */
#include "switch/switch_law.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel_sim::devices::switches {

Law::Conductance Law::smooth_g(double vc) const {
    if (level == 2) {
        // The floor avoids 0/0 at vc = vt when vh is 0.
        const double a = std::max(std::fabs(vh), 1e-30);
        const double u = (vc - vt) / a;
        const double l = std::log(gon / goff) / std::numbers::pi;
        // At u = 0 this is the geometric mean; as atan nears +-pi/2 it tends to gon or goff.
        const double g = std::exp(std::atan(u) * l + 0.5 * std::log(gon * goff));
        return {g, l * g / ((1.0 + u * u) * a)};
    }
    const double d = std::log(gon) - std::log(goff);
    const double a = std::fabs(vh);
    const double x = std::clamp((vc - (vt - a)) / (2.0 * a), 0.0, 1.0);
    // The cubic blends the logarithms and is flat at both ends, so the slope joins the clamped
    // region without a jump. With gon = 1, goff = 1e-6 and x = 0.5, g = 1e-3.
    const double g = std::exp((3.0 - 2.0 * x) * x * x * d + std::log(goff));
    const double dg = (x > 0.0 && x < 1.0) ? d * g * 6.0 * x * (1.0 - x) / (2.0 * a) : 0.0;
    return {g, dg};
}

namespace {

double sign(double x) { return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0); }

struct OneWay {
    double j = 0.0;
    double dj_du = 0.0;
};

// Reverse current of a one-way level-2 switch at reverse voltage u: a
// tanh-limited current with a quadratic knee of width epsilon.
OneWay oneway_current(double u, double g, double ilimit, double epsilon) {
    const double m = g / ilimit;
    if (epsilon <= 0.0) {
        const double t = std::tanh(m * u);
        return {ilimit * t, g * (1.0 - t * t)};
    }
    // This shift makes parabola and tanh meet at u = epsilon with equal value and slope.
    const double u0 = std::asinh(m * epsilon) / (2.0 * m);
    if (u >= epsilon) {
        const double t = std::tanh(m * (u - epsilon + u0));
        return {ilimit * t, g * (1.0 - t * t)};
    }
    const double w = ilimit * std::tanh(m * u0) / (epsilon * epsilon);
    return {w * u * u, 2.0 * w * u};
}

}  // namespace

Law::Current Law::current(std::optional<double> vref, double g, double dg, double v) const {
    Current r;
    if (level == 2 && oneway) {
        r.i = v * gshunt;
        r.g = gshunt;
        if (v + vser < 0.0) {
            const double u = -(v + vser);
            const OneWay j = oneway_current(u, g, ilimit, epsilon);
            double dj_dg = 0.0;
            if (epsilon <= 0.0) {
                const double t = std::tanh(g / ilimit * u);
                dj_dg = u * (1.0 - t * t);
            } else {
                // With a knee, g also moves u0 and w, so the slope is taken numerically.
                const double delta = 1e-6 * g;
                dj_dg = (oneway_current(u, g + delta, ilimit, epsilon).j -
                         oneway_current(u, g - delta, ilimit, epsilon).j) /
                        (2.0 * delta);
            }
            // Since u = -(v + vser), the current flips sign but di/dv does not.
            r.i -= j.j;
            r.g += j.dj_du;
            r.gc = -dg * dj_dg;
        }
        return r;
    }
    if (level == 2) {
        double di_dg = v;
        if (std::isfinite(ilimit)) {
            const double t = std::tanh(g * v / ilimit);
            r.i = ilimit * t;
            r.g = g * (1.0 - t * t);
            di_dg = v * (1.0 - t * t);
        } else {
            r.i = g * v;
            r.g = g;
        }
        r.i += v * gshunt;
        r.g += gshunt;
        r.gc = dg * di_dg;
        return r;
    }
    const double vp = v + vser;
    // A smooth switch whose total voltage has the sign of vser is held off.
    if (vser != 0.0 && vh < 0.0 && vser * vp >= 0.0) {
        g = goff;
        dg = 0.0;
    }
    r.i = g * vp;
    r.g = g;
    r.gc = dg * vp;
    if (std::isfinite(ilimit) && std::fabs(vp) * g > ilimit) {
        if (vref && *vref * vp > 0.0) {
            // The secant: a 2 A limit at vref = 5 gives 0.4 S.
            r.g = ilimit / std::fabs(*vref);
            r.i = vp * r.g;
        } else {
            r.i = sign(vp) * ilimit;
            r.g = 0.0;
        }
        r.gc = 0.0;
    }
    r.i += vp * gshunt;
    r.g += gshunt;
    return r;
}

}  // namespace ostrel_sim::devices::switches
