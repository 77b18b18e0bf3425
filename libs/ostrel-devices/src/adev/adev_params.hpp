// The instance parameters of the special-function A-devices, one row each.
// A default of kUnset means the default depends on the function or on other
// parameters; the description says how, and adev.cpp computes it.
#pragma once

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::adev {

// The line's values as the device reads them, bound from the rows below;
// where a default depends on the function, add() asks whether the line
// gave the value.
struct AdevLine {
    double cycles, vhigh, vlow, rout, trise, tfall, tau, cout, rhigh, rlow, iout, ref, td, vt, vh, g, isink,
        rclamp, epsilon, en, enk, in, ink, incm, incmk, mark, space;
};

inline constexpr BoundParam<AdevLine> ADEV_ROWS[] = {
    {{"cycles", "", kUnset, "", "counter modulus (required by the counter)", 1.0}, &AdevLine::cycles},
    {{"vhigh", "", kUnset, "V", "high output level: 2 for the OTA, +inf for the phase detector, else 1"},
     &AdevLine::vhigh},
    {{"vlow", "", kUnset, "V", "low output level: -inf for the phase detector, else 0"}, &AdevLine::vlow},
    {{"rout", "", 1.0, "Ohm", "output resistance"}, &AdevLine::rout},
    {{"trise", "", 0.0, "s", "rise time (default tfall)", 0.0}, &AdevLine::trise},
    {{"tfall", "", kUnset, "s", "fall time (default trise)", 0.0}, &AdevLine::tfall},
    {{"tau", "", 0.0, "s", "output time constant with rout"}, &AdevLine::tau},
    {{"cout", "", 0.0, "F", "output capacitance to the common pin"}, &AdevLine::cout},
    {{"rhigh", "", kUnset, "Ohm", "resistance while driving high (default rout)", 1e-9}, &AdevLine::rhigh},
    {{"rlow", "", kUnset, "Ohm", "resistance while driving low (default rout)", 1e-9}, &AdevLine::rlow},
    {{"iout", "isource isrc", kUnset, "A", "largest sourced current: 100u for the phase detector, else 10u"},
     &AdevLine::iout},
    {{"ref", "", kUnset, "V", "input threshold (mid-level; 0.5 for the phase detector); OTA offset"}, &AdevLine::ref},
    {{"td", "", 0.0, "s", "propagation delay", 0.0}, &AdevLine::td},
    {{"vt", "", kUnset, "V", "Schmitt trip centre (default mid-level)"}, &AdevLine::vt},
    {{"vh", "", 0.0, "V", "Schmitt half hysteresis (its magnitude)"}, &AdevLine::vh},
    {{"g", "", 1.0, "S", "OTA transconductance"}, &AdevLine::g},
    {{"isink", "", kUnset, "A", "largest sunk current (default -iout)"}, &AdevLine::isink},
    {{"rclamp", "", kUnset, "Ohm", "clamp resistance: 10 for the phase detector, else 1", 1e-9}, &AdevLine::rclamp},
    {{"epsilon", "", 0.0, "V", "clamp blend width (its magnitude)"}, &AdevLine::epsilon},
    {{"en", "", 0.0, "V/rtHz", "OTA input voltage noise density (number or expression)"}, &AdevLine::en},
    {{"enk", "", 0.0, "Hz", "1/f corner of en"}, &AdevLine::enk},
    {{"in", "", 0.0, "A/rtHz", "OTA input current noise density (number or expression)"}, &AdevLine::in},
    {{"ink", "", 0.0, "Hz", "1/f corner of in"}, &AdevLine::ink},
    {{"incm", "", 0.0, "A/rtHz", "OTA common-mode current noise density (number or expression)"}, &AdevLine::incm},
    {{"incmk", "", 0.0, "Hz", "1/f corner of incm"}, &AdevLine::incmk},
    {{"mark", "", 1000.0, "Hz", "modulator frequency at a control voltage of 1 V"}, &AdevLine::mark},
    {{"space", "", 0.0, "Hz", "modulator frequency at a control voltage of 0 V"}, &AdevLine::space},
};
inline constexpr auto ADEV_PARAMS = param_specs(ADEV_ROWS);

}  // namespace ostrel_sim::devices::adev
