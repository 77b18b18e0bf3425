// Behavioural sources and switches from netlist text through elaboration
// and the engine, with the core's stand-in resistors and sources.
#include <gtest/gtest.h>

#include <cmath>

#include "common/circuit_run.hpp"
#include "test_groups.hpp"

namespace {

using namespace ostrel_sim;
using ostrel_netlist::circuit::FlatCircuit;

// Builds the engine straight from netlist text. A failed build is recorded and leaves e null, so
// each test asserts r.e before it uses the engine.
struct Circuit {
    FlatCircuit c;
    std::unique_ptr<engine::Engine> e;
    explicit Circuit(std::string_view body) : c(circuit_test::circuit(std::string(body))) {
        auto built = engine::build_engine(c, core_test::test_families(), core_test::test_special());
        EXPECT_TRUE(built) << built.error().message();
        if (built) e = std::move(*built);
    }
    // An unknown name fails the test and returns NAN, which no tolerance check accepts.
    double v(std::string_view name) const {
        for (std::size_t i = 0; i < c.node_names.size(); ++i)
            if (c.node_names[i] == name) return e->iterate.x[i];
        ADD_FAILURE() << "no node " << name;
        return NAN;
    }
    // Changes the value inside the built engine, so the switch states survive from one sweep point
    // to the next. Names match without regard to case, which lets "v1" find V1; a name without a
    // match changes nothing. The cast relies on the kind "V" being the test source of these
    // families.
    void set_source(std::string_view name, double value) {
        for (auto& g : e->groups)
            if (g->kind() == "V")
                for (auto& d : static_cast<core_test::TestV&>(*g).devs)
                    if (ascii::ieq(d.name, name)) d.v = value;
    }
};

TEST(NetlistBehavioral, DoublesItsInput) {
    Circuit r("V1 1 0 1.5\nB1 2 0 V=V(1)*2\nR1 2 0 1k\n.op\n");
    ASSERT_TRUE(r.e);
    auto m = r.e->op(true);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_NEAR(r.v("2"), 3.0, 1e-9);
}

TEST(NetlistBehavioral, NonlinearCurrentAndResistanceForms) {
    // I = V(1)^2 / 1k into a 1k load, R = 2k + V(1) across a source.
    Circuit r("V1 1 0 2\nB1 0 2 I=V(1)*V(1)/1k\nR1 2 0 1k\nB2 1 3 R=2k+V(1)\nR2 3 0 1k\n.op\n");
    ASSERT_TRUE(r.e);
    ASSERT_TRUE(r.e->op(true));
    // B1 runs from ground to node 2, so its 2*2/1k = 4 mA flows into the load and raises it to +4
    // V.
    EXPECT_NEAR(r.v("2"), 4.0, 1e-9);
    // B2 is 2000 + 2 = 2002 ohm, in series with 1k across 2 V.
    EXPECT_NEAR(r.v("3"), 2.0 * 1000.0 / 3002.0, 1e-9);
}

// With vt=1 and vh=0.5 the switch closes above 1.5 V and opens below 0.5 V. At 1 V it keeps its
// state, so the same control voltage reads open on the way up and closed on the way back.
TEST(NetlistSwitch, DcSweepUpAndBackShowsHysteresis) {
    Circuit r("V1 c 0 0\nV2 a 0 1\nS1 a b c 0 sw\nR1 b 0 1k\n.model sw sw(vt=1 vh=0.5)\n.op\n");
    ASSERT_TRUE(r.e);
    std::vector<int> states;
    r.e->dc_point(false);
    const double sweep[] = {0.0, 1.0, 2.0, 1.0, 0.0, 1.0};
    for (double vc : sweep) {
        r.set_source("v1", vc);
        auto m = r.e->op(false);
        ASSERT_TRUE(m) << m.error().message();
        // Called after each solved point so that the next one starts from the switch state just
        // found; without that history the points at 1 V could not differ.
        r.e->dc_point(true);
        states.push_back(r.v("b") > 0.5);
    }
    EXPECT_EQ(states, (std::vector<int>{0, 0, 1, 1, 0, 0}));
}

TEST(NetlistSwitch, SensedCurrentAndSetupErrors) {
    // The closed switch is 1 ohm in series with 1k across 1 V, so it carries 1/1001 A, which B1
    // turns into a voltage at d.
    Circuit r("V1 c 0 1\nV2 a 0 1\nS1 a b c 0 sw\nR1 b 0 1k\nB1 d 0 V=I(S1)*1000\nR2 d 0 1k\n.model sw sw(vt=0.5)\n.op\n");
    ASSERT_TRUE(r.e);
    ASSERT_TRUE(r.e->op(true));
    // The S current is read from n2 to n1.
    EXPECT_NEAR(r.v("d"), -1000.0 / 1001.0, 1e-6);

    struct Row {
        const char* body;
        const char* error;
    };
    const Row rows[] = {
        {"V1 c 0 1\nS1 a 0 c 0 sw\nR1 a 0 1\n.model sw sw(level=2 vt=1 vh=0.1)\n.op\n",
         "S1: Missing negative hysteresis in model sw"},
        {"V1 c 0 1\nW1 a 0 vx wm\nR1 a 0 1\n.model wm csw(it=1m)\n.op\n", "W1: unknown controlling source vx"},
    };
    for (const auto& row : rows) {
        const FlatCircuit c = circuit_test::circuit(std::string(row.body));
        auto built = engine::build_engine(c, core_test::test_families(), core_test::test_special());
        // Both netlists parse but must fail while the engine is built, the first for a positive vh
        // at level 2, the second for a W element that senses a source the circuit does not have.
        ASSERT_FALSE(built) << row.body;
        EXPECT_EQ(built.error().text(), row.error);
    }
}

// Runs the same six control values through a .dc list statement, so the analysis itself has to
// keep the listed order and carry the switch state between points.
TEST(NetlistSwitch, DcSweepStatementTracesTheHysteresisLoop) {
    const std::string text = "V1 c 0 0\nV2 a 0 1\nS1 a b c 0 sw\nR1 b 0 1k\n"
                             ".model sw sw(vt=1 vh=0.5)\n.dc V1 list 0 1 2 1 0 1\n";
    auto ds = circuit_test::run(text);
    ASSERT_TRUE(ds) << ds.error().message();
    const auto k = ds->var_index("V(b)");
    ASSERT_TRUE(k);
    std::vector<int> on;
    // Columns hold complex values, so the real part is compared. A closed switch puts nearly 1 V
    // on b and an open one nearly 0, so 0.5 tells them apart.
    for (std::size_t i = 0; i < ds->runs[0].len(); ++i) on.push_back(ds->runs[0].columns.get(*k, i).real() > 0.5);
    EXPECT_EQ(on, (std::vector<int>{0, 0, 1, 1, 0, 0}));
}

}  // namespace
