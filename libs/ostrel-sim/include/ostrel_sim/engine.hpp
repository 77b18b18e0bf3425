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
//     read-only flat circuits. Within a load or truncation query the engine
//     may hand pieces of a group to worker threads (split.hpp), with results
//     equal to the bit to those of one thread.
// Unknown 0 is ground; value slot 0 and rhs entry 0 are sinks zeroed after
// every load.
#pragma once

#include <atomic>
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
#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/error.hpp"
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
class Splitter;

// The unknowns: ground, the circuit's nodes, then the internal nodes and
// branch currents the groups allocate.
struct Unknowns {
    std::vector<std::string> names;
    std::vector<UnknownKind> kinds;
    std::size_t n_nodes = 1;  // ground and the circuit's own nodes
};

// The iterate and what the loads keep between iterations.
struct Iterate {
    std::vector<double> x;        // the present solution
    std::vector<double> x_new;    // the linear solve's answer
    std::vector<double> x_older;  // two iterations back (two-cycle breaker)
    std::vector<double> predicted;
    bool predicted_valid = false;
    bool first_iter = false;
    double roundoff = 0.0;  // round-off current of the last load
    States states;
    std::vector<double> probe_values;
    // The unknown that moved most in the last Newton solve that ran out of
    // iterations.
    std::optional<std::size_t> worst_node;
    std::string nonfinite_device;  // last device that evaluated to non-finite values
};

// The linear system: frozen pattern, its solver, the assembled values and
// right-hand side, and the diagonal slots the engine adds to itself.
struct MatrixSystem {
    std::shared_ptr<const ostrel_sparse::Pattern> pattern;
    std::unique_ptr<ostrel_sparse::LuSolver<double>> lu;
    std::vector<double> values;
    std::vector<double> rhs;
    std::vector<std::size_t> node_diag;
    std::vector<std::size_t> leak_dc;
    std::vector<std::size_t> leak_ac;
    double leak_g = 0.0;
    std::vector<Island> islands;
    std::vector<std::size_t> probes;  // output slots fed back to the loads
    // Per value slot, the last group (in group order; the hold one past
    // them) that stamps it, NO_GROUP for none; empty when not known.
    std::vector<std::uint32_t> slot_group;
    static constexpr std::uint32_t NO_GROUP = 0xffffffffu;
};

// What construction reads once from the options and the run, and the load
// modes the analyses set through the engine's methods. The options have
// one home here, `params`, which the families are handed as it is.
struct Settings {
    SimParams params;
    EngineSwitches switches;
    std::shared_ptr<const TraceFn> trace_fn;
    // Some family asks that the operating point never be solved by inspection.
    bool no_inspection = false;
    bool small_signal = false;
    bool noise = false;
    double source_scale = 1.0;
    // Threads a load or truncation query may be split over (1: all on the
    // engine's thread); from the run option "threads", at most the cores.
    std::size_t threads = 1;
    // Threads the whole run may keep busy (the option "threads" within the
    // cores): what an AC sweep spreads its points over at most.
    std::size_t run_threads = 1;
    // What of both is busy beside the engine (SimOptions::lent_threads).
    std::shared_ptr<const std::atomic<std::size_t>> lent_threads;
};

// Counters of one run.
struct Stats {
    double load_time = 0.0;
    double solve_time = 0.0;
    std::uint64_t newton_iters = 0;
    std::uint64_t steps_accepted = 0;
    std::uint64_t steps_rejected = 0;
    std::uint64_t split_jobs = 0;  // group loads and truncation queries split over threads
};

// Where failures point: every element in order with its line, and for each
// node below the node count the first element on it (NONE when none).
struct Origins {
    std::vector<SimError::Origin> elements;
    std::vector<std::uint32_t> nodes;
    static constexpr std::uint32_t NONE = 0xffffffffu;
};

// A group's capability interfaces, null where it has none.
struct GroupCaps {
    devices::TransientGroup* tran = nullptr;
    devices::NoiseGroup* noise = nullptr;
    devices::DcGroup* dc = nullptr;
    devices::StateFileGroup* state = nullptr;
    devices::LogicGroup* logic = nullptr;
    devices::SplitGroup* split = nullptr;
    static GroupCaps of(devices::DeviceGroup& g);
};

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
    // The run was cancelled: Newton iterations fail at once and the
    // operating point's strategies give up, so a stop ends a long solve.
    bool cancelled() const { return settings.params.cancel && settings.params.cancel->load(std::memory_order_relaxed); }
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
    // The same onto values already cleared to zeros (rhs is cleared here).
    void load_ac_cleared(std::span<std::complex<double>> values, std::span<std::complex<double>> rhs, double omega);
    TruncResult trunc(const Integ& integ, double min_step, double time, std::span<const double> x_prev);
    devices::Status set_temp(double temp);
    // What the next loads compute: small-signal quantities (AC, noise) and
    // noise sources; the factor on every independent source.
    void set_load_mode(bool small_signal, bool noise);
    void set_source_scale(double scale) { settings.source_scale = scale; }
    std::optional<std::size_t> branch_of(std::string_view element) const;
    std::size_t n_unknowns() const { return unknowns.names.size(); }
    const std::string& unknown_name(std::size_t i) const { return unknowns.names[i]; }
    const Options& options() const { return settings.params; }
    const SimParams& params() const { return settings.params; }
    std::optional<double> dc_value_of(std::string_view name) const;
    bool set_dc_override(std::string_view name, std::optional<double> value);
    void dc_point(bool with_solution);
    void final_load(const NewtonCtl& ctl);
    // The final load of a sweep point that is also the first load of the
    // next: the devices loaded at the solution with the swept source `name`
    // at the next point's value `next`, which the next DC Newton run with
    // ctl takes as its first iteration when nothing was loaded or moved in
    // between and no device limited; the source is then set back to `now`
    // and its own group loaded alone, so the point's outputs are those of
    // final_load. Where that could differ (probes, loads that follow the
    // recorded points, a source no group owns) it is final_load.
    void final_load_ahead(const NewtonCtl& ctl, std::string_view name, double now, double next);
    // Whether the devices are loaded at the present solution with the
    // settings ctl already: true while nothing was loaded since a DC Newton
    // run with ctl whose last update was exactly zero. The final load would
    // repeat that load bit for bit. The caller has changed nothing else.
    bool loaded_at_solution(const NewtonCtl& ctl) const;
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
    // Formats one debugging line for the trace; nothing without one.
    [[gnu::format(printf, 2, 3)]] void trace(const char* format, ...) const;

    // The engine's record, in named parts; the analyses and the state files
    // read and write them directly.
    Groups groups;
    // Each group's capability interfaces, in group order, found once when
    // the group list is complete.
    std::vector<GroupCaps> caps;
    // The traits of each group's family, in group order.
    std::vector<devices::FamilyTraits> group_traits;
    std::unique_ptr<devices::HoldGroup> ichold;
    Unknowns unknowns;
    Iterate iterate;
    MatrixSystem system;
    Settings settings;
    Stats stats;
    Origins origins;
    // Construction's warnings for the log.
    std::vector<std::string> warnings;

private:
    friend struct EngineBuilder;
    Engine() = default;
    ostrel::Expected<void, NewtonFail> solve_system(bool repeat);
    // Made by the first load that may split.
    Splitter* splitter();
    std::shared_ptr<Splitter> split_;
    std::vector<double> out_scratch_;
    std::vector<double> refine_scratch_;
    std::vector<double> first_rhs_;  // the right-hand side of a Newton run's iteration 0
    // The values and right-hand side after the leading groups whose stamps
    // are constant loaded into zeros (replayed by every load while
    // constants_ready_); constant_groups_ of them.
    std::vector<double> constant_values_;
    std::vector<double> constant_rhs_;
    std::size_t constant_groups_ = 0;
    bool constants_ready_ = false;
    // The value slots [first, last) a load can change after the constant
    // stamps (the later groups' and the engine's own), for constant_groups_
    // == reset_for_.
    std::vector<std::pair<std::size_t, std::size_t>> reset_runs_;
    std::size_t reset_for_ = static_cast<std::size_t>(-1);
    void plan_reset();
    std::uint64_t loads_ = 0;        // loads made
    double load_roundoff_ = 0.0;     // the bound the last load was handed
    // The load that a DC Newton run ended on at its solution (0: none), and
    // the settings of that run.
    std::uint64_t settled_load_ = 0;
    NewtonCtl settled_ctl_;
    double settled_scale_ = 1.0;
    // The load made ahead for the next DC Newton run (0: none), its
    // settings and the solution it was made at.
    std::uint64_t ahead_load_ = 0;
    NewtonCtl ahead_ctl_;
    double ahead_scale_ = 1.0;
    std::vector<double> ahead_x_;
    std::vector<double> ahead_values_, ahead_rhs_;  // where the source's group loads alone
    // Whether this Newton run's first load was made ahead (used up by the call).
    bool take_ahead(const NewtonCtl& ctl);
    // The group that owns the named DC source, given the value.
    std::optional<std::size_t> override_owner(std::string_view name, std::optional<double> value);
};

}  // namespace ostrel_sim::engine
