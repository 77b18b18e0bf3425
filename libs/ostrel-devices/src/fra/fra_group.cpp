/*
 * Puts the frequency-response analyser into the circuit as a source between two nodes, with an
 * optional parallel resistor: a voltage source with its own branch unknown, or a current source
 * when zm is set. add turns the element's schedule into segments plus sorted lookup times, from
 * which load takes the stimulus and the time-step hooks take their limits. Branches must be
 * allocated before the matrix entries that refer to them.
 */
#include "fra/fra_group.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel_sim::devices::fra {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

}  // namespace

// Zero outside the schedule. The search needs ends in ascending order and parallel to segments.
double Fra::stimulus(double t) const {
    if (!params.enabled || segments.empty() || t < segments.front().start) return 0.0;
    // The first segment whose end is at or after t: a boundary belongs to
    // the earlier segment.
    const auto it = std::lower_bound(ends.begin(), ends.end(), t);
    if (it == ends.end()) return 0.0;
    return segments[static_cast<std::size_t>(it - ends.begin())].value(t);
}

Status FraGroup::add(const Element& el, const SimParams& env) {
    auto p = ostrel_sim::fra::FraParams::from_element(el);
    if (!p) return ostrel::unexpected(std::move(p).error());
    Fra d;
    d.params = std::move(*p);
    d.segments = d.params.schedule();
    for (const auto& s : d.segments) {
        d.ends.push_back(s.end);
        d.boundaries.push_back(s.start);
        d.boundaries.push_back(s.end);
    }
    // Adjoining segments enter their common time twice, which does no harm because next_breakpoint
    // searches past equal values.
    std::sort(d.boundaries.begin(), d.boundaries.end());
    d.name = el.name;
    // A missing node becomes 0, ground.
    d.node_in = el.nodes.size() > 0 ? el.nodes[0] : 0;
    d.node_out = el.nodes.size() > 1 ? el.nodes[1] : 0;
    // When another analysis comes first the stimulus stays 0 and no step limits apply.
    active = env.first_analysis == ctx::SimParams::FirstAnalysis::Fra;
    devices.push_back(std::move(d));
    return {};
}

Status FraGroup::alloc_unknowns(UnknownAlloc& u) {
    for (auto& d : devices)
        if (!d.params.zm) d.branch = u.branch("I(" + d.name + ")", d.name);
    return {};
}

Status FraGroup::alloc_matrix(MatrixAlloc& m) {
    for (auto& d : devices) {
        if (!d.params.zm) {
            d.slot_in_branch = m.entry(d.node_in, d.branch);
            d.slot_out_branch = m.entry(d.node_out, d.branch);
            d.slot_branch_in = m.entry(d.branch, d.node_in);
            d.slot_branch_out = m.entry(d.branch, d.node_out);
        }
        d.slot_in_in = m.entry(d.node_in, d.node_in);
        d.slot_out_out = m.entry(d.node_out, d.node_out);
        d.slot_in_out = m.entry(d.node_in, d.node_out);
        d.slot_out_in = m.entry(d.node_out, d.node_in);
    }
    return {};
}

void FraGroup::load(LoadCtx& cx) {
    for (auto& d : devices) {
        // In DC this is 0, so the voltage form acts as a short and the current form as an open
        // circuit.
        const double g = active && cx.is_tran() ? d.stimulus(cx.time) : 0.0;
        if (d.params.rpar > 0) {
            const double gp = 1.0 / d.params.rpar;
            cx.stamp_g({d.slot_in_in, d.slot_out_out, d.slot_in_out, d.slot_out_in}, gp);
        }
        if (d.params.zm) {
            cx.stamp_i(d.node_out, d.node_in, g);
            // The current form has no unknown to read back, so eval_outputs takes the current from
            // here.
            d.last_current = g;
        } else {
            cx.add(d.slot_in_branch, 1.0);
            cx.add(d.slot_out_branch, -1.0);
            cx.add(d.slot_branch_in, 1.0);
            cx.add(d.slot_branch_out, -1.0);
            // The branch row now reads V(in) - V(out) = g.
            cx.rhs[d.branch] += g;
        }
    }
}

void FraGroup::load_ac(AcCtx& cx) {
    for (const auto& d : devices) {
        if (d.params.rpar > 0)
            cx.stamp_g({d.slot_in_in, d.slot_out_out, d.slot_in_out, d.slot_out_in}, 1.0 / d.params.rpar);
        if (d.params.zm) {
            // The source drives current into node_in, against the direction the output counts as
            // positive, hence the minus sign in eval_outputs_ac.
            cx.rhs[d.node_out] -= d.params.ac;
            cx.rhs[d.node_in] += d.params.ac;
        } else {
            cx.add_re(d.slot_in_branch, 1.0);
            cx.add_re(d.slot_out_branch, -1.0);
            cx.add_re(d.slot_branch_in, 1.0);
            cx.add_re(d.slot_branch_out, -1.0);
            cx.rhs[d.branch] += d.params.ac;
        }
    }
}

double FraGroup::next_breakpoint(double t) {
    if (!active) return INF;
    // The margin keeps a time that rounding left just short of a breakpoint from getting that
    // breakpoint again. At t = 1 it is 1e-12.
    const double after = t + std::max(1e-12 * std::fabs(t), 1e-15);
    double next = INF;
    for (const auto& d : devices) {
        if (!d.params.enabled) continue;
        const auto it = std::upper_bound(d.boundaries.begin(), d.boundaries.end(), after);
        if (it != d.boundaries.end()) next = std::min(next, *it);
    }
    return next;
}

double FraGroup::max_step_at(double t) {
    if (!active) return INF;
    double step = INF;
    for (const auto& d : devices) {
        if (!d.params.enabled || d.segments.empty()) continue;
        // t below the last end guarantees that the search finds a segment.
        if (!(t + 1e-15 >= d.segments.front().start) || !(t < d.ends.back())) continue;
        // Unlike in stimulus, a boundary belongs to the later segment, since the coming step runs
        // in it. A top() of 1e3 limits the step to 1e-5.
        const auto it = std::upper_bound(d.ends.begin(), d.ends.end(), t);
        step = std::min(step, 0.01 / d.segments[static_cast<std::size_t>(it - d.ends.begin())].top());
    }
    return step;
}

void FraGroup::outputs(std::vector<OutVar>& out) const {
    for (const auto& d : devices) out.push_back({"I(" + ctx::dev_display(d.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

void FraGroup::eval_outputs(Solution x, const States&, std::vector<double>& out) {
    for (const auto& d : devices) {
        // Current from node_in to node_out, resistor and source together. Values go out in the
        // order in which outputs lists the names.
        double i = d.params.rpar > 0 ? (x[d.node_in] - x[d.node_out]) / d.params.rpar : 0.0;
        i += d.params.zm ? -d.last_current : x[d.branch];
        out.push_back(i);
    }
}

void FraGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                               std::vector<std::complex<double>>& out) {
    for (const auto& d : devices) {
        std::complex<double> i = d.params.rpar > 0 ? (x[d.node_in] - x[d.node_out]) / d.params.rpar : 0.0;
        i += d.params.zm ? -d.params.ac : x[d.branch];
        out.push_back(i);
    }
}

}  // namespace ostrel_sim::devices::fra
