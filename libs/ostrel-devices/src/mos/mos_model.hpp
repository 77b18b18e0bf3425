// The records of the classic MOS transistor (levels 1, 2, 3 and 6): the model
// values copied from the card, the per-level constants the channel equations
// read, and one instance. MosGroup::add (mos.cpp) builds them once per
// element; Mos::update_temp refreshes the temperature values and lp whenever
// the circuit temperature changes; the load fills the evaluation state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "mos/mos_params.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::devices::mos {

inline constexpr double kEpsOx = 3.45314379969e-11;           // 3.9 * eps0 (F/m)
inline constexpr double kEpsSi = 1.0359431399069999e-10;      // 11.7 * eps0 (F/m)
inline constexpr double kCharge = 1.602176487e-19;            // C
inline constexpr double kBoltz = 1.3806504e-23;               // J/K
inline constexpr double kKoverQ = 8.617342790900664e-05;      // V/K
inline constexpr double kNi = 1.45e16;                        // intrinsic density (1/m^3)
inline constexpr double kTref = 300.15;                       // reference of the gap law (K)
inline constexpr double kPi = 3.141592653589793;

// Per-level constants at the instance temperature, geometry and multiplier
// folded in. vbp is polarity*tvbi.
struct MosL1Params {
    double beta = 0.0;
};
struct MosL2Params {
    double tphi = 0.0, vbp = 0.0, gamma = 0.0, nsub = 0.0, xd = 0.0, xj = 0.0, nfs = 0.0;
    double leff = 0.0, weff = 0.0, cox = 0.0, ucrit = 0.0, uexp = 0.0;
    double uo = 0.0;  // the card value, not scaled with temperature
    double vmax = 0.0, neff = 0.0, lambda = 0.0, beta = 0.0, tpb = 0.0, delta = 0.0;
};
struct MosL3Params {
    double tphi = 0.0, vbp = 0.0, gamma = 0.0, xj = 0.0, xd = 0.0, xd2 = 0.0, ld = 0.0;
    double delta_w = 0.0, weff = 0.0, leff = 0.0, eta = 0.0, cox = 0.0, nfs = 0.0;
    double theta = 0.0;
    double uo = 0.0;  // uo/r15
    double vmax = 0.0, kappa = 0.0, beta = 0.0;
};
struct MosL6Params {
    double tphi = 0.0, vbp = 0.0, gamma = 0.0, gamma1 = 0.0, kv = 0.0, nv = 0.0;
    double kc6 = 0.0;  // m*(kc/r15)*weff/leff
    double nc = 0.0, lambda0 = 0.0, lambda1 = 0.0;
};
using MosLevelParams = std::variant<MosL1Params, MosL2Params, MosL3Params, MosL6Params>;

// Operating-point values of the last load, read by the AC load, noise and
// outputs. Voltages and conductances in the normalised frame, currents real.
struct MosOp {
    double gm = 0.0, gds = 0.0, gmbs = 0.0;
    double gbd = 0.0, gbs = 0.0;
    double capbd = 0.0, capbs = 0.0;
    double capgs = 0.0, capgd = 0.0, capgb = 0.0;  // level 6 Meyer
    double cgg = 0.0, cgd = 0.0, cgb = 0.0, cdg = 0.0, cdd = 0.0, cdb = 0.0;
    double cbg = 0.0, cbd = 0.0, cbb = 0.0;  // levels 1-3 charge model
    double id = 0.0, ig = 0.0, ib = 0.0, ibs0 = 0.0;
    double cdrain = 0.0, vgs_ch = 0.0, vds_ch = 0.0;
    bool charge_mode = false, reverse = false;
};

inline constexpr std::size_t kMosStates = 26;
inline constexpr std::size_t kMosSlots = 50;

// One evaluation of a bulk junction: its current (with the gmin part),
// conductance, charge and capacitance.
struct JunctionPoint {
    double i = 0.0, g = 0.0, q = 0.0, c = 0.0;
};

// The last evaluations of one bulk junction at one gmin, the oldest
// replaced first. A junction whose voltage repeats to the bit reuses one
// instead of another exp and pow: a source tied to the bulk always, and a
// drain at a settled rail, whose Newton iterates come back to a few values
// from step to step (on a ring oscillator four points answer a fifth more of
// the drains than one does). An empty place holds a signalling NaN, which no
// arithmetic gives, so a look-up compares all places without a count.
struct JunctionMemo {
    static constexpr std::size_t N = 4;
    static constexpr std::uint64_t EMPTY = 0x7ff4000000000000u;
    std::array<std::uint64_t, N> v{EMPTY, EMPTY, EMPTY, EMPTY};  // the voltages' bits
    std::uint64_t gmin = EMPTY;
    std::array<JunctionPoint, N> at{};
    std::uint8_t next = 0;
};

// The charge block's capacitances (F), cgg cgd cgb cdg cdd cdb cbg cbd cbb,
// and the source row's three columns that close them.
struct ChargeCaps {
    std::array<double, 9> c{};
    std::array<double, 3> s{};
};

// The block from the channel charges' derivatives dq in (vgs, vds, vbs) and
// the overlap capacitances.
ChargeCaps charge_caps(const std::array<double, 9>& dq, double cgs_ov, double cgd_ov, double cgb_ov);

struct Mos {
    std::optional<double> temp;  // element "temp", degrees C
    std::optional<double> ic_vds, ic_vgs, ic_vbs;
    MModel model;
    MosLevelParams lp;
    std::string name;
    std::array<std::size_t, 4> nodes{};   // d, g, s, b
    std::array<std::size_t, 4> inodes{};  // d', s', g', b'
    double w = 0.0, l = 0.0, leff = 0.0, weff = 0.0, m = 1.0;
    double ad = 0.0, as = 0.0, pd = 0.0, ps = 0.0;
    double gdrain = 0.0, gsource = 0.0;
    bool off = false;
    double von = 0.0;
    double vt = 0.0, tvto = 0.0, tphi = 0.0, tvbi = 0.0, isd = 0.0, iss = 0.0, tpb = 0.0;
    double czbd = 0.0, czbs = 0.0, czbdsw = 0.0, czbssw = 0.0, cox_total = 0.0, vcrit = 0.0;
    // Overlap capacitances and the conductances of rg, rb and rds, fixed by
    // the card and geometry.
    double cgs_ov = 0.0, cgd_ov = 0.0, cgb_ov = 0.0, grg = 0.0, grb = 0.0, grds = 0.0;
    // The charge block of the overlaps alone, all a load without oxide
    // charge stamps.
    ChargeCaps overlap_caps;
    // Which lanes of that block can be other than zero (bits in mos.cpp).
    std::uint8_t overlap_lanes = 0;
    // Evaluation state.
    std::size_t state = 0;
    std::array<std::size_t, kMosSlots> H{};
    // Bit k set when H[k] is a real matrix entry (not ground).
    std::uint64_t live = 0;
    // Which inner nodes are ground, as far as the load specialises on it
    // (mos.cpp's Ground).
    std::uint8_t ground = 0;
    std::array<JunctionMemo, 2> jmemo{};  // drain, source
    MosOp op;

    // circuit_temp in degrees C; recomputes the temperature values and lp.
    void update_temp(double circuit_temp);
};

}  // namespace ostrel_sim::devices::mos
