// The BSIM1 and BSIM2 MOSFET device group. Lifecycle:
//  1. add once per M element whose card asks for level 4 or 5: reads the
//     card into the level's model record; there is no temperature update.
//  2. alloc_unknowns creates the internal drain and source nodes of the
//     series resistances and 14 state slots per device; alloc_matrix the 22
//     slots of the six nodes.
//  3. load limits the voltages, evaluates the model in the orientation
//     where the drain lies above the source, adds the bulk junctions and
//     the overlap charges, and stamps; AC and the outputs use what the last
//     load kept.
// It stamps by hand, not through Kernel<N>: the evaluation already runs on
// Dual<3> (the oriented vds, vbs, vgs are its lanes), and the load stamps
// its conductances and capacitances, the drain's handed to the source in
// reverse, on the internal nodes. The kernel would buy little and cost
// some: on a bank of n-channel devices at one operating point,
// bench/sim_kernel_bench.cpp (BM_BankHand) times this load on a BSIM2 card
// at 360 to 410 ns a device, and the level-1 square law on Kernel<3> takes
// 60 to 80 ns a device more than by hand, about a fifth of this load.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bsim12/bsim12_model.hpp"
#include "ostrel_device_api/bsim_common.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::bsim12 {

// State slots from an instance's base (voltages in n-channel form).
enum Slot : std::size_t {
    S_VBD = 0, S_VBS, S_VGS, S_VDS,
    S_QB = 4, S_QG = 6, S_QD = 8, S_QBS = 10, S_QBD = 12,
    S_COUNT = 14
};

// Matrix slots, in reservation order.
using Pos = bsim_common::MosPos;
using enum bsim_common::MosPos;

struct Dev {
    explicit Dev(Eq model) : eq(std::move(model)) {}
    Eq eq;
    std::string name;
    double sign = 1.0;
    std::size_t d = 0, g = 0, s = 0, b = 0, dp = 0, sp = 0;
    double l = 0, w = 0, dl = 0, dw = 0;
    double ad = 0, as_ = 0, pd = 0, ps = 0;
    double js = 0, cj = 0, cjsw = 0, pb = 0, pbsw = 0, mj = 0, mjsw = 0;
    double cgso = 0, cgdo = 0, cgbo = 0;
    double gd = 0, gs = 0;
    double icvds = 0, icvgs = 0, icvbs = 0;
    double m = 1;
    std::size_t state_base = 0;
    double mode = 1, von = 0, vdsat = 0;
    double cd = 0, cbs = 0, cbd = 0;
    double gm = 0, gds = 0, gmbs = 0, gbd = 0, gbs = 0;
    double capbd = 0, capbs = 0;
    double cggb = 0, cgdb = 0, cgsb = 0, cbgb = 0, cbdb = 0, cbsb = 0, cdgb = 0, cddb = 0, cdsb = 0;
    bsim_common::MosSlots slots{};
    bool off = false;
    unsigned char level = 4;

    // Small-signal conductances and capacitances over (dp, g, sp, b).
    void ac_matrices(std::array<double, 16>& G, std::array<double, 16>& C) const;
};

class Bsim12Group final : public DeviceGroup, public TransientGroup {
public:
    std::vector<Dev> devs;

    Status add(const Element& element, const Model* model, const SimParams& params);

    std::string_view kind() const override { return "M"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::size_t len() const override { return devs.size(); }
};

}  // namespace ostrel_sim::devices::bsim12
