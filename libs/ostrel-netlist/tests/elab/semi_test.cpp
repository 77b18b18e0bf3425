/*
 * Elaborates short decks of semiconductor and line elements and checks what a card becomes: its
 * kind, nodes, model, parameters and flags, or the single diagnostic it earns. The two
 * table-driven tests put CARDS, a shared set of models, ahead of the lines under test. An element
 * line has to be split where its nodes end and its model name begins, and many cases probe that
 * boundary. The later tests cover cards picked by length and width and a card that fails.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace elab_test;
using namespace ostrel_netlist::circuit;

namespace {

// A model that no element names raises no diagnostic, so a test can add the whole set and still
// demand exactly one problem from its own line. Defining models first is not required: the last
// test puts its card after the elements.
const char* const CARDS =
    ".model dmod d(is=1e-14)\n.model qmod npn\n.model vmod vdmos\n.model pv pvdmos\n"
    ".model nmod nmos\n.model lv6 nmos level=6\n.model swmod sw\n.model zmod nigbt\n"
    ".model jmod njf\n.model tl ltra\n.model rc urc\n.model tx txl\n.model soi nmos level=9\n";

// The text a diagnostic points at, in a body elaborated by elab().
std::string pointed(const Diagnostic& d, const std::string& body) {
    // Spans are offsets into the whole deck, so the title line that elab() puts first is rebuilt
    // here; without its 7 bytes the slice would start too late. A missing or overlong span gives
    // `?`, which matches no expected text.
    const std::string text = "* test\n" + body;
    if (!d.span || d.span->end > text.size()) return "?";
    return text.substr(d.span->start, d.span->end - d.span->start);
}

std::vector<std::string> names(const Run& r, const std::vector<std::uint32_t>& ids) {
    std::vector<std::string> out;
    for (auto id : ids) out.push_back(r.circuits.front().node_names.at(id));
    return out;
}

}  // namespace

TEST(Semiconductors, ElementsTakeNodesModelAreaAndFlags) {
    struct Case {
        const char* line;
        ElementKind kind;
        std::vector<std::string> nodes;
        const char* model;
    };
    // The node count depends on the model found. A `vdmos` card takes three nodes, and a fourth
    // equal to the source, as in `M1 d g s s vmod`, is accepted but not kept; `nmod` keeps four
    // and the level 9 card seven. A braced string such as {"dmod"} also serves as a model name.
    const Case cases[] = {
        {"D1 a b dmod", ElementKind::Diode, {"a", "b"}, "dmod"},
        {"Q1 c b e qmod", ElementKind::Bjt, {"c", "b", "e"}, "qmod"},
        {"Q1 c b e sub qmod", ElementKind::Bjt, {"c", "b", "e", "sub"}, "qmod"},
        {"J1 d g s jmod", ElementKind::Jfet, {"d", "g", "s"}, "jmod"},
        {"M1 d g s b nmod", ElementKind::Mosfet, {"d", "g", "s", "b"}, "nmod"},
        {"M1 d g s vmod", ElementKind::Mosfet, {"d", "g", "s"}, "vmod"},
        {"M1 d g s s vmod", ElementKind::Mosfet, {"d", "g", "s"}, "vmod"},
        {"M1 d g s pv", ElementKind::Mosfet, {"d", "g", "s"}, "pv"},
        {"M1 d g s e p b t soi", ElementKind::Mosfet, {"d", "g", "s", "e", "p", "b", "t"}, "soi"},
        {"Z1 d g s zmod", ElementKind::Mesfet, {"d", "g", "s"}, "zmod"},
        {"O1 a 0 b 0 tl", ElementKind::Ltra, {"a", "0", "b", "0"}, "tl"},
        {"S1 a b c d swmod on", ElementKind::VSwitch, {"a", "b", "c", "d"}, "swmod"},
        {"U1 a b 0 rc", ElementKind::Urc, {"a", "b", "0"}, "rc"},
        {"Y1 a 0 b 0 tx", ElementKind::Txl, {"a", "0", "b", "0"}, "tx"},
        {"D1 a b {\"dmod\"}", ElementKind::Diode, {"a", "b"}, "dmod"},
    };
    for (const auto& c : cases) {
        auto r = elab(std::string(CARDS) + c.line + "\n");
        ASSERT_TRUE(r.ok) << c.line << " -> " << r.diags.at(0).message;
        const auto& el = r.circuits.front().elements.at(0);
        EXPECT_EQ(el.kind, c.kind) << c.line;
        EXPECT_EQ(names(r, el.nodes), c.nodes) << c.line;
        EXPECT_EQ(el.model, std::optional<std::string>(c.model)) << c.line;
    }
    auto r = elab(std::string(CARDS) +
                  "D1 a b dmod 2\nD2 a b dmod off {1+2} m=3\nD3 a b dmod mfactor=2 temp=50\n"
                  "S1 a b c d swmod on\nM1 d g s b lv6 mfactor=2 l=1u\nM2 d g s pv\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_EQ(r.element("d1")->params.at("area"), 2.0);
    // The area may follow a flag and may be an expression: {1+2} after `off` gives 3.
    EXPECT_EQ(r.element("d2")->params.at("area"), 3.0);
    EXPECT_EQ(r.element("d2")->params.at("m"), 3.0);
    EXPECT_EQ(r.element("d2")->flags, std::vector<std::string>{"off"});
    // A diode stores `mfactor` under the name m, while the level 6 MOSFET below keeps the key
    // mfactor.
    EXPECT_EQ(r.element("d3")->params.at("m"), 2.0);
    EXPECT_EQ(r.element("d3")->params.at("temp"), 50.0);
    EXPECT_EQ(r.element("s1")->flags, std::vector<std::string>{"on"});
    EXPECT_EQ(r.element("m1")->params.at("mfactor"), 2.0);
    EXPECT_EQ(r.element("m1")->params.at("l"), 1e-6);
    EXPECT_EQ(r.circuits.front().models.at("pv").params.at("pchan"), 1.0);
}

TEST(Semiconductors, Problems) {
    struct Case {
        const char* line;
        const char* message;
        const char* at;
    };
    // `at` is the source text the diagnostic must cover, in the deck's own letter case even where
    // the message has the name in lower case. In `Q1 c b e s nomod` nothing else uses s, so s
    // itself is reported as the model; where that word is ground or a node used elsewhere, the
    // next word is named instead.
    const Case cases[] = {
        {"D1 a b", "D1: Node or model name expected.", "D1"},
        {"D1 a b nomod", "Undefined model \"nomod\".", "nomod"},
        {"D1 a b (0.5 1)", "D1: Node or model name expected.", "D1"},
        {"D1 a b dmod 2 3", "Unknown parameter", "3"},
        {"D1 a b dmod foo", "Unknown parameter", "foo"},
        {"D1 a b dmod {\"x\"}", "Numeric value expected.", "{\"x\"}"},
        {"Q1 c b e s nomod", "Undefined model \"s\".", "s"},
        {"M1 d g s b vmod", "The Vertical DMOS FET requires the source and bulk to be the same node.",
         "M1 d g s b vmod"},
        {"M1 d g s nmod", "M1: Node or model name expected.", "nmod"},
        {"M1 d g s b lv6 m=2", "Unknown parameter", "2"},
        // Seven nodes are a BSIM-SOI card's alone; eight are too many for it.
        {"M1 d g s e p b t nmod", "Undefined model \"t\".", "t"},
        {"M1 d g s e p b t x soi", "M1: too many nodes (8): a BSIM-SOI MOSFET takes at most 7.",
         "M1 d g s e p b t x soi"},
        {"S1 a b c d", "S1: Node or model name expected.", "S1"},
        {"Z1 d g s qmod", "Undefined model \"qmod\".", "qmod"},
        // A node where the first model may stand: the model meant is named.
        {"Q1 c b e 0 2N3904", "Undefined model \"2n3904\".", "2N3904"},
        {"R1 e 0 1\nQ1 c b e e 2N3904", "Undefined model \"2n3904\".", "2N3904"},
        {"M1 d g n3 n3 AO6408\nR1 n3 0 1", "Undefined model \"ao6408\".", "AO6408"},
        {".subckt Amp d g s b\nR1 d s 1\n.ends\nM1 d g s b AMP",
         "Undefined model \"amp\". \"Amp\" is a subcircuit: it needs an X instance, as in X1 <nodes> Amp.",
         "AMP"},
        // A card whose type no element takes is named at its own line.
        {".model dx foo(is=1e-14)\nD1 a 0 dx",
         "Unknown model type `foo` in .model dx: no element takes this type", ".model dx foo(is=1e-14)"},
        {".model hf nhfet(vto=1)\nZ1 d g s hf",
         "Unknown model type `nhfet` in .model hf: no element takes this type", ".model hf nhfet(vto=1)"},
    };
    for (const auto& c : cases) {
        std::string body = std::string(CARDS) + c.line + "\n";
        auto r = elab(body);
        auto it = std::find_if(r.diags.begin(), r.diags.end(),
                               [&](const Diagnostic& d) { return d.message == c.message; });
        ASSERT_NE(it, r.diags.end())
            << c.line << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
        EXPECT_EQ(pointed(*it, body), c.at) << c.line;
        // One problem only: a wrong card must not set off further messages about its nodes or
        // parameters.
        EXPECT_EQ(r.diags.size(), 1u) << c.line;
    }
}

// A word that can stand as the model and names a card is taken as the model. `sub` is fourth and
// is a card, so the transistor has three nodes, and qmod is left over as a stray parameter.
TEST(Semiconductors, SubstrateNamedLikeACardTakesTheModelPlace) {
    std::string body = ".model sub npn\n.model qmod npn\nQ1 c b e sub qmod\n";
    auto r = elab(body);
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(r.diags[0].message, "Unknown parameter");
    EXPECT_EQ(pointed(r.diags[0], body), "qmod");
}

TEST(Semiconductors, BinnedCardsAreChosenByLengthAndWidth) {
    const std::string bins =
        ".model nch.1 nmos level=8 lmin=1u lmax=10u\n.model nch.2 nmos level=8 lmin=10u "
        "lmax=100u\n.model wide.1 nmos level=8 wmin=1u wmax=0\n";
    // An element names the family without the bin number. 5u lies in nch.1 (1u to 10u) and 20u in
    // nch.2; the length of M3 sits right on the lmax of nch.2 and still fits.
    auto r = elab(bins + "M1 d g s b nch l=5u\nM2 d g s b nch l=20u\nM3 d g s b nch\n"
                         "M4 d g s b wide w=1\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_EQ(r.element("m1")->model, "nch.1");
    EXPECT_EQ(r.element("m2")->model, "nch.2");
    EXPECT_EQ(r.element("m3")->model, "nch.2");  // l and w default to 100u
    EXPECT_EQ(r.element("m4")->model, "wide.1");  // wmax=0: no upper bound

    std::string body = bins + "M1 d g s b nch l=1m\n";
    auto bad = elab(body);
    ASSERT_EQ(bad.diags.size(), 1u);
    EXPECT_EQ(bad.diags[0].message,
              "Node or model name expected. Note: Models \"nch.1\" and \"nch.2\" are defined, but "
              "length (0.001) and/or width (0.0001) don't match.");
    EXPECT_EQ(pointed(bad.diags[0], body), "nch");
}

TEST(Semiconductors, BinnedCardsInsideASubcircuitArePerInstance) {
    // The bin is chosen once `len` is known for the instance: 1u fits nch.1 and 1m fits nch.2. A
    // card without lmin or lmax is open on that side. Cards defined in the subcircuit carry the
    // instance name as prefix, so x1 and x2 refer to their own copies.
    auto r = elab(".subckt cell d g\nM1 d g 0 0 nch l={len}\n"
                  ".model nch.1 nmos level=8 lmax=10u\n.model nch.2 nmos level=8 lmin=10u\n"
                  ".ends\nX1 a b cell len=1u\nX2 a b cell len=1m\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_EQ(r.element("x1:m1")->model, "x1:nch.1");
    EXPECT_EQ(r.element("x2:m1")->model, "x2:nch.2");
}

TEST(Semiconductors, AFailedCardIsReportedOnce) {
    auto r = elab("M1 d g s b m1\nM2 d g s b m1\n.model m1 nmos level=10\n");
    ASSERT_FALSE(r.ok);
    // Two elements use the card, yet its level is reported once and neither adds an undefined
    // model message.
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(r.diags[0].message.rfind("Invalid level parameter. MOSFET level 10 ", 0), 0u) << r.diags[0].message;
}
