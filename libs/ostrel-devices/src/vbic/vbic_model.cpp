/*
 * Turns a VBIC model card and element line into a device record and evaluates its branch currents
 * and charges with their slopes. from_element fills the nominal parameters p, update_temp derives
 * from them the working set pt and the constants k, and eval_into reads pt and k, so a temperature
 * update has to come before an evaluation. Inside eval_into each quantity is a dual number over a
 * few control voltages, its lanes, whose order has to agree with the branch and charge shapes.
 * expand spreads those lanes over the full control vector and sums the branch currents into
 * terminals.
 */
#include "vbic/vbic_model.hpp"

#include <cctype>
#include <cmath>
#include <type_traits>
#include <utility>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "vbic/vbic_params.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::vbic {

namespace {

constexpr double K_BOLTZ = 1.380662e-23;
constexpr double Q_ELEC = 1.602189e-19;
// exp(700) is about 1e304, still below the largest double of about 1.8e308, so a clamped
// exponential times a moderate factor remains finite.
constexpr double EXP_CLAMP = 700.0;
const double EXP_MAX = std::exp(EXP_CLAMP);

double vtv_at(double tk) { return K_BOLTZ * tk / Q_ELEC; }

// The reciprocal of a parameter whose value 0 (or less) means infinite.
double inv(double x) { return x > 0.0 ? 1.0 / x : 0.0; }

// Junction exponentials are clamped so that a wild Newton iterate stays
// finite; beyond the clamp the slope is zero.
template <typename T>
T ex(const T& x) { return x.v > EXP_CLAMP ? T::cst(EXP_MAX) : ad::exp(x); }

// ex(x), also keeping its exponential in e when it takes one.
template <typename T>
T ex_keep(const T& x, double& e) {
    // Returning here leaves e at the caller's initial value. That value is not used later, because
    // ex_shared applies the same clamp to an equal argument before it reads e.
    if (x.v > EXP_CLAMP) return T::cst(EXP_MAX);
    e = std::exp(x.v);
    return ad::chain(x, e, e);
}
// ex(x), with e the exponential of x.v when shared (an equal argument's).
template <typename T>
T ex_shared(const T& x, bool shared, double e) {
    // shared may be true only if ex_keep has already run on an argument with the same value;
    // otherwise e holds zero or the exponential of another voltage.
    if (!shared) return ex(x);
    return x.v > EXP_CLAMP ? T::cst(EXP_MAX) : ad::chain(x, e, e);
}

// x / d.c, as a dual divided by a constant.
template <typename T>
T over(const T& x, const Divisor& d) { return ad::chain(x, x.v / d.c, d.inv); }

// P (1 - (1 - v/P)^(1-M)) / (1 - M), the plain depletion charge.
template <typename T>
T q_plain(const T& v, double p, double m) {
    using std::pow;
    // qdep_of calls this both with plain numbers, for its offsets at zero bias, and with duals.
    // Either way v has to stay below P. With P = 0.75, M = 0.5 and v = -2.25 the base is 4 and the
    // charge -1.5; at v = 0 the charge is 0.
    if constexpr (std::is_same_v<T, double>) {
        return p * (1.0 - pow(1.0 - v / p, 1.0 - m)) / (1.0 - m);
    } else {
        return p * (1.0 - ad::powf(1.0 - v / p, 1.0 - m)) / (1.0 - m);
    }
}

}  // namespace

VbicCore VbicCore::from_element(const Element& e, const Model* card, double tnom_c,
                                bool first_small_signal) {
    VbicCore v;
    v.name = e.name;
    if (card) {
        // The kind is lowered before the comparison, so PNP and pnp match alike. The cast to
        // unsigned char is needed because tolower is undefined for negative char values.
        const std::string t = [&] {
            std::string s = card->kind;
            for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return s;
        }();
        if (t == "pnp" || t == "lpnp") v.polarity = -1.0;
    }
    VbicParams& p = v.p;
    bind_all(p, VBIC_ROWS, card);
    // A tnom on the card wins over the tnom_c passed in. It is set after bind_all, which would
    // otherwise leave the table's value in place.
    p.tnom = card_given(card, VBIC_ROWS, &VbicParams::tnom).value_or(tnom_c);
    // With an AC or noise run first, the unset extrinsic resistances vanish
    // (and become the floor below).
    if (first_small_signal) {
        for (double VbicParams::*field : {&VbicParams::rcx, &VbicParams::rbx, &VbicParams::re})
            if (!card_given(card, VBIC_ROWS, field)) p.*field = 0.0;
    }
    // Written as a negated comparison so that a NaN is replaced too, along with zero and negative
    // values. It has to follow the zeroing above, which relies on it to end at 0.001.
    for (double* r : {&p.rcx, &p.rci, &p.rbx, &p.rbi, &p.re, &p.rs, &p.rbp})
        if (!(*r >= 0.001)) *r = 0.001;

    const VbicLine line = bound(VBIC_LINE, e);
    const double area = line.area;
    v.m = line.m;
    // Area and multiplier act through this one factor, applied to finished currents and charges;
    // the parameters themselves stay per unit area. Area 3 with m 2 gives 6.
    v.scale = area * v.m;
    v.off = has_flag(e, "off");
    // Stays empty unless the element gives temp. When present, it makes update_temp ignore both
    // the ambient temperature and dtemp.
    v.temp = element_given(e, VBIC_LINE, &VbicLine::temp);
    v.dtemp = element_given(e, VBIC_LINE, &VbicLine::dtemp).value_or(p.dtemp);
    v.pt = p;
    v.fwd_e = ForwardPowers::of(p.fc, p.me);
    v.fwd_c = ForwardPowers::of(p.fc, p.mc);
    v.fwd_s = ForwardPowers::of(p.fc, p.ms);
    return v;
}

// Recomputes pt, k and the thermal voltages for ambient t0 in Celsius. It starts from the nominal
// p on each call, so repeated calls do not compound. With t0 = 27, dtemp = 10 and no element temp,
// tk is 310.15 K.
void VbicCore::update_temp(double t0) {
    const double tk = temp.value_or(t0 + dtemp) + 273.15;
    const double tnomk = p.tnom + 273.15;
    const double rt = tk / tnomk;
    const double dt = tk - tnomk;
    const double vt_ = vtv_at(tk);
    // Growth factor of a saturation current: a power of the temperature ratio times an activation
    // term, with the n-th root taken of both. It is 1 at the nominal temperature. Going from 300 K
    // to 330 K with x = 3, ea = 1.12 and n = 1 gives about 68.
    auto f = [&](double x, double ea, double n) {
        return std::pow(std::pow(rt, x) * std::exp(-ea * (1.0 - rt) / vt_), 1.0 / n);
    };
    // Moves a built-in potential to the new temperature. The first step takes the logarithm of a
    // difference of exponentials, so pot has to be positive. At rt = 1 the closing term undoes
    // that step exactly and pot comes back.
    auto psi = [&](double pot, double ea) {
        const double psiio = 2.0 * (vt_ / rt) *
                             std::log(std::exp(0.5 * pot * rt / vt_) - std::exp(-0.5 * pot * rt / vt_));
        const double psiin = psiio * rt - 3.0 * vt_ * std::log(rt) - ea * (rt - 1.0);
        // The added term keeps the potential above zero even where psiin has gone negative at high
        // temperature; the capacitance ratios and the depletion charges divide by the result.
        return psiin + 2.0 * vt_ * std::log(0.5 * (1.0 + std::sqrt(1.0 + 4.0 * std::exp(-psiin / vt_))));
    };
    const VbicParams& n = p;
    VbicParams& o = pt;
    // Copying everything first carries over the parameters that have no temperature law; the
    // assignments below then overwrite the rest, each reading its nominal value from n.
    o = n;
    o.tnom = tk - 273.15;
    o.rcx = n.rcx * std::pow(rt, n.xrcx);
    o.rci = n.rci * std::pow(rt, n.xrci);
    o.rbx = n.rbx * std::pow(rt, n.xrbx);
    o.rbi = n.rbi * std::pow(rt, n.xrbi);
    o.re = n.re * std::pow(rt, n.xre);
    o.rs = n.rs * std::pow(rt, n.xrs);
    o.rbp = n.rbp * std::pow(rt, n.xrbp);
    o.vo = n.vo * std::pow(rt, n.xvo);
    o.gamm = n.gamm * std::pow(rt, n.xis) * std::exp(-n.ea * (1.0 - rt) / vt_);
    o.is = n.is * f(n.xis, n.ea, n.nf);
    o.isrr = n.isrr * std::pow(std::pow(rt, n.xisr) * std::exp(-n.dear * (1.0 - rt) / vt_), 1.0 / n.nr);
    // The shifted emission coefficients go only into the divisors k.nf and k.nr. The saturation
    // currents above were scaled with the nominal ones.
    o.nf = n.nf * (1.0 + n.tnf * dt);
    o.nr = n.nr * (1.0 + n.tnf * dt);
    o.pe = psi(n.pe, n.eaie);
    o.pc = psi(n.pc, n.eaic);
    o.ps = psi(n.ps, n.eais);
    // The capacitances need the new potentials, so they follow the psi calls. A potential falling
    // from 0.75 to 0.6 with grading 0.5 raises the capacitance by the square root of 1.25, about
    // 1.118.
    o.cje = n.cje * std::pow(n.pe / o.pe, n.me);
    o.cjc = n.cjc * std::pow(n.pc / o.pc, n.mc);
    o.cjep = n.cjep * std::pow(n.pc / o.pc, n.mc);
    o.cjcp = n.cjcp * std::pow(n.ps / o.ps, n.ms);
    o.ibei = n.ibei * f(n.xii, n.eaie, n.nei);
    o.iben = n.iben * f(n.xin, n.eane, n.nen);
    o.ibci = n.ibci * f(n.xii, n.eaic, n.nci);
    o.ibcn = n.ibcn * f(n.xin, n.eanc, n.ncn);
    o.ibeip = n.ibeip * f(n.xii, n.eaic, n.nci);
    o.ibenp = n.ibenp * f(n.xin, n.eanc, n.ncn);
    o.ibcip = n.ibcip * f(n.xii, n.eais, n.ncip);
    o.ibcnp = n.ibcnp * f(n.xin, n.eans, n.ncnp);
    o.isp = n.isp * f(n.xis, n.eap, n.nfp);
    o.avc2 = n.avc2 * (1.0 + n.tavc * dt);
    o.ikf = n.ikf * std::pow(rt, n.xikf);
    o.vbbe = n.vbbe * (1.0 + n.tvbbe1 * dt + n.tvbbe2 * dt * dt);
    o.nbbe = n.nbbe * (1.0 + n.tnbbe * dt);
    // The breakdown exponential at zero bias. ibe_of subtracts it so that the breakdown current
    // vanishes at v = 0, which requires the already updated vbbe and nbbe here.
    o.ebbe = std::exp(-o.vbbe / (o.nbbe * vt_));
    fwd_e = ForwardPowers::of(o.fc, o.me);
    fwd_c = ForwardPowers::of(o.fc, o.mc);
    fwd_s = ForwardPowers::of(o.fc, o.ms);
    vtv = vt_;
    // inv maps a zero to a zero reciprocal, which switches the effect off in eval_into: vef = 0
    // drops the qdbc term from the base charge instead of dividing by zero.
    k.ivef = inv(o.vef);
    k.iver = inv(o.ver);
    k.iikf = inv(o.ikf);
    k.iikr = inv(o.ikr);
    k.iikp = inv(o.ikp);
    k.ivo = inv(o.vo);
    k.ihrcf = inv(o.hrcf);
    k.is_isrr = o.is * o.isrr;
    k.inkf = 1.0 / o.nkf;
    k.ivo_rci = k.ivo * o.rci;
    k.ivo_hrcf = 0.5 * k.ivo * k.ihrcf;
    // The parameter n here is an emission coefficient and hides the nominal parameter set of the
    // same name.
    auto emission = [&](double n) { return Divisor::of(n * vt_); };
    k.nf = emission(o.nf);
    k.nr = emission(o.nr);
    k.nei = emission(o.nei);
    k.nen = emission(o.nen);
    k.nbbe = emission(o.nbbe);
    k.nci = emission(o.nci);
    k.ncn = emission(o.ncn);
    k.nfp = emission(o.nfp);
    k.ncip = emission(o.ncip);
    k.ncnp = emission(o.ncnp);
    k.vt = Divisor::of(vt_);
    k.rcx = Divisor::of(o.rcx);
    k.rci = Divisor::of(o.rci);
    k.rbx = Divisor::of(o.rbx);
    k.rbi = Divisor::of(o.rbi);
    k.re = Divisor::of(o.re);
    k.rs = Divisor::of(o.rs);
    k.rbp = Divisor::of(o.rbp);
    // Exact equality is intended: a kept exponential may replace another only if both arguments
    // agree to the bit. With nf = nei = 1 the flag holds while tnf is 0, but tnf = 1e-4 at dt = 50
    // makes nf 1.005 and the two are computed separately.
    k.nei_nf = k.nei.c == k.nf.c;
    k.nci_vt = k.nci.c == k.vt.c;
    k.nci_nfp = k.nci.c == k.nfp.c;
    k.ncip_nfp = k.ncip.c == k.nfp.c;
    // vt and vcrit come from the junction helper's own constant. eval_into does not read them; it
    // takes vtv for the thermal voltage in the model equations.
    vt = junction::KB_OVER_Q * tk;
    vcrit = junction::vcrit(vt, p.is * scale);
}

namespace {

// qdep on a dual of any width.
// k: the junction's forward powers, when at hand.
template <typename T>
T qdep_of(const T& v, double p, double m, double aj, double fc, double vrt, double art,
          const ForwardPowers* k = nullptr) {
    // The forward limit is at v = P fc, held negated. Without smoothing (aj zero or less) the
    // charge is pieced together there; otherwise the voltage entering the power law is bent
    // smoothly towards the limit.
    const double dv0 = -p * fc;
    if (aj <= 0.0) {
        const T dvh = v + dv0;
        if (dvh.v > 0.0) {
            const ForwardPowers f = k ? *k : ForwardPowers::of(fc, m);
            // A quadratic takes over past the limit, since the power law breaks down at v = P.
            // Value and slope join: with P = 1, M = 0.5 and fc = 0.75, lo is 0.5 and hi 0.125, so
            // the charge starts at 1 with slope 0.25 / 0.125 = 2, which is 0.25 to the power -0.5.
            return p * (1.0 - f.lo) / (1.0 - m) + dvh * (1.0 - fc + 0.5 * m * dvh / p) / f.hi;
        }
        if (vrt > 0.0 && v.v < -vrt) {
            // Below reach-through the charge goes on linearly with the
            // capacitance it has at -vrt.
            return p * (1.0 - std::pow(1.0 + vrt / p, 1.0 - m) * (1.0 - (1.0 - m) * (v + vrt) / (p + vrt))) /
                   (1.0 - m);
        }
        return q_plain(v, p, m);
    }
    if (vrt > 0.0 && art > 0.0) {
        // Passes x through between -1 and 1 and flattens it smoothly outside, aj rounding the
        // upper corner and art the lower. Both sqrt names are brought in because it runs on a
        // double and on a dual.
        auto s = [&](const auto& x) {
            using std::sqrt;
            using ad::sqrt;
            return 2.0 * x / (sqrt((x - 1.0) * (x - 1.0) + 4.0 * aj * aj) +
                              sqrt((x + 1.0) * (x + 1.0) + 4.0 * art * art));
        };
        const double vn0 = (vrt + dv0) / (vrt - dv0);
        const double vl0 = 0.5 * (s(vn0) * (vrt - dv0) - vrt - dv0);
        const double qlo0 = q_plain(vl0, p, m);
        // Normalised voltage: v = -vrt maps to -1 and v = P fc maps to 1, so s limits vl to about
        // that range.
        const T vn = (2.0 * v + vrt + dv0) / (vrt - dv0);
        const T vnl = s(vn);
        const T vl = 0.5 * (vnl * (vrt - dv0) - vrt - dv0);
        const T qlo = q_plain(vl, p, m);
        const T sel = 0.5 * (vnl + 1.0);
        const double crt = std::pow(1.0 + vrt / p, -m);
        const double cmx = std::pow(1.0 + dv0 / p, -m);
        // Past either end the charge runs on linearly. sel moves from 0 to 1 across the range and
        // blends the capacitance at reach-through, crt, into the one at the forward limit, cmx.
        const T cl = (1.0 - sel) * crt + sel * cmx;
        return (v - vl + vl0) * cl + qlo - qlo0;
    }
    // vl0 and q0 are what vl and qlo become at v = 0. Subtracting them makes the charge zero at
    // zero bias.
    const double mv0 = std::sqrt(dv0 * dv0 + 4.0 * aj * aj);
    const double vl0 = -0.5 * (dv0 + mv0);
    const double q0 = -p * std::pow(1.0 - vl0 / p, 1.0 - m) / (1.0 - m);
    const T dv = v + dv0;
    const T mv = ad::sqrt(dv * dv + 4.0 * aj * aj);
    const T vl = 0.5 * (dv - mv) - dv0;
    const T qlo = -p * ad::powf(1.0 - vl / p, 1.0 - m) / (1.0 - m);
    return qlo + std::pow(1.0 - fc, -m) * (v - vl + vl0) - q0;
}

// A dual over the controls `from` carried over to the controls `to`; a
// control of `to` that `from` lacks gets a zero slope.
template <std::size_t K2, std::size_t K1>
ad::Dual<K2> relane(const ad::Dual<K1>& x, const std::array<Ctl, K1>& from, const std::array<Ctl, K2>& to) {
    // Slopes are matched by control, not by position. Those over a control missing from `to` are
    // dropped, so the value must not depend on it. kbci3 going from EPI to BC moves its slope from
    // lane 0 to lane 1.
    ad::Dual<K2> r;
    r.v = x.v;
    for (std::size_t i = 0; i < K2; ++i)
        for (std::size_t j = 0; j < K1; ++j)
            if (to[i] == from[j]) r.d[i] = x.d[j];
    return r;
}

}  // namespace

ForwardPowers ForwardPowers::of(double fc, double m) {
    return {std::pow(1.0 - fc, 1.0 - m), std::pow(1.0 - fc, 1.0 + m)};
}

D qdep(const D& v, double p, double m, double aj, double fc, double vrt, double art) {
    return qdep_of(v, p, m, aj, fc, vrt, art);
}

VbicEval VbicLanes::expand() const {
    VbicEval r;
    auto full = [](const DL& x, const Shape& s) {
        D f;
        f.v = x.v;
        for (std::size_t j = 0; j < s.n; ++j) f.d[s.on[j]] = x.d[j];
        return f;
    };
    // Each branch current enters at terminal a and leaves at b, so the terminal currents sum to
    // zero up to rounding. Charges stay per branch.
    for (std::size_t k = 0; k < NBR; ++k) {
        const Shape& s = BRANCH_SHAPES[k];
        const D i = full(branches[k], s);
        r.currents[s.a] += i;
        r.currents[s.b] -= i;
    }
    for (std::size_t j = 0; j < NCHG; ++j) r.charges[j] = full(charges[j], CHARGE_SHAPES[j]);
    r.op = op;
    return r;
}

VbicEval VbicCore::eval(const std::array<double, NCTL>& ctl, double gmin, bool charges) const {
    return eval_lanes(ctl, gmin, charges).expand();
}

VbicLanes VbicCore::eval_lanes(const std::array<double, NCTL>& ctl, double gmin, bool charges) const {
    VbicLanes r;
    eval_into(ctl, gmin, charges, r);
    return r;
}

// Expects the controls already in NPN orientation, as polarity is not applied here. The steps are
// ordered: transport first, since the base currents, avalanche and epitaxial collector reuse its
// results or the exponentials kept on the way.
[[gnu::flatten]] void VbicCore::eval_into(const std::array<double, NCTL>& ctl, double gmin, bool charges, VbicLanes& r) const {
    const VbicParams& t = pt;
    const double vtx = vtv;
    using D1 = ad::Dual<1>;
    using D2 = ad::Dual<2>;
    using D3 = ad::Dual<3>;
    using D4 = ad::Dual<4>;
    // Each quantity is carried on the controls it depends on only.
    auto var = [&ctl](Ctl k) { return D1::var(ctl[k], 0); };
    auto lane = [&](Ctl k, auto&& f) { return f(var(k)); };

    const VbicConsts& K = k;
    const double ivef = K.ivef, iver = K.iver, iikf = K.iikf, iikr = K.iikr, iikp = K.iikp;
    // Exponentials that a later term of the same control and emission
    // voltage takes again.
    double e_bei = 0.0, e_bci = 0.0, e_bep = 0.0, e_bcp = 0.0;

    // The intrinsic transistor's depletion and base charges and transport,
    // on the lanes of vbei and vbci.
    constexpr std::array<Ctl, 1> ON_VBCI{VBCI}, ON_VBCX{VBCX}, ON_VBEP{VBEP};
    // The position in these arrays is the lane number given to var, and relane relies on the two
    // agreeing: VBEI is lane 0, VBCI lane 1.
    constexpr std::array<Ctl, 2> BC{VBEI, VBCI};
    const D2 vbei2 = D2::var(ctl[VBEI], 0), vbci2 = D2::var(ctl[VBCI], 1);
    const D2 qdbe = qdep_of(vbei2, t.pe, t.me, t.aje, t.fc, 0.0, 0.0, &fwd_e);
    const D2 qdbc = qdep_of(vbci2, t.pc, t.mc, t.ajc, t.fc, t.vrt, t.art, &fwd_c);

    // Normalised base charge, kept slightly above zero.
    const D2 q1z = 1.0 + qdbe * iver + qdbc * ivef;
    // A smooth floor: q1z = 1 comes out practically unchanged, while q1z = -1 gives about 1e-4.
    // The powers and divisions below need a positive q1.
    const D2 q1 = 0.5 * (ad::sqrt((q1z - 1e-4) * (q1z - 1e-4) + 1e-8) + q1z - 1e-4) + 1e-4;

    // Transport currents.
    const D2 itfi = t.is * (ex_keep(over(vbei2, K.nf), e_bei) - 1.0);
    const D2 itri = K.is_isrr * (ex(over(vbci2, K.nr)) - 1.0);
    const D2 q2 = itfi * iikf + itri * iikr;
    // Both forms reduce to q1 at low current, and differ in whether q1 multiplies the high-current
    // part. With nkf = 0.5, q1 = 2 and q2 = 2 the first gives about 2.73 and the second 4.
    const D2 qb = t.qbm < 0.5 ? 0.5 * (q1 + ad::powf(ad::powf(q1, K.inkf) + 4.0 * q2, t.nkf))
                             : 0.5 * q1 * (1.0 + ad::powf(1.0 + 4.0 * q2, t.nkf));
    const D2 itzf = itfi / qb;
    const D2 itzr = itri / qb;

    // Parasitic transistor, on the lanes of vbep, vbci and vbcp.
    constexpr std::array<Ctl, 3> PAR{VBEP, VBCI, VBCP};
    // Starting qbp3 at 1 lets a device without the parasitic transistor fall through: iccp is then
    // zero and the resistance rbp is unmodulated.
    D3 itfp3, itrp3, qbp3 = D3::cst(1.0);
    if (t.isp > 0.0) {
        auto e = [&](const D3& v) { return ex(over(v, K.nfp)); };
        const D3 fwd = ex_keep(over(D3::var(ctl[VBEP], 0), K.nfp), e_bep);
        // All from the extrinsic junction, the other share adds zeros.
        if (t.wsp == 1.0)
            itfp3 = t.isp * (t.wsp * fwd - 1.0);
        else
            itfp3 = t.isp * (t.wsp * fwd + (1.0 - t.wsp) * e(D3::var(ctl[VBCI], 1)) - 1.0);
        itrp3 = t.isp * (ex_keep(over(D3::var(ctl[VBCP], 2), K.nfp), e_bcp) - 1.0);
        qbp3 = 0.5 * (1.0 + ad::sqrt(1.0 + 4.0 * itfp3 * iikp));
    }
    const D3 iccp = (itfp3 - itrp3) / qbp3;

    // Base-emitter currents, split between the intrinsic and extrinsic
    // junctions, each on its own lane.
    // shared: the ideal term's exponential is itfi's.
    auto ibe_of = [&](bool shared) {
        return [&t, &K, &e_bei, shared](const auto& v) {
            auto i = t.ibei * (ex_shared(over(v, K.nei), shared, e_bei) - 1.0) + t.iben * (ex(over(v, K.nen)) - 1.0);
            // Reverse breakdown, growing once v drops below about -vbbe and zero at v = 0.
            if (t.vbbe > 0.0) i -= t.ibbe * (ex(over(-(t.vbbe + v), K.nbbe)) - t.ebbe);
            return i;
        };
    };
    D1 ibe, ibex;
    if (t.wbe == 1.0) {
        ibe = lane(VBEI, ibe_of(K.nei_nf));
    } else if (t.wbe == 0.0) {
        // Nothing can be shared on this junction: e_bei belongs to VBEI, and VBEX is a separate
        // voltage.
        ibex = lane(VBEX, ibe_of(false));
    } else {
        ibe = t.wbe * lane(VBEI, ibe_of(K.nei_nf));
        ibex = (1.0 - t.wbe) * lane(VBEX, ibe_of(false));
    }

    const D1 ibc = lane(VBCI, [&](const auto& v) {
        return t.ibci * (ex_keep(over(v, K.nci), e_bci) - 1.0) + t.ibcn * (ex(over(v, K.ncn)) - 1.0);
    });
    D1 ibep;
    if (t.ibeip > 0.0 || t.ibenp > 0.0)
        ibep = lane(VBEP, [&](const auto& v) {
            // The isp test matters because e_bep is filled only inside the parasitic block; with
            // isp at zero it still holds 0.
            return t.ibeip * (ex_shared(over(v, K.nci), K.nci_nfp && t.isp > 0.0, e_bep) - 1.0) +
                   t.ibenp * (ex(over(v, K.ncn)) - 1.0);
        });

    // Weak avalanche from the undelayed forward current.
    const D2 ibc2 = relane(ibc, ON_VBCI, BC);
    D2 igc;
    if (t.avc1 > 0.0) {
        const D2 d = t.pc - vbci2;
        // A smooth maximum of d and zero that stays positive, 0.05 at d = 0, so the power of vl
        // below remains finite when its exponent is negative.
        const D2 vl = 0.5 * (ad::sqrt(d * d + 0.01) + d);
        const D2 avalf = t.avc1 * vl * ad::exp(-t.avc2 * ad::powf(vl, t.mc - 1.0));
        igc = (itzf - itzr - ibc2) * avalf;
    }

    D1 ibcp;
    if (t.ibcip > 0.0 || t.ibcnp > 0.0)
        ibcp = lane(VBCP, [&](const auto& v) {
            return t.ibcip * (ex_shared(over(v, K.ncip), K.ncip_nfp && t.isp > 0.0, e_bcp) - 1.0) +
                   t.ibcnp * (ex(over(v, K.ncnp)) - 1.0);
        });

    // Quasi-saturation of the epitaxial collector, on the lanes of vbci,
    // vbcx and vrci.
    constexpr std::array<Ctl, 3> EPI{VBCI, VBCX, VRCI};
    auto kbc = [&](const D3& v, bool shared) { return ad::sqrt(1.0 + t.gamm * ex_shared(over(v, K.vt), shared, e_bci)); };
    const D3 kbci3 = kbc(D3::var(ctl[VBCI], 0), K.nci_vt), kbcx3 = kbc(D3::var(ctl[VBCX], 1), false);
    const D3 vrci = D3::var(ctl[VRCI], 2);
    D3 irci;
    if (t.rci > 0.0) {
        const D3 rkp1 = (kbci3 + 1.0) / (kbcx3 + 1.0);
        // With gamm at zero both k factors are 1, the logarithm vanishes and this is plain vrci /
        // rci.
        const D3 iohm = over(vrci + vtx * (kbci3 - kbcx3 - ad::ln(rkp1)), K.rci);
        const D3 derf = K.ivo_rci * iohm / (1.0 + K.ivo_hrcf * ad::sqrt(vrci * vrci + 0.01));
        // Velocity saturation bends the current below the ohmic one: derf = 0.75 leaves 0.8 of it.
        // With vo at zero, ivo is zero and so is derf.
        irci = iohm / ad::sqrt(1.0 + derf * derf);
    }

    const double sc = scale;
    // The base resistances take the lanes of their charge factors too; the
    // ohmic ones one lane each.
    const D3 irbi3 = t.rbi > 0.0 ? over(D3::var(ctl[VRBI], 2) * ad::widen<3>(qb), K.rbi) : D3{};
    // The charge factor multiplies the conductance, so qbp3 = 2 halves the effective rbp.
    const D4 irbp4 = t.rbp > 0.0 ? over(D4::var(ctl[VRBP], 3) * ad::widen<4>(qbp3), K.rbp) : D4{};
    // Applies the device scale itself, unlike irbi3 and irbp4, which are scaled when stored.
    auto ohmic = [&](Ctl c, double r, const Divisor& d) {
        return r > 0.0 ? lane(c, [&](const auto& v) { return sc * over(v, d); }) : D1{};
    };

    // Scaled branch currents, on their shapes' lanes; gmin across six
    // branches, unscaled.
    auto& B = r.branches;
    // Widening keeps the lane positions, and expand reads lane j as control on[j] of the shape, so
    // each quantity's lane order has to match its shape.
    B[BR_RCX] = ad::widen<MAXLANES>(ohmic(VRCX, t.rcx, K.rcx));
    B[BR_RCI] = ad::widen<MAXLANES>(sc * irci + gmin * vrci);
    B[BR_CC] = ad::widen<MAXLANES>(sc * (itzf - itzr));
    B[BR_BC] = ad::widen<MAXLANES>(sc * (ibc2 - igc) + gmin * vbci2);
    B[BR_BE] = ad::widen<MAXLANES>(sc * ibe + gmin * var(VBEI));
    B[BR_BEX] = ad::widen<MAXLANES>(sc * ibex + gmin * var(VBEX));
    B[BR_RBI] = ad::widen<MAXLANES>(sc * irbi3);
    B[BR_RBX] = ad::widen<MAXLANES>(ohmic(VRBX, t.rbx, K.rbx));
    B[BR_RE] = ad::widen<MAXLANES>(ohmic(VRE, t.re, K.re));
    B[BR_BEP] = ad::widen<MAXLANES>(sc * ibep + gmin * var(VBEP));
    B[BR_RBP] = sc * irbp4;
    B[BR_BCP] = ad::widen<MAXLANES>(sc * ibcp + gmin * var(VBCP));
    B[BR_CCP] = ad::widen<MAXLANES>(sc * iccp);
    B[BR_RS] = ad::widen<MAXLANES>(ohmic(VRS, t.rs, K.rs));

    Op& o = r.op;
    o.ic = B[BR_RCI].v - B[BR_BEP].v;
    o.ib = B[BR_RBX].v;
    o.ie = B[BR_RE].v;
    o.is = B[BR_RS].v;
    o.ibe = B[BR_BE].v;
    o.ibep = B[BR_BEP].v;
    o.icc = B[BR_CC].v;
    o.iccp = B[BR_CCP].v;
    // Lane 2 of the EPI order is VRCI, so this is the conductance of the epitaxial branch, scale
    // and gmin included.
    o.g_rci = B[BR_RCI].d[2];
    o.qb = qb.v;
    o.qbp = qbp3.v;
    if (!charges) {
        // Cleared because the caller may pass a record used before, whose old charges would
        // otherwise remain.
        r.charges.fill(DL{});
        return;
    }

    // Charges.
    const D1 qdbex = lane(VBEX, [&](const auto& v) { return qdep_of(v, t.pe, t.me, t.aje, t.fc, 0.0, 0.0, &fwd_e); });
    // The parasitic emitter junction takes the grading, potential and reach-through values of the
    // base-collector junction, hence fwd_c.
    const D1 qdbep = lane(VBEP, [&](const auto& v) { return qdep_of(v, t.pc, t.mc, t.ajc, t.fc, t.vrt, t.art, &fwd_c); });
    const D1 qdbcp =
        t.cjcp > 0.0 ? lane(VBCP, [&](const auto& v) { return qdep_of(v, t.ps, t.ms, t.ajs, t.fc, 0.0, 0.0, &fwd_s); }) : D1{};
    const double ivtf = inv(t.vtf), iitf = inv(t.itf);
    const D2 tf0 = t.tf * (1.0 + t.qtf * q1);
    D2 tff;
    if (t.xtf == 0.0 && ivtf == 0.0) {
        // The bias factor is then 1 with +0 slopes (its exponential is of
        // 0); tf0 times it, as the product takes it.
        tff.v = tf0.v * 1.0;
        for (std::size_t i = 0; i < 2; ++i) tff.d[i] = tf0.d[i] * 1.0 + tf0.v * 0.0;
    } else {
        const double sgif = itfi.v > 0.0 ? 1.0 : 0.0;
        // sgif removes the current dependence in reverse operation, which also keeps rif + 1 at 1
        // or more for the division below. A rif of 3 gives mif = 0.75.
        const D2 rif = itfi * (iitf * sgif);
        const D2 mif = rif / (rif + 1.0);
        // With itf unset, rif is zero, so sltf supplies a 1 that keeps the xtf term independent of
        // current.
        const double sltf = t.itf > 0.0 ? 0.0 : 1.0;
        // The exponential of tff is a plain, unclamped one.
        tff = tf0 * (1.0 + t.xtf * ad::exp(vbci2 * (ivtf / 1.44)) * (sltf + mif * mif) * sgif);
    }
    auto& Q = r.charges;
    // Only the depletion charge is split by wbe with QBEX; the forward transit charge stays here
    // in full.
    Q[QBE] = ad::widen<MAXLANES>(sc * (t.cje * qdbe * t.wbe + tff * itfi / qb));
    Q[QBEX] = ad::widen<MAXLANES>(sc * (t.cje * qdbex * (1.0 - t.wbe)));
    Q[QBC] = ad::widen<MAXLANES>(sc * ((t.cjc * qdbc + t.tr * itri) + t.qco * relane(kbci3, EPI, BC)));
    Q[QBCX] = ad::widen<MAXLANES>(sc * (t.qco * relane(kbcx3, EPI, ON_VBCX)));
    Q[QBEP] = ad::widen<MAXLANES>(sc * (t.cjep * relane(qdbep, ON_VBEP, PAR) + t.tr * itfp3));
    Q[QBCP] = ad::widen<MAXLANES>(sc * (t.cjcp * qdbcp + t.ccso * var(VBCP)));
    Q[QBEO] = ad::widen<MAXLANES>(sc * (t.cbeo * var(VBE)));
    Q[QBCO] = ad::widen<MAXLANES>(sc * (t.cbco * var(VBC)));
}

// Bit k stands for control k, and all fifteen bits set is 0x7fff. A control may be dropped only if
// no current or charge has a slope against it, so a new term using VBCX, VBE or VBC has to be
// reflected here.
std::uint64_t VbicCore::live_controls() const {
    std::uint64_t live = (std::uint64_t{1} << NCTL) - 1;
    auto drop = [&live](Ctl k, bool dead) {
        if (dead) live &= ~(std::uint64_t{1} << k);
    };
    // kbcx is constant without the epi doping, and both overlap charges
    // vanish without their capacitances.
    drop(VBCX, pt.gamm == 0.0);
    drop(VBE, pt.cbeo == 0.0);
    drop(VBC, pt.cbco == 0.0);
    return live;
}

}  // namespace ostrel_sim::devices::vbic
