// The coupled lines: construction errors, the modal setup of a single and of
// a coupled pair, the series-resistance DC and AC model, and transients of
// a single line and of a crosstalk pair against what the lines must do.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "common/circuit_run.hpp"
#include "cpl/cpl.hpp"

namespace {

using namespace ostrel_sim::devices::cpl;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;

Element line(std::size_t nodes) {
    Element e;
    e.kind = ElementKind::Cpl;
    e.name = "p1";
    for (std::size_t i = 0; i < nodes; ++i) e.nodes.push_back(static_cast<std::uint32_t>(i % 5));
    return e;
}

Model card(std::map<std::string, double> params) {
    Model m;
    m.name = "cp";
    m.kind = "cpl";
    for (auto& [k, v] : params) m.params[k] = v;
    return m;
}

// Two conductors with mutual inductance and capacitance.
const std::map<std::string, double> PAIR{{"r", 0.2},       {"r#1", 0},      {"r#2", 0.2},
                                         {"l", 250e-9},    {"l#1", 50e-9},  {"l#2", 250e-9},
                                         {"c", 100e-12},   {"c#1", -10e-12}, {"c#2", 100e-12},
                                         {"length", 0.5}};

TEST(CplSetup, Errors) {
    struct Case {
        std::size_t nodes;
        std::map<std::string, double> params;
        bool model;
        const char* message;
    };
    const std::map<std::string, double> one{{"l", 250e-9}, {"c", 100e-12}, {"length", 0.5}};
    const Case cases[] = {
        {3, one, true, "setup error: p1: Even number of nodes expected"},
        {5, one, true, "setup error: p1: Even number of nodes expected"},
        {5, one, false, "setup error: p1: Missing model name in CPL statement"},
        {20, one, true, "setup error: p1: Maximum number of VEZADI cpl lines exceeded"},
        {4, {{"l", 250e-9}, {"c", 100e-12}}, true, "setup error: p1: lossy line length must be given"},
        // Two conductors without coupling have no off-diagonal kernels.
        {6, {{"l", 250e-9}, {"l#2", 250e-9}, {"c", 100e-12}, {"c#2", 100e-12}, {"length", 1}}, true,
         "setup error: p1: Forbidden combination of model parameters"},
        {4, {{"l", 250e-9}, {"c", -1e-12}, {"length", 1}}, true,
         "setup error: p1: the capacitance matrix of the multiconductor system is not positive definite"},
        // No capacitance at all: the decomposition degenerates.
        {4, {{"l", 250e-9}, {"length", 1}}, true,
         "setup error: p1: coupled line gives non-finite modal delays or kernels"},
    };
    for (const auto& c : cases) {
        CplGroup g;
        const Model m = card(c.params);
        auto st = g.add(line(c.nodes), c.model ? &m : nullptr, {});
        ASSERT_FALSE(st) << c.message;
        EXPECT_EQ(st.error().message(), c.message);
        EXPECT_EQ(g.len(), 0u);
    }
}

TEST(CplSetup, SingleLineDelayAndAdmittance) {
    CplGroup g;
    const Model m = card({{"l", 250e-9}, {"c", 100e-12}, {"length", 0.5}});
    Element e = line(4);
    e.params["len"] = 2.0;  // "length" wins over "len"; the card's length loses to both
    e.params["length"] = 1.0;
    ASSERT_TRUE(g.add(e, &m, {}));
    const Cpl& l = g.lines()[0];
    ASSERT_EQ(l.n, 1u);
    EXPECT_NEAR(l.taus[0], 5000.0, 1e-6 * 5000.0);  // sqrt(LC) = 5 ns per unit
    EXPECT_NEAR(l.yc_tms[0].scale, 0.02, 1e-9);     // sqrt(C/L)
    EXPECT_NEAR(l.dc_r[0], 1e-4, 1e-18);            // the floor of r times the length
    EXPECT_EQ(g.time_hints().second, 5000e-12);
}

TEST(CplSetup, CoupledPairModes) {
    CplGroup g;
    const Model m = card(PAIR);
    ASSERT_TRUE(g.add(line(6), &m, {}));
    const Cpl& l = g.lines()[0];
    ASSERT_EQ(l.n, 2u);
    // Even and odd modes of a symmetric pair: sqrt((L +- Lm)(C -+ Cm)).
    const double even = std::sqrt(300e-9 * 90e-12) * 0.5e12, odd = std::sqrt(200e-9 * 110e-12) * 0.5e12;
    const double lo = std::min(l.taus[0], l.taus[1]), hi = std::max(l.taus[0], l.taus[1]);
    EXPECT_NEAR(lo, odd, 1e-3 * odd);
    EXPECT_NEAR(hi, even, 1e-3 * even);
    EXPECT_EQ(l.yc_tms.size(), 4u);
    EXPECT_EQ(l.wv_tms.size(), 8u);
    EXPECT_NEAR(l.dc_r[0], 0.1, 1e-15);
}

double at(const ostrel_wave::Dataset& ds, const char* v, double t) { return circuit_test::trace_at(ds, v, t); }

const char* PAIR_CARD = ".model cp CPL(R=0.2 0 0.2 L=250n 50n 250n C=100p -10p 100p G=0 0 0 length=0.5)\n";

TEST(CplDc, ConductorsAreUncoupledSeriesResistances) {
    auto ds = circuit_test::run(std::string("V1 a 0 1\nV2 c 0 2\nP1 a c 0 b d 0 cp\nR1 b 0 10\nR2 d 0 20\n") +
                                PAIR_CARD + ".op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_NEAR(circuit_test::value(*ds, "V(b)"), 10.0 / 10.1, 1e-9);
    EXPECT_NEAR(circuit_test::value(*ds, "V(d)"), 2.0 * 20.0 / 20.1, 1e-9);
}

TEST(CplAc, SeriesResistancesWithAWarningNamingTheLine) {
    auto ds = circuit_test::run(std::string("V1 a 0 0 AC 1\nP1 a c 0 b d 0 cp\nR1 b 0 10\nR2 d 0 20\nR3 c 0 50\n") +
                                PAIR_CARD + ".ac lin 3 1meg 100meg\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto k = circuit_test::var(*ds, "V(b)"), kd = circuit_test::var(*ds, "V(d)");
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_NEAR(std::abs(ds->runs[0].columns.get(k, p)), 10.0 / 10.1, 1e-9);
        EXPECT_NEAR(std::abs(ds->runs[0].columns.get(kd, p)), 0.0, 1e-12);
    }
    bool warned = false;
    for (const auto& [key, text] : ds->meta)
        warned = warned || (key == "Warning" && text.find("P1: AC analysis treats the coupled line") != std::string::npos);
    EXPECT_TRUE(warned);
}

TEST(CplTran, MatchedSingleLineDelaysTheStep) {
    auto ds = circuit_test::run("V1 in 0 PULSE(0 2 1n 10p 10p 100n 200n)\nRs in a 50\nP1 a 0 b 0 cp\nRl b 0 50\n"
                                ".model cp CPL(R=0.0001 L=250n C=100p length=0.5)\n.tran 0 12n 0 0.02n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_NEAR(at(*ds, "V(b)", 3.4e-9), 0.0, 1e-3);
    for (double t : {3.8e-9, 6e-9, 11e-9}) EXPECT_NEAR(at(*ds, "V(b)", t), 1.0, 5e-3) << t;
    for (double t : {1.2e-9, 5e-9, 11e-9}) EXPECT_NEAR(at(*ds, "V(a)", t), 1.0, 5e-3) << t;
}

TEST(CplTran, CrosstalkPair) {
    // A step into conductor 1; conductor 2 is quiet and terminated at both
    // ends. The victim picks up near- and far-end crosstalk, and both settle
    // to the DC solution.
    auto ds = circuit_test::run(std::string("V1 in 0 PULSE(0 1 0.5n 100p 100p 100n 200n)\nRs in a 50\n"
                                            "Rn c 0 50\nP1 a c 0 b d 0 cp\nRl b 0 50\nRf d 0 50\n") +
                                PAIR_CARD + ".tran 0 60n 0 0.02n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const double odd = std::sqrt(200e-9 * 110e-12) * 0.5;
    // Nothing reaches the far end before the faster mode's delay.
    EXPECT_NEAR(at(*ds, "V(b)", 0.5e-9 + odd - 0.2e-9), 0.0, 1e-3);
    EXPECT_NEAR(at(*ds, "V(d)", 0.5e-9 + odd - 0.2e-9), 0.0, 1e-3);
    EXPECT_GT(at(*ds, "V(b)", 4e-9), 0.3);
    // Near-end crosstalk appears at once, while the edge is on the line.
    EXPECT_GT(std::fabs(at(*ds, "V(c)", 1.5e-9)), 5e-3);
    double far_peak = 0.0;
    for (double t = 2e-9; t < 8e-9; t += 0.05e-9) far_peak = std::max(far_peak, std::fabs(at(*ds, "V(d)", t)));
    EXPECT_GT(far_peak, 5e-3);
    EXPECT_NEAR(at(*ds, "V(b)", 60e-9), 50.0 / 100.1, 5e-3);
    EXPECT_NEAR(at(*ds, "V(d)", 60e-9), 0.0, 2e-3);
}

TEST(CplTran, ThreeConductorsSettleToTheirSeriesResistances) {
    // A driven outer conductor, coupled to its neighbour more than to the
    // far one: every conductor is disturbed, and the end state is the DC one.
    auto ds = circuit_test::run(
        "V1 in 0 PULSE(0 1 0.5n 100p 100p 1 2)\nRs in a 25\nRl b 0 150\nRn c 0 50\nRf d 0 50\nRn3 e 0 50\n"
        "Rf3 f 0 50\nP1 a c e 0 b d f 0 cp\n"
        ".model cp CPL(R=5 0 0 5 0 5 L=250n 50n 20n 250n 50n 250n C=100p -10p -3p 100p -10p 100p length=0.6)\n"
        ".tran 0 80n 0 0.02n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    double peak_d = 0.0, peak_f = 0.0;
    for (double t = 1e-9; t < 12e-9; t += 0.05e-9) {
        peak_d = std::max(peak_d, std::fabs(at(*ds, "V(d)", t)));
        peak_f = std::max(peak_f, std::fabs(at(*ds, "V(f)", t)));
    }
    EXPECT_GT(peak_d, 5e-3);
    EXPECT_GT(peak_f, 1e-4);
    // The settled value comes from the fitted kernels, which see only part
    // of a small series resistance: between 150/178 (3 ohm) and 150/175.
    EXPECT_NEAR(at(*ds, "V(b)", 80e-9), 0.85, 0.009);
    EXPECT_NEAR(at(*ds, "V(b)", 80e-9), at(*ds, "V(b)", 70e-9), 1e-5);
    for (const char* v : {"V(c)", "V(d)", "V(e)", "V(f)"}) EXPECT_NEAR(at(*ds, v, 80e-9), 0.0, 1e-3) << v;
}

}  // namespace
