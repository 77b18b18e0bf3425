/*
 * Checks the bipolar transistor core from card binding to evaluation. Cards and element lines go
 * through from_element and then update_temp, which has to run before any evaluation because it
 * fills the scaled values that eval uses. The first tests read the bound model and the scaled
 * values. The later ones sweep shared cards and bias points and hold eval to closed formulas, to
 * finite differences and to eval_full, and the hand-derived form to eval_full bit for bit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "bjt/bjt_model.hpp"
#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::bjt;
using ostrel_netlist::circuit::ElementKind;

constexpr double kVt300 = 8.617342790900664e-05 * 300.15;

using diobjt_test::card;

// Nodes run collector, base, emitter and then an optional substrate; the tests here give three and
// so leave the substrate out.
Element elem(std::string name, std::vector<std::uint32_t> nodes,
             std::map<std::string, double> params = {}) {
    return diobjt_test::elem(ElementKind::Bjt, std::move(name), std::move(nodes), std::move(params));
}

// A null card gives the default transistor: npn, without the parasitic one. Both temperatures are
// 27, so the scaled values show area and multiplier effects with no temperature shift mixed in.
BjtCore make(const Model* m, std::map<std::string, double> inst = {}) {
    BjtCore b = BjtCore::from_element(elem("q1", {1, 2, 3}, std::move(inst)), m, 27.0);
    b.update_temp(27.0);
    return b;
}

// A transistor becomes lateral in two ways, and lateral_by_subs tells them apart: a negative subs
// sets both flags, while the lpnp type sets only lateral, even with subs = 1. The lpnp card also
// shows its xcjs of 0.3 being replaced by 1, and cn taking the pnp default of 2.2.
TEST(BjtCard, GeometryAndPolarity) {
    Model subs2 = card("npn", {{"subs", 2.0}});
    EXPECT_FALSE(make(&subs2).lateral);
    Model subsneg = card("NPN", {{"subs", -1.0}});
    BjtCore l = make(&subsneg);
    EXPECT_TRUE(l.lateral);
    EXPECT_TRUE(l.lateral_by_subs);
    Model lpnp = card("LPNP", {{"subs", 1.0}, {"xcjs", 0.3}});
    BjtCore p = make(&lpnp);
    EXPECT_EQ(p.polarity, -1.0);
    EXPECT_TRUE(p.lateral);
    EXPECT_FALSE(p.lateral_by_subs);
    EXPECT_EQ(p.model.xcjs, 1.0);
    EXPECT_EQ(p.model.cn, 2.2);
    BjtCore none = make(nullptr);
    EXPECT_EQ(none.polarity, 1.0);
    EXPECT_EQ(none.parasitic, Parasitic::Absent);
}

TEST(BjtCard, DefaultsFollowOtherValues) {
    // p_renode is given with its own default value on purpose: the parasitic transistor appears
    // because a p_ name is on the card, whatever its value. trm1 stands in for trbm1 here, as
    // neither trbm name is given.
    Model m = card("npn", {{"is", 3e-16}, {"rb", 100.0}, {"p_renode", 0.0}, {"trm1", 0.01}});
    BjtCore b = make(&m);
    EXPECT_EQ(b.model.ibe, 3e-16);
    EXPECT_EQ(b.model.ibc, 3e-16);
    EXPECT_EQ(b.model.rbm, 100.0);
    EXPECT_EQ(b.parasitic, Parasitic::Present);
    EXPECT_EQ(b.model.p_is, 1e-16);
    EXPECT_EQ(b.model.trbm1, 0.01);
    // Giving trbm2 alone is enough to switch trm1 off, so trbm1 falls back to 0 and does not
    // become 0.01.
    Model m2 = card("npn", {{"trm1", 0.01}, {"trbm2", 0.002}});
    BjtCore b2 = make(&m2);
    EXPECT_EQ(b2.model.trbm1, 0.0);
    EXPECT_EQ(b2.model.trbm2, 0.002);
}

TEST(BjtCard, AreaAndMultiplierScale) {
    Model m = card("npn", {{"is", 1e-16}, {"rb", 60.0}, {"cje", 1e-12}, {"vje", 0.8}});
    // The factor is 2 * 3 = 6: the current goes from 1e-16 to 6e-16, the resistance from 60 to 10,
    // the capacitance from 1e-12 to 6e-12. The junction potential vje is a voltage and must not
    // scale.
    BjtCore b = make(&m, {{"area", 2.0}, {"m", 3.0}});
    EXPECT_DOUBLE_EQ(b.area, 6.0);
    EXPECT_DOUBLE_EQ(b.t.is, 6e-16);
    EXPECT_DOUBLE_EQ(b.t.rb, 10.0);
    EXPECT_DOUBLE_EQ(b.t.cje, 6e-12);
    EXPECT_DOUBLE_EQ(b.t.vje, 0.8);
}

// At the default card the currents are the Ebers-Moll ones.
TEST(BjtEval, EbersMollAtDefaultCard) {
    BjtCore b = make(nullptr);
    // The default card has no series resistances, so the base-collector controls set below all
    // carry the same -2 V; the remaining controls stay zero.
    std::array<double, NCTL> c{};
    c[VBE] = 0.65;
    c[VBC] = -2.0;
    c[VBX] = -2.0;
    c[VBN] = -2.0;
    c[VBCX] = -2.0;
    BjtEval ev = b.eval(c, {}, 0.0);
    double is = 1e-16;
    double ef = std::exp(0.65 / kVt300) - 1.0, er = std::exp(-2.0 / kVt300) - 1.0;
    // The last term is the base-collector diode current divided by br, which is 1 by default and
    // so does not appear; the 100 in the base current is the default bf. With ef near 8.2e10 the
    // collector current is about 8.2e-6 A.
    double ic = is * (ef - er) - is * er;
    double ib = is * ef / 100.0 + is * er;
    EXPECT_NEAR(ev.currents[Ci].v / ic, 1.0, 1e-12);
    EXPECT_NEAR(ev.currents[Bp].v / ib, 1.0, 1e-12);
    EXPECT_NEAR(ev.currents[Ep].v / -(ic + ib), 1.0, 1e-12);
    // The slope of exp(v / Vt) - 1 is the bare exponential over Vt, hence the 1 added back to ef.
    EXPECT_NEAR(ev.gm, is * (ef + 1.0) / kVt300, 1e-9 * ev.gm);
}

// Every current and charge derivative of the evaluation agrees with central
// differences, with every optional part of the model switched on.
// Cards that switch on every part of the evaluation between them, and
// biases across its regions.
std::vector<Model> eval_cards() {
    // The p_ names bring in the parasitic transistor, so cards copied from this one have it too.
    Model full = card("npn", {{"is", 1e-15}, {"bf", 80.0}, {"vaf", 40.0}, {"var", 20.0},
                              {"ikf", 5e-3}, {"ikr", 1e-3}, {"nk", 0.6}, {"ise", 1e-14},
                              {"isc", 1e-13}, {"rb", 50.0}, {"rbm", 10.0}, {"rc", 5.0},
                              {"re", 2.0}, {"rco", 30.0}, {"qco", 1e-12}, {"gamma", 1e-9},
                              {"cje", 1e-12}, {"cjc", 0.5e-12}, {"xcjc", 0.6}, {"tf", 1e-10},
                              {"xtf", 2.0}, {"vtf", 3.0}, {"itf", 1e-2}, {"tr", 1e-8},
                              {"cjs", 2e-12}, {"mjs", 0.4}, {"xcjs", 0.7}, {"iss", 1e-17},
                              {"bvbe", 6.0}, {"bvcbo", 30.0}, {"p_is", 1e-17},
                              {"p_ikf", 1e-3}, {"p_vaf", 50.0}, {"p_isc", 1e-16}});
    Model renode = full;
    renode.params["p_renode"] = 1.0;
    renode.params["irb"] = 1e-4;
    Model split = full;
    split.params["xcjc2"] = 0.3;
    // Without rco the epitaxial resistance returns to its default of 0, so the split is tried
    // without that region.
    split.params.erase("rco");
    // mjs = 1 needs the logarithmic form of the depletion charge, since the power form divides by
    // 1 - mjs.
    Model lateral = card("pnp", {{"subs", -1.0}, {"cjs", 1e-12}, {"mjs", 1.0}, {"iss", 1e-16},
                                 {"xcjs", 0.5}, {"tf", 1e-10}});
    return {full, renode, split, lateral};
}

std::vector<std::array<double, NCTL>> eval_points() {
    std::vector<std::array<double, NCTL>> points;
    for (double vbe : {0.3, 0.62, 0.75}) {
        for (double vbc : {-3.0, -0.2, 0.55}) {
            std::array<double, NCTL> c{};
            c[VBE] = vbe;
            c[VBC] = vbc;
            // Related junctions get slightly different voltages, so a slope filed under the wrong
            // control or taken at the wrong voltage can show. With vbc = -3 this one is -3.01 and
            // VBN is -2.95. The controls are independent inputs to the evaluation and need not
            // describe a solvable circuit.
            c[VBX] = vbc - 0.01;
            c[VSR] = -0.4 + 0.3 * vbc;
            c[VBN] = vbc + 0.05;
            c[VRB] = 0.01;
            c[VRC] = 0.002;
            c[VRE] = 0.003;
            c[VSO] = -1.0;
            c[VBCX] = vbc - 0.02;
            c[VPE] = vbc + 0.1;
            c[VPC] = -0.5;
            c[VRP] = 0.004;
            points.push_back(c);
        }
    }
    return points;
}

TEST(BjtEval, JacobianMatchesFiniteDifferences) {
    const std::vector<Model> cards = eval_cards();
    const auto points = eval_points();
    ExcessPhase xp{true, 0.7, 1e-5};
    for (const Model& card : cards) {
        const Model* m = &card;
        BjtCore b = make(m);
        for (const auto& c : points) {
            BjtEval ev = b.eval(c, xp, 1e-12);
            for (std::size_t k = 0; k < NCTL; ++k) {
                // In volts. For a plain exponential the central difference is off by about (h /
                // Vt)^2 / 6, or 2.5e-10 relative, far below the 1e-4 allowed.
                double h = 1e-6;
                auto up = c, dn = c;
                up[k] += h;
                dn[k] -= h;
                BjtEval a = b.eval(up, xp, 1e-12), z = b.eval(dn, xp, 1e-12);
                for (std::size_t i = 0; i < NSLOTS; ++i) {
                    double fd = (a.currents[i].v - z.currents[i].v) / (2 * h);
                    double d = ev.currents[i].d[k];
                    // The base resistance enters as a plain conductance.
                    if (i == B || i == Bp) {
                        // For these two slots only the slope along the resistor's own voltage is
                        // compared; the conductance's dependence on other controls is not part of
                        // the slopes.
                        if (k != VRB) continue;
                    }
                    // The term with the current's size allows for rounding: two nearly equal
                    // currents are subtracted and the remainder is divided by 2e-6. The constant
                    // covers slopes near zero.
                    EXPECT_NEAR(d, fd, 1e-4 * std::abs(d) + 1e-4 * std::abs(ev.currents[i].v) + 1e-11)
                        << m->kind << " slot " << i << " ctl " << k << " vbe " << c[VBE] << " vbc " << c[VBC];
                }
                for (std::size_t j = 0; j < NCHG; ++j) {
                    double fd = (a.charges[j].v - z.charges[j].v) / (2 * h);
                    double d = ev.charges[j].d[k];
                    EXPECT_NEAR(d, fd, 1e-4 * std::abs(d) + 1e-18)
                        << m->kind << " charge " << j << " ctl " << k;
                }
            }
            // What enters at one slot must leave at another, so the slots sum to zero within
            // rounding of the largest current. A term added to one slot without its return would
            // show here.
            double sum = 0.0, mag = 0.0;
            for (const auto& i : ev.currents) {
                sum += i.v;
                mag = std::max(mag, std::abs(i.v));
            }
            EXPECT_NEAR(sum, 0.0, 1e-12 * mag + 1e-20);
        }
    }
}

// eval carries only the live controls; every value and derivative must be
// the full-width evaluation's, bit for bit, for records of each lane count.
TEST(BjtEval, LiveLanesEqualTheFullEvaluation) {
    std::vector<Model> cards = eval_cards();
    cards.push_back(card("npn", {{"is", 1e-16}, {"bf", 100.0}, {"rb", 50.0}, {"rc", 5.0}, {"re", 1.0},
                                 {"cje", 1e-12}, {"cjc", 0.5e-12}, {"tf", 3e-10}, {"tr", 1e-8}, {"ikf", 1e-2}}));
    cards.push_back(card("pnp", {{"rb", 20.0}, {"cjc", 1e-12}, {"xcjc", 0.4}, {"cjs", 1e-12}}));
    // An empty model has an empty kind, which the loop turns into a null card, the default
    // transistor.
    cards.push_back(Model{});
    const ExcessPhase xp{true, 0.7, 1e-5};
    for (const Model& m : cards) {
        BjtCore b = make(m.kind.empty() ? nullptr : &m);
        for (const auto& c : eval_points()) {
            const BjtEval a = b.eval(c, xp, 1e-12), f = b.eval_full(c, xp, 1e-12);
            EXPECT_EQ(a.gx, f.gx);
            EXPECT_EQ(a.gm, f.gm);
            EXPECT_EQ(a.excess_state, f.excess_state);
            // One index runs over the currents and then the charges, so both get the same checks.
            constexpr std::size_t slots = NSLOTS, outputs = slots + std::size_t{NCHG};
            for (std::size_t i = 0; i < outputs; ++i) {
                const D13& x = i < slots ? a.currents[i] : a.charges[i - slots];
                const D13& y = i < slots ? f.currents[i] : f.charges[i - slots];
                EXPECT_EQ(x.v, y.v) << m.kind << " output " << i;
                for (std::size_t k = 0; k < NCTL; ++k) EXPECT_EQ(x.d[k], y.d[k]) << m.kind << " output " << i << " ctl " << k;
            }
        }
    }
}

// The kernel skips the lanes that live_controls leaves out: each must be
// zero in every current and charge, at every bias and temperature.
TEST(BjtEval, LanesOutsideTheLiveControlsAreZero) {
    std::vector<Model> cards = eval_cards();
    cards.push_back(card("npn", {{"is", 1e-16}, {"bf", 100.0}, {"rb", 50.0}, {"rc", 5.0}, {"re", 1.0},
                                 {"cje", 1e-12}, {"cjc", 0.5e-12}, {"tf", 3e-10}, {"tr", 1e-8}}));
    cards.push_back(card("npn", {{"cjc", 1e-12}, {"xcjc", 0.4}, {"cjs", 1e-12}, {"mjs", 0.0}}));
    cards.push_back(card("pnp", {{"rco", 10.0}, {"rb", 20.0}, {"xcjc2", 0.5}, {"cjc", 1e-12}}));
    cards.push_back(card("npn", {{"p_is", 1e-17}, {"p_renode", 1.0}}));
    cards.push_back(Model{});
    const ExcessPhase xp{true, 0.7, 1e-5};
    std::size_t live_seen = 0;
    for (const Model& m : cards) {
        for (double temp : {27.0, 100.0}) {
            BjtCore b = BjtCore::from_element(elem("q1", {1, 2, 3}), m.kind.empty() ? nullptr : &m, 27.0);
            b.update_temp(temp);
            // Bit k stands for control k. The mask is read after update_temp, so it belongs to the
            // temperature being tested.
            const std::uint64_t live = b.live_controls();
            live_seen |= live;
            for (const auto& c : eval_points()) {
                const BjtEval ev = b.eval(c, xp, 1e-12);
                for (std::size_t k = 0; k < NCTL; ++k) {
                    if (live & (std::uint64_t{1} << k)) continue;
                    for (std::size_t i = 0; i < NSLOTS; ++i)
                        EXPECT_EQ(ev.currents[i].d[k], 0.0) << m.kind << " slot " << i << " ctl " << k;
                    for (std::size_t j = 0; j < NCHG; ++j)
                        EXPECT_EQ(ev.charges[j].d[k], 0.0) << m.kind << " charge " << j << " ctl " << k;
                }
            }
        }
    }
    // Between them the cards make every control live somewhere.
    EXPECT_EQ(live_seen, (std::uint64_t{1} << NCTL) - 1);
}

// Equal bits: values carry the sign of a zero too.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The hand-derived evaluation must give the dual form's currents, charges
// and slopes bit for bit, on every card without the parasitic transistor,
// across the operating regions and at two temperatures.
TEST(BjtEval, HandSlopesEqualTheDualForm) {
    const Model base = card("npn", {{"is", 1e-15}, {"bf", 80.0}, {"vaf", 40.0}, {"var", 20.0},
                                    {"ikf", 5e-3}, {"ikr", 1e-3}, {"nk", 0.6}, {"ise", 1e-14},
                                    {"isc", 1e-13}, {"rb", 50.0}, {"rbm", 10.0}, {"rc", 5.0},
                                    {"re", 2.0}, {"cje", 1e-12}, {"cjc", 0.5e-12}, {"xcjc", 0.6},
                                    {"tf", 1e-10}, {"xtf", 2.0}, {"vtf", 3.0}, {"itf", 1e-2},
                                    {"tr", 1e-8}, {"cjs", 2e-12}, {"mjs", 0.4}, {"xcjs", 0.7},
                                    {"iss", 1e-17}, {"bvbe", 6.0}, {"bvcbo", 30.0}});
    auto with = [&base](std::map<std::string, double> extra, std::vector<std::string> drop = {}) {
        Model m = base;
        // Names are dropped before the extras are written, so a name in both lists ends up set. A
        // dropped name falls back to its row's default.
        for (const auto& k : drop) m.params.erase(k);
        for (const auto& [k, v] : extra) m.params[k] = v;
        return m;
    };
    std::vector<Model> cards{
        base,
        with({{"rco", 30.0}, {"qco", 1e-12}, {"gamma", 1e-9}, {"quasimod", 1.0}}),  // quasi-saturation
        with({{"rco", 30.0}, {"vo", 0.5}}),                                           // epi without charge
        with({{"irb", 1e-4}, {"nk", 0.5}, {"mje", 0.5}, {"mjc", 1.0}}),               // current-crowded base
        with({{"xcjc2", 0.3}}),                                                       // split collector charge
        with({{"mjs", 1.0}}),                                                         // log-graded substrate
        with({{"mjs", 0.0}, {"ns", 1.2}}),
        with({{"vtf", 0.0}, {"itf", 0.0}}, {"rb", "rc", "re", "cjs", "iss"}),         // no resistances
        with({{"xtf", 0.0}, {"bvcbo", 0.5}, {"nbvcbo", 1.0}}),                        // breakdown clamp
        with({{"subs", -1.0}}),                                                       // lateral by subs
        card("lpnp", {{"cjs", 1e-12}, {"mjs", 0.5}, {"iss", 1e-16}, {"tf", 1e-10}, {"rb", 20.0}}),
        card("pnp", {{"rb", 20.0}, {"cjc", 1e-12}, {"xcjc", 0.4}, {"cjs", 1e-12}, {"fc", 0.9}}),
        card("npn", {{"is", 1e-16}, {"bf", 100.0}, {"br", 2.0}, {"vaf", 80.0}, {"ikf", 1e-2}, {"rb", 50.0},
                     {"rc", 5.0}, {"re", 1.0}, {"cje", 1e-12}, {"cjc", 0.5e-12}, {"tf", 3e-10}, {"tr", 1e-8}}),
        Model{},
    };
    std::vector<std::array<double, NCTL>> points = eval_points();
    // High injection, deep reverse (into the breakdown clamp), a capped
    // exponential and zero bias.
    for (auto [vbe, vbc] : {std::pair{0.95, 0.3}, {1.2, 0.8}, {-5.0, -40.0}, {0.0, 0.0}, {40.0, -0.5}}) {
        // A copy of the first point, so controls not overwritten below keep its values. At vbe =
        // 40 the exponent would be about 1546, far past the 709 or so where a double overflows,
        // hence the need for the cap.
        std::array<double, NCTL> c = points.front();
        c[VBE] = vbe;
        c[VBC] = vbc;
        c[VBN] = vbc - 0.3;
        c[VSR] = -vbc;
        c[VSO] = 0.3;
        points.push_back(c);
    }
    const ExcessPhase phases[] = {{}, {true, 0.7, 1e-5}};
    std::size_t compared = 0;
    for (const Model& m : cards) {
        for (double temp : {27.0, 110.0}) {
            BjtCore b = BjtCore::from_element(elem("q1", {1, 2, 3}, {{"area", 2.0}}), m.kind.empty() ? nullptr : &m, 27.0);
            b.update_temp(temp);
            // The hand-derived form is compared only for cards without the parasitic transistor; a
            // p_ name added to a card above stops the test here.
            ASSERT_FALSE(b.has_parasitic());
            for (const auto& xp : phases) {
                for (const auto& c : points) {
                    const BjtEval f = b.eval_full(c, xp, 1e-12);
                    // expand brings the hand-derived result into the same layout as eval_full, so
                    // both can be compared output by output.
                    const BjtEval h = b.expand(b.eval_hand(c, xp, 1e-12));
                    EXPECT_EQ(bits(h.gx), bits(f.gx));
                    EXPECT_EQ(bits(h.gm), bits(f.gm));
                    EXPECT_EQ(bits(h.excess_state), bits(f.excess_state));
                    for (std::size_t i = 0; i < NSLOTS + std::size_t{NCHG}; ++i) {
                        const D13& x = i < NSLOTS ? h.currents[i] : h.charges[i - NSLOTS];
                        const D13& y = i < NSLOTS ? f.currents[i] : f.charges[i - NSLOTS];
                        // Values must agree even in the sign of zero. For the slopes below, adding
                        // 0.0 turns -0.0 into +0.0 and leaves other numbers unchanged.
                        EXPECT_EQ(bits(x.v), bits(y.v)) << m.kind << " output " << i << " vbe " << c[VBE] << " vbc " << c[VBC];
                        // A slope the reference has as zero only needs to be zero.
                        for (std::size_t k = 0; k < NCTL; ++k)
                            EXPECT_EQ(y.d[k] == 0.0 ? bits(x.d[k] + 0.0) : bits(x.d[k]), bits(y.d[k] + 0.0)) << m.kind << " output " << i << " ctl " << k << " vbe " << c[VBE]
                                                      << " vbc " << c[VBC] << " T " << temp;
                        ++compared;
                    }
                }
            }
        }
    }
    // Guards against a pass with nothing compared, as an emptied card or point list would give.
    EXPECT_GT(compared, 0u);
}

}  // namespace
