/*
 * Feeds small netlists with .net requests through an AC analysis and compares the resulting S, Z,
 * Y and H parameters with values worked out by hand. A netlist becomes a Dataset in run_first,
 * at() picks one complex value out of it by variable name, and expect_near() judges it. Where a
 * plan itself is under test, the circuit goes through Engine::make and NetPlan::make instead, with
 * no analysis run. The numbers in the netlist text and in the closed forms are written separately,
 * so a change to one must be made in the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "analysis/netparams.hpp"
#include "netlist.hpp"
#include "ostrel_sim/analysis.hpp"
#include "ostrel_sim/engine.hpp"

namespace {

using ostrel_wave::Dataset;
using ostrel_wave::VarKind;
using Cplx = std::complex<double>;
constexpr double TWO_PI = 6.283185307179586;

using rvi_test::run_first;

// A missing variable fails the test here and yields NaN, which fails a later expect_near() as
// well, because no comparison with NaN holds.
Cplx at(const Dataset& ds, const std::string& var, std::size_t point = 0) {
    const auto k = ds.var_index(var);
    EXPECT_TRUE(k) << var;
    return k && !ds.runs.empty() ? ds.runs[0].columns.get(*k, point) : Cplx(NAN, NAN);
}

// The tolerance is relative for wanted values above 1 and absolute below. With tol 1e-9, a wanted
// 2000 may be off by 2e-6, while a wanted 0.02 may be off by 1e-9.
void expect_near(Cplx got, Cplx want, double tol, const std::string& what) {
    EXPECT_LE(std::abs(got - want), tol * std::max(1.0, std::abs(want)))
        << what << ": got " << got << ", want " << want;
}

std::vector<std::string> names(const Dataset& ds) {
    std::vector<std::string> out;
    for (const auto& v : ds.variables) out.push_back(v.name);
    return out;
}

TEST(NetParams, TwoPortVariablesComeBetweenFrequencyAndOrdinaryOutputs) {
    auto ds = run_first("V1 in 0 AC 1 Rser=50\nR1 in out 10\nR2 out 0 50\n.net I(R2) V1\n.ac list 1k\n");
    // The two-port groups run down the columns of the matrix: 11, 21, 12, 22, so the results
    // driven from port 1 come first.
    const std::vector<std::string> want = {
        "frequency", "S11(V1)", "S21(V1)", "S12(V1)", "S22(V1)", "Z11(V1)",  "Z21(V1)",  "Z12(V1)",
        "Z22(V1)",   "Y11(V1)", "Y21(V1)", "Y12(V1)", "Y22(V1)", "H11(V1)",  "H21(V1)",  "H12(V1)",
        "H22(V1)",   "Zout(V1)", "Yout(V1)", "Zin(V1)", "Yin(V1)", "V(in)", "V(out)"};
    auto got = names(ds);
    // This check must come before the resize: a shorter list would be padded with empty strings.
    // The resize then drops whatever columns follow V(out).
    ASSERT_GE(got.size(), want.size());
    got.resize(want.size());
    EXPECT_EQ(got, want);
    // H parameters have mixed units: H11 is an impedance, H22 an admittance, and just H12 and H21
    // are plain ratios. The list stops after Yin(V1), two entries short of the wanted names, so
    // the loop runs over its own size.
    const std::vector<VarKind> kinds = {
        VarKind::Frequency,  VarKind::SParam,     VarKind::SParam,     VarKind::SParam,     VarKind::SParam,
        VarKind::Impedance,  VarKind::Impedance,  VarKind::Impedance,  VarKind::Impedance,  VarKind::Admittance,
        VarKind::Admittance, VarKind::Admittance, VarKind::Admittance, VarKind::Impedance,  VarKind::HParam,
        VarKind::HParam,     VarKind::Admittance, VarKind::Impedance,  VarKind::Admittance, VarKind::Impedance,
        VarKind::Admittance};
    for (std::size_t k = 0; k < kinds.size(); ++k) EXPECT_EQ(ds.variables[k].kind, kinds[k]) << want[k];
    // The circuit's own response is untouched by the extra solves.
    expect_near(at(ds, "V(out)"), 50.0 / 110.0, 1e-12, "V(out)");
}

TEST(NetParams, OnePortRequestGivesOnlyTheOnePortResults) {
    // No output is named, so there is no second port. Rin equals R1, which gives S11 = (50 -
    // 50)/(50 + 50) = 0 and Yin = 1/50 = 0.02.
    auto ds = run_first("Vin in 0 AC 1\nR1 in 0 50\n.net Vin Rin=50\n.ac list 1k\n");
    auto got = names(ds);
    ASSERT_GE(got.size(), 4u);
    got.resize(4);
    EXPECT_EQ(got, (std::vector<std::string>{"frequency", "S11(Vin)", "Zin(Vin)", "Yin(Vin)"}));
    expect_near(at(ds, "S11(Vin)"), 0.0, 1e-12, "S11");
    expect_near(at(ds, "Zin(Vin)"), 50.0, 1e-12, "Zin");
    expect_near(at(ds, "Yin(Vin)"), 0.02, 1e-12, "Yin");
}

// A series impedance between two 50-ohm terminations: S11 = Z/(Z + 100),
// S21 = 100/(Z + 100); a tiny one is a matched through line.
TEST(NetParams, SeriesElementBetweenFiftyOhmPorts) {
    struct Case {
        std::string element;
        Cplx z;
    };
    const double f = 1e6;
    // The netlist's 1meg must equal f. At that frequency the 1u coil is about j6.28 ohms and the
    // 1n capacitor about -j159 ohms; Rser=0 leaves the coil purely reactive.
    const Cplx jw(0.0, TWO_PI * f);
    const std::vector<Case> cases = {
        {"R1 in out 1m", 1e-3},
        {"R1 in out 50", 50.0},
        {"L1 in out 1u Rser=0", jw * 1e-6},
        {"C1 in out 1n", 1.0 / (jw * 1e-9)},
    };
    for (const auto& k : cases) {
        auto ds = run_first("V1 in 0 AC 1 Rser=50\n" + k.element + "\nR2 out 0 50\n.net I(R2) V1\n.ac list 1meg\n");
        // For the 50 ohm resistor this gives S11 = 50/150 = 1/3 and S21 = 100/150 = 2/3. The
        // circuit is symmetric and reciprocal, so S22 and S12 take the same values.
        const Cplx s11 = k.z / (k.z + 100.0), s21 = 100.0 / (k.z + 100.0);
        expect_near(at(ds, "S11(V1)"), s11, 1e-9, k.element + " S11");
        expect_near(at(ds, "S22(V1)"), s11, 1e-9, k.element + " S22");
        expect_near(at(ds, "S21(V1)"), s21, 1e-9, k.element + " S21");
        expect_near(at(ds, "S12(V1)"), s21, 1e-9, k.element + " S12");
        // Y describes the network without the load resistor.
        expect_near(at(ds, "Y11(V1)"), 1.0 / k.z, 1e-9, k.element + " Y11");
        expect_near(at(ds, "Y21(V1)"), -1.0 / k.z, 1e-9, k.element + " Y21");
        // Zin and Zout do include the termination at the far port: a 50 ohm element reads 50 + 50
        // = 100 from either side. The termination at the port being measured is left out.
        expect_near(at(ds, "Zin(V1)"), k.z + 50.0, 1e-9, k.element + " Zin");
        expect_near(at(ds, "Zout(V1)"), k.z + 50.0, 1e-9, k.element + " Zout");
    }
    // With 1 milliohm, S21 = 100/100.001, about 0.99999, and S11 is about 1e-5, so both lie within
    // 1e-4 of an ideal through line.
    auto ds = run_first("V1 in 0 AC 1 Rser=50\nR1 in out 1m\nR2 out 0 50\n.net I(R2) V1\n.ac list 1meg\n");
    expect_near(at(ds, "S21(V1)"), 1.0, 1e-4, "through S21");
    expect_near(at(ds, "S11(V1)"), 0.0, 1e-4, "through S11");
}

// A T network of R1, C3 to ground and R4, seen at V(out): the Z parameters
// are the arm sums, and H, S and the terminated immittances follow from them.
TEST(NetParams, TNetworkAgainstClosedForms) {
    // These constants repeat the element values in the netlist below. Unequal rin and rout would
    // expose swapped ports, which equal references could hide.
    const double f = 1e3, r1 = 10, r4 = 20, c3 = 1e-6, rin = 75, rout = 300;
    const Cplx z3 = 1.0 / (Cplx(0, TWO_PI * f) * c3);
    const std::string body = "V1 in 0 AC 1\nR1 in mid 10\nC3 mid 0 1u\nR4 mid out 20\nRL out 0 1meg\n";
    auto ds = run_first(body + ".net V(out) V1 Rin=75 Rout=300\n.ac list 1k\n");
    // RL stays in the network behind a node-pair port: it adds to Y22.
    const Cplx z11 = r1 + z3, z12 = z3, z22 = z3 + r4;
    const double rl = 1e6;
    // This is the determinant of the T's own Z matrix. RL is a shunt across port 2, so it is
    // simplest to invert to Y, add 1/RL = 1e-6 to Y22, and invert back to Z.
    const Cplx y_det = z11 * z22 - z12 * z12;
    const Cplx y11 = z22 / y_det, y12 = -z12 / y_det, y22 = z11 / y_det + 1.0 / rl;
    const Cplx det = y11 * y22 - y12 * y12;
    const Cplx Z11 = y22 / det, Z12 = -y12 / det, Z22 = y11 / det;
    expect_near(at(ds, "Z11(V1)"), Z11, 1e-9, "Z11");
    expect_near(at(ds, "Z12(V1)"), Z12, 1e-9, "Z12");
    // Z21 is checked against Z12 because a network of resistors and capacitors is reciprocal. The
    // H and S checks below lean on the same equality.
    expect_near(at(ds, "Z21(V1)"), Z12, 1e-9, "Z21");
    expect_near(at(ds, "Z22(V1)"), Z22, 1e-9, "Z22");
    expect_near(at(ds, "Y11(V1)"), y11, 1e-9, "Y11");
    expect_near(at(ds, "Y22(V1)"), y22, 1e-9, "Y22");
    expect_near(at(ds, "H11(V1)"), 1.0 / y11, 1e-9, "H11");
    expect_near(at(ds, "H12(V1)"), -y12 / y11, 1e-9, "H12");
    expect_near(at(ds, "H21(V1)"), y12 / y11, 1e-9, "H21");
    expect_near(at(ds, "H22(V1)"), det / y11, 1e-9, "H22");
    const Cplx s11 = ((Z11 - rin) * (Z22 + rout) - Z12 * Z12) / ((Z11 + rin) * (Z22 + rout) - Z12 * Z12);
    // Unequal references need the factor sqrt(rin * rout), here sqrt(75 * 300) = 150. The
    // denominator is the one S11 uses.
    const Cplx s21 = 2.0 * Z12 * std::sqrt(rin * rout) / ((Z11 + rin) * (Z22 + rout) - Z12 * Z12);
    expect_near(at(ds, "S11(V1)"), s11, 1e-9, "S11");
    expect_near(at(ds, "S21(V1)"), s21, 1e-9, "S21");
    expect_near(at(ds, "S12(V1)"), s21, 1e-9, "S12");
    // Zin is seen with rout across port 2, and Zout with rin across port 1, so each formula adds
    // the opposite port's resistance to the denominator.
    expect_near(at(ds, "Zin(V1)"), Z11 - Z12 * Z12 / (Z22 + rout), 1e-9, "Zin");
    expect_near(at(ds, "Zout(V1)"), Z22 - Z12 * Z12 / (Z11 + rin), 1e-9, "Zout");
    expect_near(at(ds, "Yin(V1)") * at(ds, "Zin(V1)"), 1.0, 1e-12, "Yin");
}

TEST(NetParams, ResistorPortIsTheTerminationAndLeavesTheNetwork) {
    const std::string t = "V1 in 0 AC 1\nR1 in mid 10\nR3 mid 0 100\nR4 mid out 20\n";
    auto ds = run_first(t + "R2 out 0 1k\n.net I(R2) V1\n.ac list 1k\n");
    // Without R2 the T gives Z11 = 10 + 100, Z21 = 100 and Z22 = 20 + 100. Had R2 stayed in, Z22
    // would be 120 in parallel with 1000, about 107.
    expect_near(at(ds, "Z11(V1)"), 110.0, 1e-9, "Z11");
    expect_near(at(ds, "Z21(V1)"), 100.0, 1e-9, "Z21");
    expect_near(at(ds, "Z22(V1)"), 120.0, 1e-9, "Z22");
    expect_near(at(ds, "Y22(V1)"), 110.0 / (110.0 * 120.0 - 100.0 * 100.0), 1e-9, "Y22");
    // Zin does see R2 as the load: 100 in parallel with 20 + 1000 is about 91.07, plus 10 gives
    // 101.07.
    expect_near(at(ds, "Zin(V1)"), 10.0 + 1.0 / (1.0 / 100.0 + 1.0 / 1020.0), 1e-9, "Zin with R2");
}

TEST(NetParams, CurrentSourceInputIsMeasuredFromItsNegativeNode) {
    // I1 pushes current out of its second node, so "in" is the live side of the port. With AC 1
    // the node voltage equals the impedance, which the second check below uses; measuring from the
    // first node would flip the sign.
    auto ds = run_first("I1 0 in AC 1\nR1 in 0 100\nC1 in 0 1u\n.net I1\n.ac list 1k\n");
    const Cplx z = 1.0 / (1.0 / 100.0 + Cplx(0, TWO_PI * 1e3 * 1e-6));
    expect_near(at(ds, "Zin(I1)"), z, 1e-12, "Zin");
    expect_near(at(ds, "Zin(I1)"), at(ds, "V(in)"), 1e-12, "Zin = V(in)/1");
    expect_near(at(ds, "S11(I1)"), (z - 1.0) / (z + 1.0), 1e-12, "S11 with Rin 1");
}

TEST(NetParams, OpenVoltageSourceHasNoAdmittance) {
    auto ds = run_first("V1 in 0 AC 1\n.net V1\n.ac list 1k\n");
    // Nothing hangs on V1, so no current flows and the admittance is exactly 0. S11 is then 1, a
    // full reflection.
    EXPECT_EQ(at(ds, "Yin(V1)"), Cplx(0.0));
    expect_near(at(ds, "S11(V1)"), 1.0, 1e-15, "S11");
    const Cplx zin = at(ds, "Zin(V1)");
    // Zin is the reciprocal of zero, so it is enough that one of its parts is infinite or NaN. A
    // missing column cannot slip through as NaN, since at() reports it.
    EXPECT_FALSE(std::isfinite(zin.real()) && std::isfinite(zin.imag())) << zin;
}

TEST(NetParams, EveryRequestAddsItsPlanInOrder) {
    // V1 sees R1 + R2 = 2000 ohms because I2 is open. I2 sees R1 and R2 in parallel, 500 ohms,
    // because V1 is a short, and it gets that result although its own value is 0.
    auto ds = run_first("V1 in 0 AC 1\nR1 in out 1k\nR2 out 0 1k\nI2 0 out 0\n.net V1\n.net I2\n.ac list 1k\n");
    auto got = names(ds);
    ASSERT_GE(got.size(), 7u);
    got.resize(7);
    EXPECT_EQ(got, (std::vector<std::string>{"frequency", "S11(V1)", "Zin(V1)", "Yin(V1)", "S11(I2)", "Zin(I2)",
                                             "Yin(I2)"}));
    expect_near(at(ds, "Zin(V1)"), 2000.0, 1e-9, "Zin(V1)");
    expect_near(at(ds, "Zin(I2)"), 500.0, 1e-9, "Zin(I2)");
}

// Expects exactly one .net line in the body. EXPECT is used because gtest's ASSERT macros cannot
// return from a function with a result; the explicit checks then hand back a default plan before a
// failed value is dereferenced.
ostrel_sim::netparams::NetPlan plan_of(const std::string& body) {
    auto c = rvi_test::one(body);
    auto eng = ostrel_sim::engine::Engine::make(c);
    EXPECT_TRUE(eng) << eng.error().message();
    EXPECT_EQ(c.nets.size(), 1u);
    if (!eng || c.nets.empty()) return {};
    auto p = ostrel_sim::netparams::NetPlan::make(c, **eng, c.nets.front());
    EXPECT_TRUE(p) << p.error().message();
    return p ? std::move(*p) : ostrel_sim::netparams::NetPlan{};
}

TEST(NetParams, ReferenceResistanceDefaults) {
    struct Case {
        std::string body;
        double rin, rout;
    };
    const std::string load = "R1 in out 10\nR2 out 0 1k\n";
    // An explicit Rin wins over the source's Rser, and without either, or with Rser=0, the
    // reference is 1 ohm. Rout likewise prefers its explicit value, then the output resistor's,
    // then 1. The I(r2) case shows that the element is found regardless of letter case.
    const std::vector<Case> cases = {
        {"V1 in 0 AC 1 Rser=50\n" + load + ".net V(out) V1\n", 50, 1},
        {"V1 in 0 AC 1 Rser=50\n" + load + ".net V(out) V1 Rin=75\n", 75, 1},
        {"V1 in 0 AC 1 Rser=0\n" + load + ".net V(out) V1\n", 1, 1},
        {"V1 in 0 AC 1\n" + load + ".net V(out) V1 Rout=600\n", 1, 600},
        {"V1 in 0 AC 1\n" + load + ".net I(R2) V1\n", 1, 1000},
        {"V1 in 0 AC 1\n" + load + ".net I(r2) V1 Rout=50\n", 1, 50},
        {"I1 0 in AC 1\n" + load + ".net I(R2) I1\n", 1, 1000},
    };
    for (const auto& k : cases) {
        const auto p = plan_of(k.body);
        EXPECT_EQ(p.rin, k.rin) << k.body;
        EXPECT_EQ(p.rout, k.rout) << k.body;
    }
}

TEST(NetParams, BadRequestsFailBeforeAnyFrequency) {
    const std::string c = "V1 in 0 AC 1\nR1 in out 1k\nR2 out 0 1k\nC1 out 0 1n\nRn out 0 -50\n";
    // Names taken from the request appear in lower case in the messages, while the last case shows
    // the element's own spelling, Rn. Rout=0 is refused even for a request without an output port.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".net R1", ".net: r1 is not an independent source"},
        {".net V9", ".net: unknown input source v9"},
        {".net I(C1) V1", ".net: output I(c1) must be a resistor"},
        {".net I(R7) V1", ".net: output I(r7) must be a resistor"},
        {".net V1 Rin=0", ".net: Rin must be positive, got 0"},
        {".net V(out) V1 Rin=-50", ".net: Rin must be positive, got -50"},
        {".net V(out) V1 Rout=-1", ".net: Rout must be positive, got -1"},
        {".net V1 Rout=0", ".net: Rout must be positive, got 0"},
        {".net I(Rn) V1", ".net: Rout must be positive, got -50 from Rn"},
    };
    for (const auto& [line, text] : cases) {
        auto circuit = rvi_test::one(c + line + "\n.ac list 1k\n");
        // The bad request must survive parsing, because the error is expected from run() and not
        // from reading the netlist.
        ASSERT_FALSE(circuit.analyses.empty()) << line;
        auto ds = ostrel_sim::analysis::run(circuit, circuit.analyses.front(), {});
        ASSERT_FALSE(ds) << line;
        EXPECT_EQ(ds.error().kind(), ostrel_sim::SimError::Kind::Setup) << line;
        EXPECT_EQ(ds.error().message(), "setup error: " + text) << line;
    }
    // A negative load used only through an explicit Rout is fine.
    auto ds = run_first(c + ".net I(Rn) V1 Rout=50\n.ac list 1k\n");
    EXPECT_TRUE(ds.var_index("S21(V1)"));
}

TEST(NetParams, PortNodeOutsideTheCircuitIsRefused) {
    auto c = rvi_test::one("V1 in 0 AC 1\nR1 in 0 50\n.ac list 1k\n");
    auto eng = ostrel_sim::engine::Engine::make(c);
    ASSERT_TRUE(eng);
    ostrel_netlist::circuit::NetSpec spec;
    spec.input = "V1";
    // The spec is filled in by hand so that it can carry node index 999, far beyond the circuit's
    // single node besides ground.
    spec.output = ostrel_netlist::circuit::OutputVar{ostrel_netlist::circuit::OutputVar::Voltage{999, 0}};
    auto p = ostrel_sim::netparams::NetPlan::make(c, **eng, spec);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind(), ostrel_sim::SimError::Kind::Setup);
}

TEST(NetParams, TwoByTwoHelpers) {
    using ostrel_sim::netparams::Mat2;
    // The determinant is (1+i)(4i) - 2*3 = -10 + 4i, well away from zero, so the inverse exists
    // and the product can match the identity to 1e-15.
    const Mat2 a{{{Cplx(1, 1), 2.0}, {3.0, Cplx(0, 4)}}};
    const Mat2 id = ostrel_sim::netparams::mul2(a, ostrel_sim::netparams::inv2(a));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) expect_near(id[r][c], r == c ? 1.0 : 0.0, 1e-15, "a * inv(a)");
}

}  // namespace
