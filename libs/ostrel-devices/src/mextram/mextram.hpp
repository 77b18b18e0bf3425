// The Mextram device group. Lifecycle:
//  1. add once per Q element whose card selects Mextram: reads the card,
//     builds the record and its stamping kernel (eleven terminals, thirteen
//     controls, nine charge branches) and scales it to the circuit
//     temperature.
//  2. alloc_unknowns creates five internal nodes per device, plus one per
//     buried-layer resistance the card gives, and reserves 31 state slots;
//     alloc_matrix the kernel slots.
//  3. load limits the six junction controls, evaluates the model and hands
//     currents and charges to the kernel; AC, noise and outputs use what
//     the last load kept.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "ostrel_device_api/kernel.hpp"
#include "mextram/mextram_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::mextram {

struct Mextram {
    MextramCore core;
    kernel::Kernel<NCTL> kernel;
    std::array<double, NNOISE> noise{};

    std::size_t node(Term t) const { return kernel.node(t); }
};

class MextramGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    std::vector<Mextram> devices;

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

}  // namespace ostrel_sim::devices::mextram
