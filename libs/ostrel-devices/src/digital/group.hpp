// The digital group: the .digital blocks of a flat circuit as one device
// group. Logic runs in the event-driven kernel; receivers turn analog node
// voltages into logic events and transmitters turn logic values into
// ramped Norton sources on analog nodes. The engine sees only those
// sources, the time points the logic asks for, outputs, traces and warnings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "digital/kernel.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::digital {

using devices::Solution;
using devices::Status;

// A transmitter's output over time: a voltage ramp and a conductance step.
struct Seg {
    double t_start = 0, v_start = 0, t_end = 0, v_end = 0, t_step = 0, g_before = 0, g_after = 0;
    double level(double t) const;
    double g(double t) const { return t_step < t ? g_after : g_before; }
};

struct Threshold {
    double vil = 0.5, vih = 0.5;
    bool xband = false;
};

// Analog to digital: one node read against thresholds or quantized, driving
// its own slots. Codes of a threshold receiver: 0, 1, 2 for 0, 1, X.
struct Receiver {
    std::vector<std::uint32_t> outputs;
    std::variant<Threshold, Quant> mode;
    std::uint32_t node = 0;
    double ttol = 0;  // NaN: the group's
    std::int64_t code = 0;
    double last = 0;

    std::int64_t init_code(double v) const;
    // The next threshold crossed going from v_prev to v starting in code:
    // (threshold, new code).
    std::optional<std::pair<double, std::int64_t>> next_cross(std::int64_t code, double v_prev, double v) const;
    std::vector<Logic> bits(std::int64_t code) const;
};

struct Levels {
    double vol = 0, voh = 1;
};

// Digital to analog: nets driving a node through a conductance, ramping
// between voltages.
struct Transmitter {
    std::vector<std::uint32_t> inputs;
    std::variant<Levels, Quant> mode;
    std::uint32_t node = 0;
    double g_on = 1, g_off = 1e-9, trise = 1e-9, tfall = 1e-9;
    Seg seg;
    std::size_t slot = 0;

    // (voltage, conductance) aimed at for these input values.
    std::pair<double, double> target(std::span<const Logic> values, double fallback) const;
    void start(double t, double v, double g);
    void set_dc(double v, double g);
};

// Where a trace comes from: one net, or a bus of nets bit 0 first.
struct OutSig {
    std::vector<std::uint32_t> nets;
    bool bus = false;
};

// A ROM or RAM data list: words cut at commas and spaces, in base 10, or
// 16 and 2 after "0x" and "0b"; the error text names the bad word.
ostrel::Expected<std::vector<std::uint64_t>, std::string> parse_data(std::string_view text);

class DigitalGroup final : public devices::DeviceGroup, public devices::TransientGroup, public devices::DcGroup, public devices::LogicGroup {
public:
    static ostrel::Expected<std::unique_ptr<DigitalGroup>, SimError> make(
        const ostrel_netlist::circuit::DigitalNetlist& netlist);
    // The analog nodes of all transmitters, in transmitter order.
    std::vector<std::size_t> driven_nodes() const;

    std::string_view kind() const override { return "digital"; }
    std::size_t len() const override { return instance_count_; }
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    void init_uic(Solution x, ctx::States& states) override;
    void accept(Solution x, ctx::States& states, double t) override;
    bool take_event() override;
    bool take_restart() override;
    Status take_failure() override;
    double trunc(ctx::TruncCtx& c, Solution x, Solution x_prev) override;
    double time_limit(const devices::TimeQuery& q) override { return devices::time_limit_of(*this, q); }
    double next_breakpoint(double t);
    double next_corner(double t);
    void resolve_tran(double hmax, double tstop) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    void dc_point(std::optional<Solution> x) override;
    bool loads_follow_dc_points() const override { return true; }
    bool op_settle(Solution x) override;
    std::vector<ostrel_wave::DigitalTrace> digital_traces(double tstart) override;
    std::vector<std::string> take_warnings() override;

    // Settles the logic from the pristine kernel; true when a transmitter's
    // DC output changed.
    bool settle(std::optional<Solution> x);
    const Kernel& kernel() const { return kernel_; }
    const Topo& topo() const { return topo_; }
    const std::vector<Receiver>& receivers() const { return receivers_; }
    const std::vector<Transmitter>& transmitters() const { return transmitters_; }
    const std::vector<std::pair<std::string, OutSig>>& traces() const { return traces_; }
    const std::vector<char>& cone() const { return cone_; }
    double horizon() const { return horizon_; }

    // Events one accepted step may take before the run fails: logic that
    // needs more cannot be followed to the end in reasonable time.
    static constexpr std::uint64_t STEP_EVENT_BUDGET = 2'000'000;

private:
    friend class GroupBuilder;
    DigitalGroup(Topo topo, std::vector<Prim> prims);

    void lookahead();
    void check_pace();
    void fail_budget(const std::vector<std::uint64_t>& taken, double when);
    RunOpts::Analog held_samples() const;
    std::vector<char> live_cone(const std::vector<char>& settled_nets, const std::vector<char>& settled_procs) const;
    double ttol_of(const Receiver& r) const { return std::isnan(r.ttol) ? ttol_ : r.ttol; }
    void warn(std::string text);
    std::vector<Logic> input_values(const Transmitter& tx) const;

    Topo topo_;
    Kernel kernel_;
    Kernel initial_;
    std::vector<Receiver> receivers_;
    std::vector<Transmitter> transmitters_;
    std::vector<char> feeds_analog_;
    std::vector<std::vector<std::uint32_t>> net_transmitters_;
    std::vector<char> cone_;
    std::vector<std::pair<std::uint32_t, double>> samples_;
    std::vector<std::vector<std::pair<double, Logic>>> history_;
    std::vector<Logic> values_;
    std::vector<std::string> warnings_;
    std::vector<std::pair<std::string, OutSig>> traces_;
    std::optional<std::vector<std::pair<std::int64_t, double>>> held_;
    std::optional<SimError> failure_;
    double now_ = 0.0;
    double horizon_ = INFINITY;
    double ttol_ = 1e-9;
    double hmax_ = 0.0;         // the transient's largest step; 0 outside one
    double paced_until_ = 0.0;  // end of the span the budget last looked over
    std::size_t instance_count_ = 0;
    bool looked_ahead_ = false, accepted_ = false, analog_changed_ = false, pending_ = false;
};

}  // namespace ostrel_sim::digital
