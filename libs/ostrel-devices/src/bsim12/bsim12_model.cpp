#include "bsim12/bsim12_model.hpp"

#include <algorithm>
#include <cmath>

#include "bsim12/bsim12_params.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::bsim12 {

// The default of a BSIM2 name, from the parameter table.
#define B2_DEFAULT(name) level_default(kBsim2, name)

ModelCard::ModelCard(const ostrel_netlist::circuit::Model* model) {
    if (!model) return;
    for (const auto& [k, v] : model->params) entries_.emplace_back(ostrel::ascii::lower(k), v);
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

double ModelCard::get(std::string_view name, double dflt) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const auto& e, std::string_view n) { return std::string_view(e.first) < n; });
    return it != entries_.end() && it->first == name ? it->second : dflt;
}

ostrel::Expected<B1, std::string> B1::make(const ModelCard& card, double l, double w) {
    B1 m;
    m.dl = card.get("dl", 0.0);
    m.dw = card.get("dw", 0.0);
    const double tox = card.get("tox", 0.0);
    const double leff = l - 1e-6 * m.dl;
    if (leff <= 0.0) return ostrel::unexpected(std::string("BSIM1: effective channel length <= 0"));
    const double weff = w - 1e-6 * m.dw;
    if (weff <= 0.0) return ostrel::unexpected(std::string("BSIM1: effective channel width <= 0"));
    m.vdd = card.get("vdd", 0.0);
    // Every BSIM1 parameter defaults to 0, and these two divide: a card that
    // leaves them out would simulate with infinite or undefined currents.
    if (tox == 0.0) return ostrel::unexpected(std::string("BSIM1: TOX must not be zero"));
    if (m.vdd == 0.0) return ostrel::unexpected(std::string("BSIM1: VDD must not be zero"));
    m.l = l;
    m.w = w;
    m.cox = 3.453e-13 / (tox * 1e-4);
    const double lum = 1e6 * leff, wum = 1e6 * weff;
    const double coxwl = m.cox * wum / lum;
    auto sized = [&](const char* p) {
        const std::string s(p);
        return card.get(s, 0.0) + card.get("l" + s, 0.0) / lum + card.get("w" + s, 0.0) / wum;
    };
    m.xpart = card.get("xpart", 0.0);
    m.vfb = sized("vfb");
    m.phi = std::max(sized("phi"), 0.1);
    m.k1 = std::max(sized("k1"), 0.0);
    m.k2 = std::max(sized("k2"), 0.0);
    m.eta = sized("eta");
    m.x2e = sized("x2e");
    m.x3e = sized("x3e");
    m.beta_zero = card.get("muz", 0.0) * coxwl;
    m.beta_zero_b = sized("x2mz") * coxwl;
    m.ugs = sized("u0");
    m.ugs_b = sized("x2u0");
    m.uds = sized("u1");
    m.uds_b = sized("x2u1");
    m.uds_d = sized("x3u1");
    m.beta_vdd = sized("mus") * coxwl;
    m.beta_vdd_b = sized("x2ms") * coxwl;
    m.beta_vdd_d = std::max(sized("x3ms") * coxwl, 0.0);
    m.n0 = sized("n0");
    m.nb = sized("nb");
    m.nd = sized("nd");
    m.vt0 = m.vfb + m.phi + m.k1 * std::sqrt(m.phi) - m.k2 * m.phi;
    return m;
}

ostrel::Expected<B2, std::string> B2::make(const ModelCard& card, double l, double w) {
    B2 m;
    const double tox = card.get("tox", B2_DEFAULT("tox"));
    const double vbb = card.get("vbb", B2_DEFAULT("vbb"));
    const double dl = card.get("dl", 0.0), dw = card.get("dw", 0.0);
    const double leff = l - 1e-6 * dl, weff = w - 1e-6 * dw;
    if (leff <= 0.0) return ostrel::unexpected(std::string("BSIM2: effective channel length <= 0"));
    if (weff <= 0.0) return ostrel::unexpected(std::string("BSIM2: effective channel width <= 0"));
    const double cox = 3.453e-13 / (tox * 1e-4);
    const double inv_l = 1e-6 / leff, inv_w = 1e-6 / weff;
    const double coxwl = cox * weff / leff;
    auto sized = [&](const char* p, double dflt) {
        const std::string s(p);
        return card.get(s, dflt) + card.get("w" + s, 0.0) * inv_w + card.get("l" + s, 0.0) * inv_l;
    };
#define B2_SIZED(name) sized(name, B2_DEFAULT(name))
    m.vdd = card.get("vdd", B2_DEFAULT("vdd"));
    m.vdd2 = 2.0 * m.vdd;
    m.vgg2 = 2.0 * card.get("vgg", B2_DEFAULT("vgg"));
    m.vbb2 = 2.0 * vbb;
    m.vtm = 8.625e-5 * (card.get("temp", B2_DEFAULT("temp")) + 273.0);
    m.xpart = card.get("xpart", 0.0);
    m.vfb = B2_SIZED("vfb");
    m.phi = B2_SIZED("phi");
    m.k1 = B2_SIZED("k1");
    m.k2 = B2_SIZED("k2");
    m.eta0 = B2_SIZED("eta0");
    m.etab = B2_SIZED("etab");
    const double mu0 = card.get("mu0", B2_DEFAULT("mu0"));
    const double mu0b = B2_SIZED("mu0b");
    double mus0 = B2_SIZED("mus0");
    double musb = B2_SIZED("musb");
    mus0 = std::max(mus0, 1.01 * mu0);
    if (const double t = mus0 - mu0 - mu0b * vbb; -musb * vbb > t) musb = -t / vbb;
    m.mu20 = B2_SIZED("mu20");
    m.mu2b = B2_SIZED("mu2b");
    m.mu2g = B2_SIZED("mu2g");
    m.beta30 = B2_SIZED("mu30") * coxwl;
    m.beta3b = B2_SIZED("mu3b") * coxwl;
    m.beta3g = B2_SIZED("mu3g") * coxwl;
    m.beta40 = B2_SIZED("mu40") * coxwl;
    m.beta4b = B2_SIZED("mu4b") * coxwl;
    m.beta4g = B2_SIZED("mu4g") * coxwl;
    m.ua0 = B2_SIZED("ua0");
    m.uab = B2_SIZED("uab");
    m.ub0 = B2_SIZED("ub0");
    m.ubb = B2_SIZED("ubb");
    m.u10 = B2_SIZED("u10");
    m.u1b = B2_SIZED("u1b");
    m.u1d = B2_SIZED("u1d");
    m.n0 = std::max(B2_SIZED("n0"), 0.0);
    m.nb = B2_SIZED("nb");
    m.nd = B2_SIZED("nd");
    m.vof0 = B2_SIZED("vof0");
    m.vofb = B2_SIZED("vofb");
    m.vofd = B2_SIZED("vofd");
    m.ai0 = B2_SIZED("ai0");
    m.aib = B2_SIZED("aib");
    m.bi0 = B2_SIZED("bi0");
    m.bib = B2_SIZED("bib");
    m.vghigh = B2_SIZED("vghigh");
    m.vglow = B2_SIZED("vglow");
#undef B2_SIZED
    m.beta0 = mu0 * coxwl;
    m.beta0b = mu0b * coxwl;
    m.betas0 = mus0 * coxwl;
    m.betasb = musb * coxwl;
    m.cox_wl = 1e4 * cox * leff * weff;
    m.cox_wl3 = m.cox_wl / 3.0;
    m.cox_wl23 = 2.0 * (m.cox_wl / 3.0);
    m.sqrt_phi = std::sqrt(m.phi);
    m.phi_sqrt_phi = m.phi * m.sqrt_phi;
    m.betas_b_eff = m.betasb - m.beta0b - m.vdd * (m.beta3b - m.vdd * m.beta4b);
    m.vt0 = m.vfb + m.phi + m.k1 * m.sqrt_phi - m.k2 * m.phi;
    return m;
}

#undef B2_DEFAULT

double Eq::vt0() const {
    return m_.index() == 0 ? std::get<0>(m_)->vt0 : std::get<1>(m_)->vt0;
}

EvalOut Eq::eval(double vds, double vbs, double vgs) const {
    return m_.index() == 0 ? std::get<0>(m_)->eval(vds, vbs, vgs) : std::get<1>(m_)->eval(vds, vbs, vgs);
}

const B1* Eq::b1() const {
    return m_.index() == 0 ? std::get<0>(m_).get() : nullptr;
}

const B2* Eq::b2() const {
    return m_.index() == 1 ? std::get<1>(m_).get() : nullptr;
}

}  // namespace ostrel_sim::devices::bsim12
