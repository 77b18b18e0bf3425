/*
 * The tests exercise BjtGroup at two levels. Some add elements straight to a group and inspect its
 * members, and the others put one transistor into a Circuit and read its solutions. build_ce and
 * build_four name the nodes, add the parts and, for build_ce, call build; an operating point must
 * then be solved before states, outputs or AC results mean anything. Expected values come from
 * textbook formulas, from a mirrored device, or from a second group or circuit that computes the
 * same thing another way, in which case the comparison is exact.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "bjt/bjt.hpp"
#include "common/records.hpp"
#include "common/circuit.hpp"
#include "group_harness.hpp"

namespace {

using namespace ostrel_sim::devices::bjt;
using family_test::Circuit;
using family_test::SourceSpec;
using ostrel_netlist::circuit::ElementKind;

// Thermal voltage kT/q at 300.15 K, which is 27 degrees Celsius: about 0.025865 V.
constexpr double kVt300 = 8.617342790900664e-05 * 300.15;

using diobjt_test::card;

// The arguments are taken by value and moved on, so callers can pass temporaries. Leaving out
// params gives a line with no parameters of its own.
Element elem(std::string name, std::vector<std::uint32_t> nodes,
             std::map<std::string, double> params = {}) {
    return diobjt_test::elem(ElementKind::Bjt, std::move(name), std::move(nodes), std::move(params));
}


TEST(BjtGroup, TooFewNodesIsASetupError) {
    BjtGroup g;
    ostrel_sim::ctx::SimParams p;
    auto r = g.add(elem("q9", {1, 2}), nullptr, p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "setup error: q9: expected 3 nodes, got 2");
    // The failed add must leave no half-made transistor behind, because later passes walk the
    // whole group.
    EXPECT_EQ(g.len(), 0u);
}

// Transistors on one card share what it gives; each keeps its own line's
// values, and a transistor on another card or at another nominal
// temperature reads its own.
TEST(BjtGroup, EachTransistorReadsItsCardAndLine) {
    const Model a = card("npn", {{"bf", 50.0}, {"cje", 1e-12}});
    const Model b = card("pnp", {{"bf", 70.0}});
    BjtGroup g;
    ostrel_sim::ctx::SimParams p;
    ASSERT_TRUE(g.add(elem("q1", {1, 2, 3}), &a, p));
    ASSERT_TRUE(g.add(elem("q2", {1, 2, 3}, {{"area", 2.0}}), &a, p));
    ASSERT_TRUE(g.add(elem("q3", {1, 2, 3}), &b, p));
    // q4 returns to card a after q3 has used b, so whatever is shared has to be found by card and
    // not merely taken from the transistor added just before.
    ASSERT_TRUE(g.add(elem("q4", {1, 2, 3}), &a, p));
    // Only q5 sees the new nominal temperature. The first four were added at 27 and must keep it,
    // although q5 uses the same card as three of them.
    p.tnom = 50.0;
    ASSERT_TRUE(g.add(elem("q5", {1, 2, 3}), &a, p));
    const char* names[] = {"q1", "q2", "q3", "q4", "q5"};
    const Model* cards[] = {&a, &a, &b, &a, &a};
    const double tnoms[] = {27.0, 27.0, 27.0, 27.0, 50.0};
    const std::map<std::string, double> lines[] = {{}, {{"area", 2.0}}, {}, {}, {}};
    ASSERT_EQ(g.len(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        // The reference core is built alone, with nothing shared, and brought to the same
        // temperature. The comparisons are exact, since sharing may not change even the last bit.
        BjtCore want = BjtCore::from_element(elem(names[i], {1, 2, 3}, lines[i]), cards[i], tnoms[i]);
        want.update_temp(p.temp);
        const BjtCore& got = g.bjts[i].core;
        EXPECT_EQ(got.name, names[i]);
        EXPECT_EQ(got.polarity, want.polarity);
        EXPECT_EQ(got.area, want.area);
        EXPECT_EQ(got.model.bf, want.model.bf);
        EXPECT_EQ(got.model.tnom, want.model.tnom);
        EXPECT_EQ(got.t.cje, want.t.cje);
    }
}

// A circuit with one transistor. out is the index of the collector voltage in the solution vector;
// it is 0, which is ground, until build_ce sets it.
struct Stage {
    Circuit c;
    std::size_t out = 0;
    BjtGroup& g() { return c.group<BjtGroup>(); }
};

// Common-emitter stage: Vcc 10 V, Rc to the collector, base biased from a
// source through Rb, AC drive on the base source.
void build_ce(Stage& s, const Model* m, double pol, SourceSpec vb, double rc = 2000.0) {
    Circuit& c = s.c;
    c.vsrc("v1", "vcc", "0", 10.0 * pol);
    c.vsrc("v2", "vb", "0", std::move(vb), 1.0);
    c.res("vcc", "c", rc);
    c.res("vb", "b", 1000.0);
    s.out = c.node("c");
    auto q = elem("q1", {c.node("c"), c.node("b"), 0});
    // A null card adds the transistor with no model at all, so that it runs on the default
    // parameters.
    if (m)
        c.add(q, *m);
    else
        c.add(q);
    // A failed ASSERT in a helper returns from the helper only. The calling test carries on, so
    // its own checks on op must catch a stage that was not built.
    const auto err = c.build();
    ASSERT_FALSE(err) << *err;
}
void build_ce(Stage& s, const Model* m, double pol, double vb = 0.7, double rc = 2000.0) {
    build_ce(s, m, pol, SourceSpec{SourceSpec::Dc{vb * pol}}, rc);
}

// A transient step copies none of the group's states: its loads read the
// last controls from the accepted point, and give bit for bit what they
// give on copied states, through rejected and accepted steps, for the
// compact load and the general one (a substrate-driven lateral device).
TEST(BjtGroup, StepsWithoutCopyingTheStatesChangeNothing) {
    const std::vector<Model> cards{
        card("npn", {{"vaf", 50.0}, {"cje", 1e-12}, {"cjc", 5e-13}, {"tf", 3e-10}, {"tr", 1e-8}, {"ptf", 30.0}}),
        card("pnp", {{"rb", 100.0}, {"re", 2.0}, {"rc", 20.0}, {"cjs", 1e-12}, {"tf", 1e-9}, {"subs", -1.0}})};
    for (const Model& m : cards) {
        SCOPED_TRACE(m.kind);
        const double pol = m.kind == "pnp" ? -1.0 : 1.0;
        BjtGroup g, ref;
        ASSERT_TRUE(g.add(elem("q1", {1, 2, 3, 4}), &m, {}));
        ASSERT_TRUE(ref.add(elem("q1", {1, 2, 3, 4}), &m, {}));
        EXPECT_TRUE(g.writes_all_states());
        // Scaling by pol biases both polarities alike; for the pnp card the four values become -5,
        // -0.75, 0 and 1. The harness returns a count of mismatches, so a single differing value
        // fails the test.
        EXPECT_EQ(fuzz_group::Harness::partial_mismatches(g, ref, {5.0 * pol, 0.75 * pol, 0.0, -1.0 * pol}), 0);
    }
}

// Both stages use the same numbers and differ only in the card's kind and the sign of the sources,
// so every terminal current must come out negated.
TEST(BjtGroup, PnpMirrorsNpn) {
    Model npn = card("npn", {{"bf", 50.0}, {"vaf", 60.0}, {"rb", 20.0}, {"re", 1.0}, {"rc", 3.0},
                             {"ikf", 0.05}, {"ise", 1e-15}});
    Model pnp = npn;
    pnp.kind = "pnp";
    Stage n, p;
    build_ce(n, &npn, 1.0, 0.8);
    build_ce(p, &pnp, -1.0, 0.8);
    ASSERT_TRUE(n.c.op());
    ASSERT_TRUE(p.c.op());
    std::vector<double> on, op;
    n.g().eval_outputs(n.c.x(), n.c.states(), on);
    p.g().eval_outputs(p.c.x(), p.c.states(), op);
    ASSERT_EQ(on.size(), 4u);
    // Without a real collector current the mirror check below would also pass for two transistors
    // that are both off.
    EXPECT_GT(on[0], 1e-4);
    // The tolerance is relative, with a tiny absolute floor for a terminal that carries next to no
    // current.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(op[k], -on[k], 1e-9 * std::abs(on[k]) + 1e-18);
    EXPECT_NEAR(on[0] + on[1] + on[2] + on[3], 0.0, 1e-15);
    std::vector<ostrel_sim::ctx::OutVar> names;
    n.g().outputs(names);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].name, "Ic(q1)");
    EXPECT_EQ(names[3].name, "Is(q1)");
    // The card gives rb, rc and re, so each of these terminals has an internal node. The base one
    // must be the very unknown the transistor stores, and the others must not fall on ground,
    // index 0.
    EXPECT_EQ(n.c.unknown("q1#base"), n.g().bjts[0].node(Bp));
    EXPECT_NE(n.c.unknown("q1#collector"), 0u);
    EXPECT_NE(n.c.unknown("q1#emitter"), 0u);
}

// Compares the solved AC gain, the AC output current and a small transient swing with the hand
// formula for a common-emitter stage at one bias point.
TEST(BjtGroup, CommonEmitterGainIsGmRc) {
    Stage s;
    build_ce(s, nullptr, 1.0, 0.0);
    // Bias the base through the source so that the collector sits mid-rail.
    double lo = 0.5, hi = 0.9;
    // Bisection on the base source: the collector voltage falls as the base rises, so a reading
    // above 5 V moves the lower bound up. Forty halvings shrink the 0.4 V bracket to about 4e-13
    // V.
    for (int k = 0; k < 40; ++k) {
        double vb = 0.5 * (lo + hi);
        s.c.set("v2", vb);
        ASSERT_TRUE(s.c.op());
        (s.c.x()[s.out] > 5.0 ? lo : hi) = vb;
    }
    // The last voltage tried is a bound of the final bracket and not its middle, so the stage is
    // solved once more; gm, the states and the AC solution below then belong to one point.
    s.c.set("v2", 0.5 * (lo + hi));
    ASSERT_TRUE(s.c.op());
    std::vector<double> out;
    s.g().eval_outputs(s.c.x(), s.c.states(), out);
    double gm = s.g().bjts[0].gm;
    // At mid-rail 5 V across 2 kOhm gives 2.5 mA, so gm should be near 0.0025 / 0.025865, or 0.097
    // S.
    EXPECT_NEAR(gm, out[0] / kVt300, 0.01 * gm);
    auto x = s.c.ac(2 * M_PI * 1000.0);
    // The input resistance is the current gain of 100 over gm, about 1030 Ohm. It divides the
    // drive with the 1 kOhm base resistor, which turns gm times Rc, about 193, into a gain of
    // about 98.
    double rpi = 100.0 / gm;
    double gain = gm * 2000.0 * rpi / (rpi + 1000.0);
    EXPECT_NEAR(std::abs(x[s.out]), gain, 0.01 * gain);
    EXPECT_NEAR(std::arg(x[s.out]), M_PI, 1e-6);
    std::vector<std::complex<double>> aco;
    s.g().eval_outputs_ac(x, 2 * M_PI * 1000.0, aco);
    // The AC drive is 1 V, so the output voltage equals the gain and the collector current is that
    // voltage over Rc.
    EXPECT_NEAR(std::abs(aco[0]), gain / 2000.0, 0.01 * gain / 2000.0);

    // And the stage runs in transient around that point.
    double vmax = -1e9, vmin = 1e9;
    Stage t;
    build_ce(t, nullptr, 1.0, SourceSpec{SourceSpec::Sine{0.5 * (lo + hi), 0.001, 1e4, 0.0, 0.0, 0.0, std::nullopt}});
    ASSERT_TRUE(t.c.tran(1e-6, 2e-4, [&](double time) {
        // One period at 10 kHz lasts 1e-4 s, so the extremes are taken from the second period only
        // and the start of the run does not count.
        if (time > 1e-4) {
            vmax = std::max(vmax, t.c.x()[t.out]);
            vmin = std::min(vmin, t.c.x()[t.out]);
        }
    }));
    EXPECT_NEAR((vmax - vmin) / 2.0, gain * 0.001, 0.05 * gain * 0.001);
}

// Two stages differ only in ptf, so the difference of their collector currents isolates the
// rotation of the transconductance.
TEST(BjtGroup, ExcessPhaseRotatesTheAcGain) {
    const double tf = 1e-9, ptf = 30.0, w = 2 * M_PI * 1e7;
    Model plain = card("npn", {{"tf", tf}});
    Model phase = card("npn", {{"tf", tf}, {"ptf", ptf}});
    Stage a, b;
    build_ce(a, &plain, 1.0, 0.66, 100.0);
    build_ce(b, &phase, 1.0, 0.66, 100.0);
    ASSERT_TRUE(a.c.op());
    ASSERT_TRUE(b.c.op());
    // The collector current of the intrinsic transistor, from the outputs.
    std::vector<std::complex<double>> ia, ib;
    a.g().eval_outputs_ac(a.c.ac(w), w, ia);
    b.g().eval_outputs_ac(b.c.ac(w), w, ib);
    double gm = b.g().bjts[0].gm;
    std::complex<double> vbe = b.c.ac(w)[b.c.node("b")];
    // The transport current should turn by ptf in radians times tf times w, here 0.5236 * 1e-9 *
    // 6.283e7, or about 0.033 rad. What remains after the subtraction is gm * (exp(-j * 0.033) -
    // 1) * vbe. The base voltages of the two stages are not quite equal, which the 2 percent
    // allowance covers.
    std::complex<double> rot = ib[0] - ia[0];
    std::complex<double> expect = gm * (std::exp(std::complex<double>(0, -ptf * M_PI / 180 * tf * w)) - 1.0) * vbe;
    EXPECT_NEAR(std::abs(rot - expect), 0.0, 0.02 * std::abs(expect));
    // Ensures that the rotation is a visible part of the current; otherwise the check above would
    // compare two values near zero.
    EXPECT_GT(std::abs(expect), 0.01 * std::abs(ia[0]));
}

TEST(BjtGroup, NoiseSources) {
    Model m = card("npn", {{"rb", 100.0}, {"kf", 1e-15}});
    Stage s;
    build_ce(s, &m, 1.0, 0.7);
    ASSERT_TRUE(s.c.op());
    std::vector<ostrel_sim::ctx::NoiseSrc> noise;
    ostrel_sim::ctx::NoiseCtx nc{s.c.x(), s.c.states(), s.c.params(), 100.0};
    s.g().noise(nc, noise);
    ASSERT_EQ(noise.size(), 6u);
    const char* labels[] = {"rc", "rb", "re", "sic", "sib", "fib"};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(noise[k].label, labels[k]);
    // The card gives no rc, yet the source stays in the list with zero density, so the positions
    // of the labels are fixed.
    EXPECT_EQ(noise[0].density, 0.0);
    EXPECT_GT(noise[1].density, 0.0);
    std::vector<double> out;
    s.g().eval_outputs(s.c.x(), s.c.states(), out);
    // sic is proportional to the collector current. fib is kf times the base current over the
    // frequency, and 100 is the frequency handed to the noise context above.
    EXPECT_NEAR(noise[3].density, 3.204352974e-19 * std::abs(out[0]), 1e-6 * noise[3].density);
    EXPECT_NEAR(noise[5].density, 1e-15 * std::abs(out[1]) / 100.0, 1e-6 * noise[5].density);
}

TEST(BjtGroup, ShuntReportingDerivesCollectorCurrent) {
    Model m = card("npn", {{"cjs", 1e-12}, {"iss", 1e-16}});
    Circuit c;
    // The option is stored before build. With it on, the collector current is reported as minus
    // the sum of the other three terminals.
    c.flat.options.make().text["cshuntintern"] = "1";
    c.vsrc("v1", "c", "0", 5.0);
    c.vsrc("v2", "b", "0", 0.7);
    c.vsrc("v3", "s", "0", -1.0);
    c.add(elem("q1", {c.node("c"), c.node("b"), 0, c.node("s")}), m);
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.op());
    std::vector<double> out;
    c.group<BjtGroup>().eval_outputs(c.x(), c.states(), out);
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so this holds for a derived
    // current but not for one merely close to balance.
    EXPECT_DOUBLE_EQ(out[0], -(out[1] + out[2] + out[3]));
    EXPECT_LT(out[3], 0.0);  // the reverse-biased substrate diode leaks out of S
}

// The bits of each value, the sign of a zero included.
template <typename T>
std::vector<std::uint64_t> bits(const std::vector<T>& v) {
    // Comparing integers is stricter than comparing doubles, for which 0.0 equals -0.0 and a NaN
    // differs from itself. A complex value gives two entries, the real part first.
    std::vector<std::uint64_t> r;
    for (const T& x : v) {
        if constexpr (std::is_same_v<T, double>) {
            r.push_back(std::bit_cast<std::uint64_t>(x));
        } else {
            r.push_back(std::bit_cast<std::uint64_t>(x.real()));
            r.push_back(std::bit_cast<std::uint64_t>(x.imag()));
        }
    }
    return r;
}

// A stage whose transistor has every terminal on its own node: base and
// collector driven, emitter degenerated, substrate biased; or, grounded,
// with its emitter and substrate on ground.
void build_four(Circuit& c, const Model& m, double pol, bool grounded = false) {
    c.vsrc("vcc", "vcc", "0", 5.0 * pol);
    // The base drive swings between 0.6 and 0.9 V in magnitude at 200 kHz, and the last argument
    // is the AC amplitude.
    c.vsrc("vin", "in", "0", SourceSpec{SourceSpec::Sine{0.75 * pol, 0.15 * pol, 2e5, 0.0, 0.0, 0.0, std::nullopt}},
           1.0);
    c.vsrc("vsub", "sub", "0", -1.0 * pol);
    c.res("vcc", "c", 800.0);
    c.res("in", "b", 200.0);
    // In the grounded form this resistor and the substrate source stay in the circuit although the
    // transistor does not touch them, so both forms have the same named nodes.
    c.res("e", "0", 20.0);
    if (grounded)
        c.add(elem("q1", {c.node("c"), c.node("b"), c.node("0"), c.node("0")}), m);
    else
        c.add(elem("q1", {c.node("c"), c.node("b"), c.node("e"), c.node("sub")}), m);
}

// The compact load on the hand-derived evaluation against the kernel's load
// on the dual-number evaluation: the same matrix and right-hand side, the
// same solutions through an operating point, a transient and an AC point,
// bit for bit, for cards that between them use every entry of the stamp,
// with every terminal on its own node and with terminals on ground, on the
// lean evaluation and the whole one.
TEST(BjtGroup, CompactLoadEqualsTheKernelLoad) {
    const Model full = card("npn", {{"is", 1e-15}, {"bf", 80.0}, {"vaf", 40.0}, {"var", 20.0}, {"ikf", 5e-3},
                                    {"ikr", 1e-3}, {"nk", 0.6}, {"ise", 1e-14}, {"isc", 1e-13}, {"rb", 50.0},
                                    {"rbm", 10.0}, {"rc", 5.0}, {"re", 2.0}, {"cje", 1e-12}, {"cjc", 0.5e-12},
                                    {"xcjc", 0.6}, {"tf", 1e-10}, {"xtf", 2.0}, {"vtf", 3.0}, {"itf", 1e-2},
                                    {"tr", 1e-8}, {"cjs", 2e-12}, {"mjs", 0.4}, {"xcjs", 0.7}, {"iss", 1e-17},
                                    {"bvbe", 6.0}, {"bvcbo", 30.0}, {"ptf", 20.0}});
    // Each call copies the full card and then adds or replaces parameters, so the variants do not
    // affect one another.
    auto with = [&full](std::string kind, std::map<std::string, double> extra) {
        Model m = full;
        m.kind = std::move(kind);
        for (const auto& [k, v] : extra) m.params[k] = v;
        return m;
    };
    const std::vector<std::pair<Model, double>> cases{
        {full, 1.0},
        {with("npn", {{"rco", 30.0}, {"qco", 1e-12}, {"gamma", 1e-9}}), 1.0},
        {with("npn", {{"xcjc2", 0.3}, {"irb", 1e-4}}), 1.0},
        {with("npn", {{"subs", -1.0}}), 1.0},
        {with("pnp", {{"mjs", 1.0}}), -1.0},
        {with("lpnp", {}), -1.0},
        {card("npn", {{"is", 1e-16}, {"bf", 100.0}, {"br", 2.0}, {"vaf", 80.0}, {"ikf", 1e-2}, {"rb", 50.0},
                      {"rc", 5.0}, {"re", 1.0}, {"cje", 1e-12}, {"cjc", 0.5e-12}, {"tf", 3e-10}, {"tr", 1e-8}}),
         1.0},
        {card("npn", {{"cje", 1e-12}}), 1.0},
        // Without series resistances, as a differential pair's transistors.
        {card("npn", {{"is", 1e-16}, {"bf", 100.0}, {"br", 2.0}, {"vaf", 80.0}, {"cje", 1e-12}, {"cjc", 0.5e-12},
                      {"tf", 3e-10}, {"tr", 1e-8}}),
         1.0},
        {card("pnp", {{"is", 1e-16}, {"bf", 100.0}, {"br", 2.0}, {"vaf", 80.0}, {"cje", 1e-12}, {"cjc", 0.5e-12},
                      {"tf", 3e-10}, {"tr", 1e-8}}),
         -1.0},
    };
    int lean = 0, whole = 0;
    for (const auto& [m, pol] : cases)
    for (const bool grounded : {false, true}) {
        SCOPED_TRACE(m.kind + " " + std::to_string(m.params.size()) + (grounded ? " grounded" : ""));
        Circuit hand, ref;
        build_four(hand, m, pol, grounded);
        build_four(ref, m, pol, grounded);
        ASSERT_FALSE(hand.build());
        ASSERT_FALSE(ref.build());
        // If the compact load were off here, both circuits would take the general load and the
        // comparison would prove nothing.
        EXPECT_TRUE(hand.group<BjtGroup>().bjts[0].fast.on);
        ++(hand.group<BjtGroup>().bjts[0].fast.lean ? lean : whole);
        // Switched off after build and before the first solve, so every load of the reference
        // circuit takes the general path.
        for (Bjt& b : ref.group<BjtGroup>().bjts) b.fast.on = false;
        ASSERT_TRUE(hand.op());
        ASSERT_TRUE(ref.op());
        EXPECT_EQ(bits(hand.x()), bits(ref.x()));
        EXPECT_EQ(bits(hand.outputs()), bits(ref.outputs()));
        // Thirty steps of 0.2 us cover 6 us, more than the 5 us period of the drive, so the
        // transistor passes through its whole swing. The first step is of order 1, as there is no
        // earlier step for order 2 to use.
        for (int k = 0; k < 30; ++k) {
            const std::uint32_t order = k == 0 ? 1 : 2;
            ASSERT_EQ(hand.try_step(2e-7, order), ref.try_step(2e-7, order));
            ASSERT_EQ(bits(hand.x()), bits(ref.x())) << "step " << k;
            EXPECT_EQ(hand.trunc(1e-15), ref.trunc(1e-15));
            EXPECT_EQ(bits(hand.states()[0]), bits(ref.states()[0]));
            // Both circuits accept only after all comparisons, so that the step just solved is
            // what was compared and both go on from equal histories.
            hand.accept();
            ref.accept();
        }
        EXPECT_EQ(bits(hand.outputs()), bits(ref.outputs()));
        // One more load of each kind on the same states.
        std::vector<double> ah, bh, ar, br;
        // Covers a load with and without integration, each in both start modes, and compares the
        // raw matrix and right-hand side; equal solutions alone could hide differences in them.
        for (bool scratch : {true, false}) {
            const auto integ = ostrel_sim::ctx::Integ::make(2, false, 1e-7, 2e-7);
            EXPECT_EQ(hand.load(integ, scratch, ah, bh), ref.load(integ, scratch, ar, br));
            EXPECT_EQ(bits(ah), bits(ar));
            EXPECT_EQ(bits(bh), bits(br));
            EXPECT_EQ(hand.load(std::nullopt, scratch, ah, bh), ref.load(std::nullopt, scratch, ar, br));
            EXPECT_EQ(bits(ah), bits(ar));
            EXPECT_EQ(bits(bh), bits(br));
        }
        // The transient has moved the solution away from the bias point, so it is solved again
        // before the AC comparison.
        ASSERT_TRUE(hand.op());
        ASSERT_TRUE(ref.op());
        EXPECT_EQ(bits(hand.ac(2 * M_PI * 1e6)), bits(ref.ac(2 * M_PI * 1e6)));
    }
    // Ten cases in two forms make twenty runs, of which exactly six must qualify for the lean
    // evaluation. Both paths give the same bits, so without these counts a change that stopped
    // using one of them would go unnoticed.
    EXPECT_EQ(lean, 6);
    EXPECT_GT(whole, 0);
}

}  // namespace
