// The distributed RC line: the ladder it builds, its errors, DC, AC and a
// step response, and the lump diodes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "common/circuit_run.hpp"
#include "urc/urc.hpp"

namespace {

using namespace ostrel_sim::devices::urc;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;

// Ncom is tied to node 0. The parts built from this element still carry local numbers, where 0, 1
// and 2 mean N1, N2 and Ncom, whatever the nodes are here.
Element line(std::map<std::string, double> params) {
    Element e;
    e.kind = ElementKind::Urc;
    e.name = "u1";
    e.nodes = {1, 2, 0};
    for (auto& [k, v] : params) e.params[k] = v;
    return e;
}

struct Sums {
    std::size_t resistors = 0, caps = 0;
    double r = 0, c = 0;
};

// The totals should not depend on the lump count, because add scales the geometric series to sum
// to the whole line.
Sums sums(const Urc& u) {
    Sums s;
    for (const auto& p : u.parts) {
        (p.is_cap ? s.caps : s.resistors) += 1;
        (p.is_cap ? s.c : s.r) += p.value;
    }
    return s;
}

TEST(UrcLadder, DefaultsWithUnitLength) {
    UrcGroup g;
    ASSERT_TRUE(g.add(line({{"l", 1}}), nullptr, {}));
    const Urc& u = g.lines()[0];
    const Sums s = sums(u);
    // 2 pi * 1e9 * 1000 * 1e-12 is about 6.3, below the threshold of 35, so three lumps are used:
    // two resistors each, and five capacitors since the middle node has just one.
    EXPECT_EQ(s.resistors, 6u);
    EXPECT_EQ(s.caps, 5u);
    EXPECT_NEAR(s.r, 1000.0, 1e-9);
    EXPECT_NEAR(s.c, 1e-12, 1e-24);
    // The first resistor is 1000 * 0.5 / (2 * 1.5^3 - 2), which is 500 / 4.75.
    EXPECT_NEAR(u.parts[0].value, 500 / 4.75, 1e-9);
    // Part 2 is the first capacitor, after the two resistors of lump 1: 1e-12 * 0.5 / (2.5 * 1.5^2
    // - 2).
    EXPECT_NEAR(u.parts[2].value, 1.3793103448275862e-13, 1e-24);
    EXPECT_EQ(u.parts[0].name, "u1#rlo1");
    EXPECT_EQ(u.internal, 5u);
}

TEST(UrcLadder, LumpCounts) {
    struct Case {
        std::map<std::string, double> params;
        std::size_t lumps;
    };
    // Length 100 gives log(62832 / 9) / log(1.5) = 21.8, cut to 21. Given counts are rounded down
    // and raised to at least 1, so 7.9 becomes 7 and both 0 and -3 become 1.
    const Case cases[] = {
        {{{"l", 10}}, 10}, {{{"l", 100}}, 21}, {{{"l", 1}, {"n", 0}}, 1},
        {{{"l", 1}, {"n", 2}}, 2}, {{{"l", 1}, {"lumps", 7.9}}, 7}, {{{"len", 1}, {"n", -3}}, 1},
    };
    for (const auto& c : cases) {
        UrcGroup g;
        ASSERT_TRUE(g.add(line(c.params), nullptr, {}));
        const Urc& u = g.lines()[0];
        EXPECT_EQ(u.internal, 2 * c.lumps - 1);
        // The case without "l" spells the length as "len" and sets it to 1, which is the fallback
        // here.
        const double len = c.params.count("l") ? c.params.at("l") : 1.0;
        const Sums s = sums(u);
        EXPECT_NEAR(s.r, 1000.0 * len, 1e-9 * s.r);
        EXPECT_NEAR(s.c, 1e-12 * len, 1e-9 * s.c);
    }
    // One lump: R/2 from each end to the middle node, C there.
    UrcGroup one;
    ASSERT_TRUE(one.add(line({{"l", 1}, {"n", 0}}), nullptr, {}));
    const auto& p = one.lines()[0].parts;
    ASSERT_EQ(p.size(), 3u);
    // K - 1 is 0.5 and 2K - 2 is 1, so each side gets half of the 1000 ohms.
    EXPECT_NEAR(p[0].value, 500.0, 1e-9);
    // Local node 3 is the first internal node, and with one lump it is also the middle, so both
    // resistors and the capacitor meet there.
    EXPECT_EQ(p[0].b, 3u);
    EXPECT_EQ(p[2].a, 3u);
}

TEST(UrcLadder, Errors) {
    Model k1;
    k1.name = "rc";
    k1.kind = "urc";
    k1.params["k"] = 1.0;
    Model khalf = k1;
    khalf.params["k"] = 0.5;
    Model knear = k1;
    // R times C is 1 s here, and log K is only about 1e-4, so the default formula asks for roughly
    // 41000 lumps. This reaches the limit without any n on the element.
    knear.params = {{"k", 1.0001}, {"rperl", 1e8}, {"cperl", 1e-8}};
    struct Case {
        std::map<std::string, double> params;
        const Model* model;
        const char* message;
    };
    const Case cases[] = {
        {{}, nullptr, "setup error: URC instance u1: Length must be positive definite."},
        {{{"l", 0}}, nullptr, "setup error: URC instance u1: Length must be positive definite."},
        {{{"l", NAN}}, nullptr, "setup error: URC instance u1: Length must be positive definite."},
        {{{"l", 1}}, &k1, "setup error: u1: URC K must be > 1"},
        {{{"l", 1}}, &khalf, "setup error: u1: URC K must be > 1"},
        {{{"l", 1}, {"n", 1e7}}, nullptr, "setup error: u1: URC needs more than 10000 lumps"},
        {{{"l", 1}, {"n", INFINITY}}, nullptr, "setup error: u1: URC needs more than 10000 lumps"},
        {{{"l", 1}}, &knear, "setup error: u1: URC needs more than 10000 lumps"},
    };
    for (const auto& c : cases) {
        UrcGroup g;
        auto st = g.add(line(c.params), c.model, {});
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), c.message);
        // A refused element must leave no half-built line in the group.
        EXPECT_EQ(g.len(), 0u);
    }
    // Lumps the doubles cannot size are refused rather than made zero ohms.
    UrcGroup g;
    // 5000 lumps pass the count limit, but 1.5^5000 overflows to infinity and the first resistor
    // comes out as zero, so the size check has to catch it.
    auto st = g.add(line({{"l", 1}, {"n", 5000}}), nullptr, {});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("u1: URC lump sizes are out of range"), std::string::npos);
}

TEST(UrcLadder, DiodesInsteadOfCapacitors) {
    Model m;
    m.name = "rc";
    m.kind = "urc";
    m.params = {{"isperl", 1e-15}, {"rsperl", 2}};
    UrcGroup g;
    ASSERT_TRUE(g.add(line({{"l", 1}}), &m, {}));
    const Urc& u = g.lines()[0];
    EXPECT_EQ(sums(u).caps, 0u);
    ASSERT_TRUE(u.diodes);
    ASSERT_EQ(u.diodes->diodes.size(), 5u);
    // The order follows the lumps outward to inward. There is no dhi3 because the third lump's
    // node is the middle, shared by both sides.
    const char* names[] = {"u1#dlo1", "u1#dhi1", "u1#dlo2", "u1#dhi2", "u1#dlo3"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(u.diodes->diodes[i].name, names[i]);
}

TEST(UrcCircuit, DcIsTheTotalResistanceAndAcFollowsIt) {
    auto ds = circuit_test::run("V1 a 0 1 AC 1\nU1 a b 0 rc L=2\nR1 b 0 1k\n.model rc URC(rperl=500)\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // Two metres at 500 ohms make 1k, which halves the source against R1.
    EXPECT_NEAR(circuit_test::value(*ds, "V(b)"), 0.5, 1e-9);
    EXPECT_NEAR(circuit_test::value(*ds, "I(U1#clo1)"), 0.0, 1e-15);
    auto ac = circuit_test::run("V1 a 0 1 AC 1\nU1 a b 0 rc L=2\nR1 b 0 1k\n.model rc URC(rperl=500)\n.ac list 1k\n");
    ASSERT_TRUE(ac) << ac.error().message();
    // The default capacitance is 2 pF in all, about 80 megohms at 1 kHz, so the divider barely
    // moves.
    EXPECT_NEAR(std::abs(ac->runs[0].columns.get(circuit_test::var(*ac, "V(b)"), 0)), 0.5, 1e-6);
}

TEST(UrcCircuit, StepChargesTheLine) {
    // Open far end: the far end reaches the step with the line's RC time.
    auto ds = circuit_test::run("V1 a 0 PULSE(0 1 0 1n 1n 1 2)\nU1 a b 0 rc L=1\nR1 b 0 1G\n"
                                ".model rc URC(rperl=1k cperl=1n)\n.tran 0 10u 0 10n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // One metre at 1k and 1n per metre gives a time constant of 1 us.
    const double rc = 1e3 * 1e-9;
    // The open line's far end: 1 - (4/pi) sum (-1)^n/(2n+1) exp(-(2n+1)^2 pi^2 t/(4RC)).
    EXPECT_LT(circuit_test::trace_at(*ds, "V(b)", 0.05 * rc), 0.02);
    // At t = RC the first term alone counts: 1 - 1.273 * exp(-2.467) = 0.892. R1 is a million
    // times the line resistance and hardly loads it.
    EXPECT_NEAR(circuit_test::trace_at(*ds, "V(b)", rc), 0.892, 0.01);
    EXPECT_NEAR(circuit_test::trace_at(*ds, "V(b)", 10 * rc), 1.0, 1e-3);
}

TEST(UrcCircuit, LumpDiodesConductForwardAndChargeInATransient) {
    // Ncom below the line: the lump diodes are forward biased and pull the
    // line down; their currents are outputs of the line.
    auto ds = circuit_test::run("V1 a 0 PULSE(0 1 0 1n 1n 1 2)\nU1 a b c rc L=1\nR1 b 0 1Meg\nVc c 0 -5\n"
                                ".model rc URC(isperl=1e-12 rsperl=10)\n.tran 0 20n 0 0.1n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_TRUE(ds->var_index("I(U1#dlo1)"));
    // The source holds the near end at 1 V, so a negative far end shows that current flows through
    // the line into Ncom.
    EXPECT_LT(circuit_test::trace_at(*ds, "V(b)", 20e-9), 0.0);
    // Positive current runs from the line node to Ncom, the direction in which add connects the
    // diodes.
    EXPECT_GT(circuit_test::trace_at(*ds, "I(U1#dlo3)", 20e-9), 0.0);
}

}  // namespace
