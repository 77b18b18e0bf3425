// The vertical power MOSFET device group. Lifecycle:
//  1. add once per M element with a VDMOS card: reads card and element and
//     runs the first temperature update; a bulk node apart from the source
//     is refused.
//  2. alloc_unknowns creates the nodes behind the drain, source, gate and
//     body diode resistances and reserves 14 state slots per device;
//     alloc_matrix its 35 matrix handles.
//  3. load limits vgs, vds (stopping it at zero rather than across) and the
//     body diode voltage, evaluates channel, gate charges and body diode in
//     n-channel orientation and stamps them directly; AC, noise and the
//     outputs use what the last load kept.
// It stamps by hand, not through Kernel<N>, for speed: its derivatives are
// written out, not taken on dual numbers, and on a bank of n-channel devices
// at one operating point bench/sim_kernel_bench.cpp (BM_BankHand) times
// this load at 63 to 68 ns a device, while the level-1 square law takes 60
// to 80 ns a device more on Kernel<3> than by hand: on the kernel this load
// would take about twice its time. It also stops vds at zero and keeps the
// derivatives of the last orientation, which a kernel load would have to
// carry beside it.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "vdmos/vdmos_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::vdmos {

class VdmosGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup, public DcGroup {
public:
    std::vector<Vdmos> devs;

    Status add(const Element& element, const Model* model, const SimParams& params);

    std::string_view kind() const override { return "VDMOS"; }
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
    // The operating-point report reads the same terminal currents as every
    // other analysis: a capacitance is not a current, so the flag is kept
    // but changes no value.
    void set_op_report(bool on) override { op_report = on; }
    Status set_temp(const SimParams& env, double temp) override;
    std::size_t len() const override { return devs.size(); }

    bool op_report = false;
};

}  // namespace ostrel_sim::devices::vdmos
