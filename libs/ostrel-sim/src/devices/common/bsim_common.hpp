// Text and math helpers of the BSIM families' model checks. The checks are
// written with C printf templates ("Fatal: Toxe = %g is not positive."), and
// cfmt reproduces C's %g for them without a variadic call.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "ostrel_sim/ctx.hpp"

namespace ostrel_sim::devices::bsim_common {

// Fills %g and %d from args in order (0 once they run out); %% is a percent
// sign and any other % sequence is copied unchanged.
std::string cfmt(std::string_view tmpl, std::span<const double> args);
inline std::string cfmt(std::string_view tmpl, std::initializer_list<double> args) {
    return cfmt(tmpl, std::span<const double>(args.begin(), args.size()));
}

// The error text of a failed parameter check: the lines beginning "Fatal",
// in order, then "Fatal error(s) detected during <model> parameter
// checking", joined with "; ". Warnings and tab-led continuations are left
// out.
std::string fatal_message(std::span<const std::string> lines, std::string_view model);

// C's %g conversion with six significant digits, except that the choice of
// notation looks at the unrounded exponent.
std::string fmt_g(double x);

// C math names, so that model code reads like its published form.
inline double exp(double x) { return std::exp(x); }
inline double log(double x) { return std::log(x); }
inline double log10(double x) { return std::log10(x); }
inline double sqrt(double x) { return std::sqrt(x); }
inline double pow(double x, double y) { return std::pow(x, y); }
inline double fabs(double x) { return std::fabs(x); }
inline double atan(double x) { return std::atan(x); }
inline double MAX(double a, double b) { return a > b ? a : b; }
inline bool truth(double x) { return x != 0.0; }

// The matrix slots of a four-terminal MOSFET with internal drain and source
// nodes (dp, sp; equal to d and s without series resistance), in
// reservation order.
enum MosPos : std::size_t {
    P_DD, P_GG, P_SS, P_BB, P_DPDP, P_SPSP, P_DDP, P_GB, P_GDP, P_GSP, P_SSP,
    P_BDP, P_BSP, P_DPSP, P_DPD, P_BG, P_DPG, P_SPG, P_SPS, P_DPB, P_SPB, P_SPDP,
    P_COUNT
};
using MosSlots = std::array<std::size_t, P_COUNT>;

MosSlots reserve_mos_slots(ctx::MatrixAlloc& a, std::size_t d, std::size_t g, std::size_t s, std::size_t b,
                           std::size_t dp, std::size_t sp);

// Slots of the 4 x 4 intrinsic block (dp, g, sp, b), row-major.
inline constexpr MosPos kMosBlock[16] = {P_DPDP, P_DPG, P_DPSP, P_DPB, P_GDP, P_GG, P_GSP, P_GB,
                                         P_SPDP, P_SPG, P_SPSP, P_SPB, P_BDP, P_BG, P_BSP, P_BB};

// The small-signal stamps of the drain and source series conductances.
void stamp_series_ac(ctx::AcCtx& ctx, const MosSlots& slots, double gd, double gs);

}  // namespace ostrel_sim::devices::bsim_common
