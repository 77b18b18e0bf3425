// A-devices between Newton solves: scheduling output transitions at accepted
// points, shaping the time steps, holding logic for the operating point,
// state-file records, small-signal, noise and output currents.
#include <algorithm>
#include <cmath>

#include "adev/adev.hpp"

namespace ostrel_sim::devices::adev {

namespace {

// Turns logic changes at accepted points into output ramps and derives the step limits from them.
// accept compares the last two accepted states: a change on an untimed part requests a restart,
// while one on a timed part sets up a ramp. next_breakpoint, next_landing and step_hint then read
// those ramps, and trunc judges a step before it is accepted and can shorten it. Ramps,
// last_logic, mid_step and landing live on the devices between calls, so accept must see the
// points in time order. INF stands for no limit throughout.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::size_t RECORD = 12;  // numbers per device in a state file

// NaN counts as no limit: nmin(NaN, 3) is 3, and the result is NaN if both are. Plain std::min
// would depend on the order of its arguments.
double nmin(double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b); }

// The margin is relative plus a tiny absolute part, about 1e-18 s at t = 1 us. It keeps rounding
// from offering the present time again as a future event, and the absolute part still works at t =
// 0.
bool after(double cand, double t) { return cand > t * 1.000000000001 + 1e-21; }

// A zero-length ramp on an output whose delay is too short to matter.
bool soft(const ADev& d, std::size_t k) {
    const auto& r = d.ramps[k];
    return r && r->dur <= 0.0 && std::isnan(d.landing[k]) && d.td <= 1e-8;
}

// The first of the pair is the level of pin 7 and the second that of pin 6, the reverse of the
// order in gains and iout_report.
std::pair<bool, bool> logic_of(const ADev& d, const std::vector<double>& s) {
    return pins_logic(d, s[d.state_base], s[d.state_base + 2]);
}

}  // namespace

void ADevGroup::accept(Solution, States& states, double t) {
    hint.reset();
    const std::vector<double>& cur = states[1];
    const std::vector<double>& old = states[2];
    for (auto& d : devs) {
        for (std::size_t k = 0; k < 2; ++k)
            if (d.ramps[k] && d.mid_step[k] && t > d.ramps[k]->t0) {
                // A zero-delay ramp starts at the point that detected the change. The next
                // accepted point moves that start halfway towards itself, once: 1.000 us followed
                // by 1.002 us gives 1.001 us.
                d.ramps[k]->t0 = (d.ramps[k]->t0 + t) * 0.5;
                d.mid_step[k] = false;
            }
        const std::size_t b = d.state_base;
        if (d.kind == Kind::PhaseDet) {
            if (cur[b] != old[b] || cur[b + 2] != old[b + 2]) restart = true;
            continue;
        }
        if (!digital(d.kind)) continue;
        const auto nw = logic_of(d, cur), pr = logic_of(d, old);
        const std::array<bool, 2> now{nw.first, nw.second}, prior{pr.first, pr.second};
        const bool timed = d.timed();
        // An untimed part other than a counter needs just its first output compared, as a change
        // there already requests the restart.
        const std::size_t handled = d.kind == Kind::Counter || timed ? 2 : 1;
        for (std::size_t k = 0; k < handled; ++k) {
            // NaN marks an output with no history yet, which starts from the logic of the previous
            // point.
            if (std::isnan(d.last_logic[k])) d.last_logic[k] = prior[k] ? 1.0 : 0.0;
            // The second output of a timed part is compared with what was last recorded for it,
            // which can differ from the logic recomputed from the old state.
            const bool h = k == 1 && timed && d.kind != Kind::Counter ? d.last_logic[1] > 0.5 : prior[k];
            if (h != now[k]) {
                if (!timed) {
                    restart = true;
                } else {
                    const int out = static_cast<int>(k);
                    // A change during a running ramp starts from the level reached so far, not
                    // from a rail, so the output doesn't jump.
                    double a = d.ramps[k] ? level(d, out, t) : (d.last_logic[k] > 0.5 ? d.vhigh : d.vlow);
                    const double bl = now[k] ? d.vhigh : d.vlow;
                    double c = a;
                    if (d.slew) a = target(d, out, h, true, t);
                    // A partial swing takes a proportional time: from 0.5 V to a 1 V rail with
                    // rails 0 and 1 V and trise 10 ns, dur is 5 ns. The floor avoids 0/0 when both
                    // rails are equal.
                    const double dur = std::fabs(bl - c) / std::max(std::fabs(d.vhigh - d.vlow), 1e-30) *
                                       (a < bl ? d.trise : d.tfall);
                    // The logic did not change in this step, only the record lagged behind, so the
                    // ramp is dated from the previous accepted point.
                    if (now[k] == prior[k]) {
                        d.ramps[k] = Ramp{last_time, a, bl, dur};
                        d.mid_step[k] = false;
                        d.landing[k] = NaN;
                    } else if (d.td == 0.0 && dur > 0.0) {
                        d.ramps[k] = Ramp{t, a, bl, dur};
                        d.mid_step[k] = true;
                        if (d.kind == Kind::Counter) {
                            // An infinite landing silences next_breakpoint for this ramp, both at
                            // its start and at its end.
                            d.landing[k] = INF;
                        } else {
                            // One landing at 90% of the ramp replaces the breakpoints at its start
                            // and end.
                            d.landing[k] = t + 0.9 * dur;
                            const double opposite = a < bl ? d.tfall : d.trise;
                            const double f = opposite > 0.0 ? opposite : dur;
                            // The next step is held to an eighth of this ramp, or to the opposite
                            // edge time if that is shorter. With several ramps the smallest hint
                            // wins.
                            const double gh = std::min(f, dur * 0.125);
                            hint = hint ? std::min(*hint, gh) : gh;
                        }
                    } else {
                        d.ramps[k] = Ramp{t + d.td, a, bl, dur};
                        d.mid_step[k] = false;
                        d.landing[k] = NaN;
                    }
                }
            }
            d.last_logic[k] = now[k] ? 1.0 : 0.0;
        }
    }
    // Updated last, because the loop above still needs the previous accepted time.
    last_time = t;
}

bool ADevGroup::take_restart() {
    const bool r = restart;
    restart = false;
    return r;
}

double ADevGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    const std::vector<double>& cur = ctx.states[0];
    const std::vector<double>& prev = ctx.states[1];
    const double taken = ctx.integ.h[0];
    double best = INF;
    for (const auto& d : devs) {
        const std::size_t b = d.state_base;
        double lim = INF;
        if (d.slew) {
            lim = 1e300;
        } else if (d.cout > 0.0) {
            // Charge-based truncation would react to the jump itself at a logic change, so that
            // step is left practically unlimited here.
            if (digital(d.kind) && logic_of(d, prev) != logic_of(d, cur))
                lim = 1e300;
            else
                lim = nmin(ctx.charge_step_k(b + 3, 1.0), ctx.charge_step_k(b + 5, 1.0));
        }
        // Relies on the order of Kind: counters and the kinds after them are not retaken.
        if (d.kind < Kind::Counter && d.timed() && (cur[b] > 0.5) != (prev[b] > 0.5)) {
            const bool rising = cur[b] > 0.5;
            const double g = rising ? d.trise : d.tfall;
            // Clamped at zero so that g + o below stays positive.
            const double o = std::max(rising ? d.tfall : d.trise, 0.0);
            if (g > 0.0 && taken > 0.465 * g && taken > ctx.min_step) {
                // An edge crossed inside a long step: retake it short.
                ctx.landing = true;
                // Equal edges cut the step to a sixth: 6 ns taken against 10 ns edges exceeds 4.65
                // ns and is retried at 1 ns. The asymmetry term shifts this by at most 10%.
                lim = nmin(lim, std::max(taken * (1.0 + 0.1 * (g - o) / (g + o)) / 6.0, ctx.min_step));
            }
        }
        best = nmin(best, lim);
    }
    return best;
}

double ADevGroup::next_breakpoint(double t) {
    double best = INF;
    for (const auto& d : devs)
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& r = d.ramps[k];
            // Soft ramps into pure logic nets are reported by next_landing instead, so each ramp
            // goes to one of the two.
            if (!r || (soft(d, k) && d.logic_net[k])) continue;
            const bool land = !std::isnan(d.landing[k]);
            const double c1 = land ? d.landing[k] : r->t0;
            if (after(c1, t)) best = std::min(best, c1);
            if (!land && after(r->t0 + r->dur, t)) best = std::min(best, r->t0 + r->dur);
        }
    return best;
}

double ADevGroup::next_landing(double t) {
    double best = INF;
    for (const auto& d : devs)
        for (std::size_t k = 0; k < 2; ++k)
            if (soft(d, k) && d.logic_net[k] && after(d.ramps[k]->t0, t)) best = std::min(best, d.ramps[k]->t0);
    return best;
}

double ADevGroup::step_hint(double) { return hint.value_or(INF); }

std::pair<double, double> ADevGroup::time_hints() {
    double h = INF;
    for (const auto& d : devs)
        if (d.kind == Kind::Modulate)
            h = std::min(h, 1.0 / (50.0 * std::max({std::fabs(d.mark), std::fabs(d.space), 1.0})));
    return {INF, h};
}

std::vector<double> ADevGroup::hold_logic(std::optional<Solution> x, const States& states) {
    std::vector<double> out;
    for (auto& d : devs) {
        const bool holds = d.kind <= Kind::Schmitt || d.kind == Kind::Counter;
        if (!holds) continue;
        // Without a solution the held decisions are released, and the returned list stays empty.
        if (!x) {
            d.held.reset();
            continue;
        }
        const auto de = decide(d, *x, states[0], false, 2);
        d.held = de;
        out.push_back(de.first);
        out.push_back(de.second);
    }
    return out;
}

std::vector<double> ADevGroup::save_extra() const {
    std::vector<double> out;
    out.reserve(devs.size() * RECORD);
    for (const auto& d : devs)
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& r = d.ramps[k];
            // Six numbers per output: logic, ramp flag, t0, from, to, dur. load_extra reads them
            // in this order, and an absent ramp still fills its places with zeros.
            out.push_back(d.last_logic[k]);
            out.push_back(r ? 1.0 : 0.0);
            out.push_back(r ? r->t0 : 0.0);
            out.push_back(r ? r->from : 0.0);
            out.push_back(r ? r->to : 0.0);
            out.push_back(r ? r->dur : 0.0);
        }
    return out;
}

Status ADevGroup::check_extra(std::span<const double> data) const {
    if (data.size() == devs.size() * RECORD) return {};
    return ostrel::unexpected(SimError::setup(
        "A-devices: the state file holds " + std::to_string(data.size()) + " transition values, expected " +
        std::to_string(devs.size() * RECORD) + " (" + std::to_string(devs.size()) +
        " devices); it was saved from a different circuit"));
}

void ADevGroup::load_extra(std::span<const double> data) {
    // A short list restores the leading devices and leaves the others as they are; check_extra is
    // what refuses a mismatch.
    const std::size_t n = std::min(devs.size(), data.size() / RECORD);
    for (std::size_t i = 0; i < n; ++i) {
        ADev& d = devs[i];
        const double* r = data.data() + i * RECORD;
        for (std::size_t k = 0; k < 2; ++k, r += 6) {
            d.last_logic[k] = r[0];
            if (r[1] != 0.0)
                d.ramps[k] = Ramp{r[2], r[3], r[4], r[5]};
            else
                d.ramps[k].reset();
        }
    }
}

void ADevGroup::load_ac(AcCtx& ctx) {
    for (const auto& d : devs) {
        const std::size_t c8 = d.pin(8);
        if (d.pin(7) != c8) {
            if (d.gains[1] > 0.0) ctx.stamp_g(d.g7, d.gains[1]);
            if (d.kind == Kind::Ota || d.kind == Kind::SampleHold)
                for (std::size_t j = 0; j < 5; ++j) {
                    if (d.lin[j] == 0.0) continue;
                    // Positions come in pairs, 2j and 2j + 1, for controls on pins 1 to 4 and then
                    // 8. Opposite signs make the current leaving one output terminal return
                    // through the other.
                    ctx.add_re(j < 4 ? d.t7[2 * j] : d.t7[8], -d.lin[j]);
                    ctx.add_re(j < 4 ? d.t7[2 * j + 1] : d.t7[9], d.lin[j]);
                }
        }
        if (d.pin(6) != c8 && d.kind != Kind::SampleHold && d.gains[0] > 0.0) ctx.stamp_g(d.g6, d.gains[0]);
        if (d.cout > 0.0) {
            if (d.pin(6) != c8) ctx.stamp_c(d.g6, d.cout);
            if (d.pin(7) != c8) ctx.stamp_c(d.g7, d.cout);
        }
    }
}

void ADevGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    const double f = ctx.freq;
    // Low-frequency noise multiplies the density: k = 100 Hz at f = 1 kHz gives 1.1. Zero
    // frequency falls back to 1 instead of dividing by zero.
    auto corner = [f](double k) { return f > 0.0 && k > 0.0 ? 1.0 + k / f : 1.0; };
    for (const auto& d : devs) {
        if (d.kind != Kind::Ota || !(d.en.given() || d.in.given() || d.incm.given())) continue;
        const double en = d.en.at(ctx.x, f), in = d.in.at(ctx.x, f), incm = d.incm.at(ctx.x, f);
        const double g1 = d.lin[0];
        // The input voltage noise becomes an output current through the transconductance, hence g1
        // squared in a power density.
        out.push_back(NoiseSrc::pair(d.pin(7), d.pin(8), d.name, "en", g1 * g1 * en * en * corner(d.enk)));
        out.push_back(NoiseSrc::pair(d.pin(1), d.pin(2), d.name, "in", in * in * corner(d.ink)));
        out.push_back(
            NoiseSrc::quad(d.pin(8), d.pin(1), d.pin(8), d.pin(2), d.name, "icm", incm * incm * corner(d.incmk)));
    }
}

void ADevGroup::outputs(std::vector<OutVar>& out) const {
    for (const auto& d : devs)
        for (int p : {1, 2, 6, 7, 8})
            out.push_back(OutVar{"I" + std::to_string(p) + "(" + ctx::dev_display(d.name) + ")",
                                 ostrel_wave::VarKind::DeviceCurrent});
}

void ADevGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const auto& d : devs) {
        const double i6 = d.iout_report[0], i7 = d.iout_report[1];
        // The input pins carry no current, and the common takes the negated sum so that the
        // device's currents add up to zero.
        out.insert(out.end(), {0.0, 0.0, i6, i7, -(i6 + i7)});
    }
}

void ADevGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                std::vector<std::complex<double>>& out) {
    using C = std::complex<double>;
    static constexpr int LIN_PINS[5] = {1, 2, 3, 4, 8};
    for (const auto& d : devs) {
        const std::size_t c8 = d.pin(8);
        const C jwc(0.0, omega * d.cout);
        C i6 = 0.0, i7 = 0.0;
        if (d.pin(6) != c8) i6 = (d.gains[0] + jwc) * (x[d.pin(6)] - x[c8]);
        if (d.pin(7) != c8) {
            i7 = (d.gains[1] + jwc) * (x[d.pin(7)] - x[c8]);
            for (std::size_t j = 0; j < 5; ++j) i7 -= d.lin[j] * x[d.pin(LIN_PINS[j])];
        }
        out.insert(out.end(), {C(0.0), C(0.0), i6, i7, -(i6 + i7)});
    }
}

}  // namespace ostrel_sim::devices::adev
