/*
 * Shifts junction parameters from the temperature they were given at to another one. vt and egfet
 * are the building blocks of pbfact, which junction_temp_n evaluates at both tnom and t.
 */
#include "ostrel_device_api/junction.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel_sim::devices::junction {

double vt(double t) { return t * KB_OVER_Q; }

// A zero, negative or NaN is counts as 1e-14, which keeps the logarithm's argument finite.
double vcrit(double nvt, double is) {
    // The negated test also catches NaN.
    const double s = !(is > 0.0) ? 1.4142135623730951e-14 : std::sqrt(2.0) * is;
    return nvt * std::log(nvt / s);
}

double egfet(double t) { return 1.16 - 7.02e-4 * t * t / (t + 1108.0); }

double is_temp(double is, double n, double eg, double xti, double t, double tnom) {
    if (std::fabs(t - tnom) < 1e-12) return is;
    return is * std::exp((t / tnom - 1.0) * std::max(eg, 0.1) / (n * vt(t)) +
                         (xti / n) * std::log(t / tnom));
}

double pbfact(double x) {
    const double fact = x / REF_TEMP;
    const double arg = -egfet(x) / (TWO_K * x) + GAP_REF;
    return -2.0 * vt(x) * (1.5 * std::log(fact) + CHARGE * arg);
}

JunctionAtTemp junction_temp_n(double vj, double cj, double m, double tnom, double t,
                               double tc) {
    // Removes the shift at tnom to get the value at REF_TEMP, then applies the shift for t. With t
    // equal to tnom the two cancel, so vj and cj come back up to rounding.
    const double pbo = (vj - pbfact(tnom)) / (tnom / REF_TEMP);
    const double vjt = (t / REF_TEMP) * pbo + pbfact(t);
    const double gmaold = (vj - pbo) / pbo;
    const double gmanew = (vjt - pbo) / pbo;
    const double cjt = cj * (1.0 + m * (tc * (t - REF_TEMP) - gmanew)) /
                       (1.0 + m * (tc * (tnom - REF_TEMP) - gmaold));
    return {vjt, cjt};
}

JunctionAtTemp junction_temp(double vj, double cj, double m, double tnom, double t) {
    return junction_temp_n(vj, cj, m, tnom, t, 4e-4);
}

}  // namespace ostrel_sim::devices::junction
