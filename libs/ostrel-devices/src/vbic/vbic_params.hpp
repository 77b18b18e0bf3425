// The VBIC transistor's model parameters, one declaration each: name,
// default and the card field it binds. Names the card may give that change
// nothing in the simulation say so.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::vbic {

// The card as the model reads it, every field bound from its row below.
struct VbicParams {
    // Nearly all of these fields have no initialiser, so a field gets a value only through its row
    // in VBIC_ROWS. A new field without a row would be indeterminate, because the constructor is
    // user-provided and even VbicParams{} would not zero it. The same struct serves twice in
    // VbicCore, as p and as pt, so a field added here exists in both. Zero stands for "infinite"
    // in several of them, such as vef, ikf and vo, which means it must not be used as a plain
    // divisor: VbicConsts keeps reciprocals instead, with 0 for an infinite parameter.
    double tnom, rcx, rci, vo, gamm, hrcf, rbx, rbi, re, rs, rbp, is, nf, nr, fc, cbeo, cje, pe,
        me, aje, cbco, cjc, qco, cjep, pc, mc, ajc, cjcp, ps, ms, ajs, ibei, wbe, nei, iben, nen,
        ibci, nci, ibcn, ncn, avc1, avc2, isp, wsp, nfp, ibeip, ibenp, ibcip, ncip, ibcnp, ncnp,
        vef, ver, ikf, ikr, ikp, tf, qtf, xtf, vtf, itf, tr, td, kfn, afn, bfn, xre, xrbi, xrci,
        xrs, xvo, ea, eaie, eais, eane, eanc, eans, xis, xii, xin, tnf, tavc, rth, cth, vrt, art,
        ccso, qbm, nkf, xikf, xrcx, xrbx, xrbp, isrr, xisr, dear, eap, vbbe, nbbe, ibbe, tvbbe1,
        tvbbe2, tnbbe, ebbe, dtemp, vers;
    // The base-collector activation energy, fixed whatever the card says:
    // the card's eaic sets eais.
    double eaic = 1.12;

    // The declared defaults; NaN where the default is worked out from
    // other values when the card is bound.
    VbicParams();
};

// The inner braces give name, second accepted name, default, unit and description; the member
// pointer after them is the field that receives the value. kUnset marks a default that cannot be a
// constant, as for tnom, which comes from the circuit. The eaic row accepts both eaic and eais and
// writes to eais, so a card with eaic=1.2 ends with eais = 1.2 while the eaic field stays 1.12.
// The vref row names no field, so its value reaches nothing. A row holds no limits: the 1 mOhm
// floor of the resistances appears in the description text alone.
inline constexpr BoundParam<VbicParams> VBIC_ROWS[] = {
    {{"tnom", "tref", kUnset, "degC",
      "parameter measurement temperature (the circuit's tnom when not given)"}, &VbicParams::tnom},
    {{"rcx", "", 0.1, "Ohm", "extrinsic collector resistance (at least 1 mOhm)"}, &VbicParams::rcx},
    {{"rci", "", 0.1, "Ohm", "intrinsic collector resistance (at least 1 mOhm)"}, &VbicParams::rci},
    {{"vo", "", 0.0, "V", "epi drift saturation voltage (0: infinite)"}, &VbicParams::vo},
    {{"gamm", "", 0.0, "", "epi doping parameter"}, &VbicParams::gamm},
    {{"hrcf", "", 1.0, "", "high-current collector resistance factor (0: infinite)"}, &VbicParams::hrcf},
    {{"rbx", "", 0.1, "Ohm", "extrinsic base resistance (at least 1 mOhm)"}, &VbicParams::rbx},
    {{"rbi", "", 0.1, "Ohm", "intrinsic base resistance (at least 1 mOhm)"}, &VbicParams::rbi},
    {{"re", "", 0.1, "Ohm", "emitter resistance (at least 1 mOhm)"}, &VbicParams::re},
    {{"rs", "", 0.1, "Ohm", "substrate resistance (at least 1 mOhm)"}, &VbicParams::rs},
    {{"rbp", "", 0.1, "Ohm", "parasitic base resistance (at least 1 mOhm)"}, &VbicParams::rbp},
    {{"is", "", 1e-16, "A", "transport saturation current"}, &VbicParams::is},
    {{"nf", "", 1.0, "", "forward emission coefficient"}, &VbicParams::nf},
    {{"nr", "", 1.0, "", "reverse emission coefficient"}, &VbicParams::nr},
    {{"fc", "", 0.9, "", "forward-bias depletion capacitance limit"}, &VbicParams::fc},
    {{"cbeo", "", 0.0, "F", "extrinsic base-emitter overlap capacitance (transient only)"}, &VbicParams::cbeo},
    {{"cje", "", 0.0, "F", "base-emitter zero-bias capacitance"}, &VbicParams::cje},
    {{"pe", "", 0.75, "V", "base-emitter built-in potential"}, &VbicParams::pe},
    {{"me", "", 0.33, "", "base-emitter grading coefficient"}, &VbicParams::me},
    {{"aje", "", -0.5, "", "base-emitter capacitance smoothing (not positive: regional form)"}, &VbicParams::aje},
    {{"cbco", "", 0.0, "F", "extrinsic base-collector overlap capacitance (transient only)"}, &VbicParams::cbco},
    {{"cjc", "", 0.0, "F", "base-collector zero-bias capacitance"}, &VbicParams::cjc},
    {{"qco", "", 0.0, "C", "epi charge parameter"}, &VbicParams::qco},
    {{"cjep", "", 0.0, "F", "extrinsic base-collector zero-bias capacitance"}, &VbicParams::cjep},
    {{"pc", "", 0.75, "V", "base-collector built-in potential"}, &VbicParams::pc},
    {{"mc", "", 0.33, "", "base-collector grading coefficient"}, &VbicParams::mc},
    {{"ajc", "", -0.5, "", "base-collector capacitance smoothing (not positive: regional form)"}, &VbicParams::ajc},
    {{"cjcp", "", 0.0, "F", "substrate-collector zero-bias capacitance"}, &VbicParams::cjcp},
    {{"ps", "", 0.75, "V", "substrate-collector built-in potential"}, &VbicParams::ps},
    {{"ms", "", 0.33, "", "substrate-collector grading coefficient"}, &VbicParams::ms},
    {{"ajs", "", -0.5, "", "substrate-collector capacitance smoothing (not positive: regional form)"}, &VbicParams::ajs},
    {{"ibei", "", 1e-18, "A", "ideal base-emitter saturation current"}, &VbicParams::ibei},
    {{"wbe", "", 1.0, "", "share of the base-emitter current at the intrinsic junction"}, &VbicParams::wbe},
    {{"nei", "", 1.0, "", "ideal base-emitter emission coefficient"}, &VbicParams::nei},
    {{"iben", "", 0.0, "A", "non-ideal base-emitter saturation current"}, &VbicParams::iben},
    {{"nen", "", 2.0, "", "non-ideal base-emitter emission coefficient"}, &VbicParams::nen},
    {{"ibci", "", 1e-16, "A", "ideal base-collector saturation current"}, &VbicParams::ibci},
    {{"nci", "", 1.0, "", "ideal base-collector emission coefficient"}, &VbicParams::nci},
    {{"ibcn", "", 0.0, "A", "non-ideal base-collector saturation current"}, &VbicParams::ibcn},
    {{"ncn", "", 2.0, "", "non-ideal base-collector emission coefficient"}, &VbicParams::ncn},
    {{"avc1", "", 0.0, "1/V", "weak avalanche parameter 1"}, &VbicParams::avc1},
    {{"avc2", "", 0.0, "", "weak avalanche parameter 2"}, &VbicParams::avc2},
    {{"isp", "", 0.0, "A", "parasitic transport saturation current"}, &VbicParams::isp},
    {{"wsp", "", 1.0, "", "share of the parasitic forward current from the extrinsic junction"}, &VbicParams::wsp},
    {{"nfp", "", 1.0, "", "parasitic forward emission coefficient"}, &VbicParams::nfp},
    {{"ibeip", "", 0.0, "A", "ideal parasitic base-emitter saturation current"}, &VbicParams::ibeip},
    {{"ibenp", "", 0.0, "A", "non-ideal parasitic base-emitter saturation current"}, &VbicParams::ibenp},
    {{"ibcip", "", 0.0, "A", "ideal parasitic base-collector saturation current"}, &VbicParams::ibcip},
    {{"ncip", "", 1.0, "", "ideal parasitic base-collector emission coefficient"}, &VbicParams::ncip},
    {{"ibcnp", "", 0.0, "A", "non-ideal parasitic base-collector saturation current"}, &VbicParams::ibcnp},
    {{"ncnp", "", 2.0, "", "non-ideal parasitic base-collector emission coefficient"}, &VbicParams::ncnp},
    {{"vef", "", 0.0, "V", "forward Early voltage (0: infinite)"}, &VbicParams::vef},
    {{"ver", "", 0.0, "V", "reverse Early voltage (0: infinite)"}, &VbicParams::ver},
    {{"ikf", "", 0.0, "A", "forward knee current (0: infinite)"}, &VbicParams::ikf},
    {{"ikr", "", 0.0, "A", "reverse knee current (0: infinite)"}, &VbicParams::ikr},
    {{"ikp", "", 0.0, "A", "parasitic knee current (0: infinite)"}, &VbicParams::ikp},
    {{"tf", "", 0.0, "s", "forward transit time"}, &VbicParams::tf},
    {{"qtf", "", 0.0, "", "variation of tf with the base width"}, &VbicParams::qtf},
    {{"xtf", "", 0.0, "", "coefficient of the bias dependence of tf"}, &VbicParams::xtf},
    {{"vtf", "", 0.0, "V", "voltage dependence of tf on vbc (0: infinite)"}, &VbicParams::vtf},
    {{"itf", "", 0.0, "A", "current dependence of tf (0: infinite)"}, &VbicParams::itf},
    {{"tr", "", 0.0, "s", "reverse transit time"}, &VbicParams::tr},
    {{"td", "", 0.0, "s", "forward excess-phase delay, not simulated"}, &VbicParams::td},
    {{"kfn", "", 0.0, "", "flicker noise coefficient"}, &VbicParams::kfn},
    {{"afn", "", 1.0, "", "flicker noise current exponent"}, &VbicParams::afn},
    {{"bfn", "", 1.0, "", "flicker noise frequency exponent"}, &VbicParams::bfn},
    {{"xre", "", 0.0, "", "temperature exponent of re"}, &VbicParams::xre},
    {{"xrbi", "", 0.0, "", "temperature exponent of rbi"}, &VbicParams::xrbi},
    {{"xrci", "", 0.0, "", "temperature exponent of rci"}, &VbicParams::xrci},
    {{"xrs", "", 0.0, "", "temperature exponent of rs"}, &VbicParams::xrs},
    {{"xvo", "", 0.0, "", "temperature exponent of vo"}, &VbicParams::xvo},
    {{"ea", "", 1.12, "eV", "activation energy of is"}, &VbicParams::ea},
    {{"eaie", "", 1.12, "eV", "activation energy of ibei"}, &VbicParams::eaie},
    {{"eaic", "eais", 1.12, "eV",
      "activation energy of ibci (always 1.12; the value given sets the substrate side's)"}, &VbicParams::eais},
    {{"eane", "", 1.12, "eV", "activation energy of iben"}, &VbicParams::eane},
    {{"eanc", "", 1.12, "eV", "activation energy of ibcn"}, &VbicParams::eanc},
    {{"eans", "", 1.12, "eV", "activation energy of ibcnp"}, &VbicParams::eans},
    {{"xis", "", 3.0, "", "temperature exponent of is"}, &VbicParams::xis},
    {{"xii", "", 3.0, "", "temperature exponent of ibei, ibci, ibeip, ibcip"}, &VbicParams::xii},
    {{"xin", "", 3.0, "", "temperature exponent of iben, ibcn, ibenp, ibcnp"}, &VbicParams::xin},
    {{"tnf", "", 0.0, "1/degC", "temperature coefficient of nf and nr"}, &VbicParams::tnf},
    {{"tavc", "", 0.0, "1/degC", "temperature coefficient of avc2"}, &VbicParams::tavc},
    {{"rth", "", 0.0, "K/W", "thermal resistance, not simulated"}, &VbicParams::rth},
    {{"cth", "", 0.0, "J/K", "thermal capacitance, not simulated"}, &VbicParams::cth},
    {{"vrt", "", 0.0, "V", "reach-through voltage of the base-collector junction"}, &VbicParams::vrt},
    {{"art", "", 0.1, "", "smoothing of the reach-through"}, &VbicParams::art},
    {{"ccso", "", 0.0, "F", "fixed substrate-collector capacitance"}, &VbicParams::ccso},
    {{"qbm", "", 0.0, "", "base charge form (0.5 or more: SGP form)"}, &VbicParams::qbm},
    {{"nkf", "", 0.5, "", "high-injection roll-off exponent"}, &VbicParams::nkf},
    {{"xikf", "", 0.0, "", "temperature exponent of ikf"}, &VbicParams::xikf},
    {{"xrcx", "", 0.0, "", "temperature exponent of rcx"}, &VbicParams::xrcx},
    {{"xrbx", "", 0.0, "", "temperature exponent of rbx"}, &VbicParams::xrbx},
    {{"xrbp", "", 0.0, "", "temperature exponent of rbp"}, &VbicParams::xrbp},
    {{"isrr", "", 1.0, "", "ratio of the reverse to the forward saturation current"}, &VbicParams::isrr},
    {{"xisr", "", 0.0, "", "temperature exponent of isrr"}, &VbicParams::xisr},
    {{"dear", "", 0.0, "eV", "activation energy of isrr"}, &VbicParams::dear},
    {{"eap", "", 1.12, "eV", "activation energy of isp"}, &VbicParams::eap},
    {{"vbbe", "", 0.0, "V", "base-emitter breakdown voltage"}, &VbicParams::vbbe},
    {{"nbbe", "", 1.0, "", "base-emitter breakdown emission coefficient"}, &VbicParams::nbbe},
    {{"ibbe", "", 1e-6, "A", "base-emitter breakdown current"}, &VbicParams::ibbe},
    {{"tvbbe1", "", 0.0, "1/degC", "linear temperature coefficient of vbbe"}, &VbicParams::tvbbe1},
    {{"tvbbe2", "", 0.0, "1/degC^2", "quadratic temperature coefficient of vbbe"}, &VbicParams::tvbbe2},
    {{"tnbbe", "", 0.0, "1/degC", "temperature coefficient of nbbe"}, &VbicParams::tnbbe},
    {{"ebbe", "", 0.0, "", "breakdown offset, always computed from vbbe and nbbe"}, &VbicParams::ebbe},
    {{"dtemp", "", 0.0, "degC", "temperature offset from the circuit's"}, &VbicParams::dtemp},
    {{"vers", "", 1.2, "", "model version, not simulated"}, &VbicParams::vers},
    {{"vref", "", 0.0, "V", "accepted and not simulated"}},
};
// The parameter list without a second table to maintain: it is worked out at compile time from the
// rows above, so a name, default or description edited there changes here too, and the defaults
// shown to users cannot drift from those the constructor binds. It has to come after VBIC_ROWS,
// since a constexpr initialiser can read only what is already defined. Being inline, it is one
// object however many sources include the header.
inline constexpr auto VBIC_PARAMS = param_specs(VBIC_ROWS);

// With no card to read, the null pointer leaves every bound field at its row's default, for
// example rcx = 0.1 and is = 1e-16. The body stands here and not in the struct because it needs
// the table, and the table needs the struct's member pointers. eaic is set by its own initialiser
// before this body runs, and no row writes to it afterwards. tnom is still NaN when the
// constructor returns, so it must be resolved before any arithmetic: NaN would spread through
// every result and make comparisons with it false.
inline VbicParams::VbicParams() { bind_all(*this, VBIC_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct VbicLine {
    // No field has an initialiser, and VbicLine{} would give zeros, not the rows' defaults: an
    // area and m of 0 instead of 1. The values therefore mean something only once VBIC_LINE has
    // been bound. Area and m together form VbicCore's scale, so area=2 with m=3 gives 6, but m is
    // also kept there by itself, so the two must not be merged when they are read. A temp or dtemp
    // missing from the line arrives as the unset mark and needs a test before use.
    double area, m, temp, dtemp;
};
// Area and m default to 1, which changes nothing in a product. The two temperatures default to
// kUnset because 0 is a meaningful entry for both: temp=0 asks for 0 degC, and dtemp=0 asks for no
// rise even if the card has one. With the circuit at 27 degC and a card dtemp of 10, a line
// without either runs at 37 degC, a line with dtemp=0 at 27, and a line with temp=50 at 50, since
// the rise enters only the default of temp. Replacing kUnset by 0 would lose these distinctions.
inline constexpr BoundParam<VbicLine> VBIC_LINE[] = {
    {{"area", "", 1.0, "", "area factor"}, &VbicLine::area},
    {{"m", "", 1.0, "", "parallel multiplier"}, &VbicLine::m},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's plus dtemp)"}, &VbicLine::temp},
    {{"dtemp", "", kUnset, "K", "rise over the circuit's temperature (default the card's)"}, &VbicLine::dtemp},
};

}  // namespace ostrel_sim::devices::vbic
