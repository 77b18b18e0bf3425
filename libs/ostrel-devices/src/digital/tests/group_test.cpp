// The digital group built from hand-made digital netlists: pins, messages,
// traces, warnings, receivers and transmitters, driven through the group
// operations without an analog engine.
#include <gtest/gtest.h>

#include <cmath>

#include "digital/group.hpp"
#include "ostrel_netlist/elab/logic.hpp"

namespace ostrel_sim::digital {
namespace {

using ostrel_netlist::circuit::DigitalInst;
using ostrel_netlist::circuit::DigitalNetlist;
using ostrel_netlist::circuit::DigitalPin;

constexpr Logic L0 = Logic::Zero, L1 = Logic::One, LX = Logic::X;

// Builds a logic pin. A bus is named with its highest bit first, as in b[3] down to b[0], while
// the group stores the bits lowest first.
DigitalPin nets(std::vector<std::string> names) { return {DigitalPin::Nets{std::move(names)}}; }
// The node number is also the index into the solution vectors that the tests pass, so node(1)
// reads x[1].
DigitalPin node(std::uint32_t n) { return {DigitalPin::Analog{n}}; }

// Numeric parameters and textual ones travel in separate maps: a modulus goes into params, an op
// or a model name into text.
DigitalInst inst(std::string name, std::string kind, std::vector<DigitalPin> pins,
                 std::map<std::string, double> params = {}, std::map<std::string, std::string> text = {}) {
    DigitalInst d;
    d.name = std::move(name);
    d.kind = std::move(kind);
    d.pins = std::move(pins);
    d.params = std::move(params);
    d.text = std::move(text);
    return d;
}

// The netlist is a local that dies on return, so a built group must not keep references into it.
ostrel::Expected<std::unique_ptr<DigitalGroup>, SimError> make(std::vector<DigitalInst> insts) {
    DigitalNetlist nl;
    nl.instances = std::move(insts);
    return DigitalGroup::make(nl);
}

// A successful build gives the word "built", so a case that should have failed shows up as a plain
// text mismatch instead of a read of an absent error.
std::string error_of(DigitalInst d) {
    auto g = make({std::move(d)});
    return g ? std::string("built") : g.error().message();
}

// The limits in the messages follow from the pins: 4 counter bits allow a modulus up to 2^4 = 16,
// a modulus of 10 allows ic up to 9, and 2 select bits need 2^2 = 4 data inputs. The not-a-number
// rows matter because each ordered comparison with such a value is false, so a check written as
// "reject if too small or too large" would let it through.
TEST(DigitalGroup, ConstructionMessages) {
    struct Case {
        DigitalInst inst;
        std::string msg;
    } cases[] = {
        {inst("u1", "and", {nets({"y"})}), "setup error: u1: `and` takes 2 to 18446744073709551615 pins, got 1"},
        {inst("u2", "tbuf", {nets({"y"}), nets({"a"})}), "setup error: u2: `tbuf` takes 3 pins, got 2"},
        {inst("u3", "buf", {nets({"y"}), nets({"a[1]", "a[0]"})}), "setup error: u3: a buffer has one input bit"},
        {inst("u4", "mux", {nets({"y"}), nets({"s1", "s0"}), nets({"a"}), nets({"b"}), nets({"c"})}),
         "setup error: u4: a 2-bit select needs 4 data inputs"},
        {inst("u5", "dff", {nets({"q"}), nets({"qb"}), nets({"d"})}), "setup error: u5: `dff` takes 4 to 6 pins, got 3"},
        {inst("u6", "dff", {nets({"q"}), nets({"qb"}), nets({"d"}), nets({"c"})}, {}, {{"ic", "maybe"}}),
         "setup error: u6: bad ic `maybe`"},
        {inst("u7", "counter", {nets({"q3", "q2", "q1", "q0"}), nets({"c"})}, {{"modulus", 17}}),
         "setup error: u7: modulus must be an integer in 1..16"},
        {inst("u8", "counter", {nets({"q3", "q2", "q1", "q0"}), nets({"c"})}, {{"modulus", 10}, {"ic", 10}}),
         "setup error: u8: ic must be an integer in 0..9"},
        {inst("u9", "cmp", {nets({"y"}), nets({"a"}), nets({"b"})}, {}, {{"op", "LE"}}),
         "setup error: u9: unknown op `LE`"},
        {inst("u10", "rom", {nets({"d"}), nets({"a"})}, {}, {{"data", "1, 0x"}}), "setup error: u10: bad data word `0x`"},
        {inst("u11", "clock", {nets({"c"})}), "setup error: u11: clock needs period > 0"},
        {inst("u12", "clock", {nets({"c"})}, {{"period", 1e-9}, {"duty", 1}}),
         "setup error: u12: duty must be between 0 and 1"},
        {inst("u22", "clock", {nets({"c"})}, {{"period", 1e-9}, {"duty", std::nan("")}}),
         "setup error: u22: duty must be between 0 and 1"},
        {inst("u23", "d2a", {node(1), nets({"a"})}, {{"rz", std::nan("")}}),
         "setup error: u23: rout and rz must be positive"},
        {inst("u13", "a2d", {nets({"y"}), node(1)}, {{"vil", 1}, {"vih", 0.8}}),
         "setup error: u13: vil must not exceed vih"},
        {inst("u14", "a2d", {nets({"y1", "y0"}), node(1)}), "setup error: u14: a2d drives one bit (use adc for a bus)"},
        {inst("u15", "d2a", {node(1), nets({"a"})}, {{"rout", 0}}), "setup error: u15: rout and rz must be positive"},
        {inst("u16", "adc", {nets({"y"}), node(1)}, {{"vlsb", -0.01}}), "setup error: u16: vlsb must be positive"},
        {inst("u17", "d2a", {nets({"a"}), nets({"b"})}), "setup error: u17: expected an analog node"},
        {inst("u18", "frob", {nets({"a"})}), "setup error: u18: unknown digital primitive `frob`"},
        {inst("u19", "inv", {nets({"y"}), nets({"a"}), nets({"b"})}), "setup error: u19: `inv` takes 2 pins, got 3"},
        {inst("u20", "and", {nets({"y"}), nets({"a"})}, {}, {{"model", "Fast"}}),
         "setup error: u20: unknown logic model `Fast`"},
    };
    // EXPECT keeps going after a mismatch, so one run shows every row that differs.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.inst), c.msg);
    const std::string block = error_of(inst("u21", "block", {nets({"a"})}));
    EXPECT_EQ(block.rfind("unsupported: u21: ", 0), 0u) << block;
    // The message must stand on its own and not send the user to a documentation path.
    EXPECT_EQ(block.find("docs/"), std::string::npos);
}

TEST(DigitalGroup, EveryPrimitiveOfTheTableIsBuiltByEachOfItsNames) {
    // Without pins each fails on them, never as an unknown primitive.
    for (const auto& p : ostrel_netlist::elab::LOGIC_PRIMITIVES) {
        std::vector<std::string> names{std::string(p.name)};
        // Splits the space-separated aliases. For "a bb" the first pass adds "a" and leaves "bb";
        // the second finds no space, adds "bb" whole and empties rest, which ends the loop. An
        // empty alias list adds nothing.
        for (std::string_view rest = p.aliases; !rest.empty();) {
            const auto sp = rest.find(' ');
            names.emplace_back(rest.substr(0, sp));
            // The test for npos is needed: npos + 1 wraps to 0, so substr would return the same
            // text again and the loop would not end.
            rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
        }
        for (const auto& n : names) {
            // Compares addresses, not contents: the lookup must return this very table entry, so a
            // name claimed by two entries fails for one of them.
            ASSERT_EQ(ostrel_netlist::elab::logic_primitive(n), &p) << n;
            EXPECT_EQ(error_of(inst("u1", n, {})).find("unknown digital primitive"), std::string::npos) << n;
        }
    }
}

TEST(DigitalGroup, NetsBusesAndTraces) {
    auto g = make({inst("u1", "and", {nets({"y"}), nets({"a"}), nets({"b[3]", "b[2]", "b[1]", "b[0]"})}),
                   inst("u2", "buf", {nets({"a[10]"}), nets({"y"})}), inst("u3", "buf", {nets({"a[1]"}), nets({"y"})}),
                   inst("u4", "buf", {nets({"a[0]"}), nets({"y"})})});
    ASSERT_TRUE(g) << g.error().message();
    const auto& procs = (*g)->topo().procs;
    // One bit for a and four for b: a bus pin is flattened into the input list of its process.
    ASSERT_EQ(procs[0].inputs.size(), 5u);
    // Input 0 is a, so bus b fills inputs 1 to 4, and its lowest bit comes first although the pin
    // named b[3] first.
    EXPECT_EQ((*g)->topo().names[procs[0].inputs[1]], "b[0]");
    EXPECT_EQ((*g)->topo().names[procs[0].inputs[4]], "b[3]");
    std::vector<std::string> names;
    for (const auto& [name, sig] : (*g)->traces()) names.push_back(name);
    // Single nets come in the order the instances use them, with the bits of a bus pin lowest
    // first; the a[...] nets come from three separate pins and so keep instance order. The bus
    // trace follows after all nets.
    const std::vector<std::string> want = {"D(y)",    "D(a)",    "D(b[0])", "D(b[1])", "D(b[2])", "D(b[3])",
                                           "D(a[10])", "D(a[1])", "D(a[0])", "D(b)"};
    EXPECT_EQ(names, want);  // net a exists: no bus a
    EXPECT_EQ((*g)->traces().back().second.nets.size(), 4u);
    // No instance here drives an analog node, so no entry of the cone may be set.
    EXPECT_TRUE(std::none_of((*g)->cone().begin(), (*g)->cone().end(), [](char c) { return c != 0; }));
}

TEST(DigitalGroup, UndrivenNetsWarnOnce) {
    std::vector<DigitalInst> insts;
    // Fifteen inputs without a driver exceed the twelve names that the message spells out, so the
    // other 15 - 12 = 3 must appear as a count.
    for (int i = 1; i <= 15; ++i)
        insts.push_back(inst("u" + std::to_string(i), "buf", {nets({"y" + std::to_string(i)}), nets({"s" + std::to_string(i)})}));
    auto g = make(std::move(insts));
    ASSERT_TRUE(g);
    const auto w = (*g)->take_warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0],
              "Digital net(s) s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12 and 3 more have no driver: they float "
              "(Z), so the logic inputs on them read X.");
    // Taking the warnings also empties the list, so a second call must not repeat them.
    EXPECT_TRUE((*g)->take_warnings().empty());
}

TEST(DigitalGroup, ReceiverHysteresisAndXBand) {
    Receiver r;
    r.mode = Threshold{0.8, 2.0, false};
    // Between the two levels the starting code is decided by their midpoint, (0.8 + 2.0) / 2 = 1.4
    // V: 1.5 V starts at 1 and 1.3 V at 0.
    EXPECT_EQ(r.init_code(1.5), 1);
    EXPECT_EQ(r.init_code(1.3), 0);
    // From code 0 only the upper level counts, and reaching it exactly is enough: 1.9 V gives no
    // crossing, 2.0 V does. From code 1 only the lower level counts.
    EXPECT_FALSE(r.next_cross(0, 0.0, 1.9));
    EXPECT_EQ(r.next_cross(0, 0.0, 2.0)->second, 1);
    EXPECT_FALSE(r.next_cross(1, 3.0, 0.9));
    // The result pairs the level that was crossed with the new code.
    EXPECT_EQ(r.next_cross(1, 3.0, 0.7)->first, 0.8);
    // With the third field set, the band between the levels is a code of its own, 2 for X. Both
    // levels then count in both directions: rising past 0.8 V leaves 0 for X, and falling past 2.0
    // V leaves 1 for X.
    r.mode = Threshold{0.8, 2.0, true};
    EXPECT_EQ(r.init_code(1.5), 2);
    EXPECT_EQ(r.next_cross(0, 0.0, 1.0)->second, 2);
    EXPECT_EQ(r.next_cross(2, 1.0, 2.5)->second, 1);
    EXPECT_EQ(r.next_cross(1, 2.5, 1.0)->second, 2);
    r.mode = Threshold{};
    // The default threshold sits at 0.5 and a tie reads as 1; the next smaller double already
    // reads as 0.
    EXPECT_EQ(r.init_code(0.5), 1);
    EXPECT_EQ(r.init_code(std::nextafter(0.5, 0.0)), 0);
}

TEST(DigitalGroup, TransmitterTargetsAndRamps) {
    auto g = make({inst("u1", "d2a", {node(1), nets({"a"})}, {{"trise", 5e-9}}),
                   inst("u2", "dac", {node(2), nets({"b3", "b2", "b1", "b0"})}),
                   inst("u3", "dac", {node(3), nets({"b3", "b2", "b1", "b0"})}, {{"signed", 1}})});
    ASSERT_TRUE(g);
    const auto& tx = (*g)->transmitters();
    EXPECT_DOUBLE_EQ(tx[0].trise, 5e-9);
    // Only trise was given, so the fall time takes the same value.
    EXPECT_DOUBLE_EQ(tx[0].tfall, 5e-9);
    // Before the logic has settled, each output rests in the middle of its range. The d2a gives (0
    // + 1) / 2; the unsigned 4-bit dac gives the mean of codes 0 and 15, 7.5 / 16; the signed one
    // the mean of -8 and 7, -0.5 / 16 = -1/32.
    EXPECT_DOUBLE_EQ(tx[0].seg.v_end, 0.5);
    EXPECT_DOUBLE_EQ(tx[1].seg.v_end, 7.5 / 16);
    EXPECT_DOUBLE_EQ(tx[2].seg.v_end, -1.0 / 32);
    const std::vector<Logic> ones(4, L1);
    // The same four ones are code 15 for the unsigned converter and code -1 for the signed one.
    EXPECT_DOUBLE_EQ(tx[1].target(ones, 0).first, 15.0 / 16);
    EXPECT_DOUBLE_EQ(tx[2].target(ones, 0).first, -1.0 / 16);
    // Works on a copy, so the group's own transmitter keeps its state.
    Transmitter t = tx[0];
    t.set_dc(0.0, 1.0);
    t.start(1e-9, 1.0, 1.0);
    // The ramp starts from 0 at 1 ns and takes 5 ns: at 3.5 ns it has covered 2.5/5 = 0.5, and it
    // ends at 1 + 5 = 6 ns.
    EXPECT_DOUBLE_EQ(t.seg.level(3.5e-9), 0.5);
    EXPECT_DOUBLE_EQ(t.seg.t_end, 6e-9);
    const std::vector<Logic> z{Logic::Z};
    // An input at Z asks for no level of its own: the level passed in, 0.7, comes back unchanged,
    // paired with the tiny value 1e-9.
    const auto [v, gz] = t.target(z, 0.7);
    EXPECT_DOUBLE_EQ(v, 0.7);
    EXPECT_DOUBLE_EQ(gz, 1e-9);
}

// A clock feeding a d2a: the horizon is its next edge; accepting there
// starts a ramp and reports the event once.
TEST(DigitalGroup, ClockDrivesTransmitterThroughLookahead) {
    // The second clock, on net free, feeds no transmitter. Its 1 ns period would ask for a stop at
    // 0.5 ns, so the 5 ns breakpoint below shows that logic without an analog effect does not
    // limit the step.
    auto g = make({inst("c1", "clock", {nets({"clk"})}, {{"period", 10e-9}}),
                   inst("u1", "d2a", {node(1), nets({"clk"})}, {{"trise", 1e-9}}),
                   inst("c2", "clock", {nets({"free"})}, {{"period", 1e-9}})});
    ASSERT_TRUE(g);
    auto& grp = **g;
    std::vector<double> x(2, 0.0);
    EXPECT_TRUE(grp.settle(std::span<const double>(x)) == false);
    // A clock without delay starts high, so the output is at 1 before the first edge.
    EXPECT_DOUBLE_EQ(grp.transmitters()[0].seg.v_end, 1.0);
    EXPECT_DOUBLE_EQ(grp.next_breakpoint(0), 5e-9);
    ctx::States st(0);
    // Half of the 10 ns period is the falling edge. Accepting there starts a 1 ns ramp, so the
    // next corner is at 6 ns and the next breakpoint is the rising edge at 10 ns.
    grp.accept(x, st, 5e-9);
    EXPECT_TRUE(grp.take_event());
    EXPECT_FALSE(grp.take_event());
    EXPECT_DOUBLE_EQ(grp.next_corner(5e-9), 6e-9);
    EXPECT_DOUBLE_EQ(grp.next_breakpoint(5e-9), 10e-9);
    EXPECT_TRUE(grp.settle(std::span<const double>(x)));  // back to the clock's start
    EXPECT_FALSE(grp.settle(std::span<const double>(x)));  // same solution, same outputs
}

TEST(DigitalGroup, TruncRejectsPassedCrossing) {
    auto g = make({inst("u1", "a2d", {nets({"y"}), node(1)})});
    ASSERT_TRUE(g);
    auto& grp = **g;
    std::vector<double> x{0.0, 0.0};
    // Settling at 0 V gives the receiver its starting code 0; without it there would be no known
    // side to cross from.
    grp.settle(std::span<const double>(x));
    grp.resolve_tran(0, 1e-3);
    ctx::SimParams params;
    ctx::States st(0);
    ctx::Integ step;
    step.h[0] = 10e-9;
    ctx::TruncCtx c{0.0, 0.0, st, params, step};
    std::vector<double> trial{0.0, 2.5};  // crosses 0.5 V at 2 ns of 10 ns
    const double h = grp.trunc(c, trial, x);
    EXPECT_TRUE(c.landing);
    // The proposed step ends slightly past the 2 ns crossing, not on it, so that the repeated step
    // lands on the far side of the threshold.
    EXPECT_NEAR(h, 2.1e-9, 1e-18);
    step.h[0] = 2.1e-9;
    ctx::TruncCtx c2{0.0, 0.0, st, params, step};
    // The same ramp at 2.1 ns: 2.5 V * 2.1 / 10 = 0.525 V, just above 0.5 V. The crossing now lies
    // close enough to the end of the step for it to stand.
    std::vector<double> retry{0.0, 0.525};
    grp.trunc(c2, retry, x);
    EXPECT_FALSE(c2.landing);
}

TEST(DigitalGroup, RunawayLogicFailsTheStepNamingTheInstance) {
    // Up to 1 ns this clock would make 1e9 cycles, far too many to work through in one step.
    auto g = make({inst("fast", "clock", {nets({"clk"})}, {{"period", 1e-18}}),
                   inst("u1", "inv", {nets({"y"}), nets({"clk"})})});
    ASSERT_TRUE(g);
    std::vector<double> x{0.0};
    ctx::States st(0);
    (*g)->accept(x, st, 1e-9);
    // accept itself reports nothing; the error is kept until it is collected here. It names the
    // clock, not the inverter that follows it.
    auto f = (*g)->take_failure();
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message().rfind("unsupported: fast: ", 0), 0u) << f.error().message();
    // Collecting the error clears it, so the second call reports success.
    EXPECT_TRUE((*g)->take_failure());
}

TEST(DigitalGroup, ParseData) {
    // Commas and spaces both separate words, alone or together. The prefix 0x selects hexadecimal
    // (0x1f = 31), 0b binary (0b101 = 5), and a leading plus is accepted.
    auto d = parse_data("1, 2 0x1f,0b101 +7");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (std::vector<std::uint64_t>{1, 2, 31, 5, 7}));
    // The prefix is accepted in lower case only, and the message repeats the word as it was
    // written.
    EXPECT_EQ(parse_data("0X1").error(), "bad data word `0X1`");
    // A lone tab is not skipped like a space: it is reported as a bad, empty word.
    EXPECT_EQ(parse_data("\t").error(), "bad data word ``");
}

}  // namespace
}  // namespace ostrel_sim::digital
