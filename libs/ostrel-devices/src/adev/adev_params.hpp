// The instance parameters of the special-function A-devices, one row each.
// A default of kUnset means the default depends on the function or on other
// parameters; the description says how, and adev.cpp computes it.
#pragma once

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::adev {

inline constexpr ParamSpec ADEV_PARAMS[] = {
    {"cycles", "", kUnset, "", "counter modulus (required by the counter)", 1.0},
    {"vhigh", "", kUnset, "V", "high output level: 2 for the OTA, +inf for the phase detector, else 1"},
    {"vlow", "", kUnset, "V", "low output level: -inf for the phase detector, else 0"},
    {"rout", "", 1.0, "Ohm", "output resistance"},
    {"trise", "", 0.0, "s", "rise time (default tfall)", 0.0},
    {"tfall", "", kUnset, "s", "fall time (default trise)", 0.0},
    {"tau", "", 0.0, "s", "output time constant with rout"},
    {"cout", "", 0.0, "F", "output capacitance to the common pin"},
    {"rhigh", "", kUnset, "Ohm", "resistance while driving high (default rout)", 1e-9},
    {"rlow", "", kUnset, "Ohm", "resistance while driving low (default rout)", 1e-9},
    {"iout", "isource isrc", kUnset, "A", "largest sourced current: 100u for the phase detector, else 10u"},
    {"ref", "", kUnset, "V", "input threshold (mid-level; 0.5 for the phase detector); OTA offset"},
    {"td", "", 0.0, "s", "propagation delay", 0.0},
    {"vt", "", kUnset, "V", "Schmitt trip centre (default mid-level)"},
    {"vh", "", 0.0, "V", "Schmitt half hysteresis (its magnitude)"},
    {"g", "", 1.0, "S", "OTA transconductance"},
    {"isink", "", kUnset, "A", "largest sunk current (default -iout)"},
    {"rclamp", "", kUnset, "Ohm", "clamp resistance: 10 for the phase detector, else 1", 1e-9},
    {"epsilon", "", 0.0, "V", "clamp blend width (its magnitude)"},
    {"en", "", 0.0, "V/rtHz", "OTA input voltage noise density (number or expression)"},
    {"enk", "", 0.0, "Hz", "1/f corner of en"},
    {"in", "", 0.0, "A/rtHz", "OTA input current noise density (number or expression)"},
    {"ink", "", 0.0, "Hz", "1/f corner of in"},
    {"incm", "", 0.0, "A/rtHz", "OTA common-mode current noise density (number or expression)"},
    {"incmk", "", 0.0, "Hz", "1/f corner of incm"},
    {"mark", "", 1000.0, "Hz", "modulator frequency at a control voltage of 1 V"},
    {"space", "", 0.0, "Hz", "modulator frequency at a control voltage of 0 V"},
};

}  // namespace ostrel_sim::devices::adev
