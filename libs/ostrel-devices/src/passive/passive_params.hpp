// The model parameters of resistors and capacitors, one declaration each:
// name, default and the card field it binds. Names the card may give that
// the simulation does not use are listed so that elaboration accepts them.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::passive {

// A resistor card as the group reads it; the fields are bound from their rows
// below.
struct ResistorCard {
    double af, defl, defw, dlr, dw, ef, kf, l, lf, narrow, noise, r, rsh, t_measured, tc1, tc2, tce, wf;

    // The declared defaults.
    ResistorCard();
};

inline constexpr BoundParam<ResistorCard> RESISTOR_ROWS[] = {
    {{"af", "", 2.0, "", "flicker noise exponent", 0.0}, &ResistorCard::af},
    {{"defl", "", 0.0, "m", "default length", 0.0}, &ResistorCard::defl},
    {{"defw", "w", 1e-5, "m", "default width", 0.0}, &ResistorCard::defw},
    {{"dlr", "", kUnset, "m", "length reduction per end (narrow when not given)"}, &ResistorCard::dlr},
    {{"dw", "", kUnset, "m", "width reduction per side (narrow when not given)"}, &ResistorCard::dw},
    {{"ef", "", 1.0, "", "flicker noise frequency exponent", 0.0}, &ResistorCard::ef},
    {{"kf", "", 0.0, "", "flicker noise coefficient", 0.0}, &ResistorCard::kf},
    {{"l", "", kUnset, "m", "drawn length for the flicker noise (defl when not given)", 0.0}, &ResistorCard::l},
    {{"lf", "", 1.0, "", "flicker noise length exponent"}, &ResistorCard::lf},
    {{"narrow", "", 0.0, "m", "length and width reduction"}, &ResistorCard::narrow},
    {{"noise", "", 1.0, "", "thermal noise on (0: noiseless)"}, &ResistorCard::noise},
    {{"r", "scale", 1.0, "", "resistance multiplier"}, &ResistorCard::r},
    {{"rsh", "", 0.0, "Ohm", "sheet resistance (0: the instance gives the resistance)", 0.0}, &ResistorCard::rsh},
    {{"t_abs", "", kUnset, "degC", "absolute temperature, not simulated"}},
    {{"t_measured", "tnom tref", kUnset, "degC",
      "parameter measurement temperature (the circuit's tnom when not given)"}, &ResistorCard::t_measured},
    {{"t_rel_gobal", "", 0.0, "degC", "temperature offset, not simulated"}},
    {{"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"}},
    {{"tc", "", 0.0, "1/degC", "temperature coefficient list, not simulated"}},
    {{"tc1", "tc1r", 0.0, "1/degC", "linear temperature coefficient"}, &ResistorCard::tc1},
    {{"tc2", "tc2r", 0.0, "1/degC^2", "quadratic temperature coefficient"}, &ResistorCard::tc2},
    {{"tce", "", 0.0, "%/degC", "exponential temperature coefficient"}, &ResistorCard::tce},
    {{"wf", "", 1.0, "", "flicker noise width exponent"}, &ResistorCard::wf},
};
inline constexpr auto RESISTOR_PARAMS = param_specs(RESISTOR_ROWS);

inline ResistorCard::ResistorCard() { bind_all(*this, RESISTOR_ROWS, nullptr); }

// A capacitor card as the group reads it, bound from its rows below.
struct CapacitorCard {
    double c, cj, cjsw, defw, dlr, dw, narrow, scale, t_measured, tc1, tc2, vc1, vc2;

    CapacitorCard();
};

inline constexpr BoundParam<CapacitorCard> CAPACITOR_ROWS[] = {
    {{"c", "", 1.0, "", "capacitance multiplier"}, &CapacitorCard::c},
    {{"cj", "", 0.0, "F/m^2", "capacitance per area (with cjsw: the instance gives the size)"}, &CapacitorCard::cj},
    {{"cjsw", "", 0.0, "F/m", "capacitance per perimeter"}, &CapacitorCard::cjsw},
    {{"defw", "", 1e-5, "m", "default width", 0.0}, &CapacitorCard::defw},
    {{"dlr", "", kUnset, "m", "length reduction per end (narrow when not given)"}, &CapacitorCard::dlr},
    {{"dw", "", kUnset, "m", "width reduction per side (narrow when not given)"}, &CapacitorCard::dw},
    {{"narrow", "", 0.0, "m", "length and width reduction"}, &CapacitorCard::narrow},
    {{"scale", "", 1.0, "", "capacitance scale"}, &CapacitorCard::scale},
    {{"t_abs", "", kUnset, "degC", "absolute temperature, not simulated"}},
    {{"t_measured", "tnom tref", kUnset, "degC",
      "parameter measurement temperature (the circuit's tnom when not given)"}, &CapacitorCard::t_measured},
    {{"t_rel_gobal", "", 0.0, "degC", "temperature offset, not simulated"}},
    {{"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"}},
    {{"tc1", "", 0.0, "1/degC", "linear temperature coefficient"}, &CapacitorCard::tc1},
    {{"tc2", "", 0.0, "1/degC^2", "quadratic temperature coefficient"}, &CapacitorCard::tc2},
    {{"vc1", "", 0.0, "1/V", "linear voltage coefficient"}, &CapacitorCard::vc1},
    {{"vc2", "", 0.0, "1/V^2", "quadratic voltage coefficient"}, &CapacitorCard::vc2},
};
inline constexpr auto CAPACITOR_PARAMS = param_specs(CAPACITOR_ROWS);

inline CapacitorCard::CapacitorCard() { bind_all(*this, CAPACITOR_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts. A default of kUnset
// marks a value whose absence the reader acts on.
// The polynomial temperature coefficients instance_tcs reads: tc (for tc1)
// and tc1 to tc16, and no other name that begins with tc.
inline constexpr ParamSpec TC_ROW{"tc", "tc1 tc2 tc3 tc4 tc5 tc6 tc7 tc8 tc9 tc10 tc11 tc12 tc13 tc14 tc15 tc16", 0.0,
                                  "", "polynomial temperature coefficients tc1 to tc16 (tc stands for tc1)"};

struct ResistorLine {
    double r, l, w, tce, temp, m;
};
inline constexpr BoundParam<ResistorLine> RESISTOR_LINE[] = {
    {{"r", "value resistance", kUnset, "Ohm", "resistance, times the card's r (else from rsh, l and w)"},
     &ResistorLine::r},
    {{"l", "", kUnset, "m", "drawn length (default the card's defl)"}, &ResistorLine::l},
    {{"w", "", kUnset, "m", "drawn width (default the card's defw)"}, &ResistorLine::w},
    {{"tce", "", 0.0, "%/K", "exponential temperature coefficient"}, &ResistorLine::tce},
    {TC_ROW},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}, &ResistorLine::temp},
    {{"m", "mfactor mfact", 1.0, "", "parallel multiplier"}, &ResistorLine::m},
    // Ratings the component dialog and parts databases write; not simulated.
    {{"tol", "", 0.0, "%", "tolerance, not simulated"}},
    {{"pwr", "", 0.0, "W", "power rating, not simulated"}},
};

struct CapacitorLine {
    double c, l, w, temp, lser, cpar, rlshunt, rpar, rser, ic;
};
inline constexpr BoundParam<CapacitorLine> CAPACITOR_LINE[] = {
    {{"c", "value capacitance", kUnset, "F", "capacitance, times the card's c and scale (else from cj and cjsw)"},
     &CapacitorLine::c},
    {{"l", "", 0.0, "m", "drawn length"}, &CapacitorLine::l},
    {{"w", "", kUnset, "m", "drawn width (default the card's defw)"}, &CapacitorLine::w},
    {{"m", "", 1.0, "", "parallel multiplier"}},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}, &CapacitorLine::temp},
    {TC_ROW},
    {{"lser", "", 0.0, "H", "series inductance"}, &CapacitorLine::lser},
    {{"cpar", "", 0.0, "F", "parallel capacitance"}, &CapacitorLine::cpar},
    {{"rlshunt", "", kUnset, "Ohm", "resistance across lser"}, &CapacitorLine::rlshunt},
    {{"rpar", "", kUnset, "Ohm", "parallel resistance"}, &CapacitorLine::rpar},
    {{"rser", "", 0.0, "Ohm", "series resistance"}, &CapacitorLine::rser},
    {{"ic", "", kUnset, "V", "initial voltage"}, &CapacitorLine::ic},
    // Ratings the component dialog and parts databases write; not simulated.
    {{"v", "", 0.0, "V", "voltage rating, not simulated"}},
    {{"irms", "", 0.0, "A", "rms current rating, not simulated"}},
    {{"ipk", "", 0.0, "A", "peak current rating, not simulated"}},
};

struct InductorLine {
    double l, temp, rser, rpar, cpar, ic, k;
};
inline constexpr BoundParam<InductorLine> INDUCTOR_LINE[] = {
    {{"l", "value inductance", kUnset, "H", "inductance"}, &InductorLine::l},
    {{"m", "", 1.0, "", "parallel multiplier"}},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}, &InductorLine::temp},
    {TC_ROW},
    {{"rser", "", kUnset, "Ohm", "series resistance (default chosen by the solver)"}, &InductorLine::rser},
    {{"rpar", "", kUnset, "Ohm", "parallel resistance"}, &InductorLine::rpar},
    {{"cpar", "", 0.0, "F", "parallel capacitance"}, &InductorLine::cpar},
    {{"ic", "", kUnset, "A", "initial current"}, &InductorLine::ic},
    // A coupling element's: its "value" is the coefficient, not an inductance.
    {{"k", "value coupling", kUnset, "", "coupling coefficient, -1 to 1"}, &InductorLine::k},
    // Ratings the component dialog and parts databases write; not simulated.
    {{"ipk", "", 0.0, "A", "peak current rating, not simulated"}},
    {{"irms", "", 0.0, "A", "rms current rating, not simulated"}},
};

}  // namespace ostrel_sim::devices::passive
