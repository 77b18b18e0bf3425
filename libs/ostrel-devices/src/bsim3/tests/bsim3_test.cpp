#include "bsim3/bsim3.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/circuit.hpp"
#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::bsim3;
using family_test::Circuit;
using ostrel_netlist::circuit::ElementKind;
namespace ctx = ostrel_sim::ctx;
using Card = std::map<std::string, double>;

// A short-channel card with every part of the evaluation switched on:
// series resistance, poly depletion, substrate current, binning.
const Card kN = {{"level", 8},       {"tox", 7.6e-9},   {"nch", 1.7e17},   {"vth0", 0.52},   {"k1", 0.6},
                 {"k2", -0.02},      {"k3", 10},        {"k3b", 2},        {"dvt0w", 0.2},   {"u0", 420},
                 {"vsat", 1.2e5},    {"ags", 0.2},      {"b0", 1e-7},      {"b1", 1e-6},     {"a1", 0.01},
                 {"a2", 0.9},        {"rdsw", 350},     {"prwg", 0.05},    {"prwb", -0.02},  {"dwg", -5e-9},
                 {"dwb", 3e-9},      {"cdscd", 1e-4},   {"cdscb", -1e-4},  {"cit", 1e-5},    {"pdiblcb", -0.1},
                 {"pvag", 0.2},      {"alpha0", 1e-7},  {"alpha1", 0.5},   {"beta0", 25},    {"ngate", 5e19},
                 {"cgsl", 1e-10},    {"cgdl", 1e-10},   {"ld", 2e-8},      {"wd", 3e-8},     {"dlc", 2.5e-8},
                 {"cj", 9e-4},       {"cjsw", 2.8e-10}, {"cjswg", 3e-10},  {"mj", 0.35},     {"pb", 0.8},
                 {"lvth0", 0.01},    {"wk1", 0.01},     {"moin", 12},      {"acde", 0.8},    {"voffcv", 0.01},
                 {"noff", 1.1}};
const Card kGeom = {{"l", 0.5e-6}, {"w", 10e-6}, {"ad", 20e-12}, {"as", 20e-12}, {"pd", 24e-6}, {"ps", 24e-6}};

Card with(Card c, const Card& more) {
    for (const auto& [k, v] : more) c[k] = v;
    return c;
}

// One MOSFET with its four terminals on sources.
struct Bench {
    Circuit c;
    explicit Bench(const Card& card, const std::string& type = "nmos", const Card& inst = kGeom,
                   std::vector<std::string> pins = {"d", "g", "s", "b"}) {
        for (const char* n : {"d", "g", "s", "b"}) c.vsrc(std::string("v") + n, n, "0", 0.0);
        std::vector<std::uint32_t> nodes;
        for (const auto& p : pins) nodes.push_back(c.node(p));
        auto e = diobjt_test::elem(ElementKind::Mosfet, "M1", nodes, inst);
        e.model = "mod";
        c.add(std::move(e), diobjt_test::card(type, card));
    }
    void bias(double vd, double vg, double vs, double vb) {
        c.set("vd", vd);
        c.set("vg", vg);
        c.set("vs", vs);
        c.set("vb", vb);
    }
    Bsim3Group& g() { return c.group<Bsim3Group>(); }
};

std::string build_error(const Card& card, const Card& inst = kGeom, std::vector<std::string> pins = {"d", "g", "s", "b"}) {
    Bench b(card, "nmos", inst, std::move(pins));
    return b.c.build().value_or("");
}

TEST(Bsim3Setup, BareCardTakesTheDefaults) {
    Model m;
    setup_model(m, 300.15);
    EXPECT_EQ(m.type, 1.0);
    EXPECT_EQ(m.vth0, 0.7);
    EXPECT_EQ(m.u0, 0.067);
    EXPECT_EQ(m.capmod, 3.0);
    EXPECT_EQ(m.tnom, 300.15);
    EXPECT_NEAR(m.cox, 2.302e-3, 1e-6);
    Model p;
    p.set("pmos", 1.0);
    p.set("mobmod", 3.7);
    p.set("tnom", 27.0);
    p.set("acnqsmod", 2.0);
    setup_model(p, 290.0);
    EXPECT_EQ(p.vth0, -0.7);
    EXPECT_EQ(p.noic, 1.4e-12);
    EXPECT_EQ(p.mobmod, 3.0);
    EXPECT_EQ(p.uc, -0.0465);
    EXPECT_EQ(p.tnom, 300.15);
    EXPECT_EQ(p.acnqsmod, 0.0);
    EXPECT_TRUE(p.set("vtho", 0.4));
    EXPECT_EQ(p.vth0, 0.4);
    EXPECT_FALSE(p.set("nosuch", 1.0));
}

TEST(Bsim3Setup, BinningFollowsBinunit) {
    for (double unit : {1.0, 0.0}) {
        Model m;
        m.set("lvth0", 0.01);
        m.set("vth0", 0.5);
        m.set("binunit", unit);
        setup_model(m, 300.15);
        Inst in;
        in.l = 1e-6;
        in.w = 1e-6;
        std::vector<std::string> msgs;
        const auto r = temp(m, in, msgs, 300.15);
        ASSERT_TRUE(std::holds_alternative<SizeDep>(r));
        EXPECT_NEAR(std::get<SizeDep>(r).vth0, unit == 1.0 ? 0.51 : 0.5 + 1e4, 1e-9);
    }
}

TEST(Bsim3Setup, RefusalsNameTheElement) {
    EXPECT_EQ(build_error(with(kN, {{"tox", 0.0}, {"toxm", 7.6e-9}})),
              "setup error: M1: Fatal: Tox = 0 is not positive.; Fatal error(s) detected during BSIM3v3.3.0 "
              "parameter checking");
    EXPECT_EQ(build_error(with(kN, {{"ld", 5e-8}}), {{"l", 1e-7}}),
              "setup error: M1: BSIM3: Effective channel length <= 0.0");
    EXPECT_EQ(build_error(kN, kGeom, {"d", "g", "s"}), "setup error: M1: MOSFET needs 4 nodes");
}

// The charge node exists only with nqsmod, truncated toward zero; the
// element's value wins over the card's.
TEST(Bsim3Setup, NqsmodMakesTheChargeNode) {
    for (const auto& [card, inst, charge] : std::vector<std::tuple<Card, Card, bool>>{
             {kN, kGeom, false},
             {kN, with(kGeom, {{"nqsmod", 1}}), true},
             {kN, with(kGeom, {{"nqsmod", 0.7}}), false},
             {kN, with(kGeom, {{"nqsmod", 1.9}}), true},
             {with(kN, {{"nqsmod", 1}}), kGeom, true},
             {with(kN, {{"nqsmod", 0.7}}), kGeom, false},
             {with(kN, {{"nqsmod", 1}}), with(kGeom, {{"nqsmod", 0}}), false},
             {with(kN, {{"nqsmod", 1}, {"rd", 10}}), kGeom, true}}) {
        Bench b(card, "nmos", inst);
        ASSERT_EQ(b.c.build(), std::nullopt);
        const std::size_t q = b.c.unknown("M1#charge");
        EXPECT_EQ(q != 0, charge);
        EXPECT_EQ(b.g().devs[0].q, q);
        if (charge && card.count("rd")) {
            EXPECT_EQ(q, b.c.unknown("M1#drain") + 1);
        }
    }
}

TEST(Bsim3Setup, SeriesResistanceMakesTheInternalNode) {
    for (const auto& [card, inst, drain, source] :
         std::vector<std::tuple<Card, Card, bool, bool>>{{with(kN, {{"rd", 10}}), kGeom, true, false},
                                                         {with(kN, {{"rd", 0}, {"rs", -1}}), kGeom, false, false},
                                                         {with(kN, {{"rsh", 5}}), with(kGeom, {{"nrs", 2}}), true, true},
                                                         {with(kN, {{"rsh", 5}}), with(kGeom, {{"nrd", 0}}), false, true}}) {
        Bench b(card, "nmos", inst);
        ASSERT_EQ(b.c.build(), std::nullopt);
        EXPECT_EQ(b.c.unknown("M1#drain") != 0, drain);
        EXPECT_EQ(b.c.unknown("M1#source") != 0, source);
    }
    Bench b(with(kN, {{"rd", 10}, {"rsh", 5}}), "nmos", with(kGeom, {{"nrd", 3}}));
    ASSERT_EQ(b.c.build(), std::nullopt);
    EXPECT_EQ(b.g().devs[0].inst.drain_conductance, 0.1);
}

// The check's warnings reach the run once per model card; a fatal check
// at a new temperature fails the temperature change.
TEST(Bsim3Setup, WarningsOncePerModelAndATemperatureThatFails) {
    Bench b(with(kN, {{"at", 1e6}}), "nmos", {{"l", 1e-6}, {"w", 10e-6}});
    auto e = diobjt_test::elem(ElementKind::Mosfet, "M2", {b.c.node("d"), b.c.node("g"), b.c.node("s"), b.c.node("b")},
                               {{"l", 1e-6}, {"w", 10e-6}});
    e.model = "mod";
    b.c.add(std::move(e));
    ASSERT_EQ(b.c.build(), std::nullopt);
    const auto w = b.g().take_warnings();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "M1 (.model mod): Warning: Pd = 0 is less than W.");
    EXPECT_TRUE(b.g().take_warnings().empty());
    EXPECT_TRUE(b.c.eng->set_temp(40.0));
    const auto hot = b.c.eng->set_temp(100.0);
    ASSERT_FALSE(hot);
    EXPECT_EQ(hot.error().message().rfind("setup error: M1: Fatal: Vsat at current temperature = ", 0), 0u)
        << hot.error().message();
}

// Instances of one card share its set-up model; another card, even one
// differing only in its type, gets its own.
TEST(Bsim3Setup, InstancesOfOneCardShareItsModel) {
    Bench b(kN);
    const std::vector<std::uint32_t> pins = {b.c.node("d"), b.c.node("g"), b.c.node("s"), b.c.node("b")};
    auto e2 = diobjt_test::elem(ElementKind::Mosfet, "M2", pins, kGeom);
    e2.model = "mod";
    b.c.add(std::move(e2));
    auto p = diobjt_test::card("pmos", kN);
    p.name = "modp";
    b.c.add(diobjt_test::elem(ElementKind::Mosfet, "M3", pins, kGeom), std::move(p));
    ASSERT_EQ(b.c.build(), std::nullopt);
    const auto& d = b.g().devs;
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].model, d[1].model);
    EXPECT_NE(d[0].model, d[2].model);
    EXPECT_EQ(d[0].model->type, 1.0);
    EXPECT_EQ(d[2].model->type, -1.0);
}

TEST(Bsim3Load, NonFiniteEvaluationFailsTheRunNamingTheDevice) {
    Bench b(kN);
    ASSERT_EQ(b.c.build(), std::nullopt);
    b.g().devs[0].size.u0temp = std::numeric_limits<double>::quiet_NaN();
    b.bias(1, 1, 0, 0);
    EXPECT_FALSE(b.c.op());
    EXPECT_NE(b.c.error.find("M1 gave non-finite values"), std::string::npos) << b.c.error;
}

// Terminal currents Id, Ig, Ib, Is at a bias, after the operating point.
std::vector<double> currents(Bench& b, double vd, double vg, double vs, double vb) {
    b.bias(vd, vg, vs, vb);
    EXPECT_TRUE(b.c.op()) << b.c.error;
    const auto out = b.c.outputs();
    return {out.end() - 4, out.end()};
}

TEST(Bsim3Load, SymmetriesOfTheTerminalCurrents) {
    Bench n(kN);
    ASSERT_EQ(n.c.build(), std::nullopt);
    Bench p(with(kN, {{"vth0", -0.52}, {"lvth0", -0.01}}), "PMOS");
    ASSERT_EQ(p.c.build(), std::nullopt);
    Bench sw(kN, "nmos", kGeom, {"s", "g", "d", "b"});
    ASSERT_EQ(sw.c.build(), std::nullopt);
    Bench m2(kN, "nmos", with(kGeom, {{"m", 2}}));
    ASSERT_EQ(m2.c.build(), std::nullopt);
    for (const auto& v : std::vector<std::array<double, 4>>{{1.5, 1.2, 0, -0.5}, {0.1, 2, 0, 0}, {-1, 1, 0.3, -1}}) {
        const auto in = currents(n, v[0], v[1], v[2], v[3]);
        EXPECT_GT(std::fabs(in[0]), 1e-6);
        const auto ip = currents(p, -v[0], -v[1], -v[2], -v[3]);
        const auto is = currents(sw, v[0], v[1], v[2], v[3]);
        const auto im = currents(m2, v[0], v[1], v[2], v[3]);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(ip[k], -in[k], 1e-9 * std::fabs(in[0]));
            EXPECT_NEAR(im[k], 2 * in[k], 1e-9 * std::fabs(in[0]));
        }
        EXPECT_NEAR(is[0], in[3], 1e-9 * std::fabs(in[0]));
        EXPECT_NEAR(is[3], in[0], 1e-9 * std::fabs(in[0]));
        EXPECT_NEAR(is[2], in[2], 1e-9 * std::fabs(in[0]));
    }
}

// The card's length and width offsets change the drawn size, as the model's
// reference does; a sheet resistance counts one square on each side unless
// the instance says otherwise.
TEST(Bsim3Load, OffsetsAndSheetResistanceAsTheReference) {
    const Card plain = with(kN, {{"rdsw", 0}});
    struct Case {
        Card card, inst, same_card, same_inst;
    };
    const Case cases[] = {
        {with(plain, {{"xl", -0.1e-6}}), kGeom, plain, with(kGeom, {{"l", 0.4e-6}})},
        {with(plain, {{"xw", 1e-6}}), kGeom, plain, with(kGeom, {{"w", 11e-6}})},
        {with(plain, {{"rsh", 100}}), kGeom, with(plain, {{"rsh", 100}}), with(kGeom, {{"nrd", 1}, {"nrs", 1}})},
        {with(plain, {{"rsh", 100}}), kGeom, with(plain, {{"rd", 100}, {"rs", 100}}), kGeom},
    };
    for (const auto& c : cases) {
        Bench a(c.card, "nmos", c.inst), b(c.same_card, "nmos", c.same_inst);
        ASSERT_EQ(a.c.build(), std::nullopt);
        ASSERT_EQ(b.c.build(), std::nullopt);
        const auto ia = currents(a, 1.5, 1.2, 0, 0), ib = currents(b, 1.5, 1.2, 0, 0);
        EXPECT_NEAR(ia[0], ib[0], 1e-9 * std::fabs(ib[0]));
    }
    // Against the drawn size alone, the offset matters.
    Bench off(with(plain, {{"xl", -0.1e-6}})), drawn(plain);
    ASSERT_EQ(off.c.build(), std::nullopt);
    ASSERT_EQ(drawn.c.build(), std::nullopt);
    EXPECT_GT(currents(off, 1.5, 1.2, 0, 0)[0] / currents(drawn, 1.5, 1.2, 0, 0)[0], 1.05);
}

// Checks that the stamped matrix is the derivative of what the stamps say
// flows, F(x) = A x - b, by central differences at the present solution.
// Each entry within rel of its row's largest entry.
void expect_jacobian(Bench& b, const std::optional<ctx::Integ>& integ, double rel) {
    const std::vector<double> x0 = b.c.x();
    const std::size_t n = x0.size() - 1;
    std::vector<double> a, rhs, a0;
    auto residual = [&](const std::vector<double>& x) {
        b.c.x() = x;
        b.c.load(integ, false, a, rhs);
        std::vector<double> f(n);
        for (std::size_t i = 0; i < n; ++i) {
            double s = -rhs[i];
            for (std::size_t j = 0; j < n; ++j) s += a[i * n + j] * x[j + 1];
            f[i] = s;
        }
        return f;
    };
    residual(x0);
    residual(x0);
    a0 = a;
    const double h = 1e-6;
    for (std::size_t j = 0; j < n; ++j) {
        auto xp = x0, xm = x0;
        xp[j + 1] += h;
        xm[j + 1] -= h;
        const auto fp = residual(xp), fm = residual(xm);
        for (std::size_t i = 0; i < n; ++i) {
            const double fd = (fp[i] - fm[i]) / (2 * h), an = a0[i * n + j];
            double scale = 0.0;
            for (std::size_t k = 0; k < n; ++k) scale = std::max(scale, std::fabs(a0[i * n + k]));
            EXPECT_NEAR(fd, an, rel * scale + 1e-12) << "row " << i << " column " << j;
        }
    }
    b.c.x() = x0;
}

const std::vector<std::array<double, 4>> kRegions = {
    {0.5, 0.25, 0, 0},     // subthreshold
    {0.1, 1.5, 0, -0.5},   // linear
    {2.0, 1.2, 0, -1.0},   // saturation
    {0.2, 1.5, 1.0, -0.3}, // reverse
    {1.0, -1.0, 0, 0},     // accumulation
    {1.0, 0.9, 0, 0.3},    // forward-biased source junction
    {0.0, 1.2, 0, 0}};     // Vds = 0 exactly

std::string where(const std::array<double, 4>& v) {
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," +
           std::to_string(v[3]);
}

// In every region and charge model (xpart -1: no intrinsic charge, DC
// only). At Vds = 0 exactly only the currents are differenced: the
// published charges are not symmetric in drain and source, so their slopes
// differ on the two sides of the swap.
TEST(Bsim3Load, JacobianMatchesFiniteDifferences) {
    for (double capmod : {0.0, 1.0, 2.0, 3.0})
        for (double xpart : {0.0, 0.5, 1.0, -1.0}) {
            Bench b(with(kN, {{"capmod", capmod}, {"xpart", xpart}, {"rd", 20}}));
            ASSERT_EQ(b.c.build(), std::nullopt);
            for (const auto& v : kRegions) {
                SCOPED_TRACE("capmod " + std::to_string(capmod) + " xpart " + std::to_string(xpart) + " at " +
                             where(v));
                if (v[0] == v[2] && xpart >= 0.0) continue;
                b.bias(v[0], v[1], v[2], v[3]);
                ASSERT_TRUE(b.c.op()) << b.c.error;
                expect_jacobian(b, xpart < 0 ? std::nullopt : std::optional(ctx::Integ::make(1, false, 1e-10, 1e-10)),
                                1e-5);
            }
        }
}

// With nqsmod, in a transient step and at DC, with a charge deficit on the
// charge node large enough that the relaxation terms dominate the rows.
TEST(Bsim3Load, JacobianMatchesFiniteDifferencesWithNqs) {
    for (const char* type : {"nmos", "pmos"})
        for (double capmod : {0.0, 2.0, 3.0})
            for (double xpart : {0.0, 0.5, 1.0}) {
                const double sign = std::string(type) == "pmos" ? -1.0 : 1.0;
                Bench b(with(kN, {{"capmod", capmod}, {"xpart", xpart}, {"rd", 20}, {"vth0", sign * 0.52}}), type,
                        with(kGeom, {{"nqsmod", 1}}));
                ASSERT_EQ(b.c.build(), std::nullopt);
                const std::size_t q = b.c.unknown("M1#charge");
                for (const auto& v : kRegions) {
                    SCOPED_TRACE(std::string(type) + " capmod " + std::to_string(capmod) + " xpart " +
                                 std::to_string(xpart) + " at " + where(v));
                    if (v[0] == v[2]) continue;
                    b.bias(sign * v[0], sign * v[1], sign * v[2], sign * v[3]);
                    ASSERT_TRUE(b.c.op()) << b.c.error;
                    EXPECT_EQ(b.c.x()[q], 0.0);
                    for (double qdef : {2e-4, -3e-4}) {
                        b.c.x()[q] = sign * qdef;
                        expect_jacobian(b, ctx::Integ::make(1, false, 1e-13, 1e-13), 1e-6);
                        expect_jacobian(b, std::nullopt, 1e-6);
                    }
                    b.c.x()[q] = 0.0;
                }
            }
}

// A gate ramp from 0 to 2 V of the given rise time on a long-channel
// device at Vds = 1.5 V, in backward-Euler steps of rise/100 (no
// trapezoidal ringing where the ramp ends): at each step the drain current
// Id(M1), the current the drain source delivers and the charge node.
struct Ramp {
    std::vector<double> id, id_wire, qdef;
};
using ostrel_netlist::circuit::SourceSpec;

// A long-channel device at Vds = 1.5 V driven by `gate`, the drain behind
// 1 kOhm.
void long_channel(Circuit& c, double nqsmod, SourceSpec gate, double gate_ac = 0.0) {
    c.vsrc("vd", "dd", "0", 1.5);
    c.res("dd", "d", 1e3);
    c.vsrc("vg", "g", "0", std::move(gate), gate_ac);
    c.vsrc("vs", "s", "0", 0.0);
    c.vsrc("vb", "b", "0", 0.0);
    auto e = diobjt_test::elem(ElementKind::Mosfet, "M1", {c.node("d"), c.node("g"), c.node("s"), c.node("b")},
                               {{"l", 10e-6}, {"w", 10e-6}, {"nqsmod", nqsmod}});
    e.model = "mod";
    c.add(std::move(e), diobjt_test::card("nmos", kN));
    EXPECT_EQ(c.build(), std::nullopt);
}

Ramp gate_ramp(double nqsmod, double rise) {
    Circuit c;
    long_channel(c, nqsmod, SourceSpec{SourceSpec::Pwl{{{0.0, 0.0}, {rise, 2.0}}}});
    Ramp r;
    const std::size_t q = c.unknown("M1#charge");
    EXPECT_TRUE(c.op()) << c.error;
    for (int k = 0; k < 150; ++k) {
        EXPECT_TRUE(c.try_step(rise / 100)) << k;
        c.accept();
        const auto out = c.outputs();
        r.id.push_back(out[out.size() - 4]);
        r.id_wire.push_back(-c.branch("vd"));
        r.qdef.push_back(q ? c.x()[q] : 0.0);
    }
    return r;
}

double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// The channel charge lags a fast gate ramp and follows a slow one: the
// drain current approaches the quasi-static one as the ramp slows, and
// Id(M1) stays the current in the drain wire while the deficit flows.
TEST(Bsim3Tran, NqsCurrentsApproachTheQuasiStaticOnesForSlowInputs) {
    std::vector<double> gaps;
    for (double rise : {1e-9, 1e-7, 1e-5}) {
        const Ramp qs = gate_ramp(0, rise), nqs = gate_ramp(1, rise);
        ASSERT_EQ(qs.id.size(), nqs.id.size());
        std::vector<double> gap(qs.id.size()), wire(qs.id.size());
        for (std::size_t k = 0; k < qs.id.size(); ++k) {
            gap[k] = nqs.id[k] - qs.id[k];
            wire[k] = nqs.id[k] - nqs.id_wire[k];
        }
        const double top = max_abs(qs.id);
        EXPECT_LT(max_abs(wire), 1e-3 * max_abs(nqs.id)) << rise;
        EXPECT_GT(max_abs(nqs.qdef), 0.0) << rise;
        gaps.push_back(max_abs(gap) / top);
    }
    EXPECT_GT(gaps[0], 0.1);
    for (std::size_t k = 1; k < gaps.size(); ++k) EXPECT_LT(gaps[k], 0.1 * gaps[k - 1]);
    EXPECT_LT(gaps.back(), 1e-3);
}

// Small-signal analysis is quasi-static with or without nqsmod; the charge
// node solves to 0.
TEST(Bsim3Ac, NqsGivesTheQuasiStaticResult) {
    Circuit qs, nqs;
    long_channel(qs, 0, SourceSpec{SourceSpec::Dc{1.2}}, 1.0);
    long_channel(nqs, 1, SourceSpec{SourceSpec::Dc{1.2}}, 1.0);
    ASSERT_TRUE(qs.op());
    ASSERT_TRUE(nqs.op());
    const std::size_t q = nqs.unknown("M1#charge");
    ASSERT_NE(q, 0u);
    EXPECT_EQ(nqs.x()[q], 0.0);
    ASSERT_EQ(qs.x().size() + 1, nqs.x().size());
    for (double f : {1e3, 1e8, 1e10}) {
        const auto a = qs.ac(2 * M_PI * f), b = nqs.ac(2 * M_PI * f);
        EXPECT_EQ(b[q], 0.0);
        const std::size_t d = qs.unknown("d");
        EXPECT_GT(std::abs(a[d]), 1e-3) << f;
        for (std::size_t i = 1; i < a.size(); ++i) {
            const std::size_t j = i < q ? i : i + 1;
            EXPECT_NEAR(std::abs(b[j] - a[i]), 0.0, 1e-12 * std::abs(a[i]) + 1e-18) << f << " unknown " << i;
        }
    }
}

// Every capacitance column sums to zero: no charge is made or lost.
TEST(Bsim3Load, ChargeIsConserved) {
    for (double capmod : {0.0, 1.0, 2.0, 3.0}) {
        Bench b(with(kN, {{"capmod", capmod}}));
        ASSERT_EQ(b.c.build(), std::nullopt);
        for (const auto& v : std::vector<std::array<double, 4>>{{0.1, 1.5, 0, -0.5}, {2, 1.2, 0, -1}, {0.3, 1, 1, 0}}) {
            b.bias(v[0], v[1], v[2], v[3]);
            ASSERT_TRUE(b.c.op());
            Dev& d = b.g().devs[0];
            d.ac_matrices();
            double top = 0.0;
            for (double c : d.ac_c) top = std::max(top, std::fabs(c));
            EXPECT_GT(top, 1e-15);
            for (std::size_t col = 0; col < 4; ++col) {
                double s = 0.0;
                for (std::size_t r = 0; r < 4; ++r) s += d.ac_c[4 * r + col];
                EXPECT_NEAR(s, 0.0, 1e-12 * top) << "capmod " << capmod << " column " << col;
            }
        }
    }
}

// At Vds = 0 the output conductance is the limit of its neighbours, not 0.
TEST(Bsim3Load, OutputConductanceIsContinuousAtZeroDrainVoltage) {
    Bench b(kN);
    ASSERT_EQ(b.c.build(), std::nullopt);
    auto gds = [&](double vd) {
        b.bias(vd, 1.5, 0, 0);
        EXPECT_TRUE(b.c.op());
        return b.g().devs[0].op.gds;
    };
    const double g0 = gds(0.0), gp = gds(1e-7), gm = gds(-1e-7);
    EXPECT_GT(g0, 1e-4);
    EXPECT_NEAR(g0, gp, 1e-4 * g0);
    EXPECT_NEAR(g0, gm, 1e-4 * g0);
}

// A load keeps the body-bias terms of its Vbs for the next one. With every
// terminal on a source the last load of an operating point sees exactly
// the bias; loading there again with the terms worked out anew must give
// the same values to the bit, across body biases, modes and a temperature
// change.
TEST(Bsim3Load, KeptBodyTermsFollowTheBiasAndTheTemperature) {
    Bench b(kN);
    ASSERT_EQ(b.c.build(), std::nullopt);
    auto expect_kept_exact = [&](const std::array<double, 4>& v) {
        b.bias(v[0], v[1], v[2], v[3]);
        ASSERT_TRUE(b.c.op()) << b.c.error;
        Dev& d = b.g().devs[0];
        const OpPoint kept = d.op;
        d.body_valid = false;
        std::vector<double> a, rhs;
        b.c.load(std::nullopt, false, a, rhs);
        const std::string w = where(v);
        EXPECT_EQ(kept.cd, d.op.cd) << w;
        EXPECT_EQ(kept.gmbs, d.op.gmbs) << w;
        EXPECT_EQ(kept.von, d.op.von) << w;
        EXPECT_EQ(kept.abulk, d.op.abulk) << w;
        EXPECT_EQ(kept.cbsb, d.op.cbsb) << w;
        EXPECT_EQ(kept.qbulk, d.op.qbulk) << w;
    };
    for (const auto& v : std::vector<std::array<double, 4>>{
             {1.5, 1.2, 0, -0.5}, {1.5, 1.2, 0, 0.2}, {1.5, 1.2, 0, -0.5}, {-1, 1, 0.3, -1}, {1.5, 1.2, 0, 0}})
        expect_kept_exact(v);
    // The same Vbs as the last load, at another temperature.
    ASSERT_TRUE(b.c.eng->set_temp(60.0));
    expect_kept_exact({1.5, 1.2, 0, 0});
}

TEST(Bsim3Noise, SourcesScaleWithTheMultiplier) {
    std::vector<std::vector<double>> dens;
    for (double m : {1.0, 2.0}) {
        Bench b(with(kN, {{"kf", 1e-26}, {"rd", 10}}), "nmos", with(kGeom, {{"m", m}}));
        ASSERT_EQ(b.c.build(), std::nullopt);
        b.bias(1.5, 1.2, 0, 0);
        ASSERT_TRUE(b.c.op());
        std::vector<ctx::NoiseSrc> out;
        b.g().noise(ctx::NoiseCtx{b.c.x(), b.c.states(), b.c.params(), 1e3}, out);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0].label, "rd");
        EXPECT_EQ(out[1].density, 0.0);
        std::vector<double> d;
        for (const auto& s : out) d.push_back(s.density);
        dens.push_back(d);
    }
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(dens[1][k], 2 * dens[0][k], 1e-12 * dens[0][k]);
    EXPECT_GT(dens[0][2], 0.0);
    EXPECT_GT(dens[0][3], 0.0);
}

TEST(Bsim3Noise, NoiseModelsPickTheirRules) {
    auto density = [](const Card& card, double vg, double f) {
        Bench b(card);
        EXPECT_EQ(b.c.build(), std::nullopt);
        b.bias(1.5, vg, 0, 0);
        EXPECT_TRUE(b.c.op());
        std::vector<ctx::NoiseSrc> out;
        b.g().noise(ctx::NoiseCtx{b.c.x(), b.c.states(), b.c.params(), f}, out);
        return std::array<double, 2>{out[2].density, out[3].density};
    };
    EXPECT_EQ(density(with(kN, {{"nlev", 3}, {"noimod", 2}}), 0.1, 1e3)[0], 0.0);
    EXPECT_EQ(density(with(kN, {{"noimod", 2}}), 1.2, 0.0)[1], 0.0);
    for (double noimod : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
        const auto d = density(with(kN, {{"noimod", noimod}, {"kf", 1e-26}}), 1.2, 1e3);
        EXPECT_GT(d[0], 0.0) << noimod;
        EXPECT_GT(d[1], 0.0) << noimod;
        EXPECT_TRUE(std::isfinite(d[1])) << noimod;
    }
}

}  // namespace
