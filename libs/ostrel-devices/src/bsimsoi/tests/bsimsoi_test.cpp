// BSIM-SOI: the card and instance setters, the automatic body model, the
// checks' fatal text, the node layout, outputs and noise sources, and the
// evaluation's derivatives against differences.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include "bsimsoi/bsimsoi.hpp"
#include "bsimsoi/bsimsoi_setup.hpp"
#include "common/circuit.hpp"
#include "common/records.hpp"

namespace {

using namespace ostrel_sim::devices::bsimsoi;
using ostrel_netlist::circuit::ElementKind;

std::map<std::string, double> base_card() {
    return {{"level", 9}, {"tox", 5e-9}, {"tsi", 5e-8}, {"tbox", 2e-7}, {"nch", 6e17}, {"vth0", 0.45}, {"u0", 400}};
}

// A circuit with one device M1 on the given nodes and card; every named
// node gets a source to ground at its voltage.
struct Bench {
    family_test::Circuit c;
    std::optional<std::string> err;
    Bench(std::map<std::string, double> card, std::vector<std::string> nodes,
          std::map<std::string, double> volts, std::map<std::string, double> inst = {{"w", 10e-6}, {"l", 1e-6}},
          std::string kind = "nmos") {
        for (const auto& [n, v] : volts) c.vsrc("V" + n, n, "0", v);
        std::vector<std::uint32_t> ids;
        for (const auto& n : nodes) ids.push_back(c.node(n));
        c.add(diobjt_test::elem(ElementKind::Mosfet, "M1", ids, inst), diobjt_test::card(kind, card));
        err = c.build();
    }
    BsimSoiGroup& g() { return c.group<BsimSoiGroup>(); }
};

TEST(BsimSoiParams, SettersStoreTheirRules) {
    Model m;
    EXPECT_TRUE(m.set("nch", 2e23));
    EXPECT_DOUBLE_EQ(m.nch, 2e17);
    m.set("nch", 1e20);
    EXPECT_EQ(m.nch, 1e20);
    m.set("ngate", 1e23);
    EXPECT_EQ(m.ngate, 1e23);
    m.set("ngate", 5e25);
    EXPECT_DOUBLE_EQ(m.ngate, 5e19);
    m.set("tnom", 27);
    EXPECT_DOUBLE_EQ(m.tnom, 300.15);
    m.set("mobmod", 2.9);
    EXPECT_EQ(m.mobmod, 2);
    m.set("capmod", -1.5);
    EXPECT_EQ(m.capmod, -1);
    m.set("vtho", 0.3);
    EXPECT_TRUE(m.given.vth0);
    EXPECT_EQ(m.vth0, 0.3);
    m.set("igmod", 1.7);
    EXPECT_EQ(m.igmod, 1);
    EXPECT_TRUE(m.set("lnch", 3e23));
    EXPECT_EQ(m.lnch, 3e23);
    EXPECT_FALSE(m.set("lmin", 1));
    EXPECT_FALSE(m.set("lvtho", 1));
    Inst in;
    EXPECT_TRUE(in.set("soimod", 2.5));
    EXPECT_EQ(in.soimod, 2);
    EXPECT_FALSE(in.set("m", 2));
}

TEST(BsimSoiSetup, DefaultsAndAutomaticBodyModel) {
    Model m;
    m.type = 1;
    m.type_given = true;
    setup_model(m, 300.15);
    EXPECT_EQ(m.vth0, 0.7);
    EXPECT_EQ(m.u0, 0.067);
    EXPECT_DOUBLE_EQ(m.cox, 3.453133e-3);
    EXPECT_EQ(m.capmod, 2);
    EXPECT_EQ(m.tnom, 300.15);
    // The floating potential a fully depleted film would reach picks the mode.
    for (auto [nch, mode] : {std::pair{1.7e17, 0.0}, {5e16, 1.0}, {1e16, 2.0}}) {
        Model mm;
        mm.type = 1;
        mm.type_given = true;
        mm.set("soimod", 3);
        mm.set("nch", nch);
        setup_model(mm, 300.15);
        Inst in;
        setup_inst(mm, in);
        EXPECT_EQ(in.soimod, mode) << nch;
    }
    Model bad;
    bad.set("soimod", 5);
    setup_model(bad, 300.15);
    EXPECT_EQ(bad.soimod, 0);
}

TEST(BsimSoiSetup, FatalCheckNamesTheFailingLine) {
    auto card = base_card();
    card["deltavox"] = 0;
    card["paramchk"] = 1;
    Bench b(card, {"d", "g", "0", "0"}, {{"d", 1}, {"g", 1}});
    ASSERT_TRUE(b.err);
    EXPECT_NE(b.err->find("M1: Fatal: Deltavox = 0 is not positive.; Fatal error(s) detected during B3SOIV3 "
                          "parameter checking"),
              std::string::npos)
        << *b.err;
    card["paramchk"] = 0;
    Bench ok(card, {"d", "g", "0", "0"}, {{"d", 1}, {"g", 1}});
    EXPECT_FALSE(ok.err);
    Bench three(base_card(), {"d", "g", "0"}, {{"d", 1}, {"g", 1}});
    ASSERT_TRUE(three.err);
    EXPECT_NE(three.err->find("M1: SOI MOSFET needs 4 nodes"), std::string::npos) << *three.err;
    auto shortl = base_card();
    shortl["lint"] = 0.5e-6;
    Bench s(shortl, {"d", "g", "0", "0"}, {{"d", 1}});
    ASSERT_TRUE(s.err);
    EXPECT_NE(s.err->find("M1: Effective channel length <= 0"), std::string::npos);
}

TEST(BsimSoiGroup, NodeLayoutByNodeCountAndSwitches) {
    {
        Bench b(base_card(), {"d", "g", "0", "0"}, {{"d", 1}, {"g", 1}});
        ASSERT_FALSE(b.err) << *b.err;
        EXPECT_NE(b.c.unknown("M1#body"), 0u);
        EXPECT_EQ(b.c.unknown("M1#temp"), 0u);
        EXPECT_EQ(b.g().devs[0].float_body, 1.0);
    }
    {
        Bench b(base_card(), {"d", "g", "0", "0", "p", "bb"}, {{"d", 1}, {"g", 1}});
        ASSERT_FALSE(b.err) << *b.err;
        EXPECT_EQ(b.g().devs[0].model->rbody, 1.0);
        EXPECT_EQ(b.g().devs[0].body_mod, 1.0);
    }
    // A seventh node is the temperature node: the heating device's own, or
    // held at zero rise without self-heating.
    for (double shmod : {0.0, 1.0}) {
        auto card = base_card();
        card["shmod"] = shmod;
        card["rth0"] = 0.05;
        Bench b(card, {"d", "g", "0", "0", "p", "bb", "tt"}, {{"d", 1.5}, {"g", 1.2}, {"p", 0}});
        ASSERT_FALSE(b.err) << *b.err;
        EXPECT_EQ(b.g().devs[0].node_count, 6u);
        EXPECT_EQ(b.c.unknown("M1#temp"), 0u);
        ASSERT_TRUE(b.c.op()) << b.c.error;
        const double rise = b.c.x()[b.c.node("tt")];
        if (shmod == 1.0) {
            EXPECT_EQ(b.g().devs[0].t, b.c.node("tt"));
            // The dissipated power through the thermal resistance.
            EXPECT_GT(rise, 0.1);
            EXPECT_NEAR(rise, -b.c.branch("Vd") * 1.5 * b.g().devs[0].sd->rth, 1e-3 * rise);
        } else {
            EXPECT_EQ(rise, 0.0);
        }
    }
    {
        // A grounded temperature node is an ideal heat sink.
        auto card = base_card();
        card["shmod"] = 1;
        card["rth0"] = 0.05;
        Bench b(card, {"d", "g", "0", "0", "p", "bb", "0"}, {{"d", 1.5}, {"g", 1.2}, {"p", 0}});
        ASSERT_FALSE(b.err) << *b.err;
        EXPECT_EQ(b.c.unknown("M1#temp"), 0u);
        EXPECT_EQ(b.g().devs[0].t, 0u);
        EXPECT_TRUE(b.c.op()) << b.c.error;
    }
    {
        Bench b(base_card(), {"d", "g", "0", "0", "p"}, {{"d", 1}, {"g", 1}},
                {{"w", 10e-6}, {"l", 1e-6}, {"tnodeout", 1}});
        ASSERT_TRUE(b.err);
        EXPECT_NE(b.err->find("unsupported"), std::string::npos) << *b.err;
    }
    {
        auto card = base_card();
        card["shmod"] = 1;
        card["rth0"] = 0.01;
        card["rsh"] = 10;
        Bench b(card, {"d", "g", "0", "0"}, {{"d", 1}, {"g", 1}});
        ASSERT_FALSE(b.err) << *b.err;
        EXPECT_NE(b.c.unknown("M1#temp"), 0u);
        EXPECT_NE(b.c.unknown("M1#drain"), 0u);
        EXPECT_NE(b.c.unknown("M1#source"), 0u);
        EXPECT_TRUE(b.c.op()) << b.c.error;
    }
    // The gate resistance modes: an inner gate from 1 on, a mid gate with 3;
    // at DC no current flows through them, so both sit at the gate voltage.
    for (double mode : {0.0, 1.0, 2.0, 3.0}) {
        auto card = base_card();
        card["rgatemod"] = mode;
        card["igbmod"] = 0;
        Bench b(card, {"d", "g", "0", "0"}, {{"d", 1}, {"g", 1}});
        ASSERT_FALSE(b.err) << *b.err;
        const std::size_t gp = b.c.unknown("M1#gate"), gm = b.c.unknown("M1#midgate");
        EXPECT_EQ(gp != 0, mode > 0) << mode;
        EXPECT_EQ(gm != 0, mode == 3) << mode;
        ASSERT_TRUE(b.c.op()) << b.c.error;
        if (gp) {
            EXPECT_NEAR(b.c.x()[gp], 1.0, 1e-9) << mode;
        }
        if (gm) {
            EXPECT_NEAR(b.c.x()[gm], 1.0, 1e-9) << mode;
        }
        // The electrode's thermal noise sits between the gate and the node
        // the electrode reaches.
        ostrel_sim::ctx::NoiseCtx nc{b.c.x(), b.c.states(), b.c.params(), 1e3};
        std::vector<ostrel_sim::ctx::NoiseSrc> src;
        b.g().noise(nc, src);
        ASSERT_EQ(src[2].label, "rg");
        EXPECT_EQ(src[2].density > 0.0, mode > 0) << mode;
        EXPECT_EQ(src[2].nodes[0], mode == 3 ? gm : mode > 0 ? gp : b.c.node("g")) << mode;
    }
}

TEST(BsimSoiGroup, OutputsAndNoiseSources) {
    Bench b(base_card(), {"d", "g", "0", "e"}, {{"d", 1.5}, {"g", 1.2}, {"e", 0}});
    ASSERT_FALSE(b.err) << *b.err;
    ASSERT_TRUE(b.c.op()) << b.c.error;
    std::vector<ostrel_sim::ctx::OutVar> names;
    b.g().outputs(names);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].name, "Id(M1)");
    EXPECT_EQ(names[1].name, "Ig(M1)");
    EXPECT_EQ(names[2].name, "Ib(M1)");
    EXPECT_EQ(names[3].name, "Is(M1)");
    std::vector<double> v;
    b.g().eval_outputs(b.c.x(), b.c.states(), v);
    ASSERT_EQ(v.size(), 4u);
    // The drain supply delivers what the device takes in.
    EXPECT_NEAR(v[0], -b.c.branch("Vd"), 1e-12);
    EXPECT_GT(v[0], 1e-5);
    EXPECT_NEAR(v[0] + v[1] + v[2] + v[3], 0.0, 1e-12);
    ostrel_sim::ctx::NoiseCtx nc{b.c.x(), b.c.states(), b.c.params(), 1e3};
    std::vector<ostrel_sim::ctx::NoiseSrc> src;
    b.g().noise(nc, src);
    const char* labels[] = {"rd", "rs", "rg", "id", "1overf", "fb", "igs", "igd", "igb"};
    ASSERT_EQ(src.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(src[i].label, labels[i]);
    EXPECT_GT(src[3].density, 0.0);
    EXPECT_GT(src[4].density, 0.0);
}

TEST(BsimSoiGroup, IdealFullyDepletedIgnoresTheBody) {
    auto card = base_card();
    card["soimod"] = 2;
    card["nch"] = 1e17;
    card["tsi"] = 2e-8;
    std::vector<double> ids;
    for (double vb : {-1.0, 0.0, 0.6}) {
        Bench b(card, {"d", "g", "0", "e", "p", "bb"}, {{"d", 1.0}, {"g", 1.0}, {"e", 0}, {"bb", vb}, {"p", vb}});
        ASSERT_FALSE(b.err) << *b.err;
        ASSERT_TRUE(b.c.op()) << b.c.error;
        ids.push_back(-b.c.branch("Vd"));
        EXPECT_EQ(b.c.branch("Vbb"), 0.0);
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_GT(ids[0], 1e-6);
}

// At a low frequency the small-signal stamp is the DC Jacobian of the
// device, without the two tiny shunts a DC load adds.
TEST(BsimSoiGroup, SmallSignalStampIsTheDcJacobian) {
    auto card = base_card();
    card["rsh"] = 5;
    card["shmod"] = 1;
    card["rth0"] = 0.02;
    card["igcmod"] = 1;
    card["cgdl"] = 2e-10;
    for (auto [vd, rg] : {std::pair{1.5, 0.0}, {-0.8, 0.0}, {1.5, 2.0}, {-0.8, 2.0}, {1.5, 3.0}, {-0.8, 3.0}}) {
        card["rgatemod"] = rg;
        Bench b(card, {"d", "g", "0", "e"}, {{"d", vd}, {"g", 1.2}, {"e", -1}});
        ASSERT_FALSE(b.err) << *b.err;
        ASSERT_TRUE(b.c.op()) << b.c.error;
        ostrel_sim::ctx::SimParams params = b.c.params();
        params.gmin = 1e-3;  // shunts of 1e-9 S, well above the rounding
        std::vector<double> vals(b.c.eng->system.values.size()), rhs(b.c.eng->n_unknowns());
        ostrel_sim::ctx::LoadCtx lc{.predicted = {}, .values = vals, .rhs = rhs, .x = b.c.x(), .probe_values = {},
                                    .integ = {}, .time = 0.0, .src_factor = 1.0, .roundoff = 0.0,
                                    .states = b.c.states(), .params = params};
        b.g().load(lc);
        std::vector<std::complex<double>> av(vals.size()), ar(rhs.size());
        ostrel_sim::ctx::AcCtx ac{.values = av, .rhs = ar, .x = b.c.x(), .states = b.c.states(), .params = params,
                                  .omega = 1e-3};
        b.g().load_ac(ac);
        std::vector<double> shunt(vals.size());
        const auto& sl = b.g().devs[0].shunt;
        const double s[8] = {1e-9, -1e-9, -1e-9, 1e-9, 1e-9, -1e-9, -1e-9, 1e-9};
        for (std::size_t k = 0; k < 8; ++k) shunt[sl[k]] += s[k];
        for (std::size_t h = 1; h < vals.size(); ++h)
            EXPECT_NEAR(av[h].real(), vals[h] - shunt[h], 1e-9 * std::fabs(vals[h]) + 1e-15) << "slot " << h;
    }
}

// Currents and charges of the evaluation against central differences of
// their values, over cards that switch the branches and each gate
// resistance mode on, and a bias table in both modes.
TEST(BsimSoiEval, DerivativesMatchDifferences) {
    std::vector<std::map<std::string, double>> cards;
    auto c0 = base_card();
    c0["agidl"] = 1e-9, c0["bgidl"] = 1e9, c0["isdif"] = 1e-6, c0["alpha0"] = 1e-8, c0["beta0"] = 0.5;
    c0["igbmod"] = 1, c0["igcmod"] = 1, c0["ahli"] = 1e-10, c0["istun"] = 1e-6, c0["vtun0"] = 0.5;
    c0["cgdl"] = 2e-10, c0["cgsl"] = 1e-10, c0["cgeo"] = 3e-11;
    cards.push_back(c0);
    auto c1 = c0;
    c1["soimod"] = 1, c1["capmod"] = 3, c1["xpart"] = 0.4, c1["csdmin"] = 1e-4, c1["ngate"] = 5e19;
    c1["rgatemod"] = 3;
    cards.push_back(c1);
    auto c2 = c0;
    c2["soimod"] = 2, c2["shmod"] = 1, c2["rth0"] = 0.02, c2["xpart"] = 1, c2["mobmod"] = 2;
    c2["rgatemod"] = 2, c2["rshg"] = 5;
    cards.push_back(c2);
    auto c3 = c1;
    c3["shmod"] = 1, c3["rth0"] = 0.02, c3["mobmod"] = 3, c3["a1"] = 0.1, c3["a2"] = 0.9, c3["prwg"] = 0.1;
    c3["xrcrg1"] = 3, c3["xrcrg2"] = 2;
    cards.push_back(c3);
    auto c4 = c0;
    c4["rgatemod"] = 1;
    cards.push_back(c4);
    // vds, vgs, vbs, ves, (unused), temperature rise, electrode to inner
    // gate, mid gate to inner source.
    const double biases[][8] = {{1.0, 1.2, 0.1, 0.0, 0.0, 0.0, 0.05, 1.1},   {0.05, 0.8, -0.2, 0.3, 0.0, 2.0, -0.1, 0.9},
                                {-0.7, 1.5, 0.3, -1.0, 0.0, 5.0, 0.2, 1.3},  {2.0, 0.2, 0.4, 0.5, 0.0, 1.0, 0.0, 0.2},
                                {-1.3, -0.3, -0.5, 0.0, 0.0, 0.0, -0.3, -0.5}};
    for (std::size_t ci = 0; ci < cards.size(); ++ci) {
        Bench b(cards[ci], {"d", "g", "0", "e"}, {{"d", 1}});
        ASSERT_FALSE(b.err) << *b.err;
        const Dev& d = b.g().devs[0];
        const double rg = d.inst->rgatemod;
        std::vector<std::size_t> lanes = {VDS, VGS, VBS, VES};
        if (d.setup.selfheat) lanes.push_back(DT);
        if (rg > 0) lanes.push_back(VGG);
        if (rg == 3) lanes.push_back(VGM);
        for (const auto& bias : biases) {
            auto eval = [&](std::array<double, NCTL> x) {
                std::array<D, NCTL> v;
                for (std::size_t k = 0; k < NCTL; ++k) v[k] = D::var(x[k], k);
                return evaluate(*d.model, *d.sd, *d.inst, d.setup, v, true);
            };
            std::array<double, NCTL> x{};
            const std::size_t column[] = {VDS, VGS, VBS, VES, VPS, DT, VGG, VGM};
            for (std::size_t k = 0; k < 8; ++k) x[column[k]] = bias[k];
            const Eval e0 = eval(x);
            for (std::size_t k : lanes) {
                const double h = 1e-6;
                auto xp = x, xm = x;
                xp[k] += h;
                xm[k] -= h;
                const Eval ep = eval(xp), em = eval(xm);
                auto near = [&](const D& f0, const D& fp, const D& fm, const std::string& what) {
                    const double fd = (fp.v - fm.v) / (2 * h);
                    const double scale = std::max({std::fabs(f0.v), std::fabs(fd), std::fabs(f0.d[k]), 1e-14});
                    EXPECT_NEAR(f0.d[k], fd, 1e-4 * scale + 1e-13)
                        << "card " << ci << " " << what << " lane " << k << " bias " << bias[0] << "," << bias[1];
                };
                for (std::size_t i = 0; i < NTERM; ++i) near(e0.i[i], ep.i[i], em.i[i], "current " + std::to_string(i));
                for (std::size_t j = 0; j < NCHG; ++j)
                    near(e0.q[j], ep.q[j], em.q[j], "charge " + std::to_string(j));
                if (rg > 1) near(e0.gcrg, ep.gcrg, em.gcrg, "gcrg");
            }
        }
    }
}

}  // namespace

namespace {

// With the default keta a floating body driven forward in strong inversion
// has a negative capacitance of its own (the bulk-charge factor steepens as
// the body bias nears phi): the charge's slope, not a stamp, says so, and a
// transient that drives the body through it meets a fold of the charge.
TEST(BsimSoiEval, NegativeBodyCapacitanceIsTheChargeSlope) {
    std::map<std::string, double> card = {{"level", 9}, {"tox", 3e-9},  {"tsi", 5e-8},   {"tbox", 1.5e-7},
                                          {"nch", 3e17}, {"capmod", 2}, {"vth0", 0.4}, {"u0", 400}};
    Bench b(card, {"d", "g", "0", "0"}, {{"d", 1}},
            {{"w", 2e-6}, {"l", 0.5e-6}, {"ad", 1e-12}, {"as", 1e-12}, {"pd", 5e-6}, {"ps", 5e-6}});
    ASSERT_FALSE(b.err) << *b.err;
    const Dev& d = b.g().devs[0];
    auto qb = [&](double vbs) {
        std::array<D, NCTL> v;
        const double x[NCTL] = {1.5, 1.5, vbs};
        for (std::size_t k = 0; k < NCTL; ++k) v[k] = D::var(x[k], k);
        return evaluate(*d.model, *d.sd, *d.inst, d.setup, v, true).q[QB];
    };
    const double h = 1e-5;
    const D q = qb(0.55);
    EXPECT_LT(q.d[VBS], 0.0);
    EXPECT_NEAR(q.d[VBS], (qb(0.55 + h).v - qb(0.55 - h).v) / (2 * h), 1e-3 * std::fabs(q.d[VBS]));
    EXPECT_GT(qb(0.3).d[VBS], 0.0);
}

// A body contact drawn on the body node itself is the plain body node: the
// floating body, held only by its junctions' femtoamperes, settles where the
// five-node device with the same node as its contact does. An on device at
// zero drain bias leaves the body at the source; an off device with the
// drain up floats it a little forward.
TEST(BsimSoiGroup, ContactOnTheBodyNodeFloatsLikeTheBodyNode) {
    std::map<std::string, double> card = {{"level", 9}, {"tox", 3e-9}, {"tsi", 5e-8}, {"tbox", 1.5e-7},
                                          {"nch", 3e17}, {"capmod", 2}, {"soimod", 0}, {"vth0", -0.4},
                                          {"u0", 150}};
    const std::map<std::string, double> inst = {{"w", 2e-6}, {"l", 0.1e-6}};
    struct Case {
        double vd, vg, vs;
    };
    for (const Case& k : {Case{1.5, 0.0, 1.5}, Case{0.0, 1.5, 1.5}, Case{0.0, 0.0, 1.5}}) {
        const std::map<std::string, double> volts = {{"d", k.vd}, {"g", k.vg}, {"s", k.vs}};
        Bench six(card, {"d", "g", "s", "0", "bf", "bf"}, volts, inst, "pmos");
        Bench five(card, {"d", "g", "s", "0", "bf"}, volts, inst, "pmos");
        ASSERT_FALSE(six.err) << *six.err;
        ASSERT_FALSE(five.err) << *five.err;
        ASSERT_TRUE(six.c.op()) << six.c.error << " vd " << k.vd << " vg " << k.vg;
        ASSERT_TRUE(five.c.op()) << five.c.error;
        const double vb = six.c.x()[six.c.node("bf")];
        EXPECT_NEAR(vb, five.c.x()[five.c.node("bf")], 1e-9) << k.vd << " " << k.vg;
        if (k.vd == k.vs) {
            EXPECT_NEAR(vb, k.vs, 1e-6);
        }
        EXPECT_NEAR(six.c.branch("Vd"), five.c.branch("Vd"), 1e-9 * std::fabs(five.c.branch("Vd")) + 1e-18);
    }
}

// The drain and source exchange roles at zero drain bias without a jump in
// any current or charge.
TEST(BsimSoiEval, ModesMeetAtZeroDrainBias) {
    auto card = base_card();
    card["capmod"] = 2;
    Bench b(card, {"d", "g", "0", "e"}, {{"d", 1}});
    ASSERT_FALSE(b.err) << *b.err;
    const Dev& d = b.g().devs[0];
    for (double vg : {-0.5, 0.3, 1.2}) {
        auto eval = [&](double vds) {
            std::array<D, NCTL> v;
            const double x[NCTL] = {vds, vg, 0.1 - 0.5 * vds, -0.2, 0, 0, 0, 0};
            for (std::size_t k = 0; k < NCTL; ++k) v[k] = D::var(x[k], k);
            return evaluate(*d.model, *d.sd, *d.inst, d.setup, v, true);
        };
        const Eval p = eval(1e-9), m = eval(-1e-9);
        for (std::size_t j = 0; j < NCHG; ++j)
            EXPECT_NEAR(p.q[j].v, m.q[j].v, 1e-6 * (std::fabs(p.q[j].v) + 1e-18)) << "charge " << j << " vg " << vg;
        for (std::size_t i = 0; i < NTERM; ++i)
            EXPECT_NEAR(p.i[i].v, m.i[i].v, 1e-6 * std::fabs(p.i[i].v) + 1e-10) << "current " << i << " vg " << vg;
    }
}

}  // namespace
