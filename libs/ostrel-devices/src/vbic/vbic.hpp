// The VBIC device group. Lifecycle:
//  1. add once per Q element whose card selects VBIC: reads the card,
//     builds the record and its stamping kernel (eleven terminals, fifteen
//     controls, eight charge branches) and runs the first temperature
//     update.
//  2. alloc_unknowns creates the seven internal nodes of every device (the
//     series resistances are never below 1 mOhm) and reserves 31 state slots
//     per device; alloc_matrix the kernel slots.
//  3. load limits the six junction controls, evaluates the model in NPN
//     orientation on each branch's own controls and stamps the result with
//     the kernel's arithmetic in the kernel's order (so the sums are the
//     kernel's to the bit); the kernel keeps the states and serves AC, whose
//     matrices are formed from the last DC load when first read, and the
//     step control. Noise uses what the last load kept.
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

// Per terminal the controls its current has slopes against (bit k), from
// the branches alone and with the charges.
constexpr std::array<std::uint32_t, NTERM> terminal_lanes(bool with_charges) {
    std::array<std::uint32_t, NTERM> m{};
    auto add = [&m](const Shape& s) {
        for (std::size_t j = 0; j < s.n; ++j) {
            m[s.a] |= 1u << s.on[j];
            m[s.b] |= 1u << s.on[j];
        }
    };
    for (const Shape& s : BRANCH_SHAPES) add(s);
    if (with_charges)
        for (const Shape& s : CHARGE_SHAPES) add(s);
    return m;
}
inline constexpr auto CURRENT_LANES = terminal_lanes(false);
inline constexpr auto STAMP_LANES = terminal_lanes(true);

// The entries of a device's stamp, numbered by terminal, then control.
inline constexpr std::size_t NENT = [] {
    std::size_t n = 0;
    for (std::uint32_t m : STAMP_LANES)
        for (std::size_t k = 0; k < NCTL; ++k) n += m >> k & 1u;
    return n;
}();
inline constexpr auto ENTRY = [] {
    std::array<std::array<std::uint8_t, NCTL>, NTERM> e{};
    std::uint8_t n = 0;
    for (std::size_t i = 0; i < NTERM; ++i)
        for (std::size_t k = 0; k < NCTL; ++k) e[i][k] = STAMP_LANES[i] >> k & 1u ? n++ : 0;
    return e;
}();

// What the group's own load keeps of a device between loads; the kernel
// keeps the states and serves AC and the step control.
struct VbicFast {
    std::array<std::array<std::size_t, 2>, NCTL> cnodes{};  // each control's two nodes
    // Per entry the value slots at its control's two nodes.
    std::array<std::array<std::size_t, 2>, NENT> slots{};
    std::uint32_t live = 0;    // the kernel's live controls
    std::uint32_t active = 0;  // those of them whose two nodes differ
    std::array<double, NTERM> prev_i{};
    std::array<double, NENT> prev_d{};
    std::array<double, NCTL> prev_ctrl{};
    bool evaluated = false;
    // The last evaluation, whose small-signal matrices are still to be
    // formed after a load outside a transient.
    VbicLanes small;
    bool small_pending = false;
};

struct Vbic {
    VbicCore core;
    kernel::Kernel<NCTL> kernel;
    VbicFast fast;

    std::size_t node(Term t) const { return kernel.node(t); }
    // What the last load's evaluation gave, for outputs and noise.
    const Op& op() const { return fast.small.op; }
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
