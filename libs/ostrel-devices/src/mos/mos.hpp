// The device group of the classic MOS transistor, levels 1, 2, 3 and 6.
// Lifecycle: add per M element (card, geometry, first temperature update),
// alloc_unknowns (internal nodes of the series resistances, 26 state slots),
// alloc_matrix (50 slots), then load per Newton iteration; load_ac, noise and
// the outputs read the operating point the last load left in each instance.
// It stamps by hand, not through Kernel<N>, for speed: on a chain of level-1
// inverters without charges, bench/sim_kernel_bench.cpp times the same
// square law (body effect, both modes, the bulk junctions, limiting as
// here) on Kernel<3> at 2.3 to 2.8 times this load's time, and on
// Kernel<4> at 4.5 to 6.6 times. The load knows each instance's make-up and
// leaves out the stamps that are always zero for it; the kernel stamps its
// dense block. An instance with no inner node on ground, or with only its
// source and bulk there, loads through a copy of the load compiled for that
// pattern, which knows its ground stamps without a mask.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mos/mos_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::mos {

class MosGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup, public SplitGroup {
public:
    std::vector<Mos> devs;
    // Report terminal currents from the series-resistance drops.
    bool cshuntintern = false;
    // The charge make-up every instance shares (mos.cpp's Kind), -1 when
    // they differ: the load then runs one loop for all.
    std::int8_t one_kind = -1;

    Status add(const Element& element, const Model* model, const SimParams& ctx);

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
    std::size_t len() const override { return devs.size(); }
    // Every load writes all 26 slots of each instance; it reads the last
    // load's through States::previous().
    bool writes_all_states() const override { return true; }
    // A level-1 load costs about 0.1 us a transistor, no more than moving
    // its record, states and matrix entries to another core where cores are
    // far apart (a 2,002-transistor ring in three pieces gained nothing on
    // an 8-core virtual machine): only very long lists are split.
    std::size_t load_grain() const override { return 2048; }
    std::size_t trunc_grain() const override { return 2048; }
    void load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) override;
    double trunc_range(TruncCtx& ctx, Solution x, Solution x_prev, std::size_t begin, std::size_t end) override;
    void footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const override;

private:
    // The state slots of every instance's charges in device order (five
    // for levels 1 and 6, four for 2 and 3), instance i's from
    // charge_from_[i] on: the truncation query walks them without reading
    // the instances.
    std::vector<std::size_t> charge_slots_;
    std::vector<std::size_t> charge_from_;
    template <bool Split>
    void load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end);
    void note_kinds();
    template <std::size_t O>
    double trunc_at(const TruncCtx& ctx, const TruncCtx::Plan& plan, std::size_t begin, std::size_t end) const;
};

}  // namespace ostrel_sim::devices::mos
