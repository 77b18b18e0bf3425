// The Gummel-Poon device group. Lifecycle:
//  1. add once per Q element of this family: reads the card, builds the
//     record and its stamping kernel (nine terminal slots, 13 controls,
//     seven charge branches) and runs the first temperature update.
//  2. alloc_unknowns creates the internal nodes behind the series
//     resistances and reserves 28 state slots per transistor (the kernel's
//     27 and the excess-phase history); alloc_matrix the kernel slots and the
//     four excess-phase slots.
//  3. load limits vbe, vbc and vbn, evaluates the model in the NPN frame and
//     hands the currents and charges to the kernel; load_ac adds the
//     excess-phase rotation to the kernel's small-signal matrices.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "devices/bjt/bjt_model.hpp"
#include "devices/common/kernel.hpp"
#include "ostrel_sim/devices.hpp"

namespace ostrel_sim::devices::bjt {

struct Bjt {
    BjtCore core;
    kernel::Kernel<NCTL> kernel;
    std::size_t excess_state = 0;
    // (Ci,B'), (Ci,E'), (E',B'), (E',E'); 0 when a ground row or column.
    std::array<std::size_t, 4> xslots{};
    double gx = 0.0;
    double cso = 0.0;  // outer substrate capacitance of a lateral-by-subs device
    double gm = 0.0;
    // Device currents of the last load in circuit orientation, before the
    // charge currents: the noise sources are built from them.
    std::array<double, NSLOTS> dc_currents{};

    std::size_t node(Slot s) const { return kernel.node(s); }
};

class BjtGroup final : public DeviceGroup {
public:
    std::vector<Bjt> bjts;
    bool cshuntintern = false;

    Status add(const Element& element, const Model* model, const SimParams& options);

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
    std::size_t len() const override { return bjts.size(); }
};

}  // namespace ostrel_sim::devices::bjt
