// The vertical power MOSFET's model parameters, one declaration each: name,
// default and the card field it binds. Names
// the card may give that the simulation does not use (the thermal network,
// datasheet annotations, binning limits) are listed so that elaboration
// accepts them, with what they are.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::vdmos {

// The card as the model reads it, bound from its rows below.
struct VdmosCard {
    // Every field is a plain double with no initialiser of its own, so its starting value comes
    // only from the constructor's pass over VDMOS_ROWS. A field added here without a row there
    // would hold an indeterminate value. Here m is the body diode's grading coefficient, not the
    // parallel multiplier, which is VdmosLine::m. tnom is in degC as written on a card, whereas
    // Vdmos::tnom is in kelvin. nlev is a double too, although it selects a formula.
    double a, af, bex, bv, cgdmax, cgdmin, cgs, cj0, eg, fc, gdsnoi, ibv, is, kf, kp, ksubthres, l, lambda, m,
        mtriode, n, nbv, nlev, phi, rb, rd, rds, rg, rs, subthres, theta, tksubthres1, tksubthres2, tnom,
        trb1, trb2, trd1, trd2, trg1, trg2, trs1, trs2, tt, vj, vto, vtotc, w, xti;

    // The declared defaults.
    VdmosCard();
};

// Each row gives name, alternative name (empty if there is none), default, unit and description,
// then the field it fills. A row without a member pointer has no field, so a value given for c1 or
// ron reaches nothing in VdmosCard. Two defaults are markers, not quantities: kUnset (l, w, tnom,
// vtotc) means a reader has to find the value elsewhere or use another law, and kNoLimit (bv, rds)
// means the effect is absent. Test for them before doing arithmetic. The description of subthres
// ties it to ksubthres: one is a strength in V^2, the other the smoothing voltage itself in V.
inline constexpr BoundParam<VdmosCard> VDMOS_ROWS[] = {
    {{"a", "", 1.0, "1/V", "shape factor of the gate-drain capacitance curve"}, &VdmosCard::a},
    {{"af", "", 1.0, "", "flicker noise exponent"}, &VdmosCard::af},
    {{"bex", "", -1.5, "", "temperature exponent of kp"}, &VdmosCard::bex},
    {{"bv", "", kNoLimit, "V", "body diode breakdown voltage (none when not given)"}, &VdmosCard::bv},
    {{"c1", "", 0.0, "J/K", "thermal network capacitance, not simulated"}},
    {{"c2", "", 0.0, "J/K", "thermal network capacitance, not simulated"}},
    {{"c3", "", 0.0, "J/K", "thermal network capacitance, not simulated"}},
    {{"c4", "", 0.0, "J/K", "thermal network capacitance, not simulated"}},
    {{"c6", "", 0.0, "J/K", "thermal network capacitance, not simulated"}},
    {{"cgdmax", "", 0.0, "F", "largest gate-drain capacitance"}, &VdmosCard::cgdmax},
    {{"cgdmin", "", 0.0, "F", "smallest gate-drain capacitance"}, &VdmosCard::cgdmin},
    {{"cgs", "cgso", 0.0, "F", "gate-source capacitance"}, &VdmosCard::cgs},
    {{"cheatsink", "", 0.0, "J/K", "heat sink capacitance, not simulated"}},
    {{"cj0", "cjo", 0.0, "F", "zero-bias body diode capacitance"}, &VdmosCard::cj0},
    {{"eg", "", 1.11, "eV", "energy gap of the body diode's saturation current law"}, &VdmosCard::eg},
    {{"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient"}, &VdmosCard::fc},
    {{"gdsnoi", "", 1.0, "", "channel noise factor of the nlev=3 formula"}, &VdmosCard::gdsnoi},
    {{"ibv", "", 1e-10, "A", "current at the breakdown knee"}, &VdmosCard::ibv},
    {{"iexponent", "", 0.0, "", "datasheet annotation, not simulated"}},
    {{"imult", "", 0.0, "", "datasheet annotation, not simulated"}},
    {{"is", "", 1e-14, "A", "body diode saturation current"}, &VdmosCard::is},
    {{"kf", "", 0.0, "", "flicker noise coefficient"}, &VdmosCard::kf},
    {{"kp", "", 1.0, "A/V^2", "transconductance coefficient"}, &VdmosCard::kp},
    {{"ksubthres", "", 0.0, "V", "subthreshold smoothing voltage"}, &VdmosCard::ksubthres},
    {{"l", "", kUnset, "m", "channel length (the circuit's defl when only w is given)"}, &VdmosCard::l},
    {{"lambda", "", 0.0, "1/V", "channel-length modulation"}, &VdmosCard::lambda},
    {{"lmax", "", 0.0, "m", "binning limit, not simulated"}},
    {{"lmin", "", 0.0, "m", "binning limit, not simulated"}},
    {{"m", "", 0.5, "", "body diode grading coefficient"}, &VdmosCard::m},
    {{"mfg", "", 0.0, "", "manufacturer, not simulated"}},
    {{"mtriode", "", 1.0, "", "triode-region factor"}, &VdmosCard::mtriode},
    {{"n", "", 1.0, "", "body diode emission coefficient"}, &VdmosCard::n},
    {{"nbv", "", 1.0, "", "breakdown emission coefficient"}, &VdmosCard::nbv},
    {{"nlev", "", 2.0, "", "noise formula (3: overdrive channel noise, below 2: current flicker)"}, &VdmosCard::nlev},
    {{"phi", "", 0.6, "V", "surface potential of the threshold temperature law"}, &VdmosCard::phi},
    {{"qg", "", 0.0, "C", "datasheet gate charge, not simulated"}},
    {{"r1", "", 0.0, "K/W", "thermal network resistance, not simulated"}},
    {{"r2", "", 0.0, "K/W", "thermal network resistance, not simulated"}},
    {{"r3", "", 0.0, "K/W", "thermal network resistance, not simulated"}},
    {{"r4", "", 0.0, "K/W", "thermal network resistance, not simulated"}},
    {{"r6", "", 0.0, "K/W", "thermal network resistance, not simulated"}},
    {{"rb", "", 0.0, "Ohm", "body diode series resistance"}, &VdmosCard::rb},
    {{"rd", "", 0.0, "Ohm", "drain resistance"}, &VdmosCard::rd},
    {{"rds", "", kNoLimit, "Ohm", "drain-source shunt resistance (none when not given)"}, &VdmosCard::rds},
    {{"rg", "", 0.0, "Ohm", "gate resistance"}, &VdmosCard::rg},
    {{"ron", "", 0.0, "Ohm", "datasheet on-resistance, not simulated"}},
    {{"rs", "", 0.0, "Ohm", "source resistance"}, &VdmosCard::rs},
    {{"rthetaja", "", 0.0, "K/W", "junction-to-ambient thermal resistance, not simulated"}},
    {{"subthres", "", 0.0, "V^2", "subthreshold strength the smoothing voltage is derived from"}, &VdmosCard::subthres},
    {{"tambient", "", 0.0, "degC", "ambient of the thermal network, not simulated"}},
    {{"theta", "", 0.0, "1/V", "mobility degradation"}, &VdmosCard::theta},
    {{"tksubthres1", "", 0.0, "1/K", "linear temperature coefficient of the smoothing voltage"}, &VdmosCard::tksubthres1},
    {{"tksubthres2", "", 0.0, "1/K^2", "quadratic temperature coefficient of the smoothing voltage"}, &VdmosCard::tksubthres2},
    {{"tnom", "tref", kUnset, "degC", "parameter measurement temperature (the circuit's tnom when not given)"}, &VdmosCard::tnom},
    {{"trb1", "", 0.0, "1/K", "linear temperature coefficient of rb"}, &VdmosCard::trb1},
    {{"trb2", "", 0.0, "1/K^2", "quadratic temperature coefficient of rb"}, &VdmosCard::trb2},
    {{"trd1", "", 0.0, "1/K", "linear temperature coefficient of rd"}, &VdmosCard::trd1},
    {{"trd2", "", 0.0, "1/K^2", "quadratic temperature coefficient of rd"}, &VdmosCard::trd2},
    {{"trg1", "", 0.0, "1/K", "linear temperature coefficient of rg"}, &VdmosCard::trg1},
    {{"trg2", "", 0.0, "1/K^2", "quadratic temperature coefficient of rg"}, &VdmosCard::trg2},
    {{"trs1", "", 0.0, "1/K", "linear temperature coefficient of rs"}, &VdmosCard::trs1},
    {{"trs2", "", 0.0, "1/K^2", "quadratic temperature coefficient of rs"}, &VdmosCard::trs2},
    {{"tt", "", 0.0, "s", "body diode transit time"}, &VdmosCard::tt},
    {{"vdmosn", "", 0.0, "", "datasheet annotation, not simulated"}},
    {{"vds", "", 0.0, "V", "datasheet drain-source rating, not simulated"}},
    {{"vj", "", 1.0, "V", "body diode junction potential"}, &VdmosCard::vj},
    {{"vto", "vt0", 0.0, "V", "threshold voltage"}, &VdmosCard::vto},
    {{"vtotc", "", kUnset, "V/K", "linear temperature coefficient of vto (the surface-potential law when not given)"}, &VdmosCard::vtotc},
    {{"w", "", kUnset, "m", "channel width (the circuit's defw when only l is given)"}, &VdmosCard::w},
    {{"wmax", "", 0.0, "m", "binning limit, not simulated"}},
    {{"wmin", "", 0.0, "m", "binning limit, not simulated"}},
    {{"xti", "", 3.0, "", "saturation current temperature exponent"}, &VdmosCard::xti},
};
// Derived from the rows at compile time, so the list of names and defaults cannot drift from the
// bindings. A parameter is added or changed in VDMOS_ROWS alone.
inline constexpr auto VDMOS_PARAMS = param_specs(VDMOS_ROWS);

// The definition stands below the table because the two depend on each other: the rows take
// pointers to members of VdmosCard, so the struct must come first, and this body needs the
// finished rows. The null last argument means there is no card to read, which leaves the row
// defaults, for example kp = 1.0 and is = 1e-14, with tnom still at kUnset. It is inline because
// the header may be included in several translation units.
inline VdmosCard::VdmosCard() { bind_all(*this, VDMOS_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
// A default of kUnset is the card's value, else the option's, or the
// circuit's for temp.
struct VdmosLine {
    // Unlike VdmosCard there is no constructor, so a default-initialised VdmosLine holds
    // indeterminate values until VDMOS_LINE has been bound to it. The m here counts parallel
    // devices and has nothing to do with the card's m.
    double l, w, m, temp;
};
// l, w and temp start at kUnset so that a reader can tell "not given" from a real number and go on
// to the next source. With l=2u on the line and l=1u on the card, the line's 2u applies; without
// the line's value, the card's 1u does. m has a true default of 1.0 instead, so leaving it out is
// the same as writing m=1, and it must not fall back to the card's m, whose default of 0.5 is a
// grading coefficient.
inline constexpr BoundParam<VdmosLine> VDMOS_LINE[] = {
    {{"l", "", kUnset, "m", "channel length (default the card's l, else .options defl)"}, &VdmosLine::l},
    {{"w", "", kUnset, "m", "channel width (default the card's w, else .options defw)"}, &VdmosLine::w},
    {{"m", "", 1.0, "", "parallel multiplier"}, &VdmosLine::m},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}, &VdmosLine::temp},
};

}  // namespace ostrel_sim::devices::vdmos
