/*
 * Exercises the schematic reader, writer, edit functions, JSON form and saving by feeding in
 * fixture files or short inline texts and comparing exact results. A parsed Schematic carries the
 * bytes it was read from, a raw text per record and the decoded fields; the tests check which of
 * these to_bytes and to_text use after an edit. Unchanged documents give back their bytes, changed
 * records are rendered again, and their neighbours keep their raw text. Refused lines are expected
 * to survive as items with a diagnostic. Expected strings include the line endings, since these
 * are part of what is being preserved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/asy.hpp"
#include "ostrel_schematic/plt.hpp"
#include "ostrel_schematic/io.hpp"

using namespace ostrel_schematic;
namespace fs = std::filesystem;

namespace {

// Returns the file's undecoded bytes, so the encoding and newline checks start from what is on
// disk. OSTREL_TEST_DATA has to be defined by the build as the fixture directory.
std::string fixture(const std::string& name) { return *read_file(std::string(OSTREL_TEST_DATA) + "/" + name); }

// Joins line number and message so that one vector comparison checks the text, the position and
// the order of the diagnostics together.
std::vector<std::string> diag_texts(const Schematic& s) {
    std::vector<std::string> out;
    for (const auto& d : s.diagnostics) out.push_back(std::to_string(d.line) + ": " + d.message);
    return out;
}

// The reference points into s.items, so an edit through it changes the schematic itself; adding
// items may invalidate it. Throwing when there is no symbol makes a wrong fixture end the test
// instead of returning a dangling reference.
SymbolInstance& first_symbol(Schematic& s) {
    for (auto& it : s.items)
        if (auto* sym = std::get_if<SymbolInstance>(&it)) return *sym;
    throw std::logic_error("no symbol");
}

// Lines of a and b that differ, by position.
std::vector<std::size_t> differing_lines(std::string_view a, std::string_view b) {
    auto la = split_lines_raw(a), lb = split_lines_raw(b);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < std::max(la.size(), lb.size()); ++i)
        if (i >= la.size() || i >= lb.size() || la[i].full() != lb[i].full()) out.push_back(i + 1);
    return out;
}

}  // namespace

TEST(AscFixtures, ReadThenWriteGivesTheSameBytes) {
    for (const char* name : {"crlf.asc", "lf_nofinal.asc", "cr.asc", "utf16_bom.asc", "utf16_nobom.asc", "cp1252.asc",
                             "misplaced.asc"}) {
        const std::string bytes = fixture(name);
        Schematic s = Schematic::parse(bytes);
        EXPECT_EQ(s.to_bytes(), bytes) << name;
        // Without the kept bytes, to_bytes has to build its answer from the items. The first
        // comparison would pass even if rendering lost something; the second one would not.
        s.source_bytes.reset();
        // A WINDOW refused between SYMATTR lines is an item after the
        // symbol: rendering moves it there, only the kept bytes hold it back.
        if (std::string(name) == "misplaced.asc")
            EXPECT_NE(s.to_bytes().find("Cpar=1p\r\nWINDOW 0 1 2 Left 2\r\n"), std::string::npos);
        else
            EXPECT_EQ(s.to_bytes(), bytes) << name << " rendered";
    }
    // These fix what detection reports, as a wrong guess could still round-trip while the kept
    // bytes are present. UTF-16 with and without a byte order mark are separate encodings, so that
    // saving can reproduce either.
    EXPECT_EQ(Schematic::parse(fixture("utf16_bom.asc")).source.encoding, Encoding::Utf16LeBom);
    EXPECT_EQ(Schematic::parse(fixture("utf16_nobom.asc")).source.encoding, Encoding::Utf16Le);
    EXPECT_EQ(Schematic::parse(fixture("cp1252.asc")).source.encoding, Encoding::Windows1252);
    EXPECT_EQ(Schematic::parse(fixture("cr.asc")).source.newline, Newline::Cr);
}

TEST(AscFixtures, OneAttributeChangeRewritesOneLine) {
    for (const char* name : {"crlf.asc", "lf_nofinal.asc", "cr.asc"}) {
        Schematic s = Schematic::parse(fixture(name));
        const std::string before = s.to_text();
        ASSERT_TRUE(first_symbol(s).set_attr("value", "22k"));
        const std::string after = s.to_text();
        EXPECT_EQ(differing_lines(before, after), (std::vector<std::size_t>{12})) << name;
        EXPECT_NE(after.find("SYMATTR Value 22k" + std::string(newline_text(s.source.newline))), std::string::npos);
        // The document changed, so the kept bytes are no longer the answer.
        EXPECT_EQ(s.to_bytes(), encode(after, s.source.encoding).bytes);
    }
}

TEST(AscFixtures, Windows1252FileThatGainsOmegaIsSavedAsUtf16) {
    Schematic s = Schematic::parse(fixture("cp1252.asc"));
    // C2 B5 is the micro sign in UTF-8, which Windows-1252 can store as the single byte B5.
    // Setting an equal value succeeds but must not count as a change.
    ASSERT_TRUE(first_symbol(s).set_attr("Value", "4.7\xC2\xB5"));
    EXPECT_EQ(s.to_bytes(), fixture("cp1252.asc"));  // same value: still the bytes read
    // CE A9 is the Greek capital omega, which has no code in Windows-1252, so keeping the source
    // encoding would lose it. The file is saved as UTF-16 without a byte order mark, and parsing
    // it again must recover the same value.
    ASSERT_TRUE(first_symbol(s).set_attr("Value", "10\xCE\xA9"));
    auto again = Schematic::parse(s.to_bytes());
    EXPECT_EQ(again.source.encoding, Encoding::Utf16Le);
    EXPECT_EQ(*std::get<SymbolInstance>(again.items[0]).attr("value"), "10\xCE\xA9");
}

TEST(AscReader, MisplacedAndUnknownLines) {
    Schematic s = Schematic::parse(fixture("misplaced.asc"));
    EXPECT_EQ(diag_texts(s), (std::vector<std::string>{
                                 "3: unknown record wire",
                                 "4: Version/SHEET out of place",
                                 "5: IOPIN not preceded by a FLAG at the same point",
                                 "6: unknown orientation \"R45\"",
                                 "9: WINDOW after SYMATTR",
                                 "11: WIRE: expected 5 fields, found 4",
                                 "12: SYMATTR outside SYMBOL",
                                 "14: DATAFLAG: expected x y \"expr\"",
                                 "15: Version/SHEET out of place",
                                 "16: unknown record BOGUS",
                             }));
    const auto* sym = std::get_if<SymbolInstance>(&s.items[4]);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->attrs.size(), 2u);
    EXPECT_EQ(*sym->attr("SpiceLine"), "Rser=0.1 Cpar=1p");
    EXPECT_EQ(std::get<UnknownLine>(s.items[5]).line, "WINDOW 0 1 2 Left 2");
    const auto* df = std::get_if<DataFlag>(&s.items[8]);
    ASSERT_NE(df, nullptr);
    EXPECT_EQ(df->expr, "V(out) * 2");
}

TEST(AscReader, RawTextsFlagsAndAttributes) {
    Schematic s = Schematic::parse_str("Version 4\r\nSHEET 1 880 680\r\nWIRE 0 0 16 0");
    // A raw text includes its line ending, and the last record has none if the file ends without
    // one. That is how a missing final newline survives writing.
    EXPECT_EQ(*s.version->raw.text(), "Version 4\r\n");
    EXPECT_EQ(*std::get<Wire>(s.items[0]).raw.text(), "WIRE 0 0 16 0");
    EXPECT_FALSE(s.trailing.has_value());

    s = Schematic::parse_str("FLAG 16 32 out\n\n  \nIOPIN 16 32 Out\nFLAG 0 0 p\nIOPIN 0 0 bidir\nIOPIN 0 0 In\n\n");
    const auto& f = std::get<Flag>(s.items[0]);
    EXPECT_EQ(f.iopin->polarity.kind, IoPolarity::Out);
    EXPECT_EQ(*f.iopin->raw.text(), "\n  \nIOPIN 16 32 Out\n");
    EXPECT_EQ(std::get<Flag>(s.items[1]).iopin->polarity, IoPolarity::parse("bidir"));
    EXPECT_EQ(diag_texts(s), (std::vector<std::string>{"7: IOPIN not preceded by a FLAG at the same point"}));
    EXPECT_EQ(*s.trailing.text(), "\n");

    // One space separates key and value, so the second space before 10k is part of the value. A
    // quoted empty value and a missing one both read as empty. Lookup ignores case and the last
    // duplicate wins: VALUE gives 2, not " 10k".
    s = Schematic::parse_str(
        "SYMBOL res 16 32 R90\nSYMATTR Value  10k\nSYMATTR Empty \"\"\nSYMATTR Bare\nSYMATTR InstName R1\nSYMATTR value 2\n");
    const auto& sym = std::get<SymbolInstance>(s.items[0]);
    EXPECT_EQ(sym.attrs[0].value, " 10k");
    EXPECT_EQ(sym.attrs[1].value, "");
    EXPECT_EQ(sym.attrs[2].value, "");
    EXPECT_EQ(sym.inst_name(), "R1");
    EXPECT_EQ(*sym.attr("VALUE"), "2");

    EXPECT_EQ(diag_texts(Schematic::parse_str("Version\nSYMBOL res 16 R90\nSHEET 1 2 3\nSYMATTR\n")),
              (std::vector<std::string>{"1: Version: expected 2 fields, found 1", "2: SYMBOL: expected 5 fields, found 4",
                                        "3: Version/SHEET out of place", "4: SYMATTR: missing key"}));
    auto ws = Schematic::parse_str(" \n\t\n");
    EXPECT_FALSE(ws.version);
    EXPECT_EQ(*ws.trailing.text(), " \n\t\n");
    // A backslash before a space keeps the name in one field. The name is stored with its
    // backslashes, so it can be written back without escaping it again.
    auto esc = Schematic::parse_str("SYMBOL C:\\Program\\ Files\\sym\\res 16 32 R0\n");
    EXPECT_EQ(std::get<SymbolInstance>(esc.items[0]).name, "C:\\Program\\ Files\\sym\\res");
}

TEST(AscWriter, WriteBackRules) {
    Schematic s = Schematic::parse_str("WIRE  0 0 16 0\nTEXT 0 0 Left 2 ;last");
    // The new wire has an empty Raw and is rendered from its fields. The TEXT line before it had
    // no ending and must gain one, or both records would run together; the double space in the
    // untouched first wire stays.
    s.items.push_back(Wire{{1, 2}, {3, 4}, Raw()});
    EXPECT_EQ(s.to_text(), "WIRE  0 0 16 0\nTEXT 0 0 Left 2 ;last\nWIRE 1 2 3 4\n");

    Schematic t = Schematic::parse_str("WIRE 0 0 16 0\r\nWIRE 1 1 2 2");
    // The changed record was last and had no line ending, so its new form has none either.
    std::get<Wire>(t.items[1]).b = {5, 5};
    EXPECT_EQ(t.to_text(), "WIRE 0 0 16 0\r\nWIRE 1 1 5 5");

    Schematic u = Schematic::parse_str("SYMBOL res 0 0 R0\nSYMATTR Value 1\n");
    // A key not yet present is appended after the existing attributes. The empty value is written
    // as a pair of quotes, which the reader turns back into an empty string.
    ASSERT_TRUE(std::get<SymbolInstance>(u.items[0]).set_attr("Tol", ""));
    EXPECT_EQ(u.to_text(), "SYMBOL res 0 0 R0\nSYMATTR Value 1\nSYMATTR Tol \"\"\n");
    EXPECT_EQ(*std::get<SymbolInstance>(Schematic::parse_str(u.to_text()).items[0]).attr("tol"), "");
}

TEST(AscWriter, CanonicalForm) {
    EXPECT_EQ(Schematic::make_default().to_canonical_text(), "Version 4\nSHEET 1 880 680\n");
    // Canonical text ignores the source's order, spacing and CRLF: wires come first, then flags,
    // symbols and texts, with LF endings. A missing version and sheet are filled in with the
    // defaults, and "left" becomes "Left".
    Schematic s = Schematic::parse_str(
        "TEXT 0 0 Left 2 ;c\r\nSYMBOL res 0 0 R0\r\nWINDOW 0 1 2 left 2\r\nSYMATTR Value \"\"\r\nFLAG 0 0 a\r\nIOPIN 0 0 In\r\n"
        "WIRE 0  0 1 1\r\n");
    EXPECT_EQ(s.to_canonical_text(),
              "Version 4\nSHEET 1 880 680\nWIRE 0 0 1 1\nFLAG 0 0 a\nIOPIN 0 0 In\nSYMBOL res 0 0 R0\nWINDOW 0 1 2 Left 2\n"
              "SYMATTR Value \"\"\nTEXT 0 0 Left 2 ;c\n");
    Schematic mu = Schematic::parse_str("TEXT 0 0 Left 2 ;\xC2\xB5");
    EXPECT_NE(mu.to_canonical_bytes().find("\xB5\n"), std::string::npos);
    Schematic omega = Schematic::parse_str("TEXT 0 0 Left 2 ;\xCE\xA9");
    EXPECT_EQ(decode(omega.to_canonical_bytes()).info.encoding, Encoding::Utf16Le);
}

TEST(AscEdits, LineBreaksInSingleLineFieldsAreRefused) {
    Schematic s = Schematic::parse_str("SYMBOL res 0 0 R0\nSYMATTR Value 1\n");
    auto& sym = std::get<SymbolInstance>(s.items[0]);
    // Records are one line each, so a value with a line break would start a second record when
    // written. A lone CR counts as a break too, and a refused edit leaves the old value in place.
    EXPECT_EQ(sym.set_attr("Value", "1\nWIRE 0 0 9 9").error().message(), "attribute value must not contain a line break");
    EXPECT_EQ(sym.set_attr("Va\rlue", "1").error().message(), "attribute key must not contain a line break");
    EXPECT_EQ(*sym.attr("Value"), "1");

    // JSON input bypasses set_attr, so the same rule has to hold for names and attribute values
    // read from it.
    for (const char* json : {
             R"({"items": [{"type": "flag", "pos": {"x": 0, "y": 0}, "name": "a\nWIRE 0 0 1 1"}]})",
             R"({"items": [{"type": "symbol", "name": "res\r", "pos": {"x": 0, "y": 0}, "orientation": "R0"}]})",
             R"({"items": [{"type": "symbol", "name": "res", "pos": {"x": 0, "y": 0}, "orientation": "R0",
                            "attrs": [{"key": "Value", "value": "1\n"}]}]})",
         }) {
        auto r = schematic_from_json(*ostrel::json_map::parse(json));
        ASSERT_FALSE(r) << json;
        EXPECT_NE(r.error().message().find("expected a text without line breaks"), std::string::npos);
    }
    // Raw texts may only put blank lines before their record line.
    auto raw = schematic_from_json(*ostrel::json_map::parse(
        R"({"items": [{"type": "wire", "a": {"x": 0, "y": 0}, "b": {"x": 1, "y": 1}, "raw": "WIRE 5 5 6 6\nWIRE 0 0 1 1\n"}]})"));
    EXPECT_EQ(raw.error().message(),
              "invalid value: string \"WIRE 5 5 6 6\\nWIRE 0 0 1 1\\n\", expected a raw text whose lines before the last "
              "are blank");
    auto trailing = schematic_from_json(*ostrel::json_map::parse(R"({"items": [], "trailing": "\n \nWIRE 0 0 1 1"})"));
    EXPECT_FALSE(trailing);
    // Blank lines before the record and in trailing are allowed because the reader produces such
    // raw texts itself. As the raw text agrees with the fields, it is written unchanged, CRLF
    // included.
    auto fine = schematic_from_json(*ostrel::json_map::parse(
        R"({"items": [{"type": "wire", "a": {"x": 0, "y": 0}, "b": {"x": 1, "y": 1}, "raw": " \r\nWIRE 0 0 1 1\r\n"}],
            "trailing": "\t\n"})"));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->to_text(), " \r\nWIRE 0 0 1 1\r\n\t\n");
}

TEST(AscJson, FormAndRefusals) {
    Schematic s = Schematic::parse(fixture("crlf.asc"));
    Json j = to_json(s);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "sheet", "items", "trailing", "source"}));
    EXPECT_EQ(j["items"][1]["type"], "wire");
    EXPECT_EQ(j["items"][2]["iopin"]["polarity"], "Out");
    auto back = schematic_from_json(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(to_json(*back), j);
    // The source bytes do not travel through JSON, so a schematic read back from it is written by
    // rendering.
    EXPECT_FALSE(back->source_bytes);

    // Returns "ok" on success, so input that is wrongly accepted shows up as a plain string
    // mismatch.
    auto err = [](const char* text) {
        auto r = schematic_from_json(*ostrel::json_map::parse(text));
        return r ? std::string("ok") : r.error().message();
    };
    EXPECT_EQ(err(R"({"items":[{"type":"WIRE"}]})"),
              "unknown variant `WIRE`, expected one of `wire`, `flag`, `dataflag`, `bustap`, `symbol`, `text`, `shape`, "
              "`unknown`");
    EXPECT_EQ(err(R"({"version": null})"), "missing field `items`");
    EXPECT_EQ(err(R"({"items": [{"a": {"x": 0, "y": 0}}]})"), "missing field `type`");
    EXPECT_EQ(err(R"({"items": [], "items": []})"), "duplicate field `items`");
    EXPECT_EQ(err(R"({"items": [{"type": "symbol", "name": "r", "pos": {"x": 0, "y": 0}, "orientation": "r90"}]})"),
              "unknown variant `r90`, expected one of `R0`, `R90`, `R180`, `R270`, `M0`, `M90`, `M180`, `M270`");
    EXPECT_EQ(err(R"({"items": [5]})"), "invalid type: integer `5`, expected internally tagged enum AscItem");
    // Other is the variant that carries a text, so the bare name is refused; it has to be given as
    // an object holding that text.
    EXPECT_EQ(err(R"({"items": [{"type": "flag", "pos": {"x": 0, "y": 0}, "name": "n", "iopin": {"polarity": "Other"}}]})"),
              "invalid type: unit variant, expected newtype variant");

    auto empty = schematic_from_json(*ostrel::json_map::parse(R"({"items": []})"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->version);
    EXPECT_EQ(empty->source, SourceInfo{});
    // Shows what the JSON reader tolerates: a point as an array, an unknown key, a null iopin, and
    // absent windows and attrs, which become empty lists. The symbol has no raw text and gets the
    // default LF, while the flag keeps its own CRLF.
    auto sym = schematic_from_json(*ostrel::json_map::parse(
        R"({"items": [{"type": "symbol", "name": "r", "pos": [1, 2], "orientation": "M90", "x": 1},
                      {"type": "flag", "pos": {"x": 0, "y": 0}, "name": "n", "iopin": null,
                       "raw": "FLAG 0 0 n\r\n"}]})"));
    ASSERT_TRUE(sym);
    EXPECT_EQ(to_json(sym->items[0]).dump(),
              R"({"type":"symbol","name":"r","pos":{"x":1,"y":2},"orientation":"M90","windows":[],"attrs":[]})");
    EXPECT_EQ(sym->to_text(), "SYMBOL r 1 2 M90\nFLAG 0 0 n\r\n");
}

TEST(AscSave, WritesThroughATemporaryFile) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory, which the count of files below relies on.
    const fs::path dir = fs::temp_directory_path() / ("ostrel_asc_save_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "a.asc").string();
    Schematic s = Schematic::parse(fixture("crlf.asc"));
    ASSERT_TRUE(s.save(path));
    EXPECT_EQ(*read_file(path), fixture("crlf.asc"));
    ASSERT_TRUE(first_symbol(s).set_attr("Value", "1"));
    ASSERT_TRUE(s.save(path));
    EXPECT_EQ(Schematic::read(path)->symbols()[0]->attr("Value"), "1");
    // Two saves to the same path must leave one entry: the second replaces the first and no
    // temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_FALSE(s.save((dir / "missing" / "b.asc").string()));
    EXPECT_EQ(Schematic::read((dir / "nope.asc").string()).error().message(), "No such file or directory (os error 2)");

    // Symbols and plot settings save the same way.
    const std::string asy = (dir / "b.asy").string(), plt = (dir / "c.plt").string();
    ASSERT_TRUE(Symbol::parse(fixture("block_utf16.asy")).save(asy));
    EXPECT_EQ(*read_file(asy), fixture("block_utf16.asy"));
    EXPECT_TRUE(Symbol::read(asy)->is_block());
    ASSERT_TRUE(PlotSettings::parse(fixture("two_panes.plt")).save(plt));
    EXPECT_EQ(PlotSettings::read(plt)->sections.size(), 1u);
    EXPECT_FALSE(PlotSettings::read(dir.string()));
    fs::remove_all(dir);
}
