/*
 * Supplies the device equations and parameters behind the group's load. from_element copies card
 * and instance values into a Vdmos at nominal temperature; update_temp then derives the values
 * that channel, diode and the charge functions read, so it must run before any of them and again
 * after a temperature change. Currents come back with their derivatives, in n-channel orientation.
 * The multiplier is already inside beta, is_m and cj_m, whereas the gate-drain functions describe
 * a single device and are scaled by the caller.
 */
#include "vdmos/vdmos_model.hpp"

#include <algorithm>
#include <cmath>

#include "ostrel_device_api/junction.hpp"
#include "vdmos/vdmos_params.hpp"

namespace ostrel_sim::devices::vdmos {

namespace {

// The smoothing-voltage table: 401 rows (x, y), x strictly increasing. Its
// published rows are the anchors below; x of the rows between follows the
// spacing rules (a constant factor from row 9 to 392, steps of 0.00625 from
// 392 to 0.5, log-spaced below row 9) and y lies on the log-log line between
// neighbouring anchors.
constexpr std::size_t ROWS = 401;
struct Anchor {
    std::size_t i;
    double x, y;
};
constexpr Anchor ANCHORS[] = {
    {0, 4.065666667e-4, 0.0278113813},   {100, 0.00235667281, 0.064501778442},
    {200, 0.0142407865, 0.14730111012},  {300, 0.08605352391, 0.31966344133},
    {400, 0.5, 0.6688948687},
};
// Returned for arguments from FLOOR up to the first row. Below FLOOR the result is 0, which turns
// the smooth turn-on off.
constexpr double BELOW_TABLE = 0.0272206615;
constexpr double FLOOR = 3.75e-6;

struct Table {
    std::array<double, ROWS> x{}, y{};
};

// Interpolates evenly in the logarithm, so both ends must be positive: halfway from 1 to 100 gives
// 10.
double log_lerp(double x0, double x1, double t) { return std::exp(std::log(x0) + t * std::log(x1 / x0)); }

Table make_table() {
    Table t;
    const auto& a = ANCHORS;
    const double x392 = 0.45;
    // Rows 9 to 100 continue the factor of rows 100 to 200.
    const double r = std::pow(a[2].x / a[1].x, 0.01);
    // Row 9 has to be set before the next loop, which uses it as its upper end.
    for (std::size_t i = 9; i <= 100; ++i) t.x[i] = a[1].x * std::pow(r, static_cast<double>(i) - 100.0);
    for (std::size_t i = 0; i < 9; ++i) t.x[i] = log_lerp(a[0].x, t.x[9], static_cast<double>(i) / 9.0);
    for (std::size_t i = 100; i <= 300; ++i) {
        const auto& lo = i < 200 ? a[1] : a[2];
        const auto& hi = i < 200 ? a[2] : a[3];
        t.x[i] = log_lerp(lo.x, hi.x, static_cast<double>(i - lo.i) / 100.0);
    }
    for (std::size_t i = 300; i <= 392; ++i)
        t.x[i] = log_lerp(a[3].x, x392, static_cast<double>(i - 300) / 92.0);
    // Eight steps from 0.45 end at 0.45 + 8 * 0.00625 = 0.5, the last anchor.
    for (std::size_t i = 392; i < ROWS; ++i) t.x[i] = x392 + 0.00625 * static_cast<double>(i - 392);
    // Overwrites the computed values at the anchors, so that rounding cannot shift them.
    for (const auto& k : a) t.x[k.i] = k.x;
    for (std::size_t i = 0; i < ROWS; ++i) {
        // Finds the anchor segment holding row i: row 250 gives s = 2. The bound stops s at the
        // last segment, so row 400 still has an anchor above it.
        std::size_t s = 0;
        while (s + 2 < std::size(ANCHORS) && ANCHORS[s + 1].i <= i) ++s;
        const auto& lo = a[s];
        const auto& hi = a[s + 1];
        const double f = std::log(t.x[i] / lo.x) / std::log(hi.x / lo.x);
        t.y[i] = log_lerp(lo.y, hi.y, f);
    }
    for (const auto& k : a) t.y[k.i] = k.y;
    return t;
}

const Table& table() {
    // Built on the first call and shared from then on.
    static const Table t = make_table();
    return t;
}

double res_t(double r, double t1, double t2, double dt) { return r * (1.0 + t1 * dt + t2 * dt * dt); }


}  // namespace

double subthres_k(double f) {
    if (std::isnan(f) || f < FLOOR) return 0.0;
    const Table& t = table();
    if (f < t.x[0]) return BELOW_TABLE;
    if (f >= t.x[ROWS - 1]) return t.y[ROWS - 1];
    // The two range checks above ensure that i is at least 1 and at most ROWS - 1, with x[i - 1]
    // <= f < x[i]. An f equal to a row gives u = 0 and returns that row's y.
    const auto i = static_cast<std::size_t>(std::upper_bound(t.x.begin(), t.x.end(), f) - t.x.begin());
    const double u = std::log(f / t.x[i - 1]) / std::log(t.x[i] / t.x[i - 1]);
    return std::exp(std::log(t.y[i - 1]) + u * std::log(t.y[i] / t.y[i - 1]));
}

// Returns the capacitance shape and its integral from 0 to v. The two must change together, or the
// charge would no longer match the capacitance in the Newton stamps. Both branches give CGD_C0 and
// zero charge at v = 0, so they join there.
CgdShape cgd_shape(double v, double a) {
    // a = 0 has no curve: the capacitance stays at its zero-bias value.
    if (a == 0.0) return {CGD_C0, CGD_C0 * v};
    const double x = a * v;
    constexpr double two_pi = 0.6366197723675814;  // 2/pi
    if (v > 0.0) {
        const double ax = std::fabs(x);
        // This is log(cosh(x)), written so that it does not overflow: at x = 800 cosh exceeds a
        // double, while this gives about 799.3.
        const double l = ax + std::log1p(std::exp(-2.0 * ax)) - std::log(2.0);
        return {CGD_C0 + CGD_C1 * std::tanh(x), CGD_C0 * v + CGD_C1 * l / a};
    }
    const double at = std::atan(x);
    return {CGD_C0 * (1.0 + two_pi * at), CGD_C0 * (v + two_pi * (v * at - std::log1p(x * x) / (2.0 * a)))};
}

ExpEval lim_exp(double v, double i0, double nv) {
    if (!(i0 > 0.0)) return {};
    // The voltage at which the slope i/nv reaches 1e12. Beyond it the curve goes on as a straight
    // line with that slope, starting from the current 1e12 * nv reached there, so value and
    // derivative are both continuous.
    const double vmax = nv * std::log(1e12 * nv / i0);
    if (v <= vmax) {
        const double i = i0 * std::exp(v / nv);
        return {i, i / nv};
    }
    return {1e12 * nv + 1e12 * (v - vmax), 1e12};
}

Vdmos Vdmos::from_element(const Element& e, const Model* model, const SimParams& params) {
    Vdmos d;
    const VdmosCard c = bound(VDMOS_ROWS, model);
    auto named = [model](double VdmosCard::*field) { return card_as_named(model, VDMOS_ROWS, field); };
    d.polarity = mflag(model, "pchan") || mflag(model, "pchannel") ? -1.0 : 1.0;
    d.vto = c.vto;
    d.kp = c.kp;
    d.lambda = c.lambda;
    d.theta = c.theta;
    d.mtriode = c.mtriode;
    // Read without synonyms: subthres is a strength, not a voltage.
    d.ksubthres = named(&VdmosCard::ksubthres).value_or(0.0);
    d.subthres = named(&VdmosCard::subthres).value_or(0.0);
    d.tksubthres1 = c.tksubthres1;
    d.tksubthres2 = c.tksubthres2;
    d.rd = c.rd;
    d.rs = c.rs;
    d.rg = c.rg;
    d.rds = c.rds;
    d.rb = c.rb;
    d.trd1 = c.trd1;
    d.trd2 = c.trd2;
    d.trs1 = c.trs1;
    d.trs2 = c.trs2;
    d.trg1 = c.trg1;
    d.trg2 = c.trg2;
    d.trb1 = c.trb1;
    d.trb2 = c.trb2;
    d.cgs = c.cgs;
    d.cgdmin = c.cgdmin;
    d.cgdmax = c.cgdmax;
    d.a = c.a;
    d.cjo = c.cj0;
    d.is = c.is;
    d.n = c.n;
    d.vj = c.vj;
    d.mj = c.m;
    d.fc = c.fc;
    d.tt = c.tt;
    d.bv = c.bv;
    d.ibv = c.ibv;
    d.nbv = c.nbv;
    d.eg = c.eg;
    d.xti = c.xti;
    d.bex = c.bex;
    d.vtotc = named(&VdmosCard::vtotc);
    d.phi = c.phi;
    d.oneway = mflag(model, "oneway");
    d.nlev = c.nlev;
    d.gdsnoi = c.gdsnoi;
    // Card and simulator give Celsius and the model works in kelvin: 27 becomes 300.15.
    d.tnom = named(&VdmosCard::tnom).value_or(params.tnom) + 273.15;
    d.kf = c.kf;
    d.af = c.af;

    auto on_line = [&e](double VdmosLine::*field) { return element_given(e, VDMOS_LINE, field); };
    const auto el = on_line(&VdmosLine::l), ew = on_line(&VdmosLine::w);
    d.m = bound(VDMOS_LINE, e).m;
    d.m_noise = d.m;
    d.temp = on_line(&VdmosLine::temp);
    // The instance line wins over the card, and the card over the simulator's default. The ratio
    // is replaced as soon as one dimension is given by line or card; the other may then be a
    // default.
    const double len = el.value_or(named(&VdmosCard::l).value_or(params.defl));
    const double wid = ew.value_or(named(&VdmosCard::w).value_or(params.defw));
    if (el || ew || named(&VdmosCard::l) || named(&VdmosCard::w)) d.wl_ratio = wid / len;
    d.length = len;
    d.area = wid * len;
    d.name = e.name;
    d.off = has_flag(e, "off");
    // The inner nodes start out as the pins. alloc_unknowns separates those that have a
    // resistance, and the stamps take equality to mean no resistance.
    d.d = d.d_int = e.nodes[0];
    d.g = d.g_int = e.nodes[1];
    d.s = d.s_int = d.b_int = e.nodes[2];
    return d;
}

// Reads nominal values and writes only derived ones, so repeated calls do not accumulate. A
// temperature on the instance takes precedence over the circuit's.
void Vdmos::update_temp(double circuit_temp_c) {
    const double t = temp.value_or(circuit_temp_c) + 273.15;
    const double tn = tnom, dt = t - tn;
    const bool at_tnom = std::fabs(dt) < 1e-12;
    vt = junction::vt(t);
    const double kp_t = kp * std::pow(t / tn, bex);
    beta = m * kp_t * wl_ratio;
    rd_t = res_t(rd, trd1, trd2, dt);
    rs_t = res_t(rs, trs1, trs2, dt);
    rg_t = res_t(rg, trg1, trg2, dt);
    rb_t = res_t(rb, trb1, trb2, dt);
    // An explicit ksubthres wins over the table. The table's argument is divided by the gain of a
    // single device, without m, so paralleling devices does not alter the turn-on width.
    double ks = 0.0;
    if (ksubthres > 0.0)
        ks = ksubthres;
    else if (subthres > 0.0)
        ks = subthres_k(subthres / ((1.0 + lambda / mtriode) * kp_t * wl_ratio));
    ks_t = ks * (1.0 + tksubthres1 * dt + tksubthres2 * dt * dt);
    // The polarity turns a p-channel threshold around: a vto of -3 becomes 3. A given vtotc
    // replaces the physical temperature law; otherwise the shift follows from the band gap and
    // from phi, which is taken back to the reference temperature and then on to t.
    if (vtotc) {
        vto_t = polarity * (vto + *vtotc * dt);
    } else if (at_tnom) {
        vto_t = polarity * vto;
    } else {
        const double f1 = tn / junction::REF_TEMP, f2 = t / junction::REF_TEMP;
        const double phi_o = (phi - junction::pbfact(tn)) / f1;
        const double phi_t = f2 * phi_o + junction::pbfact(t);
        vto_t = polarity * (vto + 0.5 * (junction::egfet(tn) - junction::egfet(t)) +
                            0.5 * polarity * (phi_t - phi));
    }
    double is_t = is, cj_t = cjo;
    vj_t = vj;
    if (!at_tnom) {
        is_t = junction::is_temp(is, n, eg, xti, t, tn);
        const auto jt = junction::junction_temp(vj, cjo, mj, tn, t);
        vj_t = jt.vj;
        cj_t = jt.cj;
    }
    is_m = m * is_t;
    cj_m = m * cj_t;
    const double nvt = n * vt;
    // The floor keeps the logarithm's argument finite when the saturation current is zero.
    vcrit = nvt * std::log(nvt / (1.4142135623730951 * std::max(is_m, 1e-30)));
}

// Expects vds >= 0; a caller in reverse exchanges drain and source first. Returns the current with
// its derivatives by vgs and vds.
ChannelEval Vdmos::channel(double vgs, double vds) const {
    const double vgst = vgs - vto_t;
    double ve = vgst, dv = 1.0;
    if (ks_t > 0.0) {
        // ve passes smoothly from an exponential tail to vgst; at vgst = 0 it is ks_t * ln 2 with
        // slope 0.5. Above a ratio of 40 it equals vgst to double precision, and skipping the
        // exponential avoids overflow.
        if (vgst / ks_t < 40.0) {
            const double e = std::exp(vgst / ks_t);
            ve = ks_t * std::log1p(e);
            dv = e / (1.0 + e);
        }
    } else if (vgst <= 0.0) {
        return {};
    }
    const double l = 1.0 + lambda * vds;
    double ids0, gm0, gds;
    // Saturation begins at mtriode * vds = ve, where both formulas agree. With mtriode = 1 and ve
    // = vds = 2 both give 2 * beta.
    if (mtriode * vds >= ve) {
        ids0 = 0.5 * beta * ve * ve;
        gm0 = beta * ve;
        gds = lambda * ids0;
    } else {
        ids0 = beta * mtriode * vds * (ve - 0.5 * mtriode * vds);
        gm0 = beta * mtriode * vds;
        gds = lambda * ids0 + (ve - mtriode * vds) * mtriode * beta * l;
    }
    double ids = ids0 * l, gm = gm0 * l * dv;
    if (theta != 0.0) {
        const double den = 1.0 + theta * ve;
        ids /= den;
        // ids is already divided by den here, and the quotient rule in this form relies on that.
        // Moving the line above the division would give a wrong gm.
        gm = (gm - dv * theta * ids) / den;
        gds /= den;
    }
    return {ids, gm, gds};
}

// Has to follow the smoothing in channel, since the noise code uses it as that function's ve.
double Vdmos::vgst_eff(double vgs) const {
    const double vgst = vgs - vto_t;
    if (ks_t > 0.0) return vgst / ks_t < 40.0 ? ks_t * std::log1p(std::exp(vgst / ks_t)) : vgst;
    return std::max(vgst, 0.0);
}

ExpEval Vdmos::diode(double vbd, double gmin) const {
    const ExpEval f = lim_exp(vbd, is_m, n * vt);
    // Subtracting is_m makes the current zero at zero bias, and gmin keeps a slope in deep
    // reverse.
    ExpEval r{f.i - is_m + gmin * vbd, f.g + gmin};
    if (std::isfinite(bv)) {
        // The argument turns positive once vbd drops below -bv: with bv = 100 and vbd = -101 it is
        // 1. The current is subtracted, but because the argument falls as vbd rises, its slope is
        // added.
        const ExpEval b = lim_exp(-(bv + vbd), ibv, nbv * vt);
        r.i -= b.i;
        r.g += b.g;
    }
    return r;
}

double Vdmos::cgd(double vgd) const { return cgdmin + (cgdmax - cgdmin) * cgd_shape(vgd, a).s; }

// The integral of cgd, zero at vgd = 0.
double Vdmos::qgd(double vgd) const { return cgdmin * vgd + (cgdmax - cgdmin) * cgd_shape(vgd, a).S; }

}  // namespace ostrel_sim::devices::vdmos
