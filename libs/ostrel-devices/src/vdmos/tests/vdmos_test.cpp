#include "vdmos/vdmos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <string>

#include "common/circuit_run.hpp"
#include "common/circuit.hpp"
#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::vdmos;
using ostrel_wave::Dataset;
using circuit_test::run;
using circuit_test::value;
using circuit_test::var;
using family_test::Circuit;
using ostrel_netlist::circuit::Model;

TEST(VdmosGroup, BulkApartFromSourceIsRefused) {
    using ostrel_netlist::circuit::ElementKind;
    const Model m = diobjt_test::card("vdmos", {{"vto", 2}});
    const ostrel_sim::ctx::SimParams p;
    VdmosGroup g;
    auto st = g.add(diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4}), &m, p);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "M1: the vertical DMOS FET requires the source and bulk to be the same node");
    EXPECT_TRUE(g.is_empty());
    // Bulk on the source is accepted, and a fifth node is not looked at.
    EXPECT_TRUE(g.add(diobjt_test::elem(ElementKind::Mosfet, "M2", {1, 2, 3, 3, 5}), &m, p));
    EXPECT_EQ(g.len(), 1u);
}

TEST(VdmosCircuit, OperatingPointOfBothPolarities) {
    for (double pol : {1.0, -1.0}) {
        const std::string s = pol > 0 ? "" : "-";
        const std::string card = pol > 0 ? "vdmos(vto=2 kp=0.5 lambda=0.01 cgs=1n cgdmin=0.1n cgdmax=1n rds=1k)"
                                         : "vdmos(pchan vto=-2 kp=0.5 lambda=0.01 cgs=1n cgdmin=0.1n cgdmax=1n rds=1k)";
        auto ds = run("VD d 0 " + s + "10\nVG g 0 " + s + "4\nM1 d g 0 vd\n.model vd " + card + "\n.op\n");
        ASSERT_TRUE(ds) << ds.error().message();
        const double ich = 0.5 * 0.5 * 4.0 * 1.1, ish = 10.0 / 1e3;
        EXPECT_NEAR(value(*ds, "Id(M1)"), pol * (ich + ish), 1e-9);
        // A capacitance is not a current: the gate carries nothing at DC.
        EXPECT_EQ(value(*ds, "Ig(M1)"), 0.0);
        EXPECT_NEAR(value(*ds, "Is(M1)"), -pol * (ich + ish), 1e-9);
        EXPECT_NEAR(value(*ds, "I(VD)"), -pol * (ich + ish + 1e-12 * 10.0), 1e-9);
    }
}

TEST(VdmosCircuit, SmallSignalCurrents) {
    auto ds = run("VD d 0 10\nVG g 0 4 AC 1\nM1 d g 0 vd\n"
                  ".model vd vdmos(vto=2 kp=0.5 lambda=0.01 cgs=1n cgdmin=0.1n cgdmax=1n a=0.3 rds=1k)\n"
                  ".ac list 1e5\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto at = [&](const char* n) { return ds->runs[0].columns.get(var(*ds, n), 0); };
    const double w = 2 * M_PI * 1e5;
    Vdmos d = Vdmos::from_element(diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Mosfet, "M1", {1, 2, 0}),
                                  nullptr, {});
    d.cgdmin = 1e-10;
    d.cgdmax = 1e-9;
    d.a = 0.3;
    const double cgd = d.cgd(-6.0);
    const double gm = 0.5 * 2.0 * 1.1;  // beta vgst (1 + lambda vds)
    EXPECT_NEAR(std::abs(at("Ig(M1)") - std::complex<double>(0.0, w * (1e-9 + cgd))), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(at("Id(M1)") - std::complex<double>(gm, -w * cgd)), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(at("Is(M1)") + at("Id(M1)") + at("Ig(M1)")), 0.0, 1e-12);
}

TEST(VdmosCircuit, BodyDiodeConductsBackwards) {
    auto ds = run("VD d 0 -0.7\nVG g 0 0\nM1 d g 0 vd\n.model vd vdmos(vto=2 is=1e-12 n=1.2 oneway)\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const double vt = 8.617342790900664e-05 * 300.15;
    EXPECT_NEAR(value(*ds, "Id(M1)"), -(1e-12 * std::expm1(0.7 / (1.2 * vt)) + 1e-12 * 0.7), 1e-9);
}

// A buck converter in continuous conduction, switched by a high-side VDMOS
// at 100 kHz with duty 0.4, with body diode, gate charge and a catch diode.
TEST(VdmosCircuit, BuckConverterRunsInTransient) {
    auto ds = run("VIN in 0 12\nVGS g sw PULSE(0 10 0 20n 20n 3.96u 10u)\nM1 in g sw vd\n"
                  "D1 0 sw dd\nL1 sw out 47u\nC1 out 0 10u\nR1 out 0 5\n"
                  ".model vd vdmos(vto=3 kp=20 rd=20m rs=10m rg=2 cgs=1n cgdmin=50p cgdmax=500p "
                  "a=0.5 cjo=300p is=1e-12 rb=5m tt=50n)\n.model dd d(is=1e-9 rs=10m cjo=100p)\n"
                  ".tran 0 300u 0 50n\n");
    ASSERT_TRUE(ds) << ds.error().message();
    const auto& cols = ds->runs[0].columns;
    const std::size_t t = var(*ds, "time"), out = var(*ds, "V(out)");
    ASSERT_GT(cols.len(), 300u);
    double sum = 0.0, w = 0.0;
    for (std::size_t i = 1; i < cols.len(); ++i) {
        const double t0 = cols.get(t, i - 1).real(), t1 = cols.get(t, i).real();
        if (t0 < 250e-6) continue;
        sum += 0.5 * (cols.get(out, i).real() + cols.get(out, i - 1).real()) * (t1 - t0);
        w += t1 - t0;
    }
    const double mean = sum / w;
    // The duty cycle of the input less the catch diode's share; ngspice
    // gives 4.285 V on the same circuit.
    EXPECT_NEAR(mean, 4.285, 0.02);
}

// A gate driven from the source as the smooth turn-on passes threshold: the
// channel's saturation current overtakes the inductor's, and the source is
// held within a millivolt or two of the drain by the channel alone, whose
// current swings between its reverse and forward saturation values inside
// that window. Newton steps from either flat side used to jump across the
// window until the step shrank to nothing.
TEST(VdmosCircuit, SourcePinnedByTheChannelAlone) {
    for (const char* card : {"vto=3 kp=30 ksubthres=.1", "vto=3 kp=30 ksubthres=.1 rg=3"}) {
        SCOPED_TRACE(card);
        auto ds = run(std::string("VIN in 0 12\nVP p 0 PULSE(0 15 0 10n 10n 4u 10u)\nE1 g sw p 0 1\nM1 in g sw vd\n"
                                  "D1 0 sw dd\nL1 sw 0 100u\n.model vd vdmos(") +
                      card + ")\n.model dd d\n.tran 0 100n\n");
        ASSERT_TRUE(ds) << ds.error().message();
        const auto& cols = ds->runs[0].columns;
        const std::size_t last = cols.len() - 1;
        EXPECT_NEAR(cols.get(var(*ds, "time"), last).real(), 100e-9, 1e-15);
        // Switched on at about 1.65 ns, the inductor then ramps at 12 V / 100 uH.
        EXPECT_NEAR(cols.get(var(*ds, "V(sw)"), last).real(), 12.0, 1e-3);
        EXPECT_NEAR(cols.get(var(*ds, "I(L1)"), last).real(), 12.0 * (100e-9 - 1.65e-9) / 100e-6, 1e-4);
    }
}

// The group alone between free nodes, loaded until limiting leaves the
// voltages alone; the matrix must be the derivative of the currents it
// implies (matrix times x minus right-hand side).
struct Free {
    Circuit bench;
    VdmosGroup* vg = nullptr;
    explicit Free(std::map<std::string, double> card) {
        // Sources hold the pins in the engine; being linear, their rows
        // and columns leave the comparison below intact.
        for (const char* n : {"d", "g", "s"}) bench.vsrc(std::string("V") + n, n, "0", 0.0);
        auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Mosfet, "M1",
                                   {bench.node("d"), bench.node("g"), bench.node("s")});
        bench.add(std::move(e), diobjt_test::card("vdmos", std::move(card)));
        const auto err = bench.build();
        EXPECT_FALSE(err) << *err;
        if (!err) vg = &bench.group<VdmosGroup>();
    }
    VdmosGroup& g() { return *vg; }
    // Currents into the device at every unknown.
    std::vector<double> residual(std::optional<ostrel_sim::ctx::Integ> integ, std::vector<double>* jac = nullptr) {
        std::vector<double> a, b;
        for (int k = 0; k < 50 && bench.load(integ, false, a, b) != 0; ++k) {
        }
        const std::size_t n = b.size();
        std::vector<double> f(n, 0.0);
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) f[r] += a[r * n + c] * bench.x()[c + 1];
            f[r] -= b[r];
        }
        if (jac) *jac = a;
        return f;
    }
};

TEST(VdmosGroup, JacobianMatchesDifferences) {
    const std::map<std::string, double> card{
        {"vto", 2},      {"kp", 2},     {"lambda", 0.02}, {"theta", 0.05}, {"ksubthres", 0.1}, {"rd", 0.5},
        {"rs", 0.2},     {"rg", 3},     {"rb", 0.1},      {"rds", 1e4},    {"cgs", 1e-9},      {"cgdmin", 1e-10},
        {"cgdmax", 1e-9}, {"a", 0.4},   {"cjo", 5e-10},   {"is", 1e-12},   {"tt", 1e-7},       {"bv", 30},
        {"ibv", 1e-6}};
    // (d, g, s) biases: saturation, triode, reverse channel with a forward
    // body diode, breakdown.
    const double biases[][3] = {{6, 4, 0}, {0.5, 8, 0.1}, {-0.65, 3, 0}, {30.2, 0, 0}};
    for (bool tran : {false, true}) {
        for (const auto& v : biases) {
            Free f(card);
            const std::size_t n = f.bench.x().size();
            for (std::size_t i = 1; i < n; ++i) f.bench.x()[i] = 0.0;
            f.bench.x()[f.bench.unknown("d")] = v[0];
            f.bench.x()[f.bench.unknown("g")] = v[1];
            f.bench.x()[f.bench.unknown("s")] = v[2];
            // Inner nodes a little away from their pins, so every resistor carries current.
            for (const char* inner : {"M1#drain", "M1#source", "M1#gate", "M1#body"}) {
                const std::size_t k = f.bench.unknown(inner);
                ASSERT_NE(k, 0u) << inner;
            }
            f.bench.x()[f.bench.unknown("M1#drain")] = v[0] - 0.01;
            f.bench.x()[f.bench.unknown("M1#source")] = v[2] + 0.005;
            f.bench.x()[f.bench.unknown("M1#gate")] = v[1] - 0.02;
            f.bench.x()[f.bench.unknown("M1#body")] = v[2] - 0.001;
            std::optional<ostrel_sim::ctx::Integ> integ;
            if (tran) {
                f.residual(std::nullopt);
                f.bench.states().fill_history();
                integ = ostrel_sim::ctx::Integ::make(1, false, 1e-7, 1e-7);
                f.bench.x()[f.bench.unknown("g")] += 0.3;
                f.bench.x()[f.bench.unknown("M1#gate")] += 0.3;
            }
            std::vector<double> jac;
            const auto f0 = f.residual(integ, &jac);
            const std::size_t m = f0.size();
            for (std::size_t c = 0; c < m; ++c) {
                const double h = 1e-7;
                const double keep = f.bench.x()[c + 1];
                f.bench.x()[c + 1] = keep + h;
                const auto fp = f.residual(integ);
                f.bench.x()[c + 1] = keep - h;
                const auto fm = f.residual(integ);
                f.bench.x()[c + 1] = keep;
                for (std::size_t r = 0; r < m; ++r) {
                    const double fd = (fp[r] - fm[r]) / (2 * h);
                    EXPECT_NEAR(jac[r * m + c], fd, 1e-5 * std::abs(fd) + 1e-6)
                        << "bias " << v[0] << "," << v[1] << " tran " << tran << " at " << r << "," << c;
                }
            }
        }
    }
}

// A small Newton step in reverse channel mode must be predicted from the
// derivatives of that orientation: a converged point stays converged.
TEST(VdmosGroup, ReverseStepPredictedInItsOwnOrientation) {
    Free f({{"vto", 2}, {"kp", 2}, {"is", 0}});
    f.bench.x()[f.bench.unknown("d")] = -1.0;
    f.bench.x()[f.bench.unknown("g")] = 3.0;
    f.bench.x()[f.bench.unknown("s")] = 0.0;
    std::vector<double> a, b;
    std::uint32_t nc = 1;
    for (int k = 0; k < 50 && nc != 0; ++k) nc = f.bench.load(std::nullopt, false, a, b);
    ASSERT_EQ(nc, 0u);
    ASSERT_TRUE(f.g().devs[0].op.reverse);
    // Drain alone (vgs fixed: the reverse channel follows vgd and vds) and
    // gate alone.
    for (const char* node : {"d", "g"}) {
        f.bench.x()[f.bench.unknown(node)] += 5e-3;
        EXPECT_EQ(f.bench.load(std::nullopt, false, a, b), 0u) << node;
    }
}

// A step that would carry vds across zero stops there for one load (no
// channel current, unconverged); the next load goes on to the new side.
TEST(VdmosGroup, StepAcrossZeroDrainVoltageStopsAtZero) {
    for (const double from : {0.5, -0.5}) {
        SCOPED_TRACE(from);
        Free f({{"vto", 2}, {"kp", 2}, {"ksubthres", 0.1}, {"is", 0}});
        f.bench.x()[f.bench.unknown("g")] = 3.0;
        f.bench.x()[f.bench.unknown("d")] = from;
        std::vector<double> a, b;
        std::uint32_t nc = 1;
        for (int k = 0; k < 50 && nc != 0; ++k) nc = f.bench.load(std::nullopt, false, a, b);
        ASSERT_EQ(nc, 0u);
        ASSERT_EQ(f.g().devs[0].op.reverse, from < 0);
        f.bench.x()[f.bench.unknown("d")] = -0.6 * from;
        EXPECT_GT(f.bench.load(std::nullopt, false, a, b), 0u);
        EXPECT_FALSE(f.g().devs[0].op.reverse);
        EXPECT_NEAR(f.g().devs[0].op.idrain, 0.0, 1e-9);
        EXPECT_GT(f.bench.load(std::nullopt, false, a, b), 0u);
        EXPECT_EQ(f.g().devs[0].op.reverse, from > 0);
        EXPECT_LT(f.g().devs[0].op.idrain * from, -0.1);
    }
}

TEST(VdmosGroup, CurrentsAreIndependentOfTheReportFlag) {
    Free f({{"vto", 2}, {"cgdmin", 1e-10}, {"cgdmax", 1e-9}});
    f.bench.x()[f.bench.unknown("d")] = 5.0;
    f.bench.x()[f.bench.unknown("g")] = 4.0;
    f.residual(std::nullopt);
    const auto plain = f.bench.outputs();
    f.g().set_op_report(true);
    EXPECT_EQ(f.bench.outputs(), plain);
    EXPECT_EQ(plain[1], 0.0);
}

TEST(VdmosGroup, NoiseSourcesInOrder) {
    for (bool shunt : {false, true}) {
        std::map<std::string, double> card{{"vto", 2}, {"rd", 10}, {"kf", 1e-20}};
        if (shunt) card["rds"] = 1e3;
        Free f(card);
        f.bench.x()[f.bench.unknown("d")] = 5.0;
        f.bench.x()[f.bench.unknown("M1#drain")] = 5.0;
        f.bench.x()[f.bench.unknown("g")] = 4.0;
        f.residual(std::nullopt);
        std::vector<ostrel_sim::ctx::NoiseSrc> srcs;
        f.g().noise({f.bench.x(), f.bench.states(), f.bench.params(), 1e3}, srcs);
        const std::vector<std::string> want =
            shunt ? std::vector<std::string>{"rd", "rds", "rs", "rg", "rb", "sid", "fid"}
                  : std::vector<std::string>{"rd", "rs", "rg", "rb", "sid", "fid"};
        ASSERT_EQ(srcs.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(srcs[i].label, want[i]);
        const double kt = 300.15 * 1.3806504e-23;
        EXPECT_DOUBLE_EQ(srcs[0].density, 4 * kt / 10.0);
        const double gm = f.g().devs[0].op.gm;
        EXPECT_NEAR(srcs[want.size() - 2].density, 8.0 / 3.0 * kt * gm, 1e-12 * kt * gm);
        EXPECT_NEAR(srcs.back().density, 1e-20 * gm * gm / (3.45314379969e-4 * 1e-4 * 1e-4 * 1e3),
                    1e-9 * srcs.back().density);
    }
}

TEST(VdmosGroup, NoiseFormulasByLevel) {
    // nlev = 3: channel noise from the overdrive; nlev = 1: flicker noise
    // from the current over the channel length.
    Free f({{"vto", 2}, {"kp", 3}, {"nlev", 3}, {"gdsnoi", 1.5}, {"kf", 1e-20}, {"af", 1.2}, {"l", 2e-6}, {"w", 1e-3}});
    f.bench.x()[f.bench.unknown("d")] = 1.0;
    f.bench.x()[f.bench.unknown("g")] = 5.0;
    f.residual(std::nullopt);
    const Vdmos& d = f.g().devs[0];
    std::vector<ostrel_sim::ctx::NoiseSrc> srcs;
    f.g().noise({f.bench.x(), f.bench.states(), f.bench.params(), 100.0}, srcs);
    ASSERT_EQ(srcs.size(), 6u);
    const double kt = 300.15 * 1.3806504e-23, ve = 3.0, al = 1.0 - 1.0 / ve;
    EXPECT_NEAR(srcs[4].density, 8.0 / 3.0 * kt * d.beta * ve * (1 + al + al * al) / (1 + al) * 1.5,
                1e-12 * srcs[4].density);
    Free g1({{"vto", 2}, {"kp", 3}, {"nlev", 1}, {"kf", 1e-20}, {"af", 1.2}, {"l", 2e-6}, {"w", 1e-3}});
    g1.bench.x()[g1.bench.unknown("d")] = 1.0;
    g1.bench.x()[g1.bench.unknown("g")] = 5.0;
    g1.residual(std::nullopt);
    srcs.clear();
    g1.g().noise({g1.bench.x(), g1.bench.states(), g1.bench.params(), 100.0}, srcs);
    const double ids = g1.g().devs[0].channel(5.0, 1.0).ids;
    EXPECT_NEAR(srcs[5].density, 1e-20 * std::pow(ids, 1.2) / (100.0 * 3.45314379969e-4 * 4e-12),
                1e-9 * srcs[5].density);
}

TEST(VdmosGroup, EmptyGroupAndKind) {
    VdmosGroup g;
    EXPECT_TRUE(g.is_empty());
    EXPECT_EQ(g.kind(), "VDMOS");
    ostrel_sim::ctx::States st;
    ostrel_sim::ctx::SimParams p;
    ostrel_sim::ctx::TruncCtx tc{.min_step = 0, .time = 0, .states = st, .params = p, .integ = {}};
    EXPECT_TRUE(std::isinf(g.trunc(tc, {}, {})));
}

}  // namespace
