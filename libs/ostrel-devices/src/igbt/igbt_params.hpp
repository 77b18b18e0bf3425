// The IGBT's model parameters, one declaration each (name, default and the
// card field it binds), in the card's units
// (areas in m^2 and the base width in m; the model works in centimetres).
// `area`, `agd`, `tau` and `wb` may also be given on the element, which then
// wins. Names the card may give that the simulation does not use are listed
// so that elaboration accepts them, with what they are.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::igbt {

// The card as the model reads it, in the card's units, bound from its rows
// below.
struct IgbtCard {
    double afn, agd, area, bvf, bvn, cgs, coxd, jsne, kf, kfn, kp, ksubthres, mun, mup, nb, tau, theta, vt, vtd, wb;

    // The declared defaults.
    IgbtCard();
};

inline constexpr BoundParam<IgbtCard> IGBT_ROWS[] = {
    {{"afn", "", 1.0, "", "flicker noise exponent"}, &IgbtCard::afn},
    {{"agd", "", 5e-6, "m^2", "gate-drain overlap area"}, &IgbtCard::agd},
    {{"area", "", 1e-5, "m^2", "active device area"}, &IgbtCard::area},
    {{"bvf", "", 1.0, "", "avalanche uniformity factor"}, &IgbtCard::bvf},
    {{"bvn", "", 4.0, "", "avalanche multiplication exponent"}, &IgbtCard::bvn},
    {{"cgs", "", 1.24e-8, "F/cm^2", "gate-source capacitance per area"}, &IgbtCard::cgs},
    {{"coxd", "", 3.5e-8, "F/cm^2", "gate-drain overlap oxide capacitance per area"}, &IgbtCard::coxd},
    {{"ic", "", 0.0, "A", "datasheet collector current rating, not simulated"}},
    {{"jsne", "", 6.5e-13, "A/cm^2", "emitter electron saturation current density"}, &IgbtCard::jsne},
    {{"kf", "", 1.0, "", "triode-region factor of the channel"}, &IgbtCard::kf},
    {{"kfn", "", 0.0, "", "flicker noise coefficient"}, &IgbtCard::kfn},
    {{"kp", "", 0.38, "A/V^2", "channel transconductance at 300.15 K"}, &IgbtCard::kp},
    {{"ksubthres", "subthres", 0.02, "V", "subthreshold smoothing voltage"}, &IgbtCard::ksubthres},
    {{"mfg", "", 0.0, "", "manufacturer, not simulated"}},
    {{"mun", "", 1500.0, "cm^2/Vs", "electron mobility"}, &IgbtCard::mun},
    {{"mup", "", 450.0, "cm^2/Vs", "hole mobility"}, &IgbtCard::mup},
    {{"nb", "", 2e14, "1/cm^3", "base doping"}, &IgbtCard::nb},
    {{"tau", "", 7.1e-6, "s", "ambipolar base lifetime"}, &IgbtCard::tau},
    {{"theta", "", 0.02, "1/V", "transverse-field mobility reduction"}, &IgbtCard::theta},
    {{"tnom", "tref", 27.0, "degC", "measurement temperature, not simulated (fixed at 300.15 K)"}},
    {{"vds", "", 0.0, "V", "datasheet voltage rating, not simulated"}},
    {{"vt", "", 4.7, "V", "channel threshold at 300.15 K (-4.7 for PIGBT when not given)"}, &IgbtCard::vt},
    {{"vtd", "", 1e-3, "V", "gate-drain overlap depletion threshold"}, &IgbtCard::vtd},
    {{"wb", "", 9e-5, "m", "metallurgical base width"}, &IgbtCard::wb},
};
inline constexpr auto IGBT_PARAMS = param_specs(IGBT_ROWS);

inline IgbtCard::IgbtCard() { bind_all(*this, IGBT_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
// A default of kUnset is the card's value, or the circuit's for temp.
struct IgbtLine {
    double agd, area, tau, wb, m, temp;
};
inline constexpr BoundParam<IgbtLine> IGBT_LINE[] = {
    {{"agd", "", kUnset, "m^2", "gate-drain overlap area (default the card's)"}, &IgbtLine::agd},
    {{"area", "", kUnset, "m^2", "device area (default the card's)"}, &IgbtLine::area},
    {{"tau", "", kUnset, "s", "ambipolar recombination lifetime (default the card's)"}, &IgbtLine::tau},
    {{"wb", "", kUnset, "m", "metallurgical base width (default the card's)"}, &IgbtLine::wb},
    {{"m", "", 1.0, "", "parallel multiplier"}, &IgbtLine::m},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}, &IgbtLine::temp},
};

}  // namespace ostrel_sim::devices::igbt
