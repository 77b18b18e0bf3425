/*
 * Turns each element's charge or flux expression into Newton stamps. An instance is added with its
 * expression uncompiled, gets its state slots (and an inductor its branch) from alloc_unknowns,
 * and is compiled in alloc_matrix, where the names it reads become unknowns and matrix entries. A
 * load then evaluates value and gradient, writes the value to the state, has it integrated and
 * stamps the result. The AC methods evaluate nothing themselves: they reuse the gradient the last
 * evaluation left in the instance.
 */
#include "nonlinear_lc/nonlinear_lc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ostrel_device_api/linear_util.hpp"

namespace ostrel_sim::devices::nonlinear_lc {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// A NaN limit leaves the minimum as it was, so a search that starts at INF stays there until some
// device gives a number.
double min_nan(double acc, double v) { return std::isnan(v) ? acc : std::min(acc, v); }

EvalEnv env_of(const LoadCtx& cx) { return EvalEnv{.time = cx.time, .temp = cx.params.temp}; }

}  // namespace

// Returns how far the new value lies from the tangent of the previous evaluation, which load uses
// as its convergence test. For a charge x*x last evaluated at 1 (value 1, gradient 2), x = 3
// predicts 1 + 2*2 = 5 against a value of 9, so the result is 4. A linear law gives 0 apart from
// rounding.
double NlDev::eval(std::span<const double> x, const EvalEnv& env) {
    if (!compiled) return 0.0;
    for (std::size_t k = 0; k < deps.size(); ++k) dep_values[k] = deps[k].value(x);
    const double v = compiled->eval_grad(dep_values, env, scratch, grads);
    // A NaN or infinite result counts as 0, in the value and per derivative, so it does not spread
    // into the states and the matrix. The multiplier scales both, which keeps the gradient that of
    // the scaled charge.
    value = std::isfinite(v) ? v * m : 0.0;
    for (double& g : grads) g = std::isfinite(g) ? g * m : 0.0;
    double deviation = 0.0;
    // The prediction must be formed before prev is overwritten. The first evaluation has nothing
    // to compare with and reports 0.
    if (prev) {
        double predicted = prev->value;
        for (std::size_t k = 0; k < deps.size(); ++k)
            predicted += (dep_values[k] - prev->dep_values[k]) * prev->grads[k];
        deviation = std::fabs(predicted - value);
        prev->grads = grads;  // same lengths: assignment reuses the storage
        prev->dep_values = dep_values;
        prev->value = value;
    } else {
        prev = Linearisation{grads, value, dep_values};
    }
    return deviation;
}

// Copies the expression without compiling it, since its names cannot be resolved before the matrix
// allocation. A terminal the element does not list falls back to index 0.
ostrel::Expected<NlDev, SimError> new_dev(const Element& el, std::string_view key) {
    const auto it = el.exprs.find(std::string(key));
    if (it == el.exprs.end()) return ostrel::unexpected(SimError::setup(el.name + ": missing " + std::string(key) + "="));
    NlDev d;
    d.name = el.name;
    d.expr = it->second;
    d.pos = el.nodes.size() > 0 ? el.nodes[0] : 0;
    d.neg = el.nodes.size() > 1 ? el.nodes[1] : 0;
    return d;
}

// Fills deps through the resolver while the expression compiles, so position k in deps,
// dep_values, grads and slots means the same quantity throughout.
Status compile(NlDev& d, MatrixAlloc& m, Src control) {
    std::vector<Src> deps;
    // A quantity read twice keeps one index and so one derivative. Equality includes the kind: for
    // a capacitor from a to node 0, x (a difference) and V(a) (a single unknown) stay two entries.
    auto intern = [&deps](Src s) -> std::uint32_t {
        const auto it = std::find(deps.begin(), deps.end(), s);
        if (it != deps.end()) return static_cast<std::uint32_t>(it - deps.begin());
        deps.push_back(s);
        return static_cast<std::uint32_t>(deps.size() - 1);
    };
    // An empty result refuses the reference and makes the compilation fail; the element's name is
    // put before the message below.
    const Resolver resolve = [&](const DepRef& r) -> std::optional<std::uint32_t> {
        if (const auto* n = std::get_if<DepRef::Node>(&r.v)) {
            const auto idx = m.node_of(n->name);
            if (!idx) return std::nullopt;
            return intern(Src::single(*idx));
        }
        if (const auto* c = std::get_if<DepRef::Current>(&r.v)) {
            if (c->func != "i" && c->func != "I") return std::nullopt;
            const auto br = m.branch_of(c->device);
            if (!br) return std::nullopt;
            return intern(Src::single(*br));
        }
        // std::get throws if another alternative is held, so the node and current cases must have
        // returned before this.
        const auto& p = std::get<DepRef::Param>(r.v);
        if (p.name != "x" && p.name != "X") return std::nullopt;
        return intern(control);
    };
    auto compiled = CompiledExpr::compile(d.expr, resolve);
    if (!compiled) return ostrel::unexpected(SimError::setup(d.name + ": " + compiled.error().message()));
    // The instance is changed only after a successful compilation. The work arrays then take the
    // length of deps, and prev is dropped because its arrays belong to the former deps.
    d.compiled = std::move(*compiled);
    d.deps = std::move(deps);
    d.grads.assign(d.deps.size(), 0.0);
    d.dep_values.assign(d.deps.size(), 0.0);
    d.prev.reset();
    return {};
}

// The slot after the value holds its integrated rate, which starts at zero. The evaluation also
// leaves a linearisation, so the next load already has a prediction to compare with.
void NlGroup::init_uic(Solution x, States& states) {
    for (auto& d : devs) {
        d.eval(x, EvalEnv{});
        states[0][d.state] = d.value;
        states[0][d.state + 1] = 0.0;
    }
}

double NlGroup::trunc(TruncCtx& cx, Solution, Solution) {
    double step = INF;
    for (const auto& d : devs) step = min_nan(step, cx.charge_step_k(d.state, 1.0));
    return step;
}

// ---- charge-defined capacitors ----

Status NlCapGroup::add(const Element& el) {
    auto d = new_dev(el, NL_CAP_EXPR);
    if (!d) return ostrel::unexpected(std::move(d).error());
    NlCapCard card;
    // NlCapCard has no initialisers: m must be bound from its row before it is read.
    bind_all(card, NL_CAP_ROWS, el);
    d->m = card.m;
    devs.push_back(std::move(*d));
    return {};
}

// Two slots in a row: the charge at state, the current that integration gives at state + 1.
Status NlCapGroup::alloc_unknowns(UnknownAlloc& u) {
    for (auto& d : devs) d.state = u.states(2);
    return {};
}

Status NlCapGroup::alloc_matrix(MatrixAlloc& m) {
    for (auto& d : devs) {
        // Compiling comes first because deps decide which columns are needed.
        if (auto st = compile(d, m, Src::diff(d.pos, d.neg)); !st) return st;
        d.slots.assign(d.deps.size(), {});
        for (std::size_t k = 0; k < d.deps.size(); ++k)
            for (std::size_t p = 0; p < d.deps[k].part_count(); ++p) {
                // The current leaves pos and enters neg, so an unknown read by the expression
                // needs an entry in both rows. x alone gives the four entries of a linear
                // capacitor; V(b) adds (pos, b) and (neg, b).
                const std::size_t u = d.deps[k].part_unknown(p);
                d.slots[k].push_back({m.entry(d.pos, u), m.entry(d.neg, u)});
            }
    }
    return {};
}

void NlCapGroup::load(LoadCtx& cx) {
    auto& s0 = cx.states[0];
    const EvalEnv env = env_of(cx);
    for (auto& d : devs) {
        const double deviation = d.eval(cx.x, env);
        // The charge must be in its slot before integrate, which works from the slot and leaves
        // the current beside it.
        s0[d.state] = d.value;
        const double c0 = cx.integrate(d.state);
        // Without an integration coefficient, as in DC, nothing is stamped and the capacitor is
        // open.
        if (c0 == 0.0) continue;
        const double i = s0[d.state + 1];
        // The deviation is a charge; times c0 it is a current and can be held against the current
        // tolerances.
        if (deviation * c0 > std::fabs(i) * cx.params.reltol + cx.params.abstol) ++cx.noncon;
        // The stamp stands for i + sum of gc * (x_new - x), so the constant part is i less gc * x
        // for each part. With i = 0.03, gc = 0.1 and x = 0.5 it is -0.02.
        double ieq = i;
        for (std::size_t k = 0; k < d.deps.size(); ++k) {
            const double g = d.grads[k] * c0;
            for (std::size_t p = 0; p < d.slots[k].size(); ++p) {
                const double gc = g * Src::part_coef(p);
                cx.add(d.slots[k][p][0], gc);
                cx.add(d.slots[k][p][1], -gc);
                ieq -= gc * cx.x[d.deps[k].part_unknown(p)];
            }
        }
        cx.stamp_i(d.pos, d.neg, ieq);
    }
}

// The admittance is j*omega times the charge gradient, taken from the last evaluation, so one must
// have run at the operating point.
void NlCapGroup::load_ac(AcCtx& cx) {
    for (const auto& d : devs)
        for (std::size_t k = 0; k < d.deps.size(); ++k)
            for (std::size_t p = 0; p < d.slots[k].size(); ++p) {
                const std::complex<double> y(0.0, cx.omega * d.grads[k] * Src::part_coef(p));
                cx.add(d.slots[k][p][0], y);
                cx.add(d.slots[k][p][1], -y);
            }
}

void NlCapGroup::outputs(std::vector<OutVar>& out) const {
    for (const auto& d : devs) out.push_back({"I(" + ctx::dev_display(d.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

void NlCapGroup::eval_outputs(Solution, const States& states, std::vector<double>& out) {
    for (const auto& d : devs) out.push_back(states[0][d.state + 1]);
}

// Sums the same admittances that load_ac stamps, each times its quantity's phasor, so the output
// agrees with the solved matrix.
void NlCapGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                 std::vector<std::complex<double>>& out) {
    for (const auto& d : devs) {
        std::complex<double> i = 0.0;
        for (std::size_t k = 0; k < d.deps.size(); ++k) i += std::complex<double>(0.0, omega * d.grads[k]) * d.deps[k].value_c(x);
        out.push_back(i);
    }
}

// ---- flux-defined inductors ----

Status NlIndGroup::add(const Element& el) {
    auto d = new_dev(el, NL_IND_EXPR);
    if (!d) return ostrel::unexpected(std::move(d).error());
    NlIndCard card;
    bind_all(card, NL_IND_ROWS, el);
    d->rser = card.rser;
    // An rpar that is unset, infinite, zero or negative leaves gpar at 0, and then no parallel
    // entries are reserved or stamped.
    if (std::isfinite(card.rpar) && card.rpar > 0.0) d->gpar = 1.0 / card.rpar;
    devs.push_back(std::move(*d));
    return {};
}

Status NlIndGroup::alloc_unknowns(UnknownAlloc& u) {
    for (auto& d : devs) {
        d.branch = u.branch("I(" + d.name + ")", d.name);
        d.state = u.states(2);
    }
    return {};
}

Status NlIndGroup::alloc_matrix(MatrixAlloc& m) {
    for (auto& d : devs) {
        // x stands for the branch current here, so the branch must already be allocated.
        if (auto st = compile(d, m, Src::single(d.branch)); !st) return st;
        d.branch_slots = branch_slots(m, d.pos, d.neg, d.branch);
        if (d.gpar != 0.0) d.gpar_slots = m.conductance(d.pos, d.neg);
        d.slots.assign(d.deps.size(), {});
        // The flux acts only in the branch's own row; the second index of the pair is a filler
        // that load never reads.
        for (std::size_t k = 0; k < d.deps.size(); ++k)
            for (std::size_t p = 0; p < d.deps[k].part_count(); ++p)
                d.slots[k].push_back({m.entry(d.branch, d.deps[k].part_unknown(p)), 0});
    }
    return {};
}

void NlIndGroup::load(LoadCtx& cx) {
    auto& s0 = cx.states[0];
    // Kept for eval_outputs, which has no load context to ask.
    dc = !cx.is_tran();
    const EvalEnv env = env_of(cx);
    for (auto& d : devs) {
        // The branch row reads V(pos) - V(neg) - rser*i - dflux/dt = 0. Incidence and series
        // resistance are stamped before the test of c0, so in DC the element remains as a short
        // through rser.
        stamp_incidence(cx, d.branch_slots);
        cx.add(d.branch_slots[4], -d.rser);
        if (d.gpar != 0.0) cx.stamp_g(d.gpar_slots, d.gpar);
        const double deviation = d.eval(cx.x, env);
        s0[d.state] = d.value;
        const double c0 = cx.integrate(d.state);
        if (c0 == 0.0) continue;
        const double v = s0[d.state + 1];
        if (deviation * c0 > std::fabs(v) * cx.params.reltol + cx.params.vntol) ++cx.noncon;
        double veq = v;
        for (std::size_t k = 0; k < d.deps.size(); ++k) {
            const double g = d.grads[k] * c0;
            for (std::size_t p = 0; p < d.slots[k].size(); ++p) {
                const double gc = g * Src::part_coef(p);
                // The induced voltage stands on the left of the row with a minus sign, hence -gc
                // here and the remainder veq added on the right.
                cx.add(d.slots[k][p][0], -gc);
                veq -= gc * cx.x[d.deps[k].part_unknown(p)];
            }
        }
        cx.rhs[d.branch] += veq;
    }
}

void NlIndGroup::load_ac(AcCtx& cx) {
    for (const auto& d : devs) {
        stamp_incidence(cx, d.branch_slots);
        cx.add_re(d.branch_slots[4], -d.rser);
        if (d.gpar != 0.0) cx.stamp_g(d.gpar_slots, d.gpar);
        for (std::size_t k = 0; k < d.deps.size(); ++k)
            for (std::size_t p = 0; p < d.slots[k].size(); ++p)
                cx.add(d.slots[k][p][0], std::complex<double>(0.0, -cx.omega * d.grads[k] * Src::part_coef(p)));
    }
}

void NlIndGroup::outputs(std::vector<OutVar>& out) const {
    for (const auto& d : devs) current_and_flux_outputs(d.name, out);
}

void NlIndGroup::eval_outputs(Solution x, const States& states, std::vector<double>& out) {
    for (const auto& d : devs) {
        // The branch carries the inductor's current alone; the parallel resistance's share is
        // added to give the terminal current.
        out.push_back(x[d.branch] + d.gpar * (x[d.pos] - x[d.neg]));
        out.push_back(dc ? 0.0 : states[0][d.state]);
    }
}

void NlIndGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                                 std::vector<std::complex<double>>& out) {
    for (const auto& d : devs) {
        out.push_back(x[d.branch] + d.gpar * (x[d.pos] - x[d.neg]));
        std::complex<double> flux = 0.0;
        for (std::size_t k = 0; k < d.deps.size(); ++k) flux += d.grads[k] * d.deps[k].value_c(x);
        out.push_back(flux);
    }
}

}  // namespace ostrel_sim::devices::nonlinear_lc
