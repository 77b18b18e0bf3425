/*
 * Checks the editing operations from JSON to the edited result. JSON is read into a typed
 * operation, written back and described; operations are then applied to a schematic or to plain
 * text. Many cases compare error messages word for word, so a change of wording breaks them. The
 * applying tests build small sheets in memory and often run several edits on one sheet, so item
 * indexes and fresh instance names depend on the edits before them.
 */
#include "ostrel_session/session/ops.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using namespace ostrel_session::ops;
namespace sch = ostrel_schematic;

namespace {

Json parse(const std::string& s) { return Json::parse(s); }

// Success is turned into the text <ok>, so input that was wrongly accepted shows up as a mismatch
// and error() is not called on a good result.
std::string read_error(const std::string& json) {
    auto r = read_operation(parse(json));
    return r ? std::string("<ok>") : r.error().message();
}

// The symbols come from the test data, so names such as res and Sub\blk are found without a
// library installed on the machine.
sch::library::SymbolLibrary test_library() {
    sch::library::LibraryConfig cfg;
    cfg.dirs.push_back(std::filesystem::path(OSTREL_SESSION_TEST_DATA) / "sym");
    cfg.local_subdirs = true;
    return sch::library::SymbolLibrary(cfg);
}

TEST(OpsJson, MoveExampleReadsWritesAndDescribes) {
    // The tag op stands third and drag_wires is missing. Reading must not depend on the order of
    // the keys, while writing puts op first and fills in the default.
    auto op = read_operation(parse(R"({"dx": 16, "target": {"name": "R1", "kind": "instance"}, "op": "move", "dy": 0})"));
    ASSERT_TRUE(op) << op.error().message();
    const auto& m = std::get<op::Move>(*op);
    EXPECT_EQ(std::get<target::Instance>(m.target).name, "R1");
    EXPECT_EQ(m.dx, 16);
    EXPECT_FALSE(m.drag_wires);
    EXPECT_EQ(to_json(*op).dump(),
              R"({"op":"move","target":{"kind":"instance","name":"R1"},"dx":16,"dy":0,"drag_wires":false})");
    EXPECT_EQ(describe(*op), "move by (16, 0)");
}

TEST(OpsJson, OptionalFieldsTakeTheirDefaultsAndWriteBack) {
    // Value is given before InstName but written after it, as attributes come out ordered by name.
    // The unknown key comment is dropped, and the missing orientation is written as null.
    auto op = read_operation(parse(R"({"op":"place_symbol","symbol":"res","at":{"x":1,"y":2},
        "attrs":{"Value":"10k","InstName":"R5"},"comment":"ignored"})"));
    ASSERT_TRUE(op);
    EXPECT_EQ(to_json(*op).dump(),
              R"({"op":"place_symbol","symbol":"res","at":{"x":1,"y":2},"orientation":null,"attrs":{"InstName":"R5","Value":"10k"}})");
    auto text = read_operation(parse(R"({"op":"add_text","at":{"x":0,"y":0},"text":"c"})"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(std::get<op::AddText>(*text).directive);
    // A null count reads the same as a missing one and means no limit on the replacements.
    auto rt = read_operation(parse(R"({"op":"replace_text","find":"a","replace":"b","count":null})"));
    ASSERT_TRUE(rt);
    EXPECT_FALSE(std::get<op::ReplaceText>(*rt).count);
    // Every operation comes back the same after writing and reading.
    for (const char* s : {R"({"op":"add_wire","a":[0,0],"b":{"x":-16,"y":32}})",
                          R"({"op":"edit_text","target":{"kind":"flag","at":{"x":1,"y":2},"name":"a"},"text":"x"})",
                          R"({"op":"set_attribute","target":["text_matching","tran"],"key":"k","value":"v"})",
                          R"({"op":"replace_text","find":"a","replace":"b","count":3})"}) {
        auto a = read_operation(parse(s));
        ASSERT_TRUE(a) << s << ": " << a.error().message();
        // The typed values are compared, not the strings, because the input may use short forms
        // such as [0,0] for a point or an array for a target.
        auto b = read_operation(to_json(*a));
        ASSERT_TRUE(b);
        EXPECT_EQ(*a, *b) << s;
    }
}

// The table pins the whole message, the loop after it just the refusal. In that loop 2.0 fails as
// an index although it is whole, 2147483648 is one above the largest signed 32-bit value, and a
// null directive is refused although a missing one takes its default. Variant names are case
// sensitive, so Move is not move.
TEST(OpsJson, RefusalsUseTheReaderMessages) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"op":"move","target":{"kind":"instance","name":"R1"},"dy":0})", "missing field `dx`"},
        {R"({"target":{"kind":"item","index":1}})", "missing field `op`"},
        {R"({"op":"rotate"})", "missing field `target`"},
        {R"({"op":"Move"})",
         "unknown variant `Move`, expected one of `place_symbol`, `add_wire`, `add_flag`, `add_text`, `edit_text`, "
         "`move`, `rotate`, `mirror`, `set_attribute`, `delete`, `replace_text`, `set_text`"},
        {R"({"op":"delete","target":{"kind":"pin"}})",
         "unknown variant `pin`, expected one of `instance`, `wire`, `flag`, `text`, `text_matching`, `item`"},
        {R"({"op":7})", "invalid type: integer `7`, expected variant identifier"},
        {R"("move")", "invalid type: string \"move\", expected internally tagged enum Operation"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
    // Values of the wrong type or range are refused, whatever the wording.
    for (const char* s : {R"({"op":"delete","target":{"kind":"item","index":2.0}})",
                          R"({"op":"add_wire","a":{"x":2147483648,"y":0},"b":{"x":0,"y":0}})",
                          R"({"op":"replace_text","find":"a","replace":"b","count":-1})",
                          R"({"op":"place_symbol","symbol":"res","at":{"x":0,"y":0},"attrs":{"Value":10}})",
                          R"({"op":"add_text","at":{"x":0,"y":0},"text":"t","directive":null})"})
        EXPECT_NE(read_error(s), "<ok>") << s;
}

TEST(OpsJson, DescriptionsAndTargetTexts) {
    EXPECT_EQ(describe(op::AddWire{{-16, 32}, {0, 32}}), "wire (-16, 32)-(0, 32)");
    // Quotes and line breaks are escaped, so a description stays on one line whatever text the
    // operation carries.
    EXPECT_EQ(describe(op::ReplaceText{"R\"1\n", "R2", std::nullopt}), "replace \"R\\\"1\\n\" with \"R2\"");
    // A missing name is written as None and a given one as Some("out"). The "no such item" errors
    // show their target in this same form.
    EXPECT_EQ(debug_string(Target{target::Flag{{16, 32}, std::nullopt}}), "Flag { at: Pt { x: 16, y: 32 }, name: None }");
    EXPECT_EQ(debug_string(Target{target::Flag{{0, 0}, "out"}}), "Flag { at: Pt { x: 0, y: 0 }, name: Some(\"out\") }");
    EXPECT_EQ(debug_string(Target{target::Item{5}}), "Item { index: 5 }");
    EXPECT_EQ(debug_string(Target{target::Wire{{0, 0}, {16, 0}}}), "Wire { a: Pt { x: 0, y: 0 }, b: Pt { x: 16, y: 0 } }");
    // An unset inst_name is left out of the JSON, unlike the orientation of place_symbol, which is
    // written as null.
    OpEffect fx{"d", {1}, {}, 0, std::nullopt, {}};
    EXPECT_EQ(to_json(fx).dump(), R"({"description":"d","added":[1],"modified":[],"removed":0})");
    fx.inst_name = "R1";
    EXPECT_EQ(to_json(fx).dump(), R"({"description":"d","added":[1],"modified":[],"removed":0,"inst_name":"R1"})");
}

TEST(OpsJson, SchemaEqualsTheGoldenFile) {
    const std::string golden = std::string(OSTREL_SESSION_TEST_DATA) + "/operation_schema.json";
    // OSTREL_UPDATE_GOLDEN=1 rewrites the file after a deliberate change.
    if (std::getenv("OSTREL_UPDATE_GOLDEN")) std::ofstream(golden) << operation_schema().dump(2) << "\n";
    // The stream used for a rewrite is a temporary that closes at the end of its statement, so the
    // new content is on disk before it is read here.
    std::ifstream in(golden);
    ASSERT_TRUE(in) << "golden file missing";
    std::stringstream ss;
    ss << in.rdbuf();
    // dump ends without a line break, so one is added here just as it is when the file is written.
    EXPECT_EQ(operation_schema().dump(2) + "\n", ss.str());
}

// ---- applying ----

sch::Schematic sheet(const std::string& body) { return sch::Schematic::parse_str("Version 4\nSHEET 1 880 680\n" + body); }

TEST(OpsApply, PlacesSymbolsWithFreshInstanceNames) {
    auto lib = test_library();
    auto s = sheet("");
    // The lambda edits the same sheet at each call, so names count up from one call to the next
    // and a placed name blocks later ones.
    auto place = [&](Attrs attrs, std::optional<std::string> orient = std::nullopt, std::string sym = "res") {
        return apply_schematic(s, op::PlaceSymbol{sym, {0, 0}, orient, attrs}, lib, std::nullopt);
    };
    auto a = place({});
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->inst_name, "R1");
    // An empty orientation is accepted like a missing one. The name goes on to R2 because R1 is on
    // the sheet by now.
    EXPECT_EQ(place({{"Value", "1k"}}, "")->inst_name, "R2");
    // Instance names clash whatever their case: r1 is refused because of the R1 placed above, and
    // the message keeps the spelling that was asked for.
    auto dup = place({{"InstName", "r1"}});
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message(), "instance name r1 is already used");
    // Orientations are case sensitive, so r90 is refused where R90 would be a valid name.
    EXPECT_EQ(place({}, "r90").error().message(), "bad orientation \"r90\" (R0..R270, M0..M270)");
    EXPECT_EQ(place({}, std::nullopt, "nosuch").error().message(), "symbol \"nosuch\" not found in the symbol library");
    // The letter depends on the symbol and has its own count, so this one starts at X1 although R1
    // and R2 exist.
    EXPECT_EQ(place({}, std::nullopt, "Sub\\blk")->inst_name, "X1");
    // Written out as it is, this value would put "R9 a b 1" on a line of its own, so attributes
    // with a line break are refused.
    EXPECT_EQ(place({{"Value", "1k\nR9 a b 1"}}).error().message(), "`attrs` must not contain a line break");
    // Three placings succeeded: R1, R2 and X1. The refused ones left nothing on the sheet.
    EXPECT_EQ(s.items.size(), 3u);
    auto* inst = std::get_if<sch::SymbolInstance>(&s.items[1]);
    ASSERT_TRUE(inst);
    // Item 1 is R2, which holds the given Value and the InstName that was made for it.
    EXPECT_EQ(inst->attrs.size(), 2u);
}

TEST(OpsApply, InstanceNumbersSkipUsedOnes) {
    auto s = sheet("SYMBOL res 0 0 R0\nSYMATTR InstName R1\nSYMBOL res 0 0 R0\nSYMATTR InstName r2\n"
                   "SYMBOL res 0 0 R0\nSYMATTR InstName R4\nSYMBOL res 0 0 R0\nSYMATTR InstName RX5\n"
                   "SYMBOL res 0 0 R0\nSYMATTR InstName R0\n");
    // R1, r2 and R4 are taken, the second one regardless of case, so the first gap is 3. RX5 does
    // not count, as what follows the R is no number, and R0 does not matter because counting
    // starts at 1.
    EXPECT_EQ(next_inst_name(s, "R"), "R3");
    EXPECT_EQ(next_inst_name(s, "C"), "C1");
}

TEST(OpsApply, WiresFlagsAndTexts) {
    auto lib = test_library();
    auto s = sheet("WIRE 0 0 16 0\n");
    // A slanting wire is split into two straight ones, here (0,0) to (64,0) and then on to
    // (64,32). Item 0 is the wire already on the sheet, so the new ones are 1 and 2.
    auto w = apply_schematic(s, op::AddWire{{0, 0}, {64, 32}}, lib, std::nullopt);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->added, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(std::get<sch::Wire>(s.items[1]).b, (sch::Point{64, 0}));
    EXPECT_EQ(apply_schematic(s, op::AddWire{{1, 1}, {1, 1}}, lib, std::nullopt).error().message(), "zero-length wire");
    // A net name may hold neither a blank nor a line break; the message shows the break in escaped
    // form.
    EXPECT_EQ(apply_schematic(s, op::AddFlag{{0, 0}, "a b"}, lib, std::nullopt).error().message(), "bad net name \"a b\"");
    EXPECT_EQ(apply_schematic(s, op::AddFlag{{0, 0}, "a\nb"}, lib, std::nullopt).error().message(), "bad net name \"a\\nb\"");
    // The stored text starts with a mark for its kind: ";" for a comment, "!" for a directive. A
    // comment may therefore look like a command, as .tran 1m does here.
    ASSERT_TRUE(apply_schematic(s, op::AddText{{0, 0}, ".tran 1m", false}, lib, std::nullopt));
    EXPECT_EQ(std::get<sch::Text>(s.items.back()).text, ";.tran 1m");
    ASSERT_TRUE(apply_schematic(s, op::AddText{{0, 0}, "a\r\nb", true}, lib, std::nullopt));
    EXPECT_EQ(std::get<sch::Text>(s.items.back()).text, "!a\\nb");
    EXPECT_EQ(apply_schematic(s, op::AddText{{0, 0}, "a\rb", true}, lib, std::nullopt).error().message(),
              "`text` must not contain a line break");
    // This target counts texts alone: text 0 is item 3, after three wires. The edit keeps the ";"
    // mark, so a comment stays a comment although its new text begins with a dot.
    auto e = apply_schematic(s, op::EditText{target::Text{0}, ".param x=1"}, lib, std::nullopt);
    ASSERT_TRUE(e);
    EXPECT_EQ(std::get<sch::Text>(s.items[3]).text, ";.param x=1");
    EXPECT_EQ(apply_schematic(s, op::Delete{target::Instance{"R7"}}, lib, std::nullopt).error().message(),
              "no such item: Instance { name: \"R7\" }");
    // Nothing written by the text operations leaves one line of the file.
    std::string text = s.to_text();
    EXPECT_EQ(sch::Schematic::parse_str(text).items.size(), s.items.size());
}

TEST(OpsApply, MoveDragsAttachedWireEnds) {
    auto lib = test_library();
    // res pins at (16,16) and (16,96) from the symbol's origin.
    auto s = sheet("WIRE 16 16 -64 16\nWIRE 16 96 16 16\nSYMBOL res 0 0 R0\nSYMATTR InstName R1\nWIRE 100 100 200 100\n");
    // The instance is found whatever the case of its name. With drag_wires set, wire ends that lie
    // on its pins move along.
    auto fx = apply_schematic(s, op::Move{target::Instance{"r1"}, 16, 0, true}, lib, std::nullopt);
    ASSERT_TRUE(fx) << fx.error().message();
    // The moved symbol comes first, then the dragged wires by index. Wire 3 touches no pin and is
    // not listed.
    EXPECT_EQ(fx->modified, (std::vector<std::uint64_t>{2, 0, 1}));
    // The pin goes from (16,16) to (32,16) and takes this end with it. The other end stays at
    // (-64,16), so the wire gets longer.
    EXPECT_EQ(std::get<sch::Wire>(s.items[0]).a, (sch::Point{32, 16}));
    EXPECT_EQ(std::get<sch::Wire>(s.items[0]).b, (sch::Point{-64, 16}));
    EXPECT_EQ(std::get<sch::Wire>(s.items[1]).a, (sch::Point{32, 96}));
    auto before = s;
    // Adding 2147483647 to the wire's x of 100 leaves the signed 32-bit range. The move is refused
    // as a whole, with neither end changed.
    auto far = apply_schematic(s, op::Move{target::Item{3}, 2147483647, 0, false}, lib, std::nullopt);
    ASSERT_FALSE(far);
    EXPECT_EQ(s, before);
}

// A name the netlist would read as another one is refused with why, as the
// window's editor refuses it, when set or given at placing.
TEST(OpsApply, RefusesInstanceNamesTheNetlistWouldMisread) {
    auto lib = test_library();
    const std::pair<std::string, std::string> cases[] = {
        {"R 1", "\"R 1\" can't be an instance name: the netlist ends a name at its first blank and reads the rest as the part's nodes and value."},
        {"R(1)", "\"R(1)\" can't be an instance name: the netlist ends a name at \"(\"."},
        {"R1;x", "\"R1;x\" can't be an instance name: the netlist reads \";\" as the start of a comment."},
        {"R\"1", "\"R\"1\" can't be an instance name: the netlist reads a quote mark as the start of a quoted text."},
    };
    for (const auto& [name, told] : cases) {
        // The four cases run through the same checks, so a failure has to say which name it was
        // about.
        SCOPED_TRACE(name);
        auto s = sheet("SYMBOL res 0 0 R0\nSYMATTR InstName R1\n");
        const auto before = s;
        auto set = apply_schematic(s, op::SetAttribute{target::Item{0}, "InstName", name}, lib, std::nullopt);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().message(), told);
        // Placing must refuse with the same words as setting the attribute, so both ways in follow
        // one rule.
        auto placed = apply_schematic(s, op::PlaceSymbol{"res", {0, 0}, std::nullopt, {{"InstName", name}}}, lib, std::nullopt);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error().message(), told);
        EXPECT_EQ(s, before);
    }
    auto s = sheet("SYMBOL res 0 0 R0\nSYMATTR InstName R1\n");
    // Underscores and dots do not end a name in the netlist, so they are allowed.
    EXPECT_TRUE(apply_schematic(s, op::SetAttribute{target::Item{0}, "InstName", "R_load.2"}, lib, std::nullopt));
}

TEST(OpsApply, RotateMirrorAndAttributes) {
    auto lib = test_library();
    auto s = sheet("SYMBOL res 0 0 R0\nSYMATTR InstName R1\nSYMATTR Value 1k\n");
    // Four quarter turns, R0 to R90, R180, R270 and back, must end where they began.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(apply_schematic(s, op::Rotate{target::Item{0}}, lib, std::nullopt));
    EXPECT_EQ(std::get<sch::SymbolInstance>(s.items[0]).orientation, sch::Orientation::R0);
    ASSERT_TRUE(apply_schematic(s, op::Mirror{target::Item{0}}, lib, std::nullopt));
    EXPECT_EQ(std::get<sch::SymbolInstance>(s.items[0]).orientation, sch::Orientation::M0);
    // The key is matched whatever its case, so "instname" cannot slip past the rule that an
    // instance name is never emptied.
    EXPECT_EQ(apply_schematic(s, op::SetAttribute{target::Item{0}, "instname", ""}, lib, std::nullopt).error().message(),
              "InstName cannot be empty");
    EXPECT_EQ(apply_schematic(s, op::SetAttribute{target::Item{0}, "Value", "1\r"}, lib, std::nullopt).error().message(),
              "`value` must not contain a line break");
    // An empty value removes the attribute, which leaves InstName as the one of two.
    ASSERT_TRUE(apply_schematic(s, op::SetAttribute{target::Item{0}, "value", ""}, lib, std::nullopt));
    EXPECT_EQ(std::get<sch::SymbolInstance>(s.items[0]).attrs.size(), 1u);
}

TEST(OpsApply, TextEdits) {
    // In "aaaa" the matches for "aa" are taken at 0 and 2 without overlap, giving "aa"; the new
    // text is not searched again, or it would shrink to "a". A count of 0 succeeds and changes
    // nothing.
    struct Case {
        std::string text;
        op::ReplaceText op;
        std::string want;
    } cases[] = {
        {"R1 R1 R1", {"R1", "R2", 1}, "R2 R1 R1"},
        {"R1 R1 R1", {"R1", "R2", std::nullopt}, "R2 R2 R2"},
        {"aaaa", {"aa", "a", std::nullopt}, "aa"},
        {"R1", {"R1", "R2", 0}, "R1"},
    };
    for (const auto& c : cases) {
        auto r = apply_text(c.text, c.op);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first, c.want);
    }
    // An empty search text is refused even with a count of 0, so that check does not depend on how
    // much would be replaced.
    EXPECT_EQ(apply_text("x", op::ReplaceText{"", "a", 0}).error().message(), "'find' must not be empty");
    EXPECT_EQ(apply_text("x", op::ReplaceText{"y", "a", {}}).error().message(), "text not found: \"y\"");
    auto p = apply_text("x", op::PlaceSymbol{"res", {0, 0}, {}, {}});
    // Plain text has no items to place or move, so a schematic operation is refused with its own
    // description in the message.
    EXPECT_EQ(p.error().message(), "'place res at (0, 0)' applies to schematics only");
    EXPECT_EQ(apply_text("x", op::SetText{""})->first, "");
}

}  // namespace
