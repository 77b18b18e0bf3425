/*
 * Checks the EKV device group as the engine uses it, first one transistor at forced node voltages,
 * then whole circuits through the simulator. Device builds the small bench; load_at sets the node
 * voltages and the matching last-load state, runs one load, and leaves the currents, conductances
 * and capacitances in the instance for the test to read. Those results belong to the latest load,
 * so a test that compares two points copies the first before loading the second. The circuit tests
 * check sweeps, switching and AC gain against values that follow from the circuit itself.
 */
#include "ekv/ekv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include "common/circuit.hpp"
#include "common/circuit_run.hpp"
#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::ekv;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;
using ostrel_wave::Dataset;
using circuit_test::run;
using circuit_test::var;
using family_test::Circuit;

using Card = std::map<std::string, double>;

// One transistor whose four terminals are nodes 1 to 4 (drain, gate,
// source, bulk, unless `order` says otherwise), each held by a source,
// loaded by the engine at given node voltages.
struct Device {
    Circuit bench;
    // Points into bench and stays null if the build fails, so g() and inst() need a successful
    // build.
    EkvGroup* eg = nullptr;
    explicit Device(const std::string& type, Card card, Card inst = {}, std::vector<std::string> flags = {},
                    std::vector<std::uint32_t> order = {1, 2, 3, 4}) {
        // emplace leaves an existing entry alone, so a card that brings its own level keeps it.
        card.emplace("level", 44.0);  // routes the card to this family
        for (const char* n : {"d", "g", "s", "b"}) bench.vsrc(std::string("V") + n, n, "0", 0.0);
        auto e = diobjt_test::elem(ElementKind::Mosfet, "M1", order, std::move(inst));
        e.flags = std::move(flags);
        bench.add(std::move(e), diobjt_test::card(type, std::move(card)));
        const auto err = bench.build();
        // A constructor cannot use the ASSERT macros, which return from the function, hence EXPECT
        // and the separate check before the group is fetched.
        EXPECT_FALSE(err) << *err;
        if (!err) eg = &bench.group<EkvGroup>();
    }
    EkvGroup& g() { return *eg; }
    const Instance& inst() const { return eg->devs[0]; }

    // Loads at node voltages v (indexed by node), with the last-load
    // voltages set to the same values so that nothing is limited; returns
    // the device's rows and columns of the matrix and right-hand side.
    void load_at(const std::array<double, 5>& v, std::vector<double>& a, std::vector<double>& b) {
        // Entry 0 is ground and is left untouched.
        for (std::size_t i = 1; i < 5; ++i) bench.x()[i] = v[i];
        const Instance& in = inst();
        const double pol = in.dev.polarity;
        // The nodes are read from the instance, not taken as 1 to 4, so the state also fits a
        // device built with another terminal order.
        const auto nd = in.nodes[TD], ng = in.nodes[TG], ns = in.nodes[TS], nb = in.nodes[TB];
        double* st = bench.states()[0].data() + in.state_base;
        // The state holds voltages in n-channel form, so the polarity multiplies each difference.
        // For an n-channel device at d = 2, g = 1.5, s = b = 0 this stores vbs 0, vds 2, vbd -2
        // and vgs 1.5.
        st[S_VBS] = pol * (v[nb] - v[ns]);
        st[S_VDS] = pol * (v[nd] - v[ns]);
        st[S_VBD] = st[S_VBS] - st[S_VDS];
        st[S_VGS] = pol * (v[ng] - v[ns]);
        // A count of 0 confirms that nothing was limited; otherwise the currents would belong to
        // other voltages than v.
        EXPECT_EQ(load(std::nullopt, false, a, b), 0u);
    }
    // One load; `a` and `b` cut to the four terminal nodes (the sources'
    // branches only add to other rows and columns).
    std::uint32_t load(std::optional<ostrel_sim::ctx::Integ> integ, bool from_scratch, std::vector<double>& a,
                       std::vector<double>& b) {
        std::vector<double> full;
        const std::uint32_t noncon = bench.load(integ, from_scratch, full, b);
        // The stride of the full matrix, taken before b is cut to 4. Row and column 0 stand for
        // node 1, as ground has no row, so column c belongs to v[c + 1].
        const std::size_t n = b.size();
        a.assign(16, 0.0);
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 4; ++c) a[r * 4 + c] = full[r * n + c];
        b.resize(4);
        return noncon;
    }
    // Currents of a single device, without the multiplier m; the matrix holds m times as much.
    // Returned by value, so the next load does not change them.
    std::array<double, 4> currents_at(const std::array<double, 5>& v) {
        std::vector<double> a, b;
        load_at(v, a, b);
        return inst().current;
    }
};

// iba, q0 and the junction and overlap capacitances are nonzero so that those terms take part in
// the comparisons. Source and drain overlaps are equal, which the swap test depends on.
const Card kCard = {{"level", 44.0},  {"cox", 3.45e-3}, {"vto", 0.6},   {"kp", 1.5e-4},   {"gamma", 0.6},
                        {"phi", 0.8},     {"iba", 2e8},     {"q0", 1e-4},   {"cj", 1e-3},     {"cjsw", 1e-10},
                        {"cgso", 2e-10},  {"cgdo", 2e-10},  {"cgbo", 1e-10}, {"ucrit", 3e6},  {"lambda", 0.6}};
// Equal drain and source areas and perimeters keep the device symmetric, and m = 2 shows up any
// stamp that forgets the multiplier.
const Card kInst = {{"w", 10e-6}, {"l", 0.5e-6}, {"ad", 20e-12}, {"as", 20e-12},
                    {"pd", 24e-6}, {"ps", 24e-6}, {"m", 2.0}};

// Node voltages d, g, s, b (index 0 is ground): forward, reverse,
// subthreshold, accumulation, forward-biased bulk, linear and equal
// drain and source.
const std::array<double, 5> kBias[] = {
    {0, 2.0, 1.5, 0.0, 0.0},  {0, 0.1, 1.8, 2.5, 0.0},  {0, 1.0, 0.35, 0.0, -0.5}, {0, 1.0, -2.0, 0.2, 0.0},
    {0, 1.5, 1.2, 0.3, 0.55}, {0, 0.05, 2.5, 0.0, 0.0}, {0, 0.7, 1.2, 0.7, 0.0},   {0, 3.3, 1.0, 0.0, -1.0},
};

// Two checks at each bias: the linearised stamp must give back the device current at its own
// point, and each matrix entry must equal the slope of a terminal current. The p-channel run uses
// the same card, whose vto of 0.6 becomes -0.6 in n-channel form, so it covers a second threshold
// and not just a mirror image.
TEST(EkvGroup, JacobianMatchesDifferences) {
    for (const char* type : {"nmos", "pmos"}) {
        Device dev(type, kCard, kInst);
        const double pol = dev.inst().dev.polarity;
        for (auto v : kBias) {
            for (double& x : v) x *= pol;
            std::vector<double> a, b;
            dev.load_at(v, a, b);
            // Copied here because the difference loads below overwrite the instance.
            const auto i0 = dev.inst().current;
            const double m = dev.inst().dev.m;
            // The stamp reproduces the device currents at its own point.
            for (std::size_t r = 0; r < 4; ++r) {
                // The right-hand side holds G*v - I, so A*v - b leaves the current, m times that
                // of one device.
                double ax = 0.0;
                for (std::size_t c = 0; c < 4; ++c) ax += a[r * 4 + c] * v[c + 1];
                EXPECT_NEAR(ax - b[r], m * i0[r], 1e-9 * std::abs(m * i0[r]) + 1e-18) << type << " row " << r;
            }
            for (std::size_t c = 0; c < 4; ++c) {
                const double h = 1e-6;
                auto vp = v, vm = v;
                vp[c + 1] += h;
                vm[c + 1] -= h;
                const auto ip = dev.currents_at(vp), im = dev.currents_at(vm);
                for (std::size_t r = 0; r < 4; ++r) {
                    // Row r is the terminal whose current is read, column c the node that is
                    // moved.
                    const double fd = m * (ip[r] - im[r]) / (2 * h);
                    EXPECT_NEAR(a[r * 4 + c], fd, 1e-5 * std::abs(fd) + 1e-14)
                        << type << " bias " << v[1] << " " << v[2] << " " << v[3] << " " << v[4] << " G(" << r
                        << "," << c << ")";
                }
            }
        }
    }
}

TEST(EkvGroup, SwappingDrainAndSourceSwapsTheCurrents) {
    Device fwd("nmos", kCard, kInst);
    // Drain on node 3 and source on node 1. At the same node voltages the current at node 1 is
    // then the drain current of one device and the source current of the other.
    Device swp("nmos", kCard, kInst, {}, {3, 2, 1, 4});
    for (const auto& v : kBias) {
        const auto a = fwd.currents_at(v), b = swp.currents_at(v);
        auto near = [](double x, double y) { return std::abs(x - y) <= 1e-12 * std::abs(x) + 1e-24; };
        EXPECT_PRED2(near, a[TD], b[TS]) << v[1] << " " << v[3];
        EXPECT_PRED2(near, a[TS], b[TD]);
        EXPECT_PRED2(near, a[TB], b[TB]);
        // c is a 4 by 4 array with the charge's terminal as row and the voltage's as column, so
        // gate-drain here must match gate-source there.
        EXPECT_PRED2(near, fwd.inst().c[4 * TG + TD], swp.inst().c[4 * TG + TS]);
    }
    // Equal drain and source: normal orientation, no channel current.
    const auto eq = fwd.currents_at({0, 0.7, 1.2, 0.7, 0.0});
    EXPECT_DOUBLE_EQ(eq[TD], eq[TS]);
    // Only bulk junction leakage may remain at the drain.
    EXPECT_LT(std::abs(eq[TD]), 1e-12);
}

TEST(EkvGroup, PmosMirrorsNmos) {
    Card n = kCard, p = kCard;
    n["e0"] = p["e0"] = 0.0;
    n["theta"] = p["theta"] = 0.05;
    // The p-channel card flips the sign of vto and tcv when read, so these opposite entries give
    // both devices the same model in n-channel form.
    n["tcv"] = 1e-3;
    p["tcv"] = -1e-3;
    p["vto"] = -0.6;
    Device dn("nmos", n, kInst), dp("pmos", p, kInst);
    for (const auto& v : kBias) {
        std::array<double, 5> neg{};
        for (std::size_t i = 0; i < 5; ++i) neg[i] = -v[i];
        const auto in = dn.currents_at(v), ip = dp.currents_at(neg);
        // Currents and charges change sign with the voltages. Conductances and capacitances do
        // not, being ratios of two quantities that both flip.
        for (std::size_t k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(in[k], -ip[k]);
        for (std::size_t k = 0; k < 16; ++k) {
            EXPECT_DOUBLE_EQ(dn.inst().g[k], dp.inst().g[k]);
            EXPECT_DOUBLE_EQ(dn.inst().c[k], dp.inst().c[k]);
        }
        for (std::size_t k : {S_QD, S_QG, S_QS, S_QB})
            EXPECT_DOUBLE_EQ(dn.bench.states()[0][k], -dp.bench.states()[0][k]);
    }
}

TEST(EkvGroup, FirstLoadStartingPoints) {
    struct Case {
        Card inst;
        std::vector<std::string> flags;
        std::array<double, 4> slots;  // vbs, vbd, vgs, vds
    };
    const Case cases[] = {
        {{}, {}, {-1.0, -1.0, 0.5, 0.0}},
        {{{"icvgs", 2.0}}, {"OFF"}, {0.0, 0.0, 0.0, 0.0}},
        {{{"icvds", 1.5}}, {}, {0.0, -1.5, 0.0, 1.5}},
    };
    for (const Case& c : cases) {
        for (const char* type : {"nmos", "pmos"}) {
            // Each card gives a threshold of 0.5 in n-channel form, so both types share one table.
            Device d(type, {{"vto", type[0] == 'n' ? 0.5 : -0.5}}, c.inst, c.flags);
            std::vector<double> a, b;
            d.load(std::nullopt, true, a, b);
            const double pol = d.inst().dev.polarity;
            for (std::size_t k = 0; k < 4; ++k) {
                // Initial conditions are node voltages: in n-channel form
                // they change sign with the polarity, the defaults do not.
                const double want = c.inst.empty() || !c.flags.empty() ? c.slots[k] : pol * c.slots[k];
                EXPECT_DOUBLE_EQ(d.bench.states()[0][k], want) << type << " slot " << k;
            }
        }
    }
}

TEST(EkvGroup, SetupFailureAndOutputs) {
    EkvGroup g;
    const ostrel_sim::ctx::SimParams params;
    auto three = diobjt_test::elem(ElementKind::Mosfet, "M7", {1, 2, 3});
    const auto st = g.add(three, nullptr, params);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "M7: MOSFET needs 4 nodes");
    // The rejected element must leave no half-built device behind.
    EXPECT_EQ(g.len(), 0u);
    // A fifth node is ignored; no card means every default, n-channel.
    auto five = diobjt_test::elem(ElementKind::Mosfet, "M8", {1, 2, 3, 4, 5});
    ASSERT_TRUE(g.add(five, nullptr, params));
    EXPECT_EQ(g.devs[0].nodes[TB], 4u);
    EXPECT_EQ(g.devs[0].dev.polarity, 1.0);
    // Only "pmos" itself, in any case, is p-channel.
    const auto upper = diobjt_test::card("PMOS", {}), longer = diobjt_test::card("pmosx", {});
    ASSERT_TRUE(g.add(five, &upper, params));
    ASSERT_TRUE(g.add(five, &longer, params));
    EXPECT_EQ(g.devs[1].dev.polarity, -1.0);
    EXPECT_EQ(g.devs[2].dev.polarity, 1.0);
    std::vector<ostrel_sim::ctx::OutVar> outs;
    g.outputs(outs);
    // Four outputs for each of the three accepted devices. Their order is drain, gate, bulk,
    // source, unlike the node order, where the source comes third.
    ASSERT_EQ(outs.size(), 12u);
    const char* names[] = {"Id(M8)", "Ig(M8)", "Ib(M8)", "Is(M8)"};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(outs[k].name, names[k]);
}

TEST(EkvGroup, ElementTemperatureOutlivesACircuitTemperatureChange) {
    Device hot("nmos", {}, {{"temp", 80.0}});
    Device plain("nmos", {});
    const double vto80 = hot.inst().dev.vto_t;
    // 53 degrees above 27 lowers vto from 0.5 to 0.447.
    EXPECT_NEAR(vto80, 0.5 - 1e-3 * (80.0 - 27.0), 1e-12);
    // The circuit goes to 0 while the element keeps its own 80. The plain device, sent to 80, must
    // land on exactly the same threshold.
    ASSERT_TRUE(hot.g().set_temp(hot.bench.params(), 0.0));
    ASSERT_TRUE(plain.g().set_temp(plain.bench.params(), 80.0));
    EXPECT_EQ(hot.inst().dev.vto_t, vto80);
    EXPECT_EQ(plain.inst().dev.vto_t, vto80);
}

TEST(EkvGroup, NoiseSources) {
    Device d("nmos", {{"kf", 1e-24}, {"af", 1.2}}, kInst);
    // The noise densities use gm_abs and id_abs, which this load fills in.
    d.currents_at({0, 2.0, 1.5, 0.0, 0.0});
    const Instance& in = d.inst();
    std::vector<ostrel_sim::ctx::NoiseSrc> srcs;
    d.g().noise({d.bench.x(), d.bench.states(), d.bench.params(), 1e3}, srcs);
    ASSERT_EQ(srcs.size(), 4u);
    const char* labels[] = {"rd", "rs", "sid", "fid"};
    const double kt = (27.0 + 273.15) * 1.3806504e-23;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(srcs[i].label, labels[i]);
        EXPECT_EQ(srcs[i].nodes[0], 1u);
        EXPECT_EQ(srcs[i].nodes[1], 3u);
    }
    EXPECT_EQ(srcs[0].density, 0.0);
    EXPECT_GT(in.gm_abs, 0.0);
    // The final 2.0 is m from kInst. Parallel devices add noise power, so m multiplies the density
    // once; in the flicker term below it stays outside the power af, as id_abs is the current of
    // one device.
    EXPECT_DOUBLE_EQ(srcs[2].density, 4.0 * kt * (2.0 / 3.0) * in.gm_abs * 2.0);
    const double leff = 0.5e-6;
    EXPECT_NEAR(srcs[3].density, 2.0 * 1e-24 * std::pow(in.id_abs, 1.2) / (0.7e-3 * leff * leff * 1e3),
                1e-12 * srcs[3].density);
    // Emptied so that srcs[3] is the entry from the next call. At frequency 0 the 1/f term must
    // give 0 and not divide by zero.
    srcs.clear();
    d.g().noise({d.bench.x(), d.bench.states(), d.bench.params(), 0.0}, srcs);
    EXPECT_EQ(srcs[3].density, 0.0);
}

TEST(EkvGroup, TransientLoadAveragesTheGateCapacitances) {
    Device d("nmos", kCard, kInst);
    const std::array<double, 5> v{0, 2.0, 1.5, 0.0, 0.0};
    std::vector<double> a, b;
    d.load_at(v, a, b);
    const auto c_dc = d.inst().c;
    // Makes the point just loaded the previous time point as well, so the next step sees no
    // change.
    d.bench.states().fill_history();
    // A step that moves nothing: the averages are the capacitances of the
    // point and no charge current flows.
    EXPECT_EQ(d.load(ostrel_sim::ctx::Integ::make(1, false, 1e-9, 1e-9), false, a, b), 0u);
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(d.inst().c[k], c_dc[k], 1e-12 * std::abs(c_dc[k]) + 1e-30);
    // The slot after each charge holds its current.
    for (std::size_t k : {S_QD, S_QG, S_QS, S_QB}) EXPECT_NEAR(d.bench.states()[0][k + 1], 0.0, 1e-18);
    // A gate step: the gate's charge current is the averaged capacitance
    // row times the step, over h.
    auto w = v;
    w[2] += 1e-3;
    d.load_at(w, a, b);
    d.bench.states().restore();
    for (std::size_t i = 1; i < 5; ++i) d.bench.x()[i] = w[i];
    double* st = d.bench.states()[0].data();
    // Raised by the same 1e-3 as the gate node, so the last-load voltage agrees with x and nothing
    // is limited.
    st[S_VGS] += 1e-3;
    d.load(ostrel_sim::ctx::Integ::make(1, false, 1e-9, 1e-9), false, a, b);
    const double ig = d.bench.states()[0][S_QG + 1];
    // Only the gate moved, so one entry of the row counts. 1e-3 V in 1e-9 s is 1e6 V/s, and 1 fF
    // would carry 1 nA.
    EXPECT_NEAR(ig, d.inst().c[4 * TG + TG] * 1e-3 / 1e-9, 1e-6 * std::abs(ig));
}

// Whole circuits through the simulator.
constexpr const char* kInverter =
    "VDD vdd 0 3.3\nCL out 0 50f\n"
    "M1 out in 0 0 nch w=2u l=0.5u ad=2p as=2p pd=6u ps=6u\n"
    "M2 out in vdd vdd pch w=5u l=0.5u ad=5p as=5p pd=12u ps=12u\n"
    ".model nch nmos level=44 vto=0.6 kp=1.5e-4 gamma=0.6 cox=3.45e-3 cj=1e-3 cjsw=1e-10 cgso=2e-10 cgdo=2e-10\n"
    ".model pch pmos level=55 vto=-0.6 kp=5e-5 gamma=0.5 cox=3.45e-3 cj=1e-3 cjsw=1e-10 cgso=2e-10 cgdo=2e-10\n";

// The n-channel card uses level 44 and the p-channel card level 55; the amplifier below covers
// level 12.
TEST(EkvCircuit, InverterDcSweep) {
    auto ds = run(std::string(kInverter) + "VIN in 0 0\n.dc VIN 0 3.3 0.05\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto& cols = ds->runs[0].columns;
    const std::size_t out = var(*ds, "V(out)"), id1 = var(*ds, "Id(M1)"), id2 = var(*ds, "Id(M2)");
    // 3.3 / 0.05 is 66 steps, which makes 67 points.
    ASSERT_EQ(cols.len(), 67u);
    EXPECT_NEAR(cols.get(out, 0).real(), 3.3, 1e-3);
    EXPECT_NEAR(cols.get(out, cols.len() - 1).real(), 0.0, 1e-3);
    for (std::size_t i = 1; i < cols.len(); ++i) {
        EXPECT_LE(cols.get(out, i).real(), cols.get(out, i - 1).real() + 1e-9);
        // Nothing leaves the output node but through the two drains.
        EXPECT_NEAR(cols.get(id1, i).real(), -cols.get(id2, i).real(), 1e-6 * std::abs(cols.get(id1, i).real()) + 1e-12);
    }
}

TEST(EkvCircuit, InverterTransient) {
    auto ds = run(std::string(kInverter) + "VIN in 0 PULSE(0 3.3 1n 0.2n 0.2n 5n 10n)\n.tran 0.02n 20n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto& cols = ds->runs[0].columns;
    const std::size_t t = var(*ds, "time"), out = var(*ds, "V(out)");
    // Start values outside the supply range, so a window that catches no time point fails its
    // check.
    double lo = 10.0, hi = -10.0;
    for (std::size_t i = 0; i < cols.len(); ++i) {
        const double tt = cols.get(t, i).real(), v = cols.get(out, i).real();
        // The input is high from 1.2 ns to 6.2 ns and low again from 6.4 ns to 11 ns, so the first
        // window lies in the output's low phase and the second in its high phase.
        if (tt > 4e-9 && tt < 6e-9) lo = std::min(lo, v);
        if (tt > 9e-9 && tt < 11e-9) hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 0.05);
    EXPECT_GT(hi, 3.25);
}

constexpr const char* kAmplifier =
    "VDD vdd 0 3.3\nRL vdd out 10k\nM1 out in 0 0 nch w=5u l=1u\n"
    ".model nch nmos level=12 vto=0.6 kp=1.5e-4 gamma=0.6 cox=3.45e-3 cgso=2e-10 cgdo=2e-10\n";

TEST(EkvCircuit, CommonSourceAmplifierAc) {
    auto ds = run(std::string(kAmplifier) + "VIN in 0 0.9 AC 1\n.ac dec 5 1k 100g\n");
    ASSERT_TRUE(ds) << ds.error().message();
    auto dc = run(std::string(kAmplifier) + "VIN in 0 0\n.dc VIN 0.8999 0.9001 0.0001\n");
    ASSERT_TRUE(dc) << dc.error().message();
    const auto& sweep = dc->runs[0].columns;
    const std::size_t dout = var(*dc, "V(out)");
    ASSERT_EQ(sweep.len(), 3u);
    // Central difference over the outer two of the points 0.8999, 0.9 and 0.9001, centred on the
    // AC run's bias.
    const double slope = (sweep.get(dout, 2).real() - sweep.get(dout, 0).real()) / 2e-4;
    const auto& cols = ds->runs[0].columns;
    const std::size_t out = var(*ds, "V(out)");
    // At low frequency the small-signal gain is the slope of the transfer
    // curve; at the top the gate-drain capacitance passes the input
    // straight through.
    EXPECT_LT(slope, -1.0);
    EXPECT_NEAR(cols.get(out, 0).real(), slope, 1e-4 * std::abs(slope));
    EXPECT_GT(cols.get(out, cols.len() - 1).real(), 0.9);
    EXPECT_LT(std::abs(cols.get(out, cols.len() - 1)), 1.1);
    // The card gives a level, so the family's ac_hidden rule drops the device's outputs from an AC
    // run.
    EXPECT_FALSE(ds->var_index("Id(M1)"));
}

}  // namespace
