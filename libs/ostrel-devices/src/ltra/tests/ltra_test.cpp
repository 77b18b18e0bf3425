// The lossy lines: line kinds and their errors, the static two-port, the
// special functions of the kernels, history compaction, and transients of
// the lossless, RC and RLC cases against what the line must do.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <string>

#include "common/circuit.hpp"
#include "common/circuit_run.hpp"
#include "ltra/ltra.hpp"

namespace {

using namespace ostrel_sim::devices::ltra;
namespace ltra = ostrel_sim::devices::ltra;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;

// Both ports return to node 0, with L+ on node 1 and R+ on node 2. No instance parameter is set,
// so the length has to come from the card unless a test adds one.
Element line(ElementKind kind = ElementKind::Ltra) {
    Element e;
    e.kind = kind;
    e.name = "o1";
    e.nodes = {1, 0, 2, 0};
    return e;
}

// The kind is fixed to "ltra"; a test of a Y element must overwrite it before the card reaches
// add().
Model card(std::map<std::string, double> params) {
    Model m;
    m.name = "tl";
    m.kind = "ltra";
    for (auto& [k, v] : params) m.params[k] = v;
    return m;
}

TEST(LtraSetup, KindsAndErrors) {
    struct Case {
        std::map<std::string, double> params;
        const char* message;  // empty: accepted
    };
    // The accepted cards are one LC, one RC and one RG line. The rejected ones have a lone R, a
    // lone L, G beside R, L and C, and a valid LC pair without a length. The messages pin the
    // number format too: 2.5e-7 has to appear as 0.00000025, without an exponent.
    const Case cases[] = {
        {{{"l", 250e-9}, {"c", 100e-12}, {"len", 0.5}}, ""},
        {{{"r", 10}, {"c", 1e-10}, {"len", 1}}, ""},
        {{{"r", 10}, {"g", 1e-3}, {"len", 1}}, ""},
        {{{"r", 10}, {"len", 1}}, "unsupported: o1: lossy line type (R=10, L=0, G=0, C=0) not supported"},
        {{{"l", 2.5e-7}, {"len", 1}}, "unsupported: o1: lossy line type (R=0, L=0.00000025, G=0, C=0) not supported"},
        {{{"r", 10}, {"l", 250e-9}, {"g", 1e-6}, {"c", 100e-12}, {"len", 1}},
         "unsupported: o1: Nonzero G (except RG) line not supported yet"},
        {{{"l", 250e-9}, {"c", 100e-12}}, "setup error: o1: lossy line length must be given"},
    };
    for (const auto& c : cases) {
        LtraGroup g;
        const Model m = card(c.params);
        auto st = g.add(line(), &m, {});
        if (!*c.message) {
            EXPECT_TRUE(st) << st.error().message();
            continue;
        }
        // Stops the test here if the card was accepted, because the next line reads an error that
        // exists only on failure.
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), c.message);
    }
    LtraGroup g;
    EXPECT_EQ(g.add(line(), nullptr, {}).error().message(), "setup error: o1: missing LTRA model");
    Element few = line();
    // The model below is a valid LC card, so the node count is the one thing left to reject.
    few.nodes = {1, 0, 2};
    const Model m = card({{"l", 1e-7}, {"c", 1e-10}, {"len", 1}});
    EXPECT_EQ(g.add(few, &m, {}).error().message(), "setup error: o1: expected 4 nodes");
}

TEST(LtraSetup, LosslessKernelAndElementLength) {
    LtraGroup g;
    const Model m = card({{"l", 250e-9}, {"c", 100e-12}, {"len", 7}});
    Element e = line();
    // The element's 0.5 m must win over the card's 7 m. Delay is len * sqrt(LC) = 0.5 * 5 ns = 2.5
    // ns, where the card's length would give 35 ns.
    e.params["len"] = 0.5;
    ASSERT_TRUE(g.add(e, &m, {}));
    // The kernels are an empty optional until this call fills them, so it has to come before the
    // dereference below.
    g.resolve_tran(1e-9, 1e-8);
    const auto& k = *g.lines()[0].kernels;
    EXPECT_EQ(k.kind, Kind::Lc);
    EXPECT_NEAR(k.delay, 2.5e-9, 1e-22);
    // The characteristic admittance is sqrt(C/L) = sqrt(100e-12 / 250e-9) = 0.02 S, that is 50
    // ohm.
    EXPECT_NEAR(k.y0, 0.02, 1e-15);
    // The second hint for this line is half its delay.
    EXPECT_NEAR(g.time_hints().second, 1.25e-9, 1e-22);
}

TEST(LtraFunctions, BesselAndErfc) {
    const auto [a0, a1] = bessel_i01e(1.0);
    EXPECT_NEAR(a0, 0.4657596075936404, 1e-15);
    EXPECT_NEAR(a1, 0.20791041534970847, 1e-15);
    // I1 is odd, but the function works on |x|, so both results stay positive for a negative
    // argument.
    const auto [b0, b1] = bessel_i01e(-25.0);
    EXPECT_NEAR(b0, 0.08019677354743675, 1e-14);
    EXPECT_NEAR(b1, 0.07857611331929283, 1e-14);
    // The namespace is spelled out because <cmath> may also declare a global erfc(double), which
    // would make the plain name ambiguous.
    EXPECT_NEAR(ltra::erfc(0.5), 0.4795001221869535, 1e-15);
    EXPECT_NEAR(ltra::erfc(-1.0), 1.842700792949715, 1e-15);
    // Far out the value is tiny, so the ratio is compared: an absolute 1e-15 would check only
    // about three digits of erfc(5) = 1.5e-12.
    EXPECT_NEAR(ltra::erfc(3.5) / 7.430983723414128e-07, 1.0, 1e-13);
    EXPECT_NEAR(ltra::erfc(5.0) / 1.5374597944280351e-12, 1.0, 1e-13);
}

TEST(LtraTwoPort, StaticCases) {
    // RG: A = cosh(sqrt(RG) len), everywhere.
    LtraGroup g;
    const Model rg = card({{"r", 10}, {"g", 1e-3}, {"len", 2}});
    ASSERT_TRUE(g.add(line(), &rg, {}));
    EXPECT_NEAR(g.lines()[0].abcd(0)[0].real(), std::cosh(std::sqrt(10 * 1e-3) * 2), 1e-15);
    auto ds = circuit_test::run("V1 a 0 1\nO1 a 0 b 0 tl\nR1 b 0 100\n.model tl LTRA(r=10 g=1m len=2)\n"
                                ".tran 0 1u 0 0.1u\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // Here th = 0.1 * 2 = 0.2 and z0 = 100 ohm, equal to the load, so vb reduces to exp(-0.2) =
    // 0.819. The model has no delay, hence the value holds at any time point of the run.
    const double th = std::sqrt(10 * 1e-3) * 2, z0 = std::sqrt(10 / 1e-3);
    const double vb = 100 / (std::cosh(th) * 100 + z0 * std::sinh(th));
    EXPECT_NEAR(circuit_test::trace_at(*ds, "V(b)", 0.55e-6), vb, 1e-9);
    // An RLC line at DC is its series resistance.
    auto dc = circuit_test::run("V1 a 0 1\nO1 a 0 b 0 tl\nR1 b 0 100\n.model tl LTRA(r=5 l=250n c=100p len=2)\n.op\n");
    ASSERT_TRUE(dc) << dc.error().message();
    // The series resistance is 5 ohm/m * 2 m = 10 ohm, which forms a divider with the 100 ohm
    // load.
    EXPECT_NEAR(circuit_test::value(*dc, "V(b)"), 100.0 / 110.0, 1e-12);
    EXPECT_NEAR(circuit_test::value(*dc, "Ia(O1)"), 1.0 / 110.0, 1e-12);
}

TEST(LtraTwoPort, AcMatchesTheLosslessLine) {
    // The same line as an ideal T line: Z0 = 50, Td = 2.5 ns.
    const std::string tail = "V1 s 0 AC 1\nRs s a 20\nRl b 0 200\n.ac list 1Meg 77Meg 310Meg\n";
    auto o = circuit_test::run("O1 a 0 b 0 tl\n.model tl LTRA(l=250n c=100p len=0.5)\n" + tail);
    auto t = circuit_test::run("T1 a 0 b 0 Z0=50 Td=2.5n\n" + tail);
    ASSERT_TRUE(o) << o.error().message();
    ASSERT_TRUE(t) << t.error().message();
    // The column is looked up in each dataset separately, since the two circuits hold different
    // elements. The magnitude is taken of the complex difference, so a phase error fails as well
    // as an amplitude error.
    const auto ko = circuit_test::var(*o, "V(b)"), kt = circuit_test::var(*t, "V(b)");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(std::abs(o->runs[0].columns.get(ko, i) - t->runs[0].columns.get(kt, i)), 0.0, 1e-12) << i;
}

TEST(LtraHistory, CompactionDropsPointsOnAStraightLine) {
    Ltra l;
    l.compact_abs = 1e-12;
    l.compact_rel = 1e-3;
    // Every port value equals its time, so all four traces are straight. One call drops a single
    // sample, and the one at t = 1 must survive although it lies on the line too.
    l.history = {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}};
    l.compact_tail();
    ASSERT_EQ(l.history.size(), 3u);
    EXPECT_EQ(l.history[1][0], 1.0);
    // Only v1 bends. A chord from t = 1 to t = 4 would put v1 at 3.67 for t = 3, where the sample
    // holds 3, so one bent trace is enough to keep a point.
    l.history.push_back({4, 5, 4, 4, 4});
    l.compact_tail();
    EXPECT_EQ(l.history.size(), 4u);  // the bend stays
}

double swing_at(const ostrel_wave::Dataset& ds, const char* v, double t) { return circuit_test::trace_at(ds, v, t); }

TEST(LtraTran, MatchedLosslessLineDelaysTheStep) {
    auto ds = circuit_test::run("V1 in 0 PULSE(0 2 1n 10p 10p 100n 200n)\nRs in a 50\nO1 a 0 b 0 tl\nRl b 0 50\n"
                                ".model tl LTRA(l=250n c=100p len=0.5)\n.tran 0 12n 0 0.02n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    // The step starts at 1 ns and needs 2.5 ns to cross, so nothing may reach the far end before
    // 3.5 ns.
    EXPECT_NEAR(swing_at(*ds, "V(b)", 3.4e-9), 0.0, 1e-6);
    for (double t : {3.7e-9, 6e-9, 11e-9}) EXPECT_NEAR(swing_at(*ds, "V(b)", t), 1.0, 1e-3) << t;
    // The 50 ohm source and line halve the 2 V step. A reflection from the far end would return at
    // about 6 ns, so the samples at 6.5 ns and 11 ns show that the matched load sends none back.
    for (double t : {1.2e-9, 5e-9, 6.5e-9, 11e-9}) EXPECT_NEAR(swing_at(*ds, "V(a)", t), 1.0, 1e-3) << t;
}

TEST(LtraTran, LossyLinesSettleToTheirSeriesResistance) {
    struct Case {
        const char* card;
        double r;  // total series resistance
    };
    // The first card takes the RLC path and the second, without L, the RC path. The totals are 20
    // * 0.5 = 10 ohm and 1000 * 0.5 = 500 ohm.
    const Case cases[] = {{"r=20 l=250n c=100p len=0.5", 10.0}, {"r=1k c=100p len=0.5", 500.0}};
    for (const auto& c : cases) {
        auto ds = circuit_test::run(std::string("V1 in 0 PULSE(0 1 0 10p 10p 1 2)\nRs in a 50\nO1 a 0 b 0 tl\nRl b 0 50\n") +
                                    ".model tl LTRA(" + c.card + ")\n.tran 0 400n 0 0.1n\n");
        ASSERT_TRUE(ds) << ds.error().message();
        // The pulse stays high for 1 s, so at 400 ns the divider has settled: 50/110 = 0.455 V and
        // 50/600 = 0.083 V.
        EXPECT_NEAR(swing_at(*ds, "V(b)", 400e-9), 50.0 / (100.0 + c.r), 2e-3) << c.card;
        EXPECT_NEAR(swing_at(*ds, "V(b)", 1e-12), 0.0, 1e-9) << c.card;
    }
    // The RLC line's wavefront arrives after the delay, attenuated by about
    // exp(-R len / (2 Z0)) with a tail rising behind it.
    auto ds = circuit_test::run("V1 in 0 PULSE(0 2 0 10p 10p 1 2)\nRs in a 50\nO1 a 0 b 0 tl\nRl b 0 50\n"
                                ".model tl LTRA(r=20 l=250n c=100p len=0.5)\n.tran 0 4n 0 0.01n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_NEAR(swing_at(*ds, "V(b)", 2.4e-9), 0.0, 1e-6);
    // R len is 10 ohm and Z0 is 50 ohm, so the 1 V incident wave arrives as exp(-0.1) = 0.905 V.
    // The tolerance leaves room for the tail.
    EXPECT_NEAR(swing_at(*ds, "V(b)", 2.7e-9), std::exp(-10.0 / 100.0), 0.02);
}

TEST(LtraHistory, SettledPortsKeepTheHistoryShort) {
    // A pulse that is over after 20 ns, then 800 steps of a settled
    // lossless line: compaction keeps the history to the samples of the
    // edges. (A lossy line's slow tail keeps bending, and its samples stay.)
    using SS = ostrel_netlist::circuit::SourceSpec;
    family_test::Circuit c;
    // The pulse ends by 8 ns. The line delays by 1 ns, and the reflection from the 75 ohm load is
    // absorbed by the 50 ohm source, so the ports are quiet well before 20 ns.
    c.vsrc("v1", "in", "0", SS{SS::Pulse{0, 1, 1e-9, 1e-9, 1e-9, 5e-9, 1, std::nullopt}});
    c.res("in", "a", 50);
    c.res("b", "0", 75);
    Element e;
    e.kind = ElementKind::Ltra;
    e.name = "o1";
    e.nodes = {c.node("a"), 0, c.node("b"), 0};
    c.add(e, card({{"l", 250e-9}, {"c", 100e-12}, {"len", 0.2}}));
    // Success is a false value here, the reverse of the Status that add() returns.
    ASSERT_FALSE(c.build());
    auto& g = c.group<LtraGroup>();
    g.resolve_tran(1e-10, 1e-7);
    std::size_t at_20ns = 0;
    ASSERT_TRUE(c.tran(1e-10, 1e-7, [&](double t) {
        // Step times are floating-point sums, so the match uses a tolerance far below the 0.1 ns
        // step. If no step matched, the count would stay 0 and the lower bound below would fail.
        if (std::abs(t - 20e-9) < 1e-13) at_20ns = g.lines()[0].history.size();
    }));
    const std::size_t end = g.lines()[0].history.size();
    EXPECT_GT(at_20ns, 5u);  // the corners of the edges
    // The 800 steps after 20 ns may add fewer than five samples in total; growth with the step
    // count would break this bound.
    EXPECT_LT(end, at_20ns + 5) << at_20ns;
}

using ostrel_sim::devices::txl::Ktxl;

TEST(TxlKernel, FitOfAnRlcLine) {
    auto k = Ktxl::make(10, 100e-9, 0, 100e-12, 1);
    ASSERT_TRUE(k) << k.error();
    EXPECT_DOUBLE_EQ(k->delay_ps(), 3162.277660168379);
    EXPECT_NEAR(k->y0(), 0.0316227766, 1e-10);
    // At high frequency the propagation function tends to exp(-R len / (2 Z0)), with Z0 = 31.6 ohm
    // here.
    EXPECT_NEAR(k->prop_gain(), std::exp(-0.158113883), 1e-9);
    EXPECT_FALSE(k->lossless());
    // Exact at s = 0: the admittance vanishes (G = 0) and the propagation
    // function (without delay) is 1.
    const auto& t = k->committed().terms;
    double y = k->y0();
    // A term residue / (s - pole) is residue / -pole at s = 0. Terms 0 to 2 belong to the
    // admittance and 3 to 5 to the propagation function.
    for (std::size_t i = 0; i < 3; ++i) y += t[i].residue / -t[i].pole;
    EXPECT_NEAR(y, 0.0, 1e-9 * k->y0());
    double p = k->prop_gain();
    if (k->complex_pair()) {
        p += t[3].residue / -t[3].pole;
        // For a complex pair, slots 4 and 5 hold the real and imaginary parts of one residue and
        // one pole, not two separate terms. The conjugate partner is implied, hence twice the real
        // part.
        const std::complex<double> res(t[4].residue, t[5].residue), pole(t[4].pole, t[5].pole);
        p += 2.0 * (res / -pole).real();
    } else {
        for (std::size_t i = 3; i < 6; ++i) p += t[i].residue / -t[i].pole;
    }
    EXPECT_NEAR(p, 1.0, 1e-6);
}

TEST(TxlKernel, LosslessThresholdsAndErrors) {
    // Each rejected line below brings one quantity to its limit, R/L or G, while the other stays
    // under it, so either alone makes the line lossy.
    EXPECT_TRUE(Ktxl::make(0.049, 1e-7, 0.0099, 1e-10, 1)->lossless());  // R/L = 4.9e5
    EXPECT_FALSE(Ktxl::make(0.05, 1e-7, 0, 1e-10, 1)->lossless());       // R/L = 5e5
    EXPECT_FALSE(Ktxl::make(0.01, 1e-7, 0.01, 1e-10, 1)->lossless());
    EXPECT_EQ(Ktxl::make(1, 1e-7, 0, 1e-10, 0).error(), "transmission line of zero length");
    // L = 0 is raised to 1 pH.
    EXPECT_NEAR(Ktxl::make(0, 0, 0, 1e-10, 1)->delay_ps(), std::sqrt(1e-12 * 1e-10) * 1e12, 1e-12);
    // Two loads at one time point agree: the trial state restarts each time.
    auto k = *Ktxl::make(10, 100e-9, 0, 100e-12, 1);
    // This load and its accept give the kernel a committed state for the next two loads to start
    // from.
    k.load(1e-10, 1e-10, 0.3, 0.1, 1e-3, -1e-3);
    k.accept(0.3, 0.1, 1e-3, -1e-3);
    const auto a = k.load(2e-10, 1e-10, 0.5, 0.2, 2e-3, -1e-3);
    // The port values differ from the load before, yet the results must be bit-for-bit equal: they
    // depend on the committed state and not on the trial values.
    const auto b = k.load(2e-10, 1e-10, 0.7, 0.1, 1e-3, 0.0);
    EXPECT_EQ(a.j1, b.j1);
    EXPECT_EQ(a.j2, b.j2);
    EXPECT_EQ(a.g, b.g);
}

TEST(TxlLine, NonFiniteFitFailsNamingTheLine) {
    LtraGroup g;
    // With R left at 0, a G of 0.02 keeps the line off the lossless path, so the fit is really
    // attempted.
    Model m = card({{"l", 100e-9}, {"g", 0.02}, {"c", 100e-12}, {"len", 1}});
    m.kind = "txl";
    auto st = g.add(line(ElementKind::Txl), &m, {});
    ASSERT_FALSE(st);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(st.error().message().rfind("setup error: o1: ", 0), 0u) << st.error().message();
}

TEST(TxlLine, StepThroughAnRlcLineAgreesWithTheLtraLine) {
    const std::string ckt = "V1 in 0 PULSE(0 2 0.2n 10p 10p 1 2)\nRs in a 50\nRl b 0 75\n.tran 0 20n 0 0.01n\n";
    auto y = circuit_test::run("Y1 a 0 b 0 tl\n.model tl TXL(r=10 l=250n c=100p length=0.5)\n" + ckt);
    auto o = circuit_test::run("O1 a 0 b 0 tl\n.model tl LTRA(r=10 l=250n c=100p len=0.5)\n" + ckt);
    ASSERT_TRUE(y) << y.error().message();
    ASSERT_TRUE(o) << o.error().message();
    EXPECT_NEAR(swing_at(*y, "V(b)", 2.6e-9), 0.0, 1e-6);
    // The two elements reach their results by different convolution methods, so they are held to
    // 1% of the 2 V source step rather than to rounding error.
    for (double t : {3.5e-9, 6e-9, 9e-9, 14e-9, 20e-9})
        EXPECT_NEAR(swing_at(*y, "V(b)", t), swing_at(*o, "V(b)", t), 0.01 * 2) << t;
    // The settled divider is 50 + 10 * 0.5 + 75 = 130 ohm, which puts 1.154 V on the load.
    EXPECT_NEAR(swing_at(*y, "V(b)", 20e-9), 2 * 75.0 / 130.0, 5e-3);
}

}  // namespace
