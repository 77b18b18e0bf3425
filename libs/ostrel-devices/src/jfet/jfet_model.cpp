/*
 * Reads a model card and an element line into a JfetCore, then works out the core's values at a
 * temperature. from_element builds the card through JfetCard::from_model but leaves t at its
 * zeros, so update_temp has to run before the first evaluation. Since update_temp starts from the
 * card on each call and writes only t, it can run again at another temperature without the shifts
 * adding up.
 */
#include "jfet/jfet_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ostrel_device_api/junction.hpp"
#include "jfet/jfet_params.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::jfet {

namespace {

bool is_pjf(const Model* model) { return model && ostrel::ascii::ieq(model->kind, "pjf"); }

// The clamp precedes the cast because converting an out-of-range double to int is undefined: 1e12
// gives 2147483647, 2.9 gives 2.
int clamp_int32(double v) {
    if (std::isnan(v)) return 0;
    const double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lo, hi));
}

// The gap term of the junction potential at temperature x (K), without the
// thermal voltage's emission coefficient: -2 vt (1.5 ln(x/Tref) + q A(x)).
double pb_shift(double x) {
    using namespace junction;
    const double a = GAP_REF - egfet(x) / (TWO_K * x);
    return -2.0 * vt(x) * (1.5 * std::log(x / REF_TEMP) + CHARGE * a);
}

}  // namespace

JfetCard JfetCard::from_model(const Model* model, double tnom_c) {
    JfetCard c;
    bind_all(c, JFET_ROWS, model);
    c.tnom = (std::isnan(c.t_measured) ? tnom_c : c.t_measured) + 273.15;
    c.noise_formula = clamp_int32(c.nlev);
    const double span = c.pb - c.vto;
    const double mc = (1.0 - c.b) / span;
    // With pb = 1, vto = -2 and b = 0.7, mc is 0.3 / 3 = 0.1. The isfinite test also catches a
    // span so small that the quotient overflows.
    if (span != 0.0 && std::isfinite(mc)) {
        c.mc = mc;
    } else {
        c.mc = 0.0;
        c.mc_guarded = c.b != 1.0;
    }
    return c;
}

JfetCore JfetCore::from_element(const Element& e, const Model* model, double tnom_c) {
    JfetCore j;
    j.name = e.name;
    j.polarity = is_pjf(model) ? -1.0 : 1.0;
    j.card = JfetCard::from_model(model, tnom_c);
    const JfetLine line = bound(JFET_LINE, e);
    j.inst_temp = element_given(e, JFET_LINE, &JfetLine::temp);
    auto [t_abs, dtemp] = model_temp(model);
    j.t_abs = t_abs;
    j.dtemp = dtemp;
    j.m = line.m;
    j.area_m = line.area * j.m;
    j.off = has_flag(e, "off");
    return j;
}

void JfetCore::update_temp(double circuit_temp_c) {
    const JfetCard& c = card;
    const double temp = device_temp(inst_temp, t_abs, dtemp, circuit_temp_c);
    const double tnom = c.tnom;
    t.vt = junction::vt(temp);
    t.vto = c.vto + c.vtotc * (temp - tnom);
    // betatce counts in percent: -0.5 over 20 degrees gives 1.01^-10, about 0.905.
    t.beta = c.beta * area_m * std::pow(1.01, c.betatce * (temp - tnom));
    t.is = c.is;
    t.isr = c.isr;
    t.pb = c.pb;
    t.cgs = c.cgs;
    t.cgd = c.cgd;
    // At tnom the card's values stand exactly, without rounding from the logarithms.
    if (std::fabs(temp - tnom) >= 1e-12) {
        const double r = temp / tnom;
        t.is = c.is * std::exp((c.xti / c.n) * std::log(r) + 1.11 * (r - 1.0) / (c.n * t.vt));
        t.isr = c.isr * std::exp((c.xti / c.nr) * std::log(r) + 1.11 * (r - 1.0) / (c.nr * t.vt));
        const double pbo = (c.pb - pb_shift(tnom)) / (tnom / junction::REF_TEMP);
        t.pb = (temp / junction::REF_TEMP) * pbo + c.n * pb_shift(temp);
        const double den = 1.0 + c.mj * (4e-4 * (tnom - junction::REF_TEMP) - (c.pb - pbo) / pbo);
        const double num = 1.0 + 0.5 * (4e-4 * (temp - junction::REF_TEMP) - (t.pb - pbo) / pbo);
        t.cgs = c.cgs * num / den;
        t.cgd = c.cgd * num / den;
    }
    t.is *= area_m;
    t.isr *= area_m;
    t.cgs *= area_m;
    t.cgd *= area_m;
    t.nvt = c.n * t.vt;
    t.nrvt = c.nr * t.vt;
    // Needs the area-scaled is, so it follows the scaling above.
    t.vcrit = junction::vcrit(t.nvt, t.is);
    // The area divides the resistance: rd = 100 with area_m = 2 gives 0.02 S.
    t.gd = c.rd > 0.0 ? area_m / c.rd : 0.0;
    t.gs = c.rs > 0.0 ? area_m / c.rs : 0.0;
}

}  // namespace ostrel_sim::devices::jfet
