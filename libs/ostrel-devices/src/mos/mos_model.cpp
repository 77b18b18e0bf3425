/*
 * Turns a MOS model card into an MModel, then scales that model to the temperature of each
 * instance. MModel::make reads the card first and derives what it leaves out from oxide and
 * doping, reporting unusable cards as error text. Mos::update_temp relies on those finished values
 * and packs lp, whose variant alternative decides which equations channel() runs. It starts from
 * the model each time, so repeated temperature changes do not accumulate.
 */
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
    // Large enough for the fixed form of any double, the longest being about 330 characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return "?";
    return std::string(buf, r.ptr);
}

bool is_pmos(const Model* card) { return card && ostrel::ascii::ieq(card->kind, "pmos"); }

}  // namespace

ostrel::Expected<MModel, std::string> MModel::make(const Model* card, const SimParams& ctx) {
    MModel p;
    const double lv = mp(card, "level", 1.0);
    // Levels are matched exactly, so 2.5 is rejected rather than rounded.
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
    bind_all(p, MOS_ROWS, card);
    // Tells a card value from a default, so the derivations below replace only what the card left
    // out.
    auto given = [card](double MModel::*field) { return card_given(card, MOS_ROWS, field); };
    p.polarity = is_pmos(card) ? -1.0 : 1.0;

    double tnom_c;
    if (p.level == Level::L2) {
        // Level 2 keeps to the plain keys and ignores the card's temperature options.
        tnom_c = given(&MModel::tnom_plain).value_or(ctx.tnom);
    } else {
        tnom_c = given(&MModel::t_measured).value_or(ctx.tnom);
        auto [t_abs, t_rel] = model_temp(card);
        p.t_abs = t_abs;
        p.t_rel = t_rel;
    }
    p.tnom = tnom_c + 273.15;

    const auto tox = given(&MModel::tox);
    const bool tox_ok = tox && *tox > 0.0;
    // A tox of zero or less counts as absent. The 1e-7 m fallback then gives 3.45e-4 F/m^2, but
    // cox itself stays 0 for levels 1 and 6, which skips the doping block below.
    p.cox_nom = tox_ok ? kEpsOx / *tox : kEpsOx / 1e-7;
    p.cox = tox_ok ? kEpsOx / *tox : (l23 ? kEpsOx / 1e-7 : 0.0);
    p.cox_pos = p.cox > 0.0;

    // The 1e-4 converts uo from cm^2 to m^2: 600 with cox 3.45e-4 gives about 2.07e-5 A/V^2.
    if (!given(&MModel::kp)) p.kp = p.cox > 0.0 ? p.uo * p.cox * 1e-4 : 2e-5;

    // gamma and vto divide by cox, so doping alone is not enough. phi must be settled before vto,
    // which uses both phi and gamma.
    if (p.nsub > 0.0 && p.cox > 0.0) {
        const double n = p.nsub * 1e6;
        const double tn = p.tnom;
        const double eg = junction::egfet(tn);
        if (n <= kNi) return ostrel::unexpected(std::string("Nsub < Ni"));
        // For nsub 1e15 at 300.15 K, n is 1e21 and phi comes to about 0.576 V.
        if (!given(&MModel::phi)) p.phi = std::max(2.0 * kKoverQ * tn * std::log(n / kNi), 0.1);
        const double wkf = p.tpg == 0.0 ? 3.2 : 3.25 + eg / 2.0 - p.tpg * p.polarity * eg / 2.0;
        if (!given(&MModel::gamma)) p.gamma = std::sqrt(2.0 * kEpsSi * kCharge * n) / p.cox;
        if (!given(&MModel::vto)) {
            const double vfb = wkf - (3.25 + eg / 2.0 + p.polarity * p.phi / 2.0) - p.nss * 1e4 * kCharge / p.cox;
            p.vto = vfb + p.polarity * (p.gamma * std::sqrt(p.phi) + p.phi);
        }
        p.xd2 = 2.0 * kEpsSi / (kCharge * n);
        p.xd = std::sqrt(p.xd2);
    } else {
        p.nsub = 0.0;  // no doping to work from
    }
    // Written as a negation so that NaN fails too; later code divides by sqrt(phi).
    if (!(p.phi > 0.0)) return ostrel::unexpected(std::string("Phi is not positive"));

    p.delta_w = p.cox > 0.0 ? 0.5 * kPi * p.delta * kEpsSi / p.cox : 0.0;
    if (!given(&MModel::kc)) p.kc = p.cox > 0.0 ? 0.5 * p.uo * p.cox * 1e-4 : 5e-5;
    p.rd_given = given(&MModel::rd).has_value();
    p.rs_given = given(&MModel::rs).has_value();
    p.cbd_given = given(&MModel::cbd).has_value();
    p.cbs_given = given(&MModel::cbs).has_value();
    if (!given(&MModel::mjsw)) p.mjsw = l23 ? 0.33 : 0.5;
    if (p.level == Level::L6) p.tt = 0.0;
    if (!given(&MModel::lambda0)) p.lambda0 = p.lambda;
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
        // The threshold without its body term, which tvto adds back below at the new tphi.
        tvbi = p.vto - pol * p.gamma * std::sqrt(p.phi);
        tpb = p.pb;
    } else {
        const double eg = junction::egfet(t), egn = junction::egfet(tn);
        // The surface potential follows the same law as the junction potential.
        tphi = junction::junction_temp_n(p.phi, 1.0, 0.0, tn, t, 4e-4).vj;
        tvbi = p.vto - pol * p.gamma * std::sqrt(p.phi) + (egn - eg) / 2.0 + pol * (tphi - p.phi) / 2.0;
        expfac = std::exp(egn / vtn - eg / vt);
        // A unit capacitance goes in, so the cj that comes back is a pure scale factor.
        const auto bottom = junction::junction_temp_n(p.pb, 1.0, p.mj, tn, t, 4e-4);
        tpb = bottom.vj;
        capfact_mj = bottom.cj;
        capfact_mjsw = junction::junction_temp_n(p.pb, 1.0, p.mjsw, tn, t, 4e-4).cj;
    }
    tvto = tvbi + pol * p.gamma * std::sqrt(std::max(tphi, 0.0));

    // Current density applies only when both areas are positive; otherwise both junctions fall
    // back to is.
    if (p.js > 0.0 && ad > 0.0 && as > 0.0) {
        isd = m * expfac * p.js * ad;
        iss = m * expfac * p.js * as;
    } else {
        isd = iss = m * expfac * p.is;
    }

    // A capacitance given on the card replaces the area product, yet is still scaled by
    // temperature and m.
    czbd = (p.cbd_given ? p.cbd : p.cj * ad) * capfact_mj * m;
    czbs = (p.cbs_given ? p.cbs : p.cj * as) * capfact_mj * m;
    czbdsw = p.cjsw * pd * capfact_mjsw * m;
    czbssw = p.cjsw * ps * capfact_mjsw * m;
    cox_total = p.cox_pos ? p.cox * w * leff * m : 0.0;

    const double ratio = t / tn;
    const double r15 = ratio * std::sqrt(ratio);
    // Mobility falls as T^1.5: at 1.1 times tnom, beta drops by a factor of about 1.15.
    const double beta = m * (p.kp / r15) * weff / leff;
    const double vbp = pol * tvbi;
    switch (p.level) {
        case Level::L1:
            lp = MosL1Params{beta};
            break;
        case Level::L2:
            // Positional initialisers, all doubles: the order must match the struct, as a swap
            // would still compile.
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
    // The floor keeps a zero saturation current out of the logarithm.
    vcrit = junction::vcrit(vt, std::max(iss, 1e-30));
    // Memo entries are keyed by voltage and gmin, not temperature, so old ones would return stale
    // currents.
    jmemo = {};
}

}  // namespace ostrel_sim::devices::mos
