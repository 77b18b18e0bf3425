// Special-function A-devices: logic gates, Schmitt triggers, flip-flops, a
// counter, a phase detector, sample-and-hold, varistor, modulator and OTA.
// Every one is an analog device of the Newton engine: its logic is decided
// afresh at every iterate from node voltages and drives analog outputs.
// Pin 8 is the common of all voltages; pin 7 the true output, pin 6 the
// complementary one. Timed outputs move along ramps that accept schedules.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/expr.hpp"

namespace ostrel_sim::devices::adev {

// The order is fixed: ranges of it are tested (digital, edge timing).
enum class Kind : std::uint8_t {
    Buf,
    And,
    Or,
    Xor,
    Schmitt,
    DFlop,
    SrFlop,
    Counter,
    PhaseDet,
    SampleHold,
    Varistor,
    Modulate,
    Ota,
};
inline bool digital(Kind k) { return k <= Kind::Counter; }
inline bool stateful(Kind k) { return k == Kind::Counter; }
std::optional<Kind> kind_of(std::string_view lower_name);

// A noise density: absent, a number, or an expression of node voltages and
// "freq" (input 0; the nodes it reads are inputs 1, 2, ...).
struct Dens {
    enum class Form : std::uint8_t { None, Const, Expr } form = Form::None;
    double value = 0.0;
    std::optional<ostrel_expr::Expr> expr;
    std::optional<CompiledExpr> compiled;
    std::vector<std::size_t> nodes;
    mutable Scratch work;
    mutable std::vector<double> inputs;

    static Dens from(const Element& e, const std::string& key);
    bool given() const { return form != Form::None; }
    Status compile(MatrixAlloc& m, const std::string& device);
    double at(Solution x, double f) const;
};

struct Slew {
    bool rhigh_given = false;
    double rhigh = 1.0;
    bool rlow_given = false;
    double rlow = 1.0;
    double r = 1.0;
    double irise = 0.0;
    double ifall = 0.0;
};

struct Ramp {
    double t0 = 0.0, from = 0.0, to = 0.0, dur = 0.0;
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct ADev {
    std::array<std::optional<Ramp>, 2> ramps;  // 0 = pin 7, 1 = pin 6
    std::optional<std::pair<double, double>> held;
    std::optional<Slew> slew;
    std::string name;
    Dens en, in, incm;
    std::array<bool, 8> used{};              // pins 1-7; entry 7 false
    std::array<std::size_t, 8> pins{};       // node of pin k at k - 1
    double vhigh = 1.0, vlow = 0.0, ref = 0.5;
    double rhigh = 1.0, rlow = 1.0;
    double td = 0.0, trise = 0.0, tfall = 0.0, cout = 0.0;
    double vt = 0.5, vh = 0.0;
    std::uint64_t cycles = 0;
    double g = 1.0, iout = 1e-5, isink = -1e-5, rclamp = 1.0, epsilon = 0.0;
    double offset = 0.0, rout = std::numeric_limits<double>::infinity();
    double enk = 0.0, ink = 0.0, incmk = 0.0;
    double mark = 1000.0, space = 0.0;
    std::size_t state_base = 0;
    std::array<std::size_t, 4> g6{}, g7{};  // conductance pin 6 / pin 7 to pin 8
    std::array<std::size_t, 10> t6{}, t7{};  // (out,k),(8,k) for k = 1..4, then (out,8),(8,8)
    std::array<double, 2> last_logic{NaN, NaN};
    std::array<double, 2> landing{NaN, NaN};
    std::array<double, 2> iout_report{};
    std::array<double, 2> gains{};         // pin 6, pin 7
    std::array<double, 5> lin{};           // d I7 / d V of pins 1, 2, 3, 4, 8
    double iter_time = NaN;
    std::uint32_t iter_count = 0;
    std::array<bool, 2> mid_step{};
    std::array<bool, 2> logic_net{};
    bool clamp_on = true;
    bool linear = false;
    bool asym = false;
    std::uint8_t latch = 2;  // 0 or 1 latched at a clock edge; 2 = none
    Kind kind = Kind::Buf;

    std::size_t pin(int k) const { return pins[static_cast<std::size_t>(k - 1)]; }
    bool is_used(int k) const { return used[static_cast<std::size_t>(k - 1)]; }
    bool timed() const { return td > 0.0 || trise > 0.0 || tfall > 0.0; }
    double mid() const { return (vhigh + vlow) * 0.5; }
};

// The logic decision (and the counter's count or the phase detector's down
// output) from the iterate and the state vector of the previous point.
std::pair<double, double> decide(const ADev& d, Solution x, const std::vector<double>& prev,
                                 bool tran, std::uint8_t latch);
// (pin 7 high, pin 6 high) from a decision pair.
std::pair<bool, bool> pins_logic(const ADev& d, double dec, double count);
double level(const ADev& d, int k, double t);
double target(const ADev& d, int k, bool logic, bool on, double t);
// Current into the pin and its conductance.
std::pair<double, double> clamp(const ADev& d, double v);

class ADevGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup, public StateFileGroup, public LogicGroup {
public:
    std::vector<ADev> devs;
    std::optional<double> hint;
    double last_time = 0.0;
    bool restart = false;

    Status add(const Element& e);
    // Output counts (pins 6 and 7 of A-devices) and other pin counts per node.
    void set_logic_nets(const std::vector<std::uint32_t>& outputs,
                        const std::vector<std::uint32_t>& others, std::size_t node_count);

    std::string_view kind() const override { return "A"; }
    std::size_t len() const override { return devs.size(); }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) override;
    void accept(Solution x, States& states, double t) override;
    bool take_restart() override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    double time_limit(const TimeQuery& q) override { return time_limit_of(*this, q); }
    double next_breakpoint(double t);
    double next_landing(double t);
    double step_hint(double t);
    std::pair<double, double> time_hints() override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::vector<double> save_extra() const override;
    void load_extra(std::span<const double> data) override;
    Status check_extra(std::span<const double> data) const override;
    std::vector<double> hold_logic(std::optional<Solution> x, const States& states) override;

private:
    void load_one(ADev& d, LoadCtx& ctx);
};

}  // namespace ostrel_sim::devices::adev
