#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>

#include "ostrel_devices/registry.hpp"
#include "group_harness.hpp"
#include "mos/mos.hpp"
#include "common/circuit_run.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_sim/simulate.hpp"

namespace {

using namespace ostrel_sim::devices::mos;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;
using ostrel_sim::SimError;
using ostrel_wave::Dataset;
using circuit_test::run;
using circuit_test::value;

Element elem(std::string name, std::size_t nodes, std::map<std::string, double> params = {}) {
    Element e;
    e.kind = ostrel_netlist::circuit::ElementKind::Mosfet;
    e.name = std::move(name);
    for (std::size_t k = 0; k < nodes; ++k) e.nodes.push_back(static_cast<std::uint32_t>(k + 1));
    e.params = std::move(params);
    return e;
}

Model card(std::string kind, std::map<std::string, double> params) {
    Model m;
    m.name = "mm";
    m.kind = std::move(kind);
    m.params = std::move(params);
    return m;
}

// The noise sources of a netlist's devices at its operating point.
std::vector<ostrel_sim::ctx::NoiseSrc> noise_at_op(const std::string& body) {
    std::vector<ostrel_sim::ctx::NoiseSrc> out;
    auto c = circuit_test::circuits(body);
    if (c.size() != 1) return out;
    auto eng = ostrel_sim::engine::Engine::make(c[0]);
    EXPECT_TRUE(eng) << eng.error().message();
    if (!eng || !(*eng)->op(false)) return out;
    (*eng)->noise_sources(1000.0, out);
    return out;
}

TEST(MosAdd, ErrorTable) {
    struct Case {
        std::size_t nodes;
        std::map<std::string, double> params;
        SimError::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {3, {}, SimError::Kind::Setup, "m1: MOSFET needs 4 nodes"},
        {4, {{"level", 2.5}}, SimError::Kind::Unsupported, "m1: MOSFET level 2.5"},
        {4, {{"level", 10}}, SimError::Kind::Unsupported, "m1: MOSFET level 10"},
        {4, {{"level", 0}}, SimError::Kind::Unsupported, "m1: MOSFET level 0"},
        {4, {{"nsub", 1.45e10}, {"tox", 1e-8}}, SimError::Kind::Setup, "m1: Nsub < Ni"},
        {4, {{"level", 3}, {"nsub", 1e9}}, SimError::Kind::Setup, "m1: Nsub < Ni"},
        {4, {{"phi", 0.0}}, SimError::Kind::Setup, "m1: Phi is not positive"},
        {4, {{"level", 6}, {"phi", -0.3}}, SimError::Kind::Setup, "m1: Phi is not positive"},
    };
    for (const Case& c : cases) {
        MosGroup g;
        ostrel_sim::ctx::SimParams ctx;
        ctx.cshuntintern = 1.0;
        const Model m = card("nmos", c.params);
        auto r = g.add(elem("m1", c.nodes), &m, ctx);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind(), c.kind) << c.text;
        EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
        EXPECT_TRUE(g.is_empty());
        EXPECT_TRUE(g.cshuntintern);  // set even when add fails
    }
    // A derived phi never fails the check; 1.45e10 is ni exactly, just above passes.
    MosGroup g;
    const Model ok = card("nmos", {{"nsub", 1.46e10}, {"tox", 1e-8}});
    ASSERT_TRUE(g.add(elem("m1", 4), &ok, {}));
    EXPECT_DOUBLE_EQ(g.devs[0].model.phi, 0.1);
}

TEST(MosAdd, CardDefaultsPerLevel) {
    MosGroup g;
    ostrel_sim::ctx::SimParams ctx;
    ASSERT_TRUE(g.add(elem("m1", 4), nullptr, ctx));
    const Model l2 = card("PMOS", {{"level", 2}});
    ASSERT_TRUE(g.add(elem("m2", 5), &l2, ctx));
    const Model pm = card("pmosx", {{"level", 1}, {"nsub", 1e16}});
    ASSERT_TRUE(g.add(elem("m3", 4), &pm, ctx));
    const Mos& a = g.devs[0];
    EXPECT_EQ(a.model.level, Level::L1);
    EXPECT_EQ(a.model.polarity, 1.0);
    EXPECT_EQ(a.model.cox, 0.0);
    EXPECT_EQ(a.model.kp, 2e-5);
    EXPECT_EQ(a.cox_total, 0.0);
    EXPECT_DOUBLE_EQ(a.model.tnom, 300.15);
    const Mos& b = g.devs[1];
    EXPECT_EQ(b.model.polarity, -1.0);
    EXPECT_DOUBLE_EQ(b.model.cox, 3.45314379969e-4);
    EXPECT_NEAR(b.model.kp, 2.0718862798e-5, 1e-15);
    EXPECT_DOUBLE_EQ(b.model.mjsw, 0.33);
    EXPECT_EQ(b.nodes[3], 4u);
    // Level 1 with nsub but no tox derives nothing; a longer word is not pmos.
    const Mos& c = g.devs[2];
    EXPECT_EQ(c.model.polarity, 1.0);
    EXPECT_EQ(c.model.nsub, 0.0);
    EXPECT_EQ(c.model.xd, 0.0);
    EXPECT_EQ(c.model.phi, 0.6);
}

// Level 2 reads only the plain temperature keys of its card; the other
// levels honour the synonyms and the card's device temperature.
TEST(MosAdd, CardTemperatureKeysByLevel) {
    for (double level : {2.0, 3.0}) {
        const Model m = card("nmos", {{"level", level}, {"t_measured", 50.0}, {"t_abs", 100.0}, {"phi", 0.7}});
        MosGroup g;
        ASSERT_TRUE(g.add(elem("m1", 4), &m, {}));
        const Mos& d = g.devs[0];
        if (level == 2.0) {
            EXPECT_DOUBLE_EQ(d.model.tnom, 300.15);
            EXPECT_DOUBLE_EQ(d.tphi, 0.7);  // at the nominal temperature
        } else {
            EXPECT_DOUBLE_EQ(d.model.tnom, 323.15);
            EXPECT_DOUBLE_EQ(d.vt, 8.617342790900664e-05 * 373.15);
        }
    }
    const Model tref = card("nmos", {{"level", 2.0}, {"tref", 40.0}});
    MosGroup g;
    ASSERT_TRUE(g.add(elem("m1", 4), &tref, {}));
    EXPECT_DOUBLE_EQ(g.devs[0].model.tnom, 313.15);
}

TEST(MosAdd, SeriesResistancesAndInternalNodes) {
    MosGroup g;
    ostrel_sim::ctx::SimParams ctx;
    // A given rd of 0 wins over nrd*rsh; rs comes from nrs*rsh.
    const Model m = card("nmos", {{"rd", 0.0}, {"rsh", 10.0}, {"rg", 5.0}, {"rb", 7.0}, {"wd", 1e-6}, {"dw", 9.0}});
    ASSERT_TRUE(g.add(elem("m1", 4, {{"nrd", 2.0}, {"nrs", 3.0}, {"m", 2.0}, {"w", 2e-6}}), &m, ctx));
    const Mos& d = g.devs[0];
    EXPECT_EQ(d.gdrain, 0.0);
    EXPECT_DOUBLE_EQ(d.gsource, 2.0 / 30.0);
    EXPECT_EQ(d.weff, 1e-12);
    ostrel_sim::ctx::UnknownAlloc u({"0", "d", "g", "s", "b"});
    ASSERT_TRUE(g.alloc_unknowns(u));
    const std::array<std::size_t, 4> in = g.devs[0].inodes;
    EXPECT_EQ(in[0], 1u);
    EXPECT_EQ(u.names[in[1]], "m1#source");
    EXPECT_EQ(u.names[in[2]], "m1#gate");
    EXPECT_EQ(u.names[in[3]], "m1#bulk");
    EXPECT_EQ(u.n_states, kMosStates);
}

// The temperature laws written out once more, independently of the group.
double pbfact(double t) {
    const double k = 1.3806504e-23, q = 1.602176487e-19;
    const double eg = 1.16 - 7.02e-4 * t * t / (t + 1108.0);
    return -2.0 * 8.617342790900664e-05 * t * (1.5 * std::log(t / 300.15) + q * (1.1150877 / (2 * k * 300.15) - eg / (2 * k * t)));
}

TEST(MosTemperature, VtoAndKpFollowTheLaws) {
    const Model m = card("nmos", {{"vto", 0.8}, {"kp", 1e-4}, {"gamma", 0.5}, {"phi", 0.7}, {"tnom", 27.0},
                                  {"cbd", 1e-12}, {"pb", 0.9}, {"mj", 0.4}});
    MosGroup g;
    ostrel_sim::ctx::SimParams ctx;
    ASSERT_TRUE(g.add(elem("m1", 4, {{"w", 10e-6}, {"l", 2e-6}}), &m, ctx));
    const Mos& d = g.devs[0];
    // At the nominal temperature the card values stand.
    EXPECT_DOUBLE_EQ(d.tvto, 0.8);
    EXPECT_DOUBLE_EQ(d.tphi, 0.7);
    EXPECT_DOUBLE_EQ(d.czbd, 1e-12);
    EXPECT_DOUBLE_EQ(std::get<MosL1Params>(d.lp).beta, 1e-4 * 5.0);
    const double von0 = d.von;

    ASSERT_TRUE(g.set_temp(ctx, 127.0));
    const double t = 400.15, tn = 300.15;
    auto eg = [](double x) { return 1.16 - 7.02e-4 * x * x / (x + 1108.0); };
    const double tphi = (t / 300.15) * (0.7 - pbfact(tn)) / (tn / 300.15) + pbfact(t);
    const double tvbi = 0.8 - 0.5 * std::sqrt(0.7) + (eg(tn) - eg(t)) / 2.0 + (tphi - 0.7) / 2.0;
    const double ratio = t / tn;
    EXPECT_NEAR(d.tphi, tphi, 1e-12);
    EXPECT_NEAR(d.tvto, tvbi + 0.5 * std::sqrt(tphi), 1e-12);
    EXPECT_LT(d.tvto, 0.8);
    EXPECT_NEAR(std::get<MosL1Params>(d.lp).beta, 5e-4 / (ratio * std::sqrt(ratio)), 1e-15);
    EXPECT_NEAR(d.tpb, (t / 300.15) * (0.9 - pbfact(tn)) / (tn / 300.15) + pbfact(t), 1e-12);
    EXPECT_GT(d.czbd, 1e-12);
    EXPECT_EQ(d.von, von0);  // set_temp leaves the evaluation state alone

    // The element's temp wins over the circuit temperature.
    MosGroup h;
    ASSERT_TRUE(h.add(elem("m2", 4, {{"w", 10e-6}, {"l", 2e-6}, {"temp", 127.0}}), &m, ctx));
    EXPECT_DOUBLE_EQ(h.devs[0].tvto, d.tvto);
}

// The first load of a solve starts from fixed voltages instead of the
// solution: zero when off, the initial conditions when given, else the
// threshold with the bulk reverse biased.
TEST(MosLoad, InitialVoltagesAndLimiting) {
    struct Case {
        std::map<std::string, double> params;
        bool off;
        double vbs, vgs, vds;
    };
    const Case cases[] = {
        {{}, true, 0.0, 0.0, 0.0},
        {{}, false, -1.0, 0.8, 0.0},  // pmos: vgs = polarity * tvto in the normalised frame
        {{{"ic2", -1.5}}, false, 0.0, 1.5, 0.0},
        {{{"ic1", -2.0}, {"ic3", 0.5}}, false, -0.5, 0.0, 2.0},
    };
    const Model m = card("pmos", {{"vto", -0.8}, {"kp", 1e-4}});
    for (const Case& c : cases) {
        MosGroup g;
        Element e = elem("m1", 4, c.params);
        if (c.off) e.flags.push_back("OFF");
        ASSERT_TRUE(g.add(e, &m, {}));
        fuzz_group::Harness h(g, 4);
        h.x = {0.0, 3.0, -3.0, 1.0, 2.0};
        ostrel_sim::ctx::LoadCtx lc{std::nullopt, h.values, h.rhs, h.x, {}, std::nullopt, 0.0, 1.0, 0.0, h.st, h.params,
                                    0, ostrel_sim::ctx::InitMode::FromScratch};
        g.load(lc);
        const double* st = h.st[0].data() + g.devs[0].state;
        EXPECT_EQ(lc.noncon, 0u);
        EXPECT_DOUBLE_EQ(st[1], c.vbs);
        EXPECT_DOUBLE_EQ(st[2], c.vgs);
        EXPECT_DOUBLE_EQ(st[3], c.vds);
        // The next load from a far solution is limited and counted.
        ostrel_sim::ctx::LoadCtx next{std::nullopt, h.values, h.rhs, h.x, {}, std::nullopt, 0.0, 1.0, 0.0, h.st,
                                      h.params, 0, ostrel_sim::ctx::InitMode::Limited};
        g.load(next);
        EXPECT_GE(next.noncon, 1u);
        EXPECT_LT(std::abs(st[3] - c.vds), 4.5);
    }
}

TEST(MosCircuit, SaturationAtOneVoltOverdrive) {
    auto ds = run("VD d 0 3\nVG g 0 1.7\nM1 d g 0 0 nm W=10u L=1u\n"
                  ".model nm nmos(vto=0.7 kp=1e-4)\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const double id = 1e-4 * 10 / 2;
    EXPECT_NEAR(-value(*ds, "I(VD)"), id, 1e-9);
    EXPECT_NEAR(value(*ds, "Id(M1)"), id, 1e-9);
    EXPECT_NEAR(value(*ds, "Is(M1)"), -id, 1e-9);
    EXPECT_NEAR(value(*ds, "Ig(M1)"), 0.0, 1e-15);
}

TEST(MosCircuit, SwappingDrainAndSourceSwapsTheCurrents) {
    struct Case {
        const char* dev;
        const char* vd;
        const char* vg;
        const char* vb;
    };
    const Case cases[] = {{"nm", "0.5", "2", "-3"}, {"nm", "4", "2", "-3"}, {"nm", "-2", "2", "-3"},
                          {"pm", "-0.5", "-2", "3"}, {"pm", "-4", "-2", "3"}, {"pm", "2", "-2", "3"}};
    for (const char* level : {"1", "2", "3", "6"}) {
      const std::string lv = std::string("level=") + level;
      const std::string model =
          ".model nm nmos(" + lv + " vto=0.7 kp=1e-4 lambda=0.02 gamma=0.4 cbd=1f cbs=2f is=1e-13 tox=2e-8)\n"
          ".model pm pmos(" + lv + " vto=-0.7 kp=4e-5 lambda=0.03 gamma=0.3 nsub=1e16 tox=2e-8)\n.op\n";
      for (const Case& c : cases) {
        SCOPED_TRACE(lv + " " + c.dev + " vd=" + c.vd);
        const std::string src = std::string("VD d 0 ") + c.vd + "\nVG g 0 " + c.vg + "\nVB b 0 " + c.vb + "\n";
        auto a = run(src + "M1 d g 0 b " + c.dev + " W=10u L=1u\n" + model);
        auto b = run(src + "M1 0 g d b " + c.dev + " W=10u L=1u\n" + model);
        ASSERT_TRUE(a) << a.error().message();
        ASSERT_TRUE(b) << b.error().message();
        const double i = value(*a, "I(VD)");
        EXPECT_GT(std::abs(i), 1e-6);
        // Same solution up to the Newton tolerance; level 6 leaves the
        // junctions' gmin currents out of the drain current.
        const double tol = 1e-6 * std::abs(i) + 1e-11;
        EXPECT_NEAR(i, value(*b, "I(VD)"), tol);
        EXPECT_NEAR(value(*a, "Id(M1)"), value(*b, "Is(M1)"), tol);
        EXPECT_NEAR(value(*a, "Is(M1)"), value(*b, "Id(M1)"), tol);
        EXPECT_NEAR(value(*a, "Ib(M1)"), value(*b, "Ib(M1)"), tol);
        EXPECT_NEAR(value(*a, "Id(M1)"), -i, tol);
      }
    }
}

// The multiplier scales every current once: m=2 is two devices in parallel,
// with series resistances, junctions and charges, in DC and in transient.
TEST(MosCircuit, MultiplierEqualsParallelDevices) {
    const std::string model =
        ".model nm nmos(level=3 vto=0.7 tox=2e-8 nsub=1e16 rd=40 rs=20 rg=10 cj=2e-4 cjsw=1e-10 cgso=2e-10 cgdo=2e-10)\n";
    const std::string src = "VD d 0 PULSE(0 3 0 1n 1n 5n 10n)\nVG g 0 2\nVB b 0 -1\n";
    const std::string inst = " d g 0 b nm W=10u L=1u AD=20p AS=20p PD=24u PS=24u";
    // The truncation error control sees one doubled charge where two devices
    // show two single ones, and may choose other steps after an edge (where
    // the integration restarts at first order): it is kept out of the way so
    // that both runs share one time grid.
    const std::string tran = ".options trtol=1e6\n.tran 0 12n 0 50p\n";
    auto one = run(src + "M1" + inst + " M=2\n" + model + tran);
    auto two = run(src + "M1" + inst + "\nM2" + inst + "\n" + model + tran);
    ASSERT_TRUE(one) << one.error().message();
    ASSERT_TRUE(two) << two.error().message();
    const auto a = one->var_index("I(VD)"), b = two->var_index("I(VD)");
    const auto ta = one->var_index("time"), tb = two->var_index("time");
    ASSERT_TRUE(a && b && ta && tb);
    const auto& ca = one->runs[0].columns;
    const auto& cb = two->runs[0].columns;
    ASSERT_EQ(ca.len(), cb.len());
    double peak = 0.0;
    for (std::size_t i = 0; i < ca.len(); ++i) {
        ASSERT_DOUBLE_EQ(ca.get(*ta, i).real(), cb.get(*tb, i).real());
        EXPECT_NEAR(ca.get(*a, i).real(), cb.get(*b, i).real(), 1e-6 * std::abs(cb.get(*b, i).real()) + 1e-12);
        peak = std::max(peak, std::abs(ca.get(*a, i).real()));
    }
    EXPECT_GT(peak, 1e-4);
}

TEST(MosCircuit, SeriesResistanceDropsTheCurrent) {
    // Linear region with rs and rd: the reported current equals the drops.
    auto c = circuit_test::circuits("VD d 0 0.1\nVG g 0 3\nM1 d g 0 0 nm W=10u L=1u\n"
                  ".model nm nmos(vto=0.7 kp=1e-4 rs=100 rd=50)\n.op\n");
    ASSERT_EQ(c.size(), 1u);
    auto eng = ostrel_sim::engine::Engine::make(c[0]);
    ASSERT_TRUE(eng) << eng.error().message();
    auto& e = **eng;
    ASSERT_TRUE(e.op(false));
    auto at = [&](const std::string& n) {
        auto it = std::find(e.unknowns.names.begin(), e.unknowns.names.end(), n);
        EXPECT_NE(it, e.unknowns.names.end()) << n;
        return it == e.unknowns.names.end() ? NAN : e.iterate.x[static_cast<std::size_t>(it - e.unknowns.names.begin())];
    };
    std::vector<double> out;
    e.eval_outputs(e.iterate.x, out);
    MosGroup* g = nullptr;
    for (auto& grp : e.groups)
        if (auto* m = dynamic_cast<MosGroup*>(grp.get())) g = m;
    ASSERT_TRUE(g);
    out.clear();
    g->eval_outputs(e.iterate.x, e.iterate.states, out);
    ASSERT_EQ(out.size(), 4u);
    // The stored current is that of the last Newton load, within the
    // convergence tolerance of the solution.
    EXPECT_NEAR(out[0], at("M1#source") / 100.0, 1e-3 * out[0]);
    EXPECT_NEAR(out[0], (0.1 - at("M1#drain")) / 50.0, 1e-3 * out[0]);
    EXPECT_NEAR(out[3], -out[0], 1e-12);
    // The same currents from the drops when the option asks for them.
    g->cshuntintern = true;
    std::vector<double> drops;
    g->eval_outputs(e.iterate.x, e.iterate.states, drops);
    EXPECT_DOUBLE_EQ(drops[0], (0.1 - at("M1#drain")) / 50.0);
    EXPECT_DOUBLE_EQ(drops[3], -at("M1#source") / 100.0);
}

// Complementary cards of one level; levels 2 and 3 take their threshold and
// gain from the process values, levels 1 and 6 from the card directly.
std::string cmos_cards(int level) {
    const std::string lv = "level=" + std::to_string(level) + " ";
    const std::string common = " cgso=3e-10 cgdo=3e-10 cbd=5f cbs=5f";
    switch (level) {
        case 2:
        case 3:
            return ".model nm nmos(" + lv + "vto=0.7 tox=2e-8 nsub=1e16 uo=600 lambda=0.02 xj=2e-7" + common + ")\n" +
                   ".model pm pmos(" + lv + "vto=-0.7 tox=2e-8 nsub=1e16 uo=250 lambda=0.02 xj=2e-7" + common + ")\n";
        case 6:
            return ".model nm nmos(" + lv + "vto=0.7 kc=5e-5 nc=1.2 kv=1.2 nv=0.8 lambda0=0.02 tox=2e-8" + common + ")\n" +
                   ".model pm pmos(" + lv + "vto=-0.7 kc=2e-5 nc=1.2 kv=1.2 nv=0.8 lambda0=0.02 tox=2e-8" + common + ")\n";
        default:
            return ".model nm nmos(" + lv + "vto=0.7 kp=1e-4 lambda=0.02 gamma=0.4 tox=2e-8" + common + ")\n" +
                   ".model pm pmos(" + lv + "vto=-0.7 kp=4e-5 lambda=0.02 gamma=0.4 tox=2e-8" + common + ")\n";
    }
}

TEST(MosCircuit, InverterTransferIsMonotone) {
    for (int level : {1, 2, 3, 6}) {
        SCOPED_TRACE(level);
        auto ds = run("VDD vdd 0 5\nVIN in 0 0\nMP out in vdd vdd pm W=25u L=1u\nMN out in 0 0 nm W=10u L=1u\n" +
                      cmos_cards(level) + ".dc VIN 0 5 0.05\n");
        ASSERT_TRUE(ds) << ds.error().message();
        const auto k = ds->var_index("V(out)");
        ASSERT_TRUE(k);
        const auto& col = ds->runs[0].columns;
        const std::size_t n = col.len();
        ASSERT_GT(n, 90u);
        EXPECT_NEAR(col.get(*k, 0).real(), 5.0, 1e-3);
        EXPECT_NEAR(col.get(*k, n - 1).real(), 0.0, 1e-3);
        for (std::size_t i = 1; i < n; ++i) EXPECT_LE(col.get(*k, i).real(), col.get(*k, i - 1).real() + 1e-9);
    }
}

TEST(MosCircuit, ExampleInverterRunsEveryStep) {
    const std::filesystem::path path = std::filesystem::path(OSTREL_EXAMPLES) / "cmos_inverter.cir";
    std::ifstream in(path);
    ASSERT_TRUE(in) << "no " << path;
    std::stringstream text;
    text << in.rdbuf();
    auto nl = ostrel_netlist::parser::parse_str(text.str(), path.string());
    auto r = ostrel_netlist::elab::elaborate(nl, [] {
        ostrel_netlist::elab::ElabOptions o;
        o.cards = &ostrel_sim::devices::card_schema();
        return o;
    }());
    ASSERT_TRUE(r) << r.error().message();
    auto ds = ostrel_sim::simulate_plan(r->circuits, {});
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_EQ(ds->runs.size(), 3u);
}

TEST(MosCircuit, RingOscillatorOscillates) {
    for (int level : {1, 3, 6}) {
        SCOPED_TRACE(level);
        std::string net = "VDD vdd 0 5\n";
        for (int i = 0; i < 5; ++i) {
            std::string a = "n" + std::to_string(i), b = "n" + std::to_string((i + 1) % 5);
            net += "MP" + std::to_string(i) + " " + b + " " + a + " vdd vdd pm W=25u L=1u\n";
            net += "MN" + std::to_string(i) + " " + b + " " + a + " 0 0 nm W=10u L=1u\n";
            net += "C" + std::to_string(i) + " " + b + " 0 20f\n";
        }
        net += cmos_cards(level) + ".ic V(n0)=0\n.tran 0 20n 0 10p\n";
        auto ds = run(net);
        ASSERT_TRUE(ds) << ds.error().message();
        const auto k = ds->var_index("V(n2)");
        const auto t = ds->var_index("time");
        ASSERT_TRUE(k && t);
        const auto& col = ds->runs[0].columns;
        const std::size_t n = col.len();
        // Full swing and several rising crossings of mid-supply in the second half.
        double lo = 1e9, hi = -1e9;
        int rises = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (col.get(*t, i).real() < 10e-9) continue;
            const double v = col.get(*k, i).real(), v0 = col.get(*k, i - 1).real();
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            if (v0 < 2.5 && v >= 2.5) ++rises;
        }
        EXPECT_LT(lo, 0.5);
        EXPECT_GT(hi, 4.5);
        EXPECT_GE(rises, 2);
    }
}

// The small-signal gain at low frequency equals the slope of the DC transfer
// curve: every level stamps its channel and junction conductances in AC.
TEST(MosAc, LowFrequencyGainMatchesDcSlope) {
    struct Case {
        const char* card;
        double vg;
        double tol = 1e-3;
    };
    const Case cases[] = {
        {"level=1 vto=0.7 kp=1e-4 lambda=0.05 gamma=0.4 rd=100 rg=50 cgso=1e-10 tox=2e-8", 1.2},
        {"level=1 vto=0.7 kp=1e-4 lambda=0.05 gamma=0.4 rs=200", 2.5},
        {"level=2 vto=0.7 tox=2e-8 nsub=1e16 uo=500 lambda=0.05 rb=30", 1.3},
        {"level=2 vto=0.7 tox=2e-8 nsub=1e16 vmax=5e4 xj=2e-7 nfs=1e11", 1.0},
        // The level 3 equations leave a few small terms out of their derivatives.
        {"level=3 vto=0.7 tox=2e-8 nsub=1e16 theta=0.05 eta=0.1 kappa=0.5 xj=2e-7 cj=2e-4", 1.2, 3e-3},
        {"level=3 vto=0.7 tox=2e-8 nsub=1e16 nfs=1e11 cgso=2e-10 cgdo=2e-10", 1.0},
        // Velocity-saturated: the saturation voltage moves with the bias.
        {"level=3 vto=0.7 tox=2e-8 nsub=1e16 vmax=1.5e5 eta=0.1 xj=2e-7", 1.6},
        // Level 6 has no charge model: its conductances must still be stamped.
        {"level=6 vto=0.7 kc=1e-4 nc=1.3 kv=1.5 nv=0.8 lambda0=0.02 gamma=0.3 tox=2e-8", 1.4},
        {"level=6 vto=0.7 kc=1e-4 gamma1=0.1 lambda1=0.01 rds=1e6 rd=20", 2.0},
    };
    for (const Case& c : cases) {
        const std::string circuit = std::string("VDD vdd 0 5\nRD vdd d 20k\nVB b 0 -1\nM1 d g 0 b nm W=10u L=2u\n") +
                                    ".model nm nmos(" + c.card + ")\n";
        const double h = 1e-4;
        auto dc = run(circuit + "VG g 0 " + std::to_string(c.vg) + "\n.dc VG " + std::to_string(c.vg - h) + " " +
                      std::to_string(c.vg + h * 1.5) + " " + std::to_string(h) + "\n");
        auto ac = run(circuit + "VG g 0 " + std::to_string(c.vg) + " AC 1\n.ac lin 1 1 1\n");
        ASSERT_TRUE(dc) << dc.error().message();
        ASSERT_TRUE(ac) << ac.error().message();
        const double slope = (value(*dc, "V(d)", 2) - value(*dc, "V(d)", 0)) / (2 * h);
        const auto k = ac->var_index("V(d)");
        ASSERT_TRUE(k);
        const auto gain = ac->runs[0].columns.get(*k, 0);
        EXPECT_LT(slope, -0.1) << c.card;
        EXPECT_NEAR(gain.real(), slope, c.tol * std::abs(slope)) << c.card;
        EXPECT_NEAR(gain.imag(), 0.0, 1e-3 * std::abs(slope)) << c.card;
    }
}

TEST(MosNoise, SixSourcesPerInstance) {
    const auto out = noise_at_op("VD d 0 3\nVG g 0 1.7\nM1 d g 0 0 nm W=10u L=1u\n"
                                 ".model nm nmos(vto=0.7 kp=1e-4 rd=10 rg=20 kf=1e-25)\n.op\n");
    ASSERT_EQ(out.size(), 6u);
    const char* labels[] = {"rd", "rs", "rg", "rb", "sid", "fid"};
    const double kt = 1.3806504e-23 * 300.15, gm = 1e-3;
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(out[k].label, labels[k]);
        EXPECT_EQ(out[k].device, "M1");
    }
    EXPECT_NEAR(out[0].density, 4 * kt / 10, 1e-30);
    EXPECT_EQ(out[1].density, 0.0);
    EXPECT_NEAR(out[2].density, 4 * kt / 20, 1e-30);
    EXPECT_EQ(out[3].density, 0.0);
    EXPECT_NEAR(out[4].density, 8.0 / 3.0 * kt * gm, 1e-3 * 8.0 / 3.0 * kt * gm);
    // nlev 2 flicker with the default oxide: kf gm^2 / (f cox L W).
    EXPECT_NEAR(out[5].density, 1e-25 * gm * gm / (1000.0 * 3.45314379969e-4 * 1e-6 * 10e-6),
                1e-3 * out[5].density);
}

// nlev 3 channel noise: levels 1 and 2 keep the saturated value, level 3
// drops it in saturation; in the linear region all follow the same formula.
TEST(MosNoise, ChannelNoiseOfNlevThree) {
    const double kt = 1.3806504e-23 * 300.15;
    struct Case {
        const char* card;
        const char* vd;
        double expect;  // density / ((8/3) kT beta vgst gdsnoi), or -1 for zero
    };
    const double a = 1.0 - 0.5 / 1.0;  // vds = 0.5 at vgst = 1
    const Case cases[] = {
        {"level=1", "3", 1.0},
        {"level=3 tox=2e-8", "3", -1.0},
        {"level=1", "0.5", (1 + a + a * a) / (1 + a)},
        {"level=3 tox=2e-8", "0.5", (1 + a + a * a) / (1 + a)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " vd=" + c.vd);
        const auto out = noise_at_op(std::string("VD d 0 ") + c.vd + "\nVG g 0 1.7\nM1 d g 0 0 nm W=10u L=1u\n" +
                                     ".model nm nmos(" + c.card + " vto=0.7 kp=1e-4 nlev=3 gdsnoi=1.5)\n.op\n");
        ASSERT_EQ(out.size(), 6u);
        const double unit = 8.0 / 3.0 * kt * 1e-3 * 1.0 * 1.5;  // beta = kp W/L
        if (c.expect < 0)
            EXPECT_EQ(out[4].density, 0.0);
        else
            EXPECT_NEAR(out[4].density, unit * c.expect, 1e-6 * unit);
    }
}

}  // namespace

namespace {

// The matrix a load stamps is the derivative of the terminal currents it
// implies (I = J*x - rhs at the point it linearised), checked column by
// column against central differences, in both orientations and polarities,
// with every series and shunt resistance; in transient the charges of levels
// 1-3 enter through the integration coefficient.
struct Linearised {
    std::vector<std::vector<double>> j;
    std::vector<double> i;
};

Linearised linearise(MosGroup& g, fuzz_group::Harness& h, const std::vector<double>& x, bool tran) {
    namespace ctx = ostrel_sim::ctx;
    const ostrel_sparse::Pattern pat = ostrel_sparse::PatternBuilder(h.pb).build();
    const std::size_t n = h.x.size();
    h.x = x;
    std::optional<ctx::Integ> integ;
    if (tran) integ = ctx::Integ::make(1, false, 1e-9, 1e-9);
    // Repeated loads at one point until no voltage is limited any more.
    for (int pass = 0; pass < 60; ++pass) {
        std::fill(h.values.begin(), h.values.end(), 0.0);
        std::fill(h.rhs.begin(), h.rhs.end(), 0.0);
        ctx::LoadCtx lc{std::nullopt, h.values, h.rhs, h.x, {}, integ, 0.0, 1.0, 0.0, h.st, h.params, 0,
                        ctx::InitMode::Limited};
        g.load(lc);
        if (pass > 2 && lc.noncon == 0) break;
    }
    Linearised r{std::vector<std::vector<double>>(n, std::vector<double>(n, 0.0)), std::vector<double>(n, 0.0)};
    for (std::size_t k = 0; k < pat.nnz(); ++k) {
        const auto [row, col] = pat.position(k);
        r.j[row + 1][col + 1] += h.values[k + 1];
    }
    for (std::size_t a = 1; a < n; ++a) {
        double s = -h.rhs[a];
        for (std::size_t b = 1; b < n; ++b) s += r.j[a][b] * x[b];
        r.i[a] = s;
    }
    return r;
}

TEST(MosLoad, MatrixIsTheDerivativeOfTheCurrents) {
    struct Case {
        const char* kind;
        std::map<std::string, double> card;
        std::vector<double> v;  // d g s b
        bool tran;
    };
    const std::map<std::string, double> res{{"rd", 40}, {"rs", 20}, {"rg", 10}, {"rb", 30}, {"rds", 1e5}};
    auto with = [&](std::map<std::string, double> c, bool r) {
        if (r) c.insert(res.begin(), res.end());
        c.insert({{"vto", 0.7}, {"gamma", 0.4}, {"lambda", 0.03}, {"tox", 2e-8}, {"cbd", 2e-15}, {"cbs", 3e-15},
                  {"cgso", 2e-10}, {"cgdo", 3e-10}, {"cgbo", 1e-10}, {"cj", 1e-4}, {"cjsw", 1e-10}, {"tt", 1e-10},
                  {"is", 1e-12}});
        return c;
    };
    std::vector<Case> cases;
    for (double level : {1.0, 2.0, 6.0}) {
        for (bool tran : {false, true}) {
            if (level == 6.0 && tran) continue;  // Meyer's averaged capacitances are not charge derivatives
            std::map<std::string, double> c{{"level", level}, {"nsub", 1e16}, {"kc", 1e-4}, {"nc", 1.3}};
            cases.push_back({"nmos", with(c, true), {2.0, 1.6, 0.0, -0.7}, tran});
            cases.push_back({"nmos", with(c, false), {0.3, 2.2, 0.0, -0.2}, tran});
            cases.push_back({"nmos", with(c, true), {-1.5, 1.2, 0.0, -1.8}, tran});   // reverse
            cases.push_back({"pmos", with(c, true), {-2.0, -1.7, 0.0, 0.6}, tran});
            cases.push_back({"pmos", with(c, false), {1.2, -1.9, 0.0, 1.4}, tran});  // reverse
            cases.push_back({"nmos", with(c, true), {1.0, 0.2, 0.0, 0.3}, tran});     // off, forward bulk
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " level " + std::to_string(c.card.at("level")) + (c.tran ? " tran" : " dc") +
                     " vd=" + std::to_string(c.v[0]) + " vb=" + std::to_string(c.v[3]));
        MosGroup g;
        const Model m = card(c.kind, c.card);
        ASSERT_TRUE(g.add(elem("m1", 4, {{"w", 10e-6}, {"l", 2e-6}, {"ad", 2e-11}, {"as", 2e-11}, {"pd", 2e-5},
                                         {"ps", 2e-5}}),
                          &m, {}));
        fuzz_group::Harness h(g, 4);
        std::vector<double> x(h.x.size(), 0.0);
        for (std::size_t k = 0; k < 4; ++k) x[k + 1] = c.v[k];
        // Internal nodes start at their external node's voltage.
        const Mos& d = g.devs[0];
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t ext = d.nodes[k == 0 ? 0 : k == 1 ? 2 : k == 2 ? 1 : 3];
            if (d.inodes[k] != ext) x[d.inodes[k]] = x[ext] + 1e-3 * (k + 1);
        }
        ostrel_sim::ctx::LoadCtx first{std::nullopt, h.values, h.rhs, h.x, {}, std::nullopt, 0.0, 1.0, 0.0, h.st,
                                       h.params, 0, ostrel_sim::ctx::InitMode::FromScratch};
        g.load(first);
        const Linearised at = linearise(g, h, x, c.tran);
        const double step = 1e-6;
        for (std::size_t col = 1; col < x.size(); ++col) {
            std::vector<double> xp = x, xm = x;
            xp[col] += step;
            xm[col] -= step;
            const auto ip = linearise(g, h, xp, c.tran).i, im = linearise(g, h, xm, c.tran).i;
            for (std::size_t row = 1; row < x.size(); ++row) {
                const double fd = (ip[row] - im[row]) / (2 * step);
                EXPECT_NEAR(at.j[row][col], fd, 1e-4 * std::abs(fd) + 1e-9) << "row " << row << " col " << col;
            }
        }
    }
}


// The entries the load leaves out (on ground, or always zero for the
// instance's make-up) and the junction values it reuses change nothing:
// against a twin whose load stamps every entry by the live mask, whatever
// its ground pattern, and evaluates both junctions afresh each time, the matrix and right-hand side are equal and the states
// equal bit for bit, over DC and transient loads that revisit their points.
TEST(MosLoad, SkippedStampsAndReusedJunctionsChangeNothing) {
    namespace ctx = ostrel_sim::ctx;
    struct Case {
        const char* kind;
        std::map<std::string, double> card;
        std::vector<double> v;  // d g s b
        std::vector<std::uint32_t> nodes{1, 2, 3, 4};
    };
    auto with = [](std::map<std::string, double> c) {
        c.insert({{"vto", 0.7}, {"gamma", 0.4}, {"lambda", 0.03}, {"cj", 1e-4}, {"cjsw", 1e-10}, {"mjsw", 0.33},
                  {"is", 1e-12}, {"tt", 1e-10}});
        return c;
    };
    const std::map<std::string, double> ov{{"cgso", 3e-10}, {"cgdo", 2e-10}};
    auto plus = [](std::map<std::string, double> a, const std::map<std::string, double>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases{
        {"nmos", with(ov), {2.0, 1.6, 0.0, 0.0}},                           // overlaps only, source on bulk
        {"nmos", with(ov), {2.0, 1.6, 0.0, 0.0}, {1, 2, 0, 0}},             // source and bulk on ground
        {"pmos", with(ov), {-2.0, -1.7, 0.0, 0.0}, {1, 2, 0, 3}},           // source alone on ground
        {"pmos", with(ov), {-2.0, -1.7, 0.0, 0.0}},                         // the same, p-type
        {"nmos", with(plus(ov, {{"cgbo", 1e-10}})), {-1.5, 1.2, 0.0, -1.8}},  // reverse, with cgbo
        {"nmos", with({{"cgdo", 2e-10}}), {0.3, 2.2, 0.0, -0.2}},           // one overlap
        {"nmos", with({}), {1.0, 2.0, 0.0, 0.0}},                           // no gate capacitance
        {"nmos", with(plus(ov, {{"tox", 2e-8}, {"rd", 40}, {"rs", 20}})), {2.0, 1.6, 0.0, -0.7}},
        {"pmos", with({{"level", 2}, {"tox", 2e-8}, {"nsub", 1e16}, {"rg", 10}, {"rb", 30}, {"rds", 1e5}}),
         {1.2, -1.9, 0.0, 1.4}},
        {"nmos", with(plus(ov, {{"level", 6}, {"kc", 1e-4}, {"nc", 1.3}, {"tox", 2e-8}, {"cgbo", 1e-10}})),
         {1.0, 2.0, 0.0, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.card.size()) + " vd=" + std::to_string(c.v[0]));
        MosGroup g, ref;
        const Model m = card(c.kind, c.card);
        Element e = elem("m1", 4, {{"w", 10e-6}, {"l", 2e-6}, {"ad", 2e-11}, {"as", 2e-11}, {"pd", 2e-5},
                                   {"ps", 2e-5}});
        e.nodes = c.nodes;
        ASSERT_TRUE(g.add(e, &m, {}));
        ASSERT_TRUE(ref.add(e, &m, {}));
        fuzz_group::Harness hg(g, 4), hr(ref, 4);
        Mos& r = ref.devs[0];
        r.ground = 0;
        r.live = 0;
        for (std::size_t k = 0; k < kMosSlots; ++k)
            if (r.H[k] != 0) r.live |= std::uint64_t{1} << k;
        EXPECT_NE(g.devs[0].live, r.live);
        for (int pass = 0; pass < 12; ++pass) {
            // Each point twice, the second a little off the first.
            std::vector<double> x(hg.x.size(), 0.0);
            for (std::size_t k = 0; k < 4; ++k) x[k + 1] = c.v[k] * (1.0 + 0.01 * (pass / 2) * (pass % 2));
            hg.x = x;
            hr.x = x;
            std::optional<ctx::Integ> integ;
            if (pass >= 4) integ = ctx::Integ::make(pass == 4 ? 1 : 2, false, 1e-9, 1e-9);
            const auto mode = pass == 0 ? ctx::InitMode::FromScratch : ctx::InitMode::Limited;
            for (fuzz_group::Harness* h : {&hg, &hr}) {
                std::fill(h->values.begin(), h->values.end(), 0.0);
                std::fill(h->rhs.begin(), h->rhs.end(), 0.0);
            }
            r.jmemo = {};
            ctx::LoadCtx lg{std::nullopt, hg.values, hg.rhs, hg.x, {}, integ, 0.0, 1.0, 0.0, hg.st, hg.params, 0, mode};
            ctx::LoadCtx lr{std::nullopt, hr.values, hr.rhs, hr.x, {}, integ, 0.0, 1.0, 0.0, hr.st, hr.params, 0, mode};
            g.load(lg);
            ref.load(lr);
            EXPECT_EQ(lg.noncon, lr.noncon) << "pass " << pass;
            // Equal as numbers: a left-out zero may leave a zero of the other sign.
            for (std::size_t k = 1; k < hg.values.size(); ++k) EXPECT_EQ(hg.values[k], hr.values[k]) << pass << " " << k;
            for (std::size_t k = 1; k < hg.rhs.size(); ++k) EXPECT_EQ(hg.rhs[k], hr.rhs[k]) << pass << " " << k;
            for (std::size_t k = 0; k < hg.st[0].size(); ++k)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(hg.st[0][k]), std::bit_cast<std::uint64_t>(hr.st[0][k]))
                    << pass << " " << k;
            if (integ) {
                hg.st.rotate();
                hr.st.rotate();
            }
        }
        EXPECT_NE(g.devs[0].jmemo[1].v[0], JunctionMemo::EMPTY);
    }
}

// The load reads its last values from the accepted point after a step, so
// the transient copies none of its slots into the working vector: loads,
// rejected and accepted steps give bit for bit what full copies give.
TEST(MosLoad, StepsWithoutCopyingTheStatesChangeNothing) {
    namespace ctx = ostrel_sim::ctx;
    const Model m = card("nmos", {{"vto", 0.7}, {"gamma", 0.4}, {"lambda", 0.03}, {"cj", 1e-4}, {"cjsw", 1e-10},
                                  {"cgso", 3e-10}, {"cgdo", 2e-10}, {"tox", 2e-8}, {"is", 1e-12}});
    const Element e = elem("m1", 4, {{"w", 10e-6}, {"l", 2e-6}, {"ad", 2e-11}, {"as", 2e-11}});
    MosGroup g, ref;
    ASSERT_TRUE(g.add(e, &m, {}));
    ASSERT_TRUE(ref.add(e, &m, {}));
    EXPECT_TRUE(g.writes_all_states());
    fuzz_group::Harness hg(g, 4), hr(ref, 4);
    hg.st.partial = true;  // the group's slots are all it has: nothing is copied
    const std::vector<double> v{2.0, 1.6, 0.0, -0.7};
    for (int pass = 0; pass < 16; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<double> x(hg.x.size(), 0.0);
        for (std::size_t k = 0; k < 4; ++k) x[k + 1] = v[k] * (1.0 + 0.03 * std::sin(pass));
        hg.x = x;
        hr.x = x;
        std::optional<ctx::Integ> integ;
        if (pass >= 2) integ = ctx::Integ::make(pass == 2 ? 1 : 2, pass % 3 == 0, 1e-9, 1.5e-9);
        const auto mode = pass == 0 ? ctx::InitMode::FromScratch : ctx::InitMode::Limited;
        for (fuzz_group::Harness* h : {&hg, &hr}) {
            std::fill(h->values.begin(), h->values.end(), 0.0);
            std::fill(h->rhs.begin(), h->rhs.end(), 0.0);
        }
        ctx::LoadCtx lg{std::nullopt, hg.values, hg.rhs, hg.x, {}, integ, 0.0, 1.0, 0.0, hg.st, hg.params, 0, mode};
        ctx::LoadCtx lr{std::nullopt, hr.values, hr.rhs, hr.x, {}, integ, 0.0, 1.0, 0.0, hr.st, hr.params, 0, mode};
        g.load(lg);
        ref.load(lr);
        hg.st.fresh = false;  // as the engine's load
        EXPECT_EQ(lg.noncon, lr.noncon);
        auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
            for (std::size_t k = 0; k < a.size(); ++k)
                if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) return false;
            return a.size() == b.size();
        };
        EXPECT_TRUE(same(hg.values, hr.values));
        EXPECT_TRUE(same(hg.rhs, hr.rhs));
        EXPECT_TRUE(same(hg.st[0], hr.st[0]));
        if (!integ) continue;
        // Every third step is rejected, the others accepted.
        if (pass % 3 == 1) {
            hg.st.restore();
            hr.st.restore();
        } else {
            hg.st.rotate();
            hr.st.rotate();
        }
    }
}

// The reported terminal currents are those the load stamps: at a converged
// point the DC outputs equal the node rows of J*x - rhs, and the AC outputs
// equal the rows of the small-signal matrix times the node voltages.
TEST(MosOutputs, TerminalCurrentsAreTheStampedCurrents) {
    using C = std::complex<double>;
    for (double level : {1.0, 2.0, 3.0, 6.0}) {
        for (const char* kind : {"nmos", "pmos"}) {
            for (double sgn : {1.0, -1.0}) {
                for (bool tran : {false, true}) {
                    SCOPED_TRACE(std::string(kind) + " level " + std::to_string(level) + (sgn > 0 ? " normal" : " reverse") +
                                 (tran ? " tran" : " dc"));
                    const double pol = std::string(kind) == "pmos" ? -1.0 : 1.0;
                    const Model m = card(kind, {{"level", level}, {"vto", 0.7 * pol}, {"tox", 2e-8}, {"nsub", 1e16},
                                                {"gamma", 0.4}, {"lambda", 0.03}, {"kc", 1e-4}, {"rds", 1e5},
                                                {"cbd", 2e-15}, {"cbs", 3e-15}, {"cgso", 2e-10}, {"cgdo", 3e-10},
                                                {"cgbo", 1e-10}, {"cj", 1e-4}, {"tt", 1e-10}});
                    MosGroup g;
                    ASSERT_TRUE(g.add(elem("m1", 4, {{"w", 10e-6}, {"l", 2e-6}, {"ad", 2e-11}, {"as", 2e-11}}), &m, {}));
                    fuzz_group::Harness h(g, 4);
                    const std::vector<double> x{0.0, pol * sgn * 1.3, pol * 1.6, 0.0, -pol * 0.8};
                    if (level == 6.0 && tran) continue;
                    const Linearised at = linearise(g, h, x, tran);
                    std::vector<double> out;
                    g.eval_outputs(x, h.st, out);
                    ASSERT_EQ(out.size(), 4u);
                    const double scale = std::abs(at.i[1]) + 1e-12;
                    if (level != 6.0) {
                        // Id, Ig, Ib, Is against the rows d, g, b, s.
                        EXPECT_NEAR(out[0], at.i[1], 1e-6 * scale);
                        EXPECT_NEAR(out[1], at.i[2], 1e-6 * scale);
                        EXPECT_NEAR(out[2], at.i[4], 1e-6 * scale);
                        EXPECT_NEAR(out[3], at.i[3], 1e-6 * scale);
                    }
                    const double w = 2 * 3.141592653589793 * 1e8;
                    std::vector<C> cv(h.values.size()), crhs(h.x.size());
                    ostrel_sim::ctx::AcCtx ac{cv, crhs, h.x, h.st, h.params, w};
                    g.load_ac(ac);
                    const ostrel_sparse::Pattern pat = ostrel_sparse::PatternBuilder(h.pb).build();
                    const std::vector<C> cx{0.0, C(0.3, 0.1), C(-0.2, 0.5), C(0.1, -0.4), C(0.7, 0.2)};
                    std::vector<C> y(cx.size());
                    for (std::size_t k = 0; k < pat.nnz(); ++k) {
                        const auto [row, col] = pat.position(k);
                        y[row + 1] += cv[k + 1] * cx[col + 1];
                    }
                    std::vector<C> cout;
                    g.eval_outputs_ac(cx, w, cout);
                    ASSERT_EQ(cout.size(), 4u);
                    const double ys = std::abs(y[1]) + std::abs(y[2]) + 1e-15;
                    EXPECT_LT(std::abs(cout[0] - y[1]), 1e-9 * ys);
                    EXPECT_LT(std::abs(cout[1] - y[2]), 1e-9 * ys);
                    EXPECT_LT(std::abs(cout[2] - y[4]), 1e-9 * ys);
                    EXPECT_LT(std::abs(cout[3] - y[3]), 1e-9 * ys);
                }
            }
        }
    }
}


// The process derivation from nsub and tox, written out independently.
TEST(MosAdd, ProcessValuesFromNsub) {
    const double q = 1.602176487e-19, esi = 1.0359431399069999e-10, eox = 3.45314379969e-11, tn = 300.15;
    const double eg = 1.16 - 7.02e-4 * tn * tn / (tn + 1108.0);
    struct Case {
        const char* kind;
        std::map<std::string, double> card;
        double pol, tpg, nss;
    };
    const Case cases[] = {
        {"nmos", {{"nsub", 1e16}, {"tox", 2e-8}}, 1.0, 1.0, 0.0},
        {"pmos", {{"level", 3}, {"nsub", 3e15}, {"nss", 1e10}}, -1.0, 1.0, 1e10},
        {"pmos", {{"level", 2}, {"nsub", 1e17}, {"tpg", 0.0}}, -1.0, 0.0, 0.0},
        {"nmos", {{"level", 6}, {"nsub", 1e15}, {"tox", 5e-8}, {"tpg", -1.0}}, 1.0, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        MosGroup g;
        const Model m = card(c.kind, c.card);
        ASSERT_TRUE(g.add(elem("m1", 4), &m, {}));
        const MModel& p = g.devs[0].model;
        const double cox = eox / (c.card.count("tox") ? c.card.at("tox") : 1e-7);
        const double n = c.card.at("nsub") * 1e6;
        const double phi = std::max(2 * 8.617342790900664e-05 * tn * std::log(n / 1.45e16), 0.1);
        const double gamma = std::sqrt(2 * esi * q * n) / cox;
        const double wkf = c.tpg == 0.0 ? 3.2 : 3.25 + eg / 2 - c.tpg * c.pol * eg / 2;
        const double vfb = wkf - (3.25 + eg / 2 + c.pol * phi / 2) - c.nss * 1e4 * q / cox;
        EXPECT_DOUBLE_EQ(p.cox, cox);
        EXPECT_DOUBLE_EQ(p.phi, phi);
        EXPECT_DOUBLE_EQ(p.gamma, gamma);
        EXPECT_NEAR(p.vto, vfb + c.pol * (gamma * std::sqrt(phi) + phi), 1e-12);
        EXPECT_DOUBLE_EQ(p.xd2, 2 * esi / (q * n));
        EXPECT_DOUBLE_EQ(p.kp, 600 * cox * 1e-4);
    }
    // Given values are never overwritten; a given kp of 0 stands.
    MosGroup g;
    const Model m = card("nmos", {{"nsub", 1e16}, {"tox", 2e-8}, {"vt0", 0.5}, {"gamma", 0.3}, {"phi", 0.65}, {"kp", 0.0}});
    ASSERT_TRUE(g.add(elem("m1", 4), &m, {}));
    EXPECT_EQ(g.devs[0].model.vto, 0.5);
    EXPECT_EQ(g.devs[0].model.gamma, 0.3);
    EXPECT_EQ(g.devs[0].model.phi, 0.65);
    EXPECT_EQ(g.devs[0].model.kp, 0.0);
}

// Junction saturation currents and zero-bias capacitances from the
// geometry: js needs both areas, given cbd/cbs win over cj times the area.
TEST(MosAdd, JunctionValuesFromGeometry) {
    struct Case {
        std::map<std::string, double> card, inst;
        double isd, iss, czbd, czbs, czbdsw;
    };
    const Case cases[] = {
        {{{"js", 1e-4}, {"cj", 2e-4}, {"cjsw", 1e-10}}, {{"ad", 2e-11}, {"as", 3e-11}, {"pd", 2e-5}, {"m", 2}},
         2 * 2e-15, 2 * 3e-15, 2 * 4e-15, 2 * 6e-15, 2 * 2e-15},
        {{{"js", 1e-4}, {"is", 1e-13}, {"cbd", 1e-15}}, {{"ad", 2e-11}}, 1e-13, 1e-13, 1e-15, 0.0, 0.0},
        {{{"cbd", 0.0}, {"cj", 2e-4}}, {{"ad", 2e-11}, {"as", 3e-11}}, 1e-14, 1e-14, 0.0, 6e-15, 0.0},
    };
    for (const Case& c : cases) {
        MosGroup g;
        const Model m = card("nmos", c.card);
        ASSERT_TRUE(g.add(elem("m1", 4, c.inst), &m, {}));
        const Mos& d = g.devs[0];
        EXPECT_DOUBLE_EQ(d.isd, c.isd);
        EXPECT_DOUBLE_EQ(d.iss, c.iss);
        EXPECT_DOUBLE_EQ(d.czbd, c.czbd);
        EXPECT_DOUBLE_EQ(d.czbs, c.czbs);
        EXPECT_DOUBLE_EQ(d.czbdsw, c.czbdsw);
    }
}


// A zero multiplier removes the device: its flicker noise is 0 at every
// nlev, not the 0/0 of the per-device current.
TEST(MosNoise, ZeroMultiplierHasNoFlickerNoise) {
    for (double nlev : {0.0, 1.0, 2.0}) {
        MosGroup g;
        const Model m = card("nmos", {{"vto", 0.7}, {"kp", 1e-4}, {"kf", 1e-25}, {"nlev", nlev}});
        ASSERT_TRUE(g.add(elem("m1", 4, {{"m", 0.0}}), &m, {}));
        fuzz_group::Harness h(g, 4);
        linearise(g, h, {0.0, 3.0, 1.7, 0.0, 0.0}, false);
        std::vector<ostrel_sim::ctx::NoiseSrc> out;
        g.noise(ostrel_sim::ctx::NoiseCtx{h.x, h.st, h.params, 1e3}, out);
        ASSERT_EQ(out.size(), 6u);
        for (const auto& src : out) EXPECT_EQ(src.density, 0.0) << src.label << " nlev " << nlev;
    }
}


// The charges of an instance limit the time step; a device without any
// capacitance leaves only the floor of the error estimate.
TEST(MosTrunc, ChargesLimitTheStep) {
    namespace ctx = ostrel_sim::ctx;
    double steps[2] = {0.0, 0.0};
    for (bool caps : {false, true}) {
        MosGroup g;
        std::map<std::string, double> c{{"vto", 0.7}, {"kp", 1e-4}};
        if (caps) c.insert({{"tox", 2e-8}, {"cbd", 1e-13}});
        const Model m = card("nmos", c);
        ASSERT_TRUE(g.add(elem("m1", 4, {{"w", 10e-6}, {"l", 1e-6}}), &m, {}));
        fuzz_group::Harness h(g, 4);
        for (int k = 0; k < 4; ++k) {
            const double vd = 1.0 + 0.5 * k * k, vg = 1.5 + 0.3 * k;
            const auto integ = ctx::Integ::make(k == 0 ? 1 : 2, false, 1e-9, 1e-9);
            linearise(g, h, {0.0, vd, vg, 0.0, 0.0}, true);
            ctx::TruncCtx tc{1e-15, 0.0, h.st, h.params, integ};
            steps[caps] = g.trunc(tc, h.x, h.x);
            h.st.rotate();
        }
    }
    EXPECT_LT(steps[1], 1e-6);
    EXPECT_GT(steps[0], 1.0);
}

// Charges with an all-zero history (here the source junction on the bulk and
// the bulk charge of overlaps without cgbo) share one estimate; the step is
// still the least over every charge asked one by one, also at a still bias
// where the shared estimate is the least, and where estimates are zero or
// have no root (trtol 0 or below, a reltol below zero giving both signs).
TEST(MosTrunc, ZeroHistoriesShareTheirEstimate) {
    namespace ctx = ostrel_sim::ctx;
    const double usual = ostrel_sim::ctx::SimParams{}.trtol, rel = ostrel_sim::ctx::SimParams{}.reltol;
    for (const auto& [tox, still, trtol, reltol] :
         {std::tuple{false, false, usual, rel}, std::tuple{true, false, usual, rel}, std::tuple{false, true, usual, rel},
          std::tuple{true, false, 0.0, rel}, std::tuple{true, false, -1.0, rel}, std::tuple{true, false, usual, -1e-3}}) {
        MosGroup g;
        std::map<std::string, double> c{{"vto", 0.7}, {"kp", 1e-4}, {"cgso", 3e-10}, {"cgdo", 3e-10}, {"cj", 1e-4}};
        if (tox) c.insert({"tox", 2e-8});
        const Model m = card("nmos", c);
        const Element e = elem("m1", 4, {{"w", 10e-6}, {"l", 1e-6}, {"ad", 1e-11}, {"as", 1e-11}});
        ASSERT_TRUE(g.add(e, &m, {}));
        ASSERT_TRUE(g.add(elem("m2", 4, {{"w", 20e-6}, {"l", 1e-6}, {"ad", 2e-11}, {"as", 2e-11}}), &m, {}));
        fuzz_group::Harness h(g, 4);
        for (int k = 0; k < 8; ++k) {
            const double vd = still ? 1.0 : 1.0 + 0.5 * k * k, vg = still ? 1.5 : 1.5 + 0.3 * k;
            const auto integ = ctx::Integ::make(k == 0 ? 1 : 2, false, 1e-9, 1e-9);
            linearise(g, h, {0.0, vd, vg, 0.0, 0.0}, true);
            ctx::SimParams params = h.params;
            params.trtol = trtol;
            params.reltol = reltol;
            if (reltol < 0) params.abstol = 1e-8;  // small currents keep a positive tolerance
            ctx::TruncCtx tc{1e-15, 0.0, h.st, params, integ};
            tc.prepare();
            double least = std::numeric_limits<double>::infinity();
            for (const Mos& d : g.devs)
                for (std::size_t s : {16, 18, 20, 22, 24}) least = std::min(least, tc.charge_step(d.state + s));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(g.trunc(tc, h.x, h.x)), std::bit_cast<std::uint64_t>(least));
            h.st.rotate();
        }
    }
}

// With the option set but no series resistance, the reported currents are
// the stored ones.
TEST(MosOutputs, ShuntOptionWithoutSeriesResistance) {
    MosGroup g;
    ostrel_sim::ctx::SimParams p;
    p.cshuntintern = 1.0;
    const Model m = card("nmos", {{"vto", 0.7}, {"kp", 1e-4}, {"rs", 50.0}});
    ASSERT_TRUE(g.add(elem("m1", 4, {{"w", 10e-6}, {"l", 1e-6}}), &m, p));
    ASSERT_TRUE(g.cshuntintern);
    fuzz_group::Harness h(g, 4);
    const Linearised at = linearise(g, h, {0.0, 3.0, 1.7, 0.0, 0.0, -0.02}, false);
    std::vector<double> out;
    g.eval_outputs(h.x, h.st, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], g.devs[0].op.id);
    EXPECT_NEAR(out[0], at.i[1], 1e-9);
    EXPECT_DOUBLE_EQ(out[3], 0.02 / 50.0);  // from the source resistance drop
}


// Each instance counts a limited step and a failed current test separately.
TEST(MosLoad, LimitingAndCurrentTestCountApart) {
    namespace ctx = ostrel_sim::ctx;
    struct Case {
        std::vector<double> x;  // d g s b
        std::uint32_t noncon;
    };
    const Case cases[] = {
        {{0.0, 1.0, 3.0, 0.0, 2.0}, 2},   // bulk forward: pnjlim limits and the current moves
        {{0.0, 0.0, 0.7, 0.0, 2.0}, 1},   // limited, but the current stays below abstol
        {{0.0, 0.0, 0.7, 0.0, -1.0}, 0},  // the starting point itself
        {{0.0, 3.0, 3.0, 0.0, -1.0}, 1},  // nothing limited; the current moves
        {{0.0, 6.0, 3.0, 0.0, -1.0}, 2},  // limvds cuts the drain step; the current moves
    };
    for (const Case& c : cases) {
        MosGroup g;
        const Model m = card("nmos", {{"vto", 0.7}, {"kp", 1e-4}});
        ASSERT_TRUE(g.add(elem("m1", 4, {{"w", 10e-6}, {"l", 1e-6}}), &m, {}));
        fuzz_group::Harness h(g, 4);
        ctx::LoadCtx first{std::nullopt, h.values, h.rhs, h.x, {}, std::nullopt, 0.0, 1.0, 0.0, h.st, h.params, 0,
                           ctx::InitMode::FromScratch};
        g.load(first);
        h.x = c.x;
        ctx::LoadCtx next{std::nullopt, h.values, h.rhs, h.x, {}, std::nullopt, 0.0, 1.0, 0.0, h.st, h.params, 0,
                          ctx::InitMode::Limited};
        g.load(next);
        EXPECT_EQ(next.noncon, c.noncon) << c.x[1] << " " << c.x[4];
    }
}

}  // namespace
