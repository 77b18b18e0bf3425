// A small dense Newton driver over the device contexts, so that the diode
// and bipolar groups can be run in tiny circuits of their own: ideal voltage
// sources and resistors are stamped here, the groups through their
// interface. Test use only; the real engine lives elsewhere.
#pragma once

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel_sim/ctx.hpp"
#include "ostrel_sim/devices.hpp"
#include "ostrel_sparse/pattern.hpp"

namespace diobjt_test {

using namespace ostrel_sim;
using ostrel_sim::ctx::InitMode;
using ostrel_sim::ctx::Integ;
using ostrel_sim::ctx::SimParams;
using ostrel_sim::ctx::States;

// Gaussian elimination with partial pivoting on a row-major n by n matrix; `a` and `b` are taken
// by value because both are overwritten. The row exchange is needed for more than accuracy: a
// voltage source's branch row has no diagonal entry, so its pivot can be exactly zero. With a =
// {0, 1, 1, 0} and b = {2, 3}, column 0 swaps the rows and the result is x = {3, 2}.
template <typename T>
std::vector<T> dense_solve(std::vector<T> a, std::vector<T> b, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::abs(a[r * n + c]) > std::abs(a[p * n + c])) p = r;
        }
        if (p != c) {
            for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
            std::swap(b[c], b[p]);
        }
        for (std::size_t r = c + 1; r < n; ++r) {
            T f = a[r * n + c] / a[c * n + c];
            if (f == T(0)) continue;
            for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<T> x(n);
    for (std::size_t i = n; i-- > 0;) {
        T s = b[i];
        for (std::size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * x[k];
        x[i] = s / a[i * n + i];
    }
    return x;
}

// An ideal source adds one unknown, its branch current, and one equation, v(p) - v(n) = v(t). `v`
// feeds solve() and `ac` feeds ac(); setup() fills in `branch` and `slots`.
struct Source {
    std::size_t p, n;
    std::function<double(double)> v;  // value at time t
    double ac = 0.0;
    std::size_t branch = 0;
    std::array<std::size_t, 4> slots{};  // (p,br), (n,br), (br,p), (br,n)
};

struct Res {
    std::size_t a, b;
    double g;
    std::array<std::size_t, 4> slots{};
};

// Use it in order: name the nodes and add groups, sources and resistors, call setup(), then op()
// or tran(), and ac() last, since it linearises around what they left in `x` and `states`. The
// groups are plain pointers that the circuit does not own, so they must outlive its use.
struct Circuit {
    std::vector<std::string> node_names{"0"};
    std::vector<devices::DeviceGroup*> groups;
    std::vector<Source> sources;
    std::vector<Res> resistors;
    SimParams params;

    std::unique_ptr<ctx::UnknownAlloc> u;
    // Slot 0 has no position, and the assembly loops start at slot 1, so a value stamped there is
    // left out of the matrix.
    std::vector<std::pair<std::size_t, std::size_t>> pos;  // slot -> (row, col) 1-based
    std::size_t n = 0;
    std::unique_ptr<States> states;
    std::vector<double> x;
    std::uint32_t last_noncon = 0;

    std::size_t node(const std::string& name) {
        for (std::size_t i = 0; i < node_names.size(); ++i) {
            if (node_names[i] == name) return i;
        }
        node_names.push_back(name);
        return node_names.size() - 1;
    }
    void vsrc(const std::string& p, const std::string& n_, double v, double ac = 0.0) {
        sources.push_back({node(p), node(n_), [v](double) { return v; }, ac});
    }
    void vsrc_t(const std::string& p, const std::string& n_, std::function<double(double)> f) {
        sources.push_back({node(p), node(n_), std::move(f), 0.0});
    }
    void res(const std::string& a, const std::string& b, double r) {
        resistors.push_back({node(a), node(b), 1.0 / r});
    }

    void setup() {
        u = std::make_unique<ctx::UnknownAlloc>(node_names);
        for (auto* g : groups) {
            auto st = g->alloc_unknowns(*u);
            (void)st;
        }
        for (auto& s : sources) s.branch = u->branch("v" + std::to_string(&s - sources.data()));
        // Index 0 is ground, which has no equation, so the matrix is one smaller than the list of
        // unknowns.
        n = u->size() - 1;
        ostrel_sparse::PatternBuilder pb(n);
        std::unordered_map<std::string, std::size_t> node_map;
        std::vector<std::string> outs;
        std::vector<std::size_t> probes;
        ctx::MatrixAlloc m{pb, node_map, u->branch_keys, outs, probes};
        for (auto* g : groups) {
            auto st = g->alloc_matrix(m);
            (void)st;
        }
        for (auto& s : sources) {
            s.slots = {m.entry(s.p, s.branch), m.entry(s.n, s.branch), m.entry(s.branch, s.p),
                       m.entry(s.branch, s.n)};
        }
        for (auto& r : resistors) r.slots = m.conductance(r.a, r.b);
        // The entry count has to be read before build() consumes the builder.
        pos.assign(pb.nnz() + 1, {0, 0});
        auto pat = std::move(pb).build();
        for (std::size_t h = 0; h < pat.nnz(); ++h) {
            auto [r, c] = pat.position(h);
            pos[h + 1] = {r + 1, c + 1};
        }
        states = std::make_unique<States>(u->n_states);
        x.assign(n + 1, 0.0);
    }

    // A name that is not found gives 0, the ground index, so reading `x` through it yields 0 and
    // not an error.
    std::size_t unknown(const std::string& name) const {
        for (std::size_t i = 0; i < u->names.size(); ++i) {
            if (u->names[i] == name) return i;
        }
        return 0;
    }

    ctx::LoadCtx load_ctx(std::vector<double>& values, std::vector<double>& rhs,
                          std::optional<Integ> integ, double t, InitMode mode) {
        return ctx::LoadCtx{std::nullopt, values, rhs,   x,      {},  integ, t,
                            1.0,          0.0,    *states, params, 0,   mode, false};
    }

    // One Newton solve; returns whether it converged.
    bool solve(std::optional<Integ> integ, double t, int max_iter = 200) {
        for (int it = 0; it < max_iter; ++it) {
            std::vector<double> values(pos.size(), 0.0), rhs(n + 1, 0.0);
            // An operating point starts its first iteration from scratch; a time step goes
            // straight to Limited, since `x` already holds the previous point.
            ctx::LoadCtx lc = load_ctx(values, rhs, integ, t, it == 0 && !integ ? InitMode::FromScratch : InitMode::Limited);
            for (auto* g : groups) g->load(lc);
            for (auto& r : resistors) lc.stamp_g(r.slots, r.g);
            for (auto& s : sources) {
                lc.add(s.slots[0], 1.0);
                lc.add(s.slots[1], -1.0);
                lc.add(s.slots[2], 1.0);
                lc.add(s.slots[3], -1.0);
                rhs[s.branch] += s.v(t);
            }
            std::vector<double> a(n * n, 0.0), b(n, 0.0);
            for (std::size_t h = 1; h < pos.size(); ++h) {
                a[(pos[h].first - 1) * n + pos[h].second - 1] += values[h];
            }
            for (std::size_t i = 0; i < n; ++i) b[i] = rhs[i + 1];
            auto sol = dense_solve(a, b, n);
            double dmax = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                // The change of each unknown is measured in units of its own tolerance, so 1.0 is
                // the acceptance bound. Going from 0.7 to 0.700001 is a change of 1e-6 against
                // about 7.01e-7, a ratio near 1.43, so another iteration follows.
                dmax = std::max(dmax, std::abs(sol[i] - x[i + 1]) /
                                          (1e-9 + 1e-6 * std::max(std::abs(sol[i]), std::abs(x[i + 1]))));
                x[i + 1] = sol[i];
            }
            last_noncon = lc.noncon;
            // The first pass is not accepted, as its matrix was built at the starting guess; after
            // that the devices' own count and the step size must both agree.
            if (it > 0 && lc.noncon == 0 && dmax <= 1.0) return true;
        }
        return false;
    }

    bool op() { return solve(std::nullopt, 0.0); }

    // Fixed-step transient with backward Euler first, then trapezoidal;
    // calls `each` after every accepted point.
    template <typename F>
    bool tran(double h, double tstop, F each) {
        if (!op()) return false;
        states->fill_history();
        double t = 0.0;
        int k = 0;
        // The margin keeps rounding in the summed `t` from adding a step past `tstop`.
        while (t < tstop - 1e-15) {
            Integ in = Integ::make(k == 0 ? 1 : 2, false, h, h);
            t += h;
            if (!solve(in, t)) return false;
            states->rotate();
            for (auto* g : groups) g->accept(x, *states, t);
            each(t);
            ++k;
        }
        return true;
    }

    // AC solution at angular frequency w around the last operating point.
    std::vector<std::complex<double>> ac(double w) {
        using Cx = std::complex<double>;
        // The devices are linear around the operating point, so one solve is enough and there is
        // no iteration. Sources enter through `ac` alone: one with ac = 0 still forces v(p) =
        // v(n), as a short does.
        std::vector<Cx> values(pos.size(), 0.0), rhs(n + 1, 0.0);
        ctx::AcCtx ac{values, rhs, x, *states, params, w};
        for (auto* g : groups) g->load_ac(ac);
        for (auto& r : resistors) ac.stamp_g(r.slots, r.g);
        for (auto& s : sources) {
            ac.add_re(s.slots[0], 1.0);
            ac.add_re(s.slots[1], -1.0);
            ac.add_re(s.slots[2], 1.0);
            ac.add_re(s.slots[3], -1.0);
            rhs[s.branch] += s.ac;
        }
        std::vector<Cx> a(n * n, 0.0), b(n, 0.0);
        for (std::size_t h = 1; h < pos.size(); ++h) {
            a[(pos[h].first - 1) * n + pos[h].second - 1] += values[h];
        }
        for (std::size_t i = 0; i < n; ++i) b[i] = rhs[i + 1];
        auto sol = dense_solve(a, b, n);
        // Entry 0 stays zero for ground, so the result takes the same indexes as `x`.
        std::vector<Cx> out(n + 1, 0.0);
        for (std::size_t i = 0; i < n; ++i) out[i + 1] = sol[i];
        return out;
    }
};

}  // namespace diobjt_test
