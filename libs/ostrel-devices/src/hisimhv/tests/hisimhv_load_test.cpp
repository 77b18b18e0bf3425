// The HiSIM-HV bias-point load through the real engine: what it refuses,
// its Jacobian against differences of its own currents, and failing
// evaluations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "common/circuit.hpp"
#include "common/records.hpp"
#include "hisimhv/hisimhv.hpp"

namespace {

using namespace ostrel_sim::devices::hisimhv;
using ostrel_netlist::circuit::ElementKind;
using Params = std::map<std::string, double>;

// One transistor between sources on d, g, s and b.
struct Bench {
    family_test::Circuit c;
    std::optional<std::string> err;
    Bench(const std::string& type, Params card, Params inst = {{"l", 3e-6}, {"w", 4e-6}}) {
        card.emplace("level", 73.0);
        for (const char* n : {"d", "g", "s", "b"}) c.vsrc(std::string("V") + n, n, "0", 0.0);
        c.add(diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4}, std::move(inst)),
              diobjt_test::card(type, std::move(card)));
        err = c.build();
    }
    Dev& dev() { return c.group<HisimHvGroup>().devs.at(0); }

    // Device currents into every unknown at x (states set so that nothing
    // is limited), and the matrix of the load.
    // With `integ`, a transient load: the charges' companion currents join.
    // `mag` takes each row's sum of magnitudes, which bounds the rounding
    // of the current rebuilt from the matrix and the right-hand side.
    std::vector<double> currents(const std::vector<double>& x, std::vector<double>* jac = nullptr,
                                 std::optional<ostrel_sim::ctx::Integ> integ = std::nullopt,
                                 std::vector<double>* mag = nullptr) {
        auto& xs = c.x();
        for (std::size_t i = 1; i < x.size(); ++i) xs[i] = x[i];
        const Inst& in = *dev().inst;
        const double t = dev().model->type;
        double* st = c.states()[0].data() + in.state_base;
        const double vdsi = t * (x[in.dp_node] - x[in.sp_node]), vgsi = t * (x[in.gp_node] - x[in.sp_node]),
                     vbsi = t * (x[in.bp_node] - x[in.sp_node]);
        st[0] = vbsi - vdsi;
        st[1] = vbsi;
        st[2] = vgsi;
        st[3] = vdsi;
        st[5] = t * (x[in.db_node] - x[in.d_node]);
        st[6] = t * (x[in.sb_node] - x[in.s_node]);
        st[7] = t * (x[in.g_node] - x[in.sp_node]);
        st[9] = x[in.temp_node];
        std::vector<double> a, b;
        const auto noncon = c.load(integ, false, a, b);
        if (!integ) {
            EXPECT_EQ(noncon, 0u);
        }
        const std::size_t n = b.size();
        std::vector<double> i(n, 0.0);
        if (mag) mag->assign(n, 0.0);
        for (std::size_t r = 0; r < n; ++r) {
            i[r] = -b[r];
            for (std::size_t k = 0; k < n; ++k) i[r] += a[r * n + k] * x[k + 1];
            if (mag) {
                (*mag)[r] = std::fabs(b[r]);
                for (std::size_t k = 0; k < n; ++k) (*mag)[r] += std::fabs(a[r * n + k] * x[k + 1]);
            }
        }
        if (jac) *jac = a;
        return i;
    }
};

struct Bias {
    double vd, vg, vs, vb;
};

// The load's matrix against central differences of its own currents at the
// bias (p-channel: negated), internal nodes a little inside the external
// ones; with `integ` a transient load.
void check_jacobian(Bench& b, const std::string& what, double sgn, const Bias& p,
                    std::optional<ostrel_sim::ctx::Integ> integ = std::nullopt, double step = 1e-6) {
    std::vector<double> x(b.c.eng->n_unknowns(), 0.0);
    x[1] = sgn * p.vd;
    x[2] = sgn * p.vg;
    x[3] = sgn * p.vs;
    x[4] = sgn * p.vb;
    const Inst& in = *b.dev().inst;
    if (in.dp_node > 4) x[in.dp_node] = 0.98 * x[1] + 0.02 * x[3];
    if (in.sp_node > 4) x[in.sp_node] = 0.99 * x[3] + 0.01 * x[1];
    // The internal gate and body a little off their terminals, the relaxing
    // charges somewhere near a channel's.
    if (in.gp_node > 4) x[in.gp_node] = 0.97 * x[2] + 0.03 * x[3];
    for (std::size_t n : {in.bp_node, in.db_node, in.sb_node})
        if (n > 4) x[n] = x[4] + sgn * 0.01 * static_cast<double>(n % 3);
    if (in.qi_node > 4) x[in.qi_node] = -sgn * 2e-14;
    if (in.temp_node > 4) x[in.temp_node] = 3.0;
    if (in.qb_node > 4) x[in.qb_node] = sgn * 1e-14;
    std::vector<double> jac, mag;
    const auto i0 = b.currents(x, &jac, integ, &mag);
    const std::size_t n = i0.size();
    for (std::size_t k = 1; k < x.size(); ++k) {
        const double h = step * std::max(1.0, std::fabs(x[k]));
        // Every load is linear in the relaxing charges, whose columns reach
        // 1/tau: their differences carry that much rounding.
        const double floor = k == in.qi_node || k == in.qb_node ? 1e-6 : 1e-9;
        auto xp = x, xm = x;
        xp[k] += h;
        xm[k] -= h;
        const auto ip = b.currents(xp, nullptr, integ), im = b.currents(xm, nullptr, integ);
        for (std::size_t r = 0; r < n; ++r) {
            const double fd = (ip[r] - im[r]) / (2.0 * h);
            const double an = jac[r * n + (k - 1)];
            // The relaxing charges' rows hold the channel charges'
            // derivatives alone, with the surface potential's tolerance.
            const double rel = r + 1 == in.qi_node || r + 1 == in.qb_node ? 1e-3 : 1e-4;
            // A row that carries amperes rebuilds its current with that
            // much more rounding, divided by the step.
            const double rounding = 4.0 * std::numeric_limits<double>::epsilon() * mag[r] / h;
            EXPECT_NEAR(an, fd, rel * std::fabs(fd) + floor + rounding)
                << what << " row " << r << " col " << k << " at vd " << p.vd << " vg " << p.vg << " vs " << p.vs
                << " vb " << p.vb;
        }
    }
}

// A width that leaves no channel fails the setup; every switch is built.
TEST(HisimHvLoad, TinyWidthFailsTheSetup) {
    Bench tiny("nmos", {{"xwd", 1e-7}}, {{"w", 1e-7}});
    ASSERT_TRUE(tiny.err);
    EXPECT_EQ(*tiny.err, "setup error: M1: HiSIM_HV parameter error");
    Bench ok("nmos", {{"conqs", 1.0}, {"coselfheat", 1.0}, {"corbnet", 1.0}, {"corg", 1.0}, {"rshg", 10.0}});
    ASSERT_FALSE(ok.err) << *ok.err;
    EXPECT_TRUE(ok.c.group<HisimHvGroup>().check_tran());
}

// Reverse mode with the drain junction forward: the biases rebuilt after
// limiting must not differ from the unlimited ones by rounding alone, or
// every iteration counts as limited and Newton never ends.
TEST(HisimHvLoad, ReverseModeForwardJunctionConverges) {
    family_test::Circuit c;
    c.vsrc("Vd", "d", "0", -1.0);
    c.vsrc("Vg", "g", "0", 2.0);
    c.vsrc("Vs", "s", "0", 0.0);
    c.vsrc("Vb", "b", "0", 0.3);
    c.add(diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4},
                            {{"l", 3e-6}, {"w", 4e-6}, {"ad", 1e-11}, {"as", 1e-11}, {"pd", 1e-5}, {"ps", 1e-5}}),
          diobjt_test::card("nmos", {{"level", 73.0}, {"corsrd", 0.0}}));
    ASSERT_FALSE(c.build());
    EXPECT_TRUE(c.op()) << c.error;
}

// The five noise sources of a conducting device at its operating point:
// their order, nodes and labels, the temperature of the thermal ones and
// the frequency laws of flicker and induced gate noise.
TEST(HisimHvLoad, NoiseSources) {
    const auto sources = [](const Params& card, const Params& inst, double f) {
        family_test::Circuit c;
        c.vsrc("Vd", "d", "0", 5.0);
        c.vsrc("Vg", "g", "0", 3.0);
        c.vsrc("Vs", "s", "0", 0.0);
        c.vsrc("Vb", "b", "0", 0.0);
        Params k = card;
        k.emplace("level", 73.0);
        c.add(diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4}, inst), diobjt_test::card("nmos", k));
        EXPECT_FALSE(c.build());
        EXPECT_TRUE(c.op()) << c.error;
        std::vector<ostrel_sim::ctx::NoiseSrc> out;
        auto& g = c.group<HisimHvGroup>();
        g.noise(ostrel_sim::ctx::NoiseCtx{c.x(), c.states(), c.params(), f}, out);
        const Inst& in = *g.devs.at(0).inst;
        const std::pair<std::size_t, std::size_t> nodes[] = {{in.dp_node, in.d_node},
                                                             {in.sp_node, in.s_node},
                                                             {in.dp_node, in.sp_node},
                                                             {in.dp_node, in.sp_node},
                                                             {in.dp_node, in.sp_node}};
        const char* labels[] = {"rd", "rs", "id", "1ovf", "ign"};
        std::vector<double> v;
        EXPECT_EQ(out.size(), 5u);
        for (std::size_t i = 0; i < out.size() && i < 5; ++i) {
            EXPECT_EQ(out[i].label, labels[i]);
            EXPECT_EQ(out[i].device, "M1");
            EXPECT_EQ(out[i].kind, ostrel_sim::ctx::NoiseKind::Pair);
            EXPECT_EQ(out[i].nodes[0], nodes[i].first);
            EXPECT_EQ(out[i].nodes[1], nodes[i].second);
            v.push_back(out[i].density);
        }
        v.resize(5);
        return v;
    };
    const Params on = {{"coflick", 1.0}, {"cothrml", 1.0}, {"coign", 1.0}, {"rd", 0.005},
                       {"rs", 0.004},    {"corsrd", 1.0},  {"falph", 1.2}};
    const Params inst = {{"l", 3e-6}, {"w", 4e-6}};
    const auto a = sources(on, inst, 1e3), b = sources(on, inst, 2e3);
    for (double x : a) EXPECT_GT(x, 0.0);
    for (std::size_t i : {0u, 1u, 2u}) EXPECT_EQ(a[i], b[i]);
    EXPECT_NEAR(b[3] / a[3], std::pow(0.5, 1.2), 1e-12);
    EXPECT_NEAR(b[4] / a[4], 4.0, 1e-12);
    // dtemp warms the series resistances' thermal noise (their values do
    // not change with temperature on this card).
    auto warm = inst;
    warm.emplace("dtemp", 10.0);
    const auto w = sources(on, warm, 1e3);
    EXPECT_NEAR(w[0] / a[0], 310.15 / 300.15, 1e-12);
    EXPECT_NEAR(w[1] / a[1], 310.15 / 300.15, 1e-12);
    // What the switches leave off is 0, and so are flicker and induced gate
    // noise at f = 0; the sources are still there.
    const auto z = sources(on, inst, 0.0);
    EXPECT_EQ(z[3], 0.0);
    EXPECT_EQ(z[4], 0.0);
    EXPECT_EQ(z[2], a[2]);
    auto no_series = on;
    no_series["corsrd"] = 0.0;
    EXPECT_EQ(sources(no_series, inst, 1e3)[0], 0.0);
    const auto off = sources({{"rd", 0.005}, {"corsrd", 1.0}}, inst, 1e3);
    for (double x : off) EXPECT_EQ(x, 0.0);
    // With coign alone the thermal coefficients, and so the gate noise, stay 0.
    auto ign_alone = on;
    ign_alone["cothrml"] = 0.0;
    const auto g = sources(ign_alone, inst, 1e3);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_EQ(g[2], 0.0);
    EXPECT_EQ(g[4], 0.0);
    EXPECT_GT(g[3], 0.0);
}

TEST(HisimHvLoad, JacobianMatchesDifferences) {
    const Params cards[] = {
        {},                                                   // series and drift resistances
        {{"corsrd", 0.0}},                                    // none
        {{"corsrd", 2.0}, {"rd20", 0.5}, {"rd24", 0.1}, {"rd22", 0.01}, {"rd22d", 0.5}},
        {{"corsrd", 1.0}, {"rs", 0.003}, {"rdvg11", 0.2}, {"rdvb", 0.05}, {"cosym", 1.0}},
        // Every leakage current, the drift region's impact ionisation and
        // its body effect on the drain current. The overlap tunnelling is
        // not limited (nor is the peer's) and grows as e^(15/V) of a
        // negative gate-drain bias: amperes at -3 V, 1e180 A at 40 V, where
        // the gate and drain rows are left to their rounding.
        {{"coisub", 1.0}, {"ibpc1", 2e-3}, {"ibpc2", 0.1}, {"coiigs", 1.0}, {"cogidl", 1.0}, {"coisti", 1.0},
         {"wsti", 2e-7}, {"nsti", 5e17}},
        // Gate tunnelling alone, with an overlap exponent that keeps those
        // rows within reach of the differences at every bias, and
        // gate-bulk currents large enough to be seen.
        {{"coiigs", 1.0}, {"glksd1", 1e-9}, {"glksd2", 1e5}, {"fn1", 5e5}, {"glkb1", 1e-10}, {"glkb2", 1e6},
         {"glkb3", 1.0}},
    };
    const Bias biases[] = {{5.0, 3.0, 0.0, 0.0},  {0.3, 2.0, 0.0, -1.0}, {0.0, 4.0, 1.0, 0.0},
                           {2.0, -1.0, 0.0, 0.0}, {-1.0, 2.0, 0.0, 0.0}, {20.0, 6.0, 0.0, 0.0},
                           {6.0, 20.0, 0.0, 0.0}, {40.0, 8.0, 0.0, -2.0}};
    for (const char* type : {"nmos", "pmos"})
        for (const auto& card : cards) {
            Bench b(type, card,
                    {{"l", 3e-6}, {"w", 4e-6}, {"ad", 1e-11}, {"as", 1e-11}, {"pd", 1e-5}, {"ps", 1e-5},
                     {"subld1", 0.02}, {"subld2", 1e-4}});
            ASSERT_FALSE(b.err) << *b.err;
            for (const auto& p : biases) check_jacobian(b, type, std::string(type) == "pmos" ? -1.0 : 1.0, p);
        }
}

// A transient load's matrix (conductances plus the charges' derivatives
// over the step) against differences of its own terminal currents, over the
// overlap-charge models and the lateral-field and gate-bulk charges.
TEST(HisimHvLoad, TransientJacobianMatchesDifferences) {
    const Params cards[] = {
        {},
        {{"coqovsm", 0.0}, {"corsrd", 0.0}},
        {{"coqovsm", 2.0}, {"coovlps", 1.0}, {"novers", 5e16}, {"cvdsover", 0.4}},
        {{"nover", 0.0}, {"cgso", 2e-10}, {"cgbo", 1e-10}, {"xqy1", 1e-15}, {"xqy2", 1.0}},
        {{"coadov", 0.0}, {"cj", 1e-3}, {"mj", 0.4}},
        // The lateral-field charge divides two nearly equal subthreshold
        // quantities, whose derivatives carry the surface potential's
        // tolerance: the last card stays out of the subthreshold bias.
        {{"xqy", 2e-7}},
    };
    const Bias biases[] = {{5.0, 3.0, 0.0, 0.0}, {0.3, 2.0, 0.0, -1.0}, {0.0, 4.0, 1.0, 0.0},
                           {2.0, -1.0, 0.0, 0.0}, {0.5, 0.8, 2.0, 0.3}, {30.0, 6.0, 0.0, -2.0}};
    const auto integ = ostrel_sim::ctx::Integ::make(1, false, 1e-9, 1e-9);
    for (const char* type : {"nmos", "pmos"})
        for (const auto& card : cards) {
            Bench b(type, card, {{"l", 3e-6}, {"w", 4e-6}, {"ad", 1e-11}, {"as", 1e-11}, {"pd", 1e-5}, {"ps", 1e-5}});
            ASSERT_FALSE(b.err) << *b.err;
            for (const auto& p : biases) {
                if (&card == &cards[5] && &p == &biases[4]) continue;
                check_jacobian(b, std::string(type) + " card " + std::to_string(&card - cards),
                               std::string(type) == "pmos" ? -1.0 : 1.0, p, integ);
            }
        }
}

// The gate resistor, the body network and the relaxing channel charges add
// unknowns: the load's matrix against differences over all of them, in DC
// and in a transient.
const Params kSwitchCards[] = {
    {{"corg", 1.0}, {"rshg", 1e3}},
    // No resistance from the body to the source-side body node.
    {{"corbnet", 1.0}, {"rbpb", 50.0}, {"rbpd", 30.0}, {"rbps", 0.0}, {"coisub", 1.0}},
    {{"corbnet", 1.0}, {"rbpb", 2e3}, {"rbpd", 1e3}, {"rbps", 1e3}, {"corg", 1.0}, {"rshg", 1e3}},
    {{"conqs", 1.0}, {"dly1", 1e-9}},
    // The relaxing charges with the overlaps' own charges and every
    // internal node.
    {{"conqs", 1.0}, {"coovlps", 1.0}, {"novers", 5e16}, {"cgbo", 1e-10}, {"xqy", 2e-7}, {"corg", 1.0},
     {"rshg", 1e3}, {"corbnet", 1.0}, {"rbpb", 50.0}, {"coisub", 1.0}},
    // Self-heating: with the default card's thermal resistance, with one
    // whose temperature coefficients and series resistances follow the
    // device temperature, and with every unknown at once.
    {{"coselfheat", 1.0}},
    {{"coselfheat", 1.0}, {"rth0", 0.5}, {"cotemp", 2.0}, {"vmaxt1", 1e-3}, {"rdtemp1", 1e-3}, {"rdvdtemp1", 1e-3},
     {"rthtemp1", 1e-3}, {"js0", 1e-4}},
    {{"coselfheat", 1.0}, {"conqs", 1.0}, {"corg", 1.0}, {"rshg", 1e3}, {"corbnet", 1.0}, {"rbpb", 50.0},
     {"coisub", 1.0}},
};

TEST(HisimHvLoad, JacobianWithGateResistorBodyNetworkAndNqs) {
    const Bias biases[] = {{5.0, 3.0, 0.0, 0.0}, {0.3, 2.0, 0.0, -1.0}, {0.0, 4.0, 1.0, 0.0}, {2.0, -1.0, 0.0, 0.0},
                           {20.0, 6.0, 0.0, -1.0}};
    const auto integ = ostrel_sim::ctx::Integ::make(1, false, 1e-9, 1e-9);
    for (const char* type : {"nmos", "pmos"})
        for (const auto& card : kSwitchCards) {
            Bench b(type, card, {{"l", 3e-6}, {"w", 4e-6}, {"ad", 1e-11}, {"as", 1e-11}, {"pd", 1e-5}, {"ps", 1e-5}});
            ASSERT_FALSE(b.err) << *b.err;
            const std::string what = std::string(type) + " card " + std::to_string(&card - kSwitchCards);
            const double sgn = std::string(type) == "pmos" ? -1.0 : 1.0;
            for (const auto& p : biases) {
                check_jacobian(b, what, sgn, p);
                check_jacobian(b, what + " tran", sgn, p, integ);
            }
        }
}

// At a low frequency the small-signal currents of every terminal equal the
// derivatives of the operating point's currents, whatever unknowns the
// switches add; at a high one the gate resistor and the relaxing charges
// show.
TEST(HisimHvLoad, LowFrequencyAcFollowsTheOperatingPoint) {
    const Params plain = {};
    std::vector<std::complex<double>> high;
    std::vector<std::vector<double>> op;
    const Params* cards[] = {&plain,           &kSwitchCards[0], &kSwitchCards[1], &kSwitchCards[2],
                             &kSwitchCards[3], &kSwitchCards[4], &kSwitchCards[5], &kSwitchCards[6]};
    for (std::size_t n = 0; n < std::size(cards); ++n) {
        const Params* card = cards[n];
        family_test::Circuit c;
        c.vsrc("Vd", "d", "0", 10.0);
        c.vsrc("Vg", "g", "0", 3.0, 1.0);
        c.vsrc("Vs", "s", "0", 0.0);
        c.vsrc("Vb", "b", "0", -1.0);
        Params k = *card;
        k.emplace("level", 73.0);
        c.add(diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4},
                                {{"l", 3e-6}, {"w", 4e-6}, {"ad", 1e-11}, {"as", 1e-11}, {"pd", 1e-5}, {"ps", 1e-5}}),
              diobjt_test::card("nmos", k));
        ASSERT_FALSE(c.build());
        const char* srcs[] = {"Vd", "Vg", "Vs", "Vb"};
        auto currents_at = [&](double vg) {
            c.set("Vg", vg);
            EXPECT_TRUE(c.op()) << c.error;
            std::vector<double> i;
            for (const char* s : srcs) i.push_back(c.branch(s));
            return i;
        };
        const auto up = currents_at(3.001), down = currents_at(2.999);
        op.push_back(currents_at(3.0));
        const auto lo = c.ac(1e-3);
        for (std::size_t j = 0; j < 4; ++j) {
            const double g = (up[j] - down[j]) / 0.002;
            const auto y = lo[*c.eng->branch_of(srcs[j])];
            EXPECT_NEAR(y.real(), g, 2e-5 * std::fabs(g) + 1e-15) << srcs[j] << " card " << n;
            EXPECT_LT(std::fabs(y.imag()), 1e-15) << srcs[j] << " card " << n;
        }
        const auto hi = c.ac(1e9);
        high.push_back(hi[*c.eng->branch_of("Vd")]);
    }
    // The gate resistor and the delayed inversion charge change the drain's
    // response at 1 GHz.
    EXPECT_GT(std::abs(high[1] - high[0]), 1e-3 * std::abs(high[0]));
    EXPECT_GT(std::abs(high[4] - high[0]), 1e-3 * std::abs(high[0]));
    // In DC the relaxing charges sit at their quasi-static values: the
    // operating point is the one without them.
    for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(op[4][j], op[0][j], 1e-9 * std::fabs(op[0][0]));
}

// The small-signal solution: at a low frequency the drain current follows
// the transconductance of the operating points, the gate current is the
// frequency times a capacitance, and the device's terminal currents sum to
// zero at every frequency; in a transient its terminal currents sum to zero
// too (the charges are neutral).
TEST(HisimHvLoad, SmallSignalAndTransientCurrents) {
    family_test::Circuit c;
    c.vsrc("Vd", "d", "0", 5.0);
    c.vsrc("Vg", "g", "0", 3.0, 1.0);
    c.vsrc("Vs", "s", "0", 0.0);
    c.vsrc("Vb", "b", "0", -1.0);
    c.add(diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4},
                            {{"l", 3e-6}, {"w", 4e-6}, {"ad", 1e-11}, {"as", 1e-11}, {"pd", 1e-5}, {"ps", 1e-5}}),
          diobjt_test::card("nmos", {{"level", 73.0}}));
    ASSERT_FALSE(c.build());
    auto id_at = [&](double vg) {
        c.set("Vg", vg);
        EXPECT_TRUE(c.op()) << c.error;
        return c.branch("Vd");
    };
    const double gm = (id_at(3.001) - id_at(2.999)) / 0.002;
    id_at(3.0);
    const auto lo = c.ac(1e-3);
    const auto at = [&](const std::vector<std::complex<double>>& x, const char* src) {
        return x[*c.eng->branch_of(src)];
    };
    EXPECT_NEAR(at(lo, "Vd").real(), gm, 1e-6 * std::fabs(gm));
    const auto hi = c.ac(1e9), hi2 = c.ac(2e9);
    const double cgg = -at(hi, "Vg").imag() / 1e9;
    EXPECT_GT(cgg, 1e-15);
    EXPECT_NEAR(-at(hi2, "Vg").imag() / 2e9, cgg, 1e-3 * cgg);
    std::complex<double> sum = 0.0;
    for (const char* s : {"Vd", "Vg", "Vs", "Vb"}) sum += at(hi, s);
    EXPECT_LT(std::abs(sum), 1e-12);

    c.set("Vg", 0.0);
    double worst = 0.0;
    ASSERT_TRUE(c.tran(1e-10, 2e-9, [&](double t) {
        c.set("Vg", 4.0 * std::min(1.0, t / 1e-9));
        double s = 0.0;
        for (const char* v : {"Vd", "Vg", "Vs", "Vb"}) s += c.branch(v);
        worst = std::max(worst, std::fabs(s));
    }));
    EXPECT_LT(worst, 1e-12);
}

// The drift region's impact ionisation reads the external drain bias: its
// derivative enters the matrix and the right-hand side alike, so the
// converged point satisfies the device's own currents at the internal
// nodes.
TEST(HisimHvLoad, SubstrateCurrentConvergesToItsOwnCurrents) {
    Bench b("nmos", {{"coisub", 1.0}, {"ibpc1", 2e-3}},
            {{"l", 3e-6}, {"w", 4e-6}, {"subld1", 0.02}, {"subld2", 1e-4}});
    ASSERT_FALSE(b.err) << *b.err;
    b.c.set("Vd", 30.0);
    b.c.set("Vg", 6.0);
    b.c.set("Vb", -1.0);
    ASSERT_TRUE(b.c.op()) << b.c.error;
    const double ib = b.c.branch("Vb"), id = b.c.branch("Vd");
    EXPECT_GT(ib, 1e-3 * std::fabs(id));  // the substrate current flows
    const Inst& in = *b.dev().inst;
    ASSERT_GT(in.dp_node, 4u);
    const auto i = b.currents(b.c.x());
    for (std::size_t n : {in.dp_node, in.sp_node}) {
        if (n > 4) {
            EXPECT_LT(std::fabs(i[n - 1]), 1e-12 + 1e-9 * std::fabs(id)) << n;
        }
    }
}

// The body network: the bulk terminal reaches the channel's body only
// through rbpb, so the substrate current flowing out of the bulk terminal
// sets the internal body's voltage; the junctions sit on their own nodes.
TEST(HisimHvLoad, BodyNetworkCarriesTheSubstrateCurrent) {
    Bench b("nmos", {{"corbnet", 1.0}, {"rbpb", 2e3}, {"rbpd", 1e3}, {"rbps", 1e3}, {"coisub", 1.0}},
            {{"l", 3e-6}, {"w", 4e-6}, {"ad", 1e-11}, {"as", 1e-11}});
    ASSERT_FALSE(b.err) << *b.err;
    b.c.set("Vd", 30.0);
    b.c.set("Vg", 6.0);
    b.c.set("Vb", -1.0);
    ASSERT_TRUE(b.c.op()) << b.c.error;
    const Inst& in = *b.dev().inst;
    const auto& x = b.c.x();
    const double ib = b.c.branch("Vb");
    EXPECT_GT(std::fabs(ib), 1e-7);
    EXPECT_NEAR(ib, in.grbpb * (x[in.bp_node] - x[in.b_node]), 1e-9 * std::fabs(ib));
    EXPECT_GT(x[in.bp_node] - x[in.b_node], 1e-4);
    for (std::size_t n : {in.db_node, in.bp_node, in.sb_node}) EXPECT_GT(n, 4u);
}

// The gate resistor and the body network asked for by the instance alone
// (the card's switches off) still join their nodes to the terminals: the
// internal gate and body sit where the resistors put them.
TEST(HisimHvLoad, InstanceSwitchesConnectTheirNodes) {
    Bench b("nmos", {{"rshg", 1e3}, {"coisub", 1.0}},
            {{"l", 3e-6}, {"w", 4e-6}, {"corg", 1.0}, {"corbnet", 1.0}, {"rbpb", 100.0}, {"rbpd", 100.0},
             {"rbps", 100.0}});
    ASSERT_FALSE(b.err) << *b.err;
    b.c.set("Vd", 20.0);
    b.c.set("Vg", 5.0);
    ASSERT_TRUE(b.c.op()) << b.c.error;
    const Inst& in = *b.dev().inst;
    ASSERT_NE(in.gp_node, in.g_node);
    ASSERT_NE(in.bp_node, in.b_node);
    const auto& x = b.c.x();
    EXPECT_NEAR(x[in.gp_node], 5.0, 1e-6);
    EXPECT_NEAR(b.c.branch("Vb"), in.grbpb * (x[in.bp_node] - x[in.b_node]), 1e-12);
}

// Self-heating: at the operating point the temperature rise is the
// channel's power over the thermal conductance, the current falls with the
// warmer channel, and the rise stays below shemax.
TEST(HisimHvLoad, SelfHeatingRiseIsThePowerOverTheThermalConductance) {
    const auto run = [](const Params& card) {
        Bench b("nmos", card, {{"l", 3e-6}, {"w", 4e-6}});
        EXPECT_FALSE(b.err);
        b.c.set("Vd", 10.0);
        b.c.set("Vg", 5.0);
        EXPECT_TRUE(b.c.op()) << b.c.error;
        const Inst& in = *b.dev().inst;
        const double rise = in.temp_node ? b.c.x()[in.temp_node] : 0.0;
        return std::make_tuple(-b.c.branch("Vd"), rise, b.dev().binning->rth);
    };
    const Params base = {{"corsrd", 0.0}, {"rth0", 0.5}};
    auto heated = base;
    heated.emplace("coselfheat", 1.0);
    const auto [i0, r0, rth0] = run(base);
    const auto [i1, r1, rth] = run(heated);
    EXPECT_EQ(r0, 0.0);
    EXPECT_GT(r1, 1.0);
    // The power smoothly limited below shemax (500 K) times the conductance.
    const double gth = 1.0 / rth, pmax = 500.0 * gth, x = pmax - i1 * 10.0 - 0.1 * gth;
    EXPECT_NEAR(r1, (pmax - 0.5 * (x + std::sqrt(x * x + 0.4 * pmax * gth))) / gth, 1e-6 * r1);
    EXPECT_LT(i1, i0 * (1.0 - 1e-3));
    auto capped = heated;
    capped.emplace("shemax", 0.5);
    EXPECT_LT(std::get<1>(run(capped)), 0.5);
}

TEST(HisimHvLoad, NonFiniteBiasStampsNothingAndNamesTheDevice) {
    Bench b("nmos", {});
    ASSERT_FALSE(b.err);
    const Inst& in = *b.dev().inst;
    double* st = b.c.states()[0].data() + in.state_base;
    for (int k = 0; k < 4; ++k) st[k] = 0.25 * k;
    b.c.x()[1] = std::nan("");
    std::vector<double> a, r;
    EXPECT_GE(b.c.load(std::nullopt, false, a, r), 1u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(st[k], 0.25 * k);
    EXPECT_EQ(b.dev().eval_error, "M1: HiSIM_HV evaluation error");
}

TEST(HisimHvLoad, OperatingPointCurrents) {
    // Drain current into the drain; none at zero drain bias.
    Bench b("nmos", {{"corsrd", 0.0}});
    ASSERT_FALSE(b.err);
    b.c.set("Vg", 3.0);
    b.c.set("Vd", 0.0);
    ASSERT_TRUE(b.c.op()) << b.c.error;
    EXPECT_NEAR(b.c.branch("Vd"), 0.0, 1e-18);
    b.c.set("Vd", 1.0);
    ASSERT_TRUE(b.c.op()) << b.c.error;
    EXPECT_NEAR(-b.c.branch("Vd"), 7.045141e-05, 1e-10);
}

}  // namespace

