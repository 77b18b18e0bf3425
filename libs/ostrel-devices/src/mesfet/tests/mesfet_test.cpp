/*
 * Tests the MESFET at three levels: model functions called directly on a device built by add,
 * netlists run through the simulator, and a bench circuit that gives access to the device group.
 * Expected values come from the model equations worked by hand, from finite differences or from
 * comparing one analysis with another. The direct tests need no circuit because the channel and
 * charge functions depend on the record alone.
 */
#include "mesfet/mesfet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "common/circuit.hpp"
#include "common/records.hpp"
#include "common/circuit_run.hpp"

namespace {

using circuit_test::run;
using circuit_test::value;

using namespace ostrel_sim::devices::mesfet;
using ostrel_sim::devices::Model;
using ostrel_wave::Dataset;
using family_test::Circuit;

// Returns a copy, so the device outlives its local group. No unknowns or matrix slots are
// allocated, so it suits the functions that leave the kernel alone.
Mesfet device(std::map<std::string, double> params, std::map<std::string, double> inst = {}) {
    MesfetGroup g;
    const Model m = diobjt_test::card("nmf", std::move(params));
    auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Mesfet, "z1", {1, 2, 3},
                               std::move(inst));
    EXPECT_TRUE(g.add(e, &m, {}));
    return g.mesfets.at(0);
}

// The drain-source voltage borrows the VGD derivative slot, which does not matter since only the
// value is returned.
double chan(const Mesfet& z, double vgs, double vds) {
    return z.channel(D::var(vgs, VGS), D::var(vds, VGD)).v;
}

TEST(MesfetModel, DefaultsWithoutACard) {
    MesfetGroup g;
    auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Mesfet, "z1", {1, 2, 3});
    ASSERT_TRUE(g.add(e, nullptr, {}));
    const Mesfet& z = g.mesfets[0];
    EXPECT_EQ(z.polarity, 1.0);
    EXPECT_EQ(z.card.vto, -2.0);
    EXPECT_EQ(z.card.beta, 2.5e-3);
    EXPECT_EQ(z.card.b, 0.3);
    EXPECT_EQ(z.card.alpha, 2.0);
    // vgst is -1 + 2 = 1 and 5 V lies beyond 3 / alpha = 1.5 V, so the cubic factor plays no part
    // and 2.5e-3 / (1 + 0.3) remains.
    EXPECT_DOUBLE_EQ(chan(z, -1.0, 5.0), 2.5e-3 / 1.3);
    EXPECT_EQ(g.kind(), "Z");
}

TEST(MesfetModel, ChannelIsContinuousAtThreeOverAlpha) {
    // An alpha of 1.5 puts the change of branch at 3 / 1.5 = 2 V, the point probed from both sides
    // below.
    const Mesfet z = device({{"alpha", 1.5}, {"lambda", 0.05}, {"area", 1.0}});
    for (double vgs : {-1.5, 0.0, 0.4}) {
        const double at = chan(z, vgs, 2.0);
        EXPECT_NEAR(chan(z, vgs, 2.0 * (1 - 1e-10)), at, 1e-8 * at);
        EXPECT_NEAR(chan(z, vgs, 2.0 * (1 + 1e-10)), at, 1e-8 * at);
    }
    // -2 is exactly the pinch-off voltage and must already count as off, with zero derivatives as
    // well as zero current.
    for (double vgs : {-2.0, -3.0}) {
        const D i = z.channel(D::var(vgs, VGS), D::var(1.0, VGD));
        EXPECT_EQ(i.v, 0.0);
        for (double d : i.d) EXPECT_EQ(d, 0.0);
    }
}

TEST(MesfetModel, DcSplitGivesThePartialCapacitances) {
    const Mesfet z = device({{"cgs", 2e-12}, {"cgd", 0.5e-12}, {"pb", 0.9}, {"alpha", 3.0}});
    // The pairs cover a normal bias, one with both junctions forward, and one with vgd above vgs,
    // where the two ends trade roles.
    for (auto [gs, gd] : {std::pair{-1.0, -4.0}, std::pair{0.6, 0.1}, std::pair{-3.0, -2.0}}) {
        const D vgs = D::var(gs, VGS), vgd = D::var(gd, VGD);
        const double q = z.gate_charge(vgs, vgd).v;
        const auto split = z.split_charge(vgs, vgd, gs, gd, q, q);
        // The reference equals the bias, so the differences are exactly zero and each branch
        // returns the charge passed in.
        EXPECT_EQ(split[0].v, q);
        EXPECT_EQ(split[1].v, q);
        const double h = 1e-6;
        // Each central difference moves one voltage and holds the other, which is the partial
        // derivative the matching branch should carry.
        const double dqs = (z.gate_charge(D::cst(gs + h), vgd).v - z.gate_charge(D::cst(gs - h), vgd).v) / (2 * h);
        const double dqd = (z.gate_charge(vgs, D::cst(gd + h)).v - z.gate_charge(vgs, D::cst(gd - h)).v) / (2 * h);
        EXPECT_NEAR(split[0].d[VGS], dqs, 1e-6 * std::abs(dqs));
        // Exact zero is expected: the charges subtracted from each other have the same derivative
        // in the other voltage, so it cancels.
        EXPECT_EQ(split[0].d[VGD], 0.0);
        EXPECT_NEAR(split[1].d[VGD], dqd, 1e-6 * std::abs(dqd));
        EXPECT_EQ(split[1].d[VGS], 0.0);
    }
}

TEST(MesfetModel, OutOfRangeCardsStayFinite) {
    // Without alpha no drain current flows; a low junction potential moves
    // the charge's break point but keeps it continuous.
    const Mesfet z0 = device({{"alpha", 0.0}, {"cgs", 1e-12}});
    EXPECT_EQ(chan(z0, 0.0, 3.0), 0.0);
    // Equal voltages with no smoothing width put a zero under the root, where an unguarded slope
    // would be infinite.
    EXPECT_TRUE(std::isfinite(z0.gate_charge(D::var(-1.0, VGS), D::var(-1.0, VGD)).v));
    const Mesfet lo = device({{"pb", 0.4}, {"cgs", 1e-12}});
    const double vb = 0.2;  // half the potential
    // The drain is kept 5 V above the source, so veff1 stays close to the gate-source voltage.
    auto q = [&](double v) { return lo.gate_charge(D::var(v, VGS), D::var(v - 5.0, VGD)).v; };
    double v1 = 0.0, v2 = 1.0;  // the gate voltage at which vnew crosses vb
    // Bisection for the gate voltage at the break, repeating the smoothing of gate_charge: 0.25 is
    // (1 / alpha)^2 for the default alpha of 2, and 2.0 is the negated default vto. A change to
    // that smoothing has to be made here too.
    for (int k = 0; k < 100; ++k) {
        const double v = 0.5 * (v1 + v2);
        const D vg = D::var(v, VGS), vd = D::var(v - 5.0, VGD);
        const D s = (vg - vd) * (vg - vd) + 0.25;
        const double veff1 = (vg.v + vd.v + std::sqrt(s.v)) / 2;
        const double vnew = (veff1 - 2.0 + std::sqrt((veff1 + 2.0) * (veff1 + 2.0) + 0.04)) / 2;
        (vnew < vb ? v1 : v2) = v;
    }
    // Across 2e-9 V a slope of about 1.4e-12 F accounts for some 3e-21 C, so a difference of 1e-19
    // C would mean a jump.
    EXPECT_NEAR(q(v1 - 1e-9), q(v1 + 1e-9), 1e-19);
    // At 2 V the junction is far beyond its 0.4 V potential, where the depletion root would turn
    // negative and the tangent has to take over.
    for (double v : {-1.0, 0.5, 2.0}) EXPECT_TRUE(std::isfinite(q(v)));
}

// The p-type run mirrors both supplies and expects the same 1.923 mA with the opposite sign. The
// gate at -1 V and drain at 5 V keep the n-type device saturated.
TEST(MesfetCircuit, OperatingPointOfBothPolarities) {
    for (double pol : {1.0, -1.0}) {
        const std::string s = pol > 0 ? "" : "-", n = pol > 0 ? "-" : "";
        auto ds = run("VD d 0 " + s + "5\nVG g 0 " + n + "1\nZ1 d g 0 zm\n.model zm " +
                      (pol > 0 ? "nmf" : "pmf") + "(vto=-2 beta=2.5e-3 b=0.3 alpha=2)\n.op\n");
        ASSERT_TRUE(ds) << ds.error().message();
        EXPECT_NEAR(value(*ds, "Id(Z1)"), pol * 2.5e-3 / 1.3, 1e-9);
        EXPECT_NEAR(value(*ds, "Is(Z1)"), -value(*ds, "Id(Z1)") - value(*ds, "Ig(Z1)"), 1e-18);
    }
}

// A common-source stage with gate charges: runs in transient and AC, the
// low-frequency gain is -gm R.
TEST(MesfetCircuit, CommonSourceInTransientAndAc) {
    const std::string stage =
        "VDD dd 0 5\nVIN in 0 -0.8 SINE(-0.8 0.01 1meg) AC 1\nR1 dd d 1k\nZ1 d in 0 zm\n"
        ".model zm nmf(vto=-2 beta=2.5e-3 b=0.3 alpha=2 cgs=1p cgd=0.2p rd=5 rs=5)\n";
    auto tr = run(stage + ".tran 2n 3u\n");
    ASSERT_TRUE(tr) << tr.error().message();
    const auto ac = run(stage + ".ac dec 1 1k 10g\n");
    ASSERT_TRUE(ac) << ac.error().message();
    auto op = run(stage + ".op\n");
    ASSERT_TRUE(op) << op.error().message();
    const double vd = value(*op, "V(d)");
    const auto k = ac->var_index("V(d)");
    ASSERT_TRUE(k);
    const std::complex<double> g0 = ac->runs[0].columns.get(*k, 0);
    EXPECT_LT(g0.real(), -1.0);
    EXPECT_NEAR(g0.imag(), 0.0, 1e-4);
    // The transient's drain swings around the operating point by the gain.
    const auto& cols = tr->runs[0].columns;
    const auto kd = tr->var_index("V(d)");
    double lo = 1e9, hi = -1e9;
    // The first half of the samples is skipped to leave out the start of the run.
    for (std::size_t i = cols.len() / 2; i < cols.len(); ++i) {
        lo = std::min(lo, cols.get(*kd, i).real());
        hi = std::max(hi, cols.get(*kd, i).real());
    }
    // The 10 mV sine should appear at the drain multiplied by the AC gain, within 2 %, and centred
    // on the operating point. This ties the transient, AC and DC results to one another.
    EXPECT_NEAR(0.5 * (hi - lo), 0.01 * std::abs(g0), 0.02 * 0.01 * std::abs(g0));
    EXPECT_NEAR(0.5 * (hi + lo), vd, 2e-3);
    // Far above the corner the gate capacitances take over.
    EXPECT_LT(std::abs(ac->runs[0].columns.get(*k, ac->runs[0].len() - 1)), std::abs(g0));
}

// A grounded-source device with 3 V on the drain and 0.7 V on the gate, which drives the
// gate-source junction forward. The card is the one thing that varies between the tests.
struct Bias {
    Circuit bench;
    explicit Bias(std::map<std::string, double> card) {
        bench.vsrc("VD", "d", "0", 3.0);
        bench.vsrc("VG", "g", "0", 0.7);
        bench.add(diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Mesfet, "z1", {bench.node("d"), bench.node("g"), 0}),
                  diobjt_test::card("nmf", std::move(card)));
        const auto err = bench.build();
        EXPECT_FALSE(err) << *err;
    }
    MesfetGroup& g() { return bench.group<MesfetGroup>(); }
};

TEST(MesfetGroup, RealSourceCurrentBalancesBehindTheResistance) {
    Bias b({{"rs", 20.0}, {"rd", 10.0}});
    EXPECT_NE(b.bench.unknown("z1#source"), 0u);
    ASSERT_TRUE(b.bench.op());
    const auto out = b.bench.outputs();  // VD, VG, then Id, Ig, Is
    // Exact equality holds because eval_outputs computes Is from the other two currents.
    EXPECT_EQ(out[4], -(out[2] + out[3]));
    EXPECT_GT(out[3], 1e-9);  // a forward-biased gate
}

TEST(MesfetGroup, CircuitTemperatureLeavesItAlone) {
    Bias b({{"rs", 20.0}});
    ASSERT_TRUE(b.bench.op());
    const auto before = b.bench.outputs();
    // The 120 degrees must have no effect, since the thermal voltage follows tnom. Exact equality
    // after a second solve also shows that the kernel reset loses nothing the result depends on.
    ASSERT_TRUE(b.g().set_temp(b.bench.params(), 120.0));
    ASSERT_TRUE(b.bench.op());
    EXPECT_EQ(b.bench.outputs(), before);
}

TEST(MesfetGroup, FourNoiseSources) {
    // No rs is given, so its source is still listed but has zero density.
    Bias b({{"rd", 10.0}, {"kf", 1e-16}});
    ASSERT_TRUE(b.bench.op());
    std::vector<ostrel_sim::ctx::NoiseSrc> srcs;
    b.g().noise({b.bench.x(), b.bench.states(), b.bench.params(), 1e3}, srcs);
    ASSERT_EQ(srcs.size(), 4u);
    const char* labels[] = {"rd", "rs", "sid", "fid"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(srcs[i].label, labels[i]);
    EXPECT_EQ(srcs[1].density, 0.0);
    EXPECT_GT(srcs[2].density, 0.0);
}

}  // namespace
