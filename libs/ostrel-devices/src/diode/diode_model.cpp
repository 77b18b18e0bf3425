/*
 * Computes current, slope and charge of one junction. The card is first sorted into one of three
 * models, level 2, ideal or standard, and dc and charge branch on that choice. update_temp turns
 * the card values into temperature-dependent, scaled ones kept in the junction, so it must run
 * after a change of parameters, scale or series and before an evaluation. Slopes are derived along
 * with the currents because Newton's method uses both; a change to one formula needs the matching
 * change in the other.
 */
#include "diode/diode_model.hpp"
#include "diode/diode_params.hpp"

#include <algorithm>
#include <cmath>

#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::diode {

namespace {

// Exponential with the ceiling every standard-diode exponential shares:
// above 700 (or NaN) the value stays at exp(700) and the slope is 0.
struct Exp {
    double value;
    double slope;  // d value / d argument
};

Exp capped_exp(double x) {
    // The negated comparison is what catches NaN; x > 700.0 would let it through. exp(700) is
    // still finite in a double, while exp(710) is not.
    if (!(x <= 700.0)) {
        return {std::exp(700.0), 0.0};
    }
    double e = std::exp(x);
    return {e, e};
}

std::pair<double, double> standard_dc(const Diode& d, double v, double gmin) {
    Exp e = capped_exp(v / d.nvt);
    double id = d.is_t * (e.value - 1.0);
    double gd = d.is_t * e.slope / d.nvt;

    // High injection multiplies the current by sqrt(ikf / (ikf + id)): id = 3 and ikf = 1 give a
    // factor 0.5 and a current of 1.5. The slope uses the unreduced id, so id is scaled last.
    if (d.ikf_t > 0.0 && d.ikf_t < kInf && id > 0.0) {
        double r = d.ikf_t / (d.ikf_t + id);
        double s = std::sqrt(r);
        double g = gd * s;
        // r can underflow to 0 at a huge current; s is then 0 and must not divide.
        if (r > 0.0) {
            g -= gd * id * r * 0.5 / (s * (d.ikf_t + id));
        }
        gd = g;
        id *= s;
    }

    if (d.isr_t > 0.0) {
        double m = d.params.m;
        double u = 1.0 - v / d.vj_t;
        // The constant keeps b above zero at v = vj_t, where u is 0, so the division p / b stays
        // defined.
        double b = u * u + 0.005;
        double p = std::pow(b, m / 2.0);
        double dp = (m / 2.0) * (p / b) * (-2.0 * u / d.vj_t);
        Exp e2 = capped_exp(v / d.nrvt);
        double bb = d.isr_t * (e2.value - 1.0);
        id += bb * p;
        gd += bb * dp + d.isr_t * e2.slope / d.nrvt * p;
    }

    // An infinite breakdown voltage means none. At v = -bv_t the exponent is 0 and this term is
    // exactly -ibv_t.
    if (std::isfinite(d.bv_t)) {
        Exp e3 = capped_exp(-(d.bv_t + v) / d.nbvvt);
        id -= d.ibv_t * e3.value;
        gd += d.ibv_t * e3.slope / d.nbvvt;
        if (d.ibvl_t > 0.0) {
            Exp e4 = capped_exp(-(d.bv_t + v) / d.nbvlvt);
            id -= d.ibvl_t * e4.value;
            gd += d.ibvl_t * e4.slope / d.nbvlvt;
        }
    }
    return {id + gmin * v, gd + gmin};
}

// One smoothed branch of the ideal diode: current and slope of a linear
// characteristic of conductance g beyond the knee, quadratic within eps.
std::pair<double, double> knee(double g, double d, double eps) {
    // The two pieces meet with equal value and slope: for g = 10 and eps = 0.2, both give 1.0 at d
    // = 0.2 with slope 10.
    if (eps > 0.0) {
        if (d < eps) {
            return {g * d * d / (2.0 * eps), g * d / eps};
        }
        return {g * (d - eps / 2.0), g};
    }
    return {g * d, g};
}

}  // namespace

std::pair<double, double> Level2::iv(double v, double scale) const {
    // The exponent divides by the voltage, so zero is handled apart; current and slope both tend
    // to 0 there.
    if (v == 0.0) {
        return {0.0, 0.0};
    }
    double a = std::fabs(v);
    double j = v > 0.0 ? jf : jr;
    double e = v > 0.0 ? ef_tox : er_tox;
    double i = scale * area_factor * j * (a / tox) * (a / tox) * std::exp(-e / a);
    double sign = v > 0.0 ? 1.0 : -1.0;
    // The current changes sign with v but the slope does not: both its terms are positive for
    // either polarity.
    return {sign * i, i * (e / (v * v) + 2.0 / a)};
}

std::pair<double, double> ideal_iv(const Ideal& p, double v, double s) {
    // One conducting branch beyond its threshold by d: the smoothed knee,
    // then the tanh current limit when one is set.
    auto branch = [s](double g, double d, double eps, double limit) -> std::pair<double, double> {
        auto [ii, gf] = knee(g * s, d, eps);
        double lim = limit * s;
        if (lim > 0.0 && lim < kInf) {
            double t = std::tanh(ii / lim);
            return {lim * t, gf * (1.0 - t * t)};
        }
        return {ii, gf};
    };
    // The off conductance acts at every voltage. The branches therefore add gon - goff and grev -
    // goff, so the total slope beyond a knee is gon or grev while no current limit acts.
    double i = p.goff * s * v;
    double g = p.goff * s;
    double d = v - p.vfwd;
    if (d > 0.0) {
        auto [bi, bg] = branch(p.gon - p.goff, d, p.epsilon, p.ilimit);
        i += bi;
        g += bg;
    }
    if (std::isfinite(p.vrev)) {
        double dr = -p.vrev - v;
        if (dr > 0.0) {
            auto [bi, bg] = branch(p.grev - p.goff, dr, p.revepsilon, p.revilimit);
            // dr grows as v falls, so the current is subtracted while the slope is added.
            i -= bi;
            g += bg;
        }
    }
    return {i, g};
}

// A voltage exactly on a threshold belongs to the middle region, and an infinite vrev rules out
// -1.
double ideal_region(const Ideal& p, double v) {
    if (v > p.vfwd) {
        return 1.0;
    }
    if (v < -p.vrev) {
        return -1.0;
    }
    return 0.0;
}

// Level 2 is tested first, so a level 2 card that also gives ron stays level 2. The early returns
// leave that model without series resistance.
DiodeModelParams DiodeModelParams::from_model(const Model* model, double gmin, double tnom_c) {
    const DiodeCard c = bound(DIODE_ROWS, model);
    auto given = [model](double DiodeCard::*field) { return card_given(model, DIODE_ROWS, field); };
    DiodeModelParams p;
    p.is = c.is;
    p.n = c.n;
    p.tt = c.tt;
    p.cjo = c.cjo;
    p.vj = c.vj;
    p.m = c.m;
    p.fc = c.fc;
    p.eg = c.eg;
    p.xti = c.xti;
    p.bv = c.bv;
    p.ibv = c.ibv;
    p.nbv = c.nbv;
    p.ibvl = c.ibvl;
    p.nbvl = c.nbvl;
    p.tikf = c.tikf;
    p.isr = c.isr;
    p.nr = c.nr;
    p.ikf = c.ikf;
    p.tnom = given(&DiodeCard::tnom).value_or(tnom_c) + 273.15;
    p.trs1 = c.trs1;
    p.trs2 = c.trs2;
    p.tbv1 = c.tbv1;
    p.tbv2 = c.tbv2;
    p.kf = c.kf;
    p.af = c.af;

    auto level = semi::card_get(model, DIODE_PARAMS, "level");
    if (level && *level == 2.0) {
        Level2 l;
        l.tox = c.tox * 1e-10;
        // Field times thickness is a voltage, which iv divides by |v|; tox must be converted
        // before these two lines.
        l.ef_tox = c.ef * 100.0 * l.tox;
        l.er_tox = c.er * 100.0 * l.tox;
        l.jf = c.jf;
        l.jr = given(&DiodeCard::jr).value_or(l.jf);
        double xw = c.xw;
        l.area_factor = (1.0 + xw) * (1.0 + xw);
        l.cox = 3.45314379969e-11 * l.area_factor / l.tox;
        p.level2 = l;
        p.rs = 0.0;
        return p;
    }
    bool ideal = false;
    // One of these five given on the card makes the diode ideal, even with a value equal to the
    // default.
    for (auto k : {&DiodeCard::ron, &DiodeCard::roff, &DiodeCard::vfwd, &DiodeCard::vrev, &DiodeCard::rrev}) {
        ideal = ideal || given(k).has_value();
    }
    if (ideal) {
        Ideal id;
        double ron = c.ron;
        id.gon = 1.0 / ron;
        // Without roff, the off conductance is 1.001 * gmin: at gmin = 1e-12 it is 1.001e-12.
        id.goff = 1.0 / given(&DiodeCard::roff).value_or(1.0 / gmin) + 0.001 * gmin;
        id.grev = 1.0 / given(&DiodeCard::rrev).value_or(ron);
        id.vfwd = c.vfwd;
        id.vrev = c.vrev;
        id.ilimit = c.ilimit;
        id.revilimit = c.revilimit;
        id.epsilon = c.epsilon;
        id.revepsilon = c.revepsilon;
        p.ideal = id;
        p.rs = 0.0;
        p.tt = 0.0;
        p.cjo = 0.0;
        return p;
    }
    auto vp = given(&DiodeCard::vp);
    bool recovery = vp && given(&DiodeCard::tt).has_value() && *vp > 0.0 && p.tt > 0.0;
    p.vp = vp ? std::max(*vp, 0.0) : 0.0;
    auto rs = given(&DiodeCard::rs);
    // load_devs computes 1 / gs for a recovery diode, so a resistance of zero or less becomes 1e-6
    // and a missing one 0.001.
    if (recovery) {
        p.rs = rs ? (*rs <= 0.0 ? 1e-6 : *rs) : 0.001;
    } else {
        p.rs = rs.value_or(0.0);
    }
    return p;
}

DiodeModelParams DiodeModelParams::sidewall(const Model* model) const {
    const DiodeCard card = bound(DIODE_ROWS, model);
    auto given = [model](double DiodeCard::*field) { return card_given(model, DIODE_ROWS, field); };
    DiodeModelParams s = *this;
    s.is = card.isw;
    s.n = given(&DiodeCard::ns).value_or(n);
    s.rs = card.rsw;
    s.tt = 0.0;
    s.cjo = card.cjsw;
    s.vj = given(&DiodeCard::vjsw).value_or(vj);
    s.m = card.mjsw;
    double fcs = card.fcs;
    s.fc = fcs == 0.0 ? fc : fcs;
    // Infinity or zero in these fields turns off breakdown, recombination and high injection:
    // standard_dc and the limiter in load_devs test for those values.
    s.bv = kInf;
    s.ibvl = 0.0;
    s.isr = 0.0;
    s.ikf = kInf;
    s.kf = 0.0;
    s.vp = 0.0;
    s.ideal.reset();
    s.level2.reset();
    return s;
}

void Diode::update_temp(double circuit_temp) {
    const DiodeModelParams& p = params;
    // A temperature of its own wins over the circuit's. Otherwise the offset is added: 27 plus 10
    // gives 310.15 K.
    double t = temp_abs ? *temp_abs + 273.15 : circuit_temp + temp_rel.value_or(0.0) + 273.15;
    double vt = semi::vt(t);
    nvt = p.n * vt;
    nrvt = p.nr * vt;
    nbvvt = p.nbv * vt;
    nbvlvt = p.nbvl * vt;
    double dt = t - p.tnom;

    is_t = semi::is_temp(p.is, p.n, p.eg, p.xti, t, p.tnom) * scale;
    isr_t = semi::is_temp(p.isr, p.nr, p.eg, p.xti, t, p.tnom) * scale;
    auto [vj, cj] = semi::junction_temp(p.vj, p.cjo, p.m, p.tnom, t);
    vj_t = vj;
    cj0_t = cj * scale;

    bv_t = p.bv * (1.0 + p.tbv1 * dt + p.tbv2 * dt * dt);
    ibv_t = p.ibv * scale;
    ibvl_t = p.ibvl * scale;
    ikf_t = p.ikf * (1.0 + p.tikf * dt) * scale;
    // Parallel scale lowers the resistance and the series count raises it: rs = 2, scale 4 and
    // series 3 give 1.5. A result of zero or less is stored as gs = 0, meaning no resistor.
    double r = p.rs * (1.0 + p.trs1 * dt + p.trs2 * dt * dt) / scale * series;
    gs = r > 0.0 ? 1.0 / r : 0.0;
    vcrit = semi::vcrit(nvt, is_t);
}

std::pair<double, double> Diode::dc(double v, double gmin) const {
    if (params.level2) {
        return params.level2->iv(v, scale);
    }
    if (params.ideal) {
        return ideal_iv(*params.ideal, v, scale);
    }
    return standard_dc(*this, v, gmin);
}

std::pair<double, double> Diode::charge(double v, double i, double g, double gmin) const {
    if (params.level2) {
        double c = params.level2->cox * scale;
        return {c * v, c};
    }
    auto [qj, cj] = semi::depletion(v, cj0_t, vj_t, params.m, params.fc);
    if (params.tt != 0.0) {
        // i is expected from dc at the same v. The gmin part is taken out first, as it stores no
        // charge.
        return {params.tt * (i - gmin * v) + qj, params.tt * g + cj};
    }
    return {qj, cj};
}

double ideal_limit(const Diode& d, double v_new, double v_old, double i_old, double g_old) {
    const Ideal& p = *d.params.ideal;
    double e = (p.gon - p.goff) * d.scale;
    if (!(v_old < v_new) || !(p.epsilon > 0.0) || std::isfinite(p.ilimit) || !(e > 0.0)) {
        return v_new;
    }
    double u = p.goff * d.scale;
    // The current that the last linearisation predicts at v_new, less the parallel resistor's
    // share. The characteristic is then solved for the voltage that carries this current.
    double f = i_old + g_old * (v_new - v_old) - d.gpar * d.series * v_new;
    if (!(f > u * p.vfwd)) {
        return v_new;
    }
    double v_star;
    // The bound is the current at the end of the knee. With e = 10, epsilon = 0.2, vfwd = 1 and u
    // = 0 it is 1.0: f = 0.25 lies in the quadratic part and gives 1.1, f = 2 in the linear part
    // and gives 1.3.
    if (f < 0.5 * p.epsilon * e + (p.epsilon + p.vfwd) * u) {
        v_star = p.vfwd + 2.0 * (f - u * p.vfwd) /
                              (std::sqrt(4.0 * e / (2.0 * p.epsilon) * (f - u * p.vfwd) + u * u) + u);
    } else {
        v_star = (f + (p.epsilon / 2.0 + p.vfwd) * e) / (u + e);
    }
    // The solution is used when it lies above v_old and clearly below v_new. Returning v_new
    // unchanged tells load_devs that nothing was limited.
    if (v_star > v_old && v_new - v_star > 0.001 * std::fabs(v_star) + 1e-6) {
        return v_star;
    }
    return v_new;
}

}  // namespace ostrel_sim::devices::diode
