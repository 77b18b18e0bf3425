// The BSIM-SOI (level 9) records: the model card with one value and one
// given flag per parameter, the instance line, and the size- and
// temperature-dependent values the evaluation reads. Every accepted name is
// declared once in the lists below, which make the fields, the flags, the
// setters' name tables and the family's parameter table alike.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_device_api/bsim_common.hpp"
#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::bsimsoi {

// The element-line value read outside the instance list.
struct SoiLine {
    // The multiplier is kept apart because SOI_INST has no m: Inst::accepts and Inst::set both
    // return false for that name, so an element's m has to be read through this record.
    double m;
};
// Binds the name m to SoiLine::m with a default of 1, so an element line without m stands for a
// single device. Being inline constexpr, the table can sit in a header without duplicate
// definitions.
inline constexpr BoundParam<SoiLine> SOI_LINE[] = {
    {{"m", "", 1.0, "", "parallel multiplier"}, &SoiLine::m},
};

// The card, one line a parameter: name, synonyms, default, unit and what it
// is (the kinds as bsim_common.hpp's BSIM_MODEL_FIELDS reads them). A
// default of kUnset means the setup computes the value, or it stays 0.
// clang-format off
#define SOI_CARD(BINNED, BINNED_O, REAL, SWITCH, NAME) \
    SWITCH(capmod, "", 2, "", "charge model (2 or 3)") \
    SWITCH(mobmod, "", 1, "", "BSIM-SOI model parameter") \
    SWITCH(paramchk, "", 0, "", "BSIM-SOI model parameter") \
    SWITCH(binunit, "", 1, "", "BSIM-SOI model parameter") \
    REAL(version, "", 2, "", "BSIM-SOI model parameter") \
    REAL(tox, "", 1e-8, "", "gate oxide thickness") \
    REAL(toxm, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(dtoxcv, "", 0, "", "BSIM-SOI model parameter") \
    REAL(gamma1, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(gamma2, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(vbx, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(vbm, "", -3, "", "BSIM-SOI model parameter") \
    REAL(xt, "", 1.55e-7, "", "BSIM-SOI model parameter") \
    REAL(tnom, "tref t_measured", kUnset, "degC", "parameter measurement temperature") \
    REAL(cgso, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(cgdo, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(xpart, "", 0, "", "BSIM-SOI model parameter") \
    REAL(rsh, "", 0, "", "BSIM-SOI model parameter") \
    SWITCH(shmod, "", 0, "", "self-heating on (1) or off") \
    REAL(tbox, "", 3e-7, "", "buried oxide thickness") \
    REAL(tsi, "", 1e-7, "", "silicon film thickness") \
    REAL(rth0, "", 0, "", "BSIM-SOI model parameter") \
    REAL(cth0, "", 1e-5, "", "BSIM-SOI model parameter") \
    REAL(pbswg, "", 0.7, "", "BSIM-SOI model parameter") \
    REAL(mjswg, "", 0.5, "", "BSIM-SOI model parameter") \
    REAL(cjswg, "", 1e-10, "", "BSIM-SOI model parameter") \
    REAL(lint, "", 0, "", "BSIM-SOI model parameter") \
    REAL(ll, "", 0, "", "BSIM-SOI model parameter") \
    REAL(llc, "", 0, "", "BSIM-SOI model parameter") \
    REAL(lln, "", 1, "", "BSIM-SOI model parameter") \
    REAL(lw, "", 0, "", "BSIM-SOI model parameter") \
    REAL(lwc, "", 0, "", "BSIM-SOI model parameter") \
    REAL(lwn, "", 1, "", "BSIM-SOI model parameter") \
    REAL(lwl, "", 0, "", "BSIM-SOI model parameter") \
    REAL(lwlc, "", 0, "", "BSIM-SOI model parameter") \
    REAL(wint, "", 0, "", "BSIM-SOI model parameter") \
    REAL(wl, "", 0, "", "BSIM-SOI model parameter") \
    REAL(wlc, "", 0, "", "BSIM-SOI model parameter") \
    REAL(wln, "", 1, "", "BSIM-SOI model parameter") \
    REAL(ww, "", 0, "", "BSIM-SOI model parameter") \
    REAL(wwc, "", 0, "", "BSIM-SOI model parameter") \
    REAL(wwn, "", 1, "", "BSIM-SOI model parameter") \
    REAL(wwl, "", 0, "", "BSIM-SOI model parameter") \
    REAL(wwlc, "", 0, "", "BSIM-SOI model parameter") \
    REAL(cf, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(clc, "", 1e-8, "", "BSIM-SOI model parameter") \
    REAL(cle, "", 0, "", "BSIM-SOI model parameter") \
    REAL(dwc, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(dlc, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(noia, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(noib, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(noic, "", 8.75e9, "", "BSIM-SOI model parameter") \
    SWITCH(fnoimod, "", 1, "", "BSIM-SOI model parameter") \
    SWITCH(tnoimod, "", 0, "", "BSIM-SOI model parameter") \
    REAL(tnoia, "", 1.5, "", "BSIM-SOI model parameter") \
    REAL(tnoib, "", 3.5, "", "BSIM-SOI model parameter") \
    REAL(rnoia, "", 0.577, "", "BSIM-SOI model parameter") \
    REAL(rnoib, "", 0.37, "", "BSIM-SOI model parameter") \
    REAL(ntnoi, "", 1, "", "BSIM-SOI model parameter") \
    REAL(em, "", 4.1e7, "", "BSIM-SOI model parameter") \
    REAL(ef, "", 1, "", "BSIM-SOI model parameter") \
    REAL(af, "", 1, "", "BSIM-SOI model parameter") \
    REAL(kf, "", 0, "", "BSIM-SOI model parameter") \
    REAL(noif, "", 1, "", "BSIM-SOI model parameter") \
    REAL(dwbc, "", 0, "", "BSIM-SOI model parameter") \
    REAL(tii, "", 0, "", "BSIM-SOI model parameter") \
    REAL(ln, "", 2e-6, "", "BSIM-SOI model parameter") \
    REAL(ldif0, "", 1, "", "BSIM-SOI model parameter") \
    REAL(rbody, "", 0, "", "BSIM-SOI model parameter") \
    REAL(rbsh, "", 0, "", "BSIM-SOI model parameter") \
    REAL(cgeo, "", 0, "", "BSIM-SOI model parameter") \
    REAL(tt, "", 1e-12, "", "BSIM-SOI model parameter") \
    REAL(csdmin, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(asd, "", 0.3, "", "BSIM-SOI model parameter") \
    REAL(csdesw, "", 0, "", "BSIM-SOI model parameter") \
    REAL(dlcb, "", 0, "", "BSIM-SOI model parameter") \
    REAL(fbody, "", 1, "", "BSIM-SOI model parameter") \
    REAL(tcjswg, "", 0, "", "BSIM-SOI model parameter") \
    REAL(tpbswg, "", 0, "", "BSIM-SOI model parameter") \
    REAL(dlbg, "", 0, "", "BSIM-SOI model parameter") \
    SWITCH(igmod, "igbmod", 0, "", "gate-to-body tunnelling current on (non-zero)") \
    SWITCH(igcmod, "", 0, "", "BSIM-SOI model parameter") \
    REAL(toxqm, "", kUnset, "", "BSIM-SOI model parameter") \
    REAL(wth0, "", 0, "", "BSIM-SOI model parameter") \
    REAL(rhalo, "", 1e15, "", "BSIM-SOI model parameter") \
    REAL(ntox, "", 1, "", "BSIM-SOI model parameter") \
    REAL(toxref, "", 2.5e-9, "", "BSIM-SOI model parameter") \
    REAL(ebg, "", 1.2, "", "BSIM-SOI model parameter") \
    REAL(vevb, "", 0.075, "", "BSIM-SOI model parameter") \
    REAL(vgb1, "", 300, "", "BSIM-SOI model parameter") \
    REAL(vecb, "", 0.026, "", "BSIM-SOI model parameter") \
    REAL(vgb2, "", 17, "", "BSIM-SOI model parameter") \
    REAL(voxh, "", 5, "", "BSIM-SOI model parameter") \
    REAL(deltavox, "", 0.005, "", "BSIM-SOI model parameter") \
    REAL(dlcig, "", kUnset, "", "BSIM-SOI model parameter") \
    SWITCH(soimod, "", 0, "", "body model: 0 partially, 1 unified, 2 ideal fully depleted, 3 chosen") \
    REAL(vbs0pd, "", 0, "", "BSIM-SOI model parameter") \
    REAL(vbs0fd, "", 0.5, "", "BSIM-SOI model parameter") \
    REAL(vbsa, "", 0, "", "BSIM-SOI model parameter") \
    REAL(nofffd, "", 1, "", "BSIM-SOI model parameter") \
    REAL(vofffd, "", 0, "", "BSIM-SOI model parameter") \
    REAL(k1b, "", 1, "", "BSIM-SOI model parameter") \
    REAL(k2b, "", 0, "", "BSIM-SOI model parameter") \
    REAL(dk2b, "", 0, "", "BSIM-SOI model parameter") \
    REAL(dvbd0, "", 0, "", "BSIM-SOI model parameter") \
    REAL(dvbd1, "", 0, "", "BSIM-SOI model parameter") \
    REAL(moinfd, "", 1000, "", "BSIM-SOI model parameter") \
    SWITCH(rgatemod, "", 0, "", "gate resistance model") \
    REAL(rshg, "", 0.1, "", "BSIM-SOI model parameter") \
    REAL(ngcon, "", 1, "", "BSIM-SOI model parameter") \
    REAL(xgw, "", 0, "", "BSIM-SOI model parameter") \
    REAL(xgl, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(cdsc, "", 2.4e-4, "", "BSIM-SOI model parameter") \
    BINNED(cdscb, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(cdscd, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(cit, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(nfactor, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(vsat, "", 8e4, "", "BSIM-SOI model parameter") \
    BINNED(at, "", 3.3e4, "", "BSIM-SOI model parameter") \
    BINNED(a0, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(ags, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(a1, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(a2, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(keta, "", -0.6, "", "BSIM-SOI model parameter") \
    BINNED(nsub, "", 6e16, "", "BSIM-SOI model parameter") \
    BINNED(nch, "", 1.7e17, "", "BSIM-SOI model parameter") \
    BINNED(ngate, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(k1, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(kt1, "", -0.11, "", "BSIM-SOI model parameter") \
    BINNED(kt1l, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(kt2, "", 0.022, "", "BSIM-SOI model parameter") \
    BINNED(k2, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(k3, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(k3b, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(w0, "", 2.5e-6, "", "BSIM-SOI model parameter") \
    BINNED(nlx, "", 1.74e-7, "", "BSIM-SOI model parameter") \
    BINNED(dvt0, "", 2.2, "", "BSIM-SOI model parameter") \
    BINNED(dvt1, "", 0.53, "", "BSIM-SOI model parameter") \
    BINNED(dvt2, "", -0.032, "", "BSIM-SOI model parameter") \
    BINNED(dvt0w, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(dvt1w, "", 5.3e6, "", "BSIM-SOI model parameter") \
    BINNED(dvt2w, "", -0.032, "", "BSIM-SOI model parameter") \
    BINNED(drout, "", 0.56, "", "BSIM-SOI model parameter") \
    BINNED(dsub, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(vth0, "vtho", kUnset, "V", "long-channel threshold at zero body bias") \
    BINNED(ua, "", 2.25e-9, "", "BSIM-SOI model parameter") \
    BINNED(ua1, "", 4.31e-9, "", "BSIM-SOI model parameter") \
    BINNED(ub, "", 5.87e-19, "", "BSIM-SOI model parameter") \
    BINNED(ub1, "", -7.61e-18, "", "BSIM-SOI model parameter") \
    BINNED(uc, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(uc1, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(u0, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(ute, "", -1.5, "", "BSIM-SOI model parameter") \
    BINNED(voff, "", -0.08, "", "BSIM-SOI model parameter") \
    BINNED(delta, "", 0.01, "", "BSIM-SOI model parameter") \
    BINNED(rdsw, "", 100, "", "BSIM-SOI model parameter") \
    BINNED(prwg, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(prwb, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(prt, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(eta0, "", 0.08, "", "BSIM-SOI model parameter") \
    BINNED(etab, "", -0.07, "", "BSIM-SOI model parameter") \
    BINNED(pclm, "", 1.3, "", "BSIM-SOI model parameter") \
    BINNED(pdiblc1, "", 0.39, "", "BSIM-SOI model parameter") \
    BINNED(pdiblc2, "", 0.0086, "", "BSIM-SOI model parameter") \
    BINNED(pdiblcb, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(pvag, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(xj, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(ngidl, "", 1.2, "", "BSIM-SOI model parameter") \
    BINNED(agidl, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(bgidl, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(ndiode, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(xbjt, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(xdif, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(xrec, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(xtun, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(wr, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(dwg, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(dwb, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(b0, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(b1, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(cgsl, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(cgdl, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(ckappa, "", 0.6, "", "BSIM-SOI model parameter") \
    BINNED(alpha0, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(k1w1, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(k1w2, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(ketas, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(beta0, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(beta1, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(beta2, "", 0.1, "", "BSIM-SOI model parameter") \
    BINNED(vdsatii0, "", 0.9, "", "BSIM-SOI model parameter") \
    BINNED(lii, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(sii0, "", 0.5, "", "BSIM-SOI model parameter") \
    BINNED(sii1, "", 0.1, "", "BSIM-SOI model parameter") \
    BINNED(sii2, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(siid, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(fbjtii, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(esatii, "", 1e7, "", "BSIM-SOI model parameter") \
    BINNED(ntun, "", 10, "", "BSIM-SOI model parameter") \
    BINNED(nrecf0, "", 2, "", "BSIM-SOI model parameter") \
    BINNED(nrecr0, "", 10, "", "BSIM-SOI model parameter") \
    BINNED(isbjt, "", 1e-6, "", "BSIM-SOI model parameter") \
    BINNED(isdif, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(isrec, "", 1e-5, "", "BSIM-SOI model parameter") \
    BINNED(istun, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(vrec0, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(vtun0, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(nbjt, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(lbjt0, "", 2e-7, "", "BSIM-SOI model parameter") \
    BINNED(vabjt, "", 10, "", "BSIM-SOI model parameter") \
    BINNED(aely, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(ahli, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(ndif, "", -1, "", "BSIM-SOI model parameter") \
    BINNED(vsdfb, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(vsdth, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(ntrecf, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(ntrecr, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(acde, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(moin, "", 15, "", "BSIM-SOI model parameter") \
    BINNED(noff, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(delvt, "", 0, "", "BSIM-SOI model parameter") \
    BINNED(kb1, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(alphagb1, "", 0.35, "", "BSIM-SOI model parameter") \
    BINNED(betagb1, "", 0.03, "", "BSIM-SOI model parameter") \
    BINNED(alphagb2, "", 0.43, "", "BSIM-SOI model parameter") \
    BINNED(betagb2, "", 0.05, "", "BSIM-SOI model parameter") \
    BINNED(aigc, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(bigc, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(cigc, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(aigsd, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(bigsd, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(cigsd, "", kUnset, "", "BSIM-SOI model parameter") \
    BINNED(nigc, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(pigcd, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(poxedge, "", 1, "", "BSIM-SOI model parameter") \
    BINNED(xrcrg1, "", 12, "", "BSIM-SOI model parameter") \
    BINNED(xrcrg2, "", 1, "", "BSIM-SOI model parameter") \
    NAME(lmin, "", 0.0, "", "accepted on the card and not used") \
    NAME(lmax, "", 0.0, "", "accepted on the card and not used") \
    NAME(wmin, "", 0.0, "", "accepted on the card and not used") \
    NAME(wmax, "", 0.0, "", "accepted on the card and not used") \
    NAME(ddmod, "", 0.0, "", "accepted on the card and not used")
// clang-format on

// Instance parameters: X(name, default).
#define SOI_INST(X)                                                                                       \
    X(l, 5e-6) X(w, 5e-6) X(ad, 0) X(as, 0) X(pd, 0) X(ps, 0) X(nrd, 1) X(nrs, 1) X(off, 0) X(bjtoff, 0) \
    X(debug, 0) X(rth0, kUnset) X(cth0, kUnset) X(nrb, 1) X(frbody, 1) X(nbc, 0) X(nseg, 1) X(pdbcp, 0)   \
    X(psbcp, 0) X(agbcp, 0) X(aebcp, 0) X(vbsusr, 0) X(tnodeout, 0) X(rgatemod, kUnset) X(soimod, kUnset)

// One device's model card. type and type_given stand outside SOI_CARD, so set refuses the name
// "type" and other code must fill them in. The Given flags tell a value written on the card from a
// default that happens to be equal, and mark the kUnset parameters for which the set-up still has
// to find a value. Each Dev owns its own Model through a unique_ptr, so a correction that check
// writes into it stays with that device.
struct Model {
    double type = 0.0;
    bool type_given = false;
    BSIM_MODEL_FIELDS(SOI_CARD)
    struct Given {
        BSIM_GIVEN_FLAGS(SOI_CARD)
    } given;
    // Derived by the setup and the temperature pass.
    double cox = 0.0, cbox = 0.0, csi = 0.0, Eg0 = 0.0, vtm = 0.0, factor1 = 0.0, vcrit = 0.0;

    // The declared defaults.
    Model();
    // Stores a card value under any of its exact lower-case names; false
    // (and no change) for a name this family does not read.
    bool set(std::string_view name, double value);
};

// One row for each line of SOI_CARD, holding both the parameter's description and its binding to
// Model. The two tables below are columns cut from this array, so they share its order. A
// parameter is added by one new line in SOI_CARD; fields, flags and rows then follow together.
inline constexpr bsim_common::CardRow<Model> SOI_ROWS[] = {BSIM_CARD_ROWS(SOI_CARD)};
// The family's parameter table (card names and their synonyms), and how
// each row binds.
inline constexpr auto SOI_PARAMS =
    bsim_common::card_column(SOI_ROWS, &bsim_common::CardRow<Model>::spec);
// Runs parallel to SOI_PARAMS: an index found there by name is used here unchanged, so neither
// table may be sorted or filtered alone. A row whose field pointer is null has nowhere to store a
// value, and Model::set returns false for it as it does for an unknown name. Model's constructor
// reads both tables to put the defaults in place.
inline constexpr auto SOI_BINDS =
    bsim_common::card_column(SOI_ROWS, &bsim_common::CardRow<Model>::bind);

// One element's instance values. The first group comes from the element line, with a flag for
// each; the later group is computed and has neither flags nor names that set would accept. check
// may raise pd and ps here after they were read, so these two can differ from what the element
// line said.
struct Inst {
// The default d is not used in this expansion: a new Inst has l = 0 and not 5e-6. The list's
// defaults must therefore be written in, where the matching flag is still false, before the values
// are used.
#define SOI_FIELD(n, d) double n = 0.0;
    SOI_INST(SOI_FIELD)
    struct Given {
#undef SOI_FIELD
// The same list now makes a flag with the same name as each value, so w has both Inst::w and
// Inst::Given::w. The name table in the .cpp file pairs the two member pointers by that shared
// name; a flag named differently would not compile there.
#define SOI_FIELD(n, d) bool n = false;
        SOI_INST(SOI_FIELD)
    } given;
#undef SOI_FIELD
    // Stores an instance value and marks it as given; returns false, with nothing changed, for a
    // name outside SOI_INST. Names must match exactly, in lower case. Giving a name twice keeps
    // the last value. Switch values lose their fraction, so rgatemod = 1.9 is stored as 1, but no
    // range is tested.
    bool set(std::string_view name, double value);
    // Whether set takes the name: the instance parameters an element may carry.
    static bool accepts(std::string_view name);

    // Written by the temperature pass.
    double rbodyext = 0, csbox = 0, cdbox = 0, csmin = 0, cdmin = 0, st4 = 0, dt4 = 0, csesw = 0, cdesw = 0;
    // phi, cgdo and cgso also exist in SizeDep, and cgdo and cgso in Model too. They are separate
    // doubles, so writing one leaves the others as they were; take care which record an expression
    // reads.
    double phi = 0, sourceConductance = 0, drainConductance = 0, cgdo = 0, cgso = 0, grgeltd = 0;
};

// The values of one device after its size and temperature have been applied. The binned parameters
// keep their card names, so a2 exists both in Model and here, and check limits the one here. Each
// Dev owns its own record. check also changes a1, rdsw and rds0 in place, so code that fills the
// record again overwrites those corrections and needs check to run after it.
struct SizeDep {
    BSIM_BINNED_FIELDS(SOI_CARD)
    double width = 0, length = 0, rth0 = 0, cth0 = 0, gamma1 = 0, gamma2 = 0, vbx = 0, vbm = 0, xt = 0;
    // These three are REAL and not BINNED in SOI_CARD, so the macro above does not make them and
    // they are declared by hand. check treats a negative clc as fatal whatever paramchk says.
    double cf = 0, clc = 0, cle = 0;
    // leff and weff must be filled before check runs: it compares nlx with -leff, looks for a zero
    // in w0 + weff and b1 + weff, and uses weff as the lower limit for pd and ps. Lengths and
    // widths are in metres, so its 5e-8 warning limit for leff and leffCV is 50 nm.
    double dl = 0, dw = 0, dlc = 0, dwc = 0, dlcig = 0, leff = 0, weff = 0, leffCV = 0, weffCV = 0;
    // check does not test any of these lengths and widths; its size warnings cover only leff,
    // weff, leffCV and weffCV.
    double leffCVb = 0, leffCVbg = 0, wdiod = 0, wdios = 0, wdiodCV = 0, wdiosCV = 0;
    // Held per cubic centimetre, because Model::set scales larger card values down: 1.7e23 arrives
    // as 1.7e17. A value of zero or less is fatal, and with paramchk at 1 a value up to 1e15 or
    // from 1e21 draws a warning.
    double npeak = 0;  // the binned nch
    // u0temp, vsattemp and rds0 belong to one temperature and must be worked out again when it
    // changes. check requires the first two to be above zero. rds0 may be 0, and check sets it to
    // 0 when rdsw is negative or when rds0 lies between 0 and 0.001, provided paramchk is 1.
    double ua0 = 0, ub0 = 0, uc0 = 0, u0temp = 0, vsattemp = 0, rds0denom = 0, rds0 = 0;
    double jbjt = 0, jdif = 0, jrec = 0, jtun = 0, ahli0 = 0;
    // rbody, cgso, cgdo and cgeo share their names with card parameters but are separate values.
    // check reads the card's rbody, cgso, cgdo and cgeo, not these.
    double abulkCVfactor = 0, rth = 0, cth = 0, rbody = 0, oxideRatio = 0, cgso = 0, cgdo = 0, cgeo = 0;
    // st4 and dt4 are kept in Inst, not beside st2, st3, dt2 and dt3, so code that needs the whole
    // set must read both records. sqrtPhi and phis3 follow from phi in the BSIM equations, as its
    // square root and as phi times that root: phi = 0.81 gives 0.9 and 0.729. A change to phi must
    // renew both.
    double vfbb = 0, sdt1 = 0, st2 = 0, st3 = 0, dt2 = 0, dt3 = 0, phi = 0, sqrtPhi = 0, phis3 = 0;
    // sqrtXdep0 is the root of Xdep0, kept so that evaluation need not take it again; the two must
    // be updated together.
    double Xdep0 = 0, sqrtXdep0 = 0, litl = 0, vbi = 0, cdep0 = 0, vfbgate = 0, ToxRatio = 0;
    // In BSIM's tunnelling equations the Edge values use toxqm multiplied by poxedge, so at the
    // default poxedge of 1 ToxRatioEdge equals ToxRatio. Both divide by the oxide thickness, so
    // toxqm and poxedge have to be above zero.
    double Aechvb = 0, Bechvb = 0, ToxRatioEdge = 0, AechvbEdge = 0, BechvbEdge = 0, vbsc = 0, vfb = 0;
    // In the BSIM equations k1ox carries the factor tox/toxm, which is 1 when the two thicknesses
    // are equal. It depends on toxm being non-zero, and check makes a toxm of zero or less fatal.
    double k1ox = 0, theta0vb0 = 0, thetaRout = 0, arfabjt = 0, lratio = 0, lratiodif = 0, vearly = 0;
    // In BSIM ldeb varies as one over the square root of npeak, so four times the doping halves
    // it. It has no finite value at npeak = 0, a case that check rejects.
    double vfbzb = 0, qsi = 0, ldeb = 0;
};

}  // namespace ostrel_sim::devices::bsimsoi
