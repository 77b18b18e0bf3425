/*
 * Turns a transistor's card, instance line and temperature into scaled parameters, and those plus
 * thirteen control voltages into terminal currents, branch charges and noise quantities. Each part
 * of the evaluation is worked out on a dual number with just the controls it depends on and then
 * widened to all thirteen, so derivatives come along with the values. The evaluation runs in the
 * sign convention of an NPN; the results are turned for a PNP at the end. Binding, clamping and
 * temperature scaling must be done before it, because it divides by scaled values.
 */
#include "mextram/mextram_model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "mextram/mextram_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices::mextram {

namespace {

constexpr double KB_Q = 8.617086918058125e-5;  // Boltzmann constant over q (V/K)
constexpr double E200 = 7.225973768125749e86;  // e^200

// The smoothing functions work on any width of dual number: the model
// computes each part on the controls it depends on and widens the result.
template <std::size_t N>
using Dn = ad::Dual<N>;
using D1 = ad::Dual<1>;
using D3 = ad::Dual<3>;
using D4 = ad::Dual<4>;

// The lanes of the narrow duals among the thirteen controls: the epilayer
// (D3) and the intrinsic transistor (D4).
constexpr std::array<std::size_t, 3> EPI_LANES{VB2C1, VB2C2, VC1C2};
constexpr std::array<std::size_t, 4> CORE_LANES{VB2C1, VB2C2, VB2E1, VC1C2};
// Where the EPI_LANES controls sit in CORE_LANES; slot 2 is left for VB2E1. Reordering one table
// without the others would put derivatives on the wrong control.
constexpr std::array<std::size_t, 3> EPI_IN_CORE{0, 1, 3};
constexpr std::array<std::size_t, 1> VB2E1_IN_CORE{2};

// e^x, continued linearly above 200 so that it stays finite.
template <std::size_t N>
Dn<N> exp_lin(const Dn<N>& x) {
    if (x.v < 200.0) return ad::exp(x);
    // Value and slope both equal E200 at x = 200, so the solver meets no jump; at 201 the value is
    // 2 * E200.
    return ad::chain(x, E200 * (x.v - 200.0 + 1.0), E200);
}

template <std::size_t N>
Dn<N> lin_log(const Dn<N>& x, double c) {
    return x.v < c ? x : c + ad::ln(x - c + 1.0);
}

template <std::size_t N>
Dn<N> softplus_ln(const Dn<N>& z) {
    return ad::ln(1.0 + ad::exp(z));
}

// Smooth maximum of x and a. Both branches are the same function; for a positive width b the
// choice keeps the exponent at or below zero, so the exponential can't overflow. At x = a the
// result is a + b * ln 2.
template <std::size_t N>
Dn<N> dmax_logexp(const Dn<N>& x, double a, double b) {
    if (x.v < a) return a + b * softplus_ln((x - a) / b);
    return x + b * softplus_ln((a - x) / b);
}

// Smooth minimum of x and a; the width b may be a plain number or a dual.
template <std::size_t N, typename W>
Dn<N> dmin_logexp(const Dn<N>& x, double a, const W& b) {
    if (a > x.v) return x - b * softplus_ln((x - a) / b);
    return a - b * softplus_ln((a - x) / b);
}

// Square root whose slope is taken as 0 where the argument is not positive.
template <std::size_t N>
Dn<N> sqrt0(const Dn<N>& x) {
    const double s = std::sqrt(x.v);
    return ad::chain(x, s, x.v > 0.0 ? 0.5 / s : 0.0);
}

// Smooth maximum of x and 0: x = 0 gives eps/2. The two forms are equal, but for negative x the
// sum x + s would cancel, so it is written as a quotient: x = -1 and eps = 0.1 give about 0.0025.
template <std::size_t N>
Dn<N> max_hyp0(const Dn<N>& x, double eps) {
    const Dn<N> s = sqrt0(x * x + eps * eps);
    if (x.v >= 0.0) return 0.5 * (x + s);
    return (eps * eps) / (2.0 * (s - x));
}

template <std::size_t N>
Dn<N> pw(const Dn<N>& x, double p) {
    return ad::powf(x, p);
}

template <std::size_t N>
Dn<N> zero_below(const Dn<N>& x, double lim) {
    return x.v < lim ? Dn<N>{} : x;
}

// f(u) computed on one lane, carried over to u's controls.
D lift(const D& u, const D1& f) { return ad::chain(u, f.v, f.d[0]); }

// A narrow dual carried to a wider one whose lanes lanes[i] are its lanes i.
template <std::size_t N, std::size_t M>
Dn<N> scatter(const Dn<M>& f, const std::array<std::size_t, M>& lanes) {
    Dn<N> r;
    r.v = f.v;
    for (std::size_t i = 0; i < M; ++i) r.d[lanes[i]] = f.d[i];
    return r;
}

D lift_epi(const D3& f) { return scatter<NCTL>(f, EPI_LANES); }
D4 core_of_epi(const D3& f) { return scatter<4>(f, EPI_IN_CORE); }
D4 core_of_vb2e1(const D1& f) { return scatter<4>(f, VB2E1_IN_CORE); }
D lift_core(const D4& f) { return scatter<NCTL>(f, CORE_LANES); }

}  // namespace

double max_logexp(double x, double x0, double a) {
    if (x < x0) return x0 + a * std::log(1.0 + std::exp((x - x0) / a));
    return x + a * std::log(1.0 + std::exp(-(x - x0) / a));
}

Params Params::from_model(const Model* card, double tnom_c) {
    Params p{};
    bind_all(p, MEXTRAM_ROWS, card);
    // The table's range is the clamp, applied to given and default alike.
    for (const auto& r : MEXTRAM_ROWS)
        if (r.field) p.*r.field = std::max(r.spec.lo, std::min(r.spec.hi, p.*r.field));
    // After the clamp, which would turn the unset default into a number.
    p.tnom = card_given(card, MEXTRAM_ROWS, &Params::tnom).value_or(tnom_c);
    return p;
}

// Currents, capacitances and conductances are multiplied by mult and resistances divided by it, so
// eval computes all the parallel copies as one device and doesn't need mult itself.
TempScaled tscale(const Params& p, double polarity, double mult, double circuit_temp) {
    TempScaled t{};
    const double T = circuit_temp + p.dta + 273.15;
    const double Tr = p.tnom + 273.15;
    const double tN = T / Tr;
    const double lnT = std::log(tN);
    t.tk = T;
    t.vt = KB_Q * T;
    const double inv = 1.0 / t.vt - 1.0 / (KB_Q * Tr);
    const double m = mult;

    const double vgzeb_tr = max_logexp(p.vgzeb + p.avgeb * Tr * Tr / (Tr + p.tvgeb), 0.05, 0.1);
    t.vgzeb_t = max_logexp(vgzeb_tr - p.avgeb * T * T / (T + p.tvgeb), 0.05, 0.1);

    auto diffusion = [&](double v, double vg) {
        return max_logexp(tN * v - 3.0 * t.vt * lnT + (1.0 - tN) * vg, 0.05, t.vt);
    };
    t.vde_t = diffusion(p.vde, p.vgb);
    t.vdc_t = diffusion(p.vdc, p.vgc);
    t.vds_t = diffusion(p.vds, p.vgs);
    // Only the share 1 - xp of the capacitance follows the junction voltage. With xp = 0.4 and a
    // power term of 1.1, rcx is 1.06 and xp_t 0.377, so the constant part cjc_t * xp_t stays at m
    // * cjc * xp.
    const double rcx = (1.0 - p.xp) * std::pow(p.vdc / t.vdc_t, p.pc) + p.xp;
    t.cje_t = m * p.cje * std::pow(p.vde / t.vde_t, p.pe);
    t.cjc_t = m * p.cjc * rcx;
    t.cjs_t = m * p.cjs * std::pow(p.vds / t.vds_t, p.ps);
    t.xp_t = p.xp / rcx;
    t.inv_vde_t = 1.0 / t.vde_t;

    t.re_t = p.re * std::pow(tN, p.ae) / m;
    t.rbc_t = p.rbc * std::pow(tN, p.aex) / m;
    t.rbv_t = p.rbv * std::pow(tN, p.ab - p.aqbo) / m;
    t.rcc_t = p.rcc * std::pow(tN, p.ac) / m;
    t.rcv_t = p.rcv * std::pow(tN, p.aepi) / m;
    t.gcc_t = p.rcc > 0.0 ? 1.0 / t.rcc_t : 0.0;
    t.gcblx_t = p.rcblx > 0.0 ? m / (p.rcblx * std::pow(tN, p.acbl)) : 0.0;
    t.gcbli_t = p.rcbli > 0.0 ? m / (p.rcbli * std::pow(tN, p.acbl)) : 0.0;

    t.bf_t = p.bf * std::pow(tN, p.ae - p.ab - p.aqbo) * std::exp(-p.dvgbf * inv);
    t.bri_t = p.bri * std::exp(-p.dvgbr * inv);
    t.is1_t = p.is * std::pow(tN, 4.0 - p.ab - p.aqbo + p.dais) * std::exp(-p.vgb * inv);
    t.is_t = m * t.is1_t;
    t.ik_t = m * p.ik * std::pow(tN, 1.0 - p.ab);
    t.ibf_t = m * p.ibf * std::pow(tN, 6.0 - 2.0 * p.mlf) * std::exp(-p.vgj * inv / p.mlf);
    t.ibr_t = m * p.ibr * tN * tN * std::exp(-p.vgc * inv / 2.0);
    t.nzeb_t = p.nzeb * std::pow(t.vgzeb_t / p.vgzeb, 1.5) * std::pow(p.vde / t.vde_t, 1.0 - p.pe);
    t.izeb_t = m * p.izeb * std::pow(t.vde_t / p.vde, 2.0 - p.pe) * std::sqrt(p.vgzeb / t.vgzeb_t) *
               std::exp(p.nzeb - t.nzeb_t);
    t.ver_t = p.ver * std::pow(tN, p.aqbo) * std::pow(t.vde_t / p.vde, p.pe);
    t.vef_t = p.vef * std::pow(tN, p.aqbo) / rcx;
    const double iss1 = p.iss * std::pow(tN, 4.0 - p.as) * std::exp(-p.vgs * inv);
    t.iss_t = m * iss1;
    t.iks1_t = iss1 > 0.0 ? p.iks * std::pow(tN, 1.0 - p.as) * (t.is1_t / p.is) * (p.iss / iss1)
                          : p.iks * std::pow(tN, 1.0 - p.as);
    t.iks_t = m * t.iks1_t;
    t.taue_t = p.taue * std::pow(tN, p.ab - 2.0) * std::exp(-p.dvgte * inv);
    t.taub_t = p.taub * std::pow(tN, p.aqbo + p.ab - 1.0);
    t.tepi_t = p.tepi * std::pow(tN, p.aepi - 1.0);
    // Scaled with taub_t + tepi_t, so the ratio taurf that eval forms doesn't change with
    // temperature.
    t.taur_t = p.taur * (t.taub_t + t.tepi_t) / (p.taub + p.tepi);
    const double bn = polarity > 0.0 ? 1.23e8 : 2.04e8;
    const double dT = T - 300.0;
    // The parabola peaks at 525 K, where dT = 225 gives 1 + 0.162 - 0.081 = 1.081, so holding that
    // value above it brings no jump in value or slope.
    t.bn_t = T < 525.0 ? bn * (1.0 + 7.2e-4 * dT - 1.6e-6 * dT * dT) : bn * 1.081;
    t.an = polarity > 0.0 ? 7.03e7 : 1.58e8;
    t.deg_t = p.deg * std::pow(tN, p.aqbo);
    t.ihc_m = p.ihc * m;
    t.scrcv_m = p.scrcv / m;
    t.cbeo_m = p.cbeo * m;
    t.cbco_m = p.cbco * m;
    t.two_pe = std::pow(2.0, 2.0 - p.pe);
    t.inv_two_pe = 1.0 / t.two_pe;
    // Junction limiting and the starting guess in load use this voltage. At vt = 0.02585 and is_t
    // = 1e-16 it is about 0.85 V; a larger mult lowers it.
    t.vcrit = t.vt * std::log(t.vt / (std::sqrt(2.0) * t.is_t));
    return t;
}

MextramCore MextramCore::from_element(const Element& e, const Model* card, double tnom_c) {
    MextramCore c;
    c.name = e.name;
    if (card) {
        std::string k = card->kind;
        for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (k == "pnp" || k == "lpnp") c.polarity = -1.0;
    }
    c.p = Params::from_model(card, tnom_c);
    const MextramLine line = bound(MEXTRAM_LINE, e);
    c.mult = line.area * line.m;
    c.off = has_flag(e, "off");
    return c;
}

MextramEval MextramCore::eval(const std::array<double, NCTL>& v, double gmin) const {
    const Params& P = p;
    const TempScaled& T = t;
    const double pol = polarity;
    const double vt = T.vt;
    // Each control is seeded with slope 1 against the flipped voltage. For a PNP the current's
    // sign and the voltage's sign cancel in dI/dV, which is why the slopes need no correction
    // later.
    auto var = [&](Ctl k) { return D::var(pol * v[k], k); };

    // Voltages, in the NPN frame.
    const D Vb2c1 = var(VB2C1), Vb2c2 = var(VB2C2), Vb2e1 = var(VB2E1), Vb1e1 = var(VB1E1),
            Vb1b2 = var(VB1B2), Vsc1 = var(VSC1), Vc1c2 = var(VC1C2), Vee1 = var(VEE1), Vbb1 = var(VBB1),
            Vbe = var(VBE), Vbc = var(VBC);
    const D Vc4c1 = P.rcbli > 0.0 ? var(VC4C1) : D{};
    const D Vc3c4 = P.rcblx > 0.0 ? var(VC3C4) : D{};
    // The remaining voltages are sums of controls around closed loops, so they follow the limited
    // values and their slopes spread over several lanes: here (B2-C2) + (B1-B2) - (C1-C2) -
    // (C4-C1) leaves B1-C4.
    const D Vb1c4 = Vb2c2 + Vb1b2 - Vc1c2 - Vc4c1;
    const D Vbc3 = Vbb1 + Vb1c4 - Vc3c4;
    const D Vcc3 = Vbc3 - Vbc;
    const D Vc2e1 = Vb2e1 - Vb2c2;
    const D Vb1s = Vb1c4 - Vsc1 + Vc4c1;
    const D Vbs = Vbc3 - Vsc1 + Vc4c1 + Vc3c4;

    const double isk = T.is_t / T.ik_t;
    const double isbf = T.is_t / T.bf_t;
    const double pe = P.pe, vde = T.vde_t, ive = T.inv_vde_t;
    // The voltage at which the capacitance factor (1 - V/vde)^-pe reaches 3: pe = 0.4 and vde =
    // 0.95 give about 0.889 V.
    const double VFE = vde * (1.0 - std::pow(3.0, -1.0 / pe));
    const double vdc = T.vdc_t, pc = P.pc, xpt = T.xp_t;
    const double bjc = (2.0 - xpt) / (1.0 - xpt);
    const double VFC = vdc * (1.0 - std::pow(bjc, -1.0 / pc));
    const double qe0 = T.taue_t * T.ik_t * std::pow(isk, 1.0 / P.mtau);
    const double qb0 = 0.5 * T.taub_t * T.ik_t;
    const double epi0 = 2.0 * T.tepi_t * vt / T.rcv_t;
    const double taurf = T.taur_t / (T.taub_t + T.tepi_t);
    const bool ext = P.exmod != 0.0;
    // Without an external part (xext = 0) it carries nothing; its formulas
    // would divide zero by zero.
    const bool ext_part = ext && P.xext > 0.0;
    const bool hf = P.exphi == 1.0;

    // Depletion voltage of an emitter-type junction, and the power term it
    // is built on.
    auto emitter_depletion = [&](const D1& V, D1& Vj, D1& b) {
        Vj = dmin_logexp(V, VFE, 0.1 * vde);
        b = pw(1.0 - Vj * ive, 1.0 - pe);
        // Vj stops near VFE, and beyond it the last term carries the charge on with factor 3, so
        // the slope stays finite past vde.
        return vde / (1.0 - pe) * (1.0 - b) + 3.0 * (V - Vj);
    };
    auto extrinsic_depletion = [&](const D1& V) {
        const D1 Vj = dmin_logexp(V, VFC, 0.1 * vdc);
        return (1.0 - xpt) * (bjc * (V - Vj) + vdc / (1.0 - pc) * (1.0 - pw(1.0 - Vj / vdc, 1.0 - pc))) +
               xpt * V;
    };
    // Equal to sqrt(1 + f) - 1 but without its cancellation: f = 8 gives 2, and f = 1e-20 gives
    // 5e-21 where the direct form would give 0.
    auto half_n = [](const auto& f) { return f / (1.0 + ad::sqrt(1.0 + f)); };

    // Intrinsic emitter junction: everything that depends on Vb2e1 alone.
    D IB2, Izteb;
    D4 Ee, VtE, QE, n_0, CtE_CE, cbe_f;
    {
        const D1 u = D1::var(Vb2e1.v, 0);
        const D1 Ee1 = exp_lin(u / vt);
        D1 VjE, b4;
        const D1 VtE1 = emitter_depletion(u, VjE, b4);
        const D1 EQe = exp_lin(u / (P.mtau * vt));
        const D1 f1 = 4.0 * isk * Ee1;
        Ee = core_of_vb2e1(Ee1);
        VtE = core_of_vb2e1(VtE1);
        IB2 = lift(Vb2e1, T.ibf_t * (exp_lin(u / (P.mlf * vt)) - 1.0));
        QE = core_of_vb2e1(qe0 * (EQe - 1.0));
        n_0 = core_of_vb2e1(half_n(f1));
        // The formula holds only in reverse bias: pw(-U, ...) has a negative exponent and needs a
        // positive base. Zero izeb or nzeb switches the tunnelling current off, which also avoids
        // dividing by a zero nzeb_t.
        if (u.v < 0.0 && P.izeb > 0.0 && P.nzeb > 0.0) {
            const D1 U = u * ive;
            const D1 Ef = exp_lin(T.nzeb_t * (1.0 - T.two_pe / (2.0 * b4)));
            const D1 Y = (T.vgzeb_t / 6.0) * pw(-U, -2.0 - pe) *
                         (pe * (1.0 - pe * pe - 3.0 * U * (pe - 1.0)) - 6.0 * U * U * (pe - 1.0 + U));
            const D1 Vz = Y / (T.nzeb_t * T.two_pe);
            const D1 Ez = exp_lin(u / Vz);
            Izteb = lift(Vb2e1, 2.0 * T.izeb_t * b4 * Ef * ive * T.inv_two_pe * (-u - Vz * (1.0 - Ez)));
        }
        if (hf) {
            // The base-emitter capacitances written out, for the distributed
            // base charge; a1 is the slope of VjE.
            const double z = (u.v - VFE) / (0.1 * vde);
            const D1 zd = (u - VFE) / (0.1 * vde);
            // Two forms of 1/(1 + e^z), picked so that the exponent is never positive; a1 is 0.5
            // at VFE.
            const D1 a1 = z >= 0.0 ? ad::exp(-zd) / (1.0 + ad::exp(-zd)) : 1.0 / (1.0 + ad::exp(zd));
            const D1 CtE = (1.0 - P.xcje) * T.cje_t * (a1 * pw(1.0 - VjE * ive, -pe) + 3.0 * (1.0 - a1));
            const D1 CE = qe0 * EQe / (P.mtau * vt);
            CtE_CE = core_of_vb2e1(CtE + CE);
            // Slope of qb0 * n_0 over Vb2e1. It is written as a formula because it enters a
            // charge, whose Jacobian needs the slope of this slope, and a dual carries first
            // derivatives only.
            cbe_f = core_of_vb2e1(qb0 * f1 / (2.0 * vt * ad::sqrt(1.0 + f1)));
        }
    }

    // Sidewall emitter junction.
    D IB1s, QtEs;
    {
        const D1 u = D1::var(Vb1e1.v, 0);
        D1 Vj, b;
        QtEs = lift(Vb1e1, P.xcje * T.cje_t * emitter_depletion(u, Vj, b));
        IB1s = lift(Vb1e1, P.xibi * isbf * (exp_lin(u / vt) - 1.0));
    }

    // Epilayer: everything that depends on Vb2c1, Vb2c2 and Vc1c2 alone.
    D Ic1c2, Qepi;
    D4 I4, Ec2, VtC, nB, GEM;
    bool avalanche = false;
    {
        const D3 x0 = D3::var(Vb2c1.v, 0), x1 = D3::var(Vb2c2.v, 1), x2 = D3::var(Vc1c2.v, 2);
        D3 ec2 = exp_lin(x1 / vt);
        const D3 X0 = exp_lin((x1 - vdc) / vt);
        const D3 Xw = exp_lin((x0 - vdc) / vt);
        const D3 K0 = ad::sqrt(1.0 + 4.0 * X0);
        const D3 Kw = ad::sqrt(1.0 + 4.0 * Xw);
        // Positive root of p * (p + 1) = Xw, in a form without cancellation: Xw = 2 gives Kw = 3
        // and pW = 1.
        const D3 pW = zero_below(2.0 * Xw / (1.0 + Kw), 1e-40);
        const D3 Ec = vt * (K0 - Kw - ad::ln((K0 + 1.0) / (Kw + 1.0)));
        const D3 I = (Ec + x2) / T.rcv_t;

        D3 p0, xi_w, fb, fI, Vxi0;
        D3 bjc_w;
        const double ihc = T.ihc_m, scrcv = T.scrcv_m, rcv = T.rcv_t;
        if (I.v > 0.0) {
            const D3 Vqs_th = vdc + 2.0 * vt * ad::ln(I * rcv / (2.0 * vt) + 1.0) - lin_log(x0, 100.0);
            const D3 Vqs = max_hyp0(Vqs_th, 0.2 * vdc);
            const D3 Iqs = Vqs * (Vqs + ihc * scrcv) / (scrcv * (Vqs + ihc * rcv));
            const D3 alpha1 = dmax_logexp(I / Iqs, 1.0, P.axi);
            // Divides by alpha1's value at I = 0, so alpha starts at 1; then l is 1 and xi_w is pW
            // / (1 + pW), near zero while pW is small.
            const D3 alpha = alpha1 / (1.0 + P.axi * std::log(1.0 + std::exp(-1.0 / P.axi)));
            const D3 vqs = Vqs / (ihc * scrcv);
            const D3 l = (1.0 + ad::sqrt(1.0 + 4.0 * alpha * vqs * (1.0 + vqs))) / (2.0 * alpha * (1.0 + vqs));
            xi_w = 1.0 - l / (1.0 + pW * l);
            const D3 g = I * rcv * xi_w / (2.0 * vt);
            const D3 d = pW * (pW + g + 1.0) + 2.0 * g;
            const D3 h = (g - 1.0) / 2.0;
            const D3 r = ad::sqrt(h * h + d);
            // Both forms are the same root of p^2 - 2*h*p - d = 0; the second avoids subtracting
            // near-equal numbers when h is negative.
            p0 = zero_below(g.v >= 1.0 ? h + r : d / (r - h), 1e-40);
            ec2 = p0 * (p0 + 1.0) * std::exp(vdc / vt);
            fb = ihc / (ihc + I);
            fI = pw(fb, P.mc);
            bjc_w = vdc * (0.1 + 2.0 * I / (Iqs + I));
            const D3 a = (I - ihc) * scrcv / 2.0;
            Vxi0 = a + ad::sqrt(a * a + I * rcv * scrcv * ihc);
        } else {
            p0 = 2.0 * X0 / (1.0 + K0);
            // Near zero Vc1c2 or Ec the quotient below tends to 0/0, so the mean of p0 and pW is
            // used instead: pav = 1 gives 0.5.
            if (1e-5 * vt > std::abs(x2.v) || 1e-40 * vt * (K0.v + Kw.v) > std::abs(Ec.v)) {
                const D3 pav = (p0 + pW) / 2.0;
                xi_w = pav / (1.0 + pav);
            } else {
                xi_w = Ec / (Ec + x1 - x0);
            }
            fb = 1.0 - I / ihc;
            fI = pw(fb, P.mc);
            bjc_w = D3::cst(0.1 * vdc);
            Vxi0 = x2;
        }
        const D3 Vjunc = x0 + Vxi0;
        const D3 VjC = dmin_logexp(Vjunc, VFC, bjc_w);
        const D3 vtc = (1.0 - xpt) * (fI * bjc * (Vjunc - VjC) +
                                      vdc / (1.0 - pc) * (1.0 - fI * pw(1.0 - VjC / vdc, 1.0 - pc))) +
                       xpt * x0;
        Ic1c2 = lift_epi(I);
        I4 = core_of_epi(I);
        Ec2 = core_of_epi(ec2);
        VtC = core_of_epi(vtc);
        Qepi = lift_epi(xi_w * epi0 * (p0 + pW + 2.0));
        nB = core_of_epi(half_n(4.0 * isk * ec2));

        // Avalanche generation factor.
        if (vdc > x0.v && I.v > 0.0) {
            avalanche = true;
            const double dEdx0 = 2.0 * P.vavl / (P.wavl * P.wavl);
            const D3 dv = vdc - x0;
            const D3 xD = ad::sqrt(2.0 * dv / fb / dEdx0);
            const D3 Weff =
                P.exavl == 0.0 ? D3::cst(P.wavl) : P.wavl * (1.0 - xi_w / 2.0) * (1.0 - xi_w / 2.0);
            const D3 Wd = xD * Weff / ad::sqrt(xD * xD + Weff * Weff);
            const D3 Eav = dv / Wd;
            const D3 E0 = Eav + fb * dEdx0 * Wd / 2.0;
            D3 Em = E0;
            if (P.exavl != 0.0) {
                const D3 SHw = 1.0 + 2.0 * P.sfh * (1.0 + 2.0 * xi_w);
                const double Efi = (1.0 + P.sfh) / (1.0 + 2.0 * P.sfh);
                const D3 Ew = Eav - (dEdx0 * Wd / 2.0) * (Efi - I / (ihc * SHw));
                Em = (Ew + E0 + ad::sqrt((E0 - Ew) * (E0 - Ew) + 0.1 * Eav * Eav * I / (ihc + I))) / 2.0;
            }
            const D3 dE = (Em - Eav) / Em;
            const D3 bE = T.bn_t / Em;
            D3 gem;
            // As dE goes to zero lambda grows without bound, so for a nearly flat field the limit
            // of the formula, T.an * Weff * e^-bE, is used.
            if (std::abs(dE.v) > 1e-7) {
                const D3 lambda = Wd / (2.0 * dE);
                gem = (T.an / T.bn_t) * Em * lambda * (ad::exp(-bE) - ad::exp(-bE * (1.0 + Weff / lambda)));
            } else {
                gem = T.an * Weff * ad::exp(-bE);
            }
            GEM = core_of_epi(gem);
        }
    }

    // Extrinsic base-collector junction (B1 to C4): currents and charges of
    // Vb1c4 alone.
    D Iex, IB3, Isub, Qb1c4;
    {
        const D1 u = D1::var(Vb1c4.v, 0);
        const D1 Ec4 = exp_lin(u / vt);
        const D1 Xc4 = exp_lin((u - vdc) / vt);
        // Below vlr the current follows e^(u/vt), well above it e^(u/(2*vt)), because the first
        // term of the divisor takes over.
        IB3 = lift(Vb1c4, T.ibr_t * (Ec4 - 1.0) / (exp_lin(u / (2.0 * vt)) + std::exp(P.vlr / (2.0 * vt))));
        const D1 nBex = half_n(4.0 * isk * Ec4);
        // With exmod set, the share xext of these currents goes to the B to C3 branch; without it
        // all stays here. MextramGroup::noise mirrors the choice in its X.
        const double keep = ext ? 1.0 - P.xext : 1.0;
        Iex = lift(Vb1c4, keep * (0.5 * T.ik_t * nBex - T.is_t) / T.bri_t);
        Isub = lift(Vb1c4, keep * 2.0 * T.iss_t * (Ec4 - 1.0) /
                               (1.0 + ad::sqrt(1.0 + 4.0 * (T.is_t / T.iks_t) * Ec4)));
        // The depletion charge is split by xext even when exmod is 0, unlike the currents; the
        // rest is in Qbc3.
        const D1 Qtex = (1.0 - P.xcjc) * (1.0 - P.xext) * T.cjc_t * extrinsic_depletion(u);
        const D1 Qex = keep * taurf * (qb0 * nBex + epi0 * half_n(4.0 * Xc4));
        Qb1c4 = lift(Vb1c4, Qtex + Qex);
    }

    // External base to C3: currents and charges of Vbc3 alone.
    D XIex, XIsub, Qbc3;
    {
        const D1 u = D1::var(Vbc3.v, 0);
        D1 q = (1.0 - P.xcjc) * P.xext * T.cjc_t * extrinsic_depletion(u);
        if (ext_part) {
            const D1 Ec3 = exp_lin(u / vt);
            const D1 Xc3 = exp_lin((u - vdc) / vt);
            const double ibs = P.xext * (T.is_t / T.bri_t + T.iss_t) * T.rcc_t;
            const double Vex = vt * (2.0 - std::log(ibs / vt));
            const D1 VBex = max_hyp0(u - Vex, 0.11);
            const D1 XnBex = half_n(4.0 * isk * Ec3);
            const D1 XIMex = P.xext * (0.5 * T.ik_t * XnBex - T.is_t) / T.bri_t;
            const D1 XIMsub = 2.0 * P.xext * T.iss_t * (Ec3 - 1.0) /
                              (1.0 + ad::sqrt(1.0 + 4.0 * (T.is1_t / T.iks1_t) * Ec3));
            // Reduces both currents as their drop over rcc_t approaches VBex: a drop equal to
            // VBex, with ibs negligible, gives 0.5.
            const D1 Fex = VBex / (ibs + (XIMex + XIMsub) * T.rcc_t + VBex);
            XIex = lift(Vbc3, Fex * XIMex);
            XIsub = lift(Vbc3, Fex * XIMsub);
            q += Fex * P.xext * taurf * (qb0 * XnBex + epi0 * half_n(4.0 * Xc3));
        }
        Qbc3 = lift(Vbc3, q);
    }

    // Collector-substrate junction.
    D Isf, QtS;
    {
        const D1 u = D1::var(Vsc1.v, 0);
        const double vds = T.vds_t, ps = P.ps;
        const double VFS = vds * (1.0 - std::pow(2.0, -1.0 / ps));
        const D1 VjS = dmin_logexp(u, VFS, 0.1 * vds);
        QtS = lift(Vsc1, T.cjs_t * (vds / (1.0 - ps) * (1.0 - pw(1.0 - VjS / vds, 1.0 - ps)) + 2.0 * (u - VjS)));
        Isf = lift(Vsc1, T.iss_t * (exp_lin(u / vt) - 1.0));
    }

    // Pinched base: the voltage part depends on Vb1b2 alone.
    D Eb1b2, Vb1b2_drive;
    {
        const D1 u = D1::var(Vb1b2.v, 0);
        const D1 e = exp_lin(u / vt);
        Eb1b2 = lift(Vb1b2, e);
        // For small u this is 3 * u, which cancels the 3 in rb2 and leaves Ohm's law with rbv_t /
        // qBQ; at larger u the exponential takes over.
        Vb1b2_drive = lift(Vb1b2, 2.0 * vt * (e - 1.0) + u);
    }

    // The intrinsic transistor: Early effect, high injection, main and
    // forward base currents, pinched base and avalanche on the four
    // controls of B2, E1, C1 and C2.
    const D4 q1lin = 1.0 + VtE / T.ver_t + VtC / T.vef_t;
    // Strong bias can take q1lin to zero or below; the smoothing keeps the divisors built from it
    // positive: 0 becomes 0.05 and 1 about 1.0025.
    const D4 q1Q = max_hyp0(q1lin, 0.1);
    D4 q1I0 = q1lin;
    // Kept apart because the formula is 0/0 at deg = 0; as deg shrinks it tends to q1lin, the
    // value used otherwise.
    if (P.deg != 0.0) {
        q1I0 = (ad::exp(T.deg_t * (1.0 + VtE / T.ver_t) / vt) - ad::exp(-T.deg_t * VtC / (T.vef_t * vt))) /
               (std::exp(T.deg_t / vt) - 1.0);
    }
    const D4 q1I = max_hyp0(q1I0, 0.1);
    const D4 nsum = 1.0 + (n_0 + nB) / 2.0;
    const D4 qBI = q1I * nsum;
    const D4 qBQ = q1Q * nsum;

    const D In = lift_core(T.is_t * (Ee - Ec2) / qBI);
    D4 ib1 = (1.0 - P.xibi) * isbf * (Ee - 1.0);
    if (P.xrec != 0.0) {
        ib1 = (1.0 - P.xibi) * isbf *
              ((1.0 - P.xrec) * (Ee - 1.0) + P.xrec * (Ee + Ec2 - 2.0) * (1.0 + VtC / T.vef_t));
    }
    const D IB1 = lift_core(ib1);

    const D4 rb2 = 3.0 * T.rbv_t / qBQ;
    const D RB2 = lift_core(rb2);
    const D Ib1b2 = Vb1b2_drive / RB2;

    D Iavl{};
    if (avalanche) {
        const D4 rb = T.rbc_t + rb2;
        // Upper bound on the multiplication: for small GEM Iavl is I4 * GEM, for large GEM it
        // levels off at I4 * Gmax / (1 + Gmax), so Gmax = 1 caps it at half of I4.
        const D4 Gmax = vt / (I4 * rb) + qBI / T.bf_t + T.re_t / rb;
        Iavl = lift_core(I4 * GEM / (GEM + GEM / Gmax + 1.0));
    }

    // Resistive branches.
    const D Icc3 = T.gcc_t * Vcc3;
    const D Ic3c4 = T.gcblx_t * Vc3c4;
    const D Ic4c1 = T.gcbli_t * Vc4c1;
    const D Iee1 = Vee1 / T.re_t;
    const D Ibb1 = Vbb1 / T.rbc_t;

    MextramEval r;
    auto& I = r.currents;
    // Adds to one terminal what it takes from the other, so the terminal currents sum to zero by
    // construction.
    auto branch = [&](Term a, Term b, const D& i) {
        I[a] += i;
        I[b] -= i;
    };
    branch(C, C3, Icc3);
    branch(C3, C4, Ic3c4);
    branch(C4, C1, Ic4c1);
    branch(C1, C2, Ic1c2);
    branch(C2, E1, In + gmin * Vc2e1);
    branch(E, E1, Iee1);
    branch(B, B1, Ibb1);
    branch(B1, B2, Ib1b2);
    // Izteb flows from E1 to B2, against the base current, hence its minus sign; Iavl below has
    // one too, since it enters B2 from C2.
    branch(B2, E1, IB1 + IB2 + gmin * Vb2e1 - Izteb);
    branch(B1, E1, IB1s + gmin * Vb1e1);
    branch(B2, C2, gmin * Vb2c2 - Iavl);
    branch(B1, C4, Iex + IB3 + gmin * Vb1c4);
    branch(B, C3, XIex + gmin * Vbc3);
    branch(B1, S, Isub + gmin * Vb1s);
    branch(B, S, XIsub + gmin * Vbs);
    branch(S, C1, Isf + gmin * Vsc1);

    // Depletion and diffusion charges.
    const D4 QtE = (1.0 - P.xcje) * T.cje_t * VtE;
    const D4 QtC = P.xcjc * T.cjc_t * VtC;
    D4 QBE = qb0 * q1Q * n_0;
    D4 QBC = qb0 * q1Q * nB;
    // Distributed high-frequency effects.
    D Qb1b2{};
    if (hf) {
        Qb1b2 = 0.2 * Vb1b2 * lift_core(CtE_CE + q1Q * cbe_f);
        // A third of the forward base charge moves to the collector side,
        // derivatives included, so that the Jacobian and the small-signal
        // capacitances match the charge.
        QBC += QBE / 3.0;
        // Must follow the addition of QBE / 3 to QBC, which needs the whole charge: 3 fC splits
        // into 1 and 2.
        QBE *= 2.0 / 3.0;
    }
    auto& Q = r.charges;
    Q[QB2E1] = lift_core(QtE + QBE + QE);
    Q[QB1E1] = QtEs;
    Q[QB2C2] = lift_core(QtC + QBC) + Qepi;
    Q[QSC1] = QtS;
    Q[QB1B2] = Qb1b2;
    Q[QBEO] = T.cbeo_m * Vbe;
    Q[QBCO] = T.cbco_m * Vbc;
    Q[QBC3] = Qbc3;
    Q[QB1C4] = Qb1c4;

    // Values flip with the polarity; slopes against the raw controls do not.
    for (D& i : r.currents) i.v *= pol;
    for (D& q : r.charges) q.v *= pol;

    // Stored unflipped, in the NPN frame, and in the order of the N_ indexes. The first entry adds
    // Ee and Ec2 where In subtracts them.
    r.noise = {T.is_t * (Ee.v + Ec2.v) / qBI.v, IB1.v, IB2.v, Izteb.v, IB1s.v, IB3.v, Iex.v, XIex.v,
               Isub.v, XIsub.v, RB2.v, Eb1b2.v, Iavl.v, GEM.v};
    return r;
}

}  // namespace ostrel_sim::devices::mextram
