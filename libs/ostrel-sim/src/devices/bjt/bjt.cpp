/*
 * Maps each transistor onto control voltages and charge branches over nine node slots and leaves
 * stamping, history and truncation to a shared kernel, adding limiting, polarity, excess phase and
 * noise itself. The core works on polarity-corrected voltages, so load multiplies by the polarity
 * on the way in, and load_one does so again on the way out. load_one leaves gx, gm, cso and
 * dc_currents in the record; load_ac, noise and eval_outputs_ac read them, so they need a load at
 * the bias point first. alloc_unknowns replaces the kernel that add built, so it has to run before
 * alloc_matrix and load.
 */
#include "devices/bjt/bjt.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "devices/common/semi.hpp"

namespace ostrel_sim::devices::bjt {

namespace {

// Pi / 180, since ptf is given in degrees.
constexpr double kDegToRad = 0.017453292519943295;

using kernel::TermPair;

constexpr TermPair tp(Slot a, Slot b) {
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}

// The kernel over a terminal list; the wiring of controls and charges is
// fixed by the record's geometry and parasitic.
kernel::Kernel<NCTL> make_kernel(const BjtCore& b, const std::array<std::size_t, NSLOTS>& nodes) {
    // r is the far end of the inner substrate pair and o that of the outer one. Both appear in the
    // controls and in the charges below, so each charge branch has its own voltage among the
    // controls.
    Slot r = b.lateral ? Bp : (b.has_parasitic() ? Cp : Ci);
    Slot o = b.lateral ? B : C;
    // A pair's position is the index under which its voltage comes back from controls(), so the
    // order has to agree with the Ctl names that load uses.
    const std::array<TermPair, NCTL> controls{
        tp(Bp, Ep), tp(Bp, Ci), tp(B, Ci), tp(S, r),  tp(Bp, Cp), tp(B, Bp), tp(C, Cp),
        tp(E, Ep),  tp(S, o),   tp(B, C),  b.renode() ? tp(P, Cp) : tp(B, Cp), tp(S, Cp),
        tp(B, P)};
    const std::array<TermPair, NCHG> charges{tp(Bp, Ep), tp(Bp, Ci), tp(B, Ci), tp(Bp, Cp),
                                             tp(S, r),   tp(S, o),   tp(B, C)};
    return kernel::Kernel<NCTL>(nodes, controls, charges);
}

// A terminal's current summed with the internal slots on the same node.
template <typename T, typename Arr>
T merged(const Bjt& b, const Arr& cur, Slot ext, std::initializer_list<Slot> inner) {
    // With rc = 0 and rco = 0, Cp and Ci sit on C's node and the collector current is the sum of
    // three slots. With rc > 0 both have left that node and cur[C] alone is the terminal current.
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
template <std::size_t L>
void load_one(Bjt& b, LoadCtx& ctx, const std::array<double, NCTL>& raw, const std::array<double, NCTL>& lim,
              const ExcessPhase& xp, bool init, bool limited) {
    const BjtCore& core = b.core;
    const double pol = core.polarity;
    BjtEvalT<L> ev = core.eval_packed<L>(lim, xp, ctx.params.gmin);
    double xs = 0.0;
    if (ev.excess_active) {
        xs = ev.excess_state;
    } else if (core.model.ptf != 0.0) {
        // With ptf set but no filter running, a second evaluation with weight 1 and no history
        // gives the unfiltered value. Stored as the state, it is the history from which the first
        // transient steps start.
        xs = core.eval_packed<L>(lim, ExcessPhase{true, 1.0, 0.0}, ctx.params.gmin).excess_state;
    }
    ctx.states[0][b.excess_state] = xs;

    // Only the values change sign. A polarity of -1 flips current and voltage alike, so the
    // derivatives keep their sign.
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
    // load_packed stands to the left of || so that it runs even when limiting has already marked
    // the device. A transistor adds at most one to noncon per load, whichever of the two caused
    // it.
    if (!b.kernel.load_packed<L>(ctx, raw, used, ev.currents, ev.charges, !init) || limited) ++ctx.noncon;
    b.gx = ev.gx;
    b.gm = ev.gm;
    // The share of cjs outside xcjs: with xcjs = 0.25 and cjs = 4 pF it is 3 pF. eval_outputs_ac
    // turns it into a collector-substrate current.
    b.cso = core.lateral_by_subs ? (1.0 - core.model.xcjs) * core.t.cjs : 0.0;
}

}  // namespace

Status BjtGroup::add(const Element& e, const Model* model, const SimParams& opt) {
    if (e.nodes.size() < 3) {
        return ostrel::unexpected(SimError::setup(e.name + ": expected 3 nodes, got " +
                                                  std::to_string(e.nodes.size())));
    }
    // One positive value sets the flag for the entire group. It changes which terminal current the
    // output methods derive from the others.
    if (opt.cshuntintern > 0.0) {
        cshuntintern = true;
    }
    BjtCore core = BjtCore::from_element(e, model, opt.tnom);
    // A three-node element gets its substrate on node 0, ground.
    std::size_t sub = e.nodes.size() > 3 ? e.nodes[3] : 0;
    const std::size_t c = e.nodes[0], b = e.nodes[1], em = e.nodes[2];
    // The internal slots start on their outer nodes; alloc_unknowns later moves those that lie
    // behind a nonzero resistance. The core is still needed here, so this comes before the move
    // below.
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
        // Has to follow the Cp step: with rc > 0 and rco = 0, Ci must share the new #collector
        // node rather than stay on C.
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
        // Without both conditions P stays on the outer base node that add gave it.
        if (t.rb > 0.0 && b.core.renode()) {
            term[P] = u.internal_node(name + "#pemitter");
        }
        // Rebuilt because the node numbers have changed. The live controls and state slots belong
        // to the new kernel, so they are set after this line.
        b.kernel = make_kernel(b.core, term);
        b.kernel.set_live(b.core.live_controls());
        b.kernel.alloc_states(u);
        b.excess_state = u.states(1);
    }
    return {};
}

Status BjtGroup::alloc_matrix(MatrixAlloc& m) {
    for (Bjt& b : bjts) {
        b.kernel.alloc_matrix(m);
        std::size_t ci = b.node(Ci), bp = b.node(Bp), ep = b.node(Ep);
        // load_ac relies on this order for its signs: +, -, -, +.
        b.xslots = {m.entry(ci, bp), m.entry(ci, ep), m.entry(ep, bp), m.entry(ep, ep)};
    }
    return {};
}

void BjtGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (Bjt& b : bjts) {
        const BjtCore& core = b.core;
        const double pol = core.polarity;
        const auto raw = b.kernel.controls(ctx.x);
        std::array<double, NCTL> lim{};
        bool limited = false;
        if (init) {
            // The first iteration ignores x and starts from a conducting base-emitter junction at
            // vcrit, or from 0 for a device marked off. The other controls stay 0.
            lim[VBE] = core.off ? 0.0 : core.t.vcrit;
        } else {
            const auto old = b.kernel.old(ctx.states);
            for (std::size_t k = 0; k < NCTL; ++k) {
                lim[k] = raw[k] * pol;
            }
            for (Ctl k : {VBE, VBC, VBN}) {
                // Without rco, Ci and Cp are one node, so VBN takes the limited VBC and the two
                // stay equal. VBC must therefore come before VBN in the loop list.
                if (k == VBN && core.t.rco <= 0.0) {
                    lim[VBN] = lim[VBC];
                    continue;
                }
                auto l = junction::pnjlim(lim[k], old[k] * pol, core.t.vt, core.t.vcrit);
                limited = limited || l.v != lim[k];
                lim[k] = l.v;
            }
        }

        ExcessPhase xp;
        // The excess phase as a delay: ptf = 30 degrees and tf = 1 ns give about 0.52 ns. It
        // divides h below, hence the test against zero.
        const double td = core.model.ptf * kDegToRad * core.model.tf;
        if (core.model.ptf != 0.0 && ctx.is_tran() && td != 0.0) {
            const double h = ctx.integ->h[0], h1 = ctx.integ->h[1];
            const double s1 = ctx.states[1][b.excess_state];
            const double s2 = ctx.states[2][b.excess_state];
            // Backward-Euler step of a second-order filter with delay td. For h = h1 = td, a = 1,
            // b2 = 3, b1 = 3 and denom = 7, so the new current weighs 3/7 and the history is (5 *
            // s1 - s2) / 7. The weights add up to 1, so a steady current passes unchanged.
            const double a = h / td;
            const double b2 = 3.0 * a;
            const double b1 = b2 * a;
            const double denom = 1.0 + b1 + b2;
            const double ratio = h1 > 0.0 ? h / h1 : 0.0;
            xp = {true, b1 / denom, ((1.0 + ratio + b2) * s1 - ratio * s2) / denom};
        }
        // Picks the smallest lane count that holds the live controls: 5 live controls use 5 lanes,
        // 6 use 8, and 9 use all NCTL.
        const std::size_t n = b.kernel.n_live();
        if (n <= 5)
            load_one<5>(b, ctx, raw, lim, xp, init, limited);
        else if (n <= 8)
            load_one<8>(b, ctx, raw, lim, xp, init, limited);
        else
            load_one<NCTL>(b, ctx, raw, lim, xp, init, limited);
    }
}

void BjtGroup::load_ac(AcCtx& ctx) {
    semi::kernels_load_ac(bjts, ctx);
    for (Bjt& b : bjts) {
        if (b.core.model.ptf != 0.0) {
            // d is gm * (e^(j phi) - 1), the difference between the rotated and the plain
            // transconductance, because the kernel has already stamped the plain one. At omega = 0
            // it vanishes.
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
        const auto& cur = b.dc_currents;
        double ic = merged<double>(b, cur, C, {Cp, Ci});
        double ib = merged<double>(b, cur, B, {Bp, P});
        // A source whose resistance is absent is still pushed with density 0, so each transistor
        // contributes the same six entries in the same order.
        out.push_back(NoiseSrc::pair(b.node(C), b.node(Cp), n, "rc",
                                     t.rc > 0.0 ? ctx.thermal(1.0 / t.rc) : 0.0));
        // Base resistance noise uses gx from the last load rather than a fixed 1 / rb, so it
        // follows the bias point.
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

double BjtGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    return semi::kernels_trunc(bjts, ctx);
}

void BjtGroup::outputs(std::vector<OutVar>& out) const {
    for (const Bjt& b : bjts) {
        // eval_outputs and eval_outputs_ac append their values in this same order.
        semi::push_currents(out, {"Ic", "Ib", "Ie", "Is"}, b.core.name);
    }
}

void BjtGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Bjt& b : bjts) {
        std::array<double, NSLOTS> cur;
        for (std::size_t i = 0; i < NSLOTS; ++i) {
            cur[i] = b.kernel.total(i);
        }
        double ib = merged<double>(b, cur, B, {Bp, P});
        double ie = merged<double>(b, cur, E, {Ep});
        double is = cur[S];
        // The four terminal currents add up to zero, so the collector can be had from the rest: ib
        // = 10 uA, ie = -1.01 mA and is = 0 give ic = 1 mA.
        double ic = (cshuntintern && b.node(Ci) == b.node(C)) ? -(ib + ie + is)
                                                              : merged<double>(b, cur, C, {Cp, Ci});
        out.insert(out.end(), {ic, ib, ie, is});
    }
}

void BjtGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                               std::vector<std::complex<double>>& out) {
    using Cx = std::complex<double>;
    for (const Bjt& b : bjts) {
        std::array<Cx, NSLOTS> cur;
        b.kernel.ac_currents(x, w, cur);
        if (b.core.model.ptf != 0.0) {
            const double phi = -b.core.model.ptf * kDegToRad * b.core.model.tf * w;
            const Cx d(b.gm * (std::cos(phi) - 1.0), b.gm * std::sin(phi));
            // The same rotation that load_ac stamps, applied to the solved voltages, so that the
            // reported currents agree with the AC solution.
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
        // Here the base takes the balance, whereas eval_outputs gives it to the collector.
        if (cshuntintern) {
            ib = -(ic + ie + is);
        }
        out.insert(out.end(), {ic, ib, ie, is});
    }
}

Status BjtGroup::set_temp(const SimParams&, double temp) {
    for (Bjt& b : bjts) {
        b.core.update_temp(temp);
        // The live set is taken again after update_temp because it comes from the updated core.
        // Internal nodes stay as alloc_unknowns made them.
        b.kernel.set_live(b.core.live_controls());
        b.kernel.reset();
    }
    return {};
}

}  // namespace ostrel_sim::devices::bjt
