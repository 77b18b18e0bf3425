/*
 * Tests symbol files along the same lines as schematics: parsing, writing back, canonical text,
 * pin order and the JSON form. The central rule is that a record is rendered again only when its
 * fields no longer agree with its raw text, so one edit changes one line. Edits are made both
 * directly on the parsed items and through JSON with the raw texts left in. The other tests pin
 * down which input is refused, with what message, and which defaults apply.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ostrel_schematic/asy.hpp"
#include "ostrel_schematic/io.hpp"

using namespace ostrel_schematic;

namespace {

std::string fixture(const std::string& name) { return *read_file(std::string(OSTREL_TEST_DATA) + "/" + name); }

std::vector<std::string> diag_texts(const Symbol& s) {
    std::vector<std::string> out;
    for (const auto& d : s.diagnostics) out.push_back(std::to_string(d.line) + ": " + d.message);
    return out;
}

Pin& pin(Symbol& s, std::size_t n) {
    // Only pins use up n, because the decrement is reached only if the item is a Pin. With n = 1
    // the first pin compares 1 with 0 and is passed over, and the second compares 0 with 0 and is
    // returned.
    for (auto& it : s.items)
        if (auto* p = std::get_if<Pin>(&it); p && n-- == 0) return *p;
    throw std::logic_error("no such pin");
}

}  // namespace

TEST(Asy, FixturesRoundTripAndOneChangeRewritesOneLine) {
    for (const char* name : {"block.asy", "block_utf16.asy"}) {
        const std::string bytes = fixture(name);
        Symbol s = Symbol::parse(bytes);
        EXPECT_EQ(s.to_bytes(), bytes) << name;
        s.source_bytes.reset();
        EXPECT_EQ(s.to_bytes(), bytes) << name;
    }
    Symbol s = Symbol::parse(fixture("block.asy"));
    EXPECT_TRUE(s.diagnostics.empty());
    EXPECT_TRUE(s.is_block());
    // In this fixture the second attribute of the first pin is its SpiceOrder. The expected text
    // is made by replacing those 12 characters in the decoded file, so a change anywhere else
    // fails the comparison.
    pin(s, 0).attrs[1].value = "3";
    const std::string text = s.to_text();
    auto want = std::string(decode(fixture("block.asy")).text);
    want.replace(want.find("SpiceOrder 2"), 12, "SpiceOrder 3");
    EXPECT_EQ(text, want);

    // Unchanged lower-case justification stays; a changed pin is rewritten.
    EXPECT_NE(text.find("PIN 0 -32 none 8\r\n"), std::string::npos);
    // A pin and its attributes have separate raw texts. Changing the offset renders the PIN line,
    // which also turns "none" into "NONE", while the blank line before PINATTR stays because it
    // belongs to the attribute.
    pin(s, 0).offset = 4;
    EXPECT_NE(s.to_text().find("PIN 0 -32 NONE 4\r\n\r\nPINATTR PinName in"), std::string::npos);
}

// An edit as the editor sends it (the item's fields changed, its raw text
// kept) rewrites that one line and leaves every other byte: the order of the
// records, the blank lines before the edited one and its line ending.
TEST(Asy, OneEditedItemRewritesOnlyItsLine) {
    const std::string bytes = fixture("block.asy");
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;  // on "items"
        std::string was, now;
    };
    // Builds an edit for the attr item at index n, counting from 0 in file order. The counter
    // advances on attr items alone, so pins and shapes in between do not shift the index.
    auto attr = [](std::size_t n, const char* value) {
        return [n, value](Json& items) {
            std::size_t seen = 0;
            for (auto& it : items)
                if (it["type"] == "attr" && seen++ == n) {
                    it["value"] = value;
                }
        };
    };
    const std::vector<Case> cases = {
        {"description", attr(1, "Two-port block"), "SYMATTR Description \"\"\r\n", "SYMATTR Description Two-port block\r\n"},
        {"prefix", attr(0, "U"), "SYMATTR Prefix X\r\n", "SYMATTR Prefix U\r\n"},
        {"pin name",
         [](Json& items) {
             for (auto& it : items)
                 if (it["type"] == "pin") {
                     it["attrs"][0]["value"] = "inp";
                     break;
                 }
         },
         "PINATTR PinName in\r\n", "PINATTR PinName inp\r\n"},
        {"window moved",
         [](Json& items) {
             for (auto& it : items)
                 if (it["type"] == "window") {
                     it["pos"]["x"] = 16;
                 }
         },
         "WINDOW 0 8 -8 Left 2\r\n", "WINDOW 0 16 -8 Left 2\r\n"},
    };
    for (const Case& c : cases) {
        // The edit leaves "raw" as it was, so raw and fields now disagree for one record. The
        // writer has to notice this by itself, as nothing in the JSON marks the record as changed.
        Json j = to_json(Symbol::parse(bytes));
        c.edit(j["items"]);
        auto back = symbol_from_json(j);
        ASSERT_TRUE(back) << c.name;
        std::string want = bytes;
        // Checks that the fixture still has the line to be edited; otherwise replace would throw
        // on npos without naming the case.
        ASSERT_NE(want.find(c.was), std::string::npos) << c.name;
        want.replace(want.find(c.was), c.was.size(), c.now);
        EXPECT_EQ(back->to_bytes(), want) << c.name;
    }
}

TEST(Asy, ReaderRulesAndDiagnostics) {
    Symbol s = Symbol::parse_str(
        "SymbolType cell\nVersion 4\nLINE Normal 0 0 1 1\nPINATTR PinName x\nversion 4\nSymbolType a b\n"
        "PIN 0 0 LEFT\nPIN x 0 LEFT 8\nWINDOW 0 1 2 Left\nPINATTR a\nSYMATTR\nPIN 0 0 LEFT 8\n\nPINATTR PinName  a\n"
        "PINATTR SpiceOrder 1\nPIN 1 1 NONE 0\n");
    EXPECT_EQ(diag_texts(s), (std::vector<std::string>{
                                 "2: duplicate Version/SymbolType",
                                 "4: PINATTR not directly after its PIN",
                                 "5: unknown or malformed record \"version\"",
                                 "6: unknown or malformed record \"SymbolType\"",
                                 "7: PIN: expected 5 fields",
                                 "8: expected integer, got \"x\"",
                                 "9: WINDOW without font size",
                                 "10: PINATTR: expected key and value",
                                 "11: SYMATTR: missing key",
                                 "0: pin without SpiceOrder",
                             }));
    EXPECT_EQ(s.kind().kind, SymbolType::Cell);
    const Pin& p = pin(s, 0);
    EXPECT_EQ(p.name(), " a");
    EXPECT_EQ(*p.attrs[0].raw.text(), "\nPINATTR PinName  a\n");
    EXPECT_EQ(pin(s, 1).name(), "");

    Symbol empty = Symbol::parse_str("");
    EXPECT_TRUE(empty.items.empty() && empty.diagnostics.empty() && !empty.trailing.has_value());
    EXPECT_EQ(*Symbol::parse_str("\n \n").trailing.text(), "\n \n");
    EXPECT_EQ(Symbol::parse_str("SymbolType block\n").kind().kind, SymbolType::Block);
    // A type that is neither cell nor block is kept as its text, so it can be written back.
    EXPECT_EQ(Symbol::parse_str("SymbolType Cell2\n").kind().other, "Cell2");
}

TEST(Asy, AttributesAndPinOrder) {
    Symbol s = Symbol::parse_str(
        "SYMATTR Prefix X\nSYMATTR prefix Y\nPIN 0 0 NONE 0\nPINATTR SpiceOrder 2\nPIN 1 0 NONE 0\nPINATTR SpiceOrder  1 \n"
        "PIN 2 0 NONE 0\nPIN 3 0 NONE 0\nPINATTR SpiceOrder +1\nPIN 4 0 NONE 0\nPINATTR SpiceOrder 1\nPINATTR SpiceOrder x\n"
        "PIN 5 0 NONE 0\nPINATTR SpiceOrder 1.5\n");
    EXPECT_EQ(*s.attr("PREFIX"), "Y");
    std::vector<int> xs;
    // The pins at x 1 and 3 both read as order 1, from " 1 " and "+1", and keep their file order;
    // x 0 follows with 2. At x 4 the last duplicate "x" counts, and neither it nor "1.5" is an
    // integer, so both go to the end with x 2, which has no order at all.
    for (const Pin* p : s.pins_in_order()) xs.push_back(p->pos.x);
    EXPECT_EQ(xs, (std::vector<int>{1, 3, 0, 2, 4, 5}));
    // Only the pin at x 2 is reported: an unreadable SpiceOrder still counts as present.
    EXPECT_EQ(std::count_if(s.diagnostics.begin(), s.diagnostics.end(),
                            [](const Diagnostic& d) { return d.message == "pin without SpiceOrder"; }),
              1);
}

TEST(Asy, CanonicalText) {
    Symbol s = Symbol::parse_str("LINE Normal 0 0 1 1\n\nSYMATTR Value \"\"\nPIN 0 0 none 8\nPINATTR PinName \n\n");
    // Symbols use CRLF in canonical form, where schematics use LF. An empty SYMATTR value is
    // written as quotes, but an empty PINATTR value leaves just the space after the key.
    EXPECT_EQ(s.to_canonical_text(),
              "Version 4\r\nSymbolType CELL\r\nLINE Normal 0 0 1 1\r\nSYMATTR Value \"\"\r\nPIN 0 0 NONE 8\r\n"
              "PINATTR PinName \r\n");
    EXPECT_EQ(s.to_text(), "LINE Normal 0 0 1 1\n\nSYMATTR Value \"\"\nPIN 0 0 none 8\nPINATTR PinName \n\n");

    // The raw line "old" disagrees with the new text, so the line is rewritten, yet the blank line
    // before it and its CRLF are taken from the raw text. The symbol's trailing blank line stays
    // behind the added item.
    s.items.push_back(UnknownLine{"changed", Raw("\nold\r\n")});
    EXPECT_TRUE(s.to_text().ends_with("PINATTR PinName \n\nchanged\r\n\n"));
}

TEST(Asy, JsonForm) {
    Symbol s = Symbol::parse(fixture("block.asy"));
    Json j = to_json(s);
    EXPECT_EQ(j["symbol_type"]["value"], "Block");
    const Json& p = j["items"][7];
    std::vector<std::string> keys;
    for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "pos", "just", "offset", "attrs", "raw"}));
    EXPECT_EQ(p["attrs"].size(), 2u);
    auto back = symbol_from_json(j);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == s);
    EXPECT_EQ(to_json(*back), j);
    EXPECT_EQ(back->to_bytes(), fixture("block.asy"));

    Symbol bare = Symbol::parse_str("LINE Normal 0 0 1 1\n");
    Json b = to_json(bare);
    // Absent version and type are written as null, whereas an empty trailing text or diagnostics
    // list is left out.
    EXPECT_TRUE(b["version"].is_null() && b["symbol_type"].is_null());
    EXPECT_FALSE(b.contains("trailing") || b.contains("diagnostics"));
    Symbol other = Symbol::parse_str("SymbolType Weird\n");
    EXPECT_EQ(to_json(other)["symbol_type"]["value"].dump(), R"({"Other":"Weird"})");

    auto err = [](const char* text) {
        auto r = symbol_from_json(*ostrel::json_map::parse(text));
        return r ? std::string("ok") : r.error().message();
    };
    EXPECT_EQ(err("{}"), "missing field `items`");
    EXPECT_EQ(err(R"({"items": [{"type": "PIN"}]})"),
              "unknown variant `PIN`, expected one of `shape`, `text`, `window`, `attr`, `pin`, `unknown`");
    EXPECT_EQ(err(R"({"items": [{"type": "pin", "pos": {"x": 0, "y": 0}, "just": "Left"}]})"), "missing field `offset`");
    EXPECT_EQ(err(R"({"items": [{"type": "pin", "type": "pin"}]})"), "duplicate field `type`");
    // JSON variant names must match exactly, unlike the text reader, which takes the type in any
    // case.
    EXPECT_EQ(err(R"({"symbol_type": {"value": "CELL"}, "items": []})"),
              "unknown variant `CELL`, expected one of `Cell`, `Block`, `Other`");
    EXPECT_EQ(err(R"({"items": [{"type": "pin", "pos": {"x": 0, "y": 0}, "just": "Left", "offset": 1,
                                  "attrs": [{"key": "PinName", "value": "a\r\nPIN 1 1 NONE 0"}]}]})"),
              "invalid value: string \"a\\r\\nPIN 1 1 NONE 0\", expected a text without line breaks");

    // Offset is required but attrs may be absent. The unrecognised justification is written as
    // given, and with neither version nor type set, to_text adds no header lines.
    auto pin_only = symbol_from_json(*ostrel::json_map::parse(
        R"({"items": [{"type": "pin", "pos": {"x": 0, "y": 0}, "just": {"Other": "mid"}, "offset": 8}]})"));
    ASSERT_TRUE(pin_only);
    EXPECT_EQ(pin_only->source, SourceInfo{});
    EXPECT_EQ(pin_only->to_text(), "PIN 0 0 mid 8\n");
}
