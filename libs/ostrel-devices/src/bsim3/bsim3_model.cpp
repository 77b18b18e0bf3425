/*
 * Prepares a BSIM3 transistor for evaluation at one temperature, starting from its parameter card.
 * The constructor loads declared defaults, set overrides them by name, and setup_model then works
 * out the values that depend on other parameters. After that, temp scales the model to T, builds
 * the SizeDep for one instance's geometry, passes it through check, and derives the electrical
 * constants from what check leaves behind. The temperature results are stored in the shared Model,
 * so it holds values for one T at a time. The result of temp is either the finished SizeDep or an
 * error text, while warnings collect in msgs.
 */
#include "bsim3/bsim3_model.hpp"

#include <cmath>
#include <span>
#include <string>

#include "ostrel_device_api/bsim_common.hpp"

namespace ostrel_sim::devices::bsim3 {

namespace {

constexpr double kQ = 1.60219e-19;
constexpr double kEpsSi = 1.03594e-10;
constexpr double kEpsOx = 3.453133e-11;
// Boltzmann constant over electron charge in V/K, so multiplying by a temperature gives the
// thermal voltage: 300.15 K gives about 0.02586 V.
constexpr double kKq = 8.617087e-5;
// Equals exp(-34), which makes the cutoff in temp's theta lambda join the exponential without a
// step.
constexpr double kMinExp = 1.713908431e-15;

}  // namespace

Model::Model() { bsim_common::card_defaults(*this, BSIM3_PARAMS, BSIM3_BINDS); }

// The names nmos and pmos act as flags and their value is ignored. The polarity must be known
// before setup_model, whose defaults for vth0, u0 and the noise parameters depend on it.
bool Model::set(std::string_view name, double value) {
    if (name == "nmos" || name == "pmos") {
        type = name == "nmos" ? 1.0 : -1.0;
        given.type = true;
        return true;
    }
    return bsim_common::card_set<BSIM3_PARAMS>(*this, BSIM3_BINDS, name, value);
}

void setup_model(Model& m, double tnom_k) {
    // The constructor gave the declared defaults; these are the ones worked
    // out from other parameters, in an order that has each input settled.
    auto& g = m.given;
// Fills a parameter only when the card did not give it, and leaves the given flag false. Later
// code relies on that: temp still sees vth0 as not given and replaces the default written here.
#define DEF(n, v) \
    if (!g.n) m.n = (v);
    if (!g.acnqsmod || (m.acnqsmod != 0.0 && m.acnqsmod != 1.0)) m.acnqsmod = 0.0;
    // Needed before the overlap defaults below, which multiply by cox.
    m.cox = kEpsOx / m.tox;
    DEF(toxm, m.tox)
    DEF(dsub, m.drout)
    DEF(vth0, m.type > 0 ? 0.7 : -0.7)
    DEF(uc, m.mobmod == 3.0 ? -0.0465 : -4.65e-11)
    DEF(uc1, m.mobmod == 3.0 ? -0.056 : -5.6e-11)
    DEF(u0, m.type > 0 ? 0.067 : 0.025)
    m.tnom = g.t_measured ? m.t_measured + 273.15 : tnom_k;
    // dlc and dwc default to ld and wd, and both must be settled before cgdo, cgso and cgbo use
    // them.
    DEF(llc, m.ll) DEF(lwc, m.lw) DEF(lwlc, m.lwl) DEF(wlc, m.wl) DEF(wwc, m.ww) DEF(wwlc, m.wwl)
    DEF(dwc, m.wd) DEF(dlc, m.ld)
    DEF(cf, 2.0 * kEpsOx / 3.141592654 * std::log(1.0 + 4.0e-7 / m.tox))
    const bool dlc_pos = g.dlc && m.dlc > 0.0;
    // The given flag is tested because m.dlc already holds ld when the card omitted it. Without a
    // positive dlc from the card, the overlap is estimated from junction depth: xj = 1.5e-7 and
    // cox = 2.3e-3 give 2.07e-10 F/m.
    DEF(cgdo, dlc_pos ? m.dlc * m.cox - m.cgdl : 0.6 * m.xj * m.cox)
    DEF(cgso, dlc_pos ? m.dlc * m.cox - m.cgsl : 0.6 * m.xj * m.cox)
    DEF(cgbo, 2.0 * m.dwc * m.cox)
    DEF(cjswg, m.cjsw) DEF(pbswg, m.pbsw) DEF(mjswg, m.mjsw)
    const bool n = m.type > 0;
    DEF(noia, n ? 1.0e20 : 9.9e18) DEF(noib, n ? 5.0e4 : 2.4e3) DEF(noic, n ? -1.4e-12 : 1.4e-12)
#undef DEF
}

// Reports out-of-range values and returns true when the run must stop. It also corrects some
// values in place when paramchk is 1, so callers must derive from a2, a1, rdsw, rds0 and the
// overlap capacitances only afterwards.
bool check(Model& m, const Inst& in, SizeDep& p, std::vector<std::string>& msgs) {
    bsim_common::CheckLines out(msgs);
    if (p.nlx < -p.leff) out.say("Fatal: Nlx = %g is less than -Leff.", {p.nlx});
    if (m.tox <= 0.0) out.say("Fatal: Tox = %g is not positive.", {m.tox});
    if (m.toxm <= 0.0) out.say("Fatal: Toxm = %g is not positive.", {m.toxm});
    if (m.lintnoi > 0.5 * p.leff)
        out.say("Fatal: Lintnoi = %g is too large - Leff for noise is negative.", {m.lintnoi});
    if (p.nch <= 0.0) out.say("Fatal: Nch = %g is not positive.", {p.nch});
    // Takes mobility and saturation velocity already scaled to temperature, so temp has to compute
    // them before calling check.
    bsim_common::shared_size_checks(out, p, p.u0temp, p.vsattemp);
    if (p.pscbe2 <= 0.0) out.say("Warning: Pscbe2 = %g is not positive.", {p.pscbe2});
    if (m.cjsw > 0.0 || m.cjswg > 0.0) {
        if (in.pd < p.weff) out.say("Warning: Pd = %g is less than W.", {in.pd});
        if (in.ps < p.weff) out.say("Warning: Ps = %g is less than W.", {in.ps});
    }
    if (p.noff < 0.1) out.say("Warning: Noff = %g is too small.", {p.noff});
    if (p.noff > 4.0) out.say("Warning: Noff = %g is too large.", {p.noff});
    if (p.voffcv < -0.5) out.say("Warning: Voffcv = %g is too small.", {p.voffcv});
    if (p.voffcv > 0.5) out.say("Warning: Voffcv = %g is too large.", {p.voffcv});
    if (m.ijth < 0.0) out.say("Fatal: Ijth = %g cannot be negative.", {m.ijth});
    if (p.clc < 0.0) out.say("Fatal: Clc = %g is negative.", {p.clc});
    if (p.moin < 5.0) out.say("Warning: Moin = %g is too small.", {p.moin});
    if (p.moin > 25.0) out.say("Warning: Moin = %g is too large.", {p.moin});
    if (m.capmod == 3.0) {
        if (p.acde < 0.4) out.say("Warning: Acde = %g is too small.", {p.acde});
        if (p.acde > 1.6) out.say("Warning: Acde = %g is too large.", {p.acde});
    }
    if (m.paramchk == 1.0) {
        if (p.leff <= 5.0e-8) out.say("Warning: Leff = %g may be too small.", {p.leff});
        if (p.leffcv <= 5.0e-8) out.say("Warning: Leff for CV = %g may be too small.", {p.leffcv});
        if (p.weff <= 5.0e-8) out.say("Warning: Weff = %g may be too small.", {p.weff});
        if (p.weffcv <= 5.0e-8) out.say("Warning: Weff for CV = %g may be too small.", {p.weffcv});
        if (p.nlx < 0.0) out.say("Warning: Nlx = %g is negative.", {p.nlx});
        if (m.tox < 1.0e-9) out.say("Warning: Tox = %g is less than 10A.", {m.tox});
        if (p.nch <= 1.0e15)
            out.say("Warning: Nch = %g may be too small.", {p.nch});
        else if (p.nch >= 1.0e21)
            out.say("Warning: Nch = %g may be too large.", {p.nch});
        if (p.nsub <= 1.0e14)
            out.say("Warning: Nsub = %g may be too small.", {p.nsub});
        else if (p.nsub >= 1.0e21)
            out.say("Warning: Nsub = %g may be too large.", {p.nsub});
        if (p.ngate > 0.0 && p.ngate <= 1.0e18) out.say("Warning: Ngate = %g is less than 1.E18cm^-3.0", {p.ngate});
        if (p.dvt0 < 0.0) out.say("Warning: Dvt0 = %g is negative.", {p.dvt0});
        // Fires when the positive sum falls below 0.1 micron: w0 = 0 with weff = 8e-8 gives 12.5,
        // which is above 10.
        if (1.0e-6 / (p.w0 + p.weff) > 10.0) out.say("Warning: (W0 + Weff) may be too small.");
        if (p.nfactor < 0.0) out.say("Warning: Nfactor = %g is negative.", {p.nfactor});
        if (p.cdsc < 0.0) out.say("Warning: Cdsc = %g is negative.", {p.cdsc});
        if (p.cdscd < 0.0) out.say("Warning: Cdscd = %g is negative.", {p.cdscd});
        if (p.eta0 < 0.0) out.say("Warning: Eta0 = %g is negative.", {p.eta0});
        if (1.0e-6 / (p.b1 + p.weff) > 10.0) out.say("Warning: (B1 + Weff) may be too small.");
        // Keeps a2 within 0.01 to 1.0. Only the upper clamp also clears a1.
        if (p.a2 < 0.01) {
            out.say("Warning: A2 = %g is too small. Set to 0.01.", {p.a2});
            p.a2 = 0.01;
        } else if (p.a2 > 1.0) {
            out.say("Warning: A2 = %g is larger than 1.0 A2 is set to 1.0 and A1 is set to 0.0", {p.a2});
            p.a2 = 1.0;
            p.a1 = 0.0;
        }
        // rds0 is derived from rdsw, so a negative rdsw clears both. The second branch covers a
        // valid rdsw whose temperature term prt pulled rds0 below zero.
        if (p.rdsw < 0.0) {
            out.say("Warning: Rdsw = %g is negative. Set to zero.", {p.rdsw});
            p.rdsw = 0.0;
            p.rds0 = 0.0;
        } else if (p.rds0 < 0.0) {
            out.say("Warning: Rds at current temperature = %g is negative. Set to zero.", {p.rds0});
            p.rds0 = 0.0;
        }
        if (p.vsattemp < 1.0e3) out.say("Warning: Vsat at current temperature = %g may be too small.", {p.vsattemp});
        if (p.pdiblc1 < 0.0) out.say("Warning: Pdibl1 = %g is negative.", {p.pdiblc1});
        if (p.pdiblc2 < 0.0) out.say("Warning: Pdibl2 = %g is negative.", {p.pdiblc2});
        if (m.cgdo < 0.0) {
            out.say("Warning: cgdo = %g is negative. Set to zero.", {m.cgdo});
            m.cgdo = 0.0;
        }
        if (m.cgso < 0.0) {
            out.say("Warning: cgso = %g is negative. Set to zero.", {m.cgso});
            m.cgso = 0.0;
        }
        if (m.cgbo < 0.0) {
            out.say("Warning: cgbo = %g is negative. Set to zero.", {m.cgbo});
            m.cgbo = 0.0;
        }
    }
    return out.fatal();
}

// Expects setup_model to have run, since tnom and cox come from there. On an early error return
// the Model already carries the new temperature values, but the instance is still unchanged.
std::variant<SizeDep, std::string> temp(Model& m, Inst& in, std::vector<std::string>& msgs, double T) {
    const double tnom = m.tnom, ratio = T / tnom, dT = T - tnom;
    // The floors are written to the card values themselves, so they persist into later calls.
    if (m.pb < 0.1) m.pb = 0.1;
    if (m.pbsw < 0.1) m.pbsw = 0.1;
    if (m.pbswg < 0.1) m.pbswg = 0.1;
    m.vcrit = 0.7302681040314963;
    // The factor is kEpsSi / kEpsOx, so this is the root of the permittivity ratio times tox.
    m.factor1 = std::sqrt(3.000000289592089 * m.tox);
    const double vtm0 = kKq * tnom;
    const double eg0 = 1.16 - 7.02e-4 * tnom * tnom / (tnom + 1108.0);
    const double ni = 1.45e10 * (tnom / 300.15) * std::sqrt(tnom / 300.15) * std::exp(21.5565981 - eg0 / (2.0 * vtm0));
    m.vtm = kKq * T;
    // At T equal to tnom the exponent would be zero and the scale 1, so the currents are copied
    // directly.
    if (T != tnom) {
        const double eg = 1.16 - 7.02e-4 * T * T / (T + 1108.0);
        const double t1 = std::exp((eg0 / vtm0 - eg / m.vtm + m.xti * std::log(ratio)) / m.n);
        m.js_temp = m.js * t1;
        m.jsw_temp = m.jssw * t1;
    } else {
        m.js_temp = m.js;
        m.jsw_temp = m.jssw;
    }
    if (m.js_temp < 0.0) m.js_temp = 0.0;
    if (m.jsw_temp < 0.0) m.jsw_temp = 0.0;
    // Linear in temperature until the factor would turn negative, where a positive capacitance
    // stops at zero. With c = 5e-4, tc = 1e-3 and dT = 100 the result is 5.5e-4.
    auto cap_at = [&](double c, double tc) {
        const double x = tc * dT;
        if (x >= -1.0) return c * (1.0 + x);
        return c > 0.0 ? 0.0 : c;
    };
    m.cj_temp = cap_at(m.cj, m.tcj);
    m.cjsw_temp = cap_at(m.cjsw, m.tcjsw);
    m.cjswg_temp = cap_at(m.cjswg, m.tcjswg);
    m.pb_temp = m.pb - m.tpb * dT;
    if (m.pb_temp < 0.01) m.pb_temp = 0.01;
    m.pbsw_temp = m.pbsw - m.tpbsw * dT;
    if (m.pbsw_temp <= 0.01) m.pbsw_temp = 0.01;
    m.pbswg_temp = std::max(0.01, m.pbswg - m.tpbswg * dT);

    SizeDep p;
    // The drawn size corrected by the card's offsets for mask and etch.
    const double L = in.l + m.xl, W = in.w + m.xw;
    p.length = in.l;
    p.width = in.w;
    const double ldl = std::pow(L, m.lln), wdl = std::pow(W, m.lwn);
    // The offset applies at both ends of the channel, hence the doubling when leff is formed: L =
    // 1e-6 with dl = 5e-8 leaves 9e-7.
    p.dl = m.ld + m.ll / ldl + m.lw / wdl + m.lwl / (ldl * wdl);
    p.dlc = m.dlc + m.llc / ldl + m.lwc / wdl + m.lwlc / (ldl * wdl);
    const double ldw = std::pow(L, m.wln), wdw = std::pow(W, m.wwn);
    p.dw = m.wd + m.wl / ldw + m.ww / wdw + m.wwl / (ldw * wdw);
    p.dwc = m.dwc + m.wlc / ldw + m.wwc / wdw + m.wwlc / (ldw * wdw);
    p.leff = L - 2.0 * p.dl;
    // Must come before the inverses and powers below, which divide by these sizes.
    if (p.leff <= 0.0) return std::string("BSIM3: Effective channel length <= 0.0");
    p.weff = W - 2.0 * p.dw;
    if (p.weff <= 0.0) return std::string("BSIM3: Effective channel width <= 0.0");
    p.leffcv = L - 2.0 * p.dlc;
    if (p.leffcv <= 0.0) return std::string("BSIM3: Effective channel length for C-V <= 0.0");
    p.weffcv = W - 2.0 * p.dwc;
    if (p.weffcv <= 0.0) return std::string("BSIM3: Effective channel width for C-V <= 0.0");

    double inv_l = 1.0 / p.leff, inv_w = 1.0 / p.weff, inv_lw = 1.0 / (p.leff * p.weff);
    // Selects binning coefficients expressed per micron instead of per metre. For leff = 0.5e-6
    // and weff = 2e-6 the three factors become 2, 0.5 and 1.
    if (m.binunit == 1.0) {
        inv_l = 1.0e-6 / p.leff;
        inv_w = 1.0e-6 / p.weff;
        inv_lw = 1.0e-12 / (p.leff * p.weff);
    }
// Pastes the prefixes l, w and p onto each name, so a binned parameter needs those three companion
// members in the Model. Results go to p, which lets the adjustments below start from unmodified
// card values on the next call.
#define BSIM3_BIN(n, ...) p.n = m.n + m.l##n * inv_l + m.w##n * inv_w + m.p##n * inv_lw;
    BSIM_EACH_BINNED(BSIM3_CARD, BSIM3_BIN)
#undef BSIM3_BIN

    p.abulk_cv_factor = 1.0 + std::pow(p.clc / p.leffcv, p.cle);
    p.ua += p.ua1 * (ratio - 1.0);
    p.ub += p.ub1 * (ratio - 1.0);
    p.uc += p.uc1 * (ratio - 1.0);
    // A mobility above 1 is taken as cm^2/Vs and converted to m^2/Vs, so 670 becomes 0.067. This
    // has to precede the temperature scaling.
    if (p.u0 > 1.0) p.u0 /= 1.0e4;
    p.u0temp = p.u0 * std::pow(ratio, p.ute);
    p.vsattemp = p.vsat - p.at * (ratio - 1.0);
    p.rds0 = (p.rdsw + p.prt * (ratio - 1.0)) / std::pow(p.weff * 1e6, p.wr);

    // Sits after the scaled values it tests and before the code that uses its corrections, such as
    // the overlap sums just below.
    if (check(m, in, p, msgs)) return bsim_common::fatal_message(msgs, "BSIM3v3.3.0");

    p.cgdo = (m.cgdo + p.cf) * p.weffcv;
    p.cgso = (p.cf + m.cgso) * p.weffcv;
    p.cgbo = m.cgbo * p.leffcv;
    p.tconst = p.u0temp * p.elm / (m.cox * p.weffcv * p.leffcv * p.leffcv * p.leffcv);
    // Doping in cm^-3 is recovered from the body-effect coefficient only if the card gave gamma1
    // but not nch. With gamma1 = 0.5 and cox = 2.3e-3 it becomes about 4.0e16. Everything from phi
    // onward depends on it.
    if (!m.given.nch && m.given.gamma1) p.nch = 3.021e22 * (p.gamma1 * m.cox) * (p.gamma1 * m.cox);
    // Uses the thermal voltage at tnom, not at T. With tnom = 300.15 and nch = 1.7e17 it comes to
    // about 0.842 V.
    p.phi = 2.0 * vtm0 * std::log(p.nch / ni);
    p.sqrt_phi = std::sqrt(p.phi);
    p.phis3 = p.sqrt_phi * p.phi;
    p.xdep0 = std::sqrt(2.0 * kEpsSi / (kQ * p.nch * 1.0e6)) * p.sqrt_phi;
    p.sqrt_xdep0 = std::sqrt(p.xdep0);
    p.litl = std::sqrt(3.0 * p.xj * m.tox);
    p.vbi = vtm0 * std::log(1.0e20 * p.nch / (ni * ni));
    p.cdep0 = std::sqrt(kQ * kEpsSi * p.nch * 1.0e6 / 2.0 / p.phi);
    p.ldeb = std::sqrt(kEpsSi * vtm0 / (kQ * p.nch * 1.0e6)) / 3.0;
    // Scaled only after check, whose limits of 0.4 and 1.6 apply to the unscaled value. A doping
    // of 3.2e17 halves it.
    p.acde *= std::pow(p.nch / 2.0e16, -0.25);

    bsim_common::body_effect(p, m.given, p.nch, p.sqrt_phi, m.cox);
    // For negative k2 the body bias limit follows from k1 and k2, held between -30 and -3. With
    // phi = 0.8, k1 = 0.5 and k2 = -0.1, t0 is -2.5 and the limit is about -4.9.
    if (p.k2 < 0.0) {
        const double t0 = 0.5 * p.k1 / p.k2;
        p.vbsc = 0.9 * (p.phi - t0 * t0);
        if (p.vbsc > -3.0)
            p.vbsc = -3.0;
        else if (p.vbsc < -30.0)
            p.vbsc = -30.0;
    } else {
        p.vbsc = -30.0;
    }
    if (p.vbsc > p.vbm) p.vbsc = p.vbm;
    // Flat-band and threshold voltage are derived from each other, whichever was given. If neither
    // was, vfb is -1 and the next step computes vth0 from it: phi = 0.84 and k1 = 0.5 give about
    // 0.298 for NMOS, replacing the 0.7 from setup_model.
    if (!m.given.vfb) {
        if (m.given.vth0)
            p.vfb = m.type * p.vth0 - p.phi - p.k1 * p.sqrt_phi;
        else
            p.vfb = -1.0;
    }
    if (!m.given.vth0) p.vth0 = m.type * (p.vfb + p.phi + p.k1 * p.sqrt_phi);
    p.k1ox = p.k1 * m.tox / m.toxm;
    p.k2ox = p.k2 * m.tox / m.toxm;

    const double lt0 = std::sqrt(3.000000289592089 * m.tox * p.xdep0);
    double t0 = std::exp(-0.5 * p.dsub * p.leff / lt0);
    p.theta0vb0 = t0 + 2.0 * t0 * t0;
    t0 = std::exp(-0.5 * p.drout * p.leff / lt0);
    p.theta_rout = p.pdiblc1 * (t0 + 2.0 * t0 * t0) + p.pdiblc2;

    const double tmp2 = m.factor1 * p.sqrt_xdep0, tmp1 = p.vbi - p.phi;
    auto theta = [](double arg) { return arg > -34.0 ? std::exp(arg) : kMinExp; };
    double t1 = theta(-0.5 * p.dvt1w * p.weff * p.leff / tmp2);
    const double t2 = p.dvt0w * t1 * (1.0 + 2.0 * t1) * tmp1;
    t1 = theta(-0.5 * p.dvt1 * p.leff / tmp2);
    const double t3 = p.dvt0 * t1 * (1.0 + 2.0 * t1) * tmp1;
    p.k3_width = m.tox * p.phi / (p.weff + p.w0);
    // A value of nlx below -leff would make the root's argument negative; check reports that case
    // as Fatal earlier.
    p.vth_nlx = p.k1ox * (std::sqrt(1.0 + p.nlx / p.leff) - 1.0) * p.sqrt_phi;
    p.kt1_len = p.kt1 + p.kt1l / p.leff;
    p.vth_base = m.type * p.vth0 - p.k1 * p.sqrt_phi;
    p.b0_width = p.b0 / (p.weff + p.b1);
    const double t5 = p.vth_nlx + p.kt1_len * (ratio - 1.0);
    p.vfbzb = m.type * p.vth0 - t2 - t3 + p.k3 * p.k3_width + t5 - p.phi - p.k1 * p.sqrt_phi;

    // A zero resistance gives conductance 0 here instead of a division by zero.
    in.source_conductance = m.rsh * in.nrs > 0.0 ? 1.0 / (m.rsh * in.nrs) : 0.0;
    in.drain_conductance = m.rsh * in.nrd > 0.0 ? 1.0 / (m.rsh * in.nrd) : 0.0;
    in.cgso = p.cgso;
    in.cgdo = p.cgdo;
    const double nvtm = m.vtm * m.n;
    // Finds the voltage at which the diode current is*(exp(vj/nvtm) - 1) reaches ijth, so isev
    // equals ijth + is. With ijth = 0.1, is = 1e-14 and nvtm = 0.02586, vj is about 0.774 V. If
    // either current is not positive, the outputs keep their previous values.
    auto limit = [&](double area, double perim, double& vj, double& isev) {
        const double is = area <= 0.0 && perim <= 0.0 ? 1.0e-14 : area * m.js_temp + perim * m.jsw_temp;
        if (is > 0.0 && m.ijth > 0.0) {
            vj = nvtm * std::log(m.ijth / is + 1.0);
            isev = is * std::exp(vj / nvtm);
        }
    };
    limit(in.as, in.ps, in.vjsm, in.is_evjsm);
    limit(in.ad, in.pd, in.vjdm, in.is_evjdm);
    // Comes last because it receives the model, instance and size data in their finished state.
    load_constants(m, in, p);
    return p;
}

}  // namespace ostrel_sim::devices::bsim3
