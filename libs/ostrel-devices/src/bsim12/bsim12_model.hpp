// The BSIM1 (level 4) and BSIM2 (level 5) MOSFET models: the model card as
// these levels read it, the two model records with every length- and
// width-dependent parameter folded in at set-up, and their evaluation at
// one bias point. Neither model depends on temperature.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bsim12/bsim12_params.hpp"
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::devices::bsim12 {

// Fixed thermal voltage, k * 300.15 / q.
inline constexpr double kVt = 0.02586495438688834;

// Current, conductances, charges and capacitances at one bias point. cXYb is
// the derivative of the charge of terminal X by the voltage of terminal Y,
// the bulk being the reference.
struct EvalOut {
    double gm = 0, gds = 0, gmbs = 0;
    double qg = 0, qb = 0, qd = 0;
    double cggb = 0, cgdb = 0, cgsb = 0;
    double cbgb = 0, cbdb = 0, cbsb = 0;
    double cdgb = 0, cddb = 0, cdsb = 0;
    double ids = 0, von = 0, vdsat = 0;
};

struct B1 {
    double l = 0, dl = 0, dw = 0, w = 0, vdd = 0, cox = 0, xpart = 0;
    double vfb = 0, phi = 0, k1 = 0, k2 = 0, eta = 0, x2e = 0, x3e = 0;
    double beta_zero = 0, beta_zero_b = 0, ugs = 0, ugs_b = 0, uds = 0, uds_b = 0, uds_d = 0;
    double beta_vdd = 0, beta_vdd_b = 0, beta_vdd_d = 0, n0 = 0, nb = 0, nd = 0, vt0 = 0;

    // l and w in metres; the error text names what is wrong with the card.
    static ostrel::Expected<B1, std::string> make(const ModelCard& card, double l, double w);
    EvalOut eval(double vds, double vbs, double vgs) const;
};

struct B2 {
    double vdd = 0, vdd2 = 0, vgg2 = 0, vbb2 = 0, vtm = 0, xpart = 0;
    double vfb = 0, phi = 0, k1 = 0, k2 = 0, eta0 = 0, etab = 0;
    double beta0 = 0, beta0b = 0, betas0 = 0, betasb = 0, mu20 = 0, mu2b = 0, mu2g = 0;
    double beta30 = 0, beta3b = 0, beta3g = 0, beta40 = 0, beta4b = 0, beta4g = 0;
    double ua0 = 0, uab = 0, ub0 = 0, ubb = 0, u10 = 0, u1b = 0, u1d = 0;
    double n0 = 0, nb = 0, nd = 0, vof0 = 0, vofb = 0, vofd = 0;
    double ai0 = 0, aib = 0, bi0 = 0, bib = 0, vghigh = 0, vglow = 0;
    double cox_wl = 0, cox_wl3 = 0, cox_wl23 = 0, sqrt_phi = 0, phi_sqrt_phi = 0, betas_b_eff = 0, vt0 = 0;

    static ostrel::Expected<B2, std::string> make(const ModelCard& card, double l, double w);
    EvalOut eval(double vds, double vbs, double vgs) const;
};

// One instance's model, owned.
class Eq {
public:
    explicit Eq(B1 b) : m_(std::make_unique<B1>(b)) {}
    explicit Eq(B2 b) : m_(std::make_unique<B2>(b)) {}
    double vt0() const;
    EvalOut eval(double vds, double vbs, double vgs) const;
    const B1* b1() const;
    const B2* b2() const;

private:
    std::variant<std::unique_ptr<B1>, std::unique_ptr<B2>> m_;
};

}  // namespace ostrel_sim::devices::bsim12
