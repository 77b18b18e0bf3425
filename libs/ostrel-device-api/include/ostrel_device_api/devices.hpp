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
//     frequency, noise, and the transient's queries and commits.
//  4. take_warnings after every analysis; the group dies with its engine.
// A group never sees another group; everything reaches it through the
// contexts of ctx.hpp. Only kind, alloc_matrix, load, load_ac and len must be
// written by every family; the others have neutral defaults.
#pragma once

#include <complex>
#include <initializer_list>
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

class DeviceGroup {
public:
    virtual ~DeviceGroup() = default;

    // The family's static short name ("R", "M", "EFGH", ...).
    virtual std::string_view kind() const = 0;
    virtual Status alloc_unknowns(UnknownAlloc& u);
    virtual Status alloc_matrix(MatrixAlloc& m) = 0;
    virtual void load(LoadCtx& ctx) = 0;
    virtual void load_ac(AcCtx& ctx) = 0;
    virtual void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out);
    // Only with uic and no state file: set charges and histories from x.
    virtual void init_uic(Solution x, States& states);
    // After the engine rotated the history for the point accepted at t.
    virtual void accept(Solution x, States& states, double t);
    virtual bool take_event();
    virtual bool take_restart();
    // After accept: a failure the group met there ends the run with it.
    virtual Status take_failure();
    virtual bool trip_trial(Solution x, double h);
    // +inf for none.
    virtual double trip_plan(double h_cand, double h_prev);
    // +inf when the group has no limit; may set ctx.limited and ctx.landing.
    virtual double trunc(TruncCtx& ctx, Solution x, Solution x_prev);
    virtual double next_breakpoint(double t);
    virtual double next_corner(double t);
    virtual double next_landing(double t);
    virtual double max_step_at(double t);
    virtual double step_hint(double t);
    // (shortest waveform feature, largest step the group can live with).
    virtual std::pair<double, double> time_hints();
    virtual Status check_tran();
    virtual void resolve_tran(double hmax, double tstop);
    virtual bool suspend_ics(bool suspend);
    virtual void outputs(std::vector<OutVar>& out) const;
    // From x and the states alone: also called before a load.
    virtual void eval_outputs(Solution x, const States& states, std::vector<double>& out);
    virtual void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                 std::vector<std::complex<double>>& out);
    virtual void set_op_report(bool on);
    virtual void dc_point(std::optional<Solution> x);
    virtual bool set_dc_override(std::string_view name, std::optional<double> value);
    virtual std::optional<double> dc_value_of(std::string_view name) const;
    // A temperature the group cannot set up fails the analysis with the
    // group's setup error.
    virtual Status set_temp(const SimParams& env, double temp);
    virtual std::vector<double> save_extra() const;
    // Must accept a shorter list, stopping where the data ends.
    virtual void load_extra(std::span<const double> data);
    // Before load_extra: refuses a list the group cannot restore whole.
    virtual Status check_extra(std::span<const double> data) const;
    virtual bool op_settle(Solution x);
    virtual std::vector<double> hold_logic(std::optional<Solution> x, const States& states);
    virtual std::vector<ostrel_wave::DigitalTrace> digital_traces(double tstart);
    virtual std::vector<std::string> take_warnings();
    virtual std::size_t len() const = 0;
    virtual bool is_empty() const { return len() == 0; }
    // True when load adds the same values to the same slots at every call,
    // whatever the context holds (solution, time, step, mode, source factor,
    // gmin), until set_temp: the engine may then replay the sums of the
    // first such groups instead of loading them.
    virtual bool stamps_constant() const { return false; }
    // True when every load writes all the group's state slots before
    // anything reads them (the load itself, accept, outputs) and reads the
    // last load's values through States::previous(): a transient step then
    // need not copy the group's slots into the working vector.
    virtual bool writes_all_states() const { return false; }

    // Splitting a load or a truncation query over threads. A group that can
    // be split gives the fewest devices worth one piece (0: never split) and
    // answers for the devices [begin, end) of its list, in list order. Its
    // split load adds to the matrix and right-hand side only through
    // LoadCtx::put and put_rhs, counts through noncon and reject_nonfinite,
    // and writes nothing but the records and state slots of its own devices;
    // its split truncation query reads only. Pieces run side by side.
    virtual std::size_t load_grain() const { return 0; }
    virtual std::size_t trunc_grain() const { return 0; }
    virtual void load_range(LoadCtx& ctx, std::size_t begin, std::size_t end);
    // The smallest answer of the devices, as trunc combines them.
    virtual double trunc_range(TruncCtx& ctx, Solution x, Solution x_prev, std::size_t begin, std::size_t end);
    // Every value slot and right-hand-side row device i may add to in any
    // load (more does no harm, fewer breaks the order of additions).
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
    // The load reads LoadCtx::roundoff; without such a group the engine
    // does not compute it.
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
