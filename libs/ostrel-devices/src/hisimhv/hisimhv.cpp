#include "hisimhv/hisimhv.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "ostrel_device_api/bsim_common.hpp"
#include "ostrel_device_api/junction.hpp"
#include "hisimhv/hisimhv_eval.hpp"
#include "hisimhv/hisimhv_leak.hpp"
#include "ostrel_device_api/semi.hpp"
#include "hisimhv/hisimhv_setup.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::hisimhv {

namespace {

// The drain's series resistance the switches ask for, from the card and
// the instance: its drift and contact parts, then the diffusion sheet.
double rdrain(const Model& m, const Inst& in) {
    return (m.rdvd + m.rd) * (in.ldrift1 * m.rdslp1 * 1e6 + m.rdict1) * (in.ldrift2 * m.rdslp2 * 1e6 + m.rdict2) +
           m.rsh * in.nrd * in.nf;
}

double rsource(const Model& m, const Inst& in) {
    return m.rs * (in.ldrift1s * m.rdslp1 * 1e6 + m.rdict1) * (in.ldrift2s * m.rdslp2 * 1e6 + m.rdict2) +
           m.rsh * in.nrs * in.nf;
}

bool series_on(const Model& m) { return m.corsrd == 1.0 || m.corsrd == 3.0; }

}  // namespace

Status HisimHvGroup::add(const Element& e, const Card* card, const SimParams& params) {
    if (e.nodes.size() < 4) return ostrel::unexpected(SimError::setup(e.name + ": MOSFET needs 4 nodes"));
    auto model = std::make_unique<Model>();
    model->type = card && ostrel::ascii::ieq(card->kind, "pmos") ? -1.0 : 1.0;
    model->given.type = true;
    if (card)
        for (const auto& [name, value] : card->params) {
            if (name == "level" || name == "nmos" || name == "pmos") continue;
            model->set(name, value);
        }
    if (!model->given.tnom) model->tnom = params.tnom;
    setup_model(*model);

    auto inst = std::make_unique<Inst>();
    for (const auto& [name, value] : e.params) {
        const std::string key = ostrel::ascii::lower(name);
        if (!accepts(HISIMHV_LINE, key)) inst->set(key, value);
    }
    if (auto m = element_given(e, HISIMHV_LINE, &HisimHvLine::m)) {
        inst->m = *m;
        inst->given.m = true;
    }
    if (has_flag(e, "off")) inst->off = 1.0;
    inst_defaults(*inst, *model);
    // Fewer than one finger (or none that is a number) is one finger.
    if (!(inst->nf >= 1.0)) {
        warnings_.push_back(e.name + ": the number of fingers nf = " + bsim_common::fmt_g(inst->nf) +
                            " is less than 1; 1 is used");
        inst->nf = 1.0;
    }
    if (series_on(*model) && model->rd == 0.0 && rdrain(*model, *inst) > 0.0) model->rd = 1e-50;
    inst->name = e.name;

    auto mks = std::make_unique<ModelMks>();
    auto bin = std::make_unique<Binning>();
    auto here = std::make_unique<HereMks>();
    setup_binning(*model, *inst, *bin, *here);
    setup_mks(*model, *mks);
    temp_model(*model);
    if (auto err = temp_inst(*model, *mks, *inst, *bin, *here, params.temp + 273.15))
        return ostrel::unexpected(SimError::setup(e.name + ": " + *err));

    Dev d;
    d.name = e.name;
    d.eval_error = e.name + ": HiSIM_HV evaluation error";
    d.nodes.assign(e.nodes.begin(), e.nodes.end());
    d.model = std::move(model);
    d.model_mks = std::move(mks);
    d.inst = std::move(inst);
    d.binning = std::move(bin);
    d.here_mks = std::move(here);
    devs.push_back(std::move(d));
    return {};
}

Status HisimHvGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Dev& d : devs) {
        Model& m = *d.model;
        Inst& in = *d.inst;
        in.d_node = d.nodes[0];
        in.g_node = d.nodes[1];
        in.s_node = d.nodes[2];
        in.b_node = d.nodes[3];
        in.sub_node = d.nodes.size() > 4 ? d.nodes[4] : 0;
        in.temp_node = d.nodes.size() > 5 ? d.nodes[5] : 0;
        auto node = [&](const char* suffix) { return u.internal_node(d.name + suffix); };
        in.dp_node = in.d_node;
        if (series_on(m) && rdrain(m, in) > 0.0) {
            if (m.rd == 0.0) m.rd = 1e-50;
            in.dp_node = node("#drain");
        }
        in.sp_node = series_on(m) && rsource(m, in) > 0.0 ? node("#source") : in.s_node;
        in.gp_node = in.corg == 1.0 && m.rshg > 0.0 ? node("#gate") : in.g_node;
        if (in.corbnet == 1.0) {
            in.db_node = node("#dbody");
            in.bp_node = node("#body");
            in.sb_node = node("#sbody");
        } else {
            in.db_node = in.bp_node = in.sb_node = in.b_node;
        }
        if (in.cosubnode == 0.0 && in.sub_node != 0 && in.temp_node == 0) {
            in.temp_node = in.sub_node;
            in.sub_node = 0;
        }
        if (in.coselfheat > 0.0 && in.temp_node == 0) in.temp_node = node("#temp");
        if (!(in.coselfheat > 0.0)) in.temp_node = 0;
        if (m.conqs != 0.0) {
            in.qi_node = node("#qi_nqs");
            in.qb_node = node("#qb_nqs");
        }
        in.n_states = m.conqs != 0.0 ? kStatesNqs : kStates;
        in.state_base = u.states(in.n_states);
    }
    return {};
}

Status HisimHvGroup::alloc_matrix(MatrixAlloc& a) {
    // Beyond the channel's six terminals: the gate resistor, the body
    // network and the two junctions, the temperature row and column, and
    // the rows and couplings of the two relaxing charges.
    static constexpr std::pair<Local, Local> kExtra[] = {
        {XGE, XGE}, {XGE, XG},  {XG, XGE},  {XBE, XBE}, {XBE, XB},  {XB, XBE},  {XDB, XDB}, {XDB, XB},
        {XB, XDB},  {XDB, XD},  {XD, XDB},  {XSB, XSB}, {XSB, XB},  {XB, XSB},  {XSB, XS},  {XS, XSB},
        {XT, XD},   {XT, XG},   {XT, XS},   {XT, XB},   {XT, XDP},  {XT, XSP},  {XT, XT},   {XD, XT},
        {XG, XT},   {XS, XT},   {XB, XT},   {XDP, XT},  {XSP, XT},  {XDB, XT},  {XSB, XT},  {XQI, XG},
        {XQI, XB},  {XQI, XDP}, {XQI, XSP}, {XQI, XT},  {XQI, XQI}, {XG, XQI},  {XDP, XQI}, {XSP, XQI},
        {XQB, XG},  {XQB, XB},  {XQB, XDP}, {XQB, XSP}, {XQB, XT},  {XQB, XQB}, {XG, XQB},  {XB, XQB},
    };
    for (Dev& d : devs) {
        const Inst& in = *d.inst;
#define HSMHV_RESERVE(r, c) d.slots.r##_##c = a.entry(in.r##_node, in.c##_node);
        HSMHV_SLOTS(HSMHV_RESERVE)
#undef HSMHV_RESERVE
        d.node = {in.d_node,  in.gp_node, in.s_node,  in.bp_node,   in.dp_node, in.sp_node, in.g_node,
                  in.b_node,  in.db_node, in.sb_node, in.temp_node, in.qi_node, in.qb_node};
        for (std::uint8_t k = 0; k < kLocal; ++k) d.rep[k] = k;
        if (in.gp_node == in.g_node) d.rep[XGE] = XG;
        if (in.bp_node == in.b_node) d.rep[XBE] = d.rep[XDB] = d.rep[XSB] = XB;
        if (in.temp_node == 0) d.rep[XT] = kAbsent;
        if (in.qi_node == 0) d.rep[XQI] = d.rep[XQB] = kAbsent;
        d.wide = d.rep[XGE] == XGE || d.rep[XDB] == XDB || d.rep[XT] == XT || d.rep[XQI] == XQI;
        std::array<bool, kLocal * kLocal> seen{};
        d.stamps.clear();
        // A column's derivatives sit in the lane of the terminal that
        // stands for it: an internal drain or source that is the external
        // one has none of its own.
        const auto lane = [&](std::uint8_t k) -> std::uint8_t {
            if (k == XDP && in.dp_node == in.d_node) return XD;
            if (k == XSP && in.sp_node == in.s_node) return XS;
            return k;
        };
        auto add = [&](std::uint8_t r, std::uint8_t c) {
            r = d.rep[r];
            c = d.rep[c];
            if (c != kAbsent) c = lane(c);
            if (r == kAbsent || c == kAbsent || seen[r * kLocal + c]) return;
            seen[r * kLocal + c] = true;
            // An entry on a ground row or column has no slot to add to.
            if (const std::size_t slot = a.entry(d.node[r], d.node[c])) d.stamps.push_back({r, c, slot});
        };
        for (std::uint8_t r = 0; r < kTerms; ++r)
            for (std::uint8_t c = 0; c < kTerms; ++c) add(r, c);
        for (const auto& [r, c] : kExtra) add(r, c);
    }
    return {};
}

namespace {

using N6 = ad::Dual<kTerms>;

// The noise coefficients at a bias point, multiplier included.
struct Noise {
    double nthrml = 0.0, nflic = 0.0, nign = 0.0, crl_f = 0.0;
};

// The channel's thermal, flicker and induced gate noise where an
// inversion layer conducts; qg is the gate charge on the three lanes.
Noise noise_coefficients(const Dev& dev, const eval::TempQ& t, const eval::Biases& bias,
                         const eval::Conditioned& c, const eval::SourceEnd& se, const eval::Channel& ch,
                         const eval::Current& cu, double ids, const eval::D& qg) {
    using namespace eval;
    constexpr double q = 1.6021918e-19, epsm10 = 2.220446049250313e-15;
    const Model& m = *dev.model;
    const Binning& b = *dev.binning;
    const Inst& in = *dev.inst;
    const double beta = t.beta.v, beta_inv = t.beta_inv.v, cox = c.cox.v, qn0 = se.qn0.v, ps0 = se.ps0.v;
    const double lch = cu.lch.v, mu = cu.mu.v, mu_lf = cu.mu_lf, wnf = in.weff_nf;
    const double vgvt = qn0 * c.cox_inv.v;
    Noise r;
    if (m.coflick != 0.0) {
        const double qi = -in.weffcv_nf * in.leff * ch.qiu.v;
        const double t1 = qn0 / q;
        const double t2 = (qn0 / (ps0 - c.vbscl.v) + cox + dev.model_mks->cit) * beta_inv / q;
        const double t3 = -2.0 * qi / q / lch / wnf - t1;
        const double a = b.nfalp * cu.ey.v * mu;
        const double t4 = 1.0 / ((t1 + t2) * (t3 + t2)) +
                          (t3 != t1 ? 2.0 * a / (t3 - t1) * std::log((t3 + t2) / (t1 + t2)) : 2.0 * a / (t1 + t2)) +
                          a * a;
        r.nflic = in.m * ids * ids * b.nftrp / (lch * beta * wnf) * t4;
    }
    if (m.cothrml == 0.0) return r;
    const double t1 = mu_lf * ((ch.psdl.v - ps0) / lch + 1e-50) / 1e7;
    const bool bb1 = std::fabs(m.bb - 1.0) <= epsm10, bb2 = std::fabs(m.bb - 2.0) <= epsm10;
    const double t1b = bb1 ? 1.0 : bb2 ? t1 : Fn_Pow(t1, m.bb - 1.0);
    const double t3 = 1.0 + t1 * t1b;
    const double mud = mu_lf * t3 * Fn_Pow(t3, -1.0 / m.bb - 1.0);
    const double mu_ave = (mu + mud) / 2.0;
    const double eta = ch.zeta;
    const double nthrml = wnf * cox * vgvt * mu *
                          ((eta * eta + 3.0 * eta + 6.0) * mu * mu + (3.0 * eta * eta + 4.0 * eta + 3.0) * mu * mud +
                           (6.0 * eta * eta + 3.0 * eta + 1.0) * mud * mud) /
                          (15.0 * (1.0 + eta) * lch * mu_ave * mu_ave);
    r.nthrml = in.m * nthrml;
    if (m.coign == 0.0) return r;
    // Induced gate noise: the shape of the channel charge along its length
    // and the gate-drain correlation.
    const double kusai00 = Fn_SZ(vgvt * vgvt, 1e-3).y;
    const double kusail = Fn_SZ(vgvt * vgvt - 2.0 * beta_inv * c.cox_inv.v * ch.idd.v, 1e-3).y;
    const double kusai00l = kusai00 - kusail;
    if (qn0 < epsm10 || kusai00l < epsm10) return r;
    const double sqrtkusail = std::sqrt(kusail);
    const double gds0_ign = wnf / lch * mu * cox;
    const double u2 = vgvt + sqrtkusail;
    const double u5 = 42.0 * kusai00 * kusail + 4.0 * (kusai00 * kusai00 + kusail * kusail) +
                      20.0 * sqrtkusail * vgvt * (kusai00 + kusail);
    const double kusai_ig = u5 / std::pow(u2, 5);
    const double gamma = nthrml / (gds0_ign * vgvt);
    const double u7 = kusai00 + 4.0 * vgvt * sqrtkusail + kusail;
    const double crl_f = 3.872983346207417 * kusai00l * u7 / (6.0 * u2 * std::sqrt(gamma * u2 * vgvt * u5));
    const double t0 = 1e-6 * cox * wnf * in.leff;
    const double cgs = -(qg.d[LD] + qg.d[LG] + qg.d[LB]) / in.m;
    if (-cgs <= t0) return r;
    const double nign0 = 1.898893985185185e-20 * beta_inv * cgs * cgs / gds0_ign;
    const double vdsi = bias.vdsi.v;
    double correct_w1 = mu_lf / mud;
    if (vdsi > epsm10 && kusai00l > epsm10) {
        const double mod_a = mu_lf / mu, mod_b = (mu_lf / mud - mod_a) / vdsi;
        correct_w1 = mod_a + (2.0 / 3.0) * mod_b * (kusai00 + vgvt * sqrtkusail + kusail) / (vgvt + sqrtkusail);
    }
    r.nign = std::max(0.0, in.m * nign0 * kusai_ig * correct_w1);
    r.crl_f = crl_f;
    return r;
}

// The drain current and the charges of the device frame with their
// derivatives with respect to the six terminal voltages. False when the
// evaluation is not finite.
struct Point {
    N6 ids;  // from the internal drain to the internal source, n-channel form
    N6 qg, qd, qb, qdext, qsext;
    // From the internal drain and from the internal source to the bulk; the
    // gate's currents to the bulk and to the two sides of the channel.
    N6 isub, igidl, igisl, igb, igd, igs;
    // With non-quasi-static charges: the relaxation times of the inversion
    // and bulk charges, the drain share of the former and the quasi-static
    // values both relax towards.
    N6 tau, taub, xd, qi_qs, qb_qs;
    double von = 0.0;
    Noise noise;
};

// s * x for a sign s of 1 or -1: multiplying by 1 changes no bit, so an
// n-channel device skips it.
template <class T>
T sgn(double s, const T& x) {
    return s == 1.0 ? x : s * x;
}

// v - v is 0 for a finite v and NaN otherwise: sums of such differences,
// one per lane, test many duals without a branch per value.
template <std::size_t N>
void add_nan(ad::Dual<N>& acc, const ad::Dual<N>& x) {
    acc.v += x.v - x.v;
    for (std::size_t k = 0; k < N; ++k) acc.d[k] += x.d[k] - x.d[k];
}
template <std::size_t N>
bool finite(const ad::Dual<N>& x) {
    // Two sums rather than one chain: any order gives NaN for any NaN.
    double s = x.v - x.v, t = 0.0;
    for (std::size_t k = 0; k + 1 < N; k += 2) {
        s += x.d[k] - x.d[k];
        t += x.d[k + 1] - x.d[k + 1];
    }
    if constexpr (N % 2 == 1) s += x.d[N - 1] - x.d[N - 1];
    return s + t == 0.0;
}

bool evaluate(const Dev& dev, double type, const std::array<N6, kTerms>& v, double& mode, Point& out) {
    using namespace eval;
    const Model& m = *dev.model;
    const Binning& b = *dev.binning;
    const Inst& in = *dev.inst;
    const N6 vdsi = sgn(type, v[XDP] - v[XSP]), vgsi = sgn(type, v[XG] - v[XSP]), vbsi = sgn(type, v[XB] - v[XSP]);
    const N6 vdse = sgn(type, v[XD] - v[XS]), vgse = sgn(type, v[XG] - v[XS]), vbse = sgn(type, v[XB] - v[XS]);
    mode = vdsi.v >= 0.0 ? 1.0 : -1.0;
    // The device frame: drain and source exchanged in reverse mode.
    const N6 fdsi = sgn(mode, vdsi), fgsi = mode > 0.0 ? vgsi : vgsi - vdsi, fbsi = mode > 0.0 ? vbsi : vbsi - vdsi;
    const N6 fdse = sgn(mode, vdse), fgse = mode > 0.0 ? vgse : vgse - vdse, fbse = mode > 0.0 ? vbse : vbse - vdse;
    const TempQ t = TempQ::of(in);
    const Biases bias = Biases::at(fbsi.v, fdsi.v, fgsi.v);
    const Conditioned c = condition(m, b, in, t, bias);
    const Threshold th = threshold(m, b, in, t, bias, c);
    out.von = c.vthq - th.dvth.v;
    D ids;
    Current cu;
    Surface sf;
    SourceEnd se;
    DrainEnd de;
    Channel ch;
    bool conducting = false;
    if (in_accumulation(c, th)) {
        const Accumulation a = accumulation(t, c, th);
        sf.ps0 = a.ps0;
        sf.psl = a.psl;
        sf.qbu = a.qbu;
    } else {
        se = source_end(t, bias, c, th);
        sf.ps0 = sf.psl = se.ps0;
        sf.qbu = se.qb0;
        sf.qn0 = se.qn0;
        sf.qdrat = D::cst(0.5);
        if (!se.noqi) {
            conducting = true;
            de = drain_end(in, t, bias, c, th, se);
            ch = channel(b, in, t, bias, c, th, se, de);
            cu = current(m, b, in, t, bias, External{fdse.v, fgse.v, fbse.v}, se, de, ch);
            ids = cu.ids;
            sf.psl = de.psl;
            sf.qbu = ch.qbu;
            sf.qiu = ch.qiu;
            sf.qdrat = ch.qdrat;
            sf.idd = ch.idd;
            sf.noqi = se.flg_zone == 1;
        }
    }
    // Internal lanes onto the terminals.
    auto on_terms = [&](const D& x, const N6& lb, const N6& ld, const N6& lg) {
        N6 r = N6::cst(x.v);
        for (std::size_t k = 0; k < kTerms; ++k) r.d[k] = x.d[LB] * lb.d[k] + x.d[LD] * ld.d[k] + x.d[LG] * lg.d[k];
        return r;
    };
    N6 r = N6::cst(in.m * ids.v);
    for (std::size_t k = 0; k < kTerms; ++k)
        r.d[k] = in.m * (ids.d[LB] * fbsi.d[k] + ids.d[LD] * fdsi.d[k] + ids.d[LG] * fgsi.d[k] +
                         cu.dids_drdrift * (cu.drdrift_dvdse * fdse.d[k] + cu.drdrift_dvgse * fgse.d[k] +
                                            cu.drdrift_dvbse * fbse.d[k]));
    out.ids = r;
    double ids_sti = ids.v;
    if (m.coisti != 0.0 || m.coisub != 0.0 || m.coiigs != 0.0 || m.cogidl != 0.0) {
        const auto lt = [&](const D& x) { return on_terms(x, fbsi, fdsi, fgsi); };
        leak::In<N6> li;
        li.vdsi = fdsi;
        li.vgsi = fgsi;
        li.vbsi = fbsi;
        li.vdse = fdse;
        li.vgsz = lt(c.vgsz);
        li.vdsz = lt(c.vdsz);
        li.vbsz = lt(c.vbsz);
        li.vgp = lt(th.vgp);
        li.cox_inv = lt(c.cox_inv);
        li.dvth = lt(th.dvth);
        li.dppg = lt(th.dppg);
        li.dvthsc = lt(th.dvthsc);
        li.dvthlp = lt(th.dvthlp);
        li.t5sc = lt(th.t5sc);
        li.sqrt_pbsum = lt(th.sqrt_pbsum);
        li.ps0 = lt(sf.ps0);
        li.conducting = conducting;
        li.noqi = sf.noqi;
        if (conducting) {
            li.pds = lt(de.pds);
            li.psdl = lt(ch.psdl);
            li.qn0 = lt(se.qn0);
            li.qiu = lt(ch.qiu);
            li.idd = lt(ch.idd);
            li.xi0 = lt(se.xi0);
            li.xi0p12 = lt(se.xi0p12);
            li.xi0p32 = lt(se.xi0p32);
            li.xil = lt(de.xil);
            li.xilp12 = lt(de.xilp12);
            li.xilp32 = lt(de.xilp32);
            li.mu = lt(cu.mu);
            li.lch = lt(cu.lch);
            li.ey = lt(cu.ey);
        }
        li.ids = (1.0 / in.m) * r;
        const leak::Out<N6> lo = leak::currents(m, *dev.model_mks, b, in, *dev.here_mks, li);
        ids_sti = lo.ids_sti;
        const double g = m.glpart1;
        out.ids = in.m * lo.ids;
        out.isub = in.m * lo.isub;
        out.igidl = in.m * lo.igidl;
        out.igisl = in.m * lo.igisl;
        out.igb = -in.m * lo.igb;
        out.igd = in.m * (g * lo.igate - lo.igd);
        out.igs = in.m * ((1.0 - g) * lo.igate - lo.igs);
    }
    const Charges q = charges(m, *dev.model_mks, b, in, bias, c, sf, mode, D::var(fdse.v, LD), D::var(fgse.v, LG),
                              D::var(fbsi.v, LB));
    if (conducting && !sf.noqi && (m.coflick != 0.0 || m.cothrml != 0.0))
        out.noise = noise_coefficients(dev, t, bias, c, se, ch, cu, ids_sti, q.qg);
    out.qg = on_terms(q.qg, fbsi, fdsi, fgsi);
    out.qd = on_terms(q.qd, fbsi, fdsi, fgsi);
    out.qb = on_terms(q.qb, fbsi, fdsi, fgsi);
    out.qdext = on_terms(q.qdext, fbsi, fdse, fgse);
    out.qsext = on_terms(q.qsext, fbsi, fdse, fgse);
    N6 nan{};
    for (const N6* x : {&out.ids, &out.qg, &out.qd, &out.qb, &out.qdext, &out.qsext, &out.isub, &out.igidl,
                        &out.igisl, &out.igb, &out.igd, &out.igs})
        add_nan(nan, *x);
    bool ok = finite(nan);
    if (m.conqs != 0.0) {
        D tau;
        if (!sf.noqi) {
            const D l2 = cu.lch * cu.lch;
            tau = m.dly1 * m.dly2 * l2 / (m.dly2 * l2 + m.dly1 * cu.mu * se.vgvt + 1e-50);
        }
        out.tau = on_terms(tau, fbsi, fdsi, fgsi);
        out.taub = on_terms(dev.model_mks->dly3 * c.cox, fbsi, fdsi, fgsi);
        out.xd = on_terms(sf.qdrat, fbsi, fdsi, fgsi);
        out.qi_qs = on_terms(q.qi, fbsi, fdsi, fgsi);
        out.qb_qs = on_terms(q.qbt, fbsi, fdsi, fgsi);
        for (const N6* x : {&out.tau, &out.taub, &out.xd, &out.qi_qs, &out.qb_qs}) ok = ok && finite(*x);
    }
    return ok;
}

template <std::size_t L>
ad::Dual<L> widen(const N6& x) {
    ad::Dual<L> r = ad::Dual<L>::cst(x.v);
    for (std::size_t k = 0; k < kTerms; ++k) r.d[k] = x.d[k];
    return r;
}

// A junction's current from its body node to the given side (n-channel
// form), with gmin, as a function of the local voltages.
template <class NX>
[[gnu::always_inline]] inline NX junction(const Dev& dev, double type, const NX& vb, const NX& vside, eval::Side side, double gmin) {
    const NX vj = sgn(type, vb - vside);
    const auto j = eval::junction_current(*dev.model, *dev.binning, *dev.inst, side, vj.v);
    const double m = dev.inst->m;
    return ad::chain(vj, j.i + vj.v * gmin * m, j.g + gmin * m);
}

// One device's load, on duals over the first L local terminals: the six
// of the channel when the switches add no unknowns, all of them otherwise.
template <std::size_t L>
void load_device(Dev& dev, LoadCtx& ctx) {
    using NX = ad::Dual<L>;
    std::vector<double>& s0 = ctx.states[0];
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    const Inst& in = *dev.inst;
    const double type = dev.model->type;
    const auto& node = dev.node;
    const auto& rep = dev.rep;
    const bool gate_r = rep[XGE] == XGE, body_net = rep[XDB] == XDB, nqs = rep[XQI] == XQI;
    // A temperature node carries the rise; it heats the evaluation only
    // with a thermal resistance.
    const bool heat = rep[XT] == XT, self_heat = heat && dev.binning->rth0 != 0.0;
    const double t0 = ctx.params.temp + 273.15 + (in.given.dtemp ? in.dtemp : 0.0);
    double* st = s0.data() + in.state_base;
    // Internal biases (circuit frame, n-channel form).
    double vdsi = 0.0, vgsi = 0.0, vbsi = 0.0, vges = 0.0, vbs_jct = 0.0, vbd_jct = 0.0, deltemp = 0.0;
    bool limited = true;
    if (init) {
        if (in.off == 0.0) vdsi = vgsi = vges = 0.1;
    } else {
        const auto x = ctx.x;
        vdsi = type * (x[in.dp_node] - x[in.sp_node]);
        vgsi = type * (x[in.gp_node] - x[in.sp_node]);
        vbsi = type * (x[in.bp_node] - x[in.sp_node]);
        vges = type * (x[in.g_node] - x[in.sp_node]);
        vbs_jct = type * (x[in.sb_node] - x[in.s_node]);
        vbd_jct = type * (x[in.db_node] - x[in.d_node]);
        const double vgs_old = st[2], vds_old = st[3], vbs_old = st[1], vbd_old = st[0], vges_old = st[7];
        const double vgdi = vgsi - vdsi, vbdi = vbsi - vdsi, vdsi_x = vdsi;
        const double v0[3] = {vdsi, vgsi, vbsi};
        bool pnj = false, ges = false;
        if (vds_old >= 0.0) {
            const double g = junction::fetlim(vgsi, vgs_old, dev.von);
            if (g != vgsi) vdsi = g - vgdi;
            vgsi = g;
            vdsi = junction::limvds(vdsi, vds_old);
            if (gate_r) {
                const double l = junction::fetlim(vges, vges_old, dev.von);
                ges = l != vges;
                vges = l;
            }
        } else {
            const double gd = junction::fetlim(vgdi, vgs_old - vds_old, dev.von);
            if (gd != vgdi) vdsi = vgsi - gd;
            vdsi = -junction::limvds(-vdsi, -vds_old);
            // Rebuilt only when something moved: (vgs - vds) + vds can miss
            // vgs by a unit of rounding, which would count as limited (the
            // body bias below likewise).
            if (gd != vgdi || vdsi != v0[0]) vgsi = gd + vdsi;
            if (gate_r) {
                const double ged = vges - vdsi_x;
                const double l = junction::fetlim(ged, vges_old - vds_old, dev.von);
                ges = l != ged;
                vges = l + vdsi;
            }
        }
        constexpr double VT0 = 0.02586418638455146;
        const double vcrit = dev.model->vcrit;
        auto pnjlim = [&](double& v, double old) {
            const auto l = junction::pnjlim(v, old, VT0, vcrit);
            v = l.v;
            pnj = pnj || l.limited;
        };
        if (vdsi >= 0.0) {
            pnjlim(vbsi, vbs_old);
            if (body_net) pnjlim(vbs_jct, st[6]);
        } else {
            double l = vbdi;
            pnjlim(l, vbd_old);
            if (l != vbdi || vdsi != v0[0]) vbsi = l + vdsi;
            if (body_net) pnjlim(vbd_jct, st[5]);
        }
        limited = pnj || ges || vdsi != v0[0] || vgsi != v0[1] || vbsi != v0[2];
        // The temperature rise moves by at most about a kelvin per
        // iteration.
        if (heat) {
            deltemp = x[in.temp_node];
            const double old = st[9];
            if (deltemp > old + 1.0) {
                deltemp = old + 1.0 + std::log10(deltemp - old);
                limited = true;
            } else if (deltemp < old - 1.0) {
                deltemp = old - 1.0 - std::log10(old - deltemp);
                limited = true;
            }
        }
    }
    // The local voltages the stamp linearises at: the internal ones
    // moved to the limited biases around the internal source, the
    // junctions' body nodes to the limited junction biases.
    const auto x = ctx.x;
    std::array<double, kLocal> vv{};
    if (!init)
        for (std::size_t k = 0; k < kLocal; ++k) vv[k] = rep[k] == kAbsent ? 0.0 : x[node[k]];
    vv[XDP] = vv[XSP] + type * vdsi;
    vv[XG] = vv[XSP] + type * vgsi;
    vv[XB] = vv[XSP] + type * vbsi;
    if (node[XDP] == node[XD]) vv[XD] = vv[XDP];
    if (node[XSP] == node[XS]) vv[XS] = vv[XSP];
    if (body_net) {
        vv[XDB] = vv[XD] + type * vbd_jct;
        vv[XSB] = vv[XS] + type * vbs_jct;
    }
    if (heat) vv[XT] = deltemp;
    std::array<N6, kTerms> v6;
    for (std::size_t k = 0; k < kTerms; ++k) v6[k] = N6::var(vv[k], k);
    // A terminal that is the same node as another is one variable.
    if (node[XDP] == node[XD]) v6[XDP] = v6[XD];
    if (node[XSP] == node[XS]) v6[XSP] = v6[XS];
    std::array<NX, kLocal> v;
    for (std::size_t k = 0; k < kLocal; ++k) {
        const std::uint8_t r = rep[k];
        if (r == kAbsent) continue;
        v[k] = k < kTerms ? widen<L>(v6[k]) : r == k ? NX::var(vv[k], k) : v[r];
        if (r != k) vv[k] = vv[r];
    }

    // The currents leaving the local terminals and the held charges at
    // the device temperature the instance is prepared for.
    enum : std::size_t { kHeld = 10 };
    struct Held {
        std::size_t slot;
        Local on, off;
    };
    static constexpr Held held[kHeld] = {
        {13, XB, XSP}, {15, XG, XSP},   {17, XDP, XSP}, {19, XSB, XS},  {21, XDB, XD},
        {25, XD, XG},  {27, XS, XG},    {30, XQI, XQI}, {32, XQB, XQB}, {23, XT, XT},
    };
    const bool tran = ctx.is_tran();
    const auto build = [&](Point& p, double& mode, std::array<NX, kLocal>& cur, std::array<NX, kHeld>& q,
                           double& gd_noise, double& gs_noise) {
        if (!evaluate(dev, type, v6, mode, p)) return false;
        std::array<N6, kTerms> cur6{};
        // The channel, from the internal drain to the internal source of
        // the device frame.
        const N6 ich = sgn(type * mode, p.ids);
        cur6[XDP] += ich;
        cur6[XSP] -= ich;
        // The leakage currents, device drain and source as the mode says.
        {
            const Local fd = mode > 0.0 ? XDP : XSP, fs = mode > 0.0 ? XSP : XDP;
            const N6 to_b_d = sgn(type, p.isub + p.igidl), to_b_s = sgn(type, p.igisl);
            const N6 igd = sgn(type, p.igd), igs = sgn(type, p.igs), igb = sgn(type, p.igb);
            cur6[fd] += to_b_d - igd;
            cur6[fs] += to_b_s - igs;
            cur6[XG] += igb + igd + igs;
            cur6[XB] -= to_b_d + to_b_s + igb;
        }
        // Series resistances between the external and internal nodes.
        if (node[XDP] != node[XD] || node[XSP] != node[XS]) {
            // On the three external biases, then onto the terminals.
            const N6 vdse = sgn(type, v6[XD] - v6[XS]), vgse = sgn(type, v6[XG] - v6[XS]),
                     vbse = sgn(type, v6[XB] - v6[XS]);
            using D3 = ad::Dual<3>;
            const auto r3 = eval::series_resistances(*dev.model, *dev.binning, in, D3::var(vdse.v, 0),
                                                     D3::var(vgse.v, 1), D3::var(vbse.v, 2));
            gd_noise = r3.gd_noise;
            gs_noise = r3.gs_noise;
            auto on_terms = [&](const D3& x) {
                N6 y = N6::cst(x.v);
                for (std::size_t k = 0; k < kTerms; ++k)
                    y.d[k] = x.d[0] * vdse.d[k] + x.d[1] * vgse.d[k] + x.d[2] * vbse.d[k];
                return y;
            };
            if (node[XDP] != node[XD]) {
                const N6 i = (v6[XD] - v6[XDP]) / on_terms(r3.rd);
                cur6[XD] += i;
                cur6[XDP] -= i;
            }
            if (node[XSP] != node[XS]) {
                const N6 i = (v6[XS] - v6[XSP]) / on_terms(r3.rs);
                cur6[XS] += i;
                cur6[XSP] -= i;
            }
        }
        // cur comes in zeroed: each build fills an array of its own.
        for (std::size_t k = 0; k < kTerms; ++k) cur[k] = widen<L>(cur6[k]);
        // A current leaving node a into node b (either standing for
        // another).
        const auto flow = [&](Local a, Local b, const NX& i) {
            cur[rep[a]] += i;
            cur[rep[b]] -= i;
        };
        // The bulk junctions, from their body nodes to the external drain
        // and source.
        flow(XDB, XD, sgn(type, junction(dev, type, v[XDB], v[XD], eval::Side::Drain, ctx.params.gmin)));
        flow(XSB, XS, sgn(type, junction(dev, type, v[XSB], v[XS], eval::Side::Source, ctx.params.gmin)));
        if (gate_r) flow(XGE, XG, in.grg * (v[XGE] - v[XG]));
        if (body_net) {
            if (in.rbpb > 0.0) flow(XB, XBE, in.grbpb * (v[XB] - v[XBE]));
            if (in.rbpd > 0.0) flow(XB, XDB, in.grbpd * (v[XB] - v[XDB]));
            if (in.rbps > 0.0) flow(XB, XSB, in.grbps * (v[XB] - v[XSB]));
        }
        // The relaxing charges: each node's current is the distance from
        // the quasi-static value over the relaxation time.
        if (nqs) {
            const auto floor = [](const N6& t) { return t.v < 1e-18 ? N6::cst(1e-18) : t; };
            cur[XQI] += (v[XQI] - widen<L>(p.qi_qs)) / widen<L>(floor(p.tau));
            cur[XQB] += (v[XQB] - widen<L>(p.qb_qs)) / widen<L>(floor(p.taub));
        }
        // The charges, each held on a node with its negative on another
        // (or none).
        const bool fwd = mode > 0.0;
        NX qg = widen<L>(p.qg), qb = widen<L>(p.qb), qdp;
        {
            const N6 qs = -1.0 * (p.qg + p.qd + p.qb);
            qdp = widen<L>(fwd ? p.qd : qs);
        }
        if (nqs) {
            const NX xd = widen<L>(p.xd);
            qg = qg - v[XQI] - v[XQB];
            qb = qb + v[XQB];
            qdp = qdp + (fwd ? xd : 1.0 - xd) * v[XQI];
        }
        const auto jq = [&](const NX& vj, eval::Side side) {
            const auto j = eval::junction_charge(*dev.model, in, side, vj.v, in.ttemp);
            return sgn(type, ad::chain(vj, j.q, j.cap));
        };
        q = {sgn(type, qb),
             sgn(type, qg),
             sgn(type, qdp),
             jq(sgn(type, v[XSB] - v[XS]), eval::Side::Source),
             jq(sgn(type, v[XDB] - v[XD]), eval::Side::Drain),
             sgn(type, widen<L>(fwd ? p.qdext : p.qsext)),
             sgn(type, widen<L>(fwd ? p.qsext : p.qdext)),
             v[XQI],
             v[XQB],
             dev.binning->cth * v[XT]};
        return true;
    };

    Point p;
    double mode = 1.0, gd_noise = 0.0, gs_noise = 0.0;
    std::array<NX, kLocal> cur;
    std::array<NX, kHeld> q;
    bool ok = std::isfinite(vdsi + vgsi + vbsi + vbs_jct + vbd_jct);
    double dids_dt = 0.0;
    if (ok && self_heat) {
        // The temperature derivatives from a second evaluation a little
        // warmer; the instance is left prepared at the device temperature.
        constexpr double kDt = 1e-3;
        Point p1;
        double mode1 = 1.0, g1 = 0.0, g2 = 0.0;
        std::array<NX, kLocal> cur1;
        std::array<NX, kHeld> q1;
        temp_at(*dev.model, *dev.model_mks, *dev.inst, *dev.binning, t0 + deltemp + kDt, t0);
        ok = build(p1, mode1, cur1, q1, g1, g2);
        temp_at(*dev.model, *dev.model_mks, *dev.inst, *dev.binning, t0 + deltemp, t0);
        ok = ok && build(p, mode, cur, q, gd_noise, gs_noise);
        if (ok) {
            if constexpr (L > XT) {
                for (std::size_t r = 0; r < kLocal; ++r) cur[r].d[XT] += (cur1[r].v - cur[r].v) / kDt;
                for (std::size_t h = 0; h < kHeld; ++h) q[h].d[XT] += (q1[h].v - q[h].v) / kDt;
            }
            dids_dt = (p1.ids.v - p.ids.v) / kDt;
        }
    } else if (ok) {
        ok = build(p, mode, cur, q, gd_noise, gs_noise);
    }
    if (!ok) {
        ctx.reject_nonfinite(dev.eval_error);
        return;
    }
    dev.von = p.von;
    dev.mode = mode;
    // The temperature rise: the heat flowing to ambient and into the
    // thermal capacitance against the power of the channel, limited
    // smoothly below shemax kelvin of rise.
    if (heat) {
        const Binning& b = *dev.binning;
        const double gth = b.rth > 1e-4 ? 1.0 / b.rth : 1e4;
        const NX fdsi = mode * type * (v[XDP] - v[XSP]), fdse = mode * type * (v[XD] - v[XS]);
        NX vds_eff = fdsi;
        if (fdsi.v * (fdse.v - fdsi.v) >= 0.0)
            vds_eff = b.powrat == 1.0 ? fdse : fdsi + in.pratio * (fdse - fdsi);
        NX ids = widen<L>(p.ids);
        if constexpr (L > XT) ids.d[XT] = dids_dt;
        const NX pwr = eval::su(ids * vds_eff, dev.model->shemax * gth, 0.1 * gth);
        cur[XT] += gth * v[XT] - pwr;
    }

    // Without added unknowns only the six terminals' rows carry anything.
    constexpr std::size_t rows = L == kTerms ? kTerms : kLocal;
    if (!tran) {
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < L; ++c) dev.g_ac[r * kLocal + c] = cur[r].d[c];
        dev.noise = {gd_noise, gs_noise, p.noise.nthrml, p.noise.nflic, p.noise.nign, p.noise.crl_f};
    }
    const std::array<bool, kHeld> use = {true, true, true, true, true, true, true, nqs, nqs, heat};
    NX nan{};
    for (std::size_t r = 0; r < rows; ++r) add_nan(nan, cur[r]);
    for (std::size_t h = 0; h < kHeld; ++h)
        if (use[h]) add_nan(nan, q[h]);
    if (!finite(nan)) {
        ctx.reject_nonfinite(dev.eval_error);
        return;
    }
    // Only the rows of terminals that stand for themselves and the first L
    // columns ever hold a capacitance.
    if (!tran)
        for (std::size_t r = 0; r < kLocal; ++r)
            if (rep[r] == r) std::fill_n(&dev.c_ac[r * kLocal], L, 0.0);
    if (!heat) {
        st[23] = 0.0;
        ctx.integrate(in.state_base + 23);
    }
    for (std::size_t h = 0; h < kHeld; ++h) {
        if (!use[h]) continue;
        const Held& e = held[h];
        const NX& qh = q[h];
        const std::size_t on = rep[e.on], off = e.off == e.on ? kAbsent : rep[e.off];
        const std::size_t slot = in.state_base + e.slot;
        s0[slot] = qh.v;
        const double ag0 = ctx.integrate(slot);
        NX i = NX::cst(s0[slot + 1]);
        for (std::size_t k = 0; k < L; ++k) i.d[k] = ag0 * qh.d[k];
        if (!tran) {
            double* con = &dev.c_ac[on * kLocal];
            for (std::size_t k = 0; k < L; ++k) con[k] += qh.d[k];
            if (off != kAbsent) {
                double* coff = &dev.c_ac[off * kLocal];
                for (std::size_t k = 0; k < L; ++k) coff[k] -= qh.d[k];
            }
        }
        cur[on] += i;
        if (off != kAbsent) cur[off] -= i;
    }

    if (limited) ++ctx.noncon;
    st[0] = vbsi - vdsi;
    st[1] = vbsi;
    st[2] = vgsi;
    st[3] = vdsi;
    st[5] = vbd_jct;
    st[6] = vbs_jct;
    st[7] = vges;
    st[9] = deltemp;
    for (const Stamp& e : dev.stamps) ctx.add(e.slot, cur[e.r].d[e.c]);
    for (std::size_t r = 0; r < kLocal; ++r) {
        if (rep[r] != r) continue;
        double lin = cur[r].v;
        for (std::size_t c = 0; c < L; ++c) lin -= cur[r].d[c] * vv[c];
        ctx.rhs[node[r]] -= lin;
    }
}

}  // namespace


// The bias point: limited biases, the channel, the series resistances, the
// gate resistor, the body network, the two junctions and the relaxing
// channel charges, stamped as the currents into the local terminals and
// their derivatives.
void HisimHvGroup::load(LoadCtx& ctx) {
    const std::size_t n = devs.size();
    for (std::size_t k = 0; k < n; ++k) {
        Dev& dev = devs[k];
        // Each device's records lie apart on the heap: ask for the next
        // one's first lines while this one evaluates.
        if (k + 1 < n) {
            const Dev& next = devs[k + 1];
            __builtin_prefetch(next.inst.get());
            __builtin_prefetch(next.model.get());
            __builtin_prefetch(next.binning.get());
        }
        if (dev.wide)
            load_device<kLocal>(dev, ctx);
        else
            load_device<kTerms>(dev, ctx);
    }
}

// The admittances of the last load at the operating point.
void HisimHvGroup::load_ac(AcCtx& ctx) {
    for (const Dev& d : devs)
        for (const Stamp& e : d.stamps) {
            const std::size_t i = e.r * kLocal + e.c;
            if (d.g_ac[i] != 0.0 || d.c_ac[i] != 0.0) ctx.add(e.slot, {d.g_ac[i], ctx.omega * d.c_ac[i]});
        }
}

Status HisimHvGroup::check_tran() { return {}; }

// Five sources per device from the coefficients of the operating point.
// The device's temperature is the circuit's, raised by dtemp and by the
// operating point's self-heating rise (state 9).
void HisimHvGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    for (const Dev& d : devs) {
        const Model& m = *d.model;
        const Inst& in = *d.inst;
        double temp = ctx.params.temp + 273.15 + ctx.states[0][in.state_base + 9];
        if (in.given.dtemp) temp += in.dtemp;
        const double fourkt = temp * 5.5224904e-23;
        const bool series = m.corsrd == 1.0 || m.corsrd == 3.0, channel = m.noise == 1.0;
        const double f = ctx.freq;
        const NoiseCoef& c = d.noise;
        out.push_back(NoiseSrc::pair(in.dp_node, in.d_node, d.name, "rd", series ? fourkt * c.gd : 0.0));
        out.push_back(NoiseSrc::pair(in.sp_node, in.s_node, d.name, "rs", series ? fourkt * c.gs : 0.0));
        out.push_back(NoiseSrc::pair(in.dp_node, in.sp_node, d.name, "id", channel ? fourkt * c.thrml : 0.0));
        out.push_back(NoiseSrc::pair(in.dp_node, in.sp_node, d.name, "1ovf",
                                     channel && f > 0.0 ? c.flick / std::pow(f, m.falph) : 0.0));
        out.push_back(NoiseSrc::pair(in.dp_node, in.sp_node, d.name, "ign",
                                     channel ? c.igate * c.cross * c.cross * f * f : 0.0));
    }
}

double HisimHvGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    double h = semi::kInf;
    for (const Dev& d : devs)
        for (std::size_t k : {13u, 15u, 17u}) {
            const double s = ctx.charge_step_k(d.inst->state_base + k, 1.0);
            if (s < h) h = s;  // NaN never wins
        }
    return h;
}

// A device whose geometry leaves no channel at this temperature fails the
// analysis rather than running on with the records of another.
Status HisimHvGroup::set_temp(const SimParams&, double temp) {
    for (Dev& d : devs)
        if (auto err = temp_inst(*d.model, *d.model_mks, *d.inst, *d.binning, *d.here_mks, temp + 273.15))
            return ostrel::unexpected(SimError::setup(d.name + ": " + *err));
    return {};
}


std::vector<std::string> HisimHvGroup::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::devices::hisimhv
