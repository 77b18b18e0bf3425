// The JFET device group. Lifecycle:
//  1. add once per J element: reads the card, builds the record and its
//     stamping kernel (five terminal slots, four controls, two charge
//     branches) and runs the first temperature update.
//  2. alloc_unknowns creates the nodes behind the drain and source
//     resistances and reserves the kernel's 8 state slots per device;
//     alloc_matrix the kernel slots.
//  3. load limits vgs and vgd, evaluates the model in n-channel orientation
//     and hands currents and charges to the kernel; AC and noise use what the
//     last DC load kept.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_device_api/kernel.hpp"
#include "jfet/jfet_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::jfet {

struct Jfet {
    JfetCore core;
    kernel::Kernel<NCTL> kernel;
    // Kept from the last load for noise.
    double gm = 0.0;
    double id = 0.0;
    double vgst = 0.0;
    double vds = 0.0;
    double igs = 0.0;
    double igd = 0.0;

    std::size_t node(Term t) const { return kernel.node(t); }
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

private:
    std::vector<std::string> warnings_;
};

}  // namespace ostrel_sim::devices::jfet
