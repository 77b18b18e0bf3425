// The diode device group. Lifecycle:
//  1. add once per D element: the main junction, and a sidewall junction
//     right after it when the card and the element's perimeter ask for one.
//     An owner with its own node numbering (the distributed RC line) then
//     calls remap_nodes.
//  2. alloc_unknowns (the "#anode" node behind a series resistance, the
//     "#rs" and "#q" branches of the reverse-recovery model, 9 state slots
//     per junction), then alloc_matrix.
//  3. load per Newton iteration, load_ac, noise, trunc after a converged
//     time point, accept after an accepted one (raising the event flag on
//     sharp switching), set_temp for temperature changes.
// The group also works on its own, outside an engine: the distributed RC
// line drives one for its junctions through the same operations.
// It stamps by hand, not through Kernel<N>. The kernel writes terminal
// currents and charges only; the reverse-recovery model adds two branch
// rows, and the ideal diode limits by its own region state. Speed is no
// reason: on a row of plain junctions (a card of is, cjo, vj, m and tt)
// loaded as a transient step loads them, bench/sim_kernel_bench.cpp
// times the same junction on Kernel<1> at 0.65 to 0.9 of this load's time
// and on Kernel<4> at 1.1 to 1.8 times it (39 ns a diode here on a quiet
// run), so the plain junction could move onto Kernel<1> without loss.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "diode/diode_model.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::diode {

// State slots of one junction, from Diode::state on.
enum DiodeState : std::size_t {
    ST_V = 0,      // junction voltage after limiting
    ST_I = 1,      // junction current, parallel term included
    ST_G = 2,      // junction conductance, parallel term included
    ST_Q = 3,      // charge (with recovery: the lagging charge)
    ST_IQ = 4,     // its current
    ST_REGION = 5, // ideal diodes: +1, 0, -1
    ST_FLUX = 6,   // recovery branch flux
    ST_VFLUX = 7,  // its derivative
    ST_GEQ = 8,    // Jacobian conductance of the last load
    ST_COUNT = 9
};

class DiodeGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup, public SplitGroup {
public:
    std::vector<Diode> diodes;
    bool event = false;
    bool cshuntintern = false;

    Status add(const Element& element, const Model* model, const SimParams& options);
    void remap_nodes(const std::function<std::size_t(std::size_t)>& map);

    std::string_view kind() const override { return "D"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) override;
    void accept(Solution x, States& states, double t) override;
    bool take_event() override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    Status set_temp(const SimParams& env, double temp) override;
    std::size_t len() const override { return diodes.size(); }
    std::size_t load_grain() const override;
    std::size_t trunc_grain() const override;
    void load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) override;
    double trunc_range(TruncCtx& ctx, Solution x, Solution x_prev, std::size_t begin, std::size_t end) override;
    void footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const override;

private:
    template <bool Split>
    void load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end);
    // A sidewall junction whose current already flows through its main
    // junction's series resistance and is reported there.
    bool shares_series(const Diode& d) const;
};

}  // namespace ostrel_sim::devices::diode
