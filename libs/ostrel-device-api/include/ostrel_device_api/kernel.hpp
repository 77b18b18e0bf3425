// The dense stamping kernel of compact semiconductor devices.
//
// A family writes its device once, as a function from up to N controlling
// voltages to its terminal currents and branch charges computed on Dual<N>,
// and keeps one Kernel<N> per instance for everything else:
//  1. Kernel(terminals, controls, charges) when the instance is added;
//     alloc_states from the family's alloc_unknowns (after its internal
//     nodes), alloc_matrix from the family's alloc_matrix.
//  2. Per Newton iteration: controls(x) (and old(states) for limiting), the
//     device function on Dual::var inputs, then load(), which tests current
//     convergence, integrates the charges, stamps the companion model and,
//     outside a transient, keeps the small-signal matrices G and C.
//  3. load_ac and ac_currents for AC; trunc for the transient's step control.
// State slots, from the instance's base: the k controls of the last load,
// then per charge j its value at k + 2j and its current at k + 2j + 1.
// Nothing here allocates after construction and alloc_matrix.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "ostrel_device_api/ad.hpp"
#include "ostrel_device_api/ctx.hpp"

namespace ostrel_sim::devices::kernel {

using ad::Dual;

// Most terminals any family needs (internal nodes included).
inline constexpr std::size_t MAXT = 16;
// Charges are excluded from C through a 64-bit mask.
inline constexpr std::size_t MAXQ = 64;

// A pair of terminal positions.
struct TermPair {
    std::uint8_t p = 0;
    std::uint8_t n = 0;
};

template <std::size_t N>
class Kernel {
public:
    using D = Dual<N>;
    using Vals = std::array<double, N>;

    // terminals: node index of each terminal (0 is ground); controls: k <= N
    // pairs whose voltage difference is control k; charges: pairs (u, v)
    // holding charge j from u to v. Out-of-range lists are cut to the limits
    // (every family stays within them).
    Kernel(std::span<const std::size_t> terminals, std::span<const TermPair> controls,
           std::span<const TermPair> charges)
        : nt_(std::min(terminals.size(), MAXT)), nc_(std::min(controls.size(), N)) {
        assert(terminals.size() <= MAXT && controls.size() <= N && charges.size() <= MAXQ);
        std::copy_n(terminals.begin(), nt_, nodes_.begin());
        std::copy_n(controls.begin(), nc_, ctrl_.begin());
        const std::size_t nq = std::min(charges.size(), MAXQ);
        charges_.assign(charges.begin(), charges.begin() + static_cast<std::ptrdiff_t>(nq));
        for (auto& c : ctrl_) c = {static_cast<std::uint8_t>(std::min<std::size_t>(c.p, nt_ - 1)),
                                   static_cast<std::uint8_t>(std::min<std::size_t>(c.n, nt_ - 1))};
        for (auto& q : charges_) q = {static_cast<std::uint8_t>(std::min<std::size_t>(q.p, nt_ - 1)),
                                      static_cast<std::uint8_t>(std::min<std::size_t>(q.n, nt_ - 1))};
        slots_.assign(nt_ * nt_, 0);
        pairs_.assign(nt_ * N, {0, 0});
        prev_i_.fill(0.0);
        prev_d_.fill(Vals{});
        prev_ctrl_.fill(0.0);
        totals_.fill(0.0);
        q_cur_.assign(charges_.size(), 0.0);
        g_.assign(nt_ * nt_, 0.0);
        c_.assign(nt_ * nt_, 0.0);
        select();
    }

    std::size_t nt() const { return nt_; }
    std::size_t n_controls() const { return nc_; }
    std::size_t n_charges() const { return charges_.size(); }
    std::size_t n_states() const { return nc_ + 2 * charges_.size(); }
    std::size_t node(std::size_t i) const { return nodes_[i]; }

    void alloc_states(ctx::UnknownAlloc& u) { base_ = u.states(n_states()); }

    void alloc_matrix(ctx::MatrixAlloc& m) {
        for (std::size_t r = 0; r < nt_; ++r)
            for (std::size_t c = 0; c < nt_; ++c) slots_[r * nt_ + c] = m.entry(nodes_[r], nodes_[c]);
        select();
    }

    // The controls a device's currents and charges may depend on (bit k for
    // control k): the family knows from its record which lanes are zero
    // whatever the bias, and the load then skips them. All by default.
    void set_live(std::uint64_t mask) {
        live_mask_ = mask;
        prev_d_.fill(Vals{});
        select();
    }

    // Terminals whose current is zero whatever the bias (bit i), as the
    // family knows from its record: the load leaves them out of the
    // convergence test and the stamps. A terminal a charge ends on stays in.
    void set_idle(std::uint32_t mask) {
        idle_mask_ = mask;
        prev_i_.fill(0.0);
        totals_.fill(0.0);
        select();
    }

    // v(p) - v(n) of every control at x; entries beyond k are 0.
    Vals controls(std::span<const double> x) const {
        Vals v{};
        for (std::size_t k = 0; k < nc_; ++k) v[k] = x[nodes_[ctrl_[k].p]] - x[nodes_[ctrl_[k].n]];
        return v;
    }

    // The controls the last load evaluated at, as kept in the working state
    // vector: the previous iterate, or the accepted point right after the
    // engine rotated the history.
    Vals old(const ctx::States& states) const {
        Vals v{};
        for (std::size_t k = 0; k < nc_; ++k) v[k] = states[0][base_ + k];
        return v;
    }

    std::size_t q_slot(std::size_t j) const { return base_ + nc_ + 2 * j; }

    // currents[i] flows from terminal i's node into the device; charges[j]
    // is charge j. Returns false when a terminal current moved further than
    // the tolerances from its linear prediction (never on the first load).
    bool load(ctx::LoadCtx& cx, const Vals& ctrl_new, const Vals& ctrl_eval, std::span<const D> currents,
              std::span<const D> charges, bool check) {
        return load_lanes<N, false>(cx, ctrl_new, ctrl_eval, currents, charges, check);
    }

    // The same with currents and charges evaluated on the live controls
    // only: lane a of each is control a of the live set, in control order
    // (a family that carries fewer lanes saves their arithmetic).
    // Split: cx loads one piece of a group split over threads.
    template <std::size_t M, bool Split = false>
    bool load_packed(ctx::LoadCtx& cx, const Vals& ctrl_new, const Vals& ctrl_eval,
                     std::span<const Dual<M>> currents, std::span<const Dual<M>> charges, bool check) {
        assert(n_live_ <= M);
        // With exactly M live controls the lane loops have a fixed length.
        if (n_live_ == M) return load_lanes<M, true, M, Split>(cx, ctrl_new, ctrl_eval, currents, charges, check);
        return load_lanes<M, true, 0, Split>(cx, ctrl_new, ctrl_eval, currents, charges, check);
    }

    // Every value slot and right-hand-side row a load may add to.
    void footprint(std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const {
        for (const auto& pr : pairs_) slots.insert(slots.end(), pr.begin(), pr.end());
        rows.insert(rows.end(), nodes_.begin(), nodes_.begin() + nt_);
    }

    // The live controls (set_live), in control order.
    std::size_t n_live() const { return n_live_; }

    // For a family that stamps its own loads: keeps G and C of the load
    // outside a transient from its currents and charges on the live lanes
    // (as load_packed takes them).
    template <std::size_t M>
    void keep_small_signal(std::span<const Dual<M>> currents, std::span<const Dual<M>> charges) {
        keep_small_signal_lanes<M, true>(std::min(n_live_, M), currents, charges);
    }

    // The same from an evaluation over every control: each value's lanes of
    // the controls set in live (bit k for control k) are packed in control
    // order first.
    template <std::size_t M, std::size_t NC, std::size_t NQ>
    void keep_small_signal_full(std::uint64_t live, const std::array<Dual<M>, NC>& currents,
                                const std::array<Dual<M>, NQ>& charges) {
        std::array<Dual<M>, NC> pc{};
        std::array<Dual<M>, NQ> pq{};
        auto pack = [live](const Dual<M>& x, Dual<M>& out) {
            std::size_t a = 0;
            for (std::size_t k = 0; k < M; ++k)
                if (live >> k & 1u) out.d[a++] = x.d[k];
        };
        for (std::size_t i = 0; i < NC; ++i) pack(currents[i], pc[i]);
        for (std::size_t j = 0; j < NQ; ++j) pack(charges[j], pq[j]);
        keep_small_signal<M>(pc, pq);
    }

    // G + jωC of the last load outside a transient.
    void load_ac(ctx::AcCtx& cx) const {
        for (std::size_t i = 0; i < nt_ * nt_; ++i) {
            if (g_[i] == 0.0 && c_[i] == 0.0) continue;
            cx.add(slots_[i], {g_[i], cx.omega * c_[i]});
        }
    }

    // Small-signal current into the device at each terminal, into out[0..nt).
    void ac_currents(std::span<const std::complex<double>> x, double omega,
                     std::span<std::complex<double>> out) const {
        for (std::size_t i = 0; i < nt_; ++i) {
            std::complex<double> s{0.0, 0.0};
            for (std::size_t j = 0; j < nt_; ++j)
                s += std::complex<double>(g_[i * nt_ + j], omega * c_[i * nt_ + j]) * x[nodes_[j]];
            out[i] = s;
        }
    }

    double trunc(const ctx::TruncCtx& cx) const {
        double r = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < charges_.size(); ++j) {
            const double h = cx.charge_step(q_slot(j));
            if (h < r) r = h;  // NaN never wins
        }
        return r;
    }

    // The next load does not test convergence.
    void reset() { evaluated_ = false; }

    // The last total current of terminal i (device plus charge currents).
    double total(std::size_t i) const { return totals_[i]; }
    double charge_current(std::size_t j) const { return q_cur_[j]; }
    double g(std::size_t r, std::size_t c) const { return g_[r * nt_ + c]; }
    double c(std::size_t r, std::size_t c) const { return c_[r * nt_ + c]; }

    // Set by the family: terminals left out of the convergence test (bit i)
    // and charges left out of the AC capacitance matrix (bit j).
    std::uint32_t exclude_terms = 0;
    std::uint64_t exclude_charges = 0;

private:
    // F: the number of live controls when the caller knows it (0: n_live_).
    template <std::size_t M, bool Packed, std::size_t F = 0, bool Split = false>
    bool load_lanes(ctx::LoadCtx& cx, const Vals& ctrl_new, const Vals& ctrl_eval,
                    std::span<const Dual<M>> currents, std::span<const Dual<M>> charges, bool check) {
        // The derivatives are kept on the live lanes only, in order (lane a
        // is control live_[a]), so every loop below runs over consecutive
        // values; packed inputs hold lane a at a.
        const auto at = [&](std::size_t a) -> std::size_t {
            if constexpr (Packed)
                return a;
            else
                return live_[a];
        };
        bool ok = true;
        const std::size_t nl = F != 0 ? F : n_live_;
        if (check && evaluated_) {
            Vals dc;
            for (std::size_t a = 0; a < nl; ++a) dc[a] = ctrl_new[live_[a]] - prev_ctrl_[live_[a]];
            for (std::size_t t = 0; t < n_terms_ && ok; ++t) {
                const std::size_t i = terms_[t];
                if (exclude_terms & (1u << i)) continue;
                double e = prev_i_[i];
                const auto& pd = prev_d_[i];
                for (std::size_t a = 0; a < nl; ++a) e += pd[a] * dc[a];
                const double f = currents[i].v;
                const double tol = cx.params.reltol * std::max(std::fabs(e), std::fabs(f)) + cx.params.abstol;
                if (!(std::fabs(e - f) <= tol)) ok = false;
            }
        }
        std::array<Vals, MAXT> rows;
        for (std::size_t t = 0; t < n_terms_; ++t) {
            const std::size_t i = terms_[t];
            prev_i_[i] = currents[i].v;
            totals_[i] = currents[i].v;
            const auto& d = currents[i].d;
            for (std::size_t a = 0; a < nl; ++a) rows[i][a] = prev_d_[i][a] = d[at(a)];
        }
        prev_ctrl_ = ctrl_eval;
        evaluated_ = true;
        auto& s0 = cx.states[0];
        for (std::size_t k = 0; k < nc_; ++k) s0[base_ + k] = ctrl_eval[k];

        const std::size_t nq = std::min(charges.size(), charges_.size());
        for (std::size_t j = 0; j < nq; ++j) {
            const std::size_t slot = q_slot(j);
            s0[slot] = charges[j].v;
            const double ag0 = cx.integrate(slot);
            const double iq = s0[slot + 1];
            q_cur_[j] = iq;
            const auto [u, v] = charges_[j];
            totals_[u] += iq;
            totals_[v] -= iq;
            if (ag0 != 0.0) {
                const auto& d = charges[j].d;
                for (std::size_t a = 0; a < nl; ++a) {
                    const double g = ag0 * d[at(a)];
                    rows[u][a] += g;
                    rows[v][a] -= g;
                }
            }
        }

        Vals ce;
        for (std::size_t a = 0; a < nl; ++a) ce[a] = ctrl_eval[live_[a]];
        for (std::size_t t = 0; t < n_stamp_; ++t) {
            const std::size_t i = stamp_[t];
            const auto& row = rows[i];
            double lin = totals_[i];
            for (std::size_t a = 0; a < nl; ++a) lin -= row[a] * ce[a];
            cx.template put_rhs<Split, true>(nodes_[i], lin);
            const auto* pr = &pairs_[i * N];
            for (std::size_t b = 0; b < n_active_; ++b) {
                const double g = row[active_[b]];
                if (g == 0.0) continue;
                cx.template put<Split>(pr[b][0], g);
                cx.template put<Split, true>(pr[b][1], g);
            }
        }

        if (!cx.is_tran()) keep_small_signal_lanes<M, Packed>(nl, currents, charges);
        return ok;
    }

    template <std::size_t M, bool Packed>
    void keep_small_signal_lanes(std::size_t nl, std::span<const Dual<M>> currents, std::span<const Dual<M>> charges) {
        const auto at = [&](std::size_t a) -> std::size_t {
            if constexpr (Packed)
                return a;
            else
                return live_[a];
        };
        const std::size_t nq = std::min(charges.size(), charges_.size());
        std::fill(g_.begin(), g_.end(), 0.0);
        std::fill(c_.begin(), c_.end(), 0.0);
        for (std::size_t i = 0; i < nt_; ++i)
            for (std::size_t a = 0; a < nl; ++a) {
                const std::size_t k = live_[a];
                g_[i * nt_ + ctrl_[k].p] += currents[i].d[at(a)];
                g_[i * nt_ + ctrl_[k].n] -= currents[i].d[at(a)];
            }
        for (std::size_t j = 0; j < nq; ++j) {
            if (exclude_charges & (std::uint64_t{1} << j)) continue;
            const auto [u, v] = charges_[j];
            for (std::size_t a = 0; a < nl; ++a) {
                const std::size_t k = live_[a];
                const double dq = charges[j].d[at(a)];
                c_[u * nt_ + ctrl_[k].p] += dq;
                c_[u * nt_ + ctrl_[k].n] -= dq;
                c_[v * nt_ + ctrl_[k].p] -= dq;
                c_[v * nt_ + ctrl_[k].n] += dq;
            }
        }
    }

    // The live controls in order, and those of them that stamp (their two
    // nodes differ).
    void select() {
        // The terminals the load visits, and those of them that stamp (a
        // grounded terminal's row lands only in the discarded sink).
        std::uint32_t keep = ~idle_mask_;
        for (const auto& q : charges_) keep |= (1u << q.p) | (1u << q.n);
        n_terms_ = n_stamp_ = 0;
        for (std::size_t i = 0; i < nt_; ++i) {
            if (!(keep & (1u << i))) continue;
            terms_[n_terms_++] = static_cast<std::uint8_t>(i);
            if (nodes_[i] != 0) stamp_[n_stamp_++] = static_cast<std::uint8_t>(i);
        }
        n_live_ = n_active_ = 0;
        for (std::size_t k = 0; k < nc_; ++k) {
            if (!(live_mask_ & (std::uint64_t{1} << k))) continue;
            if (nodes_[ctrl_[k].p] != nodes_[ctrl_[k].n]) {
                active_[n_active_] = static_cast<std::uint8_t>(n_live_);
                for (std::size_t r = 0; r < nt_; ++r)
                    pairs_[r * N + n_active_] = {slots_[r * nt_ + ctrl_[k].p], slots_[r * nt_ + ctrl_[k].n]};
                ++n_active_;
            }
            live_[n_live_++] = static_cast<std::uint8_t>(k);
        }
    }

    std::size_t nt_ = 0;
    std::size_t nc_ = 0;
    std::size_t n_active_ = 0;
    std::size_t n_live_ = 0;
    std::uint64_t live_mask_ = ~std::uint64_t{0};
    std::uint32_t idle_mask_ = 0;
    std::size_t n_terms_ = 0;
    std::size_t n_stamp_ = 0;
    std::array<std::uint8_t, MAXT> terms_{};  // the terminals not idle, in order
    std::array<std::uint8_t, MAXT> stamp_{};  // those of them off ground
    std::size_t base_ = 0;
    std::array<std::size_t, MAXT> nodes_{};
    std::array<TermPair, N> ctrl_{};
    std::array<std::uint8_t, N> active_{};  // positions in live_ of the controls that stamp
    std::array<std::uint8_t, N> live_{};
    std::vector<TermPair> charges_;
    std::vector<std::size_t> slots_;                // nt x nt
    std::vector<std::array<std::size_t, 2>> pairs_;  // nt x N: (row, p), (row, n) of each stamping control
    std::array<double, MAXT> prev_i_{};
    std::array<Vals, MAXT> prev_d_{};  // packed on the live lanes
    Vals prev_ctrl_{};
    bool evaluated_ = false;
    std::array<double, MAXT> totals_{};
    std::vector<double> q_cur_;
    std::vector<double> g_;
    std::vector<double> c_;
};

extern template class Kernel<4>;
extern template class Kernel<13>;
extern template class Kernel<15>;

}  // namespace ostrel_sim::devices::kernel
