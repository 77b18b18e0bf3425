// Linear capacitors (letter C) and inductors (letter L) with their mutual
// couplings (letter K).
//
// A capacitor is a small equivalent circuit: pos -[rser]- mid -[lser || gshunt]-
// top -[C || gleak || ic hold]- neg, with gpar and cpar straight across the
// terminals. Internal nodes exist only for the parts that are present.
// An inductor is a branch-current element with a series resistance, a tiny
// default parallel conductance and an optional parallel capacitance; K
// elements add mutual inductances between inductor branches.
//
// Construction order for inductors: add and add_coupling in netlist order,
// set_ic for .ic currents, finish once (couplings resolved, default series
// resistance settled), then the usual allocations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "passive/passive_r.hpp"
#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::passive {

// Charge and incremental capacitance per unit capacitance of the
// voltage-dependent law 1 + vc1*v + vc2*v^2, with the charge frozen where the
// incremental capacitance would turn negative.
std::pair<double, double> unit_charge(double vc1, double vc2, double v);

struct Capacitor {
    std::string name;
    // Nodes, branches, state and matrix slots in 32 bits, as a resistor's
    // (ctx::narrow_index).
    std::uint32_t pos = 0, neg = 0;
    std::uint32_t mid = 0, top = 0;
    double c = 0, c_nom = 0, c_inc = 0;
    double vc1 = 0, vc2 = 0;
    // Temperature coefficients, held apart as most capacitors have none.
    struct Tempco {
        double model_tc1 = 0, model_tc2 = 0;
        std::vector<double> tcs;
        std::optional<double> tnom;
        std::optional<double> temp;
    };
    std::unique_ptr<Tempco> tempco;
    std::optional<double> ic;
    double rser = 0, lser = 0, gshunt = 0, gpar = 0, gleak = 0, cpar = 0;
    std::uint32_t branch = 0;
    std::uint32_t ic_branch = 0;
    std::uint32_t q_state = 0, l_state = 0, p_state = 0;
    std::array<std::uint32_t, 4> cap_slots{};  // (top,top) (neg,neg) (top,neg) (neg,top)
    // The slots of the parts a plain capacitor lacks, held apart: most
    // capacitors have none, and a large circuit has many capacitors.
    struct Parts {
        std::array<std::size_t, 4> ser_slots{};   // (pos,pos) (mid,mid) (pos,mid) (mid,pos)
        std::array<std::size_t, 5> lser_slots{};  // (mid,br) (top,br) (br,mid) (br,top) (br,br)
        std::array<std::size_t, 4> shunt_slots{};
        std::array<std::size_t, 4> term_slots{};
        std::array<std::size_t, 5> ic_slots{};  // (top,ic) (neg,ic) (ic,top) (ic,neg) (ic,ic)
    };
    std::unique_ptr<Parts> parts;  // from alloc_matrix, where any of them is present

    // (q, c_inc) at the voltage v across the capacitance.
    std::pair<double, double> charge(double v) const;
    // c from c_nom at circuit temperature temp_c.
    void update_temp(double temp_c, double tnom_env);
};

// Charge swings between current extrema, for landing steps on the peaks of
// steady oscillations.
struct ExtHist {
    double swing;
    double prev_swing;
    double q_ext;
};

// (name, pos, neg, leak conductance)
using CapLeak = std::tuple<std::string, std::size_t, std::size_t, double>;

class CapacitorGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup, public SplitGroup {
public:
    Status add(const Element& el, const Model* model, const ctx::SimParams& env);
    std::vector<CapLeak> dc_leaks() const;

    std::string_view kind() const override { return "C"; }
    void reserve(std::size_t devices) override { items_.reserve(devices); }
    std::size_t len() const override { return items_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    void noise(const ctx::NoiseCtx& c, std::vector<ctx::NoiseSrc>& out) override;
    void init_uic(Solution x, ctx::States& states) override;
    void accept(Solution x, ctx::States& states, double t) override;
    double trunc(ctx::TruncCtx& c, Solution x, Solution x_prev) override;
    std::size_t trunc_grain() const override;
    double trunc_range(ctx::TruncCtx& c, Solution x, Solution x_prev, std::size_t begin, std::size_t end) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    bool outputs_ac_concurrent() const override { return true; }
    Status set_temp(const ctx::SimParams& env, double temp) override;

    const std::vector<Capacitor>& items() const { return items_; }

private:
    // What the load and the truncation test read of each capacitor, packed
    // so that a group of thousands streams through a few cache lines per
    // device. plain: only the capacitance and its leak (no series parts,
    // voltage law, terminal extras or initial-condition hold).
    struct Hot {
        std::uint32_t top = 0, neg = 0, q_state = 0;
        bool plain = false;
        // neg is ground: three of the four slots are the discarded slot 0,
        // whose additions would only chain one stamp on the next.
        bool grounded = false;
        double c = 0, gleak = 0;
        std::array<std::uint32_t, 4> slots{};
    };
    void make_hot();
    void load_one(ctx::LoadCtx& ctx, Capacitor& c, bool dc, bool hold);
    // The integration formula of a load: none (DC), two points and the last
    // current (backward Euler, trapezoidal), three points (Gear).
    enum class Integration : std::uint8_t { None, TwoPoint, ThreePoint };
    template <Integration I>
    void load_span(ctx::LoadCtx& ctx, std::size_t from, std::size_t to);
    template <std::size_t O>
    double trunc_at(ctx::TruncCtx& ctx, const ctx::TruncCtx::Plan& plan, std::size_t begin, std::size_t end);

    std::vector<Capacitor> items_;
    std::vector<Hot> hot_;  // valid while hot_ok_; rebuilt by the next load
    std::vector<std::size_t> q_states_;  // every capacitor's charge slot, valid with hot_
    // For a plain capacitor: the end of the run of plain ones it sits in,
    // whose charges are estimated in one call. Valid with hot_.
    std::vector<std::uint32_t> plain_end_;
    bool hot_ok_ = false;
    std::vector<ExtHist> ext_;
    // Per capacitor, whether its two last swings (finite and about equal)
    // predict an extremum: set where accept() changes ext_.
    std::vector<std::uint8_t> may_land_;
    bool no_extremum_ = false;
};

// The step that lands on the predicted zero crossing of the current of the
// capacitance cap whose charge is at state slot q_state (a voltage peak), or
// +inf; may set ctx.landing.
double extremum_step(std::size_t q_state, double cap, const ExtHist& ext, ctx::TruncCtx& c);

struct Inductor {
    std::string name;
    std::size_t pos = 0, neg = 0;
    double l = 0, l_nom = 0;
    std::vector<double> tcs;
    std::optional<double> temp;
    double rser = 0;  // NaN until finish settles the default
    bool rser_given = false;
    double gpar = 0, cpar = 0;
    std::optional<double> ic;
    std::size_t branch = 0;
    std::size_t l_state = 0, p_state = 0;
    std::array<std::size_t, 5> slots{};  // (p,br) (n,br) (br,p) (br,n) (br,br)
    std::array<std::size_t, 4> par_slots{};

    void update_temp(double temp_c, double tnom_env);
    // The DC/transient parallel conductance: gpar, else 1e-12/|l|.
    double g_default() const;
};

struct Coupling {
    std::size_t i = 0, j = 0;
    double k = 0;
    double mutual = 0;
    std::array<std::size_t, 2> slots{};  // (br_i, br_j) (br_j, br_i)
};

class InductorGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    Status add(const Element& el, const ctx::SimParams& env);
    Status add_coupling(const Element& el);
    Status finish(const ctx::SimParams& env, const std::vector<std::string>& nonlinear);
    bool set_ic(std::string_view name, double current);

    std::string_view kind() const override { return "L"; }
    std::size_t len() const override { return items_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    void noise(const ctx::NoiseCtx& c, std::vector<ctx::NoiseSrc>& out) override;
    void init_uic(Solution x, ctx::States& states) override;
    double trunc(ctx::TruncCtx& c, Solution x, Solution x_prev) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    bool outputs_ac_concurrent() const override { return true; }
    Status set_temp(const ctx::SimParams& env, double temp) override;

    const std::vector<Inductor>& items() const { return items_; }
    const std::vector<Coupling>& couplings() const { return couplings_; }

private:
    struct PendingK {
        std::string name;
        std::vector<std::string> inductors;  // lower case
        double k;
    };
    std::vector<Inductor> items_;
    std::vector<Coupling> couplings_;
    std::vector<PendingK> pending_;
    std::vector<double> flux_;
    bool dc_ = true;
    bool thev_induc_ = false;
};

}  // namespace ostrel_sim::devices::passive
