// The modified-nodal-analysis engine of one flat circuit.
//
//  1. Engine::make builds it: unknown numbering, device groups in the fixed
//     group order, topology check or island search, initial-condition holds,
//     output names, the frozen matrix pattern and the LU solver.
//  2. The analyses own it for their length and drive it: op() for the
//     operating point (strategy chain), newton() for every other nonlinear
//     solve, load_ac(), trunc(), the time queries and the group fan-outs.
//  3. It is dropped when the analysis ends. One engine is used by one thread;
//     parallel .step points build one engine each and share only the
//     read-only flat circuits.
// Unknown 0 is ground; value slot 0 and rhs entry 0 are sinks zeroed after
// every load.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_sim/ctx.hpp"
#include "ostrel_sim/devices.hpp"
#include "ostrel_sim/error.hpp"
#include "ostrel_sim/options.hpp"
#include "ostrel_sparse/lu.hpp"
#include "ostrel_sparse/pattern.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::engine {

using ctx::Integ;
using ctx::SimParams;
using ctx::States;
using ctx::UnknownKind;

// Nodes without DC path to ground, tied to the rest only by capacitor leaks.
struct Island {
    std::vector<std::size_t> nodes;  // ascending
    std::vector<std::tuple<std::size_t, std::size_t, double>> couplings;  // (inside, other, g)
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> sources;  // (name, plus, minus)
    std::size_t pin_slot = 0;
};

// Control record of one nonlinear solve.
struct NewtonCtl {
    std::optional<Integ> integ;  // absent in every DC solve
    double time = 0.0;
    double src_factor = 1.0;
    double gmin = 0.0;  // extra conductance on every node diagonal
    std::uint32_t max_iter = 100;
    bool use_ic = false;
    bool init = true;  // first load from scratch (no limiting against history)
};

struct NewtonFail {
    enum class Kind { NoConvergence, Singular, NonFinite };
    Kind kind = Kind::NoConvergence;
    std::size_t index = 0;  // unknown of the failing column (Singular)
    std::string debug_string() const;
    bool operator==(const NewtonFail&) const = default;
};

enum class OpMethod : std::uint8_t { Inspection = 0, DirectNewton = 1, GminStepping = 2, SourceStepping = 3, PseudoTransient = 4 };

// Result of the truncation-error query: (landing flag, step limit).
struct TruncResult {
    bool landing = false;
    double step = 0.0;
};

struct EngineBuilder;

class Engine {
public:
    using Options = ostrel_netlist::circuit::Options;
    using Groups = std::vector<std::unique_ptr<devices::DeviceGroup>>;

    // The only constructor: setup, unsupported and topology errors come back
    // as SimError and no engine is made.
    static ostrel::Expected<std::unique_ptr<Engine>, SimError> make(const ostrel_netlist::circuit::FlatCircuit& circuit,
                                                                     const SimOptions& run = {});

    // Assembles values and rhs at x; returns the count of non-converged
    // device quantities. limit false makes the load start from scratch.
    std::uint32_t load(const NewtonCtl& ctl, bool limit);
    std::vector<double> residual() const;
    ostrel::Expected<void, NewtonFail> solve_linear();
    double roundoff_current() const;
    bool converged() const;
    ostrel::Expected<std::uint32_t, NewtonFail> newton(const NewtonCtl& ctl);
    std::string singular_name(std::size_t index) const;
    // Where a failure at an unknown points: the element that owns it, or for
    // a node the first element connected to it.
    std::optional<SimError::Origin> origin_of(std::size_t index) const;
    SimError singular_error(std::size_t index) const;
    // An error that names its element without a line gets the line.
    SimError located(SimError error) const;

    // The DC control record of the operating point.
    NewtonCtl dc_ctl(bool use_ic) const;
    ostrel::Expected<OpMethod, SimError> op(bool use_ic);
    ostrel::Expected<OpMethod, SimError> op_solve(bool use_ic);
    ostrel::Expected<OpMethod, SimError> op_chain(bool use_ic);
    ostrel::Expected<std::uint32_t, NewtonFail> gmin_homotopy(const NewtonCtl& ctl, bool first_init);
    ostrel::Expected<std::uint32_t, NewtonFail> gmin_stepping_tran(const NewtonCtl& ctl);
    void shift_islands();
    bool settle_digital();

    void load_ac(std::span<std::complex<double>> values, std::span<std::complex<double>> rhs, double omega);
    TruncResult trunc(const Integ& integ, double min_step, double time, std::span<const double> x_prev);
    void set_temp(double temp);
    std::optional<std::size_t> branch_of(std::string_view element) const;
    std::size_t n_unknowns() const { return names.size(); }
    std::optional<double> dc_value_of(std::string_view name) const;
    bool set_dc_override(std::string_view name, std::optional<double> value);
    void dc_point(bool with_solution);
    void final_load(const NewtonCtl& ctl);
    void eval_outputs(std::span<const double> x, std::vector<double>& out);
    void noise_sources(double freq, std::vector<ctx::NoiseSrc>& out);
    double next_breakpoint(double t);
    double next_corner(double t);
    double next_landing(double t);
    double max_step_at(double t);
    double step_hint(double t);
    bool trip_trial(std::span<const double> x, double h);
    double trip_plan(double h_cand, double h_prev);
    // Moves out the warnings of every group, in group order.
    std::vector<std::string> take_group_warnings();

    // Everything below is the engine's record; the analyses and the state
    // files read and write it directly.
    Options options;
    Groups groups;
    // The traits of each group's family, in group order.
    std::vector<devices::FamilyTraits> group_traits;
    std::unique_ptr<devices::HoldGroup> ichold;
    std::vector<std::string> names;
    std::vector<UnknownKind> kinds;
    std::vector<double> values;
    std::vector<double> rhs;
    std::vector<double> x;
    std::vector<double> x_new;
    std::vector<double> x_older;
    std::vector<double> predicted;
    std::shared_ptr<const ostrel_sparse::Pattern> pattern;
    std::unique_ptr<ostrel_sparse::LuSolver<double>> lu;
    States states;
    std::vector<std::size_t> node_diag;
    std::vector<std::size_t> leak_dc;
    std::vector<Island> islands;
    std::vector<std::size_t> leak_ac;
    std::vector<std::string> warnings;
    // Every element in order with its line; for each node below the node
    // count the first element on it (NO_ORIGIN when none).
    std::vector<SimError::Origin> element_origins;
    std::vector<std::uint32_t> node_origin;
    static constexpr std::uint32_t NO_ORIGIN = 0xffffffffu;
    std::vector<std::size_t> probes;
    std::vector<double> probe_values;
    // The unknown that moved most in the last Newton solve that ran out of
    // iterations.
    std::optional<std::size_t> worst_node;
    double load_time = 0.0;
    double solve_time = 0.0;
    std::uint64_t newton_iters = 0;
    std::uint64_t steps_accepted = 0;
    std::uint64_t steps_rejected = 0;
    SimParams params;
    std::size_t n_nodes = 1;
    double leak_g = 0.0;
    double roundoff = 0.0;
    double source_scale = 1.0;
    bool gear = false;
    EngineSwitches switches;
    std::shared_ptr<const TraceFn> trace_fn;
    // Formats one debugging line for the trace; nothing without one.
    [[gnu::format(printf, 2, 3)]] void trace(const char* format, ...) const;
    bool has_special = false;
    bool predicted_valid = false;
    bool first_iter = false;
    // Flags the analyses set.
    bool small_signal = false;
    bool noise = false;
    std::optional<double> maxstep;
    std::uint32_t itl2 = 50;
    std::uint32_t tran_iter_limit = 10;
    double pivrel = 1e-3;
    double pivtol = 1e-13;

private:
    friend struct EngineBuilder;
    Engine() = default;
    std::vector<double> out_scratch_;
    std::vector<double> refine_scratch_;
};

}  // namespace ostrel_sim::engine
