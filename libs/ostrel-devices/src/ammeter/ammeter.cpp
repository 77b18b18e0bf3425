/*
 * Keeps the probes in one list and carries each active one from branch unknown to matrix slots to
 * stamp, then reads its current straight from the solution. alloc_unknowns has to run before
 * alloc_matrix, which places the entries by branch index, and both before a load. Inactive probes
 * are skipped in all of these steps.
 */
#include "ammeter/ammeter.hpp"

#include "ostrel_device_api/linear_util.hpp"

namespace ostrel_sim::devices::ammeter {

void AmmeterGroup::add(std::optional<std::pair<std::size_t, std::size_t>> probe, std::string name) {
    items_.push_back({probe, std::move(name), 0, {}});
}

Status AmmeterGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    // Not registered by name: a probe cannot control other elements.
    for (auto& a : items_)
        if (a.probe) a.branch = u.branch(a.name);
    return {};
}

Status AmmeterGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& a : items_)
        if (a.probe) {
            const auto [outer, inner] = *a.probe;
            const auto s = branch_slots(m, outer, inner, a.branch);
            a.slots = {s[0], s[1], s[2], s[3]};
        }
    return {};
}

void AmmeterGroup::load(ctx::LoadCtx& ctx) {
    for (const auto& a : items_)
        if (a.probe) stamp_incidence(ctx, a.slots);
}

void AmmeterGroup::load_ac(ctx::AcCtx& ctx) {
    for (const auto& a : items_)
        if (a.probe) stamp_incidence(ctx, a.slots);
}

void AmmeterGroup::outputs(std::vector<ctx::OutVar>& out) const {
    for (const auto& a : items_) out.push_back({a.name, ostrel_wave::VarKind::SubcktCurrent});
}

void AmmeterGroup::eval_outputs(Solution x, const ctx::States&, std::vector<double>& out) {
    // An inactive probe still pushes a value, so the list keeps the length and order of the names
    // from outputs(); skipping it would shift the values after it.
    for (const auto& a : items_) out.push_back(a.probe ? x[a.branch] : 0.0);
}

void AmmeterGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                                   std::vector<std::complex<double>>& out) {
    for (const auto& a : items_) out.push_back(a.probe ? x[a.branch] : std::complex<double>{});
}

}  // namespace ostrel_sim::devices::ammeter
