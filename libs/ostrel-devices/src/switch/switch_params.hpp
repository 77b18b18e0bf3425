// The switches' model parameters, one declaration each. Voltage-controlled
// switches accept one list of names, the one-way kind (level 2) another and
// current-controlled switches a third; each row says which lists hold it.
#pragma once

#include <cstdint>
#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::switches {

inline constexpr std::string_view SWITCH_LISTS[] = {"sw", "sw_oneway", "csw"};
inline constexpr std::uint8_t SW = 1, ONEWAY = 2, CSW = 4;

inline constexpr ParamSpec SWITCH_PARAMS[] = {
    {"epsilon", "", 0.0, "V", "one-way switch: conduction knee width", 0.0, kNoLimit, ONEWAY},
    {"ih", "", 0.0, "A", "hysteresis current", kNoLow, kNoLimit, CSW},
    {"ilimit", "", kUnset, "A", "current limit (10 for the one-way switch, else none)", 0.0, kNoLimit,
     SW | ONEWAY},
    {"ioff", "", 0.0, "A", "off current (with ion: threshold and hysteresis)", kNoLow, kNoLimit, CSW},
    {"ion", "", 0.001, "A", "on current (with ioff: threshold and hysteresis)", kNoLow, kNoLimit, CSW},
    {"it", "", 0.0, "A", "threshold current", kNoLow, kNoLimit, CSW},
    {"lser", "", 0.0, "H", "series inductance", 0.0, kNoLimit, SW},
    {"roff", "", kUnset, "Ohm", "off resistance (1/gmin when not given)", 0.0, kNoLimit,
     SW | ONEWAY | CSW},
    {"ron", "", 1.0, "Ohm", "on resistance", 0.0, kNoLimit, SW | ONEWAY | CSW},
    {"vh", "", 0.0, "V", "hysteresis voltage", kNoLow, kNoLimit, SW | ONEWAY},
    {"voff", "", 0.0, "V", "off voltage (with von: threshold and hysteresis)", kNoLow, kNoLimit, SW},
    {"von", "", 1.0, "V", "on voltage (with voff: threshold and hysteresis)", kNoLow, kNoLimit, SW},
    {"vser", "", 0.0, "V", "series voltage drop", kNoLow, kNoLimit, SW | ONEWAY},
    {"vt", "", 0.0, "V", "threshold voltage", kNoLow, kNoLimit, SW | ONEWAY},
};

}  // namespace ostrel_sim::devices::switches
