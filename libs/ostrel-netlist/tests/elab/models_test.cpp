/*
 * Checks how .model cards are bound to the devices that name them, using the small fixture schema
 * that elab_test::elab supplies by default. Each test elaborates a short netlist and looks at the
 * built models of a circuit, where parameters are stored under their canonical names, or at the
 * diagnostics. The cases cover inheritance through ako, cards inside subcircuits, vectors on cpl
 * cards and stepped parameters. Expected messages that list levels follow the cards of the
 * fixture, not the real device families.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"

using elab_test::elab;

namespace {

// Looks only at the first circuit and returns null when there is none or the name is absent. The
// pointer leads into r, so r must outlive it.
const ostrel_netlist::circuit::Model* model(const elab_test::Run& r, const std::string& name) {
    if (r.circuits.empty()) return nullptr;
    auto it = r.circuits.front().models.find(name);
    return it == r.circuits.front().models.end() ? nullptr : &it->second;
}

}  // namespace

TEST(ModelBinding, DiodeCardBindsWithCanonicalNames) {
    // The card is found under "d1" in lower case, and cj0 is stored as cjo because the fixture
    // lists it as a synonym.
    auto r = elab("D1 a 0 d1\n.model D1 D(Is=1e-14 N=1.5 cj0=2p)\n");
    const auto* m = model(r, "d1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, "d");
    EXPECT_EQ(m->params.at("is"), 1e-14);
    EXPECT_EQ(m->params.at("n"), 1.5);
    EXPECT_EQ(m->params.at("cjo"), 2e-12);
    EXPECT_FALSE(r.has("Undefined model \"d1\"."));
    EXPECT_EQ(r.circuits.front().model_origins.count("d1"), 1u);
}

TEST(ModelBinding, OneNameForTwoFamiliesGivesTwoModels) {
    auto r = elab("D1 a 0 x\nQ1 c b 0 x\n.model x d(is=1e-14)\n.model x npn(bf=100 va=50)\n");
    const auto* d = model(r, "x");
    // When a second family uses the same name, its model gets the card letter as a suffix: the
    // diode keeps "x" and the transistor becomes "x#q".
    const auto* q = model(r, "x#q");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(d->kind, "d");
    EXPECT_EQ(q->kind, "npn");
    EXPECT_EQ(q->params.at("vaf"), 50.0);
    EXPECT_EQ(q->params.at("bf"), 100.0);
}

// Names the device models read from a card are accepted without a warning.
TEST(ModelBinding, NamesTheModelsReadAreNotUnknown) {
    const char* netlists[] = {
        "C1 a 0 cm l=10u w=5u\n.model cm c(cj=1e-4 dlr=1u dw=0.5u)\n",
        "D1 a 0 dm\n.model dm d(is=1e-14 t_rel_global=10)\n",
    };
    for (const char* n : netlists) {
        auto r = elab(n);
        EXPECT_TRUE(r.ok) << n;
        EXPECT_TRUE(r.diags.empty()) << n << " -> " << (r.diags.empty() ? "" : r.diags[0].message);
    }
}

TEST(ModelBinding, Diagnostics) {
    struct Case {
        const char* netlist;
        const char* message;
    };
    // Each message must match in full. The pair of cards that are ako of each other is reported as
    // a chain that is too deep, and a base that does not exist is named even when it is two steps
    // away, as with zbr2, zbr1 and zbr.
    const Case cases[] = {
        {"M1 d g s b m1\n.model m1 nmos level=10\n",
         "Invalid level parameter. MOSFET level 10 is not simulated; the levels are 1, 6, 8, 9 (the SOI model) "
         "and 49."},
        {"S1 a b c d s1\n.model s1 sw(ron=1 roff=1meg vt=1 vh=0.1 foo=2)\n",
         "Ignoring unknown model parameter `foo`. This may or may not be a problem."},
        {"D1 a 0 dm\n.model dm d(is=1e-14)\n.model dm d(is=2e-14)\n",
         "This model has multiple definitions. (Note: If you wish to allow this, add "
         "\".OPTIONS ALLOW_AMBIGUOUS_MODELS\" to your netlist.)"},
        {"M1 d g s b m2\n.model m2 ako:m3 nmos(vto=1)\n", "Undefined model \"m3\" in AKO"},
        {"M1 d g s b a\n.model a ako:b nmos\n.model b ako:a nmos\n", "AKO model chain too deep"},
        // Without a type of its own the card's type is its base's: the base is missing.
        {"Q1 c b 0 zbr1\n.model zbr1 ako:zbr(bf=50)\n", "Undefined model \"zbr\" in AKO"},
        {"Q1 c b 0 zbr2\n.model zbr2 ako:zbr1\n.model zbr1 ako:zbr(bf=50)\n", "Undefined model \"zbr\" in AKO"},
    };
    for (const auto& c : cases) {
        auto r = elab(c.netlist);
        EXPECT_TRUE(r.has(c.message))
            << c.netlist << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
    }
    auto same = elab("D1 a 0 dm\n.model dm d(is=1e-14)\n.model dm d(is=1e-14)\n");
    // Identical cards are one definition.
    EXPECT_TRUE(same.ok);
    // An exact repeat of a card must not even give a warning, unlike the pair with is=1e-14 and
    // is=2e-14 above.
    EXPECT_TRUE(same.diags.empty());
}

TEST(ModelBinding, AkoInheritsAndOverrides) {
    auto r = elab("M1 d g s b m2\n.model m1 nmos(vto=0.5 kp=1e-4)\n.model m2 ako:m1 nmos(vto=1)\n");
    const auto* m = model(r, "m2");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, "nmos");
    // The card's own vto=1 wins over the 0.5 of its base, while kp, which it does not set, comes
    // from m1.
    EXPECT_EQ(m->params.at("vto"), 1.0);
    EXPECT_EQ(m->params.at("kp"), 1e-4);
}

TEST(ModelBinding, AkoWrittenAsACallBindsToItsBase) {
    // Q2 gives no type, so its kind has to come from Q1. The blank before the bracket must not
    // hide the base name.
    auto r = elab("Q1 c b 0 Q2\n.model Q1 NPN(BF=100 IS=1f)\n.model Q2 AKO:Q1 (BF=50)\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    const auto* m = model(r, "q2");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, "npn");
    EXPECT_EQ(m->params.at("bf"), 50.0);
    EXPECT_EQ(m->params.at("is"), 1e-15);
}

TEST(ModelBinding, SubcircuitModelsArePerInstance) {
    // The card depends on the instance's p, so one shared model would be wrong for one of the two.
    // Each instance gets its own, prefixed with its name, and {p*1e-14} gives 1e-14 and 2e-14.
    auto r = elab(".subckt cell a p=1\nD1 a 0 m\n.model m d(is={p*1e-14})\n.ends\n"
                  "X1 n1 cell p=1\nX2 n2 cell p=2\n");
    const auto* m1 = model(r, "x1:m");
    const auto* m2 = model(r, "x2:m");
    ASSERT_NE(m1, nullptr);
    ASSERT_NE(m2, nullptr);
    EXPECT_DOUBLE_EQ(m1->params.at("is"), 1e-14);
    EXPECT_DOUBLE_EQ(m2->params.at("is"), 2e-14);
}

TEST(ModelBinding, CardArgumentForms) {
    // On a cpl card, bare numbers after c= continue the value: the first is stored as c, the next
    // ones as c#1 and c#2.
    auto r = elab("P1 a1 a2 0 b1 b2 0 cm\n.model cm cpl(l=1e-7 c=1e-10 2e-11 1e-10 r=0)\n"
                  "D1 a 0 dm\n.model dm d(is=1e-14 type={foo} 5)\n");
    const auto* cpl = model(r, "cm");
    ASSERT_NE(cpl, nullptr);
    EXPECT_EQ(cpl->params.at("l"), 1e-7);
    EXPECT_EQ(cpl->params.at("c"), 1e-10);
    EXPECT_EQ(cpl->params.at("c#1"), 2e-11);
    EXPECT_EQ(cpl->params.at("c#2"), 1e-10);
    EXPECT_EQ(cpl->params.at("r"), 0.0);
    const auto* d = model(r, "dm");
    ASSERT_NE(d, nullptr);
    // A value kept as text keeps its braces and lands in text, not in params. It is not evaluated,
    // so the undefined name foo does no harm.
    EXPECT_EQ(d->text.at("type"), "{foo}");
    // A bare number on any other card is a flag named by the number.
    EXPECT_TRUE(r.has("Ignoring unknown model parameter `5`. This may or may not be a problem."));
}

TEST(ModelBinding, CplCardsTakeBracedVectors) {
    // The list in l fills l, l#1 and l#2. A single braced value such as {1p} sets c alone.
    auto r = elab("P1 a1 a2 0 b1 b2 0 cm\n.model cm cpl(l={1e-7 2e-8 1e-7} c={1p} r=0)\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    const auto* cpl = model(r, "cm");
    ASSERT_NE(cpl, nullptr);
    EXPECT_EQ(cpl->params.at("l"), 1e-7);
    EXPECT_EQ(cpl->params.at("l#1"), 2e-8);
    EXPECT_EQ(cpl->params.at("l#2"), 1e-7);
    EXPECT_EQ(cpl->params.at("c"), 1e-12);
    // Only number lists on cpl cards are vectors; anything else stays a
    // faulty expression.
    for (const char* card : {".model cm cpl(l={1e-7 foo})\n", ".model dm d(is={1 2})\n"}) {
        // No device uses these cards, yet a faulty expression in one still makes the run fail.
        auto bad = elab(card);
        EXPECT_FALSE(bad.ok) << card;
        EXPECT_TRUE(std::any_of(bad.diags.begin(), bad.diags.end(), [](const auto& d) {
            return d.message.starts_with("syntax error in expression");
        })) << card;
    }
}

TEST(ModelBinding, StepOverridesTheBuiltModel) {
    // The step names the parameter as va and must reach the stored vaf, otherwise both points
    // would keep the same model. bf is not stepped and has to survive in both.
    auto r = elab("Q1 c b 0 qm\n.model qm npn(bf=100)\n.step npn qm(va) list 10 20\n");
    ASSERT_EQ(r.circuits.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& m = r.circuits.circuit(i)->models.at("qm");
        EXPECT_EQ(m.params.at("vaf"), i == 0 ? 10.0 : 20.0);
        EXPECT_EQ(m.params.at("bf"), 100.0);
    }
}
