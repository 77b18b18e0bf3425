/*
 * Checks the IGBT model at three levels: one device evaluated directly, a group loaded inside a
 * small hand-built circuit, and whole netlists run through the simulator. The direct tests share a
 * helper that builds a device from a card and instance values and sets its temperature before
 * anything is read. The analytic slopes are compared with finite differences, while the netlist
 * tests look at current balance and at switching. Controls are given in the order vgs, vds, veb,
 * vrb throughout.
 */
#include "igbt/igbt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "common/circuit_run.hpp"
#include "common/circuit.hpp"
#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::igbt;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;
using ostrel_wave::Dataset;
using circuit_test::run;

Igbt make(const std::string& type, std::map<std::string, double> card, std::map<std::string, double> inst = {}) {
    const Model m = diobjt_test::card(type, std::move(card));
    auto g = Igbt::make(diobjt_test::elem(ElementKind::Mesfet, "Z1", {1, 2, 3}, std::move(inst)), &m);
    EXPECT_TRUE(g) << g.error();
    g->update_temp(27.0);
    return *g;
}

TEST(IgbtModel, NonPositivePhysicalValuesAreRefused) {
    struct Case {
        std::map<std::string, double> card, inst;
    };
    // Each case spoils one value and leaves the rest at their defaults. The NaN case matters
    // because a test such as mup <= 0 is false for NaN, so the refusal has to cover it as well as
    // zero and negative values.
    const Case cases[] = {{{}, {{"area", 0.0}}}, {{{"nb", 0.0}}, {}},  {{{"tau", -1e-6}}, {}},
                          {{}, {{"wb", 0.0}}},   {{{"mun", 0.0}}, {}}, {{{"mup", std::nan("")}}, {}}};
    for (const Case& c : cases) {
        const Model m = diobjt_test::card("nigbt", c.card);
        IgbtGroup g;
        auto st = g.add(diobjt_test::elem(ElementKind::Mesfet, "Z1", {1, 2, 3}, c.inst), &m, {});
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), "Z1: IGBT area, NB, Tau, WB, MUN and MUP must be positive");
        // A refused element must leave nothing behind in the group.
        EXPECT_TRUE(g.is_empty());
    }
}

// A vt given on a p-type card comes out with its sign turned, 4.7 to -4.7, while the default stays
// +4.7 for both types. The instance area 2e-5 gives 0.2 after the factor 1e4; the card's 3e-5
// would have given 0.3.
TEST(IgbtModel, ThresholdPolarityAndElementOverrides) {
    EXPECT_NEAR(make("pigbt", {}).vt_t, 4.7, 1e-12);
    EXPECT_NEAR(make("PIGBT", {{"vt", 4.7}}).vt_t, -4.7, 1e-12);
    EXPECT_NEAR(make("nigbt", {}).vt_t, 4.7, 1e-12);
    EXPECT_EQ(make("pigbt", {}).pol, -1.0);
    // An element area replaces the card's, in cm^2.
    EXPECT_DOUBLE_EQ(make("nigbt", {{"area", 3e-5}}, {{"area", 2e-5}}).area, 0.2);
    EXPECT_DOUBLE_EQ(make("nigbt", {}).wb, 9e-3);
}

TEST(IgbtModel, DerivativesMatchDifferences) {
    const Igbt g = make("nigbt", {{"bvf", 0.2}}, {{"m", 2}});
    // (vgs, vds, veb, vrb): off, saturation with injection, linear region,
    // reversed emitter junction, reversed drain, near the avalanche knee.
    const std::array<double, 4> points[] = {{0.0, 5.0, 0.2, 0.01},  {8.0, 3.0, 0.65, 0.3},
                                            {10.0, 0.4, 0.7, 0.2},  {6.0, 2.0, -0.4, 0.0},
                                            {6.0, -0.5, 0.1, -0.1}, {6.0, 0.005, 0.5, 0.05},
                                            {7.0, 300.0, 0.6, 0.5}};
    for (const auto& p : points) {
        // The previous vds and charge are taken from the centre point and stay fixed while the
        // controls are shifted. If they moved with vds, the difference would miss part of the
        // slope on it.
        const double vds_prev = p[1] - 0.1, qprev = 1e-9;
        const IgbtEval ev = g.eval(p, 1e-12, vds_prev, qprev);
        for (std::size_t k = 0; k < 4; ++k) {
            // The step grows with the control but has a floor: 300 V is shifted by 3e-4, anything
            // below 1 V by 1e-6.
            const double h = 1e-6 * std::max(1.0, std::abs(p[k]));
            auto a = p, b = p;
            a[k] += h;
            b[k] -= h;
            const IgbtEval ea = g.eval(a, 1e-12, vds_prev, qprev), eb = g.eval(b, 1e-12, vds_prev, qprev);
            for (std::size_t i = 0; i < NTERM; ++i) {
                const double fd = (ea.currents[i].v - eb.currents[i].v) / (2 * h);
                // The absolute term lets slopes that are zero or tiny pass, where a purely
                // relative bound would fail on rounding. The charges below use a smaller one,
                // 1e-15.
                EXPECT_NEAR(ev.currents[i].d[k], fd, 1e-4 * std::abs(fd) + 1e-9)
                    << "current " << i << " control " << k << " at " << p[0] << "," << p[1] << "," << p[2];
            }
            for (std::size_t j = 0; j < NCHG; ++j) {
                const double fd = (ea.charges[j].v - eb.charges[j].v) / (2 * h);
                EXPECT_NEAR(ev.charges[j].d[k], fd, 1e-4 * std::abs(fd) + 1e-15)
                    << "charge " << j << " control " << k << " at " << p[0] << "," << p[1] << "," << p[2];
            }
        }
        // The terminal currents must cancel at every point, whatever the bias. The 1e-18 keeps the
        // bound above zero when the collector current vanishes.
        double sum = 0.0;
        for (const auto& i : ev.currents) sum += i.v;
        EXPECT_NEAR(sum, 0.0, 1e-12 * std::abs(ev.currents[COLL].v) + 1e-18);
    }
}

TEST(IgbtModel, NoInjectionWithoutForwardJunction) {
    const Igbt g = make("nigbt", {});
    const IgbtEval at0 = g.eval({8.0, 2.0, 0.0, 0.1}, 0.0, 2.0, 0.0);
    EXPECT_EQ(g.p0_of(D::var(0.0, VEB)).v, 0.0);
    // Rb = W/(q mun A nb) with W = wb - wbcj.
    const double w = g.wb - g.wdep(D::cst(2.0)).v;
    // With no injected charge the collector current is just the 0.1 V drop over Rb; 1500 and 2e14
    // stand for mun and nb in the formula above.
    EXPECT_NEAR(at0.currents[COLL].v, 0.1 * 1.602176634e-19 * 1500 * g.area * 2e14 / w, 1e-9);
    const IgbtEval rev = g.eval({8.0, 2.0, -0.3, 0.1}, 0.0, 2.0, 0.0);
    EXPECT_LT(rev.charges[QEB].v, 0.0);
}

TEST(IgbtCircuit, ParallelDevicesShareTheCurrent) {
    auto ds = run("VC c 0 10\nVG g 0 10\nR1 c a 1\nZ1 a g 0 zm\nZ2 a g 0 zm\n.model zm nigbt\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto v = [&](const char* n) { return ds->runs[0].columns.get(*ds->var_index(n), 0).real(); };
    // Both halves conduct the same current; the pins sum to zero.
    EXPECT_GT(v("Ic(Z1)"), 0.1);
    EXPECT_NEAR(v("Ic(Z1)"), v("Ic(Z2)"), 1e-9);
    EXPECT_NEAR(v("Ic(Z1)") + v("Ig(Z1)") + v("Ie(Z1)"), 0.0, 1e-6 * v("Ic(Z1)"));
    EXPECT_NEAR(v("Id(m1:Z1)"), -v("Is(m1:Z1)"), 1e-12);
    // A source's current counts as positive into its plus terminal, so a supply delivering power
    // reads negative and is negated here. It feeds both collectors through R1, hence the factor
    // two.
    EXPECT_NEAR(-ds->runs[0].columns.get(*ds->var_index("I(VC)"), 0).real(), 2 * v("Ic(Z1)"), 1e-6);
}

TEST(IgbtGroup, InternalNodesAndOutputsInOrder) {
    const Model m = diobjt_test::card("nigbt", {});
    family_test::Circuit b;
    b.vsrc("VC", "c", "0", 0.0);
    b.vsrc("VG", "g", "0", 0.0);
    for (const char* z : {"Z1", "Z2"}) b.add(diobjt_test::elem(ElementKind::Mesfet, z, {1, 2, 0}), m);
    const auto err = b.build();
    ASSERT_FALSE(err) << *err;
    IgbtGroup& g = b.group<IgbtGroup>();
    // In element order, after the pins and the sources' branches.
    const std::size_t first = b.unknown("Z1#emitter");
    // Ground is 0, the nodes c and g are 1 and 2, and the two source branches 3 and 4, so the
    // first internal node is 5.
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(b.unknown("Z1#base"), first + 1);
    EXPECT_EQ(b.unknown("Z2#emitter"), first + 2);
    EXPECT_EQ(b.unknown("Z2#base"), first + 3);
    std::vector<ostrel_sim::ctx::OutVar> outs;
    g.outputs(outs);
    const std::vector<std::string> want{"Ic(Z1)", "Ig(Z1)", "Ie(Z1)", "I(cdg:Z1)", "Id(m1:Z1)", "Ig(m1:Z1)",
                                        "Is(m1:Z1)", "Ic(Z2)", "Ig(Z2)", "Ie(Z2)", "I(cdg:Z2)", "Id(m1:Z2)",
                                        "Ig(m1:Z2)", "Is(m1:Z2)"};
    ASSERT_EQ(outs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(outs[i].name, want[i]);
        EXPECT_EQ(outs[i].kind, ostrel_wave::VarKind::DeviceCurrent);
    }
    ostrel_sim::ctx::States st;
    ostrel_sim::ctx::SimParams p;
    ostrel_sim::ctx::TruncCtx tc{.min_step = 0, .time = 0, .states = st, .params = p, .integ = {}};
    // An empty group sets no limit on the time step, and infinity leaves a minimum taken over
    // several groups unchanged.
    EXPECT_TRUE(std::isinf(IgbtGroup().trunc(tc, {}, {})));
}

TEST(IgbtGroup, FirstIterationStartsAtThreshold) {
    for (bool off : {false, true}) {
        const Model m = diobjt_test::card("nigbt", {});
        auto e = diobjt_test::elem(ElementKind::Mesfet, "Z1", {1, 2, 0});
        if (off) e.flags = {"OFF"};
        family_test::Circuit b;
        b.vsrc("VC", "c", "0", 20.0);
        b.vsrc("VG", "g", "0", 12.0);
        b.add(std::move(e), m);
        const auto err = b.build();
        ASSERT_FALSE(err) << *err;
        // The iterate holds 20 V and 12 V so that a first load which read it would show up: vgs
        // must come out as 4.7, or 0 with OFF, and not 12.
        b.x()[1] = 20.0;
        b.x()[2] = 12.0;
        std::vector<double> a, r;
        b.load(std::nullopt, true, a, r);
        // The kernel keeps the controls it evaluated at in its first slots.
        EXPECT_NEAR(b.states()[0][0], off ? 0.0 : 4.7, 1e-12);
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(b.states()[0][k], 0.0);
    }
}

// A low-side IGBT switching an inductive load with a freewheeling diode.
TEST(IgbtCircuit, SwitchingTransientConverges) {
    for (const char* type : {"nigbt", "pigbt"}) {
        const bool n = std::string(type) == "nigbt";
        const std::string s = n ? "" : "-";
        // VX holds x at 0 V, so RL is 10 ohm from c to ground. With the gate at 0 and L1 a short
        // at the operating point, about 10 A already flows in L1 before the pulse. The p-type run
        // mirrors the supply, the pulse and the diode.
        const std::string body =
            "VCC vcc 0 " + s + "100\nVG g 0 PULSE(0 " + s + "15 1u 100n 100n 5u 20u)\nRG g gi 10\n"
            "L1 vcc c 200u\nR1 vcc c 1k\nRL c x 10\nVX x 0 0\n" +
            (n ? "D1 c vcc dd\nZ1 c gi 0 zm\n" : "D1 vcc c dd\nZ1 c gi 0 zm\n") +
            ".model dd d(is=1e-12 rs=0.01)\n.model zm " + type + "\n.tran 0 40u 0 20n\n";
        auto ds = run(body);
        ASSERT_TRUE(ds) << type << ": " << ds.error().message();
        const auto& cols = ds->runs[0].columns;
        const std::size_t t = *ds->var_index("time"), ic = *ds->var_index("Ic(Z1)");
        double on = 0.0, off = 0.0;
        for (std::size_t i = 0; i < cols.len(); ++i) {
            const double ti = cols.get(t, i).real();
            // The gate is fully on from 1.1 to 6.1 us, so 5.2 to 5.8 us lies inside the pulse, and
            // 18.5 to 19.5 us lies before the next one at 21 us. The last point in each window is
            // the one kept.
            if (std::abs(ti - 5.5e-6) < 0.3e-6) on = cols.get(ic, i).real();
            if (std::abs(ti - 19e-6) < 0.5e-6) off = cols.get(ic, i).real();
        }
        const double sign = n ? 1.0 : -1.0;
        // If no point fell in the on window, on would still be 0 and fail here.
        EXPECT_GT(sign * on, 0.5) << type;
        EXPECT_LT(std::abs(off), 0.05 * std::abs(on)) << type;
    }
}

}  // namespace
