// The classic MOSFET's model parameters (levels 1, 2, 3 and 6), one
// declaration each. The levels accept different names, so each row says
// which levels' lists hold it. Names the card may give that no level
// simulates are listed so that elaboration accepts them.
#pragma once

#include <cstdint>
#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::mos {

// The levels' accepted-name lists, in the order of the row bits below.
inline constexpr std::string_view MOS_LISTS[] = {"mos1", "mos2", "mos3", "mos6"};
inline constexpr std::uint8_t L1 = 1, L2 = 2, L3 = 4, L6 = 8;
inline constexpr std::uint8_t L123 = L1 | L2 | L3, LALL = L1 | L2 | L3 | L6;

inline constexpr ParamSpec MOS_PARAMS[] = {
    {"ad", "", kUnset, "m^2", "default drain junction area (the option defad when not given)", 0.0, kNoLimit, L123},
    {"af", "", 1.0, "", "flicker noise exponent", 0.0, kNoLimit, L123},
    {"alpha", "", 0.0, "", "impact ionisation coefficient, not simulated", kNoLow, kNoLimit, L3},
    {"as", "", kUnset, "m^2", "default source junction area (the option defas when not given)", 0.0, kNoLimit, L123},
    {"cbd", "", 0.0, "F", "zero-bias bulk-drain junction capacitance (from cj and ad when not given)", 0.0, kNoLimit, LALL},
    {"cbs", "", 0.0, "F", "zero-bias bulk-source junction capacitance (from cj and as when not given)", 0.0, kNoLimit, LALL},
    {"cgbo", "", 0.0, "F/m", "gate-bulk overlap capacitance per channel length", 0.0, kNoLimit, LALL},
    {"cgdo", "", 0.0, "F/m", "gate-drain overlap capacitance per channel width", 0.0, kNoLimit, LALL},
    {"cgso", "", 0.0, "F/m", "gate-source overlap capacitance per channel width", 0.0, kNoLimit, LALL},
    {"cj", "", 0.0, "F/m^2", "bottom junction capacitance per area", 0.0, kNoLimit, LALL},
    {"cjsw", "", 0.0, "F/m", "sidewall junction capacitance per perimeter", 0.0, kNoLimit, LALL},
    {"delta", "", 0.0, "", "width effect on threshold", kNoLow, kNoLimit, L2 | L3},
    {"dw", "wd", 0.0, "m", "width reduction per side", kNoLow, kNoLimit, L2},
    {"eta", "", 0.0, "", "static feedback on threshold", kNoLow, kNoLimit, L3},
    {"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient", 0.0, 1.0, LALL},
    {"gamma", "", 0.0, "V^0.5", "bulk threshold parameter (from nsub when not given)", kNoLow, kNoLimit, LALL},
    {"gamma1", "", 0.0, "V^0.5", "bulk threshold parameter near the drain", kNoLow, kNoLimit, L6},
    {"gdsnoi", "", 1.0, "", "channel shot noise coefficient (nlev 3)", 0.0, kNoLimit, L123},
    {"input_delta", "", 0.0, "", "width effect on threshold as given, not simulated", kNoLow, kNoLimit, L3},
    {"is", "", 1e-14, "A", "bulk junction saturation current", 0.0, kNoLimit, LALL},
    {"js", "", 0.0, "A/m^2", "bulk junction saturation current per area", 0.0, kNoLimit, LALL},
    {"jssw", "", 0.0, "A/m", "sidewall saturation current per perimeter, not simulated", 0.0, kNoLimit, L123},
    {"k1", "", 0.25, "V^0.5", "body effect of the gate charge", kNoLow, kNoLimit, L123},
    {"kappa", "", 0.2, "", "saturation field factor", kNoLow, kNoLimit, L3},
    {"kc", "", kUnset, "A/V^nc", "saturation current coefficient (from u0 and tox when not given)", kNoLow, kNoLimit, L6},
    {"kf", "", 0.0, "", "flicker noise coefficient", 0.0, kNoLimit, L123},
    {"kp", "", kUnset, "A/V^2", "transconductance (from u0 and tox when not given, else 2e-5)", kNoLow, kNoLimit, L123},
    {"kv", "", 2.0, "V", "saturation voltage coefficient", kNoLow, kNoLimit, L6},
    {"l", "", kUnset, "m", "default channel length (the option defl when not given)", 0.0, kNoLimit, L123},
    {"lambda", "", 0.0, "1/V", "channel length modulation", kNoLow, kNoLimit, L1 | L2 | L6},
    {"lambda0", "", kUnset, "1/V", "channel length modulation (lambda when not given)", kNoLow, kNoLimit, L6},
    {"lambda1", "", 0.0, "1/V", "bulk bias effect on channel length modulation", kNoLow, kNoLimit, L6},
    {"ld", "", 0.0, "m", "lateral diffusion", kNoLow, kNoLimit, LALL},
    {"lmax", "", 0.0, "m", "largest channel length the model is for, not simulated", kNoLow, kNoLimit, LALL},
    {"lmin", "", 0.0, "m", "smallest channel length the model is for, not simulated", kNoLow, kNoLimit, LALL},
    {"mfg", "", 0.0, "", "manufacturer, not simulated", kNoLow, kNoLimit, LALL},
    {"mj", "", 0.5, "", "bottom junction grading coefficient", 0.0, kNoLimit, LALL},
    {"mjsw", "", kUnset, "", "sidewall grading coefficient (0.33 at levels 2 and 3, else 0.5)", 0.0, kNoLimit, LALL},
    {"n", "", 1.0, "", "bulk junction emission coefficient", 0.0, kNoLimit, L123},
    {"nc", "", 1.0, "", "saturation current exponent", kNoLow, kNoLimit, L6},
    {"neff", "", 1.0, "", "total channel charge coefficient", kNoLow, kNoLimit, L2},
    {"nfs", "", 0.0, "1/cm^2", "fast surface state density", 0.0, kNoLimit, L2 | L3},
    {"nlev", "", 2.0, "", "noise equation selector", 0.0, kNoLimit, L123},
    {"nrb", "", 0.0, "", "bulk diffusion squares, not simulated", 0.0, kNoLimit, L123},
    {"nrd", "", 0.0, "", "default drain diffusion squares", 0.0, kNoLimit, L123},
    {"nrg", "", 0.0, "", "gate diffusion squares, not simulated", 0.0, kNoLimit, L123},
    {"nrs", "", 0.0, "", "default source diffusion squares", 0.0, kNoLimit, L123},
    {"nss", "", 0.0, "1/cm^2", "surface state density", kNoLow, kNoLimit, LALL},
    {"nsub", "", 0.0, "1/cm^3", "substrate doping", 0.0, kNoLimit, LALL},
    {"nv", "", 0.5, "", "saturation voltage exponent", kNoLow, kNoLimit, L6},
    {"nvth", "", 0.0, "", "threshold voltage coefficient, not simulated", kNoLow, kNoLimit, L6},
    {"pb", "", 0.8, "V", "bulk junction potential", 0.0, kNoLimit, LALL},
    {"pbsw", "", 0.0, "V", "sidewall junction potential, not simulated", kNoLow, kNoLimit, L2},
    {"pd", "", 0.0, "m", "default drain junction perimeter", 0.0, kNoLimit, L123},
    {"phi", "", 0.6, "V", "surface potential (from nsub when not given)", kNoLow, kNoLimit, LALL},
    {"ps", "", 0.0, "m", "default source junction perimeter", 0.0, kNoLimit, LALL},
    {"qg", "", 0.0, "C", "gate charge rating, not simulated", kNoLow, kNoLimit, LALL},
    {"rb", "", 0.0, "Ohm", "bulk resistance", 0.0, kNoLimit, L123},
    {"rd", "", 0.0, "Ohm", "drain resistance (from rsh and nrd when not given)", 0.0, kNoLimit, LALL},
    {"rds", "", 0.0, "Ohm", "drain-source shunt resistance", 0.0, kNoLimit, L123},
    {"rg", "", 0.0, "Ohm", "gate resistance", 0.0, kNoLimit, L123},
    {"ron", "", 0.0, "Ohm", "on resistance rating, not simulated", kNoLow, kNoLimit, LALL},
    {"rs", "", 0.0, "Ohm", "source resistance (from rsh and nrs when not given)", 0.0, kNoLimit, LALL},
    {"rsh", "", 0.0, "Ohm", "diffusion sheet resistance", 0.0, kNoLimit, LALL},
    {"sigma", "", 0.0, "", "static feedback, not simulated", kNoLow, kNoLimit, L6},
    {"t_abs", "", kUnset, "degC", "absolute device temperature", kNoLow, kNoLimit, L1 | L3 | L6},
    {"t_measured", "tnom tref", kUnset, "degC",
     "parameter measurement temperature (the circuit's tnom when not given)", kNoLow, kNoLimit, L1 | L3 | L6},
    {"t_rel_gobal", "", 0.0, "degC", "temperature offset from the circuit's", kNoLow, kNoLimit, L1 | L3 | L6},
    {"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated", kNoLow, kNoLimit, L1 | L3 | L6},
    {"theta", "", 0.0, "1/V", "mobility modulation", kNoLow, kNoLimit, L3},
    {"tnom", "tref", kUnset, "degC",
     "parameter measurement temperature (the circuit's tnom when not given)", kNoLow, kNoLimit, L2},
    {"tox", "", kUnset, "m", "gate oxide thickness (1e-7 where a level needs one)", kNoLow, kNoLimit, LALL},
    {"tpg", "", 1.0, "", "gate material type", kNoLow, kNoLimit, LALL},
    {"tt", "", 0.0, "s", "bulk junction transit time", 0.0, kNoLimit, L123},
    {"u0", "uo", 600.0, "cm^2/Vs", "surface mobility", kNoLow, kNoLimit, LALL},
    {"ucrit", "", 1e4, "V/cm", "critical field for mobility degradation", kNoLow, kNoLimit, L2},
    {"uexp", "", 0.0, "", "critical field exponent", kNoLow, kNoLimit, L2},
    {"utra", "", 0.0, "", "transverse field coefficient, not simulated", kNoLow, kNoLimit, L2},
    {"vds", "", 0.0, "V", "drain-source voltage rating, not simulated", kNoLow, kNoLimit, LALL},
    {"vmax", "", 0.0, "m/s", "maximum carrier drift velocity", 0.0, kNoLimit, L2 | L3},
    {"vto", "vt0", 0.0, "V", "zero-bias threshold voltage (from nsub when not given)", kNoLow, kNoLimit, LALL},
    {"w", "", kUnset, "m", "default channel width (the option defw when not given)", 0.0, kNoLimit, L123},
    {"wd", "", 0.0, "m", "width reduction per side", kNoLow, kNoLimit, L1 | L3},
    {"wmax", "", 0.0, "m", "largest channel width the model is for, not simulated", kNoLow, kNoLimit, LALL},
    {"wmin", "", 0.0, "m", "smallest channel width the model is for, not simulated", kNoLow, kNoLimit, LALL},
    {"xd", "", 0.0, "m", "depletion width coefficient as given, not simulated", kNoLow, kNoLimit, L3},
    {"xj", "", 0.0, "m", "metallurgical junction depth", kNoLow, kNoLimit, L2 | L3},
    {"xqc", "", 0.0, "", "charge partition, not simulated", kNoLow, kNoLimit, L2 | L3},
};

// The instance parameters the readers take from an element line: read<> of
// a name not here does not compile, and elaboration warns of such a name.
inline constexpr std::string_view MOS_INSTANCE[] = {
    "l", "w", "ad", "as", "pd", "ps", "nrd", "nrs", "m", "temp", "ic1", "ic2", "ic3", "icvds",
    "icvgs", "icvbs"};

}  // namespace ostrel_sim::devices::mos
