/*
 * Runs state machines whose rule conditions and output voltages are expressions of the circuit
 * solution, the time and the state. add builds a machine from an element line, and the two alloc
 * calls follow in order, since the matrix entries need the branch unknowns. State changes and
 * output updates happen in step, which runs at accepted points and once at the first transient
 * load; during the iterations of a point the outputs are constant sources. trip_trial tells
 * whether a trial point would change the chosen target, and step_hint proposes a short step after
 * a change.
 */
#include "machine/machine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::machine {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Counts and indices arrive as numbers: negative gives 0, huge saturates.
std::size_t to_index(double v) {
    // Written as a negated test so that not-a-number also gives 0. Fractions are cut off: 2.7
    // gives 2.
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

// The index of a key "<prefix><digits>", or none.
std::optional<std::size_t> key_index(std::string_view key, std::string_view prefix) {
    if (!key.starts_with(prefix) || key.size() == prefix.size()) return std::nullopt;
    const std::string_view digits = key.substr(prefix.size());
    std::size_t v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Digits have to run to the end of the key, so "rule3" gives 3 while "rule3to" gives none and
    // is not taken for a rule.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    return v;
}

ostrel::Expected<std::size_t, SimError> count(const Element& e, const char* key, const char* what) {
    const auto it = e.params.find(key);
    const std::size_t n = it == e.params.end() ? 0 : to_index(it->second);
    // Bounds the allocation of the state table and the loops that follow; a missing key counts as
    // 0.
    if (n > MAX_COUNT)
        return ostrel::unexpected(SimError::setup(e.name + ": too many " + what + " (" + std::to_string(n) +
                                                  "); a .machine may have at most " +
                                                  std::to_string(MAX_COUNT)));
    return n;
}

std::optional<double> param_of(const Element& e, const std::string& key) {
    const auto it = e.params.find(key);
    if (it == e.params.end()) return std::nullopt;
    return it->second;
}

}  // namespace

Status Fun::compile(MatrixAlloc& m, const std::string& machine) {
    deps.clear();
    // Returns the slot of a dependency, reusing it when the expression names the same quantity
    // twice. eval fills vals in this same order, so the order of deps must not change after
    // compiling.
    auto intern = [this](Dep d) {
        const auto it = std::find(deps.begin(), deps.end(), d);
        if (it != deps.end()) return static_cast<std::uint32_t>(it - deps.begin());
        deps.push_back(d);
        return static_cast<std::uint32_t>(deps.size() - 1);
    };
    const Resolver resolve = [&](const DepRef& r) -> std::optional<std::uint32_t> {
        if (const auto* n = std::get_if<DepRef::Node>(&r.v)) {
            if (auto idx = m.node_of(n->name)) return intern({false, *idx});
            return std::nullopt;
        }
        if (const auto* c = std::get_if<DepRef::Current>(&r.v)) {
            if (!ostrel::ascii::ieq(c->func, "i")) return std::nullopt;
            // A device current can be read only if the device has a branch unknown; otherwise the
            // reference stays unresolved.
            if (auto br = m.branch_of(c->device)) return intern({false, *br});
            return std::nullopt;
        }
        const auto& p = std::get<DepRef::Param>(r.v);
        if (ostrel::ascii::ieq(p.name, "state")) return intern({true, 0});
        return std::nullopt;
    };
    auto c = CompiledExpr::compile(expr, resolve);
    if (!c) return ostrel::unexpected(SimError::setup(machine + ": " + c.error().message()));
    compiled = std::move(*c);
    vals.assign(deps.size(), 0.0);
    return {};
}

double Fun::eval(Solution x, double state_value, double t) const {
    if (!compiled) return 0.0;
    // vals is scratch space written from a const method, so one Fun cannot be evaluated by two
    // threads at once.
    for (std::size_t i = 0; i < deps.size(); ++i) vals[i] = deps[i].state ? state_value : x[deps[i].unknown];
    EvalEnv env;
    env.time = t;
    return compiled->forward(vals, env, work);
}

void Machine::step(Solution x, double t) {
    const double sv = state_value();
    const Rule* chosen = nullptr;
    // The first applicable rule that fires wins, but the loop goes on: trip later reads fired for
    // rules that apply in the new state, which may differ from those of the old one.
    for (Rule& r : rules) {
        r.fired = r.cond.eval(x, sv, t) > 0.5;
        if (!chosen && r.fired && applies(r)) chosen = &r;
    }
    if (chosen && chosen->to != state) {
        state = chosen->to;
        changed_at = t;
    }
    // Read again after the transition, so outputs already use the value of the new state. At most
    // one transition is made per call.
    const double now = state_value();
    for (Output& o : outputs) o.value = o.fun.eval(x, now, t);
    stepped = true;
}

bool Machine::trip(Solution x, double h) {
    if (!stepped) return false;
    // Smallest step worth cutting to. Without tripdt it grows with the time at the start of the
    // step: at 1 ms it is 1e-12 + 1e-12 = 2e-12 s.
    const double res = tripdt > 0.0 ? tripdt : 1e-9 * (last_t - h) + 1e-12;
    if (h <= 1.01 * res) return false;
    const double sv = state_value();
    std::optional<std::size_t> old_target;
    for (const Rule& r : rules)
        if (applies(r) && r.fired) {
            old_target = r.to;
            break;
        }
    // Evaluates the conditions at the trial point without touching fired or state, so a rejected
    // trial leaves the machine as it was.
    std::optional<std::size_t> new_target;
    for (const Rule& r : rules)
        if (applies(r) && r.cond.eval(x, sv, last_t) > 0.5) {
            new_target = r.to;
            break;
        }
    if (!new_target) {
        if (!old_target) return false;
        // No rule fires any more, which counts as staying in the present state.
        new_target = state;
    }
    // A rule that keeps firing towards the same target does not trip. In state 0 with nothing
    // fired before, a rule to state 2 that now fires compares 0 with 2 and trips.
    return old_target.value_or(state) != *new_target;
}

void Machine::reset() {
    state = 0;
    stepped = false;
    changed_at.reset();
    for (Output& o : outputs) o.value = 0.0;
}

Status MachineGroup::add(const Element& e) {
    auto nstate = count(e, "nstate", "states");
    if (!nstate) return ostrel::unexpected(std::move(nstate).error());
    auto nrule = count(e, "nrule", "rules");
    if (!nrule) return ostrel::unexpected(std::move(nrule).error());
    auto nout = count(e, "nout", "outputs");
    if (!nout) return ostrel::unexpected(std::move(nout).error());

    Machine m;
    m.name = e.name;
    m.states.assign(*nstate, 0.0);
    // States without a value keep 0, and indices at or beyond nstate are ignored.
    for (const auto& [key, value] : e.params)
        if (auto k = key_index(key, "state"); k && *k < *nstate) m.states[*k] = value;

    // Rules in index order; an index without a condition is skipped.
    std::map<std::size_t, const ostrel_expr::Expr*> conds, outs;
    for (const auto& [key, ex] : e.exprs) {
        if (auto k = key_index(key, "rule"); k && *k < *nrule) conds.emplace(*k, &ex);
        if (auto k = key_index(key, "out"); k && *k < *nout) outs.emplace(*k, &ex);
    }
    for (const auto& [k, ex] : conds) {
        const std::string r = "rule" + std::to_string(k);
        Rule rule{std::nullopt, 0, Fun(*ex), false};
        // A missing or negative origin leaves from empty; a missing target means state 0.
        if (auto f = param_of(e, r + "from"); f && *f >= 0.0) rule.from = to_index(*f);
        if (auto t = param_of(e, r + "to")) rule.to = to_index(*t);
        m.rules.push_back(std::move(rule));
    }

    // The first output without an expression or without its second node.
    std::size_t bad = e.nodes.size() / 2;
    std::size_t expect = 0;
    // Finds the first gap in the output numbers. With nout = 3, six nodes and only out0 and out2
    // given, expect stops at 1 and the message names output 1. Past the check, the keys are
    // exactly 0 to nout - 1 and the node pairs below are in range.
    for (const auto& [k, ex] : outs) {
        if (k != expect) break;
        ++expect;
    }
    bad = std::min(bad, expect);
    if (bad < *nout)
        return ostrel::unexpected(SimError::setup(e.name + ": bad .output " + std::to_string(bad)));
    for (const auto& [k, ex] : outs) {
        Output o{Fun(*ex), e.nodes[2 * k], e.nodes[2 * k + 1], 0, 0.0, {}};
        m.outputs.push_back(std::move(o));
    }

    if (auto t = param_of(e, "tripdt"); t && *t > 0.0) m.tripdt = *t;
    // The group grows only here, so a line that fails a check adds nothing.
    machines.push_back(std::move(m));
    return {};
}

Status MachineGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Machine& m : machines)
        for (std::size_t i = 0; i < m.outputs.size(); ++i) {
            std::string label = m.name + "#out" + std::to_string(i);
            const std::string key = label;
            m.outputs[i].branch = u.branch(std::move(label), key);
        }
    return {};
}

Status MachineGroup::alloc_matrix(MatrixAlloc& a) {
    for (Machine& m : machines) {
        for (Output& o : m.outputs) {
            // The first two entries put the branch current into the node equations, the last two
            // form V(np) - V(nn) in the branch row.
            o.slots = {a.entry(o.np, o.branch), a.entry(o.nn, o.branch), a.entry(o.branch, o.np),
                       a.entry(o.branch, o.nn)};
            if (auto st = o.fun.compile(a, m.name); !st) return st;
        }
        for (Rule& r : m.rules)
            if (auto st = r.cond.compile(a, m.name); !st) return st;
    }
    return {};
}

void MachineGroup::load(LoadCtx& ctx) {
    for (Machine& m : machines) {
        if (!ctx.is_tran()) {
            m.reset();
            // Overwritten by each load outside a transient, so the last such solution remains for
            // the step at time 0. The reset also holds the outputs at 0 V until then.
            m.op_solution.assign(ctx.x.begin(), ctx.x.end());
        } else if (!m.stepped) {
            // The first transient load takes the state changes at time 0.
            if (m.op_solution.size() == ctx.x.size())
                m.step(m.op_solution, 0.0);
            else
                m.step(ctx.x, 0.0);
        }
        // trip needs the time of the trial point, which it is not passed.
        m.last_t = ctx.time;
        for (const Output& o : m.outputs) {
            ctx.add(o.slots[0], 1.0);
            ctx.add(o.slots[1], -1.0);
            ctx.add(o.slots[2], 1.0);
            ctx.add(o.slots[3], -1.0);
            ctx.rhs[o.branch] += o.value * ctx.src_factor;
        }
    }
}

void MachineGroup::load_ac(AcCtx& ctx) {
    for (const Machine& m : machines)
        for (const Output& o : m.outputs) {
            // No right-hand side is set: a machine output is a fixed voltage and has no
            // small-signal part.
            ctx.add_re(o.slots[0], 1.0);
            ctx.add_re(o.slots[1], -1.0);
            ctx.add_re(o.slots[2], 1.0);
            ctx.add_re(o.slots[3], -1.0);
        }
}

void MachineGroup::accept(Solution x, States&, double t) {
    for (Machine& m : machines) m.step(x, t);
}

bool MachineGroup::trip_trial(Solution x, double h) {
    for (Machine& m : machines)
        if (m.trip(x, h)) return true;
    return false;
}

double MachineGroup::step_hint(double t) {
    double best = INF;
    // The comparison is exact, so t has to be the very value given to accept. With no change at t
    // the hint is infinite and sets no limit.
    for (const Machine& m : machines)
        if (m.changed_at && *m.changed_at == t) best = std::min(best, m.tripdt > 0.0 ? m.tripdt : 1e-9 * t + 1e-12);
    return best;
}

}  // namespace ostrel_sim::devices::machine
