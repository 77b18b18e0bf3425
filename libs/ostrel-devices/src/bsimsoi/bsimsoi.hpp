// The BSIM-SOI MOSFET device group (MOS level 9). Lifecycle:
//  1. add once per element: the card into the device's own model record,
//     the model and instance set-up (the body model chosen when the card
//     asks for it), the size- and temperature-dependent values and the
//     parameter checks.
//  2. alloc_unknowns creates the internal drain, source, body,
//     temperature, gate and mid-gate nodes the element and its card ask
//     for, and the states; alloc_matrix the kernel's entries.
//  3. load limits the controls, evaluates the device in the n-channel frame
//     and hands currents and charges to the kernel; AC, noise and the
//     outputs read what the last load kept.
#pragma once

#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bsimsoi/bsimsoi_defs.hpp"
#include "bsimsoi/bsimsoi_eval.hpp"
#include "ostrel_device_api/kernel.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::bsimsoi {

using Card = ostrel_netlist::circuit::Model;

struct Dev {
    explicit Dev(kernel::Kernel<NCTL> k) : kernel(std::move(k)) {}
    std::string name;
    std::unique_ptr<Model> model;
    std::unique_ptr<Inst> inst;
    std::unique_ptr<SizeDep> sd;
    std::size_t node_count = 4;
    // Element nodes: drain, gate, source, back gate, body contact, body.
    std::array<std::size_t, 6> pins{};
    std::size_t dp = 0, sp = 0, gp = 0, gm = 0, b = 0, p = 0, t = 0;
    // The seventh element node, when given: the temperature node (ground
    // holds the device at the circuit temperature); without self-heating it
    // is held at zero rise.
    std::optional<std::size_t> tn;
    std::size_t tie = 0;
    double float_body = 0, body_mod = 0;
    double m = 1;
    Setup setup;
    kernel::Kernel<NCTL> kernel;
    // The live controls are the nonlinear core's lanes (set with the kernel).
    bool core_only = false;
    OpPoint op;
    // The tiny shunts gate to drain and body to source that keep a floating
    // node solvable: (gp,gp) (gp,dp) (dp,gp) (dp,dp) (b,b) (b,sp) (sp,b) (sp,sp).
    std::array<std::size_t, 8> shunt{};
};

class BsimSoiGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    std::vector<Dev> devs;

    Status add(const Element& element, const Card* card, const SimParams& params);

    std::string_view kind() const override { return "M"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    Status set_temp(const SimParams& env, double temp) override;
    void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::size_t len() const override { return devs.size(); }
};

}  // namespace ostrel_sim::devices::bsimsoi
