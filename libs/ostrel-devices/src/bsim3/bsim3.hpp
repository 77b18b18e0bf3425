// The BSIM3v3 MOSFET device group (M elements with levels 7, 8 and 49).
// Lifecycle:
//  1. add once per element: reads the card into the instance's own model
//     record, completes it, sets the instance up at the circuit temperature
//     (binning, the parameter check) and keeps the check's warnings, once
//     per model card, for take_warnings.
//  2. alloc_unknowns creates the internal drain and source nodes of the
//     series resistances, with nqsmod the charge node, and 17 state slots
//     per device; alloc_matrix the 22 slots of the six nodes and the 8 of
//     the charge node.
//  3. load limits the voltages, evaluates the channel, junctions and
//     charges in the orientation where the drain lies above the source and
//     stamps; AC, noise and the outputs use what the last load kept.
// It stamps by hand, not through Kernel<N>: the evaluation already runs on
// Dual<3> (the oriented vgs, vds, vbs are its lanes), and with nqsmod the
// charge node adds a row of its own, where the kernel writes terminal
// currents and charges only. Speed is no reason either way: on a bank of
// n-channel devices at one operating point, bench/sim_kernel_bench.cpp
// (BM_BankHand) times this load on the default card at 490 to 530 ns a
// device, and the level-1 square law on Kernel<3> takes 60 to 80 ns a
// device more than by hand, some 15 per cent of this load.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bsim3/bsim3_model.hpp"
#include "ostrel_device_api/ad.hpp"
#include "ostrel_device_api/bsim_common.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::bsim3 {

// State slots from an instance's base (voltages in n-channel form). Each
// charge is followed by its current.
enum Slot : std::size_t {
    S_VBD = 0, S_VBS, S_VGS, S_VDS,
    S_QB = 4, S_CQB, S_QG, S_CQG, S_QD, S_CQD, S_QBS, S_QBD,
    S_QCHEQ, S_CQCHEQ, S_QCDUMP, S_CQCDUMP, S_QDEF,
    S_COUNT
};

// Matrix slots, in reservation order.
using Pos = bsim_common::MosPos;
using enum bsim_common::MosPos;

// The charge node's slots (q the charge node), reserved after the others.
enum QPos : std::size_t { Q_QQ, Q_DPQ, Q_SPQ, Q_GQ, Q_QG, Q_QDP, Q_QSP, Q_QB, Q_COUNT };

// What one evaluation leaves for the convergence test of the next, AC,
// noise and the outputs (mode frame, n-channel form).
struct OpPoint {
    double mode = 0.0, von = 0.0, vdsat = 0.0, ueff = 0.0, thetavth = 0.0, rds = 0.0;
    double vgsteff = 0.0, vdseff = 0.0, abulk = 0.0, abov_vgst2vtm = 0.0;
    double cd = 0.0, csub = 0.0, cbs = 0.0, cbd = 0.0;
    double gm = 0.0, gds = 0.0, gmbs = 0.0, gbd = 0.0, gbs = 0.0, gbbs = 0.0, gbgs = 0.0, gbds = 0.0;
    double cggb = 0.0, cgdb = 0.0, cgsb = 0.0, cbgb = 0.0, cbdb = 0.0, cbsb = 0.0, cdgb = 0.0, cddb = 0.0,
           cdsb = 0.0;
    double qinv = 0.0, capbd = 0.0, capbs = 0.0, cgdo = 0.0, cgso = 0.0;
    double qgate = 0.0, qbulk = 0.0, qdrn = 0.0;
    // The non-quasi-static charge: its deficit (the charge node's value),
    // relaxation conductance and the drain's share of the channel charge.
    double qdef = 0.0, gtau = 0.0, dxpart = 0.0;
};

// The terms of one evaluation that follow from the mode frame's Vbs (and
// the temperature) alone, on the body lane: the effective body bias, the
// surface potential, the short-channel and narrow-width roll-off, the
// body part of the threshold and the bulk charge factor. A source tied to
// its bulk repeats Vbs load after load, and then they are kept.
struct BodyTerms {
    using B = ad::Dual<1>;
    B vbseff, phis, sqrt_phis, theta0, vth, eta_dibl, tmp4, dsqrt, abulk0_raw, abulk_slope, kfac, abulk0,
        dibl_bulk;
    double thetavth = 0.0;
};

struct Dev {
    std::string name;
    // Shared by the instances of one card: one copy stays in cache while
    // the group loads.
    std::shared_ptr<Model> model;
    Inst inst;
    SizeDep size;
    OpPoint op;
    std::optional<double> rd, rs;
    std::optional<int> nlev;
    double gdsnoi = 1.0;
    double m = 1.0;
    double icvds = 0.0, icvgs = 0.0, icvbs = 0.0;
    bool off = false;
    // nqsmod: the channel charge relaxes through the charge node q.
    bool nqs = false;
    std::size_t d = 0, g = 0, s = 0, b = 0, dp = 0, sp = 0, q = 0;
    std::size_t state_base = 0;
    bsim_common::MosSlots slots{};
    std::array<std::size_t, Q_COUNT> qslots{};
    std::array<double, 16> ac_g{}, ac_c{};
    std::array<double, 4> currents{};
    // body holds the terms of Vbs = body_vbs at T = body_t (kelvin) when
    // body_valid; a new size or temperature clears it.
    BodyTerms body;
    double body_vbs = 0.0, body_t = 0.0;
    bool body_valid = false;

    // Evaluates at the iterate and stamps (scaled by m), integrating the
    // charges through ci (made once for the group's load); Split: as one
    // piece of a load split over threads.
    template <bool Split>
    void load(LoadCtx& ctx, const ctx::ChargeIntegrator& ci);
    // Small-signal conductances and capacitances over (dp, g, sp, b).
    void ac_matrices();
    // 1/rd and 1/rs of the card over the sheet-resistance values.
    void series_resistances();
};

class Bsim3Group final : public DeviceGroup, public TransientGroup, public NoiseGroup, public SplitGroup {
public:
    std::vector<Dev> devs;

    Status add(const Element& element, const devices::Model* card, const SimParams& params);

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
    std::vector<std::string> take_warnings() override;
    std::size_t len() const override { return devs.size(); }
    std::size_t load_grain() const override;
    std::size_t trunc_grain() const override;
    void load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) override;
    double trunc_range(TruncCtx& ctx, Solution x, Solution x_prev, std::size_t begin, std::size_t end) override;
    void footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const override;

private:
    template <bool Split>
    void load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end);

    std::vector<std::string> warnings_;
    std::set<std::string> warned_models_;
    // The step-limiting charges' state slots, S_QB, S_QG, S_QD device by device.
    std::vector<std::size_t> trunc_slots_;
    // The set-up cards so far (none: the defaults), each with its model.
    std::vector<std::pair<std::optional<devices::Model>, std::shared_ptr<Model>>> models_;
};

}  // namespace ostrel_sim::devices::bsim3
