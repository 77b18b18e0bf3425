/*
 * Exercises the transistor equations directly, with no circuit solver, so a failure points at the
 * model and not at convergence. A card and optional instance values become a scaled core, a row of
 * node voltages becomes the control differences, and eval turns these into currents, charges and
 * noise quantities to compare. The temperature must be set before eval, which the core helper
 * takes care of. One table of bias points serves the derivative check, the polarity check and the
 * edge cases. The derivative check compares the dual numbers with central differences and also
 * tests that the terminal currents sum to zero.
 */
#include "mextram/mextram_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::mextram;
using diobjt_test::card;

// A null model gives a transistor with default parameters. The nominal temperature is fixed at 27
// degrees, so the default temp means no scaling away from the card's values unless the card gives
// its own tnom.
MextramCore core(const Model* m, double temp = 27.0, std::map<std::string, double> inst = {}) {
    const auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Bjt, "q1", {1, 2, 3}, std::move(inst));
    // from_element takes no circuit temperature; the next call supplies it and fills t, which the
    // tests and eval then read.
    MextramCore c = MextramCore::from_element(e, m, 27.0);
    c.update_temp(temp);
    return c;
}

// Node voltages C, B, E, S, E1, B1, B2, C1, C2, C3, C4 to the thirteen
// controls.
std::array<double, NCTL> controls(const std::array<double, NTERM>& n) {
    // The order must follow Ctl, because the index k serves both. A pair left out would be {C, C}
    // and give a silent zero. For the forward active row VB2C1 is 0.77 - 2.9 = -2.13 V and VB2E1
    // is 0.77 - 0.01 = 0.76 V.
    const std::pair<Term, Term> pairs[NCTL] = {{B2, C1}, {B2, C2}, {B2, E1}, {B1, E1}, {B1, B2},
                                               {S, C1},  {C1, C2}, {E, E1},  {B, B1},  {B, E},
                                               {B, C},   {C4, C1}, {C3, C4}};
    std::array<double, NCTL> v{};
    for (std::size_t k = 0; k < NCTL; ++k) v[k] = n[pairs[k].first] - n[pairs[k].second];
    return v;
}

TEST(MextramModel, DefaultsAtRoomTemperature) {
    const MextramCore c = core(nullptr);
    EXPECT_NEAR(c.t.vt, 0.0258642, 1e-7);
    // This agrees with the usual SPICE critical voltage, vt ln(vt / (sqrt(2) is)): 0.0258642 x
    // ln(8.31e14) = 0.0258642 x 34.35 = 0.8885.
    EXPECT_NEAR(c.t.vcrit, 0.8885, 5e-4);
    // At the reference temperature the diffusion voltages come back unchanged.
    EXPECT_NEAR(c.t.vde_t, 0.95, 1e-12);
    EXPECT_NEAR(c.t.vdc_t, 0.68, 1e-12);
    EXPECT_DOUBLE_EQ(c.t.is_t, 2.2e-17);
    EXPECT_EQ(c.polarity, 1.0);
    // vds defaults to its floor, lifted by the smoothing by vt ln 2.
    EXPECT_NEAR(c.t.vds_t, 0.05 + c.t.vt * std::log(2.0), 1e-12);
}

TEST(MextramModel, CardRules) {
    struct Case {
        std::map<std::string, double> p;
        double Params::*field;
        double want;
    };
    // The table covers upper and lower limits, the further names, and their precedence when two
    // are given. The empty card shows that tnom falls back to the nominal temperature passed in.
    // The member pointer lets one loop check different fields.
    const Case cases[] = {
        {{{"pe", 1.5}}, &Params::pe, 0.99},      {{{"xp", 1.0}}, &Params::xp, 0.99},
        {{{"mc", -1.0}}, &Params::mc, 0.0},      {{{"kavl", 2.0}}, &Params::kavl, 1.0},
        {{{"ik", 0.0}}, &Params::ik, 1e-12},     {{{"ikf", 0.2}}, &Params::ik, 0.2},
        {{{"vje", 0.3}}, &Params::pe, 0.3},      {{{"mjc", 0.2}}, &Params::mc, 0.2},
        {{{"ccs", 1e-14}}, &Params::cjs, 1e-14}, {{{"tref", 50.0}}, &Params::tnom, 50.0},
        {{{"t_measured", 40.0}, {"tref", 50.0}}, &Params::tnom, 40.0},
        {{{"tnom", 30.0}, {"tref", 50.0}}, &Params::tnom, 30.0},
        {{}, &Params::tnom, 27.0},              {{{"rcc", -1.0}}, &Params::rcc, 0.001},
    };
    for (const Case& k : cases) {
        const Model m = card("npn", k.p);
        EXPECT_DOUBLE_EQ(Params::from_model(&m, 27.0).*k.field, k.want) << k.p.begin()->first;
    }
    // A leading l does not change the polarity, and upper case is accepted.
    for (const char* t : {"pnp", "LPNP"}) {
        const Model m = card(t, {});
        EXPECT_EQ(core(&m).polarity, -1.0) << t;
    }
    for (const char* t : {"npn", "lnpn"}) {
        const Model m = card(t, {});
        EXPECT_EQ(core(&m).polarity, 1.0) << t;
    }
    const Model tight = card("npn", {{"vde", 0.01}});
    // The clamp lifts 0.01 to 0.05, which is also the floor of the smoothing, so the result sits
    // vt ln 2 above it: 0.05 + 0.02586 x 0.6931 = 0.0679. At the default 0.95 the same lift is
    // about 2e-17 and does not show.
    EXPECT_NEAR(core(&tight).t.vde_t, 0.0679, 1e-4);
}

TEST(MextramModel, TemperatureScaling) {
    const Model m = card("npn", {{"rcblx", 10.0}});
    const MextramCore c = core(&m);
    EXPECT_DOUBLE_EQ(c.t.gcblx_t, 0.1);
    // An absent resistance is expressed as a conductance of exactly zero, which avoids dividing by
    // the zero in the card.
    EXPECT_EQ(c.t.gcbli_t, 0.0);
    // At 525 K and above the avalanche factor holds at 1.081.
    for (double tk : {525.0, 600.0}) {
        const MextramCore h = core(&m, tk - 273.15);
        EXPECT_NEAR(h.t.bn_t, 1.23e8 * 1.081, 1.0) << tk;
    }
    // Just below the limit the temperature formula must already meet the held value, so there is
    // no jump at 525 K. The tolerance of 1e3 is about 8e-6 of the coefficient.
    const MextramCore b = core(&m, 524.999 - 273.15);
    EXPECT_NEAR(b.t.bn_t, 1.23e8 * 1.081, 1e3);
    // area x m multiplies currents, capacitances and conductances and
    // divides resistances.
    const MextramCore s = core(&m, 27.0, {{"area", 2.0}, {"m", 3.0}});
    EXPECT_DOUBLE_EQ(s.t.is_t, 6 * c.t.is_t);
    EXPECT_DOUBLE_EQ(s.t.cje_t, 6 * c.t.cje_t);
    EXPECT_DOUBLE_EQ(s.t.gcblx_t, 6 * c.t.gcblx_t);
    EXPECT_DOUBLE_EQ(s.t.rbv_t, c.t.rbv_t / 6);
    // Warmer: more saturation current, lower diffusion voltages.
    const MextramCore w = core(&m, 100.0);
    // From 300.15 K to 373.15 K the band-gap exponential for vgb = 1.17 V alone grows by about
    // exp(8.85), near 7000, so a factor of 1000 leaves room for the power-law part.
    EXPECT_GT(w.t.is_t, 1e3 * c.t.is_t);
    EXPECT_LT(w.t.vde_t, c.t.vde_t);
    const Model iss0 = card("npn", {{"iks", 2e-12}, {"as", 1.0}});
    // With as = 1, and iss at its default of zero, the knee current per unit keeps its card value
    // 53 K above nominal.
    EXPECT_DOUBLE_EQ(core(&iss0, 80.0).t.iks1_t, 2e-12);
}

// Node voltages of the bias table, NPN frame.
struct Bias {
    const char* what;
    std::array<double, NTERM> n;
};
// The switch and edge tests pick rows by index (0, 1, 3, 4 and 6), so new rows belong at the end.
// The voltages need not solve a circuit: they only place the junctions in the named region. In the
// reverse row, for instance, the emitter is at 2 V and the collector at 0.
const Bias BIASES[] = {
    {"forward active", {3.0, 0.8, 0.0, -1.0, 0.01, 0.78, 0.77, 2.9, 2.5, 2.95, 2.92}},
    {"quasi-saturation", {0.6, 0.86, 0.0, 0.0, 0.02, 0.84, 0.83, 0.55, 0.3, 0.58, 0.57}},
    {"saturation", {0.1, 0.8, 0.0, -0.5, 0.005, 0.79, 0.78, 0.09, 0.07, 0.095, 0.093}},
    {"reverse", {0.0, 0.7, 2.0, -1.0, 1.99, 0.69, 0.68, 0.01, 0.02, 0.005, 0.008}},
    {"avalanche", {12.0, 0.78, 0.0, -1.0, 0.005, 0.77, 0.76, 11.9, 11.0, 11.95, 11.93}},
    {"high injection", {2.0, 1.0, 0.0, -1.0, 0.05, 0.95, 0.93, 1.7, 0.9, 1.9, 1.8}},
    {"reverse base-emitter", {2.0, -2.5, 0.0, -3.0, -0.01, -2.45, -2.4, 1.99, 1.98, 1.995, 1.992}},
};

void expect_jacobian(const MextramCore& c, const char* what, const std::array<double, NCTL>& x) {
    const MextramEval ev = c.eval(x, 1e-12);
    double imax = 0, qmax = 0;
    for (const auto& i : ev.currents) imax = std::max(imax, std::abs(i.v));
    for (const auto& q : ev.charges) qmax = std::max(qmax, std::abs(q.v));
    for (std::size_t j = 0; j < NCTL; ++j) {
        // The step balances two errors. Rounding in a current leaves about 1e-16 / 1e-7 = 1e-9 of
        // imax in the quotient, inside the 1e-8 allowed, while the truncation error of an
        // exponential is near h²/(6 vt²), about 2.5e-12 relative.
        const double h = 1e-7;
        auto xp = x, xm = x;
        xp[j] += h;
        xm[j] -= h;
        const MextramEval ep = c.eval(xp, 1e-12), em = c.eval(xm, 1e-12);
        for (std::size_t i = 0; i < NTERM; ++i) {
            const double fd = (ep.currents[i].v - em.currents[i].v) / (2 * h);
            // The relative term covers large derivatives, the imax term the rounding left by
            // cancelling large currents, and the last term the case where both are near zero.
            // Charges use a far smaller last term because they are far smaller numbers.
            EXPECT_NEAR(ev.currents[i].d[j], fd, 1e-5 * std::abs(fd) + 1e-8 * imax + 1e-15)
                << "I" << i << " d" << j << " " << what;
        }
        for (std::size_t q = 0; q < NCHG; ++q) {
            const double fd = (ep.charges[q].v - em.charges[q].v) / (2 * h);
            EXPECT_NEAR(ev.charges[q].d[j], fd, 1e-5 * std::abs(fd) + 1e-8 * qmax + 1e-26)
                << "Q" << q << " d" << j << " " << what;
        }
    }
    // A branch current enters one terminal and leaves another, so the sum over pins and internal
    // nodes must cancel to rounding. A wrong sign in one branch can keep a correct derivative but
    // fails here.
    double sum = 0;
    for (const auto& i : ev.currents) sum += i.v;
    EXPECT_NEAR(sum, 0.0, 1e-12 * imax + 1e-18) << what;
}

TEST(MextramModel, JacobianAgreesWithFiniteDifferences) {
    // The first card is the default, the second switches on the optional branches, and the third
    // turns off the extended options and uses exponents other than their defaults.
    const std::map<std::string, double> cards[] = {
        {},
        {{"rcblx", 5}, {"rcbli", 8}, {"exavl", 1}, {"izeb", 1e-12}, {"xrec", 0.3}, {"deg", 0.05},
         {"iss", 1e-16}, {"cjs", 1e-14}, {"xibi", 0.2}, {"cbeo", 1e-15}, {"cbco", 2e-15}},
        {{"exmod", 0}, {"exphi", 0}, {"mtau", 1.2}, {"mc", 0.3}},
    };
    for (const auto& p : cards) {
        for (const char* type : {"npn", "pnp"}) {
            const Model m = card(type, p);
            const MextramCore c = core(&m);
            for (const Bias& b : BIASES) {
                auto x = controls(b.n);
                // eval applies the polarity itself, so a pnp needs mirrored voltages to reach the
                // same operating region as the npn.
                for (double& v : x) v *= c.polarity;
                SCOPED_TRACE(std::string(type) + " card " + std::to_string(p.size()));
                expect_jacobian(c, b.what, x);
            }
        }
    }
}

TEST(MextramModel, PnpMirrorsNpn) {
    const std::map<std::string, double> p = {{"rcblx", 5}, {"iss", 1e-16}, {"izeb", 1e-12}};
    const Model mn = card("npn", p), mp = card("pnp", p);
    // The avalanche coefficients differ by type; leave them out.
    MextramCore n = core(&mn), q = core(&mp);
    q.t.an = n.t.an;
    q.t.bn_t = n.t.bn_t;
    for (const Bias& b : BIASES) {
        auto x = controls(b.n);
        const MextramEval en = n.eval(x, 1e-12);
        for (double& v : x) v = -v;
        const MextramEval ep = q.eval(x, 1e-12);
        for (std::size_t i = 0; i < NTERM; ++i) {
            EXPECT_DOUBLE_EQ(ep.currents[i].v, -en.currents[i].v) << b.what;
            // Current and voltage both change sign, so their derivative does not. The noise
            // quantities are in the NPN frame and agree without a sign too.
            for (std::size_t k = 0; k < NCTL; ++k) EXPECT_DOUBLE_EQ(ep.currents[i].d[k], en.currents[i].d[k]);
        }
        for (std::size_t j = 0; j < NCHG; ++j) EXPECT_DOUBLE_EQ(ep.charges[j].v, -en.charges[j].v) << b.what;
        for (std::size_t j = 0; j < NNOISE; ++j) EXPECT_DOUBLE_EQ(ep.noise[j], en.noise[j]) << b.what;
    }
}

TEST(MextramModel, SwitchesAndEdges) {
    const auto fwd = controls(BIASES[0].n);
    // Without an external part the extended modelling adds nothing, and
    // nothing turns non-finite.
    {
        const Model m = card("npn", {{"xext", 0.0}});
        const MextramEval ev = core(&m).eval(controls(BIASES[3].n), 1e-12);
        for (const auto& i : ev.currents) EXPECT_TRUE(std::isfinite(i.v));
        for (const auto& q : ev.charges) EXPECT_TRUE(std::isfinite(q.v));
        EXPECT_EQ(ev.noise[N_XIEX], 0.0);
        EXPECT_EQ(ev.noise[N_XISUB], 0.0);
        EXPECT_EQ(ev.charges[QBC3].v, 0.0);
    }
    // exmod = 2 is exmod = 1.
    {
        const Model m1 = card("npn", {{"exmod", 1}}), m2 = card("npn", {{"exmod", 2}});
        const auto x = controls(BIASES[3].n);
        const MextramEval a = core(&m1).eval(x, 0), b = core(&m2).eval(x, 0);
        for (std::size_t i = 0; i < NTERM; ++i) EXPECT_EQ(a.currents[i].v, b.currents[i].v);
        // A non-zero external current shows that the extended branch was active, so the equality
        // above is not two disabled models agreeing.
        EXPECT_NE(a.noise[N_XIEX], 0.0);
    }
    // The distributed base charge: 0.2 C Vb1b2, only with exphi = 1; the
    // partition keeps the sum of the base charges.
    {
        auto x = fwd;
        // At zero Vb1b2 the charge vanishes with either setting, so the derivative, which keeps
        // the capacitance, tells them apart.
        x[VB1B2] = 0.0;
        const Model on = card("npn", {}), off = card("npn", {{"exphi", 0.5}});
        const MextramEval a = core(&on).eval(x, 0), b = core(&off).eval(x, 0);
        EXPECT_EQ(a.charges[QB1B2].v, 0.0);
        EXPECT_GT(a.charges[QB1B2].d[VB1B2], 0.0);
        EXPECT_EQ(b.charges[QB1B2].v, 0.0);
        EXPECT_EQ(b.charges[QB1B2].d[VB1B2], 0.0);
        EXPECT_NEAR(a.charges[QB2E1].v + a.charges[QB2C2].v, b.charges[QB2E1].v + b.charges[QB2C2].v,
                    1e-12 * std::abs(b.charges[QB2E1].v));
        // With the partition on, part of the charge set by Vb2e1 moves to the collector branch.
        // The sum alone would also hold if nothing had moved.
        EXPECT_NE(a.charges[QB2C2].d[VB2E1], b.charges[QB2C2].d[VB2E1]);
    }
    // Without buried-layer resistances their controls do nothing.
    {
        const Model m = card("npn", {});
        const MextramEval ev = core(&m).eval(fwd, 1e-12);
        for (const auto& i : ev.currents) {
            EXPECT_EQ(i.d[VC4C1], 0.0);
            EXPECT_EQ(i.d[VC3C4], 0.0);
        }
    }
    // Vb2c1 at or above vdc: no avalanche, however large the current.
    {
        const Model m = card("npn", {});
        auto x = controls(BIASES[1].n);
        // 0.7 V is above the default vdc of 0.68. The avalanche row, with Vb2c1 = 0.76 - 11.9 =
        // -11.14 V, is the counterexample.
        x[VB2C1] = 0.7;
        const MextramEval ev = core(&m).eval(x, 0);
        EXPECT_EQ(ev.noise[N_IAVL], 0.0);
        EXPECT_EQ(ev.noise[N_GEM], 0.0);
        const MextramEval av = core(&m).eval(controls(BIASES[4].n), 0);
        EXPECT_GT(av.noise[N_IAVL], 0.0);
    }
    // Zener current only in reverse and only with izeb.
    {
        const Model z = card("npn", {{"izeb", 1e-12}}), none = card("npn", {});
        const auto rev = controls(BIASES[6].n);
        EXPECT_GT(core(&z).eval(rev, 0).noise[N_IZTEB], 0.0);
        EXPECT_EQ(core(&none).eval(rev, 0).noise[N_IZTEB], 0.0);
        EXPECT_EQ(core(&z).eval(fwd, 0).noise[N_IZTEB], 0.0);
        auto near0 = rev;
        // Just below zero the tunnelling current must fade out, so that crossing to forward bias,
        // where it is exactly zero, makes no step.
        near0[VB2E1] = -1e-6;
        EXPECT_LT(std::abs(core(&z).eval(near0, 0).noise[N_IZTEB]), 1e-15);
    }
    // A junction far beyond any bias stays finite.
    {
        const Model m = card("npn", {});
        auto x = fwd;
        // exp(8 / vt) is about exp(309), or 1e134. That fits a double, but a product of three such
        // factors would not.
        x[VB2E1] = 8.0;
        const MextramEval ev = core(&m).eval(x, 0);
        for (const auto& i : ev.currents) EXPECT_TRUE(std::isfinite(i.v));
    }
    // gmin adds its conductance on the base-emitter junction.
    {
        const Model m = card("npn", {});
        const auto x = controls(BIASES[3].n);
        const MextramEval a = core(&m).eval(x, 0), b = core(&m).eval(x, 1e-3);
        // In the reverse row Vb2e1 is 0.68 - 1.99 = -1.31 V, so the junction's own conductance is
        // tiny and the added 1e-3 can be resolved to 1e-12.
        EXPECT_NEAR(b.currents[B2].d[VB2E1] - a.currents[B2].d[VB2E1], 1e-3, 1e-12);
    }
}

}  // namespace
