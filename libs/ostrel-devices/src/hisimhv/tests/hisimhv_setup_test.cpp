// The HiSIM-HV card and instance records, the setup, binning and
// temperature preparation, and the group's nodes and states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/circuit.hpp"
#include "common/records.hpp"
#include "hisimhv/hisimhv.hpp"
#include "hisimhv/hisimhv_setup.hpp"

namespace {

using namespace ostrel_sim::devices::hisimhv;
using ostrel_netlist::circuit::ElementKind;

using Params = std::map<std::string, double>;

// Both temperatures are in degrees Celsius: a tnom of 50 ends up as a ktnom of 323.15 K. The
// defaults are equal, so values at temperature and nominal values coincide unless a test separates
// them.
ostrel_sim::ctx::SimParams env(double temp = 27.0, double tnom = 27.0) {
    ostrel_sim::ctx::SimParams p;
    p.temp = temp;
    p.tnom = tnom;
    return p;
}

// One device added to a fresh group; the group's error text or its device.
struct One {
    // The group has to live as long as the One, since dev() hands out a reference into it.
    HisimHvGroup g;
    std::string error;
    One(const std::string& type, Params card, Params inst = {}, std::size_t nodes = 4,
        ostrel_sim::ctx::SimParams p = env()) {
        // emplace leaves a level alone if the test already put one on the card.
        card.emplace("level", 73.0);
        std::vector<std::uint32_t> ns;
        // Terminals count from 1 because 0 is ground, so a five-node device has its fifth terminal
        // at node 5.
        for (std::uint32_t i = 1; i <= nodes; ++i) ns.push_back(i);
        const auto c = diobjt_test::card(type, std::move(card));
        const auto e = diobjt_test::elem(ElementKind::Mosfet, "M1", ns, std::move(inst));
        if (auto st = g.add(e, &c, p); !st) error = st.error().message();
    }
    // A refused device is not in devs and at() then throws, so error is worth checking before this
    // is called.
    const Dev& dev() const { return g.devs.at(0); }
};

TEST(HisimHvSetup, DefaultCardAtRoomTemperature) {
    One o("nmos", {}, {{"l", 2e-6}, {"w", 5e-6}});
    ASSERT_EQ(o.error, "");
    const Inst& in = *o.dev().inst;
    // beta is q/(kT), here 1.6021918e-19 / (1.3806226e-23 * 300.15). It equals betatnom because
    // both temperatures are 27 C.
    EXPECT_DOUBLE_EQ(in.beta, 38.66350114911384);
    EXPECT_DOUBLE_EQ(in.betatnom, 38.66350114911384);
    EXPECT_DOUBLE_EQ(in.nin, 1.04e16);
    EXPECT_DOUBLE_EQ(in.egtnom, 1.14240246025);
    EXPECT_DOUBLE_EQ(in.eg, 1.14240246025);
    EXPECT_DOUBLE_EQ(in.wdpl, 1.1366217471805999e-07);
    // A tolerance of 1e9 on 1e23 is one part in 1e14, which leaves room for rounding only.
    EXPECT_NEAR(in.nsub, 1e23, 1e9);
    EXPECT_DOUBLE_EQ(in.mueph, 25000.0);
    const Binning& b = *o.dev().binning;
    // Binning ends by dividing vmax by 100, so 1e5 here corresponds to 1e7 on the card.
    EXPECT_DOUBLE_EQ(b.vmax, 1e5);
    EXPECT_DOUBLE_EQ(b.nsubc, 1e23);
    EXPECT_DOUBLE_EQ(b.vfbover, 0.5);
    const Model& m = *o.dev().model;
    EXPECT_EQ(m.type, 1.0);
    EXPECT_DOUBLE_EQ(m.ktnom, 300.15);
    EXPECT_EQ(m.noise, 1.0);
    EXPECT_EQ(m.corsrd, 3.0);
    EXPECT_EQ(m.rd, 0.005);
}

TEST(HisimHvSetup, TypeAndChannelDefaults) {
    // The device type is accepted in upper case, whereas the parameter setters are case-sensitive.
    One p("PMOS", {});
    EXPECT_EQ(p.dev().model->type, -1.0);
    EXPECT_EQ(p.dev().model->mueph1, 9000.0);
    EXPECT_EQ(p.dev().model->bb, 1.0);
    // With only xwd given, both xwdc and xwdld take its value.
    One n("nmos", {{"xwd", 1e-8}});
    EXPECT_EQ(n.dev().model->type, 1.0);
    EXPECT_EQ(n.dev().model->bb, 2.0);
    EXPECT_EQ(n.dev().model->xwdc, 1e-8);
    EXPECT_EQ(n.dev().model->xwdld, 1e-8);
}

TEST(HisimHvSetup, SettersMatchWholeNamesAndTruncateIntegers) {
    Model m;
    // A rejected name must also leave its given flag down, or later defaulting would treat the
    // parameter as set.
    EXPECT_FALSE(m.set("VBSMIN", 1.0));
    EXPECT_FALSE(m.given.vbsmin);
    EXPECT_TRUE(m.set("vbsmin", -3.0));
    EXPECT_TRUE(m.given.vbsmin);
    EXPECT_EQ(m.vbsmin, -3.0);
    EXPECT_TRUE(m.set("conqs", 1.9));
    EXPECT_EQ(m.conqs, 1.0);
    // Truncation goes toward zero: -1.5 becomes -1, where rounding down would give -2.
    EXPECT_TRUE(m.set("coisub", -1.5));
    EXPECT_EQ(m.coisub, -1.0);
    EXPECT_FALSE(m.set("lvth0", 1.0));
    EXPECT_TRUE(m.set("lvfbc", 2.0));
    EXPECT_EQ(m.lvfbc, 2.0);
    EXPECT_TRUE(m.set("pvover", 3.0));
    EXPECT_EQ(m.pvover, 3.0);
    EXPECT_TRUE(m.set("version", 1.2));
    EXPECT_TRUE(m.given.version);
    // A zero value still marks the type as given, but type stays 0 and does not become -1.
    EXPECT_TRUE(m.set("pmos", 0.0));
    EXPECT_TRUE(m.given.type);
    EXPECT_EQ(m.type, 0.0);
    Inst in;
    EXPECT_TRUE(in.set("corg", 1.7));
    EXPECT_EQ(in.corg, 1.0);
    EXPECT_FALSE(in.set("vbsmin", 1.0));
    EXPECT_EQ(HSMHV_PARAMS.size(), 596u);  // the card's names but nmos, pmos and level
}

TEST(HisimHvSetup, ModelRules) {
    struct Case {
        Params card;
        // A pointer to member lets one table check a different Model field in each row.
        double Model::*field;
        double want;
    };
    // Some rules override the card: lovers follows lover even when both are given, and a corbnet
    // of 2 drops to 0. Others only fill gaps: cosym copies rd to rs unless rs is given, and
    // t_measured yields to tnom. A positive xqy below 1e-9 is raised to 1e-9, while zero and
    // negative values pass unchanged.
    const Case cases[] = {
        {{{"noise", 0.0}}, &Model::noise, 1.0},
        {{{"dlyov", 5e-9}}, &Model::dlyov, 0.0},
        {{{"corbnet", 2.0}}, &Model::corbnet, 0.0},
        {{{"corbnet", 1.0}}, &Model::corbnet, 1.0},
        {{{"lover", 1e-6}, {"lovers", 2e-6}}, &Model::lovers, 1e-6},
        {{{"rd26", 0.4}, {"qovsm", 0.3}}, &Model::qovsm, 0.4},
        {{{"ldrift", 3e-6}}, &Model::ldrift2, 3e-6},
        {{{"cosym", 1.0}, {"rd", 7.0}}, &Model::rs, 7.0},
        {{{"cosym", 1.0}, {"rd", 7.0}, {"rs", 2.0}}, &Model::rs, 2.0},
        {{{"cosym", 1.0}, {"cgdo", 1e-10}}, &Model::cgso, 1e-10},
        {{{"xqy", 5e-10}}, &Model::xqy, 1e-9},
        {{{"xqy", 0.0}}, &Model::xqy, 0.0},
        {{{"xqy", -1e-10}}, &Model::xqy, -1e-10},
        {{{"t_measured", 50.0}}, &Model::tnom, 50.0},
        {{{"t_measured", 50.0}, {"tnom", 30.0}}, &Model::tnom, 30.0},
    };
    for (const auto& c : cases) {
        One o("nmos", c.card);
        ASSERT_EQ(o.error, "");
        // The label is the alphabetically first key of the card, so the three cosym rows print the
        // same name on failure.
        EXPECT_EQ((*o.dev().model).*(c.field), c.want) << c.card.begin()->first;
    }
    // A value copied by cosym counts as given, exactly as if the card had named cgso itself.
    One cg("nmos", {{"cosym", 1.0}, {"cgdo", 1e-10}});
    EXPECT_TRUE(cg.dev().model->given.cgso);
}

TEST(HisimHvSetup, NominalTemperatureFromOptionsOrCard) {
    One o("nmos", {}, {}, 4, env(27.0, 50.0));
    EXPECT_EQ(o.dev().model->tnom, 50.0);
    EXPECT_DOUBLE_EQ(o.dev().model->ktnom, 323.15);
    One c("nmos", {{"tnom", 30.0}}, {}, 4, env(27.0, 50.0));
    EXPECT_EQ(c.dev().model->tnom, 30.0);
}

TEST(HisimHvSetup, BinningCombinesCoefficientsThenConverts) {
    // L + xl = 2 um and W/nf + xw = 3 um: lbin 2, wbin 3.
    One o("nmos", {{"sc1", 1.0}, {"lsc1", 2.0}, {"wsc1", 3.0}, {"psc1", 6.0}, {"vmax", 1.0}, {"lvmax", 2.0}},
          {{"l", 2e-6}, {"w", 6e-6}, {"nf", 2.0}});
    ASSERT_EQ(o.error, "");
    // 1 + 2/2 + 3/3 + 6/(2*3) = 4: the l and w terms divide by their own size in microns, the p
    // term by the product.
    EXPECT_DOUBLE_EQ(o.dev().binning->sc1, 4.0);
    // The order matters: converting the base value alone before combining would give 0.01 + 1 =
    // 1.01.
    EXPECT_DOUBLE_EQ(o.dev().binning->vmax, 0.02);  // (1 + 2/2) / 100
}

TEST(HisimHvSetup, InstanceDefaults) {
    One o("nmos", {{"corbnet", 1.0}, {"rbpb", 7.0}, {"corg", 1.0}, {"subld1", 0.5}},
          {{"corbnet", 2.0}, {"m", 4.0}, {"lover", 3e-7}});
    const Inst& in = *o.dev().inst;
    // The instance's 2 is out of range and falls back to the card's 1, unlike a 2 on the card,
    // which becomes 0.
    EXPECT_EQ(in.corbnet, 1.0);
    EXPECT_EQ(in.corg, 1.0);
    EXPECT_EQ(in.rbpb, 7.0);
    EXPECT_EQ(in.m, 4.0);
    EXPECT_TRUE(in.given.m);
    EXPECT_EQ(in.subld1, 0.5);
    // lover supplies lovers on the instance too.
    EXPECT_EQ(in.lovers, 3e-7);
    EXPECT_EQ(in.nrd, 1.0);
    EXPECT_EQ(in.nf, 1.0);
}

TEST(HisimHvSetup, FewerThanOneFingerIsOneWithAWarning) {
    One o("nmos", {}, {{"nf", 0.5}});
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.dev().inst->nf, 1.0);
    const auto w = o.g.take_warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("M1"), std::string::npos);
    // Taking the warnings empties the list, so a message is reported once.
    EXPECT_TRUE(o.g.take_warnings().empty());
}

TEST(HisimHvSetup, NoChannelLeftIsAParameterError) {
    // xwd is as large as the drawn width, so no channel width remains.
    One w("nmos", {{"xwd", 1e-7}}, {{"w", 1e-7}, {"l", 2e-6}});
    EXPECT_EQ(w.error, "setup error: M1: HiSIM_HV parameter error");
    EXPECT_TRUE(w.g.devs.empty());
    One l("nmos", {{"xld", 1e-6}, {"xldld", 1e-6}}, {{"l", 2e-6}});
    EXPECT_EQ(l.error, "setup error: M1: HiSIM_HV parameter error");
    One fewer("nmos", {}, {}, 3);
    EXPECT_EQ(fewer.error, "setup error: M1: MOSFET needs 4 nodes");
}

TEST(HisimHvSetup, TemperaturePreparationRepeatsExactly) {
    One o("nmos", {{"nsubcw", 0.3}, {"codfm", 1.0}, {"rbpd", 0.0005}}, {{"nsubcdfm", 3e17}, {"corbnet", 1.0}});
    ASSERT_EQ(o.error, "");
    Dev& d = o.g.devs[0];
    ASSERT_TRUE(o.g.set_temp(env(), 80.0));
    // This is a copy, because the second set_temp writes to the same Binning. Preparation must
    // start from the card's values: if it worked on its own output, the division of vmax by 100
    // would be applied twice.
    const Binning b1 = *d.binning;
    const double nsub1 = d.inst->nsub, beta1 = d.inst->beta;
    ASSERT_TRUE(o.g.set_temp(env(), 80.0));
    // memcmp demands identical bits in every field, and would also compare padding if Binning ever
    // gained any.
    EXPECT_EQ(std::memcmp(&b1, d.binning.get(), sizeof(Binning)), 0);
    EXPECT_EQ(d.inst->nsub, nsub1);
    EXPECT_EQ(d.inst->beta, beta1);
    EXPECT_DOUBLE_EQ(beta1, 1.6021918e-19 / (1.3806226e-23 * 353.15));
    // 1000 is 1/0.001: the 0.0005 resistance is raised to a floor of 0.001 first, otherwise the
    // conductance would be 2000.
    EXPECT_DOUBLE_EQ(d.inst->grbpd, 1000.0);
}

TEST(HisimHvSetup, ATemperatureThatLeavesNoChannelFailsTheAnalysis) {
    // The default width is large enough for this xwd, so the device is accepted and the later
    // failure can only come from set_temp.
    One o("nmos", {{"xwd", 1e-7}});
    ASSERT_EQ(o.error, "");
    o.dev().inst->w = 1e-7;  // as if the width had been set too small
    const auto st = o.g.set_temp(env(), 50.0);
    // This has to stop the test on success, because the next line reads the error.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "setup error: M1: HiSIM_HV parameter error");
}

// Internal nodes and states as the switches ask for them.
struct Alloc {
    std::vector<std::string> names;
    std::size_t states = 0;
    // Copied after allocation, since the node numbers are filled in by alloc_unknowns.
    Inst in;
    explicit Alloc(One& o) {
        // Ground and six terminals are named in advance, enough for the largest device tested
        // here.
        ostrel_sim::ctx::UnknownAlloc u({"0", "1", "2", "3", "4", "5", "6"});
        EXPECT_TRUE(o.g.alloc_unknowns(u));
        // The offset of 7 must match the number of names seeded above; what follows them was
        // created by the group.
        names.assign(u.names.begin() + 7, u.names.end());
        states = u.n_states;
        in = *o.dev().inst;
    }
};

TEST(HisimHvGroup, NodesAndStatesFollowTheSwitches) {
    {
        One o("nmos", {{"conqs", 1.0}, {"corsrd", 0.0}});
        Alloc a(o);
        // conqs costs two extra unknowns and five extra states: 34 against 29 in the next case.
        EXPECT_EQ(a.names, (std::vector<std::string>{"M1#qi_nqs", "M1#qb_nqs"}));
        EXPECT_EQ(a.states, 34u);
        // Without a drain resistance the inner drain is the terminal itself, not a separate node.
        EXPECT_EQ(a.in.dp_node, a.in.d_node);
    }
    {
        One o("nmos", {{"corsrd", 0.0}});
        Alloc a(o);
        EXPECT_TRUE(a.names.empty());
        EXPECT_EQ(a.states, 29u);
    }
    {
        // rd 0 but a sheet resistance: the drain still gets its node.
        One o("nmos", {{"corsrd", 1.0}, {"rd", 0.0}, {"rdvd", 0.0}, {"rsh", 10.0}, {"rs", 0.0}});
        Alloc a(o);
        // The zero rd is replaced by a tiny positive value, so it no longer compares equal to
        // zero.
        EXPECT_EQ(o.dev().model->rd, 1e-50);
        EXPECT_EQ(a.names, (std::vector<std::string>{"M1#drain", "M1#source"}));
    }
    {
        One o("nmos", {{"corsrd", 0.0}, {"corbnet", 1.0}, {"coselfheat", 1.0}});
        Alloc a(o);
        EXPECT_EQ(a.names, (std::vector<std::string>{"M1#dbody", "M1#body", "M1#sbody", "M1#temp"}));
    }
    {
        // A fifth terminal is the temperature node unless cosubnode says substrate.
        One o("nmos", {{"corsrd", 0.0}, {"coselfheat", 1.0}}, {}, 5);
        Alloc a(o);
        EXPECT_TRUE(a.names.empty());
        // The external terminal serves as the temperature node, so no M1#temp is created; a
        // sub_node of 0 means there is none.
        EXPECT_EQ(a.in.temp_node, 5u);
        EXPECT_EQ(a.in.sub_node, 0u);
        // Here the fifth terminal is taken by the substrate, so self-heating has to create its own
        // node.
        One s("nmos", {{"corsrd", 0.0}, {"coselfheat", 1.0}, {"cosubnode", 1.0}}, {}, 5);
        Alloc b(s);
        EXPECT_EQ(b.names, (std::vector<std::string>{"M1#temp"}));
        EXPECT_EQ(b.in.sub_node, 5u);
    }
    {
        One o("nmos", {{"corsrd", 0.0}}, {}, 6);
        Alloc a(o);
        // Extra terminals alone do not bring in a temperature node when the card leaves coselfheat
        // out.
        EXPECT_EQ(a.in.temp_node, 0u);
    }
}

TEST(HisimHvGroup, NoChannelLeftStopsTheCircuit) {
    for (auto [w, want] : {std::pair{1e-7, "setup error: M1: HiSIM_HV parameter error"}}) {
        family_test::Circuit c;
        // The sources introduce d, g, s and b in the order in which the element refers to them as
        // 1 to 4.
        for (const char* n : {"d", "g", "s", "b"}) c.vsrc(std::string("V") + n, n, "0", 0.0);
        c.add(diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4}, {{"w", w}}),
              diobjt_test::card("nmos", {{"level", 73.0}, {"xwd", 1e-7}}));
        // build returns its error text, so a value here means failure.
        const auto err = c.build();
        ASSERT_TRUE(err);
        EXPECT_EQ(*err, want);
    }
}

}  // namespace
