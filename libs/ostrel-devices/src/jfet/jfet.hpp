// The JFET device group. Lifecycle:
//  1. add once per J element: reads the card, builds the record and its
//     stamping kernel (five terminal slots, four controls, two charge
//     branches) and runs the first temperature update.
//  2. alloc_unknowns creates the nodes behind the drain and source
//     resistances and reserves the kernel's 8 state slots per device;
//     alloc_matrix the kernel slots.
//  3. load limits vgs and vgd, evaluates the model in n-channel orientation
//     on duals over vgs and vgd and stamps by hand (Stamp): through the
//     kernel's general loops over every terminal and control a device's load
//     took about 2,800 instructions in a DC sweep of source followers, by
//     hand it takes 900. The stamp repeats the kernel's load operation for
//     operation, leaving out only slopes that are zero whatever the bias
//     (and adding those zero at this bias, which the kernel skips: no bit
//     moves), so results do not depend on which of the two ran. The kernel keeps
//     the states, the small-signal matrices (formed from the last DC load
//     when AC asks for them) and the truncation; AC and noise use what the
//     last DC load kept.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_device_api/kernel.hpp"
#include "jfet/jfet_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::jfet {

// What the hand stamp keeps of a device between loads, as the kernel's load
// keeps it. The slopes of terminal i on vgs and vgd; those on the resistor
// drops are the conductances (drain and internal drain on vrd, source and
// internal source on vrs).
struct Stamp {
    // Node, matrix and state indices in 32 bits: a load reads half the
    // cache lines it would read in 64.
    using Index = std::uint32_t;
    // Matrix slots (row, p) and (row, n) of terminal i on control k: the
    // discarded sink where the control's nodes are one or the slope is
    // zero whatever the bias.
    std::array<std::array<std::array<Index, 2>, NCTL>, NTERM> slots{};
    std::array<std::array<Index, 2>, NCTL> cnodes{};
    // The kernel's nodes of the terminals and its first charge slot (the
    // controls' slots precede it), here so that a load reads no line of
    // the kernel.
    std::array<Index, NTERM> rows{};
    Index q0 = 0;
    std::array<double, NTERM> prev_i{};
    std::array<std::array<double, 2>, NTERM> prev_d{};
    std::array<double, NCTL> prev_ctrl{};
    std::array<double, NTERM> totals{};
    bool evaluated = false;
    // The last DC load's evaluation, for the small-signal matrices; its
    // channel and gate values (gm to igd) are those of the last load of
    // any kind, for noise.
    JfetEvalOf<D2> small;
    bool small_pending = false;
};

// The stamp follows the core: what a load reads lies together.
struct Jfet {
    JfetCore core;
    Stamp stamp;
    kernel::Kernel<NCTL> kernel;

    std::size_t node(Term t) const { return kernel.node(t); }
    // The last total current of terminal t (device plus charge currents).
    double total(Term t) const { return stamp.totals[t]; }
};

class JfetGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    std::vector<Jfet> jfets;
    // Set when shunt capacitors sit on internal nodes: the real terminal
    // currents then always include the internal terminals.
    bool report_intrinsic = false;

    Status add(const Element& element, const Model* model, const SimParams& params);

    std::string_view kind() const override { return "J"; }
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
    std::size_t len() const override { return jfets.size(); }
    // Every load writes each device's controls and charges with their
    // currents; it reads the last load's controls through
    // States::previous().
    bool writes_all_states() const override { return true; }

private:
    std::vector<std::string> warnings_;
    // The charges trunc estimates, as state slots (see trunc).
    std::vector<std::size_t> trunc_slots_;
    bool trunc_slots_stale_ = true;
    // Consecutive devices with the same series resistances, and the load
    // specialised on them; found for the first runs_cover_ devices.
    struct Run {
        std::size_t from = 0, to = 0;
        void (*load)(std::vector<Jfet>&, LoadCtx&, std::size_t, std::size_t) = nullptr;
    };
    std::vector<Run> runs_;
    std::size_t runs_cover_ = 0;
};

}  // namespace ostrel_sim::devices::jfet
