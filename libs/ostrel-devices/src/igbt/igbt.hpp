// The IGBT device group. Lifecycle:
//  1. add once per Z element with an NIGBT or PIGBT card: reads card and
//     element (refusing non-positive physical constants), builds the
//     record's stamping kernel (five terminals, four controls, five charge
//     branches) and runs the first temperature update.
//  2. alloc_unknowns creates the internal emitter and base nodes and the
//     kernel's 14 state slots per device; alloc_matrix the kernel slots.
//  3. load limits the gate and drain voltages and the anode junction, splits
//     the anode-to-base voltage between emitter junction and base resistance
//     so that no current leaves the internal emitter node, evaluates the
//     model and hands currents and charges to the kernel; AC uses the
//     kernel's matrices of the last DC load.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "ostrel_device_api/kernel.hpp"
#include "igbt/igbt_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::igbt {

using Kernel = kernel::Kernel<NCTL>;

Kernel make_kernel(const std::array<std::size_t, NTERM>& nodes);

struct IgbtDev {
    Igbt core;
    Kernel kernel;
};

class IgbtGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    std::vector<IgbtDev> devs;

    Status add(const Element& element, const Model* model, const SimParams& params);

    std::string_view kind() const override { return "Z"; }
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

}  // namespace ostrel_sim::devices::igbt
