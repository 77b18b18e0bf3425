// Engine services for the analyses: each fans out to every group in group
// order and combines the answers by its rule (the earliest time, the
// smallest step, whether any group asks); then the small-signal load and
// the table lookups by name.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ascii.hpp"
#include "ostrel_sim/engine.hpp"
#include "split.hpp"

namespace ostrel_sim::engine {

namespace {

// Start value of the minimum searches below. It is also what the time queries return when no group
// gives an earlier time.
constexpr double INF = std::numeric_limits<double>::infinity();

// The least of the groups' answers to a time query; NaN answers are ignored.
double min_time(std::vector<GroupCaps>& caps, const devices::TimeQuery& q) {
    double m = INF;
    for (auto& c : caps) {
        if (!c.tran) continue;
        const double v = c.tran->time_limit(q);
        if (v < m) m = v;
    }
    return m;
}

// Sets only the question and the time. The trip queries further down need a solution or step sizes
// instead, so they fill in their own TimeQuery.
devices::TimeQuery at_time(devices::TimeQuery::Ask ask, double t) {
    devices::TimeQuery q;
    q.ask = ask;
    q.t = t;
    return q;
}

}  // namespace

// A pointer stays null when the group does not implement that interface, so the services test a
// pointer instead of casting again on each call. The pointers own nothing and hold only while the
// group lives. Engine::trunc reads caps[gi] beside groups[gi], so both lists must keep the same
// order.
GroupCaps GroupCaps::of(devices::DeviceGroup& g) {
    GroupCaps c;
    c.tran = dynamic_cast<devices::TransientGroup*>(&g);
    c.noise = dynamic_cast<devices::NoiseGroup*>(&g);
    c.dc = dynamic_cast<devices::DcGroup*>(&g);
    c.state = dynamic_cast<devices::StateFileGroup*>(&g);
    c.logic = dynamic_cast<devices::LogicGroup*>(&g);
    c.split = dynamic_cast<devices::SplitGroup*>(&g);
    return c;
}

void Engine::load_ac(std::span<std::complex<double>> vals, std::span<std::complex<double>> r, double omega) {
    std::fill(vals.begin(), vals.end(), std::complex<double>());
    load_ac_cleared(vals, r, omega);
}

// For a caller whose vals are already zero. The right-hand side is cleared here in either case, so
// only the matrix values depend on the caller.
void Engine::load_ac_cleared(std::span<std::complex<double>> vals, std::span<std::complex<double>> r, double omega) {
    std::fill(r.begin(), r.end(), std::complex<double>());
    ctx::AcCtx c{vals, r, iterate.x, iterate.states, settings.params, omega};
    for (auto& g : groups) g->load_ac(c);
    if (ichold) ichold->load_ac_diag(vals);
    if (settings.params.gshunt > 0)
        for (std::size_t s : system.node_diag) vals[s] += settings.params.gshunt;
    for (std::size_t s : system.leak_ac) vals[s] += system.leak_g;
    // Done after all stamping: whatever the groups, the shunts or the leaks added to slot 0 and
    // row 0 is dropped. Moved any earlier, such additions would stay in the system.
    vals[0] = 0.0;
    r[0] = 0.0;
}

// Takes the smallest step over the groups, but once any group reports limited, only the limited
// groups count, even if their step is larger. With answers of 2e-9 (not limited) and 5e-9
// (limited), all is 2e-9 and strict is 5e-9, and 5e-9 is returned.
TruncResult Engine::trunc(const Integ& integ, double min_step, double time, std::span<const double> x_prev) {
    ctx::TruncCtx c{min_step, time, iterate.states, settings.params, integ};
    if (settings.switches.debug_lte && settings.trace_fn) c.trace = settings.trace_fn.get();
    c.prepare();
    double all = INF, strict = INF;
    bool any_strict = false;
    // A traced query writes its lines in device order.
    Splitter* split = c.trace && *c.trace ? nullptr : splitter();
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        devices::DeviceGroup& g = *groups[gi];
        // One context serves all groups, so the flag is reset to show this group's answer alone.
        // c.landing is not reset in the loop, because the result reports it for the whole query.
        c.limited = false;
        // Set by the split query only when that returns true, otherwise by the group's own trunc.
        // A group with neither is skipped before a is read.
        double a;
        if (split && split->trunc(gi, g, caps[gi].split, c, iterate.x, x_prev, a))
            ++stats.split_jobs;
        else if (auto* t = caps[gi].tran)
            a = t->trunc(c, iterate.x, x_prev);
        else
            continue;
        if (a < all) all = a;
        if (c.limited) {
            any_strict = true;
            if (a < strict) strict = a;
        }
    }
    return TruncResult{c.landing, any_strict ? strict : all};
}

devices::Status Engine::set_temp(double temp) {
    settings.params.temp = temp;
    // Dropped before the groups are asked, so the summed constant stamps are also marked stale
    // when a group fails and the loop returns early.
    constants_ready_ = false;
    for (auto& g : groups)
        if (auto st = g->set_temp(settings.params, temp); !st) return st;
    return {};
}

void Engine::set_load_mode(bool small_signal, bool noise) {
    settings.small_signal = small_signal;
    settings.noise = noise;
}

// Searches from n_nodes on and skips unknowns that are not branches. Element V1 is looked up as
// I(V1). The index returned counts from the start of all unknowns, not from n_nodes.
std::optional<std::size_t> Engine::branch_of(std::string_view element) const {
    const std::string want = "I(" + std::string(element) + ")";
    for (std::size_t i = unknowns.n_nodes; i < unknowns.names.size(); ++i)
        if (unknowns.kinds[i] == UnknownKind::Branch && ascii::ieq(unknowns.names[i], want)) return i;
    return std::nullopt;
}

std::optional<double> Engine::dc_value_of(std::string_view name) const {
    for (const auto& c : caps)
        if (c.dc)
            if (auto v = c.dc->dc_value_of(name)) return v;
    return std::nullopt;
}

// Search and update in one: the first group that accepts the override has already applied it, and
// later groups are not asked. The index returned is the group's place in caps.
std::optional<std::size_t> Engine::override_owner(std::string_view name, std::optional<double> value) {
    for (std::size_t i = 0; i < caps.size(); ++i)
        if (caps[i].dc && caps[i].dc->set_dc_override(name, value)) {
            // Only the owner changed: the summed constant stamps stay unless it is among them.
            if (i < constant_groups_) constants_ready_ = false;
            return i;
        }
    return std::nullopt;
}

bool Engine::set_dc_override(std::string_view name, std::optional<double> value) {
    return override_owner(name, value).has_value();
}

void Engine::dc_point(bool with_solution) {
    for (auto& c : caps) {
        if (!c.dc) continue;
        if (with_solution)
            c.dc->dc_point(std::span<const double>(iterate.x));
        else
            c.dc->dc_point(std::nullopt);
    }
}

void Engine::final_load(const NewtonCtl& ctl) { load(ctl, true); }

// Makes the final load with the named source already at next, records it, then puts the source
// back to now and reloads only its owner. In a transient, during initialization, with probes or
// when loads follow DC points, it falls back to the plain final load.
void Engine::final_load_ahead(const NewtonCtl& ctl, std::string_view name, double now, double next) {
    const bool follow = std::any_of(caps.begin(), caps.end(), [](const auto& c) { return c.dc && c.dc->loads_follow_dc_points(); });
    if (ctl.integ || ctl.init || !system.probes.empty() || follow) return final_load(ctl);
    const auto owner = override_owner(name, next);
    if (!owner || *owner >= groups.size()) return final_load(ctl);
    // Handed what a Newton run's first load is; the bound moves no stamp.
    iterate.roundoff = 0.0;
    // A device that limited loads otherwise when loaded again at this point.
    if (load(ctl, true) == 0) {
        // The load's number, controls, source scale and solution are kept together, since they are
        // the conditions under which this load holds.
        ahead_load_ = loads_;
        ahead_ctl_ = ctl;
        ahead_scale_ = settings.source_scale;
        ahead_x_.assign(iterate.x.begin(), iterate.x.end());
    }
    // Must come before the owner's reload below, which has to see the present value again.
    override_owner(name, now);
    // Sinks nothing reads: cleared only when made.
    if (ahead_values_.size() != system.values.size()) ahead_values_.assign(system.values.size(), 0.0);
    if (ahead_rhs_.size() != system.rhs.size()) ahead_rhs_.assign(system.rhs.size(), 0.0);
    // Same solution and states as the real load, but the stamps go to the sinks, so the system
    // keeps the values loaded for next.
    ctx::LoadCtx c{std::nullopt,
                   ahead_values_,
                   ahead_rhs_,
                   iterate.x,
                   iterate.probe_values,
                   ctl.integ,
                   ctl.time,
                   ctl.src_factor * settings.source_scale,
                   0.0,
                   iterate.states,
                   settings.params,
                   0,
                   ctx::InitMode::Limited,
                   ctl.use_ic};
    groups[*owner]->load(c);
}

void Engine::eval_outputs(std::span<const double> sol, std::vector<double>& out) {
    for (auto& g : groups) g->eval_outputs(sol, iterate.states, out);
}

void Engine::noise_sources(double freq, std::vector<ctx::NoiseSrc>& out) {
    const ctx::NoiseCtx c{iterate.x, iterate.states, settings.params, freq};
    for (auto& g : caps)
        if (g.noise) g.noise->noise(c, out);
}

using Ask = devices::TimeQuery::Ask;

double Engine::next_breakpoint(double t) { return min_time(caps, at_time(Ask::Breakpoint, t)); }
double Engine::next_corner(double t) { return min_time(caps, at_time(Ask::Corner, t)); }
double Engine::next_landing(double t) { return min_time(caps, at_time(Ask::Landing, t)); }
double Engine::max_step_at(double t) { return min_time(caps, at_time(Ask::MaxStep, t)); }
double Engine::step_hint(double t) { return min_time(caps, at_time(Ask::Hint, t)); }

// The first group that answers decides.
bool Engine::trip_trial(std::span<const double> sol, double h) {
    // A finite answer means yes; infinity and NaN both mean no.
    devices::TimeQuery q;
    q.ask = Ask::TripTrial;
    q.x = sol;
    q.h = h;
    for (auto& c : caps)
        if (c.tran && std::isfinite(c.tran->time_limit(q))) return true;
    return false;
}

// Returns the first finite answer in group order, not the least: answers of infinity, 3e-9 and
// 1e-9 give 3e-9.
double Engine::trip_plan(double h_cand, double h_prev) {
    devices::TimeQuery q;
    q.ask = Ask::TripPlan;
    q.h = h_cand;
    q.h_prev = h_prev;
    for (auto& c : caps) {
        if (!c.tran) continue;
        const double v = c.tran->time_limit(q);
        if (std::isfinite(v)) return v;
    }
    return INF;
}

std::vector<std::string> Engine::take_group_warnings() {
    std::vector<std::string> out;
    for (auto& g : groups) {
        auto w = g->take_warnings();
        // Moves the strings out of w, a local that is discarded right after, and keeps the
        // warnings in group order.
        out.insert(out.end(), std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
    }
    return out;
}

}  // namespace ostrel_sim::engine
