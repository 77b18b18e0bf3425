// The device layout the JFET shares with the MESFET: five terminal slots
// (the three pins, then the nodes behind the drain and source resistances,
// which are the pins themselves when there is no resistance), four controls
// and two gate charge branches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/kernel.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::fet {

enum Term : std::size_t { DRAIN = 0, GATE = 1, SOURCE = 2, DRAIN_I = 3, SOURCE_I = 4, NTERM = 5 };
// Gate to internal source and drain, the drops across rd and rs.
enum Ctl : std::size_t { VGS = 0, VGD = 1, VRD = 2, VRS = 3, NCTL = 4 };
inline constexpr std::size_t NCHG = 2;  // gate-source, gate-drain

using D = ad::Dual<NCTL>;
using Kernel = kernel::Kernel<NCTL>;

inline Kernel make_kernel(const std::array<std::size_t, NTERM>& nodes) {
    using kernel::TermPair;
    constexpr auto tp = [](Term a, Term b) {
        return TermPair{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
    };
    static constexpr std::array<TermPair, NCTL> controls{tp(GATE, SOURCE_I), tp(GATE, DRAIN_I),
                                                         tp(DRAIN, DRAIN_I), tp(SOURCE, SOURCE_I)};
    static constexpr std::array<TermPair, NCHG> charges{tp(GATE, SOURCE_I), tp(GATE, DRAIN_I)};
    return Kernel(nodes, controls, charges);
}

// The kernel of an element's pins, internal slots on the pins.
inline Kernel pin_kernel(const Element& e) {
    const std::size_t d = e.nodes[0], g = e.nodes[1], s = e.nodes[2];
    return make_kernel({d, g, s, d, s});
}

// The nodes behind the resistances that exist (drain first), then the
// kernel's state slots.
inline void alloc_internal(Kernel& k, const std::string& name, bool rd, bool rs, UnknownAlloc& u) {
    std::array<std::size_t, NTERM> term{};
    for (std::size_t i = 0; i < NTERM; ++i) term[i] = k.node(i);
    if (rd) term[DRAIN_I] = u.internal_node(name + "#drain");
    if (rs) term[SOURCE_I] = u.internal_node(name + "#source");
    k = make_kernel(term);
    k.alloc_states(u);
}

// The controls a load evaluates at, in n-type orientation, and whether a
// limit changed them: on a first iteration both gate junctions start at
// -1 V (0 with `off`) and the resistor drops at 0; otherwise each junction
// step from the last load is limited as a p-n junction, then around vto.
struct Controls {
    std::array<double, NCTL> v{};
    bool limited = false;
};
// ctl_slot: the state slot of the first control.
[[gnu::always_inline]] inline Controls limit_controls(std::size_t ctl_slot, const LoadCtx& ctx,
                                                      const std::array<double, NCTL>& raw, double pol, bool off,
                                                      double nvt, double vcrit, double vto) {
    Controls c;
    if (ctx.mode == ctx::InitMode::FromScratch) {
        c.v[VGS] = c.v[VGD] = off ? 0.0 : -1.0;
        return c;
    }
    // The controls of the last load, as the kernel keeps them (Kernel::old);
    // through previous(), as a group that writes all its states reads them.
    const double* old = ctx.states.previous() + ctl_slot;
    for (std::size_t i = 0; i < NCTL; ++i) c.v[i] = raw[i] * pol;
    for (Ctl i : {VGS, VGD}) {
        const double before = old[i] * pol;
        const auto l = junction::pnjlim(c.v[i], before, nvt, vcrit);
        const double v = junction::fetlim(l.v, before, vto);
        c.limited = c.limited || l.limited || v != l.v;
        c.v[i] = v;
    }
    return c;
}

[[gnu::always_inline]] inline Controls limit_controls(const Kernel& k, const LoadCtx& ctx,
                                                      const std::array<double, NCTL>& raw, double pol, bool off,
                                                      double nvt, double vcrit, double vto) {
    return limit_controls(k.q_slot(0) - NCTL, ctx, raw, pol, off, nvt, vcrit, vto);
}

// A transient load tests the convergence of the pin currents only; a DC
// load that of every terminal.
inline void set_checked_terminals(Kernel& k, const LoadCtx& ctx) {
    k.exclude_terms = ctx.is_tran() ? (1u << DRAIN_I) | (1u << SOURCE_I) : 0u;
}

// A pin's current with that of the internal slot behind it when both are
// one node (or always, with `always`).
template <typename T, typename Arr>
T pin_current(const Kernel& k, const Arr& cur, Term pin, Term inner, bool always = false) {
    T v = cur[pin];
    if (always || k.node(pin) == k.node(inner)) v += cur[inner];
    return v;
}

// The DC paths of both families: the drain-gate and gate-source junctions.
inline void gate_junction_edges(const Element& e, std::vector<std::pair<std::size_t, std::size_t>>& out) {
    const std::size_t n = e.nodes.size();
    if (n > 1) out.emplace_back(e.nodes[0], e.nodes[1]);
    if (n > 2) out.emplace_back(e.nodes[1], e.nodes[2]);
}

// The node check both families' add makes first.
inline Status need_three_nodes(const Element& e) {
    if (e.nodes.size() >= 3) return {};
    return ostrel::unexpected(
        SimError::setup(e.name + ": expected 3 nodes, got " + std::to_string(e.nodes.size())));
}

}  // namespace ostrel_sim::devices::fet
