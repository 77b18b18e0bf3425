// The vertical power MOSFET's model parameters, one declaration each. Names
// the card may give that the simulation does not use (the thermal network,
// datasheet annotations, binning limits) are listed so that elaboration
// accepts them, with what they are.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::vdmos {

inline constexpr ParamSpec VDMOS_PARAMS[] = {
    {"a", "", 1.0, "1/V", "shape factor of the gate-drain capacitance curve"},
    {"af", "", 1.0, "", "flicker noise exponent"},
    {"bex", "", -1.5, "", "temperature exponent of kp"},
    {"bv", "", kNoLimit, "V", "body diode breakdown voltage (none when not given)"},
    {"c1", "", 0.0, "J/K", "thermal network capacitance, not simulated"},
    {"c2", "", 0.0, "J/K", "thermal network capacitance, not simulated"},
    {"c3", "", 0.0, "J/K", "thermal network capacitance, not simulated"},
    {"c4", "", 0.0, "J/K", "thermal network capacitance, not simulated"},
    {"c6", "", 0.0, "J/K", "thermal network capacitance, not simulated"},
    {"cgdmax", "", 0.0, "F", "largest gate-drain capacitance"},
    {"cgdmin", "", 0.0, "F", "smallest gate-drain capacitance"},
    {"cgs", "cgso", 0.0, "F", "gate-source capacitance"},
    {"cheatsink", "", 0.0, "J/K", "heat sink capacitance, not simulated"},
    {"cj0", "cjo", 0.0, "F", "zero-bias body diode capacitance"},
    {"eg", "", 1.11, "eV", "energy gap of the body diode's saturation current law"},
    {"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient"},
    {"gdsnoi", "", 1.0, "", "channel noise factor of the nlev=3 formula"},
    {"ibv", "", 1e-10, "A", "current at the breakdown knee"},
    {"iexponent", "", 0.0, "", "datasheet annotation, not simulated"},
    {"imult", "", 0.0, "", "datasheet annotation, not simulated"},
    {"is", "", 1e-14, "A", "body diode saturation current"},
    {"kf", "", 0.0, "", "flicker noise coefficient"},
    {"kp", "", 1.0, "A/V^2", "transconductance coefficient"},
    {"ksubthres", "", 0.0, "V", "subthreshold smoothing voltage"},
    {"l", "", kUnset, "m", "channel length (the circuit's defl when only w is given)"},
    {"lambda", "", 0.0, "1/V", "channel-length modulation"},
    {"lmax", "", 0.0, "m", "binning limit, not simulated"},
    {"lmin", "", 0.0, "m", "binning limit, not simulated"},
    {"m", "", 0.5, "", "body diode grading coefficient"},
    {"mfg", "", 0.0, "", "manufacturer, not simulated"},
    {"mtriode", "", 1.0, "", "triode-region factor"},
    {"n", "", 1.0, "", "body diode emission coefficient"},
    {"nbv", "", 1.0, "", "breakdown emission coefficient"},
    {"nlev", "", 2.0, "", "noise formula (3: overdrive channel noise, below 2: current flicker)"},
    {"phi", "", 0.6, "V", "surface potential of the threshold temperature law"},
    {"qg", "", 0.0, "C", "datasheet gate charge, not simulated"},
    {"r1", "", 0.0, "K/W", "thermal network resistance, not simulated"},
    {"r2", "", 0.0, "K/W", "thermal network resistance, not simulated"},
    {"r3", "", 0.0, "K/W", "thermal network resistance, not simulated"},
    {"r4", "", 0.0, "K/W", "thermal network resistance, not simulated"},
    {"r6", "", 0.0, "K/W", "thermal network resistance, not simulated"},
    {"rb", "", 0.0, "Ohm", "body diode series resistance"},
    {"rd", "", 0.0, "Ohm", "drain resistance"},
    {"rds", "", kNoLimit, "Ohm", "drain-source shunt resistance (none when not given)"},
    {"rg", "", 0.0, "Ohm", "gate resistance"},
    {"ron", "", 0.0, "Ohm", "datasheet on-resistance, not simulated"},
    {"rs", "", 0.0, "Ohm", "source resistance"},
    {"rthetaja", "", 0.0, "K/W", "junction-to-ambient thermal resistance, not simulated"},
    {"subthres", "", 0.0, "V^2", "subthreshold strength the smoothing voltage is derived from"},
    {"tambient", "", 0.0, "degC", "ambient of the thermal network, not simulated"},
    {"theta", "", 0.0, "1/V", "mobility degradation"},
    {"tksubthres1", "", 0.0, "1/K", "linear temperature coefficient of the smoothing voltage"},
    {"tksubthres2", "", 0.0, "1/K^2", "quadratic temperature coefficient of the smoothing voltage"},
    {"tnom", "tref", kUnset, "degC", "parameter measurement temperature (the circuit's tnom when not given)"},
    {"trb1", "", 0.0, "1/K", "linear temperature coefficient of rb"},
    {"trb2", "", 0.0, "1/K^2", "quadratic temperature coefficient of rb"},
    {"trd1", "", 0.0, "1/K", "linear temperature coefficient of rd"},
    {"trd2", "", 0.0, "1/K^2", "quadratic temperature coefficient of rd"},
    {"trg1", "", 0.0, "1/K", "linear temperature coefficient of rg"},
    {"trg2", "", 0.0, "1/K^2", "quadratic temperature coefficient of rg"},
    {"trs1", "", 0.0, "1/K", "linear temperature coefficient of rs"},
    {"trs2", "", 0.0, "1/K^2", "quadratic temperature coefficient of rs"},
    {"tt", "", 0.0, "s", "body diode transit time"},
    {"vdmosn", "", 0.0, "", "datasheet annotation, not simulated"},
    {"vds", "", 0.0, "V", "datasheet drain-source rating, not simulated"},
    {"vj", "", 1.0, "V", "body diode junction potential"},
    {"vto", "vt0", 0.0, "V", "threshold voltage"},
    {"vtotc", "", kUnset, "V/K", "linear temperature coefficient of vto (the surface-potential law when not given)"},
    {"w", "", kUnset, "m", "channel width (the circuit's defw when only l is given)"},
    {"wmax", "", 0.0, "m", "binning limit, not simulated"},
    {"wmin", "", 0.0, "m", "binning limit, not simulated"},
    {"xti", "", 3.0, "", "saturation current temperature exponent"},
};

// The instance parameters the readers take from an element line: read<> of
// a name not here does not compile, and elaboration warns of such a name.
inline constexpr std::string_view VDMOS_INSTANCE[] = {"l", "w", "m", "temp"};

}  // namespace ostrel_sim::devices::vdmos
