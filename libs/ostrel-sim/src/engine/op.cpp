// The operating point, a chain of strategies tried in order: nodeset
// ramp, suspended initial conditions, direct Newton, gmin stepping, source
// stepping, the logic-hold loop and pseudo-transient continuation; the
// first that converges wins, and its solution is then shifted on islands
// by their leaks and logic settled.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ostrel_sim/engine.hpp"

namespace ostrel_sim::engine {

namespace {

constexpr const char* OP_WHAT = "operating point";
constexpr const char* OP_DETAIL = "direct Newton, gmin stepping, source stepping and pseudo-transient all failed";

// True when each entry is below 1e-24 in magnitude, and for an empty vector. The negated
// comparison makes a NaN entry fail the test, so a broken solution never passes as all zeros.
bool all_tiny(const std::vector<double>& x) {
    for (double v : x)
        if (!(std::abs(v) < 1e-24)) return false;
    return true;
}

// A solution and state vector to return to after a failed attempt.
struct Saved {
    std::vector<double> x;
    std::vector<double> state;
    void take(Engine& e) {
        x = e.iterate.x;
        // settle runs before states[0] is read, so the copy is of the settled states. Keep this
        // order: x and state must belong to the same solve.
        e.iterate.states.settle();
        state = e.iterate.states[0];
    }
    void put(Engine& e) const {
        e.iterate.x = x;
        e.iterate.states[0] = state;
        // The restored vector was written straight into states[0], so the fresh flag of the
        // abandoned attempt must not survive it. The attempt's other results are simply dropped.
        e.iterate.states.fresh = false;
    }
};

}  // namespace

// The common starting point for each DC solve here: time zero, full sources, no gmin, itl1
// iterations, device initialisation on. Callers copy it and change single fields; a solve that
// continues from an earlier solution clears init.
NewtonCtl Engine::dc_ctl(bool use_ic) const {
    NewtonCtl c;
    c.integ.reset();
    c.time = 0.0;
    c.src_factor = 1.0;
    c.gmin = 0.0;
    c.max_iter = settings.params.itl1;
    c.use_ic = use_ic;
    c.init = true;
    return c;
}

ostrel::Expected<OpMethod, SimError> Engine::op(bool use_ic) {
    // The solves below write the working state vector whole.
    iterate.states.settle();
    iterate.nonfinite_device.clear();
    // A solution that is not finite (a source of infinite gain, values
    // beyond the range of numbers) satisfies no convergence test honestly.
    auto finite = [this](ostrel::Expected<OpMethod, SimError> r) -> ostrel::Expected<OpMethod, SimError> {
        if (!r) return r;
        // Both bounds are needed, as the message looks up the name of the failing unknown by the
        // same index.
        for (std::size_t i = 0; i < iterate.x.size() && i < unknowns.names.size(); ++i)
            if (!std::isfinite(iterate.x[i]))
                return ostrel::unexpected(SimError::no_convergence(
                    "operating point", "the solution is not finite at " + unknowns.names[i] + ": " +
                                           (std::isnan(iterate.x[i]) ? "NaN" : iterate.x[i] > 0 ? "inf" : "-inf")));
        return r;
    };
    auto m = finite(op_solve(use_ic));
    if (!m) return m;
    // The shift comes before settle_digital, which reads iterate.x and must see the islands at
    // their final levels. It also follows the finite check, so no NaN enters the shift equations.
    shift_islands();
    OpMethod last = *m;
    // Alternates logic and analog solves until settle_digital reports no change. The first solve
    // is made above, so up to 20 more follow; if the 21st settling still changes something, the
    // loop warns and returns the method of the latest solve instead of failing.
    for (int solves = 1;; ++solves) {
        if (!settle_digital()) return last;
        if (solves > 20) {
            warnings.push_back(
                "digital: the analog/digital operating point does not settle; continuing with the last logic state");
            return last;
        }
        auto again = finite(op_solve(use_ic));
        if (!again) return again;
        shift_islands();
        last = *again;
    }
}

ostrel::Expected<OpMethod, SimError> Engine::op_solve(bool use_ic) {
    auto first = op_chain(use_ic);
    // Only a failure to converge goes on to the later stages; success, cancellation and other
    // errors return at once. The error is kept in first, and is what the caller gets if the later
    // stages fail too.
    if (first || first.error().kind() != SimError::Kind::NoConvergence) return first;
    const auto stopped = [] { return ostrel::Expected<OpMethod, SimError>(ostrel::unexpected(SimError::cancelled())); };

    // Logic-hold loop: decide the A-devices' logic from a solution, hold it,
    // solve again, until the decisions repeat.
    {
        // The failed chain leaves its last iterate behind, so the first logic decision is taken
        // from an all-zero solution and state instead.
        std::fill(iterate.x.begin(), iterate.x.end(), 0.0);
        std::fill(iterate.states[0].begin(), iterate.states[0].end(), 0.0);
        std::vector<std::vector<double>> tried;
        std::optional<std::pair<Saved, OpMethod>> best;
        std::optional<OpMethod> result;
        bool held = false;
        for (int pass = 0; pass < 8; ++pass) {
            // The levels of the devices are joined in the order of caps, so two passes can be
            // compared as whole vectors. An empty vector means that no device has logic to hold,
            // and the stage is skipped.
            std::vector<double> levels;
            for (auto& c : caps) {
                if (!c.logic) continue;
                auto v = c.logic->hold_logic(std::span<const double>(iterate.x), iterate.states);
                levels.insert(levels.end(), v.begin(), v.end());
            }
            if (levels.empty()) break;
            held = true;
            // The solution found with these levels held leads to the same levels again, so it is
            // consistent and is the result.
            if (best && !tried.empty() && levels == tried.back()) {
                iterate.x = best->first.x;
                result = best->second;
                break;
            }
            // Levels seen before, but not in the last pass, mean a cycle: with decisions A, B, A
            // the third pass finds A in tried while the last entry is B. More passes would only go
            // round again, so the solution solved under B is used, with a warning.
            if (std::find(tried.begin(), tried.end(), levels) != tried.end()) {
                if (best) {
                    best->first.put(*this);
                    warnings.push_back(
                        "operating point: the logic of the A-devices has no consistent state (a loop with no DC "
                        "equilibrium); starting from the last solution");
                    result = best->second;
                }
                break;
            }
            tried.push_back(std::move(levels));
            auto m = op_chain(use_ic);
            // Cancellation leaves the function from inside the loop, so the holds must be released
            // here as well as after the loop.
            if (!m && m.error().kind() == SimError::Kind::Cancelled) {
                for (auto& c : caps)
                    if (c.logic) c.logic->hold_logic(std::nullopt, iterate.states);
                return m;
            }
            // A chain that fails under held logic ends the stage with no result, even if an
            // earlier pass converged; pseudo-transient is then tried.
            if (!m) break;
            Saved s;
            s.take(*this);
            best = std::make_pair(std::move(s), *m);
        }
        if (held)
            for (auto& c : caps)
                if (c.logic) c.logic->hold_logic(std::nullopt, iterate.states);
        if (result) return *result;
    }

    if (settings.params.ptrantau > 0) {
        // Pseudo-transient: sources ramp up while 1 nF to ground damps every node.
        if (ichold) ichold->set_ic_on(use_ic);
        std::fill(iterate.x.begin(), iterate.x.end(), 0.0);
        const double tau = settings.params.ptrantau;
        // Without a positive ptranmax the ramp may run for 10000 tau.
        const double t_end = settings.params.ptranmax > 0 ? settings.params.ptranmax : 10000.0 * tau;
        double h = tau / 100.0;
        const double h_min = 1e-9 * tau, h_max = 10.0 * tau;
        double t = 0.0;
        std::vector<double> xp = iterate.x;
        const std::size_t n = unknowns.names.size();
        bool failed = false;
        // Only accepted steps count against the budget: a rejected step is
        // retried at a smaller h, not a step of its own.
        std::uint64_t steps = 1;
        while (t < t_end) {
            if (cancelled()) return stopped();
            const double t_new = t + h;
            // Sources follow 1 - exp(-t/tau). The first step, at tau/100, thus applies about 1 %
            // of their full value.
            const double a = 1.0 - std::exp(-t_new / tau);
            // Backward Euler turns the 1 nF into a conductance c = 1e-9/h to ground plus a current
            // c times the last accepted voltage. The conductance goes in through gmin, the current
            // is added to rhs after each load. Once x stops moving the two cancel, so the damping
            // does not displace the resting point.
            const double c = 1e-9 / h;
            NewtonCtl ctl = dc_ctl(use_ic);
            ctl.src_factor = a;
            ctl.gmin = c;
            ctl.init = false;
            bool conv = false;
            for (std::uint32_t j = 0; j < settings.params.itl1; ++j) {
                const std::uint32_t noncon = load(ctl, true);
                for (std::size_t i = 1; i < n; ++i)
                    if (unknowns.kinds[i] == UnknownKind::Node) system.rhs[i] += c * xp[i];
                // A singular matrix ends the whole stage; only a lack of convergence is retried
                // with a smaller step.
                if (!solve_linear()) {
                    failed = true;
                    break;
                }
                // Tested before the swap, while x_new holds the new solve and x the point it was
                // loaded from. At least two iterations are required.
                conv = j >= 1 && noncon == 0 && converged();
                std::swap(iterate.x, iterate.x_new);
                if (conv) break;
            }
            if (failed) break;
            if (!conv) {
                // A rejected step goes back to the last accepted point and quarters h, without
                // advancing t. Accepted steps grow h by half, up to 10 tau.
                iterate.x = xp;
                h *= 0.25;
                if (h < h_min) {
                    failed = true;
                    break;
                }
                continue;
            }
            double d = 0.0;
            for (std::size_t i = 0; i < n; ++i) d = std::max(d, std::abs(iterate.x[i] - xp[i]));
            xp = iterate.x;
            h = std::min(1.5 * h, h_max);
            // The source factor passes this limit at about 20.7 tau, since exp(-20.7) is about
            // 1e-9. Requiring a small change as well keeps a circuit that is still drifting from
            // being taken as settled.
            if (a > 0.999999999 && d < settings.params.vntol) break;
            t = t_new;
            if (++steps >= 100000) {
                failed = true;
                break;
            }
        }
        if (!failed) {
            // The ramp only supplies a starting point. This last solve has full sources and no
            // damping, and its convergence alone decides success; init stays off so that it
            // continues from that point.
            NewtonCtl ctl = dc_ctl(use_ic);
            ctl.init = false;
            if (newton(ctl)) return OpMethod::PseudoTransient;
        }
    }
    return first;
}

ostrel::Expected<OpMethod, SimError> Engine::op_chain(bool use_ic) {
    if (ichold) ichold->set_ic_on(use_ic);
    const NewtonCtl base = dc_ctl(use_ic);
    std::optional<Saved> start;

    // Nodesets: solve with them held, then ramp their series resistance up
    // so the circuit lets go of them gently.
    if (ichold && ichold->has_nodesets()) {
        std::fill(iterate.x.begin(), iterate.x.end(), 0.0);
        ichold->set_nodeset_on(true);
        ichold->set_nodeset_r(0.0);
        if (newton(base)) {
            NewtonCtl ramp = base;
            ramp.init = false;
            // The resistance goes from 1 to 1e12 in decades, each solve starting from the one
            // before. If a step fails, the last converged solution is restored and still serves as
            // the start for the stages below.
            for (int l = 0; l <= 12; ++l) {
                Saved s;
                s.take(*this);
                ichold->set_nodeset_r(std::pow(10.0, l));
                if (!newton(ramp)) {
                    s.put(*this);
                    break;
                }
            }
            // Both branches switch the nodesets off, so that no later stage solves with them in
            // the circuit.
            ichold->set_nodeset_on(false);
            start.emplace();
            start->take(*this);
        } else {
            ichold->set_nodeset_on(false);
        }
    }
    const std::vector<double> x0 = start ? start->x : std::vector<double>(unknowns.names.size(), 0.0);

    // Suspended initial conditions: a circuit driven only by them is all zeros.
    {
        // suspend_ics is called before the || so that it runs for each device even once any is
        // true. Both branches below must lift the suspension again, or the later stages would
        // solve without the initial conditions.
        bool any = false;
        for (auto& c : caps)
            if (c.dc) any = c.dc->suspend_ics(true) || any;
        if (!start && any && !settings.params.noopiter && !settings.no_inspection) {
            iterate.x = x0;
            std::fill(iterate.states[0].begin(), iterate.states[0].end(), 0.0);
            const bool ok = newton(base).has_value();
            for (auto& c : caps)
                if (c.dc) c.dc->suspend_ics(false);
            if (ok && all_tiny(iterate.x)) return OpMethod::Inspection;
        } else {
            for (auto& c : caps)
                if (c.dc) c.dc->suspend_ics(false);
        }
    }

    // Remembers which unknown made the direct solve singular. The later stages may still succeed;
    // if they fail too, this more specific error is reported instead of the general one.
    std::optional<std::size_t> singular;
    if (!settings.params.noopiter) {
        iterate.x = x0;
        if (start)
            iterate.states[0] = start->state;
        else
            std::fill(iterate.states[0].begin(), iterate.states[0].end(), 0.0);
        NewtonCtl c = base;
        // A nodeset solution brings its own states, and initialising the devices again would
        // discard that start.
        if (start) c.init = false;
        auto r = newton(c);
        if (r) return (!settings.no_inspection && all_tiny(iterate.x)) ? OpMethod::Inspection : OpMethod::DirectNewton;
        if (r.error().kind == NewtonFail::Kind::Singular) singular = r.error().index;
    }
    // A Newton failure does not tell whether the run was cancelled, so the flag is asked before
    // the next stage begins. The same holds after gmin_homotopy, which reports cancellation as
    // plain non-convergence.
    if (cancelled()) return ostrel::unexpected(SimError::cancelled());

    if (settings.params.gminsteps != 0) {
        iterate.x = x0;
        if (gmin_homotopy(base, true)) return OpMethod::GminStepping;
        if (cancelled()) return ostrel::unexpected(SimError::cancelled());
    }

    if (settings.params.srcsteps != 0) {
        std::fill(iterate.x.begin(), iterate.x.end(), 0.0);
        const double steps = static_cast<double>(std::max<std::uint32_t>(settings.params.srcsteps, 1));
        double ds = 1.0 / steps;
        double s = 0.0;
        const std::uint32_t rescue_limit = 20 * std::max<std::uint32_t>(settings.params.itl1, 100);
        int rescues = 0;
        bool ok = true;
        Saved good;
        good.take(*this);
        for (int loops = 0; s < 1.0; ) {
            if (cancelled()) return ostrel::unexpected(SimError::cancelled());
            if (++loops > 2000) {
                ok = false;
                break;
            }
            // Capped at 1, so the last successful solve has exactly full sources and needs no
            // extra one. With srcsteps 10 the first try is 0.1; if it takes at most 9 iterations
            // the step doubles, and the next try is 0.3.
            const double s_try = std::min(s + ds, 1.0);
            NewtonCtl c = base;
            c.src_factor = s_try;
            c.init = false;
            auto r = newton(c);
            if (r) {
                good.take(*this);
                if (*r <= 9) ds *= 2.0;
                s = s_try;
                continue;
            }
            // Back to the last good point with a quarter of the step, so the next try lies closer
            // to it.
            good.put(*this);
            ds *= 0.25;
            if (ds < 1e-7) {
                if (rescues >= 4) {
                    ok = false;
                    break;
                }
                // With the step below 1e-7, the same source factor is tried once more with at
                // least 2000 iterations. Success resets the step to its initial size; after four
                // such rescues the next need for one ends the stage.
                c.max_iter = rescue_limit;
                if (!newton(c)) {
                    ok = false;
                    break;
                }
                good.take(*this);
                ++rescues;
                ds = 1.0 / steps;
                s = s_try;
            }
        }
        if (ok) return OpMethod::SourceStepping;
    }

    if (singular) return ostrel::unexpected(singular_error(*singular));
    std::string detail = OP_DETAIL;
    if (!iterate.nonfinite_device.empty()) detail += "; " + iterate.nonfinite_device + " gave non-finite values";
    return ostrel::unexpected(SimError::no_convergence(OP_WHAT, std::move(detail)));
}

// Solves with a large gmin, then lowers it in steps, each starting from the last solution, down to
// the target, and finishes with gmin zero. Returns the result of that final solve, so a converged
// ramp can still end in failure.
ostrel::Expected<std::uint32_t, NewtonFail> Engine::gmin_homotopy(const NewtonCtl& ctl, bool first_init) {
    const NewtonFail fail{NewtonFail::Kind::NoConvergence, 0};
    const double target = std::max(settings.params.gmin, 1e-15);
    const double floor = 0.999 * target;
    double g = 0.01;
    double factor = 10.0;
    bool first = true;
    int attempts = 1;
    Saved good;
    good.take(*this);
    for (;;) {
        if (cancelled()) return ostrel::unexpected(fail);
        NewtonCtl c = ctl;
        c.gmin = g;
        c.init = first_init && first;
        auto r = newton(c);
        if (!r) {
            // While nothing has converged there is no good point to return to, so gmin is raised
            // instead: 0.01, 0.1 and 1 are tried before giving up.
            if (first) {
                g *= 10.0;
                if (g > 1.0 || ++attempts > 500) return ostrel::unexpected(fail);
                continue;
            }
            good.put(*this);
            const double old_factor = factor;
            // Retries from the last good gmin with a gentler reduction. From 0.01 with factor 10,
            // a failure at 0.001 gives factor 3.16 and the next try at 0.00316. A factor below
            // 1.0001 counts as no progress.
            factor = std::sqrt(factor);
            if (factor < 1.0001) return ostrel::unexpected(fail);
            g = g * old_factor / factor;
            if (++attempts > 500) return ostrel::unexpected(fail);
            continue;
        }
        good.take(*this);
        if (target >= g) {
            NewtonCtl fin = ctl;
            fin.gmin = 0.0;
            fin.init = false;
            return newton(fin);
        }
        factor = std::min(2.0 * factor, 10.0);
        g = std::isnan(floor) ? g / factor : std::max(g / factor, floor);
        // Lifts g to exactly the target once a reduction would pass it, so the test above ends the
        // ramp after that solve.
        if (target > g) g = target;
        first = false;
        if (++attempts > 500) return ostrel::unexpected(fail);
    }
}

ostrel::Expected<std::uint32_t, NewtonFail> Engine::gmin_stepping_tran(const NewtonCtl& ctl) {
    // Passes false for first_init, so even the first solve keeps init off and works from the
    // present iterate.
    return gmin_homotopy(ctl, false);
}

// Adds one constant to all nodes of each island so that its leak and source currents balance. The
// constants are found together, since islands may leak into each other. iterate.x is written only
// after all of them are known and finite; otherwise it stays as it was.
void Engine::shift_islands() {
    const std::size_t m = system.islands.size();
    if (m == 0) return;
    std::vector<std::optional<std::size_t>> island_of(unknowns.names.size());
    for (std::size_t r = 0; r < m; ++r)
        for (auto v : system.islands[r].nodes)
            if (v < island_of.size()) island_of[v] = r;
    std::vector<double> a(m * m, 0.0), c(m, 0.0);
    for (std::size_t r = 0; r < m; ++r) {
        // A coupling of conductance g contributes g times (s of this island - s of the other) = -g
        // times (x[u] - x[w]). With one coupling to a node at 0 V outside the islands and x[u] at
        // 5 V, the shift is -5 V. A far end outside the islands has no shift, hence no
        // off-diagonal term.
        for (const auto& [u, w, g] : system.islands[r].couplings) {
            c[r] -= (iterate.x[u] - iterate.x[w]) * g;
            a[r * m + r] += g;
            if (w < island_of.size() && island_of[w]) a[r * m + *island_of[w]] -= g;
        }
        // The source's DC value counts as entering the island at w and leaving it at u; with both
        // ends in one island it cancels. An unknown value counts as zero.
        for (const auto& [name, u, w] : system.islands[r].sources) {
            const double v = dc_value_of(name).value_or(0.0);
            if (w < island_of.size() && island_of[w] == r) c[r] += v;
            if (u < island_of.size() && island_of[u] == r) c[r] -= v;
        }
    }
    // Gaussian elimination with row pivoting. A zero pivot, as from an island with no couplings,
    // leaves the shifts undetermined, and then no island is moved.
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t piv = k;
        for (std::size_t row = k; row < m; ++row)
            if (std::abs(a[row * m + k]) >= std::abs(a[piv * m + k])) piv = row;
        if (a[piv * m + k] == 0.0) return;
        if (piv != k) {
            for (std::size_t j = 0; j < m; ++j) std::swap(a[k * m + j], a[piv * m + j]);
            std::swap(c[k], c[piv]);
        }
        for (std::size_t row = k + 1; row < m; ++row) {
            const double f = a[row * m + k] / a[k * m + k];
            if (f == 0.0) continue;
            for (std::size_t j = k; j < m; ++j) a[row * m + j] -= f * a[k * m + j];
            c[row] -= f * c[k];
        }
    }
    std::vector<double> s(m, 0.0);
    for (std::size_t k = m; k-- > 0;) {
        double acc = c[k];
        for (std::size_t j = k + 1; j < m; ++j) acc -= a[k * m + j] * s[j];
        s[k] = acc / a[k * m + k];
        if (!std::isfinite(s[k])) return;
    }
    for (std::size_t r = 0; r < m; ++r)
        for (auto v : system.islands[r].nodes) iterate.x[v] += s[r];
}

bool Engine::settle_digital() {
    bool changed = false;
    // op_settle stands before the || so that each device settles even after another has reported a
    // change.
    for (auto& c : caps)
        if (c.dc) changed = c.dc->op_settle(iterate.x) || changed;
    return changed;
}

}  // namespace ostrel_sim::engine
