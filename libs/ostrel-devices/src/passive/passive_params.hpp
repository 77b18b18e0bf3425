// The model parameters of resistors and capacitors, one declaration each.
// Names the card may give that the simulation does not use are listed so
// that elaboration accepts them.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::passive {

inline constexpr std::string_view RESISTOR_LISTS[] = {"resistor"};
inline constexpr ParamSpec RESISTOR_PARAMS[] = {
    {"af", "", 2.0, "", "flicker noise exponent", 0.0},
    {"defl", "", 0.0, "m", "default length", 0.0},
    {"defw", "w", 1e-5, "m", "default width", 0.0},
    {"dlr", "", kUnset, "m", "length reduction per end (narrow when not given)"},
    {"dw", "", kUnset, "m", "width reduction per side (narrow when not given)"},
    {"ef", "", 1.0, "", "flicker noise frequency exponent", 0.0},
    {"kf", "", 0.0, "", "flicker noise coefficient", 0.0},
    {"l", "", kUnset, "m", "drawn length for the flicker noise (defl when not given)", 0.0},
    {"lf", "", 1.0, "", "flicker noise length exponent"},
    {"narrow", "", 0.0, "m", "length and width reduction"},
    {"noise", "", 1.0, "", "thermal noise on (0: noiseless)"},
    {"r", "scale", 1.0, "", "resistance multiplier"},
    {"rsh", "", 0.0, "Ohm", "sheet resistance (0: the instance gives the resistance)", 0.0},
    {"t_abs", "", kUnset, "degC", "absolute temperature, not simulated"},
    {"t_measured", "tnom tref", kUnset, "degC",
     "parameter measurement temperature (the circuit's tnom when not given)"},
    {"t_rel_gobal", "", 0.0, "degC", "temperature offset, not simulated"},
    {"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"},
    {"tc", "", 0.0, "1/degC", "temperature coefficient list, not simulated"},
    {"tc1", "tc1r", 0.0, "1/degC", "linear temperature coefficient"},
    {"tc2", "tc2r", 0.0, "1/degC^2", "quadratic temperature coefficient"},
    {"tce", "", 0.0, "%/degC", "exponential temperature coefficient"},
    {"wf", "", 1.0, "", "flicker noise width exponent"},
};

inline constexpr std::string_view CAPACITOR_LISTS[] = {"capacitor"};
inline constexpr ParamSpec CAPACITOR_PARAMS[] = {
    {"c", "", 1.0, "", "capacitance multiplier"},
    {"cj", "", 0.0, "F/m^2", "capacitance per area (with cjsw: the instance gives the size)"},
    {"cjsw", "", 0.0, "F/m", "capacitance per perimeter"},
    {"defw", "", 1e-5, "m", "default width", 0.0},
    {"narrow", "", 0.0, "m", "length and width reduction"},
    {"scale", "", 1.0, "", "capacitance scale"},
    {"t_abs", "", kUnset, "degC", "absolute temperature, not simulated"},
    {"t_measured", "tnom tref", kUnset, "degC",
     "parameter measurement temperature (the circuit's tnom when not given)"},
    {"t_rel_gobal", "", 0.0, "degC", "temperature offset, not simulated"},
    {"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"},
    {"tc1", "", 0.0, "1/degC", "linear temperature coefficient"},
    {"tc2", "", 0.0, "1/degC^2", "quadratic temperature coefficient"},
    {"vc1", "", 0.0, "1/V", "linear voltage coefficient"},
    {"vc2", "", 0.0, "1/V^2", "quadratic voltage coefficient"},
};

// The instance parameters the readers take from an element line: read<> of
// a name not here does not compile, and elaboration warns of such a name.
inline constexpr std::string_view RESISTOR_INSTANCE[] = {
    "r", "value", "resistance", "l", "w", "tce", "tc*", "temp", "m", "mfactor", "mfact"};

inline constexpr std::string_view CAPACITOR_INSTANCE[] = {
    "c", "value", "capacitance", "l", "w", "m", "temp", "tc*", "lser", "cpar", "rlshunt", "rpar",
    "rser", "ic"};

inline constexpr std::string_view INDUCTOR_INSTANCE[] = {
    "l", "value", "inductance", "m", "temp", "tc*", "rser", "rpar", "cpar", "ic", "k", "coupling"};

}  // namespace ostrel_sim::devices::passive
