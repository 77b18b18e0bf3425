/*
 * Evaluates each MESFET as an n-type device and stamps the result through its kernel. add fills
 * the record and its thermal values, which must exist before the first load because the junctions
 * divide by vt. Each load limits the controls, computes currents, splits the gate charge and
 * applies the polarity on the way in and out, so the model functions never see it. AC, truncation
 * and outputs go through the kernel, while noise uses the gm and id that the last load stored.
 */
#include "mesfet/mesfet.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/semi.hpp"
#include "mesfet/mesfet_params.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::mesfet {

namespace {

// A square root whose slope is 0 where its argument is not positive.
D root(const D& x) {
    const double s = std::sqrt(std::max(x.v, 0.0));
    // The guard avoids 0.5 / 0. Such an argument occurs in gate_charge when vgs equals vgd and the
    // smoothing width is 0.
    return ad::chain(x, s, x.v > 0.0 ? 0.5 / s : 0.0);
}

}  // namespace

MesfetCard MesfetCard::from_model(const Model* model) {
    MesfetCard c;
    bind_all(c, MESFET_ROWS, model);
    return c;
}

// Needs card and area_m already set, since the critical voltage depends on the saturation current
// of the whole scaled device.
void Mesfet::update_temp(double tnom_c) {
    vt = junction::vt(tnom_c + 273.15);
    vcrit = junction::vcrit(vt, card.is * area_m);
}

D Mesfet::channel(const D& vgs, const D& vds) const {
    const D vgst = vgs - card.vto;
    // The current grows with the square of vgst, so value and slopes both reach 0 here and the
    // zero result joins without a jump.
    if (vgst.v <= 0.0) return D{};
    const D ib = card.beta * area_m * (1.0 + card.lambda * vds) * vgst * vgst / (1.0 + card.b * vgst);
    // The cubic factor reaches 1 with zero slope at 3 / alpha, so both branches meet smoothly.
    // With alpha = 0 the limit is infinite and u stays 1, which gives zero current.
    if (vds.v >= 3.0 / card.alpha) return ib;
    const D u = 1.0 - card.alpha * vds / 3.0;
    return ib * (1.0 - u * u * u);
}

// veff1 and veff2 are a smoothed maximum and minimum of vgs and vgd. For -1 and -4 with alpha = 2,
// s = sqrt(9.25) = 3.041, giving -0.979 and -4.021. Swapping the two voltages leaves the charge
// unchanged, so it has no step where vds changes sign.
D Mesfet::gate_charge(const D& vgs, const D& vgd) const {
    const double cgs = card.cgs * area_m, cgd = card.cgd * area_m;
    if (cgs == 0.0 && cgd == 0.0) return D{};
    // Without alpha the smoothing between the two junctions has no width.
    const double w = card.alpha != 0.0 ? 1.0 / card.alpha : 0.0;
    const D dv = vgs - vgd;
    const D s = root(dv * dv + w * w);
    const D veff1 = (vgs + vgd + s) * 0.5, veff2 = (vgs + vgd - s) * 0.5;
    const D dt = veff1 - card.vto;
    // A smoothed maximum of veff1 and vto: the result stays above vto, and at veff1 = vto it is
    // 0.1 V higher. Below pinch-off the cgs term therefore levels off.
    const D vnew = (veff1 + card.vto + root(dt * dt + 0.04)) * 0.5;
    // Below the break point the depletion charge, above it its tangent. The
    // break sits at 0.5 V; a junction potential of 0.5 V or less moves it to
    // half the potential so that the tangent stays finite.
    const double pb = card.pb;
    D qs;
    // Without a positive potential the depletion formula cannot be divided by pb, so the charge is
    // linear in vnew.
    if (!(pb > 0.0)) {
        qs = vnew;
    } else {
        const double vb = pb > 0.5 ? 0.5 : 0.5 * pb;
        // For pb = 1, vb = 0.5 and r = 0.7071. Both branches give 2 * (1 - 0.7071) = 0.586 at the
        // break, with slope 1 / r = 1.414.
        const double r = std::sqrt(1.0 - vb / pb);
        qs = vnew.v < vb ? 2.0 * pb * (1.0 - root(1.0 - vnew / pb))
                         : (vnew - vb) / r + 2.0 * pb * (1.0 - r);
    }
    return cgs * qs + cgd * veff2;
}

// Each branch takes the charge change along its own voltage, averaged over the old and new value
// of the other. Corner charges q1..q4 of 10, 7, 6, 4 add 2.5 to gate-source and 3.5 to gate-drain,
// together q1 - q4 = 6, so no charge is lost. The references are constants and carry no
// derivatives.
std::array<D, NCHG> Mesfet::split_charge(const D& vgs, const D& vgd, double vgs_ref, double vgd_ref,
                                         double qgs_ref, double qgd_ref) const {
    const D gs_ref = D::cst(vgs_ref), gd_ref = D::cst(vgd_ref);
    const D q1 = gate_charge(vgs, vgd), q2 = gate_charge(gs_ref, vgd);
    const D q3 = gate_charge(vgs, gd_ref), q4 = gate_charge(gs_ref, gd_ref);
    return {qgs_ref + ((q1 - q2) + (q3 - q4)) * 0.5, qgd_ref + ((q1 - q3) + (q2 - q4)) * 0.5};
}

MesfetEval Mesfet::eval(const std::array<double, NCTL>& ctl, double gmin) const {
    MesfetEval ev;
    const D vgs = D::var(ctl[VGS], VGS), vgd = D::var(ctl[VGD], VGD);
    const D vrd = D::var(ctl[VRD], VRD), vrs = D::var(ctl[VRS], VRS);
    auto junction = [&](const D& v) {
        const double arg = v.v / vt;
        // The cap keeps the exponential finite. Past it the slope of the diode part is 0 and the
        // gmin term alone supplies conductance.
        const double e = std::exp(std::min(arg, 700.0));
        const double is = card.is * area_m;
        return ad::chain(v, is * (e - 1.0), arg > 700.0 ? 0.0 : is * e / vt) + gmin * m * v;
    };
    const D igs = junction(vgs), igd = junction(vgd);
    const D vds = vgs - vgd;
    // For negative vds, drain and source trade roles: vgs = -1 and vgd = 0 are evaluated as
    // channel(0, 1) and the current is negated.
    const bool normal = vds.v >= 0.0;
    const D c = normal ? channel(vgs, vds) : channel(vgd, -vds);
    const D ich = normal ? c : -c;
    // A resistance of 0 gives conductance 0 instead of a division by zero; alloc_unknowns gets the
    // same test, so the two must agree.
    const double gd = card.rd > 0.0 ? area_m / card.rd : 0.0;
    const double gs = card.rs > 0.0 ? area_m / card.rs : 0.0;
    const D ird = gd * vrd, irs = gs * vrs;
    ev.currents[DRAIN] = ird;
    ev.currents[GATE] = igs + igd;
    ev.currents[SOURCE] = irs;
    // The five currents sum to zero; a term added to one must be taken from another.
    ev.currents[DRAIN_I] = -ird - igd + ich;
    ev.currents[SOURCE_I] = -irs - igs - ich;
    // vds moves with both controls, so its contributions cancel in this sum and the derivative at
    // fixed vds remains, in either orientation.
    ev.gm = c.d[VGS] + c.d[VGD];
    ev.id = ich.v;
    return ev;
}

Status MesfetGroup::add(const Element& e, const Model* model, const SimParams& params) {
    if (auto st = need_three_nodes(e); !st) return st;
    const MesfetLine line = bound(MESFET_LINE, e);
    const double m = line.m;
    Mesfet z{.name = e.name,
             .kernel = pin_kernel(e),
             .area_m = line.area * m,
             .m = m,
             .polarity = model && ostrel::ascii::ieq(model->kind, "pmf") ? -1.0 : 1.0,
             .card = MesfetCard::from_model(model),
             .off = has_flag(e, "off")};
    // Must follow the initializer, which sets the card and area_m it reads.
    z.update_temp(params.tnom);
    mesfets.push_back(std::move(z));
    return {};
}

Status MesfetGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Mesfet& z : mesfets) alloc_internal(z.kernel, z.name, z.card.rd > 0.0, z.card.rs > 0.0, u);
    return {};
}

Status MesfetGroup::alloc_matrix(MatrixAlloc& m) {
    for (Mesfet& z : mesfets) z.kernel.alloc_matrix(m);
    return {};
}

void MesfetGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (Mesfet& z : mesfets) {
        const double pol = z.polarity;
        const auto raw = z.kernel.controls(ctx.x);
        const auto [lim, limited] =
            limit_controls(z.kernel, ctx, raw, pol, z.off, z.vt, z.vcrit, z.card.vto);
        MesfetEval ev = z.eval(lim, ctx.params.gmin);

        // The reference point of the charge split: the last accepted time
        // point in a transient, the present bias in DC.
        const D vgs = D::var(lim[VGS], VGS), vgd = D::var(lim[VGD], VGD);
        std::array<D, NCHG> q;
        if (ctx.is_tran()) {
            const auto& prev = ctx.states[1];
            // The stored controls sit just before the charge slots. They are kept in circuit
            // orientation, hence the factor pol.
            const std::size_t base = z.kernel.q_slot(0) - z.kernel.n_controls();
            q = z.split_charge(vgs, vgd, prev[base + VGS] * pol, prev[base + VGD] * pol,
                               prev[z.kernel.q_slot(0)] * pol, prev[z.kernel.q_slot(1)] * pol);
        } else {
            // With the reference at the present bias the differences vanish, so both branches hold
            // the full charge q0 and only their derivatives differ.
            const double q0 = z.gate_charge(vgs, vgd).v;
            q = z.split_charge(vgs, vgd, lim[VGS], lim[VGD], q0, q0);
        }

        // Only values change sign. The derivatives are taken against controls already multiplied
        // by pol, and the two factors cancel.
        for (auto& i : ev.currents) i.v *= pol;
        for (auto& c : q) c.v *= pol;
        std::array<double, NCTL> used{};
        for (std::size_t k = 0; k < NCTL; ++k) used[k] = lim[k] * pol;
        set_checked_terminals(z.kernel, ctx);
        semi::kernel_load(z.kernel, ctx, raw, used, ev.currents, q, !init, limited);
        z.gm = ev.gm;
        z.id = ev.id;
    }
}

void MesfetGroup::load_ac(AcCtx& ctx) { semi::kernels_load_ac(mesfets, ctx); }

void MesfetGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Mesfet& z : mesfets) {
        // Sources are listed even for a zero resistance, with conductance 0, so each device
        // contributes four.
        const double gd = z.card.rd > 0.0 ? z.area_m / z.card.rd : 0.0;
        const double gs = z.card.rs > 0.0 ? z.area_m / z.card.rs : 0.0;
        out.push_back(NoiseSrc::pair(z.node(DRAIN), z.node(DRAIN_I), z.name, "rd", ctx.thermal(gd)));
        out.push_back(NoiseSrc::pair(z.node(SOURCE), z.node(SOURCE_I), z.name, "rs", ctx.thermal(gs)));
        out.push_back(NoiseSrc::pair(z.node(DRAIN_I), z.node(SOURCE_I), z.name, "sid",
                                     8.0 / 3.0 * ctx.kt() * std::abs(z.gm)));
        out.push_back(NoiseSrc::pair(z.node(DRAIN_I), z.node(SOURCE_I), z.name, "fid",
                                     NoiseCtx::flicker(z.card.kf, z.card.af, z.id, ctx.freq)));
    }
}

double MesfetGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    return semi::kernels_trunc(mesfets, ctx);
}

void MesfetGroup::outputs(std::vector<OutVar>& out) const {
    for (const Mesfet& z : mesfets) semi::push_currents(out, {"Id", "Ig", "Is"}, z.name);
}

void MesfetGroup::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Mesfet& z : mesfets) {
        std::array<double, NTERM> cur{};
        for (std::size_t i = 0; i < NTERM; ++i) cur[i] = z.kernel.total(i);
        const double id = pin_current<double>(z.kernel, cur, DRAIN, DRAIN_I);
        const double ig = cur[GATE];
        // The source current is derived from the other two, so the three balance exactly.
        out.insert(out.end(), {id, ig, -(id + ig)});
    }
}

void MesfetGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                  std::vector<std::complex<double>>& out) {
    using Cx = std::complex<double>;
    for (const Mesfet& z : mesfets) {
        std::array<Cx, NTERM> cur{};
        z.kernel.ac_currents(x, w, cur);
        out.insert(out.end(), {pin_current<Cx>(z.kernel, cur, DRAIN, DRAIN_I), cur[GATE],
                               pin_current<Cx>(z.kernel, cur, SOURCE, SOURCE_I)});
    }
}

// The temperature argument is ignored and tnom used instead. The kernel reset drops what it kept
// from earlier solutions.
Status MesfetGroup::set_temp(const SimParams& env, double) {
    for (Mesfet& z : mesfets) {
        z.update_temp(env.tnom);
        z.kernel.reset();
    }
    return {};
}

}  // namespace ostrel_sim::devices::mesfet
