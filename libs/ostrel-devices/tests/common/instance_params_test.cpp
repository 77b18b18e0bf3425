// Instance parameters on element lines against what the families read: a
// name no reader of the element's family takes is warned once per element
// and name when the netlist is elaborated; the names they read say nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"

namespace {

using namespace ostrel_sim::devices;

std::vector<std::string> warned(const std::string& body) {
    auto nl = ostrel_netlist::parser::parse_str("t\n" + body + ".op\n", "t.cir");
    ostrel_netlist::elab::ElabOptions opts;
    opts.reads_instance_param = reads_instance_param;
    opts.cards = &card_schema();
    auto r = ostrel_netlist::elab::elaborate(nl, opts);
    std::vector<std::string> out;
    if (!r) {
        ADD_FAILURE() << body << r.error().message();
        return out;
    }
    for (const auto& d : r->diagnostics)
        if (d.message.starts_with("Ignoring unknown instance parameter")) out.push_back(d.message);
    return out;
}

std::string w(const char* name, const char* element) {
    return "Ignoring unknown instance parameter `" + std::string(name) + "` on " + element;
}

TEST(InstanceParams, UnknownNamesAreWarnedOncePerElement) {
    struct Case {
        const char* netlist;
        std::vector<std::string> warned;
    };
    const Case cases[] = {
        {"r2 2 0 5K ac=15k scale=1K\n", {w("ac", "r2"), w("scale", "r2")}},
        {"R1 1 0 1k dtmep=3 tc=1m,2u temp=30 m=2\n", {w("dtmep", "R1")}},
        {"D1 a 0 dd foo=1 area=2 n=2\n.model dd d\n", {w("foo", "D1")}},
        {"C1 a 0 1p bar=2 rser=1 ic=1 lser=1n\n", {w("bar", "C1")}},
        {"L1 a 0 1u rser=1 qux=2\n", {w("qux", "L1")}},
        {"M1 d g 0 0 nm baz=1 l=1u w=2u nrd=1 ic1=1\n.model nm nmos\n", {w("baz", "M1")}},
        {"Q1 c b 0 qq qux=1 area=2\n.model qq npn\n", {w("qux", "Q1")}},
        {"Q1 c b 0 qv dtemp=2 foo=1\n.model qv npn level=4\n", {w("foo", "Q1")}},
        {"J1 d g s jj area=2 zz=1\n.model jj njf\n", {w("zz", "J1")}},
        {"Z1 d g s zm area=2 zz=1\n.model zm nmf\n", {w("zz", "Z1")}},
        {"M1 d g 0 0 b3 l=1u nqsmod=1 zz=1\n.model b3 nmos level=8\n", {w("zz", "M1")}},
        {"M1 d g 0 0 b4 nf=2 sa=1u zz=1\n.model b4 nmos level=14\n", {w("zz", "M1")}},
        {"M1 d g s b e soi l=1u zz=1\n.model soi nmos level=9\n", {w("zz", "M1")}},
        {"V1 a 0 1 rser=1 cpar=1p zz=1\n", {w("zz", "V1")}},
        {"I1 a 0 1 ac=1 zz=1\n", {w("zz", "I1")}},
        {"B1 a 0 I=1 tripdv=1 rpar=1k zz=1\n", {w("zz", "B1")}},
        {"E1 a 0 b 0 2 zz=1\n", {w("zz", "E1")}},
        {"S1 a 0 c 0 sw zz=1\n.model sw sw\n", {w("zz", "S1")}},
        {"T1 a 0 b 0 Z0=50 Td=1n zz=1\n", {w("zz", "T1")}},
        {"A1 a 0 0 0 0 0 y 0 BUF vhigh=2 tripdt=1n\n", {w("tripdt", "A1")}},
        {"L1 a 0 Hc=16 Bs=.44 Br=.10 A=1e-4 Lm=.1 N=1 zz=1\n", {w("zz", "L1")}},
        {"C1 a 0 Q=1p*x m=2 zz=1\n", {w("zz", "C1")}},
        // Ratings are taken and not simulated; of the tc names only those read.
        {"R1 1 0 1k tol=1 pwr=.25 tc=1m tc1=1m tc16=1u tc17=1 tcc=.01 tcx=1 tc01=1 tempp=3\n",
         {w("tc01", "R1"), w("tc17", "R1"), w("tcc", "R1"), w("tcx", "R1"), w("tempp", "R1")}},
        {"C1 a 0 1u V=50 Irms=2 Ipk=3 tc2=1 tcq=1\n", {w("tcq", "C1")}},
        {"L1 a 0 1u Ipk=2 Irms=1 tc1=1 tcr=1\n", {w("tcr", "L1")}},
        {".subckt s a\nR1 a 0 1k zz=1\n.ends\nX1 1 s\nX2 2 s\n", {w("zz", "x1:R1"), w("zz", "x2:R1")}},
    };
    for (const auto& c : cases) EXPECT_EQ(warned(c.netlist), c.warned) << c.netlist;
}

// A family that takes elements says which instance parameters it reads.
TEST(InstanceParams, EveryFamilyDeclaresItsNames) {
    for (const auto& d : registry()) {
        if (d.hooks.make) {
            EXPECT_TRUE(d.reads_instance || !d.instance.empty()) << d.name;
        }
    }
}

// What the dialect lists under a letter is read there: each family's rows
// pass its own reader, and a letter gathers the rows of every family that
// takes its elements, its own family's first.
TEST(InstanceParams, ListedNamesAreRead) {
    for (const auto& d : registry())
        for (const auto& p : d.instance) {
            if (d.takes.empty() || p.name.ends_with('*')) continue;
            Element e;
            e.kind = d.takes.front();
            const bool read = d.reads_instance ? d.reads_instance(e, p.name) : accepts(d.instance, p.name);
            EXPECT_TRUE(read) << d.name << " " << p.name;
        }
    struct Case {
        char letter;
        const char* name;
        const char* unit;
    };
    const Case cases[] = {{'r', "tc", ""}, {'m', "ic1", "V"}, {'m', "temp", "degC"},
                          {'b', "window", "s"}, {'e', "laplace", ""}, {'c', "q", "C"},
                          {'l', "flux", "Wb"}, {'z', "temp", "degC"}, {'@', "rpar", "Ohm"}};
    for (const auto& c : cases) {
        const auto* listed = card_schema().instance_of(c.letter);
        ASSERT_NE(listed, nullptr) << c.letter;
        const auto at = std::find_if(listed->params.begin(), listed->params.end(),
                                     [&](const auto& p) { return p.name == c.name; });
        ASSERT_NE(at, listed->params.end()) << c.letter << " " << c.name;
        EXPECT_EQ(at->unit, c.unit) << c.letter << " " << c.name;
    }
    // The resistor's own row comes before the behavioural source's r.
    EXPECT_EQ(card_schema().instance_of('r')->params.front().name, "r");
    EXPECT_EQ(card_schema().instance_of('r')->params.front().unit, "Ohm");
    // A probe takes no parameters of its own; runs of names are not listed.
    const auto* probe = card_schema().instance_of('&');
    EXPECT_TRUE(!probe || probe->params.empty());
    for (const auto& l : card_schema().instance)
        for (const auto& p : l.params) EXPECT_FALSE(p.name.ends_with('*')) << l.letter << " " << p.name;
}

}  // namespace
