// State machines of .machine blocks: named states with values, rules that
// switch state when a condition turns true, and outputs that are ideal
// voltage sources of expressions of the circuit and the present state.
// A machine changes state only at accepted transient points; it makes the
// transient retake steps across which a rule's outcome changes, so that
// state changes land close to the moment their condition became true.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/expr.hpp"

namespace ostrel_sim::devices::machine {

// Largest number of states, rules or outputs one machine may declare.
inline constexpr std::size_t MAX_COUNT = 10000;

// One input of a compiled function: the present state's value, or the
// value of one unknown.
struct Dep {
    bool state = false;
    std::size_t unknown = 0;
    bool operator==(const Dep&) const = default;
};

struct Fun {
    ostrel_expr::Expr expr;
    std::vector<Dep> deps;
    std::optional<CompiledExpr> compiled;
    mutable Scratch work;
    mutable std::vector<double> vals;

    explicit Fun(ostrel_expr::Expr e) : expr(std::move(e)) {}
    Status compile(MatrixAlloc& m, const std::string& machine);
    double eval(Solution x, double state_value, double t) const;
};

struct Rule {
    std::optional<std::size_t> from;  // none: any state
    std::size_t to = 0;
    Fun cond;
    bool fired = false;
};

struct Output {
    Fun fun;
    std::size_t np = 0, nn = 0, branch = 0;
    double value = 0.0;
    std::array<std::size_t, 4> slots{};  // (np,br), (nn,br), (br,np), (br,nn)
};

struct Machine {
    std::string name;
    std::vector<double> states;
    std::vector<Rule> rules;
    std::vector<Output> outputs;
    double tripdt = 0.0;
    std::size_t state = 0;
    std::optional<double> changed_at;
    double last_t = 0.0;
    bool stepped = false;
    std::vector<double> op_solution;

    double state_value() const { return state < states.size() ? states[state] : 0.0; }
    bool applies(const Rule& r) const { return !r.from || *r.from == state; }
    void step(Solution x, double t);
    bool trip(Solution x, double h);
    void reset();
};

class MachineGroup final : public DeviceGroup, public TransientGroup {
public:
    std::vector<Machine> machines;

    Status add(const Element& e);

    std::string_view kind() const override { return "machine"; }
    std::size_t len() const override { return machines.size(); }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    void accept(Solution x, States& states, double t) override;
    double time_limit(const TimeQuery& q) override { return time_limit_of(*this, q); }
    bool trip_trial(Solution x, double h);
    double step_hint(double t);
};

}  // namespace ostrel_sim::devices::machine
