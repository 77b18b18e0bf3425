// The switches' model parameters, one declaration each: name, default and
// the card field it binds. Voltage-controlled
// switches accept one list of names, the one-way kind (level 2) another and
// current-controlled switches a third; each row says which lists hold it.
#pragma once

#include <cstdint>
#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::switches {

inline constexpr std::uint8_t SW = 1, ONEWAY = 2, CSW = 4;

// A switch card as the group reads it, bound from its rows below.
struct SwitchCard {
    double epsilon, ih, ilimit, ioff, ion, it, lser, roff, ron, vh, voff, von, vser, vt;

    // The declared defaults.
    SwitchCard();
};

inline constexpr BoundParam<SwitchCard> SWITCH_ROWS[] = {
    {{"epsilon", "", 0.0, "V", "one-way switch: conduction knee width", 0.0, kNoLimit, ONEWAY}, &SwitchCard::epsilon},
    {{"ih", "", 0.0, "A", "hysteresis current", kNoLow, kNoLimit, CSW}, &SwitchCard::ih},
    {{"ilimit", "", kUnset, "A", "current limit (10 for the one-way switch, else none)", 0.0, kNoLimit,
      SW | ONEWAY}, &SwitchCard::ilimit},
    {{"ioff", "", 0.0, "A", "off current (with ion: threshold and hysteresis)", kNoLow, kNoLimit, CSW},
     &SwitchCard::ioff},
    {{"ion", "", 0.001, "A", "on current (with ioff: threshold and hysteresis)", kNoLow, kNoLimit, CSW},
     &SwitchCard::ion},
    {{"it", "", 0.0, "A", "threshold current", kNoLow, kNoLimit, CSW}, &SwitchCard::it},
    {{"lser", "", 0.0, "H", "series inductance", 0.0, kNoLimit, SW}, &SwitchCard::lser},
    {{"roff", "", kUnset, "Ohm", "off resistance (1/gmin when not given)", 0.0, kNoLimit,
      SW | ONEWAY | CSW}, &SwitchCard::roff},
    {{"ron", "", 1.0, "Ohm", "on resistance", 0.0, kNoLimit, SW | ONEWAY | CSW}, &SwitchCard::ron},
    {{"vh", "", 0.0, "V", "hysteresis voltage", kNoLow, kNoLimit, SW | ONEWAY}, &SwitchCard::vh},
    {{"voff", "", 0.0, "V", "off voltage (with von: threshold and hysteresis)", kNoLow, kNoLimit, SW},
     &SwitchCard::voff},
    {{"von", "", 1.0, "V", "on voltage (with voff: threshold and hysteresis)", kNoLow, kNoLimit, SW},
     &SwitchCard::von},
    {{"vser", "", 0.0, "V", "series voltage drop", kNoLow, kNoLimit, SW | ONEWAY}, &SwitchCard::vser},
    {{"vt", "", 0.0, "V", "threshold voltage", kNoLow, kNoLimit, SW | ONEWAY}, &SwitchCard::vt},
};
inline constexpr auto SWITCH_PARAMS = param_specs(SWITCH_ROWS);

inline SwitchCard::SwitchCard() { bind_all(*this, SWITCH_ROWS, nullptr); }

}  // namespace ostrel_sim::devices::switches
