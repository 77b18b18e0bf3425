// A small dense MNA bench around device groups, so that a family can be
// solved in operating point, DC, transient steps and AC before the engine
// drives it: the groups are allocated in the engine's order (unknowns,
// outputs, matrix), loaded through the real contexts and solved densely.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel_sim/ctx.hpp"
#include "ostrel_sim/devices.hpp"
#include "ostrel_sparse/pattern.hpp"

namespace toolkit_test {

using namespace ostrel_sim;
using devices::DeviceGroup;
using devices::Element;
using devices::Model;
using ElementKind = ostrel_netlist::circuit::ElementKind;

// Lowers ASCII letters only. Bench::build folds node and output names with it before they become
// lookup keys.
inline std::string fold(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Gaussian elimination with partial pivoting on a dense n x n system.
template <class T>
bool dense_solve(std::vector<T>& a, std::vector<T>& b, std::size_t n) {
    // Both arguments are consumed: a is reduced in place, row-major, and b ends up holding the
    // solution.
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(a[r * n + c]) > std::abs(a[piv * n + c])) piv = r;
        // Only a column that is exactly zero from the diagonal down counts as singular; a and b
        // are then left half reduced.
        if (std::abs(a[piv * n + c]) == 0.0) return false;
        if (piv != c) {
            for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[piv * n + k]);
            std::swap(b[c], b[piv]);
        }
        for (std::size_t r = c + 1; r < n; ++r) {
            const T f = a[r * n + c] / a[c * n + c];
            if (f == T(0.0)) continue;
            for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    // Back substitution from the last row up. The test-then-decrement form lets the unsigned index
    // reach 0 and stop there.
    for (std::size_t c = n; c-- > 0;) {
        T s = b[c];
        for (std::size_t k = c + 1; k < n; ++k) s -= a[c * n + k] * b[k];
        b[c] = s / a[c * n + c];
    }
    return true;
}

// An ideal voltage source with an optional AC magnitude; its branch is
// registered under its name so that current-controlled devices find it.
class TestVSource : public DeviceGroup {
public:
    // The caller fills in name, nodes and values; br and s are set by the two alloc methods, in
    // that order, because the matrix entries need the branch index.
    struct Src {
        std::string name;
        std::size_t p, n;
        double dc;
        double ac = 0.0;
        std::size_t br = 0;
        std::array<std::size_t, 4> s{};
    };
    std::vector<Src> srcs;
    std::string_view kind() const override { return "V"; }
    std::size_t len() const override { return srcs.size(); }
    devices::Status alloc_unknowns(ctx::UnknownAlloc& u) override {
        for (auto& s : srcs) s.br = u.branch("I(" + s.name + ")", s.name);
        return {};
    }
    devices::Status alloc_matrix(ctx::MatrixAlloc& m) override {
        for (auto& s : srcs) s.s = {m.entry(s.p, s.br), m.entry(s.n, s.br), m.entry(s.br, s.p), m.entry(s.br, s.n)};
        return {};
    }
    void load(ctx::LoadCtx& cx) override {
        for (auto& s : srcs) {
            // The first two entries put the branch current into the node equations of p and n, and
            // the last two form the branch equation V(p) - V(n) = dc.
            cx.add(s.s[0], 1.0);
            cx.add(s.s[1], -1.0);
            cx.add(s.s[2], 1.0);
            cx.add(s.s[3], -1.0);
            // src_factor scales the DC value only: 10 V at a factor of 0.5 drives 5 V.
            cx.rhs[s.br] += s.dc * cx.src_factor;
        }
    }
    void load_ac(ctx::AcCtx& cx) override {
        for (auto& s : srcs) {
            cx.add_re(s.s[0], 1.0);
            cx.add_re(s.s[1], -1.0);
            cx.add_re(s.s[2], 1.0);
            cx.add_re(s.s[3], -1.0);
            // The DC value has no part in AC, and the magnitude goes in as a real number, so the
            // source has phase zero.
            cx.rhs[s.br] += s.ac;
        }
    }
    void outputs(std::vector<ctx::OutVar>& out) const override {
        for (const auto& s : srcs) out.push_back({"I(" + s.name + ")", ostrel_wave::VarKind::DeviceCurrent});
    }
    void eval_outputs(devices::Solution x, const ctx::States&, std::vector<double>& out) override {
        for (const auto& s : srcs) out.push_back(x[s.br]);
    }
};

class TestResistor : public DeviceGroup {
public:
    struct Res {
        std::size_t a, b;
        double g;
        std::array<std::size_t, 4> s{};
    };
    std::vector<Res> rs;
    std::string_view kind() const override { return "R"; }
    std::size_t len() const override { return rs.size(); }
    devices::Status alloc_matrix(ctx::MatrixAlloc& m) override {
        for (auto& r : rs) r.s = m.conductance(r.a, r.b);
        return {};
    }
    void load(ctx::LoadCtx& cx) override {
        // A linear element needs no right-hand side term and leaves noncon alone.
        for (auto& r : rs) cx.stamp_g(r.s, r.g);
    }
    void load_ac(ctx::AcCtx& cx) override {
        for (auto& r : rs) cx.stamp_g(r.s, r.g);
    }
};

// Fill groups, call build once, then op. After that either ac, or repeated try_step with trunc and
// accept, which continue from the point op stored.
class Bench {
public:
    ctx::SimParams params;
    std::vector<std::string> node_names{"0"};
    // Not owned: the test keeps the groups alive as long as the bench. Their order is also the
    // order of the outputs.
    std::vector<DeviceGroup*> groups;
    std::vector<double> x;
    std::vector<double> x_prev;
    ctx::States states;
    std::vector<ctx::OutVar> outs;
    double time = 0.0;
    std::uint32_t last_iters = 0;
    std::uint32_t last_noncon = 0;

    // Finds the name, case-sensitively, or appends it. Nodes have to exist before build, which
    // fixes the number of unknowns.
    std::size_t node(const std::string& name) {
        for (std::size_t i = 0; i < node_names.size(); ++i)
            if (node_names[i] == name) return i;
        node_names.push_back(name);
        return node_names.size() - 1;
    }

    // Allocation in the engine's order; the error text of the first failure.
    std::optional<std::string> build() {
        ctx::UnknownAlloc u(node_names);
        for (auto* g : groups)
            if (auto st = g->alloc_unknowns(u); !st) return st.error().message();
        // Outputs come before the matrix step because MatrixAlloc is handed their folded names.
        for (auto* g : groups) g->outputs(outs);
        for (const auto& o : outs) out_names_.push_back(fold(o.name));
        for (std::size_t i = 1; i < node_names.size(); ++i) node_map_[fold(node_names[i])] = i;
        n_ = u.size();
        // n_ counts ground as unknown 0, which has no row or column in the matrix.
        ostrel_sparse::PatternBuilder pb(n_ - 1);
        ctx::MatrixAlloc m{pb, node_map_, u.branch_keys, out_names_, probes_};
        for (auto* g : groups)
            if (auto st = g->alloc_matrix(m); !st) return st.error().message();
        pattern_ = std::make_shared<ostrel_sparse::Pattern>(std::move(pb).build());
        names_ = u.names;
        // The size is known only after every group has reserved its slots in alloc_unknowns.
        states = ctx::States(u.n_states);
        x.assign(n_, 0.0);
        x_prev = x;
        return std::nullopt;
    }

    // An unknown label gives 0, the index of ground, so a misspelt name reads as ground.
    std::size_t unknown(const std::string& label) const {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == label) return i;
        return 0;
    }

    std::vector<double> outputs_at(const std::vector<double>& at) {
        std::vector<double> out;
        for (auto* g : groups) g->eval_outputs(at, states, out);
        return out;
    }

    // One linearised load at x; fills the dense matrix and right-hand side.
    std::uint32_t load(std::optional<ctx::Integ> integ, bool init, std::vector<double>& a, std::vector<double>& b,
                       double src_factor = 1.0) {
        // One value more than the pattern has entries: handle 0 collects stamps that fall on
        // ground, and handle h belongs to pattern position h - 1.
        values_.assign(pattern_->nnz() + 1, 0.0);
        rhs_.assign(n_, 0.0);
        std::vector<double> probe_values;
        // Probed outputs are evaluated at the present x before any group loads, so they lag one
        // iteration. A value that is not finite is replaced by 0.
        if (!probes_.empty()) {
            const auto all = outputs_at(x);
            for (std::size_t p : probes_) probe_values.push_back(std::isfinite(all[p]) ? all[p] : 0.0);
        }
        ctx::LoadCtx cx{.predicted = std::nullopt,
                        .values = values_,
                        .rhs = rhs_,
                        .x = x,
                        .probe_values = probe_values,
                        .integ = integ,
                        .time = time,
                        .src_factor = src_factor,
                        .roundoff = 0.0,
                        .states = states,
                        .params = params,
                        .noncon = 0,
                        .mode = init ? ctx::InitMode::FromScratch : ctx::InitMode::Limited,
                        .use_ic = false};
        for (auto* g : groups) g->load(cx);
        const std::size_t n = n_ - 1;
        a.assign(n * n, 0.0);
        b.assign(n, 0.0);
        // Starting at 1 drops the ground stamps. Unknown i becomes dense row i - 1, which is why
        // newton reads b[i - 1] for x[i].
        for (std::size_t h = 1; h < values_.size(); ++h) {
            const auto [r, c] = pattern_->position(h - 1);
            a[r * n + c] += values_[h];
        }
        for (std::size_t i = 1; i < n_; ++i) b[i - 1] = rhs_[i];
        return cx.noncon;
    }

    // Newton from the present x; false when it does not converge.
    bool newton(std::optional<ctx::Integ> integ = std::nullopt, std::uint32_t max_iter = 200) {
        std::vector<double> a, b;
        for (std::uint32_t it = 0; it < max_iter; ++it) {
            // The first iteration of every call loads in FromScratch mode, in transient steps too,
            // so junction devices begin from their own starting voltages and not from x.
            const std::uint32_t nc = load(integ, it == 0, a, b);
            if (!dense_solve(a, b, n_ - 1)) return false;
            double dx = 0.0, mx = 0.0;
            for (std::size_t i = 1; i < n_; ++i) {
                // The solve yields the new x itself, not a correction, so the change has to be
                // measured before x is overwritten.
                dx = std::max(dx, std::fabs(b[i - 1] - x[i]));
                mx = std::max(mx, std::fabs(b[i - 1]));
                x[i] = b[i - 1];
            }
            last_iters = it + 1;
            last_noncon = nc;
            // Needs a second iteration, no device flagging noncon, and a small change in every
            // unknown: with a largest value of 5 the limit is about 5e-9.
            if (it > 0 && nc == 0 && dx <= 1e-9 * mx + 1e-12) {
                // Like the engine's final load: device records match x.
                load(integ, false, a, b);
                return true;
            }
        }
        return false;
    }

    // Operating point, then the state history filled for a transient.
    bool op() {
        time = 0.0;
        const bool ok = newton();
        // Runs even when newton failed. It gives the older state levels a value before the first
        // transient step reads them.
        states.fill_history();
        x_prev = x;
        return ok;
    }

    // One backward-Euler step of h from the last accepted point, not yet
    // accepted.
    bool try_step(double h) {
        // Undoes what a previous unaccepted attempt left behind, so a step may be retried with
        // another h.
        states.restore();
        x = x_prev;
        integ_ = ctx::Integ::make(1, false, h, h);
        // Counted from the accepted time, so retries do not add up: at 1 us, a rejected 1 us step
        // followed by one of 0.25 us lands on 1.25 us.
        time = t_acc_ + h;
        return newton(integ_);
    }
    // Combines the groups' step proposals and needs an earlier try_step, whose integration data it
    // dereferences. With 2 ns from an unlimited group and 5 ns from one that set limited, the
    // result is 5 ns: once a group is strict, only strict proposals count.
    double trunc(double min_step, bool* landing = nullptr, bool* strict = nullptr) {
        ctx::TruncCtx tc{.min_step = min_step, .time = t_acc_, .states = states, .params = params,
                         .integ = *integ_, .landing = false, .limited = false};
        double r = std::numeric_limits<double>::infinity();
        bool any_strict = false;
        double strict_min = r;
        for (auto* g : groups) {
            // Cleared per group so that one group's flag is not credited to the next; landing is
            // left to accumulate over all of them.
            tc.limited = false;
            const double h = g->trunc(tc, x, x_prev);
            if (h < r) r = h;
            if (tc.limited) {
                any_strict = true;
                if (h < strict_min) strict_min = h;
            }
        }
        if (landing) *landing = tc.landing;
        if (strict) *strict = any_strict;
        return any_strict ? strict_min : r;
    }
    void accept() {
        // The states rotate first, so each group's accept sees the history already shifted.
        states.rotate();
        for (auto* g : groups) g->accept(x, states, time);
        t_acc_ = time;
        // This is the point from which the next try_step restarts.
        x_prev = x;
    }
    double accepted_time() const { return t_acc_; }

    // The AC solution at angular frequency omega.
    std::vector<std::complex<double>> ac(double omega) {
        using C = std::complex<double>;
        // Linearised at the present x with whatever the groups kept from their last load, so a
        // converged op should come first.
        std::vector<C> vals(pattern_->nnz() + 1), rhs(n_);
        ctx::AcCtx cx{.values = vals, .rhs = rhs, .x = x, .states = states, .params = params, .omega = omega};
        for (auto* g : groups) g->load_ac(cx);
        const std::size_t n = n_ - 1;
        std::vector<C> a(n * n), b(n);
        for (std::size_t h = 1; h < vals.size(); ++h) {
            const auto [r, c] = pattern_->position(h - 1);
            a[r * n + c] += vals[h];
        }
        for (std::size_t i = 1; i < n_; ++i) b[i - 1] = rhs[i];
        std::vector<C> out(n_);
        // A singular matrix returns all zeros rather than an error.
        if (!dense_solve(a, b, n)) return out;
        for (std::size_t i = 1; i < n_; ++i) out[i] = b[i - 1];
        return out;
    }

private:
    std::size_t n_ = 0;
    std::unordered_map<std::string, std::size_t> node_map_;
    std::vector<std::string> out_names_;
    std::vector<std::size_t> probes_;
    std::shared_ptr<ostrel_sparse::Pattern> pattern_;
    std::vector<std::string> names_;
    std::vector<double> values_;
    std::vector<double> rhs_;
    // Empty until the first try_step.
    std::optional<ctx::Integ> integ_;
    double t_acc_ = 0.0;
};

}  // namespace toolkit_test
