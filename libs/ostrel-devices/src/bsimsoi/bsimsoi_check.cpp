// The model checks: each failed test appends its line; lines beginning
// "Fatal" make the device unbuildable, some warnings correct the value.
#include <cmath>

#include "bsimsoi/bsimsoi_setup.hpp"
#include "ostrel_device_api/bsim_common.hpp"

namespace ostrel_sim::devices::bsimsoi {

// Tests one device and adds a line to msgs for each test that fails. No test returns early, so one
// call reports all the problems it finds. It must run after the set-up and temperature passes,
// because it reads their results, such as p.leff, p.u0temp and p.rds0. It also writes: in.pd and
// in.ps, a few fields of p, and cgdo, cgso and cgeo in m may come back changed.
bool check(Model& m, Inst& in, SizeDep& p, std::vector<std::string>& msgs) {
    bsim_common::CheckLines out(msgs);
    // F's texts begin "Fatal"; W returns its condition for the checks that correct the value.
    auto F = [&](bool c, const char* t, std::initializer_list<double> v = {}) {
        // v supplies the numbers for the %g places in t, in order. It stays empty for a text
        // without one, as in the (W0 + Weff) test.
        if (c) out.say(t, v);
    };
    auto W = [&](bool c, const char* t, std::initializer_list<double> v = {}) {
        if (c) out.say(t, v);
        // Handing the condition back lets an if around W both report a value and correct it, and
        // lets an else go on to the next test.
        return c;
    };
    // Keeps 1 + nlx/leff from going below zero. With leff = 1e-7, an nlx of -1e-7 still passes and
    // -1.1e-7 is fatal.
    F(p.nlx < -p.leff, "Fatal: Nlx = %g is less than -Leff.", {p.nlx});
    F(m.tox <= 0.0, "Fatal: Tox = %g is not positive.", {m.tox});
    F(m.toxm <= 0.0, "Fatal: Toxm = %g is not positive.", {m.toxm});
    // The difference must stay positive as well as tox itself: tox = 1e-8 passes the test above,
    // but with dtoxcv = 1e-8 it leaves 0 and is fatal here.
    F(m.tox - m.dtoxcv <= 0.0, "Fatal: Tox - dtoxcv = %g is not positive.", {m.tox - m.dtoxcv});
    F(m.tbox <= 0.0, "Fatal: Tbox = %g is not positive.", {m.tbox});
    F(p.npeak <= 0.0, "Fatal: Nch = %g is not positive.", {p.npeak});
    // Zero, the card default, passes; only a negative value is fatal.
    F(p.ngate < 0.0, "Fatal: Ngate = %g Ngate is not positive.", {p.ngate});
    // Model::set has already multiplied card values above 1e23 by 1e-6, so 2e25 on the card is
    // stored as 2e19 and stays well under this limit.
    F(p.ngate > 1e25, "Fatal: Ngate = %g Ngate is too high", {p.ngate});
    F(p.dvt1 < 0.0, "Fatal: Dvt1 = %g is negative.", {p.dvt1});
    F(p.dvt1w < 0.0, "Fatal: Dvt1w = %g is negative.", {p.dvt1w});
    // An exact comparison: only a sum of exactly zero is fatal. A small positive sum gets a
    // warning further down, when paramchk is 1.
    F(p.w0 == -p.weff, "Fatal: (W0 + Weff) = 0 cauing divided-by-zero.");
    F(p.dsub < 0.0, "Fatal: Dsub = %g is negative.", {p.dsub});
    F(p.b1 == -p.weff, "Fatal: (B1 + Weff) = 0 causing divided-by-zero.");
    // Reads the value worked out for the present temperature, not the card's u0, so the result
    // holds for that temperature only. The vsattemp test below works the same way.
    F(p.u0temp <= 0.0, "Fatal: u0 at current temperature = %g is not positive.", {p.u0temp});
    F(p.delta < 0.0, "Fatal: Delta = %g is less than zero.", {p.delta});
    F(p.vsattemp <= 0.0, "Fatal: Vsat at current temperature = %g is not positive.", {p.vsattemp});
    F(p.pclm <= 0.0, "Fatal: Pclm = %g is not positive.", {p.pclm});
    F(p.drout < 0.0, "Fatal: Drout = %g is negative.", {p.drout});
    // The two perimeters matter here only when cjswg is above zero, as its default of 1e-10 is. A
    // pd or ps below weff is then raised to weff in the instance record: with weff = 1e-6, a pd of
    // 0 becomes 1e-6. A second run finds the corrected value equal to weff and stays quiet.
    if (m.cjswg > 0.0) {
        if (W(in.pd < p.weff, "Warning: Pd = %g is less than W.", {in.pd})) in.pd = p.weff;
        if (W(in.ps < p.weff, "Warning: Ps = %g is less than W.", {in.ps})) in.ps = p.weff;
    }
    F(p.clc < 0.0, "Fatal: Clc = %g is negative.", {p.clc});
    // The limits themselves are allowed: noff from 0.1 to 4 and moin from 5 to 25 give no warning.
    // Values outside are reported and kept as they are.
    W(p.noff < 0.1, "Warning: Noff = %g is too small.", {p.noff});
    W(p.noff > 4.0, "Warning: Noff = %g is too large.", {p.noff});
    W(p.moin < 5.0, "Warning: Moin = %g is too small.", {p.moin});
    W(p.moin > 25.0, "Warning: Moin = %g is too large.", {p.moin});
    W(m.moinfd < 5.0, "Warning: MoinFD = %g is too small.", {m.moinfd});
    // Switches are stored as doubles; a small whole number such as 3 is held exactly, so == is
    // dependable here. The size-dependent acde is tested for this charge model alone.
    if (m.capmod == 3.0) {
        W(p.acde < 0.1, "Warning: Acde = %g is too small.", {p.acde});
        W(p.acde > 1.6, "Warning: Acde = %g is too large.", {p.acde});
    }
    // paramchk defaults to 0, which skips this whole block. That includes the corrections of a2,
    // a1, rdsw, rds0, cgdo, cgso and cgeo and the Fatal tests inside it, so turning paramchk on
    // can change results as well as add messages.
    if (m.paramchk == 1.0) {
        W(p.leff <= 5.0e-8, "Warning: Leff = %g may be too small.", {p.leff});
        W(p.leffCV <= 5.0e-8, "Warning: Leff for CV = %g may be too small.", {p.leffCV});
        W(p.weff <= 1.0e-7, "Warning: Weff = %g may be too small.", {p.weff});
        W(p.weffCV <= 1.0e-7, "Warning: Weff for CV = %g may be too small.", {p.weffCV});
        W(p.nlx < 0.0, "Warning: Nlx = %g is negative.", {p.nlx});
        W(m.tox < 1.0e-9, "Warning: Tox = %g is less than 10A.", {m.tox});
        // The upper limit is tried only when the lower one did not fire, so at most one of the two
        // lines appears.
        if (!W(p.npeak <= 1.0e15, "Warning: Nch = %g may be too small.", {p.npeak}))
            W(p.npeak >= 1.0e21, "Warning: Nch = %g may be too large.", {p.npeak});
        W(std::fabs(p.nsub) >= 1.0e21, "Warning: Nsub = %g may be too large.", {p.nsub});
        // Zero is left out of the range, so the default ngate gives no warning; 1e18 itself does.
        W(p.ngate > 0.0 && p.ngate <= 1.0e18, "Warning: Ngate = %g is less than 1.E18cm^-3.", {p.ngate});
        W(p.dvt0 < 0.0, "Warning: Dvt0 = %g is negative.", {p.dvt0});
        // Fires for a sum between 0 and 1e-7: a sum of 5e-8 gives 20, which is above 10, while
        // 2.6e-6 gives about 0.38. A negative sum gives a negative quotient and no warning.
        W(1.0e-6 / (p.w0 + p.weff) > 10.0, "Warning: (W0 + Weff) may be too small.");
        W(p.nfactor < 0.0, "Warning: Nfactor = %g is negative.", {p.nfactor});
        W(p.cdsc < 0.0, "Warning: Cdsc = %g is negative.", {p.cdsc});
        W(p.cdscd < 0.0, "Warning: Cdscd = %g is negative.", {p.cdscd});
        W(p.eta0 < 0.0, "Warning: Eta0 = %g is negative.", {p.eta0});
        W(1.0e-6 / (p.b1 + p.weff) > 10.0, "Warning: (B1 + Weff) may be too small.");
        // Brings a2 into 0.01 to 1. An a2 of 0 becomes 0.01 and a1 is kept; an a2 of 1.2 becomes 1
        // and a1 is cleared with it.
        if (W(p.a2 < 0.01, "Warning: A2 = %g is too small. Set to 0.01.", {p.a2})) {
            p.a2 = 0.01;
        } else if (W(p.a2 > 1.0, "Warning: A2 = %g is larger than 1. A2 is set to 1 and A1 is set to 0.", {p.a2})) {
            p.a2 = 1.0;
            p.a1 = 0.0;
        }
        if (W(p.rdsw < 0.0, "Warning: Rdsw = %g is negative. Set to zero.", {p.rdsw})) {
            p.rdsw = 0.0;
            // rds0 has already been computed by now, so clearing rdsw alone would leave the old
            // resistance in place.
            p.rds0 = 0.0;
        } else if (W(p.rds0 > 0.0 && p.rds0 < 0.001,
                     "Warning: Rds at current temperature = %g is less than 0.001 ohm. Set to zero.", {p.rds0})) {
            // Only values strictly between 0 and 0.001 come here. An rds0 of exactly 0 is already
            // the corrected value and gives no warning.
            p.rds0 = 0.0;
        }
        W(p.vsattemp < 1.0e3, "Warning: Vsat at current temperature = %g may be too small.", {p.vsattemp});
        W(p.pdiblc1 < 0.0, "Warning: Pdibl1 = %g is negative.", {p.pdiblc1});
        W(p.pdiblc2 < 0.0, "Warning: Pdibl2 = %g is negative.", {p.pdiblc2});
        if (W(m.cgdo < 0.0, "Warning: cgdo = %g is negative. Set to zero.", {m.cgdo})) m.cgdo = 0.0;
        if (W(m.cgso < 0.0, "Warning: cgso = %g is negative. Set to zero.", {m.cgso})) m.cgso = 0.0;
        if (W(m.cgeo < 0.0, "Warning: cgeo = %g is negative. Set to zero.", {m.cgeo})) m.cgeo = 0.0;
        W(m.ntun < 0.0, "Warning: Ntun = %g is negative.", {m.ntun});
        W(m.ndiode < 0.0, "Warning: Ndiode = %g is negative.", {m.ndiode});
        W(m.isbjt < 0.0, "Warning: Isbjt = %g is negative.", {m.isbjt});
        W(m.isdif < 0.0, "Warning: Isdif = %g is negative.", {m.isdif});
        W(m.isrec < 0.0, "Warning: Isrec = %g is negative.", {m.isrec});
        W(m.istun < 0.0, "Warning: Istun = %g is negative.", {m.istun});
        W(m.tt < 0.0, "Warning: Tt = %g is negative.", {m.tt});
        W(m.csdmin < 0.0, "Warning: Csdmin = %g is negative.", {m.csdmin});
        W(m.csdesw < 0.0, "Warning: Csdesw = %g is negative.", {m.csdesw});
        W(m.asd < 0.0, "Warning: Asd = %g should be within (0, 1).", {m.asd});
        W(m.rth0 < 0.0, "Warning: Rth0 = %g is negative.", {m.rth0});
        W(m.cth0 < 0.0, "Warning: Cth0 = %g is negative.", {m.cth0});
        W(m.rbody < 0.0, "Warning: Rbody = %g is negative.", {m.rbody});
        W(m.rbsh < 0.0, "Warning: Rbsh = %g is negative.", {m.rbsh});
        // This test and the other Fatal ones in the block can reject a device only when paramchk
        // is 1.
        F(p.nigc <= 0.0, "Fatal: nigc = %g is non-positive.", {p.nigc});
        F(p.poxedge <= 0.0, "Fatal: poxedge = %g is non-positive.", {p.poxedge});
        F(p.pigcd <= 0.0, "Fatal: pigcd = %g is non-positive.", {p.pigcd});
        W(m.wth0 < 0.0, "Warning:  Wth0 = %g is negative.", {m.wth0});
        W(m.rhalo < 0.0, "Warning:  Rhalo = %g is negative.", {m.rhalo});
        W(m.ntox < 0.0, "Warning:  Ntox = %g is negative.", {m.ntox});
        W(m.toxref < 0.0, "Warning:  Toxref = %g is negative.", {m.toxref});
        W(m.ebg < 0.0, "Warning:  Ebg = %g is negative.", {m.ebg});
        W(m.vevb < 0.0, "Warning:  Vevb = %g is negative.", {m.vevb});
        W(p.alphagb1 < 0.0, "Warning:  AlphaGB1 = %g is negative.", {p.alphagb1});
        W(p.betagb1 < 0.0, "Warning:  BetaGB1 = %g is negative.", {p.betagb1});
        W(m.vgb1 < 0.0, "Warning:  Vgb1 = %g is negative.", {m.vgb1});
        W(m.vecb < 0.0, "Warning:  Vecb = %g is negative.", {m.vecb});
        W(p.alphagb2 < 0.0, "Warning:  AlphaGB2 = %g is negative.", {p.alphagb2});
        W(p.betagb2 < 0.0, "Warning:  BetaGB2 = %g is negative.", {p.betagb2});
        W(m.vgb2 < 0.0, "Warning:  Vgb2 = %g is negative.", {m.vgb2});
        F(m.toxqm <= 0.0, "Fatal: Toxqm = %g is not positive.", {m.toxqm});
        W(m.voxh < 0.0, "Warning:  Voxh = %g is negative.", {m.voxh});
        F(m.deltavox <= 0.0, "Fatal: Deltavox = %g is not positive.", {m.deltavox});
        W(m.k1w1 < 0.0, "Warning:  K1w1 = %g is negative.", {m.k1w1});
        W(m.k1w2 < 0.0, "Warning:  K1w2 = %g is negative.", {m.k1w2});
        W(m.ketas < 0.0, "Warning:  Ketas = %g is negative.", {m.ketas});
        W(m.dwbc < 0.0, "Warning:  Dwbc = %g is negative.", {m.dwbc});
        W(m.beta0 < 0.0, "Warning:  Beta0 = %g is negative.", {m.beta0});
        W(m.beta1 < 0.0, "Warning:  Beta1 = %g is negative.", {m.beta1});
        W(m.beta2 < 0.0, "Warning:  Beta2 = %g is negative.", {m.beta2});
        W(m.tii < 0.0, "Warning:  Tii = %g is negative.", {m.tii});
        W(m.lii < 0.0, "Warning:  Lii = %g is negative.", {m.lii});
        W(m.sii1 < 0.0, "Warning:  Sii1 = %g is negative.", {m.sii1});
        W(m.sii2 < 0.0, "Warning:  Sii2 = %g is negative.", {m.sii2});
        W(m.siid < 0.0, "Warning:  Siid = %g is negative.", {m.siid});
        W(m.fbjtii < 0.0, "Warning:  fbjtii = %g is negative.", {m.fbjtii});
        W(m.vrec0 < 0.0, "Warning:  Vrec0 = %g is negative.", {m.vrec0});
        W(m.vtun0 < 0.0, "Warning:  Vtun0 = %g is negative.", {m.vtun0});
        W(m.nbjt < 0.0, "Warning:  Nbjt = %g is negative.", {m.nbjt});
        W(m.aely < 0.0, "Warning:  Aely = %g is negative.", {m.aely});
        W(m.ahli < 0.0, "Warning:  Ahli = %g is negative.", {m.ahli});
        W(m.rbody < 0.0, "Warning:  Rbody = %g is negative.", {m.rbody});
        W(m.rbsh < 0.0, "Warning:  Rbsh = %g is negative.", {m.rbsh});
        W(p.ntrecf < 0.0, "Warning:  Ntrecf = %g is negative.", {p.ntrecf});
        W(p.ntrecr < 0.0, "Warning:  Ntrecr = %g is negative.", {p.ntrecr});
        W(m.tcjswg < 0.0, "Warning:  Tcjswg = %g is negative.", {m.tcjswg});
        W(m.tpbswg < 0.0, "Warning:  Tpbswg = %g is negative.", {m.tpbswg});
        // Reads the card value whatever capmod is, while the earlier acde tests read the
        // size-dependent one. The two can differ, so one may warn without the other.
        W(m.acde < 0.1 || m.acde > 1.6, "Warning:  Acde = %g is out of range.", {m.acde});
        W(m.moin < 5.0 || m.moin > 25.0, "Warning:  Moin = %g is out of range.", {m.moin});
        W(m.dlbg < 0.0, "Warning:  dlbg = %g is negative.", {m.dlbg});
        W(m.agidl < 0.0, "Warning:  Agidl = %g is negative.", {m.agidl});
        W(m.bgidl < 0.0, "Warning:  Bgidl = %g is negative.", {m.bgidl});
        W(m.ngidl < 0.0, "Warning:  Ngidl = %g is negative.", {m.ngidl});
        W(m.esatii < 0.0, "Warning: Esatii = %g should be within (0, 1).", {m.esatii});
        // An xj equal to tsi passes; the message prints both values in the order given.
        W(p.xj > m.tsi, "Warning: Xj = %g is thicker than Tsi = %g.", {p.xj, m.tsi});
        W(m.capmod < 2.0, "Warning: Warning: capMod < 2 is not supported by BSIM3SOI.");
    }
    return out.fatal();
}

}  // namespace ostrel_sim::devices::bsimsoi
