/*
 * Gives eligible nodes a linear capacitor to ground and integrates its charge over time.
 * alloc_unknowns picks the nodes and reserves two state entries for each, charge then current;
 * alloc_matrix looks up their matrix slots, so it has to come second. The load, initial-condition
 * and step-control methods then walk that same list.
 */
#include "shunt/shunt.hpp"

#include <cmath>
#include <limits>

namespace ostrel_sim::devices::shunt {

ShuntGroup::ShuntGroup(double cshunt, double cshuntintern, std::size_t first_probe_node,
                       std::size_t first_internal_node)
    : cshunt_(cshunt),
      cshuntintern_(cshuntintern),
      first_probe_node_(first_probe_node),
      first_internal_node_(first_internal_node) {}

Status ShuntGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    prims_.clear();
    const std::size_t n = u.size();
    // Unknown 0 is ground, so the scan starts at 1.
    for (std::size_t i = 1; i < n; ++i) {
        if (u.kinds[i] != ctx::UnknownKind::Node) continue;
        double c = 0.0;
        if (i < first_probe_node_)
            c = cshunt_;
        else if (i >= first_internal_node_)
            c = cshuntintern_;
        if (c > 0.0) prims_.push_back({i, c, u.states(2), {}});
    }
    return {};
}

Status ShuntGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& p : prims_) p.slots = m.conductance(p.node, 0);
    return {};
}

void ShuntGroup::load(ctx::LoadCtx& ctx) {
    auto& s0 = ctx.states[0];
    for (const auto& p : prims_) {
        s0[p.state] = p.c * ctx.x[p.node];
        const double ag0 = ctx.integrate(p.state);
        if (ag0 != 0.0) {
            // Linearised as i = g*v + (i - g*v): the conductance goes into the matrix and the rest
            // to the right-hand side. With ag0 at zero nothing is stamped and the capacitor is
            // open.
            const double g = p.c * ag0;
            ctx.add(p.slots[0], g);
            ctx.rhs[p.node] -= s0[p.state + 1] - g * ctx.x[p.node];
        }
    }
}

void ShuntGroup::load_ac(ctx::AcCtx& ctx) {
    for (const auto& p : prims_) ctx.add(p.slots[0], std::complex<double>(0.0, ctx.omega * p.c));
}

void ShuntGroup::init_uic(Solution x, ctx::States& states) {
    for (const auto& p : prims_) {
        states[0][p.state] = p.c * x[p.node];
        states[0][p.state + 1] = 0.0;
    }
}

double ShuntGroup::trunc(ctx::TruncCtx& ctx, Solution, Solution) {
    double step = std::numeric_limits<double>::infinity();
    for (const auto& p : prims_) {
        const double s = ctx.charge_step(p.state);
        if (!std::isnan(s)) step = std::min(step, s);
    }
    return step;
}

}  // namespace ostrel_sim::devices::shunt
