/*
 * Fills a model's and an instance's defaults, then derives the size- and temperature-dependent
 * constants the evaluation works from. The order of calls matters: setup_model computes cox, cbox
 * and csi, setup_inst reads the finished model, and temp needs both. temp returns a new SizeDep in
 * its TempResult but also writes to the model and the instance, so values such as vtm and csdmin
 * in the model belong to the latest call. A bad geometry or a failed check ends temp early with an
 * error text.
 */
#include "bsimsoi/bsimsoi_setup.hpp"

#include <algorithm>
#include <cmath>

#include "ostrel_device_api/bsim_common.hpp"

namespace ostrel_sim::devices::bsimsoi {

namespace {

constexpr double kEpsOx = 3.453133e-11;
constexpr double kEpsSi = 1.03594e-10;
constexpr double kQ = 1.60219e-19;
constexpr double kKboQ = 8.617087e-5;

// Modes are stored as doubles, so only these exact values pass; a fraction or a NaN does not, and
// the callers then fall back to a default.
bool valid_mode(double v) { return v == 0.0 || v == 1.0 || v == 2.0 || v == 3.0; }

}  // namespace

// Exponential that cannot overflow in the usual range of arguments: past 100 it goes on as a
// straight line, so 102 gives 3 * kMaxExpl, and below -100 it stays at kMinExpl, not zero.
double dexp(double x) {
    if (x > 100.0) return kMaxExpl * (x - 99.0);
    if (x < -100.0) return kMinExpl;
    return std::exp(x);
}

// The given flags are left unset for the defaults filled in here, so later code can still tell a
// card value from a default. Order counts: cox, xj and dlc must be settled before the overlap
// capacitances that use them.
void setup_model(Model& m, double tnom) {
    auto& g = m.given;
    const bool n = m.type == 1.0;
    if (!m.type_given) m.type = 1.0, m.type_given = true;
    // The constructor gave the table's defaults; the computed ones follow.
    m.cox = kEpsOx / m.tox;
    if (!g.toxm) m.toxm = m.tox;
    if (!g.soimod || !valid_mode(m.soimod)) m.soimod = 0;
    if (!g.rgatemod || !valid_mode(m.rgatemod)) m.rgatemod = 0;
    if (!g.fnoimod || (m.fnoimod != 0.0 && m.fnoimod != 1.0)) m.fnoimod = 1;
    if (!g.tnoimod || (m.tnoimod != 0.0 && m.tnoimod != 1.0)) m.tnoimod = 0;
    if (!g.dsub) m.dsub = m.drout;
    if (!g.xj) m.xj = m.tsi;
    if (!g.xdif) m.xdif = m.xbjt;
    if (!g.dwc) m.dwc = m.wint;
    if (!g.dlc) m.dlc = m.lint;
    if (!g.dlcig) m.dlcig = m.lint;
    if (!g.toxqm) m.toxqm = m.tox;
    if (!g.tnom) m.tnom = tnom;
    // This default is signed by the channel type. When the card gives no vth0, temp replaces its
    // binned copy with one worked out from a flat band of -1 V.
    if (!g.vth0) m.vth0 = n ? 0.7 : -0.7;
    if (!g.u0) m.u0 = n ? 0.067 : 0.025;
    if (!g.uc) m.uc = m.mobmod == 3 ? -0.0465 : -4.65e-11;
    if (!g.uc1) m.uc1 = m.mobmod == 3 ? -0.056 : -5.6e-11;
    if (!g.aigc) m.aigc = n ? 0.43 : 0.31;
    if (!g.bigc) m.bigc = n ? 0.054 : 0.024;
    if (!g.cigc) m.cigc = n ? 0.075 : 0.03;
    if (!g.aigsd) m.aigsd = n ? 0.43 : 0.31;
    if (!g.bigsd) m.bigsd = n ? 0.054 : 0.024;
    if (!g.cigsd) m.cigsd = n ? 0.075 : 0.03;
    if (!g.noia) m.noia = n ? 6.25e41 : 6.188e40;
    if (!g.noib) m.noib = n ? 3.125e26 : 1.5e25;
    if (!g.cf) m.cf = 2.1983327441279408e-11 * std::log(1.0 + 0.4e-6 / m.tox);
    // The test is on dlc as given in the card, not on the value defaulted from lint above. Without
    // it the overlap is estimated from the junction depth, as 0.6 * xj * cox.
    if (!g.cgdo) m.cgdo = g.dlc && m.dlc > 0.0 ? m.dlc * m.cox - m.cgdl : 0.6 * m.xj * m.cox;
    if (!g.cgso) m.cgso = g.dlc && m.dlc > 0.0 ? m.dlc * m.cox - m.cgsl : 0.6 * m.xj * m.cox;
    m.cbox = kEpsOx / m.tbox;
    m.csi = kEpsSi / m.tsi;
}

// A NaN in the instance table marks a field without a fixed default; such a field is left alone by
// the macro, and those with a model counterpart take it below.
void setup_inst(const Model& m, Inst& in) {
    auto& g = in.given;
#define SOI_DEF(x, d) \
    if (!g.x && !std::isnan(double(d))) in.x = d;
    SOI_INST(SOI_DEF)
#undef SOI_DEF
    if (!g.rth0) in.rth0 = m.rth0;
    if (!g.cth0) in.cth0 = m.cth0;
    if (!g.soimod || !valid_mode(in.soimod)) in.soimod = m.soimod;
    if (in.soimod == 3.0) {
        // The body potential a fully depleted film would float to.
        const double est =
            m.vbsa + 0.8 - kQ * m.nch * 1e6 * (1.0 + m.nlx / in.l) * m.tsi * 0.5 / m.csi;
        // Mode 3 is resolved here to one of the others: 2 above vbs0fd, 0 below vbs0pd, 1 between
        // them.
        in.soimod = est > m.vbs0fd ? 2.0 : est < m.vbs0pd ? 0.0 : 1.0;
    }
    if (!g.rgatemod || !valid_mode(in.rgatemod)) in.rgatemod = m.rgatemod;
}

// Runs in dependency order: effective sizes, binning, temperature scaling, checks, then potentials
// and capacitances. r.ok is set only at the very end, while m and in may already have changed when
// an error returns.
TempResult temp(Model& m, Inst& in, std::vector<std::string>& msgs, double T) {
    TempResult r;
    SizeDep& p = r.sd;
    const double Tnom = m.tnom, ratio = T / Tnom;
    if (m.pbswg < 0.1) m.pbswg = 0.1;
    m.vcrit = 0.7302681040314963;
    m.vtm = kKboQ * T;
    m.Eg0 = 1.16 - 7.02e-4 * Tnom * Tnom / (Tnom + 1108.0);
    const double Eg = 1.16 - 7.02e-4 * T * T / (T + 1108.0);
    m.factor1 = std::sqrt(kEpsSi / kEpsOx * m.tox);
    const double ni = 1.45e10 * std::pow(T / 300.15, 1.5) * std::exp(21.5565981 - Eg / (2.0 * m.vtm));
    in.rbodyext = in.nrb * m.rbsh;

    const double L = in.l, W = in.w;
    const double Ln = std::pow(L, m.lln), Wn = std::pow(W, m.lwn);
    // These are offsets per edge, which is why they are subtracted twice from the drawn length
    // below. They use the drawn L and W, as the effective sizes do not exist yet.
    p.dl = m.lint + m.ll / Ln + m.lw / Wn + m.lwl / (Ln * Wn);
    p.dlc = m.dlc + m.llc / Ln + m.lwc / Wn + m.lwlc / (Ln * Wn);
    p.dlcig = m.dlcig + m.llc / Ln + m.lwc / Wn + m.lwlc / (Ln * Wn);
    const double Lw = std::pow(L, m.wln), Ww = std::pow(W, m.wwn);
    p.dw = m.wint + m.wl / Lw + m.ww / Ww + m.wwl / (Lw * Ww);
    p.dwc = m.dwc + m.wlc / Lw + m.wwc / Ww + m.wwlc / (Lw * Ww);
    auto fail = [&](const char* t) {
        r.error = t;
        return r;
    };
    p.leff = L - 2.0 * p.dl;
    if (p.leff <= 0.0) return fail("Effective channel length <= 0");
    // Each unit of nbc swaps one ordinary edge offset dw for dwbc: with nbc = 1 the width is W -
    // dwbc - dw.
    p.weff = W - m.dwbc * in.nbc - (2.0 - in.nbc) * p.dw;
    if (p.weff <= 0.0) return fail("Effective channel width <= 0");
    p.wdiod = p.weff / in.nseg + in.pdbcp;
    p.wdios = p.weff / in.nseg + in.psbcp;
    p.leffCV = L - 2.0 * p.dlc;
    if (p.leffCV <= 0.0) return fail("Effective channel length for C-V <= 0");
    p.weffCV = W - m.dwbc * in.nbc - (2.0 - in.nbc) * p.dwc;
    if (p.weffCV <= 0.0) return fail("Effective channel width for C-V <= 0");
    p.wdiodCV = p.weffCV / in.nseg + in.pdbcp;
    p.wdiosCV = p.weffCV / in.nseg + in.psbcp;
    p.leffCVb = p.leffCV - m.dlcb;
    if (p.leffCVb <= 0.0) return fail("Effective channel length for C-V (body) <= 0");
    p.leffCVbg = p.leffCVb + 2.0 * m.dlbg;
    if (p.leffCVbg <= 0.0) return fail("Effective channel length for C-V (backgate) <= 0");

    p.width = W;
    p.length = L;
    p.rth0 = in.rth0;
    p.cth0 = in.cth0;
    p.gamma1 = m.gamma1;
    p.gamma2 = m.gamma2;
    p.vbx = m.vbx;
    p.vbm = m.vbm;
    p.xt = m.xt;
    p.cf = m.cf;
    p.clc = m.clc;
    p.cle = m.cle;
    p.abulkCVfactor = 1.0 + std::pow(p.clc / p.leff, p.cle);

    double invL = 1.0 / p.leff, invW = 1.0 / p.weff, invLW = 1.0 / (p.leff * p.weff);
    // With binunit 1 the binning coefficients are per micron: a leff of 0.5e-6 m gives invL = 2
    // instead of 2e6. The product term holds two lengths, hence 1e-12.
    if (m.binunit == 1.0) invL *= 1e-6, invW *= 1e-6, invLW *= 1e-12;
// Pastes l, w and p before each parameter name to reach its three binning coefficients, so x
// becomes x + lx/L + wx/W + px/(LW) on effective sizes.
#define SOI_BIN(x, ...) p.x = m.x + m.l##x * invL + m.w##x * invW + m.p##x * invLW;
    BSIM_EACH_BINNED(SOI_CARD, SOI_BIN)
#undef SOI_BIN
    p.npeak = p.nch;
    // At npeak = 3.2e17 the ratio is 16 and acde is halved.
    p.acde = p.acde * std::pow(p.npeak / 2e16, -0.25);
    // Keeps the binned mobility coefficients at nominal temperature, before the steps below shift
    // ua, ub and uc.
    p.ua0 = p.ua;
    p.ub0 = p.ub;
    p.uc0 = p.uc;
    p.rds0denom = std::pow(p.weff * 1e6, p.wr);
    p.rth = in.rth0 * in.nseg / (p.weff + m.wth0);
    p.cth = in.cth0 * (p.weff + m.wth0) / in.nseg;
    p.rbody = in.frbody * m.rbody * m.rhalo / (2.0 * m.rbody + m.rhalo * p.leff) * p.weff / in.nseg;
    p.oxideRatio = std::pow(m.toxref / m.toxqm, m.ntox) / m.toxqm / m.toxqm;

    p.ua += p.ua1 * (ratio - 1.0);
    p.ub += p.ub1 * (ratio - 1.0);
    p.uc += p.uc1 * (ratio - 1.0);
    // A mobility above 1 is taken as cm²/Vs and brought to m²/Vs, so 670 becomes 0.067. This has
    // to precede the temperature scaling.
    if (p.u0 > 1.0) p.u0 /= 1e4;
    p.u0temp = p.u0 * std::pow(ratio, p.ute);
    p.vsattemp = p.vsat - p.at * (ratio - 1.0);
    p.rds0 = (p.rdsw + p.prt * (ratio - 1.0)) / p.rds0denom;

    if (check(m, in, p, msgs)) {
        // The failing lines name what to mend; the closing line is the one
        // the family always gave.
        r.error = bsim_common::fatal_message(msgs, "B3SOIV3");
        return r;
    }

    p.cgso = (m.cgso + p.cf) * p.wdiosCV;
    p.cgdo = (m.cgdo + p.cf) * p.wdiodCV;
    p.cgeo = m.cgeo * p.leffCV;
    // The doping follows from gamma1 when only that is given. It must be set before vfbb, phi and
    // the depletion width, which all read npeak.
    if (m.given.gamma1 && !m.given.nch) p.npeak = 3.021e22 * (m.gamma1 * m.cox) * (m.gamma1 * m.cox);

    // Zero at the nominal temperature, where dexp gives 1 and the junction currents equal their
    // binned card values.
    const double E = 1.115 / m.vtm * (ratio - 1.0);
    p.ahli0 = p.ahli * dexp(p.xbjt * E / p.ndiode);
    p.jbjt = p.isbjt * dexp(p.xbjt * E / p.ndiode);
    p.jdif = p.isdif * dexp(p.xdif * E / p.ndiode);
    p.jrec = p.isrec * dexp(p.xrec * E / p.nrecf0);
    p.jtun = p.istun * dexp(p.xtun * (ratio - 1.0));

    const double type = m.type, vtm = m.vtm, nsub = p.nsub;
    // The sign of nsub picks the formula; the minus sign in the second keeps the logarithm's
    // argument positive for a negative nsub.
    p.vfbb = nsub > 0.0 ? -type * vtm * std::log(p.npeak / nsub) : -type * vtm * std::log(-p.npeak * nsub / ni / ni);
    if (!m.given.vsdfb) {
        if (nsub > 0.0)
            p.vsdfb = -type * (vtm * std::log(1e20 * nsub / ni / ni) - 0.3);
        else if (nsub < 0.0)
            p.vsdfb = -type * (vtm * std::log(-1e20 / nsub) + 0.3);
    }
    {
        const double T0 = 2.0 * vtm * std::log(std::fabs(nsub) / ni);
        if (!m.given.vsdth) {
            const double T1 = std::sqrt(std::fabs(nsub)) * 5.753e-12 / m.cbox * std::sqrt(T0);
            // Needs vsdfb from just above. When nsub and type have the same sign the threshold
            // lies above the flat band, otherwise below it.
            p.vsdth = (nsub > 0.0) == (type > 0.0) && nsub != 0.0 ? p.vsdfb + T0 + T1 : p.vsdfb - T0 - T1;
        }
        if (!m.given.csdmin) {
            const double Xdmax = std::sqrt(2.07188e-10 * T0 / (kQ * std::fabs(nsub) * 1e6));
            const double T3 = kEpsSi / Xdmax;
            // Box and depletion capacitance in series: if the two are equal the result is half of
            // cbox. The given flag stays unset, so each call computes it afresh for its own nsub
            // and temperature.
            m.csdmin = T3 * m.cbox / (T3 + m.cbox);
        }
    }
    p.phi = 2.0 * vtm * std::log(p.npeak / ni);
    p.sqrtPhi = std::sqrt(p.phi);
    p.phis3 = p.phi * p.sqrtPhi;
    // The constant is twice kEpsSi, and 1e6 turns a doping per cm³ into one per m³.
    p.Xdep0 = std::sqrt(2.07188e-10 / (kQ * p.npeak * 1e6)) * p.sqrtPhi;
    p.sqrtXdep0 = std::sqrt(p.Xdep0);
    p.litl = std::sqrt(3.0 * p.xj * m.tox);
    p.vbi = vtm * std::log(1e20 * p.npeak / ni / ni);
    p.cdep0 = std::sqrt(1.6597727085999998e-29 * p.npeak * 1e6 / 2.0 / p.phi);
    const double Vtm0 = kKboQ * Tnom;
    p.vfbgate = p.ngate > 0.0 ? Vtm0 * std::log(p.ngate / 1e20) : 0.0;

    p.ToxRatio = std::pow(m.toxref / m.toxqm, m.ntox) / m.toxqm / m.toxqm;
    // The same ratio as ToxRatio with toxqm scaled by poxedge; the two agree when poxedge is 1.
    p.ToxRatioEdge = std::pow(m.toxref / (m.toxqm * p.poxedge), m.ntox) / m.toxqm / m.toxqm / p.poxedge / p.poxedge;
    const double A0 = type == 1.0 ? 4.97232e-7 : 3.42537e-7, B0 = type == 1.0 ? 7.45669e11 : 1.16645e12;
    p.Aechvb = A0 * p.weff / in.nseg * p.leff * p.ToxRatio;
    p.Bechvb = -B0 * m.toxqm;
    p.AechvbEdge = A0 * p.weff / in.nseg * p.dlcig * p.ToxRatioEdge;
    p.BechvbEdge = -B0 * m.toxqm * p.poxedge;

    bsim_common::body_effect(p, m.given, p.npeak, p.sqrtPhi, m.cox);
    if (p.k2 < 0.0) {
        const double T0 = 0.5 * p.k1 / p.k2;
        // With phi = 0.8, k1 = 0.6 and k2 = -0.1, T0 is -3 and the bound is 0.9 * (0.8 - 9) =
        // -7.38 V. It must be found before k2 is rescaled by the oxide ratio below.
        p.vbsc = std::clamp(0.9 * (p.phi - T0 * T0), -30.0, -3.0);
    } else {
        p.vbsc = -30.0;
    }
    if (p.vbsc > p.vbm) p.vbsc = p.vbm;

    // The floor of 1e-8 keeps the divisor positive when k1w2 cancels the width.
    const double k1eff = p.k1 * (1.0 + p.k1w1 / std::max(1e-8, p.k1w2 + p.weff));
    if (m.given.vth0) {
        // Either branch leaves type * vth0 = vfb + phi + sqrtPhi * k1eff; they differ in which of
        // vfb and vth0 is the known one.
        p.vfb = type * p.vth0 - p.phi - p.sqrtPhi * k1eff;
    } else {
        p.vfb = -1.0;
        p.vth0 = type * (p.sqrtPhi * k1eff + p.phi - 1.0);
    }
    p.k1ox = k1eff * m.tox / m.toxm;
    p.k2 = p.k2 * m.tox / m.toxm;  // k2ox from here on

    const double lt0 = std::sqrt(kEpsSi / kEpsOx * m.tox * p.Xdep0);
    {
        const double T = std::exp(-0.5 * p.dsub * p.leff / lt0);
        // Short-channel factor at zero body bias: it fades with length, and T = 0.1 gives 0.12.
        p.theta0vb0 = T + 2.0 * T * T;
        const double Tp = std::exp(-0.5 * p.drout * p.leff / lt0);
        p.thetaRout = p.pdiblc1 * (Tp + 2.0 * Tp * Tp) + p.pdiblc2;
    }

    in.csbox = m.cbox * in.as;
    in.cdbox = m.cbox * in.ad;
    in.csmin = m.csdmin * in.as;
    in.cdmin = m.csdmin * in.ad;
    {
        // The cubic blend between the two plateaus of the box capacitance,
        // from the plateau reached first (x0, C0) to the other (x1, C1).
        const bool same = (nsub > 0.0 && type > 0.0) || (nsub < 0.0 && type < 0.0);
        const double x0 = same ? p.vsdfb : p.vsdth, x1 = same ? p.vsdth : p.vsdfb, T0 = x1 - x0;
        // The joint of the two pieces, at the fraction asd of the way from x0 to x1; source and
        // drain share it.
        p.sdt1 = x0 + m.asd * T0;
        auto blend = [&](double cbox, double cmin, double& t2, double& t3, double& t4) {
            const double C0 = same ? cbox : cmin, C1 = same ? cmin : cbox;
            // With t2 and t3 the curves C0 - t2 * (v - x0)² and C1 + t3 * (v - x1)² meet at sdt1:
            // for asd = 0.3 both give C0 - 0.3 * (C0 - C1).
            t2 = (C0 - C1) / T0 / T0 / m.asd;
            t3 = (C0 - C1) / T0 / T0 / (1.0 - m.asd);
            // The constant that makes C1 * v + t4, past x1, equal the capacitance integrated from
            // x0, so the charge has no step there.
            t4 = T0 * (C0 - C1) * (1.0 + m.asd) / 3.0 - C1 * x0;
        };
        blend(in.csbox, in.csmin, p.st2, p.st3, in.st4);
        blend(in.cdbox, in.cdmin, p.dt2, p.dt3, in.dt4);
    }
    const double C = m.csdesw * std::log(1.0 + m.tsi / m.tbox);
    // Only the perimeter beyond the drawn width counts: ps = 3 µm with W = 1 µm leaves 2 µm, and a
    // shorter perimeter gives zero.
    in.csesw = in.ps - W > 0.0 ? C * (in.ps - W) : 0.0;
    in.cdesw = in.pd - W > 0.0 ? C * (in.pd - W) : 0.0;

    in.phi = p.phi;
    // A sheet resistance of 10 over 2 squares gives 0.05 S; a product of zero or less gives 0
    // rather than a division by zero.
    in.sourceConductance = m.rsh * in.nrs > 0.0 ? 1.0 / (m.rsh * in.nrs) : 0.0;
    in.drainConductance = m.rsh * in.nrd > 0.0 ? 1.0 / (m.rsh * in.nrd) : 0.0;
    in.cgdo = p.cgdo;
    in.cgso = p.cgso;

    // Keeps the divisions by ln below finite; at this floor the gain factor arfabjt ends at dexp's
    // lower limit for any practical length.
    if (m.ln < 1e-15) m.ln = 1e-15;
    {
        const double T0 = p.leff / m.ln;
        p.arfabjt = dexp(-0.5 * T0 * T0);
        const double R = p.lbjt0 * (1.0 / p.leff + 1.0 / m.ln);
        p.lratio = std::pow(R, p.nbjt);
        p.lratiodif = 1.0 + m.ldif0 * std::pow(R, p.ndif);
        p.vearly = std::max(p.vabjt + p.aely * p.leff, 1.0);
    }
    {
        const double lt = m.factor1 * p.sqrtXdep0;
        auto th = [](double x) {
            const double e = x > -100.0 ? std::exp(x) : kMinExpl;
            return e + 2.0 * e * e;
        };
        const double T1w = th(-0.5 * p.dvt1w * p.weff * p.leff / lt);
        const double T1 = th(-0.5 * p.dvt1 * p.leff / lt);
        // Flat band at zero bias, with the narrow- and short-channel shifts taken in. It relies on
        // vth0 and k1ox being final, so it stays after the branch that settles vth0.
        p.vfbzb = (m.tox - m.dtoxcv) * p.phi / (p.weff + p.w0) * p.k3 + type * p.vth0 -
                  T1w * p.dvt0w * (p.vbi - p.phi) - T1 * p.dvt0 * (p.vbi - p.phi) +
                  (ratio - 1.0) * (p.kt1l / p.leff + p.kt1) +
                  p.sqrtPhi * p.k1ox * (std::sqrt(1.0 + p.nlx / p.leff) - 1.0) - p.phi - p.sqrtPhi * p.k1ox;
    }
    p.qsi = kQ * m.nch * (1.0 + p.nlx / p.leff) * 1e6 * m.tsi;
    {
        const double Rg = m.rshg * (m.xgw + p.weff / in.nseg / (3.0 * m.ngcon)) / (m.ngcon * (L - m.xgl));
        // A zero or negative resistance, as with rshg = 0, becomes a large finite conductance of
        // 1000 S.
        in.grgeltd = Rg > 0.0 ? 1.0 / Rg : 1000.0;
    }
    p.ldeb = std::sqrt(kEpsSi * Vtm0 / (kQ * p.npeak * 1e6)) / 3.0;
    r.ok = true;
    return r;
}

}  // namespace ostrel_sim::devices::bsimsoi
