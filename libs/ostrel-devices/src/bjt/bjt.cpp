#include "bjt/bjt.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "bjt/bjt_hand.hpp"
#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::bjt {

namespace {

constexpr double kDegToRad = 0.017453292519943295;

using kernel::TermPair;

constexpr TermPair tp(Slot a, Slot b) {
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}

// The wiring of controls and charges is fixed by the record's geometry and
// parasitic.
std::array<TermPair, NCTL> control_pairs(const BjtCore& b) {
    Slot r = b.lateral ? Bp : (b.has_parasitic() ? Cp : Ci);
    Slot o = b.lateral ? B : C;
    return {tp(Bp, Ep), tp(Bp, Ci), tp(B, Ci), tp(S, r),  tp(Bp, Cp), tp(B, Bp), tp(C, Cp),
            tp(E, Ep),  tp(S, o),   tp(B, C),  b.renode() ? tp(P, Cp) : tp(B, Cp), tp(S, Cp),
            tp(B, P)};
}

// The kernel over a terminal list.
kernel::Kernel<NCTL> make_kernel(const BjtCore& b, const std::array<std::size_t, NSLOTS>& nodes) {
    Slot r = b.lateral ? Bp : (b.has_parasitic() ? Cp : Ci);
    Slot o = b.lateral ? B : C;
    const std::array<TermPair, NCHG> charges{tp(Bp, Ep), tp(Bp, Ci), tp(B, Ci), tp(Bp, Cp),
                                             tp(S, r),   tp(S, o),   tp(B, C)};
    return kernel::Kernel<NCTL>(nodes, control_pairs(b), charges);
}

// Row and control of each stamp entry, and the first entry of each row.
constexpr std::array<std::pair<Slot, Ctl>, NENT> kEnt{{
    {C, VRC},   {C, VSO},   {C, VBCX},
    {B, VBX},   {B, VRB},   {B, VSO},   {B, VBCX},
    {E, VRE},
    {S, VSR},   {S, VSO},
    {Cp, VBC},  {Cp, VBN},  {Cp, VRC},
    {Bp, VBE},  {Bp, VBC},  {Bp, VSR},  {Bp, VBN}, {Bp, VRB},
    {Ep, VBE},  {Ep, VBC},  {Ep, VRE},
    {Ci, VBE},  {Ci, VBC},  {Ci, VBX},  {Ci, VSR}, {Ci, VBN},
}};
constexpr std::array<std::size_t, NSLOTS + 1> kRow{C_RC, B_BX, E_RE, S_SR, CP_BC, BP_BE, EP_BE, CI_BE, NENT, NENT};

// Calls f with each index of a row's entries as a constant, so that the
// loops over the stamp unroll to straight code.
template <std::size_t Lo, typename F, std::size_t... I>
inline void each_at(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, Lo + I>{}), ...);
}
template <std::size_t Row, typename F>
inline void each_in_row(F&& f) {
    each_at<kRow[Row]>(f, std::make_index_sequence<kRow[Row + 1] - kRow[Row]>{});
}
template <typename F>
inline void each_row(F&& f) {
    each_at<0>(f, std::make_index_sequence<NSLOTS>{});
}

// The entries of a transistor without substrate, epitaxial region or
// outer base-collector charge.
constexpr std::uint32_t kPlain = 1u << C_RC | 1u << B_RB | 1u << E_RE | 1u << CP_RC | 1u << BP_BE | 1u << BP_BC |
                                 1u << BP_RB | 1u << EP_BE | 1u << EP_BC | 1u << EP_RE | 1u << CI_BE | 1u << CI_BC;
// Those of one without series resistances either: the entries of the
// resistances have zero slopes, which add nothing to the system and, as
// their controls sit across one node (+0 on a finite iterate), nothing to a
// row's current or its prediction. The system starts from +0 and only adds,
// so no entry of it is ever -0 and adding a zero of either sign leaves it as
// it is.
constexpr std::uint32_t kBare = 1u << BP_BE | 1u << BP_BC | 1u << EP_BE | 1u << EP_BC | 1u << CI_BE | 1u << CI_BC;

using Shape = Compact::Shape;

// The terminals across which each control of a bare record sits (with the
// internal nodes on the terminals).
constexpr std::array<std::pair<Slot, Slot>, NCTL> kBarePairs{{
    {B, E}, {B, C}, {B, C}, {S, C}, {B, C}, {B, B}, {C, C}, {E, E}, {S, C}, {B, C}, {B, C}, {S, C}, {B, B},
}};

constexpr std::uint8_t bit(Chg j) { return static_cast<std::uint8_t>(1u << j); }

// The entries whose slope is a constant of the record (a series
// resistance's conductance), and that constant.
constexpr bool fixed_entry(std::size_t x) { return x == C_RC || x == CP_RC || x == E_RE || x == EP_RE; }
double fixed_slope(const BjtCore& core, std::size_t x) { return x == C_RC || x == CP_RC ? core.hc.grc : core.hc.gre; }

// The slots the load adds to: those of an entry whose control does not
// stamp go to the discarded sink, so that the load needs no test for them,
// and so do those of a fixed entry whose slope is zero (which the load
// leaves out, as any zero slope), so that it needs no test for them either.
void map_put_slots(Bjt& b) {
    Compact& f = b.fast;
    for (std::size_t x = 0; x < NENT; ++x) {
        const bool stamps = (f.entries >> x & 1u) && !(fixed_entry(x) && fixed_slope(b.core, x) == 0.0);
        f.put_slots[x] = stamps ? f.slots[x] : std::array<std::size_t, 2>{0, 0};
    }
}

// Which controls stamp and which charges can be nonzero, from the record's
// values at the present temperature.
void compact_setup(Bjt& b) {
    Compact& f = b.fast;
    const BjtCore& core = b.core;
    f.on = !core.has_parasitic();
    f.evaluated = false;
    f.prev_i.fill(0.0);
    f.totals.fill(0.0);
    for (std::size_t i = 0; i < NSLOTS; ++i) f.rows[i] = b.node(static_cast<Slot>(i));
    b.cso = core.lateral_by_subs ? core.hc.cjs_out : 0.0;
    const std::uint64_t live = core.live_controls();
    const auto pairs = control_pairs(core);
    f.stamps = 0;
    for (std::size_t k = 0; k < NCTL; ++k) {
        const std::size_t p = b.node(static_cast<Slot>(pairs[k].p)), n = b.node(static_cast<Slot>(pairs[k].n));
        f.cnodes[k] = {p, n};
        if ((live >> k & 1u) && p != n) f.stamps = static_cast<std::uint16_t>(f.stamps | 1u << k);
    }
    f.entries = 0;
    for (std::size_t x = 0; x < NENT; ++x)
        if (f.stamps >> kEnt[x].second & 1u) f.entries |= std::uint32_t{1} << x;
    const TempValues& t = core.t;
    const bool epi_charge = t.rco > 0.0 && t.qco > 0.0;
    f.charges = 0;
    if (core.jbe.cj0 != 0.0 || core.model.tf != 0.0) f.charges |= bit(QBE);
    if (core.jbc.cj0 != 0.0 || core.model.tr != 0.0 || epi_charge) f.charges |= bit(QBC);
    if (live >> VBX & 1u) f.charges |= bit(QBX);
    if (epi_charge) f.charges |= bit(QBN);
    if (core.model.xcjs * t.cjs != 0.0) f.charges |= bit(QSR);
    if (live >> VSO & 1u) f.charges |= bit(QSO);
    if (live >> VBCX & 1u) f.charges |= bit(QBCX);
    const std::uint64_t others = 1u << VBX | 1u << VSR | 1u << VBN | 1u << VSO | 1u << VBCX;
    const bool plain = !(live & others) && !(f.charges & ~(bit(QBE) | bit(QBC)));
    bool bare = plain && !(t.rb > 0.0) && core.hc.grc == 0.0 && core.hc.gre == 0.0;
    for (std::size_t k = 0; k < NCTL; ++k)
        bare = bare && f.cnodes[k][0] == b.node(kBarePairs[k].first) && f.cnodes[k][1] == b.node(kBarePairs[k].second);
    f.shape = bare ? Shape::Bare : plain ? Shape::Plain : Shape::Full;
    const bool lean = plain && hand::lean_record(core) && std::fabs(core.polarity) == 1.0;
    f.lean = static_cast<std::int8_t>(!lean ? 0 : core.polarity > 0.0 ? 1 : -1);
    map_put_slots(b);
}

// The kernel's load of one transistor on its hand-derived evaluation h
// (NPN frame); raw are the controls at the iterate, used those evaluated
// at (circuit frame). Returns false when a terminal current moved further
// than the tolerances from its linear prediction.
// Plain: the record has only the entries of kPlain and the charges QBE and
// QBC, and the others are left out of the code; Bare: only those of kBare.
using Form = ctx::ChargeIntegrator::Form;

// What one load of the group reads once for all its transistors: the
// charges' integration (as LoadCtx::integrate, with the coefficients and
// state vectors at hand) and the system it stamps, added to in place on one
// thread and through the context when the group loads in pieces.
template <bool Split>
struct GroupLoad : ctx::ChargeIntegrator {
    LoadCtx& cx;
    double* values;
    double* rhs;
    double reltol, abstol, gmin;

    explicit GroupLoad(LoadCtx& c)
        : ChargeIntegrator(c), cx(c), values(c.values.data()), rhs(c.rhs.data()), reltol(c.params.reltol),
          abstol(c.params.abstol), gmin(c.params.gmin) {}
    [[gnu::always_inline]] void add(std::size_t slot, double v) const {
        if constexpr (Split)
            cx.template put<true>(slot, v);
        else
            values[slot] += v;
    }
    [[gnu::always_inline]] void sub(std::size_t slot, double v) const {
        if constexpr (Split)
            cx.template put<true, true>(slot, v);
        else
            values[slot] -= v;
    }
    [[gnu::always_inline]] void sub_rhs(std::size_t row, double v) const {
        if constexpr (Split)
            cx.template put_rhs<true, true>(row, v);
        else
            rhs[row] -= v;
    }
};

// The small-signal matrices of a load outside a transient, from the
// reference layout packed on the live lanes.
void keep_small_signal(Bjt& b, const BjtHand& h) {
    const BjtEval full = b.core.expand(h);
    b.kernel.keep_small_signal_full(b.core.live_controls(), full.currents, full.charges);
}

// The small-signal matrices of the last load outside a transient, formed
// from its evaluation if not yet; before anything reads them or the record
// changes.
void settle_small_signal(Bjt& b) {
    if (!b.fast.small_pending) return;
    keep_small_signal(b, b.fast.small);
    b.fast.small_pending = false;
}

template <Shape Sh>
constexpr bool has_entry(std::size_t x) {
    return Sh == Shape::Full || ((Sh == Shape::Plain ? kPlain : kBare) >> x & 1u);
}

// Whether control k has an entry in the stamp.
template <Shape Sh>
constexpr bool stamps_control(std::size_t k) {
    for (std::size_t x = 0; x < NENT; ++x)
        if (kEnt[x].second == k && has_entry<Sh>(x)) return true;
    return false;
}

template <Shape Sh>
constexpr bool row_has_entries(std::size_t i) {
    for (std::size_t x = kRow[i]; x < kRow[i + 1]; ++x)
        if (has_entry<Sh>(x)) return true;
    return false;
}

// The rows with entries in the stamp, in slot order, and their count.
template <Shape Sh>
constexpr std::pair<std::array<std::size_t, NSLOTS>, std::size_t> checked_rows() {
    std::array<std::size_t, NSLOTS> rows{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < NSLOTS; ++i)
        if (row_has_entries<Sh>(i)) rows[n++] = i;
    return {rows, n};
}

template <Shape Sh, int Lean, bool Split, Form F>
[[gnu::always_inline]] inline bool load_compact(Bjt& b, const GroupLoad<Split>& gl, const BjtHand& h,
                                                const double* raw, const std::array<double, NCTL>& used,
                                                bool check) {
    constexpr bool Plain = Sh != Shape::Full;
    constexpr auto has = [](std::size_t x) { return has_entry<Sh>(x); };
    Compact& f = b.fast;
    const BjtCore& core = b.core;
    const double pol = Lean != 0 ? Lean : core.polarity;
    const bool lat = Lean == 0 && core.lateral;
    std::array<double, NSLOTS> cur{h.irc,
                                   h.irb,
                                   h.ire,
                                   0.0 + h.isub.v,
                                   h.iepi - h.irc,
                                   lat ? h.ib.v - h.irb - h.isub.v : h.ib.v - h.irb,
                                   -h.ire - h.ic.v - h.ib.v,
                                   lat ? h.ic.v - h.iepi : h.ic.v - h.iepi - h.isub.v,
                                   0.0};
    if (pol != 1.0)
        for (double& c : cur) c *= pol;
    bool ok = true;
    if (check && f.evaluated) {
        const double reltol = gl.reltol, abstol = gl.abstol;
        // The control steps, once for all rows.
        std::array<double, NCTL> dc;
        each_at<0>([&](auto k) {
            // A bare record's raw holds the first two controls only.
            static_assert(Sh != Shape::Bare || !stamps_control<Sh>(k) || k <= VBC);
            if constexpr (stamps_control<Sh>(k)) dc[k] = raw[k] - f.prev_ctrl[k];
        }, std::make_index_sequence<NCTL>{});
        // Each row's linear prediction against its current, for the rows
        // with entries (a row without carries a zero current, P and S in a
        // plain record and the terminals' rows in a bare one, and always
        // passes), row after row until one fails: the rest then need not
        // be formed.
        constexpr auto kRows = checked_rows<Sh>();
        auto within = [&](double e, double c) {
            using ctx::lanes::abs;
            using ctx::lanes::max;
            return abs(e - c) <= reltol * max(abs(e), abs(c)) + abstol;
        };
        each_at<0>([&](auto m) {
            if constexpr (m < kRows.second) {
                constexpr std::size_t i = kRows.first[m];
                if (!ok) return;
                double e = f.prev_i[i];
                each_in_row<i>([&](auto x) {
                    if constexpr (has(x)) e += f.prev_d[x] * dc[kEnt[x].second];
                });
                ok = within(e, cur[i]);
            }
        }, std::make_index_sequence<NSLOTS>{});
    }

    // The current slopes, kept for the next test.
    auto& d = f.prev_d;
    if constexpr (Sh != Shape::Bare) {
        d[C_RC] = h.grc;
        d[B_RB] = h.gx;
        d[E_RE] = h.gre;
        d[CP_RC] = -h.grc;
        d[BP_RB] = -h.gx;
        d[EP_RE] = -h.gre;
    }
    d[BP_BE] = h.ib.be;
    d[BP_BC] = h.ib.bc;
    d[EP_BE] = -h.ic.be - h.ib.be;
    d[EP_BC] = -h.ic.bc - h.ib.bc;
    d[CI_BE] = h.ic.be;
    d[CI_BC] = h.ic.bc - h.iepi_bc;
    if constexpr (!Plain) {
        d[C_SO] = d[C_BCX] = d[B_BX] = d[B_SO] = d[B_BCX] = d[S_SO] = d[CI_BX] = 0.0;
        d[S_SR] = 0.0 + h.isub.d;
        d[CP_BC] = h.iepi_bc;
        d[CP_BN] = h.iepi_bn;
        d[BP_SR] = lat ? 0.0 - h.isub.d : 0.0;
        d[BP_BN] = 0.0;
        d[CI_SR] = lat ? 0.0 : 0.0 - h.isub.d;
        d[CI_BN] = 0.0 - h.iepi_bn;
    }
    // On a finite iterate a bare NPN record's rows without entries carry +0
    // currents, and +0 totals whatever its charges add (the zero charges'
    // currents are zeros, which leave a +0 total +0): compact_setup sets
    // them once and the load leaves them be.
    constexpr auto quiet = [](Slot i) { return Sh == Shape::Bare && Lean == 1 && !row_has_entries<Sh>(i); };
    each_row([&](auto i) {
        if constexpr (!quiet(static_cast<Slot>(i()))) f.prev_i[i] = cur[i];
    });
    f.evaluated = true;
    double* s0 = gl.s0;
    double* kept = s0 + (f.q_slot(0) - NCTL);
    std::memcpy(kept, used.data(), sizeof(double) * NCTL);
    // The test reads the controls with entries only.
    each_at<0>([&](auto k) {
        if constexpr (stamps_control<Sh>(k)) f.prev_ctrl[k] = used[k];
    }, std::make_index_sequence<NCTL>{});

    // Charges: their currents join the totals, their capacitances the rows.
    std::array<double, NENT> g;
    each_at<0>([&](auto x) {
        if constexpr (has(x)) g[x] = d[x];
    }, std::make_index_sequence<NENT>{});
    each_row([&](auto i) {
        if constexpr (!quiet(static_cast<Slot>(i()))) f.totals[i] = cur[i];
    });
    // Each charge in kernel order. One that is zero whatever the bias is
    // stored as the kernel stores it: a zero of fixed sign whose current is
    // +0, except the substrate charges, whose zero takes the sign of their
    // voltage and goes through the integration like the others. A plain
    // record's charges other than QBE and QBC are never live.
    const unsigned q = f.charges;
    auto charge = [&](auto jc, double value, Slot u, Slot v, auto&& rows) {
        constexpr Chg j = jc;
        constexpr bool maybe = !Plain || j == QBE || j == QBC;
        const std::size_t slot = f.q_slot(j);
        const bool live = maybe && (q >> j & 1u);
        if (live || j == QSR || j == QSO) {
            s0[slot] = value * pol;
            const double ag0 = gl.template integrate<F>(slot);
            const double iq = s0[slot + 1];
            if (!quiet(u)) f.totals[u] += iq;
            if (!quiet(v)) f.totals[v] -= iq;
            if constexpr (maybe)
                if (live && ag0 != 0.0) rows(ag0);
        } else {
            s0[slot] = 0.0 * pol;
            s0[slot + 1] = 0.0;
            if (!quiet(u)) f.totals[u] += 0.0;
        }
    };
    auto add = [&g](Ent u, Ent v, double x) {
        g[u] += x;
        g[v] -= x;
    };
    using CQ = std::integral_constant<Chg, QBE>;
    charge(CQ{}, h.qbe.v, Bp, Ep, [&](double a) {
        add(BP_BE, EP_BE, a * h.qbe.be);
        add(BP_BC, EP_BC, a * h.qbe.bc);
    });
    charge(std::integral_constant<Chg, QBC>{}, h.qbc.v, Bp, Ci, [&](double a) { add(BP_BC, CI_BC, a * h.qbc.d); });
    charge(std::integral_constant<Chg, QBX>{}, h.qbx.v, B, Ci, [&](double a) {
        if constexpr (!Plain) add(B_BX, CI_BX, a * h.qbx.d);
    });
    charge(std::integral_constant<Chg, QBN>{}, h.qbn.v, Bp, Cp, [&](double a) {
        if constexpr (!Plain) add(BP_BN, CP_BN, a * h.qbn.d);
    });
    charge(std::integral_constant<Chg, QSR>{}, h.qsr.v, S, lat ? Bp : Ci, [&](double a) {
        if constexpr (!Plain) add(S_SR, lat ? BP_SR : CI_SR, a * h.qsr.d);
    });
    charge(std::integral_constant<Chg, QSO>{}, h.qso.v, S, lat ? B : C, [&](double a) {
        if constexpr (!Plain) add(S_SO, lat ? B_SO : C_SO, a * h.qso.d);
    });
    charge(std::integral_constant<Chg, QBCX>{}, h.qbcx.v, B, C, [&](double a) {
        if constexpr (!Plain) add(B_BCX, C_BCX, a * h.qbcx.d);
    });

    // A row on ground, and an entry whose control does not stamp, have their
    // slots in the discarded sink (put_slots). A row without entries carries
    // only zeros (P always, S in a plain record, and the terminals' rows in a
    // bare one) and is left out.
    each_row([&](auto i) {
        if constexpr (row_has_entries<Sh>(i)) {
            const std::size_t row = f.rows[i];
            double lin = f.totals[i];
            each_in_row<i>([&](auto x) {
                if constexpr (has(x)) lin -= g[x] * used[kEnt[x].second];
            });
            gl.sub_rhs(row, lin);
            each_in_row<i>([&](auto x) {
                if constexpr (has(x)) {
                    const double v = g[x];
                    // A bare record's six entries are seldom zero: the test
                    // would only cost (a zero adds nothing, see kBare).
                    if constexpr (!fixed_entry(x) && Sh != Shape::Bare)
                        if (v == 0.0) return;
                    gl.add(f.put_slots[x][0], v);
                    gl.sub(f.put_slots[x][1], v);
                }
            });
        }
    });

    if constexpr (F == Form::None) {
        // Kept for the small-signal matrices, which only an AC load reads
        // (settle_small_signal): a sweep of operating points need not form
        // them at every load.
        f.small = h;
        f.small_pending = true;
    }
    return ok;
}

// The controls at the iterate (circuit frame).
[[gnu::always_inline]] inline std::array<double, NCTL> controls_at(const Bjt& b, const LoadCtx& ctx) {
    const double* x = ctx.x.data();
    std::array<double, NCTL> raw;
    for (std::size_t k = 0; k < NCTL; ++k) raw[k] = x[b.fast.cnodes[k][0]] - x[b.fast.cnodes[k][1]];
    return raw;
}

// The same on a bare record into ctl, from the four terminals' values.
[[gnu::always_inline]] inline void bare_controls(const Bjt& b, const LoadCtx& ctx, std::array<double, NCTL>& ctl) {
    const double* x = ctx.x.data();
    const auto& n = b.fast.cnodes;
    std::array<double, NSLOTS> at;
    at[B] = x[n[VBE][0]];
    at[E] = x[n[VBE][1]];
    at[C] = x[n[VBC][1]];
    at[S] = x[n[VSR][0]];
    for (std::size_t k = 0; k < NCTL; ++k) ctl[k] = at[kBarePairs[k].first] - at[kBarePairs[k].second];
}

// pnjlim on v against its last value; whether it acted.
[[gnu::always_inline]] inline bool limit_junction(double& v, double old, const TempValues& t) {
    // pnjlim leaves a voltage from 0 to vcrit as it is.
    if (!(v > t.vcrit) && !(v < 0.0)) return false;
    const auto l = junction::pnjlim(v, old, t.vt, t.vcrit);
    const bool acted = l.v != v;
    v = l.v;
    return acted;
}

// The controls the model is evaluated at (NPN frame), from the controls
// at the iterate (circuit frame) that lim holds on entry: vcrit on the
// base-emitter junction when loading from scratch, else the junctions
// limited against the last load. Returns whether a limit acted.
[[gnu::always_inline]] inline bool limit_in_place(const Bjt& b, const LoadCtx& ctx, bool init,
                                                  std::array<double, NCTL>& lim, double pol) {
    const BjtCore& core = b.core;
    if (init) {
        lim.fill(0.0);
        lim[VBE] = core.off ? 0.0 : core.t.vcrit;
        return false;
    }
    // The controls of the last load, as the kernel keeps them (see
    // writes_all_states).
    const double* old = ctx.states.previous() + (b.fast.q_slot(0) - NCTL);
    // pol is 1 or -1: the copy is the product.
    if (pol != 1.0)
        for (std::size_t k = 0; k < NCTL; ++k) lim[k] *= pol;
    bool limited = false;
    limited = limit_junction(lim[VBE], old[VBE] * pol, core.t) || limited;
    limited = limit_junction(lim[VBC], old[VBC] * pol, core.t) || limited;
    if (core.t.rco <= 0.0)
        lim[VBN] = lim[VBC];
    else
        limited = limit_junction(lim[VBN], old[VBN] * pol, core.t) || limited;
    return limited;
}

// The same from the controls raw, which stay as they are.
[[gnu::always_inline]] inline bool limit_controls(const Bjt& b, const LoadCtx& ctx, bool init,
                                                  const std::array<double, NCTL>& raw, std::array<double, NCTL>& lim) {
    lim = raw;
    return limit_in_place(b, ctx, init, lim, b.core.polarity);
}

// The excess-phase input of a transient load.
[[gnu::always_inline]] inline ExcessPhase excess_phase(const Bjt& b, const LoadCtx& ctx) {
    const BjtModel& m = b.core.model;
    if (m.ptf == 0.0) return {};
    const double td = m.ptf * kDegToRad * m.tf;
    if (ctx.is_tran() && td != 0.0) {
        const double h = ctx.integ->h[0], h1 = ctx.integ->h[1];
        const double s1 = ctx.states[1][b.excess_state];
        const double s2 = ctx.states[2][b.excess_state];
        const double a = h / td;
        const double b2 = 3.0 * a;
        const double b1 = b2 * a;
        const double denom = 1.0 + b1 + b2;
        const double ratio = h1 > 0.0 ? h / h1 : 0.0;
        return {true, b1 / denom, ((1.0 + ratio + b2) * s1 - ratio * s2) / denom};
    }
    return {};
}

// The load of one transistor on the hand-derived evaluation: limiting,
// excess phase, evaluation and compact load in one piece of straight code.
template <Shape Sh, int Lean, bool Split, Form F>
[[gnu::always_inline]] inline void load_fast(Bjt& b, const GroupLoad<Split>& gl, bool init) {
    LoadCtx& ctx = gl.cx;
    const BjtCore& core = b.core;
    constexpr bool lean = Lean != 0;
    const double pol = lean ? Lean : core.polarity;
    // The controls at the iterate: all of them, or on a bare record the two
    // that its convergence test reads.
    std::array<double, NCTL> raw, lim;
    if constexpr (Sh == Shape::Bare) {
        bare_controls(b, ctx, lim);
        raw[VBE] = lim[VBE];
        raw[VBC] = lim[VBC];
    } else {
        raw = controls_at(b, ctx);
        lim = raw;
    }
    const bool limited = limit_in_place(b, ctx, init, lim, pol);

    // A lean record has no excess phase.
    const ExcessPhase xp = lean ? ExcessPhase{} : excess_phase(b, ctx);
    const BjtHand h = hand::eval<Sh != Shape::Full, lean>(core, lim, xp, gl.gmin);
    double xs = 0.0;
    if (h.excess_active) {
        xs = h.excess_state;
    } else if (!lean && core.model.ptf != 0.0) {
        xs = core.eval_hand(lim, ExcessPhase{true, 1.0, 0.0}, gl.gmin).excess_state;
    }
    gl.s0[b.excess_state] = xs;
    // In the circuit frame: pol is 1 or -1.
    std::array<double, NCTL> flipped;
    if (pol != 1.0)
        for (std::size_t k = 0; k < NCTL; ++k) flipped[k] = lim[k] * pol;
    const std::array<double, NCTL>& used = pol != 1.0 ? flipped : lim;
    if (!load_compact<Sh, Lean, Split, F>(b, gl, h, raw.data(), used, !init) || limited) ++ctx.noncon;
    b.gx = h.gx;
    b.gm = h.ic.be;
}

// A terminal's current summed with the internal slots on the same node.
template <typename T, typename Arr>
T merged(const Bjt& b, const Arr& cur, Slot ext, std::initializer_list<Slot> inner) {
    T sum = cur[ext];
    for (Slot s : inner) {
        if (b.node(s) == b.node(ext)) {
            sum += cur[s];
        }
    }
    return sum;
}

// Evaluates one transistor on L lanes (at least its live controls) and
// loads its kernel.
template <std::size_t L, bool Split>
void load_one(Bjt& b, LoadCtx& ctx, const std::array<double, NCTL>& raw, const std::array<double, NCTL>& lim,
              const ExcessPhase& xp, bool init, bool limited) {
    const BjtCore& core = b.core;
    const double pol = core.polarity;
    BjtEvalT<L> ev = core.eval_packed<L>(lim, xp, ctx.params.gmin);
    double xs = 0.0;
    if (ev.excess_active) {
        xs = ev.excess_state;
    } else if (core.model.ptf != 0.0) {
        xs = core.eval_packed<L>(lim, ExcessPhase{true, 1.0, 0.0}, ctx.params.gmin).excess_state;
    }
    ctx.states[0][b.excess_state] = xs;

    for (std::size_t k = 0; k < NSLOTS; ++k) {
        ev.currents[k].v *= pol;
        b.dc_currents[k] = ev.currents[k].v;
    }
    for (auto& q : ev.charges) {
        q.v *= pol;
    }
    std::array<double, NCTL> used;
    for (std::size_t k = 0; k < NCTL; ++k) {
        used[k] = lim[k] * pol;
    }
    if (!b.kernel.template load_packed<L, Split>(ctx, raw, used, ev.currents, ev.charges, !init) || limited) ++ctx.noncon;
    b.gx = ev.gx;
    b.gm = ev.gm;
}

// load_fast on a run of records of one shape and leanness, chosen once for
// the run. Lean: 0 for the whole evaluation, else the lean one with Lean
// as the polarity.
template <Shape Sh, int Lean, bool Split, Form F>
void load_fast_run(Bjt* first, Bjt* last, const GroupLoad<Split>& gl, bool init) {
    for (Bjt* b = first; b != last; ++b) load_fast<Sh, Lean, Split, F>(*b, gl, init);
}

// The same with the integration formula as a constant.
template <Shape Sh, int Lean, bool Split>
void load_fast_as(Form form, Bjt* first, Bjt* last, const GroupLoad<Split>& gl, bool init) {
    switch (form) {
    case Form::None: return load_fast_run<Sh, Lean, Split, Form::None>(first, last, gl, init);
    case Form::Two: return load_fast_run<Sh, Lean, Split, Form::Two>(first, last, gl, init);
    case Form::Three: return load_fast_run<Sh, Lean, Split, Form::Three>(first, last, gl, init);
    }
}

// The same with the leanness as a constant (plain records only).
template <Shape Sh, bool Split>
void load_fast_lean(int lean, Form form, Bjt* first, Bjt* last, const GroupLoad<Split>& gl, bool init) {
    if (lean > 0)
        load_fast_as<Sh, 1, Split>(form, first, last, gl, init);
    else if (lean < 0)
        load_fast_as<Sh, -1, Split>(form, first, last, gl, init);
    else
        load_fast_as<Sh, 0, Split>(form, first, last, gl, init);
}

}  // namespace

Status BjtGroup::add(const Element& e, const Model* model, const SimParams& opt) {
    if (e.nodes.size() < 3) {
        return ostrel::unexpected(SimError::setup(e.name + ": expected 3 nodes, got " +
                                                  std::to_string(e.nodes.size())));
    }
    if (opt.cshuntintern > 0.0) {
        cshuntintern = true;
    }
    if (!model || !card_seen_ || tnom_seen_ != opt.tnom || *card_seen_ != *model) {
        card_core_ = BjtCore::from_card(model, opt.tnom);
        card_seen_ = model ? std::optional<Model>(*model) : std::nullopt;
        tnom_seen_ = opt.tnom;
    }
    BjtCore core = card_core_;
    core.take_element(e, model);
    std::size_t sub = e.nodes.size() > 3 ? e.nodes[3] : 0;
    const std::size_t c = e.nodes[0], b = e.nodes[1], em = e.nodes[2];
    auto k = make_kernel(core, {c, b, em, sub, c, b, em, c, b});
    core.update_temp(opt.temp);
    bjts.push_back(Bjt{std::move(core), std::move(k)});
    return {};
}

Status BjtGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Bjt& b : bjts) {
        const TempValues& t = b.core.t;
        std::array<std::size_t, NSLOTS> term;
        for (std::size_t i = 0; i < NSLOTS; ++i) {
            term[i] = b.node(static_cast<Slot>(i));
        }
        const std::string& name = b.core.name;
        if (t.rc > 0.0) {
            term[Cp] = u.internal_node(name + "#collector");
        }
        term[Ci] = term[Cp];
        if (t.rco > 0.0) {
            term[Ci] = u.internal_node(name + "#epi");
        }
        if (t.rb > 0.0) {
            term[Bp] = u.internal_node(name + "#base");
        }
        if (t.re > 0.0) {
            term[Ep] = u.internal_node(name + "#emitter");
        }
        if (t.rb > 0.0 && b.core.renode()) {
            term[P] = u.internal_node(name + "#pemitter");
        }
        b.kernel = make_kernel(b.core, term);
        b.kernel.set_live(b.core.live_controls());
        compact_setup(b);
        b.kernel.alloc_states(u);
        b.fast.q0 = b.kernel.q_slot(0);
        b.excess_state = u.states(1);
    }
    plan_trunc();
    return {};
}

Status BjtGroup::alloc_matrix(MatrixAlloc& m) {
    for (Bjt& b : bjts) {
        b.kernel.alloc_matrix(m);
        const auto pairs = control_pairs(b.core);
        for (std::size_t x = 0; x < NENT; ++x) {
            const std::size_t row = b.node(kEnt[x].first);
            const TermPair c = pairs[kEnt[x].second];
            b.fast.slots[x] = {m.entry(row, b.node(static_cast<Slot>(c.p))), m.entry(row, b.node(static_cast<Slot>(c.n)))};
        }
        map_put_slots(b);
        std::size_t ci = b.node(Ci), bp = b.node(Bp), ep = b.node(Ep);
        b.xslots = {m.entry(ci, bp), m.entry(ci, ep), m.entry(ep, bp), m.entry(ep, ep)};
    }
    return {};
}

// A piece must outweigh the hand-over, moving its devices' records, states
// and matrix entries between cores, and the engine's thread waiting for the
// slowest piece. The load alone gained from 100 transistors in two pieces,
// but whole transients of 100, 200 and 400 transistors ran faster on one
// thread (0.083 s against 0.113 s at 100): the first split is at 1,024.
std::size_t BjtGroup::load_grain() const { return 512; }

void BjtGroup::load(LoadCtx& ctx) { load_devs<false>(ctx, 0, bjts.size()); }

void BjtGroup::load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) { load_devs<true>(ctx, begin, end); }

void BjtGroup::footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const {
    const Bjt& b = bjts[i];
    b.kernel.footprint(slots, rows);
    for (const auto& pr : b.fast.slots) slots.insert(slots.end(), pr.begin(), pr.end());
}

template <bool Split>
void BjtGroup::load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    const GroupLoad<Split> gl(ctx);
    const Form form = gl.form();
    for (std::size_t bi = begin; bi < end; ++bi) {
        Bjt& b = bjts[bi];
        if (b.fast.on) {
            // Outside a transient the load also keeps the small-signal
            // matrices; within one it needs its evaluation only briefly.
            // The records that follow in the same shape load with it.
            const Shape shape = b.fast.shape;
            const int lean = b.fast.lean;
            std::size_t bj = bi + 1;
            while (bj < end && bjts[bj].fast.on && bjts[bj].fast.shape == shape && bjts[bj].fast.lean == lean) ++bj;
            Bjt* first = bjts.data() + bi;
            Bjt* last = bjts.data() + bj;
            switch (shape) {
            case Shape::Bare: load_fast_lean<Shape::Bare, Split>(lean, form, first, last, gl, init); break;
            case Shape::Plain: load_fast_lean<Shape::Plain, Split>(lean, form, first, last, gl, init); break;
            case Shape::Full: load_fast_as<Shape::Full, 0, Split>(form, first, last, gl, init); break;
            }
            bi = bj - 1;
            continue;
        }
        const std::array<double, NCTL> raw = controls_at(b, ctx);
        std::array<double, NCTL> lim;
        const bool limited = limit_controls(b, ctx, init, raw, lim);
        const ExcessPhase xp = excess_phase(b, ctx);
        const std::size_t n = b.kernel.n_live();
        if (n <= 5)
            load_one<5, Split>(b, ctx, raw, lim, xp, init, limited);
        else if (n <= 8)
            load_one<8, Split>(b, ctx, raw, lim, xp, init, limited);
        else
            load_one<NCTL, Split>(b, ctx, raw, lim, xp, init, limited);
    }
}

void BjtGroup::load_ac(AcCtx& ctx) {
    for (Bjt& b : bjts) settle_small_signal(b);
    semi::kernels_load_ac(bjts, ctx);
    for (Bjt& b : bjts) {
        if (b.core.model.ptf != 0.0) {
            const double phi = -b.core.model.ptf * kDegToRad * b.core.model.tf * ctx.omega;
            const std::complex<double> d(b.gm * (std::cos(phi) - 1.0), b.gm * std::sin(phi));
            ctx.add(b.xslots[0], d);
            ctx.add(b.xslots[1], -d);
            ctx.add(b.xslots[2], -d);
            ctx.add(b.xslots[3], d);
        }
    }
}

void BjtGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Bjt& b : bjts) {
        const TempValues& t = b.core.t;
        const std::string& n = b.core.name;
        const auto& cur = b.fast.on ? b.fast.prev_i : b.dc_currents;
        double ic = merged<double>(b, cur, C, {Cp, Ci});
        double ib = merged<double>(b, cur, B, {Bp, P});
        out.push_back(NoiseSrc::pair(b.node(C), b.node(Cp), n, "rc",
                                     t.rc > 0.0 ? ctx.thermal(1.0 / t.rc) : 0.0));
        out.push_back(NoiseSrc::pair(b.node(B), b.node(Bp), n, "rb",
                                     b.node(Bp) != b.node(B) ? ctx.thermal(std::fabs(b.gx)) : 0.0));
        out.push_back(NoiseSrc::pair(b.node(E), b.node(Ep), n, "re",
                                     t.re > 0.0 ? ctx.thermal(1.0 / t.re) : 0.0));
        out.push_back(NoiseSrc::pair(b.node(Ci), b.node(Ep), n, "sic", ctx.shot(ic)));
        out.push_back(NoiseSrc::pair(b.node(Bp), b.node(Ep), n, "sib", ctx.shot(ib)));
        out.push_back(NoiseSrc::pair(
            b.node(Bp), b.node(Ep), n, "fib",
            NoiseCtx::flicker(b.core.model.kf, b.core.model.af, ib, ctx.freq)));
    }
}

double BjtGroup::trunc(TruncCtx& ctx, Solution x, Solution x_prev) {
    // Traced estimates name every charge.
    if (ctx.trace && *ctx.trace) return semi::kernels_trunc(bjts, ctx);
    return trunc_range(ctx, x, x_prev, 0, bjts.size());
}

namespace {
// The charges a record can hold: the compact load's, or all of them.
unsigned live_charges(const Bjt& b) { return b.fast.on ? b.fast.charges : (1u << NCHG) - 1; }
}  // namespace

void BjtGroup::plan_trunc() {
    const std::size_t n = bjts.size();
    trunc_slots_.clear();
    trunc_from_.assign(n + 1, 0);
    next_zero_.assign(n + 1, n);
    zero_slot_.assign(n, 0);
    for (std::size_t bi = 0; bi < n; ++bi) {
        const Bjt& b = bjts[bi];
        const unsigned q = live_charges(b);
        trunc_from_[bi] = trunc_slots_.size();
        for (std::size_t j = 0; j < NCHG; ++j) {
            if (q >> j & 1u)
                trunc_slots_.push_back(b.kernel.q_slot(j));
            else
                zero_slot_[bi] = b.kernel.q_slot(j);
        }
    }
    trunc_from_[n] = trunc_slots_.size();
    for (std::size_t bi = n; bi-- > 0;)
        next_zero_[bi] = live_charges(bjts[bi]) != (1u << NCHG) - 1 ? bi : next_zero_[bi + 1];
}

double BjtGroup::trunc_each(TruncCtx& ctx, std::size_t begin, std::size_t end) const {
    constexpr std::size_t kNone = ~std::size_t{0};
    double h = std::numeric_limits<double>::infinity();
    std::size_t zero = kNone;
    for (std::size_t bi = begin; bi < end; ++bi) {
        const Bjt& b = bjts[bi];
        const unsigned q = live_charges(b);
        for (std::size_t j = 0; j < NCHG; ++j) {
            const std::size_t s = b.kernel.q_slot(j);
            if (!(q >> j & 1u)) {
                zero = s;
                continue;
            }
            const double k = ctx.charge_step(s);
            if (k < h) h = k;  // NaN never wins
        }
    }
    // A charge that is zero whatever the bias stays a zero in every state
    // (the estimate takes magnitudes) and allows the same step wherever it
    // sits: one estimate stands for all.
    if (zero != kNone) {
        const double k = ctx.charge_step(zero);
        if (k < h) h = k;
    }
    return h;
}

// The live charges of the range two at a time (TruncCtx::min_charge_step_at),
// then one zero charge for all.
double BjtGroup::trunc_range(TruncCtx& ctx, Solution, Solution, std::size_t begin, std::size_t end) {
    if (!ctx.plan || ctx.plan->tracing || trunc_from_.size() != bjts.size() + 1) return trunc_each(ctx, begin, end);
    const TruncCtx::Plan& plan = *ctx.plan;
    const std::span<const std::size_t> live(trunc_slots_.data() + trunc_from_[begin],
                                            trunc_from_[end] - trunc_from_[begin]);
    double h = TruncCtx::at_order(plan.order, [&](auto o) {
        return ctx.min_charge_step_at<decltype(o)::value>(plan, live, 1.0);
    });
    if (const std::size_t z = next_zero_[begin]; z < end) {
        const double k = ctx.charge_step(zero_slot_[z]);
        if (k < h) h = k;
    }
    return h;
}

void BjtGroup::outputs(std::vector<OutVar>& out) const {
    for (const Bjt& b : bjts) {
        semi::push_currents(out, {"Ic", "Ib", "Ie", "Is"}, b.core.name);
    }
}

void BjtGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Bjt& b : bjts) {
        std::array<double, NSLOTS> cur;
        for (std::size_t i = 0; i < NSLOTS; ++i) {
            cur[i] = b.fast.on ? b.fast.totals[i] : b.kernel.total(i);
        }
        double ib = merged<double>(b, cur, B, {Bp, P});
        double ie = merged<double>(b, cur, E, {Ep});
        double is = cur[S];
        double ic = (cshuntintern && b.node(Ci) == b.node(C)) ? -(ib + ie + is)
                                                              : merged<double>(b, cur, C, {Cp, Ci});
        out.insert(out.end(), {ic, ib, ie, is});
    }
}

void BjtGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                               std::vector<std::complex<double>>& out) {
    using Cx = std::complex<double>;
    for (Bjt& b : bjts) {
        settle_small_signal(b);
        std::array<Cx, NSLOTS> cur;
        b.kernel.ac_currents(x, w, cur);
        if (b.core.model.ptf != 0.0) {
            const double phi = -b.core.model.ptf * kDegToRad * b.core.model.tf * w;
            const Cx d(b.gm * (std::cos(phi) - 1.0), b.gm * std::sin(phi));
            const Cx di = d * (x[b.node(Bp)] - x[b.node(Ep)]);
            cur[Ep] -= di;
            cur[Ci] += di;
        }
        Cx ic = merged<Cx>(b, cur, C, {Cp, Ci});
        Cx ib = merged<Cx>(b, cur, B, {Bp, P});
        Cx ie = merged<Cx>(b, cur, E, {Ep});
        Cx is = cur[S];
        if (b.cso != 0.0) {
            Cx i = Cx(0.0, w * b.cso) * (x[b.node(C)] - x[b.node(S)]);
            ic += i;
            is -= i;
        }
        if (cshuntintern) {
            ib = -(ic + ie + is);
        }
        out.insert(out.end(), {ic, ib, ie, is});
    }
}

Status BjtGroup::set_temp(const SimParams&, double temp) {
    for (Bjt& b : bjts) {
        settle_small_signal(b);
        b.core.update_temp(temp);
        b.kernel.set_live(b.core.live_controls());
        b.kernel.reset();
        compact_setup(b);
    }
    plan_trunc();
    return {};
}

}  // namespace ostrel_sim::devices::bjt
