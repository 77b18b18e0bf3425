#include "mos/mos_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_support/ascii.hpp"
#include "mos/mos_params.hpp"

namespace ostrel_sim::devices::mos {

namespace {

// A level as a plain decimal: 10, 2.5, never an exponent.
std::string plain_decimal(double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return "?";
    return std::string(buf, r.ptr);
}

std::optional<double> exact(const Model* card, const char* key) {
    if (!card) return std::nullopt;
    auto it = card->params.find(key);
    if (it == card->params.end()) return std::nullopt;
    return it->second;
}

bool is_pmos(const Model* card) { return card && ostrel::ascii::ieq(card->kind, "pmos"); }

}  // namespace

ostrel::Expected<MModel, std::string> MModel::make(const Model* card, const SimParams& ctx) {
    MModel p;
    const double lv = exact(card, "level").value_or(1.0);
    if (lv == 1.0) {
        p.level = Level::L1;
    } else if (lv == 2.0) {
        p.level = Level::L2;
    } else if (lv == 3.0) {
        p.level = Level::L3;
    } else if (lv == 6.0) {
        p.level = Level::L6;
    } else {
        return ostrel::unexpected("MOSFET level " + plain_decimal(lv));
    }
    const bool l23 = p.level == Level::L2 || p.level == Level::L3;
    auto bind = [card](std::string_view name) { return bind_param(card, MOS_PARAMS, name); };
    auto given = [card](std::string_view name) { return given_param(card, MOS_PARAMS, name); };
    p.polarity = is_pmos(card) ? -1.0 : 1.0;

    double tnom_c;
    if (p.level == Level::L2) {
        // Level 2 keeps to the plain keys and ignores the card's temperature options.
        tnom_c = exact(card, "tnom").value_or(exact(card, "tref").value_or(ctx.tnom));
    } else {
        tnom_c = given("t_measured").value_or(ctx.tnom);
        auto [t_abs, t_rel] = model_temp(card);
        p.t_abs = t_abs;
        p.t_rel = t_rel;
    }
    p.tnom = tnom_c + 273.15;

    const auto tox = given("tox");
    const bool tox_ok = tox && *tox > 0.0;
    p.cox_nom = tox_ok ? kEpsOx / *tox : kEpsOx / 1e-7;
    p.cox = tox_ok ? kEpsOx / *tox : (l23 ? kEpsOx / 1e-7 : 0.0);
    p.cox_pos = p.cox > 0.0;

    p.uo = bind("u0");
    if (auto kp = given("kp")) {
        p.kp = *kp;
    } else if (p.cox > 0.0) {
        p.kp = p.uo * p.cox * 1e-4;
    }
    p.phi = bind("phi");
    p.gamma = bind("gamma");
    p.vto = bind("vto");
    const double nsub = bind("nsub");

    if (nsub > 0.0 && p.cox > 0.0) {
        const double n = nsub * 1e6;
        const double tn = p.tnom;
        const double eg = junction::egfet(tn);
        if (n <= kNi) return ostrel::unexpected(std::string("Nsub < Ni"));
        if (!given("phi")) p.phi = std::max(2.0 * kKoverQ * tn * std::log(n / kNi), 0.1);
        const double tpg = bind("tpg");
        const double wkf = tpg == 0.0 ? 3.2 : 3.25 + eg / 2.0 - tpg * p.polarity * eg / 2.0;
        if (!given("gamma")) p.gamma = std::sqrt(2.0 * kEpsSi * kCharge * n) / p.cox;
        if (!given("vto")) {
            const double nss = bind("nss");
            const double vfb = wkf - (3.25 + eg / 2.0 + p.polarity * p.phi / 2.0) - nss * 1e4 * kCharge / p.cox;
            p.vto = vfb + p.polarity * (p.gamma * std::sqrt(p.phi) + p.phi);
        }
        p.nsub = nsub;
        p.xd2 = 2.0 * kEpsSi / (kCharge * n);
        p.xd = std::sqrt(p.xd2);
    }
    if (!(p.phi > 0.0)) return ostrel::unexpected(std::string("Phi is not positive"));

    p.delta = bind("delta");
    p.delta_w = p.cox > 0.0 ? 0.5 * kPi * p.delta * kEpsSi / p.cox : 0.0;
    p.lambda = bind("lambda");
    if (auto kc = given("kc")) {
        p.kc = *kc;
    } else {
        p.kc = p.cox > 0.0 ? 0.5 * p.uo * p.cox * 1e-4 : 5e-5;
    }
    p.rd_given = given("rd").has_value();
    p.rd = bind("rd");
    p.rs_given = given("rs").has_value();
    p.rs = bind("rs");
    p.rsh = bind("rsh");
    p.rg = bind("rg");
    p.rb = bind("rb");
    p.rds = bind("rds");
    p.cbd_given = given("cbd").has_value();
    p.cbd = bind("cbd");
    p.cbs_given = given("cbs").has_value();
    p.cbs = bind("cbs");
    p.is = bind("is");
    p.js = bind("js");
    p.n = bind("n");
    p.pb = bind("pb");
    p.cgso = bind("cgso");
    p.cgdo = bind("cgdo");
    p.cgbo = bind("cgbo");
    p.cj = bind("cj");
    p.mj = bind("mj");
    p.cjsw = bind("cjsw");
    p.mjsw = given("mjsw").value_or(l23 ? 0.33 : 0.5);
    p.ld = bind("ld");
    p.wd = bind("dw");
    p.fc = bind("fc");
    p.tt = p.level == Level::L6 ? 0.0 : bind("tt");
    p.kf = bind("kf");
    p.af = bind("af");
    p.nlev = bind("nlev");
    p.gdsnoi = bind("gdsnoi");
    p.k1 = bind("k1");
    p.nfs = bind("nfs");
    p.xj = bind("xj");
    p.ucrit = bind("ucrit");
    p.uexp = bind("uexp");
    p.vmax = bind("vmax");
    p.neff = bind("neff");
    p.theta = bind("theta");
    p.eta = bind("eta");
    p.kappa = bind("kappa");
    p.kv = bind("kv");
    p.nv = bind("nv");
    p.nc = bind("nc");
    p.gamma1 = bind("gamma1");
    p.lambda0 = given("lambda0").value_or(p.lambda);
    p.lambda1 = bind("lambda1");
    return p;
}

void Mos::update_temp(double circuit_temp) {
    const MModel& p = model;
    const double pol = p.polarity;
    const double t = device_temp(temp, p.t_abs, p.t_rel, circuit_temp);
    const double tn = p.tnom;
    vt = kKoverQ * t;
    const double vtn = kKoverQ * tn;
    const bool nominal = std::abs(t - tn) < 1e-12;

    double expfac = 1.0, capfact_mj = 1.0, capfact_mjsw = 1.0;
    if (nominal) {
        tphi = p.phi;
        tvbi = p.vto - pol * p.gamma * std::sqrt(p.phi);
        tpb = p.pb;
    } else {
        const double eg = junction::egfet(t), egn = junction::egfet(tn);
        // The surface potential follows the same law as the junction potential.
        tphi = junction::junction_temp_n(p.phi, 1.0, 0.0, tn, t, 4e-4).vj;
        tvbi = p.vto - pol * p.gamma * std::sqrt(p.phi) + (egn - eg) / 2.0 + pol * (tphi - p.phi) / 2.0;
        expfac = std::exp(egn / vtn - eg / vt);
        const auto bottom = junction::junction_temp_n(p.pb, 1.0, p.mj, tn, t, 4e-4);
        tpb = bottom.vj;
        capfact_mj = bottom.cj;
        capfact_mjsw = junction::junction_temp_n(p.pb, 1.0, p.mjsw, tn, t, 4e-4).cj;
    }
    tvto = tvbi + pol * p.gamma * std::sqrt(std::max(tphi, 0.0));

    if (p.js > 0.0 && ad > 0.0 && as > 0.0) {
        isd = m * expfac * p.js * ad;
        iss = m * expfac * p.js * as;
    } else {
        isd = iss = m * expfac * p.is;
    }

    czbd = (p.cbd_given ? p.cbd : p.cj * ad) * capfact_mj * m;
    czbs = (p.cbs_given ? p.cbs : p.cj * as) * capfact_mj * m;
    czbdsw = p.cjsw * pd * capfact_mjsw * m;
    czbssw = p.cjsw * ps * capfact_mjsw * m;
    cox_total = p.cox_pos ? p.cox * w * leff * m : 0.0;

    const double ratio = t / tn;
    const double r15 = ratio * std::sqrt(ratio);
    const double beta = m * (p.kp / r15) * weff / leff;
    const double vbp = pol * tvbi;
    switch (p.level) {
        case Level::L1:
            lp = MosL1Params{beta};
            break;
        case Level::L2:
            lp = MosL2Params{tphi,  vbp,     p.gamma, p.nsub, p.xd,   p.xj,     p.nfs,
                             leff,  weff,    p.cox,   p.ucrit, p.uexp, p.uo,    p.vmax,
                             p.neff, p.lambda, beta,  tpb,    p.delta};
            break;
        case Level::L3:
            lp = MosL3Params{tphi, vbp,  p.gamma, p.xj,  p.xd,    p.xd2,       p.ld,    p.delta_w, weff,
                             leff, p.eta, p.cox,  p.nfs, p.theta, p.uo / r15, p.vmax, p.kappa,   beta};
            break;
        case Level::L6:
            lp = MosL6Params{tphi, vbp,  p.gamma, p.gamma1, p.kv, p.nv, m * (p.kc / r15) * weff / leff,
                             p.nc, p.lambda0, p.lambda1};
            break;
    }
    vcrit = junction::vcrit(vt, std::max(iss, 1e-30));
    jmemo = {};
}

}  // namespace ostrel_sim::devices::mos
