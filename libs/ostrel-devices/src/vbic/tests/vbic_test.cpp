/*
 * Checks the VBIC devices from the choice of family up to whole analyses. Some tests run netlist
 * text through the simulator and read named result columns; others put one transistor on a small
 * bench and call its group directly, to see states, noise sources and convergence counts. The last
 * one compares the group's specialised load with the general kernel load on the same evaluation.
 * That test guards the order of arithmetic in the load, since it accepts no rounding difference.
 */
#include "vbic/vbic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <optional>
#include <vector>
#include <string>

#include "common/circuit.hpp"
#include "common/circuit_run.hpp"
#include "common/records.hpp"
#include "common/stamp.hpp"
#include "ostrel_devices/registry.hpp"

namespace {

using namespace ostrel_sim::devices::vbic;
using ostrel_wave::Dataset;
using circuit_test::run;
using circuit_test::var;
using family_test::Circuit;

// Looks only at the first run of the data set. Values come back complex for each analysis, so the
// DC and transient tests take the real part.
std::complex<double> at(const Dataset& ds, const std::string& name, std::size_t row = 0) {
    return ds.runs[0].columns.get(var(ds, name), row);
}

// The text follows the type name directly in a .model line, and level=9 is what sends the Q
// element to this family.
constexpr const char* kCard =
    "(is=1e-16 nf=1 ibei=1e-18 iben=5e-15 ibci=2e-17 ibcn=5e-15 vef=40 ver=4 ikf=5m rcx=10 rci=50 "
    "vo=2 gamm=2e-11 rbx=10 rbi=40 re=2 rs=20 rbp=30 isp=1e-17 cje=1e-13 cjc=6e-14 cjep=2e-14 "
    "cjcp=1e-13 tf=1e-11 xtf=2 vtf=3 itf=5m tr=1e-9 avc1=2 avc2=15 level=9)";

// A common-emitter stage: collector resistor, base through a resistor.
std::string ce_stage(const char* type, double pol, const std::string& extra) {
    // The sign is put before the DC values only; the ac 1 stays positive for a PNP. extra is
    // appended right after the model name, so it must start with a space, and the caller adds the
    // analysis line at the end.
    const std::string s = pol > 0 ? "" : "-";
    return "VCC vcc 0 " + s + "5\nVB in 0 " + s + "0.75 ac 1\nRB in b 1k\nRC vcc c 2k\nQ1 c b 0 0 qm" +
           extra + "\n.model qm " + type + kCard + "\n";
}

TEST(VbicRouting, LevelsPickTheFamily) {
    using ostrel_sim::devices::Family;
    struct Case {
        double level;
        Family family;
    };
    const Case cases[] = {{9, Family::Vbic},    {8.6, Family::Vbic},    {4, Family::Vbic},
                          {3.5, Family::Vbic},  {4.5, Family::Bjt},     {1, Family::Bjt},
                          {504, Family::Mextram}, {504.4, Family::Mextram}, {504.5, Family::Bjt},
                          {2, Family::Mextram}};
    const auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Bjt, "q1", {1, 2, 3});
    for (const Case& c : cases) {
        const Model m = diobjt_test::card("npn", {{"level", c.level}});
        EXPECT_EQ(ostrel_sim::devices::family_of(e, &m), c.family) << c.level;
    }
    // An element without a model card also goes to Bjt.
    EXPECT_EQ(ostrel_sim::devices::family_of(e, nullptr), Family::Bjt);
}

TEST(VbicCircuit, CommonEmitterSweepAndAcConverge) {
    auto dc = run(ce_stage("npn", 1.0, "") + ".dc VB 0 1 0.01\n");
    ASSERT_TRUE(dc) << dc.error().message();
    const std::size_t n = dc->runs[0].columns.len();
    // Both ends of the sweep count: 0 to 1 V in steps of 0.01 V gives 101 rows.
    ASSERT_EQ(n, 101u);
    double last = -1.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ic = at(*dc, "Ic(Q1)", i).real();
        EXPECT_GE(ic, last - 1e-12) << i;  // rises, then saturates
        last = ic;
    }
    // The 2k resistor on 5 V limits the collector current to about 2.5 mA, so 1 mA means the
    // transistor is well turned on.
    EXPECT_GT(last, 1e-3);
    EXPECT_LT(at(*dc, "V(c)", n - 1).real(), 0.5);  // saturated at the end

    auto ac = run(ce_stage("npn", 1.0, "") + ".ac dec 5 1k 10g\n");
    ASSERT_TRUE(ac) << ac.error().message();
    // The source drives with 1 V AC, so the magnitude at the collector is the gain itself, here in
    // the first row at 1 kHz.
    const double gain = std::abs(at(*ac, "V(c)"));
    EXPECT_GT(gain, 5.0);
    const std::size_t rows = ac->runs[0].columns.len();
    EXPECT_LT(std::abs(at(*ac, "V(c)", rows - 1)), gain / 10.0);  // rolled off
}

TEST(VbicCircuit, PnpMirrorsNpn) {
    for (const char* analysis : {".op\n", ".ac list 1meg\n"}) {
        auto n = run(ce_stage("npn", 1.0, "") + analysis);
        auto p = run(ce_stage("pnp", -1.0, "") + analysis);
        ASSERT_TRUE(n) << n.error().message();
        ASSERT_TRUE(p) << p.error().message();
        for (const char* v : {"Ic(Q1)", "Ib(Q1)", "Ie(Q1)", "Is(Q1)", "V(c)", "V(b)"}) {
            const auto a = at(*n, v), b = at(*p, v);
            // In DC each value of the PNP stage is the negative of the NPN one. In AC the drive is
            // ac 1 for both and slopes do not change sign with the polarity, so the values agree
            // without a flip.
            const double s = std::string(analysis) == ".op\n" ? -1.0 : 1.0;  // AC drive mirrored too
            EXPECT_NEAR(std::abs(a - s * b), 0.0, 1e-9 * std::abs(a) + 1e-18) << v << " " << analysis;
        }
    }
}

TEST(VbicCircuit, AcCurrentsArePerUnitArea) {
    auto a2 = run(ce_stage("npn", 1.0, " area=2") + ".ac list 1meg\n");
    auto m2 = run(ce_stage("npn", 1.0, " m=2") + ".ac list 1meg\n");
    ASSERT_TRUE(a2 && m2);
    // area=2 and m=2 give the same scale of 2, hence the same circuit and the same node voltages.
    EXPECT_NEAR(std::abs(at(*a2, "V(c)") - at(*m2, "V(c)")), 0.0, 1e-9 * std::abs(at(*m2, "V(c)")));
    const auto ia = at(*a2, "Ic(Q1)"), im = at(*m2, "Ic(Q1)");
    // Reported AC currents are divided by scale / m. That is 2 for area=2 but 1 for m=2, so the
    // first current is half the second although the circuits are equal.
    EXPECT_NEAR(std::abs(2.0 * ia - im), 0.0, 1e-9 * std::abs(im));
}

TEST(VbicCircuit, OverlapCapacitanceActsOnlyInTransient) {
    const std::string base = "VB b 0 0.7 ac 1 pulse(0.7 0.72 1n 1n 1n 5n)\nVC c 0 2\nQ1 c b 0 qm\n";
    const std::string with = ".model qm npn(level=9 cbeo=1p)\n", without = ".model qm npn(level=9)\n";
    auto a1 = run(base + with + ".ac list 1g\n");
    auto a0 = run(base + without + ".ac list 1g\n");
    ASSERT_TRUE(a1 && a0);
    // A 1 pF capacitor under 1 V at 1 GHz would carry about 6.3 mA, so the tiny tolerance shows
    // that it is left out of the AC matrices entirely.
    EXPECT_NEAR(std::abs(at(*a1, "Ib(Q1)") - at(*a0, "Ib(Q1)")), 0.0, 1e-15);
    auto t1 = run(base + with + ".tran 0 4n 0 20p\n");
    auto t0 = run(base + without + ".tran 0 4n 0 20p\n");
    ASSERT_TRUE(t1 && t0);
    // 1 pF charged at 20 mV/ns while the base rises.
    auto peak = [](const Dataset& ds) {
        double m = 0;
        for (std::size_t i = 0; i < ds.runs[0].columns.len(); ++i)
            m = std::max(m, std::abs(at(ds, "I(VB)", i).real()));
        return m;
    };
    // Taking away the peak without cbeo leaves the overlap's own current: 1e-12 F times 2e7 V/s is
    // 2e-5 A.
    EXPECT_NEAR(peak(*t1) - peak(*t0), 2e-5, 2e-6);
}

// Q1 with its pins on driven nodes, solved by the engine.
struct Bias {
    Circuit bench;
    // Set only once the bench has been built, and pointing into it; g() must not be called before
    // that.
    VbicGroup* vg = nullptr;
    explicit Bias(std::map<std::string, double> card, std::vector<std::string> flags = {}) {
        // Overwrites any level the caller passes, so that the bench holds a VbicGroup.
        card["level"] = 9;
        bench.vsrc("VC", "c", "0", 2.0);
        bench.vsrc("VB", "b", "0", 0.7, 1.0);
        // With three nodes given, add() ties the substrate to ground.
        auto e = diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Bjt, "q1",
                                   {bench.node("c"), bench.node("b"), 0});
        e.flags = std::move(flags);
        bench.add(std::move(e), diobjt_test::card("npn", std::move(card)));
        const auto err = bench.build();
        EXPECT_FALSE(err) << *err;
        if (!err) vg = &bench.group<VbicGroup>();
    }
    VbicGroup& g() { return *vg; }
};

TEST(VbicGroup, SevenInternalNodes) {
    Bias b({});
    // Number 0 is ground, whose row the load skips, so an internal node must have a number of its
    // own.
    for (const char* s : {"q1#cx", "q1#ci", "q1#bx", "q1#bi", "q1#ei", "q1#bp", "q1#si"})
        EXPECT_NE(b.bench.unknown(s), 0u) << s;
}

// A load from scratch ignores the solution vector and evaluates at preset controls: vcrit on the
// base-emitter junctions and -vcrit on two reverse junctions, or zero throughout with the OFF
// flag. It also skips the convergence test, hence the count of 0.
TEST(VbicGroup, FirstIterationStartsFromPresetJunctions) {
    for (bool off : {false, true}) {
        Bias b({}, off ? std::vector<std::string>{"OFF"} : std::vector<std::string>{});
        std::vector<double> a, r;
        EXPECT_EQ(b.bench.load(std::nullopt, true, a, r), 0u);
        const double vc = b.g().devices[0].core.vcrit;
        // The load stores the controls it evaluated at, not those of the iterate, in the device's
        // first states, in the order of the control enumeration.
        const auto& s = b.bench.states()[0];
        EXPECT_EQ(s[VBEI], off ? 0.0 : vc);
        EXPECT_EQ(s[VBEX], off ? 0.0 : vc);
        EXPECT_EQ(s[VBE], off ? 0.0 : vc);
        EXPECT_EQ(s[VBCI], off ? 0.0 : -vc);
        EXPECT_EQ(s[VBCP], off ? 0.0 : -vc);
        EXPECT_EQ(s[VRCX], 0.0);
    }
}

TEST(VbicGroup, LargeJunctionStepIsLimited) {
    Bias b({});
    ASSERT_TRUE(b.bench.op());
    std::vector<double> a, r;
    // Throws the inner base far above vcrit after a converged solution, so that pnjlim steps in. A
    // limited load must be counted as not converged, since it was evaluated at other voltages than
    // the iterate's.
    b.bench.x()[b.bench.unknown("q1#bi")] = 5.0;
    EXPECT_GT(b.bench.load(std::nullopt, false, a, r), 0u);
}

TEST(VbicGroup, ThirteenNoiseSources) {
    Bias b({{"kfn", 1e-12}, {"rbx", 20}});
    ASSERT_TRUE(b.bench.op());
    std::vector<ostrel_sim::ctx::NoiseSrc> srcs;
    b.g().noise({b.bench.x(), b.bench.states(), b.bench.params(), 1e3}, srcs);
    // A source is pushed even when its density is zero, so count and order do not depend on the
    // card. The indices used below rely on that order.
    ASSERT_EQ(srcs.size(), 13u);
    const char* labels[] = {"rc", "rci", "rb", "rbi", "re", "rbp", "ic", "ib", "ibep", "1overfbe",
                            "1overfbep", "rs", "iccp"};
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(srcs[i].label, labels[i]);
    const double kt = (27.0 + 273.15) * 1.3806504e-23;
    // Thermal noise is 4kT/R: at 300.15 K and 20 ohm about 8.29e-22 A²/Hz.
    EXPECT_DOUBLE_EQ(srcs[2].density, 4 * kt / 20.0);
    const Op& o = b.g().devices[0].op();
    // The factor is twice the electron charge, as in the shot noise formula 2qI.
    EXPECT_DOUBLE_EQ(srcs[6].density, 3.204352974e-19 * std::abs(o.icc));
    EXPECT_NEAR(srcs[9].density, 1e-12 * std::abs(o.ibe) / 1e3, 1e-12 * srcs[9].density);
    EXPECT_NEAR(srcs[10].density, 1e-12 * std::abs(o.ibep) / 1e3, 1e-12 * srcs[10].density);
    // noise() appends, so without clearing, index 9 would still hold the source computed at 1 kHz.
    srcs.clear();
    b.g().noise({b.bench.x(), b.bench.states(), b.bench.params(), 0.0}, srcs);
    // At zero frequency the 1/f term is returned as zero instead of dividing by zero.
    EXPECT_EQ(srcs[9].density, 0.0);
}

// Both benches start converged at 27 degrees and then get the core for 80. set_temp also drops the
// stored currents and slopes, so the next load has no prediction to compare with and counts
// nothing. The second bench changes only the core and keeps the old prediction, which the hotter
// currents miss.
TEST(VbicGroup, SetTempSkipsTheNextConvergenceTest) {
    Bias b({}), c({});
    ASSERT_TRUE(b.bench.op());
    ASSERT_TRUE(c.bench.op());
    ASSERT_TRUE(b.g().set_temp(b.bench.params(), 80.0));
    c.g().devices[0].core.update_temp(80.0);
    std::vector<double> a, r;
    EXPECT_EQ(b.bench.load(std::nullopt, false, a, r), 0u);
    EXPECT_NE(c.bench.load(std::nullopt, false, a, r), 0u);
}

// The group's load stamps what the kernel's load of the full-width
// evaluation stamps, bit for bit, for either polarity, outside and within a
// transient and in a run of DC sweeps only, on cards with and without the
// overlap capacitances, the epi doping and the wsp split.
TEST(VbicGroup, LoadStampsAsTheKernelOnTheFullWidth) {
    using ostrel_sim::ctx::Integ;
    struct Mode {
        bool tran, unread;
    };
    // These cards reach the three compiled forms of the load: all controls live takes the one that
    // reads the masks at run time, dropping the overlaps takes NO_OVERLAP, and dropping gamm as
    // well takes NO_EPI.
    const std::vector<std::string> variants[] = {{}, {"cbeo", "cbco"}, {"cbeo", "cbco", "gamm", "wsp"}};
    for (const auto& drop : variants)
    for (const char* type : {"npn", "pnp"}) {
        for (Mode mode : {Mode{false, false}, Mode{true, false}, Mode{false, true}}) {
            const bool tran = mode.tran;
            std::map<std::string, double> params{
                {"level", 9},   {"is", 2e-17}, {"ibei", 1e-19}, {"iben", 5e-15}, {"ibci", 2e-18},
                {"ibcn", 5e-15}, {"vef", 40},   {"ver", 5},      {"ikf", 4e-3},   {"rci", 60},
                {"vo", 2},       {"gamm", 2e-11}, {"rbi", 40},   {"rbp", 30},     {"isp", 1e-18},
                {"ibcip", 1e-19}, {"ibeip", 1e-19}, {"wbe", 0.7}, {"avc1", 2},     {"avc2", 15},
                {"cje", 1e-13},  {"cjc", 5e-14}, {"cjep", 2e-14}, {"cjcp", 1e-13}, {"qco", 1e-15},
                {"tf", 1e-11},   {"tr", 1e-9},   {"cbeo", 1e-15}, {"cbco", 2e-15}, {"wsp", 0.8}};
            for (const std::string& k : drop) params.erase(k);
            const Model m = diobjt_test::card(type, params);
            VbicGroup g;
            rvi_test::Stamp s(4);
            // Has the evaluation skip the charges, which selects the load compiled without them.
            s.params.charges_unread = mode.unread;
            ASSERT_TRUE(g.add(diobjt_test::elem(ostrel_netlist::circuit::ElementKind::Bjt, "q1", {1, 2, 3, 4}), &m,
                              s.params));
            s.alloc(g);
            // Pins c, b, e, s, then cx, ci, bx, bi, ei, bp, si: every
            // junction below vcrit, so that nothing is limited.
            const double p = type[0] == 'p' ? -1.0 : 1.0;
            s.x = {0, 2, 0.8, 0, -1, 1.95, 1.9, 0.79, 0.78, 0.01, 1.9, -0.99};
            for (double& v : s.x) v *= p;
            // Copied after allocation but before the run, so that the reference has the same nodes
            // and no earlier evaluation either.
            VbicGroup ref = g;
            const ostrel_sim::ctx::States before = s.states;
            const auto integ = tran ? std::optional<Integ>(Integ::make(1, false, 1e-9, 1e-9)) : std::nullopt;
            s.run(g, integ, 0.0, 1.0);
            // The run has written controls and charges into the states. The reference must
            // integrate from the same starting point, so they are put back first.
            s.states = before;
            std::vector<double> values(s.values.size(), 0.0), rhs(s.rhs.size(), 0.0);
            ostrel_sim::ctx::LoadCtx c{std::nullopt, values, rhs, s.x, {}, integ, 0.0, 1.0, 0.0, s.states, s.params};
            for (Vbic& d : ref.devices) {
                // Follows the group's own steps: controls to the NPN frame, evaluation, then
                // values and controls back to the circuit's. The slopes stay, because flipping
                // both a current and its control leaves their ratio unchanged.
                auto ctl = d.kernel.controls(s.x);
                for (double& v : ctl) v *= p;
                VbicEval ev = d.core.eval(ctl, s.params.gmin, !mode.unread);
                for (auto& i : ev.currents) i.v *= p;
                for (auto& q : ev.charges) q.v *= p;
                for (double& v : ctl) v *= p;
                // Nothing is limited at this bias, so the controls of the iterate and those
                // evaluated at are the same array.
                d.kernel.load(c, ctl, ctl, ev.currents, ev.charges, false);
            }
            // Exact equality is intended: a load that sums the same terms in another order can
            // fail here by one bit.
            EXPECT_EQ(s.values, values) << type << " " << tran << " " << mode.unread << " " << drop.size();
            EXPECT_EQ(s.rhs, rhs) << type << " " << tran << " " << mode.unread << " " << drop.size();
        }
    }
}

}  // namespace
