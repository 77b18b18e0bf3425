// Supply names, net names, part classification and the generic models.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ostrel_session/kicad/names.hpp"
#include "ostrel_session/kicad/standins.hpp"

namespace k = ostrel_session::kicad;
namespace st = ostrel_session::kicad::standins;

TEST(KicadNames, SupplyNames) {
    // A name counts by its last path segment, in either case. A sign needs a voltage or a V after
    // it, and a suffix such as _A, _IO, _3V3 or _12V is accepted after a supply stem.
    for (const char* yes : {"+5V", "-12V", "+3V3", "/power/+5V", "VCC", "vdd", "V+", "/sheet2/AVDD", "VDD_IO",
                            "VCC_A", "VDDA_CORE", "VCC_DIGITAL", "VCC_3V3", "VDD_1V8", "VIN_12V"})
        EXPECT_TRUE(k::looks_like_supply(yes)) << yes;
    // Near misses. A bare 3V3 lacks the sign that makes +3V3 a supply, and USB_VBUS is refused
    // here although the rail lookup below reads 5 V from it.
    for (const char* no : {"VCC_", "VCC_X", "3V3", "5V", "USB_VBUS", "+BATT", ""})
        EXPECT_FALSE(k::looks_like_supply(no)) << no;
    // The letter V can stand for the decimal point, so 3V3 gives 3.3 and VCC_1V8 gives 1.8. Blanks
    // around the name and a sheet path before it are skipped. A name without a number gives
    // nullopt, not 0, and so does a sign alone.
    const std::pair<const char*, std::optional<double>> rails[] = {
        {"+3V3", 3.3}, {"3.3V", 3.3}, {"+5V", 5},  {"-12V", -12},         {"VCC_1V8", 1.8},      {"/power/+12V", 12},
        {" +5V ", 5},  {"VBUS", 5},   {"usb_vbus", 5}, {"VCC", std::nullopt}, {"GND", std::nullopt}, {"V+", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt}};
    // The doubles are compared exactly, so a parse that is off in the last bit fails.
    for (const auto& [name, v] : rails) EXPECT_EQ(k::rail_voltage_from_name(name), v) << name;
    EXPECT_EQ(k::supply_voltage_from_name("VBUS_OTG"), 5.0);
    // A dash suffix is scaled by its digits: 33 means 3.3 V, 500 means 5 V, but 12 stays 12 V. The
    // 78 series is read with or without a letter in the middle (L7805, MC78M12), but not when
    // another digit stands before it, as in 17805.
    const std::pair<const char*, std::optional<double>> vouts[] = {
        {"AMS1117-3.3 Regulator_Linear:AMS1117-3.3", 3.3}, {"LM1117-5.0", 5}, {"L7805", 5}, {"MC78M12", 12},
        {"17805", std::nullopt}, {"TLV70033", std::nullopt}, {"LDO 150V", std::nullopt}, {"LD1117S33 3V3", 3.3},
        {"X-33", 3.3}, {"X-12", 12}, {"X-500", 5}};
    for (const auto& [text, v] : vouts) EXPECT_EQ(st::regulator_vout(text), v) << text;
}

TEST(KicadNames, NetNamesAndGround) {
    EXPECT_EQ(k::spice_net_name("Net-(R1-Pad2)"), "Net-_R1-Pad2_");
    // Each blank becomes its own underscore; runs are not merged.
    EXPECT_EQ(k::spice_net_name("a  b"), "a__b");
    // The two UTF-8 bytes of a no-break space make one underscore. The literal is split because b
    // is a hex digit and would otherwise join the escape.
    EXPECT_EQ(k::spice_net_name("a\xc2\xa0" "b"), "a_b");
    // Stricter than spice_net_name, which keeps the dash.
    EXPECT_EQ(k::sanitize("U-3"), "U_3");
    for (const char* g : {"GND", "gnd", "/GND", "/power/Gnd", "0"}) EXPECT_TRUE(k::is_ground_name(g)) << g;
    for (const char* g : {"GNDA", "GND_1", "AGND", "DGND"}) EXPECT_FALSE(k::is_ground_name(g)) << g;
    k::GroundSet ground{"GND"};
    // Only the two node fields of a capacitor are rewritten. The last GND comes after the value,
    // so it is not a node and stays.
    EXPECT_EQ(k::rewrite_ground({"C2", "gnd", "mid", "1u", "ic=0", "GND"}, ground),
              (std::vector<std::string>{"C2", "0", "mid", "1u", "ic=0", "GND"}));
    // The first field is the element's name and is kept even when it spells a ground net.
    EXPECT_EQ(k::rewrite_ground({"GND", "GND", "x", "1"}, ground)[0], "GND");
    // The braces fill the fields in declaration order, so a field inserted into BundlePart shifts
    // these values.
    k::BundlePart q{"Q1", {}, {}, {}, true, k::PartStatus::Modeled, {}, {}, {}, {}, {}};
    // A pin without a net gets a node of its own, built from the part and the pin, with the slash
    // replaced.
    EXPECT_EQ(k::pin_node_name(q, k::BundlePin{"A/B", {}, {}, {}}, ground), "nc_Q1_A_B");
    EXPECT_EQ(k::pin_node_name(q, k::BundlePin{"1", {}, {}, "gnd"}, ground), "0");
    // The map holds a pointer to q, so q must outlive it. Element XU7 is found under U7, without
    // its prefix letter.
    k::PartsLookup parts{{"U7", &q}};
    EXPECT_EQ(k::owner("XU7", parts), &q);
    EXPECT_EQ(k::owner("Y8", parts), nullptr);
    // Default stream formatting would give 1e-06 here.
    EXPECT_EQ(k::plain(0.000001), "0.000001");
    EXPECT_EQ(k::plain(-12), "-12");
}

namespace {

k::BundlePart part(std::string ref, std::optional<std::string> lib, std::optional<std::string> value,
                   std::vector<std::pair<std::string, std::string>> pins) {
    k::BundlePart p;
    p.ref = std::move(ref);
    p.lib_id = std::move(lib);
    p.value = std::move(value);
    p.in_scope = true;
    p.status = k::PartStatus::Unmodeled;
    // Every pin gets a net, n plus its number, so a test that wants an open pin must reset it.
    for (auto& [num, name] : pins) p.pins.push_back(k::BundlePin{num, name, std::nullopt, "n" + num});
    return p;
}

// Given to build() as its node naming, so the expected lines show which pin landed in which
// position.
std::string node(const k::BundlePin& pin) { return "node(" + pin.number + ")"; }

}  // namespace

TEST(KicadStandins, Classify) {
    // The letters of the reference must match as a whole: H3 is removed but HS1 is not. The value
    // LED makes D4 an LED but not CR4, and a fourth pin named + stops the regulator match on U1.
    const std::pair<k::BundlePart, std::optional<std::string>> cases[] = {
        {part("X1", "Connector_Generic:Conn_01x02", {}, {{"1", "+"}, {"2", "-"}}), "remove"},
        {part("TP1", {}, {}, {}), "remove"},
        {part("H3", {}, {}, {}), "remove"},
        {part("HS1", {}, {}, {}), std::nullopt},
        {part("j5", {}, {}, {}), "remove"},
        {part("D9", "LED:WS2812B", {}, {}), "led"},
        {part("D4", "Device:D", "LED red", {}), "led"},
        {part("CR4", "Device:D", "LED red", {}), std::nullopt},
        {part("U1", {}, {}, {{"1", "VIN"}, {"2", "VOUT"}, {"3", "GND"}}), "ldo"},
        {part("U1", {}, {}, {{"1", "VIN"}, {"2", "VOUT"}, {"3", "GND"}, {"4", "+"}}), std::nullopt},
        {part("U2", "Amplifier_Operational:LM358", {}, {}), "opamp"},
        {part("U2", {}, {}, {{"1", "IN+"}, {"2", "IN-"}}), "opamp"},
        {part("FB2", "Device:L", {}, {}), "ferrite"},
        {part("Q1", {}, {}, {{"1", "B"}, {"2", "C"}, {"3", "E"}}), std::nullopt},
    };
    for (const auto& [p, kind] : cases) EXPECT_EQ(st::classify(p), kind) << p.ref << " " << p.lib_id.value_or("");
    EXPECT_EQ(st::led_vf("device:led_small super-red").label, "red");
    EXPECT_EQ(st::led_vf("device:led_ir").vf, 1.3);
    EXPECT_FALSE(st::led_vf("device:led").found);
    EXPECT_EQ(st::bead_rating("4R7@10MHz"), std::make_pair(4.7, 1e7));
    // The bead's inductance is its ohms divided by 2π times the frequency, which has no value at 0
    // Hz.
    EXPECT_EQ(st::bead_rating("600R@0"), std::nullopt);
    EXPECT_EQ(st::elem('X', "U1.2", ""), "XU1_2");
    // A reference that already starts with the prefix letter does not get it twice.
    EXPECT_EQ(st::elem('X', "XU4", "_B"), "XU4_B");
}

TEST(KicadStandins, Build) {
    struct Case {
        std::string kind;
        k::BundlePart part;
        std::vector<std::string> elements;
        // Holds the note when build() succeeds and the error text when it fails; an empty elements
        // list marks a case that must fail.
        std::string note_or_error;
    };
    // Pins are matched by name first, so D1 puts A before K whatever their numbers. LED1 has only
    // numbers and takes pin 1 as the cathode. The bead's L is 600 / (2π · 100e6) = 9.5493e-7 H.
    const Case cases[] = {
        {"led", part("D1", "Device:LED", "Red", {{"1", "K"}, {"2", "A"}}),
         {"D1 node(2) node(1) OSTREL_LED_190"}, "generic red LED: Vf 1.9 V at 10 mA"},
        {"led", part("LED1", {}, "LED", {{"1", "1"}, {"2", "2"}}), {"DLED1 node(2) node(1) OSTREL_LED_200"},
         "generic LED (colour not in the value, assumed Vf 2 V at 10 mA)"},
        {"led", part("D5", {}, {}, {{"1", "x"}, {"3", "y"}}), {}, "cannot tell the LED's anode from its cathode"},
        {"ldo", part("U2", "Regulator_Linear:AMS1117-3.3", "AMS1117-3.3", {{"1", "GND"}, {"2", "VO"}, {"3", "VI"}}),
         {"XU2 node(3) node(2) node(1) OSTREL_LDO vout=3.3"},
         "generic linear regulator: Vout 3.3 V, dropout 1 V, 10 mOhm output, 5 mA quiescent"},
        {"ldo", part("U3", "Regulator_Linear:XYZ", "LDO", {{"1", "GND"}, {"2", "VO"}, {"3", "VI"}}), {},
         "output voltage not found in \"LDO Regulator_Linear:XYZ\" (expected e.g. AMS1117-3.3)"},
        {"ferrite", part("FB1", {}, "600R@100MHz", {{"1", "1"}, {"2", "2"}}),
         {"RFB1_dc node(1) FB1_m 50m", "LFB1 FB1_m node(2) 9.5493e-7", "RFB1_p FB1_m node(2) 600"},
         "generic ferrite bead: 50 mOhm DC, 600 Ohm at 100 MHz (L 0.955 uH parallel 600 Ohm)"},
        {"stub", part("J1", {}, {}, {}), {}, "unknown stand-in `stub`"},
    };
    for (const auto& c : cases) {
        auto m = st::build(c.kind, c.part, node);
        if (m) {
            EXPECT_EQ(m->elements, c.elements) << c.part.ref;
            EXPECT_EQ(m->note, c.note_or_error) << c.part.ref;
        } else {
            EXPECT_TRUE(c.elements.empty()) << c.part.ref << ": " << m.error();
            EXPECT_EQ(m.error(), c.note_or_error) << c.part.ref;
        }
    }
    auto led = st::build("led", cases[0].part, node);
    ASSERT_TRUE(led.has_value());
    // Is makes the diode drop 1.9 V at 10 mA. Rs takes 0.02 V of that, and 0.01 · exp(-1.88 / (2 ·
    // 0.025865)) gives 1.6468e-18.
    EXPECT_EQ(led->models[0],
              ".model OSTREL_LED_190 D(Is=1.6468e-18 N=2 Rs=2 Cjo=20p BV=5 IBV=10u) ; stand-in LED, Vf 1.9 V at 10 mA");
    auto dual = part("U1", {}, {}, {{"1", "~"}, {"2", "-"}, {"3", "+"}, {"4", "V-"}, {"5", "+"}, {"6", "-"}, {"7", "~"}, {"8", "V+"}});
    // Indexes 4 and 5 are pins 5 and 6, the inputs of the second section. Its output, pin 7, keeps
    // its net, yet the section is still left out.
    dual.pins[4].net.reset();
    dual.pins[5].net.reset();
    auto op = st::build("opamp", dual, node);
    ASSERT_TRUE(op.has_value()) << op.error();
    // The order is input +, input -, positive supply, negative supply, output.
    EXPECT_EQ(op->elements, std::vector<std::string>{"XU1_A node(3) node(2) node(8) node(4) node(1) OSTREL_OPAMP"});
    EXPECT_EQ(op->note, "generic op-amp x2: Aol 100 dB, GBW 1 MHz, rail-to-rail output, 50 Ohm, no slew limit or "
                        "supply current; section B unused (inputs not connected), left out");
}
