#include "jfet/jfet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/circuit.hpp"
#include "common/circuit_run.hpp"
#include "common/records.hpp"
#include "group_harness.hpp"
#include "ostrel_device_api/semi.hpp"

namespace {

using namespace ostrel_sim::devices::jfet;
using ostrel_wave::Dataset;
using circuit_test::run;
using circuit_test::value;
using circuit_test::var;
using family_test::Circuit;

// A transient step copies none of the group's states: its loads read the
// last controls from the accepted point, and give bit for bit what they
// give on copied states, through rejected and accepted steps.
TEST(JfetGroup, StepsWithoutCopyingTheStatesChangeNothing) {
    for (const char* kind : {"njf", "pjf"}) {
        SCOPED_TRACE(kind);
        const double pol = std::string(kind) == "pjf" ? -1.0 : 1.0;
        const auto m = diobjt_test::card(kind, {{"vto", -2.0 * pol}, {"beta", 1e-3}, {"lambda", 0.01}, {"rd", 10.0},
                                               {"rs", 10.0}, {"cgs", 3e-12}, {"cgd", 1e-12}});
        const auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Jfet, "j1", {1, 2, 3});
        JfetGroup g, ref;
        ASSERT_TRUE(g.add(e, &m, {}));
        ASSERT_TRUE(ref.add(e, &m, {}));
        EXPECT_TRUE(g.writes_all_states());
        EXPECT_EQ(fuzz_group::Harness::partial_mismatches(g, ref, {8.0 * pol, 1.2 * pol, 0.0}), 0);
    }
}

TEST(JfetCircuit, OperatingPointOfBothPolarities) {
    struct Case {
        const char* type;
        double pol;
    };
    for (const Case c : {Case{"njf", 1.0}, Case{"pjf", -1.0}}) {
        const std::string p = c.pol > 0 ? "" : "-";
        const std::string n = c.pol > 0 ? "-" : "";
        auto ds = run("VD d 0 " + p + "5\nVG g 0 " + n + "1\nJ1 d g 0 jm\n.model jm " + c.type +
                      "(vto=-2 beta=1e-4)\n.op\n");
        ASSERT_TRUE(ds) << ds.error().message();
        EXPECT_NEAR(value(*ds, "Id(J1)"), c.pol * 1e-4, 1e-9) << c.type;
        // gmin on vgs and vgd, and the two saturation currents.
        EXPECT_NEAR(value(*ds, "Ig(J1)"), -c.pol * 7.02e-12, 1e-16) << c.type;
        EXPECT_NEAR(value(*ds, "Is(J1)"), -value(*ds, "Id(J1)") - value(*ds, "Ig(J1)"), 1e-18);
    }
}

TEST(JfetCircuit, SeriesResistancesCarryTheDrainCurrent) {
    auto ds = run("VD d 0 10\nVG g 0 0\nJ1 d g 0 jm\n"
                  ".model jm njf(vto=-3 beta=1e-3 rd=100 rs=50 lambda=0.02)\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const double id = value(*ds, "Id(J1)");
    EXPECT_NEAR(id, -value(*ds, "I(VD)"), 1e-12);
    // vgs = -rs id inside; beta (3 - 50 id)^2 (1 + 0.02 vds) = id.
    const double vgst = 3.0 - 50.0 * id, vds = 10.0 - 150.0 * id;
    EXPECT_NEAR(1e-3 * vgst * vgst * (1 + 0.02 * vds), id, 1e-9);
}

// A source follower: the gate follows a 1 kHz sine, the source sits on
// 10 kOhm; slow enough that every point is the static transfer.
constexpr const char* kFollower =
    "VDD dd 0 15\nVIN in 0 SINE(0 0.5 1k) AC 1\nJ1 dd in out jm\nR1 out 0 10k\n"
    ".model jm njf(vto=-2 beta=1e-3 lambda=0.01 cgs=2p cgd=1p)\n";

// The static output for input vin: beta (vin - v + 2)^2 (1 + lambda (15 - v)) = v / R.
double follower_out(double vin) {
    double lo = 0.0, hi = vin + 2.0;
    for (int k = 0; k < 200; ++k) {
        const double v = 0.5 * (lo + hi), g = vin - v + 2.0;
        (1e-3 * g * g * (1 + 0.01 * (15.0 - v)) > v / 1e4 ? lo : hi) = v;
    }
    return lo;
}

TEST(JfetCircuit, SourceFollowerInTransient) {
    auto ds = run(std::string(kFollower) + ".tran 5u 2m\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto& cols = ds->runs[0].columns;
    const std::size_t t = var(*ds, "time"), in = var(*ds, "V(in)"), out = var(*ds, "V(out)");
    ASSERT_GT(cols.len(), 100u);
    double worst = 0.0;
    for (std::size_t i = 0; i < cols.len(); ++i) {
        (void)t;
        worst = std::max(worst, std::abs(cols.get(out, i).real() - follower_out(cols.get(in, i).real())));
    }
    EXPECT_LT(worst, 2e-4);
}

TEST(JfetCircuit, SourceFollowerInAc) {
    auto ds = run(std::string(kFollower) + ".ac dec 2 10 100meg\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto& cols = ds->runs[0].columns;
    const std::size_t out = var(*ds, "V(out)");
    const double slope = (follower_out(1e-4) - follower_out(-1e-4)) / 2e-4;
    EXPECT_NEAR(std::abs(cols.get(out, 0)), slope, 1e-5);
    // Through cgs the gate drives the source at high frequencies too.
    const double last = std::abs(cols.get(out, cols.len() - 1));
    EXPECT_GT(last, slope);
    EXPECT_LT(last, 1.0);
}

// J1 between vd and vg drives, solved by the engine.
struct Bias {
    Circuit bench;
    JfetGroup* jg = nullptr;
    Bias(std::map<std::string, double> card, std::vector<std::string> flags = {},
         double cshunt = 0.0) {
        if (cshunt > 0.0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", cshunt);
            bench.flat.options.make().text["cshuntintern"] = text;
        }
        bench.vsrc("VD", "d", "0", 5.0);
        bench.vsrc("VG", "g", "0", -1.0, 1.0);
        auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Jfet, "j1",
                                   {bench.node("d"), bench.node("g"), 0});
        e.flags = std::move(flags);
        bench.add(std::move(e), diobjt_test::card("njf", std::move(card)));
        const auto err = bench.build();
        EXPECT_FALSE(err) << *err;
        if (!err) jg = &bench.group<JfetGroup>();
    }
    JfetGroup& g() { return *jg; }
    // One load at the present solution, from scratch or limited; the count
    // of quantities not yet converged.
    std::uint32_t load(bool from_scratch) {
        ostrel_sim::engine::NewtonCtl ctl;
        ctl.init = from_scratch;
        return bench.eng->load(ctl, !from_scratch);
    }
};

TEST(JfetGroup, InternalNodesOnlyBehindResistances) {
    Bias none({});
    EXPECT_EQ(none.bench.unknown("j1#drain"), 0u);
    EXPECT_EQ(none.bench.unknown("j1#source"), 0u);
    ASSERT_TRUE(none.bench.op());
    // Id is the drain pin plus the internal drain on the same node.
    const auto& j = none.g().jfets[0];
    const auto out = none.bench.outputs();
    EXPECT_DOUBLE_EQ(out[2], j.total(DRAIN) + j.total(DRAIN_I));
    Bias both({{"rd", 10.0}, {"rs", 5.0}});
    EXPECT_NE(both.bench.unknown("j1#drain"), 0u);
    EXPECT_NE(both.bench.unknown("j1#source"), 0u);
}

TEST(JfetGroup, ShuntOnInternalNodesReportsTheIntrinsicDevice) {
    Bias b({{"rd", 10.0}, {"cgs", 1e-12}, {"cgd", 1e-12}}, {}, 1e-15);
    EXPECT_TRUE(b.g().report_intrinsic);
    ASSERT_TRUE(b.bench.op());
    const auto& j = b.g().jfets[0];
    const auto out = b.bench.outputs();
    EXPECT_DOUBLE_EQ(out[2], j.total(DRAIN) + j.total(DRAIN_I));
    EXPECT_DOUBLE_EQ(out[4], j.total(SOURCE) + j.total(SOURCE_I));
    const auto x = b.bench.ac(2 * M_PI * 1e8);
    std::vector<std::complex<double>> ac;
    b.g().eval_outputs_ac(x, 2 * M_PI * 1e8, ac);
    ASSERT_EQ(ac.size(), 3u);
    EXPECT_EQ(ac[1], -(ac[0] + ac[2]));
    EXPECT_NE(std::abs(ac[0]), 0.0);
}

TEST(JfetGroup, FirstIterationStartsFromPresetJunctions) {
    for (bool off : {false, true}) {
        Bias b({}, off ? std::vector<std::string>{"OFF"} : std::vector<std::string>{});
        b.load(true);
        // The kernel keeps the controls it evaluated at in its first slots.
        EXPECT_EQ(b.bench.states()[0][0], off ? 0.0 : -1.0);
        EXPECT_EQ(b.bench.states()[0][1], off ? 0.0 : -1.0);
    }
}

TEST(JfetGroup, SixNoiseSourcesInOrder) {
    Bias b({{"rd", 10.0}, {"kf", 1e-16}});
    ASSERT_TRUE(b.bench.op());
    std::vector<ostrel_sim::ctx::NoiseSrc> srcs;
    b.g().noise({b.bench.x(), b.bench.states(), b.bench.params(), 1e3}, srcs);
    ASSERT_EQ(srcs.size(), 6u);
    const char* labels[] = {"rd", "rs", "sid", "fid", "sig", "sig"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(srcs[i].label, labels[i]);
    const double kt = (27.0 + 273.15) * 1.3806504e-23;
    EXPECT_DOUBLE_EQ(srcs[0].density, 4 * kt / 10.0);
    EXPECT_EQ(srcs[1].density, 0.0);
    EXPECT_NEAR(srcs[2].density, 8.0 / 3.0 * kt * 2e-4, 1e-6 * srcs[2].density);  // gm = 2 beta vgst
    EXPECT_NEAR(srcs[3].density, 1e-16 * 1e-4 / 1e3, 1e-25);
}

TEST(JfetGroup, GuardedTailCoefficientIsReported) {
    Bias b({{"vt0", 1.0}, {"pb", 1.0}, {"b", 0.5}});
    const auto w = b.g().take_warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("j1: pb equals vto"), std::string::npos);
    EXPECT_TRUE(b.g().take_warnings().empty());
}

TEST(JfetGroup, SetTempSkipsTheNextConvergenceTest) {
    Bias b({{"vtotc", -5e-3}});
    ASSERT_TRUE(b.bench.op());
    Bias c({{"vtotc", -5e-3}});
    ASSERT_TRUE(c.bench.op());
    ASSERT_TRUE(b.g().set_temp(b.bench.params(), 80.0));
    c.g().jfets[0].core.update_temp(80.0);  // the same shift, the test not skipped
    EXPECT_EQ(b.load(false), 0u);
    EXPECT_NE(c.load(false), 0u);
}

// The group's hand stamp against the kernel's load on the four-lane
// evaluation: the same matrix, right-hand side, states and convergence
// count, bit for bit, over a first load and checked ones, at an
// operating point and in a transient step, for cards with and without
// series resistances, of both polarities, with the impact-ionisation,
// recombination and charge terms.
TEST(JfetGroup, HandStampIsTheKernelLoadBitForBit) {
    using ostrel_sim::ctx::Integ;
    using ostrel_sim::ctx::LoadCtx;
    const std::vector<std::map<std::string, double>> cards{
        {},
        {{"rd", 20.0}, {"rs", 15.0}, {"lambda", 0.02}, {"cgs", 3e-12}, {"cgd", 1e-12}},
        {{"rs", 30.0}, {"alpha", 1e-4}, {"vk", 50.0}, {"isr", 1e-12}, {"b", 0.8}, {"cgs", 2e-12}},
        {{"rd", 5.0}, {"isr", 1e-12}, {"nr", 2.0}, {"cgd", 2e-12}, {"pb", 0.8}, {"m", 0.4}},
    };
    for (const auto& card : cards)
        for (bool pjf : {false, true})
            for (bool tran : {false, true}) {
                auto kind = card;
                Bias b(kind);
                // The drives; p-channel: the same card, both reversed.
                const double pol = pjf ? -1.0 : 1.0;
                b.bench.x()[b.bench.unknown("d")] = 5.0 * pol;
                b.bench.x()[b.bench.unknown("g")] = -1.0 * pol;
                b.g().jfets[0].core.polarity = pol;
                auto& g = b.g();
                auto& eng = *b.bench.eng;
                Kernel k = g.jfets[0].kernel;  // never loaded
                ostrel_sim::ctx::States st = eng.iterate.states;
                for (std::size_t h = 1; h < ostrel_sim::ctx::States::DEPTH; ++h)
                    for (std::size_t i = 0; i < st.len(); ++i) st[h][i] = 1e-13 * static_cast<double>(h + i);
                ostrel_sim::ctx::States hand_st = st;
                const std::optional<Integ> integ =
                    tran ? std::optional<Integ>(Integ::make(2, false, 1e-9, 1.2e-9)) : std::nullopt;
                const std::size_t nv = eng.system.values.size(), nr = eng.system.rhs.size();
                std::vector<double> x = eng.iterate.x;
                // From scratch, loads at the drives until the limits let
                // the junctions reach them, a step, then one within the
                // tolerances of the linear prediction.
                const double steps[] = {0.0, 0.0, 0.0, 0.0, 0.05, 1e-9};
                for (std::size_t load = 0; load < std::size(steps); ++load) {
                    x[b.bench.unknown("d")] += 0.75 * steps[load] * pol;
                    x[b.bench.unknown("g")] += steps[load] * pol;
                    const bool init = load == 0;
                    auto ctx_of = [&](std::vector<double>& v, std::vector<double>& r, ostrel_sim::ctx::States& s) {
                        return LoadCtx{std::nullopt, v, r, x, {}, integ, 0.0, 1.0, 0.0, s, eng.settings.params, 0,
                                       init ? ostrel_sim::ctx::InitMode::FromScratch
                                            : ostrel_sim::ctx::InitMode::Limited};
                    };
                    std::vector<double> hv(nv, 0.0), hr(nr, 0.0), kv(nv, 0.0), kr(nr, 0.0);
                    LoadCtx hc = ctx_of(hv, hr, hand_st);
                    g.load(hc);
                    LoadCtx kc = ctx_of(kv, kr, st);
                    const JfetCore& c = g.jfets[0].core;
                    const auto raw = k.controls(x);
                    const auto [lim, limited] =
                        limit_controls(k, kc, raw, c.polarity, c.off, c.card.n * c.t.vt, c.t.vcrit, c.t.vto);
                    JfetEval ev = c.eval(lim, kc.params.gmin);
                    for (auto& i : ev.currents) i.v *= c.polarity;
                    for (auto& q : ev.charges) q.v *= c.polarity;
                    std::array<double, NCTL> used{};
                    for (std::size_t n = 0; n < NCTL; ++n) used[n] = lim[n] * c.polarity;
                    set_checked_terminals(k, kc);
                    ostrel_sim::devices::semi::kernel_load(k, kc, raw, used, ev.currents, ev.charges, !init, limited);
                    // The sinks at 0 are the engine's to clear.
                    hv[0] = kv[0] = hr[0] = kr[0] = 0.0;
                    EXPECT_EQ(std::memcmp(hv.data(), kv.data(), nv * sizeof(double)), 0) << load << tran << pjf;
                    EXPECT_EQ(std::memcmp(hr.data(), kr.data(), nr * sizeof(double)), 0) << load << tran << pjf;
                    EXPECT_EQ(std::memcmp(hand_st[0].data(), st[0].data(), st.len() * sizeof(double)), 0);
                    EXPECT_EQ(hc.noncon, kc.noncon) << load << tran << pjf;
                    if (load + 1 == std::size(steps)) {
                        EXPECT_EQ(hc.noncon, 0u);
                    }
                    for (std::size_t t = 0; t < NTERM; ++t) EXPECT_EQ(g.jfets[0].total(static_cast<Term>(t)), k.total(t));
                }
                if (!tran) {
                    // The small-signal matrices the group forms when asked.
                    std::vector<std::complex<double>> ac;
                    const std::vector<std::complex<double>> xc(x.begin(), x.end());
                    g.eval_outputs_ac(xc, 1e6, ac);
                    for (std::size_t r = 0; r < NTERM; ++r)
                        for (std::size_t cc = 0; cc < NTERM; ++cc) {
                            EXPECT_EQ(g.jfets[0].kernel.g(r, cc), k.g(r, cc));
                            EXPECT_EQ(g.jfets[0].kernel.c(r, cc), k.c(r, cc));
                        }
                }
            }
}

}  // namespace
