/*
 * Pins node voltages, or differences between two nodes, to given values outside transient
 * analysis, using one extra branch current per hold. Initial conditions and nodesets share one
 * list, where an initial condition replaces a nodeset on the same node. The holds are added first;
 * alloc_unknowns then numbers their branches, alloc_matrix uses those numbers to reserve matrix
 * slots, and the load methods write to the slots.
 */
#include "ichold/ichold.hpp"

#include <algorithm>
#include <string>

namespace ostrel_sim::devices::ichold {

// The order of a and b matters here, and the pointer is valid only until the next hold is added.
Hold* IcHoldGroup::find(std::size_t a, std::size_t b) {
    for (auto& h : holds_)
        if (h.a == a && h.b == b) return &h;
    return nullptr;
}

void IcHoldGroup::add(std::size_t node, double value) {
    if (node == 0) return;
    if (Hold* h = find(node, 0)) {
        h->value = value;
        h->kind = HoldKind::Ic;
        return;
    }
    holds_.push_back({node, 0, value, 0, {}, HoldKind::Ic});
}

void IcHoldGroup::add_diff(std::size_t a, std::size_t b, double value) {
    if (a == b) return;
    if (b == 0) return add(a, value);
    // 0 - v(b) = value means v(b) = -value: add_diff(0, 3, 1.5) holds node 3 at -1.5.
    if (a == 0) return add(b, -value);
    // The same pair written the other way round is the same hold: two
    // holds on one difference would make the matrix singular.
    Hold* h = find(a, b);
    if (!h && (h = find(b, a))) value = -value;
    if (h) {
        h->value = value;
        h->kind = HoldKind::Ic;
        return;
    }
    holds_.push_back({a, b, value, 0, {}, HoldKind::Ic});
}

// An existing hold of either kind wins, so the first nodeset stays, whereas a later initial
// condition replaces an earlier one.
void IcHoldGroup::add_nodeset(std::size_t node, double value) {
    if (node == 0 || find(node, 0)) return;
    holds_.push_back({node, 0, value, 0, {}, HoldKind::Nodeset});
}

Status IcHoldGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    for (auto& h : holds_) h.branch = u.branch("ic#" + std::to_string(h.a));
    return {};
}

Status IcHoldGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& h : holds_)
        h.slots = {m.entry(h.a, h.branch), m.entry(h.branch, h.a), m.entry(h.branch, h.branch),
                   m.entry(h.b, h.branch), m.entry(h.branch, h.b)};
    return {};
}

void IcHoldGroup::load(ctx::LoadCtx& ctx) {
    const bool tran = ctx.is_tran();
    for (const auto& h : holds_) {
        const bool on = !tran && (h.kind == HoldKind::Ic ? ic_on_ : nodeset_on_);
        if (!on) {
            // The branch equation becomes i = 0; without this entry its row would be empty and the
            // matrix singular.
            ctx.add(h.slots[2], 1.0);
            continue;
        }
        ctx.add(h.slots[0], 1.0);
        ctx.add(h.slots[1], 1.0);
        if (h.b != 0) {
            ctx.add(h.slots[3], -1.0);
            ctx.add(h.slots[4], -1.0);
        }
        // The branch row reads v(a) - v(b) - r*i = value, so r acts as a small series resistance.
        double r = 0.002;
        if (h.kind == HoldKind::Nodeset)
            r = std::max(nodeset_r_, 0.002);
        else if (h.b == 0 && ideal_ic_)
            r = 0.0;
        if (r != 0.0) ctx.add(h.slots[2], -r);
        ctx.rhs[h.branch] += h.value;
    }
}

void IcHoldGroup::load_ac_diag(std::span<std::complex<double>> values) {
    // The node couplings are left out, so the holds carry no small-signal current.
    for (const auto& h : holds_) values[h.slots[2]] += 1.0;
}

std::vector<std::pair<std::size_t, double>> IcHoldGroup::ic_values() const {
    std::vector<std::pair<std::size_t, double>> out;
    for (const auto& h : holds_)
        if (h.kind == HoldKind::Ic && h.b == 0) out.emplace_back(h.a, h.value);
    return out;
}

bool IcHoldGroup::has_nodesets() const {
    return std::any_of(holds_.begin(), holds_.end(), [](const Hold& h) { return h.kind == HoldKind::Nodeset; });
}

}  // namespace ostrel_sim::devices::ichold
