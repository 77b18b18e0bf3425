// The HiSIM-HV model card and instance line: every accepted name once, in
// lists that declare the record fields, their given flags, the setters'
// name tables and the family's parameter table alike.
#pragma once

#include <limits>

namespace ostrel_sim::devices::hisimhv {

// The default of a parameter that has none (it stays 0 unless given) or
// whose default the setup computes.
inline constexpr double kNoDefault = std::numeric_limits<double>::quiet_NaN();

// The card, one line a parameter: name, synonyms, default, unit and what it
// is (the kinds as bsim_common.hpp's BSIM_MODEL_FIELDS reads them). A
// SWITCH is an integer control. A BINNED parameter also has the card
// coefficients "l", "w" and "p" followed by its name, and its last field
// converts the binned value to MKS units.
// clang-format off
#define HSMHV_CARD(BINNED, BINNED_O, REAL, SWITCH, NAME) \
    REAL(version, "", kUnset, "", "model version, accepted and not examined") \
    SWITCH(info, "", 0, "", "model switch") \
    SWITCH(noise, "", 1, "", "model switch") \
    SWITCH(show, "", kNoDefault, "", "model switch") \
    SWITCH(corsrd, "", 3, "", "model switch") \
    SWITCH(corg, "", 0, "", "model switch") \
    SWITCH(coiprv, "", 1, "", "model switch") \
    SWITCH(copprv, "", 1, "", "model switch") \
    SWITCH(coadov, "", 1, "", "model switch") \
    SWITCH(coisub, "", 0, "", "model switch") \
    SWITCH(coiigs, "", 0, "", "model switch") \
    SWITCH(cogidl, "", 0, "", "model switch") \
    SWITCH(coovlp, "", 1, "", "model switch") \
    SWITCH(coovlps, "", 0, "", "model switch") \
    SWITCH(coflick, "", 0, "", "model switch") \
    SWITCH(coisti, "", 0, "", "model switch") \
    SWITCH(conqs, "", 0, "", "model switch") \
    SWITCH(corbnet, "", 0, "", "model switch") \
    SWITCH(cothrml, "", 0, "", "model switch") \
    SWITCH(coign, "", 0, "", "model switch") \
    SWITCH(codfm, "", 0, "", "model switch") \
    SWITCH(coqovsm, "", 1, "", "model switch") \
    SWITCH(coselfheat, "", 0, "", "model switch") \
    SWITCH(cosubnode, "", 0, "", "model switch") \
    SWITCH(cosym, "", 0, "", "model switch") \
    SWITCH(cotemp, "", 0, "", "model switch") \
    SWITCH(coldrift, "", 0, "", "model switch") \
    REAL(vbsmin, "", -10.5, "", "model parameter") \
    BINNED(vmax, "", 1e7, "", "model parameter", Div100) \
    REAL(vmaxt1, "", 0, "", "model parameter") \
    REAL(vmaxt2, "", 0, "", "model parameter") \
    BINNED(bgtmp1, "", 9.025e-5, "", "model parameter", Same) \
    BINNED(bgtmp2, "", 1e-7, "", "model parameter", Same) \
    BINNED(eg0, "", 1.1785, "", "model parameter", Same) \
    REAL(tox, "", 3e-8, "", "model parameter") \
    REAL(xld, "", 3e-8, "", "model parameter") \
    REAL(xldld, "", 1e-6, "", "model parameter") \
    REAL(xwdld, "", kNoDefault, "", "model parameter") \
    REAL(lover, "", kNoDefault, "", "model parameter") \
    REAL(lovers, "", 3e-8, "", "model parameter") \
    REAL(rdov11, "", 0, "", "model parameter") \
    REAL(rdov12, "", 1, "", "model parameter") \
    BINNED(rdov13, "", 1, "", "model parameter", Same) \
    BINNED(rdslp1, "", 0, "", "model parameter", Same) \
    BINNED(rdict1, "", 1, "", "model parameter", Same) \
    REAL(rdslp2, "", 1, "", "model parameter") \
    REAL(rdict2, "", 0, "", "model parameter") \
    REAL(loverld, "", 1e-6, "", "model parameter") \
    REAL(ldrift1, "", 1e-6, "", "model parameter") \
    REAL(ldrift2, "", 1e-6, "", "model parameter") \
    REAL(ldrift1s, "", 0, "", "model parameter") \
    REAL(ldrift2s, "", 1e-6, "", "model parameter") \
    REAL(subld1, "", 0, "", "model parameter") \
    REAL(subld2, "", 0, "", "model parameter") \
    REAL(ddltmax, "", 1, "", "model parameter") \
    REAL(ddltslp, "", 0, "", "model parameter") \
    REAL(ddltict, "", 10, "", "model parameter") \
    BINNED(vfbover, "", -0.5, "", "model parameter", Neg) \
    BINNED(nover, "", 3e16, "", "model parameter", DivMicro) \
    BINNED(novers, "", 0, "", "model parameter", DivMicro) \
    REAL(xwd, "", 0, "", "model parameter") \
    REAL(xwdc, "", kNoDefault, "", "model parameter") \
    REAL(xl, "", 0, "", "model parameter") \
    REAL(xw, "", 0, "", "model parameter") \
    REAL(saref, "", 1e-6, "", "model parameter") \
    REAL(sbref, "", 1e-6, "", "model parameter") \
    REAL(ll, "", 0, "", "model parameter") \
    REAL(lld, "", 0, "", "model parameter") \
    REAL(lln, "", 0, "", "model parameter") \
    REAL(wl, "", 0, "", "model parameter") \
    REAL(wl1, "", 0, "", "model parameter") \
    REAL(wl1p, "", 1, "", "model parameter") \
    BINNED(wl2, "", 0, "", "model parameter", Same) \
    REAL(wl2p, "", 1, "", "model parameter") \
    REAL(wld, "", 0, "", "model parameter") \
    REAL(wln, "", 0, "", "model parameter") \
    REAL(xqy, "", 0, "", "model parameter") \
    REAL(xqy1, "", 0, "", "model parameter") \
    REAL(xqy2, "", 0, "", "model parameter") \
    BINNED(rs, "", 0, "", "model parameter", Same) \
    BINNED(rd, "", 0.005, "", "model parameter", Same) \
    REAL(rsh, "", 0, "", "model parameter") \
    REAL(rshg, "", 0, "", "model parameter") \
    BINNED(vfbc, "", -1, "", "model parameter", Same) \
    REAL(vbi, "", 1.1, "", "model parameter") \
    BINNED(nsubc, "", 1e17, "", "model parameter", DivMicro) \
    REAL(parl2, "", 1e-8, "", "model parameter") \
    REAL(lp, "", 0, "", "model parameter") \
    BINNED(nsubp, "", 1e17, "", "model parameter", DivMicro) \
    REAL(nsubp0, "", 0, "", "model parameter") \
    REAL(nsubwp, "", 1, "", "model parameter") \
    BINNED(scp1, "", 1, "", "model parameter", Same) \
    BINNED(scp2, "", 0.1, "", "model parameter", Same) \
    BINNED(scp3, "", 0, "", "model parameter", Same) \
    BINNED(sc1, "", 1, "", "model parameter", Same) \
    BINNED(sc2, "", 1, "", "model parameter", Same) \
    BINNED(sc3, "", 0, "", "model parameter", Same) \
    REAL(sc4, "", 0, "", "model parameter") \
    BINNED(pgd1, "", 0, "", "model parameter", Same) \
    REAL(pgd2, "", 1, "", "model parameter") \
    BINNED(pgd3, "", 0.8, "", "model parameter", Same) \
    REAL(pgd4, "", 0, "", "model parameter") \
    BINNED(ndep, "", 1, "", "model parameter", Div100) \
    REAL(ndepl, "", 0, "", "model parameter") \
    REAL(ndeplp, "", 1, "", "model parameter") \
    BINNED(ninv, "", 0.5, "", "model parameter", Div100) \
    REAL(ninvd, "", 0, "", "model parameter") \
    REAL(ninvdw, "", 0, "", "model parameter") \
    REAL(ninvdwp, "", 1, "", "model parameter") \
    REAL(ninvdt1, "", 0, "", "model parameter") \
    REAL(ninvdt2, "", 0, "", "model parameter") \
    BINNED(muecb0, "", 1000, "", "model parameter", Same) \
    BINNED(muecb1, "", 100, "", "model parameter", Same) \
    REAL(mueph0, "", 0.3, "", "model parameter") \
    BINNED(mueph1, "", kNoDefault, "", "model parameter", Same) \
    REAL(muephw, "", 0, "", "model parameter") \
    REAL(muepwp, "", 1, "", "model parameter") \
    REAL(muephl, "", 0, "", "model parameter") \
    REAL(mueplp, "", 1, "", "model parameter") \
    REAL(muephs, "", 0, "", "model parameter") \
    REAL(muepsp, "", 1, "", "model parameter") \
    BINNED(vtmp, "", 0, "", "model parameter", Same) \
    BINNED(wvth0, "", 0, "", "model parameter", Same) \
    REAL(muesr0, "", 2, "", "model parameter") \
    BINNED(muesr1, "", 1e16, "", "model parameter", Same) \
    REAL(muesrl, "", 0, "", "model parameter") \
    REAL(muesrw, "", 0, "", "model parameter") \
    REAL(mueswp, "", 1, "", "model parameter") \
    REAL(mueslp, "", 1, "", "model parameter") \
    BINNED(muetmp, "", 1.7, "", "model parameter", Same) \
    REAL(bb, "", kNoDefault, "", "model parameter") \
    BINNED(sub1, "", 0.05, "", "model parameter", Same) \
    BINNED(sub2, "", 100, "", "model parameter", Same) \
    BINNED(svgs, "", 0.8, "", "model parameter", Same) \
    BINNED(svbs, "", 0.5, "", "model parameter", Same) \
    REAL(svbsl, "", 0, "", "model parameter") \
    BINNED(svds, "", 0.8, "", "model parameter", Same) \
    REAL(slg, "", 3e-8, "", "model parameter") \
    REAL(sub1l, "", 0.0025, "", "model parameter") \
    REAL(sub2l, "", 2e-6, "", "model parameter") \
    BINNED(fn1, "", 50, "", "model parameter", Same) \
    BINNED(fn2, "", 0.00017, "", "model parameter", Mul100) \
    BINNED(fn3, "", 0, "", "model parameter", Same) \
    BINNED(fvbs, "", 0.012, "", "model parameter", Same) \
    REAL(svgsl, "", 0, "", "model parameter") \
    REAL(svgslp, "", 1, "", "model parameter") \
    REAL(svgswp, "", 1, "", "model parameter") \
    REAL(svgsw, "", 0, "", "model parameter") \
    REAL(svbslp, "", 1, "", "model parameter") \
    REAL(slgl, "", 0, "", "model parameter") \
    REAL(slglp, "", 1, "", "model parameter") \
    REAL(sub1lp, "", 1, "", "model parameter") \
    BINNED(nsti, "", 1e17, "", "model parameter", DivMicro) \
    BINNED(wsti, "", 0, "", "model parameter", Same) \
    REAL(wstil, "", 0, "", "model parameter") \
    REAL(wstilp, "", 1, "", "model parameter") \
    REAL(wstiw, "", 0, "", "model parameter") \
    REAL(wstiwp, "", 1, "", "model parameter") \
    BINNED(scsti1, "", 0, "", "model parameter", Same) \
    BINNED(scsti2, "", 0, "", "model parameter", Same) \
    BINNED(vthsti, "", 0, "", "model parameter", Same) \
    REAL(vdsti, "", 0, "", "model parameter") \
    BINNED(muesti1, "", 0, "", "model parameter", Div100) \
    BINNED(muesti2, "", 0, "", "model parameter", Same) \
    BINNED(muesti3, "", 1, "", "model parameter", Same) \
    BINNED(nsubpsti1, "", 0, "", "model parameter", Div100) \
    BINNED(nsubpsti2, "", 0, "", "model parameter", Same) \
    BINNED(nsubpsti3, "", 1, "", "model parameter", Same) \
    REAL(lpext, "", 1e-50, "", "model parameter") \
    BINNED(npext, "", 1e17, "", "model parameter", DivMicro) \
    REAL(scp22, "", 0, "", "model parameter") \
    REAL(scp21, "", 0, "", "model parameter") \
    REAL(bs1, "", 0, "", "model parameter") \
    REAL(bs2, "", 0.9, "", "model parameter") \
    BINNED(cgso, "", 0, "", "model parameter", Same) \
    BINNED(cgdo, "", 0, "", "model parameter", Same) \
    BINNED(cgbo, "", 0, "", "model parameter", Same) \
    REAL(tpoly, "", 2e-7, "", "model parameter") \
    BINNED(js0, "", 5e-7, "", "model parameter", Same) \
    BINNED(js0sw, "", 0, "", "model parameter", Same) \
    BINNED(nj, "", 1, "", "model parameter", Same) \
    REAL(njsw, "", 1, "", "model parameter") \
    REAL(xti, "", 2, "", "model parameter") \
    REAL(cj, "", 0.0005, "", "model parameter") \
    REAL(cjsw, "", 5e-10, "", "model parameter") \
    REAL(cjswg, "", 5e-10, "", "model parameter") \
    REAL(mj, "", 0.5, "", "model parameter") \
    REAL(mjsw, "", 0.33, "", "model parameter") \
    REAL(mjswg, "", 0.33, "", "model parameter") \
    REAL(pb, "", 1, "", "model parameter") \
    REAL(pbsw, "", 1, "", "model parameter") \
    REAL(pbswg, "", 1, "", "model parameter") \
    REAL(xti2, "", 0, "", "model parameter") \
    REAL(cisb, "", 0, "", "model parameter") \
    REAL(cvb, "", 0, "", "model parameter") \
    REAL(ctemp, "", 0, "", "model parameter") \
    BINNED(cisbk, "", 0, "", "model parameter", Same) \
    REAL(cvbk, "", 0, "", "model parameter") \
    REAL(divx, "", 0, "", "model parameter") \
    BINNED(clm1, "", 0.05, "", "model parameter", Same) \
    BINNED(clm2, "", 2, "", "model parameter", Same) \
    BINNED(clm3, "", 1, "", "model parameter", Same) \
    REAL(clm5, "", 1, "", "model parameter") \
    REAL(clm6, "", 0, "", "model parameter") \
    BINNED(vover, "", 0.3, "", "model parameter", Same) \
    REAL(voverp, "", 0.3, "", "model parameter") \
    REAL(vovers, "", 0, "", "model parameter") \
    REAL(voversp, "", 0, "", "model parameter") \
    BINNED(wfc, "", 0, "", "model parameter", Mul1e4) \
    REAL(nsubcw, "", 0, "", "model parameter") \
    REAL(nsubcwp, "", 1, "", "model parameter") \
    REAL(qme1, "", 0, "", "model parameter") \
    REAL(qme2, "", 1, "", "model parameter") \
    REAL(qme3, "", 0, "", "model parameter") \
    BINNED(gidl1, "", 2, "", "model parameter", Div10) \
    BINNED(gidl2, "", 3e7, "", "model parameter", Mul100) \
    REAL(gidl3, "", 0.9, "", "model parameter") \
    REAL(gidl4, "", 0.9, "", "model parameter") \
    REAL(gidl5, "", 0.2, "", "model parameter") \
    REAL(glpart1, "", 0.5, "", "model parameter") \
    BINNED(gleak1, "", 50, "", "model parameter", Same) \
    BINNED(gleak2, "", 1e7, "", "model parameter", Mul100) \
    BINNED(gleak3, "", 0.06, "", "model parameter", Same) \
    REAL(gleak4, "", 4, "", "model parameter") \
    REAL(gleak5, "", 7500, "", "model parameter") \
    BINNED(gleak6, "", 0.25, "", "model parameter", Same) \
    REAL(gleak7, "", 1e-6, "", "model parameter") \
    BINNED(glksd1, "", 1e-15, "", "model parameter", Div100) \
    BINNED(glksd2, "", 5e6, "", "model parameter", Mul100) \
    REAL(glksd3, "", -5e6, "", "model parameter") \
    BINNED(glkb1, "", 5e-16, "", "model parameter", Same) \
    BINNED(glkb2, "", 1, "", "model parameter", Mul100) \
    REAL(glkb3, "", 0, "", "model parameter") \
    REAL(egig, "", 0, "", "model parameter") \
    REAL(igtemp2, "", 0, "", "model parameter") \
    REAL(igtemp3, "", 0, "", "model parameter") \
    REAL(vzadd0, "", 0.01, "", "model parameter") \
    REAL(pzadd0, "", 0.005, "", "model parameter") \
    BINNED(nftrp, "", 1e10, "", "model parameter", Mul1e4) \
    BINNED(nfalp, "", 1e-19, "", "model parameter", Div100) \
    REAL(cit, "", 0, "", "model parameter") \
    BINNED(falph, "", 1, "", "model parameter", Same) \
    REAL(kappa, "", 3.9, "", "model parameter") \
    BINNED(pthrou, "", 0, "", "model parameter", Same) \
    BINNED(vdiffj, "", 0.0006, "", "model parameter", Same) \
    REAL(dly1, "", 1e-10, "", "model parameter") \
    REAL(dly2, "", 0.7, "", "model parameter") \
    REAL(dly3, "", 8e-7, "", "model parameter") \
    REAL(dlyov, "", 0, "", "model parameter") \
    REAL(tnom, "tref t_measured", kNoDefault, "degC", "parameter measurement temperature (the circuit's tnom when not given)") \
    REAL(ovslp, "", 2e-8, "", "model parameter") \
    REAL(ovmag, "", 500, "", "model parameter") \
    REAL(gbmin, "", 1e-12, "", "model parameter") \
    REAL(rbpb, "", 50, "", "model parameter") \
    REAL(rbpd, "", 50, "", "model parameter") \
    REAL(rbps, "", 50, "", "model parameter") \
    REAL(rbdb, "", 50, "", "model parameter") \
    REAL(rbsb, "", 50, "", "model parameter") \
    BINNED(ibpc1, "", 0, "", "model parameter", Same) \
    BINNED(ibpc2, "", 0, "", "model parameter", Same) \
    REAL(mphdfm, "", -0.3, "", "model parameter") \
    BINNED(rdvg11, "", 0, "", "model parameter", Same) \
    REAL(rdvg12, "", 100, "", "model parameter") \
    BINNED(rth0, "", 0.1, "", "model parameter", Div100) \
    REAL(cth0, "", 1e-7, "", "model parameter") \
    BINNED(powrat, "", 1, "", "model parameter", Same) \
    REAL(rthtemp1, "", 0, "", "model parameter") \
    REAL(rthtemp2, "", 0, "", "model parameter") \
    REAL(prattemp1, "", 0, "", "model parameter") \
    REAL(prattemp2, "", 0, "", "model parameter") \
    REAL(tcjbd, "", 0, "", "model parameter") \
    REAL(tcjbs, "", 0, "", "model parameter") \
    REAL(tcjbdsw, "", 0, "", "model parameter") \
    REAL(tcjbssw, "", 0, "", "model parameter") \
    REAL(tcjbdswg, "", 0, "", "model parameter") \
    REAL(tcjbsswg, "", 0, "", "model parameter") \
    REAL(qdftvd, "", 1, "", "model parameter") \
    BINNED(rdvd, "", 0.07, "", "model parameter", Div100) \
    BINNED(rdvb, "", 0, "", "model parameter", Same) \
    REAL(rd20, "", 0, "", "model parameter") \
    REAL(rd21, "", 1, "", "model parameter") \
    BINNED(rd22, "", 0, "", "model parameter", Div100) \
    REAL(rd22d, "", 0, "", "model parameter") \
    BINNED(rd23, "", 0.005, "", "model parameter", Div100) \
    BINNED(rd24, "", 0, "", "model parameter", Div100) \
    REAL(rd25, "", 0, "", "model parameter") \
    REAL(rd26, "", kNoDefault, "", "model parameter") \
    REAL(rdvdl, "", 0, "", "model parameter") \
    REAL(rdvdlp, "", 1, "", "model parameter") \
    REAL(rdvds, "", 0, "", "model parameter") \
    REAL(rdvdsp, "", 1, "", "model parameter") \
    REAL(rd23l, "", 0, "", "model parameter") \
    REAL(rd23lp, "", 1, "", "model parameter") \
    REAL(rd23s, "", 0, "", "model parameter") \
    REAL(rd23sp, "", 1, "", "model parameter") \
    REAL(rds, "", 0, "", "model parameter") \
    REAL(rdsp, "", 1, "", "model parameter") \
    REAL(qovsm, "", 0.2, "", "model parameter") \
    REAL(ldrift, "", kNoDefault, "", "model parameter") \
    REAL(rdtemp1, "", 0, "", "model parameter") \
    REAL(rdtemp2, "", 0, "", "model parameter") \
    REAL(rth0r, "", 0, "", "model parameter") \
    REAL(rdvdtemp1, "", 0, "", "model parameter") \
    REAL(rdvdtemp2, "", 0, "", "model parameter") \
    REAL(rth0w, "", 0, "", "model parameter") \
    REAL(rth0wp, "", 1, "", "model parameter") \
    REAL(rth0nf, "", 0, "", "model parameter") \
    BINNED(cvdsover, "", 0, "", "model parameter", Same) \
    REAL(rdvsub, "", 1, "", "model parameter") \
    REAL(rdvdsub, "", 0.3, "", "model parameter") \
    REAL(ddrift, "", 1e-6, "", "model parameter") \
    REAL(vbisub, "", 0.7, "", "model parameter") \
    REAL(nsubsub, "", 1e15, "", "model parameter") \
    REAL(shemax, "", 500, "", "model parameter") \
    REAL(lmin, "", 0, "", "model parameter") \
    REAL(lmax, "", 1, "", "model parameter") \
    REAL(wmin, "", 0, "", "model parameter") \
    REAL(wmax, "", 1, "", "model parameter") \
    REAL(lbinn, "", 1, "", "model parameter") \
    REAL(wbinn, "", 1, "", "model parameter")
// clang-format on

// Instance parameters: X(name, integer?). Their defaults are applied by
// inst_defaults; `off` has no given flag and is listed apart.
#define HSMHV_INST(X) \
    X(coselfheat, true) \
    X(cosubnode, true) \
    X(l, false) \
    X(w, false) \
    X(ad, false) \
    X(as, false) \
    X(pd, false) \
    X(ps, false) \
    X(nrd, false) \
    X(nrs, false) \
    X(dtemp, false) \
    X(corbnet, true) \
    X(rbpb, false) \
    X(rbpd, false) \
    X(rbps, false) \
    X(rbdb, false) \
    X(rbsb, false) \
    X(corg, true) \
    X(ngcon, false) \
    X(xgw, false) \
    X(xgl, false) \
    X(nf, false) \
    X(sa, false) \
    X(sb, false) \
    X(sd, false) \
    X(nsubcdfm, false) \
    X(m, false) \
    X(subld1, false) \
    X(subld2, false) \
    X(lover, false) \
    X(lovers, false) \
    X(loverld, false) \
    X(ldrift1, false) \
    X(ldrift2, false) \
    X(ldrift1s, false) \
    X(ldrift2s, false)

}  // namespace ostrel_sim::devices::hisimhv
