// The device-group interface and the model-parameter helpers every family
// uses.
//
// A device group holds all instances of one family in one flat circuit, as a
// contiguous list of plain records, and answers the engine for all of them
// at once: one virtual call per group and operation, tight loops inside.
// Lifecycle of a group:
//  1. The engine creates it and adds elements through the family's own add
//     operation; groups left empty are dropped.
//  2. alloc_unknowns (all groups), then outputs, then alloc_matrix: the group
//     reserves unknowns, state slots and matrix slots and stores the indices
//     (slot handles plus one; slot 0 is the ground sink).
//  3. Any number of analyses: load per Newton iteration, load_ac per
//     frequency, and through the capability interfaces a group has, noise
//     and the transient's queries and commits.
//  4. take_warnings after every analysis; the group dies with its engine.
// A group never sees another group; everything reaches it through the
// contexts of ctx.hpp. Only kind, alloc_matrix, load, load_ac and len must be
// written by every family; the others have neutral defaults.
#pragma once

#include <complex>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim::devices {

using ctx::AcCtx;
using ctx::LoadCtx;
using ctx::MatrixAlloc;
using ctx::NoiseCtx;
using ctx::NoiseSrc;
using ctx::OutVar;
using ctx::SimParams;
using ctx::States;
using ctx::TruncCtx;
using ctx::UnknownAlloc;
using Element = ostrel_netlist::circuit::Element;
using Model = ostrel_netlist::circuit::Model;

using Status = ostrel::Expected<void, SimError>;
using Solution = std::span<const double>;

// The core every group answers. The optional parts of the face are the
// capability interfaces below; a family's group derives from those it needs,
// and the engine finds them once, when it is built.
class DeviceGroup {
public:
    virtual ~DeviceGroup() = default;

    // Anywhere: the family's static short name ("R", "M", "EFGH", ...).
    virtual std::string_view kind() const = 0;
    // Anywhere: the number of devices in the group.
    virtual std::size_t len() const = 0;
    // At construction, before the first add: at most this many devices
    // will be added (the elements of the family's kinds), for room made once.
    virtual void reserve(std::size_t devices) { (void)devices; }
    // At construction, first: reserve branch unknowns, internal nodes and state slots.
    virtual Status alloc_unknowns(UnknownAlloc& u);
    // At construction, after outputs: reserve the matrix slots the loads add to.
    virtual Status alloc_matrix(MatrixAlloc& m) = 0;
    // Every Newton iteration (operating point, sweeps, transient steps).
    virtual void load(LoadCtx& ctx) = 0;
    // At every frequency of an AC, noise or transfer-function analysis.
    virtual void load_ac(AcCtx& ctx) = 0;
    // At construction, after alloc_unknowns: the device outputs the group writes.
    virtual void outputs(std::vector<OutVar>& out) const;
    // At every recorded point, from x and the states alone: also called before a load.
    virtual void eval_outputs(Solution x, const States& states, std::vector<double>& out);
    // At every recorded frequency.
    virtual void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                 std::vector<std::complex<double>>& out);
    // Before the first analysis and at every temperature of a sweep; a
    // temperature the group cannot set up fails the analysis with its error.
    virtual Status set_temp(const SimParams& env, double temp);
    // After every analysis: the warnings met since the last call.
    virtual std::vector<std::string> take_warnings();
    // At construction: true when load adds the same values to the same slots
    // at every call, whatever the context holds (solution, time, step, mode,
    // source factor, gmin), until set_temp: the engine may then replay the
    // sums of the first such groups instead of loading them.
    virtual bool stamps_constant() const { return false; }
    // At construction: true when eval_outputs_ac and load_ac only read what
    // the group holds (no cache filled on the way), so that several threads
    // may evaluate its outputs at once, beside a load on another: a spread
    // AC sweep then forms each point's outputs where it was solved.
    virtual bool outputs_ac_concurrent() const { return false; }

    bool is_empty() const { return len() == 0; }
};

// What the transient asks about time. A group answers the asks it knows and
// +inf to the others.
struct TimeQuery {
    enum class Ask : std::uint8_t {
        Breakpoint,  // the next time a waveform has a corner the run must land on, after t
        Corner,      // the next soft corner after t: the step is shortened to meet it
        Landing,     // the next time the run must land on exactly, after t
        MaxStep,     // the largest step allowed from t
        Hint,        // a step the group suggests for the step after t
        TripTrial,   // whether the trial step h to x crossed a trip point (finite: yes)
        TripPlan,    // a step shorter than the candidate h that meets a trip (h_prev: the last step)
    };
    Ask ask = Ask::Breakpoint;
    double t = 0.0;
    double h = 0.0;
    double h_prev = 0.0;
    Solution x{};
};

// A group's time_limit from its own answers to each ask, by name:
// next_breakpoint(t), next_corner(t), next_landing(t), max_step_at(t),
// step_hint(t), trip_trial(x, h) and trip_plan(h, h_prev); a group without
// one of them answers +inf to that ask.
template <class G>
double time_limit_of(G& g, const TimeQuery& q) {
    using Ask = TimeQuery::Ask;
    switch (q.ask) {
        case Ask::Breakpoint:
            if constexpr (requires { g.next_breakpoint(q.t); }) return g.next_breakpoint(q.t);
            break;
        case Ask::Corner:
            if constexpr (requires { g.next_corner(q.t); }) return g.next_corner(q.t);
            break;
        case Ask::Landing:
            if constexpr (requires { g.next_landing(q.t); }) return g.next_landing(q.t);
            break;
        case Ask::MaxStep:
            if constexpr (requires { g.max_step_at(q.t); }) return g.max_step_at(q.t);
            break;
        case Ask::Hint:
            if constexpr (requires { g.step_hint(q.t); }) return g.step_hint(q.t);
            break;
        case Ask::TripTrial:
            if constexpr (requires { g.trip_trial(q.x, q.h); })
                if (g.trip_trial(q.x, q.h)) return 0.0;
            break;
        case Ask::TripPlan:
            if constexpr (requires { g.trip_plan(q.h, q.h_prev); }) return g.trip_plan(q.h, q.h_prev);
            break;
    }
    return std::numeric_limits<double>::infinity();
}

// Groups with memory of time: charges, delays, events, trips.
class TransientGroup {
public:
    virtual ~TransientGroup() = default;
    // Before the transient, for every group: a setup the run cannot take
    // fails it; then the run's largest step and its stop time.
    virtual Status check_tran();
    virtual void resolve_tran(double hmax, double tstop);
    // Before the first step: (shortest waveform feature, largest step the group can live with).
    virtual std::pair<double, double> time_hints();
    // Only with uic and no state file: set charges and histories from x.
    virtual void init_uic(Solution x, States& states);
    // After every converged step: the largest next step the group's local
    // truncation error allows (+inf for none); may set ctx.limited and ctx.landing.
    virtual double trunc(TruncCtx& ctx, Solution x, Solution x_prev);
    // After the engine rotated the history for the point accepted at t.
    virtual void accept(Solution x, States& states, double t);
    // Right after accept: whether the point was an event (the step restarts
    // small), a restart of the integration, or a failure that ends the run.
    virtual bool take_event();
    virtual bool take_restart();
    virtual Status take_failure();
    // When the transient plans a step and after every trial: see TimeQuery.
    virtual double time_limit(const TimeQuery& q);
    // At construction: true when every load writes all the group's state
    // slots before anything reads them (the load itself, accept, outputs) and
    // reads the last load's values through States::previous(): a transient
    // step then need not copy the group's slots into the working vector.
    virtual bool writes_all_states() const { return false; }
};

// Groups with noise sources.
class NoiseGroup {
public:
    virtual ~NoiseGroup() = default;
    // At every frequency of a noise analysis, after load_ac.
    virtual void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out);
};

// Groups whose operating point an analysis may steer or read by name.
class DcGroup {
public:
    virtual ~DcGroup() = default;
    // Before and after the operating point the .op report is made from.
    virtual void set_op_report(bool on);
    // After an operating point (with its solution) and when a sweep moves on (without).
    virtual void dc_point(std::optional<Solution> x);
    // True when the loads read what dc_point recorded: a sweep then loads a
    // point only after the point before it is recorded.
    virtual bool loads_follow_dc_points() const { return false; }
    // A DC sweep's value for the named source (none: back to its own); false when not ours.
    virtual bool set_dc_override(std::string_view name, std::optional<double> value);
    // A uic start and .ic on branch currents: the named DC value, if the group has it.
    virtual std::optional<double> dc_value_of(std::string_view name) const;
    // Around the uic operating point: hold the initial conditions off (true) and on again.
    virtual bool suspend_ics(bool suspend);
    // After a converged operating point: true when the group changed and the point is solved again.
    virtual bool op_settle(Solution x);
};

// Groups that keep more than their state slots in a state file.
class StateFileGroup {
public:
    virtual ~StateFileGroup() = default;
    // When a state file is written.
    virtual std::vector<double> save_extra() const;
    // When a state file is read, before load_extra: refuses a list the group cannot restore whole.
    virtual Status check_extra(std::span<const double> data) const;
    // Must accept a shorter list, stopping where the data ends.
    virtual void load_extra(std::span<const double> data);
};

// Groups with logic state (the digital blocks).
class LogicGroup {
public:
    virtual ~LogicGroup() = default;
    // During the operating point: the logic settles on x (none: the last values) and
    // gives the values it holds.
    virtual std::vector<double> hold_logic(std::optional<Solution> x, const States& states);
    // After the transient: the logic traces from tstart on.
    virtual std::vector<ostrel_wave::DigitalTrace> digital_traces(double tstart);
};

// Groups whose load and truncation query may be split over threads. The
// group gives the fewest devices worth one piece (0: never split) and
// answers for the devices [begin, end) of its list, in list order. Its
// split load adds to the matrix and right-hand side only through
// LoadCtx::put and put_rhs, counts through noncon and reject_nonfinite, and
// writes nothing but the records and state slots of its own devices; its
// split truncation query reads only. Pieces run side by side.
class SplitGroup {
public:
    virtual ~SplitGroup() = default;
    // At construction, to plan the pieces.
    virtual std::size_t load_grain() const { return 0; }
    virtual std::size_t trunc_grain() const { return 0; }
    // Every load and truncation query of a split group, one call per piece.
    virtual void load_range(LoadCtx& ctx, std::size_t begin, std::size_t end);
    // The smallest answer of the devices, as trunc combines them.
    virtual double trunc_range(TruncCtx& ctx, Solution x, Solution x_prev, std::size_t begin, std::size_t end);
    // At construction: every value slot and right-hand-side row device i may
    // add to in any load (more does no harm, fewer breaks the order of additions).
    virtual void footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const;
};

// What the analyses ask of a family beyond the group interface; the engine
// keeps one per group, read from the family's descriptor when it is built.
struct FamilyTraits {
    // A uic start reads the group's branch currents from dc_value_of.
    bool dc_value_at_uic = false;
    // The transient gives a circuit with the group one more round of
    // retries when its time step stalls (MOS devices).
    bool extra_stall_round = false;
    // The operating point never takes the solve-by-inspection shortcut.
    bool blocks_op_inspection = false;
    // The load reads LoadCtx::roundoff (for its count of unconverged
    // quantities only); without such a group the engine does not compute it.
    bool reads_roundoff = false;
};

// The initial-condition holds of the operating point. Not a device group:
// the engine owns exactly one, fills it while it is built, loads it after all
// groups and switches its holds on and off between operating-point solves.
class HoldGroup {
public:
    virtual ~HoldGroup() = default;
    // An .ic on one node; ground is ignored, an existing hold of the node
    // takes the value and becomes an .ic hold.
    virtual void add(std::size_t node, double value) = 0;
    virtual void add_diff(std::size_t a, std::size_t b, double value) = 0;
    // A nodeset hold, unless the node already has a hold.
    virtual void add_nodeset(std::size_t node, double value) = 0;
    virtual std::size_t len() const = 0;
    virtual Status alloc_unknowns(UnknownAlloc& u) = 0;
    virtual Status alloc_matrix(MatrixAlloc& m) = 0;
    virtual void load(LoadCtx& ctx) = 0;
    // +1 on every hold's branch diagonal: holds carry no small-signal current.
    virtual void load_ac_diag(std::span<std::complex<double>> values) = 0;
    // (node, value) of the single-node .ic holds, in list order.
    virtual std::vector<std::pair<std::size_t, double>> ic_values() const = 0;
    virtual bool has_nodesets() const = 0;
    virtual void set_ic_on(bool on) = 0;
    virtual void set_nodeset_on(bool on) = 0;
    virtual void set_ideal_ic(bool on) = 0;
    virtual void set_nodeset_r(double ohms) = 0;
};

// Model parameters under the names asked for; names are lower case and
// compared exactly. Elaboration stores a card's parameters under the names
// its accepted-name list declares; a family that reads other spellings goes
// through its own parameter table (`card_value`), since one spelling may
// mean different parameters in different families.
std::optional<double> lookup(const Model& model, std::string_view name);
std::optional<double> mp(const Model* model, std::string_view name);
double mp(const Model* model, std::string_view name, double dflt);
double mpa(const Model* model, std::initializer_list<std::string_view> names, double dflt);
bool mgiven(const Model* model, std::string_view name);
bool mflag(const Model* model, std::string_view name);
// Instance parameters, no synonyms: the first name of the list present.
std::optional<double> param(const Element& element, std::initializer_list<std::string_view> names);
bool has_flag(const Element& element, std::string_view word);

// Temperatures: instance temp (°C) else the model's t_abs.
std::optional<double> dev_temp(const Element& element, const Model* model);
double dev_dtemp(const Model* model);
std::pair<std::optional<double>, double> model_temp(const Model* model);
// Kelvin.
double device_temp(std::optional<double> inst_temp, std::optional<double> t_abs, double dtemp,
                   double circuit_temp);

}  // namespace ostrel_sim::devices
