// The EKV MOSFET's model parameters, one declaration each. A row with a
// lower limit has it applied when the card is read (a value below it, or
// NaN, becomes the limit). Names the card may give that the model does not
// use are listed so that elaboration accepts them, with what they are.
#pragma once

#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::ekv {

inline constexpr ParamSpec EKV_PARAMS[] = {
    {"af", "", 1.0, "", "flicker noise exponent"},
    {"bex", "", -1.5, "", "mobility temperature exponent"},
    {"cbd", "", 0.0, "F", "zero-bias bulk-drain bottom capacitance (ad*cj when not given or 0)"},
    {"cbs", "", 0.0, "F", "zero-bias bulk-source bottom capacitance (as*cj when not given or 0)"},
    {"cgbo", "", 0.0, "F/m", "gate-bulk overlap capacitance per channel length"},
    {"cgdo", "", 0.0, "F/m", "gate-drain overlap capacitance per channel width"},
    {"cgso", "", 0.0, "F/m", "gate-source overlap capacitance per channel width"},
    {"cj", "", 0.0, "F/m^2", "bottom junction capacitance per area"},
    {"cjsw", "", 0.0, "F/m", "sidewall junction capacitance per perimeter"},
    {"cox", "", 0.7e-3, "F/m^2", "gate oxide capacitance per area"},
    {"dl", "", 0.0, "m", "channel length correction, added to l"},
    {"dw", "", 0.0, "m", "channel width correction, added to w"},
    {"e0", "", 1e12, "V/m", "mobility reduction field (0 selects the theta form)"},
    {"ekvint", "", 0.0, "", "nonzero selects the simple interpolation function"},
    {"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient"},
    {"gamma", "", 1.0, "V^0.5", "body effect factor", 0.0},
    {"iba", "", 0.0, "1/m", "first impact ionisation coefficient"},
    {"ibb", "", 3e8, "V/m", "second impact ionisation coefficient", 1e8},
    {"ibbt", "", 9e-4, "1/K", "temperature coefficient of ibb"},
    {"ibn", "", 1.0, "", "saturation voltage factor of impact ionisation", 0.1},
    {"is", "", 1e-14, "A", "bulk junction saturation current"},
    {"js", "", 0.0, "A/m^2", "bulk junction saturation current per area"},
    {"jsw", "", 0.0, "A/m", "sidewall saturation current per perimeter, not simulated"},
    {"kf", "", 0.0, "", "flicker noise coefficient"},
    {"kp", "", 50e-6, "A/V^2", "transconductance parameter"},
    {"lambda", "", 0.5, "", "depletion length coefficient (channel length modulation)", 0.0},
    {"leta", "", 0.1, "", "short-channel effect coefficient"},
    {"lk", "", 0.29e-6, "m", "reverse short-channel characteristic length", 1e-8},
    {"lmax", "", 0.0, "m", "largest channel length the model is for, not simulated"},
    {"lmin", "", 0.0, "m", "smallest channel length the model is for, not simulated"},
    {"mfg", "", 0.0, "", "manufacturer, not simulated"},
    {"mj", "", 0.5, "", "bottom junction grading coefficient"},
    {"mjsw", "", 0.33, "", "sidewall junction grading coefficient"},
    {"n", "", 1.0, "", "junction emission coefficient, not simulated"},
    {"nqs", "", 0.0, "", "non-quasi-static switch, not simulated"},
    {"pb", "", 0.8, "V", "junction potential of bottom and sidewall", 0.01},
    {"pbsw", "", 0.8, "V", "sidewall junction potential, not simulated (pb serves both)"},
    {"phi", "", 0.7, "V", "bulk Fermi potential, twice", 0.1},
    {"q0", "", 0.0, "A*s/m^2", "reverse short-channel charge density"},
    {"qg", "", 0.0, "", "not simulated"},
    {"rd", "", 0.0, "Ohm", "drain resistance, not simulated"},
    {"rdc", "", 0.0, "Ohm", "drain contact resistance, not simulated"},
    {"ron", "", 0.0, "Ohm", "on resistance, not simulated"},
    {"rs", "", 0.0, "Ohm", "source resistance, not simulated"},
    {"rsc", "", 0.0, "Ohm", "source contact resistance, not simulated"},
    {"rsh", "", 0.0, "Ohm/sq", "sheet resistance, not simulated"},
    {"satlim", "", 0.0, "", "not simulated"},
    {"tcv", "", 1e-3, "V/K", "threshold voltage temperature coefficient"},
    {"theta", "", 0.0, "1/V", "mobility reduction coefficient (used when e0 is 0)"},
    {"tnom", "tref", kUnset, "degC", "parameter measurement temperature (the circuit's tnom when not given)"},
    {"tr1", "", 0.0, "", "not simulated"},
    {"tr2", "", 0.0, "", "not simulated"},
    {"tt", "", 0.0, "s", "transit time, not simulated"},
    {"ucex", "", 0.8, "", "temperature exponent of ucrit"},
    {"ucrit", "", 1e8, "V/m", "longitudinal critical field", 1e5},
    {"vds", "", 0.0, "V", "not simulated"},
    {"vto", "vt0", 0.5, "V", "long-channel threshold voltage"},
    {"weta", "", 0.25, "", "narrow-channel effect coefficient"},
    {"wmax", "", 0.0, "m", "largest channel width the model is for, not simulated"},
    {"wmin", "", 0.0, "m", "smallest channel width the model is for, not simulated"},
    {"xj", "", 0.1e-6, "m", "junction depth", 1e-9},
    {"xti", "", 3.0, "", "saturation current temperature exponent"},
};

// The instance parameters the readers take from an element line: read<> of
// a name not here does not compile, and elaboration warns of such a name.
inline constexpr std::string_view EKV_INSTANCE[] = {
    "l", "w", "ad", "as", "pd", "ps", "m", "temp", "ic1", "ic2", "ic3", "icvds", "icvgs", "icvbs"};

}  // namespace ostrel_sim::devices::ekv
