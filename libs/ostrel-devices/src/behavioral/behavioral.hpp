// Arbitrary behavioural sources: B elements with V=, I=, R= or P=, and the
// elements the engine routes here with an expression (E/F/G/H value=,
// resistors with a circuit-dependent value, current sources given by an
// expression).
//
// Each instance compiles its expression once in alloc_matrix, evaluates value
// and exact gradient per Newton iteration, and stamps one of four companion
// models: a voltage source with a branch (V), a current source (I), a
// resistance (R: current vd / r) or a power law (P: current p / vd, softened
// below vprx). Around that: an ic= hold at the start of a transient, a
// current-convergence test, step control at sharp transitions of the
// expression, and the trip rule (tripdv, tripdt) that rejects transient
// steps in which a B source moves too far.
#pragma once

#include <string_view>

#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_device_api/param_table.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/expr.hpp"

namespace ostrel_sim::devices::behavioral {

enum class Form : std::uint8_t { V, I, R, P };

enum class SrcKind : std::uint8_t { Solution, Probe };

// One quantity an expression reads: an entry of the solution vector or of
// the engine's probe values.
struct Src {
    SrcKind kind = SrcKind::Solution;
    std::size_t index = 0;
    bool operator==(const Src&) const = default;
};

struct Trip {
    double dv = 1.0;
    double dt = 1e-6;
    bool armed = false;
    double last = 0.0;  // output at the last accepted point
    double prev = 0.0;  // output at the accepted point before that
};

struct Behav {
    std::optional<Trip> trip;  // every B element has one
    std::optional<double> ic;
    std::string name;
    std::vector<Src> srcs;
    std::vector<std::array<std::size_t, 2>> slots;
    std::vector<double> grad;
    std::vector<double> src_vals;
    std::vector<std::complex<double>> grad_ac;
    Scratch work;
    std::optional<CompiledExpr> compiled;
    ostrel_expr::Expr expr;
    std::size_t pos = 0;
    std::size_t neg = 0;
    std::size_t branch = 0;
    double gpar = 0.0;
    double vprx = 1.0;
    std::array<std::size_t, 4> branch_slots{};
    std::array<std::size_t, 4> gpar_slots{};
    double out = 0.0;  // branch voltage (V) or current (other forms) of the last load
    double raw = 0.0;  // the expression's own value at the last load
    double d_expr = 1.0;
    double d_vd = 0.0;
    double out_accepted = 0.0;
    bool hidden = false;
    bool trip_given = false;
    bool evaluated = false;
    Form form = Form::V;
};

// The power-law conductance g = P-per-watt current / vd and its slope in vd:
// 1/vd for |vd| >= vprx, a cubic blend through 0 below it.
struct PowerLaw {
    double g = 0.0;
    double dg = 0.0;
};
PowerLaw p_law(double vd, double vprx);

class BehavioralGroup : public DeviceGroup, public TransientGroup, public NoiseGroup, public DcGroup {
public:
    Status add(const Element& element, const Model* model, const SimParams& params);

    std::string_view kind() const override { return "B"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& cx) override;
    void load_ac(AcCtx& cx) override;
    void noise(const NoiseCtx& cx, std::vector<NoiseSrc>& out) override;
    void accept(Solution x, States& states, double t) override;
    double time_limit(const TimeQuery& q) override { return time_limit_of(*this, q); }
    bool trip_trial(Solution x, double h);
    double trip_plan(double h_cand, double h_prev);
    double trunc(TruncCtx& cx, Solution x, Solution x_prev) override;
    void resolve_tran(double hmax, double tstop) override;
    bool suspend_ics(bool suspend) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::size_t len() const override { return devs.size(); }

    std::optional<double> ic_window;
    std::vector<Behav> devs;
    bool ics_suspended = false;

private:
    void eval(Behav& b, const LoadCtx& cx);
    double ic_weight(const LoadCtx& cx) const;
    std::optional<double> transition_step(Behav& b, const TruncCtx& cx, Solution x, Solution x0, double h,
                                          double hmin);
    Scratch scratch_;
    std::vector<double> scratch_vals_;
};

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
// The expressions' rows bind nothing: the readers take them as expressions.
struct BehavioralLine {
    double tripdv, tripdt, rpar, vprx, ic;
};
inline constexpr BoundParam<BehavioralLine> BEHAVIORAL_LINE[] = {
    {{"v", "", 0.0, "V", "output voltage expression"}},
    {{"i", "", 0.0, "A", "output current expression"}},
    {{"r", "", 0.0, "Ohm", "resistance expression"}},
    {{"p", "", 0.0, "W", "power expression"}},
    {{"value", "", 0.0, "", "controlled source's expression"}},
    {{"table", "", 0.0, "", "controlled source's lookup table"}},
    {{"laplace", "", 0.0, "", "transfer function in s"}},
    {{"tripdv", "", kUnset, "V or A", "largest step of the output across a time step (positive, else 1)"}, &BehavioralLine::tripdv},
    {{"tripdt", "", kUnset, "s", "time step while tripping (positive, else 1u)"}, &BehavioralLine::tripdt},
    {{"rpar", "", 0.0, "Ohm", "parallel resistance (0: none)"}, &BehavioralLine::rpar},
    {{"vprx", "", kUnset, "V", "voltage scale of the power form (its magnitude)"}, &BehavioralLine::vprx},
    {{"ic", "", kUnset, "V or A", "initial output of a voltage or current form"}, &BehavioralLine::ic},
};

}  // namespace ostrel_sim::devices::behavioral
