/*
 * Couples an event-driven logic kernel to an analog solver. Receivers turn node voltages into
 * codes whose bits go onto kernel nets, and transmitters turn net values into voltage and
 * conductance ramps that are stamped into the matrix. settle() rebuilds the logic for an operating
 * point, while accept() carries it from now_ to the end of an accepted step. Both finish by
 * looking ahead on a copy of the kernel when needed, which sets horizon_, the time offered to the
 * solver as a breakpoint. The codes, last voltages and samples_ describe the last accepted point,
 * so trial steps in trunc() only read them.
 */
#include "digital/group.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel_sim::digital {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// Crossing walks stop here: a quantizer input may jump over many codes.
constexpr std::size_t MAX_CROSSINGS = (std::size_t{1} << 20) + 1;
// A lookahead that uses this up still yields a horizon: the time it reached becomes the next
// breakpoint, and accept() looks ahead again from there.
constexpr std::uint64_t LOOKAHEAD_BUDGET = 50000;

// Code 2, the band between the thresholds, comes out as X, as does anything else but 0 and 1.
Logic code_logic(std::int64_t c) { return c == 0 ? Logic::Zero : c == 1 ? Logic::One : Logic::X; }

// Two-bit encoding as aval/bval: Zero is 0/0, One is 1/0, Z is 0/1 and X is 1/1.
ostrel_wave::LogicWord logic_word(Logic v) {
    ostrel_wave::LogicWord w;
    w.aval = (v == Logic::One || v == Logic::X) ? 1u : 0u;
    w.bval = (v == Logic::X || v == Logic::Z) ? 1u : 0u;
    return w;
}

// Share of the way from u to v at which th is met: th = 1, u = 0, v = 4 gives 0.25. A flat step
// gives 1, its end, which also avoids dividing by zero.
double interp_fraction(double th, double u, double v) {
    return v != u ? std::clamp((th - u) / (v - u), 0.0, 1.0) : 1.0;
}

}  // namespace

double Seg::level(double t) const {
    // Together the two early returns cover every t of a zero-length segment, so the division below
    // never sees t_end == t_start.
    if (t <= t_start) return v_start;
    if (t >= t_end) return v_end;
    return v_start + (t - t_start) * (v_end - v_start) / (t_end - t_start);
}

// Picks a code with no history to go by. Between the thresholds it is 2 with an X band, otherwise
// the midpoint decides: with vil = 1 and vih = 2, 1.6 gives 1 and 1.5 gives 0.
std::int64_t Receiver::init_code(double v) const {
    if (auto* q = std::get_if<Quant>(&mode)) return q->code(v);
    const auto& th = std::get<Threshold>(mode);
    if (v >= th.vih) return 1;
    if (v <= th.vil) return 0;
    if (th.xband) return 2;
    return v > (th.vil + th.vih) / 2 ? 1 : 0;
}

// Returns a single crossing, as the level crossed and the code after it, or nothing once c fits v.
// Callers feed the new code back in until that happens, so a quantizer going from code 0 to 3
// takes three calls and reports each edge on the way.
std::optional<std::pair<double, std::int64_t>> Receiver::next_cross(std::int64_t c, double v_prev, double v) const {
    if (auto* q = std::get_if<Quant>(&mode)) {
        // A voltage exactly on an edge counts as above it; going down needs v strictly below. Were
        // both inclusive, the caller's loop would bounce between two codes.
        if (c < q->max() && v >= q->up_edge(c)) return std::pair{q->up_edge(c), c + 1};
        if (c > q->min() && q->up_edge(c - 1) > v) return std::pair{q->up_edge(c - 1), c - 1};
        return std::nullopt;
    }
    const auto& th = std::get<Threshold>(mode);
    const bool rising = v > v_prev;
    // With an X band, a swing from 0 to 1 is two crossings: into code 2 at vil, then out of it at
    // vih. Leaving code 2 upwards also requires a rising step.
    if (th.xband) {
        if (c == 0 && v > th.vil) return std::pair{th.vil, std::int64_t{2}};
        if (c == 1 && v < th.vih) return std::pair{th.vih, std::int64_t{2}};
        if (c == 2) {
            if (v >= th.vih && rising) return std::pair{th.vih, std::int64_t{1}};
            if (v <= th.vil && !rising) return std::pair{th.vil, std::int64_t{0}};
        }
        return std::nullopt;
    }
    if (c == 0 && v >= th.vih) return std::pair{th.vih, std::int64_t{1}};
    // Equality with vil counts only if the thresholds differ. With vil = vih = 1 and v = 1, code 0
    // goes to 1 by the line above; falling back here would make the walk alternate until
    // MAX_CROSSINGS.
    if (c == 1 && (v < th.vil || (v == th.vil && th.vil < th.vih))) return std::pair{th.vil, std::int64_t{0}};
    if (c == 2) {
        if (v >= th.vih) return std::pair{th.vih, std::int64_t{1}};
        if (v <= th.vil) return std::pair{th.vil, std::int64_t{0}};
    }
    return std::nullopt;
}

// Entry i belongs to outputs[i], so the result must have at least as many entries as the receiver
// has outputs.
std::vector<Logic> Receiver::bits(std::int64_t c) const {
    if (auto* q = std::get_if<Quant>(&mode)) return q->bits_of(c);
    return {code_logic(c)};
}

// Returns the level and conductance to drive. A Z input keeps the caller's fallback voltage and
// changes only the conductance to g_off; an empty input list counts as X.
std::pair<double, double> Transmitter::target(std::span<const Logic> values, double fallback) const {
    if (auto* lv = std::get_if<Levels>(&mode)) {
        switch (values.empty() ? Logic::X : values[0]) {
            case Logic::Zero: return {lv->vol, g_on};
            case Logic::One: return {lv->voh, g_on};
            case Logic::X: return {(lv->vol + lv->voh) / 2, g_on};
            case Logic::Z: return {fallback, g_off};
        }
    }
    const auto& q = std::get<Quant>(mode);
    if (auto w = word(values)) {
        auto code = static_cast<std::int64_t>(*w);
        // Two's complement: with 3 bits, word 5 has its top bit set and becomes 5 - 8 = -3. The
        // unsigned subtraction wraps and the cast brings back the negative value. The shifts need
        // bits between 1 and 63.
        if (q.is_signed && ((*w >> (q.bits - 1)) & 1u)) code = static_cast<std::int64_t>(*w - (std::uint64_t{1} << q.bits));
        return {q.offset + q.lsb * static_cast<double>(code), g_on};
    }
    // With no usable word the output sits mid-range, still at g_on: codes 0 to 7 give 3.5 steps of
    // lsb above offset.
    const double mid = (static_cast<double>(q.min()) + static_cast<double>(q.max())) / 2;
    return {q.offset + q.lsb * mid, g_on};
}

// Begins at the level the old segment has at t, so turning round in mid-ramp causes no jump. The
// ramp takes the full trise or tfall however small the remaining swing is.
void Transmitter::start(double t, double v, double g) {
    const double cur = seg.level(t);
    const double ramp = v > cur ? trise : tfall;
    seg = Seg{t, cur, t + std::max(ramp, 0.0), v, t, seg.g(t), g};
}

// A zero-length segment with equal ends, so level() gives v at any time.
void Transmitter::set_dc(double v, double g) { seg = Seg{0, v, 0, v, 0, g, g}; }

// Members are initialized in the order they are declared, so topo_ has to come before kernel_, and
// kernel_ before initial_. initial_ keeps the untouched start state that settle() copies.
DigitalGroup::DigitalGroup(Topo topo, std::vector<Prim> prims)
    : topo_(std::move(topo)), kernel_(topo_, std::move(prims)), initial_(kernel_) {}

std::vector<std::size_t> DigitalGroup::driven_nodes() const {
    std::vector<std::size_t> out;
    for (const auto& tx : transmitters_) out.push_back(tx.node);
    return out;
}

// Keeps one copy of each text until take_warnings() empties the list. Texts that contain a time
// differ from instant to instant and are kept separately.
void DigitalGroup::warn(std::string text) {
    if (std::find(warnings_.begin(), warnings_.end(), text) == warnings_.end()) warnings_.push_back(std::move(text));
}

std::vector<Logic> DigitalGroup::input_values(const Transmitter& tx) const {
    std::vector<Logic> b;
    b.reserve(tx.inputs.size());
    for (auto n : tx.inputs) b.push_back(kernel_.value(n));
    return b;
}

// Starts again from initial_, so nothing from an earlier run remains in the logic. Returns true if
// a transmitter's level or conductance moved, meaning the voltages in x no longer match what the
// logic drives. Without x, receiver outputs are forced to X and the samples are 0.
bool DigitalGroup::settle(std::optional<Solution> x) {
    Kernel k = initial_;
    for (std::size_t r = 0; r < receivers_.size(); ++r) {
        Receiver& rx = receivers_[r];
        if (x) {
            const double v = (*x)[rx.node];
            std::int64_t code;
            // Walking on from the held code preserves hysteresis between DC points. With vil = 1,
            // vih = 2 and no X band, a held 1 stays 1 at 1.4 V, where init_code() would give 0.
            if (held_) {
                auto [c, v_prev] = (*held_)[r];
                for (std::size_t step = 0; step < MAX_CROSSINGS; ++step) {
                    auto cr = rx.next_cross(c, v_prev, v);
                    if (!cr) break;
                    c = cr->second;
                }
                code = c;
            } else {
                code = rx.init_code(v);
            }
            rx.code = code;
            rx.last = v;
            const auto b = rx.bits(code);
            for (std::size_t i = 0; i < rx.outputs.size(); ++i) k.force(rx.outputs[i], b[i]);
        } else {
            for (auto s : rx.outputs) k.force(s, Logic::X);
        }
    }
    // Must come before k.init(), whose analog callback reads samples_.
    for (auto& [node, v] : samples_) v = x ? (*x)[node] : 0.0;
    RunOpts opts;
    opts.analog = held_samples();
    if (k.init(topo_, opts).first == RunStatus::DeltaLimit)
        warn("digital: the logic does not settle at the operating point (zero-delay loop)");
    // The targets below are read through kernel_, so the settled copy has to be in place first.
    kernel_ = std::move(k);
    bool changed = false;
    for (auto& tx : transmitters_) {
        const auto [v, g] = tx.target(input_values(tx), tx.seg.v_end);
        // The voltage gets a small relative tolerance so that rounding does not count as a change.
        // A Z input falls back to v_end and so can differ only in conductance.
        if (std::fabs(v - tx.seg.v_end) > 1e-12 * (std::fabs(v) + 1) || g != tx.seg.g_after) changed = true;
        tx.set_dc(v, g);
    }
    now_ = 0.0;
    // Makes the next accept() seed the history anew from the settled values.
    accepted_ = false;
    values_ = kernel_.values();
    for (auto& h : history_) h.clear();
    lookahead();
    return changed;
}

// Finds the processes that can still influence the analog side, walking backwards from the nets
// that feed it to their drivers and on to those drivers' inputs. Settled nets and processes cut
// the walk short, and the visited and live marks let it end on feedback loops.
std::vector<char> DigitalGroup::live_cone(const std::vector<char>& settled_nets,
                                          const std::vector<char>& settled_procs) const {
    const std::size_t n_nets = topo_.names.size(), n_procs = topo_.procs.size();
    std::vector<std::vector<std::uint32_t>> drivers_of(n_nets);
    for (std::uint32_t p = 0; p < n_procs; ++p)
        for (auto s : topo_.procs[p].outputs) drivers_of[topo_.driver_net[s]].push_back(p);
    std::vector<char> live(n_procs, 0), visited(n_nets, 0);
    std::vector<std::uint32_t> net_stack, proc_stack;
    for (std::uint32_t n = 0; n < n_nets; ++n)
        if (feeds_analog_[n] && !settled_nets[n]) net_stack.push_back(n);
    // Analog processes in the cone are live from the start, whatever settled_procs says of them.
    for (std::uint32_t p = 0; p < n_procs; ++p)
        if (topo_.procs[p].analog && cone_[p]) {
            live[p] = 1;
            proc_stack.push_back(p);
        }
    while (!net_stack.empty() || !proc_stack.empty()) {
        if (!net_stack.empty()) {
            const auto n = net_stack.back();
            net_stack.pop_back();
            if (visited[n]) continue;
            visited[n] = 1;
            for (auto p : drivers_of[n])
                if (!live[p] && !settled_procs[p]) {
                    live[p] = 1;
                    proc_stack.push_back(p);
                }
        } else {
            const auto p = proc_stack.back();
            proc_stack.pop_back();
            for (auto n : topo_.procs[p].inputs)
                if (!visited[n] && !settled_nets[n]) net_stack.push_back(n);
        }
    }
    return live;
}

// Holds voltages at their last samples whatever time is asked for; a node without a sample reads
// 0. The function captures this, so it must not outlive the group.
RunOpts::Analog DigitalGroup::held_samples() const {
    return [this](std::uint32_t node, double) {
        for (const auto& [n, v] : samples_)
            if (n == node) return v;
        return 0.0;
    };
}

// Blames the process with the most events, the lowest index on a tie. The first failure stays
// until take_failure() collects it.
void DigitalGroup::fail_budget(const std::vector<std::uint64_t>& taken, double when) {
    if (failure_) return;
    std::size_t worst = 0;
    for (std::size_t p = 1; p < taken.size(); ++p)
        if (taken[p] > taken[worst]) worst = p;
    const std::string who = taken.empty() ? std::string("digital") : topo_.procs[worst].name;
    failure_ = SimError::unsupported(who + ": the logic takes more than " + std::to_string(STEP_EVENT_BUDGET) +
                                     " events within one time step (at t=" + shortest_exp(when) +
                                     "); a clock or loop this fast cannot be followed, slow it down");
}

// Logic that drives the analog side through a bridge makes each of its
// events a time step of its own, so no one step ever holds many events.
// When the next such event is closer than a ten-thousandth of the largest
// step, a copy of the logic runs ahead over one largest step (once per such
// span) under the same event budget as logic without a bridge.
void DigitalGroup::check_pace() {
    if (!(horizon_ - now_ < 1e-4 * hmax_) || now_ < paced_until_ || failure_) return;
    // Set before the run, so calls within the same span return early whatever the outcome.
    paced_until_ = now_ + hmax_;
    Kernel ahead = kernel_;
    RunOpts opts;
    opts.analog = held_samples();
    opts.budget = STEP_EVENT_BUDGET;
    std::vector<std::uint64_t> taken(topo_.procs.size(), 0);
    opts.taken = &taken;
    // Unlike in lookahead(), neither watch nor only is set, so events from all processes count
    // towards the budget.
    const auto [st, when] = ahead.run_until(topo_, opts, paced_until_);
    if (st == RunStatus::Budget) fail_budget(taken, when);
}

void DigitalGroup::lookahead() {
    const auto [nets, procs] = kernel_.quiet(topo_);
    const auto live = live_cone(nets, procs);
    Kernel ahead = kernel_;
    RunOpts opts;
    opts.watch = &feeds_analog_;
    opts.budget = LOOKAHEAD_BUDGET;
    opts.only = &live;
    const auto [st, t] = ahead.run_until(topo_, opts, INF);
    // Any stop other than running out of events gives a finite horizon, including a spent budget.
    horizon_ = st != RunStatus::Drained ? t : INF;
    looked_ahead_ = true;
    check_pace();
}

void DigitalGroup::accept(Solution x, ctx::States&, double t) {
    // Repeating a time does nothing, and past this point t - now_ is positive.
    if (now_ >= t) return;
    // Must run before the kernel advances: it records the value each net had at the start, which
    // the change log does not contain.
    if (!accepted_) {
        for (std::size_t n = 0; n < history_.size(); ++n) history_[n].assign(1, {now_, kernel_.value(static_cast<std::uint32_t>(n))});
        accepted_ = true;
    }
    bool crossed = false;
    for (auto& rx : receivers_) {
        const double v = x[rx.node], u = rx.last;
        std::int64_t c = rx.code;
        std::vector<Logic> cur = rx.bits(c);
        for (std::size_t step = 0; step < MAX_CROSSINGS; ++step) {
            auto cr = rx.next_cross(c, u, v);
            if (!cr) break;
            // Linear in time: from now_ = 10 to t = 14, with the voltage going from 0 to 4, a
            // threshold at 1 is crossed at 11.
            const double tc = now_ + interp_fraction(cr->first, u, v) * (t - now_);
            c = cr->second;
            const auto next = rx.bits(c);
            for (std::size_t i = 0; i < rx.outputs.size(); ++i)
                if (next[i] != cur[i]) kernel_.post(rx.outputs[i], next[i], std::min(tc, t));
            cur = next;
            crossed = true;
        }
        rx.code = c;
        rx.last = v;
    }
    const double t0 = now_;
    RunOpts opts;
    opts.analog = [&](std::uint32_t node, double tau) {
        for (const auto& [n, a] : samples_)
            if (n == node) {
                const double b = x[node];
                return t > t0 ? a + (b - a) * (tau - t0) / (t - t0) : b;
            }
        return 0.0;
    };
    std::vector<std::tuple<std::uint32_t, double, Logic>> log;
    opts.change_log = &log;
    opts.budget = STEP_EVENT_BUDGET;
    std::vector<std::uint64_t> taken(topo_.procs.size(), 0);
    opts.taken = &taken;
    // Taken before the run and then updated only by changes earlier than t, so values_ shows the
    // nets just before t. A change at t itself goes into the history at once, but into values_
    // with the next step.
    values_ = kernel_.values();
    const auto [st, when] = kernel_.run_until(topo_, opts, t);
    if (st == RunStatus::DeltaLimit)
        warn("digital: zero-delay loop did not settle at t=" + shortest_exp(when) + " (events at that instant dropped)");
    if (st == RunStatus::Budget) fail_budget(taken, when);
    // Has to wait until the run is over, as the callback interpolates from these old samples.
    for (auto& [node, v] : samples_) v = x[node];
    // Each affected transmitter is retargeted once, from the final net values, so a pulse that
    // comes and goes within the step starts no ramp.
    std::vector<char> noted(transmitters_.size(), 0);
    for (const auto& [n, tau, v] : log) {
        if (tau < t) values_[n] = v;
        history_[n].emplace_back(tau, v);
        if (feeds_analog_[n])
            for (auto tx : net_transmitters_[n]) noted[tx] = 1;
    }
    for (std::size_t i = 0; i < transmitters_.size(); ++i) {
        if (!noted[i]) continue;
        Transmitter& tx = transmitters_[i];
        const auto [v, g] = tx.target(input_values(tx), tx.seg.level(t));
        if (v != tx.seg.v_end || g != tx.seg.g_after) {
            tx.start(t, v, g);
            analog_changed_ = true;
        }
    }
    if (crossed) pending_ = true;
    now_ = t;
    // A crossing may have posted new events, and a reached horizon is used up; otherwise the
    // earlier horizon still holds.
    if (crossed || !looked_ahead_ || t >= horizon_) lookahead();
}

// Reading clears the flag. This one reports that a transmitter began a new ramp, the next that a
// receiver changed code.
bool DigitalGroup::take_event() { return std::exchange(analog_changed_, false); }
bool DigitalGroup::take_restart() { return std::exchange(pending_, false); }

Status DigitalGroup::take_failure() {
    if (!failure_) return {};
    auto e = std::move(*failure_);
    failure_.reset();
    return ostrel::unexpected(std::move(e));
}

// Shortens a trial step that overshoots a receiver's first crossing by more than the tolerance.
// With h = 10, a crossing at 4 and tol = 0.5, the limit is 4.05: just past the crossing, so that
// the retried step contains it. INF means no limit.
double DigitalGroup::trunc(ctx::TruncCtx& c, Solution x, Solution) {
    double result = INF;
    const double h = c.integ.h[0];  // the trial step after the last accepted point
    for (const auto& rx : receivers_) {
        const double v = x[rx.node];
        auto cr = rx.next_cross(rx.code, rx.last, v);
        if (!cr) continue;
        const double tc = interp_fraction(cr->first, rx.last, v) * h;
        const double tol = ttol_of(rx);
        if (h - tc > tol) {
            c.landing = true;
            c.limited = true;
            result = std::min(result, tc + 0.1 * tol);
        }
    }
    return result;
}

// At the horizon itself this gives INF, so the solver is not handed its present time as a future
// breakpoint.
double DigitalGroup::next_breakpoint(double t) { return looked_ahead_ && t < horizon_ ? horizon_ : INF; }

double DigitalGroup::next_corner(double t) {
    double best = INF;
    for (const auto& tx : transmitters_)
        if (tx.seg.t_end > t) best = std::min(best, tx.seg.t_end);
    return best;
}

void DigitalGroup::resolve_tran(double hmax, double tstop) {
    // An unusable hmax becomes 0, which switches the pace check off, since no gap to the horizon
    // is less than 0.
    hmax_ = std::isfinite(hmax) && hmax > 0 ? hmax : 0.0;
    paced_until_ = 0.0;
    const double v = std::max(tstop * 1e-6, 1e-9);
    // std::max returns its first argument when that is NaN, so a NaN tstop gets through to this
    // test. A tstop of 0.01 gives 1e-8.
    ttol_ = std::isnan(v) ? 1e-9 : v;
}

Status DigitalGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    // Node 0 requests no entry, yet load() stamps it like any other, so slot 0 must be able to
    // take such writes.
    for (auto& tx : transmitters_) tx.slot = tx.node == 0 ? 0 : m.entry(tx.node, tx.node);
    return {};
}

// Stamps a conductance g in parallel with a current g * v: 0.1 S at 5 V adds 0.5 to the right-hand
// side. Outside a transient the ramp is skipped and its end values are used.
void DigitalGroup::load(ctx::LoadCtx& c) {
    const bool tran = c.is_tran();
    for (const auto& tx : transmitters_) {
        const double v = tran ? tx.seg.level(c.time) : tx.seg.v_end;
        const double g = tran ? tx.seg.g(c.time) : tx.seg.g_after;
        c.values[tx.slot] += g;
        c.rhs[tx.node] += g * v * c.src_factor;
    }
}

void DigitalGroup::load_ac(ctx::AcCtx& c) {
    // The driven level is constant, so only its conductance matters for small signals.
    for (const auto& tx : transmitters_) c.add_re(tx.slot, tx.seg.g_after);
}

void DigitalGroup::init_uic(Solution x, ctx::States&) { settle(x); }

void DigitalGroup::outputs(std::vector<ctx::OutVar>& out) const {
    for (const auto& [name, _] : traces_) out.push_back(ctx::OutVar{name, ostrel_wave::VarKind::Voltage});
}

// Appends one value per trace in the order of outputs(). A bus that forms no number is reported as
// -1.
void DigitalGroup::eval_outputs(Solution, const ctx::States&, std::vector<double>& out) {
    for (const auto& [name, sig] : traces_) {
        if (!sig.bus) {
            out.push_back(ostrel_wave::as_f64(values_[sig.nets[0]]));
            continue;
        }
        std::vector<Logic> vals;
        vals.reserve(sig.nets.size());
        for (auto n : sig.nets) vals.push_back(values_[n]);
        const auto w = word(vals);
        out.push_back(w ? static_cast<double>(*w) : -1.0);
    }
}

void DigitalGroup::eval_outputs_ac(std::span<const std::complex<double>>, double,
                                   std::vector<std::complex<double>>& out) {
    // Zeros keep one column per trace, matching outputs().
    out.insert(out.end(), traces_.size(), std::complex<double>());
}

// Saves the receivers' present codes and voltages as the start for the next settle(), so it
// belongs after the settle() that produced them. A null x drops them, and the next settle()
// decides afresh.
void DigitalGroup::dc_point(std::optional<Solution> x) {
    if (!x) {
        held_.reset();
        return;
    }
    held_.emplace();
    for (const auto& rx : receivers_) held_->emplace_back(rx.code, rx.last);
}

bool DigitalGroup::op_settle(Solution x) { return settle(x); }

std::vector<ostrel_wave::DigitalTrace> DigitalGroup::digital_traces(double t0) {
    // Calls f(time, value) for the history of net n from t0 on.
    auto each_from = [&](std::uint32_t n, auto&& f) {
        const auto& h = history_[n];
        if (h.empty()) {
            f(t0, kernel_.value(n));
            return;
        }
        // The binary search relies on each net's history being in time order, as accept() appends
        // it.
        const auto first = std::lower_bound(h.begin(), h.end(), t0,
                                            [](const std::pair<double, Logic>& e, double t) { return e.first < t; });
        // The last change before t0 supplies the value in force at t0.
        if (first != h.begin()) f(t0, std::prev(first)->second);
        for (auto it = first; it != h.end(); ++it) f(it->first, it->second);
    };
    std::vector<ostrel_wave::DigitalTrace> out;
    out.reserve(traces_.size());
    for (const auto& [name, sig] : traces_) {
        ostrel_wave::DigitalTrace tr;
        tr.name = name;
        if (!sig.bus) {
            tr.changes.reserve(history_[sig.nets[0]].size() + 1);
            each_from(sig.nets[0], [&](double tau, Logic v) { tr.changes.emplace_back(tau, logic_word(v)); });
            out.push_back(std::move(tr));
            continue;
        }
        const std::size_t w = sig.nets.size();
        tr.width = static_cast<std::uint32_t>(w);
        // Names run from the last net down to the first, whereas cur and the bit numbers count up.
        for (std::size_t i = w; i-- > 0;) tr.bits.push_back("D(" + topo_.names[sig.nets[i]] + ")");
        struct Entry {
            double t;
            std::uint32_t bit;
            Logic v;
        };
        std::vector<Entry> all;
        for (std::uint32_t b = 0; b < w; ++b)
            each_from(sig.nets[b], [&](double tau, Logic v) { all.push_back({tau, b, v}); });
        // Stability keeps several changes of one bit at the same instant in their order, so the
        // last one wins.
        std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.t < b.t; });
        std::vector<Logic> cur(w, Logic::X);
        for (const auto& e : all) {
            cur[e.bit] = e.v;
            const auto word = ostrel_wave::LogicWord::from_bits(cur);
            // Changes at one instant merge into a single word, so neither the start-up from all X
            // nor a bus switching several bits shows half-updated values.
            if (!tr.changes.empty() && tr.changes.back().first == e.t)
                tr.changes.back().second = word;
            else
                tr.changes.emplace_back(e.t, word);
        }
        // Merging can leave a word equal to the one before, as when a bit goes 0, 1, 0 within an
        // instant; such repeats are dropped.
        std::vector<std::pair<double, ostrel_wave::LogicWord>> kept;
        for (auto& ch : tr.changes)
            if (kept.empty() || !(kept.back().second == ch.second)) kept.push_back(ch);
        tr.changes = std::move(kept);
        out.push_back(std::move(tr));
    }
    return out;
}

std::vector<std::string> DigitalGroup::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::digital
