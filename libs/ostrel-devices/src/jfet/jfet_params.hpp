// The JFET's model parameters, one declaration each: name, default and
// the card field it binds. Names the card may
// give that the simulation does not use are listed so that elaboration
// accepts them, with what they are.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::jfet {

// The card as the model reads it: the fields of the first block are bound
// from their rows below, the others are worked out from them.
struct JfetCard {
    // Those a load reads first.
    double b, lambda, alpha, vk;
    double mj;  // grading, not the multiplier
    double fc;
    // The doping-tail coefficient (1 - b)/(pb - vto); 0 where it has no
    // value (pb = vto), so the channel current stays finite.
    double mc = 0.0;
    double vto, beta, rd, rs, cgs, cgd, pb;
    double is, n, isr, nr, xti, vtotc, betatce, kf, af, gdsnoi;
    double nlev;        // as the card gives it; noise_formula is its integer
    double t_measured;  // degC; NaN when the card gives none
    double tnom = 300.15;  // kelvin
    int noise_formula = 0;
    bool mc_guarded = false;  // b != 1 with pb = vto: the tail term is dropped

    // The declared defaults.
    JfetCard();
    static JfetCard from_model(const Model* model, double tnom_c);
};

inline constexpr BoundParam<JfetCard> JFET_ROWS[] = {
    {{"af", "", 1.0, "", "flicker noise exponent", 0.0}, &JfetCard::af},
    {{"alpha", "", 0.0, "1/V", "impact-ionization coefficient"}, &JfetCard::alpha},
    {{"b", "", 1.0, "", "doping-tail parameter"}, &JfetCard::b},
    {{"beta", "", 1e-4, "A/V^2", "transconductance coefficient"}, &JfetCard::beta},
    {{"betatce", "", 0.0, "%/degC", "exponential temperature coefficient of beta"}, &JfetCard::betatce},
    {{"cgd", "", 0.0, "F", "zero-bias gate-drain capacitance", 0.0}, &JfetCard::cgd},
    {{"cgs", "", 0.0, "F", "zero-bias gate-source capacitance", 0.0}, &JfetCard::cgs},
    {{"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient", 0.0, 1.0}, &JfetCard::fc},
    {{"gdsnoi", "", 1.0, "", "channel noise factor of the nlev=3 formula"}, &JfetCard::gdsnoi},
    {{"is", "", 1e-14, "A", "gate junction saturation current", 0.0}, &JfetCard::is},
    {{"isr", "", 0.0, "A", "gate junction recombination current", 0.0}, &JfetCard::isr},
    {{"kf", "", 0.0, "", "flicker noise coefficient", 0.0}, &JfetCard::kf},
    {{"lambda", "", 0.0, "1/V", "channel-length modulation"}, &JfetCard::lambda},
    {{"m", "mj", 0.5, "", "gate junction grading coefficient", 0.0}, &JfetCard::mj},
    {{"mfg", "", 0.0, "", "manufacturer, not simulated"}},
    {{"n", "", 1.0, "", "gate junction emission coefficient", 0.0}, &JfetCard::n},
    {{"nlev", "", 0.0, "", "channel noise formula (3: the gdsnoi form)"}, &JfetCard::nlev},
    {{"nr", "", 2.0, "", "recombination emission coefficient", 0.0}, &JfetCard::nr},
    {{"pb", "", 1.0, "V", "gate junction potential"}, &JfetCard::pb},
    {{"rd", "", 0.0, "Ohm", "drain resistance", 0.0}, &JfetCard::rd},
    {{"rs", "", 0.0, "Ohm", "source resistance", 0.0}, &JfetCard::rs},
    {{"t_abs", "", kUnset, "degC", "absolute device temperature"}},
    {{"t_measured", "tnom tref", kUnset, "degC",
      "parameter measurement temperature (the circuit's tnom when not given)"}, &JfetCard::t_measured},
    {{"t_rel_gobal", "", 0.0, "degC", "temperature offset from the circuit's"}},
    {{"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"}},
    {{"vk", "", 0.0, "V", "impact-ionization knee voltage"}, &JfetCard::vk},
    {{"vt0", "vto", -2.0, "V", "pinch-off voltage"}, &JfetCard::vto},
    {{"vtotc", "", 0.0, "V/degC", "linear temperature coefficient of vto"}, &JfetCard::vtotc},
    {{"xti", "", 3.0, "", "saturation current temperature exponent"}, &JfetCard::xti},
};
inline constexpr auto JFET_PARAMS = param_specs(JFET_ROWS);

inline JfetCard::JfetCard() { bind_all(*this, JFET_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct JfetLine {
    double area, m, temp;
};
inline constexpr BoundParam<JfetLine> JFET_LINE[] = {
    {{"area", "", 1.0, "", "area factor"}, &JfetLine::area},
    {{"m", "", 1.0, "", "parallel multiplier"}, &JfetLine::m},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}, &JfetLine::temp},
};

}  // namespace ostrel_sim::devices::jfet
