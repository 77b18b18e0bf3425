/*
 * Evaluates a Mextram bipolar transistor: branch currents, charges, their slopes and noise
 * quantities, all from one set of control voltages. from_element reads a netlist element and its
 * card, and Params::from_model fills the parameters through a name table. tscale turns those into
 * values at device temperature with the multiplier applied; eval reads them from the core's t, so
 * t has to be filled first. eval works in the NPN frame on D numbers, which carry a value with its
 * derivatives, and goes from voltages through the epilayer state to currents and then charges,
 * restoring the polarity at the end.
 */
#include "devices/mextram/mextram_model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "devices/mextram/mextram_params.hpp"
#include "devices/registry.hpp"
#include "ostrel_netlist/elab/families.hpp"

namespace ostrel_sim::devices::mextram {

namespace {

// Ties a parameter name to the member of Params that holds it, so from_model can fill the struct
// in one loop.
struct Field {
    std::string_view name;
    double Params::*field;
};

// The member's own name is turned into the lookup string, so a field must be spelled exactly like
// its row in MEXTRAM_PARAMS. tnom is left out because its default comes from the caller.
#define MX(n) Field{#n, &Params::n}
constexpr Field FIELDS[] = {
    MX(dta),   MX(exmod), MX(exphi), MX(exavl), MX(is),    MX(ik),    MX(ver),   MX(vef),   MX(bf),
    MX(ibf),   MX(mlf),   MX(xibi),  MX(izeb),  MX(nzeb),  MX(bri),   MX(ibr),   MX(vlr),   MX(xext),
    MX(wavl),  MX(vavl),  MX(sfh),   MX(re),    MX(rbc),   MX(rbv),   MX(rcc),   MX(rcv),   MX(scrcv),
    MX(ihc),   MX(axi),   MX(cje),   MX(vde),   MX(pe),    MX(xcje),  MX(cbeo),  MX(cjc),   MX(vdc),
    MX(pc),    MX(xp),    MX(mc),    MX(xcjc),  MX(rcblx), MX(rcbli), MX(cbco),  MX(mtau),  MX(taue),
    MX(taub),  MX(tepi),  MX(taur),  MX(deg),   MX(xrec),  MX(aqbo),  MX(ae),    MX(ab),    MX(aepi),
    MX(aex),   MX(ac),    MX(acbl),  MX(dvgbf), MX(dvgbr), MX(vgb),   MX(vgc),   MX(vgj),   MX(vgzeb),
    MX(avgeb), MX(tvgeb), MX(dvgte), MX(dais),  MX(iss),   MX(iks),   MX(cjs),   MX(vds),   MX(ps),
    MX(vgs),   MX(as),    MX(af),    MX(kf),    MX(kfn),   MX(kavl)};
#undef MX

constexpr double KB_Q = 8.617086918058125e-5;  // Boltzmann constant over q (V/K)
constexpr double E200 = 7.225973768125749e86;  // e^200

// e^x, continued linearly above 200 so that it stays finite.
D exp_lin(const D& x) {
    if (x.v < 200.0) return ad::exp(x);
    // chain takes the value and then the slope. At x = 201 the value is 2·E200 with slope E200; at
    // 200 both agree with the exponential, so Newton sees no kink.
    return ad::chain(x, E200 * (x.v - 200.0 + 1.0), E200);
}

// Identity below c, logarithmic growth above it, with equal value and slope at c. With c = 100, an
// x of 110 gives 100 + ln 11, about 102.4.
D lin_log(const D& x, double c) { return x.v < c ? x : c + ad::ln(x - c + 1.0); }

// Callers pick their branch so that z is not positive; a large z would overflow the exponential.
D softplus_ln(const D& z) { return ad::ln(1.0 + ad::exp(z)); }

// Smooth maximum of x and a with transition width b, which must be positive. At x = a it gives a +
// b·ln 2, and the two branches are the same function written so that the exponent stays at or
// below zero.
D dmax_logexp(const D& x, double a, double b) {
    if (x.v < a) return a + b * softplus_ln((x - a) / b);
    return x + b * softplus_ln((a - x) / b);
}

// Smooth minimum, the mirror of dmax_logexp: a - b·ln 2 at x = a, close to x well below a and
// close to a well above it.
D dmin_logexp(const D& x, double a, double b) {
    if (a > x.v) return x - b * softplus_ln((x - a) / b);
    return a - b * softplus_ln((a - x) / b);
}

// Same minimum for a width that itself depends on the controls, so the derivatives of b reach the
// Jacobian too.
D dmin_logexp_d(const D& x, double a, const D& b) {
    if (a > x.v) return x - b * softplus_ln((x - a) / b);
    return a - b * softplus_ln((a - x) / b);
}

// Square root whose slope is taken as 0 where the argument is not positive.
D sqrt0(const D& x) {
    const double s = std::sqrt(x.v);
    return ad::chain(x, s, x.v > 0.0 ? 0.5 / s : 0.0);
}

// Smooth maximum of x and 0 that stays above zero, which lets callers divide by it. At x = 0 it
// gives eps/2.
D max_hyp0(const D& x, double eps) {
    const D s = sqrt0(x * x + eps * eps);
    if (x.v >= 0.0) return 0.5 * (x + s);
    // Equal to the form above, but x + s would cancel for a strongly negative x. With eps = 0.1
    // and x = -1 this gives 0.01 / 4.01, about 0.0025.
    return (eps * eps) / (2.0 * (s - x));
}

D pw(const D& x, double p) { return ad::powf(x, p); }

D zero_below(const D& x, double lim) { return x.v < lim ? D{} : x; }

}  // namespace

double max_logexp(double x, double x0, double a) {
    if (x < x0) return x0 + a * std::log(1.0 + std::exp((x - x0) / a));
    return x + a * std::log(1.0 + std::exp(-(x - x0) / a));
}

// Builds the full set even for a card that gives nothing, since bind_param falls back on the
// table. tnom_c is used when the card has no tnom.
Params Params::from_model(const Model* card, double tnom_c) {
    Params p{};
    p.tnom = given_param(card, MEXTRAM_PARAMS, "tnom").value_or(tnom_c);
    for (const Field& f : FIELDS) {
        const ParamSpec* row = find_param(MEXTRAM_PARAMS, f.name);
        double v = bind_param(card, MEXTRAM_PARAMS, f.name);
        // The table's range is the clamp, applied to given and default alike.
        if (row) v = std::max(row->lo, std::min(row->hi, v));
        p.*f.field = v;
    }
    return p;
}

// Temperatures come in as Celsius and dta is added to the circuit's. Currents and capacitances are
// multiplied by mult and resistances divided by it, so one evaluation stands for mult parallel
// devices. Later lines use earlier results, so the order matters.
TempScaled tscale(const Params& p, double polarity, double mult, double circuit_temp) {
    TempScaled t{};
    const double T = circuit_temp + p.dta + 273.15;
    const double Tr = p.tnom + 273.15;
    const double tN = T / Tr;
    const double lnT = std::log(tN);
    t.tk = T;
    t.vt = KB_Q * T;
    // Negative when the device is hotter than tnom, which makes exp(-Vg·inv) grow. From 27 to 37
    // degrees inv is about -1.25 per volt, so a gap of 1.2 V multiplies a current by about 4.5.
    const double inv = 1.0 / t.vt - 1.0 / (KB_Q * Tr);
    const double m = mult;

    // The gap is first carried from tnom back to zero kelvin and then, on the next line, forward
    // to T. Both steps are held softly above 0.05 V because later powers and ratios need a
    // positive gap.
    const double vgzeb_tr = max_logexp(p.vgzeb + p.avgeb * Tr * Tr / (Tr + p.tvgeb), 0.05, 0.1);
    t.vgzeb_t = max_logexp(vgzeb_tr - p.avgeb * T * T / (T + p.tvgeb), 0.05, 0.1);

    // At T = tnom the logarithm and the gap term vanish and v comes back nearly unchanged. The
    // soft floor of 0.05 V keeps a hot junction's diffusion voltage positive, as the powers below
    // require.
    auto diffusion = [&](double v, double vg) {
        return max_logexp(tN * v - 3.0 * t.vt * lnT + (1.0 - tN) * vg, 0.05, t.vt);
    };
    t.vde_t = diffusion(p.vde, p.vgb);
    t.vdc_t = diffusion(p.vdc, p.vgc);
    t.vds_t = diffusion(p.vds, p.vgs);
    // Just the 1 - xp share of the collector capacitance follows the diffusion voltage. Dividing
    // xp by rcx further down keeps cjc_t·xp_t equal to m·cjc·xp, so the constant share does not
    // move with temperature.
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
    // A resistance of zero gives conductance 0 instead of a division by zero; the same holds for
    // the two buried-layer resistances below.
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
    // Needs vde_t, vgzeb_t and nzeb_t, so it has to follow them.
    t.izeb_t = m * p.izeb * std::pow(t.vde_t / p.vde, 2.0 - p.pe) * std::sqrt(p.vgzeb / t.vgzeb_t) *
               std::exp(p.nzeb - t.nzeb_t);
    t.ver_t = p.ver * std::pow(tN, p.aqbo) * std::pow(t.vde_t / p.vde, p.pe);
    t.vef_t = p.vef * std::pow(tN, p.aqbo) / rcx;
    const double iss1 = p.iss * std::pow(tN, 4.0 - p.as) * std::exp(-p.vgs * inv);
    t.iss_t = m * iss1;
    // With iss = 0 the ratio iss / iss1 would be 0/0, so the knee current then scales by its power
    // law alone.
    t.iks1_t = iss1 > 0.0 ? p.iks * std::pow(tN, 1.0 - p.as) * (t.is1_t / p.is) * (p.iss / iss1)
                          : p.iks * std::pow(tN, 1.0 - p.as);
    t.iks_t = m * t.iks1_t;
    t.taue_t = p.taue * std::pow(tN, p.ab - 2.0) * std::exp(-p.dvgte * inv);
    t.taub_t = p.taub * std::pow(tN, p.aqbo + p.ab - 1.0);
    t.tepi_t = p.tepi * std::pow(tN, p.aepi - 1.0);
    t.taur_t = p.taur * (t.taub_t + t.tepi_t) / (p.taub + p.tepi);
    const double bn = polarity > 0.0 ? 1.23e8 : 2.04e8;
    const double dT = T - 300.0;
    // The parabola peaks at 525 K, where dT = 225 gives 1 + 0.162 - 0.081 = 1.081. Holding that
    // factor above 525 K keeps value and slope continuous.
    t.bn_t = T < 525.0 ? bn * (1.0 + 7.2e-4 * dT - 1.6e-6 * dT * dT) : bn * 1.081;
    t.an = polarity > 0.0 ? 7.03e7 : 1.58e8;
    t.deg_t = p.deg * std::pow(tN, p.aqbo);
    t.ihc_m = p.ihc * m;
    t.scrcv_m = p.scrcv / m;
    t.cbeo_m = p.cbeo * m;
    t.cbco_m = p.cbco * m;
    t.two_pe = std::pow(2.0, 2.0 - p.pe);
    t.inv_two_pe = 1.0 / t.two_pe;
    t.vcrit = t.vt * std::log(t.vt / (std::sqrt(2.0) * t.is_t));
    return t;
}

// A null model is not a Mextram; otherwise the rounded level decides through the shared family
// table.
bool is_mextram(const Model* model) {
    return model &&
           ostrel_netlist::families::bjt_family(static_cast<double>(rounded_level(model))) == "mextram";
}

// Fills name, polarity, parameters and multiplier but leaves t alone; the tscale result must be
// stored there separately. Without a card the device is an NPN with default parameters.
MextramCore MextramCore::from_element(const Element& e, const Model* card, double tnom_c) {
    MextramCore c;
    c.name = e.name;
    if (card) {
        // Works on a lowercase copy, so PNP and pnp are the same kind; a kind other than pnp or
        // lpnp keeps the default polarity.
        std::string k = card->kind;
        for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (k == "pnp" || k == "lpnp") c.polarity = -1.0;
    }
    c.p = Params::from_model(card, tnom_c);
    c.mult = param(e, {"area"}).value_or(1.0) * param(e, {"m"}).value_or(1.0);
    c.off = has_flag(e, "off");
    return c;
}

// Takes raw control voltages, indexed by Ctl, and has no side effects on the core. gmin is put in
// parallel with the junction branches, not with the resistive ones.
MextramEval MextramCore::eval(const std::array<double, NCTL>& v, double gmin) const {
    const Params& P = p;
    const TempScaled& T = t;
    const double pol = polarity;
    const double vt = T.vt;
    // The slope is seeded against the flipped voltage. Flipping both voltage and current leaves
    // di/dv unchanged, which is why just the values are multiplied by pol at the end.
    auto var = [&](Ctl k) { return D::var(pol * v[k], k); };

    // Voltages, in the NPN frame.
    const D Vb2c1 = var(VB2C1), Vb2c2 = var(VB2C2), Vb2e1 = var(VB2E1), Vb1e1 = var(VB1E1),
            Vb1b2 = var(VB1B2), Vsc1 = var(VSC1), Vc1c2 = var(VC1C2), Vee1 = var(VEE1), Vbb1 = var(VBB1),
            Vbe = var(VBE), Vbc = var(VBC);
    // Without this resistance the voltage is a constant zero with no slope, so the voltages
    // derived from it do not depend on an unused control.
    const D Vc4c1 = P.rcbli > 0.0 ? var(VC4C1) : D{};
    const D Vc3c4 = P.rcblx > 0.0 ? var(VC3C4) : D{};
    // The remaining voltages are loop sums of the controls. Here (B2-C2) + (B1-B2) - (C1-C2) -
    // (C4-C1) leaves B1-C4. Using sums rather than new controls keeps the derivatives consistent.
    const D Vb1c4 = Vb2c2 + Vb1b2 - Vc1c2 - Vc4c1;
    const D Vbc3 = Vbb1 + Vb1c4 - Vc3c4;
    const D Vcc3 = Vbc3 - Vbc;
    const D Vc2e1 = Vb2e1 - Vb2c2;
    const D Vb1s = Vb1c4 - Vsc1 + Vc4c1;
    const D Vbs = Vbc3 - Vsc1 + Vc4c1 + Vc3c4;

    // Junction exponentials.
    D Ec2 = exp_lin(Vb2c2 / vt);
    const D Ee = exp_lin(Vb2e1 / vt);
    const D Ees = exp_lin(Vb1e1 / vt);
    const D Ec4 = exp_lin(Vb1c4 / vt);
    const D Eb1b2 = exp_lin(Vb1b2 / vt);
    const D Ec3 = exp_lin(Vbc3 / vt);
    const D Esc = exp_lin(Vsc1 / vt);
    const D Xc3 = exp_lin((Vbc3 - T.vdc_t) / vt);
    const D Xc4 = exp_lin((Vb1c4 - T.vdc_t) / vt);
    const D X0 = exp_lin((Vb2c2 - T.vdc_t) / vt);
    const D Xw = exp_lin((Vb2c1 - T.vdc_t) / vt);

    // Epilayer current.
    const D K0 = ad::sqrt(1.0 + 4.0 * X0);
    const D Kw = ad::sqrt(1.0 + 4.0 * Xw);
    // Root of p·(p + 1) = Xw, written without subtracting nearly equal numbers. For Xw = 2, Kw is
    // 3 and pW is 4/4 = 1, and 1·2 gives back 2.
    const D pW = zero_below(2.0 * Xw / (1.0 + Kw), 1e-40);
    const D Ec = vt * (K0 - Kw - ad::ln((K0 + 1.0) / (Kw + 1.0)));
    // Ec vanishes when both ends of the epilayer carry the same exponential, which leaves the
    // plain ohmic current Vc1c2 / rcv_t.
    const D Ic1c2 = (Ec + Vc1c2) / T.rcv_t;

    // Epilayer state.
    D p0, xi_w, fb, fI, bjc_w, Vxi0;
    const double ihc = T.ihc_m, scrcv = T.scrcv_m, rcv = T.rcv_t;
    // Forward current needs the quasi-saturation treatment; zero or reverse current takes the
    // simpler branch. Both must set p0, xi_w, fb, fI, bjc_w and Vxi0, which the charges and the
    // avalanche part read later.
    if (Ic1c2.v > 0.0) {
        const D Vqs_th = T.vdc_t + 2.0 * vt * ad::ln(Ic1c2 * rcv / (2.0 * vt) + 1.0) - lin_log(Vb2c1, 100.0);
        const D Vqs = max_hyp0(Vqs_th, 0.2 * T.vdc_t);
        // Current at which quasi-saturation sets in: near Vqs / rcv for a small Vqs and near Vqs /
        // scrcv for a large one. The soft floor on Vqs keeps it positive for the division below.
        const D Iqs = Vqs * (Vqs + ihc * scrcv) / (scrcv * (Vqs + ihc * rcv));
        const D alpha1 = dmax_logexp(Ic1c2 / Iqs, 1.0, P.axi);
        // The divisor is the value alpha1 takes at zero current, so alpha starts at exactly 1.
        const D alpha = alpha1 / (1.0 + P.axi * std::log(1.0 + std::exp(-1.0 / P.axi)));
        const D vqs = Vqs / (ihc * scrcv);
        // At alpha = 1 the root is 1 + 2·vqs and l becomes 1, so xi_w is pW / (1 + pW). A larger
        // alpha shrinks l and widens the injected region.
        const D l = (1.0 + ad::sqrt(1.0 + 4.0 * alpha * vqs * (1.0 + vqs))) / (2.0 * alpha * (1.0 + vqs));
        xi_w = 1.0 - l / (1.0 + pW * l);
        const D g = Ic1c2 * rcv * xi_w / (2.0 * vt);
        const D d = pW * (pW + g + 1.0) + 2.0 * g;
        const D h = (g - 1.0) / 2.0;
        const D r = ad::sqrt(h * h + d);
        // Both forms are the positive root of p² - (g - 1)·p - d = 0. For g below 1, h is negative
        // and h + r would cancel, so the quotient is used.
        p0 = zero_below(g.v >= 1.0 ? h + r : d / (r - h), 1e-40);
        // Replaces the exponential taken from Vb2c2 by the one that belongs to p0. The main
        // current, nB and the recombination part of IB1 use this value, so they must come after
        // the epilayer block.
        Ec2 = p0 * (p0 + 1.0) * std::exp(T.vdc_t / vt);
        fb = ihc / (ihc + Ic1c2);
        fI = pw(fb, P.mc);
        bjc_w = T.vdc_t * (0.1 + 2.0 * Ic1c2 / (Iqs + Ic1c2));
        const D a = (Ic1c2 - ihc) * scrcv / 2.0;
        Vxi0 = a + ad::sqrt(a * a + Ic1c2 * rcv * scrcv * ihc);
    } else {
        p0 = 2.0 * X0 / (1.0 + K0);
        // Near zero drop, or with a negligible Ec, the quotient below tends to 0/0. The mean of
        // the two carrier densities gives a well-defined value instead.
        if (1e-5 * vt > std::abs(Vc1c2.v) || 1e-40 * vt * (K0.v + Kw.v) > std::abs(Ec.v)) {
            const D pav = (p0 + pW) / 2.0;
            xi_w = pav / (1.0 + pav);
        } else {
            xi_w = Ec / (Ec + Vb2c2 - Vb2c1);
        }
        // Meets the forward expression at zero current with the same value, 1, and the same slope,
        // -1/ihc.
        fb = 1.0 - Ic1c2 / ihc;
        fI = pw(fb, P.mc);
        bjc_w = D::cst(0.1 * T.vdc_t);
        Vxi0 = Vc1c2;
    }
    const D Vjunc = Vb2c1 + Vxi0;

    // Depletion voltages.
    const double pe = P.pe, vde = T.vde_t, ive = T.inv_vde_t;
    // Voltage at which the capacitance factor (1 - V/vde)^-pe reaches 3. For pe = 0.5 it is vde·(1
    // - 1/9). Beyond it the charge goes on with slope 3 instead of meeting the singularity at vde.
    const double VFE = vde * (1.0 - std::pow(3.0, -1.0 / pe));
    // Also hands back the limited voltage Vj, since the Zener current and the high-frequency
    // charge need it again.
    auto emitter = [&](const D& V, D& Vj) {
        Vj = dmin_logexp(V, VFE, 0.1 * vde);
        return vde / (1.0 - pe) * (1.0 - pw(1.0 - Vj * ive, 1.0 - pe)) + 3.0 * (V - Vj);
    };
    D VjE, VjEs;
    const D VtE = emitter(Vb2e1, VjE);
    const D VtEs = emitter(Vb1e1, VjEs);
    const double vdc = T.vdc_t, pc = P.pc, xpt = T.xp_t;
    // Chosen so that the total slope of the extrinsic charge levels off at 2. For xpt = 0.2, bjc
    // is 2.25 and 0.8·2.25 + 0.2 = 2.
    const double bjc = (2.0 - xpt) / (1.0 - xpt);
    const double VFC = vdc * (1.0 - std::pow(bjc, -1.0 / pc));
    const D VjC = dmin_logexp_d(Vjunc, VFC, bjc_w);
    const D VtC = (1.0 - xpt) * (fI * bjc * (Vjunc - VjC) +
                                 vdc / (1.0 - pc) * (1.0 - fI * pw(1.0 - VjC / vdc, 1.0 - pc))) +
                  xpt * Vb2c1;
    auto extrinsic = [&](const D& V) {
        const D Vj = dmin_logexp(V, VFC, 0.1 * vdc);
        return (1.0 - xpt) * (bjc * (V - Vj) + vdc / (1.0 - pc) * (1.0 - pw(1.0 - Vj / vdc, 1.0 - pc))) +
               xpt * V;
    };
    const D VtCex = extrinsic(Vb1c4);
    const D XVtCex = extrinsic(Vbc3);
    const double vds = T.vds_t, ps = P.ps;
    const double VFS = vds * (1.0 - std::pow(2.0, -1.0 / ps));
    const D VjS = dmin_logexp(Vsc1, VFS, 0.1 * vds);
    const D VtS = vds / (1.0 - ps) * (1.0 - pw(1.0 - VjS / vds, 1.0 - ps)) + 2.0 * (Vsc1 - VjS);

    // Early effect and high injection.
    const D q1lin = 1.0 + VtE / T.ver_t + VtC / T.vef_t;
    const D q1Q = max_hyp0(q1lin, 0.1);
    D q1I0 = q1lin;
    // For a small deg the quotient approaches q1lin, but at exactly 0 it would be 0/0, hence the
    // separate case.
    if (P.deg != 0.0) {
        q1I0 = (ad::exp(T.deg_t * (1.0 + VtE / T.ver_t) / vt) - ad::exp(-T.deg_t * VtC / (T.vef_t * vt))) /
               (std::exp(T.deg_t / vt) - 1.0);
    }
    const D q1I = max_hyp0(q1I0, 0.1);
    const double isk = T.is_t / T.ik_t;
    const D f1 = 4.0 * isk * Ee;
    const D f2 = 4.0 * isk * Ec2;
    // n_0 and nB equal sqrt(1 + f) - 1 in a form that keeps its digits for a tiny f. With f = 8
    // the result is 8 / (1 + 3) = 2; for small f it is f / 2.
    const D n_0 = f1 / (1.0 + ad::sqrt(1.0 + f1));
    const D nB = f2 / (1.0 + ad::sqrt(1.0 + f2));
    const D nsum = 1.0 + (n_0 + nB) / 2.0;
    const D qBI = q1I * nsum;
    const D qBQ = q1Q * nsum;

    // Main current.
    const D In = T.is_t * (Ee - Ec2) / qBI;

    // Base currents.
    const double isbf = T.is_t / T.bf_t;
    D IB1 = (1.0 - P.xibi) * isbf * (Ee - 1.0);
    if (P.xrec != 0.0) {
        IB1 = (1.0 - P.xibi) * isbf *
              ((1.0 - P.xrec) * (Ee - 1.0) + P.xrec * (Ee + Ec2 - 2.0) * (1.0 + VtC / T.vef_t));
    }
    const D IB1s = P.xibi * isbf * (Ees - 1.0);
    const D IB2 = T.ibf_t * (exp_lin(Vb2e1 / (P.mlf * vt)) - 1.0);
    // The denominator changes the slope: the current follows exp(V/vt) below vlr and exp(V/(2·vt))
    // above it.
    const D IB3 = T.ibr_t * (Ec4 - 1.0) / (exp_lin(Vb1c4 / (2.0 * vt)) + std::exp(P.vlr / (2.0 * vt)));
    D Izteb{};
    // The formulas raise -U to a negative power and divide by nzeb_t, so they need a strictly
    // reverse voltage and positive parameters.
    if (Vb2e1.v < 0.0 && P.izeb > 0.0 && P.nzeb > 0.0) {
        const D b4 = pw(1.0 - VjE * ive, 1.0 - pe);
        const D U = Vb2e1 * ive;
        const D Ef = exp_lin(T.nzeb_t * (1.0 - T.two_pe / (2.0 * b4)));
        const D Y = (T.vgzeb_t / 6.0) * pw(-U, -2.0 - pe) *
                    (pe * (1.0 - pe * pe - 3.0 * U * (pe - 1.0)) - 6.0 * U * U * (pe - 1.0 + U));
        const D Vz = Y / (T.nzeb_t * T.two_pe);
        const D Ez = exp_lin(Vb2e1 / Vz);
        Izteb = 2.0 * T.izeb_t * b4 * Ef * ive * T.inv_two_pe * (-Vb2e1 - Vz * (1.0 - Ez));
    }

    // Extrinsic and substrate currents.
    const D g1 = 4.0 * isk * Ec4;
    const D nBex = g1 / (1.0 + ad::sqrt(1.0 + g1));
    D Iex = (0.5 * T.ik_t * nBex - T.is_t) / T.bri_t;
    D Isub = 2.0 * T.iss_t * (Ec4 - 1.0) / (1.0 + ad::sqrt(1.0 + 4.0 * (T.is_t / T.iks_t) * Ec4));
    const D Isf = T.iss_t * (Esc - 1.0);
    D XIex{}, XIsub{}, Fex{}, XnBex{};
    const bool ext = P.exmod != 0.0;
    // Without an external part (xext = 0) it carries nothing; its formulas
    // would divide zero by zero.
    const bool ext_part = ext && P.xext > 0.0;
    if (ext) {
        Iex *= 1.0 - P.xext;
        Isub *= 1.0 - P.xext;
    }
    if (ext_part) {
        // The most negative XIMex + XIMsub can get is -xext·(is_t/bri_t + iss_t). Adding ibs
        // cancels that, so the denominator of Fex stays at least VBex, which is positive.
        const double ibs = P.xext * (T.is_t / T.bri_t + T.iss_t) * T.rcc_t;
        const double Vex = vt * (2.0 - std::log(ibs / vt));
        const D VBex = max_hyp0(Vbc3 - Vex, 0.11);
        const D Xg1 = 4.0 * isk * Ec3;
        XnBex = Xg1 / (1.0 + ad::sqrt(1.0 + Xg1));
        const D XIMex = P.xext * (0.5 * T.ik_t * XnBex - T.is_t) / T.bri_t;
        const D XIMsub =
            2.0 * P.xext * T.iss_t * (Ec3 - 1.0) / (1.0 + ad::sqrt(1.0 + 4.0 * (T.is1_t / T.iks1_t) * Ec3));
        // Falls from near 1 towards 0 as the drop of these currents across rcc_t outgrows VBex,
        // which limits the external currents and, further down, XQex.
        Fex = VBex / (ibs + (XIMex + XIMsub) * T.rcc_t + VBex);
        XIex = Fex * XIMex;
        XIsub = Fex * XIMsub;
    }

    // Pinched base.
    const D RB2 = 3.0 * T.rbv_t / qBQ;
    // For small voltages the numerator is 2·Vb1b2 + Vb1b2, and the 3 in RB2 cancels it, leaving
    // Vb1b2·qBQ / rbv_t.
    const D Ib1b2 = (2.0 * vt * (Eb1b2 - 1.0) + Vb1b2) / RB2;

    // Avalanche.
    D Iavl{}, GEM{};
    // Both conditions are needed: dv goes under a square root, and Ic1c2 is a divisor in Gmax.
    if (T.vdc_t > Vb2c1.v && Ic1c2.v > 0.0) {
        const double dEdx0 = 2.0 * P.vavl / (P.wavl * P.wavl);
        const D dv = T.vdc_t - Vb2c1;
        const D xD = ad::sqrt(2.0 * dv / fb / dEdx0);
        const D Weff = P.exavl == 0.0 ? D::cst(P.wavl) : P.wavl * (1.0 - xi_w / 2.0) * (1.0 - xi_w / 2.0);
        // Smooth minimum of the depletion width and the available width: 3 and 4 give 12 / 5 =
        // 2.4.
        const D Wd = xD * Weff / ad::sqrt(xD * xD + Weff * Weff);
        const D Eav = dv / Wd;
        const D E0 = Eav + fb * dEdx0 * Wd / 2.0;
        D Em = E0;
        if (P.exavl != 0.0) {
            const D SHw = 1.0 + 2.0 * P.sfh * (1.0 + 2.0 * xi_w);
            const double Efi = (1.0 + P.sfh) / (1.0 + 2.0 * P.sfh);
            const D Ew = Eav - (dEdx0 * Wd / 2.0) * (Efi - Ic1c2 / (ihc * SHw));
            Em = (Ew + E0 + ad::sqrt((E0 - Ew) * (E0 - Ew) + 0.1 * Eav * Eav * Ic1c2 / (ihc + Ic1c2))) / 2.0;
        }
        const D dE = (Em - Eav) / Em;
        const D bE = T.bn_t / Em;
        // With an almost flat field lambda grows without bound; the other branch is the limit of
        // this formula for dE going to 0.
        if (std::abs(dE.v) > 1e-7) {
            const D lambda = Wd / (2.0 * dE);
            GEM = (T.an / T.bn_t) * Em * lambda * (ad::exp(-bE) - ad::exp(-bE * (1.0 + Weff / lambda)));
        } else {
            GEM = T.an * Weff * ad::exp(-bE);
        }
        const D rb = T.rbc_t + RB2;
        const D Gmax = vt / (Ic1c2 * rb) + qBI / T.bf_t + T.re_t / rb;
        // The extra terms in the denominator keep Iavl below Ic1c2 and below Ic1c2·Gmax, however
        // large GEM gets.
        Iavl = Ic1c2 * GEM / (GEM + GEM / Gmax + 1.0);
    }

    // Resistive branches.
    const D Icc3 = T.gcc_t * Vcc3;
    const D Ic3c4 = T.gcblx_t * Vc3c4;
    const D Ic4c1 = T.gcbli_t * Vc4c1;
    const D Iee1 = Vee1 / T.re_t;
    const D Ibb1 = Vbb1 / T.rbc_t;

    MextramEval r;
    auto& I = r.currents;
    // A positive i leaves node a and enters node b. Writing both ends together makes the terminal
    // currents sum to zero.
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
    branch(B2, E1, IB1 + IB2 + gmin * Vb2e1 - Izteb);
    branch(B1, E1, IB1s + gmin * Vb1e1);
    branch(B2, C2, gmin * Vb2c2 - Iavl);
    branch(B1, C4, Iex + IB3 + gmin * Vb1c4);
    branch(B, C3, XIex + gmin * Vbc3);
    branch(B1, S, Isub + gmin * Vb1s);
    branch(B, S, XIsub + gmin * Vbs);
    branch(S, C1, Isf + gmin * Vsc1);

    // Depletion charges.
    const D QtE = (1.0 - P.xcje) * T.cje_t * VtE;
    const D QtEs = P.xcje * T.cje_t * VtEs;
    const D QtC = P.xcjc * T.cjc_t * VtC;
    const D Qtex = (1.0 - P.xcjc) * (1.0 - P.xext) * T.cjc_t * VtCex;
    const D XQtex = (1.0 - P.xcjc) * P.xext * T.cjc_t * XVtCex;
    const D QtS = T.cjs_t * VtS;
    // Diffusion charges.
    const double qe0 = T.taue_t * T.ik_t * std::pow(isk, 1.0 / P.mtau);
    const D EQe = exp_lin(Vb2e1 / (P.mtau * vt));
    const D QE = qe0 * (EQe - 1.0);
    const double qb0 = 0.5 * T.taub_t * T.ik_t;
    D QBE = qb0 * q1Q * n_0;
    D QBC = qb0 * q1Q * nB;
    const double epi0 = 2.0 * T.tepi_t * vt / T.rcv_t;
    const D Qepi = xi_w * epi0 * (p0 + pW + 2.0);
    const double taurf = T.taur_t / (T.taub_t + T.tepi_t);
    const D g2 = 4.0 * Xc4;
    const D pWex = g2 / (1.0 + ad::sqrt(1.0 + g2));
    D Qex = taurf * (qb0 * nBex + epi0 * pWex);
    if (ext) Qex *= 1.0 - P.xext;
    D XQex{};
    if (ext_part) {
        const D Xg2 = 4.0 * Xc3;
        const D XpWex = Xg2 / (1.0 + ad::sqrt(1.0 + Xg2));
        XQex = Fex * P.xext * taurf * (qb0 * XnBex + epi0 * XpWex);
    }
    // Distributed high-frequency effects.
    D Qb1b2{};
    if (P.exphi == 1.0) {
        const double z = (Vb2e1.v - VFE) / (0.1 * vde);
        const D zd = (Vb2e1 - VFE) / (0.1 * vde);
        // Weight of the unclamped part, 1 / (1 + e^z), in two forms that keep the exponent at or
        // below zero. It is the slope of VjE, so CtE matches the derivative of the emitter charge.
        const D a1 = z >= 0.0 ? ad::exp(-zd) / (1.0 + ad::exp(-zd)) : 1.0 / (1.0 + ad::exp(zd));
        const D CtE = (1.0 - P.xcje) * T.cje_t * (a1 * pw(1.0 - VjE * ive, -pe) + 3.0 * (1.0 - a1));
        const D CBE = qb0 * q1Q * f1 / (2.0 * vt * ad::sqrt(1.0 + f1));
        const D CE = qe0 * EQe / (P.mtau * vt);
        Qb1b2 = 0.2 * Vb1b2 * (CtE + CBE + CE);
        // A third of the forward base charge moves to the collector side,
        // derivatives included, so that the Jacobian and the small-signal
        // capacitances match the charge.
        QBC += QBE / 3.0;
        // Must follow the line that reads the full QBE: 3 units become 2 here and add 1 to QBC, so
        // the total is kept.
        QBE *= 2.0 / 3.0;
    }
    auto& Q = r.charges;
    Q[QB2E1] = QtE + QBE + QE;
    Q[QB1E1] = QtEs;
    Q[QB2C2] = QtC + QBC + Qepi;
    Q[QSC1] = QtS;
    Q[QB1B2] = Qb1b2;
    Q[QBEO] = T.cbeo_m * Vbe;
    Q[QBCO] = T.cbco_m * Vbc;
    Q[QBC3] = XQtex + XQex;
    Q[QB1C4] = Qtex + Qex;

    // Values flip with the polarity; slopes against the raw controls do not.
    for (D& i : r.currents) i.v *= pol;
    for (D& q : r.charges) q.v *= pol;

    // Filled by position, so the order must match the noise struct. These are NPN-frame values
    // without slopes, and the first entry uses the sum of both exponentials because opposing flows
    // add in noise.
    r.noise = {T.is_t * (Ee.v + Ec2.v) / qBI.v, IB1.v, IB2.v, Izteb.v, IB1s.v, IB3.v, Iex.v, XIex.v,
               Isub.v, XIsub.v, RB2.v, Eb1b2.v, Iavl.v, GEM.v};
    return r;
}

}  // namespace ostrel_sim::devices::mextram
