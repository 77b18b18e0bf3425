/*
 * Each load turns node voltages into polarity-free, limited branch voltages, evaluates channel and
 * junctions on dual numbers, integrates four terminal charges and stamps the linearised result.
 * The conductances, capacitances and currents it leaves in each instance feed load_ac, noise and
 * the output methods, so a load at the operating point has to come first. Charges and the last
 * voltages live in the shared state vectors at the instance's state_base, where the limiter, the
 * integrator and the step control find them. Stored values are for one device, and each consumer
 * applies the multiplier itself.
 */
#include "ekv/ekv.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/semi.hpp"
#include "ekv/ekv_params.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::ekv {

namespace {

// Row-major, the layout shared by an instance's slots, g and c: at(TG, TS) is 4 * 1 + 2 = 6.
constexpr std::size_t at(Term r, Term c) { return 4 * r + c; }

// The terminal currents, as functions of the bulk-referred gate, source
// and drain voltages, as one row each of a terminal matrix: the bulk column
// closes the row to zero.
void put_row(std::array<double, 16>& m, Term r, const D3& i) {
    // Lanes run gate, source, drain while columns run drain, gate, source, so the mapping is
    // spelled out rather than copied in order.
    m[at(r, TD)] = i.d[LD];
    m[at(r, TG)] = i.d[LG];
    m[at(r, TS)] = i.d[LS];
    m[at(r, TB)] = -(i.d[LD] + i.d[LG] + i.d[LS]);
}

// The drain and source junction currents with their conductances as
// functions of the same voltages (vbd = -VD, vbs = -VS).
D3 on_lane(const Junction& j, Lane lane) {
    D3 r = D3::cst(j.i);
    // The junction voltage falls as its terminal rises, hence the minus. The load subtracts this
    // current from the terminal's row, which turns the slope into +g on the diagonal.
    r.d[lane] = -j.g;
    return r;
}

// Limits the new voltages (n-channel form) against those of the last load:
// the gate and drain steps around the threshold, then the junction that is
// forward biased in the present orientation. True when the junction was
// limited.
bool limit(double& vbs, double& vgs, double& vds, const double* st, const Dev& d, double iss, double isd) {
    const double vbs_o = st[S_VBS], vbd_o = st[S_VBD], vgs_o = st[S_VGS], vds_o = st[S_VDS];
    double vgd = vgs - vds;
    if (vds_o >= 0.0) {
        // vgd still holds the unlimited value here, so a cut in vgs carries over to the drain
        // step: with vgs = 2 and vds = 1.5, vgd is 0.5, and a vgs limited to 1.2 offers limvds 0.7
        // instead of 1.5. The other branch mirrors this with vgd leading, chosen by the sign of
        // the previous vds.
        vgs = junction::fetlim(vgs, vgs_o, d.vto_t);
        vds = junction::limvds(vgs - vgd, vds_o);
    } else {
        vgd = junction::fetlim(vgd, vgs_o - vds_o, d.vto_t);
        vds = -junction::limvds(-(vgs - vgd), -vds_o);
        vgs = vgd + vds;
    }
    // No floor on the saturation current: 0 switches the limit off.
    auto vcrit = [&](double is) { return d.vt * std::log(d.vt / (std::sqrt(2.0) * is)); };
    // The orientation is that of the vds just limited, not of the old one. For scale, vt = 0.02585
    // and a saturation current of 1e-14 give a critical voltage of about 0.73 V.
    if (vds >= 0.0) {
        const auto r = junction::pnjlim(vbs, vbs_o, d.vt, vcrit(iss));
        vbs = r.v;
        return r.limited;
    }
    const auto r = junction::pnjlim(vbs - vds, vbd_o, d.vt, vcrit(isd));
    vbs = r.v + vds;
    return r.limited;
}

}  // namespace

Status EkvGroup::add(const Element& e, const Model* card, const SimParams& ctx) {
    if (e.nodes.size() < 4) return ostrel::unexpected(SimError::setup(e.name + ": MOSFET needs 4 nodes"));
    Instance in;
    Dev& d = in.dev;
    // Without a card the device is n-channel. Polarity has to be known before Params::make, which
    // uses it to flip the threshold.
    d.polarity = card && ostrel::ascii::ieq(card->kind, "pmos") ? -1.0 : 1.0;
    d.p = Params::make(card, d.polarity);
    d.name = e.name;
    const EkvLine line = bound(EKV_LINE, e);
    d.w = line.w;
    d.l = line.l;
    d.ad = line.ad;
    d.as = line.as;
    d.pd = line.pd;
    d.ps = line.ps;
    d.m = line.m;
    d.ic_vds = line.ic_vds;
    d.ic_vgs = line.ic_vgs;
    d.ic_vbs = line.ic_vbs;
    // Kept as an optional instead of taking line.temp, so that a later set_temp can tell an
    // element with its own temperature from one that follows the circuit.
    d.temp = element_given(e, EKV_LINE, &EkvLine::temp);
    d.off = has_flag(e, "off");
    for (std::size_t k = 0; k < 4; ++k) in.nodes[k] = e.nodes[k];
    d.set_temp(d.temp.value_or(ctx.temp) + 273.15, ctx.tnom + 273.15);
    devs.push_back(std::move(in));
    return {};
}

// An element's own temperature stays with it, as with the other MOSFETs.
Status EkvGroup::set_temp(const SimParams& env, double temp) {
    // The constants are derived afresh from the card values, so repeated calls do not accumulate.
    for (Instance& in : devs) in.dev.set_temp(in.dev.temp.value_or(temp) + 273.15, env.tnom + 273.15);
    return {};
}

Status EkvGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Instance& in : devs) in.state_base = u.states(S_COUNT);
    return {};
}

Status EkvGroup::alloc_matrix(MatrixAlloc& m) {
    for (Instance& in : devs)
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 4; ++c) in.slots[4 * r + c] = m.entry(in.nodes[r], in.nodes[c]);
    return {};
}

void EkvGroup::load(LoadCtx& ctx) {
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    const bool tran = ctx.is_tran();
    const double gmin = ctx.params.gmin;
    std::vector<double>& s0 = ctx.states[0];
    const std::vector<double>& s1 = ctx.states[1];
    const auto x = ctx.x;
    for (Instance& in : devs) {
        const Dev& d = in.dev;
        const double pol = d.polarity;
        // Until the new voltages are written further down, these slots hold those of the previous
        // load, which limit needs; storing earlier would make it compare the voltages with
        // themselves.
        double* st = s0.data() + in.state_base;
        const double* prev = s1.data() + in.state_base;
        const auto [nd, ng, ns, nb] = in.nodes;
        const auto [isd, iss] = d.sat_currents();

        double vbs = 0.0, vgs = 0.0, vds = 0.0;
        if (init) {
            // A device marked off starts with all branches at zero. Otherwise the initial
            // conditions apply, and one nonzero value keeps all three as given; only when all are
            // zero does the start move to the threshold with the bulk 1 V below the source.
            if (!d.off) {
                vds = pol * d.ic_vds;
                vgs = pol * d.ic_vgs;
                vbs = pol * d.ic_vbs;
                if (vds == 0.0 && vgs == 0.0 && vbs == 0.0) {
                    vbs = -1.0;
                    vgs = d.vto_t;
                }
            }
        } else {
            vbs = pol * (x[nb] - x[ns]);
            vgs = pol * (x[ng] - x[ns]);
            vds = pol * (x[nd] - x[ns]);
            if (limit(vbs, vgs, vds, st, d, iss, isd)) ++ctx.noncon;
        }
        const double vbd = vbs - vds, vgd = vgs - vds, vgb = vgs - vbs;

        // Bulk-referred, oriented so that the source lies below the drain;
        // the dual lanes stay on the physical terminals.
        const double vs_b = -vbs, vd_b = vds - vbs;
        // Equivalent to vds < 0, so vds = 0 counts as forward. In reverse the source and drain
        // arguments trade places but keep their lanes, and derivatives still refer to the physical
        // terminals.
        const bool rev = vs_b > vd_b;
        const double mode = rev ? -1.0 : 1.0;
        const D3 vg = D3::var(vgb, LG), vs = D3::var(vs_b, LS), vd = D3::var(vd_b, LD);
        const Intrinsic ch = rev ? d.intrinsic(vg, vd, vs) : d.intrinsic(vg, vs, vd);

        const Junction jd = d.junction(vbd, isd, gmin), js = d.junction(vbs, iss, gmin);
        st[S_VBS] = vbs;
        st[S_VBD] = vbd;
        st[S_VGS] = vgs;
        st[S_VDS] = vds;

        // Intrinsic gate branches: in a transient, trapezoidal averages of
        // the capacitances between the accepted point and this one.
        st[S_CGD] = ch.cgd;
        st[S_CGS] = ch.cgs;
        st[S_CGB] = ch.cgb;
        double cgd = ch.cgd, cgs = ch.cgs, cgb = ch.cgb;
        if (tran) {
            cgd = 0.5 * (prev[S_CGD] + ch.cgd);
            cgs = 0.5 * (prev[S_CGS] + ch.cgs);
            cgb = 0.5 * (prev[S_CGB] + ch.cgb);
            // Charge grows by average capacitance times voltage step: cgs going from 1 fF to 3 fF
            // over a 0.1 V step adds 0.2 fC. Old vgd and vgb are rebuilt from the stored vgs, vds
            // and vbs.
            st[S_QGD] = prev[S_QGD] + (vgd - (prev[S_VGS] - prev[S_VDS])) * cgd;
            st[S_QGS] = prev[S_QGS] + (vgs - prev[S_VGS]) * cgs;
            st[S_QGB] = prev[S_QGB] + (vgb - (prev[S_VGS] - prev[S_VBS])) * cgb;
        } else {
            st[S_QGD] = cgd * vgd;
            st[S_QGS] = cgs * vgs;
            st[S_QGB] = cgb * vgb;
        }
        const double weff = d.weff(), leff = d.leff();
        const double cgso = d.p.cgso * weff, cgdo = d.p.cgdo * weff, cgbo = d.p.cgbo * leff;
        const JCharge qbd = d.jcharge(vbd, d.cb_drain(), d.pd * d.p.cjsw);
        const JCharge qbs = d.jcharge(vbs, d.cb_source(), d.ps * d.p.cjsw);

        // Each branch charge enters two terminals with opposite signs, so the four sum to zero.
        st[S_QD] = -pol * (cgdo * vgd + st[S_QGD] + qbd.q);
        st[S_QG] = pol * (cgso * vgs + cgdo * vgd + cgbo * vgb + st[S_QGD] + st[S_QGS] + st[S_QGB]);
        st[S_QS] = -pol * (cgso * vgs + st[S_QGS] + qbs.q);
        st[S_QB] = pol * (qbd.q + qbs.q - cgbo * vgb - st[S_QGB]);
        double c0 = 0.0;
        for (std::size_t k : {S_QD, S_QG, S_QS, S_QB}) c0 = ctx.integrate(in.state_base + k);

        // Static currents into the terminals, n-channel form.
        const D3 chan = mode * ch.id;
        const D3 ibd = on_lane(jd, LD), ibs = on_lane(js, LS);
        const D3 zero{};
        // Impact ionisation leaves from whichever terminal acts as drain and enters the bulk; the
        // three static currents sum to zero.
        const D3 i_d = chan + (rev ? zero : ch.iib) - ibd;
        const D3 i_s = -chan + (rev ? ch.iib : zero) - ibs;
        const D3 i_b = ibd + ibs - ch.iib;
        in.current = {pol * i_d.v, 0.0, pol * i_s.v, pol * i_b.v};
        in.gm_abs = std::abs(ch.id.d[LG]);
        in.id_abs = std::abs(ch.id.v);

        // No polarity factor here: current and voltage both change sign for a p-channel device,
        // which leaves their ratio unchanged.
        auto& g = in.g;
        put_row(g, TD, i_d);
        put_row(g, TG, zero);
        put_row(g, TS, i_s);
        put_row(g, TB, i_b);

        auto& c = in.c;
        const double cd = cgdo + cgd, cs = cgso + cgs, cb = cgbo + cgb;
        // Symmetric, with each row and column summing to zero; drain and source have no direct
        // capacitance between them.
        c = {cd + qbd.c, -cd, 0.0, -qbd.c,
             -cd, cd + cs + cb, -cs, -cb,
             0.0, -cs, cs + qbs.c, -qbs.c,
             -qbd.c, -cb, -qbs.c, cb + qbd.c + qbs.c};

        // The voltages the stamp linearises at: those of the limited values.
        const double v[4] = {pol * vds + x[ns], pol * vgs + x[ns], x[ns], pol * vbs + x[ns]};
        const std::size_t node[4] = {nd, ng, ns, nb};
        const std::size_t qslot[4] = {S_QD, S_QG, S_QS, S_QB};
        for (std::size_t r = 0; r < 4; ++r) {
            // Static current plus the integrated charge current, kept one slot after its charge.
            // Subtracting y * v leaves the constant part of the tangent: 1 mA at 2 V with y = 0.8
            // mS gives -0.6 mA, and the right-hand side gains 0.6 mA.
            double lin = in.current[r] + st[qslot[r] + 1];
            for (std::size_t k = 0; k < 4; ++k) {
                const double y = g[4 * r + k] + c0 * c[4 * r + k];
                ctx.add(in.slots[4 * r + k], d.m * y);
                lin -= y * v[k];
            }
            ctx.rhs[node[r]] -= d.m * lin;
        }
    }
}

void EkvGroup::load_ac(AcCtx& ctx) {
    for (const Instance& in : devs)
        for (std::size_t k = 0; k < 16; ++k)
            ctx.add(in.slots[k], in.dev.m * std::complex<double>(in.g[k], ctx.omega * in.c[k]));
}

void EkvGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Instance& in : devs) {
        const Dev& d = in.dev;
        const std::size_t dn = in.nodes[TD], sn = in.nodes[TS];
        const double sid = 4.0 * ctx.kt() * (2.0 / 3.0) * in.gm_abs * d.m;
        double fid = 0.0;
        // Zero frequency would divide by zero, and zero current is kept out of the power; the
        // source is still pushed with value 0, so every device contributes the same four entries
        // in the same order.
        if (ctx.freq > 0.0 && !(d.p.kf == 0.0) && in.id_abs > 0.0) {
            const double leff = d.leff();
            fid = d.m * d.p.kf * std::pow(in.id_abs, d.p.af) / (d.p.cox * leff * leff * ctx.freq);
        }
        out.push_back(NoiseSrc::pair(dn, sn, d.name, "rd", 0.0));
        out.push_back(NoiseSrc::pair(dn, sn, d.name, "rs", 0.0));
        out.push_back(NoiseSrc::pair(dn, sn, d.name, "sid", sid));
        out.push_back(NoiseSrc::pair(dn, sn, d.name, "fid", fid));
    }
}

double EkvGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    // Infinity is the answer for an empty group and means no step restriction.
    double h = semi::kInf;
    for (const Instance& in : devs)
        for (std::size_t k : {S_QD, S_QG, S_QS, S_QB}) {
            const double s = ctx.charge_step_k(in.state_base + k, 1.0);
            if (s < h) h = s;  // NaN never wins
        }
    return h;
}

void EkvGroup::outputs(std::vector<OutVar>& out) const {
    for (const Instance& in : devs) semi::push_currents(out, {"Id", "Ig", "Ib", "Is"}, in.dev.name);
}

namespace {
// Output order: drain, gate, bulk, source.
constexpr Term OUT_ROWS[4] = {TD, TG, TB, TS};
// Must stay in step with OUT_ROWS and with the names pushed in outputs, since values are matched
// to names by position alone.
constexpr Slot OUT_CHARGE[4] = {S_QD, S_QG, S_QB, S_QS};
}  // namespace

void EkvGroup::eval_outputs(Solution, const States& states, std::vector<double>& out) {
    const std::vector<double>& s0 = states[0];
    for (const Instance& in : devs)
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(in.dev.m * (in.current[OUT_ROWS[k]] + s0[in.state_base + OUT_CHARGE[k] + 1]));
}

void EkvGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                               std::vector<std::complex<double>>& out) {
    using C = std::complex<double>;
    for (const Instance& in : devs)
        for (Term r : OUT_ROWS) {
            C s{0.0, 0.0};
            // The same admittance that load_ac stamps, g + j * omega * c, applied to the solved
            // node voltages.
            for (std::size_t k = 0; k < 4; ++k) s += C(in.g[4 * r + k], omega * in.c[4 * r + k]) * x[in.nodes[k]];
            out.push_back(in.dev.m * s);
        }
}

}  // namespace ostrel_sim::devices::ekv
