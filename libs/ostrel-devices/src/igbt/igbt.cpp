/*
 * Connects the IGBT equations to the simulator's solve. Devices are added with temporary inner
 * nodes, get their real ones in alloc_unknowns, and only then reserve matrix slots. A load turns
 * the solver's voltages into n-type orientation, limits them, solves the internal emitter split
 * locally, evaluates the model and hands the results to the kernel in circuit polarity. The DC and
 * transient outputs read currents back from the kernel, while the AC outputs also rebuild the
 * channel's share from the gate and drain voltages saved by the last load.
 */
#include "igbt/igbt.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::igbt {

namespace {

using kernel::TermPair;

constexpr TermPair tp(Term a, Term b) { return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)}; }

// Indexed by Ctl, so the order must follow that enum. VEB and VRB add up to the collector-to-base
// voltage, which load limits as one quantity.
constexpr std::array<TermPair, NCTL> CONTROLS{tp(GATE, EMIT), tp(BASE, EMIT), tp(EMIT_I, BASE), tp(COLL, EMIT_I)};
// Indexed by Chg. QGD runs from base to gate because the model computes it from vds - vgs. QEB and
// QCER both start at the internal emitter, so project adds both with a plus sign.
constexpr std::array<TermPair, NCHG> CHARGES{tp(GATE, EMIT), tp(BASE, GATE), tp(BASE, EMIT), tp(EMIT_I, BASE),
                                             tp(EMIT_I, EMIT)};
// The internal terminals' currents stay out of the kernel's convergence test.
constexpr std::uint32_t INNER_TERMS = (1u << EMIT_I) | (1u << BASE);

// The stored control voltages end where the first charge slot begins, so control i is found at
// this index plus i.
std::size_t state_base(const Kernel& k) { return k.q_slot(0) - k.n_controls(); }

// The charge current of a state slot as g*q + h under the load's
// integration rule, in the device's own polarity.
struct Companion {
    double g = 0.0, h = 0.0;
};
// Integrating with the charge set to zero leaves just the history part h in the slot after it; the
// real charge is then put back. Polarity changes the sign of h but not of g, since charge and
// current flip together. Outside a transient both are zero.
Companion companion(LoadCtx& ctx, std::size_t slot, double pol) {
    if (!ctx.is_tran()) return {};
    double& q = ctx.states[0][slot];
    const double keep = q;
    q = 0.0;
    const double g = ctx.integrate(slot);
    Companion c{g, pol * ctx.states[0][slot + 1]};
    q = keep;
    return c;
}

// The net current at the internal emitter and its slope while veb + vrb is held at vab.
struct Residual {
    double r = 0.0, dr = 0.0;
};

// The split of the anode-to-base voltage vab between the emitter junction
// (x) and the base resistance (vab - x) at which no current leaves the
// internal emitter node, charge currents included. Falls back to `start`
// when no bracket is found.
double project(const Igbt& g, double vgs, double vds, double vab, double start, double gmin, double vds_prev,
               double qcer_prev, Companion c3, Companion c4) {
    // Raising x lowers vrb by the same amount, so each slope is the VEB derivative less the VRB
    // one.
    const auto res = [&](double x) {
        const IgbtEval ev = g.eval({vgs, vds, x, vab - x}, gmin, vds_prev, qcer_prev);
        const D& i = ev.currents[EMIT_I];
        const D& q3 = ev.charges[QEB];
        const D& q4 = ev.charges[QCER];
        return Residual{i.v + c3.g * q3.v + c3.h + c4.g * q4.v + c4.h,
                        (i.d[VEB] - i.d[VRB]) + c3.g * (q3.d[VEB] - q3.d[VRB]) + c4.g * (q4.d[VEB] - q4.d[VRB])};
    };
    constexpr double INF = std::numeric_limits<double>::infinity();
    // A start far from vab is pulled in first: for vab = 0.8 V the search begins between -1 and
    // 1.8 V.
    const double x0 = std::clamp(start, std::min(vab, 0.0) - 1.0, std::max(vab, 0.0) + 1.0);
    double lo = x0 - 0.1, hi = x0 + 0.1;
    int n = 0;
    // Each try triples the distance from x0 (0.1, 0.3, 0.9 V and so on) until the residual is no
    // longer positive at lo, and likewise no longer negative at hi.
    for (; n < 60 && res(lo).r > 0.0; ++n) lo -= 2.0 * (x0 - lo);
    if (n == 60) lo = -INF;
    for (n = 0; n < 60 && res(hi).r < 0.0; ++n) hi += 2.0 * (hi - x0);
    if (n == 60) hi = INF;
    if (std::isinf(lo) || std::isinf(hi)) return start;
    double x = x0;
    for (int k = 0; k < 200; ++k) {
        const Residual r = res(x);
        if (r.r == 0.0) return x;
        if (r.r < 0.0)
            lo = std::max(lo, x);
        else
            hi = std::min(hi, x);
        // A Newton step counts only if the slope is positive and it lands strictly inside the
        // bracket; otherwise the midpoint is taken.
        double xn = r.dr > 0.0 ? x - r.r / r.dr : lo;
        if (!(r.dr > 0.0 && lo < xn && xn < hi)) xn = 0.5 * (lo + hi);
        if (std::fabs(xn - x) <= (std::fabs(x) + 1.0) * 1e-13 || hi - lo <= 1e-13 || k == 199) return xn;
        x = xn;
    }
    return x;
}

}  // namespace

Kernel make_kernel(const std::array<std::size_t, NTERM>& nodes) {
    Kernel k(nodes, CONTROLS, CHARGES);
    // A kernel rebuilt for other nodes needs this mask again, so both callers build theirs through
    // this function.
    k.exclude_terms = INNER_TERMS;
    return k;
}

Status IgbtGroup::add(const Element& e, const Model* model, const SimParams& params) {
    if (e.nodes.size() < 3) return ostrel::unexpected(SimError::setup(e.name + ": IGBT needs 3 nodes"));
    auto g = Igbt::make(e, model);
    if (!g) return ostrel::unexpected(SimError::setup(g.error()));
    const std::size_t c = e.nodes[0], gate = e.nodes[1], em = e.nodes[2];
    // Kept for the output methods, which are not given the simulation parameters.
    g->gmin0 = params.gmin;
    g->update_temp(params.temp);
    // The internal nodes do not exist yet, so collector and emitter fill the places of E' and B
    // until alloc_unknowns.
    devs.push_back(IgbtDev{std::move(*g), make_kernel({c, gate, em, c, em})});
    return {};
}

Status IgbtGroup::alloc_unknowns(UnknownAlloc& u) {
    for (IgbtDev& d : devs) {
        std::array<std::size_t, NTERM> t{};
        for (std::size_t i = 0; i < NTERM; ++i) t[i] = d.kernel.node(i);
        t[EMIT_I] = u.internal_node(d.core.name + "#emitter");
        t[BASE] = u.internal_node(d.core.name + "#base");
        // The rebuild has to come before alloc_states, because it replaces the whole kernel, slots
        // included.
        d.kernel = make_kernel(t);
        d.kernel.alloc_states(u);
    }
    return {};
}

Status IgbtGroup::alloc_matrix(MatrixAlloc& m) {
    for (IgbtDev& d : devs) d.kernel.alloc_matrix(m);
    return {};
}

void IgbtGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (IgbtDev& d : devs) {
        Igbt& g = d.core;
        Kernel& k = d.kernel;
        const double pol = g.pol;
        const auto raw = k.controls(ctx.x);
        std::array<double, NCTL> c{};
        for (std::size_t i = 0; i < NCTL; ++i) c[i] = raw[i] * pol;
        std::array<double, NCTL> u{};
        bool limited = false;
        if (init) {
            // The first evaluation ignores the solution vector: the gate sits at threshold, or at
            // 0 V for a device marked off.
            u = {g.off ? 0.0 : g.vt_t, 0.0, 0.0, 0.0};
        } else {
            auto old = k.old(ctx.states);
            for (double& v : old) v *= pol;
            u[VGS] = junction::fetlim(c[VGS], old[VGS], g.vt_t);
            const double vds_l = junction::limvds(c[VDS], old[VDS]);
            // If the limited value reaches 4 V from an old value of 3.5 V or less, the raw voltage
            // is used instead. With old = 0 V and a limited 4 V, a 600 V drain is taken at once
            // and does not count as limited.
            u[VDS] = std::fabs(vds_l) < 4.0 || std::fabs(old[VDS]) > 3.5 ? vds_l : c[VDS];
            limited = u[VGS] != c[VGS] || u[VDS] != c[VDS];
        }
        const std::size_t base = state_base(k);
        // Outside a transient vds_prev equals the present vds, so QCER has zero value but keeps
        // its slope over vds.
        double vds_prev = u[VDS], qcer_prev = 0.0;
        if (ctx.is_tran()) {
            vds_prev = ctx.states[1][base + VDS] * pol;
            qcer_prev = ctx.states[1][k.q_slot(QCER)] * pol;
        }
        if (!init) {
            const auto old = k.old(ctx.states);
            const auto ab = junction::pnjlim(c[VEB] + c[VRB], pol * (old[VEB] + old[VRB]), g.vth, g.vcrit);
            limited = limited || ab.limited;
            const Companion c3 = companion(ctx, k.q_slot(QEB), pol);
            const Companion c4 = companion(ctx, k.q_slot(QCER), pol);
            u[VEB] = project(g, u[VGS], u[VDS], ab.v, c[VEB], ctx.params.gmin, vds_prev, qcer_prev, c3, c4);
            u[VRB] = ab.v - u[VEB];
            // The inner terminals are outside the convergence test, so a split still further from
            // the solver's than this tolerance is reported as limiting.
            const double tol = ctx.params.reltol * std::max(std::fabs(u[VEB]), std::fabs(c[VEB])) + ctx.params.vntol;
            limited = limited || std::fabs(u[VEB] - c[VEB]) > tol;
        }
        g.vgs_last = u[VGS];
        g.vds_last = u[VDS];
        IgbtEval ev = g.eval(u, ctx.params.gmin, vds_prev, qcer_prev);
        // Only values change sign for a p-type device. The derivatives stay, because current and
        // voltage flip together.
        for (auto& i : ev.currents) i.v *= pol;
        for (auto& q : ev.charges) q.v *= pol;
        std::array<double, NCTL> used{};
        for (std::size_t i = 0; i < NCTL; ++i) used[i] = u[i] * pol;
        semi::kernel_load(k, ctx, raw, used, ev.currents, ev.charges, !init, limited);
    }
}

void IgbtGroup::load_ac(AcCtx& ctx) { semi::kernels_load_ac(devs, ctx); }

void IgbtGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const IgbtDev& d : devs) {
        const double i = d.kernel.total(COLL);
        const std::size_t c = d.kernel.node(COLL), e = d.kernel.node(EMIT);
        out.push_back(NoiseSrc::pair(c, e, d.core.name, "sid", NoiseCtx::shot(i)));
        out.push_back(NoiseSrc::pair(c, e, d.core.name, "fid", NoiseCtx::flicker(d.core.kfn, d.core.afn, i, ctx.freq)));
    }
}

double IgbtGroup::trunc(TruncCtx& ctx, Solution, Solution) { return semi::kernels_trunc(devs, ctx); }

void IgbtGroup::outputs(std::vector<OutVar>& out) const {
    for (const IgbtDev& d : devs) {
        const std::string n = ctx::dev_display(d.core.name);
        semi::push_currents(out, {"Ic", "Ig", "Ie"}, d.core.name);
        // eval_outputs and eval_outputs_ac must push seven values per device in exactly this
        // order.
        for (const char* q : {"I(cdg", "Id(m1", "Ig(m1", "Is(m1"})
            out.push_back(OutVar{std::string(q) + ":" + n + ")", ostrel_wave::VarKind::DeviceCurrent});
    }
}

void IgbtGroup::eval_outputs(Solution x, const States&, std::vector<double>& out) {
    for (const IgbtDev& d : devs) {
        const Igbt& g = d.core;
        const Kernel& k = d.kernel;
        const auto c = k.controls(x);
        const double vgs = g.pol * c[VGS], vds = g.pol * c[VDS];
        const double imos = g.mos_current(D::cst(vgs), D::cst(vds)).v;
        // The channel current is for one n-type unit and needs pol and m here; the charges already
        // got m in eval and pol in load.
        const double id = (imos + g.gmin0 * vds) * g.pol * g.m + k.charge_current(QDS);
        const double ig = k.charge_current(QGS);
        out.insert(out.end(), {k.total(COLL), k.total(GATE), k.total(EMIT), k.charge_current(QGD), id, ig,
                               -(id + ig)});
    }
}

void IgbtGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                std::vector<std::complex<double>>& out) {
    using Cx = std::complex<double>;
    // Must equal Q in igbt_model.cpp, or the depletion part of id would no longer match the QDS
    // charge.
    constexpr double Q = 1.602176634e-19;
    const Cx jw(0.0, w);
    for (const IgbtDev& d : devs) {
        const Igbt& g = d.core;
        const Kernel& k = d.kernel;
        std::array<Cx, NTERM> cur{};
        k.ac_currents(x, w, cur);
        // Seeded as variables to get slopes at the last loaded bias. Such slopes need no polarity
        // factor.
        const D vgs = D::var(g.vgs_last, VGS), vds = D::var(g.vds_last, VDS);
        const D imos = g.mos_current(vgs, vds);
        const double cgd = g.qdg(vds - vgs).d[VDS];
        const double dw = g.wdep(vds).d[VDS];
        const double agate = std::max(g.area - g.agd, 0.0);
        const Cx vb = x[k.node(BASE)], vg = x[k.node(GATE)], ve = x[k.node(EMIT)];
        const Cx icdg = jw * g.m * cgd * (vb - vg);
        const Cx id = jw * g.m * Q * g.nb * agate * dw * (vb - ve) +
                      g.m * (imos.d[VGS] * (vg - ve) + (imos.d[VDS] + g.gmin0) * (vb - ve));
        const Cx ig = jw * g.m * g.cgs * agate * (vg - ve);
        out.insert(out.end(), {cur[COLL], cur[GATE], cur[EMIT], icdg, id, ig, -(id + ig)});
    }
}

Status IgbtGroup::set_temp(const SimParams&, double temp) {
    for (IgbtDev& d : devs) {
        // An element with its own temp ignores the new value, but its kernel is reset all the
        // same.
        d.core.update_temp(temp);
        d.kernel.reset();
    }
    return {};
}

}  // namespace ostrel_sim::devices::igbt
