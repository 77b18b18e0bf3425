// The BSIM3 card's parameters, one line each: name, synonyms, default, unit
// and what it is. The line declares the model record's field and given flag
// and the table row elaboration accepts the name by (bsim3_model.hpp), so a
// name is written here alone. Defaults marked unset are worked out by the
// model set-up.
//   BINNED: a parameter with length, width and cross binning coefficients
//     (the l, w and p rows, default 0); BINNED_O also spells each with
//     the synonym given.
//   REAL: a parameter without binning.
//   SWITCH: a selector, stored truncated toward zero.
//   NAME: a name the card may give that the model does not read.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

// clang-format off
#define BSIM3_CARD(BINNED, BINNED_O, REAL, SWITCH, NAME) \
    BINNED(a0, "", 1.0, "", "BSIM3 model parameter a0") \
    BINNED(a1, "", 0.0, "", "BSIM3 model parameter a1") \
    BINNED(a2, "", 1.0, "", "BSIM3 model parameter a2") \
    BINNED(acde, "", 1.0, "", "BSIM3 model parameter acde") \
    NAME(acm, "", 0.0, "", "accepted and not simulated") \
    SWITCH(acnqsmod, "", 0.0, "", "small-signal non-quasi-static selector") \
    REAL(af, "", 1.0, "", "flicker noise current exponent") \
    BINNED(ags, "", 0.0, "", "BSIM3 model parameter ags") \
    BINNED(alpha0, "", 0.0, "", "BSIM3 model parameter alpha0") \
    BINNED(alpha1, "", 0.0, "", "BSIM3 model parameter alpha1") \
    BINNED(at, "", 33000.0, "", "BSIM3 model parameter at") \
    BINNED(b0, "", 0.0, "", "BSIM3 model parameter b0") \
    BINNED(b1, "", 0.0, "", "BSIM3 model parameter b1") \
    BINNED(beta0, "", 30.0, "", "BSIM3 model parameter beta0") \
    SWITCH(binunit, "", 1.0, "", "binning unit selector (1: microns)") \
    NAME(calcacm, "", 0.0, "", "accepted and not simulated") \
    SWITCH(capmod, "", 3.0, "", "charge model selector (0 to 3)") \
    BINNED(cdsc, "", 0.00024, "", "BSIM3 model parameter cdsc") \
    BINNED(cdscb, "", 0.0, "", "BSIM3 model parameter cdscb") \
    BINNED(cdscd, "", 0.0, "", "BSIM3 model parameter cdscd") \
    BINNED(cf, "", kUnset, "", "BSIM3 model parameter cf; default from tox") \
    REAL(cgbo, "", kUnset, "F/m", "gate-bulk overlap capacitance per length; default 2 dwc cox") \
    BINNED(cgdl, "", 0.0, "", "BSIM3 model parameter cgdl") \
    REAL(cgdo, "", kUnset, "F/m", "gate-drain overlap capacitance per width; default from dlc or xj") \
    BINNED(cgsl, "", 0.0, "", "BSIM3 model parameter cgsl") \
    REAL(cgso, "", kUnset, "F/m", "gate-source overlap capacitance per width; default from dlc or xj") \
    BINNED(cit, "", 0.0, "", "BSIM3 model parameter cit") \
    REAL(cj, "", 0.0005, "F/m^2", "junction bottom capacitance per area") \
    REAL(cjsw, "", 5e-10, "F/m", "junction sidewall capacitance per perimeter") \
    REAL(cjswg, "", kUnset, "F/m", "gate-edge junction sidewall capacitance per length; default cjsw") \
    BINNED(ckappa, "", 0.6, "", "BSIM3 model parameter ckappa") \
    BINNED(clc, "", 1e-07, "", "BSIM3 model parameter clc") \
    BINNED(cle, "", 0.6, "", "BSIM3 model parameter cle") \
    NAME(cta, "", 0.0, "", "accepted and not simulated") \
    NAME(ctp, "", 0.0, "", "accepted and not simulated") \
    BINNED(delta, "", 0.01, "", "BSIM3 model parameter delta") \
    REAL(dlc, "", kUnset, "m", "channel length offset for C-V; default ld") \
    BINNED(drout, "", 0.56, "", "BSIM3 model parameter drout") \
    BINNED(dsub, "", kUnset, "", "BSIM3 model parameter dsub; default drout") \
    NAME(dtoxcv, "", 0.0, "", "accepted and not simulated") \
    BINNED(dvt0, "", 2.2, "", "BSIM3 model parameter dvt0") \
    BINNED(dvt0w, "", 0.0, "", "BSIM3 model parameter dvt0w") \
    BINNED(dvt1, "", 0.53, "", "BSIM3 model parameter dvt1") \
    BINNED(dvt1w, "", 5300000.0, "", "BSIM3 model parameter dvt1w") \
    BINNED(dvt2, "", -0.032, "", "BSIM3 model parameter dvt2") \
    BINNED(dvt2w, "", -0.032, "", "BSIM3 model parameter dvt2w") \
    BINNED(dwb, "", 0.0, "", "BSIM3 model parameter dwb") \
    REAL(dwc, "", kUnset, "m", "channel width offset for C-V; default wd") \
    BINNED(dwg, "", 0.0, "", "BSIM3 model parameter dwg") \
    REAL(ef, "", 1.0, "", "flicker noise frequency exponent") \
    BINNED(elm, "", 5.0, "", "BSIM3 model parameter elm") \
    REAL(em, "", 41000000.0, "V/m", "flicker noise saturation field") \
    BINNED(eta0, "", 0.08, "", "BSIM3 model parameter eta0") \
    BINNED(etab, "", -0.07, "", "BSIM3 model parameter etab") \
    BINNED(gamma1, "", kUnset, "", "BSIM3 model parameter gamma1; default from nch") \
    BINNED(gamma2, "", kUnset, "", "BSIM3 model parameter gamma2; default from nsub") \
    REAL(gdsnoi, "", 1.0, "", "channel noise factor of nlev 3") \
    NAME(hdif, "", 0.0, "", "accepted and not simulated") \
    REAL(ijth, "", 0.1, "A", "junction current where the diode turns linear") \
    REAL(js, "", 0.0001, "A/m^2", "junction saturation current per area") \
    REAL(jssw, "jsw", 0.0, "A/m", "junction saturation current per perimeter") \
    BINNED(k1, "", kUnset, "V^0.5", "first body-effect coefficient; default from the doping") \
    BINNED(k2, "", kUnset, "", "second body-effect coefficient; default from the doping") \
    BINNED(k3, "", 80.0, "", "BSIM3 model parameter k3") \
    BINNED(k3b, "", 0.0, "", "BSIM3 model parameter k3b") \
    BINNED(keta, "", -0.047, "", "BSIM3 model parameter keta") \
    REAL(kf, "", 0.0, "", "flicker noise coefficient") \
    BINNED(kt1, "", -0.11, "", "BSIM3 model parameter kt1") \
    BINNED(kt1l, "", 0.0, "", "BSIM3 model parameter kt1l") \
    BINNED(kt2, "", 0.022, "", "BSIM3 model parameter kt2") \
    REAL(ld, "lint", 0.0, "m", "channel length offset") \
    NAME(ldif, "", 0.0, "", "accepted and not simulated") \
    REAL(lintnoi, "", 0.0, "m", "length offset for flicker noise") \
    REAL(ll, "", 0.0, "", "BSIM3 model parameter ll") \
    REAL(llc, "", kUnset, "", "BSIM3 model parameter llc; default ll") \
    REAL(lln, "", 1.0, "", "BSIM3 model parameter lln") \
    REAL(lmax, "", 1.0, "", "BSIM3 model parameter lmax") \
    REAL(lmin, "", 0.0, "", "BSIM3 model parameter lmin") \
    REAL(lw, "", 0.0, "", "BSIM3 model parameter lw") \
    REAL(lwc, "", kUnset, "", "BSIM3 model parameter lwc; default lw") \
    REAL(lwl, "", 0.0, "", "BSIM3 model parameter lwl") \
    REAL(lwlc, "", kUnset, "", "BSIM3 model parameter lwlc; default lwl") \
    REAL(lwn, "", 1.0, "", "BSIM3 model parameter lwn") \
    NAME(mfg, "", 0.0, "", "accepted and not simulated") \
    REAL(mj, "", 0.5, "", "bottom junction grading coefficient") \
    REAL(mjsw, "", 0.33, "", "sidewall junction grading coefficient") \
    REAL(mjswg, "", kUnset, "", "gate-edge junction grading coefficient; default mjsw") \
    SWITCH(mobmod, "", 1.0, "", "mobility model selector") \
    BINNED(moin, "", 15.0, "", "BSIM3 model parameter moin") \
    REAL(n, "nj", 1.0, "", "junction emission coefficient") \
    BINNED(nch, "npeak", 1.7e+17, "1/cm^3", "channel doping") \
    BINNED(nfactor, "", 1.0, "", "BSIM3 model parameter nfactor") \
    BINNED(ngate, "", 0.0, "1/cm^3", "poly gate doping") \
    REAL(nlev, "", 0.0, "", "alternative noise equations (1 to 3)") \
    BINNED(nlx, "", 1.74e-07, "", "BSIM3 model parameter nlx") \
    BINNED(noff, "", 1.0, "", "BSIM3 model parameter noff") \
    REAL(noia, "", kUnset, "", "flicker noise parameter A; default 1e20 (NMOS) or 9.9e18 (PMOS)") \
    REAL(noib, "", kUnset, "", "flicker noise parameter B; default 5e4 (NMOS) or 2.4e3 (PMOS)") \
    REAL(noic, "", kUnset, "", "flicker noise parameter C; default -1.4e-12 (NMOS) or 1.4e-12 (PMOS)") \
    SWITCH(noimod, "", 1.0, "", "noise model selector") \
    REAL(nqsmod, "", 0.0, "", "non-quasi-static charge model (default of the elements)") \
    BINNED(nsub, "", 6e+16, "1/cm^3", "substrate doping") \
    SWITCH(paramchk, "", 0.0, "", "extra parameter checks when 1") \
    REAL(pb, "", 1.0, "V", "bottom junction built-in potential") \
    REAL(pbsw, "php", 1.0, "V", "sidewall junction built-in potential") \
    REAL(pbswg, "", kUnset, "V", "gate-edge junction built-in potential; default pbsw") \
    BINNED(pclm, "", 1.3, "", "BSIM3 model parameter pclm") \
    BINNED(pdiblc1, "", 0.39, "", "BSIM3 model parameter pdiblc1") \
    BINNED(pdiblc2, "", 0.0086, "", "BSIM3 model parameter pdiblc2") \
    BINNED(pdiblcb, "", 0.0, "", "BSIM3 model parameter pdiblcb") \
    BINNED(prt, "", 0.0, "", "BSIM3 model parameter prt") \
    BINNED(prwb, "", 0.0, "", "BSIM3 model parameter prwb") \
    BINNED(prwg, "", 0.0, "", "BSIM3 model parameter prwg") \
    BINNED(pscbe1, "", 424000000.0, "", "BSIM3 model parameter pscbe1") \
    BINNED(pscbe2, "", 1e-05, "", "BSIM3 model parameter pscbe2") \
    NAME(ptp, "", 0.0, "", "accepted and not simulated") \
    BINNED(pvag, "", 0.0, "", "BSIM3 model parameter pvag") \
    NAME(qg, "", 0.0, "", "accepted and not simulated") \
    REAL(rd, "", 0.0, "ohm", "drain series resistance") \
    BINNED(rdsw, "", 0.0, "", "BSIM3 model parameter rdsw") \
    NAME(ron, "", 0.0, "", "accepted and not simulated") \
    REAL(rs, "", 0.0, "ohm", "source series resistance") \
    REAL(rsh, "", 0.0, "ohm/sq", "source and drain sheet resistance") \
    REAL(t_measured, "tnom tref", 0.0, "degC", "temperature the parameters were measured at") \
    REAL(tcj, "", 0.0, "", "BSIM3 model parameter tcj") \
    REAL(tcjsw, "", 0.0, "", "BSIM3 model parameter tcjsw") \
    REAL(tcjswg, "", 0.0, "", "BSIM3 model parameter tcjswg") \
    NAME(tlev, "", 0.0, "", "accepted and not simulated") \
    NAME(tlevc, "", 0.0, "", "accepted and not simulated") \
    REAL(tox, "", 1.5e-08, "m", "oxide thickness") \
    REAL(toxm, "", kUnset, "m", "oxide thickness the parameters were extracted at; default tox") \
    REAL(tpb, "", 0.0, "", "BSIM3 model parameter tpb") \
    REAL(tpbsw, "", 0.0, "", "BSIM3 model parameter tpbsw") \
    REAL(tpbswg, "", 0.0, "", "BSIM3 model parameter tpbswg") \
    NAME(tt, "", 0.0, "", "accepted and not simulated") \
    BINNED(u0, "", kUnset, "m^2/Vs", "low-field mobility; default 0.067 (NMOS) or 0.025 (PMOS)") \
    BINNED(ua, "", 2.25e-09, "", "BSIM3 model parameter ua") \
    BINNED(ua1, "", 4.31e-09, "", "BSIM3 model parameter ua1") \
    BINNED(ub, "", 5.87e-19, "", "BSIM3 model parameter ub") \
    BINNED(ub1, "", -7.61e-18, "", "BSIM3 model parameter ub1") \
    BINNED(uc, "", kUnset, "", "BSIM3 model parameter uc; default -4.65e-11, or -0.0465 with mobmod 3") \
    BINNED(uc1, "", kUnset, "", "BSIM3 model parameter uc1; default -5.6e-11, or -0.056 with mobmod 3") \
    BINNED(ute, "", -1.5, "", "BSIM3 model parameter ute") \
    BINNED(vbm, "", -3.0, "", "BSIM3 model parameter vbm") \
    BINNED(vbx, "", kUnset, "", "BSIM3 model parameter vbx; default from nch and xt") \
    NAME(vds, "", 0.0, "", "accepted and not simulated") \
    NAME(version, "", 0.0, "", "model version (read and ignored)") \
    BINNED(vfb, "", kUnset, "", "BSIM3 model parameter vfb; default from vth0") \
    BINNED(vfbcv, "", -1.0, "", "BSIM3 model parameter vfbcv") \
    BINNED(voff, "", -0.08, "", "BSIM3 model parameter voff") \
    BINNED(voffcv, "", 0.0, "", "BSIM3 model parameter voffcv") \
    BINNED(vsat, "", 80000.0, "m/s", "saturation velocity") \
    BINNED_O(vth0, vtho, kUnset, "V", "threshold voltage at zero body bias; default 0.7 (NMOS) or -0.7 (PMOS)") \
    BINNED(w0, "", 2.5e-06, "", "BSIM3 model parameter w0") \
    REAL(wd, "wint", 0.0, "m", "channel width offset") \
    REAL(wl, "", 0.0, "", "BSIM3 model parameter wl") \
    REAL(wlc, "", kUnset, "", "BSIM3 model parameter wlc; default wl") \
    REAL(wln, "", 1.0, "", "BSIM3 model parameter wln") \
    REAL(wmax, "", 1.0, "", "BSIM3 model parameter wmax") \
    REAL(wmin, "", 0.0, "", "BSIM3 model parameter wmin") \
    BINNED(wr, "", 1.0, "", "BSIM3 model parameter wr") \
    REAL(ww, "", 0.0, "", "BSIM3 model parameter ww") \
    REAL(wwc, "", kUnset, "", "BSIM3 model parameter wwc; default ww") \
    REAL(wwl, "", 0.0, "", "BSIM3 model parameter wwl") \
    REAL(wwlc, "", kUnset, "", "BSIM3 model parameter wwlc; default wwl") \
    REAL(wwn, "", 1.0, "", "BSIM3 model parameter wwn") \
    BINNED(xj, "", 1.5e-07, "", "BSIM3 model parameter xj") \
    REAL(xl, "", 0.0, "m", "length offset for mask and etch effects, added to the drawn L") \
    REAL(xpart, "", 0.0, "", "channel charge partition (negative: no intrinsic charge)") \
    BINNED(xt, "", 1.55e-07, "", "BSIM3 model parameter xt") \
    REAL(xti, "", 3.0, "", "junction current temperature exponent") \
    REAL(xw, "", 0.0, "m", "width offset for mask and etch effects, added to the drawn W")
// clang-format on

namespace ostrel_sim::devices::bsim3 {

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
// A default of kUnset is the instance's own (the card's or the options'
// sizes) or, for nqsmod, the card's.
struct Bsim3Line {
    // All fields are doubles, the selector nqsmod included, so one table of member pointers can
    // bind every one of them. They carry no initialisers: the defaults stand only in BSIM3_LINE,
    // and an object declared without an initialiser holds indeterminate values until they are
    // filled in. nqsmod arrives here untruncated and is cut toward zero later, so 0.7 on the
    // element line means 0 and makes no charge node, while 1.9 means 1 and makes one. A new
    // instance parameter needs both a field here and a row in the table.
    double l, w, ad, as, pd, ps, nrd, nrs, m, nqsmod, icvds, icvgs, icvbs;
};
// Each row ties a name and its synonyms to the field that receives the value. The compiler can't
// catch a row pointing at the wrong field, since all have the same type. kUnset keeps an absent
// value apart from an explicit 0: with rsh 5, leaving out nrd counts one square and gives 5 ohm at
// the drain, while nrd=0 gives no internal drain node. Likewise nqsmod=0 on the element overrides
// a card's 1. m and the initial voltages have real defaults instead, so an absent icvds reads the
// same as 0 V. The table must stay constexpr because family.cpp passes it to line_rows as a
// template argument.
inline constexpr BoundParam<Bsim3Line> BSIM3_LINE[] = {
    {{"l", "", kUnset, "m", "channel length"}, &Bsim3Line::l},
    {{"w", "", kUnset, "m", "channel width"}, &Bsim3Line::w},
    {{"ad", "", kUnset, "m^2", "drain area"}, &Bsim3Line::ad},
    {{"as", "", kUnset, "m^2", "source area"}, &Bsim3Line::as},
    {{"pd", "", kUnset, "m", "drain perimeter"}, &Bsim3Line::pd},
    {{"ps", "", kUnset, "m", "source perimeter"}, &Bsim3Line::ps},
    {{"nrd", "", kUnset, "", "drain squares"}, &Bsim3Line::nrd},
    {{"nrs", "", kUnset, "", "source squares"}, &Bsim3Line::nrs},
    {{"m", "", 1.0, "", "parallel multiplier"}, &Bsim3Line::m},
    {{"nqsmod", "", kUnset, "", "non-quasi-static charge model (truncated)"}, &Bsim3Line::nqsmod},
    {{"icvds", "ic1", 0.0, "V", "initial drain-source voltage"}, &Bsim3Line::icvds},
    {{"icvgs", "ic2", 0.0, "V", "initial gate-source voltage"}, &Bsim3Line::icvgs},
    {{"icvbs", "ic3", 0.0, "V", "initial bulk-source voltage"}, &Bsim3Line::icvbs},
};

}  // namespace ostrel_sim::devices::bsim3
