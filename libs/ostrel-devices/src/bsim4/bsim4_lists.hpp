// The BSIM4 model card, one line a parameter: name, synonyms, default,
// unit and what it is. The line declares the model record's field and
// given flag and the table row elaboration accepts the name by
// (bsim4_defs.hpp), so a name is written here alone. Defaults marked unset
// are worked out by the model set-up (bsim4_setup.cpp).
//   SWITCH: a selector, stored truncated toward zero.
//   REAL: a parameter without binning.
//   BINNED: a parameter with length, width and cross binning coefficients
//     (the l, w and p rows, default 0); BINNED_O also spells each with the
//     synonym given.
//   NAME: a name the card may give that the model does not read.
#pragma once

// clang-format off
#define B4_CARD(BINNED, BINNED_O, REAL, SWITCH, NAME) \
    NAME(mfg, "", 0.0, "", "accepted and not used by the model") \
    NAME(qg, "", 0.0, "", "accepted and not used by the model") \
    NAME(ron, "", 0.0, "", "accepted and not used by the model") \
    NAME(vds, "", 0.0, "", "accepted and not used by the model") \
    NAME(rgeomod, "", 0.0, "", "accepted on the card and not used (an element parameter)") \
    NAME(version, "", 0.0, "", "model version, accepted and not examined") \
    SWITCH(mobmod, "", 0, "", "model switch") \
    SWITCH(cvchargemod, "", 0, "", "model switch") \
    SWITCH(capmod, "", 2, "", "model switch") \
    SWITCH(diomod, "", 1, "", "model switch") \
    SWITCH(trnqsmod, "", 0, "", "model switch") \
    SWITCH(acnqsmod, "", 0, "", "model switch") \
    SWITCH(fnoimod, "", 1, "", "model switch") \
    SWITCH(tnoimod, "", 0, "", "model switch") \
    SWITCH(rdsmod, "", 0, "", "model switch") \
    SWITCH(rbodymod, "", 0, "", "model switch") \
    SWITCH(rgatemod, "", 0, "", "model switch") \
    SWITCH(permod, "", 1, "", "model switch") \
    SWITCH(geomod, "", 0, "", "model switch") \
    SWITCH(mtrlmod, "", 0, "", "model switch") \
    SWITCH(igcmod, "", 0, "", "model switch") \
    SWITCH(igbmod, "", 0, "", "model switch") \
    SWITCH(tempmod, "", 0, "", "model switch") \
    SWITCH(binunit, "", 1, "", "model switch") \
    SWITCH(paramchk, "", 1, "", "model switch") \
    REAL(eot, "", 1.5e-9, "", "model parameter") \
    REAL(vddeot, "", kUnset, "", "model parameter") \
    REAL(ados, "", 1, "", "model parameter") \
    REAL(bdos, "", 1, "", "model parameter") \
    REAL(toxe, "", 3e-9, "", "model parameter") \
    REAL(toxp, "", kUnset, "", "model parameter") \
    REAL(toxm, "", kUnset, "", "model parameter") \
    REAL(dtox, "", 0.0, "", "model parameter") \
    REAL(epsrox, "", 3.9, "", "model parameter") \
    REAL(phig, "", 4.05, "", "model parameter") \
    REAL(epsrgate, "", 11.7, "", "model parameter") \
    REAL(easub, "", 4.05, "", "model parameter") \
    REAL(epsrsub, "", 11.7, "", "model parameter") \
    REAL(ni0sub, "", 1.45e10, "", "model parameter") \
    REAL(bg0sub, "", 1.16, "", "model parameter") \
    REAL(tbgasub, "", 7.02e-4, "", "model parameter") \
    REAL(tbgbsub, "", 1108, "", "model parameter") \
    REAL(toxref, "", 3e-9, "", "model parameter") \
    REAL(voffl, "", 0.0, "", "model parameter") \
    REAL(voffcvl, "", 0.0, "", "model parameter") \
    REAL(rdswmin, "", 0.0, "", "model parameter") \
    REAL(rdwmin, "", 0.0, "", "model parameter") \
    REAL(rswmin, "", 0.0, "", "model parameter") \
    REAL(pditsl, "", 0.0, "", "model parameter") \
    REAL(lc, "", 5e-9, "", "model parameter") \
    REAL(lintnoi, "", 0.0, "", "model parameter") \
    REAL(ijthdfwd, "", kUnset, "", "model parameter") \
    REAL(ijthsfwd, "", 0.1, "", "model parameter") \
    REAL(ijthdrev, "", kUnset, "", "model parameter") \
    REAL(ijthsrev, "", 0.1, "", "model parameter") \
    REAL(xjbvd, "", kUnset, "", "model parameter") \
    REAL(xjbvs, "", 1, "", "model parameter") \
    REAL(bvd, "", kUnset, "", "model parameter") \
    REAL(bvs, "", 10, "", "model parameter") \
    REAL(jtss, "", 0.0, "", "model parameter") \
    REAL(jtsd, "", kUnset, "", "model parameter") \
    REAL(jtssws, "", 0.0, "", "model parameter") \
    REAL(jtsswd, "", kUnset, "", "model parameter") \
    REAL(jtsswgs, "", 0.0, "", "model parameter") \
    REAL(jtsswgd, "", kUnset, "", "model parameter") \
    REAL(njts, "", 20, "", "model parameter") \
    REAL(njtssw, "", 20, "", "model parameter") \
    REAL(njtsswg, "", 20, "", "model parameter") \
    REAL(njtsd, "", kUnset, "", "model parameter") \
    REAL(njtsswd, "", kUnset, "", "model parameter") \
    REAL(njtsswgd, "", kUnset, "", "model parameter") \
    REAL(xtss, "", 0.02, "", "model parameter") \
    REAL(xtsd, "", kUnset, "", "model parameter") \
    REAL(xtssws, "", 0.02, "", "model parameter") \
    REAL(xtsswd, "", kUnset, "", "model parameter") \
    REAL(xtsswgs, "", 0.02, "", "model parameter") \
    REAL(xtsswgd, "", kUnset, "", "model parameter") \
    REAL(tnjts, "", 0.0, "", "model parameter") \
    REAL(tnjtssw, "", 0.0, "", "model parameter") \
    REAL(tnjtsswg, "", 0.0, "", "model parameter") \
    REAL(tnjtsd, "", kUnset, "", "model parameter") \
    REAL(tnjtsswd, "", kUnset, "", "model parameter") \
    REAL(tnjtsswgd, "", kUnset, "", "model parameter") \
    REAL(vtss, "", 10, "", "model parameter") \
    REAL(vtsd, "", kUnset, "", "model parameter") \
    REAL(vtssws, "", 10, "", "model parameter") \
    REAL(vtsswd, "", kUnset, "", "model parameter") \
    REAL(vtsswgs, "", 10, "", "model parameter") \
    REAL(vtsswgd, "", kUnset, "", "model parameter") \
    REAL(jss, "", 1e-4, "", "model parameter") \
    REAL(jsd, "", kUnset, "", "model parameter") \
    REAL(jsws, "", 0.0, "", "model parameter") \
    REAL(jswd, "", kUnset, "", "model parameter") \
    REAL(jswgs, "", 0.0, "", "model parameter") \
    REAL(jswgd, "", kUnset, "", "model parameter") \
    REAL(pbs, "", 1, "", "model parameter") \
    REAL(pbd, "", kUnset, "", "model parameter") \
    REAL(mjs, "", 0.5, "", "model parameter") \
    REAL(mjd, "", kUnset, "", "model parameter") \
    REAL(mjsws, "", 0.33, "", "model parameter") \
    REAL(mjswd, "", kUnset, "", "model parameter") \
    REAL(mjswgs, "", kUnset, "", "model parameter") \
    REAL(mjswgd, "", kUnset, "", "model parameter") \
    REAL(pbsws, "", 1, "", "model parameter") \
    REAL(pbswd, "", kUnset, "", "model parameter") \
    REAL(pbswgs, "", kUnset, "", "model parameter") \
    REAL(pbswgd, "", kUnset, "", "model parameter") \
    REAL(cjs, "", 5e-4, "", "model parameter") \
    REAL(cjd, "", kUnset, "", "model parameter") \
    REAL(cjsws, "", 5e-10, "", "model parameter") \
    REAL(cjswd, "", kUnset, "", "model parameter") \
    REAL(cjswgs, "", kUnset, "", "model parameter") \
    REAL(cjswgd, "", kUnset, "", "model parameter") \
    REAL(njs, "", 1, "", "model parameter") \
    REAL(njd, "", kUnset, "", "model parameter") \
    REAL(xtis, "", 3, "", "model parameter") \
    REAL(xtid, "", kUnset, "", "model parameter") \
    REAL(gbmin, "", 1e-12, "", "model parameter") \
    REAL(rbdb, "", 50, "", "model parameter") \
    REAL(rbsb, "", 50, "", "model parameter") \
    REAL(rbpb, "", 50, "", "model parameter") \
    REAL(rbps, "", 50, "", "model parameter") \
    REAL(rbpd, "", 50, "", "model parameter") \
    REAL(rbps0, "", 50, "", "model parameter") \
    REAL(rbpsl, "", 0.0, "", "model parameter") \
    REAL(rbpsw, "", 0.0, "", "model parameter") \
    REAL(rbpsnf, "", 0.0, "", "model parameter") \
    REAL(rbpd0, "", 50, "", "model parameter") \
    REAL(rbpdl, "", 0.0, "", "model parameter") \
    REAL(rbpdw, "", 0.0, "", "model parameter") \
    REAL(rbpdnf, "", 0.0, "", "model parameter") \
    REAL(rbpbx0, "", 100, "", "model parameter") \
    REAL(rbpbxl, "", 0.0, "", "model parameter") \
    REAL(rbpbxw, "", 0.0, "", "model parameter") \
    REAL(rbpbxnf, "", 0.0, "", "model parameter") \
    REAL(rbpby0, "", 100, "", "model parameter") \
    REAL(rbpbyl, "", 0.0, "", "model parameter") \
    REAL(rbpbyw, "", 0.0, "", "model parameter") \
    REAL(rbpbynf, "", 0.0, "", "model parameter") \
    REAL(rbsbx0, "", 100, "", "model parameter") \
    REAL(rbsby0, "", 100, "", "model parameter") \
    REAL(rbdbx0, "", 100, "", "model parameter") \
    REAL(rbdby0, "", 100, "", "model parameter") \
    REAL(rbsdbxl, "", 0.0, "", "model parameter") \
    REAL(rbsdbxw, "", 0.0, "", "model parameter") \
    REAL(rbsdbxnf, "", 0.0, "", "model parameter") \
    REAL(rbsdbyl, "", 0.0, "", "model parameter") \
    REAL(rbsdbyw, "", 0.0, "", "model parameter") \
    REAL(rbsdbynf, "", 0.0, "", "model parameter") \
    REAL(tnoia, "", 1.5, "", "model parameter") \
    REAL(tnoib, "", 3.5, "", "model parameter") \
    REAL(rnoia, "", 0.577, "", "model parameter") \
    REAL(rnoib, "", 0.5164, "", "model parameter") \
    REAL(ntnoi, "", 1, "", "model parameter") \
    REAL(noia, "", kUnset, "", "model parameter") \
    REAL(noib, "", kUnset, "", "model parameter") \
    REAL(noic, "", 8.75e9, "", "model parameter") \
    REAL(em, "", 4.1e7, "", "model parameter") \
    REAL(ef, "", 1, "", "model parameter") \
    REAL(af, "", 1, "", "model parameter") \
    REAL(kf, "", 0.0, "", "model parameter") \
    REAL(dwc, "", kUnset, "", "model parameter") \
    REAL(dlc, "", kUnset, "", "model parameter") \
    REAL(xw, "", 0.0, "", "model parameter") \
    REAL(xl, "", 0.0, "", "model parameter") \
    REAL(dlcig, "", kUnset, "", "model parameter") \
    REAL(dlcigd, "", kUnset, "", "model parameter") \
    REAL(dwj, "", kUnset, "", "model parameter") \
    REAL(dmcg, "", 0.0, "", "model parameter") \
    REAL(dmci, "", kUnset, "", "model parameter") \
    REAL(dmdg, "", 0.0, "", "model parameter") \
    REAL(dmcgt, "", 0.0, "", "model parameter") \
    REAL(xgw, "", 0.0, "", "model parameter") \
    REAL(xgl, "", 0.0, "", "model parameter") \
    REAL(rshg, "", 0.1, "", "model parameter") \
    REAL(ngcon, "", 1, "", "model parameter") \
    REAL(rsh, "", 0.0, "", "model parameter") \
    REAL(lint, "", 0.0, "", "model parameter") \
    REAL(ll, "", 0.0, "", "model parameter") \
    REAL(llc, "", kUnset, "", "model parameter") \
    REAL(lln, "", 1, "", "model parameter") \
    REAL(lw, "", 0.0, "", "model parameter") \
    REAL(lwc, "", kUnset, "", "model parameter") \
    REAL(lwn, "", 1, "", "model parameter") \
    REAL(lwl, "", 0.0, "", "model parameter") \
    REAL(lwlc, "", kUnset, "", "model parameter") \
    REAL(lmin, "", 0.0, "", "model parameter") \
    REAL(lmax, "", 1, "", "model parameter") \
    REAL(wint, "", 0.0, "", "model parameter") \
    REAL(wl, "", 0.0, "", "model parameter") \
    REAL(wlc, "", kUnset, "", "model parameter") \
    REAL(wln, "", 1, "", "model parameter") \
    REAL(ww, "", 0.0, "", "model parameter") \
    REAL(wwc, "", kUnset, "", "model parameter") \
    REAL(wwn, "", 1, "", "model parameter") \
    REAL(wwl, "", 0.0, "", "model parameter") \
    REAL(wwlc, "", kUnset, "", "model parameter") \
    REAL(wmin, "", 0.0, "", "model parameter") \
    REAL(wmax, "", 1, "", "model parameter") \
    REAL(tnom, "tref t_measured", kUnset, "degC", "parameter measurement temperature (the circuit's tnom when not given)") \
    REAL(tcj, "", 0.0, "", "model parameter") \
    REAL(tcjsw, "", 0.0, "", "model parameter") \
    REAL(tcjswg, "", 0.0, "", "model parameter") \
    REAL(tpb, "", 0.0, "", "model parameter") \
    REAL(tpbsw, "", 0.0, "", "model parameter") \
    REAL(tpbswg, "", 0.0, "", "model parameter") \
    REAL(cgso, "", 0.0, "", "model parameter") \
    REAL(cgdo, "", 0.0, "", "model parameter") \
    REAL(cgbo, "", 0.0, "", "model parameter") \
    REAL(xpart, "", 0.0, "", "model parameter") \
    REAL(saref, "", 1e-6, "", "model parameter") \
    REAL(sbref, "", 1e-6, "", "model parameter") \
    REAL(wlod, "", 0.0, "", "model parameter") \
    REAL(ku0, "", 0.0, "", "model parameter") \
    REAL(kvsat, "", 0.0, "", "model parameter") \
    REAL(kvth0, "", 0.0, "", "model parameter") \
    REAL(tku0, "", 0.0, "", "model parameter") \
    REAL(llodku0, "", 0.0, "", "model parameter") \
    REAL(wlodku0, "", 0.0, "", "model parameter") \
    REAL(llodvth, "", 0.0, "", "model parameter") \
    REAL(wlodvth, "", 0.0, "", "model parameter") \
    REAL(lku0, "", 0.0, "", "model parameter") \
    REAL(wku0, "", 0.0, "", "model parameter") \
    REAL(pku0, "", 0.0, "", "model parameter") \
    REAL(lkvth0, "", 0.0, "", "model parameter") \
    REAL(wkvth0, "", 0.0, "", "model parameter") \
    REAL(pkvth0, "", 0.0, "", "model parameter") \
    REAL(stk2, "", 0.0, "", "model parameter") \
    REAL(lodk2, "", 1, "", "model parameter") \
    REAL(steta0, "", 0.0, "", "model parameter") \
    REAL(lodeta0, "", 1, "", "model parameter") \
    REAL(web, "", 0.0, "", "model parameter") \
    REAL(wec, "", 0.0, "", "model parameter") \
    REAL(kvth0we, "", 0.0, "", "model parameter") \
    REAL(k2we, "", 0.0, "", "model parameter") \
    REAL(ku0we, "", 0.0, "", "model parameter") \
    REAL(scref, "", 1e-6, "", "model parameter") \
    REAL(wpemod, "", 0.0, "", "model switch") \
    REAL(lkvth0we, "", 0.0, "", "model parameter") \
    REAL(lk2we, "", 0.0, "", "model parameter") \
    REAL(lku0we, "", 0.0, "", "model parameter") \
    REAL(wkvth0we, "", 0.0, "", "model parameter") \
    REAL(wk2we, "", 0.0, "", "model parameter") \
    REAL(wku0we, "", 0.0, "", "model parameter") \
    REAL(pkvth0we, "", 0.0, "", "model parameter") \
    REAL(pk2we, "", 0.0, "", "model parameter") \
    REAL(pku0we, "", 0.0, "", "model parameter") \
    BINNED(cdsc, "", 2.4e-4, "", "binned model parameter") \
    BINNED(cdscb, "", 0.0, "", "binned model parameter") \
    BINNED(cdscd, "", 0.0, "", "binned model parameter") \
    BINNED(cit, "", 0.0, "", "binned model parameter") \
    BINNED(nfactor, "", 1, "", "binned model parameter") \
    BINNED(xj, "", 1.5e-7, "", "binned model parameter") \
    BINNED(vsat, "", 8.0e4, "", "binned model parameter") \
    BINNED(at, "", 3.3e4, "", "binned model parameter") \
    BINNED(a0, "", 1, "", "binned model parameter") \
    BINNED(ags, "", 0.0, "", "binned model parameter") \
    BINNED(a1, "", 0.0, "", "binned model parameter") \
    BINNED(a2, "", 1, "", "binned model parameter") \
    BINNED(keta, "", -0.047, "", "binned model parameter") \
    BINNED(nsub, "", 6e16, "", "binned model parameter") \
    BINNED(ndep, "", 1.7e17, "", "binned model parameter") \
    BINNED(nsd, "", 1e20, "", "binned model parameter") \
    BINNED(phin, "", 0.0, "", "binned model parameter") \
    BINNED(ngate, "", 0.0, "", "binned model parameter") \
    BINNED(gamma1, "", 0.0, "", "binned model parameter") \
    BINNED(gamma2, "", 0.0, "", "binned model parameter") \
    BINNED(vbx, "", 0.0, "", "binned model parameter") \
    BINNED(vbm, "", -3, "", "binned model parameter") \
    BINNED(xt, "", 1.55e-7, "", "binned model parameter") \
    BINNED(k1, "", 0.0, "", "binned model parameter") \
    BINNED(kt1, "", -0.11, "", "binned model parameter") \
    BINNED(kt1l, "", 0.0, "", "binned model parameter") \
    BINNED(kt2, "", 0.022, "", "binned model parameter") \
    BINNED(k2, "", 0.0, "", "binned model parameter") \
    BINNED(k3, "", 80, "", "binned model parameter") \
    BINNED(k3b, "", 0.0, "", "binned model parameter") \
    BINNED(w0, "", 2.5e-6, "", "binned model parameter") \
    BINNED(dvtp0, "", 0.0, "", "binned model parameter") \
    BINNED(dvtp1, "", 0.0, "", "binned model parameter") \
    BINNED(lpe0, "", 1.74e-7, "", "binned model parameter") \
    BINNED(lpeb, "", 0.0, "", "binned model parameter") \
    BINNED(dvt0, "", 2.2, "", "binned model parameter") \
    BINNED(dvt1, "", 0.53, "", "binned model parameter") \
    BINNED(dvt2, "", -0.032, "", "binned model parameter") \
    BINNED(dvt0w, "", 0.0, "", "binned model parameter") \
    BINNED(dvt1w, "", 5.3e6, "", "binned model parameter") \
    BINNED(dvt2w, "", -0.032, "", "binned model parameter") \
    BINNED(drout, "", 0.56, "", "binned model parameter") \
    BINNED(dsub, "", kUnset, "", "binned model parameter") \
    BINNED_O(vth0, vtho, kUnset, "V", "threshold voltage at zero body bias; default 0.7 (NMOS) or -0.7 (PMOS)") \
    BINNED(ua, "", kUnset, "", "binned model parameter") \
    BINNED(ua1, "", 1e-9, "", "binned model parameter") \
    BINNED(ub, "", 1e-19, "", "binned model parameter") \
    BINNED(ub1, "", -1e-18, "", "binned model parameter") \
    BINNED(uc, "", kUnset, "", "binned model parameter") \
    BINNED(uc1, "", kUnset, "", "binned model parameter") \
    BINNED(ud, "", 0.0, "", "binned model parameter") \
    BINNED(ud1, "", 0.0, "", "binned model parameter") \
    BINNED(up, "", 0.0, "", "binned model parameter") \
    BINNED(lp, "", 1e-8, "", "binned model parameter") \
    BINNED(u0, "", kUnset, "", "binned model parameter") \
    BINNED(eu, "", kUnset, "", "binned model parameter") \
    BINNED(ute, "", -1.5, "", "binned model parameter") \
    BINNED(voff, "", -0.08, "", "binned model parameter") \
    BINNED(tvoff, "", 0.0, "", "binned model parameter") \
    BINNED(minv, "", 0.0, "", "binned model parameter") \
    BINNED(minvcv, "", 0.0, "", "binned model parameter") \
    BINNED(delta, "", 0.01, "", "binned model parameter") \
    BINNED(rdsw, "", 200, "", "binned model parameter") \
    BINNED(rsw, "", 100, "", "binned model parameter") \
    BINNED(rdw, "", 100, "", "binned model parameter") \
    BINNED(prwg, "", 1, "", "binned model parameter") \
    BINNED(prwb, "", 0.0, "", "binned model parameter") \
    BINNED(prt, "", 0.0, "", "binned model parameter") \
    BINNED(eta0, "", 0.08, "", "binned model parameter") \
    BINNED(etab, "", -0.07, "", "binned model parameter") \
    BINNED(pclm, "", 1.3, "", "binned model parameter") \
    BINNED(pdiblc1, "", 0.39, "", "binned model parameter") \
    BINNED(pdiblc2, "", 0.0086, "", "binned model parameter") \
    BINNED(pdiblcb, "", 0.0, "", "binned model parameter") \
    BINNED(fprout, "", 0.0, "", "binned model parameter") \
    BINNED(pdits, "", 0.0, "", "binned model parameter") \
    BINNED(pditsd, "", 0.0, "", "binned model parameter") \
    BINNED(pscbe1, "", 4.24e8, "", "binned model parameter") \
    BINNED(pscbe2, "", 1e-5, "", "binned model parameter") \
    BINNED(pvag, "", 0.0, "", "binned model parameter") \
    BINNED(wr, "", 1, "", "binned model parameter") \
    BINNED(dwg, "", 0.0, "", "binned model parameter") \
    BINNED(dwb, "", 0.0, "", "binned model parameter") \
    BINNED(b0, "", 0.0, "", "binned model parameter") \
    BINNED(b1, "", 0.0, "", "binned model parameter") \
    BINNED(alpha0, "", 0.0, "", "binned model parameter") \
    BINNED(alpha1, "", 0.0, "", "binned model parameter") \
    BINNED(beta0, "", 0.0, "", "binned model parameter") \
    BINNED(vfb, "", -1, "", "binned model parameter") \
    BINNED(agidl, "", 0.0, "", "binned model parameter") \
    BINNED(bgidl, "", 2.3e9, "", "binned model parameter") \
    BINNED(cgidl, "", 0.5, "", "binned model parameter") \
    BINNED(egidl, "", 0.8, "", "binned model parameter") \
    BINNED(agisl, "", kUnset, "", "binned model parameter") \
    BINNED(bgisl, "", kUnset, "", "binned model parameter") \
    BINNED(cgisl, "", kUnset, "", "binned model parameter") \
    BINNED(egisl, "", kUnset, "", "binned model parameter") \
    BINNED(aigc, "", kUnset, "", "binned model parameter") \
    BINNED(bigc, "", kUnset, "", "binned model parameter") \
    BINNED(cigc, "", kUnset, "", "binned model parameter") \
    BINNED(aigsd, "", kUnset, "", "binned model parameter") \
    BINNED(bigsd, "", kUnset, "", "binned model parameter") \
    BINNED(cigsd, "", kUnset, "", "binned model parameter") \
    BINNED(aigs, "", kUnset, "", "binned model parameter") \
    BINNED(bigs, "", kUnset, "", "binned model parameter") \
    BINNED(cigs, "", kUnset, "", "binned model parameter") \
    BINNED(aigd, "", kUnset, "", "binned model parameter") \
    BINNED(bigd, "", kUnset, "", "binned model parameter") \
    BINNED(cigd, "", kUnset, "", "binned model parameter") \
    BINNED(aigbacc, "", 1.36e-2, "", "binned model parameter") \
    BINNED(bigbacc, "", 1.71e-3, "", "binned model parameter") \
    BINNED(cigbacc, "", 0.075, "", "binned model parameter") \
    BINNED(aigbinv, "", 1.11e-2, "", "binned model parameter") \
    BINNED(bigbinv, "", 9.49e-4, "", "binned model parameter") \
    BINNED(cigbinv, "", 0.006, "", "binned model parameter") \
    BINNED(nigc, "", 1, "", "binned model parameter") \
    BINNED(nigbacc, "", 1, "", "binned model parameter") \
    BINNED(nigbinv, "", 3, "", "binned model parameter") \
    BINNED(ntox, "", 1, "", "binned model parameter") \
    BINNED(eigbinv, "", 1.1, "", "binned model parameter") \
    BINNED(pigcd, "", 1, "", "binned model parameter") \
    BINNED(poxedge, "", 1, "", "binned model parameter") \
    BINNED(xrcrg1, "", 12, "", "binned model parameter") \
    BINNED(xrcrg2, "", 1, "", "binned model parameter") \
    BINNED(lambda, "", 0.0, "", "binned model parameter") \
    BINNED(vtl, "", 2.0e5, "", "binned model parameter") \
    BINNED(xn, "", 3, "", "binned model parameter") \
    BINNED(vfbsdoff, "", 0.0, "", "binned model parameter") \
    BINNED(tvfbsdoff, "", 0.0, "", "binned model parameter") \
    BINNED(cgsl, "", 0.0, "", "binned model parameter") \
    BINNED(cgdl, "", 0.0, "", "binned model parameter") \
    BINNED(ckappas, "", 0.6, "", "binned model parameter") \
    BINNED(ckappad, "", kUnset, "", "binned model parameter") \
    BINNED(cf, "", kUnset, "", "binned model parameter") \
    BINNED(clc, "", 1e-7, "", "binned model parameter") \
    BINNED(cle, "", 0.6, "", "binned model parameter") \
    BINNED(vfbcv, "", -1, "", "binned model parameter") \
    BINNED(noff, "", 1, "", "binned model parameter") \
    BINNED(voffcv, "", 0.0, "", "binned model parameter") \
    BINNED(acde, "", 1, "", "binned model parameter") \
    BINNED(moin, "", 15, "", "binned model parameter")
// clang-format on
