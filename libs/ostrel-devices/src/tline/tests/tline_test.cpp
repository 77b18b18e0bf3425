// The lossless line: its parameters and errors, DC connection, a step into
// a matched line, the exact AC two-port, and a run continued from a state
// file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "ostrel_devices/registry.hpp"
#include "ostrel_testing/temp_dir.hpp"
#include "common/circuit.hpp"
#include "common/circuit_run.hpp"
#include "tline/tline.hpp"
#include "ostrel_sim/analysis.hpp"

namespace {

using namespace ostrel_sim::devices::tline;
using family_test::Circuit;
using ostrel_testing::TempDir;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;

// Port 1 lies between node 1 and ground, port 2 between node 2 and ground. No impedance is filled
// in, so each test decides whether z0 is given.
Element line(std::map<std::string, double> params) {
    Element e;
    e.kind = ElementKind::TLine;
    e.name = "t1";
    e.nodes = {1, 0, 2, 0};
    for (auto& [k, v] : params) e.params[k] = v;
    return e;
}

TEST(TLineSetup, ImpedanceDelayAndInitialValues) {
    struct Case {
        std::map<std::string, double> params;
        double z0, td;
    };
    // Without td the delay is nl / f, with defaults of 0.25 and 1 GHz: 0.25 / 1e9 = 2.5e-10, and
    // 0.25 / 1e6 = 2.5e-7. zo wins when both spellings are present. An explicit td of 0 is kept
    // and not taken as missing.
    const Case cases[] = {
        {{{"z0", 75}, {"td", 1e-9}}, 75, 1e-9},
        {{{"zo", 60}}, 60, 2.5e-10},
        {{{"zo", 60}, {"z0", 75}}, 60, 2.5e-10},
        {{{"z0", 50}, {"f", 1e6}}, 50, 2.5e-7},
        {{{"z0", 50}, {"f", 1e6}, {"nl", 1}}, 50, 1e-6},
        {{{"z0", 50}, {"td", 0}}, 50, 0},
    };
    for (const auto& c : cases) {
        TLineGroup g;
        ASSERT_TRUE(g.add(line(c.params)));
        EXPECT_EQ(g.lines()[0].z0, c.z0);
        EXPECT_DOUBLE_EQ(g.lines()[0].td, c.td);
        EXPECT_FALSE(g.lines()[0].ic);
    }
    TLineGroup g;
    ASSERT_TRUE(g.add(line({{"z0", 50}, {"ic", 1}})));
    ASSERT_TRUE(g.add(line({{"z0", 50}, {"ic2", 5}})));
    // ic fills the first of the four values and ic2 the second; giving any one of them sets the
    // rest to 0.
    EXPECT_EQ(*g.lines()[0].ic, (PortValues{1, 0, 0, 0}));
    EXPECT_EQ(*g.lines()[1].ic, (PortValues{0, 5, 0, 0}));
}

TEST(TLineSetup, Errors) {
    struct Case {
        std::map<std::string, double> params;
        const char* message;
    };
    // The first row has two faults, and the missing impedance is the one reported. f = -1 fails
    // through the delay derived from it, 0.25 / -1. NaN compares false with everything, so the
    // check must be written so that it is refused too.
    const Case cases[] = {
        {{{"td", -1}}, "setup error: t1: transmission line Z0 must be given"},
        {{{"z0", 50}, {"f", -1}}, "setup error: t1: Zo must be positive and Td not negative"},
        {{{"z0", 0}}, "setup error: t1: Zo must be positive and Td not negative"},
        {{{"z0", -5}}, "setup error: t1: Zo must be positive and Td not negative"},
        {{{"z0", 50}, {"td", -1e-9}}, "setup error: t1: Zo must be positive and Td not negative"},
        {{{"z0", NAN}}, "setup error: t1: Zo must be positive and Td not negative"},
    };
    for (const auto& c : cases) {
        TLineGroup g;
        auto st = g.add(line(c.params));
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), c.message);
        // A refused element must leave no half-built line in the group.
        EXPECT_EQ(g.len(), 0u);
    }
}

TEST(TLineDc, PortsAreConnected) {
    auto ds = circuit_test::run("V1 a 0 3\nR1 b 0 100\nT1 a 0 b 0 Z0=50 Td=1n\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_NEAR(circuit_test::value(*ds, "V(b)"), 3.0, 1e-12);
    // 3 V across 100 ohm is 30 mA. Currents count into the terminals, so what enters at a leaves
    // at b, and each port's return terminal carries the opposite of its signal terminal.
    EXPECT_NEAR(circuit_test::value(*ds, "Ia(T1)"), 0.03, 1e-12);
    EXPECT_NEAR(circuit_test::value(*ds, "Ib(T1)"), -0.03, 1e-12);
    EXPECT_NEAR(circuit_test::value(*ds, "Ic(T1)"), -0.03, 1e-12);
}

TEST(TLineTran, MatchedStepArrivesOneDelayLaterAtHalfAmplitude) {
    auto ds = circuit_test::run("V1 in 0 PULSE(0 2 1n 10p 10p 100n 200n)\nRs in a 50\nT1 a 0 b 0 Z0=50 Td=5n\n"
                                "Rl b 0 50\n.tran 0 20n 0 0.02n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    auto at = [&](const char* v, double t) { return circuit_test::trace_at(*ds, v, t); };
    // The edge leaves at 1 ns, rises in 10 ps and needs 5 ns, so it reaches b between 6.00 and
    // 6.01 ns. The amplitude is 2 V * 50 / (50 + 50) = 1 V. A reflection would be back at a from
    // 11 ns on, which is why 11.1 ns is sampled there.
    EXPECT_NEAR(at("V(b)", 5.9e-9), 0.0, 1e-9);
    for (double t : {6.05e-9, 6.2e-9, 10e-9, 16e-9, 20e-9}) EXPECT_NEAR(at("V(b)", t), 1.0, 1e-6) << t;
    // Nothing comes back: the near end stays at half the source.
    for (double t : {1.2e-9, 8e-9, 11.1e-9, 12e-9, 19e-9}) EXPECT_NEAR(at("V(a)", t), 1.0, 1e-6) << t;
}

TEST(TLineTran, InitialValuesHoldTheFarEndForOneDelay) {
    // uic: the far end sees IC1..IC4 until t reaches Td; here v1 = 2 at the
    // near end drives port 2 through its characteristic equation.
    auto ds = circuit_test::run("R1 a 0 50\nRl b 0 50\nT1 a 0 b 0 Z0=50 Td=5n IC1=2\n.tran 0 8n 0 0.05n uic\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // The matched load takes half of the initial 2 V. After 5 ns the line sees the values of the
    // run itself, which has no source, so the far end drops to 0.
    EXPECT_NEAR(circuit_test::trace_at(*ds, "V(b)", 2e-9), 1.0, 1e-9);
    EXPECT_NEAR(circuit_test::trace_at(*ds, "V(b)", 4.9e-9), 1.0, 1e-9);
    EXPECT_NEAR(circuit_test::trace_at(*ds, "V(b)", 7e-9), 0.0, 1e-9);
}

TEST(TLineTran, ZeroDelayIsADirectConnection) {
    auto ds = circuit_test::run("V1 a 0 SINE(0 1 1Meg)\nR1 b 0 100\nT1 a 0 b 0 Z0=50 Td=0\n.tran 0 1u 0 10n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // The sample times lie away from the start, and the tight tolerance rules out even one time
    // step of lag between the ends.
    for (double t : {0.13e-6, 0.5e-6, 0.77e-6})
        EXPECT_NEAR(circuit_test::trace_at(*ds, "V(b)", t), circuit_test::trace_at(*ds, "V(a)", t), 1e-12);
}

TEST(TLineAc, TwoPortMatchesTheAnalyticLine) {
    using C = std::complex<double>;
    const double z0 = 50, td = 1e-9, rs = 30, rl = 100;
    Circuit c;
    c.vsrc("v1", "s", "0", 0.0, 1.0);
    c.res("s", "a", rs);
    c.res("b", "0", rl);
    Element e;
    e.kind = ElementKind::TLine;
    e.name = "t1";
    // Looking up a and b by name gives the nodes the resistors already use.
    e.nodes = {c.node("a"), 0, c.node("b"), 0};
    e.params = {{"z0", z0}, {"td", td}};
    c.add(e);
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.op());
    // The line is about 0.01, 0.13 and 0.77 wavelengths long at these frequencies, so sine and
    // cosine are tested with both signs.
    for (double f : {1e7, 1.3e8, 7.7e8}) {
        const double w = 2 * M_PI * f;
        // The chain matrix of a lossless line, whose first and last entries are both cos(w td).
        const C a = std::cos(w * td), b = C(0, z0 * std::sin(w * td)), cc = C(0, std::sin(w * td) / z0);
        // Input impedance of the terminated line, then the divider and the transfer.
        const C zin = (a * rl + b) / (cc * rl + a);
        const C va = zin / (zin + rs);
        const C vb = va * rl / (a * rl + b);
        const auto x = c.ac(w);
        EXPECT_NEAR(std::abs(x[c.node("a")] - va), 0.0, 1e-12) << f;
        EXPECT_NEAR(std::abs(x[c.node("b")] - vb), 0.0, 1e-12) << f;
    }
}

// Runs a netlist through parser, elaboration and the first analysis of its first circuit, with
// output under dir. Calls that pass the same directory can share a state file.
ostrel::Expected<ostrel_wave::Dataset, ostrel_sim::SimError> run_in(const std::filesystem::path& dir,
                                                                     const std::string& body) {
    // The added line takes the place of the title, so the first element of body is not swallowed.
    auto nl = ostrel_netlist::parser::parse_str("circuit\n" + body, "t.cir");
    auto r = ostrel_netlist::elab::elaborate(nl, [] {
        ostrel_netlist::elab::ElabOptions o;
        o.cards = &ostrel_sim::devices::card_schema();
        return o;
    }());
    // Elaboration has its own error type, so its message is wrapped to fit the return type.
    if (!r) return ostrel::unexpected(ostrel_sim::SimError::setup(r.error().message()));
    ostrel_sim::SimOptions o;
    o.out_base = dir / "line";
    const auto& c = r->circuits.front();
    return ostrel_sim::analysis::run(c, c.analyses.front(), o);
}

TEST(TLineTran, StateFileContinuesTheWaveform) {
    TempDir dir;
    // A mismatched line: the reflections in flight at the save must come
    // back from the saved history.
    const std::string ckt = "V1 in 0 PULSE(0 1 0 1n 1n 3n 100n)\nRs in a 10\nT1 a 0 b 0 Z0=50 Td=4n\nRl b 0 500\n";
    auto full = run_in(dir.path(), ckt + ".tran 0 30n 0 0.05n\n");
    ASSERT_TRUE(full) << full.error().message();
    // This run must finish before the next one, which loads the state it writes.
    ASSERT_TRUE(run_in(dir.path(), ckt + ".tran 0 13n 0 0.05n\n.savestate mid.state\n"));
    auto second = run_in(dir.path(), ckt + ".tran 0 30n 0 0.05n\n.loadstate mid.state\n");
    // At 15.5 ns the far end still depends on what the near end sent at 11.5 ns, before the save
    // at 13 ns. Only the stored history can supply that.
    ASSERT_TRUE(second) << second.error().message();
    // Between the edges, which arrive every 4 ns from 5 ns on.
    for (double t : {15.5e-9, 19.5e-9, 23.5e-9, 27.5e-9})
        EXPECT_NEAR(circuit_test::trace_at(*second, "V(b)", t), circuit_test::trace_at(*full, "V(b)", t), 1e-4) << t;
    // Something is still moving after the save.
    EXPECT_GT(std::abs(circuit_test::trace_at(*full, "V(b)", 15.5e-9) - circuit_test::trace_at(*full, "V(b)", 19.5e-9)),
              0.05);
}

TEST(TLineGroup, StateNumbersRoundTripAndShortListsStopEarly) {
    TLineGroup g;
    ASSERT_TRUE(g.add(line({{"z0", 50}})));
    // One line is stored as its sample count followed by five numbers per sample, the time and
    // four port values: 1 + 3 * 5 = 16.
    const double saved[] = {3, 0, 1, 2, 3, 4, 1e-9, 5, 6, 7, 8, 2e-9, 9, 10, 11, 12};
    g.load_extra(saved);
    ASSERT_EQ(g.lines()[0].history.size(), 3u);
    EXPECT_EQ(g.save_extra(), std::vector<double>(std::begin(saved), std::end(saved)));
    // An empty list leaves the history as it was.
    g.load_extra({});
    EXPECT_EQ(g.lines()[0].history.size(), 3u);
    // The count claims far more than the list holds. One whole sample follows, then two numbers of
    // another; loading must stop at the end of the list and drop the incomplete sample.
    const double short_list[] = {1e300, 0, 1, 2, 3, 4, 1e-9, 5};
    g.load_extra(short_list);
    EXPECT_EQ(g.lines()[0].history.size(), 1u);
}

TEST(TLineHistory, DelayedValuesInterpolate) {
    TLine l;
    // The first port value is the square of the time, so a quadratic interpolation is exact and a
    // linear one is not: at 2.5 it would give 6.5 instead of 6.25.
    l.history = {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {2, 4, 0, 0, 0}, {3, 9, 0, 0, 0}};
    EXPECT_EQ(l.delayed(2)[0], 4.0);                    // on a sample
    EXPECT_NEAR(l.delayed(2.5)[0], 6.25, 1e-12);        // quadratic through 1, 2, 3
    EXPECT_NEAR(l.delayed(0.5)[0], 0.25, 1e-12);        // the third point ahead
    EXPECT_EQ(l.delayed(-1)[0], 0.0);                   // before the first sample
    EXPECT_EQ(l.delayed(7)[0], 9.0);                    // no extrapolation
    // With initial values in use, times before the first sample return them instead of that
    // sample.
    l.ic = PortValues{5, 0, 0, 0};
    l.uic = true;
    EXPECT_EQ(l.delayed(-1)[0], 5.0);
    // The latest sample time at or below the argument, or an infinity when there is none.
    EXPECT_EQ(l.lower_point(2.5), 2.0);
    EXPECT_TRUE(std::isinf(l.lower_point(-0.5)));
}

}  // namespace
