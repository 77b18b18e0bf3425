// The diode's model parameters, one declaration each: name, default and the
// card field it binds. Names the card may
// give that the simulation does not use (ratings, package data) are listed
// so that elaboration accepts them, with what they are.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::diode {

// The row bits of the cards (family.cpp): the junction diode's, and level
// 2's (the tunnelling oxide diode).
inline constexpr std::uint8_t kSpice = 1, kOxide = 2;

// The card as the diode reads it, bound from its rows below; the model's
// working values are taken from it.
struct DiodeCard {
    // Each field is bound by a row of DIODE_ROWS that holds its member pointer, and nothing else
    // initializes it: a field added here without a row would stay indeterminate even after the
    // constructor has run. The reverse is allowed, since t_abs and the ratings have rows but no
    // field. Temperatures such as tnom are in degrees C as the card gives them, whereas
    // DiodeModelParams::tnom is in kelvin, so 27 here matches 300.15 there. Fields whose row
    // defaults to kUnset (ns, roff, rrev, tnom, vjsw) must be checked for that marker before they
    // enter arithmetic.
    double af, bv, cjo, cjsw, eg, epsilon, fc, fcs, ibv, ibvl, ikf, ilimit, is, isr, isw, kf, m, mjsw, n, nbv,
        nbvl, nr, ns, perim, revepsilon, revilimit, roff, ron, rrev, rs, rsw, t_rel_gobal, tbv1, tbv2, tikf, tnom,
        trs1, trs2, tt, vfwd, vj, vjsw, vp, vrev, xti;
    // These keep the card's units, V/cm for ef and er and Angstrom for tox, while Level2 works in
    // metres and holds the products of field and thickness. With the defaults, ef = 1e8 V/cm is
    // 1e10 V/m and tox = 100 Angstrom is 1e-8 m, so their product is 100 V, the value
    // Level2::ef_tox starts from. jr defaults to kUnset, because a card that leaves it out takes
    // jf instead.
    double ef, er, jf, jr, tox, xw;  // level 2

    // The declared defaults.
    DiodeCard();
};

// A row reads: name, aliases separated by spaces, default, unit, description, low and high limit,
// then the bits of the cards that accept it. The member pointer after the inner braces binds the
// value to a field; a row without one only makes the name acceptable. Trailing items left out of a
// row take the defaults of the row type. A name may occur twice when the bits differ: t_measured
// and tref are aliases of tnom under kSpice but rows of their own under kOxide. Keep defaults here
// alone, since the constructor and the published parameter list both come from this table.
inline constexpr BoundParam<DiodeCard> DIODE_ROWS[] = {
    {{"af", "", 1.0, "", "flicker noise exponent", 0.0}, &DiodeCard::af},
    {{"bv", "vb", kNoLimit, "V", "reverse breakdown voltage", kNoLow, kNoLimit, kSpice}, &DiodeCard::bv},
    {{"cjo", "cj cj0", 0.0, "F", "zero-bias junction capacitance", 0.0, kNoLimit, kSpice}, &DiodeCard::cjo},
    {{"cjsw", "", 0.0, "F", "sidewall junction capacitance", 0.0, kNoLimit, kSpice}, &DiodeCard::cjsw},
    {{"deg", "", 0.0, "", "degradation rating, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"diss", "", 0.0, "W", "power rating, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"eg", "", 1.11, "eV", "band gap", 0.0, kNoLimit, kSpice}, &DiodeCard::eg},
    {{"epsilon", "", 0.0, "V", "ideal diode: forward knee width", 0.0, kNoLimit, kSpice}, &DiodeCard::epsilon},
    {{"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient", 0.0, 1.0, kSpice}, &DiodeCard::fc},
    {{"fcs", "", 0.0, "", "sidewall forward-bias capacitance coefficient (fc when 0)", 0.0, 1.0, kSpice}, &DiodeCard::fcs},
    {{"iave", "", 0.0, "A", "average current rating, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"ibv", "", 1e-10, "A", "current at the breakdown voltage", kNoLow, kNoLimit, kSpice}, &DiodeCard::ibv},
    {{"ibvl", "", 0.0, "A", "low-level breakdown knee current", kNoLow, kNoLimit, kSpice}, &DiodeCard::ibvl},
    {{"ikf", "ik", kNoLimit, "A", "high-injection knee current", kNoLow, kNoLimit, kSpice}, &DiodeCard::ikf},
    {{"ilimit", "", kNoLimit, "A", "ideal diode: forward current limit", kNoLow, kNoLimit, kSpice}, &DiodeCard::ilimit},
    {{"ipk", "", 0.0, "A", "peak current rating, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"irms", "", 0.0, "A", "rms current rating, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"is", "", 1e-14, "A", "saturation current", 0.0, kNoLimit, kSpice}, &DiodeCard::is},
    {{"isr", "", 0.0, "A", "recombination current", 0.0, kNoLimit, kSpice}, &DiodeCard::isr},
    {{"isw", "", 0.0, "A", "sidewall saturation current", 0.0, kNoLimit, kSpice}, &DiodeCard::isw},
    {{"kf", "", 0.0, "", "flicker noise coefficient", 0.0}, &DiodeCard::kf},
    {{"leakage", "", 0.0, "A", "leakage rating, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"m", "mj", 0.5, "", "grading coefficient", 0.0, kNoLimit, kSpice}, &DiodeCard::m},
    {{"mfg", "", 0.0, "", "manufacturer, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"mjsw", "", 0.33, "", "sidewall grading coefficient", 0.0, kNoLimit, kSpice}, &DiodeCard::mjsw},
    {{"n", "", 1.0, "", "emission coefficient", 0.0, kNoLimit, kSpice}, &DiodeCard::n},
    {{"nbv", "", 1.0, "", "breakdown emission coefficient", 0.0, kNoLimit, kSpice}, &DiodeCard::nbv},
    {{"nbvl", "", 1.0, "", "low-level breakdown emission coefficient", 0.0, kNoLimit, kSpice}, &DiodeCard::nbvl},
    {{"nr", "", 2.0, "", "recombination emission coefficient", 0.0, kNoLimit, kSpice}, &DiodeCard::nr},
    {{"ns", "", kUnset, "", "sidewall emission coefficient (n when not given)", 0.0, kNoLimit, kSpice}, &DiodeCard::ns},
    {{"perim", "", 0.0, "m", "default junction perimeter", 0.0, kNoLimit, kSpice}, &DiodeCard::perim},
    {{"revepsilon", "", 0.0, "V", "ideal diode: reverse knee width", 0.0, kNoLimit, kSpice}, &DiodeCard::revepsilon},
    {{"revilimit", "", kNoLimit, "A", "ideal diode: reverse current limit", kNoLow, kNoLimit, kSpice}, &DiodeCard::revilimit},
    {{"roff", "", kUnset, "Ohm", "ideal diode: off resistance (1/gmin when not given)", kNoLow, kNoLimit, kSpice}, &DiodeCard::roff},
    {{"ron", "", 0.001, "Ohm", "ideal diode: on resistance", kNoLow, kNoLimit, kSpice}, &DiodeCard::ron},
    {{"rrev", "", kUnset, "Ohm", "ideal diode: breakdown resistance (ron when not given)", kNoLow, kNoLimit, kSpice}, &DiodeCard::rrev},
    {{"rs", "", 0.0, "Ohm", "series resistance", 0.0, kNoLimit, kSpice}, &DiodeCard::rs},
    {{"rsw", "", 0.0, "Ohm", "sidewall series resistance", 0.0, kNoLimit, kSpice}, &DiodeCard::rsw},
    {{"t_abs", "", kUnset, "degC", "absolute device temperature"}},
    {{"t_rel_gobal", "t_rel_global", 0.0, "degC", "temperature offset from the circuit's"}, &DiodeCard::t_rel_gobal},
    {{"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"}},
    {{"tbv1", "", 0.0, "1/degC", "breakdown voltage temperature coefficient", kNoLow, kNoLimit, kSpice}, &DiodeCard::tbv1},
    {{"tbv2", "", 0.0, "1/degC^2", "breakdown voltage quadratic temperature coefficient", kNoLow, kNoLimit, kSpice}, &DiodeCard::tbv2},
    {{"tikf", "", 0.0, "1/degC", "knee current temperature coefficient", kNoLow, kNoLimit, kSpice}, &DiodeCard::tikf},
    {{"tnom", "t_measured tref", kUnset, "degC", "parameter measurement temperature (the circuit's tnom when not given)", kNoLow, kNoLimit, kSpice}, &DiodeCard::tnom},
    {{"trs1", "", 0.0, "1/degC", "series resistance temperature coefficient", kNoLow, kNoLimit, kSpice}, &DiodeCard::trs1},
    {{"trs2", "", 0.0, "1/degC^2", "series resistance quadratic temperature coefficient", kNoLow, kNoLimit, kSpice}, &DiodeCard::trs2},
    {{"tt", "", 0.0, "s", "transit time", 0.0, kNoLimit, kSpice}, &DiodeCard::tt},
    {{"type", "", 0.0, "", "device type text, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"vfwd", "", 0.0, "V", "ideal diode: forward threshold", kNoLow, kNoLimit, kSpice}, &DiodeCard::vfwd},
    {{"vj", "", 1.0, "V", "junction potential", 0.0, kNoLimit, kSpice}, &DiodeCard::vj},
    {{"vjsw", "", kUnset, "V", "sidewall junction potential (vj when not given)", 0.0, kNoLimit, kSpice}, &DiodeCard::vjsw},
    {{"vp", "", 0.0, "V", "soft reverse recovery voltage", 0.0, kNoLimit, kSpice}, &DiodeCard::vp},
    {{"vpk", "", 0.0, "V", "peak voltage rating, not simulated", kNoLow, kNoLimit, kSpice}},
    {{"vrev", "", kNoLimit, "V", "ideal diode: reverse breakdown voltage", kNoLow, kNoLimit, kSpice}, &DiodeCard::vrev},
    {{"xti", "", 3.0, "", "saturation current temperature exponent", kNoLow, kNoLimit, kSpice}, &DiodeCard::xti},
    // Level 2, the tunnelling oxide diode, reads its own names.
    {{"dl", "", 0.0, "m", "level 2: length offset, not simulated", kNoLow, kNoLimit, kOxide}},
    {{"dtox", "", 0.0, "m", "level 2: oxide thickness offset, not simulated", kNoLow, kNoLimit, kOxide}},
    {{"dw", "", 0.0, "m", "level 2: width offset, not simulated", kNoLow, kNoLimit, kOxide}},
    {{"ef", "", 1e8, "V/cm", "level 2: forward tunnelling field", kNoLow, kNoLimit, kOxide}, &DiodeCard::ef},
    {{"er", "", 1e8, "V/cm", "level 2: reverse tunnelling field", kNoLow, kNoLimit, kOxide}, &DiodeCard::er},
    {{"jf", "", 1e-10, "A", "level 2: forward tunnelling current", kNoLow, kNoLimit, kOxide}, &DiodeCard::jf},
    {{"jr", "", kUnset, "A", "level 2: reverse tunnelling current (jf when not given)", kNoLow, kNoLimit, kOxide}, &DiodeCard::jr},
    {{"l", "", 0.0, "m", "level 2: length, not simulated", kNoLow, kNoLimit, kOxide}},
    {{"t_measured", "", kUnset, "degC", "level 2: measurement temperature, as tnom", kNoLow, kNoLimit, kOxide}},
    // Level 2 spells the measurement temperature's names as names of their own.
    {{"tnom", "", kUnset, "degC", "level 2: measurement temperature (the circuit's tnom when not given)", kNoLow, kNoLimit, kOxide}},
    {{"tox", "", 100.0, "Angstrom", "level 2: oxide thickness", kNoLow, kNoLimit, kOxide}, &DiodeCard::tox},
    {{"tref", "", kUnset, "degC", "level 2: measurement temperature, as tnom", kNoLow, kNoLimit, kOxide}},
    {{"w", "", 0.0, "m", "level 2: width, not simulated", kNoLow, kNoLimit, kOxide}},
    {{"xw", "", 0.0, "", "level 2: relative widening of the oxide area", kNoLow, kNoLimit, kOxide}, &DiodeCard::xw},
};
// The plain parameter list for the family descriptor, derived at compile time from the same rows
// that fill DiodeCard, so a changed name or default reaches the registry and the reader together.
inline constexpr auto DIODE_PARAMS = param_specs(DIODE_ROWS);

// Passing null in place of a card leaves each bound field at its row's default, for example is =
// 1e-14 and vj = 1. The definition has to stand below the table because it reads DIODE_ROWS, while
// the table needs the struct's members declared first to take pointers to them. It is inline
// because the header may be included in several source files.
inline DiodeCard::DiodeCard() { bind_all(*this, DIODE_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
// A default of kUnset marks a value whose absence the reader acts on.
struct DiodeLine {
    // Unlike DiodeCard, this struct has no constructor that applies the declared defaults. A
    // value-initialized DiodeLine{} holds zeros, so m would be 0 rather than 1 until the rows of
    // DIODE_LINE are bound to it. The temp parameter has a row below but no field here.
    double area, m, n, perim, rpar;
};
// The names m and n mean something else here than on the card: here they are the parallel
// multiplier and the number of diodes in series, there the grading and emission coefficients. For
// a standard diode area and m multiply, so area = 3 with m = 2 gives a scale of 6, while an ideal
// diode takes 2 from m alone. The sidewall junction scales with perimeter times m, so perim = 10
// with m = 2 gives 20. Since perim defaults to kUnset, an omitted value can fall back to the
// card's perim.
inline constexpr BoundParam<DiodeLine> DIODE_LINE[] = {
    {{"area", "", kUnset, "", "area factor (an ideal diode ignores it)"}, &DiodeLine::area},
    {{"m", "mfactor mfact", 1.0, "", "parallel multiplier"}, &DiodeLine::m},
    {{"n", "", 1.0, "", "diodes in series (below 1: one)"}, &DiodeLine::n},
    {{"perim", "", kUnset, "m", "junction perimeter (default the card's perim)"}, &DiodeLine::perim},
    {{"rpar", "", 0.0, "Ohm", "parallel resistance (0: none)"}, &DiodeLine::rpar},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}},
};

}  // namespace ostrel_sim::devices::diode
