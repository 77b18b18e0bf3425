/*
 * Converts card values into constants at the device temperature and evaluates the channel,
 * junction diodes and depletion charges from them. Params::make comes first, then Dev::set_temp,
 * because the evaluators read its results and not the card's nominal values where temperature
 * matters. The evaluators are const and keep nothing between calls. Channel quantities are dual
 * numbers, so each smooth clamp or branch below shapes the derivatives along with the value.
 */
#include "ekv/ekv_model.hpp"

#include <cmath>
#include <string_view>
#include <utility>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "ekv/ekv_params.hpp"

namespace ostrel_sim::devices::ekv {

namespace {

using ad::exp;
using ad::ln;
using ad::sqrt;

D3 sq(const D3& x) { return x * x; }

}  // namespace

Params Params::make(const Model* card, double polarity) {
    Params p;
    bind_all_at_least(p, EKV_ROWS, card);
    // Set only when the card gives a temperature; left empty, it lets set_temp fall back on the
    // circuit's.
    if (auto t = card_given(card, EKV_ROWS, &Params::tnom_c)) p.tnom = *t + 273.15;
    // After this the threshold is in n-channel form: a p-channel card's -0.5 V becomes +0.5 V.
    p.vto *= polarity;
    p.tcv *= polarity;
    p.simple_interp = !(p.ekvint == 0.0);
    // The letter for the digit, where a card holds a name its list does not
    // declare (a stepped model parameter).
    for (auto [field, letter] : {std::pair{&Params::e0, "eo"}, std::pair{&Params::q0, "qo"}})
        if (!card_given(card, EKV_ROWS, field))
            if (auto v = mp(card, letter)) p.*field = *v;
    return p;
}

D3 interp(const D3& v) {
    D3 q;
    // From -0.35 up, z stays above 0.7, so the logarithms are defined. p1 estimates 1/q and the
    // last line refines it once: v = 0 gives z = 0.830, p1 = 2.346 and q = 0.426, where 2q + ln q
    // is 0 to three digits, and F = 0.608.
    if (v.v > -0.35) {
        const D3 z = 1.3 + v - ln(v + 1.6);
        const D3 pp = 2.0 / z;
        const D3 p1 = (pp + 2.0) / (ln(pp) + v + 1.0);
        q = (ln(p1) + v + 1.0) / (p1 + 2.0);
    } else if (v.v > -15.0) {
        const D3 pp = exp(-v) + 1.55;
        const D3 p1 = (pp + 2.0) / (ln(pp) + v + 1.0);
        q = (ln(p1) + v + 1.0) / (p1 + 2.0);
    } else if (v.v > -23.0) {
        q = 1.0 / (exp(-v) + 2.0);
    } else {
        // The floor keeps F and its logarithm finite far below threshold.
        q = exp(v) + 1e-64;
    }
    return q * (1.0 + q);
}

D3 interp_simple(const D3& v) {
    const D3 x = v * 0.5;
    D3 l;
    // Above 30 the rewritten form avoids overflow of exp(x). Below -30 the sum 1 + exp(x) would
    // lose the small term and finally give ln 1 = 0, whose logarithm intrinsic could not take.
    if (x.v > 30.0)
        l = x + ln(1.0 + exp(-x));
    else if (x.v < -30.0)
        l = exp(x);
    else
        l = ln(1.0 + exp(x));
    return l * l;
}

void Dev::set_temp(double t, double tnom_circuit) {
    using namespace junction;
    const double tn = p.tnom.value_or(tnom_circuit);
    vt = KB_OVER_Q * t;
    const double ratio = t / tn;
    const double eg_nom = egfet(tn), eg_t = egfet(t);
    // At the nominal temperature the factors are exactly 1, free of rounding.
    if (std::abs(t - tn) < 1e-12) {
        pb_t = pbsw_t = p.pb;
        is_factor = 1.0;
        capfactor_bottom = capfactor_side = 1.0;
    } else {
        const double vt_nom = KB_OVER_Q * tn;
        is_factor = std::exp(eg_nom / vt_nom - eg_t / vt) * std::pow(ratio, p.xti);
        // Called with a unit capacitance, so the result is a pure factor that jcharge can apply to
        // any zero-bias value.
        const JunctionAtTemp bottom = junction_temp(p.pb, 1.0, p.mj, tn, t);
        pb_t = pbsw_t = bottom.vj;
        capfactor_bottom = bottom.cj;
        capfactor_side = junction_temp(p.pb, 1.0, p.mjsw, tn, t).cj;
    }
    // With vto = 0.5 and tcv = 1e-3, a device 100 K above nominal has a threshold of 0.4 V.
    vto_t = p.vto - p.tcv * (t - tn);
    kp_t = p.kp * std::pow(ratio, p.bex);
    ucrit_t = p.ucrit * std::pow(ratio, p.ucex);
    ibb_t = p.ibb * (1.0 + p.ibbt * (t - tn));
    // A smooth lower bound of 0.2 V, as wide as the thermal voltage.
    const double p1 = p.phi * ratio - 3.0 * vt * std::log(ratio) - eg_nom * ratio + eg_t - 0.2;
    // At nominal temperature phi = 0.7 gives p1 = 0.5 and phi_t = 0.7003; a strongly negative p1
    // tends to 0.2.
    phi_t = 0.5 * (std::sqrt(p1 * p1 + vt * vt) + p1) + 0.2;
}

Intrinsic Dev::intrinsic(const D3& vg, const D3& vs, const D3& vd) const {
    const double phi = phi_t, gamma = p.gamma, v = vt;
    const double weff = this->weff(), leff = this->leff();
    const double vc = ucrit_t * leff;
    const double lc = std::sqrt(EPS_SI / p.cox * p.xj);
    const auto f = [this](const D3& x) { return p.simple_interp ? interp_simple(x) : interp(x); };

    // Reverse short-channel shift of the threshold.
    double dvrsce = 0.0;
    const double rsce = 2.0 * p.q0 / p.cox;
    if (!(rsce == 0.0)) {
        const double xi = 0.28 * (leff / p.lk - 0.1);
        const double r = 1.0 / (1.0 + 0.5 * (xi + std::sqrt(xi * xi + 0.001936)));
        dvrsce = rsce * r * r;
    }

    // Effective gate voltage, smoothly positive so that accumulation
    // needs no branch of its own.
    const D3 vgp = vg - vto_t - dvrsce + phi + gamma * std::sqrt(phi);
    // At vgp = 0 this gives 2.83 vt, about 73 mV, and it never reaches zero, which keeps the
    // square roots that follow real.
    const D3 vgpp = 0.5 * (vgp + sqrt(sq(vgp) + 32.0 * v * v));
    // First pinch-off estimate with the plain body factor; the narrow-channel term needs it before
    // the corrected vp can exist. For gamma = 1, phi = 0.7 and vgpp = 2 it is 2 - 0.7 - (1.5 -
    // 0.5) = 0.3 V.
    const D3 vp0 = vgpp - phi - gamma * (sqrt(vgpp + gamma * gamma / 4.0) - gamma / 2.0);
    const D3 vsp = 0.5 * (vs + phi + sqrt(sq(vs + phi) + 16.0 * v * v));
    const D3 vdp = 0.5 * (vd + phi + sqrt(sq(vd + phi) + 16.0 * v * v));

    // Charge sharing of short and narrow channels.
    const double es = EPS_SI / p.cox;
    const D3 gamma0 = gamma - es * (p.leta / leff) * (sqrt(vsp) + sqrt(vdp)) +
                      3.0 * es * (p.weta / weff) * sqrt(vp0 + phi + 0.1 * v);
    // The short-channel term can drive gamma0 below zero; this keeps the factor positive.
    const D3 gammap = 0.5 * (gamma0 + sqrt(sq(gamma0) + 0.1 * v));
    const D3 vp = vgpp - phi - gammap * (sqrt(vgpp + sq(gammap) / 4.0) - gammap / 2.0);
    const D3 n = 1.0 + gamma / (2.0 * sqrt(vp + phi + 4.0 * v));

    const D3 i_f = f((vp - vs) / v);

    // Velocity saturation and channel-length modulation.
    const D3 sqf = sqrt(i_f);
    const D3 vdss = vc * (sqrt(0.25 + (v / vc) * sqf) - 0.5);
    const D3 vdssp =
        vc * (sqrt(0.25 + (v / vc) * (sqf - 0.75 * ln(i_f))) - 0.5) + v * (std::log(vc / (2.0 * v)) - 1.0);
    const D3 dv2 = 16.0 * v * v * (p.lambda * (sqf - vdss / v) + 1.0 / 64.0);
    // Half the drain-source voltage, the scale vdss is on too, hence the factor 2 in vib.
    const D3 vds = (vd - vs) / 2.0;
    // Ignoring the smoothing, vdss = 0.3 gives vip = 0.2 at vds = 0.2 and 0.1 at vds = 0.5. So vds
    // - vip is 0 below saturation and the full excess voltage, 0.4, above it, while vds + vip
    // stops at 2 * vdss.
    const D3 vip = sqrt(sq(vdss) + dv2) - sqrt(sq(vds - vdss) + dv2);
    // Below saturation the argument reduces to (vp - vd) / v; above, it stops following the drain.
    // At vd = vs it equals the forward one, so the channel current is exactly zero.
    const D3 irp = f((vp - vds - vs - sqrt(sq(vdssp) + dv2) + sqrt(sq(vds - vdssp) + dv2)) / v);

    const D3 dl = p.lambda * lc * ln(1.0 + (vds - vip) / (lc * ucrit_t));
    const D3 lp = leff - dl + (vds + vip) / ucrit_t;
    const double lmin = leff / 10.0;
    // Channel shortening cannot bring the length to zero: at lp = 0 it is leff / 20.
    const D3 leq = 0.5 * (lp + sqrt(sq(lp) + lmin * lmin));

    // The reverse current without saturation serves the charges, while the channel current uses
    // irp.
    const D3 i_r = f((vp - vd) / v);

    // Mobility reduction by the normalised charges.
    const D3 root = sqrt(vp + phi + 1e-6);
    const D3 nq = 1.0 + gamma / (2.0 * root);
    const D3 xf = sqrt(0.25 + i_f);
    const D3 xr = sqrt(0.25 + i_r);
    const D3 qi = -nq * v * ((4.0 / 3.0) * (sq(xf) + xf * xr + sq(xr)) / (xf + xr) - 1.0);
    const D3 qb = -gamma * root - ((nq - 1.0) / nq) * qi;
    D3 beta;
    if (!(p.e0 == 0.0)) {
        const double eta = polarity > 0.0 ? 0.5 : 1.0 / 3.0;
        const double ke = p.cox / (p.e0 * EPS_SI);
        beta = kp_t * weff / leq * (1.0 + ke * gamma * std::sqrt(phi)) / (1.0 + ke * ad::abs(qb + eta * qi));
    } else {
        beta = kp_t * weff / (leq * (1.0 + p.theta * 0.5 * (vp + sqrt(sq(vp) + 2.0 * v * v))));
    }

    Intrinsic out;
    const D3 is = 2.0 * n * beta * v * v;
    out.id = is * (i_f - irp);

    const D3 vib = vd - vs - 2.0 * p.ibn * vdss;
    if (vib.v > 0.0 && p.iba > 0.0) {
        // The exponent tends to minus infinity as vib approaches 0; the floor stops it at -35.
        const D3 u = -ibb_t * lc / vib;
        out.iib = out.id * (p.iba / ibb_t) * vib * exp(ad::maxf(u, -35.0));
    }

    // Gate charge, with its own slope factor and twice the oxide
    // capacitance.
    const D3 s = sqrt(phi + vp / 2.0);
    const D3 nqp = 1.0 + gammap / (2.0 * s);
    const double cox2 = 2.0 * p.cox * weff * leff;
    const D3 den = sq(xf + xr);
    const D3 xf2 = sq(xf), xr2 = sq(xr);
    // With F = q (1 + q), xf is q + 0.5. At equal ends td and ts both reduce to that value, so
    // drain and source share the channel charge evenly.
    const D3 td = 0.266666666 * (3.0 * xr2 * xr + 6.0 * xr2 * xf + 4.0 * xr * xf2 + 2.0 * xf2 * xf) / den;
    const D3 ts = 0.266666666 * (3.0 * xf2 * xf + 6.0 * xf2 * xr + 4.0 * xf * xr2 + 2.0 * xr2 * xr) / den;
    const D3 qd = -cox2 * v * nqp * (td - 0.5);
    const D3 qs = -cox2 * v * nqp * (ts - 0.5);
    const D3 qch = qd + qs;
    const D3 qbulk = -cox2 * (gammap * sqrt(vp + phi + 1e-6) + vgp - vgpp) - ((nqp - 1.0) / nqp) * qch;
    const D3 qg = -(qch + qbulk);
    out.cgd = -qg.d[LD];
    out.cgs = -qg.d[LS];
    // All voltages are bulk-referred, so the bulk's share is what remains of the gate's own
    // derivative.
    out.cgb = qg.d[LG] - out.cgd - out.cgs;
    return out;
}

std::pair<double, double> Dev::sat_currents() const {
    // The area form needs js and both areas; if one area is 0, both junctions take the card's is.
    if (p.js > 0.0 && ad > 0.0 && as > 0.0) return {ad * p.js * is_factor, as * p.js * is_factor};
    const double i = p.is * is_factor;
    return {i, i};
}

Junction Dev::junction(double v, double isat, double gmin) const {
    // In reverse the diode is a plain conductance, with the slope the exponential has at 0, so
    // current and conductance are continuous there.
    if (v <= 0.0) {
        const double g = isat / vt + gmin;
        return {g * v, g};
    }
    const double e = std::exp(v / vt);
    return {isat * (e - 1.0) + gmin * v, isat * e / vt + gmin};
}

JCharge Dev::jcharge(double v, double cb0, double cs0) const {
    const double cb = cb0 * capfactor_bottom, cs = cs0 * capfactor_side;
    if (cb == 0.0 && cs == 0.0) return {};
    const double fc = p.fc;
    auto term = [&](double c0, double pb, double mx) -> JCharge {
        // Past fc * pb the power law would run to infinity at pb, so the capacitance goes on as a
        // straight line. For pb = 0.8, fc = 0.5 and mx = 0.5 both sides give 1.414 * c0 at the 0.4
        // V corner.
        if (v < fc * pb) {
            const double arg = 1.0 - v / pb;
            const double sarg = std::exp(-mx * std::log(arg));
            return {pb * c0 * (1.0 - arg * sarg) / (1.0 - mx), c0 * sarg};
        }
        const double f1 = pb * (1.0 - std::pow(1.0 - fc, 1.0 - mx)) / (1.0 - mx);
        const double f2 = std::pow(1.0 - fc, 1.0 + mx);
        const double f3 = 1.0 - fc * (1.0 + mx);
        const double vf = fc * pb;
        return {c0 * (f1 + (f3 * (v - vf) + (mx / (2.0 * pb)) * (v * v - vf * vf)) / f2), c0 * (f3 + mx * v / pb) / f2};
    };
    const bool bottom = !(cb == 0.0);
    JCharge r = bottom ? term(cb, pb_t, p.mj) : term(cs, pbsw_t, p.mjsw);
    if (bottom && !(cs == 0.0)) {
        const JCharge side = term(cs, pbsw_t, p.mjsw);
        r.q += side.q;
        r.c += side.c;
    }
    return r;
}

}  // namespace ostrel_sim::devices::ekv
