// The VBIC device group. Lifecycle:
//  1. add once per Q element whose card selects VBIC: reads the card,
//     builds the record and its stamping kernel (eleven terminals, fifteen
//     controls, eight charge branches) and runs the first temperature
//     update.
//  2. alloc_unknowns creates the seven internal nodes of every device (the
//     series resistances are never below 1 mOhm) and reserves 31 state slots
//     per device; alloc_matrix the kernel slots.
//  3. load limits the six junction controls, evaluates the model in NPN
//     orientation and hands currents and charges to the kernel; AC and noise
//     use what the last DC load kept.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "ostrel_device_api/kernel.hpp"
#include "vbic/vbic_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::vbic {

// What the group's own load keeps of a device between loads; the kernel
// keeps the states and serves AC and the step control.
struct VbicFast {
    std::array<std::array<std::size_t, 2>, NCTL> cnodes{};  // each control's two nodes
    // Per terminal and control the value slots at the control's two nodes.
    std::array<std::array<std::array<std::size_t, 2>, NCTL>, NTERM> slots{};
    std::uint32_t live = 0;    // the kernel's live controls
    std::uint32_t active = 0;  // those of them whose two nodes differ
    std::array<double, NTERM> prev_i{};
    std::array<std::array<double, NCTL>, NTERM> prev_d{};
    std::array<double, NCTL> prev_ctrl{};
    bool evaluated = false;
    // The last evaluation outside a transient, for the small-signal
    // matrices when something reads them.
    VbicLanes small;
    bool small_pending = false;
};

struct Vbic {
    VbicCore core;
    kernel::Kernel<NCTL> kernel;
    Op op;
    VbicFast fast;

    std::size_t node(Term t) const { return kernel.node(t); }
};

class VbicGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    std::vector<Vbic> devices;

    Status add(const Element& element, const Model* model, const SimParams& params);

    std::string_view kind() const override { return "Q"; }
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
    std::size_t len() const override { return devices.size(); }
};

}  // namespace ostrel_sim::devices::vbic
