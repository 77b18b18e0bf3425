/*
 * Models voltage-controlled (S) and current-controlled (W) switches as conductances set by a
 * control voltage or branch current. add turns a model card into a Law, alloc_unknowns creates the
 * states and branches, and alloc_matrix then turns those indices into matrix slots. load evaluates
 * the law and leaves g, gd, gm and vref on each switch, where the AC, noise and output methods
 * pick them up, so it has to run first. Hard switches store on or off as 1 or 0 in the state
 * history; trunc compares its entries to land steps on a crossing, and accept to request a
 * restart.
 */
#include "switch/switch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ostrel_devices/registry.hpp"
#include "switch/switch_params.hpp"

namespace ostrel_sim::devices::switches {

namespace {

using ElementKind = ostrel_netlist::circuit::ElementKind;

constexpr double INF = std::numeric_limits<double>::infinity();

// Converting a double outside the range of the integer type is undefined, so both ends are clamped
// first. Fractions are cut off: 2.9 gives level 2.
std::uint32_t to_level(double v) {
    if (!(v > 0.0)) return 0;  // negative and NaN
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// For a W switch ctrl_branch must already be set, which alloc_matrix does or else fails.
double control(const Switch& s, Solution x) {
    return s.is_w ? x[*s.ctrl_branch] : x[s.ctrl_pos] - x[s.ctrl_neg];
}

bool was_on(const std::vector<double>& states, std::size_t slot) { return states[slot] > 0.5; }

// The switch's linearised current i = g v + gc vc (without its constant
// part): in the branch form as the branch row, otherwise as conductance and
// transconductance between n1 and n2. Shared by the Newton and AC loads.
template <class Add>
void stamp_linear(const Switch& s, double g, double gc, Add add) {
    // The branch row reads i - g v - gc vc = ieq, with i counted from pos to int_node.
    if (s.branch_form()) {
        const auto& b = s.branch_slots;
        add(b[0], 1.0);
        // With a series inductance the current enters the neg row through l_slots[0] instead,
        // since int_node's row is taken by the inductor equation.
        if (s.lser == 0.0) add(b[1], -1.0);
        add(b[2], 1.0);
        add(b[3], -g);
        add(b[4], g);
        add(b[5], -gc);
        // A current control has a single column, so for W switches this slot is an unused 0.
        if (!s.is_w) add(b[6], gc);
        return;
    }
    add(s.g_slots[0], g);
    add(s.g_slots[1], g);
    add(s.g_slots[2], -g);
    add(s.g_slots[3], -g);
    if (s.is_w) {
        add(s.ctrl_slots[0], gc);
        add(s.ctrl_slots[1], -gc);
    } else {
        add(s.ctrl_slots[0], gc);
        add(s.ctrl_slots[1], -gc);
        add(s.ctrl_slots[2], -gc);
        add(s.ctrl_slots[3], gc);
    }
}

}  // namespace

std::string sense_branch_name(std::string_view name) { return std::string(name) + "#i"; }

Status SwitchGroup::add(const Element& el, const Model* model, const SimParams& params, bool sensed) {
    Switch s;
    s.name = el.name;
    s.is_w = el.kind == ElementKind::ISwitch;
    Law& law = s.law;
    const SwitchCard card = bound(SWITCH_ROWS, model);
    auto given = [model](double SwitchCard::*field) { return card_given(model, SWITCH_ROWS, field); };
    const auto on_field = s.is_w ? &SwitchCard::ion : &SwitchCard::von;
    const auto off_field = s.is_w ? &SwitchCard::ioff : &SwitchCard::voff;
    // One of the two levels is enough to select this form; the other then comes from the bound
    // card.
    if (given(on_field) || given(off_field)) {
        const double on = card.*on_field;
        const double off = card.*off_field;
        law.vt = (on + off) / 2.0;
        // The negative sign marks a gradual transition: on = 3 and off = 1 give vt = 2 and vh =
        // -1.
        law.vh = -std::fabs(on - off) / 2.0;
    } else {
        law.vt = s.is_w ? card.it : card.vt;
        law.vh = s.is_w ? card.ih : card.vh;
    }
    law.gon = 1.0 / card.ron;
    // Without roff the off conductance comes out as gmin.
    law.goff = 1.0 / given(&SwitchCard::roff).value_or(1.0 / params.gmin);
    if (s.is_w) {
        law.level = 1;
    } else {
        law.level = to_level(mp(model, "level", 1.0));
        // An infinite limit also tells load to leave vref unset.
        law.ilimit = given(&SwitchCard::ilimit).value_or(law.level == 2 ? 10.0 : INF);
        law.vser = card.vser;
        if (law.level == 2)
            law.oneway = law.vser != 0.0 || mflag(model, "oneway") || card.epsilon > 0.0;
        // Equal on and off levels give a vh of -0.0, which compares as >= 0 and is rejected too.
        // The return comes before push_back, so the group stays unchanged.
        if (law.level == 2 && law.vh >= 0.0)
            return ostrel::unexpected(SimError::setup(el.name + ": Missing negative hysteresis in model " +
                                                      (model ? model->name : std::string())));
    }
    s.pos = el.nodes.size() > 0 ? el.nodes[0] : 0;
    s.neg = el.nodes.size() > 1 ? el.nodes[1] : 0;
    // Only the name of the controlling source is stored here; alloc_matrix looks up its branch.
    // aux_name wins over the first text.
    if (s.is_w) {
        if (el.aux_name && !el.aux_name->empty())
            s.ctrl = *el.aux_name;
        else if (!el.texts.empty())
            s.ctrl = el.texts.front();
        else
            return ostrel::unexpected(SimError::setup(el.name + ": missing controlling source"));
    } else {
        if (el.nodes.size() < 4) return ostrel::unexpected(SimError::setup(el.name + ": expected 4 nodes"));
        s.ctrl_pos = el.nodes[2];
        s.ctrl_neg = el.nodes[3];
    }
    if (!s.is_w && law.level == 2) {
        law.epsilon = std::max(card.epsilon, 0.0);
    } else if (!s.is_w) {
        s.lser = std::max(card.lser, 0.0);
    }
    law.gshunt = s.is_w ? 0.0 : params.gmin;
    s.init_on = has_flag(el, "on");
    s.noiseless = mflag(model, "noiseless");
    s.sensed = sensed;
    // Without an inductor int_node stays equal to neg, so later code can use it without asking.
    // alloc_unknowns replaces it when lser is positive.
    s.int_node = s.neg;
    devs.push_back(std::move(s));
    return {};
}

Status add_to_group(DeviceGroup& group, const AddArgs& a) {
    // The cast relies on the group being a SwitchGroup, which the family descriptor ensures by
    // pairing this function with make_group for that type.
    return static_cast<SwitchGroup&>(group).add(a.element, a.model, a.params, a.referenced);
}

Status SwitchGroup::alloc_unknowns(UnknownAlloc& u) {
    for (auto& s : devs) {
        s.state = u.states(1);
        if (s.lser > 0.0) {
            s.int_node = u.internal_node(s.name + "#lser");
            // Two adjacent states: the flux, then its derivative, which load reads at flux_state +
            // 1.
            s.flux_state = u.states(2);
        }
        if (s.branch_form()) {
            const std::string label = sense_branch_name(s.name);
            s.branch = u.branch(label, label);
        }
    }
    return {};
}

Status SwitchGroup::alloc_matrix(MatrixAlloc& m) {
    for (auto& s : devs) {
        if (s.is_w) {
            s.ctrl_branch = m.branch_of(s.ctrl);
            if (!s.ctrl_branch)
                return ostrel::unexpected(SimError::setup(s.name + ": unknown controlling source " + s.ctrl).at(s.name, {}));
        }
        const std::size_t c = s.is_w ? *s.ctrl_branch : s.ctrl_pos;
        if (s.branch_form()) {
            // stamp_linear addresses these slots by position, so the order here and there must
            // change together.
            s.branch_slots = {m.entry(s.pos, s.branch),    m.entry(s.int_node, s.branch),
                              m.entry(s.branch, s.branch), m.entry(s.branch, s.pos),
                              m.entry(s.branch, s.int_node), m.entry(s.branch, c),
                              s.is_w ? 0 : m.entry(s.branch, s.ctrl_neg)};
        } else {
            if (s.is_w)
                s.ctrl_slots = {m.entry(s.pos, c), m.entry(s.neg, c), 0, 0};
            else
                s.ctrl_slots = m.vccs(s.pos, s.neg, s.ctrl_pos, s.ctrl_neg);
            s.g_slots = m.conductance(s.pos, s.neg);
        }
        if (s.lser > 0.0)
            s.l_slots = {m.entry(s.neg, s.branch), m.entry(s.int_node, s.int_node), m.entry(s.int_node, s.neg),
                         m.entry(s.int_node, s.branch)};
    }
    return {};
}

void SwitchGroup::load(LoadCtx& cx) {
    const bool tran = cx.is_tran();
    const bool checking = cx.mode == ctx::InitMode::Limited;
    auto& s0 = cx.states[0];
    for (auto& s : devs) {
        const double vc = control(s, cx.x);
        const double v = cx.x[s.pos] - cx.x[s.int_node];
        const Law& law = s.law;
        Law::Conductance gc;
        if (law.hard()) {
            // With vt = 1 and vh = 0.2 the switch turns on above 1.2, off below 0.8, and keeps its
            // state in between.
            const double hi = law.vt + law.vh;
            const double lo = law.vt - law.vh;
            bool on;
            if (tran) {
                // The previous state comes from the last time point, not the last iteration, so
                // the result depends on the control value and not on the path of the iterations.
                const bool p = was_on(cx.states[1], s.state);
                if (law.vh == 0.0)
                    on = vc > law.vt;
                else
                    on = vc > hi ? true : (vc < lo ? false : p);
            } else if (!checking) {
                on = s.init_on;
                s.dc_pending = false;
            } else {
                // In a DC sweep with hysteresis, the state held from the previous sweep point
                // decides inside the band. Otherwise the state of the previous iteration does.
                const bool p = (law.vh > 0.0 && s.dc_count > 0) ? s.held_on : was_on(s0, s.state);
                double value = vc;
                // The first check at a new sweep point uses a control value extrapolated from the
                // last two points: 1 then 2 predicts 3. Clearing dc_pending below limits this to
                // one iteration.
                if (s.dc_pending && law.vh == 0.0 && s.dc_count == 2) value = 2.0 * s.dc_last - s.dc_prev;
                on = value > hi ? true : (value < lo ? false : p);
                s.dc_pending = false;
            }
            // A change of state alters the matrix, so the iteration must not be taken as
            // converged.
            if (checking && on != was_on(s0, s.state)) ++cx.noncon;
            s0[s.state] = on ? 1.0 : 0.0;
            s.on = on;
            gc = {on ? law.gon : law.goff, 0.0};
        } else {
            gc = law.smooth_g(vc);
        }
        s.vref = (tran && std::isfinite(law.ilimit) && law.level == 1) ? std::optional<double>(v + law.vser)
                                                                        : std::nullopt;
        const Law::Current c = law.current(s.vref, gc.g, gc.dg, v);
        s.g = gc.g;
        s.cur = c.i;
        s.gd = c.g;
        s.gm = c.gc;
        // Subtracting the linear part makes the stamped line pass through the present point: i =
        // 0.5, g = 0.1, v = 4 and gc = 0 leave 0.1.
        const double ieq = c.i - c.g * v - c.gc * vc;
        stamp_linear(s, c.g, c.gc, [&](std::size_t slot, double val) { cx.add(slot, val); });
        if (s.branch_form())
            cx.rhs[s.branch] += ieq;
        else
            cx.stamp_i(s.pos, s.neg, ieq);
        if (s.lser > 0.0) {
            // The int_node row carries V(int_node) - V(neg) = lser diL/dt.
            const double il = cx.x[s.branch];
            cx.add(s.l_slots[0], -1.0);
            // The flux must be stored before integrate is called, as integrate works from this
            // state.
            s0[s.flux_state] = s.lser * il;
            const double a = cx.integrate(s.flux_state);
            const double u = s0[s.flux_state + 1];
            cx.add(s.l_slots[1], 1.0);
            cx.add(s.l_slots[2], -1.0);
            cx.add(s.l_slots[3], -a * s.lser);
            // The row is linearised around the present current: when the new current equals il,
            // the voltage across the inductor is exactly u.
            cx.rhs[s.int_node] += u - a * s.lser * il;
        }
    }
}

void SwitchGroup::load_ac(AcCtx& cx) {
    for (const auto& s : devs) {
        // Uses the derivatives left by the last load, so the operating point must be solved first.
        stamp_linear(s, s.gd, s.gm, [&](std::size_t slot, double val) { cx.add_re(slot, val); });
        if (s.lser > 0.0) {
            cx.add_re(s.l_slots[0], -1.0);
            cx.add_re(s.l_slots[1], 1.0);
            cx.add_re(s.l_slots[2], -1.0);
            cx.add(s.l_slots[3], {0.0, -cx.omega * s.lser});
        }
    }
}

// The noise uses the conductance g rather than the slope gd and sits between pos and int_node, so
// the inductance contributes none.
void SwitchGroup::noise(const NoiseCtx& cx, std::vector<NoiseSrc>& out) {
    for (const auto& s : devs)
        if (!s.noiseless) out.push_back(NoiseSrc::pair(s.pos, s.int_node, s.name, "", cx.thermal(s.g)));
}

// A hard S switch that changed state within the step just taken asks for
// the step to be redone so that it ends at the interpolated crossing (or
// just short of it, when the crossing fell on the end of the step).
double SwitchGroup::trunc(TruncCtx& cx, Solution x, Solution x_prev) {
    const double h = cx.integ.h[0];
    const double hmin = std::min(100.0 * cx.min_step, 1e-9);
    // Slightly above hmin, so that a step already cut to hmin is not cut again through rounding.
    const double h_lo = 1.000000001 * hmin;
    double result = INF;
    for (const auto& s : devs) {
        if (s.lser > 0.0) {
            const double lim = 1e12 * cx.charge_step(s.flux_state);
            if (lim < result) result = lim;
        }
        if (s.is_w || !s.law.hard()) continue;
        const bool now_on = was_on(cx.states[0], s.state);
        if (now_on == was_on(cx.states[1], s.state)) continue;
        cx.landing = true;
        const double c0 = control(s, x_prev);
        const double c1 = control(s, x);
        const double threshold = now_on ? s.law.vt + s.law.vh : s.law.vt - s.law.vh;
        // Control going from 0 to 2 past a threshold of 1.2 puts the crossing at 0.6 h. The
        // equality test avoids a division by zero.
        const double t = c1 == c0 ? h : std::clamp((threshold - c0) / (c1 - c0), 0.0, 1.0) * h;
        std::optional<double> limit;
        // The crossing lies inside the step: redo it to end there, but no shorter than hmin.
        if (h - t > 1e-9 * h) {
            if (h > h_lo) limit = std::max(t, hmin);
        } else if (h > h_lo) {
            // The crossing fell on the end of the step. With hysteresis, retries stop once h is
            // down to 16 hmin; without it they go on below that until limits reaches 4. The
            // counter is shared by the whole group and reset in accept.
            const bool make = s.law.vh == 0.0 ? !(h <= 16.0 * hmin && limits >= 4) : h > 16.0 * hmin;
            if (make) {
                ++limits;
                limit = 0.999999 * t;
            }
        }
        if (limit) {
            result = std::min(result, *limit);
            cx.limited = true;
        }
    }
    return result;
}

void SwitchGroup::accept(Solution, States& states, double) {
    // Ends the retry count for this step. The loop below compares history entries 1 and 2, where
    // trunc compares 0 and 1, so the history must have been shifted by now.
    limits = 0;
    for (const auto& s : devs)
        if (!s.is_w && s.law.hard() && was_on(states[1], s.state) != was_on(states[2], s.state)) restart = true;
}

// Reading the request clears it, so a change of state leads to one restart.
bool SwitchGroup::take_restart() {
    const bool r = restart;
    restart = false;
    return r;
}

void SwitchGroup::dc_point(std::optional<Solution> x) {
    for (auto& s : devs) {
        // No solution means a new sweep: the history is dropped, and load neither extrapolates nor
        // uses held_on until points arrive again.
        if (!x) {
            s.dc_count = 0;
            s.dc_pending = false;
            continue;
        }
        s.dc_prev = s.dc_last;
        s.dc_last = control(s, *x);
        // Stops at 2, the number of points the extrapolation in load needs.
        s.dc_count = static_cast<std::uint8_t>(std::min(s.dc_count + 1, 2));
        s.dc_pending = true;
        s.held_on = s.on;
    }
}

void SwitchGroup::outputs(std::vector<OutVar>& out) const {
    for (const auto& s : devs) out.push_back({"I(" + ctx::dev_display(s.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

// S switches report the current from n2 to n1, W switches from n1 to n2.
void SwitchGroup::eval_outputs(Solution x, const States&, std::vector<double>& out) {
    for (const auto& s : devs) {
        // Without a branch the current is recomputed from the g and vref of the last load. The
        // control derivative is passed as 0 because just the current is taken from the result.
        const double i = s.branch_form() ? x[s.branch] : s.law.current(s.vref, s.g, 0.0, x[s.pos] - x[s.neg]).i;
        out.push_back(s.is_w ? i : -i);
    }
}

void SwitchGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                                  std::vector<std::complex<double>>& out) {
    for (const auto& s : devs) {
        std::complex<double> i;
        if (s.branch_form()) {
            i = x[s.branch];
        } else {
            // Without a branch unknown, the current is rebuilt from the same gd and gm that
            // load_ac stamped.
            const std::complex<double> vc = s.is_w ? x[*s.ctrl_branch] : x[s.ctrl_pos] - x[s.ctrl_neg];
            i = s.gd * (x[s.pos] - x[s.neg]) + s.gm * vc;
        }
        out.push_back(s.is_w ? i : -i);
    }
}

}  // namespace ostrel_sim::devices::switches
