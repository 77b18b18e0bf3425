#include "vbic/vbic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::vbic {

namespace {

using kernel::TermPair;

constexpr TermPair tp(Term a, Term b) {
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}

constexpr std::array<TermPair, NCTL> CONTROLS{
    tp(BI, EI), tp(BX, EI), tp(BI, CI), tp(BI, CX), tp(BX, BP), tp(SI, BP), tp(C, CX), tp(CX, CI),
    tp(B, BX),  tp(BX, BI), tp(E, EI),  tp(BP, CX), tp(S, SI),  tp(B, E),   tp(B, C)};
constexpr std::array<TermPair, NCHG> CHARGES{tp(BI, EI), tp(BX, EI), tp(BI, CI), tp(BI, CX),
                                             tp(BX, BP), tp(SI, BP), tp(B, E),   tp(B, C)};
constexpr const char* SUFFIXES[] = {"#cx", "#ci", "#bx", "#bi", "#ei", "#bp", "#si"};

// The overlap charges take no part in the small-signal capacitances.
constexpr std::uint64_t OVERLAP_CHARGES = (std::uint64_t{1} << QBEO) | (std::uint64_t{1} << QBCO);
// The controls some branch current has a slope against.
constexpr std::uint32_t CURRENT_CONTROLS = [] {
    std::uint32_t m = 0;
    for (std::uint32_t t : CURRENT_LANES) m |= t;
    return m;
}();
// The terminals the charges flow from.
constexpr std::uint32_t CHARGE_HEADS = [] {
    std::uint32_t m = 0;
    for (const Shape& s : CHARGE_SHAPES) m |= 1u << s.a;
    return m;
}();
// The live-control sets with loads of their own: live_controls drops only
// VBCX (no epi doping) and the overlap controls VBE and VBC, so these two
// are every card without overlap capacitances.
constexpr std::uint32_t NO_OVERLAP = ((1u << NCTL) - 1) & ~((1u << VBE) | (1u << VBC));
constexpr std::uint32_t NO_EPI = NO_OVERLAP & ~(1u << VBCX);

kernel::Kernel<NCTL> make_kernel(const std::array<std::size_t, NTERM>& nodes, const VbicCore& core) {
    kernel::Kernel<NCTL> k(nodes, CONTROLS, CHARGES);
    k.exclude_charges = OVERLAP_CHARGES;
    k.set_live(core.live_controls());
    return k;
}

// Where a row with the given lanes meets terminal t's column: the first
// lane k with t one of its two ends (end 0 or 1), if any.
struct Column {
    bool any = false;
    std::size_t k = 0, end = 0;
};
constexpr Column column(std::uint32_t lanes, std::size_t t) {
    for (std::size_t k = 0; k < NCTL; ++k)
        if (lanes >> k & 1u) {
            if (CONTROLS[k].p == t) return {true, k, 0};
            if (CONTROLS[k].n == t) return {true, k, 1};
        }
    return {};
}

template <typename F, std::size_t... I>
[[gnu::always_inline]] inline void each(std::index_sequence<I...>, F&& f) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}
template <std::size_t N, typename F>
[[gnu::always_inline]] inline void each(F&& f) {
    each(std::make_index_sequence<N>{}, f);
}
// Terminal I as each<> hands it over.
template <std::size_t I>
inline constexpr std::integral_constant<std::size_t, I> term{};

// Which controls are live and which of them stamp, from the record.
void fast_setup(Vbic& d) {
    VbicFast& f = d.fast;
    f.live = static_cast<std::uint32_t>(d.core.live_controls());
    f.active = 0;
    for (std::size_t k = 0; k < NCTL; ++k) {
        f.cnodes[k] = {d.kernel.node(CONTROLS[k].p), d.kernel.node(CONTROLS[k].n)};
        if ((f.live >> k & 1u) && f.cnodes[k][0] != f.cnodes[k][1]) f.active |= 1u << k;
    }
    f.evaluated = false;
}

// The small-signal matrices of the last load outside a transient, formed
// from its evaluation if not yet; before anything reads them or the live
// controls change.
void settle_small_signal(Vbic& d) {
    VbicFast& f = d.fast;
    if (!f.small_pending) return;
    const VbicEval full = f.small.expand();
    d.kernel.keep_small_signal_full(f.live, full.currents, full.charges);
    f.small_pending = false;
}

// The kernel's load of one device on its evaluation ev (NPN frame), with
// the kernel's arithmetic in its order, on the lanes the shapes have: raw
// are the controls at the iterate, used those evaluated at (circuit
// frame). Returns false when a terminal current moved further than the
// tolerances from its linear prediction.
// LIVE: the live controls when known at compile time (every one of them
// active), else 0 and the device's masks are read. CHG: the charges are
// read (else they are all zero and the load leaves them and their states
// out).
template <std::uint32_t LIVE, bool CHG>
[[gnu::flatten]] bool load_compact(Vbic& d, LoadCtx& cx, const std::array<double, NCTL>& raw, const std::array<double, NCTL>& used,
                  const VbicLanes& ev, bool check) {
    VbicFast& f = d.fast;
    const double pol = d.core.polarity;
    const std::uint32_t live = LIVE ? LIVE : f.live, active = LIVE ? LIVE : f.active;
    // The terminal currents and their slopes, summed in branch order.
    std::array<double, NTERM> cur{};
    std::array<double, NENT> rows{};
    auto at = [](auto i, auto k) { return ENTRY[i][k]; };
    each<NBR>([&](auto b) {
        constexpr Shape s = BRANCH_SHAPES[b];
        const DL& x = ev.branches[b];
        cur[s.a] += x.v;
        cur[s.b] -= x.v;
        each<s.n>([&](auto j) {
            rows[at(s.a, s.on[j])] += x.d[j];
            rows[at(s.b, s.on[j])] -= x.d[j];
        });
    });
    // Times 1 is exact.
    if (pol != 1.0)
        for (double& c : cur) c *= pol;

    bool ok = true;
    if (check && f.evaluated) {
        // The steps of the controls some current has a slope against.
        std::array<double, NCTL> dc;
        each<NCTL>([&](auto k) {
            if constexpr (CURRENT_CONTROLS >> k & 1u) dc[k] = raw[k] - f.prev_ctrl[k];
        });
        // Terminal i's current as the last load predicts it.
        auto predicted = [&](auto i) {
            double e = f.prev_i[i];
            each<NCTL>([&](auto k) {
                if constexpr (CURRENT_LANES[i] >> k & 1u)
                    if (live >> k & 1u) e += f.prev_d[at(i, k)] * dc[k];
            });
            return e;
        };
        // The test, two terminals at a time.
        using ctx::lanes::D2;
        using ctx::lanes::I2;
        const double reltol = cx.params.reltol, abstol = cx.params.abstol;
        auto within = [&](auto i, auto j) {
            using ctx::lanes::abs;
            using ctx::lanes::max;
            const D2 e{predicted(i), predicted(j)}, c{cur[i], cur[j]};
            return reinterpret_cast<I2>(abs(e - c) <= reltol * max(abs(e), abs(c)) + abstol);
        };
        I2 pass = within(term<C>, term<B>) & within(term<E>, term<S>);
        // Only the pins' currents are tested in a transient load.
        if (!cx.is_tran())
            pass &= within(term<CX>, term<CI>) & within(term<BX>, term<BI>) & within(term<EI>, term<BP>) &
                    within(term<SI>, term<SI>);
        ok = pass[0] && pass[1];
    }
    f.prev_i = cur;
    each<NTERM>([&](auto i) {
        each<NCTL>([&](auto k) {
            if constexpr (CURRENT_LANES[i] >> k & 1u) f.prev_d[at(i, k)] = rows[at(i, k)];
        });
    });
    f.prev_ctrl = used;
    f.evaluated = true;
    auto& s0 = cx.states[0];
    const std::size_t base = d.kernel.q_slot(0) - NCTL;
    std::copy(used.begin(), used.end(), s0.begin() + static_cast<std::ptrdiff_t>(base));

    // Charges: their currents join the totals, their capacitances the rows.
    std::array<double, NTERM> totals = cur;
    if constexpr (!CHG) {
        // Their currents are +0 then; x + 0.0 is x but for x = -0.0, and
        // x - 0.0 is always x.
        each<NTERM>([&](auto i) {
            if constexpr (CHARGE_HEADS >> i & 1u) totals[i] += 0.0;
        });
    } else each<NCHG>([&](auto j) {
        constexpr Shape s = CHARGE_SHAPES[j];
        const DL& q = ev.charges[j];
        const std::size_t slot = d.kernel.q_slot(j);
        s0[slot] = q.v * pol;
        const double ag0 = cx.integrate(slot);
        const double iq = s0[slot + 1];
        totals[s.a] += iq;
        totals[s.b] -= iq;
        if (ag0 != 0.0) {
            each<s.n>([&](auto a) {
                const double g = ag0 * q.d[a];
                rows[at(s.a, s.on[a])] += g;
                rows[at(s.b, s.on[a])] -= g;
            });
        }
    });

    double* values = cx.values.data();
    double* rhs = cx.rhs.data();
    each<NTERM>([&](auto i) {
        const std::size_t node = d.kernel.node(i);
        if (node == 0) return;
        double lin = totals[i];
        each<NCTL>([&](auto k) {
            if constexpr (STAMP_LANES[i] >> k & 1u)
                if (live >> k & 1u) lin -= rows[at(i, k)] * used[k];
        });
        rhs[node] -= lin;
        // Without the charges the lanes only they have are zero. A zero
        // slope is stamped, not tested for: every slot sums from +0, so it
        // never holds -0 and adding a zero leaves its bits.
        constexpr std::uint32_t lanes = (CHG ? STAMP_LANES : CURRENT_LANES)[i];
        if constexpr (i < CX) {
            each<NCTL>([&](auto k) {
                if constexpr (lanes >> k & 1u) {
                    const double g = rows[at(i, k)];
                    if (!(active >> k & 1u)) return;
                    values[f.slots[at(i, k)][0]] += g;
                    values[f.slots[at(i, k)][1]] -= g;
                }
            });
        } else {
            // No other device stamps the row of an internal node, so each
            // of its slots still holds +0: the slopes into it sum in a
            // register, in the order they come, and are added once, which
            // gives the same bits.
            each<NTERM>([&](auto t) {
                constexpr Column col = column(lanes, t);
                if constexpr (col.any) {
                    double sum = 0.0;
                    each<NCTL>([&](auto k) {
                        if constexpr (lanes >> k & 1u) {
                            if (!(active >> k & 1u)) return;
                            if constexpr (CONTROLS[k].p == t) sum += rows[at(i, k)];
                            if constexpr (CONTROLS[k].n == t) sum -= rows[at(i, k)];
                        }
                    });
                    values[f.slots[ENTRY[i][col.k]][col.end]] += sum;
                }
            });
        }
    });

    f.small_pending = !cx.is_tran();
    return ok;
}

template <bool CHG>
bool load_any(Vbic& d, LoadCtx& cx, const std::array<double, NCTL>& raw, const std::array<double, NCTL>& used,
              const VbicLanes& ev, bool check) {
    const VbicFast& f = d.fast;
    if (f.active == f.live) {
        if (f.live == NO_OVERLAP) return load_compact<NO_OVERLAP, CHG>(d, cx, raw, used, ev, check);
        if (f.live == NO_EPI) return load_compact<NO_EPI, CHG>(d, cx, raw, used, ev, check);
    }
    return load_compact<0, CHG>(d, cx, raw, used, ev, check);
}

bool load_any(Vbic& d, LoadCtx& cx, const std::array<double, NCTL>& raw, const std::array<double, NCTL>& used,
              const VbicLanes& ev, bool check, bool charges) {
    return charges ? load_any<true>(d, cx, raw, used, ev, check) : load_any<false>(d, cx, raw, used, ev, check);
}

}  // namespace

Status VbicGroup::add(const Element& e, const Model* model, const SimParams& params) {
    if (e.nodes.size() < 3) {
        return ostrel::unexpected(
            SimError::setup(e.name + ": expected 3 nodes, got " + std::to_string(e.nodes.size())));
    }
    const bool small_signal_first = params.first_analysis == ctx::SimParams::FirstAnalysis::SmallSignal;
    VbicCore core = VbicCore::from_element(e, model, params.tnom, small_signal_first);
    core.update_temp(params.temp);
    const std::size_t c = e.nodes[0], b = e.nodes[1], em = e.nodes[2];
    const std::size_t s = e.nodes.size() > 3 ? e.nodes[3] : 0;
    // Placeholders until alloc_unknowns gives every internal node its own.
    auto k = make_kernel({c, b, em, s, c, 0, b, 0, em, 0, s}, core);
    devices.push_back(Vbic{std::move(core), std::move(k), {}});
    return {};
}

Status VbicGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Vbic& d : devices) {
        std::array<std::size_t, NTERM> term{};
        for (std::size_t i = 0; i < NTERM; ++i) term[i] = d.kernel.node(i);
        for (std::size_t i = 0; i < std::size(SUFFIXES); ++i)
            term[CX + i] = u.internal_node(d.core.name + SUFFIXES[i]);
        d.kernel = make_kernel(term, d.core);
        d.kernel.alloc_states(u);
        fast_setup(d);
    }
    return {};
}

Status VbicGroup::alloc_matrix(MatrixAlloc& m) {
    for (Vbic& d : devices) {
        d.kernel.alloc_matrix(m);
        // Every pair of terminals has its entry in the kernel's block.
        for (std::size_t i = 0; i < NTERM; ++i)
            for (std::size_t k = 0; k < NCTL; ++k)
                if (STAMP_LANES[i] >> k & 1u)
                    for (std::size_t e = 0; e < 2; ++e)
                        d.fast.slots[ENTRY[i][k]][e] = m.entry(d.kernel.node(i), d.fast.cnodes[k][e]);
    }
    return {};
}

void VbicGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (Vbic& d : devices) {
        const VbicCore& c = d.core;
        const double pol = c.polarity;
        // The controls in the circuit's frame (raw) and, limited, in the NPN
        // frame (lim); flipping by the polarity is exact, so a PNP's flips
        // back to the same bits and an NPN's are left as they are.
        const double* sol = ctx.x.data();
        std::array<double, NTERM> v;
        each<NTERM>([&](auto i) { v[i] = sol[d.kernel.node(i)]; });
        std::array<double, NCTL> raw, lim;
        each<NCTL>([&](auto k) { lim[k] = raw[k] = v[CONTROLS[k].p] - v[CONTROLS[k].n]; });
        const bool flip = pol != 1.0;
        auto flipped = [&](std::array<double, NCTL>& ctl) {
            if (flip)
                for (double& x : ctl) x *= pol;
        };
        bool limited = false;
        if (init) {
            lim = {};
            if (!c.off) {
                lim[VBEI] = lim[VBEX] = lim[VBE] = c.vcrit;
                lim[VBCI] = lim[VBCP] = -c.vcrit;
            }
        } else {
            // The controls the last load kept (the kernel's old()).
            const double* old = ctx.states[0].data() + (d.kernel.q_slot(0) - NCTL);
            flipped(lim);
            constexpr std::array<Ctl, 6> JUNCTIONS{VBEI, VBEX, VBCI, VBCX, VBEP, VBCP};
            each<JUNCTIONS.size()>([&](auto j) {
                constexpr Ctl k = JUNCTIONS[j];
                const auto l = junction::pnjlim(lim[k], old[k] * pol, c.vt, c.vcrit);
                limited |= l.limited;
                lim[k] = l.v;
            });
        }
        // The evaluation goes where the small-signal matrices are formed
        // from; a transient keeps those of the load before it.
        if (ctx.is_tran()) settle_small_signal(d);
        VbicLanes& ev = d.fast.small;
        c.eval_into(lim, ctx.params.gmin, !ctx.params.charges_unread, ev);
        // Values flip with the polarity (in the load); slopes against the
        // flipped controls do not.
        flipped(lim);
        const bool ok = load_any(d, ctx, raw, lim, ev, !init, !ctx.params.charges_unread);
        if (limited || !ok) ++ctx.noncon;
    }
}

void VbicGroup::load_ac(AcCtx& ctx) {
    for (Vbic& d : devices) settle_small_signal(d);
    semi::kernels_load_ac(devices, ctx);
}

void VbicGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Vbic& d : devices) {
        const VbicCore& c = d.core;
        const VbicParams& t = c.pt;
        const Op& o = d.op();
        const std::string& n = c.name;
        auto res = [&](double r) { return r > 0.0 ? ctx.thermal(c.scale / r) : 0.0; };
        auto flicker = [&](double i) {
            if (t.kfn == 0.0 || !(ctx.freq > 0.0)) return 0.0;
            return t.kfn * c.m * std::pow(std::max(std::abs(i) / c.m, 1e-38), t.afn) / std::pow(ctx.freq, t.bfn);
        };
        auto put = [&](Term a, Term b, const char* label, double density) {
            out.push_back(NoiseSrc::pair(d.node(a), d.node(b), n, label, density));
        };
        put(CX, C, "rc", res(t.rcx));
        put(CX, CI, "rci", ctx.thermal(o.g_rci));
        put(BX, B, "rb", res(t.rbx));
        put(BX, BI, "rbi", ctx.thermal(t.rbi > 0.0 ? c.scale * o.qb / t.rbi : 0.0));
        put(EI, E, "re", res(t.re));
        put(BP, CX, "rbp", ctx.thermal(t.rbp > 0.0 ? c.scale * o.qbp / t.rbp : 0.0));
        put(CI, EI, "ic", NoiseCtx::shot(o.icc));
        put(BI, EI, "ib", NoiseCtx::shot(o.ibe));
        put(BX, BP, "ibep", NoiseCtx::shot(o.ibep));
        put(BI, EI, "1overfbe", flicker(o.ibe));
        put(BX, BP, "1overfbep", flicker(o.ibep));
        put(SI, S, "rs", res(t.rs));
        put(BX, SI, "iccp", NoiseCtx::shot(o.iccp));
    }
}

double VbicGroup::trunc(TruncCtx& ctx, Solution, Solution) { return semi::kernels_trunc(devices, ctx); }

void VbicGroup::outputs(std::vector<OutVar>& out) const {
    for (const Vbic& d : devices) semi::push_currents(out, {"Ic", "Ib", "Ie", "Is"}, d.core.name);
}

void VbicGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Vbic& d : devices) {
        const double p = d.core.polarity;
        out.insert(out.end(), {p * d.op().ic, p * d.op().ib, p * d.op().ie, p * d.op().is});
    }
}

void VbicGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                std::vector<std::complex<double>>& out) {
    for (Vbic& d : devices) {
        settle_small_signal(d);
        std::array<std::complex<double>, NTERM> cur{};
        d.kernel.ac_currents(x, w, cur);
        // Reported per unit area, as stored results expect.
        const double area = d.core.scale / d.core.m;
        for (Term t : {C, B, E, S}) out.push_back(cur[t] / area);
    }
}

Status VbicGroup::set_temp(const SimParams&, double temp) {
    for (Vbic& d : devices) {
        settle_small_signal(d);
        d.core.update_temp(temp);
        d.kernel.set_live(d.core.live_controls());
        d.kernel.reset();
        fast_setup(d);
    }
    return {};
}

}  // namespace ostrel_sim::devices::vbic
