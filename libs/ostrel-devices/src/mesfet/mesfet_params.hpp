// The MESFET's model parameters, one declaration each.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::mesfet {

inline constexpr ParamSpec MESFET_PARAMS[] = {
    {"af", "", 1.0, "", "flicker noise exponent", 0.0},
    {"alpha", "", 2.0, "1/V", "saturation voltage parameter"},
    {"b", "", 0.3, "1/V", "doping-tail parameter"},
    {"beta", "", 2.5e-3, "A/V^2", "transconductance coefficient"},
    {"cgd", "", 0.0, "F", "zero-bias gate-drain capacitance", 0.0},
    {"cgs", "", 0.0, "F", "zero-bias gate-source capacitance", 0.0},
    {"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient, not simulated", 0.0, 1.0},
    {"is", "", 1e-14, "A", "gate junction saturation current", 0.0},
    {"kf", "", 0.0, "", "flicker noise coefficient", 0.0},
    {"lambda", "", 0.0, "1/V", "channel-length modulation"},
    {"pb", "", 1.0, "V", "gate junction potential"},
    {"rd", "", 0.0, "Ohm", "drain resistance", 0.0},
    {"rs", "", 0.0, "Ohm", "source resistance", 0.0},
    {"vt0", "vto", -2.0, "V", "pinch-off voltage"},
};

// The instance parameters the readers take from an element line: read<> of
// a name not here does not compile, and elaboration warns of such a name.
inline constexpr std::string_view MESFET_INSTANCE[] = {"area", "m"};

}  // namespace ostrel_sim::devices::mesfet
