// The BSIM4 MOSFET device group (MOS levels 14 and 54). Lifecycle:
//  1. add once per element: the card into the device's own model record,
//     the model and instance setup, the internal nodes it will need and the
//     first temperature pass (size-dependent set, per-device quantities,
//     parameter checks).
//  2. alloc_unknowns creates the internal nodes and the 29 state slots;
//     alloc_matrix reserves the 70 local entries the switches ask for.
//  3. load evaluates each device into its local arrays and scatters them
//     multiplied by m; set_temp repeats the temperature pass.
// It stamps by hand, not through Kernel<N>: the evaluation already runs on
// dual numbers (Dual<3> of the oriented vgs, vds, vbs), and the gate and
// body resistance networks and the charge node of trnqsmod give rows and
// entries that vary with the switches, where the kernel writes terminal
// currents and charges on a fixed block. On a bank of n-channel devices at
// one operating point, bench/sim_kernel_bench.cpp (BM_BankHand) times this
// load on the default card at 220 to 290 ns a device; the level-1 square
// law on Kernel<3> takes 60 to 80 ns a device more than by hand, so the
// kernel's stamp could cost this load up to a third more.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bsim4/bsim4_defs.hpp"
#include "bsim4/bsim4_load.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::bsim4 {

using Card = ostrel_netlist::circuit::Model;

struct Dev {
    std::string name;
    std::string card;  // the model card's name
    std::unique_ptr<Model> model;
    std::unique_ptr<Inst> inst;
    std::unique_ptr<SizeDep> size;
    std::array<double, kEntries> values{};
    std::array<std::size_t, kEntries> slots{};
    // The entries with a matrix slot, in table order: the others stay zero
    // or land on ground.
    std::vector<unsigned char> live;
    // terminal_of of each local node, once the nodes exist.
    std::array<signed char, kLocals> term{};
    // The entries whose row adds to a terminal with their columns, terminal
    // by terminal (those of terminal t from term_begin[t]), each terminal's
    // in table order; none for the source, whose current is the rest, and
    // none whose product with its column's voltage is zero by construction.
    struct TermEntry {
        unsigned char entry, col;
    };
    std::vector<TermEntry> term_entries;
    std::array<unsigned char, 5> term_begin{};
    std::array<double, kLocals> rhs{};
    std::array<double, kLocals> volts{};
    // The last small-signal stamp, and its frequency.
    std::array<double, kEntries> ac_real{}, ac_imag{};
    double ac_omega = 0.0;
    double m = 1.0;
    // Internal nodes to create: drain, source, gate, mid gate, body (three), charge.
    bool new_dp = false, new_sp = false, new_gp = false, new_gm = false, new_body = false, new_q = false;

    // The terminal a local node's row adds to (0 drain, 1 gate, 2 bulk,
    // 3 source), or -1 for an internal node of its own.
    int terminal_of(std::size_t k) const;
    // The drain, gate, bulk and source currents of the last load: the
    // terminals' rows of its stamp at its voltages, internal nodes apart.
    std::array<double, 4> terminal_currents() const;
};

class Bsim4Group final : public DeviceGroup, public TransientGroup, public NoiseGroup, public SplitGroup {
public:
    std::vector<Dev> devs;

    Status add(const Element& element, const Card* card, const SimParams& params);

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
    std::vector<std::string> take_warnings() override;
    std::size_t len() const override { return devs.size(); }
    std::size_t load_grain() const override;
    void load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) override;
    void footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const override;

private:
    template <bool Split>
    void load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end);
    void keep_warnings(const Dev& d, const std::vector<std::string>& msgs);

    std::vector<std::string> warnings_;
    std::set<std::string> warned_;
    // The step-limiting charges' state slots, device by device.
    std::vector<std::size_t> trunc_slots_;
};

}  // namespace ostrel_sim::devices::bsim4
