/*
 * Checks the VBIC core on its own, with no circuit or matrix around it. A helper turns a model
 * card and an element into a core and sets its temperature; the tests then evaluate it at a
 * hand-made vector of control voltages or read its parameters. p holds the card's values after
 * defaults and floors, pt those mapped to the device temperature, and an evaluation gives terminal
 * currents and charges with their slopes against the controls. Slopes are checked against finite
 * differences, other values against closed formulas or card rules.
 */
#include "vbic/vbic_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::vbic;
using diobjt_test::card;

// The temperature is set before anything reads pt or evaluates, in the same order as
// VbicGroup::add does it. Temperatures are in degrees Celsius; tnom plays the options' value,
// which a tref on the card overrides.
VbicCore core(const Model* m, std::map<std::string, double> inst = {}, double temp = 27.0,
              bool first_ac = false, double tnom = 27.0) {
    auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Bjt, "q1", {1, 2, 3, 4},
                               std::move(inst));
    VbicCore c = VbicCore::from_element(e, m, tnom, first_ac);
    c.update_temp(temp);
    return c;
}

// A card that switches every part of the model on.
Model full_card() {
    return card("npn", {{"is", 1e-16},   {"nf", 1.02},   {"nr", 1.01},  {"ibei", 1e-18}, {"iben", 1e-15},
                        {"ibci", 2e-17}, {"ibcn", 1e-15}, {"isp", 1e-17}, {"ibeip", 1e-19},
                        {"ibenp", 1e-16}, {"ibcip", 1e-19}, {"ibcnp", 1e-16}, {"wbe", 0.7},
                        {"wsp", 0.8},    {"vef", 40},    {"ver", 5},    {"ikf", 5e-3},  {"ikr", 1e-3},
                        {"ikp", 1e-4},   {"rcx", 10},    {"rci", 60},   {"vo", 2},      {"gamm", 2e-11},
                        {"hrcf", 2},     {"rbx", 12},    {"rbi", 40},   {"re", 2},      {"rs", 20},
                        {"rbp", 40},     {"cje", 1e-13}, {"cjc", 5e-14}, {"cjep", 2e-14}, {"cjcp", 1e-13},
                        {"aje", 0.1},    {"ajc", -0.5},  {"ajs", 0.05}, {"vrt", 3},     {"art", 0.2},
                        {"qco", 1e-15},  {"tf", 1e-11},  {"qtf", 0.1},  {"xtf", 2},     {"vtf", 3},
                        {"itf", 5e-3},   {"tr", 1e-9},   {"avc1", 2},   {"avc2", 15},   {"vbbe", 5},
                        {"nbbe", 1.5},   {"ibbe", 1e-9}, {"ccso", 1e-15}, {"cbeo", 1e-15},
                        {"cbco", 2e-15}, {"qbm", 0},     {"nkf", 0.5}});
}

// The controls are independent inputs here and need not obey Kirchhoff's voltage law: with vbei
// 0.75 the drops from B over BX, BI and EI to E add up to 0.772 V, yet VBE is set to 0.78. The
// small fixed drops keep the series resistances carrying current, so that their slopes are tested
// too.
std::array<double, NCTL> bias(double vbei, double vbci, double vrci, double vbep, double vbcp) {
    std::array<double, NCTL> v{};
    v[VBEI] = vbei;
    v[VBEX] = vbei - 0.02;
    v[VBCI] = vbci;
    v[VBCX] = vbci + 0.03;
    v[VBEP] = vbep;
    v[VBCP] = vbcp;
    v[VRCX] = 0.01;
    v[VRCI] = vrci;
    v[VRBX] = 0.005;
    v[VRBI] = 0.02;
    v[VRE] = 0.003;
    v[VRBP] = -0.01;
    v[VRS] = 0.001;
    v[VBE] = vbei + 0.03;
    v[VBC] = vbci - 0.1;
    return v;
}

// Moves one control at a time and compares each slope of each current and charge with a central
// difference. The cases put the junctions into different regions because a wrong derivative may
// show only where its term is active.
TEST(VbicModel, JacobianAgreesWithFiniteDifferences) {
    const Model m = full_card();
    struct Case {
        double vbei, vbci, vrci, vbep, vbcp, qbm;
    };
    const Case cases[] = {
        {0.75, -2.0, 0.5, -2.0, -3.0, 0.0},   // forward active
        {0.80, 0.5, 0.05, 0.5, -1.0, 0.0},    // saturation, quasi-saturation
        {-0.5, -4.5, 0.01, -4.5, -5.0, 0.0},  // off, beyond reach-through
        {0.85, -1.0, 2.0, -1.0, 0.3, 0.6},    // high injection, SGP base charge
        {0.3, 0.78, -0.3, 0.7, 0.2, 0.0},     // reverse active
        {-5.2, -0.2, 0.0, 0.1, -0.1, 0.0},    // base-emitter breakdown
    };
    for (const Case& k : cases) {
        Model mk = m;
        mk.params["qbm"] = k.qbm;
        const VbicCore c = core(&mk);
        const auto x = bias(k.vbei, k.vbci, k.vrci, k.vbep, k.vbcp);
        const VbicEval ev = c.eval(x, 1e-12);
        double imax = 0;
        for (const auto& i : ev.currents) imax = std::max(imax, std::abs(i.v));
        for (std::size_t j = 0; j < NCTL; ++j) {
            // At this step rounding costs about 2.2e-16 / 1e-7 = 2.2e-9 of the current, which the
            // 1e-8 imax term below covers, while the curvature of exp(v/vt) adds only some 1e-12
            // relative. A much smaller or larger step would need wider tolerances.
            const double h = 1e-7;
            auto xp = x, xm = x;
            xp[j] += h;
            xm[j] -= h;
            const VbicEval ep = c.eval(xp, 1e-12), em = c.eval(xm, 1e-12);
            for (std::size_t i = 0; i < NTERM; ++i) {
                const double fd = (ep.currents[i].v - em.currents[i].v) / (2 * h);
                const double ad = ev.currents[i].d[j];
                // Central differences lose about |I| eps / h to rounding.
                EXPECT_NEAR(ad, fd, 1e-5 * std::abs(fd) + 1e-8 * imax + 1e-15)
                    << "I" << i << " d" << j << " at vbei " << k.vbei;
            }
            for (std::size_t q = 0; q < NCHG; ++q) {
                // Charges have another size than currents, so their rounding allowance scales with
                // the charge itself instead of imax.
                const double fd = (ep.charges[q].v - em.charges[q].v) / (2 * h);
                EXPECT_NEAR(ev.charges[q].d[j], fd,
                            1e-5 * std::abs(fd) + 1e-8 * std::abs(ev.charges[q].v) + 1e-24)
                    << "Q" << q << " d" << j << " at vbei " << k.vbei;
            }
        }
        // Currents sum to zero over the terminals.
        double sum = 0;
        for (const auto& i : ev.currents) sum += i.v;
        EXPECT_NEAR(sum, 0.0, 1e-15);
    }
}

// The load leaves out the lanes whose bit is clear in live_controls, so a slope there would be
// missing from the matrix without any error. Hence the slopes must be exactly zero and not just
// small.
TEST(VbicModel, LiveControlsCoverEveryNonzeroLane) {
    for (const Model& m : {full_card(), card("npn", {})}) {
        const VbicCore c = core(&m);
        const std::uint64_t live = c.live_controls();
        const VbicEval ev = c.eval(bias(0.7, -1.0, 0.3, -1.0, -2.0), 1e-12);
        for (std::size_t k = 0; k < NCTL; ++k) {
            if (live & (std::uint64_t{1} << k)) continue;
            for (const auto& i : ev.currents) EXPECT_EQ(i.d[k], 0.0) << k;
            for (const auto& q : ev.charges) EXPECT_EQ(q.d[k], 0.0) << k;
        }
    }
    const Model plain = card("npn", {});
    // Without gamm, cbeo and cbco on the card nothing depends on these three controls. The load
    // has compiled variants for such reduced sets.
    EXPECT_EQ(core(&plain).live_controls() & ((1u << VBCX) | (1u << VBE) | (1u << VBC)), 0u);
}

// 20 V over a thermal voltage of about 0.02587 V is an exponent of 773, above the limit of 700.
// The current stays at its value for exp(700), and as a constant it has slope zero.
TEST(VbicModel, ClampedExponentialHasNoSlope) {
    const Model m = card("npn", {});
    const VbicCore c = core(&m);
    const VbicEval ev = c.eval(bias(20.0, -1.0, 0.0, -1.0, -1.0), 0.0);
    const double i = ev.op.icc;
    // The divisor is qb, the same number the next test finds without knees and Early voltages.
    EXPECT_NEAR(i, 1e-16 * (std::exp(700.0) - 1.0) / 1.0000000025, 1e-12 * i);
    EXPECT_EQ(ev.currents[CI].d[VBEI], 0.0);
}

TEST(VbicModel, InfiniteKneesAndEarlyVoltagesLeaveQbJustAboveOne) {
    const Model m = card("npn", {{"cje", 1e-12}, {"cjc", 1e-12}});
    const VbicCore c = core(&m);
    const VbicEval ev = c.eval(bias(0.0, 0.0, 0.0, 0.0, 0.0), 0.0);
    // rbi carries vrbi qb / rbi.
    EXPECT_NEAR(ev.op.qb, 1.0000000025, 1e-12);
}

TEST(VbicModel, WbeSplitsTheBaseCurrent) {
    for (double wbe : {1.0, 0.5}) {
        const Model m = card("npn", {{"wbe", wbe}, {"cje", 1e-12}});
        const VbicCore c = core(&m);
        auto x = bias(0.7, -1.0, 0.0, -1.0, -1.0);
        // bias() puts VBEX 20 mV below VBEI. Both junctions need the same voltage here, so that
        // wbe alone decides how current and charge are shared.
        x[VBEX] = 0.7;
        const VbicEval ev = c.eval(x, 0.0);
        const double total = 1e-18 * (std::exp(0.7 / c.vtv) - 1.0);
        EXPECT_NEAR(ev.op.ibe, wbe * total, 1e-9 * total);
        // bx carries Ibex (and the extrinsic base resistances' currents).
        if (wbe == 1.0) EXPECT_EQ(ev.charges[QBEX].v, 0.0);
        else EXPECT_NEAR(ev.charges[QBEX].v, ev.charges[QBE].v, 1e-12 * ev.charges[QBE].v);
    }
}

TEST(VbicModel, ReachThroughContinuesTheChargeLinearly) {
    const double p = 0.75, mm = 0.33, vrt = 5.0;
    // Lane 0 is seeded with the voltage, so d[0] of the charge is the capacitance, relative to its
    // zero-bias value.
    auto cap = [&](double v) { return qdep(D::var(v, 0), p, mm, -0.5, 0.9, vrt, 0.1).d[0]; };
    // Beyond -vrt the capacitance stays at its value there: (1 + 5 / 0.75)^-0.33, about 0.511. The
    // two checks below ask for no jump at -5 V and a flat curve past it.
    EXPECT_NEAR(cap(-6.0), std::pow(1.0 + vrt / p, -mm), 1e-12);
    EXPECT_NEAR(cap(-5.0 - 1e-9), cap(-5.0 + 1e-9), 1e-8);
    EXPECT_NEAR(cap(-6.0), cap(-8.0), 1e-15);
}

TEST(VbicModel, AtTnomTheMappingChangesNothingButEbbe) {
    const Model m = full_card();
    const VbicCore c = core(&m);
    EXPECT_NEAR(c.pt.pe, c.p.pe, 1e-12);
    EXPECT_NEAR(c.pt.pc, c.p.pc, 1e-12);
    EXPECT_NEAR(c.pt.is, c.p.is, 1e-28);
    EXPECT_NEAR(c.pt.cje, c.p.cje, 1e-25);
    // ebbe is not copied from the card but derived from vbbe 5 and nbbe 1.5 of full_card, so it
    // depends on the thermal voltage even at tnom.
    EXPECT_DOUBLE_EQ(c.pt.ebbe, std::exp(-5.0 / (1.5 * c.vtv)));
}

TEST(VbicModel, CardRules) {
    // eaic is always 1.12; a given eaic moves the substrate side.
    Model m = card("npn", {{"eaic", 1.5}, {"pc", 0.8}, {"ps", 0.8}});
    // It has to be hot: at tnom the mapping leaves pc and ps at their common 0.8, and the
    // differing gaps would not show.
    const VbicCore hot = core(&m, {}, 100.0);
    EXPECT_EQ(hot.p.eaic, 1.12);
    EXPECT_EQ(hot.p.eais, 1.5);
    EXPECT_NE(hot.pt.pc, hot.pt.ps);
    // Resistances floor at 1 mOhm.
    Model r = card("npn", {{"rcx", 0}, {"rbi", -3}});
    EXPECT_EQ(core(&r).p.rcx, 0.001);
    EXPECT_EQ(core(&r).p.rbi, 0.001);
    // With an AC run first, unset extrinsic resistances are 1 mOhm.
    Model a = card("npn", {{"rbx", 5}});
    const VbicCore ac = core(&a, {}, 27.0, true);
    EXPECT_EQ(ac.p.rcx, 0.001);
    EXPECT_EQ(ac.p.re, 0.001);
    EXPECT_EQ(ac.p.rbx, 5.0);
    // rci is not an extrinsic resistance, so it keeps the 0.1 default even when an AC run comes
    // first.
    EXPECT_EQ(ac.p.rci, 0.1);
    EXPECT_EQ(core(&a).p.rcx, 0.1);
    // tnom: the options' without a card value, tref when given.
    EXPECT_EQ(core(&a, {}, 27.0, false, 35.0).p.tnom, 35.0);
    Model t = card("npn", {{"tref", 50}});
    EXPECT_EQ(core(&t, {}, 27.0, false, 35.0).p.tnom, 50.0);
    // Polarity by type name.
    for (const char* pnp : {"PNP", "lpnp"}) {
        Model q = card(pnp, {});
        EXPECT_EQ(core(&q).polarity, -1.0) << pnp;
    }
    // The whole name must match: lpnpx contains lpnp but counts as NPN.
    for (const char* npn : {"npn", "lpnpx"}) {
        Model q = card(npn, {});
        EXPECT_EQ(core(&q).polarity, 1.0) << npn;
    }
}

TEST(VbicModel, DeviceTemperature) {
    Model m = card("npn", {{"dtemp", 4}});
    // An instance temp is absolute and beats both the circuit's 27 and the card's dtemp. An
    // instance dtemp replaces the card's, giving 50 + 10 = 60 and not 64; without either, the
    // card's applies: 50 + 4 = 54.
    EXPECT_NEAR(core(&m, {{"temp", 100.0}}, 27.0).pt.tnom, 100.0, 1e-12);
    EXPECT_NEAR(core(&m, {{"dtemp", 10.0}}, 50.0).pt.tnom, 60.0, 1e-12);
    EXPECT_NEAR(core(&m, {}, 50.0).pt.tnom, 54.0, 1e-12);
    // vcrit from the nominal is and the scale.
    const VbicCore a1 = core(&m), a4 = core(&m, {{"area", 2.0}, {"m", 2.0}});
    // The scale is area times m, here 4, and vcrit falls with the logarithm of the scaled
    // saturation current, so by vt ln 4, about 36 mV.
    EXPECT_NEAR(a1.vcrit - a4.vcrit, a1.vt * std::log(4.0), 1e-12);
}

}  // namespace
