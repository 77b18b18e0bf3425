/*
 * Builds a transistor record from a model card and an element line, scales it to temperature, and
 * evaluates it into terminal currents and branch charges with their derivatives. The card part
 * comes first, the element part sets the area and temperature options, and update_temp must then
 * run before any evaluation, since it fills the values, junctions and constants that evaluations
 * read. The dual-number entry points all end in eval_lanes and differ only in how many derivative
 * lanes they carry. live_controls decides which controls get a lane, so a term added to eval_lanes
 * on a further control must be reflected there or its slope is lost.
 */
#include "bjt/bjt_model.hpp"
#include "ostrel_support/ascii.hpp"
#include "bjt/bjt_params.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>

#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::bjt {

namespace {

// An infinite or zero argument gives 0, so an absent Early voltage drops out of the base charge
// without a branch.
double inv(double x) { return std::isfinite(x) && x != 0.0 ? 1.0 / x : 0.0; }
// Negative arguments give 0 as well, unlike inv, which keeps their sign.
double pinv(double x) { return std::isfinite(x) && x > 0.0 ? 1.0 / x : 0.0; }

template <std::size_t N>
ad::Dual<N> cexp(const ad::Dual<N>& x) {
    // exp(700) is about 1e304, still within the range of a double; without the cap a wild trial
    // voltage would overflow to infinity.
    return ad::exp(ad::minf(x, 700.0));
}

// The transport, base currents and their charges depend on vbe and vbc
// only, the first two controls: they are computed on two lanes and widened
// where they meet the other controls.
using D2 = ad::Dual<2>;
// Widening puts the two lanes at 0 and 1 of the result. live_controls marks both controls live at
// any record, so they hold those places in a packed evaluation too.
static_assert(VBE == 0 && VBC == 1);

// Substrate depletion charge: no fc linearisation, the capacitance continues
// linearly from zero volts in forward bias.
template <std::size_t L>
ad::Dual<L> qz(const ad::Dual<L>& v, double cj, double vj, double m) {
    // Without grading the capacitance is constant, and without capacitance the charge is a zero
    // that follows the sign of v.
    if (m == 0.0 || cj == 0.0) {
        return cj * v;
    }
    if (v.v < 0.0) {
        if (std::fabs(m - 1.0) < 1e-12) {
            return -cj * vj * ad::ln(1.0 - v / vj);
        }
        return cj * vj * (1.0 - ad::powf(1.0 - v / vj, 1.0 - m)) / (1.0 - m);
    }
    // Both branches give zero charge and capacitance cj at v = 0. In forward bias the capacitance
    // is cj (1 + m v / vj): with m = 0.5, vj = 0.75 and v = 0.3 it is 1.2 cj.
    return cj * v * (1.0 + m * v / (2.0 * vj));
}

}  // namespace

// dt is the distance from the nominal temperature: 100 with tc1 = 0.001, tc2 = 0 and dt = 50 gives
// 105. An infinite value stays infinite while the factor is positive, so absent limits remain
// absent.
double r_temp(double value, double tc1, double tc2, double dt) {
    return value * (1.0 + tc1 * dt + tc2 * dt * dt);
}

// The result holds no temperature values yet; update_temp has to follow.
BjtCore BjtCore::from_element(const Element& e, const Model* card, double tnom_c) {
    BjtCore b = from_card(card, tnom_c);
    b.take_element(e, card);
    return b;
}

BjtCore BjtCore::from_card(const Model* card, double tnom_c) {
    auto given = [card](double BjtModel::*field) { return card_given(card, BJT_ROWS, field); };
    BjtCore b;
    std::string type = card ? ostrel::ascii::lower(card->kind) : std::string();
    bool ltype = type == "lpnp" || type == "lnpn";
    b.polarity = (type == "pnp" || type == "lpnp") ? -1.0 : 1.0;

    BjtModel& m = b.model;
    // Binding comes before the defaults below, because several of them copy another card value,
    // such as ibe taking is.
    bind_all(m, BJT_ROWS, card);
    if (ltype) {
        b.lateral = true;
        // Puts the whole substrate capacitance on the inner branch, whatever the card says, so the
        // share on VSO becomes zero.
        m.xcjs = 1.0;
    } else {
        b.lateral_by_subs = m.subs < 0.0;
        b.lateral = b.lateral_by_subs;
    }
    m.ibe = given(&BjtModel::ibe).value_or(m.is);
    m.ibc = given(&BjtModel::ibc).value_or(m.is);
    m.rbm = given(&BjtModel::rbm).value_or(m.rb);
    m.cn = given(&BjtModel::cn).value_or(b.polarity > 0 ? 2.42 : 2.2);
    m.d = given(&BjtModel::d).value_or(b.polarity > 0 ? 0.87 : 0.52);
    b.quasimod = m.quasimod != 0.0;
    // Kept in kelvin from here on: 27 becomes 300.15.
    m.tnom = given(&BjtModel::tnom).value_or(tnom_c) + 273.15;
    // The trm pair replaces the trbm pair only when the card gives neither; one given coefficient
    // keeps both as bound.
    if (!given(&BjtModel::trbm1) && !given(&BjtModel::trbm2)) {
        m.trbm1 = m.trm1;
        m.trbm2 = m.trm2;
    }

    // A single parameter whose name starts with p_ switches the parasitic transistor on, whatever
    // its value; p_renode itself counts.
    bool any_p = false;
    if (card) {
        for (const auto& [k, v] : card->params) {
            any_p = any_p || k.rfind("p_", 0) == 0;
        }
    }
    if (any_p) b.parasitic = m.p_renode != 0.0 ? Parasitic::Renode : Parasitic::Present;
    m.p_eg = given(&BjtModel::p_eg).value_or(m.eg);
    m.p_xti = given(&BjtModel::p_xti).value_or(m.xti);
    m.p_xtb = given(&BjtModel::p_xtb).value_or(m.xtb);
    return b;
}

void BjtCore::take_element(const Element& e, const Model* card) {
    name = e.name;
    const BjtLine line = bound(BJT_LINE, e);
    // The multiplier is folded into the area, so every later scaling covers both: area 2 with m =
    // 3 acts as 6.
    area = line.area * line.m;
    off = devices::has_flag(e, "off");
    temp_override = devices::dev_temp(e, card);
    dtemp = devices::dev_dtemp(card);
}

// Reads the card values and writes only t, the junctions and hc, so repeated calls do not
// accumulate. It needs the final area, hence take_element first.
void BjtCore::update_temp(double circuit_temp) {
    const BjtModel& m = model;
    // An override replaces the circuit temperature and dtemp together: at 27 with dtemp 10 the
    // device is at 310.15 K, but an override of 50 gives 323.15 K.
    double tk = temp_override.value_or(circuit_temp + dtemp) + 273.15;
    double tn = m.tnom;
    double ratio = tk / tn;
    double lr = std::log(ratio);
    double dt = tk - tn;
    double vt = semi::vt(tk);
    double vtn = semi::vt(tn);
    TempValues& o = t;
    o.vt = vt;

    double rco = m.rco, gamma = m.gamma, vo = m.vo;
    // Without quasimod the epitaxial values stay at their card values at every temperature.
    if (quasimod) {
        rco = m.rco * std::pow(ratio, m.cn);
        gamma = m.gamma * ratio * ratio * ratio * std::exp(m.vg / vtn - m.vg / vt);
        vo = m.vo * std::pow(ratio, m.cn - m.d);
    }

    if (has_parasitic()) {
        double fl = m.p_xti * lr + std::max(m.p_eg, 0.1) * (ratio - 1.0) / vt;
        double bfac = std::exp(m.p_xtb * lr);
        o.p_is = m.p_is * std::exp(fl) * area;
        o.p_bf = m.p_bf * bfac;
        o.p_isc = m.p_isc * std::exp(fl / m.p_nc) / bfac * area;
        o.p_ikf = r_temp(m.p_ikf, m.p_tikf1, m.p_tikf2, dt) * area;
    } else {
        o.p_is = o.p_bf = o.p_isc = o.p_ikf = 0.0;
    }

    // Only the capacitances scale with area; the junction potentials do not.
    auto [vje, cje] = semi::junction_temp(m.vje, m.cje, m.mje, tn, tk);
    auto [vjc, cjc] = semi::junction_temp(m.vjc, m.cjc, m.mjc, tn, tk);
    auto [vjs, cjs] = semi::junction_temp(m.vjs, m.cjs, m.mjs, tn, tk);
    o.vje = vje;
    o.cje = cje * area;
    o.vjc = vjc;
    o.cjc = cjc * area;
    o.vjs = vjs;
    o.cjs = cjs * area;

    // This is the logarithm of the saturation current's ratio to nominal. It is 0 at tk = tn, so
    // factor is then 1 and the card currents return, scaled by area only.
    double factlog = m.xti * lr + std::max(m.eg, 0.1) * (ratio - 1.0) / vt;
    double factor = std::exp(factlog);
    double bfac = std::exp(m.xtb * lr);
    o.is = m.is * factor * area;
    o.ibe = m.ibe * factor * area;
    o.ibc = m.ibc * factor * area;
    o.bf = m.bf * bfac;
    o.br = m.br * bfac;
    // Leakage currents take the exponent divided by their own emission coefficient, and are
    // divided by bfac, the factor that multiplies the gains.
    o.ise = m.ise * std::exp(factlog / m.ne) / bfac * area;
    o.isc = m.isc * std::exp(factlog / m.nc) / bfac * area;
    o.iss = m.iss * std::exp(factlog / m.ns) / bfac * area;

    o.vaf = r_temp(m.vaf, m.tvaf1, m.tvaf2, dt);
    o.var = r_temp(m.var, m.tvar1, m.tvar2, dt);
    o.ikf = r_temp(m.ikf, m.tikf1, m.tikf2, dt) * area;
    o.ikr = m.ikr * area;
    o.itf = m.itf * area;
    o.irb = m.irb * area;

    // Resistances fall with area while currents and capacitances grow: 10 ohm at area 2 becomes 5.
    o.rb = r_temp(m.rb, m.trb1, m.trb2, dt) / area;
    o.rbm = r_temp(m.rbm, m.trbm1, m.trbm2, dt) / area;
    o.re = r_temp(m.re, m.tre1, m.tre2, dt) / area;
    o.rc = r_temp(m.rc, m.trc1, m.trc2, dt) / area;
    o.rco = rco / area;

    o.bvcbo = r_temp(m.bvcbo, m.tbvcbo1, m.tbvcbo2, dt);
    o.ibvbe = m.ibvbe * area;
    o.vo = vo;
    o.gamma = gamma;
    o.qco = m.qco * area;
    o.vcrit = semi::vcrit(vt, o.is);
    // Reciprocals are taken after the temperature and area scaling. When both knee reciprocals are
    // 0, the evaluations skip high injection.
    o.ivaf = inv(o.vaf);
    o.ivar = inv(o.var);
    o.iikf = pinv(o.ikf);
    o.iikr = pinv(o.ikr);

    // An xcjc2 in [0, 1) sends the outer share to VBCX instead of VBX. Either way the shares add
    // up to cjc: xcjc2 = 0.3 gives 0.3 cjc inside and 0.7 cjc on jbcx, with jbx at zero.
    // live_controls and eval_lanes repeat this test and must agree with it.
    const bool split2 = m.xcjc2 >= 0.0 && m.xcjc2 < 1.0;
    jbe = Junction::make(o.cje, o.vje, m.mje, m.fc);
    jbc = Junction::make((split2 ? m.xcjc2 : m.xcjc) * o.cjc, o.vjc, m.mjc, m.fc);
    jbx = Junction::make(split2 ? 0.0 : (1.0 - m.xcjc) * o.cjc, o.vjc, m.mjc, m.fc);
    jbcx = Junction::make(split2 ? (1.0 - m.xcjc2) * o.cjc : 0.0, o.vjc, m.mjc, m.fc);

    // eval_lanes forms these same quantities from the model and t on the spot, so a change to
    // either side must be made to both to keep the results identical.
    hc.nvt_f = m.nf * vt;
    hc.inv_f = 1.0 / hc.nvt_f;
    hc.nvt_r = m.nr * vt;
    hc.inv_r = 1.0 / hc.nvt_r;
    hc.nvt_e = m.ne * vt;
    hc.inv_e = 1.0 / hc.nvt_e;
    hc.nvt_c = m.nc * vt;
    hc.inv_c = 1.0 / hc.nvt_c;
    hc.nvt_s = m.ns * vt;
    hc.inv_s = 1.0 / hc.nvt_s;
    hc.rbf = 1.0 / o.bf;
    hc.rbr = 1.0 / o.br;
    // A missing resistance gives conductance 0, so its branch carries no current.
    hc.grc = o.rc > 0.0 ? 1.0 / o.rc : 0.0;
    hc.gre = o.re > 0.0 ? 1.0 / o.re : 0.0;
    hc.tf = m.tf;
    hc.tr = m.tr;
    hc.cjs_in = m.xcjs * o.cjs;
    hc.cjs_out = (1.0 - m.xcjs) * o.cjs;
}

// A clear bit makes the packed evaluation drop that derivative, so each condition must hold
// whenever the matching term in eval_lanes can have a slope, independent of bias.
std::uint64_t BjtCore::live_controls() const {
    const TempValues& o = t;
    const bool split2 = model.xcjc2 >= 0.0 && model.xcjc2 < 1.0;
    std::uint64_t live = 0;
    auto put = [&live](Ctl k, bool on) {
        if (on) live |= std::uint64_t{1} << k;
    };
    put(VBE, true);
    put(VBC, true);
    put(VBX, !split2 && (1.0 - model.xcjc) * o.cjc != 0.0);
    // The saturation current alone is enough here, as it also enables the gmin term of the
    // substrate junction.
    put(VSR, o.cjs != 0.0 || o.iss > 0.0);
    put(VBN, o.rco > 0.0);
    put(VRB, o.rb > 0.0);
    put(VRC, o.rc > 0.0);
    put(VRE, o.re > 0.0);
    put(VSO, !lateral_by_subs && (1.0 - model.xcjs) * o.cjs != 0.0);
    put(VBCX, split2 && (1.0 - model.xcjc2) * o.cjc != 0.0);
    put(VPE, has_parasitic());
    put(VPC, has_parasitic());
    put(VRP, has_parasitic() && renode() && o.rb > 0.0);
    return live;
}

namespace {

// The evaluation on L lanes: lane[k] is the lane of control k, L for a
// control whose derivatives are zero at any bias (see live_controls). Lanes
// are independent, so every derivative is the one the full 13 lanes give; a
// record with few live controls carries only those.
template <std::size_t L>
BjtEvalT<L> eval_lanes(const BjtCore& core, const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin,
                   const std::array<std::uint8_t, NCTL>& lane) {
    using DL = ad::Dual<L>;
    const BjtModel& m = core.model;
    const TempValues& o = core.t;
    const bool lateral = core.lateral, lateral_by_subs = core.lateral_by_subs;
    auto wide = [](const D2& x) { return ad::widen<L>(x); };
    // Each other control becomes a variable only where it is used.
    auto c = [&ctl, &lane](Ctl k) { return DL::var(ctl[k], lane[k]); };
    const D2 vbe = D2::var(ctl[VBE], VBE);
    const D2 vbc = D2::var(ctl[VBC], VBC);
    const double vt = o.vt;
    BjtEvalT<L> r;

    // The transport and ideal base currents share cbe and cbc; the base current divides them by
    // the gains further down.
    D2 cbe = o.ibe * (cexp(vbe / (m.nf * vt)) - 1.0);
    D2 cbc = o.ibc * (cexp(vbc / (m.nr * vt)) - 1.0);
    D2 cben = o.ise > 0.0 ? o.ise * (cexp(vbe / (m.ne * vt)) - 1.0) : D2{};
    D2 cbcn = o.isc > 0.0 ? o.isc * (cexp(vbc / (m.nc * vt)) - 1.0) : D2{};

    // Early effect: with vaf = 50, no var and vbc = -5, q1 is 1 / 1.1, so the transport current
    // rises by 10 percent.
    D2 q1 = 1.0 / (1.0 - vbc * o.ivaf - vbe * o.ivar);
    D2 qb = q1;
    double pf = o.iikf, pr = o.iikr;
    if (pf != 0.0 || pr != 0.0) {
        D2 q2 = pf * cbe + pr * cbc;
        // With nk = 0.5 and q2 = 2 the root is 3 and qb is 2 q1, halving the transport current.
        // The floor keeps the base of the power positive when reverse currents make q2 negative.
        qb = q1 * (1.0 + ad::powf(ad::maxf(1.0 + 4.0 * q2, 1e-30), m.nk)) / 2.0;
    }

    // Excess phase alters only the forward transport current; the base current below still uses
    // the unweighted cbe.
    D2 cex = xp.active ? cbe * xp.weight : cbe;
    double cc = xp.active ? xp.carry : 0.0;
    D2 itr = (cex - cbc) / qb;
    D2 ic2 = itr - cbc / o.br - cbcn - gmin * vbc + cc;
    D2 ib2 = cbe / o.bf + cben + cbc / o.br + cbcn + gmin * (vbe + vbc);
    r.excess_active = xp.active;
    // A plain value without slopes, handed back to the caller beside the currents.
    r.excess_state = (cex / qb).v + cc;

    // At vbe = -bvbe the exponent is 0 and the breakdown current equals ibvbe; it grows
    // exponentially beyond.
    if (std::isfinite(m.bvbe)) {
        ib2 -= o.ibvbe * cexp(-(vbe + m.bvbe) / (m.nbvbe * vt));
    }
    // Taken before the avalanche current is subtracted, so the base resistance does not respond to
    // avalanche. Moving this line would change gx.
    const double ibr = ib2.v;

    if (std::isfinite(o.bvcbo) && o.bvcbo > 0.0 && vbc.v < 0.0) {
        // With bvcbo = 20, nbvcbo = 4 and vbc = -10, xn is 0.0625 and the avalanche current is
        // 1/15 of itr. The cap keeps 1 - xn from reaching zero at breakdown.
        D2 x = ad::minf(-vbc / o.bvcbo, 0.9999999);
        D2 xn = ad::powf(x, m.nbvcbo);
        D2 iav = itr * (xn / (1.0 - xn));
        // What the collector gains the base loses, so the emitter current is unchanged.
        ic2 += iav;
        ib2 -= iav;
    }
    const DL ic = wide(ic2), ib = wide(ib2);

    // gx is a plain double: irb has a slope on VRB only, and the dependence of gx on base current
    // and charge is not carried as a derivative.
    const double gx = base_conductance(o, ibr, qb.v);

    DL iepi, qepi_bc, qepi_bn;
    if (o.rco > 0.0) {
        const DL vbn = c(VBN);
        const DL vbc13 = c(VBC);
        DL kbc = ad::sqrt(1.0 + o.gamma * cexp(vbc13 / vt));
        DL kbn = ad::sqrt(1.0 + o.gamma * cexp(vbn / vt));
        // Equal vbc and vbn make both factors equal and the logarithm zero, so no current flows.
        // The divisor raises the resistance with the voltage across the region.
        iepi = (vt * (kbc - kbn - ad::ln((1.0 + kbc) / (1.0 + kbn))) + vbc13 - vbn) /
               (o.rco * (1.0 + ad::abs(vbc13 - vbn) / o.vo));
        if (o.qco > 0.0) {
            // For small gamma, sqrt(1 + gamma) is close to 1 + gamma / 2, so the subtraction
            // leaves almost no charge at zero bias.
            qepi_bc = o.qco * (kbc - 1.0 - o.gamma / 2.0);
            qepi_bn = o.qco * (kbn - 1.0 - o.gamma / 2.0);
        }
    }

    // The sign is applied to the voltage and again to the result, which reverses the junction but
    // leaves its conductance positive.
    const double s = lateral ? -1.0 : 1.0;
    DL vs = s * c(VSR);
    DL isub;
    if (o.cjs > 0.0 || o.iss > 0.0) {
        isub = s * (o.iss * (cexp(vs / (m.ns * vt)) - 1.0) + gmin * vs);
    }

    DL irc = c(VRC) * (o.rc > 0.0 ? 1.0 / o.rc : 0.0);
    DL ire = c(VRE) * (o.re > 0.0 ? 1.0 / o.re : 0.0);
    DL irb = gx * c(VRB);

    // Each branch current enters one slot and leaves another, so the slots sum to zero; the
    // additions below keep this.
    r.currents[C] = irc;
    r.currents[B] = irb;
    r.currents[E] = ire;
    r.currents[S] = DL{};
    r.currents[Cp] = iepi - irc;
    r.currents[Bp] = ib - irb;
    r.currents[Ep] = -ire - ic - ib;
    r.currents[Ci] = ic - iepi;
    r.currents[P] = DL{};

    if (core.has_parasitic()) {
        const DL ve = c(VPE);
        const DL vc = c(VPC);
        double nvt = m.p_nf * vt;
        DL ie0;
        if (o.rb > 0.0 && !core.renode()) {
            // vx is where the diode's conductance reaches 1 / rb; beyond it the current goes on as
            // a line of that slope, continuous in value and slope. With nvt = 0.02585, rb = 100
            // and p_is = 1e-15, vx is about 0.68.
            double vx = nvt * std::log(nvt / (o.rb * o.p_is));
            if (ve.v <= vx) {
                ie0 = o.p_is * (cexp(ve / nvt) - 1.0);
            } else {
                ie0 = o.p_is * (std::exp(std::min(vx / nvt, 700.0)) - 1.0) + (ve - vx) / o.rb;
            }
        } else {
            ie0 = o.p_is * (cexp(ve / nvt) - 1.0);
        }
        DL ic0 = o.p_is * (cexp(vc / vt) - 1.0);
        DL q1p = 1.0 / (1.0 - vc * inv(m.p_vaf));
        DL qbp = q1p;
        if (std::isfinite(o.p_ikf) && o.p_ikf > 0.0) {
            qbp = q1p * (1.0 + ad::sqrt(ad::maxf(1.0 + 4.0 * ie0 / o.p_ikf, 1e-30))) / 2.0;
        }
        DL itp = (ie0 - ic0) / qbp;
        DL icn = o.p_isc > 0.0 ? o.p_isc * (cexp(vc / (m.p_nc * vt)) - 1.0) : DL{};
        DL ibe_p = ie0 / o.p_bf + gmin * ve;
        DL ibc_p = ic0 + icn + gmin * vc;
        r.currents[S] += ibc_p - itp;
        r.currents[Cp] -= ibe_p + ibc_p;
        // With renode the parasitic emitter has its own slot, fed from B through rb below;
        // otherwise its current goes straight to B.
        r.currents[core.renode() ? P : B] += itp + ibe_p;
        if (o.rb > 0.0 && core.renode()) {
            DL irp = c(VRP) / o.rb;
            r.currents[B] += irp;
            r.currents[P] -= irp;
        }
    }
    // expand knows only the Bp and Ci cases, as the hand form excludes parasitic records.
    Slot sub_ref = lateral ? Bp : (core.has_parasitic() ? Cp : Ci);
    r.currents[S] += isub;
    r.currents[sub_ref] -= isub;

    D2 qf;
    // Forward diffusion charge exists only for positive vbe; otherwise QBE holds depletion charge
    // alone.
    if (vbe.v > 0.0 && m.tf != 0.0) {
        D2 argtf;
        if (m.xtf != 0.0) {
            argtf = D2::cst(m.xtf);
            if (std::isfinite(m.vtf) && m.vtf != 0.0) {
                argtf = argtf * cexp(vbc / (1.44 * m.vtf));
            }
            if (o.itf != 0.0) {
                D2 f = cbe / (cbe + o.itf);
                // At cbe = itf, f is 0.5 and the bias term is a quarter of its value: xtf = 4
                // without vtf doubles the transit time. The factors are applied one after the
                // other, as in the hand form, to keep the rounding equal.
                argtf = argtf * f * f;
            }
        }
        qf = m.tf * cbe * (1.0 + argtf) / qb;
    }
    r.charges[QBE] = wide(qf + junction::depletion_d(vbe, o.cje, o.vje, m.mje, m.fc));
    bool split2 = m.xcjc2 >= 0.0 && m.xcjc2 < 1.0;
    double x = split2 ? m.xcjc2 : m.xcjc;
    r.charges[QBC] = qepi_bc + wide(m.tr * cbc) + wide(junction::depletion_d(vbc, x * o.cjc, o.vjc, m.mjc, m.fc));
    r.charges[QBX] = split2 ? DL{}
                    : junction::depletion_d(c(VBX), (1.0 - m.xcjc) * o.cjc, o.vjc, m.mjc, m.fc);
    r.charges[QBCX] = split2 ? junction::depletion_d(c(VBCX), (1.0 - m.xcjc2) * o.cjc, o.vjc, m.mjc, m.fc)
                     : DL{};
    r.charges[QBN] = qepi_bn;
    r.charges[QSR] = s * qz(vs, m.xcjs * o.cjs, o.vjs, m.mjs);
    r.charges[QSO] = lateral_by_subs ? DL{} : s * qz(s * c(VSO), (1.0 - m.xcjs) * o.cjs, o.vjs, m.mjs);

    r.gx = gx;
    // Lane 0 is VBE in every packing, since that control is always live.
    r.gm = ic.d[0];
    return r;
}

// Lane of each control: its place among the live ones, L for the others.
template <std::size_t L>
std::array<std::uint8_t, NCTL> lanes(std::uint64_t live) {
    // With L = 5 and VBE, VBC and VRB live, their lanes are 0, 1 and 2 and the rest hold 5. More
    // than L live controls would push real ones onto or past that marker.
    std::array<std::uint8_t, NCTL> lane{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < NCTL; ++k)
        lane[k] = static_cast<std::uint8_t>(live & (std::uint64_t{1} << k) ? n++ : L);
    return lane;
}

// A packed evaluation with every control back at its own lane.
template <std::size_t L>
BjtEval unpack(const BjtEvalT<L>& p, std::uint64_t live) {
    // The mask must be the one the packed evaluation used, or slopes land on the wrong controls.
    const auto lane = lanes<L>(live);
    BjtEval r;
    auto put = [&lane](const ad::Dual<L>& x, D13& out) {
        out.v = x.v;
        for (std::size_t k = 0; k < NCTL; ++k)
            if (lane[k] < L) out.d[k] = x.d[lane[k]];
    };
    for (std::size_t i = 0; i < NSLOTS; ++i) put(p.currents[i], r.currents[i]);
    for (std::size_t j = 0; j < NCHG; ++j) put(p.charges[j], r.charges[j]);
    r.excess_active = p.excess_active;
    r.excess_state = p.excess_state;
    r.gx = p.gx;
    r.gm = p.gm;
    return r;
}

}  // namespace

// L must be at least the number of live controls; eval picks it that way.
template <std::size_t L>
BjtEvalT<L> BjtCore::eval_packed(const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin) const {
    return eval_lanes<L>(*this, ctl, xp, gmin, lanes<L>(live_controls()));
}

// The header declares these three extern, so another lane count needs an instantiation here too.
template BjtEvalT<5> BjtCore::eval_packed<5>(const std::array<double, NCTL>&, const ExcessPhase&, double) const;
template BjtEvalT<8> BjtCore::eval_packed<8>(const std::array<double, NCTL>&, const ExcessPhase&, double) const;
template BjtEvalT<NCTL> BjtCore::eval_packed<NCTL>(const std::array<double, NCTL>&, const ExcessPhase&, double) const;

BjtEval BjtCore::eval(const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin) const {
    const std::uint64_t live = live_controls();
    // Takes the narrowest width that fits: seven live controls run on 8 lanes.
    const int n = std::popcount(live);
    if (n <= 5) return unpack(eval_packed<5>(ctl, xp, gmin), live);
    if (n <= 8) return unpack(eval_packed<8>(ctl, xp, gmin), live);
    return unpack(eval_packed<NCTL>(ctl, xp, gmin), live);
}

BjtEval BjtCore::eval_full(const std::array<double, NCTL>& ctl, const ExcessPhase& xp, double gmin) const {
    std::array<std::uint8_t, NCTL> lane{};
    for (std::size_t k = 0; k < NCTL; ++k) lane[k] = static_cast<std::uint8_t>(k);
    return eval_lanes<NCTL>(*this, ctl, xp, gmin, lane);
}

}  // namespace ostrel_sim::devices::bjt
