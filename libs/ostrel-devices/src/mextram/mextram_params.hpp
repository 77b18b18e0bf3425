// The Mextram transistor's model parameters, one declaration each: name,
// default, the card field it binds and the range every value (given or
// default) is clamped into once, right after reading. Names the card may
// give that change nothing say so.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::mextram {

// The model card's values after the clamps, by their card names.
struct Params {
    // These are the card's values at the reference temperature and for one unit device. tscale
    // reads them and writes its results to TempScaled, so update_temp can run again at another
    // temperature without error building up. Switches such as exmod and exphi are doubles like the
    // rest. The fields have no initialisers: Params{} gives zeros, not the card defaults, and zero
    // lies outside several ranges, for example the 0.001 Ohm floor of re. A record must therefore
    // come from from_model before it is scaled. A new parameter needs a field here and a row in
    // MEXTRAM_ROWS.
    double tnom, dta, exmod, exphi, exavl, is, ik, ver, vef, bf, ibf, mlf, xibi, izeb, nzeb, bri, ibr,
        vlr, xext, wavl, vavl, sfh, re, rbc, rbv, rcc, rcv, scrcv, ihc, axi, cje, vde, pe, xcje, cbeo,
        cjc, vdc, pc, xp, mc, xcjc, rcblx, rcbli, cbco, mtau, taue, taub, tepi, taur, deg, xrec, aqbo,
        ae, ab, aepi, aex, ac, acbl, dvgbf, dvgbr, vgb, vgc, vgj, vgzeb, avgeb, tvgeb, dvgte, dais, iss,
        iks, cjs, vds, ps, vgs, as, af, kf, kfn, kavl;

    // Binds every field from its row (card value or default), then clamps
    // it into the row's range; tnom_c is the circuit's nominal temperature,
    // the default of tnom.
    static Params from_model(const Model* card, double tnom_c);
};

// A row gives the name, further accepted names separated by spaces, the default, unit, description
// and then an optional lower and upper bound. When a card gives several names of one row, the
// earlier name wins: t_measured=40 with tref=50 sets tnom to 40. Bounds limit rather than reject,
// so pe=1.5 becomes 0.99 and rcc=-1 becomes 0.001. The limit of 0.99 on grading coefficients keeps
// 1 - pe, a divisor in the usual depletion-charge formula, away from zero. rcblx and rcbli have no
// floor because zero or less means the resistance is absent.
inline constexpr BoundParam<Params> MEXTRAM_ROWS[] = {
    {{"tnom", "t_measured tref", kUnset, "degC",
      "reference temperature (the circuit's tnom when not given)"}, &Params::tnom},
    {{"dta", "", 0.0, "K", "device temperature above the circuit's"}, &Params::dta},
    {{"exmod", "", 1.0, "", "extended modelling of the reverse current gain (0: off)"}, &Params::exmod},
    {{"exphi", "", 1.0, "", "distributed high-frequency effects (on when exactly 1)"}, &Params::exphi},
    {{"exavl", "", 0.0, "", "extended avalanche modelling (0: off)"}, &Params::exavl},
    {{"is", "", 2.2e-17, "A", "collector-emitter saturation current"}, &Params::is},
    {{"ik", "ikf", 0.1, "A", "high-injection knee current", 1e-12}, &Params::ik},
    {{"ver", "", 2.5, "V", "reverse Early voltage", 0.01}, &Params::ver},
    {{"vef", "", 44.0, "V", "forward Early voltage", 0.01}, &Params::vef},
    {{"bf", "", 215.0, "", "ideal forward current gain", 1e-4}, &Params::bf},
    {{"ibf", "", 2.7e-15, "A", "saturation current of the non-ideal forward base current"}, &Params::ibf},
    {{"mlf", "", 2.0, "", "non-ideality factor of the non-ideal forward base current", 0.1}, &Params::mlf},
    {{"xibi", "", 0.0, "", "sidewall part of the ideal base current", 0.0, 1.0}, &Params::xibi},
    {{"izeb", "", 0.0, "A", "Zener tunnelling saturation current of the emitter junction"}, &Params::izeb},
    {{"nzeb", "", 22.0, "", "Zener tunnelling coefficient"}, &Params::nzeb},
    {{"bri", "", 7.0, "", "ideal reverse current gain", 1e-4}, &Params::bri},
    {{"ibr", "", 1e-15, "A", "saturation current of the non-ideal reverse base current"}, &Params::ibr},
    {{"vlr", "", 0.2, "V", "cross-over voltage of the non-ideal reverse base current"}, &Params::vlr},
    {{"xext", "", 0.63, "", "part of the extrinsic base-collector currents and charges on the external base", 0.0, 1.0}, &Params::xext},
    {{"wavl", "", 1.1e-6, "m", "epilayer thickness of the avalanche model", 1e-9}, &Params::wavl},
    {{"vavl", "", 3.0, "V", "slope voltage of the avalanche field", 0.01}, &Params::vavl},
    {{"sfh", "", 0.3, "", "current spreading factor of the epilayer"}, &Params::sfh},
    {{"re", "", 5.0, "Ohm", "emitter resistance", 0.001}, &Params::re},
    {{"rbc", "", 23.0, "Ohm", "constant base resistance", 0.001}, &Params::rbc},
    {{"rbv", "", 18.0, "Ohm", "zero-bias variable base resistance", 0.001}, &Params::rbv},
    {{"rcc", "", 12.0, "Ohm", "constant collector resistance", 0.001}, &Params::rcc},
    {{"rcv", "", 150.0, "Ohm", "epilayer resistance", 0.001}, &Params::rcv},
    {{"scrcv", "", 1250.0, "Ohm", "space-charge resistance of the epilayer", 0.001}, &Params::scrcv},
    {{"ihc", "", 4e-3, "A", "critical current of velocity saturation in the epilayer", 1e-12}, &Params::ihc},
    {{"axi", "", 0.3, "", "smoothing of the onset of quasi-saturation", 0.02}, &Params::axi},
    {{"cje", "", 7.3e-14, "F", "zero-bias emitter depletion capacitance"}, &Params::cje},
    {{"vde", "", 0.95, "V", "emitter diffusion voltage", 0.05}, &Params::vde},
    {{"pe", "vje", 0.4, "", "emitter grading coefficient", 0.01, 0.99}, &Params::pe},
    {{"xcje", "", 0.4, "", "sidewall part of the emitter depletion capacitance", 0.0, 1.0}, &Params::xcje},
    {{"cbeo", "", 0.0, "F", "emitter-base overlap capacitance"}, &Params::cbeo},
    {{"cjc", "", 7.8e-14, "F", "zero-bias collector depletion capacitance"}, &Params::cjc},
    {{"vdc", "", 0.68, "V", "collector diffusion voltage", 0.05}, &Params::vdc},
    {{"pc", "vjc", 0.5, "", "collector grading coefficient", 0.01, 0.99}, &Params::pc},
    {{"xp", "", 0.35, "", "constant part of the collector depletion capacitance", 0.0, 0.99}, &Params::xp},
    {{"mc", "mjc", 0.5, "", "current modulation exponent of the collector depletion capacitance", 0.0, 1.0}, &Params::mc},
    {{"xcjc", "", 0.032, "", "part of the collector depletion capacitance under the emitter", 0.0, 1.0}, &Params::xcjc},
    {{"rcblx", "", 0.0, "Ohm", "extrinsic buried-layer resistance (0 or less: absent)"}, &Params::rcblx},
    {{"rcbli", "", 0.0, "Ohm", "intrinsic buried-layer resistance (0 or less: absent)"}, &Params::rcbli},
    {{"cbco", "", 0.0, "F", "collector-base overlap capacitance"}, &Params::cbco},
    {{"mtau", "", 1.0, "", "non-ideality factor of the emitter stored charge", 0.1}, &Params::mtau},
    {{"taue", "", 2e-12, "s", "minimum transit time of the emitter stored charge"}, &Params::taue},
    {{"taub", "", 4.2e-12, "s", "transit time of the base stored charge"}, &Params::taub},
    {{"tepi", "", 4.1e-11, "s", "transit time of the epilayer stored charge"}, &Params::tepi},
    {{"taur", "", 5.2e-10, "s", "transit time of the reverse extrinsic stored charge"}, &Params::taur},
    {{"deg", "", 0.0, "V", "band-gap difference over the base"}, &Params::deg},
    {{"xrec", "", 0.0, "", "pre-factor of the recombination part of the ideal base current"}, &Params::xrec},
    {{"aqbo", "", 0.3, "", "temperature coefficient of the zero-bias base charge"}, &Params::aqbo},
    {{"ae", "", 0.0, "", "temperature coefficient of re and bf"}, &Params::ae},
    {{"ab", "", 1.0, "", "temperature coefficient of the variable base resistance"}, &Params::ab},
    {{"aepi", "", 2.5, "", "temperature coefficient of the epilayer resistance"}, &Params::aepi},
    {{"aex", "", 0.62, "", "temperature coefficient of the constant base resistance"}, &Params::aex},
    {{"ac", "", 2.0, "", "temperature coefficient of the constant collector resistance"}, &Params::ac},
    {{"acbl", "", 2.0, "", "temperature coefficient of the buried-layer resistances"}, &Params::acbl},
    {{"dvgbf", "", 0.05, "V", "band-gap voltage difference of the forward current gain"}, &Params::dvgbf},
    {{"dvgbr", "", 0.045, "V", "band-gap voltage difference of the reverse current gain"}, &Params::dvgbr},
    {{"vgb", "", 1.17, "V", "band-gap voltage of the base", 0.1}, &Params::vgb},
    {{"vgc", "", 1.18, "V", "band-gap voltage of the collector", 0.1}, &Params::vgc},
    {{"vgj", "", 1.15, "V", "band-gap voltage of the emitter-base recombination", 0.1}, &Params::vgj},
    {{"vgzeb", "", 1.15, "V", "band-gap voltage of Zener tunnelling at the reference temperature", 0.1}, &Params::vgzeb},
    {{"avgeb", "", 4.73e-4, "V/K", "temperature coefficient of the Zener band gap"}, &Params::avgeb},
    {{"tvgeb", "", 636.0, "K", "temperature offset of the Zener band gap", 0.0}, &Params::tvgeb},
    {{"dvgte", "", 0.05, "V", "band-gap voltage difference of the emitter stored charge"}, &Params::dvgte},
    {{"dais", "", 0.0, "", "fine tuning of the temperature dependence of is"}, &Params::dais},
    {{"iss", "", 0.0, "A", "base-substrate saturation current"}, &Params::iss},
    {{"iks", "", 1e-12, "A", "base-substrate high-injection knee current", 1e-12}, &Params::iks},
    {{"cjs", "ccs", 0.0, "F", "zero-bias collector-substrate depletion capacitance"}, &Params::cjs},
    {{"vds", "", 0.05, "V", "collector-substrate diffusion voltage", 0.05}, &Params::vds},
    {{"ps", "vjs", 0.01, "", "collector-substrate grading coefficient", 0.01, 0.99}, &Params::ps},
    {{"vgs", "", 0.1, "V", "band-gap voltage of the substrate", 0.1}, &Params::vgs},
    {{"as", "", 0.0, "", "temperature coefficient of the substrate saturation and knee currents"}, &Params::as},
    {{"af", "", 2.0, "", "flicker noise exponent", 0.01}, &Params::af},
    {{"kf", "", 2e-11, "", "flicker noise coefficient of the ideal base current", 0.0}, &Params::kf},
    {{"kfn", "", 2e-11, "", "flicker noise coefficient of the non-ideal base current", 0.0}, &Params::kfn},
    {{"kavl", "", 0.0, "", "switch factor of the avalanche-current noise", 0.0, 1.0}, &Params::kavl},
    {{"rth", "", 0.0, "K/W", "thermal resistance, not simulated (no self-heating)"}},
    {{"cth", "", 0.0, "J/K", "thermal capacitance, not simulated (no self-heating)"}},
    {{"ath", "", 0.0, "", "temperature coefficient of rth, not simulated"}},
};
// The parameter list is derived from the rows at compile time, so the names offered and the fields
// bound come from one table and cannot drift apart. Change MEXTRAM_ROWS, never a second list. The
// three rows without a field pointer, rth, cth and ath, take part as well: they have a name,
// default and description here but no place in Params, so their values cannot reach the equations.
// As an inline constexpr variable, it can sit in a header included by several sources without
// duplicate definitions.
inline constexpr auto MEXTRAM_PARAMS = param_specs(MEXTRAM_ROWS);

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct MextramLine {
    // Both values are folded into the single factor mult of MextramCore, area times m, so the
    // model does not tell a larger device from parallel ones. With area=2 and m=3 the factor is 6:
    // is_t and cje_t grow sixfold and rbv_t falls to a sixth. The fields have no initialisers, so
    // the neutral value 1 comes from the rows below. A MextramLine{} by itself would hold zeros,
    // and a zero factor cannot divide a resistance.
    double area, m;
};
// These rows have the same form as the card's, but bind to MextramLine and state no bounds, so
// nothing in this table limits area or m to a range. With both left out the factor is 1 x 1 and
// the device equals the card's unit transistor. OFF is not listed because it is a bare flag on the
// element, not a name with a value. A new numeric instance parameter needs a field in MextramLine
// and a row here, so that its name is accepted and its value has somewhere to go.
inline constexpr BoundParam<MextramLine> MEXTRAM_LINE[] = {
    {{"area", "", 1.0, "", "area factor"}, &MextramLine::area},
    {{"m", "", 1.0, "", "parallel multiplier"}, &MextramLine::m},
};

}  // namespace ostrel_sim::devices::mextram
