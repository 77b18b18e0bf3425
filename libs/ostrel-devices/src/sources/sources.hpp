// Independent voltage sources (letter V) and current sources (letter I).
//
// Both take their time function from waveform_of and their AC phasor from
// ac_phasor. A voltage source is a branch equation
//   V(pos) - V(neg) - rser * I = value(t)
// with an optional capacitance across its nodes and an optional trigger
// expression that gates its waveform during a transient. A current source
// stamps only its right-hand side, unless it is a "load" source, which draws
// its full current only above 0.5 V and is linearised for Newton below that.
//
// Outside a transient a source's value is its DC override (set by the DC
// sweep) or its waveform at time 0; every value is scaled by the load
// context's source factor so that source stepping reaches every source.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_device_api/expr.hpp"
#include "ostrel_device_api/waveform.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::devices::sources {

using ostrel_netlist::circuit::Element;

// The time function of a V or I element: a wave file named by a
// "wavefile=" text argument, else its source specification, else a
// constant from "dc", "value", "v" or "i".
ostrel::Expected<Waveform, SimError> waveform_of(const Element& el);
// The AC excitation as a complex phasor (0 without one).
std::complex<double> ac_phasor(const Element& el);

enum class TriggerKind { Plain, TripCheck, Absent };

struct Trigger {
    TriggerKind kind = TriggerKind::Absent;
    double tripdv = 1.0;
    double tripdt = 1e-6;
    std::optional<ostrel_expr::Expr> expr;
    std::optional<CompiledExpr> compiled;
    std::vector<std::size_t> deps;  // unknown read by each input slot
    mutable std::vector<double> scratch;
    bool has_history = false;
    double value = 0, value_time = 0, prev_value = 0, prev_time = 0;
    bool on = false;
    double t_on = 0;
    double t_load = 0;
    double pending_end = 0;

    // The raw value of the expression at solution x and time t (0 before it
    // is compiled).
    double raw(std::span<const double> x, double t) const;
    bool eval(std::span<const double> x, double t) const { return raw(x, t) > 0.5; }
};

struct VSource {
    std::string name;
    std::size_t pos = 0, neg = 0;
    std::size_t branch = 0;
    Waveform wave{Waveform::Const{}};
    std::complex<double> ac;
    double rser = 0;
    double cpar = 0;
    std::size_t cpar_state = 0;
    std::optional<double> dc_override;
    Trigger trigger;
    // (pos,br) (neg,br) (br,pos) (br,neg) (br,br)
    std::array<std::size_t, 5> slots{};
    std::array<std::size_t, 4> cpar_slots{};

    double local(double t) const;
    double next_bp(double t) const;
};

class VSourceGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup, public DcGroup {
public:
    Status add(const Element& el);

    std::string_view kind() const override { return "V"; }
    std::size_t len() const override { return items_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    void noise(const ctx::NoiseCtx& c, std::vector<ctx::NoiseSrc>& out) override;
    void accept(Solution x, ctx::States& states, double t) override;
    double time_limit(const TimeQuery& q) override { return time_limit_of(*this, q); }
    bool trip_trial(Solution x, double h);
    double trip_plan(double h_cand, double h_prev);
    double trunc(ctx::TruncCtx& c, Solution x, Solution x_prev) override;
    double next_breakpoint(double t);
    double next_corner(double t);
    double step_hint(double t);
    std::pair<double, double> time_hints() override;
    void resolve_tran(double hmax, double tstop) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    bool outputs_ac_concurrent() const override { return true; }
    bool set_dc_override(std::string_view name, std::optional<double> value) override;
    std::optional<double> dc_value_of(std::string_view name) const override;

    const std::vector<VSource>& items() const { return items_; }

private:
    double value(const VSource& s, const ctx::LoadCtx& c) const;
    std::vector<VSource> items_;
};

struct ISource {
    std::optional<double> dc_override;
    Waveform wave{Waveform::Const{}};
    std::string name;
    std::size_t pos = 0, neg = 0;
    std::complex<double> ac;
    double present = 0;
    std::array<std::size_t, 4> slots{};
    double g_ac = 0;
    bool is_load = false;
};

class ISourceGroup final : public DeviceGroup, public TransientGroup, public DcGroup {
public:
    Status add(const Element& el);

    std::string_view kind() const override { return "I"; }
    std::size_t len() const override { return items_.size(); }
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    double time_limit(const TimeQuery& q) override { return time_limit_of(*this, q); }
    double next_breakpoint(double t);
    double next_corner(double t);
    double step_hint(double t);
    std::pair<double, double> time_hints() override;
    void resolve_tran(double hmax, double tstop) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    bool outputs_ac_concurrent() const override { return true; }
    bool set_dc_override(std::string_view name, std::optional<double> value) override;
    std::optional<double> dc_value_of(std::string_view name) const override;

    const std::vector<ISource>& items() const { return items_; }

private:
    std::vector<ISource> items_;
};

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
// A default of kUnset marks a value whose absence the reader acts on.
struct SourceLine {
    double dc, acmag, acphase, rser, cpar, tripdv, tripdt, chan;
};
inline constexpr BoundParam<SourceLine> SOURCE_LINE[] = {
    {{"dc", "value v i", 0.0, "V or A", "DC value of a source without a waveform"}, &SourceLine::dc},
    {{"acmag", "ac", kUnset, "V or A", "AC magnitude (none: no AC drive)"}, &SourceLine::acmag},
    {{"acphase", "", 0.0, "deg", "AC phase"}, &SourceLine::acphase},
    {{"rser", "", 0.0, "Ohm", "series resistance of a voltage source"}, &SourceLine::rser},
    {{"cpar", "", 0.0, "F", "parallel capacitance of a voltage source"}, &SourceLine::cpar},
    {{"tripdv", "", kUnset, "V", "trigger's largest step across a time step (positive, else 1)"}, &SourceLine::tripdv},
    {{"tripdt", "", kUnset, "s", "trigger's time step while tripping (positive, else none)"}, &SourceLine::tripdt},
    {{"trigger", "", 0.0, "", "expression that starts the waveform while true"}},
    {{"chan", "", 0.0, "", "wave file channel (negative and NaN: 0)"}, &SourceLine::chan},
    {{"step*", "", 0.0, "", "stepping names the source accepts and ignores"}},
};

}  // namespace ostrel_sim::devices::sources
