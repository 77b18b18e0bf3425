// The MESFET's model parameters, one declaration each: name, default and
// the card field it binds.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::mesfet {

// The card as the model reads it: every field is bound from its row below.
struct MesfetCard {
    double vto, beta, b, alpha, lambda, rd, rs, cgs, cgd, pb, is, kf, af;

    // The declared defaults.
    MesfetCard();
    static MesfetCard from_model(const Model* model);
};

inline constexpr BoundParam<MesfetCard> MESFET_ROWS[] = {
    {{"af", "", 1.0, "", "flicker noise exponent", 0.0}, &MesfetCard::af},
    {{"alpha", "", 2.0, "1/V", "saturation voltage parameter"}, &MesfetCard::alpha},
    {{"b", "", 0.3, "1/V", "doping-tail parameter"}, &MesfetCard::b},
    {{"beta", "", 2.5e-3, "A/V^2", "transconductance coefficient"}, &MesfetCard::beta},
    {{"cgd", "", 0.0, "F", "zero-bias gate-drain capacitance", 0.0}, &MesfetCard::cgd},
    {{"cgs", "", 0.0, "F", "zero-bias gate-source capacitance", 0.0}, &MesfetCard::cgs},
    {{"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient, not simulated", 0.0, 1.0}},
    {{"is", "", 1e-14, "A", "gate junction saturation current", 0.0}, &MesfetCard::is},
    {{"kf", "", 0.0, "", "flicker noise coefficient", 0.0}, &MesfetCard::kf},
    {{"lambda", "", 0.0, "1/V", "channel-length modulation"}, &MesfetCard::lambda},
    {{"pb", "", 1.0, "V", "gate junction potential"}, &MesfetCard::pb},
    {{"rd", "", 0.0, "Ohm", "drain resistance", 0.0}, &MesfetCard::rd},
    {{"rs", "", 0.0, "Ohm", "source resistance", 0.0}, &MesfetCard::rs},
    {{"vt0", "vto", -2.0, "V", "pinch-off voltage"}, &MesfetCard::vto},
};
inline constexpr auto MESFET_PARAMS = param_specs(MESFET_ROWS);

inline MesfetCard::MesfetCard() { bind_all(*this, MESFET_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct MesfetLine {
    double area, m;
};
inline constexpr BoundParam<MesfetLine> MESFET_LINE[] = {
    {{"area", "", 1.0, "", "area factor"}, &MesfetLine::area},
    {{"m", "", 1.0, "", "parallel multiplier"}, &MesfetLine::m},
};

}  // namespace ostrel_sim::devices::mesfet
