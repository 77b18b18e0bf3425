// Laplace elements in whole circuits (operating point, AC, transient) and
// the group's own bookkeeping: unknowns, refusals, parameters, state files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "common/circuit_run.hpp"
#include "laplace/laplace.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_sim/analysis.hpp"
#include "ostrel_sim/engine.hpp"

namespace {

using namespace ostrel_sim;
using devices::laplace::LaplaceGroup;
using ostrel_expr::Expr;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::FlatCircuit;
using ostrel_wave::Dataset;

// Runs the first analysis line of the netlist and ignores later ones. A body without an analysis
// gives an empty Dataset silently; a failed run records a non-fatal failure and also returns an
// empty one, which column() then reports as a missing variable.
Dataset run(const std::string& body) {
    const FlatCircuit c = circuit_test::circuit(body);
    if (c.analyses.empty()) return {};
    auto ds = analysis::run(c, c.analyses.front(), {});
    EXPECT_TRUE(ds) << ds.error().message();
    return ds ? std::move(*ds) : Dataset{};
}

// T chooses between the real columns of a transient and the complex ones of an AC sweep. A missing
// variable is a non-fatal failure and an empty vector, so a caller that indexes the result has to
// assert its size first.
template <class T = double>
std::vector<T> column(const Dataset& d, std::string_view name) {
    auto i = d.var_index(name);
    if (!i || d.runs.empty()) {
        ADD_FAILURE() << "no variable " << name;
        return {};
    }
    if constexpr (std::is_same_v<T, double>)
        return d.runs[0].columns.real(*i);
    else
        return d.runs[0].columns.complex(*i);
}

// The largest distance of a transient column from want(t), from time `from` on.
template <class F>
double worst(const Dataset& d, std::string_view var, F want, double from = 0.0) {
    const auto t = column(d, "time");
    const auto y = column(d, var);
    // Without points the loop below would leave the distance at 0, which passes any upper bound,
    // so a run that is too short has to fail here.
    EXPECT_GT(t.size(), 10u);
    double w = 0;
    for (std::size_t k = 0; k < t.size() && k < y.size(); ++k)
        if (t[k] >= from) w = std::max(w, std::fabs(y[k] - want(t[k])));
    return w;
}

// A 1 V step through 1/(1 + s·1m); the source rises in 1 ns.
double low_pass_step(double t) {
    // Treats the source as an ideal step at 1 ns. The 1 ns rise against the 1 ms time constant
    // shifts the curve by less than 1e-6, far inside the 1e-3 the tests allow. At t = 1 ms + 1 ns
    // the value is 1 - 1/e = 0.632.
    return 1.0 - std::exp(-std::max(t - 1e-9, 0.0) / 1e-3);
}

// A circuit with its engine, for tests that look inside the groups. The circuit is declared first,
// so it is built before the engine and destroyed after it. gtest's ASSERT macros cannot be used in
// a constructor: a failed build leaves e null, and tests assert b.e before they touch anything
// else.
struct Built {
    FlatCircuit c;
    std::unique_ptr<engine::Engine> e;
    explicit Built(const std::string& body) : c(circuit_test::circuit(body)) {
        auto made = engine::Engine::make(c);
        EXPECT_TRUE(made) << made.error().message();
        if (made) e = std::move(*made);
    }
    // A node's position in node_names is also its index in the solution vector. The name must
    // match in case, unlike in has_unknown.
    double v(std::string_view node) const {
        for (std::size_t i = 0; i < c.node_names.size(); ++i)
            if (c.node_names[i] == node) return e->iterate.x[i];
        ADD_FAILURE() << "no node " << node;
        return NAN;
    }
    // The cast relies on the kind string alone, so that string must stay unique to LaplaceGroup.
    // The engine keeps ownership; the result is null when the circuit has no Laplace element.
    LaplaceGroup* group() const {
        for (auto& g : e->groups)
            if (g->kind() == "Laplace") return static_cast<LaplaceGroup*>(g.get());
        return nullptr;
    }
    bool has_unknown(std::string_view name) const {
        return std::any_of(e->unknowns.names.begin(), e->unknowns.names.end(), [&](const std::string& n) {
            // The lengths are compared first because this form of std::equal reads as many
            // characters from name as n has.
            return n.size() == name.size() &&
                   std::equal(n.begin(), n.end(), name.begin(),
                              [](char a, char b) { return std::tolower(a) == std::tolower(b); });
        });
    }
};

// Builds an element without a netlist, with nodes numbered from 1, to test LaplaceGroup::add on
// its own. A null laplace leaves the expression out altogether, which is how the missing Laplace=
// case is made.
Element element(ElementKind kind, std::size_t nodes, const char* laplace,
                std::map<std::string, double> params = {}) {
    Element e;
    e.kind = kind;
    e.name = "e1";
    for (std::size_t i = 0; i < nodes; ++i) e.nodes.push_back(static_cast<std::uint32_t>(i + 1));
    if (laplace) {
        auto x = ostrel_expr::parser::parse(laplace, true, ostrel_expr::ProfileKind::Laplace);
        EXPECT_TRUE(x);
        e.exprs.emplace("laplace", *x);
    }
    e.params = std::move(params);
    return e;
}

TEST(LaplaceCircuit, LowPassUnknownsAndOperatingPoint) {
    Built b("V1 in 0 0.7\nE1 out 0 in 0 Laplace=1/(1+s*1m)\nR1 out 0 1k\n.op\n");
    ASSERT_TRUE(b.e);
    EXPECT_TRUE(b.has_unknown("I(E1)"));
    EXPECT_TRUE(b.has_unknown("E1#x1"));
    EXPECT_EQ(b.e->iterate.states.len(), 2u);
    const auto& lap = b.group()->items().at(0);
    ASSERT_TRUE(lap.ss);
    // Dividing 1/(1 + 1m·s) through by its leading coefficient 1m gives 1000/(s + 1000), so w0 =
    // 1000. The scaled a and c are both 1000/1000; they divide a value by itself and can be
    // compared exactly.
    EXPECT_DOUBLE_EQ(lap.ss->ss.w0, 1000.0);
    EXPECT_EQ(lap.ss->ss.a, std::vector<double>{1.0});
    EXPECT_EQ(lap.ss->ss.c, std::vector<double>{1.0});
    ASSERT_TRUE(b.e->op(false));
    EXPECT_NEAR(b.v("out"), 0.7, 1e-12);
}

TEST(LaplaceCircuit, StepResponseOfALowPass) {
    const Dataset d =
        run("V1 in 0 PULSE(0 1 0 1n 1n 1 2)\nE1 out 0 in 0 Laplace=1/(1+s*1m)\n"
            "R1 out 0 1k\n.tran 5m\n");
    EXPECT_LT(worst(d, "V(out)", low_pass_step), 1e-3);
}

TEST(LaplaceCircuit, AcGainAtTheCorner) {
    const Dataset d =
        run("V1 in 0 AC 1\nE1 out 0 in 0 Laplace=1/(1+s*1m)\nR1 out 0 1k\n"
            "G1 0 gout in 0 Laplace=exp(-s*1m)/(1+s*1m)\nR2 gout 0 1\n.ac lin 1 159.15 159.15\n");
    const auto out = column<std::complex<double>>(d, "V(out)");
    const auto gout = column<std::complex<double>>(d, "V(gout)");
    const auto ig = column<std::complex<double>>(d, "I(G1)");
    ASSERT_EQ(out.size(), 1u);
    // 159.15 Hz is 999.97 rad/s, not quite the corner at 1000, hence the tolerance of 1e-4.
    EXPECT_NEAR(std::abs(out[0]), std::sqrt(0.5), 1e-4);
    // The delay turns the phase by a further ω·1 ms.
    const std::complex<double> s(0.0, 2 * std::numbers::pi * 159.15);
    const auto want = std::exp(-s * 1e-3) / (1.0 + s * 1e-3);
    EXPECT_NEAR(std::abs(gout[0] - want), 0.0, 1e-9);
    // G1 feeds a 1 Ω resistor, so its current and the voltage at gout are the same number.
    EXPECT_NEAR(std::abs(ig[0] - want), 0.0, 1e-9);
}

TEST(LaplaceCircuit, PureDelayFollowsItsInputLate) {
    const Dataset d =
        run("V1 in 0 PWL(0 0 10u 1 20u 1)\nE1 out 0 in 0 Laplace=exp(-s*1u)\nR1 out 0 1k\n"
            ".tran 20u\n");
    // The expected output is the input ramp 1 us late: at t = 6 us it is (6 - 1)/10 = 0.5.
    EXPECT_LT(worst(d, "V(out)", [](double t) { return std::clamp((t - 1e-6) / 10e-6, 0.0, 1.0); }),
              1e-6);
    const auto t = column(d, "time");
    // With steps no longer than the 1 us delay, the time t - 1 us never lies past the last
    // accepted point, so the delayed input can be read from history. The 1e-9 slack covers
    // rounding in the difference of two times.
    for (std::size_t k = 1; k < t.size(); ++k) EXPECT_LE(t[k] - t[k - 1], 1e-6 * (1 + 1e-9));
}

// A G element drives H·u from its first node through itself into its
// second; a B element with Laplace= filters its own V= value.
TEST(LaplaceCircuit, CurrentOutputAndBehaviouralHandOff) {
    Built b(
        "V1 in 0 0.5\nG1 0 gout in 0 Laplace=2/(1+s*1m)\nR1 gout 0 1k\n"
        "B1 bout 0 V=V(in)*3 Laplace=1/(1+s)\nR2 bout 0 1k\n.op\n");
    ASSERT_TRUE(b.e);
    ASSERT_TRUE(b.e->op(false));
    // 0.5 V times the DC gain 2 is 1 A, and 1 A into 1 kΩ is 1000 V. For B1, 3 · 0.5 V passes a DC
    // gain of 1.
    EXPECT_NEAR(b.v("gout"), 1000.0, 1e-9);
    EXPECT_NEAR(b.v("bout"), 1.5, 1e-9);

    const Dataset d =
        run("V1 in 0 PULSE(0 1 0 1n 1n 1 2)\nG1 0 out in 0 Laplace=1/(1+s*1m)\nR1 out 0 1\n"
            ".tran 3m\n");
    EXPECT_LT(worst(d, "V(out)", low_pass_step), 1e-3);
    EXPECT_EQ(column(d, "I(G1)"), column(d, "V(out)"));
}

// A transfer function without a rational form: a gain in DC, convolution
// in transient. 1/sqrt(1 + s·tau) answers a step with erf(sqrt(t/tau)).
TEST(LaplaceCircuit, NonRationalRunsByConvolution) {
    Built b("V1 in 0 0\nE1 out 0 in 0 Laplace=sqrt(s)\nR1 out 0 1k\n.op\n");
    ASSERT_TRUE(b.e);
    // A reference into the group's own items, so what resolve_tran sets up further down is visible
    // through it.
    const auto& lap = b.group()->items().at(0);
    EXPECT_FALSE(lap.ss);
    EXPECT_EQ(lap.dc_gain, 0.0);
    EXPECT_EQ(lap.order(), 0u);
    EXPECT_TRUE(b.group()->check_tran());
    b.group()->resolve_tran(1e-6, 1e-3);
    ASSERT_TRUE(lap.fir);
    EXPECT_EQ(b.group()->time_hints().second, lap.fir->spacing);

    // A non-rational plain gain leaves the time step alone.
    LaplaceGroup gain;
    ASSERT_TRUE(gain.add(element(ElementKind::Vcvs, 4, "sqrt(4)"), {}));
    gain.resolve_tran(1e-6, 1e-3);
    EXPECT_TRUE(gain.items().at(0).fir);
    EXPECT_EQ(gain.time_hints().second, std::numeric_limits<double>::infinity());

    const Dataset d =
        run("V1 in 0 PULSE(0 1 0 1n 1n 1 2)\nE1 out 0 in 0 Laplace=1/sqrt(1+s*100u) nfft=4096\n"
            "R1 out 0 1k\n.tran 1m\n");
    // With tau = 100 us the curve reaches erf(1) = 0.843 at 100 us. Before 1 ns the square root
    // would get a negative argument; the comparison below starts at 10 us and stays clear of that.
    const auto erf_step = [](double t) { return std::erf(std::sqrt((t - 1e-9) / 100e-6)); };
    EXPECT_LT(worst(d, "V(out)", erf_step, 10e-6), 2e-3);

    // sqrt(s) of a ramp grows like sqrt(t).
    const Dataset r =
        run("V1 in 0 PWL(0 0 1m 1)\nE1 out 0 in 0 Laplace=sqrt(s) nfft=1024\nR1 out 0 1k\n"
            ".tran 1m\n");
    const auto rout = column(r, "V(out)");
    // is_sorted holds for an empty list and back() is undefined on one, so the size comes first.
    ASSERT_GT(rout.size(), 10u);
    EXPECT_TRUE(std::is_sorted(rout.begin(), rout.end()));
    // For a slope k the exact answer is 2k·sqrt(t/π); with k = 1000 V/s that is about 35.7 at 1
    // ms. The bound is deliberately loose and checks growth, not accuracy.
    EXPECT_GT(rout.back(), 10.0);
}

// An improper transfer function differentiates its input exactly, through
// a chain of derivative unknowns, instead of a convolution: a ramp of slope
// 1/ms gives 1m·u' = 1 while it rises and 0 after, also delayed, also with
// a proper part beside it, also from a nonzero start under uic.
TEST(LaplaceCircuit, ImproperPartsDifferentiateTheInput) {
    Built b("V1 in 0 0\nE1 out 0 in 0 Laplace=s*1m\nR1 out 0 1k\n.op\n");
    ASSERT_TRUE(b.e);
    EXPECT_TRUE(b.has_unknown("E1#d1"));
    const auto& lap = b.group()->items().at(0);
    ASSERT_TRUE(lap.ss);
    // s·1m has degree 1 over a constant, so the division leaves one derivative term and no state
    // of a proper part.
    EXPECT_EQ(lap.chain(), 1u);
    b.group()->resolve_tran(1e-6, 1e-3);
    EXPECT_FALSE(lap.fir);

    const auto ramp = [](double t) { return std::clamp(t / 1e-3, 0.0, 1.0); };
    const auto rising = [](double t) { return t < 1e-3 ? 1.0 : 0.0; };
    // In the third case (1+s·1m)²/(1+s·1m) equals 1 + s·1m, so the output is the input plus its
    // scaled derivative: 0.5 + 1 = 1.5 at 0.5 ms. In the last the input starts at 1 V, and that
    // offset must not show up as a derivative.
    const struct {
        const char* lines;
        std::function<double(double)> want;
    } cases[] = {
        {"V1 in 0 PWL(0 0 1m 1)\nE1 out 0 in 0 Laplace=s*1m\n.tran 2m\n", rising},
        {"V1 in 0 PWL(0 0 1m 1)\nE1 out 0 in 0 Laplace=exp(-s*100u)*s*1m\n.tran 2m\n",
         [&](double t) { return t > 100e-6 ? rising(t - 100e-6) : 0.0; }},
        {"V1 in 0 PWL(0 0 1m 1)\nG1 0 out in 0 Laplace=(1+s*1m)^2/(1+s*1m)\n.tran 2m\n",
         [&](double t) { return ramp(t) + rising(t); }},
        {"V1 in 0 PWL(0 1 1m 2)\nE1 out 0 in 0 Laplace=s*1m\n.ic V(in)=1\n.tran 2m uic\n", rising},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const Dataset d = run(c.lines + std::string("R1 out 0 1\n"));
        const auto t = column(d, "time");
        const auto y = column(d, "V(out)");
        ASSERT_EQ(t.size(), y.size());
        double w = 0;
        // Starts at the second point: the nudges below are relative to t and would not move a time
        // of 0 to either side.
        for (std::size_t k = 1; k < t.size(); ++k) {
            // A point on a corner may take either side.
            const double left = std::fabs(y[k] - c.want(t[k] * (1 - 1e-9)));
            const double right = std::fabs(y[k] - c.want(t[k] * (1 + 1e-9)));
            w = std::max(w, std::min(left, right));
        }
        EXPECT_LT(w, 1e-6);
    }

    // AC sees H(jω) itself: |ω·1m| = 1 at 159.15 Hz.
    const Dataset ac =
        run("V1 in 0 AC 1\nG1 0 out in 0 Laplace=s*1m\nR1 out 0 1\n.ac lin 1 159.15 159.15\n");
    const auto out = column<std::complex<double>>(ac, "V(out)");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(std::abs(out[0]), 2 * std::numbers::pi * 159.15e-3, 1e-12);
}

TEST(LaplaceGroupAdd, RefusalsNameTheElement) {
    LaplaceGroup g;
    const ctx::SimParams p;
    const struct {
        Element el;
        const char* text;
    } cases[] = {
        {element(ElementKind::Vcvs, 4, nullptr), "e1: missing Laplace="},
        {element(ElementKind::Vccs, 3, "1/(1+s)"), "e1: Laplace= needs 4 nodes"},
        {element(ElementKind::Vcvs, 4, "foo(s)"), "e1: function foo() in Laplace expression"},
    };
    for (const auto& c : cases) {
        auto st = g.add(c.el, p);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), std::string("setup error: ") + c.text);
    }
    // A refused element must leave nothing behind in the group.
    EXPECT_EQ(g.len(), 0u);
    // A pole at 0: the gain comes from just beside it.
    ASSERT_TRUE(g.add(element(ElementKind::Vcvs, 4, "1/s"), p));
    // 1e9 is the value of 1/s at s = 1e-9.
    EXPECT_NEAR(g.items().back().dc_gain, 1e9, 1);
}

TEST(LaplaceGroupAdd, WindowAndResolutionOnlyWhenUsable) {
    LaplaceGroup g;
    const ctx::SimParams p;
    const struct {
        std::map<std::string, double> params;
        std::optional<double> window;
        std::optional<std::size_t> nfft;
    } cases[] = {
        {{{"window", 0.0}, {"nfft", 8.0}}, std::nullopt, std::nullopt},
        {{{"window", -1.0}, {"nfft", 16.0}}, std::nullopt, 16},
        {{{"window", 1e-3}, {"nfft", 1e30}}, 1e-3, std::numeric_limits<std::size_t>::max()},
    };
    // A window that is not positive and an nfft below 16 are kept as absent. An nfft of 1e30 has
    // no std::size_t value, and converting it directly would be undefined, so the largest one is
    // expected instead.
    for (const auto& c : cases) {
        ASSERT_TRUE(g.add(element(ElementKind::Vcvs, 4, "sqrt(s)", c.params), p));
        EXPECT_EQ(g.items().back().window, c.window);
        EXPECT_EQ(g.items().back().nfft, c.nfft);
    }
}

TEST(LaplaceGroupState, DelayLinesRoundTripAndShortListsLoadWhatTheyCan) {
    LaplaceGroup g;
    const ctx::SimParams p;
    ASSERT_TRUE(g.add(element(ElementKind::Vcvs, 4, "exp(-s*1u)"), p));
    ASSERT_TRUE(g.add(element(ElementKind::Vcvs, 4, "exp(-s*2u)"), p));
    // Index 3 is the third node of both elements, their positive control input, so both record
    // 0.25.
    const std::vector<double> x{0, 0, 0, 0.25, 0};
    ctx::States st;
    g.accept(x, st, 1e-6);
    g.accept(x, st, 2e-6);
    const std::vector<double> saved = g.save_extra();
    // Per element: restored, count, then (time, input) pairs from (0, u).
    EXPECT_EQ(saved, (std::vector<double>{0, 3, 0, 0.25, 1e-6, 0.25, 2e-6, 0.25,  //
                                          0, 3, 0, 0.25, 1e-6, 0.25, 2e-6, 0.25}));

    LaplaceGroup h;
    ASSERT_TRUE(h.add(element(ElementKind::Vcvs, 4, "exp(-s*1u)"), p));
    ASSERT_TRUE(h.add(element(ElementKind::Vcvs, 4, "exp(-s*2u)"), p));
    // One value short: the first element takes its 8 values whole, while the second announces 3
    // points but finds two pairs and a lone time. It keeps the two pairs, and extra_taken stays at
    // 8 because an incomplete list is not counted.
    h.load_extra(std::span<const double>(saved).first(saved.size() - 1));
    EXPECT_EQ(h.extra_taken(), 8u);
    EXPECT_EQ(h.items()[0].delay_line, g.items()[0].delay_line);
    EXPECT_EQ(h.items()[1].delay_line.size(), 2u);
    // A second load must replace the points of the first, not add to them.
    h.load_extra(saved);
    EXPECT_EQ(h.extra_taken(), saved.size());
    EXPECT_EQ(h.items()[1].delay_line, g.items()[1].delay_line);
}

}  // namespace
