/*
 * Solves the vertical MOSFET's share of the circuit equations. A load takes node voltages into
 * n-channel orientation through the polarity, limits them, evaluates the model, and leaves its
 * results in the state slots, the matrix, the right-hand side and each device's op. AC, noise,
 * step control and the outputs build on op and those slots, so a load at the solution of interest
 * has to come first. Internal nodes must exist before the matrix handles are taken, because the
 * handles are looked up by node.
 */
#include "vdmos/vdmos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/semi.hpp"

namespace ostrel_sim::devices::vdmos {

namespace {

// Conductance of a resistance: nothing unless it is positive and finite.
double gr(double r) { return r > 0.0 && std::isfinite(r) ? 1.0 / r : 0.0; }

// State slots from the instance's base.
enum State : std::size_t {
    // Each charge is followed directly by its current: load hands integrate the charge's slot and
    // reads the current from the slot after it, so the pairs must stay adjacent.
    S_VGS = 0, S_VDS, S_VBD, S_IDS, S_GM, S_GDS, S_ID, S_GD, S_QGS, S_IQGS, S_QGD, S_IQGD, S_QBD, S_IQBD
};

// Oxide capacitance per area of the flicker noise (F/m^2).
constexpr double COX = 3.45314379969e-4;

std::array<std::size_t, 4> block(const Vdmos& d, std::size_t at) {
    return {d.h[at], d.h[at + 1], d.h[at + 2], d.h[at + 3]};
}

// The body diode's ends are exchanged for a p-channel device. That makes the voltage from anode to
// nside equal to the oriented vbd for both polarities, so its stamps need no sign.
std::size_t anode(const Vdmos& d) { return d.polarity > 0.0 ? d.b_int : d.d; }
std::size_t nside(const Vdmos& d) { return d.polarity > 0.0 ? d.d : d.b_int; }

// The channel's small-signal pattern, in the orientation of the last load.
template <typename Add>
void stamp_channel(double gm, double gds, bool reverse, Add add) {
    // Row D carries gm*vgs + gds*vds, and row S its negative. The polarity does not appear, since
    // it multiplies both the voltages and the current and cancels in a derivative.
    if (!reverse) {
        add(C_DG, gm);
        add(C_DS, -(gds + gm));
        add(C_DD, gds);
        add(C_SG, -gm);
        add(C_SS, gds + gm);
        add(C_SD, -gds);
    } else {
        // In reverse the drain current is -f(vgs - vds, -vds). Its derivative is -gm by the gate
        // voltage, gds + gm by the drain voltage and -gds by the source voltage, so each row still
        // sums to zero.
        add(C_DG, -gm);
        add(C_DD, gds + gm);
        add(C_DS, -gds);
        add(C_SG, gm);
        add(C_SD, -(gds + gm));
        add(C_SS, gds);
    }
}

// T is double for the transient companion conductances and complex for the AC admittances; both
// use the same pattern.
template <typename T, typename Add>
void stamp_gate_caps(T ygs, T ygd, Add add) {
    add(C_GG, ygs + ygd);
    add(C_GS, -ygs);
    add(C_SG2, -ygs);
    add(C_SS, ygs);
    add(C_GD, -ygd);
    add(C_DG2, -ygd);
    add(C_DD, ygd);
}

// The series resistances and the shunt, as in a DC load (no gmin).
template <typename Stamp>
void stamp_resistances(const Vdmos& d, Stamp stamp) {
    // Equal nodes mean that no internal node was made for the resistance, so there is nothing to
    // stamp between them.
    if (d.d_int != d.d) stamp(block(d, RD), d.m * gr(d.rd_t));
    if (d.s_int != d.s) stamp(block(d, RS), d.m * gr(d.rs_t));
    if (d.g_int != d.g) stamp(block(d, RG), d.m * gr(d.rg_t));
    if (d.b_int != d.s) stamp(block(d, RB), d.m * gr(d.rb_t));
    if (std::isfinite(d.rds)) stamp(block(d, SH), d.m * gr(d.rds));
}

// The shunt's current at a solution, not part of the device's own terminal
// currents.
template <typename T>
T shunt_current(const Vdmos& d, T vds) {
    return d.rds > 0.0 && std::isfinite(d.rds) ? d.m * vds / d.rds : T(0.0);
}

}  // namespace

Status VdmosGroup::add(const Element& e, const Model* model, const SimParams& params) {
    // from_element reads nodes 0 to 2 without a check of its own, so this test has to come first.
    if (e.nodes.size() < 3) return ostrel::unexpected(SimError::setup(e.name + ": VDMOS needs 3 nodes"));
    if (e.nodes.size() >= 4 && e.nodes[3] != e.nodes[2])
        return ostrel::unexpected(SimError::setup(
            e.name + ": the vertical DMOS FET requires the source and bulk to be the same node"));
    Vdmos d = Vdmos::from_element(e, model, params);
    d.update_temp(params.temp);
    devs.push_back(std::move(d));
    return {};
}

Status VdmosGroup::set_temp(const SimParams&, double temp) {
    for (Vdmos& d : devs) d.update_temp(temp);
    return {};
}

Status VdmosGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Vdmos& d : devs) {
        // The nominal resistance decides whether a node exists, not the temperature-adjusted one,
        // so a later set_temp changes conductances but never the set of unknowns. Without a
        // resistance the inner node stays the pin itself.
        if (d.rd > 0.0) d.d_int = u.internal_node(d.name + "#drain");
        if (d.rs > 0.0) d.s_int = u.internal_node(d.name + "#source");
        if (d.rg > 0.0) d.g_int = u.internal_node(d.name + "#gate");
        if (d.rb > 0.0) d.b_int = u.internal_node(d.name + "#body");
        d.state_base = u.states(NSTATES);
    }
    return {};
}

Status VdmosGroup::alloc_matrix(MatrixAlloc& m) {
    for (Vdmos& d : devs) {
        const std::size_t dp = d.d_int, sp = d.s_int, gp = d.g_int;
        // The order has to match the handle indices counted from C_DD. The pairs (S,G) and (D,G)
        // occur twice because the channel's gm and the gate capacitances keep separate handles
        // there: entries 5 and 8 are both (S,G), entries 4 and 10 both (D,G).
        const std::array<std::pair<std::size_t, std::size_t>, 11> ch{{
            {dp, dp}, {sp, sp}, {dp, sp}, {sp, dp}, {dp, gp}, {sp, gp},
            {gp, gp}, {gp, sp}, {sp, gp}, {gp, dp}, {dp, gp},
        }};
        for (std::size_t k = 0; k < ch.size(); ++k) d.h[C_DD + k] = m.entry(ch[k].first, ch[k].second);
        auto four = [&](std::size_t at, std::size_t a, std::size_t b) {
            const auto c = m.conductance(a, b);
            std::copy(c.begin(), c.end(), d.h.begin() + static_cast<std::ptrdiff_t>(at));
        };
        four(RD, d.d, d.d_int);
        four(RS, d.s, d.s_int);
        four(RG, d.g, d.g_int);
        four(RB, d.s, d.b_int);
        four(SH, d.d, d.s);
        four(DIO, anode(d), nside(d));
    }
    return {};
}

void VdmosGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    const double gmin = ctx.params.gmin;
    for (Vdmos& d : devs) {
        const double pol = d.polarity;
        double* st = ctx.states[0].data() + d.state_base;
        const auto v = [&](std::size_t n) { return ctx.x[n]; };
        double vgs, vds, vbd;
        double ids_hat = 0.0, id_hat = 0.0;
        // With no earlier iterate to limit against, the device starts at threshold, or at zero
        // gate voltage if it is flagged off. The old state slots are not read on this path.
        if (init) {
            vgs = d.off ? 0.0 : d.vto_t;
            vds = 0.0;
            vbd = 0.0;
        } else {
            const double vgs_new = pol * (v(d.g_int) - v(d.s_int));
            const double vds_new = pol * (v(d.d_int) - v(d.s_int));
            // The diode connects to the drain pin, not to the inner drain node, so its current
            // bypasses the drain resistance.
            const double vbd_new = pol * (v(d.b_int) - v(d.d));
            const double vgs_old = st[S_VGS], vds_old = st[S_VDS], vbd_old = st[S_VBD];
            // A step that carries vds across zero stops at zero, keeping the
            // old orientation's gate voltage. Near zero the channel current
            // swings from its reverse to its forward saturation value within
            // a few millivolts (the overdrive, small below threshold with a
            // smooth turn-on), and a node that nothing else holds sends
            // Newton from one flat side straight across to the other for
            // ever. At zero the slope is steepest and the next steps close in
            // from one side.
            if (vds_old >= 0.0) {
                // The gate voltage is limited first; vds is then rebuilt from it with the newly
                // solved vgd held, and limited in turn.
                vgs = junction::fetlim(vgs_new, vgs_old, d.vto_t);
                vds = junction::limvds(vgs - (vgs_new - vds_new), vds_old);
                // The test on vds_old is strict so that the stop lasts one iteration. From vds_old
                // = 2 a limited value of -0.5 becomes 0; on the next pass vds_old is 0 and a
                // negative vds is let through.
                if (vds_old > 0.0 && vds < 0.0) vds = 0.0;
            } else {
                // In reverse the drain acts as the source, so vgd is the controlling voltage and
                // is limited in place of vgs. vgs is put together again from vgd and vds at the
                // end.
                const double vgd = junction::fetlim(vgs_new - vds_new, vgs_old - vds_old, d.vto_t);
                vds = -junction::limvds(-(vgs_new - vgd), -vds_old);
                if (vds > 0.0) vds = 0.0;
                vgs = vgd + vds;
            }
            bool limited = false;
            vbd = vbd_new;
            // With no saturation current there is no forward exponential to tame.
            if (d.is_m > 0.0) {
                const auto r = junction::pnjlim(vbd_new, vbd_old, d.n * d.vt, d.vcrit);
                vbd = r.v;
                limited = r.limited;
            }
            // A limited voltage means the model was evaluated away from the solver's solution, so
            // the iteration must not count as converged.
            if (limited || std::fabs(vgs_new - vgs) > 1e-9 || std::fabs(vds_new - vds) > 1e-9) ++ctx.noncon;
            // The stored derivatives belong to the orientation of the last load:
            // in reverse they are taken wrt vgd and the exchanged vds.
            ids_hat = d.op.reverse
                          ? st[S_IDS] - st[S_GM] * ((vgs - vds) - (vgs_old - vds_old)) + st[S_GDS] * (vds - vds_old)
                          : st[S_IDS] + st[S_GM] * (vgs - vgs_old) + st[S_GDS] * (vds - vds_old);
            id_hat = st[S_ID] + st[S_GD] * (vbd - vbd_old);
        }

        ChannelEval ch;
        bool normal = true, reverse = false;
        if (vds >= 0.0) {
            ch = d.channel(vgs, vds);
        } else if (d.oneway) {
            // A one-way device does not evaluate its channel at negative vds. reverse stays false,
            // so the forward pattern is stamped.
            normal = false;
        } else {
            // The model expects vds >= 0, so drain and source trade places. With vgs = 1 and vds =
            // -3 it sees a gate voltage of 4 and a drain voltage of 3, and the current's sign is
            // turned back afterwards.
            ch = d.channel(vgs - vds, -vds);
            ch.ids = -ch.ids;
            normal = false;
            reverse = true;
        }
        const ExpEval dio = d.diode(vbd, gmin);

        if (!init) {
            const auto tol = [&](double a, double b) {
                return ctx.params.reltol * std::max(std::fabs(a), std::fabs(b)) + ctx.params.abstol;
            };
            // The currents predicted from the last linearization are compared with those just
            // evaluated. A large gap shows that the curve bent between the two iterates, even if
            // the voltages hardly moved.
            if (std::fabs(ids_hat - ch.ids) > tol(ids_hat, ch.ids) || std::fabs(id_hat - dio.i) > tol(id_hat, dio.i))
                ++ctx.noncon;
        }

        const double vgd = vgs - vds;
        const double cgd_now = d.cgd(vgd);
        const auto dep = junction::depletion(vbd, d.cj_m, d.vj_t, d.mj, d.fc);
        st[S_VGS] = vgs;
        st[S_VDS] = vds;
        st[S_VBD] = vbd;
        st[S_IDS] = ch.ids;
        st[S_GM] = ch.gm;
        st[S_GDS] = ch.gds;
        st[S_ID] = dio.i;
        st[S_GD] = dio.g;
        st[S_QGS] = d.m * d.cgs * vgs;
        st[S_QGD] = d.m * d.qgd(vgd);
        // The gmin current is taken out before the transit time is applied, as it stores no
        // charge. op.cbd leaves out gmin in the same way, which keeps it the derivative of this
        // charge.
        st[S_QBD] = dep.q + d.tt * (dio.i - gmin * vbd);
        const std::size_t base = d.state_base;
        // The three charges must be stored before these calls. The lead coefficient returned for
        // the first one serves all three companion models below.
        const double ag0 = ctx.integrate(base + S_QGS);
        ctx.integrate(base + S_QGD);
        ctx.integrate(base + S_QBD);

        VdmosOp& op = d.op;
        const double id_tot = dio.i + st[S_IQBD];
        op.gm = ch.gm;
        op.gds = ch.gds;
        op.gbd = dio.g;
        op.cbd = dep.c + d.tt * (dio.g - gmin);
        op.cgs_m = d.m * d.cgs;
        op.cgd_m = d.m * cgd_now;
        // The gate-drain charging current and the diode current both flow out of the device at the
        // drain, hence the minus signs. The source current is then whatever makes the three
        // terminals sum to zero.
        op.idrain = pol * (ch.ids - st[S_IQGD] - id_tot);
        op.igate = pol * (st[S_IQGS] + st[S_IQGD]);
        op.isource = -(op.idrain + op.igate);
        op.reverse = reverse;

        const auto add = [&](std::size_t k, double g) { ctx.add(d.h[k], g); };
        // What remains of the channel current once its linear part at this bias is removed; the
        // conductances stamped next supply that part. In reverse the gate term is -gm*vgd, so it
        // is added back.
        const double cdreq = normal ? pol * (ch.ids - ch.gm * vgs - ch.gds * vds)
                                    : pol * (ch.ids + ch.gm * vgd - ch.gds * vds);
        ctx.stamp_i(d.d_int, d.s_int, cdreq);
        stamp_channel(ch.gm, ch.gds, reverse, add);

        if (ag0 != 0.0) {
            const double gcgs = op.cgs_m * ag0, gcgd = op.cgd_m * ag0;
            stamp_gate_caps(gcgs, gcgd, add);
            // The same split for the charging currents: the matrix holds gcgs*vgs, and the
            // right-hand side the rest. The gate row takes both remainders, source and drain one
            // each with the opposite sign.
            const double ceqgs = pol * (st[S_IQGS] - gcgs * vgs);
            const double ceqgd = pol * (st[S_IQGD] - gcgd * vgd);
            ctx.rhs[d.g_int] -= ceqgs + ceqgd;
            ctx.rhs[d.s_int] += ceqgs;
            ctx.rhs[d.d_int] += ceqgd;
        }

        const double geq = dio.g + op.cbd * ag0;
        ctx.stamp_g(block(d, DIO), geq);
        ctx.stamp_i(anode(d), nside(d), id_tot - geq * vbd);

        stamp_resistances(d, [&](const std::array<std::size_t, 4>& s, double g) { ctx.stamp_g(s, g); });
        // gmin goes across the drain and source pins even when rds is infinite and
        // stamp_resistances leaves the shunt out.
        ctx.stamp_g(block(d, SH), gmin);
    }
}

void VdmosGroup::load_ac(AcCtx& ctx) {
    using Cx = std::complex<double>;
    for (const Vdmos& d : devs) {
        const VdmosOp& op = d.op;
        const auto add = [&](std::size_t k, Cx y) { ctx.add(d.h[k], y); };
        stamp_channel(op.gm, op.gds, op.reverse, [&](std::size_t k, double g) { add(k, Cx(g, 0.0)); });
        // The capacitances of the last load enter as j*omega*C, with no integration coefficient.
        stamp_gate_caps(Cx(0.0, ctx.omega * op.cgs_m), Cx(0.0, ctx.omega * op.cgd_m), add);
        ctx.stamp_y(block(d, DIO), Cx(op.gbd, ctx.omega * op.cbd));
        stamp_resistances(d, [&](const std::array<std::size_t, 4>& s, double g) { ctx.stamp_g(s, g); });
    }
}

void VdmosGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    const double kt = ctx.kt();
    for (const Vdmos& d : devs) {
        const std::string& n = d.name;
        const double* st = ctx.states[0].data() + d.state_base;
        // A resistance without an inner node still yields a source, of zero strength, so the list
        // keeps its layout.
        const auto thermal_of = [&](std::size_t a, std::size_t b, double r) {
            return a == b ? 0.0 : ctx.thermal(d.m * gr(r));
        };
        out.push_back(NoiseSrc::pair(d.d, d.d_int, n, "rd", thermal_of(d.d, d.d_int, d.rd_t)));
        if (std::isfinite(d.rds))
            out.push_back(NoiseSrc::pair(d.d, d.s, n, "rds", d.rds > 0.0 ? ctx.thermal(d.m / d.rds) : 0.0));
        out.push_back(NoiseSrc::pair(d.s, d.s_int, n, "rs", thermal_of(d.s, d.s_int, d.rs_t)));
        out.push_back(NoiseSrc::pair(d.g, d.g_int, n, "rg", thermal_of(d.g, d.g_int, d.rg_t)));
        out.push_back(NoiseSrc::pair(d.s, d.b_int, n, "rb", thermal_of(d.s, d.b_int, d.rb_t)));

        double vgs = st[S_VGS], vds = st[S_VDS];
        if (vds < 0.0) {
            // vgs has to change before vds loses its sign, as it becomes the old vgs - vds, which
            // is vgd.
            vgs -= vds;
            vds = -vds;
        }
        double sid = 2.6666666666666665 * kt * std::fabs(d.op.gm);
        if (d.nlev == 3.0) {
            const double ve = d.vgst_eff(vgs);
            // al falls from 1 at vds = 0 to 0 at vds = ve. For ve = 2 and vds = 1 it is 0.5, and
            // the factor below is 1.75 / 1.5, about 1.17; its ends are 1.5 and 1.
            const double al = vds < ve && ve > 0.0 ? 1.0 - vds / ve : 0.0;
            sid = 2.6666666666666665 * kt * d.beta * ve * (1.0 + al + al * al) / (1.0 + al) * d.gdsnoi;
        }
        double fid = 0.0;
        const double f = ctx.freq;
        if (f > 0.0 && d.kf != 0.0) {
            if (d.nlev < 2.0) {
                const double ids = std::fabs(d.channel(vgs, vds).ids);
                // The exponent applies to the current of one of the m parallel devices, and the
                // result is then multiplied by m. Raising the total current instead would be wrong
                // whenever af differs from 1.
                fid = d.kf * d.m_noise * std::pow(ids / d.m_noise, d.af) / (f * COX * d.length * d.length);
            } else {
                fid = d.kf * d.op.gm * d.op.gm / (COX * d.m_noise * d.area * std::pow(f, d.af));
            }
        }
        out.push_back(NoiseSrc::pair(d.d_int, d.s_int, n, "sid", sid));
        out.push_back(NoiseSrc::pair(d.d_int, d.s_int, n, "fid", fid));
    }
}

double VdmosGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    // Infinity stands for no limit, and is what an empty group returns.
    double h = std::numeric_limits<double>::infinity();
    for (const Vdmos& d : devs)
        for (std::size_t s : {S_QGS, S_QGD, S_QBD}) {
            const double k = ctx.charge_step(d.state_base + s);
            if (k < h) h = k;  // NaN never wins
        }
    return h;
}

void VdmosGroup::outputs(std::vector<OutVar>& out) const {
    for (const Vdmos& d : devs) semi::push_currents(out, {"Id", "Ig", "Is"}, d.name);
}

void VdmosGroup::eval_outputs(Solution x, const States&, std::vector<double>& out) {
    for (const Vdmos& d : devs) {
        // The shunt current comes from x, while the other terms come from op, so x has to be the
        // solution of the last load. Adding it at the drain and subtracting it at the source keeps
        // the sum at zero.
        const double irds = shunt_current(d, x[d.d] - x[d.s]);
        out.push_back(d.op.idrain + irds);
        out.push_back(d.op.igate);
        out.push_back(d.op.isource - irds);
    }
}

void VdmosGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                 std::vector<std::complex<double>>& out) {
    using Cx = std::complex<double>;
    const Cx jw(0.0, w);
    for (const Vdmos& d : devs) {
        const VdmosOp& op = d.op;
        const Cx vgs = x[d.g_int] - x[d.s_int], vds = x[d.d_int] - x[d.s_int], vgd = vgs - vds;
        // The same derivatives as in stamp_channel, so the reported current agrees with the matrix
        // that was solved.
        const Cx ich = op.reverse ? op.gds * vds - op.gm * vgd : op.gm * vgs + op.gds * vds;
        const Cx y(op.gbd, w * op.cbd);
        // The body diode's current into the drain pin.
        const Cx idio = d.polarity > 0.0 ? -y * (x[d.b_int] - x[d.d]) : y * (x[d.d] - x[d.b_int]);
        const Cx id = ich - jw * op.cgd_m * vgd + idio + shunt_current(d, x[d.d] - x[d.s]);
        const Cx ig = jw * (op.cgs_m * vgs + op.cgd_m * vgd);
        out.push_back(id);
        out.push_back(ig);
        out.push_back(-(id + ig));
    }
}

}  // namespace ostrel_sim::devices::vdmos
