/*
 * Turns SOI MOSFET elements into entries in the solver's matrix, states, noise list and output
 * currents. Work on a device runs in a fixed order: add builds it from the element and its card,
 * alloc_unknowns settles its internal nodes and makes its kernel, alloc_matrix reserves the
 * entries, and load then runs once per iteration. In load the control voltages are read in node
 * polarity, flipped to the model's own polarity, step-limited, evaluated with automatic
 * derivatives, and flipped back for the kernel. Each load also leaves an operating point on the
 * device, which noise reads later.
 */
#include "bsimsoi/bsimsoi.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bsimsoi/bsimsoi_setup.hpp"
#include "ostrel_device_api/semi.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::bsimsoi {

namespace {

using kernel::TermPair;

constexpr TermPair tp(Term a, Term b) { return {a, b}; }

// Entry k is the terminal pair whose difference is control k, so the order must agree with the Ctl
// enumerators, which serve below as array indices and as bit numbers.
constexpr std::array<TermPair, NCTL> CONTROLS{tp(TDP, TSP), tp(TGP, TSP), tp(TB, TSP),  tp(TE, TSP), tp(TP, TSP),
                                              tp(TT, TGND), tp(TD, TDP),  tp(TS, TSP), tp(TG, TGP), tp(TGM, TSP)};
// The order must agree with the charge enumerators. The thermal and mid-gate charges come last so
// that make_kernel can drop them by passing a shorter span.
constexpr std::array<TermPair, NCHG> CHARGES{tp(TGP, TSP), tp(TB, TSP),  tp(TDP, TSP),
                                             tp(TE, TSP),  tp(TT, TGND), tp(TGM, TSP)};

// Node numbers in the order of the Term enumerators. The literal 0 is the ground node in the TGND
// place, against which the temperature node is measured.
std::array<std::size_t, NTERM> terminals(const Dev& d) {
    return {d.pins[0], d.pins[1], d.pins[2], d.pins[3], d.p, d.b, d.t, d.dp, d.sp, d.gp, 0, d.gm};
}

// Whether the live controls are exactly the nonlinear core's lanes (no
// series resistor, body contact or gate resistance): the core's result then
// goes to the kernel as it is.
bool core_only(const Dev& d) {
    const bool rg = d.inst->rgatemod > 0.0;
    // Reads body_mod and the conductances, so the answer holds only after alloc_unknowns has
    // chosen the body connection. When true, the live controls are VDS, VGS, VBS and VES, plus DT
    // with self-heating, which is the lane set load_core assumes.
    return d.setup.soimod != 2.0 && d.body_mod != 1.0 && d.inst->drainConductance == 0.0 &&
           d.inst->sourceConductance == 0.0 && !rg;
}

// Must run after every internal node has been assigned, because the node numbers are read here
// once and handed to the kernel.
kernel::Kernel<NCTL> make_kernel(const Dev& d) {
    const auto nodes = terminals(d);
    // Without a mid gate its terminal, control and charge are left out (they
    // are last); without self-heating and a mid gate, the thermal charge too.
    const bool mid = d.inst->rgatemod == 3.0;
    const std::span<const std::size_t> term(nodes.data(), mid ? NTERM : TGM);
    const std::span<const TermPair> ctl(CONTROLS.data(), mid ? NCTL : VGM);
    // With a mid gate the full list is passed even without self-heating, since the thermal entry
    // lies before the mid-gate one and cannot be cut off alone.
    const std::span<const TermPair> chg(CHARGES.data(), mid ? NCHG : d.setup.selfheat ? QGM : QTH);
    kernel::Kernel<NCTL> k(term, ctl, chg);
    // Bit k of the mask stands for control k. Drain, gate and substrate controls are live in every
    // configuration; the others join only when the part of the device that uses them is present.
    std::uint64_t live = (1u << VDS) | (1u << VGS) | (1u << VES);
    if (d.setup.soimod != 2.0) live |= 1u << VBS;
    if (d.body_mod == 1.0) live |= 1u << VPS;
    if (d.setup.selfheat) live |= 1u << DT;
    if (d.inst->drainConductance != 0.0) live |= 1u << VDD;
    if (d.inst->sourceConductance != 0.0) live |= 1u << VSS;
    if (d.inst->rgatemod > 0.0) live |= 1u << VGG;
    if (mid) live |= 1u << VGM;
    k.set_live(live);
    if (core_only(d)) {
        // The electrodes carry current only through their series resistors.
        std::uint32_t idle = (1u << TD) | (1u << TG) | (1u << TS) | (1u << TP) | (1u << TGND);
        // Without self-heating no heat flows, so the temperature terminal is idle too.
        if (!d.setup.selfheat) idle |= 1u << TT;
        k.set_idle(idle);
    }
    return k;
}

// The family's step limiter: a NaN falls to 0, a step beyond limit is cut.
double limit(double vnew, double vold, double lim, bool& flag) {
    // If vold is the NaN, the comparison further down is false and 0 is returned. If vnew is the
    // NaN, 0 is still limited against vold: with vold = 5 and lim = 3 the result is 2.
    if (std::isnan(vnew) || std::isnan(vold)) {
        vnew = 0.0;
        flag = true;
    }
    // For example, vold = 1, vnew = 5 and lim = 3 give 4 with the flag set. The flag is never
    // cleared here, so one variable can gather the result of several calls.
    if (std::fabs(vnew - vold) > lim) {
        vnew = vnew > vold ? vold + lim : vold - lim;
        flag = true;
    }
    return vnew;
}

// DT is a temperature rise, which has no polarity and must not be multiplied by the device type.
bool voltage_lane(std::size_t k) { return k != DT; }

// Back to the device's own polarity: electrical values flip, and so do
// their slopes against the temperature (lane dt, none when dt >= N); the
// heat flow's slopes against the voltages flip instead. False when a value
// is not finite.
template <std::size_t N>
bool turn(std::array<ad::Dual<N>, NTERM>& cur, std::array<ad::Dual<N>, NCHG>& chg, double type, double m,
          std::size_t dt) {
    bool finite = true;
    auto one = [&](ad::Dual<N>& x, bool thermal) {
        // Heat is a product of voltage and current, so its value survives the flip of both, while
        // its slope against a voltage changes sign. For an electrical value the slope against a
        // voltage flips twice and stays as it is.
        if (thermal) {
            for (std::size_t k = 0; k < N; ++k)
                if (k != dt) x.d[k] *= type;
        } else {
            x.v *= type;
            if (dt < N) x.d[dt] *= type;
        }
        // The multiplier scales the value together with its slopes, so the Jacobian stays
        // consistent with the currents.
        if (m != 1.0) x *= m;
        finite = finite && std::isfinite(x.v);
    };
    for (std::size_t i = 0; i < NTERM; ++i) one(cur[i], i == TT);
    for (std::size_t j = 0; j < NCHG; ++j) one(chg[j], j == QTH);
    return finite;
}

// Evaluates the device on all controls and loads its kernel; false when a
// value is not finite (the load is then rejected).
bool load_full(Dev& d, LoadCtx& ctx, const std::array<double, NCTL>& raw, std::array<double, NCTL>& lim, bool init,
               bool limited) {
    const Inst& in = *d.inst;
    const double type = d.model->type;
    std::array<D, NCTL> v;
    // Each control is seeded as the independent variable of its own lane, so d[k] of a result is
    // its slope against control k.
    for (std::size_t k = 0; k < NCTL; ++k) v[k] = D::var(lim[k], k);
    Eval ev = evaluate(*d.model, *d.sd, in, d.setup, v, in.debug >= 0.0);
    // Stored before turn, so the operating point stays in the model's polarity and for a single
    // device. That is why noise applies the multiplier itself.
    d.op = ev.op;
    if (!turn(ev.i, ev.q, type, d.m, DT)) return false;
    // lim arrives in the model's polarity and raw in node polarity. As type is 1 or -1, a second
    // multiplication undoes the first: a p-type 0.7 goes back to -0.7.
    for (std::size_t k = 0; k < NCTL; ++k)
        if (voltage_lane(k)) lim[k] *= type;
    semi::kernel_load(d.kernel, ctx, raw, lim, ev.i, ev.q, !init, limited || init);
    return true;
}

// The same for a device whose live controls are the core's N lanes, in
// order: the core's result is what the kernel takes.
template <std::size_t N>
bool load_core(Dev& d, LoadCtx& ctx, const std::array<double, NCTL>& raw, std::array<double, NCTL>& lim, bool init,
               bool limited) {
    const Inst& in = *d.inst;
    const double type = d.model->type;
    // Position k here is derivative lane k of the core, so this order must match the order of the
    // live controls in the kernel. With N = 4 the temperature is still passed as a value but has
    // no lane.
    constexpr Ctl lanes[5] = {VDS, VGS, VBS, VES, DT};
    std::array<ad::Dual<N>, 5> v;
    for (std::size_t k = 0; k < 5; ++k) v[k] = ad::Dual<N>::var(lim[lanes[k]], k);
    CoreEval<N> ev = evaluate_core<N>(*d.model, *d.sd, in, d.setup, v, in.debug >= 0.0);
    d.op = ev.op;
    // 4 is the place of DT in lanes. With N = 4 it equals N, which tells turn that there is no
    // temperature slope.
    if (!turn(ev.i, ev.q, type, d.m, 4)) return false;
    for (std::size_t k = 0; k < NCTL; ++k)
        if (voltage_lane(k)) lim[k] *= type;
    const bool ok = d.kernel.load_packed<N>(ctx, raw, lim, ev.i, ev.q, !init);
    // The iteration may not count as converged if a step was cut, if the controls were a starting
    // guess, or if the kernel returned false.
    if (limited || init || !ok) ++ctx.noncon;
    return true;
}

// What holds a named temperature node of a device without self-heating.
constexpr double kTie = 1.0;

}  // namespace

Status BsimSoiGroup::add(const Element& e, const Card* card, const SimParams& params) {
    if (e.nodes.size() < 4) return ostrel::unexpected(SimError::setup(e.name + ": SOI MOSFET needs 4 nodes"));
    auto model = std::make_unique<Model>();
    // Only a card of kind pmos, in any letter case, gives -1; an element without a card is n-type.
    model->type = card && ostrel::ascii::ieq(card->kind, "pmos") ? -1.0 : 1.0;
    model->type_given = true;
    if (card)
        for (const auto& [name, value] : card->params) {
            if (name == "level" || name == "nmos" || name == "pmos") continue;
            model->set(name, value);
        }
    setup_model(*model, params.tnom + 273.15);
    auto inst = std::make_unique<Inst>();
    for (const auto& [name, value] : e.params) {
        const std::string n = ostrel::ascii::lower(name);
        // Names that SOI_LINE accepts are not instance parameters of the model. The multiplier
        // among them is read through bound further down.
        if (!accepts(SOI_LINE, n)) inst->set(n, value);
    }
    for (const auto& f : e.flags)
        if (ostrel::ascii::ieq(f, "off")) inst->off = 1.0, inst->given.off = true;
    setup_inst(*model, *inst);

    std::vector<std::string> msgs;
    // Works on the finished model and instance, so both setup calls must come first. A failure
    // here ends add before any device is stored.
    TempResult tr = temp(*model, *inst, msgs, params.temp + 273.15);
    if (!tr.ok) return ostrel::unexpected(SimError::setup(e.name + ": " + tr.error));

    // The kernel is made again once the internal nodes exist.
    Dev d(kernel::Kernel<NCTL>(std::array<std::size_t, NTERM>{}, CONTROLS, CHARGES));
    d.name = e.name;
    d.model = std::move(model);
    d.inst = std::move(inst);
    d.sd = std::make_unique<SizeDep>(tr.sd);
    // A seventh node is the temperature node and is kept apart in tn, so node_count, which decides
    // the body connection, stops at 6.
    d.node_count = std::min<std::size_t>(e.nodes.size(), 6);
    for (std::size_t i = 0; i < d.node_count; ++i) d.pins[i] = e.nodes[i];
    // The internal nodes begin as aliases of the outer pins. alloc_unknowns replaces only those
    // that need an unknown of their own, so a device without series or gate resistance adds none
    // for them.
    d.dp = d.pins[0];
    d.sp = d.pins[2];
    d.gp = d.gm = d.pins[1];
    d.p = d.node_count >= 5 ? d.pins[4] : 0;
    d.b = d.node_count >= 6 ? d.pins[5] : 0;
    if (e.nodes.size() >= 7) d.tn = e.nodes[6];
    d.m = bound(SOI_LINE, e).m;
    d.setup.soimod = d.inst->soimod;
    // Both the model switch and a non-zero thermal resistance are needed; with either missing the
    // temperature is not an unknown.
    d.setup.selfheat = d.model->shmod == 1.0 && d.inst->rth0 != 0.0;
    // Kelvin, kept so that alloc_unknowns can repeat the temperature calculation after changing
    // the card.
    d.setup.tc = params.temp + 273.15;
    // The flag makes the last of fewer nodes the temperature node, which
    // this family does not read so.
    if (d.inst->tnodeout != 0.0 && e.nodes.size() < 7)
        return ostrel::unexpected(SimError::unsupported(
            e.name + ": BSIM-SOI temperature node flag (tnodeout) with fewer than 7 nodes is not supported"));
    devs.push_back(std::move(d));
    return {};
}

Status BsimSoiGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Dev& d : devs) {
        const Model& m = *d.model;
        const Inst& in = *d.inst;
        if (m.rsh > 0.0 && in.nrd > 0.0) d.dp = u.internal_node(d.name + "#drain");
        if (m.rsh > 0.0 && in.nrs > 0.0) d.sp = u.internal_node(d.name + "#source");
        d.float_body = 0.0;
        const bool rb = m.rbody != 0.0 || m.rbsh != 0.0;
        // The choices below leave body_mod at 0 for no contact, 1 for a contact p joined to a
        // separate body node b through a resistance, and 2 for a contact that is the body node
        // itself. With soimod 2 the body is put on ground and its control is not live.
        if (in.soimod == 2.0) {
            d.b = d.p = 0;
            d.body_mod = 0.0;
        } else if (d.node_count == 4) {
            d.b = u.internal_node(d.name + "#body");
            d.p = 0;
            d.float_body = 1.0;
            d.body_mod = 0.0;
        } else if (d.node_count == 5) {
            if (rb) {
                d.b = u.internal_node(d.name + "#body");
                d.body_mod = 1.0;
            } else {
                d.b = d.p;
                d.body_mod = 2.0;
            }
        } else if (d.p == d.b) {
            // The contact drawn on the body node itself: its resistor carries
            // no current, and its stamps, which cancel on the one node, would
            // leave roundoff far above the body's own junction conductance.
            d.body_mod = 2.0;
        } else {
            if (!rb) {
                // A contacted body needs a resistance; the size-dependent one
                // follows the new card value.
                d.model->rbody = 1.0;
                std::vector<std::string> msgs;
                TempResult tr = temp(*d.model, *d.inst, msgs, d.setup.tc);
                if (tr.ok) *d.sd = tr.sd;
            }
            d.body_mod = 1.0;
        }
        // A temperature node named on the element serves as the unknown itself, so other elements
        // can connect to it; otherwise a private node is made.
        if (d.setup.selfheat) d.t = d.tn ? *d.tn : u.internal_node(d.name + "#temp");
        // Mode 3 passes both tests and gets two extra nodes, one for the inner gate and one for
        // the mid gate.
        if (in.rgatemod > 0.0) d.gp = u.internal_node(d.name + "#gate");
        if (in.rgatemod == 3.0) d.gm = u.internal_node(d.name + "#midgate");
        d.setup.body_mod = d.body_mod;
        // Order matters: the nodes and body_mod are final by now, and the states must be allocated
        // on this new kernel, not on the placeholder made in add.
        d.kernel = make_kernel(d);
        d.core_only = core_only(d);
        d.kernel.alloc_states(u);
    }
    return {};
}

Status BsimSoiGroup::alloc_matrix(MatrixAlloc& a) {
    for (Dev& d : devs) {
        d.kernel.alloc_matrix(a);
        const std::size_t g = d.gp;
        // Two conductance patterns, gate to drain and body to source, each as diagonal,
        // off-diagonal, off-diagonal, diagonal. load adds its eight values in this same order.
        const std::pair<std::size_t, std::size_t> at[8] = {{g, g},       {g, d.dp},    {d.dp, g},    {d.dp, d.dp},
                                                           {d.b, d.b},   {d.b, d.sp},  {d.sp, d.b},  {d.sp, d.sp}};
        for (std::size_t k = 0; k < 8; ++k) d.shunt[k] = a.entry(at[k].first, at[k].second);
        if (!d.setup.selfheat && d.tn) d.tie = a.entry(*d.tn, *d.tn);
    }
    return {};
}

void BsimSoiGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (Dev& d : devs) {
        Inst& in = *d.inst;
        const double type = d.model->type;
        auto raw = d.kernel.controls(ctx.x);
        // The zeros stand as the starting bias of a device marked off, and also when initial
        // conditions are in use.
        std::array<double, NCTL> lim{};
        bool limited = false;
        if (init) {
            if (in.off == 0.0) {
                in.phi = d.sd->phi;
                // Starts the gate near threshold: for an n-type device with vth0 = 0.4 both gate
                // controls start at 0.5.
                if (!ctx.use_ic) lim[VGS] = lim[VGM] = type * 0.1 + d.sd->vth0;
            }
        } else {
            const auto old = d.kernel.old(ctx.states);
            std::array<double, NCTL> rn{}, on{};
            for (std::size_t k = 0; k < NCTL; ++k) {
                const double s = voltage_lane(k) ? type : 1.0;
                rn[k] = s * raw[k];
                on[k] = s * old[k];
            }
            // Controls not named below, such as the drops across the series resistors, pass
            // through without a limit.
            lim = rn;
            for (Ctl k : {VDS, VGS, VES, VPS}) lim[k] = limit(rn[k], on[k], 3.0, limited);
            if (in.rgatemod == 3.0) lim[VGM] = limit(rn[VGM], on[VGM], 3.0, limited);
            if (d.setup.soimod != 2.0) {
                // The body is limited against the terminal acting as source: VBS for forward VDS,
                // VBS - VDS for reverse. With old VDS = -1 and VBS = -0.6 the reference is 0.4; a
                // new VBS of -0.1 at VDS = -1 gives 0.9, is cut to 0.6, and returns as VBS = -0.4.
                // VDS must already be limited at this point, as its sign picks the branch and its
                // value is added back.
                const double t0 = on[VDS] >= 0.0 ? on[VBS] : on[VBS] - on[VDS];
                if (lim[VDS] >= 0.0) {
                    lim[VBS] = limit(rn[VBS], t0, 0.2, limited);
                } else {
                    lim[VBS] = limit(rn[VBS] - lim[VDS], t0, 0.2, limited) + lim[VDS];
                }
            }
            if (d.setup.selfheat) lim[DT] = limit(rn[DT], on[DT], 5.0, limited);
        }
        const bool ok = !d.core_only       ? load_full(d, ctx, raw, lim, init, limited)
                        : d.setup.selfheat ? load_core<5>(d, ctx, raw, lim, init, limited)
                                           : load_core<4>(d, ctx, raw, lim, init, limited);
        if (!ok) {
            // A rejected device also skips the shunt and tie entries below; the remaining devices
            // are still loaded.
            ctx.reject_nonfinite(d.name);
            continue;
        }
        // Linear, so they stamp no current of their own; no small-signal part.
        const double gsh = 1e-6 * ctx.params.gmin * d.m;
        const double gb = d.setup.soimod != 2.0 ? gsh : 0.0;
        // Signs follow the entry order set in alloc_matrix. The body half is zero when soimod is
        // 2.
        const double sh[8] = {gsh, -gsh, -gsh, gsh, gb, -gb, -gb, gb};
        for (std::size_t k = 0; k < 8; ++k) ctx.add(d.shunt[k], sh[k]);
        ctx.add(d.tie, kTie);
    }
}

void BsimSoiGroup::load_ac(AcCtx& ctx) {
    semi::kernels_load_ac(devs, ctx);
    // The tie is added outside the kernel, so the small-signal matrix needs it again here.
    for (const Dev& d : devs) ctx.add(d.tie, {kTie, 0.0});
}

double BsimSoiGroup::trunc(TruncCtx& ctx, Solution, Solution) { return semi::kernels_trunc(devs, ctx); }

Status BsimSoiGroup::set_temp(const SimParams&, double t) {
    for (Dev& d : devs) {
        std::vector<std::string> msgs;
        TempResult tr = temp(*d.model, *d.inst, msgs, t + 273.15);
        if (tr.ok) *d.sd = tr.sd;
        // t is in Celsius, while tc and the temperature calculation use kelvin.
        d.setup.tc = t + 273.15;
        d.kernel.reset();
    }
    return {};
}

void BsimSoiGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    const double T = ctx.params.temp + 273.15;
    const double f = ctx.freq;
    auto thermal = [&](double g) { return 4.0 * 1.3806504e-23 * T * std::fabs(g); };
    // Relies on the operating point left by the last load. Each device pushes the same nine
    // sources in the same order, with zero strength where an effect is absent.
    for (const Dev& d : devs) {
        const Model& m = *d.model;
        const Inst& in = *d.inst;
        const SizeDep& p = *d.sd;
        const OpPoint& o = d.op;
        const std::size_t dn = d.pins[0], gn = d.pins[1], sn = d.pins[2];
        auto put = [&](std::size_t a, std::size_t b, const char* label, double v) {
            // Parallel devices are uncorrelated, so their noise powers add and the density grows
            // with m, not with its square.
            out.push_back(NoiseSrc::pair(a, b, d.name, label, d.m * v));
        };
        put(d.dp, dn, "rd", thermal(in.drainConductance));
        put(d.sp, sn, "rs", thermal(in.sourceConductance));
        const bool rg = in.rgatemod >= 1.0 && in.rgatemod <= 3.0;
        // In mode 3 the resistor lies between the outer gate and the mid gate, not the inner gate,
        // so its noise goes there.
        put(in.rgatemod == 3.0 ? d.gm : d.gp, gn, "rg", rg ? thermal(in.grgeltd) : 0.0);
        double c;
        // Both branches produce an equivalent conductance, which thermal turns into a current
        // density. The first builds it from the bias-dependent gains, the second from the
        // inversion charge; with rds = 0 the latter reduces to ueff * ntnoi * |qinv| / leff^2.
        if (m.tnoimod == 1.0) {
            const double esat = 2.0 * p.vsattemp / o.ueff;
            const double t5 = std::pow(o.vgsteff / (esat * p.leff), 2);
            const double beta = m.rnoia * (1.0 + m.tnoia * p.leff * t5);
            const double theta = m.rnoib * (1.0 + m.tnoib * p.leff * t5);
            const double gg = o.gm + o.gmbs;
            c = o.vdseff * (std::pow(o.gds + beta * gg, 2) - theta * theta * std::pow(gg + o.gds, 2)) / o.cd;
        } else {
            c = o.ueff * m.ntnoi * std::fabs(o.qinv / (std::fabs(o.qinv) * o.ueff * o.rds + p.leff * p.leff));
        }
        put(d.dp, d.sp, "id", thermal(c));
        double fl = 0.0;
        // Both flicker forms divide by a power of the frequency, so at zero frequency the source
        // stays at 0.
        if (f > 0.0) {
            const double cd = o.cd;
            if (m.fnoimod == 1.0) {
                const double k = 1.3806226e-23, q = 1.6021918e-19;
                // The stored control is in node polarity, unlike the operating point, hence the
                // magnitude.
                const double vds = std::fabs(d.kernel.old(ctx.states)[VDS]);
                const double esat = 2.0 * p.vsattemp / o.ueff;
                // The floor keeps the logarithm finite when its argument is zero or negative; a
                // non-positive em turns the term off.
                const double delclm =
                    m.em > 0.0 ? p.litl * std::log(std::max((m.em + (vds - o.vdseff) / p.litl) / esat, 1e-38)) : 0.0;
                const double fe = std::pow(f, m.ef);
                // Carrier densities at the two channel ends. At vdseff = 0 they are equal, so
                // every term of t3 vanishes.
                const double N0 = m.cox * o.vgsteff / q;
                const double Nl = m.cox * o.vgsteff * (1.0 - o.abovvgst2vtm * o.vdseff) / q;
                const double t3 = m.noia * std::log(std::max((N0 + o.nstar) / (Nl + o.nstar), 1e-38)) +
                                  m.noib * (N0 - Nl) + 0.5 * m.noic * (N0 * N0 - Nl * Nl);
                const double ssi =
                    3.5440838440603305e-61 * T * std::fabs(cd) * o.ueff / (1e10 * fe * o.abulk * m.cox * p.leff * p.leff) *
                        t3 +
                    k * T * cd * cd * delclm * (m.noia + m.noib * Nl + m.noic * Nl * Nl) /
                        (std::pow(Nl + o.nstar, 2) * 1e10 * fe * p.leff * p.leff * p.weff);
                const double swi = m.noia * k * T * cd * cd / (1e10 * fe * p.weff * p.leff * o.nstar * o.nstar);
                // The two densities combine like parallel resistors, so the smaller one dominates:
                // 2e-20 and 2e-20 give 1e-20. The test avoids dividing 0 by 0.
                fl = ssi + swi > 0.0 ? ssi * swi / (ssi + swi) : 0.0;
            } else {
                // This is |cd| to the power af, written through the logarithm so that the floor
                // covers zero current.
                fl = m.kf * std::exp(m.af * std::log(std::max(std::fabs(cd), 1e-38))) /
                     (std::pow(f, m.ef) * p.leff * p.leff * m.cox);
            }
        }
        put(d.dp, d.sp, "1overf", fl);
        put(d.sp, d.b, "fb", NoiseCtx::shot(2.0 * m.noif * o.ibs));
        put(d.gp, d.sp, "igs", NoiseCtx::shot(o.igs + o.igcs));
        put(d.gp, d.dp, "igd", NoiseCtx::shot(o.igd + o.igcd));
        put(d.gp, d.b, "igb", NoiseCtx::shot(o.igb));
    }
}

void BsimSoiGroup::outputs(std::vector<OutVar>& out) const {
    // The labels fix the order of values in both evaluation methods below. Ib is the current of
    // TE, the fourth pin, not that of the body node.
    for (const Dev& d : devs) semi::push_currents(out, {"Id", "Ig", "Ib", "Is"}, d.name);
}

void BsimSoiGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Dev& d : devs) {
        const auto& k = d.kernel;
        // Outer and inner terminals are summed because the current of a resistor between them
        // enters one and leaves the other. It cancels, leaving the net current of the pin.
        out.insert(out.end(), {k.total(TD) + k.total(TDP), k.total(TG) + k.total(TGP) + k.total(TGM), k.total(TE),
                               k.total(TS) + k.total(TSP)});
    }
}

void BsimSoiGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                   std::vector<std::complex<double>>& out) {
    for (const Dev& d : devs) {
        std::array<std::complex<double>, NTERM> c{};
        d.kernel.ac_currents(x, w, c);
        // A terminal on ground carries no reported current.
        auto at = [&](std::size_t pin, std::initializer_list<Term> terms) {
            std::complex<double> s{};
            if (d.pins[pin] != 0)
                for (Term t : terms) s += c[t];
            return s;
        };
        out.push_back(at(0, {TD, TDP}));
        out.push_back(at(1, {TG, TGP, TGM}));
        // Pin 3 comes before pin 2 to keep the Id, Ig, Ib, Is order.
        out.push_back(at(3, {TE}));
        out.push_back(at(2, {TS, TSP}));
    }
}

}  // namespace ostrel_sim::devices::bsimsoi
