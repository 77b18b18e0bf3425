/*
 * Turns a model card and a device's drawn size into a record that can be evaluated with no further
 * look at the card. The card is first copied with lower-case names and bound to the parameter
 * table for one level; make then checks the effective size and folds it into the coefficients. Eq
 * owns the finished record and passes each call to whichever of the two models it holds. Since
 * size and card values are baked in, a change to either needs a new make.
 */
#include "bsim12/bsim12_model.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "bsim12/bsim12_params.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::bsim12 {

ModelCard::ModelCard(const Model* model, std::uint8_t list) {
    // Any capitalisation on the card matches; of two spellings of one name
    // the first in the card's order is read.
    std::optional<Model> lower;
    // The names are changed in a local copy, so the caller's model stays as it was; it lives until
    // bind_all below has returned.
    if (model) {
        lower.emplace(*model);
        lower->params.clear();
        for (const auto& [k, v] : model->params) lower->params.emplace(ostrel::ascii::lower(k), v);
    }
    bind_all(*this, BSIM12_ROWS, lower ? &*lower : nullptr, list);
}

ostrel::Expected<B1, std::string> B1::make(const ModelCard& card, double l, double w) {
    B1 m;
    m.dl = card.dl;
    m.dw = card.dw;
    const double tox = card.tox;
    const double leff = l - 1e-6 * m.dl;
    // The size checks come before the divisions by lum and wum. With l 1e-6 m and dl 1 um nothing
    // is left of the channel and the card is refused.
    if (leff <= 0.0) return ostrel::unexpected(std::string("BSIM1: effective channel length <= 0"));
    const double weff = w - 1e-6 * m.dw;
    if (weff <= 0.0) return ostrel::unexpected(std::string("BSIM1: effective channel width <= 0"));
    m.vdd = card.vdd;
    // Every BSIM1 parameter defaults to 0, and these two divide: a card that
    // leaves them out would simulate with infinite or undefined currents.
    if (tox == 0.0) return ostrel::unexpected(std::string("BSIM1: TOX must not be zero"));
    if (m.vdd == 0.0) return ostrel::unexpected(std::string("BSIM1: VDD must not be zero"));
    m.l = l;
    m.w = w;
    m.cox = 3.453e-13 / (tox * 1e-4);
    const double lum = 1e6 * leff, wum = 1e6 * weff;
    const double coxwl = m.cox * wum / lum;
// The l and w coefficients are divided by the effective size in micrometres. A vfb of -0.8 with
// lvfb 0.1 and wvfb 0.2 at 2 by 10 um gives -0.8 + 0.05 + 0.02 = -0.73.
#define B1_SIZED(n) (card.n + card.l##n / lum + card.w##n / wum)
    m.xpart = card.xpart;
    m.vfb = B1_SIZED(vfb);
    m.phi = std::max(B1_SIZED(phi), 0.1);
    m.k1 = std::max(B1_SIZED(k1), 0.0);
    m.k2 = std::max(B1_SIZED(k2), 0.0);
    m.eta = B1_SIZED(eta);
    m.x2e = B1_SIZED(x2e);
    m.x3e = B1_SIZED(x3e);
    m.beta_zero = card.muz * coxwl;
    m.beta_zero_b = B1_SIZED(x2mz) * coxwl;
    m.ugs = B1_SIZED(u0);
    m.ugs_b = B1_SIZED(x2u0);
    m.uds = B1_SIZED(u1);
    m.uds_b = B1_SIZED(x2u1);
    m.uds_d = B1_SIZED(x3u1);
    m.beta_vdd = B1_SIZED(mus) * coxwl;
    m.beta_vdd_b = B1_SIZED(x2ms) * coxwl;
    m.beta_vdd_d = std::max(B1_SIZED(x3ms) * coxwl, 0.0);
    m.n0 = B1_SIZED(n0);
    m.nb = B1_SIZED(nb);
    m.nd = B1_SIZED(nd);
#undef B1_SIZED
    // The threshold eval finds at Vbs 0 and Vds 0, where Vpb is phi and the Eta term drops out.
    m.vt0 = m.vfb + m.phi + m.k1 * std::sqrt(m.phi) - m.k2 * m.phi;
    return m;
}

ostrel::Expected<B2, std::string> B2::make(const ModelCard& card, double l, double w) {
    B2 m;
    const double tox = card.tox;
    const double vbb = card.vbb;
    const double dl = card.dl, dw = card.dw;
    const double leff = l - 1e-6 * dl, weff = w - 1e-6 * dw;
    if (leff <= 0.0) return ostrel::unexpected(std::string("BSIM2: effective channel length <= 0"));
    if (weff <= 0.0) return ostrel::unexpected(std::string("BSIM2: effective channel width <= 0"));
    const double cox = 3.453e-13 / (tox * 1e-4);
    // Inverse sizes per micrometre, to suit the coefficients: a leff of 2e-6 m gives 0.5.
    const double inv_l = 1e-6 / leff, inv_w = 1e-6 / weff;
    const double coxwl = cox * weff / leff;
#define B2_SIZED(n) (card.n + card.w##n * inv_w + card.l##n * inv_l)
    m.vdd = card.vdd;
    m.vdd2 = 2.0 * m.vdd;
    m.vgg2 = 2.0 * card.vgg;
    m.vbb2 = 2.0 * vbb;
    // The thermal voltage follows the card's temp in Celsius, not a circuit temperature: 27 gives
    // 8.625e-5 * 300 = 0.025875 V.
    m.vtm = 8.625e-5 * (card.temp + 273.0);
    m.xpart = card.xpart;
    m.vfb = B2_SIZED(vfb);
    m.phi = B2_SIZED(phi);
    m.k1 = B2_SIZED(k1);
    m.k2 = B2_SIZED(k2);
    m.eta0 = B2_SIZED(eta0);
    m.etab = B2_SIZED(etab);
    const double mu0 = card.mu0;
    const double mu0b = B2_SIZED(mu0b);
    double mus0 = B2_SIZED(mus0);
    double musb = B2_SIZED(musb);
    mus0 = std::max(mus0, 1.01 * mu0);
    // Keeps the mobility at drain bias vdd from falling below the low-field one when the bulk is
    // at vbb. With mus0 500, mu0 400, mu0b 0 and vbb -5, t is 100; a musb of 30 would take off
    // 150, so it becomes 20 and both mobilities are 400.
    if (const double t = mus0 - mu0 - mu0b * vbb; -musb * vbb > t) musb = -t / vbb;
    m.mu20 = B2_SIZED(mu20);
    m.mu2b = B2_SIZED(mu2b);
    m.mu2g = B2_SIZED(mu2g);
    m.beta30 = B2_SIZED(mu30) * coxwl;
    m.beta3b = B2_SIZED(mu3b) * coxwl;
    m.beta3g = B2_SIZED(mu3g) * coxwl;
    m.beta40 = B2_SIZED(mu40) * coxwl;
    m.beta4b = B2_SIZED(mu4b) * coxwl;
    m.beta4g = B2_SIZED(mu4g) * coxwl;
    m.ua0 = B2_SIZED(ua0);
    m.uab = B2_SIZED(uab);
    m.ub0 = B2_SIZED(ub0);
    m.ubb = B2_SIZED(ubb);
    m.u10 = B2_SIZED(u10);
    m.u1b = B2_SIZED(u1b);
    m.u1d = B2_SIZED(u1d);
    // A negative result becomes exactly 0, the value eval tests for to leave out the subthreshold
    // region.
    m.n0 = std::max(B2_SIZED(n0), 0.0);
    m.nb = B2_SIZED(nb);
    m.nd = B2_SIZED(nd);
    m.vof0 = B2_SIZED(vof0);
    m.vofb = B2_SIZED(vofb);
    m.vofd = B2_SIZED(vofd);
    m.ai0 = B2_SIZED(ai0);
    m.aib = B2_SIZED(aib);
    m.bi0 = B2_SIZED(bi0);
    m.bib = B2_SIZED(bib);
    m.vghigh = B2_SIZED(vghigh);
    m.vglow = B2_SIZED(vglow);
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


double Eq::vt0() const {
    return m_.index() == 0 ? std::get<0>(m_)->vt0 : std::get<1>(m_)->vt0;
}

EvalOut Eq::eval(double vds, double vbs, double vgs) const {
    // The index follows the order of the types in the variant, B1 then B2; swapping them there
    // would break each accessor here.
    return m_.index() == 0 ? std::get<0>(m_)->eval(vds, vbs, vgs) : std::get<1>(m_)->eval(vds, vbs, vgs);
}

// Gives null when the other model is held. The pointer is borrowed: Eq keeps ownership, so it must
// not be deleted or outlive the Eq.
const B1* Eq::b1() const {
    return m_.index() == 0 ? std::get<0>(m_).get() : nullptr;
}

const B2* Eq::b2() const {
    return m_.index() == 1 ? std::get<1>(m_).get() : nullptr;
}

}  // namespace ostrel_sim::devices::bsim12
