// The contexts through which device groups take part in the modified nodal
// analysis. Lifecycle:
//  1. While an engine is built, every group reserves its internal nodes,
//     branch unknowns and state slots through an UnknownAlloc, then resolves
//     names and reserves matrix entries through a MatrixAlloc, keeping the
//     returned indices and slots (slot 0 is the ground sink).
//  2. Per Newton iteration the engine builds one LoadCtx over its own vectors
//     and hands it to every group; groups add through their stored slots and
//     never look a name up or allocate.
//  3. AcCtx, TruncCtx and NoiseCtx do the same for a small-signal load, a
//     truncation-error query and a noise evaluation.
// Unknown 0 is ground; the circuit's nodes come first, then extra nodes, then
// the internal nodes and branch currents of the groups in allocation order.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <unordered_map>
#include <type_traits>
#include <utility>
#include <vector>

#include "ostrel_netlist/options.hpp"
#include "ostrel_sparse/pattern.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim::ctx {

enum class UnknownKind : std::uint8_t { Node = 0, Branch = 1 };

// What every group's add operation and every context is handed: the
// circuit's options as the run uses them (the option rows' fields, with the
// circuit temperature and the conductances gmin caps worked in) and facts of
// the run; temperatures in degrees Celsius.
struct SimParams : ostrel_netlist::circuit::Options {
    // The capacitance of device-internal nodes: the option of that name, else
    // cshunt.
    double cshuntintern = 0.0;
    // What the circuit's first analysis is, for the models whose set-up
    // depends on it: AC or noise (small signal), or a frequency-response
    // run (its transient carries the analysers' injected stimulus).
    enum class FirstAnalysis : std::uint8_t { Other, SmallSignal, Fra };
    FirstAnalysis first_analysis = FirstAnalysis::Other;
    // Every analysis of the circuit is a DC sweep: no transient integrates
    // a charge and no small-signal analysis takes a capacitance, so a family
    // may leave out the charges its DC currents do not use.
    bool charges_unread = false;
    // Off when the engine is built; at every load they mirror the engine's
    // analysis flags of the same names.
    bool small_signal = false;
    bool noise = false;
    bool no_transition = false;
    bool no_extremum = false;
    // The run's cancellation flag, for groups whose own work between two
    // loads can take long; null when the run cannot be cancelled.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// Hands out unknowns and state slots while the engine is built.
struct UnknownAlloc {
    std::vector<std::string> names;
    std::vector<UnknownKind> kinds;
    std::unordered_map<std::string, std::size_t> branch_keys;
    std::size_t n_states = 0;

    // One Node unknown per name; an empty list gives the single unknown "0".
    explicit UnknownAlloc(const std::vector<std::string>& node_names);
    std::size_t internal_node(std::string name);
    // A later branch with the same key replaces the mapping.
    std::size_t branch(std::string name, std::optional<std::string_view> key = std::nullopt);
    // Reserves `count` consecutive state slots and returns the first.
    std::size_t states(std::size_t count);
    std::size_t size() const { return names.size(); }
};

// Reserves matrix value slots and resolves names, over borrowed engine data.
struct MatrixAlloc {
    ostrel_sparse::PatternBuilder& pattern;
    const std::unordered_map<std::string, std::size_t>& node_map;
    const std::unordered_map<std::string, std::size_t>& branch_keys;
    const std::vector<std::string>& output_names;
    std::vector<std::size_t>& probes;
    // When set, every slot entry() hands out is appended: the engine learns
    // which slots each group stamps.
    std::vector<std::size_t>* handed = nullptr;

    // 0 when either unknown is ground, else the pattern handle + 1.
    std::size_t entry(std::size_t row, std::size_t col);
    // (a,a), (b,b), (a,b), (b,a), reserved in that order.
    std::array<std::size_t, 4> conductance(std::size_t a, std::size_t b);
    // (p,cp), (p,cn), (n,cp), (n,cn).
    std::array<std::size_t, 4> vccs(std::size_t p, std::size_t n, std::size_t cp, std::size_t cn);
    // "0" and any case of "gnd" are ground; other names are folded.
    std::optional<std::size_t> node_of(std::string_view name) const;
    std::optional<std::size_t> branch_of(std::string_view name) const;
    // Position in the probe list of the output "kind(name)" (folded), added
    // on first request; none when no group evaluates such an output.
    std::optional<std::size_t> probe_of(std::string_view kind, std::string_view name);
};

// One output variable a group reports: as shown in results, and its kind.
struct OutVar {
    std::string name;
    ostrel_wave::VarKind kind = ostrel_wave::VarKind::DeviceCurrent;
    bool operator==(const OutVar&) const = default;
};

// The state history: entry 0 is the working vector the current load writes,
// entries 1 to 4 the last accepted points, newest first. A charge at slot s
// keeps its current at s + 1.
struct States {
    static constexpr std::size_t DEPTH = 5;
    std::array<std::vector<double>, DEPTH> v;
    // The slot ranges [first, last) rotate and restore copy from entry 1
    // into the working vector; all slots while `partial` is off. The slots
    // left out belong to groups that write every slot of theirs at every
    // load before anything reads it, and read their last load's values
    // through previous(): no copy of them is needed after a step.
    std::vector<std::pair<std::size_t, std::size_t>> carried;
    bool partial = false;
    // Set by rotate and restore, cleared by the next load: until then the
    // last load's values are those of the accepted point in entry 1, and
    // the working vector holds them only in the carried slots.
    bool fresh = false;

    States() = default;
    explicit States(std::size_t count);
    std::vector<double>& operator[](std::size_t i) { return v[i]; }
    const std::vector<double>& operator[](std::size_t i) const { return v[i]; }
    std::size_t len() const { return v[0].size(); }
    // After an accepted point: the oldest vector becomes the working one,
    // starting as the accepted state now in entry 1.
    void rotate();
    // After a rejected step: the working vector starts again from entry 1.
    void restore();
    // Start of a transient: the working vector fills the whole history.
    void fill_history();
    // The values the last load left in the working vector, for a load that
    // reads them before writing its own.
    const double* previous() const { return (fresh ? v[1] : v[0]).data(); }
    // Completes the working vector after rotate or restore, for a reader or
    // a copy of all of it: the slots restore left out then hold entry 1's
    // values too.
    void settle();
};

// Integration coefficients of one time step.
struct Integ {
    std::uint32_t order = 1;
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    std::array<double, 4> h{};  // current step and the three before, newest first
    bool gear = false;

    // Order 1 is backward Euler; order 2 Gear (variable-step BDF2) or trapezoidal.
    static Integ make(std::uint32_t order, bool gear, double h, double h1);
};

enum class InitMode : std::uint8_t { FromScratch = 0, Limited = 1 };

// Where one piece of a load split over threads puts its stamps. Every value
// slot and right-hand-side row has an owner: the first piece whose devices
// may add to it. The owner adds in place while the pieces run; the others
// log their additions and subtractions, and the engine applies the logs
// afterwards piece by piece, so every entry sums in device order exactly as
// on one thread.
struct SplitLog {
    static constexpr std::uint16_t NOBODY = 0xffff;
    // Marks a logged subtraction in the index.
    static constexpr std::size_t SUB = std::size_t{1} << (8 * sizeof(std::size_t) - 1);
    const std::uint16_t* own_values = nullptr;
    const std::uint16_t* own_rhs = nullptr;
    std::uint16_t piece = 0;
    std::vector<std::pair<std::size_t, double>> values;
    std::vector<std::pair<std::size_t, double>> rhs;

    template <bool Sub>
    static void apply(double& to, double v) {
        if constexpr (Sub)
            to -= v;
        else
            to += v;
    }
    static void replay(std::span<double> to, const std::vector<std::pair<std::size_t, double>>& log) {
        for (const auto& [i, v] : log) {
            if (i & SUB)
                to[i & ~SUB] -= v;
            else
                to[i] += v;
        }
    }
};

// One Newton load, borrowing the engine's vectors for the call.
struct LoadCtx {
    std::optional<std::span<const double>> predicted;
    std::span<double> values;
    std::span<double> rhs;
    std::span<const double> x;
    std::span<const double> probe_values;
    std::optional<Integ> integ;
    double time = 0.0;
    double src_factor = 1.0;
    // The round-off bound of the node currents: it may move noncon only,
    // never a stamp or what the group keeps of the load.
    double roundoff = 0.0;
    States& states;
    const SimParams& params;
    std::uint32_t noncon = 0;
    InitMode mode = InitMode::Limited;
    bool use_ic = false;
    // The first device of this load whose evaluation gave a non-finite value.
    std::string_view nonfinite{};
    // Set while this context loads one piece of a group on a worker.
    SplitLog* split = nullptr;

    void add(std::size_t slot, double v) { values[slot] += v; }
    // For a device that stamps nothing because its evaluation was not finite:
    // the iterate counts as unconverged, and a run that fails names it.
    void reject_nonfinite(std::string_view device) {
        ++noncon;
        if (nonfinite.empty()) nonfinite = device;
    }
    void stamp_g(const std::array<std::size_t, 4>& s, double g) { put_g<false>(s, g); }
    void stamp_vccs(const std::array<std::size_t, 4>& s, double g) {
        values[s[0]] += g;
        values[s[1]] -= g;
        values[s[2]] -= g;
        values[s[3]] += g;
    }
    // A current i flowing from a through the device to b.
    void stamp_i(std::size_t a, std::size_t b, double i) { put_i<false>(a, b, i); }
    // The stamps of a group that loads in pieces (Split: this context loads
    // one piece): an addition (Sub false) or a subtraction at a value slot.
    template <bool Split, bool Sub = false>
    void put(std::size_t slot, double v) {
        put_in<Split, Sub, false>(values, slot, v);
    }
    template <bool Split, bool Sub = false>
    void put_rhs(std::size_t row, double v) {
        put_in<Split, Sub, true>(rhs, row, v);
    }
    template <bool Split, bool Sub, bool Rhs>
    void put_in(std::span<double> to, std::size_t i, double v) {
        if constexpr (Split) {
            if ((Rhs ? split->own_rhs : split->own_values)[i] != split->piece) {
                (Rhs ? split->rhs : split->values).emplace_back(Sub ? i | SplitLog::SUB : i, v);
                return;
            }
        }
        SplitLog::apply<Sub>(to[i], v);
    }
    // stamp_g and stamp_i, for a group that may load in pieces.
    template <bool Split>
    void put_g(const std::array<std::size_t, 4>& s, double g) {
        put<Split>(s[0], g);
        put<Split>(s[1], g);
        put<Split, true>(s[2], g);
        put<Split, true>(s[3], g);
    }
    template <bool Split>
    void put_i(std::size_t a, std::size_t b, double i) {
        put_rhs<Split, true>(a, i);
        put_rhs<Split>(b, i);
    }
    bool is_tran() const { return integ.has_value(); }
    // Turns the charge at state slot s into its current at s + 1 and returns
    // c0, the factor from the charge's derivative to the companion
    // conductance; outside a transient writes 0 and returns 0. Inlined even
    // into large loads: every charge of every device passes here on every
    // load.
    [[gnu::always_inline]] double integrate(std::size_t s) {
        auto& s0 = states[0];
        if (!integ) {
            s0[s + 1] = 0.0;
            return 0.0;
        }
        const auto& s1 = states[1];
        const Integ& in = *integ;
        double i;
        if (in.c2 != 0.0)
            i = in.c0 * s0[s] + in.c1 * s1[s] + in.c2 * states[2][s];
        else
            i = in.c0 * (s0[s] - s1[s]) + in.c3 * s1[s + 1];
        s0[s + 1] = i;
        return in.c0;
    }
    // Whether a device current moved within tolerance of its previous
    // iterate; a NaN |old| counts as |new|. Inline: asked for every current
    // of every device on every load.
    bool current_converged(double new_value, double old_value) const {
        const double fa = std::abs(new_value);
        const double fb = std::abs(old_value);
        const double m = std::isnan(fb) ? fa : std::max(fa, fb);
        return std::abs(new_value - old_value) <= params.reltol * m + params.abstol;
    }
};

// A load's charge integration with the coefficients and state vectors read
// once for all its devices: through the context each state store would
// force them to be read again. integrate<F> does what LoadCtx::integrate
// does, with the formula chosen once per load (form()).
struct ChargeIntegrator {
    // None outside a transient; else from the last two charges (c2 = 0) or
    // the last three.
    enum class Form { None, Two, Three };

    double* s0;
    const double* s1;
    const double* s2;
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    bool tran;

    explicit ChargeIntegrator(LoadCtx& c)
        : s0(c.states[0].data()), s1(c.states[1].data()), s2(c.states[2].data()), tran(c.is_tran()) {
        if (tran) c0 = c.integ->c0, c1 = c.integ->c1, c2 = c.integ->c2, c3 = c.integ->c3;
    }
    Form form() const { return !tran ? Form::None : c2 != 0.0 ? Form::Three : Form::Two; }
    template <Form F>
    [[gnu::always_inline]] double integrate(std::size_t s) const { return at<F>(s0 + s, s1 + s, s2 + s); }
    // The charges at s, s + 2, ... (count of them), one formula for all.
    [[gnu::always_inline]] double integrate_run(std::size_t s, std::size_t count) const {
        double* q0 = s0 + s;
        const double* q1 = s1 + s;
        const double* q2 = s2 + s;
        const std::size_t end = 2 * count;
        double g = 0.0;
        switch (form()) {
            case Form::None:
                for (std::size_t k = 0; k < end; k += 2) g = at<Form::None>(q0 + k, q1 + k, q2 + k);
                break;
            case Form::Two:
                for (std::size_t k = 0; k < end; k += 2) g = at<Form::Two>(q0 + k, q1 + k, q2 + k);
                break;
            default:
                for (std::size_t k = 0; k < end; k += 2) g = at<Form::Three>(q0 + k, q1 + k, q2 + k);
                break;
        }
        return g;
    }

private:
    // The charge at q0[0] and its current at q0[1], with its history at q1
    // and q2.
    template <Form F>
    [[gnu::always_inline]] double at(double* q0, const double* q1, const double* q2) const {
        if constexpr (F == Form::None) {
            q0[1] = 0.0;
            return 0.0;
        }
        double i;
        if constexpr (F == Form::Three)
            i = c0 * q0[0] + c1 * q1[0] + c2 * q2[0];
        else
            i = c0 * (q0[0] - q1[0]) + c3 * q1[1];
        q0[1] = i;
        return c0;
    }
};

// One small-signal load at angular frequency omega.
struct AcCtx {
    using C = std::complex<double>;
    std::span<C> values;
    std::span<C> rhs;
    std::span<const double> x;
    const States& states;
    const SimParams& params;
    double omega = 0.0;

    void add(std::size_t slot, C y) { values[slot] += y; }
    void add_re(std::size_t slot, double v) { values[slot] += v; }
    void stamp_y(const std::array<std::size_t, 4>& s, C y) {
        values[s[0]] += y;
        values[s[1]] += y;
        values[s[2]] -= y;
        values[s[3]] -= y;
    }
    void stamp_g(const std::array<std::size_t, 4>& s, double g) { stamp_y(s, C(g, 0.0)); }
    void stamp_c(const std::array<std::size_t, 4>& s, double c) { stamp_y(s, C(0.0, omega * c)); }
    void stamp_vccs(const std::array<std::size_t, 4>& s, double g) {
        values[s[0]] += g;
        values[s[1]] -= g;
        values[s[2]] -= g;
        values[s[3]] += g;
    }
};

// The operations of the truncation estimate on one double or on two side by
// side; each lane gives exactly what the scalar form gives.
namespace lanes {
using D2 = double __attribute__((vector_size(16)));
using I2 = long long __attribute__((vector_size(16)));
template <class T>
T splat(double v);
template <>
inline double splat<double>(double v) {
    return v;
}
template <>
inline D2 splat<D2>(double v) {
    return D2{v, v};
}
inline double abs(double a) { return std::abs(a); }
inline D2 abs(D2 a) { return reinterpret_cast<D2>(reinterpret_cast<I2>(a) & ~reinterpret_cast<I2>(D2{-0.0, -0.0})); }
// std::max: b only where a < b.
inline double max(double a, double b) { return std::max(a, b); }
inline D2 max(D2 a, D2 b) { return a < b ? b : a; }
// a where t is NaN, else b.
inline double nan_then(double t, double a, double b) { return std::isnan(t) ? a : b; }
inline D2 nan_then(D2 t, D2 a, D2 b) { return t != t ? a : b; }
// The correctly rounded root of each lane, as std::sqrt gives it.
inline D2 sqrt(D2 a) {
#if defined(__SSE2__)
    return __builtin_ia32_sqrtpd(a);
#else
    return D2{std::sqrt(a[0]), std::sqrt(a[1])};
#endif
}
}  // namespace lanes

// One truncation-error query after a transient step.
struct TruncCtx {
    double min_step = 0.0;
    double time = 0.0;
    const States& states;
    const SimParams& params;
    Integ integ;
    bool landing = false;  // shared: reject when the returned step is below the step taken
    bool limited = false;  // per group: this group's limit decides; cleared before each group
    // Receives one line per estimate when the run asks for them.
    const std::function<void(std::string_view)>* trace = nullptr;

    // What charge_step_k reads that is the same for every charge of one
    // query: the tolerances, the order and its error factor, the step sums
    // the divided differences divide by, and the history vectors.
    struct Plan {
        std::array<const double*, States::DEPTH> st{};
        double reltol = 0.0, abstol = 0.0, chgtol = 0.0, trtol = 0.0;
        double h0 = 0.0;
        double factor = 0.0;
        // w[level][j]: the divisor of difference j at that level.
        std::array<std::array<double, 4>, 4> w{};
        std::uint32_t order = 1;  // 1 to 3
        bool tracing = false;
    };
    // Set by prepare(); a context made without it works the plan out on
    // every call. Prepare again after changing integ, states or params.
    std::optional<Plan> plan{};

    // f(std::integral_constant<std::size_t, O>) for a plan's order O: one
    // compiled estimate per order.
    template <class F>
    static double at_order(std::uint32_t order, F&& f) {
        switch (order) {
            case 1:
                return f(std::integral_constant<std::size_t, 1>{});
            case 2:
                return f(std::integral_constant<std::size_t, 2>{});
            default:
                return f(std::integral_constant<std::size_t, 3>{});
        }
    }

    Plan make_plan() const;
    void prepare() { plan = make_plan(); }

    // Largest step the truncation error of the charge at slot s allows;
    // k scales the current tolerance.
    double charge_step_k(std::size_t s, double k) const {
        // Order 2, the order most steps take, inline; the rest out of line,
        // so that the families' trunc loops stay small.
        if (plan && plan->order == 2) [[likely]]
            return charge_step_at<2>(*plan, s, k);
        return plan ? charge_step_with(*plan, s, k) : charge_step_with(make_plan(), s, k);
    }
    double charge_step(std::size_t s) const { return charge_step_k(s, 1.0); }
    // The smallest of charge_step_k(s, k) over the charges at the given
    // slots under a plan of order O, infinity for none; a NaN estimate never
    // wins. The charges go through two at a time, side by side: a family
    // hands over a device's charges (or a list of them kept from set-up) in
    // one call instead of asking for them one by one.
    template <std::size_t O>
    double min_charge_step_at(const Plan& pl, std::span<const std::size_t> slots, double k) const {
        double h = std::numeric_limits<double>::infinity();
        const std::size_t* s = slots.data();
        const std::size_t n = slots.size();
        std::size_t i = 0;
        for (; i + 1 < n; i += 2) {
            const auto two = charge_steps_at<O>(pl, s[i], s[i + 1], k);
            if (two[0] < h) h = two[0];
            if (two[1] < h) h = two[1];
        }
        if (i < n) {
            const double one = charge_step_at<O>(pl, s[i], k);
            if (one < h) h = one;
        }
        return h;
    }
    double charge_step_with(const Plan& pl, std::size_t s, double k) const;
    // charge_step_k for a plan of order O, for loops that dispatch once.
    template <std::size_t O>
    double charge_step_at(const Plan& pl, std::size_t s, double k) const {
        double d[O + 2];
        for (std::size_t j = 0; j < O + 2; ++j) d[j] = pl.st[j][s];
        double tol;
        const double base = estimate<O>(pl, pl.st[0][s + 1], pl.st[1][s + 1], d, k, tol);
        double result;
        if constexpr (O == 1)
            result = base;
        else if constexpr (O == 2)
            result = std::sqrt(base);
        else
            result = std::pow(base, 1.0 / 3.0);
        if (pl.tracing) [[unlikely]]
            trace_estimate(s, O, tol, d[0]);
        return result;
    }
    // The same for the charges at slots a and b, the two computed side by
    // side: the division-bound part takes one vector operation for two.
    template <std::size_t O>
    std::array<double, 2> charge_steps_at(const Plan& pl, std::size_t a, std::size_t b, double k) const {
        using lanes::D2;
        D2 d[O + 2];
        for (std::size_t j = 0; j < O + 2; ++j) d[j] = D2{pl.st[j][a], pl.st[j][b]};
        D2 tol;
        const D2 base = estimate<O>(pl, D2{pl.st[0][a + 1], pl.st[0][b + 1]}, D2{pl.st[1][a + 1], pl.st[1][b + 1]}, d, k, tol);
        std::array<double, 2> result;
        if constexpr (O == 2) {
            // Both roots in one instruction: the divide and root unit is
            // what these estimates wait for.
            const D2 root = lanes::sqrt(base);
            result = {root[0], root[1]};
        } else {
            for (std::size_t l = 0; l < 2; ++l) result[l] = O == 1 ? base[l] : std::pow(base[l], 1.0 / 3.0);
        }
        if (pl.tracing) [[unlikely]] {
            trace_estimate(a, O, tol[0], d[0][0]);
            trace_estimate(b, O, tol[1], d[0][1]);
        }
        return result;
    }

private:
    // The estimate before its root, on one charge (T double) or two side by
    // side (lanes::D2), each lane through the same operations: the larger
    // of the current and charge tolerances (into tol) over the highest
    // divided difference of order O of the charge history d, which is left
    // in d[0]. Point O + 1 lies in state 4 when O = 3.
    template <std::size_t O, class T>
    static T estimate(const Plan& pl, T i0, T i1, T (&d)[O + 2], double k, T& tol) {
        static_assert(O >= 1 && O <= 3);
        using lanes::abs;
        using lanes::max;
        using lanes::splat;
        // A NaN |i1| counts as |i0|.
        const T ai0 = abs(i0), ai1 = abs(i1);
        const T tol_i = k * (pl.reltol * lanes::nan_then(ai1, ai0, max(ai0, ai1)) + pl.abstol);
        const T tol_q = pl.reltol * max(max(abs(d[0]), abs(d[1])), splat<T>(pl.chgtol)) / pl.h0;
        tol = max(tol_i, tol_q);
        // Unrolled, the differences of one level divide side by side.
#pragma GCC unroll 8
        for (std::size_t level = 0; level <= O; ++level) {
#pragma GCC unroll 8
            for (std::size_t j = 0; j < O + 1 - level; ++j) d[j] = (d[j] - d[j + 1]) / pl.w[level][j];
        }
        return tol * pl.trtol / max(splat<T>(pl.abstol), pl.factor * abs(d[0]));
    }
    void trace_estimate(std::size_t s, std::size_t o, double tol, double diff) const;
};

enum class NoiseKind : std::uint8_t {
    Pair = 0,    // a current between two unknowns (a, b)
    Single = 1,  // a voltage noise in the branch equation of unknown a
    Quad = 2,    // two fully correlated two-unknown branches (a, b) and (c, d)
};

struct NoiseSrc {
    NoiseKind kind = NoiseKind::Pair;
    std::array<std::size_t, 4> nodes{};
    std::string device;
    std::string label;
    double density = 0.0;

    static NoiseSrc pair(std::size_t a, std::size_t b, std::string device, std::string label, double density) {
        return {NoiseKind::Pair, {a, b, 0, 0}, std::move(device), std::move(label), density};
    }
    static NoiseSrc single(std::size_t a, std::string device, std::string label, double density) {
        return {NoiseKind::Single, {a, 0, 0, 0}, std::move(device), std::move(label), density};
    }
    static NoiseSrc quad(std::size_t a, std::size_t b, std::size_t c, std::size_t d, std::string device,
                         std::string label, double density) {
        return {NoiseKind::Quad, {a, b, c, d}, std::move(device), std::move(label), density};
    }
};

// One noise evaluation at frequency freq (Hz).
struct NoiseCtx {
    std::span<const double> x;
    const States& states;
    const SimParams& params;
    double freq = 0.0;

    double kt() const { return (params.temp + 273.15) * 1.3806504e-23; }
    double thermal(double g) const { return 4.0 * kt() * std::abs(g); }
    static double shot(double i) { return 3.204352974e-19 * std::abs(i); }
    static double flicker(double kf, double af, double i, double f);
};

// How a device's name appears inside the names of its outputs.
inline std::string dev_display(std::string_view name) { return std::string(name); }

}  // namespace ostrel_sim::ctx
