// The Gummel-Poon transistor's model parameters, one declaration each:
// name, default and the card field it binds. Ratings and package data the
// card may carry are listed so that elaboration accepts them, with what
// they are.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::bjt {

// The card as the model reads it, every field bound from its row below.
// A few are then worked out from others when the card does not give them
// (the row's description says how); tnom is kept in kelvin.
struct BjtModel {
    // Every field is a plain double so that one kind of row, a pointer to a double member, can
    // bind them all. There are no initialisers: the constructor fills a field only through its
    // row, so a new field without a row would hold an indeterminate value. Until a card is bound,
    // ibe, ibc, rbm, cn, d, tnom, p_eg, p_xti and p_xtb are NaN, and a comparison such as rbm < rb
    // is then false. After binding, a card with is = 3e-16 and neither ibe nor ibc has 3e-16 in
    // all three.
    double is, ibe, ibc, bf, nf, vaf, ikf, nk, ise, ne, br, nr, var, ikr, isc, nc, rb, irb, rbm,
        re, rc, cje, vje, mje, tf, xtf, vtf, itf, ptf, cjc, vjc, mjc, xcjc, xcjc2, tr, cjs, vjs, mjs,
        xcjs, xtb, eg, xti, fc, iss, ns, bvbe, ibvbe, nbvbe, bvcbo, nbvcbo, rco, gamma, qco, vo, cn,
        d, vg, tnom, kf, af;
    // The flags are doubles as well, because the rows bind double members; they are read by sign
    // or against zero, not as booleans. A card without subs gets 1, and subs = 2 is just as little
    // lateral, while subs = -1 is. The sign is not the whole answer: an lpnp card with subs = 1 is
    // lateral through its type, and the core's lateral member holds the combined result. quasimod
    // defaults to 0, which leaves quasi-saturation off.
    double subs, quasimod;  // flags: lateral when subs < 0, quasi-saturation when quasimod != 0
    // Temperature coefficients of the resistances, Early voltages, knee and
    // breakdown; trm1 and trm2 stand for trbm1 and trbm2 when the card gives
    // neither.
    double tre1, tre2, trb1, trb2, trc1, trc2, trbm1, trbm2, trm1, trm2, tvaf1, tvaf2, tvar1,
        tvar2, tikf1, tikf2, tbvcbo1, tbvcbo2;
    // The parasitic substrate transistor, present when the card gives any
    // p_ name.
    double p_renode, p_is, p_bf, p_nf, p_vaf, p_ikf, p_isc, p_nc, p_eg, p_xti, p_xtb, p_tikf1,
        p_tikf2;

    // The declared defaults; NaN where the default is worked out from
    // other values when the card is bound.
    BjtModel();
};

// The inner braces declare the parameter and the pointer after them names the field that receives
// it. A row without a pointer, such as vceo or t_abs, makes the name known but stores nothing in
// BjtModel. Row and field names may differ: pt writes xti, with xti as that row's second name, and
// tnom's second string holds two names separated by a space. kUnset must stay where a default
// follows another value; a plain 0 for rbm could not be told from a given 0, and rb = 100 would no
// longer carry over. Rows are kept in ascending order of name.
inline constexpr BoundParam<BjtModel> BJT_ROWS[] = {
    {{"af", "", 1.0, "", "flicker noise exponent", 0.0}, &BjtModel::af},
    {{"bf", "", 100.0, "", "ideal forward beta", 0.0}, &BjtModel::bf},
    {{"br", "", 1.0, "", "ideal reverse beta", 0.0}, &BjtModel::br},
    {{"bvbe", "", kNoLimit, "V", "base-emitter breakdown voltage"}, &BjtModel::bvbe},
    {{"bvcbo", "", kNoLimit, "V", "collector-base breakdown voltage"}, &BjtModel::bvcbo},
    {{"cjc", "", 0.0, "F", "base-collector zero-bias capacitance", 0.0}, &BjtModel::cjc},
    {{"cje", "", 0.0, "F", "base-emitter zero-bias capacitance", 0.0}, &BjtModel::cje},
    {{"cjs", "ccs", 0.0, "F", "substrate zero-bias capacitance", 0.0}, &BjtModel::cjs},
    {{"cn", "", kUnset, "", "quasi-saturation temperature exponent (2.42 npn, 2.2 pnp)"}, &BjtModel::cn},
    {{"d", "", kUnset, "", "quasi-saturation temperature exponent (0.87 npn, 0.52 pnp)"}, &BjtModel::d},
    {{"eg", "", 1.11, "eV", "band gap", 0.0}, &BjtModel::eg},
    {{"extsub", "", 0.0, "", "external substrate node flag, not simulated"}},
    {{"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient", 0.0, 1.0}, &BjtModel::fc},
    {{"gamma", "", 1e-11, "", "epitaxial doping factor", 0.0}, &BjtModel::gamma},
    {{"ibc", "", kUnset, "A", "base-collector saturation current (is when not given)", 0.0}, &BjtModel::ibc},
    {{"ibe", "", kUnset, "A", "base-emitter saturation current (is when not given)", 0.0}, &BjtModel::ibe},
    {{"ibvbe", "", 1e-10, "A", "current at the base-emitter breakdown voltage"}, &BjtModel::ibvbe},
    {{"icrating", "", 0.0, "A", "collector current rating, not simulated"}},
    {{"ikf", "ik", kNoLimit, "A", "forward beta high-current roll-off knee"}, &BjtModel::ikf},
    {{"ikr", "", kNoLimit, "A", "reverse beta high-current roll-off knee"}, &BjtModel::ikr},
    {{"irb", "", kNoLimit, "A", "current where the base resistance falls halfway"}, &BjtModel::irb},
    {{"is", "", 1e-16, "A", "transport saturation current", 0.0}, &BjtModel::is},
    {{"isc", "c4", 0.0, "A", "base-collector leakage saturation current", 0.0}, &BjtModel::isc},
    {{"ise", "c2", 0.0, "A", "base-emitter leakage saturation current", 0.0}, &BjtModel::ise},
    {{"iss", "", 0.0, "A", "substrate junction saturation current", 0.0}, &BjtModel::iss},
    {{"itf", "", 0.0, "A", "transit time high-current parameter", 0.0}, &BjtModel::itf},
    {{"kf", "", 0.0, "", "flicker noise coefficient", 0.0}, &BjtModel::kf},
    {{"mfg", "", 0.0, "", "manufacturer, not simulated"}},
    {{"mjc", "mc", 0.33, "", "base-collector grading coefficient", 0.0}, &BjtModel::mjc},
    {{"mje", "me", 0.33, "", "base-emitter grading coefficient", 0.0}, &BjtModel::mje},
    {{"mjs", "ms", 0.0, "", "substrate grading coefficient", 0.0}, &BjtModel::mjs},
    {{"nbvbe", "", 1.0, "", "base-emitter breakdown emission coefficient", 0.0}, &BjtModel::nbvbe},
    {{"nbvcbo", "", 5.0, "", "collector-base breakdown emission coefficient", 0.0}, &BjtModel::nbvcbo},
    {{"nc", "", 2.0, "", "base-collector leakage emission coefficient", 0.0}, &BjtModel::nc},
    {{"ne", "", 1.5, "", "base-emitter leakage emission coefficient", 0.0}, &BjtModel::ne},
    {{"nf", "", 1.0, "", "forward emission coefficient", 0.0}, &BjtModel::nf},
    {{"nk", "", 0.5, "", "high-current roll-off exponent", 0.0}, &BjtModel::nk},
    {{"nr", "", 1.0, "", "reverse emission coefficient", 0.0}, &BjtModel::nr},
    {{"ns", "", 1.0, "", "substrate junction emission coefficient", 0.0}, &BjtModel::ns},
    {{"p_bf", "", 100.0, "", "parasitic transistor: forward beta", 0.0}, &BjtModel::p_bf},
    {{"p_eg", "", kUnset, "eV", "parasitic transistor: band gap (eg when not given)"}, &BjtModel::p_eg},
    {{"p_ikf", "", kNoLimit, "A", "parasitic transistor: roll-off knee"}, &BjtModel::p_ikf},
    {{"p_is", "", 1e-16, "A", "parasitic transistor: saturation current", 0.0}, &BjtModel::p_is},
    {{"p_isc", "", 0.0, "A", "parasitic transistor: leakage saturation current", 0.0}, &BjtModel::p_isc},
    {{"p_nc", "", 2.0, "", "parasitic transistor: leakage emission coefficient", 0.0}, &BjtModel::p_nc},
    {{"p_nf", "", 1.0, "", "parasitic transistor: forward emission coefficient", 0.0}, &BjtModel::p_nf},
    {{"p_renode", "", 0.0, "", "parasitic transistor: emitter on its own node when not 0"}, &BjtModel::p_renode},
    {{"p_tikf1", "", 0.0, "1/degC", "parasitic transistor: knee temperature coefficient"}, &BjtModel::p_tikf1},
    {{"p_tikf2", "", 0.0, "1/degC^2",
      "parasitic transistor: knee quadratic temperature coefficient"}, &BjtModel::p_tikf2},
    {{"p_vaf", "", kNoLimit, "V", "parasitic transistor: forward Early voltage"}, &BjtModel::p_vaf},
    {{"p_xtb", "", kUnset, "",
      "parasitic transistor: beta temperature exponent (xtb when not given)"}, &BjtModel::p_xtb},
    {{"p_xti", "", kUnset, "",
      "parasitic transistor: saturation current temperature exponent (xti when not given)"}, &BjtModel::p_xti},
    {{"pt", "xti", 3.0, "", "saturation current temperature exponent"}, &BjtModel::xti},
    {{"ptf", "", 0.0, "deg", "excess phase at 1/(2 pi tf)"}, &BjtModel::ptf},
    {{"qco", "", 0.0, "C", "epitaxial charge factor", 0.0}, &BjtModel::qco},
    {{"quasimod", "", 0.0, "", "quasi-saturation model when not 0"}, &BjtModel::quasimod},
    {{"rb", "", 0.0, "Ohm", "zero-bias base resistance", 0.0}, &BjtModel::rb},
    {{"rbm", "", kUnset, "Ohm", "minimum base resistance (rb when not given)", 0.0}, &BjtModel::rbm},
    {{"rc", "", 0.0, "Ohm", "collector resistance", 0.0}, &BjtModel::rc},
    {{"rco", "", 0.0, "Ohm", "epitaxial region resistance", 0.0}, &BjtModel::rco},
    {{"re", "", 0.0, "Ohm", "emitter resistance", 0.0}, &BjtModel::re},
    {{"subs", "", 1.0, "", "substrate connection: lateral when negative"}, &BjtModel::subs},
    {{"t_abs", "", kUnset, "degC", "absolute device temperature"}},
    {{"t_rel_gobal", "", 0.0, "degC", "temperature offset from the circuit's"}},
    {{"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"}},
    {{"tbvcbo1", "", 0.0, "1/degC", "collector-base breakdown temperature coefficient"}, &BjtModel::tbvcbo1},
    {{"tbvcbo2", "", 0.0, "1/degC^2", "collector-base breakdown quadratic temperature coefficient"}, &BjtModel::tbvcbo2},
    {{"tf", "", 0.0, "s", "ideal forward transit time", 0.0}, &BjtModel::tf},
    {{"tikf1", "", 0.0, "1/degC", "forward knee temperature coefficient"}, &BjtModel::tikf1},
    {{"tikf2", "", 0.0, "1/degC^2", "forward knee quadratic temperature coefficient"}, &BjtModel::tikf2},
    {{"tnom", "t_measured tref", kUnset, "degC",
      "parameter measurement temperature (the circuit's tnom when not given)"}, &BjtModel::tnom},
    {{"tr", "", 0.0, "s", "ideal reverse transit time", 0.0}, &BjtModel::tr},
    {{"trb1", "", 0.0, "1/degC", "base resistance temperature coefficient"}, &BjtModel::trb1},
    {{"trb2", "", 0.0, "1/degC^2", "base resistance quadratic temperature coefficient"}, &BjtModel::trb2},
    {{"trbm1", "", 0.0, "1/degC", "minimum base resistance temperature coefficient"}, &BjtModel::trbm1},
    {{"trbm2", "", 0.0, "1/degC^2", "minimum base resistance quadratic temperature coefficient"}, &BjtModel::trbm2},
    {{"trc1", "", 0.0, "1/degC", "collector resistance temperature coefficient"}, &BjtModel::trc1},
    {{"trc2", "", 0.0, "1/degC^2", "collector resistance quadratic temperature coefficient"}, &BjtModel::trc2},
    {{"tre1", "", 0.0, "1/degC", "emitter resistance temperature coefficient"}, &BjtModel::tre1},
    {{"tre2", "", 0.0, "1/degC^2", "emitter resistance quadratic temperature coefficient"}, &BjtModel::tre2},
    {{"trm1", "", 0.0, "1/degC",
      "minimum base resistance temperature coefficient (when trbm1 and trbm2 are not given)"}, &BjtModel::trm1},
    {{"trm2", "", 0.0, "1/degC^2",
      "minimum base resistance quadratic temperature coefficient (likewise)"}, &BjtModel::trm2},
    {{"tvaf1", "", 0.0, "1/degC", "forward Early voltage temperature coefficient"}, &BjtModel::tvaf1},
    {{"tvaf2", "", 0.0, "1/degC^2", "forward Early voltage quadratic temperature coefficient"}, &BjtModel::tvaf2},
    {{"tvar1", "", 0.0, "1/degC", "reverse Early voltage temperature coefficient"}, &BjtModel::tvar1},
    {{"tvar2", "", 0.0, "1/degC^2", "reverse Early voltage quadratic temperature coefficient"}, &BjtModel::tvar2},
    {{"vaf", "va", kNoLimit, "V", "forward Early voltage"}, &BjtModel::vaf},
    {{"var", "vb", kNoLimit, "V", "reverse Early voltage"}, &BjtModel::var},
    {{"vceo", "", 0.0, "V", "collector-emitter voltage rating, not simulated"}},
    {{"vg", "", 1.206, "V", "quasi-saturation extrapolated band gap"}, &BjtModel::vg},
    {{"vjc", "pc", 0.75, "V", "base-collector built-in potential", 0.0}, &BjtModel::vjc},
    {{"vje", "pe", 0.75, "V", "base-emitter built-in potential", 0.0}, &BjtModel::vje},
    {{"vjs", "ps", 0.75, "V", "substrate built-in potential", 0.0}, &BjtModel::vjs},
    {{"vo", "", 10.0, "V", "carrier mobility knee voltage", 0.0}, &BjtModel::vo},
    {{"vtf", "", kNoLimit, "V", "transit time dependence on base-collector voltage"}, &BjtModel::vtf},
    {{"xcjc", "", 1.0, "", "fraction of the base-collector capacitance at the internal base", 0.0,
      1.0}, &BjtModel::xcjc},
    {{"xcjc2", "", -1.0, "",
      "base-collector capacitance split of the lateral transistor (off when negative)"}, &BjtModel::xcjc2},
    {{"xcjs", "", 1.0, "", "fraction of the substrate capacitance at the internal collector", 0.0,
      1.0}, &BjtModel::xcjs},
    {{"xtb", "", 0.0, "", "forward and reverse beta temperature exponent"}, &BjtModel::xtb},
    {{"xtf", "", 0.0, "", "transit time bias dependence coefficient", 0.0}, &BjtModel::xtf},
};
// The declarations alone, without the member pointers, as the family descriptor takes them for its
// params. Deriving them from BJT_ROWS keeps the accepted names and the bound fields in step: a row
// added or renamed above changes both at once, and there is no second list to edit. Being
// constexpr at namespace scope, the result is built at compile time and exists for the whole run,
// so the descriptor can be set up from it at any time.
inline constexpr auto BJT_PARAMS = param_specs(BJT_ROWS);

// Passing nullptr means there is no card, so each bound field takes its row's default; a kUnset
// default stays NaN, since nothing here works it out from other fields. A default-constructed
// model is therefore not ready for evaluation until it has been bound. The body has to stand below
// the table: the rows need the complete struct for their member pointers, and the constructor
// needs the rows. It is inline because the header may be included in several translation units.
inline BjtModel::BjtModel() { bind_all(*this, BJT_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct BjtLine {
    // Unlike BjtModel this struct has no constructor, so a plain local variable of it holds
    // indeterminate values until the rows below are bound. The two values act as one factor: area
    // = 2 with m = 3 gives the core an area of 6, which multiplies currents and capacitances and
    // divides resistances.
    double area, m;
};
// The defaults of 1 leave a bare element at exactly the card's values. temp has no member pointer,
// so its value does not arrive in BjtLine with the other two; the row still makes the name known
// and its kUnset default marks the case where the circuit's temperature applies. The family
// descriptor passes this table as a template argument, line_rows<BJT_LINE>, which requires an
// object with static storage, so it cannot become a local or a runtime-built list.
inline constexpr BoundParam<BjtLine> BJT_LINE[] = {
    {{"area", "", 1.0, "", "area factor"}, &BjtLine::area},
    {{"m", "", 1.0, "", "parallel multiplier"}, &BjtLine::m},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}},
};

}  // namespace ostrel_sim::devices::bjt
