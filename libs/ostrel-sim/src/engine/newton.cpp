// Newton iteration: each pass loads every group into the system (the
// constant stamps summed once), solves it (skipped when nothing changed),
// refines the solution against the residual, damps a two-cycle, and tests
// convergence unknown by unknown; it ends converged, at the iteration
// limit (naming the worst node) or on a stop.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ascii.hpp"
#include "ostrel_sim/engine.hpp"
#include "split.hpp"

namespace ostrel_sim::engine {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// 2^-46: the relative size of round-off in a summed node current.
constexpr double ROUNDOFF = 1.4210854715202004e-14;

double max_abs_nan(double m, double v) {
    const double a = std::abs(v);
    return (a > m) ? a : m;  // a NaN never wins
}

// The largest |v[i]| over the indices [from, to) or the listed ones, 0 for
// none, a NaN never winning: running maxima two lanes at a time. Every
// magnitude is a non-negative number, so any order gives the same answer.
double max_abs_lanes(ctx::lanes::D2 m0, ctx::lanes::D2 m1) {
    return std::max(std::max(m0[0], m0[1]), std::max(m1[0], m1[1]));
}

ctx::lanes::D2 max_abs_nan(ctx::lanes::D2 m, ctx::lanes::D2 v) {
    const ctx::lanes::D2 a = ctx::lanes::abs(v);
    return a > m ? a : m;
}

// The largest |get(i)| for i in [0, n), four at a time in two lanes.
template <class Get>
double max_abs_of(std::size_t n, Get get) {
    using ctx::lanes::D2;
    D2 m0{0.0, 0.0}, m1{0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        m0 = max_abs_nan(m0, D2{get(i), get(i + 1)});
        m1 = max_abs_nan(m1, D2{get(i + 2), get(i + 3)});
    }
    double m = max_abs_lanes(m0, m1);
    for (; i < n; ++i) m = max_abs_nan(m, get(i));
    return m;
}

double max_abs_range(const double* v, std::size_t from, std::size_t to) {
    return max_abs_of(to > from ? to - from : 0, [v = v + from](std::size_t i) { return v[i]; });
}

double max_abs_listed(const double* v, const std::vector<std::size_t>& at) {
    return max_abs_of(at.size(), [v, s = at.data()](std::size_t i) { return v[s[i]]; });
}

// Whether every v[i] is finite, four at a time: x − x is +0 for a finite x
// and NaN for an infinity or a NaN, and a sum of +0 stays +0.
bool all_finite(const double* v, std::size_t n) {
    using ctx::lanes::D2;
    D2 s0{0.0, 0.0}, s1{0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const D2 a{v[i], v[i + 1]}, b{v[i + 2], v[i + 3]};
        s0 += a - a;
        s1 += b - b;
    }
    double s = s0[0] + s0[1] + s1[0] + s1[1];
    for (; i < n; ++i) s += v[i] - v[i];
    return s == 0.0;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Two DC Newton settings whose loads at one solution are the same load.
bool same_dc_load(const NewtonCtl& a, const NewtonCtl& b) {
    return !a.integ && !b.integ && a.time == b.time && a.src_factor == b.src_factor && a.gmin == b.gmin &&
           a.use_ic == b.use_ic;
}

}  // namespace

std::string NewtonFail::debug_string() const {
    switch (kind) {
        case Kind::NoConvergence:
            return "NoConvergence";
        case Kind::Singular:
            return std::string("Singular(").append(std::to_string(index)).append(")");
        case Kind::NonFinite:
            return "NonFinite";
    }
    return {};
}

std::uint32_t Engine::load(const NewtonCtl& ctl, bool limit) {
    ++loads_;
    load_roundoff_ = iterate.roundoff;
    // The leading groups with constant stamps added into zeros once; later
    // loads start from that sum, bit for bit what their loads would give.
    std::size_t first = 0;
    if (constants_ready_ && constant_values_.size() == system.values.size() && constant_rhs_.size() == system.rhs.size()) {
        // A slot only the constant groups stamp still holds their sum.
        if (reset_for_ != constant_groups_) plan_reset();
        const double* sum = constant_values_.data();
        double* to = system.values.data();
        for (const auto& [a, b] : reset_runs_) std::copy(sum + a, sum + b, to + a);
        std::copy(constant_rhs_.begin(), constant_rhs_.end(), system.rhs.begin());
        first = constant_groups_;
    } else {
        std::fill(system.values.begin(), system.values.end(), 0.0);
        std::fill(system.rhs.begin(), system.rhs.end(), 0.0);
        constants_ready_ = false;
        constant_groups_ = 0;
        while (constant_groups_ < groups.size() && groups[constant_groups_]->stamps_constant()) ++constant_groups_;
    }
    if (!system.probes.empty()) {
        out_scratch_.clear();
        for (auto& g : groups) g->eval_outputs(iterate.x, iterate.states, out_scratch_);
        for (std::size_t k = 0; k < system.probes.size(); ++k) {
            const std::size_t i = system.probes[k];
            const double v = i < out_scratch_.size() ? out_scratch_[i] : 0.0;
            iterate.probe_values[k] = std::isfinite(v) ? v : 0.0;
        }
    }
    settings.params.small_signal = settings.small_signal;
    settings.params.noise = settings.noise;
    std::optional<std::span<const double>> pred;
    if (iterate.first_iter && iterate.predicted_valid && iterate.predicted.size() == iterate.x.size()) pred = std::span<const double>(iterate.predicted);
    ctx::LoadCtx c{pred,
                   system.values,
                   system.rhs,
                   iterate.x,
                   iterate.probe_values,
                   ctl.integ,
                   ctl.time,
                   ctl.src_factor * settings.source_scale,
                   iterate.roundoff,
                   iterate.states,
                   settings.params,
                   0,
                   limit ? ctx::InitMode::Limited : ctx::InitMode::FromScratch,
                   ctl.use_ic};
    Splitter* split = splitter();
    for (std::size_t gi = first; gi < groups.size(); ++gi) {
        devices::DeviceGroup* g = groups[gi].get();
        const std::uint32_t before = c.noncon;
        const Splitter::Loaded how = split ? split->load(gi, *g, caps[gi].split, c) : Splitter::Loaded::no;
        if (how == Splitter::Loaded::split)
            ++stats.split_jobs;
        else if (how == Splitter::Loaded::no)
            g->load(c);
        if (settings.switches.debug_newton && c.noncon > before)
            trace("  noncon +%u from %.*s", c.noncon - before, static_cast<int>(g->kind().size()), g->kind().data());
        if (!constants_ready_ && gi + 1 == constant_groups_) {
            constant_values_.assign(system.values.begin(), system.values.end());
            constant_rhs_.assign(system.rhs.begin(), system.rhs.end());
            constants_ready_ = true;
        }
    }
    if (ichold) ichold->load(c);
    iterate.states.fresh = false;
    if (!c.nonfinite.empty()) iterate.nonfinite_device = c.nonfinite;
    // An engine put together without traits computes it, as any could read it.
    const bool wanted = group_traits.size() != groups.size() ||
                        std::any_of(group_traits.begin(), group_traits.end(), [](const auto& t) { return t.reads_roundoff; });
    iterate.roundoff = wanted ? roundoff_current() : 0.0;
    const double g = ctl.gmin + settings.params.gshunt;
    if (g > 0)
        for (std::size_t s : system.node_diag) system.values[s] += g;
    for (std::size_t s : system.leak_dc) system.values[s] += system.leak_g;
    if (!ctl.integ)
        for (const auto& isl : system.islands) system.values[isl.pin_slot] += 1.0;
    system.values[0] = 0.0;
    system.rhs[0] = 0.0;
    return c.noncon;
}

void Engine::plan_reset() {
    reset_for_ = constant_groups_;
    reset_runs_.clear();
    const std::size_t n = system.values.size();
    if (system.slot_group.size() != n) {
        reset_runs_.emplace_back(0, n);
        return;
    }
    std::vector<char> changes(n, 0);
    for (std::size_t s = 0; s < n; ++s) {
        const std::uint32_t g = system.slot_group[s];
        changes[s] = g != MatrixSystem::NO_GROUP && g >= constant_groups_;
    }
    // What load() adds itself, and the ground sink.
    auto mark = [&](std::size_t s) {
        if (s < n) changes[s] = 1;
    };
    mark(0);
    for (std::size_t s : system.node_diag) mark(s);
    for (std::size_t s : system.leak_dc) mark(s);
    for (const auto& isl : system.islands) mark(isl.pin_slot);
    for (std::size_t s = 0; s < n;) {
        if (!changes[s]) {
            ++s;
            continue;
        }
        std::size_t e = s;
        while (e < n && changes[e]) ++e;
        reset_runs_.emplace_back(s, e);
        s = e;
    }
}

Splitter* Engine::splitter() {
    if (settings.threads < 2) return nullptr;
    if (!split_) split_ = std::make_shared<Splitter>(settings.threads, groups.size(), settings.switches.piece_grain,
                                            settings.run_threads, settings.lent_threads);
    return split_.get();
}

bool Engine::loaded_at_solution(const NewtonCtl& ctl) const {
    return settled_load_ != 0 && settled_load_ == loads_ && same_dc_load(ctl, settled_ctl_) &&
           settings.source_scale == settled_scale_ && same_bits(iterate.x, iterate.x_older);
}

bool Engine::take_ahead(const NewtonCtl& ctl) {
    const bool ok = ahead_load_ != 0 && ahead_load_ == loads_ && !ctl.init && same_dc_load(ctl, ahead_ctl_) &&
                    settings.source_scale == ahead_scale_ && same_bits(iterate.x, ahead_x_);
    ahead_load_ = 0;
    return ok;
}

std::vector<double> Engine::residual() const {
    const std::size_t n = unknowns.names.size();
    std::vector<double> gx(n > 0 ? n - 1 : 0, 0.0);
    if (n < 2) return gx;
    system.pattern->matvec(std::span<const double>(system.values).subspan(1), std::span<const double>(iterate.x).subspan(1), gx);
    for (std::size_t i = 1; i < n; ++i) gx[i - 1] -= system.rhs[i];
    return gx;
}

ostrel::Expected<void, NewtonFail> Engine::solve_linear() { return solve_system(false); }

// repeat: the right-hand side is bit for bit that of the solve whose answer
// x holds, made with the factors present then.
ostrel::Expected<void, NewtonFail> Engine::solve_system(bool repeat) {
    const std::size_t n = unknowns.names.size();
    const std::uint64_t skipped = system.lu->stats().skipped_count;
    auto st = system.lu->factor_auto(std::span<const double>(system.values).subspan(1));
    if (!st) {
        if (st.error().kind() == ostrel_sparse::LuError::Kind::Singular)
            return ostrel::unexpected(NewtonFail{NewtonFail::Kind::Singular, st.error().column() + 1});
        return ostrel::unexpected(NewtonFail{NewtonFail::Kind::NonFinite, 0});
    }
    // No matrix value changed either: the solve would give x again.
    if (repeat && system.lu->stats().skipped_count != skipped && iterate.x.size() == iterate.x_new.size()) {
        std::copy(iterate.x.begin(), iterate.x.end(), iterate.x_new.begin());
        return {};
    }
    std::copy(system.rhs.begin(), system.rhs.end(), iterate.x_new.begin());
    if (n > 1) system.lu->solve(std::span<double>(iterate.x_new).subspan(1));
    iterate.x_new[0] = 0.0;
    if (!all_finite(iterate.x_new.data(), iterate.x_new.size())) return ostrel::unexpected(NewtonFail{NewtonFail::Kind::NonFinite, 0});
    return {};
}

double Engine::roundoff_current() const {
    if (system.node_diag.empty() || unknowns.n_nodes < 2) return 0.0;
    const double gmax = max_abs_listed(system.values.data(), system.node_diag);
    const double vmax = max_abs_range(iterate.x.data(), 1, std::min(unknowns.n_nodes, iterate.x.size()));
    return ROUNDOFF * gmax * vmax;
}

bool Engine::converged() const {
    const std::size_t n = unknowns.names.size();
    if (n < 2) return true;
    const double gmax = max_abs_listed(system.values.data(), system.node_diag);
    const double vmax = max_abs_range(iterate.x_new.data(), 1, std::min(unknowns.n_nodes, n));
    const double prod = ROUNDOFF * gmax * vmax;
    const double bound = std::isnan(prod) ? settings.params.abstol : std::max(settings.params.abstol, prod);
    const double reltol = settings.params.reltol, vntol = settings.params.vntol;
    const double* x = iterate.x.data();
    const double* x_new = iterate.x_new.data();
    const UnknownKind* kinds = unknowns.kinds.data();
    auto tol_at = [&](std::size_t i) {
        const double a = std::abs(x[i]), b = std::abs(x_new[i]);
        const double m = (std::isnan(a) || b > a) ? b : a;
        return reltol * m + (kinds[i] == UnknownKind::Node ? vntol : bound);
    };
    // The circuit's own nodes, two at a time, each lane as tol_at: a
    // magnitude that is NaN in x counts as the one in x_new. Taking a > b ?
    // a : b (one max instruction) differs from it only where x_new is NaN,
    // which misses either way.
    using ctx::lanes::D2;
    using ctx::lanes::I2;
    const std::size_t nodes = std::min(unknowns.n_nodes, n);
    auto pair_meets = [&](std::size_t i) {
        const D2 xo{x[i], x[i + 1]}, xn{x_new[i], x_new[i + 1]};
        const D2 a = ctx::lanes::abs(xo), b = ctx::lanes::abs(xn);
        const D2 m = a > b ? a : b;
        const D2 tol = reltol * m + vntol;
        return reinterpret_cast<I2>(ctx::lanes::abs(xn - xo) <= tol);
    };
    // A block of unknowns is tested without a branch per unknown; only a
    // block with a miss is searched for the first one.
    constexpr std::size_t BLOCK = 32;
    for (std::size_t from = 1; from < n; from += BLOCK) {
        const std::size_t to = std::min(n, from + BLOCK);
        I2 meets{-1, -1};
        std::size_t i = from;
        for (; i + 2 <= std::min(to, nodes); i += 2) meets &= pair_meets(i);
        bool miss = !(meets[0] && meets[1]);
        for (; i < to; ++i) miss |= !(std::abs(x_new[i] - x[i]) <= tol_at(i));
        if (!miss) continue;
        if (settings.switches.debug_newton)
            for (std::size_t i = from; i < to; ++i)
                if (const double tol = tol_at(i); !(std::abs(x_new[i] - x[i]) <= tol)) {
                    trace("  not converged: %s %e -> %e (tol %e)", unknowns.names[i].c_str(), x[i], x_new[i], tol);
                    break;
                }
        return false;
    }
    return true;
}

void Engine::trace(const char* format, ...) const {
    if (!settings.trace_fn || !*settings.trace_fn) return;
    char buf[512];
    va_list args;
    va_start(args, format);
    const int len = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (len < 0) return;
    (*settings.trace_fn)(std::string_view(buf, std::min<std::size_t>(static_cast<std::size_t>(len), sizeof buf - 1)));
}

std::string Engine::singular_name(std::size_t index) const {
    if (index < unknowns.names.size()) return unknowns.names[index];
    return std::string("#").append(std::to_string(index));
}

std::optional<SimError::Origin> Engine::origin_of(std::size_t index) const {
    if (index == 0) return std::nullopt;
    if (index < origins.nodes.size()) {
        const std::uint32_t k = origins.nodes[index];
        if (k == Origins::NONE) return std::nullopt;
        return origins.elements[k];
    }
    if (index >= unknowns.names.size()) return std::nullopt;
    // Unknowns of a device carry its name: "I(V1)", "q1#base", "x1:d2#rs".
    std::string_view owner = unknowns.names[index];
    const auto open = owner.find('(');
    if (open != std::string_view::npos && owner.ends_with(')'))
        owner = owner.substr(open + 1, owner.size() - open - 2);
    owner = owner.substr(0, owner.find('#'));
    for (const auto& o : origins.elements)
        if (ascii::ieq(o.element, owner)) return o;
    return std::nullopt;
}

SimError Engine::located(SimError error) const {
    const auto& o = error.origin();
    if (!o || o->ref.line != 0) return error;
    for (const auto& known : origins.elements)
        if (ascii::ieq(known.element, o->element)) return std::move(error).at(known.element, known.ref);
    return error;
}

SimError Engine::singular_error(std::size_t index) const {
    SimError e = SimError::singular(singular_name(index));
    if (auto o = origin_of(index)) return std::move(e).at(o->element, o->ref);
    return e;
}

namespace {

// Compares the assembled matrix with finite differences of the residual and
// prints the entries that disagree. Restores everything it disturbs.
void check_jacobian_at(Engine& e, const NewtonCtl& ctl, bool limit, const std::vector<double>& state_before) {
    const std::size_t n = e.unknowns.names.size();
    if (n < 2) return;
    const auto values0 = e.system.values;
    const auto rhs0 = e.system.rhs;
    const auto state_after = e.iterate.states[0];
    const auto x0 = e.iterate.x;
    const auto r0 = e.residual();
    std::vector<double> a((n - 1) * (n - 1), 0.0);
    for (std::size_t s = 1; s < values0.size(); ++s) {
        const auto [row, col] = e.system.pattern->position(s - 1);
        a[row * (n - 1) + col] += values0[s];
    }
    for (std::size_t c = 1; c < n; ++c) {
        const double delta = std::max(std::abs(x0[c]), 1e-3) * 1e-7;
        e.iterate.states[0] = state_before;
        e.iterate.x = x0;
        e.iterate.x[c] += delta;
        e.load(ctl, limit);
        const auto r1 = e.residual();
        for (std::size_t r = 1; r < n; ++r) {
            const double fd = (r1[r - 1] - r0[r - 1]) / delta;
            const double an = a[(r - 1) * (n - 1) + (c - 1)];
            double m = std::abs(an);
            if (std::isnan(m) || std::abs(fd) > m) m = std::abs(fd);
            if (m > 1e-9 && std::abs(fd - an) > 1e-3 * m)
                e.trace("JAC row %s col %s: analytic %e fd %e", e.unknowns.names[r].c_str(), e.unknowns.names[c].c_str(), an, fd);
        }
    }
    e.iterate.x = x0;
    e.iterate.states[0] = state_after;
    e.system.values = values0;
    e.system.rhs = rhs0;
}

void print_debug(const Engine& e, std::uint32_t k, std::uint32_t noncon) {
    const std::size_t n = e.unknowns.names.size();
    std::size_t at = 0;
    double best = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double d = std::abs(e.iterate.x_new[i] - e.iterate.x[i]);
        if (d > best) {
            best = d;
            at = i;
        }
    }
    e.trace("newton it=%u noncon=%u maxdelta=%e at %s -> %e", k, noncon, best, e.unknowns.names[at].c_str(), e.iterate.x_new[at]);
    if (e.settings.switches.debug_matrix) {
        for (std::size_t s = 1; s < e.system.values.size(); ++s) {
            const auto [row, col] = e.system.pattern->position(s - 1);
            e.trace("    M %s %s %.17e", e.unknowns.names[row + 1].c_str(), e.unknowns.names[col + 1].c_str(), e.system.values[s]);
        }
        for (std::size_t i = 1; i < n; ++i) e.trace("    B %s %.17e", e.unknowns.names[i].c_str(), e.system.rhs[i]);
    }
    if (e.settings.switches.debug_solution)
        for (std::size_t i = 1; i < n; ++i) e.trace("    %s %.17e -> %.17e", e.unknowns.names[i].c_str(), e.iterate.x[i], e.iterate.x_new[i]);
}

}  // namespace

ostrel::Expected<std::uint32_t, NewtonFail> Engine::newton(const NewtonCtl& ctl) {
    const std::size_t n = unknowns.names.size();
    if (iterate.x_older.size() != n) iterate.x_older.assign(n, 0.0);
    // A first load made ahead left the round-off bound as its own would.
    const bool ahead = take_ahead(ctl);
    if (!ahead) iterate.roundoff = 0.0;
    const std::uint32_t limit_iters = ctl.max_iter >= 3 ? ctl.max_iter : 2;
    std::vector<double> state_copy;
    for (std::uint32_t k = 0;; ++k) {
        const auto t0 = settings.switches.timing ? Clock::now() : Clock::time_point{};
        const bool jac = k >= 3 && ctl.integ && settings.switches.check_jacobian;
        if (jac) state_copy = iterate.states[0];
        const bool limit = k > 0 || !ctl.init;
        iterate.first_iter = k == 0 && ctl.integ.has_value();
        // Iteration 0's right-hand side is kept aside (by swapping buffers)
        // for iteration 1: a load that repeats its system exactly (linear
        // devices whose right-hand side does not move with x) has its answer
        // in x already.
        if (k == 1) {
            first_rhs_.resize(system.rhs.size());
            std::swap(first_rhs_, system.rhs);
        }
        const std::uint32_t noncon = k == 0 && ahead ? 0 : load(ctl, limit);
        iterate.first_iter = false;
        const bool repeat = k == 1 && same_bits(system.rhs, first_rhs_);
        if (jac) check_jacobian_at(*this, ctl, limit, state_copy);
        ++stats.newton_iters;
        if (settings.switches.timing) {
            stats.load_time += seconds_since(t0);
            const auto t1 = Clock::now();
            auto st = solve_system(repeat);
            stats.solve_time += seconds_since(t1);
            if (!st) return ostrel::unexpected(st.error());
        } else if (auto st = solve_system(repeat); !st) {
            return ostrel::unexpected(st.error());
        }
        if (k >= 2 && n > 1) {
            refine_scratch_.resize(n);  // the product overwrites it
            std::vector<double>& r = refine_scratch_;
            system.pattern->matvec(std::span<const double>(system.values).subspan(1), std::span<const double>(iterate.x_new).subspan(1),
                            std::span<double>(r).subspan(1));
            r[0] = 0.0;
            bool finite = true;
            for (std::size_t i = 1; i < n; ++i) r[i] = system.rhs[i] - r[i];
            system.lu->solve(std::span<double>(r).subspan(1));
            for (std::size_t i = 1; i < n; ++i)
                if (!std::isfinite(r[i])) finite = false;
            if (finite)
                for (std::size_t i = 1; i < n; ++i) iterate.x_new[i] += r[i];
        }
        if (k >= 3 && iterate.x_older.size() == n && n >= 2) {
            double big_n = 0.0, big_o = 0.0;
            for (std::size_t i = 1; i < n; ++i) {
                big_n = max_abs_nan(big_n, iterate.x_new[i] - iterate.x[i]);
                big_o = max_abs_nan(big_o, iterate.x_new[i] - iterate.x_older[i]);
            }
            if (big_n > 0 && big_o < 0.1 * big_n)
                for (std::size_t i = 1; i < n; ++i) iterate.x_new[i] = (iterate.x[i] + iterate.x_new[i]) * 0.5;
        }
        const bool ok = k >= 1 && noncon == 0 && converged();
        if (settings.switches.debug_newton) print_debug(*this, k, noncon);
        if (ok) {
            if (!ctl.integ) {
                std::swap(iterate.x_older, iterate.x);
                std::swap(iterate.x, iterate.x_new);
                // x_older holds the point of the last load. Probes read the
                // outputs of the load before theirs, the round-off bound
                // comes from it: a load repeated at this point is the same
                // load only when neither could differ.
                if (system.probes.empty() && load_roundoff_ == iterate.roundoff) {
                    settled_load_ = loads_;
                    settled_ctl_ = ctl;
                    settled_scale_ = settings.source_scale;
                }
            }
            return k + 1;
        }
        // Rotate: x_older <- x, x <- x_new, x_new <- old x_older.
        std::swap(iterate.x_older, iterate.x);
        std::swap(iterate.x, iterate.x_new);
        if (k + 1 >= limit_iters || cancelled()) {
            // After the rotation x_new holds the iterate before the last load
            // point and x the newest solve.
            std::size_t at = 0;
            double best = 0.0;
            for (std::size_t i = 1; i < n; ++i) {
                const double d = std::abs(iterate.x_new[i] - iterate.x[i]);
                if (d > best) {
                    best = d;
                    at = i;
                }
            }
            iterate.worst_node = at ? std::optional<std::size_t>(at) : std::nullopt;
            return ostrel::unexpected(NewtonFail{NewtonFail::Kind::NoConvergence, 0});
        }
    }
}

}  // namespace ostrel_sim::engine
