// The temperature pass of one BSIM4 device: temperature quantities of the
// model, the size-dependent set, the per-device quantities of the instance
// and the parameter checks. Also the source/drain diffusion geometry.
#pragma once

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "bsim4/bsim4_defs.hpp"

namespace ostrel_sim::devices::bsim4 {

inline constexpr double EXP_THRESHOLD = 34.0;
inline constexpr double MAX_EXP = 5.834617425e14;
inline constexpr double MIN_EXP = 1.713908431e-15;

// The size-dependent set, or the text of what stops the device.
using TempResult = std::variant<SizeDep, std::string>;

// T in kelvin; the checks append their lines to msgs.
TempResult temp(Model& m, Inst& in, std::vector<std::string>& msgs, double T);

// Whether the device has its own drain (side 0) or source (side 1) node.
bool has_series_node(const Model& m, const Inst& in, int side);

// Diffusion geometry: perimeters and areas {Ps, Pd, As, Ad}, and the
// diffusion resistance of one side (1 source, 0 drain).
std::array<double, 4> pa_eff_geo(int geo, int minSD, double nf, double weffcj, double dmcg, double dmci,
                                 double dmdg);
double rds_eff_geo(int geo, int rgeo, int minSD, int side, double nf, double weffcj, double rsh, double dmcg,
                   double dmci, double dmdg);

// The parameter checks: lines beginning "Fatal" or "Warning" go into msgs;
// true when one of them is fatal.
bool check(Model& m, Inst& in, SizeDep& p, std::vector<std::string>& msgs);

}  // namespace ostrel_sim::devices::bsim4
