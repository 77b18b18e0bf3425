// Capacitors given by their charge (C ... Q=expr) and inductors given by
// their flux linkage (L ... Flux=expr). The expression reads x, the
// element's own voltage (capacitor) or current (inductor), and any node
// voltage or branch current of the circuit.
//
// The charge (flux) is the state of a charge-based integration: each load
// evaluates it with its exact gradient, lets the load context integrate it
// into a current (voltage) and stamps the Newton linearisation through the
// gradient. In DC the capacitor is open and the inductor a short through
// its series resistance.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_device_api/param_table.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/expr.hpp"

namespace ostrel_sim::devices::nonlinear_lc {

// The name of each kind's expression on the element line.
inline constexpr std::string_view NL_CAP_EXPR = "q", NL_IND_EXPR = "flux";

// The instance parameters besides the expression, bound from their rows.
struct NlCapCard {
    double m;
};
struct NlIndCard {
    double rser, rpar;
};
inline constexpr BoundParam<NlCapCard> NL_CAP_ROWS[] = {
    {{"m", "", 1.0, "", "parallel multiplier of the charge", kNoLow, kNoLimit}, &NlCapCard::m},
};
inline constexpr BoundParam<NlIndCard> NL_IND_ROWS[] = {
    {{"rser", "", 0.0, "Ohm", "series resistance", kNoLow, kNoLimit}, &NlIndCard::rser},
    {{"rpar", "", kUnset, "Ohm", "parallel resistance (none unless finite and above 0)", kNoLow, kNoLimit},
     &NlIndCard::rpar},
};
inline constexpr auto NL_CAP_PARAMS = param_specs(NL_CAP_ROWS);
inline constexpr auto NL_IND_PARAMS = param_specs(NL_IND_ROWS);

// One quantity the expression reads: an unknown, or the difference of two.
struct Src {
    enum class Kind : std::uint8_t { Single, Diff };
    Kind kind = Kind::Single;
    std::size_t p = 0, n = 0;

    static Src single(std::size_t i) { return {Kind::Single, i, 0}; }
    static Src diff(std::size_t a, std::size_t b) { return {Kind::Diff, a, b}; }
    double value(std::span<const double> x) const { return kind == Kind::Single ? x[p] : x[p] - x[n]; }
    std::complex<double> value_c(std::span<const std::complex<double>> x) const {
        return kind == Kind::Single ? x[p] : x[p] - x[n];
    }
    // (unknown, coefficient) pairs: one for Single, two for Diff.
    std::size_t part_count() const { return kind == Kind::Single ? 1 : 2; }
    std::size_t part_unknown(std::size_t k) const { return k == 0 ? p : n; }
    static double part_coef(std::size_t k) { return k == 0 ? 1.0 : -1.0; }
    bool operator==(const Src&) const = default;
};

struct Linearisation {
    std::vector<double> grads;
    double value = 0.0;
    std::vector<double> dep_values;
};

struct NlDev {
    std::string name;
    ostrel_expr::Expr expr;
    std::size_t pos = 0, neg = 0;
    std::vector<Src> deps;
    std::optional<CompiledExpr> compiled;
    Scratch scratch;
    std::vector<double> dep_values;
    std::vector<double> grads;
    std::vector<std::vector<std::array<std::size_t, 2>>> slots;
    std::optional<Linearisation> prev;
    double value = 0.0;
    double m = 1.0;
    std::size_t state = 0;
    std::size_t branch = 0;
    std::array<std::size_t, 5> branch_slots{};
    double rser = 0.0;
    double gpar = 0.0;
    std::array<std::size_t, 4> gpar_slots{};

    // Evaluates at x; the distance of the value from the previous
    // evaluation's linear prediction.
    double eval(std::span<const double> x, const EvalEnv& env);
};

// The record of an element with its expression under `key`.
ostrel::Expected<NlDev, SimError> new_dev(const Element& element, std::string_view key);
// Compiles the expression, x standing for `control`.
Status compile(NlDev& d, MatrixAlloc& m, Src control);

// What the two groups share: the instances, their charge (flux) states
// seeded at a uic start, and the step limit from those states.
class NlGroup : public DeviceGroup, public TransientGroup {
public:
    void init_uic(Solution x, States& states) override;
    double trunc(TruncCtx& cx, Solution x, Solution x_prev) override;
    std::size_t len() const override { return devs.size(); }

    std::vector<NlDev> devs;
};

class NlCapGroup final : public NlGroup {
public:
    Status add(const Element& element);

    std::string_view kind() const override { return "C(Q)"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& cx) override;
    void load_ac(AcCtx& cx) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
};

class NlIndGroup final : public NlGroup {
public:
    Status add(const Element& element);

    std::string_view kind() const override { return "L(Flux)"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& cx) override;
    void load_ac(AcCtx& cx) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;

    bool dc = false;
};

}  // namespace ostrel_sim::devices::nonlinear_lc
