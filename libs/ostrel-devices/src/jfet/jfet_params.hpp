// The JFET's model parameters, one declaration each. Names the card may
// give that the simulation does not use are listed so that elaboration
// accepts them, with what they are.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::jfet {

inline constexpr ParamSpec JFET_PARAMS[] = {
    {"af", "", 1.0, "", "flicker noise exponent", 0.0},
    {"alpha", "", 0.0, "1/V", "impact-ionization coefficient"},
    {"b", "", 1.0, "", "doping-tail parameter"},
    {"beta", "", 1e-4, "A/V^2", "transconductance coefficient"},
    {"betatce", "", 0.0, "%/degC", "exponential temperature coefficient of beta"},
    {"cgd", "", 0.0, "F", "zero-bias gate-drain capacitance", 0.0},
    {"cgs", "", 0.0, "F", "zero-bias gate-source capacitance", 0.0},
    {"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient", 0.0, 1.0},
    {"gdsnoi", "", 1.0, "", "channel noise factor of the nlev=3 formula"},
    {"is", "", 1e-14, "A", "gate junction saturation current", 0.0},
    {"isr", "", 0.0, "A", "gate junction recombination current", 0.0},
    {"kf", "", 0.0, "", "flicker noise coefficient", 0.0},
    {"lambda", "", 0.0, "1/V", "channel-length modulation"},
    {"m", "mj", 0.5, "", "gate junction grading coefficient", 0.0},
    {"mfg", "", 0.0, "", "manufacturer, not simulated"},
    {"n", "", 1.0, "", "gate junction emission coefficient", 0.0},
    {"nlev", "", 0.0, "", "channel noise formula (3: the gdsnoi form)"},
    {"nr", "", 2.0, "", "recombination emission coefficient", 0.0},
    {"pb", "", 1.0, "V", "gate junction potential"},
    {"rd", "", 0.0, "Ohm", "drain resistance", 0.0},
    {"rs", "", 0.0, "Ohm", "source resistance", 0.0},
    {"t_abs", "", kUnset, "degC", "absolute device temperature"},
    {"t_measured", "tnom tref", kUnset, "degC",
     "parameter measurement temperature (the circuit's tnom when not given)"},
    {"t_rel_gobal", "", 0.0, "degC", "temperature offset from the circuit's"},
    {"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"},
    {"vk", "", 0.0, "V", "impact-ionization knee voltage"},
    {"vt0", "vto", -2.0, "V", "pinch-off voltage"},
    {"vtotc", "", 0.0, "V/degC", "linear temperature coefficient of vto"},
    {"xti", "", 3.0, "", "saturation current temperature exponent"},
};

// The instance parameters the readers take from an element line: read<> of
// a name not here does not compile, and elaboration warns of such a name.
inline constexpr std::string_view JFET_INSTANCE[] = {"area", "m", "temp"};

}  // namespace ostrel_sim::devices::jfet
