// The BSIM-SOI (level 9) records: the model card with one value and one
// given flag per parameter, the instance line, and the size- and
// temperature-dependent values the evaluation reads. Every accepted name is
// declared once in the X-lists below, which make the fields, the flags, the
// setters' name tables and the family's parameter table alike.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::bsimsoi {

// Card parameters without length and width coefficients: X(name, default).
// A default of kUnset means the setup computes the value, or it stays 0.
#define SOI_PLAIN(X)                                                                                     \
    X(capmod, 2) X(mobmod, 1) X(paramchk, 0) X(binunit, 1) X(version, 2) X(tox, 1e-8) X(toxm, kUnset)     \
    X(dtoxcv, 0) X(gamma1, kUnset) X(gamma2, kUnset) X(vbx, kUnset) X(vbm, -3) X(xt, 1.55e-7)             \
    X(tnom, kUnset) X(cgso, kUnset) X(cgdo, kUnset) X(xpart, 0) X(rsh, 0) X(shmod, 0) X(tbox, 3e-7)        \
    X(tsi, 1e-7) X(rth0, 0) X(cth0, 1e-5) X(pbswg, 0.7) X(mjswg, 0.5) X(cjswg, 1e-10) X(lint, 0) X(ll, 0) \
    X(llc, 0) X(lln, 1) X(lw, 0) X(lwc, 0) X(lwn, 1) X(lwl, 0) X(lwlc, 0) X(wint, 0) X(wl, 0) X(wlc, 0)   \
    X(wln, 1) X(ww, 0) X(wwc, 0) X(wwn, 1) X(wwl, 0) X(wwlc, 0) X(cf, kUnset) X(clc, 1e-8) X(cle, 0)       \
    X(dwc, kUnset) X(dlc, kUnset) X(noia, kUnset) X(noib, kUnset) X(noic, 8.75e9) X(fnoimod, 1)           \
    X(tnoimod, 0) X(tnoia, 1.5) X(tnoib, 3.5) X(rnoia, 0.577) X(rnoib, 0.37) X(ntnoi, 1) X(em, 4.1e7)     \
    X(ef, 1) X(af, 1) X(kf, 0) X(noif, 1) X(dwbc, 0) X(tii, 0) X(ln, 2e-6) X(ldif0, 1) X(rbody, 0)        \
    X(rbsh, 0) X(cgeo, 0) X(tt, 1e-12) X(csdmin, kUnset) X(asd, 0.3) X(csdesw, 0) X(dlcb, 0) X(fbody, 1)  \
    X(tcjswg, 0) X(tpbswg, 0) X(dlbg, 0) X(igbmod, 0) X(igcmod, 0) X(toxqm, kUnset) X(wth0, 0)            \
    X(rhalo, 1e15) X(ntox, 1) X(toxref, 2.5e-9) X(ebg, 1.2) X(vevb, 0.075) X(vgb1, 300) X(vecb, 0.026)    \
    X(vgb2, 17) X(voxh, 5) X(deltavox, 0.005) X(dlcig, kUnset) X(soimod, 0) X(vbs0pd, 0) X(vbs0fd, 0.5)   \
    X(vbsa, 0) X(nofffd, 1) X(vofffd, 0) X(k1b, 1) X(k2b, 0) X(dk2b, 0) X(dvbd0, 0) X(dvbd1, 0)           \
    X(moinfd, 1000) X(rgatemod, 0) X(rshg, 0.1) X(ngcon, 1) X(xgw, 0) X(xgl, 0)

// Card parameters with length, width and product coefficients (lX, wX, pX).
#define SOI_BINNED(X)                                                                                     \
    X(cdsc, 2.4e-4) X(cdscb, 0) X(cdscd, 0) X(cit, 0) X(nfactor, 1) X(vsat, 8e4) X(at, 3.3e4) X(a0, 1)    \
    X(ags, 0) X(a1, 0) X(a2, 1) X(keta, -0.6) X(nsub, 6e16) X(nch, 1.7e17) X(ngate, 0) X(k1, kUnset)      \
    X(kt1, -0.11) X(kt1l, 0) X(kt2, 0.022) X(k2, kUnset) X(k3, 0) X(k3b, 0) X(w0, 2.5e-6) X(nlx, 1.74e-7) \
    X(dvt0, 2.2) X(dvt1, 0.53) X(dvt2, -0.032) X(dvt0w, 0) X(dvt1w, 5.3e6) X(dvt2w, -0.032)               \
    X(drout, 0.56) X(dsub, kUnset) X(vth0, kUnset) X(ua, 2.25e-9) X(ua1, 4.31e-9) X(ub, 5.87e-19)         \
    X(ub1, -7.61e-18) X(uc, kUnset) X(uc1, kUnset) X(u0, kUnset) X(ute, -1.5) X(voff, -0.08)              \
    X(delta, 0.01) X(rdsw, 100) X(prwg, 0) X(prwb, 0) X(prt, 0) X(eta0, 0.08) X(etab, -0.07) X(pclm, 1.3) \
    X(pdiblc1, 0.39) X(pdiblc2, 0.0086) X(pdiblcb, 0) X(pvag, 0) X(xj, kUnset) X(ngidl, 1.2) X(agidl, 0)  \
    X(bgidl, 0) X(ndiode, 1) X(xbjt, 1) X(xdif, kUnset) X(xrec, 1) X(xtun, 0) X(wr, 1) X(dwg, 0)          \
    X(dwb, 0) X(b0, 0) X(b1, 0) X(cgsl, 0) X(cgdl, 0) X(ckappa, 0.6) X(alpha0, 0) X(k1w1, 0) X(k1w2, 0)   \
    X(ketas, 0) X(beta0, 0) X(beta1, 0) X(beta2, 0.1) X(vdsatii0, 0.9) X(lii, 0) X(sii0, 0.5)             \
    X(sii1, 0.1) X(sii2, 0) X(siid, 0) X(fbjtii, 0) X(esatii, 1e7) X(ntun, 10) X(nrecf0, 2)               \
    X(nrecr0, 10) X(isbjt, 1e-6) X(isdif, 0) X(isrec, 1e-5) X(istun, 0) X(vrec0, 0) X(vtun0, 0)           \
    X(nbjt, 1) X(lbjt0, 2e-7) X(vabjt, 10) X(aely, 0) X(ahli, 0) X(ndif, -1) X(vsdfb, kUnset)             \
    X(vsdth, kUnset) X(ntrecf, 0) X(ntrecr, 0) X(acde, 1) X(moin, 15) X(noff, 1) X(delvt, 0) X(kb1, 1)    \
    X(alphagb1, 0.35) X(betagb1, 0.03) X(alphagb2, 0.43) X(betagb2, 0.05) X(aigc, kUnset)                 \
    X(bigc, kUnset) X(cigc, kUnset) X(aigsd, kUnset) X(bigsd, kUnset) X(cigsd, kUnset) X(nigc, 1)         \
    X(pigcd, 1) X(poxedge, 1) X(xrcrg1, 12) X(xrcrg2, 1)

// Instance parameters: X(name, default).
#define SOI_INST(X)                                                                                       \
    X(l, 5e-6) X(w, 5e-6) X(ad, 0) X(as, 0) X(pd, 0) X(ps, 0) X(nrd, 1) X(nrs, 1) X(off, 0) X(bjtoff, 0) \
    X(debug, 0) X(rth0, kUnset) X(cth0, kUnset) X(nrb, 1) X(frbody, 1) X(nbc, 0) X(nseg, 1) X(pdbcp, 0)   \
    X(psbcp, 0) X(agbcp, 0) X(aebcp, 0) X(vbsusr, 0) X(tnodeout, 0) X(rgatemod, kUnset) X(soimod, kUnset)

struct Model {
    double type = 0.0;
    bool type_given = false;
#define SOI_FIELD(n, d) double n = 0.0;
#define SOI_FIELD4(n, d) double n = 0.0, l##n = 0.0, w##n = 0.0, p##n = 0.0;
    SOI_PLAIN(SOI_FIELD)
    SOI_BINNED(SOI_FIELD4)
    struct Given {
#undef SOI_FIELD
#undef SOI_FIELD4
#define SOI_FIELD(n, d) bool n = false;
#define SOI_FIELD4(n, d) bool n = false, l##n = false, w##n = false, p##n = false;
        SOI_PLAIN(SOI_FIELD)
        SOI_BINNED(SOI_FIELD4)
    } given;
    // Derived by the setup and the temperature pass.
    double cox = 0.0, cbox = 0.0, csi = 0.0, Eg0 = 0.0, vtm = 0.0, factor1 = 0.0, vcrit = 0.0;

    // Stores a card value under its exact lower-case name; false (and no
    // change) for a name this family does not take.
    bool set(std::string_view name, double value);
};

struct Inst {
#undef SOI_FIELD
#define SOI_FIELD(n, d) double n = 0.0;
    SOI_INST(SOI_FIELD)
    struct Given {
#undef SOI_FIELD
#define SOI_FIELD(n, d) bool n = false;
        SOI_INST(SOI_FIELD)
    } given;
#undef SOI_FIELD
#undef SOI_FIELD4
    bool set(std::string_view name, double value);
    // Whether set takes the name: the instance parameters an element may carry.
    static bool accepts(std::string_view name);

    // Written by the temperature pass.
    double rbodyext = 0, csbox = 0, cdbox = 0, csmin = 0, cdmin = 0, st4 = 0, dt4 = 0, csesw = 0, cdesw = 0;
    double phi = 0, sourceConductance = 0, drainConductance = 0, cgdo = 0, cgso = 0, grgeltd = 0;
};

struct SizeDep {
#define SOI_FIELD(n, d) double n = 0.0;
    SOI_BINNED(SOI_FIELD)
#undef SOI_FIELD
    double width = 0, length = 0, rth0 = 0, cth0 = 0, gamma1 = 0, gamma2 = 0, vbx = 0, vbm = 0, xt = 0;
    double cf = 0, clc = 0, cle = 0;
    double dl = 0, dw = 0, dlc = 0, dwc = 0, dlcig = 0, leff = 0, weff = 0, leffCV = 0, weffCV = 0;
    double leffCVb = 0, leffCVbg = 0, wdiod = 0, wdios = 0, wdiodCV = 0, wdiosCV = 0;
    double npeak = 0;  // the binned nch
    double ua0 = 0, ub0 = 0, uc0 = 0, u0temp = 0, vsattemp = 0, rds0denom = 0, rds0 = 0;
    double jbjt = 0, jdif = 0, jrec = 0, jtun = 0, ahli0 = 0;
    double abulkCVfactor = 0, rth = 0, cth = 0, rbody = 0, oxideRatio = 0, cgso = 0, cgdo = 0, cgeo = 0;
    double vfbb = 0, sdt1 = 0, st2 = 0, st3 = 0, dt2 = 0, dt3 = 0, phi = 0, sqrtPhi = 0, phis3 = 0;
    double Xdep0 = 0, sqrtXdep0 = 0, litl = 0, vbi = 0, cdep0 = 0, vfbgate = 0, ToxRatio = 0;
    double Aechvb = 0, Bechvb = 0, ToxRatioEdge = 0, AechvbEdge = 0, BechvbEdge = 0, vbsc = 0, vfb = 0;
    double k1ox = 0, theta0vb0 = 0, thetaRout = 0, arfabjt = 0, lratio = 0, lratiodif = 0, vearly = 0;
    double vfbzb = 0, qsi = 0, ldeb = 0;
};

// The family's parameter table (card names and their synonyms).
std::span<const ParamSpec> model_params();

}  // namespace ostrel_sim::devices::bsimsoi
