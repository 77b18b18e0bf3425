/*
 * Stamps capacitors with their parasitics, and inductors with their couplings, for DC, transient,
 * AC and noise. Items are built by add, get unknowns, states and matrix entries from the two alloc
 * methods, and are then loaded at each Newton iteration. Capacitors that are nothing but a
 * constant capacitance and a leak are copied into a compact table, which make_hot rebuilds at the
 * next load after a change has cleared hot_ok_. accept records where a capacitor's charge turned,
 * and trunc uses that history to end a step on the next turn. Inductor couplings wait in a queue
 * until finish resolves them.
 */
#include "passive/passive_lc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "ostrel_device_api/linear_util.hpp"
#include "passive/passive_params.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_sim::devices::passive {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
using C = std::complex<double>;

// Keeps a NaN estimate from one item out of the step limit of the whole group.
double min_nan(double acc, double v) { return std::isnan(v) ? acc : std::min(acc, v); }

}  // namespace

// Charge and capacitance at v of a unit capacitor whose capacitance is 1 + a1*v + a2*v*v, with
// negative stretches counted as zero. f is the plain integral, and the roots mark where the
// capacitance changes sign. With a1 = -0.5, a2 = 0 and v = 3 the root is 2: the charge stops at
// f(2) = 1 and the capacitance, -0.5 by the formula, is returned as 0.
std::pair<double, double> unit_charge(double a1, double a2, double v) {
    auto f = [&](double x) { return x * (1.0 + a1 * x / 2.0 + a2 * x * x / 3.0); };
    const double g = 1.0 + a1 * v + a2 * v * v;
    double roots[2];
    int n = 0;
    if (a2 == 0.0) {
        roots[n++] = -1.0 / a1;
    } else {
        const double d = a1 * a1 - 4.0 * a2;
        // Without real roots the capacitance keeps the sign it has at 0, where it is 1, so the
        // plain integral holds.
        if (d >= 0.0) {
            const double s = std::sqrt(d);
            roots[n++] = (-a1 - s) / (2.0 * a2);
            roots[n++] = (-a1 + s) / (2.0 * a2);
        }
    }
    // Only roots between 0 and v bend the charge curve on the way to v.
    double kept[2];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        // A zero a1 together with a zero a2 gives an infinite root, which the finite test drops.
        const double r = roots[i];
        if (std::isfinite(r) && r != 0.0 && std::abs(r) < std::abs(v) && std::signbit(r) == std::signbit(v))
            kept[k++] = r;
    }
    // The nearer root must come first. For negative v the roots arrive farthest first: a1 = 3, a2
    // = 2, v = -2 gives -1 and -0.5, which are swapped.
    if (k == 2 && std::abs(kept[1]) < std::abs(kept[0])) std::swap(kept[0], kept[1]);
    double q;
    // Without a root on the way the integral runs through; past one root the charge stays at its
    // value there; past two it stands still between them and then goes on. For the values -0.5, -1
    // and v = -2 above that is f(-0.5) + f(-2) - f(-1) = -1.375.
    if (k == 0)
        q = f(v);
    else if (k == 1)
        q = f(kept[0]);
    else
        q = f(kept[0]) + f(v) - f(kept[1]);
    return {q, std::max(g, 0.0)};
}

// The coefficients are relative to c, so both results of unit_charge scale by it. The constant
// case is answered directly, without the root search.
std::pair<double, double> Capacitor::charge(double v) const {
    if (vc1 == 0.0 && vc2 == 0.0) return {c * v, c};
    const auto [q, g] = unit_charge(vc1, vc2, v);
    return {c * q, c * g};
}

// Starts from c_nom each time, so repeated calls do not compound. The instance's own temperature
// goes before the circuit's, and the card's measurement temperature before the circuit's nominal
// one. With model_tc1 = 0.001 and 100 degrees of difference, the card's factor is 1.1.
void Capacitor::update_temp(double temp_c, double tnom_env) {
    if (!tempco) {
        c = c_nom;
        return;
    }
    const Tempco& k = *tempco;
    const double t = k.temp ? *k.temp : temp_c;
    const double dt = t - (k.tnom ? *k.tnom : tnom_env);
    c = c_nom * (1.0 + k.model_tc1 * dt + k.model_tc2 * dt * dt) * poly_tc(k.tcs, dt);
}

Status CapacitorGroup::add(const Element& el, const Model* model, const ctx::SimParams& env) {
    Capacitor cap;
    double value;
    const CapacitorCard card = bound(CAPACITOR_ROWS, model);
    auto given = [model](double CapacitorCard::*field) { return card_given(model, CAPACITOR_ROWS, field); };
    const CapacitorLine line = bound(CAPACITOR_LINE, el);
    auto on_line = [&el](double CapacitorLine::*field) { return element_given(el, CAPACITOR_LINE, field); };
    // A capacitance on the line wins over geometry; the card's c then acts as a factor on it, not
    // as a replacement.
    if (auto v = on_line(&CapacitorLine::c)) {
        value = *v * card.c * card.scale;
    } else if (given(&CapacitorCard::cj) || given(&CapacitorCard::cjsw)) {
        const double l = line.l;
        const double w = on_line(&CapacitorLine::w).value_or(card.defw);
        const auto [le, we] =
            effective_lw(card.narrow, given(&CapacitorCard::dlr), given(&CapacitorCard::dw), l, w);
        // Area part plus edge part: an effective 2 by 3 plate gives 6 * cj + 10 * cjsw.
        value = card.cj * le * we + 2.0 * card.cjsw * (le + we);
    } else {
        return ostrel::unexpected(SimError::setup(el.name + ": missing capacitance"));
    }
    auto m = multiplier(el);
    if (!m) return ostrel::unexpected(m.error());
    // m stands for parallel copies: capacitances and conductances are multiplied by it, series
    // resistance and inductance divided, here and below.
    cap.c_nom = value * *m;
    // Filled by position: the two card coefficients, the instance's own, the measurement
    // temperature, the instance temperature.
    Capacitor::Tempco k{card.tc1, card.tc2, instance_tcs(el), given(&CapacitorCard::t_measured),
                        on_line(&CapacitorLine::temp)};
    // Without coefficients the temperature does not matter.
    if (k.model_tc1 != 0.0 || k.model_tc2 != 0.0 || !k.tcs.empty())
        cap.tempco = std::make_unique<Capacitor::Tempco>(std::move(k));
    // c must be final before c_inc, the least cpar and the leak are derived from it.
    cap.update_temp(env.temp, env.tnom);
    cap.c_inc = cap.c;
    cap.lser = std::max(line.lser, 0.0) / *m;
    cap.cpar = line.cpar * *m;
    // A series inductance always comes with a capacitance across the terminals of at least a
    // millionth of c, so 1 uF gets 1 pF or more.
    if (cap.lser > 0.0) cap.cpar = std::max(cap.cpar, std::abs(cap.c) * 1e-6);
    const auto rlshunt = on_line(&CapacitorLine::rlshunt);
    // The shunt lies across the series inductance and is dropped without one; alloc_matrix
    // reserves its entries only in that case.
    cap.gshunt = (rlshunt && *rlshunt > 0.0 && cap.lser > 0.0) ? *m / *rlshunt : 0.0;
    cap.vc1 = card.vc1;
    cap.vc2 = card.vc2;
    const auto rpar = on_line(&CapacitorLine::rpar);
    // The leak grows with the capacitance, at the smaller of the two rates per farad. An rpar on
    // the line, even a zero one, replaces it.
    cap.gleak = rpar ? 0.0 : std::abs(cap.c * std::min(env.gmin, env.gfarad));
    cap.rser = line.rser / *m;
    cap.gpar = (rpar && *rpar != 0.0) ? *m / *rpar : 0.0;
    cap.ic = on_line(&CapacitorLine::ic);
    cap.name = el.name;
    cap.pos = el.nodes[0];
    cap.neg = el.nodes[1];
    // Until alloc_unknowns inserts internal nodes, the whole chain collapses onto pos.
    cap.mid = cap.top = cap.pos;
    no_extremum_ = env.no_extremum;
    items_.push_back(std::move(cap));
    hot_ok_ = false;
    return {};
}

std::vector<CapLeak> CapacitorGroup::dc_leaks() const {
    std::vector<CapLeak> out;
    for (const auto& c : items_)
        if (c.lser == 0.0) out.emplace_back(c.name, c.pos, c.neg, c.gleak);
    return out;
}

// Builds the chain pos, series resistance, mid, series inductance, top, capacitance, neg. A
// missing part makes its two ends the same node, and later code tests mid != pos to learn whether
// there is a series resistance.
Status CapacitorGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    for (auto& c : items_) {
        // Each index in 32 bits, a state slot's pair whole.
        bool fits = true;
        // An index that does not fit yields 0 and clears fits; the item is finished first and then
        // refused as a whole.
        auto narrow = [&](std::size_t i, std::size_t count = 1) {
            const auto n = ctx::narrow_index(i, c.name, count);
            fits = fits && n;
            return n ? *n : 0;
        };
        if (c.rser > 0.0) c.mid = narrow(u.internal_node(c.name + "#ser"));
        c.top = c.mid;
        if (c.lser > 0.0) {
            c.top = narrow(u.internal_node(c.name + "#lser"));
            c.branch = narrow(u.branch(c.name + "#lser"));
            c.l_state = narrow(u.states(2), 2);
        }
        c.q_state = narrow(u.states(2), 2);
        if (c.cpar != 0.0) c.p_state = narrow(u.states(2), 2);
        // ic_branch stays 0 without an initial condition, and 0 is what the other methods test
        // for.
        if (c.ic) c.ic_branch = narrow(u.branch(c.name + "#ic"));
        if (!fits) return ostrel::unexpected(ctx::too_large_for_narrow(c.name));
    }
    hot_ok_ = false;
    return {};
}

Status CapacitorGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& c : items_) {
        // This condition has to cover each part that load_one, load_ac and the like reach through
        // c.parts, since the pointer is null when it is false.
        const bool more = c.mid != c.pos || c.lser > 0.0 || c.gpar != 0.0 || c.cpar != 0.0 || c.ic_branch != 0;
        c.parts = more ? std::make_unique<Capacitor::Parts>() : nullptr;
        // Takes the slots of a capacitor without parts, so the same allocation calls run for it
        // and the results are discarded.
        Capacitor::Parts none;
        Capacitor::Parts& p = more ? *c.parts : none;
        auto cap_slots = ctx::narrow_slots(m.conductance(c.top, c.neg), c.name);
        if (!cap_slots) return ostrel::unexpected(std::move(cap_slots.error()));
        c.cap_slots = *cap_slots;
        if (c.mid != c.pos) p.ser_slots = m.conductance(c.pos, c.mid);
        if (c.lser > 0.0) {
            p.lser_slots = branch_slots(m, c.mid, c.top, c.branch);
            if (c.gshunt > 0.0) p.shunt_slots = m.conductance(c.mid, c.top);
        }
        // Taken even when unused: the entries are part of the matrix's pattern.
        p.term_slots = m.conductance(c.pos, c.neg);
        if (c.ic_branch != 0)
            p.ic_slots = branch_slots(m, c.top, c.neg, c.ic_branch);
    }
    hot_ok_ = false;
    return {};
}

// Copies what the fast loops need into hot_ and finds the runs of plain capacitors. It must run
// again after any change to the copied values, which is what hot_ok_ tracks.
void CapacitorGroup::make_hot() {
    hot_.assign(items_.size(), Hot{});
    q_states_.resize(items_.size());
    for (std::size_t k = 0; k < items_.size(); ++k) {
        auto& c = items_[k];
        auto& h = hot_[k];
        // Filled for the others too, as accept walks this list for the whole group.
        q_states_[k] = c.q_state;
        h.plain = c.vc1 == 0.0 && c.vc2 == 0.0 && c.mid == c.pos && !(c.lser > 0.0) && c.gpar == 0.0 &&
                  c.cpar == 0.0 && c.ic_branch == 0;
        // The remaining fields keep their defaults, so readers must test plain before using them.
        if (!h.plain) continue;
        h.top = c.top;
        h.neg = c.neg;
        h.q_state = c.q_state;
        // With neg at node 0 and the other three slots at 0, one matrix entry and one right-hand
        // side entry are enough.
        h.grounded = c.neg == 0 && c.cap_slots[1] == 0 && c.cap_slots[2] == 0 && c.cap_slots[3] == 0;
        h.c = c.c;
        h.gleak = c.gleak;
        h.slots = c.cap_slots;
        c.c_inc = c.c;  // what every load of a plain capacitor sets
    }
    // Filled from the back: a plain item takes over the end of the run that follows it. Plain,
    // plain, other, plain gives 2, 2, 0, 4, where the 0 is never read because its item is not
    // plain.
    plain_end_.assign(items_.size(), 0);
    for (std::size_t k = items_.size(); k-- > 0;)
        if (hot_[k].plain) plain_end_[k] = k + 1 < items_.size() && hot_[k + 1].plain ? plain_end_[k + 1] : static_cast<std::uint32_t>(k + 1);
    hot_ok_ = true;
}

// The formula is picked once per load: no integration data means DC, a nonzero c2 means a formula
// with two older charges, anything else one with one older point.
void CapacitorGroup::load(ctx::LoadCtx& ctx) {
    if (!hot_ok_) make_hot();
    if (!ctx.integ)
        load_span<Integration::None>(ctx, 0, items_.size());
    else if (ctx.integ->c2 != 0.0)
        load_span<Integration::ThreePoint>(ctx, 0, items_.size());
    else
        load_span<Integration::TwoPoint>(ctx, 0, items_.size());
}

// The capacitors [from, to) with the integration formula chosen once: the
// plain ones written out (LoadCtx::integrate and the stamps, the same
// operations in the same order), the others through load_one.
template <CapacitorGroup::Integration I>
void CapacitorGroup::load_span(ctx::LoadCtx& ctx, std::size_t from, std::size_t to) {
    constexpr bool dc = I == Integration::None;
    // Initial conditions are held only in a DC solution that asks for them.
    const bool hold = dc && ctx.use_ic;
    const double* x = ctx.x.data();
    double* s0 = ctx.states[0].data();
    const double* s1 = ctx.states[1].data();
    const double* s2 = ctx.states[2].data();
    double* vals = ctx.values.data();
    double* rhs = ctx.rhs.data();
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    if constexpr (!dc) {
        c0 = ctx.integ->c0;
        c1 = ctx.integ->c1;
        c2 = ctx.integ->c2;
        c3 = ctx.integ->c3;
    }
    for (std::size_t k = from; k < to; ++k) {
        const Hot& h = hot_[k];
        if (!h.plain) {
            load_one(ctx, items_[k], dc, hold);
            continue;
        }
        const std::size_t qs = h.q_state;
        const double v = x[h.top] - x[h.neg];
        const double q = h.c * v;
        // The charge is stored in DC as well, so a transient that follows has a history to start
        // from.
        s0[qs] = q;
        if constexpr (dc) {
            s0[qs + 1] = 0.0;
        } else {
            // The two-point form weights the previous current by c3: 0 gives backward Euler, -1
            // with c0 = 2/h the trapezoidal rule. For the latter, with h = 1 ns, a charge going
            // from 1 to 3 pC and a previous current of 1 mA, the result is 4 mA - 1 mA = 3 mA.
            double i;
            if constexpr (I == Integration::ThreePoint)
                i = c0 * q + c1 * s1[qs] + c2 * s2[qs];
            else
                i = c0 * (q - s1[qs]) + c3 * s1[qs + 1];
            s0[qs + 1] = i;
            if (c0 != 0.0) {
                const double geq = h.c * c0;
                // The part of the current that the conductance geq does not explain at v. It goes
                // to the right-hand side, with opposite signs at the two nodes.
                const double ieq = i - geq * v;
                if (h.grounded) {
                    vals[h.slots[0]] += geq;
                    rhs[h.top] -= ieq;
                } else {
                    vals[h.slots[0]] += geq;
                    vals[h.slots[1]] += geq;
                    vals[h.slots[2]] -= geq;
                    vals[h.slots[3]] -= geq;
                    rhs[h.top] -= ieq;
                    rhs[h.neg] += ieq;
                }
            }
        }
        // Stamped in DC too, where the leak is the only connection a plain capacitor gives its
        // nodes.
        if (h.grounded) {
            vals[h.slots[0]] += h.gleak;
        } else {
            vals[h.slots[0]] += h.gleak;
            vals[h.slots[1]] += h.gleak;
            vals[h.slots[2]] -= h.gleak;
            vals[h.slots[3]] -= h.gleak;
        }
    }
}

// The general path, for capacitors with voltage coefficients or extra parts. Each reactive part
// follows the same order: write the state, integrate it, then stamp with the coefficient returned
// and the rate found in the next slot.
void CapacitorGroup::load_one(ctx::LoadCtx& ctx, Capacitor& c, bool dc, bool hold) {
    const auto x = ctx.x;
    auto& s0 = ctx.states[0];
    {
        const double v = x[c.top] - x[c.neg];
        const auto [q, g] = c.charge(v);
        // Kept for load_ac and the AC output, which use the capacitance at the last loaded point.
        c.c_inc = g;
        s0[c.q_state] = q;
        const double ag0 = ctx.integrate(c.q_state);
        if (!dc && ag0 != 0.0) {
            const double geq = g * ag0;
            ctx.stamp_g(ctx::wide_slots(c.cap_slots), geq);
            ctx.stamp_i(c.top, c.neg, s0[c.q_state + 1] - geq * v);
        }
        ctx.stamp_g(ctx::wide_slots(c.cap_slots), c.gleak);
        if (c.mid != c.pos) ctx.stamp_g(c.parts->ser_slots, 1.0 / c.rser);
        if (c.lser > 0.0) {
            // The state is the flux of the series inductance. Its row reads V(mid) - V(top) -
            // L*a*i_new = u - L*a*i, so with a = 0 and u = 0 it is a short.
            s0[c.l_state] = c.lser * x[c.branch];
            const double a = ctx.integrate(c.l_state);
            const double u = s0[c.l_state + 1];
            stamp_incidence(ctx, c.parts->lser_slots);
            ctx.add(c.parts->lser_slots[4], -c.lser * a);
            ctx.rhs[c.branch] += u - c.lser * a * x[c.branch];
            if (c.gshunt > 0.0) ctx.stamp_g(c.parts->shunt_slots, c.gshunt);
        }
        if (c.gpar != 0.0) ctx.stamp_g(c.parts->term_slots, c.gpar);
        if (c.cpar != 0.0) {
            // cpar sits across the outer terminals, not across the inner capacitance, hence pos
            // and neg here.
            const double vt = x[c.pos] - x[c.neg];
            s0[c.p_state] = c.cpar * vt;
            const double a = ctx.integrate(c.p_state);
            if (!dc && a != 0.0) {
                const double geq = c.cpar * a;
                ctx.stamp_g(c.parts->term_slots, geq);
                ctx.stamp_i(c.pos, c.neg, s0[c.p_state + 1] - geq * vt);
            }
        }
        if (c.ic_branch != 0) {
            // While held, the row is V(top) - V(neg) - 0.001*i = ic, a source behind 1 mOhm.
            // Otherwise it is reduced to i = 0; without that entry the row would be empty and the
            // matrix singular.
            if (hold) {
                stamp_incidence(ctx, c.parts->ic_slots);
                ctx.add(c.parts->ic_slots[4], -0.001);
                ctx.rhs[c.ic_branch] += *c.ic;
            } else {
                ctx.add(c.parts->ic_slots[4], 1.0);
            }
        }
    }
}

void CapacitorGroup::load_ac(ctx::AcCtx& ctx) {
    const double w = ctx.omega;
    // The compact table is used only while it matches the items; otherwise the general stamps
    // serve.
    const bool hot = hot_ok_ && hot_.size() == items_.size();
    for (std::size_t k = 0; k < items_.size(); ++k) {
        const auto& c = items_[k];
        if (hot && hot_[k].plain && hot_[k].grounded) {
            ctx.values[hot_[k].slots[0]] += C(0.0, w * hot_[k].c);
            continue;
        }
        // The voltage-dependent capacitance enters as its value at the last loaded point. The DC
        // leak takes no part in AC, and eval_outputs_ac leaves it out as well.
        ctx.stamp_c(ctx::wide_slots(c.cap_slots), c.c_inc);
        if (c.mid != c.pos) ctx.stamp_g(c.parts->ser_slots, 1.0 / c.rser);
        if (c.lser > 0.0) {
            stamp_incidence(ctx, c.parts->lser_slots);
            ctx.add(c.parts->lser_slots[4], C(0.0, -w * c.lser));
            if (c.gshunt > 0.0) ctx.stamp_g(c.parts->shunt_slots, c.gshunt);
        }
        if (c.gpar != 0.0) ctx.stamp_g(c.parts->term_slots, c.gpar);
        if (c.cpar != 0.0) ctx.stamp_c(c.parts->term_slots, c.cpar);
        // Keeps the unused branch current at zero, so the initial condition has no effect in AC.
        if (c.ic_branch != 0) ctx.add_re(c.parts->ic_slots[4], 1.0);
    }
}

void CapacitorGroup::noise(const ctx::NoiseCtx& ctx, std::vector<ctx::NoiseSrc>& out) {
    for (const auto& c : items_) {
        // mid differs from pos only for a series resistance above 0, so the division is well
        // defined.
        if (c.mid != c.pos) out.push_back(ctx::NoiseSrc::pair(c.pos, c.mid, c.name, "", ctx.thermal(1.0 / c.rser)));
        if (c.gpar != 0.0) out.push_back(ctx::NoiseSrc::pair(c.pos, c.neg, c.name, "", ctx.thermal(c.gpar)));
    }
}

void CapacitorGroup::init_uic(Solution x, ctx::States& states) {
    auto& s0 = states[0];
    for (const auto& c : items_) {
        // An initial condition on the line goes before the voltage found in x. The currents start
        // at zero, as no step has been taken yet.
        const double v = c.ic ? *c.ic : x[c.top] - x[c.neg];
        s0[c.q_state] = c.charge(v).first;
        s0[c.q_state + 1] = 0.0;
        if (c.lser > 0.0) {
            s0[c.l_state] = c.lser * x[c.branch];
            s0[c.l_state + 1] = 0.0;
        }
        if (c.cpar != 0.0) {
            s0[c.p_state] = c.cpar * (x[c.pos] - x[c.neg]);
            s0[c.p_state + 1] = 0.0;
        }
    }
}

// Compares the currents at the two newest accepted points, states 1 and 2, and records a turn of
// the charge in ext_. It only keeps history; the step is chosen in extremum_step.
void CapacitorGroup::accept(Solution, ctx::States& states, double) {
    const auto& s1 = states[1];
    const auto& s2 = states[2];
    // On the first call, or after the number of items changed, the history starts afresh. NaN
    // swings mean unknown, so a capacitor has to turn twice before both are finite and a landing
    // becomes possible.
    if (ext_.size() != items_.size()) {
        ext_.clear();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (const auto& c : items_) ext_.push_back({nan, nan, s2[c.q_state]});
        may_land_.assign(items_.size(), 0);
    }
    // A current that changed sign (or fell to zero) over the last step
    // marks an extremum of the charge between the two points.
    auto turned = [&](std::size_t k, std::size_t q_state) {
        auto& e = ext_[k];
        const double i2 = s2[q_state + 1];
        const double q2 = s2[q_state];
        const double q1 = s1[q_state];
        // A positive older current means the charge was rising, so the turn is a maximum and the
        // larger end point is the better estimate; for a falling charge it is the smaller one.
        const double qx = i2 > 0.0 ? std::max(q2, q1) : std::min(q2, q1);
        // The order matters: the old swing moves on before it is replaced, and the new one is
        // measured from the old extremum before q_ext is overwritten. From 0.2 pC to a turn at 1.0
        // pC the swing is 0.8 pC.
        e.prev_swing = e.swing;
        e.swing = std::abs(qx - e.q_ext);
        e.q_ext = qx;
        // extremum_step's first tests, which only these values decide.
        may_land_[k] = std::isfinite(e.swing) && std::isfinite(e.prev_swing) &&
                       !(std::abs(e.swing - e.prev_swing) > 0.25 * e.prev_swing);
    };
    const std::size_t n = items_.size();
    std::size_t k = 0;
    // q_states_ is trusted only while the table is current; otherwise the scalar loop below does
    // the whole list.
    if (hot_ok_ && q_states_.size() == n) {
        // Two capacitors at a time: a step turns few of them.
        using ctx::lanes::D2;
        using ctx::lanes::I2;
        const std::size_t* q_of = q_states_.data();
        for (; k + 2 <= n; k += 2) {
            const std::size_t a = q_of[k] + 1, b = q_of[k + 1] + 1;
            const D2 i2{s2[a], s2[b]}, i1{s1[a], s1[b]};
            const D2 zero{0.0, 0.0};
            // The same test as in the scalar loop, for two lanes at once: a negative product, or a
            // nonzero older current with a zero newer one.
            const I2 hit = reinterpret_cast<I2>(i2 * i1 < zero) | (reinterpret_cast<I2>(i2 != zero) & reinterpret_cast<I2>(i1 == zero));
            if (!(hit[0] | hit[1])) [[likely]]
                continue;
            if (hit[0]) turned(k, q_of[k]);
            if (hit[1]) turned(k + 1, q_of[k + 1]);
        }
    }
    // Takes the last item of an odd count, or the full list when the pairs were skipped.
    for (; k < n; ++k) {
        const std::size_t q_state = items_[k].q_state;
        const double i2 = s2[q_state + 1];
        const double i1 = s1[q_state + 1];
        // A current that leaves zero is not a turn; one that reaches zero is.
        if (i2 * i1 < 0.0 || (i2 != 0.0 && i1 == 0.0)) turned(k, q_state);
    }
}

// Looks for a turn of the charge inside the step just tried and returns the shorter step that
// would end on it, or INF for no opinion. It acts only on a steady oscillation, where the last
// swings agree, and where cutting the turn would cost a noticeable part of the amplitude.
double extremum_step(std::size_t q_state, double cap, const ExtHist& ext, ctx::TruncCtx& ctx) {
    if (!std::isfinite(ext.swing) || !std::isfinite(ext.prev_swing)) return INF;
    // The last two swings must agree within a quarter of the older: 1.0 then 1.2 passes, 1.0 then
    // 1.3 does not.
    if (std::abs(ext.swing - ext.prev_swing) > 0.25 * ext.prev_swing) return INF;
    const auto& st = ctx.states;
    const double i2 = st[2][q_state + 1];
    const double i1 = st[1][q_state + 1];
    const double i0 = st[0][q_state + 1];
    // The current must keep its sign up to the start of the step and change it within the step.
    if (!(i2 * i1 > 0.0 && i1 * i0 < 0.0)) return INF;
    // It must already have been shrinking, so that a straight line to zero is a fair guess. A zero
    // capacitance would be divided by below.
    if (cap == 0.0 || !(std::abs(i2) > std::abs(i1))) return INF;
    const double h = ctx.integ.h[0];
    // Zero crossing of the straight line between the two currents. With h = 10 ns, i1 = 3 mA and
    // i0 = -1 mA it lies at 7.5 ns, inside the window of 2 to 8 ns; a crossing near either end
    // brings too little to shorten the step.
    const double tc = h * i1 / (i1 - i0);
    if (!(tc >= 0.2 * h && tc <= 0.8 * h)) return INF;
    const double q1 = st[1][q_state];
    // The charge still gained up to the turn is the triangle under the current: 0.5 * 3 mA * 7.5
    // ns = 11.25 pC.
    const double qx = q1 + 0.5 * i1 * tc;
    const double d = std::abs(qx - ext.q_ext);
    if (std::abs(d - ext.swing) > 0.25 * ext.swing) return INF;
    const double ac = std::abs(cap);
    // The smaller of the two triangles beside the turn, as a voltage. In the same example 0.5 * 1
    // mA * 2.5 ns = 1.25 pC, which is 12.5 mV on 100 pF.
    const double e = 0.5 * std::min(std::abs(i1 * tc), std::abs(i0 * (h - tc))) / ac;
    // That voltage must exceed 2 % of the swing and ten times vntol, and the swing itself must
    // stand above the relative tolerance; smaller turns are left to the ordinary step control.
    if (!(e > 0.02 * d / ac)) return INF;
    if (!(d / ac > ctx.params.reltol * std::max(std::abs(qx), std::abs(ext.q_ext)) / ac)) return INF;
    if (!(e > 10.0 * ctx.params.vntol)) return INF;
    if (!(tc > ctx.min_step)) return INF;
    // Set only when a landing step is really returned.
    ctx.landing = true;
    return tc;
}

// A step estimate costs a few nanoseconds a capacitor: only long lists pay
// for the hand-over to other cores.
std::size_t CapacitorGroup::trunc_grain() const { return 4096; }

double CapacitorGroup::trunc(ctx::TruncCtx& ctx, Solution x, Solution x_prev) {
    return trunc_range(ctx, x, x_prev, 0, items_.size());
}

// Covers the items from begin up to but not including end, so the list can be split into ranges
// whose smallest result is the group's. A plan in the context is used as it is; otherwise one is
// made here.
double CapacitorGroup::trunc_range(ctx::TruncCtx& ctx, Solution, Solution, std::size_t begin, std::size_t end) {
    const ctx::TruncCtx::Plan plan = ctx.plan ? *ctx.plan : ctx.make_plan();
    // Turns the run-time order into a template argument, so the inner loops carry no test of it.
    return ctx::TruncCtx::at_order(plan.order, [&](auto o) { return trunc_at<decltype(o)::value>(ctx, plan, begin, end); });
}

template <std::size_t O>
double CapacitorGroup::trunc_at(ctx::TruncCtx& ctx, const ctx::TruncCtx::Plan& plan, std::size_t begin, std::size_t end) {
    double step = INF;
    // Before the first accept, or with a history of another length, the turning points are
    // ignored.
    const bool ext = !no_extremum_ && ext_.size() == items_.size() && may_land_.size() == items_.size();
    const bool hot = hot_ok_ && hot_.size() == items_.size() && plain_end_.size() == items_.size();
    // The limits are taken in another order than capacitor by capacitor,
    // which gives the same smallest one: no limit is NaN or a signed zero.
    for (std::size_t k = begin; k < end;) {
        if (hot && hot_[k].plain) {
            // A run of plain capacitors: their charges side by side in one call.
            const std::size_t run = std::min<std::size_t>(plain_end_[k], end);
            step = min_nan(step, ctx.min_charge_step_at<O>(plan, std::span<const std::size_t>(q_states_).subspan(k, run - k), 1.0));
            if (ext)
                for (; k < run; ++k)
                    if (may_land_[k]) step = min_nan(step, extremum_step(hot_[k].q_state, hot_[k].c, ext_[k], ctx));
            // Needed when the loop over turning points did not run and k still stands at the start
            // of the run.
            k = run;
            continue;
        }
        const auto& c = items_[k];
        step = min_nan(step, ctx.charge_step_at<O>(plan, c.q_state, 1.0));
        if (c.lser > 0.0) step = min_nan(step, ctx.charge_step_at<O>(plan, c.l_state, 1.0));
        if (c.cpar != 0.0) step = min_nan(step, ctx.charge_step_at<O>(plan, c.p_state, 1.0));
        // may_land_ holds the outcome of extremum_step's first tests, so the call is spared for
        // most of the steady or settled capacitors.
        if (ext && may_land_[k]) step = min_nan(step, extremum_step(c.q_state, c.c, ext_[k], ctx));
        ++k;
    }
    return step;
}

void CapacitorGroup::outputs(std::vector<ctx::OutVar>& out) const {
    for (const auto& c : items_) out.push_back({"I(" + ctx::dev_display(c.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

// The full terminal current: capacitance, leak, held initial condition, parallel resistance and
// parallel capacitance. The values must come in the order in which outputs names them.
void CapacitorGroup::eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) {
    const auto& s0 = states[0];
    for (const auto& c : items_) {
        double i = s0[c.q_state + 1] + c.gleak * (x[c.top] - x[c.neg]);
        if (c.ic_branch != 0) i += x[c.ic_branch];
        i += c.gpar * (x[c.pos] - x[c.neg]);
        if (c.cpar != 0.0) i += s0[c.p_state + 1];
        out.push_back(i);
    }
}

void CapacitorGroup::eval_outputs_ac(std::span<const C> x, double omega, std::vector<C>& out) {
    for (const auto& c : items_)
        out.push_back(C(0.0, omega * c.c_inc) * (x[c.top] - x[c.neg]) +
                      C(c.gpar, omega * c.cpar) * (x[c.pos] - x[c.neg]));
}

Status CapacitorGroup::set_temp(const ctx::SimParams& env, double temp) {
    for (auto& c : items_) c.update_temp(temp, env.tnom);
    // The table holds copies of c, which are now out of date.
    hot_ok_ = false;
    return {};
}

// Computed from l_nom each time, so repeated calls do not compound. The instance temperature goes
// before the given one.
void Inductor::update_temp(double temp_c, double tnom_env) {
    if (tcs.empty()) {
        l = l_nom;
        return;
    }
    const double t = temp ? *temp : temp_c;
    l = l_nom * poly_tc(tcs, t - tnom_env);
}

// A conductance across the inductor even without rpar: 1 mH gets 1e-9 S. Zero inductance is
// excluded to avoid the division. load and eval_outputs must both use it, or the reported current
// would miss this share.
double Inductor::g_default() const {
    if (gpar != 0.0) return gpar;
    if (l != 0.0) return 1e-12 / std::abs(l);
    return 0.0;
}

Status InductorGroup::add(const Element& el, const ctx::SimParams& env) {
    Inductor ind;
    const InductorLine line = bound(INDUCTOR_LINE, el);
    auto on_line = [&el](double InductorLine::*field) { return element_given(el, INDUCTOR_LINE, field); };
    const auto value = on_line(&InductorLine::l);
    if (!value) return ostrel::unexpected(SimError::setup(el.name + ": missing inductance"));
    auto m = multiplier(el);
    if (!m) return ostrel::unexpected(m.error());
    // m parallel copies divide inductance and series resistance, and multiply conductance and
    // capacitance.
    ind.l_nom = *value / *m;
    ind.tcs = instance_tcs(el);
    ind.temp = on_line(&InductorLine::temp);
    ind.update_temp(env.temp, env.tnom);
    const auto rser = on_line(&InductorLine::rser);
    ind.rser_given = rser.has_value();
    // NaN marks a resistance not given. finish replaces it, because the default depends on whether
    // the inductor is coupled.
    ind.rser = rser ? *rser / *m : std::numeric_limits<double>::quiet_NaN();
    const auto rpar = on_line(&InductorLine::rpar);
    ind.gpar = (rpar && *rpar != 0.0) ? *m / *rpar : 0.0;
    ind.cpar = line.cpar * *m;
    ind.ic = on_line(&InductorLine::ic);
    ind.name = el.name;
    ind.pos = el.nodes[0];
    ind.neg = el.nodes[1];
    items_.push_back(std::move(ind));
    return {};
}

// Checks a coupling and queues it by name. A NaN coefficient fails the range test too, since the
// comparison is written in the negated form. Names are lowered so that later comparisons ignore
// case.
Status InductorGroup::add_coupling(const Element& el) {
    const auto k = element_given(el, INDUCTOR_LINE, &InductorLine::k);
    if (!k) return ostrel::unexpected(SimError::setup(el.name + ": missing coupling coefficient"));
    // |k| > 1 would make the inductance matrix indefinite: energy from nothing.
    if (!(std::abs(*k) <= 1.0))
        return ostrel::unexpected(
            SimError::setup(el.name + ": coupling coefficient " + ostrel_units::format_g(6, *k) + " is outside -1 to 1"));
    std::vector<std::string> names;
    for (const auto& n : el.texts) names.push_back(ascii_lower(n));
    if (el.aux_name) names.push_back(ascii_lower(*el.aux_name));
    if (names.size() < 2) return ostrel::unexpected(SimError::setup(el.name + ": needs at least two inductors"));
    // Coupling an inductor with itself is no physical coupling.
    for (std::size_t a = 0; a < names.size(); ++a)
        for (std::size_t b = a + 1; b < names.size(); ++b)
            if (names[a] == names[b])
                return ostrel::unexpected(SimError::setup(el.name + ": inductor " + names[a] + " named twice"));
    pending_.push_back({el.name, std::move(names), *k});
    return {};
}

// Resolves the queued couplings to positions in items_, then settles the open series resistances.
// Positions stay valid only as long as items_ keeps its order.
Status InductorGroup::finish(const ctx::SimParams& env, const std::vector<std::string>& nonlinear) {
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < items_.size(); ++i) index[ascii_lower(items_[i].name)] = i;
    std::vector<bool> coupled(items_.size(), false);
    for (const auto& pk : pending_) {
        std::vector<std::size_t> pos;
        for (const auto& n : pk.inductors) {
            // Tested before the lookup, so an inductor that another family took gets this message
            // instead of "unknown inductor".
            if (std::find(nonlinear.begin(), nonlinear.end(), n) != nonlinear.end())
                return ostrel::unexpected(
                    SimError::setup(pk.name +
                                    ": Mutual inductance statements aren't supported between non-linear inductors: " +
                                    n + ".")
                        .at(pk.name, {}));
            const auto it = index.find(n);
            if (it == index.end()) return ostrel::unexpected(SimError::setup(pk.name + ": unknown inductor " + n).at(pk.name, {}));
            pos.push_back(it->second);
            coupled[it->second] = true;
        }
        // One entry for each pair: a coupling of three inductors becomes three, all with the same
        // k.
        for (std::size_t p = 0; p < pos.size(); ++p)
            for (std::size_t q = p + 1; q < pos.size(); ++q) {
                Coupling cp;
                cp.i = pos[p];
                cp.j = pos[q];
                cp.k = pk.k;
                // Mutual inductance from the inductances at the current temperature: 1 mH and 4 mH
                // with k = 0.5 give 1 mH.
                cp.mutual = pk.k * std::sqrt(items_[cp.i].l * items_[cp.j].l);
                couplings_.push_back(cp);
            }
    }
    pending_.clear();
    // An inductor without a given resistance gets 1 mOhm, or 0 if it is coupled or thev_induc is
    // set.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (std::isnan(items_[i].rser)) items_[i].rser = (env.thev_induc || coupled[i]) ? 0.0 : 0.001;
    flux_.assign(items_.size(), 0.0);
    thev_induc_ = env.thev_induc;
    return {};
}

// Compares without regard to ASCII case and sets the first match; false means no inductor here has
// that name.
bool InductorGroup::set_ic(std::string_view name, double current) {
    const std::string key = ascii_lower(name);
    for (auto& ind : items_)
        if (ascii_lower(ind.name) == key) {
            ind.ic = current;
            return true;
        }
    return false;
}

Status InductorGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    for (auto& ind : items_) {
        ind.branch = u.branch("I(" + ctx::dev_display(ind.name) + ")", ind.name);
        ind.l_state = u.states(2);
        if (ind.cpar != 0.0) ind.p_state = u.states(2);
    }
    return {};
}

Status InductorGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& ind : items_) {
        ind.slots = branch_slots(m, ind.pos, ind.neg, ind.branch);
        // Reserved without looking at rpar, because g_default can be nonzero on its own.
        ind.par_slots = m.conductance(ind.pos, ind.neg);
    }
    for (auto& cp : couplings_) {
        const std::size_t bi = items_[cp.i].branch;
        const std::size_t bj = items_[cp.j].branch;
        // One entry in each of the two branch rows, at the other inductor's current.
        cp.slots = {m.entry(bi, bj), m.entry(bj, bi)};
    }
    return {};
}

// Works in three passes: the total flux of each inductor, the stamps of each inductor, then the
// mutual entries. The flux must be complete, couplings included, before it is integrated.
void InductorGroup::load(ctx::LoadCtx& ctx) {
    const auto x = ctx.x;
    auto& s0 = ctx.states[0];
    const bool dc = !ctx.is_tran();
    const bool hold = dc && ctx.use_ic;
    dc_ = dc;
    if (flux_.size() != items_.size()) flux_.assign(items_.size(), 0.0);
    for (std::size_t i = 0; i < items_.size(); ++i) flux_[i] = items_[i].l * x[items_[i].branch];
    for (const auto& cp : couplings_) {
        // Each side gains the mutual inductance times the other's current. With 1 mH mutual and 2
        // A in the partner, 2 mWb are added.
        flux_[cp.i] += cp.mutual * x[items_[cp.j].branch];
        flux_[cp.j] += cp.mutual * x[items_[cp.i].branch];
    }
    double ag0 = 0.0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& ind = items_[i];
        s0[ind.l_state] = flux_[i];
        const double a = ctx.integrate(ind.l_state);
        // Left from the last inductor and used for the couplings below; the integration formula is
        // the same for the whole load.
        ag0 = a;
        const double u = s0[ind.l_state + 1];
        const auto& s = ind.slots;
        ctx.add(s[0], 1.0);
        ctx.add(s[1], -1.0);
        // A held initial condition replaces the branch equation by i = ic; the terminals still
        // carry that current through the two entries above.
        if (hold && ind.ic) {
            ctx.add(s[4], 1.0);
            ctx.rhs[ind.branch] += *ind.ic;
        } else {
            ctx.add(s[2], 1.0);
            ctx.add(s[3], -1.0);
            // The row reads V(pos) - V(neg) - (l*a + rser)*i = u - a*flux. Since flux_ includes
            // the mutual part, the matching coefficients of the other currents have to follow
            // after the loop.
            ctx.add(s[4], -(ind.l * a + ind.rser));
            ctx.rhs[ind.branch] += u - a * flux_[i];
        }
        const double gp = ind.g_default();
        if (gp != 0.0) ctx.stamp_g(ind.par_slots, gp);
        if (ind.cpar != 0.0) {
            const double v = x[ind.pos] - x[ind.neg];
            s0[ind.p_state] = ind.cpar * v;
            const double ap = ctx.integrate(ind.p_state);
            if (!dc && ap != 0.0) {
                const double geq = ind.cpar * ap;
                ctx.stamp_g(ind.par_slots, geq);
                ctx.stamp_i(ind.pos, ind.neg, s0[ind.p_state + 1] - geq * v);
            }
        }
    }
    // Without integration the mutual terms vanish, as coupling acts only through changing flux.
    if (!dc && ag0 != 0.0)
        for (const auto& cp : couplings_) {
            ctx.add(cp.slots[0], -cp.mutual * ag0);
            ctx.add(cp.slots[1], -cp.mutual * ag0);
        }
}

void InductorGroup::load_ac(ctx::AcCtx& ctx) {
    const double w = ctx.omega;
    for (const auto& ind : items_) {
        stamp_incidence(ctx, ind.slots);
        // Series resistance and reactance on the diagonal, negative because the drop is moved to
        // the voltage side of the row. Only a given rpar counts here, not the default conductance.
        ctx.add(ind.slots[4], -C(ind.rser, w * ind.l));
        if (ind.gpar != 0.0) ctx.stamp_g(ind.par_slots, ind.gpar);
        if (ind.cpar != 0.0) ctx.stamp_c(ind.par_slots, ind.cpar);
    }
    for (const auto& cp : couplings_) {
        ctx.add(cp.slots[0], C(0.0, -w * cp.mutual));
        ctx.add(cp.slots[1], C(0.0, -w * cp.mutual));
    }
}

void InductorGroup::noise(const ctx::NoiseCtx& ctx, std::vector<ctx::NoiseSrc>& out) {
    for (const auto& ind : items_) {
        // A default resistance makes no noise, only one from the line. It enters as a voltage in
        // the branch row, 4kTR, while the parallel resistance enters as a current between the
        // nodes.
        if (ind.rser_given && ind.rser > 0.0)
            out.push_back(ctx::NoiseSrc::single(ind.branch, ind.name, "", 4.0 * ctx.kt() * ind.rser));
        if (ind.gpar != 0.0) out.push_back(ctx::NoiseSrc::pair(ind.pos, ind.neg, ind.name, "", ctx.thermal(ind.gpar)));
    }
}

// The flux comes from the initial currents alone, with a missing one counted as 0; x is not
// consulted. Mutual parts are included, so a current in one inductor also seeds its partners.
void InductorGroup::init_uic(Solution, ctx::States& states) {
    std::vector<double> flux(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) flux[i] = items_[i].l * items_[i].ic.value_or(0.0);
    for (const auto& cp : couplings_) {
        flux[cp.i] += cp.mutual * items_[cp.j].ic.value_or(0.0);
        flux[cp.j] += cp.mutual * items_[cp.i].ic.value_or(0.0);
    }
    auto& s0 = states[0];
    for (std::size_t i = 0; i < items_.size(); ++i) {
        s0[items_[i].l_state] = flux[i];
        s0[items_[i].l_state + 1] = 0.0;
    }
    flux_ = std::move(flux);
}

double InductorGroup::trunc(ctx::TruncCtx& ctx, Solution, Solution) {
    double step = INF;
    for (const auto& ind : items_) {
        step = min_nan(step, ctx.charge_step_k(ind.l_state, ind.rser > 0.0 ? 0.5 : 1.0));
        if (ind.cpar != 0.0) step = min_nan(step, ctx.charge_step_k(ind.p_state, 1.0));
    }
    return step;
}

// All currents come first, then all fluxes: I(L1), I(L2), L1:flux, L2:flux. Both evaluation
// methods push their values in that order.
void InductorGroup::outputs(std::vector<ctx::OutVar>& out) const {
    for (const auto& ind : items_) out.push_back({"I(" + ctx::dev_display(ind.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
    for (const auto& ind : items_) out.push_back({ctx::dev_display(ind.name) + ":flux", ostrel_wave::VarKind::Voltage});
}

void InductorGroup::eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) {
    const auto& s0 = states[0];
    for (const auto& ind : items_) {
        double i = x[ind.branch] + ind.g_default() * (x[ind.pos] - x[ind.neg]);
        if (ind.cpar != 0.0) i += s0[ind.p_state + 1];
        out.push_back(i);
    }
    // In DC the flux reads 0 for an inductor without series resistance, and for the whole group
    // under thev_induc; otherwise it is the stored state.
    for (const auto& ind : items_)
        out.push_back((dc_ && (thev_induc_ || ind.rser == 0.0)) ? 0.0 : s0[ind.l_state]);
}

void InductorGroup::eval_outputs_ac(std::span<const C> x, double omega, std::vector<C>& out) {
    for (const auto& ind : items_)
        out.push_back(x[ind.branch] + C(ind.gpar, omega * ind.cpar) * (x[ind.pos] - x[ind.neg]));
    for (const auto& ind : items_) out.push_back(ind.l * x[ind.branch]);
}

Status InductorGroup::set_temp(const ctx::SimParams& env, double temp) {
    const bool any = std::any_of(items_.begin(), items_.end(), [](const Inductor& i) { return !i.tcs.empty(); });
    if (!any) return {};
    for (auto& ind : items_) ind.update_temp(temp, env.tnom);
    // Must follow the update of all inductances, since a mutual one depends on both partners.
    for (auto& cp : couplings_) cp.mutual = cp.k * std::sqrt(items_[cp.i].l * items_[cp.j].l);
    return {};
}

}  // namespace ostrel_sim::devices::passive
