// The EKV MOSFET device group. Lifecycle:
//  1. add once per M element whose card selects EKV: reads the card and the
//     element and runs the first temperature update.
//  2. alloc_unknowns reserves 18 state slots per device (no internal nodes:
//     the family has no series resistances); alloc_matrix the 16 slots of
//     the four terminals.
//  3. load limits the voltages, evaluates the model once on dual numbers in
//     the orientation where the source is below the drain, and stamps;
//     it keeps the 4 x 4 conductance and capacitance matrices, the terminal
//     currents and the noise magnitudes, which AC, noise and the outputs
//     use without evaluating the model again.
// It stamps by hand, not through Kernel<N>: its intrinsic gate charges are
// summed step by step from averaged capacitances, so they depend on the
// last accepted point and not only on the present voltages, as the
// kernel's charges do; the evaluation already runs on Dual<3> (vg, vs, vd
// against the bulk). Speed is no reason: on a bank of
// n-channel devices at one operating point, bench/sim_kernel_bench.cpp
// (BM_BankHand) times this load at 930 to 1040 ns a device, and the level-1
// square law on Kernel<3> takes 60 to 80 ns a device more than by hand,
// under a tenth of this load.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "ekv/ekv_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::ekv {

// Terminal order of the slots and matrices.
enum Term : std::size_t { TD = 0, TG = 1, TS = 2, TB = 3 };

// State slots from an instance's base: the voltages of the last load (n-
// channel form), the four terminal charges each followed by its current,
// then the intrinsic capacitances and branch charges that the transient
// averages between time points.
enum Slot : std::size_t {
    S_VBS = 0, S_VBD, S_VGS, S_VDS,
    S_QD = 4, S_QG = 6, S_QS = 8, S_QB = 10,
    S_CGD = 12, S_CGS, S_CGB, S_QGD, S_QGS, S_QGB,
    S_COUNT
};

struct Instance {
    Dev dev;
    std::array<std::size_t, 4> nodes{};  // drain, gate, source, bulk
    std::size_t state_base = 0;
    std::array<std::size_t, 16> slots{};
    // Of the last load, without the multiplier.
    std::array<double, 16> g{};
    std::array<double, 16> c{};
    std::array<double, 4> current{};
    double gm_abs = 0.0;
    double id_abs = 0.0;
};

class EkvGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    std::vector<Instance> devs;

    Status add(const Element& element, const Model* model, const SimParams& params);

    std::string_view kind() const override { return "M"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    Status set_temp(const SimParams& env, double temp) override;
    std::size_t len() const override { return devs.size(); }
};

}  // namespace ostrel_sim::devices::ekv
