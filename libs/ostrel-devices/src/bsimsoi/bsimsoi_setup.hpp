// Set-up of the BSIM-SOI records: defaults, switches, the automatic body
// model; then the size- and temperature-dependent values and the checks.
#pragma once

#include <string>
#include <vector>

#include "bsimsoi/bsimsoi_defs.hpp"

namespace ostrel_sim::devices::bsimsoi {

// Fills every parameter the card left out; tnom is the circuit's nominal
// temperature in kelvin.
void setup_model(Model& m, double tnom);
void setup_inst(const Model& m, Inst& in);

// The size-dependent record at temp (kelvin), or the text of why the device
// cannot be built. Check warnings go into msgs.
struct TempResult {
    bool ok = false;
    SizeDep sd;
    std::string error;
};
TempResult temp(Model& m, Inst& in, std::vector<std::string>& msgs, double temp);

// The parameter checks; true when one of them is fatal.
bool check(Model& m, Inst& in, SizeDep& sd, std::vector<std::string>& msgs);

// The bounded exponential of this family.
inline constexpr double kMaxExpl = 2.688117142e43;
inline constexpr double kMinExpl = 3.720075976e-44;
double dexp(double x);

}  // namespace ostrel_sim::devices::bsimsoi
