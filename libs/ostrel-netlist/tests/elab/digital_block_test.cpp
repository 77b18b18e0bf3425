#include <gtest/gtest.h>

#include "helpers.hpp"
#include "ostrel_netlist/elab/digital.hpp"

using namespace elab_test;
using namespace ostrel_netlist::circuit;
using ostrel_netlist::elab::digital::expand_bus;

namespace {

std::vector<std::string> nets(const DigitalPin& p) {
    return std::get<DigitalPin::Nets>(p.v).names;
}

}  // namespace

TEST(DigitalBus, Expand) {
    using V = std::vector<std::string>;
    EXPECT_EQ(expand_bus("d[3:0]"), (V{"d[3]", "d[2]", "d[1]", "d[0]"}));
    EXPECT_EQ(expand_bus("q[0:3]"), (V{"q[0]", "q[1]", "q[2]", "q[3]"}));
    EXPECT_EQ(expand_bus("d[+2]"), V{"d[2]"});
    EXPECT_EQ(expand_bus("clk"), V{"clk"});
    EXPECT_EQ(expand_bus("d[0:4096]")->size(), 4097u);
    for (const char* bad : {"d[0:4097]", "d[]", "[3:0]", "d[1:x]", "d[3", "d[+]",
                            "d[-9223372036854775808:9223372036854775807]"})
        EXPECT_FALSE(expand_bus(bad)) << bad;
}

TEST(DigitalBlock, InstancesModelsAndBuses) {
    auto r = elab(
        "R1 a 0 1\n.param vh=3\n.digital\n* a comment\n\n"
        "U1 and2 x y z\nU2 reg d[3:0] q[0:3] clk=1 vhigh = {vh} label=\"hi\" ; comment\n"
        "U3 adc bits[1:0] a\n.model lm logic(a=5 b=0)\n.model ln logic a=5 b=0\n"
        ".enddigital\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    const auto& d = r.circuits.front().digital.get();
    ASSERT_EQ(d.instances.size(), 3u);
    // Each instance knows its own line, so a message about it points there.
    EXPECT_EQ(d.instances[0].origin.line, 7u);
    EXPECT_EQ(d.instances[2].origin.line, 9u);
    EXPECT_EQ(d.instances[0].pins.size(), 3u);
    const auto& reg = d.instances[1];
    ASSERT_EQ(reg.pins.size(), 2u);
    EXPECT_EQ(nets(reg.pins[0]).size(), 4u);
    EXPECT_EQ(nets(reg.pins[0])[0], "d[3]");
    EXPECT_EQ(reg.params.at("clk"), 1.0);
    EXPECT_EQ(reg.params.at("vhigh"), 3.0);
    EXPECT_EQ(reg.text.at("label"), "hi");
    const auto& adc = d.instances[2];
    ASSERT_EQ(adc.pins.size(), 2u);
    EXPECT_EQ(std::get<DigitalPin::Analog>(adc.pins[1].v).node, r.node("a"));
    EXPECT_EQ(d.models.at("lm").params, d.models.at("ln").params);
    EXPECT_EQ(d.models.at("lm").params.at("a"), 5.0);
}

TEST(DigitalBlock, Errors) {
    auto r = elab(
        ".digital\n.tran 1\nU1\nU2 and d[9:x]\nU3 and a w={nope}\n"
        ".model m\n.model m2 foo\n.model m3 logic a=x b\n.enddigital\n");
    for (const char* m :
         {"Unexpected statement in .digital block: `.tran 1`",
          ".digital: expected `<name> <type> <pins...>` in `U1`", "Bad bus `d[9:x]`",
          "Bad value `w={nope}`", ".model: expected <name> logic",
          "`.model m2 foo`: a .digital block only takes `logic` models", "Bad value `a=x`",
          "Bad model parameter `b`"})
        EXPECT_TRUE(r.has(m)) << m;
}

TEST(DigitalBlock, InsideSubcircuitGetsThePrefix) {
    auto r = elab("X1 n 0 s\n.subckt s p g\nR1 p g 1\n.digital\nU1 inv p w\n.enddigital\n.ends\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    const auto& inst = r.circuits.front().digital->instances.at(0);
    EXPECT_EQ(inst.name, "x1:u1");
    // The pin net p merges into the outer node n; the inner net w keeps its path.
    EXPECT_EQ(nets(inst.pins[0]), std::vector<std::string>{"n"});
    EXPECT_EQ(nets(inst.pins[1]), std::vector<std::string>{"x1:w"});
}
