/*
 * Computes terminal currents and branch charges of one IGBT, with derivatives carried along by
 * dual numbers. make converts card and element values to centimetre units, and update_temp must
 * then run before eval, since the threshold, diffusion length and thermal voltage come from it.
 * eval first finds the channel current and the undepleted base width, then the carrier density at
 * the emitter edge, and from these the stored charge that sets base resistance, bipolar current
 * and recombination. Formulas that change form with bias are joined to keep Newton iterations
 * steady.
 */
#include "igbt/igbt_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "igbt/igbt_params.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::igbt {

namespace {

// The model's own constants (centimetre units).
constexpr double Q = 1.602176634e-19;
constexpr double KB = 1.380649e-23;
constexpr double EPS = 1.05e-12;
constexpr double NI = 1.45e10;
constexpr double NI2 = 2.1025e20;
// This and the next four are products or inverses of Q, EPS and NI written out, so a change to one
// of those must be carried through here.
constexpr double TWO_EPS = 2.1e-12;
constexpr double INV_EPS = 952380952380.9524;
constexpr double TWO_Q_EPS = 3.3645709313999996e-31;
constexpr double Q_NI = 2.3231561193e-9;
constexpr double TWO_EPS_06 = 1.2599999999999999e-12;
constexpr double TINY = 2.2250738585072014e-308;
constexpr double INF = std::numeric_limits<double>::infinity();

D sinh_d(const D& x) {
    const D e = ad::exp(x);
    return 0.5 * (e - 1.0 / e);
}

// Needs an argument strictly between -1 and 1.
D atanh_d(const D& a) { return 0.5 * ad::ln((1.0 + a) / (1.0 - a)); }

// sqrt whose slope is 0 where the radicand is not positive.
D sqrt0(const D& x) {
    if (x.v > 0.0) return ad::sqrt(x);
    return D::cst(std::sqrt(std::max(x.v, 0.0)));
}

}  // namespace

ostrel::Expected<Igbt, std::string> Igbt::make(const Element& e, const Model* model) {
    Igbt g;
    g.pol = model && ostrel::ascii::ieq(model->kind, "pigbt") ? -1.0 : 1.0;
    const IgbtCard c = bound(IGBT_ROWS, model);
    auto on_line = [&e](double IgbtLine::*field) { return element_given(e, IGBT_LINE, field); };
    // Square metres to square centimetres: the default 1e-5 m^2 for area becomes 0.1 cm^2.
    g.agd = on_line(&IgbtLine::agd).value_or(c.agd) * 1e4;
    g.area = on_line(&IgbtLine::area).value_or(c.area) * 1e4;
    g.bvf = c.bvf;
    g.bvn = c.bvn;
    g.cgs = c.cgs;
    g.coxd = c.coxd;
    g.jsne = c.jsne;
    g.kf = c.kf;
    g.kp = c.kp;
    g.mun = c.mun;
    g.mup = c.mup;
    g.nb = c.nb;
    g.tau = on_line(&IgbtLine::tau).value_or(c.tau);
    g.theta = c.theta;
    // A p-type card states a negative threshold; update_temp multiplies by pol again, so -4.7 V
    // works as +4.7 V.
    g.vt = card_given(model, IGBT_ROWS, &IgbtCard::vt).value_or(4.7 * g.pol);
    g.vtd = c.vtd;
    g.wb = on_line(&IgbtLine::wb).value_or(c.wb) * 100.0;
    g.ksubthres = c.ksubthres;
    g.kfn = c.kfn;
    g.afn = c.afn;
    // Written as a negated test so that NaN is refused too.
    if (!(g.area > 0.0 && g.nb > 0.0 && g.tau > 0.0 && g.wb > 0.0 && g.mun > 0.0 && g.mup > 0.0))
        return ostrel::unexpected(e.name + ": IGBT area, NB, Tau, WB, MUN and MUP must be positive");
    g.name = e.name;
    g.m = bound(IGBT_LINE, e).m;
    g.temp = on_line(&IgbtLine::temp);
    g.off = has_flag(e, "off");
    return g;
}

void Igbt::update_temp(double temp_c) {
    const double t = temp.value_or(temp_c) + 273.15;
    vth = KB * t / Q;
    kp_t = kp * std::pow(300.15 / t, 1.5);
    // The shift is zero at 300.15 K, where t * log(t) equals the subtracted constant.
    vt_t = pol * vt - 1.207649e-4 * (t - 300.15) -
           0.00012925999893217768 * (t * std::log(t) - 1712.1403472618101);
    dp = mup * vth;
    da = 2.0 * vth * mun * mup / (mun + mup);
    l = std::sqrt(da * tau);
    const double w0 = wb - std::sqrt(TWO_EPS_06 / (Q * nb));
    // Used just for vcrit. The floor keeps the logarithm defined even if the depletion layer is
    // wider than the base and w0 turns negative.
    const double is = std::max((1.0 + mup / mun + 4.0 * dp * tau / (w0 * w0)) * Q * area * l * NI2 *
                                   std::tanh(w0 / (2.0 * l)) / (nb * tau),
                               1e-30);
    vcrit = vth * std::log(vth / (std::sqrt(2.0) * is));
}

D Igbt::channel(const D& vgs, const D& vds) const {
    D vgst = vgs - vt_t;
    if (ksubthres > 0.0) {
        // Smooths the turn-on: at threshold with 0.02 V the overdrive becomes 0.02 * ln 2, about
        // 0.0139 V. Beyond 40 times ksubthres the correction is below double precision, and
        // skipping it avoids overflow in exp.
        if (vgst.v / ksubthres < 40.0) vgst = ksubthres * ad::ln(1.0 + ad::exp(vgst / ksubthres));
    } else if (vgst.v <= 0.0) {
        return D{};
    }
    const D k = kp_t / (1.0 + theta * vgst);
    // Both forms give 0.5 * k * vgst^2 with zero slope over vds where vgst = kf * vds, so the
    // switch is smooth.
    if (vgst.v > kf * vds.v) return kf * k * (vgst * vds - 0.5 * kf * vds * vds);
    return 0.5 * k * vgst * vgst;
}

D Igbt::mos_current(const D& vgs, const D& vds) const {
    if (vds.v >= 0.0) return channel(vgs, vds);
    return -channel(vgs - vds, -vds);
}

D Igbt::qdg(const D& vdg) const {
    const double cox = coxd * agd;
    if (vdg.v + vtd <= 0.0) return cox * vdg;
    const D w2 = TWO_EPS * (vdg + vtd) / (Q * nb);
    const D lw = coxd * sqrt0(w2) * INV_EPS;
    // The slope is cox / (1 + lw), oxide and depletion layer in series, which meets the linear
    // branch at lw = 0. With default values lw is about 27 at 10 V.
    return (Q * nb * EPS * agd / coxd) * (lw - ad::ln(1.0 + lw)) - cox * vtd;
}

D Igbt::wdep(const D& vds) const {
    const double h = TWO_EPS / (Q * nb);
    if (vds.v >= -0.3) return sqrt0(h * (vds + 0.6));
    // Below -0.3 V the root is continued by its tangent, so the slope stays finite towards -0.6 V.
    const double s = std::sqrt(0.3 * h);
    return s + (vds + 0.3) * (0.5 * h / s);
}

// Solves for the density p at which the junction voltage equals veb. The voltage rises with p from
// zero, so a positive veb has one root.
D Igbt::p0_of(const D& veb) const {
    if (veb.v <= 0.0) return D{};
    const double v = veb.v, c = da / mun;
    const auto f = [&](double p) { return vth * (std::log1p(p / nb) + std::log1p(nb * p / NI2)) - c * std::log1p(p / nb) - v; };
    const auto fd = [&](double p) { return vth * (1.0 / (nb + p) + 1.0 / (p + NI2 / nb)) - c / (nb + p); };
    // A start from the low- and high-injection limits, then Newton in ln P
    // and in P, each kept inside a bracket.
    const double x = v / vth;
    // The smaller estimate is the start: at 0.6 V and 300.15 K the low-injection one is about
    // 1.3e16 and the high-injection one 1.6e15. The cap of 700 keeps exp finite.
    const double a = std::expm1(std::min(x, 700.0)) * NI2 / nb;
    const double b = std::exp(std::min(x / 2.0, 700.0)) * NI;
    double y = std::log(std::max(std::min(a, b), TINY));
    double lo = -INF, hi = INF;
    for (int k = 0; k < 100; ++k) {
        const double p = std::exp(y), fp = f(p);
        if (fp == 0.0) break;
        double yn = y - fp / (p * fd(p));
        if (std::fabs(yn - y) <= 1e-9) {
            y = yn;
            break;
        }
        if (fp <= 0.0)
            lo = y;
        else if (fp > 0.0)
            hi = y;
        // A step outside the bracket becomes a midpoint, or one unit of ln P while a side is still
        // open.
        if (!(lo < yn && yn < hi)) yn = std::isinf(hi) ? y + 1.0 : (std::isfinite(lo) ? 0.5 * (lo + hi) : y - 1.0);
        y = yn;
    }
    // The density spans many decades, so the logarithmic pass finds its scale and this one refines
    // it to rounding level.
    double p = std::exp(y);
    lo = 0.0;
    hi = INF;
    for (int k = 0; k < 100; ++k) {
        const double fp = f(p);
        if (fp == 0.0) break;
        double pn = p - fp / fd(p);
        if (std::fabs(pn - p) <= 1e-15 * std::fabs(p)) {
            p = pn;
            break;
        }
        if (fp <= 0.0)
            lo = p;
        else
            hi = p;
        if (!(lo < pn && pn < hi)) pn = std::isinf(hi) ? 2.0 * std::max(p, 1.0) : 0.5 * (lo + hi);
        p = pn;
    }
    return ad::chain(veb, p, 1.0 / fd(p));
}

IgbtEval Igbt::eval(const std::array<double, NCTL>& c, double gmin, double vds_prev, double qcer_prev) const {
    const D vgs = D::var(c[VGS], VGS), vds = D::var(c[VDS], VDS);
    const D veb = D::var(c[VEB], VEB), vrb = D::var(c[VRB], VRB);
    const double a = area;
    const D imos = mos_current(vgs, vds);

    const double h = TWO_EPS / (Q * nb);
    const D wbcj = wdep(vds);
    D w = wb - wbcj;
    // Keeps the base from vanishing at high voltage, near 1211 V with default values. The constant
    // has no slope, so w stops depending on vds.
    if (w.v < 0.01 * wb) w = D::cst(0.01 * wb);
    const D k2 = ad::tanh(w / (2.0 * l));
    const D qb = Q * a * nb * w;

    const D p0 = p0_of(veb);
    const D q = veb.v >= 0.0 ? Q * a * l * k2 * p0 : D{};
    const double np = 2.0 * Q * nb * EPS * a * a;
    const double q0 = a * std::sqrt(TWO_Q_EPS * nb * 0.6);
    // Zero at veb = 0 because q0 equals sqrt(0.6 * np). Above 0.3 V the tangent takes over, ahead
    // of the root's end at 0.6 V.
    const D qdep = veb.v <= 0.3 ? q0 - sqrt0((0.6 - veb) * np)
                                : q0 - std::sqrt(0.3 * np) + (veb - 0.3) * (0.5 * np / std::sqrt(0.3 * np));
    const D qm = veb.v >= 0.0 ? q : qdep;

    D rb, ibss, ic, irb;
    // True just for positive veb. Otherwise ic and ibss stay zero and the base has its plain doped
    // resistance.
    const bool modulated = qm.v > 0.0;
    if (!modulated) {
        rb = w / (Q * mun * a * nb);
        irb = vrb / rb;
    } else {
        const D s = p0 / sinh_d(w / l);
        const D r = ad::sqrt(nb * nb + s * s);
        // Below 1 for tanh values below 1, as atanh_d requires: k2^2 * (nb^2 + s^2) is less than
        // (nb + s * k2)^2.
        const D ar = k2 * r / (nb + s * k2);
        const D neff = r * (w / (2.0 * l)) / atanh_d(ar);
        const D mueff = mun + mup * q / (qb + q);
        rb = w / (Q * a * mueff * neff);
        const D qq = q / qb;
        ibss = q / tau + qq * qq * (4.0 * nb * nb / NI2 * jsne * a);
        irb = vrb / rb;
        // With mobilities of 1500 and 450 the ratio is 3.33, so about 23 % of irb passes straight
        // into ic.
        const double bb = mun / mup;
        ic = irb / (1.0 + bb) + (bb / (1.0 + bb)) * 4.0 * dp * q / (w * w);
    }

    // Thermal generation in the depletion layer, and avalanche multiplication.
    const D x = ad::abs(vds);
    // The polynomial meets the root at 0.01 V in value (0.1) and slope (5), and replaces its
    // infinite slope at zero by 15.
    D sg = x.v >= 0.01 ? ad::sqrt(x) : (1.5 - 50.0 * x) * (10.0 * x);
    if (vds.v < 0.0) sg = -sg;
    const D igen = sg * (std::sqrt(h) * Q_NI * a / tau);
    D imult = igen;
    if (vds.v > 0.0) {
        const double bvcbo = bvf * 5.34e13 * std::pow(nb, -0.75);
        const D mv = ad::powf(vds / bvcbo, bvn);
        // Holds the multiplication at 100 once mv passes 0.99, before the pole at 1. At half of
        // bvcbo with exponent 4, mv is 0.0625 and mm about 1.07.
        const D d = mv.v > 0.99 ? D::cst(0.010000000000000009) : 1.0 - mv;
        const D mm = 1.0 / d;
        imult = mm * igen + (mm - 1.0) * (imos + gmin * vds + ic);
    }

    IgbtEval ev;
    // The four currents sum to zero, so a term added to one terminal must be taken from another.
    ev.currents[COLL] = m * irb;
    ev.currents[EMIT] = -m * (imos + gmin * vds + ic + imult);
    ev.currents[EMIT_I] = m * (ic + ibss + gmin * veb - irb);
    ev.currents[BASE] = m * (imos + gmin * vds + imult - ibss - gmin * veb);

    const double agate = std::max(a - agd, 0.0);
    const D vdg = vds - vgs;
    ev.charges[QGS] = m * (cgs * agate * vgs);
    ev.charges[QGD] = m * (qdg(vdg) + 0.01 * cgs * agate * vdg);
    ev.charges[QDS] = m * (Q * nb * agate * wbcj);
    ev.charges[QEB] = m * (veb.v >= 0.0 ? q + qdep : qdep);
    D ccer;
    if (modulated) ccer = q * (EPS * a / wbcj) / (3.0 * qb);
    // Built up by increments because ccer varies with bias. qcer_prev already contains m from the
    // earlier step, so only the increment is scaled.
    ev.charges[QCER] = qcer_prev + m * (ccer * (vds - vds_prev));
    return ev;
}

}  // namespace ostrel_sim::devices::igbt
