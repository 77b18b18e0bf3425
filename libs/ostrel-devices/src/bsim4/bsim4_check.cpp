/*
 * Judges one device's parameters once its derived values exist, collecting messages and correcting
 * some values in place. The tests run in three stages: those made for every card, a larger set
 * made only when paramchk is 1, and last the junction grading limits and the well-proximity
 * values. No test ends the pass early, so a single call gathers the complaints of all the stages
 * that apply. Later tests see the values that earlier ones corrected, so the order of the stages
 * and of the lines within them matters.
 */
#include <initializer_list>

#include "bsim4/bsim4_temp.hpp"
#include "ostrel_device_api/bsim_common.hpp"

namespace ostrel_sim::devices::bsim4 {

// Must run after the size-dependent set and the temperature quantities are filled in, because it
// reads leff, phi, u0temp, vtm and others that start at zero. The records are taken by non-const
// reference since a reset has to reach the later load; each device owns its copies, so a
// correction here leaves other devices on the same card untouched. The result is the collector's
// fatal state, not whether anything was said: a call that only warned still leaves text in msgs.
bool check(Model& m, Inst& in, SizeDep& p, std::vector<std::string>& msgs) {
    bsim_common::CheckLines out(msgs);
    if ((in.rgatemod == 2.0 || in.rgatemod == 3.0) && (in.trnqsmod == 1.0 || in.acnqsmod == 1.0))
        out.say("Warning: You've selected both Rg and charge deficit NQS; select one only.");
    if (m.toxe <= 0.0) out.say("Fatal: Toxe = %g is not positive.", {m.toxe});
    if (m.toxp <= 0.0) out.say("Fatal: Toxp = %g is not positive.", {m.toxp});
    if (m.eot <= 0.0) out.say("Fatal: EOT = %g is not positive.", {m.eot});
    if (m.epsrgate < 0.0) out.say("Fatal: Epsrgate = %g is not positive.", {m.epsrgate});
    if (m.epsrsub < 0.0) out.say("Fatal: Epsrsub = %g is not positive.", {m.epsrsub});
    if (m.easub < 0.0) out.say("Fatal: Easub = %g is not positive.", {m.easub});
    if (m.ni0sub <= 0.0) out.say("Fatal: Ni0sub = %g is not positive.", {m.ni0sub});
    if (m.toxm <= 0.0) out.say("Fatal: Toxm = %g is not positive.", {m.toxm});
    if (m.toxref <= 0.0) out.say("Fatal: Toxref = %g is not positive.", {m.toxref});
    if (p.lpe0 < -p.leff) out.say("Fatal: Lpe0 = %g is less than -Leff.", {p.lpe0});
    // The noise length loses lintnoi at both ends, hence the half: with leff at 40 nm, a lintnoi
    // of 25 nm would leave 40 - 50 = -10 nm. Exactly half is let through.
    if (m.lintnoi > 0.5 * p.leff)
        out.say("Fatal: Lintnoi = %g is too large - Leff for noise is negative.", {m.lintnoi});
    if (p.lpeb < -p.leff) out.say("Fatal: Lpeb = %g is less than -Leff.", {p.lpeb});
    if (p.ndep <= 0.0) out.say("Fatal: Ndep = %g is not positive.", {p.ndep});
    if (p.phi <= 0.0) {
        out.say("Fatal: Phi = %g is not positive. Please check Phin and Ndep", {p.phi});
        out.say("\t   Phin = %g  Ndep = %g ", {p.phin, p.ndep});
    }
    // Mobility and saturation velocity come from the instance rather than from p, which has fields
    // of the same names, so the values judged are the per-device ones.
    bsim_common::shared_size_checks(out, p, in.u0temp, in.vsattemp);
    if (in.nf < 1.0) out.say("Fatal: Number of finger = %g is smaller than one.", {in.nf});
    // True when the line describes the layout fully enough for the stress tests: sa and sb
    // positive and, with more than one finger, the finger spacing sd as well. For example nf = 1
    // needs only sa and sb, while nf = 2 with sd = 0 gives false and skips the tests of saref,
    // sbref, lodk2 and lodeta0.
    const bool stress = in.sa > 0.0 && in.sb > 0.0 && (in.nf == 1.0 || (in.nf > 1.0 && in.sd > 0.0));
    if (stress && m.saref <= 0.0) out.say("Fatal: SAref = %g is not positive.", {m.saref});
    if (stress && m.sbref <= 0.0) out.say("Fatal: SBref = %g is not positive.", {m.sbref});
    // Equality counts as fatal too: l = 30 nm with xl = 0 and xgl = 30 nm would leave no length at
    // all.
    if (in.l + m.xl <= m.xgl) out.say("Fatal: The parameter xgl must be smaller than Ldrawn+XL.");
    if (in.ngcon < 1.0) out.say("Fatal: The parameter ngcon cannot be smaller than one.");
    // This comes after the fatal test on purpose. An ngcon of 0.5 is reported as fatal first and
    // then reset to 1; with the reset first, the fatal test could not see it. A value of 1.5 gets
    // only the warning and the reset.
    if (in.ngcon != 1.0 && in.ngcon != 2.0) {
        out.say("Warning: Ngcon must be equal to one or two; reset to 1.0.");
        in.ngcon = 1.0;
    }
    if (m.gbmin < 1.0e-20) out.say("Warning: Gbmin = %g is too small.", {m.gbmin});
    if (p.fprout < 0.0) out.say("Fatal: fprout = %g is negative.", {p.fprout});
    if (p.pdits < 0.0) out.say("Fatal: pdits = %g is negative.", {p.pdits});
    if (m.pditsl < 0.0) out.say("Fatal: pditsl = %g is negative.", {m.pditsl});
    // Parameters of a tunnelling current matter only when its selector is on, so a card with
    // igbmod = 0 may carry a zero nigbinv without complaint. The igcmod block below follows the
    // same rule.
    if (m.igbmod != 0.0) {
        if (p.nigbinv <= 0.0) out.say("Fatal: nigbinv = %g is non-positive.", {p.nigbinv});
        if (p.nigbacc <= 0.0) out.say("Fatal: nigbacc = %g is non-positive.", {p.nigbacc});
    }
    if (m.igcmod != 0.0) {
        if (p.nigc <= 0.0) out.say("Fatal: nigc = %g is non-positive.", {p.nigc});
        if (p.poxedge <= 0.0) out.say("Fatal: poxedge = %g is non-positive.", {p.poxedge});
        if (p.pigcd <= 0.0) out.say("Fatal: pigcd = %g is non-positive.", {p.pigcd});
    }
    if (p.clc < 0.0) out.say("Fatal: Clc = %g is negative.", {p.clc});
    // This floor and the one for ckappad hold whatever paramchk says. The message is issued before
    // the assignment so that it shows the value the user gave, an order kept by the other resets
    // too.
    if (p.ckappas < 0.02) {
        out.say("Warning: ckappas = %g is too small.", {p.ckappas});
        p.ckappas = 0.02;
    }
    if (p.ckappad < 0.02) {
        out.say("Warning: ckappad = %g is too small.", {p.ckappad});
        p.ckappad = 0.02;
    }
    if (m.vtss < 0.0) out.say("Fatal: Vtss = %g is negative.", {m.vtss});
    if (m.vtsd < 0.0) out.say("Fatal: Vtsd = %g is negative.", {m.vtsd});
    if (m.vtssws < 0.0) out.say("Fatal: Vtssws = %g is negative.", {m.vtssws});
    if (m.vtsswd < 0.0) out.say("Fatal: Vtsswd = %g is negative.", {m.vtsswd});
    if (m.vtsswgs < 0.0) out.say("Fatal: Vtsswgs = %g is negative.", {m.vtsswgs});
    if (m.vtsswgd < 0.0) out.say("Fatal: Vtsswgd = %g is negative.", {m.vtsswgd});

    // Resets inside this block happen only for a paramchk of exactly 1. With another value a
    // negative rdsw or cgdo, for instance, passes through unchanged, so the load cannot count on
    // these limits.
    if (m.paramchk == 1.0) {
        if (p.leff <= 1.0e-9) out.say("Warning: Leff = %g <= 1.0e-9.0 Recommended Leff >= 1.0e-8 ", {p.leff});
        if (p.leffCV <= 1.0e-9)
            out.say("Warning: Leff for CV = %g <= 1.0e-9.0 Recommended LeffCV >=1.0e-8 ", {p.leffCV});
        if (p.weff <= 1.0e-9) out.say("Warning: Weff = %g <= 1.0e-9.0 Recommended Weff >=1.0e-7 ", {p.weff});
        if (p.weffCV <= 1.0e-9)
            out.say("Warning: Weff for CV = %g <= 1.0e-9.0 Recommended WeffCV >= 1.0e-7 ", {p.weffCV});
        if (m.toxe < 1.0e-10) out.say("Warning: Toxe = %g is less than 1A. Recommended Toxe >= 5A", {m.toxe});
        if (m.toxp < 1.0e-10) out.say("Warning: Toxp = %g is less than 1A. Recommended Toxp >= 5A", {m.toxp});
        if (m.toxm < 1.0e-10) out.say("Warning: Toxm = %g is less than 1A. Recommended Toxm >= 5A", {m.toxm});
        if (p.ndep <= 1.0e12)
            out.say("Warning: Ndep = %g may be too small.", {p.ndep});
        else if (p.ndep >= 1.0e21)
            out.say("Warning: Ndep = %g may be too large.", {p.ndep});
        if (p.nsub <= 1.0e14)
            out.say("Warning: Nsub = %g may be too small.", {p.nsub});
        else if (p.nsub >= 1.0e21)
            out.say("Warning: Nsub = %g may be too large.", {p.nsub});
        // Zero is let through silently; only a positive doping up to the limit draws the warning.
        if (p.ngate > 0.0 && p.ngate <= 1.e18) out.say("Warning: Ngate = %g is less than 1.E18cm^-3.0", {p.ngate});
        if (p.dvt0 < 0.0) out.say("Warning: Dvt0 = %g is negative.", {p.dvt0});
        // The quotient turns a small positive sum into a large number: w0 + weff = 0.5 nm gives
        // 1e-8 / 5e-10 = 20, above 10, while 2 nm gives 5 and passes. The limit is therefore a sum
        // of 1 nm. The b1 test below works the same way.
        if (1.0e-8 / (p.w0 + p.weff) > 10.0) out.say("Warning: (W0 + Weff) may be too small.");
        if (p.nfactor < 0.0) out.say("Warning: Nfactor = %g is negative.", {p.nfactor});
        if (p.cdsc < 0.0) out.say("Warning: Cdsc = %g is negative.", {p.cdsc});
        if (p.cdscd < 0.0) out.say("Warning: Cdscd = %g is negative.", {p.cdscd});
        if (in.eta0 < 0.0) out.say("Warning: Eta0 = %g is negative.", {in.eta0});
        if (1.0e-8 / (p.b1 + p.weff) > 10.0) out.say("Warning: (B1 + Weff) may be too small.");
        // Keeps a2 within 0.01 to 1. At the upper end a1 is cleared as well, which leaves lambda
        // fixed at a2: a2 = 1.2 ends as a2 = 1 with a1 = 0.
        if (p.a2 < 0.01) {
            out.say("Warning: A2 = %g is too small. Set to 0.01.", {p.a2});
            p.a2 = 0.01;
        } else if (p.a2 > 1.0) {
            out.say("Warning: A2 = %g is larger than 1.0 A2 is set to 1.0 and A1 is set to 0.0", {p.a2});
            p.a2 = 1.0;
            p.a1 = 0.0;
        }
        if (p.prwg < 0.0) {
            out.say("Warning: Prwg = %g is negative. Set to zero.", {p.prwg});
            p.prwg = 0.0;
        }
        // rds0 has already been derived by now, so clearing rdsw alone would leave the old
        // resistance in use; both are zeroed together. The else branch catches an rds0 that is
        // negative although rdsw is not, and keeps one cause from being reported twice.
        if (p.rdsw < 0.0) {
            out.say("Warning: Rdsw = %g is negative. Set to zero.", {p.rdsw});
            p.rdsw = 0.0;
            p.rds0 = 0.0;
        } else if (p.rds0 < 0.0) {
            out.say("Warning: Rds at current temperature = %g is negative. Set to zero.", {p.rds0});
            p.rds0 = 0.0;
        }
        if (p.rdswmin < 0.0) {
            out.say("Warning: Rdswmin at current temperature = %g is negative. Set to zero.", {p.rdswmin});
            p.rdswmin = 0.0;
        }
        if (p.pscbe2 <= 0.0) out.say("Warning: Pscbe2 = %g is not positive.", {p.pscbe2});
        if (p.vsattemp < 1.0e3) out.say("Warning: Vsat at current temperature = %g may be too small.", {p.vsattemp});
        // lambda and vtl are judged only if the card named them, so a default never causes a
        // warning.
        if (m.given.lambda && p.lambda > 1.0e-9) out.say("Warning: Lambda = %g may be too large.", {p.lambda});
        if (m.given.vtl && p.vtl > 0.0) {
            if (p.vtl < 6.0e4) out.say("Warning: Thermal velocity vtl = %g may be too small.", {p.vtl});
            if (p.xn < 3.0) {
                out.say("Warning: back scattering coeff xn = %g is too small. Reset to 3.0 ", {p.xn});
                p.xn = 3.0;
            }
            if (m.lc < 0.0) {
                out.say("Warning: back scattering coeff lc = %g is too small. Reset to 0.0", {m.lc});
                p.lc = 0.0;
            }
        }
        if (p.pdiblc1 < 0.0) out.say("Warning: Pdibl1 = %g is negative.", {p.pdiblc1});
        if (p.pdiblc2 < 0.0) out.say("Warning: Pdibl2 = %g is negative.", {p.pdiblc2});
        if (stress && m.lodk2 <= 0.0) out.say("Warning: LODK2 = %g is not positive.", {m.lodk2});
        if (stress && m.lodeta0 <= 0.0) out.say("Warning: LODETA0 = %g is not positive.", {m.lodeta0});
        // Mode 1 depends on the sheet resistance only. Modes 2 and 3 look at xrcrg1 just when rshg
        // has passed, so a device gets at most one message here.
        if (in.rgatemod == 1.0) {
            if (m.rshg <= 0.0) out.say("Warning: rshg should be positive for rgateMod = 1.0");
        } else if (in.rgatemod == 2.0) {
            if (m.rshg <= 0.0)
                out.say("Warning: rshg <= 0.0 for rgateMod = 2.0");
            else if (p.xrcrg1 <= 0.0)
                out.say("Warning: xrcrg1 <= 0.0 for rgateMod = 2.0");
        } else if (in.rgatemod == 3.0) {
            if (m.rshg <= 0.0)
                out.say("Warning: rshg should be positive for rgateMod = 3.0");
            else if (p.xrcrg1 <= 0.0)
                out.say("Warning: xrcrg1 should be positive for rgateMod = 3.0");
        }
        if (p.moin < 5.0) out.say("Warning: Moin = %g is too small.", {p.moin});
        if (p.moin > 25.0) out.say("Warning: Moin = %g is too large.", {p.moin});
        if (m.capmod == 2.0) {
            if (p.acde < 0.1) out.say("Warning: Acde = %g is too small.", {p.acde});
            if (p.acde > 1.6) out.say("Warning: Acde = %g is too large.", {p.acde});
        }
        // Takes the field by reference and overwrites it, after the message has recorded the
        // negative value. Zero itself is accepted without a message.
        auto zero = [&](double& v, const char* tmpl) {
            if (v < 0.0) {
                out.say(tmpl, {v});
                v = 0.0;
            }
        };
        zero(m.cgdo, "Warning: cgdo = %g is negative. Set to zero.");
        zero(m.cgso, "Warning: cgso = %g is negative. Set to zero.");
        zero(m.cgbo, "Warning: cgbo = %g is negative. Set to zero.");
        if (m.tnoimod == 1.0) {
            zero(m.tnoia, "Warning: tnoia = %g is negative. Set to zero.");
            zero(m.tnoib, "Warning: tnoib = %g is negative. Set to zero.");
            zero(m.rnoia, "Warning: rnoia = %g is negative. Set to zero.");
            zero(m.rnoib, "Warning: rnoib = %g is negative. Set to zero.");
        }
        if (m.njs < 0.0) out.say("Warning: Njs = %g is negative.", {m.njs});
        if (m.njd < 0.0) out.say("Warning: Njd = %g is negative.", {m.njd});
        // Turns the thermal voltage back into the temperature that the messages below print: a vtm
        // of 0.02585 gives about 300.
        const double Tk = m.vtm / 8.617087e-5;
        if (m.njtsstemp < 0.0) out.say("Warning: Njts = %g is negative at temperature = %g.", {m.njtsstemp, Tk});
        if (m.njtsswstemp < 0.0)
            out.say("Warning: Njtssw = %g is negative at temperature = %g.", {m.njtsswstemp, Tk});
        if (m.njtsswgstemp < 0.0)
            out.say("Warning: Njtsswg = %g is negative at temperature = %g.", {m.njtsswgstemp, Tk});
        // Unlike the source-side values above, the drain-side ones are tested only when the card
        // gave them.
        if (m.given.njtsd && m.njtsdtemp < 0.0)
            out.say("Warning: Njtsd = %g is negative at temperature = %g.", {m.njtsdtemp, Tk});
        if (m.given.njtsswd && m.njtsswdtemp < 0.0)
            out.say("Warning: Njtsswd = %g is negative at temperature = %g.", {m.njtsswdtemp, Tk});
        if (m.given.njtsswgd && m.njtsswgdtemp < 0.0)
            out.say("Warning: Njtsswgd = %g is negative at temperature = %g.", {m.njtsswgdtemp, Tk});
        // Applies for every tnoimod, unlike the four noise parameters above.
        zero(m.ntnoi, "Warning: ntnoi = %g is negative. Set to zero.");
    }
    // A grading coefficient of 1 would divide the junction charge by zero:
    // it becomes 0.99 whatever paramchk says.
    const bool all = m.paramchk == 1.0;
    // With paramchk at 1 everything from 0.99 up is cut to 0.99; otherwise only exactly 1 is. So
    // 0.995 becomes 0.99 under paramchk 1 but stays as it is under 0, while 1.0 changes in both
    // cases.
    auto grading = [&](double& v, const char* tmpl) {
        if (v >= 0.99 && (all || v == 1.0)) {
            out.say(tmpl, {v});
            v = 0.99;
        }
    };
    grading(m.mjs, "Warning: MJS = %g is too big. Set to 0.99.");
    grading(m.mjsws, "Warning: MJSWS = %g is too big. Set to 0.99.");
    grading(m.mjswgs, "Warning: MJSWGS = %g is too big. Set to 0.99.");
    grading(m.mjd, "Warning: MJD = %g is too big. Set to 0.99.");
    grading(m.mjswd, "Warning: MJSWD = %g is too big. Set to 0.99.");
    grading(m.mjswgd, "Warning: MJSWGD = %g is too big. Set to 0.99.");
    if (all && m.wpemod == 1.0) {
        // Zero is refused here but allowed for sca, scb, scc and sc below, so scref gets a small
        // positive length instead of zero.
        if (m.scref <= 0.0) {
            out.say("Warning: SCREF = %g is not positive. Set to 1e-6.0", {m.scref});
            m.scref = 1e-6;
        }
        // Declared again because the earlier helper of this name ended with the paramchk block.
        auto zero = [&](double& v, const char* tmpl) {
            if (v < 0.0) {
                out.say(tmpl, {v});
                v = 0.0;
            }
        };
        zero(in.sca, "Warning: SCA = %g is negative. Set to 0.0.");
        zero(in.scb, "Warning: SCB = %g is negative. Set to 0.0.");
        zero(in.scc, "Warning: SCC = %g is negative. Set to 0.0.");
        zero(in.sc, "Warning: SC = %g is negative. Set to 0.0.");
    }
    return out.fatal();
}

}  // namespace ostrel_sim::devices::bsim4
