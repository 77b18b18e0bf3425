// One BSIM-SOI evaluation at a bias point: the channel, body, junction and
// gate currents and the terminal charges, on dual numbers over the device's
// controls, in the n-channel frame (voltages times the polarity).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bsimsoi/bsimsoi_defs.hpp"
#include "ostrel_device_api/ad.hpp"

namespace ostrel_sim::devices::bsimsoi {

// Terminals of the kernel: the pins, the body contact and body, the
// temperature node, the inner drain, source and gate, ground, and the mid
// gate (last, so that a device without one leaves it out).
enum Term : std::uint8_t { TD, TG, TS, TE, TP, TB, TT, TDP, TSP, TGP, TGND, TGM, NTERM };
// Controls: the intrinsic biases against the inner source, the temperature
// rise, the drain, source and gate series resistors (the gate's from the
// electrode to the inner gate), and the mid gate against the inner source.
enum Ctl : std::uint8_t { VDS, VGS, VBS, VES, VPS, DT, VDD, VSS, VGG, VGM, NCTL };
// Charges on the inner gate, body, inner drain and back gate against the
// inner source, the thermal charge, and the overlap charge the mid gate
// carries (rgatemod 3).
enum Chg : std::uint8_t { QG, QB, QD, QE, QTH, QGM, NCHG };

using D = ad::Dual<NCTL>;

// What the device settles once per temperature and node layout.
struct Setup {
    bool selfheat = false;
    double soimod = 0;    // 0, 1 or 2
    double body_mod = 0;  // 1: body contact through a resistance
    double tc = 300.15;   // circuit temperature, kelvin
};

// Quantities the noise sources and the outputs read.
struct OpPoint {
    double mode = 1, ids = 0, cd = 0, gm = 0, gds = 0, gmbs = 0, ueff = 0, qinv = 0, rds = 0;
    double vgsteff = 0, vdseff = 0, abovvgst2vtm = 0, abulk = 0, nstar = 0, ibs = 0;
    double igs = 0, igcs = 0, igd = 0, igcd = 0, igb = 0, von = 0, vdsat = 0;
};

struct Eval {
    std::array<D, NTERM> i{};  // into the device at each terminal
    std::array<D, NCHG> q{};
    OpPoint op;
    D gcrg{};  // the bias-dependent gate conductance (rgatemod 2: with the electrode in series)
};

// The nonlinear core's result on its own lanes: drain, gate, body and back
// gate against the inner source, then the temperature rise (N = 5, for a
// device that heats). The series resistors and the body contact are not in
// it.
template <std::size_t N>
struct CoreEval {
    std::array<ad::Dual<N>, NTERM> i{};
    std::array<ad::Dual<N>, NCHG> q{};
    OpPoint op;
    ad::Dual<N> gcrg{};
};

// The core on the lanes above, v in the same order (the temperature rise
// last, a constant for N = 4); instantiated for N = 4 and 5.
template <std::size_t N>
CoreEval<N> evaluate_core(const Model& m, const SizeDep& sd, const Inst& in, const Setup& s,
                          const std::array<ad::Dual<N>, 5>& v, bool charges);

// v: the controls in the n-channel frame (the temperature rise as it is);
// charges: whether to evaluate them at all.
Eval evaluate(const Model& m, const SizeDep& sd, const Inst& in, const Setup& s, const std::array<D, NCTL>& v,
              bool charges);

}  // namespace ostrel_sim::devices::bsimsoi
