/*
 * Pins down what the netlister writes and reports by comparing its text, diagnostics, line origins
 * and open pins with expected values. Many tests share a fixture that puts small symbols into a
 * temporary folder and netlists schematic bodies given as strings; the others use the shipped
 * symbols with stored sheets, or build their own folder of symbols and sheets. The string helpers
 * place instances and labels on a common grid, so a label names a pin only when the coordinates
 * agree. Line numbers in the expected messages count lines of the schematic text, header included,
 * so adding a line to a body shifts them.
 */
#include <gtest/gtest.h>

#include "ostrel_testing/temp_dir.hpp"
#include "ostrel_schematic/io.hpp"
#include "ostrel_schematic/netlist/netlist.hpp"

using ostrel_testing::TempDir;

using namespace ostrel_schematic;
using namespace ostrel_schematic::netlist;
using library::LibraryConfig;
using library::SymbolLibrary;
namespace fs = std::filesystem;

namespace {

const fs::path DATA = fs::path(OSTREL_TEST_DATA) / "netlist";

// Pins are stacked 40 apart in list order: A and B come out at y = 0 and y = 40. An order of 0
// writes no SpiceOrder line.
std::string pins_text(const std::vector<std::pair<std::string, int>>& pins) {
    std::string s;
    int y = 0;
    for (const auto& [name, order] : pins) {
        s += "PIN 0 " + std::to_string(y) + " NONE 0\nPINATTR PinName " + name + "\n";
        if (order) s += "PINATTR SpiceOrder " + std::to_string(order) + "\n";
        y += 40;
    }
    return s;
}

// attrs goes in as it stands, straight before the first PIN line, so each attribute in it must end
// with its own newline.
std::string symbol_text(const std::string& attrs,
                        const std::vector<std::pair<std::string, int>>& pins,
                        const std::string& type = "CELL") {
    return "Version 4\nSymbolType " + type + "\n" + attrs + pins_text(pins);
}

// Symbols whose pins stand 40 apart on x = 0: pin k of an instance at
// (x, y) R0 lies at (x, y + 40 k), so FLAGs there name its nodes.
class Parts : public ::testing::Test {
protected:
    // The library is built on the folder while it is still empty, so the fixture counts on lookups
    // finding files written afterwards.
    Parts() : lib(LibraryConfig{{dir.path()}, std::nullopt, false}) {
        dir.file("r2.asy", symbol_text("SYMATTR Prefix R\n", {{"A", 1}, {"B", 2}}));
        dir.file("c2.asy", symbol_text("SYMATTR Prefix C\n", {{"A", 1}, {"B", 2}}));
        dir.file("d2.asy",
                 symbol_text("SYMATTR Prefix D\nSYMATTR Value D\n", {{"A", 1}, {"K", 2}}));
        dir.file("q3.asy", symbol_text("SYMATTR Prefix QN\nSYMATTR Value NPN\n",
                                       {{"C", 1}, {"B", 2}, {"E", 3}}));
        dir.file("q4.asy", symbol_text("SYMATTR Prefix QN\nSYMATTR Value NPN\n",
                                       {{"C", 1}, {"B", 2}, {"E", 3}, {"S", 4}}));
        dir.file("m3.asy", symbol_text("SYMATTR Prefix MN\nSYMATTR Value NMOS\n",
                                       {{"D", 1}, {"G", 2}, {"S", 3}}));
        // The orders jump from 1 to 3, which leaves a hole at 2 for the element line to fill.
        dir.file("gap.asy", symbol_text("SYMATTR Prefix X\nSYMATTR SpiceModel sub\n",
                                        {{"A", 1}, {"C", 3}, {"D", 4}}));
        // In, Out and Com take orders 1, 7 and 8, so five positions between In and Out have no pin
        // at all.
        dir.file("gate.asy", symbol_text("SYMATTR Prefix A\nSYMATTR Value AND\n",
                                         {{"In", 1}, {"Out", 7}, {"Com", 8}}));
        // Like the gate but without a pin 8, so there is no common node to fill the empty
        // positions with.
        dir.file("buf7.asy", symbol_text("SYMATTR Prefix A\nSYMATTR SpiceModel BUF\n",
                                         {{"In", 1}, {"Out", 7}}));
        // The brackets in the first pin name are what matters here: they would clash with the
        // closing bracket that separates names in the pin name comment, so that name is expected
        // to come out blank.
        dir.file("amp1.asy",
                 symbol_text("SYMATTR Prefix X\nSYMATTR Value AMP1\nSYMATTR Value2 AMP1\n",
                             {{"in(+)", 1}, {"OUT", 2}}));
        // SpiceModel names a library file here, not a model; the model file test expects it in a
        // .lib line.
        dir.file("libpart.asy",
                 symbol_text("SYMATTR Prefix X\nSYMATTR SpiceModel amps.lib\nSYMATTR Value2 OPA\n"
                             "SYMATTR Value OPX\n",
                             {{"A", 1}, {"B", 2}}));
        dir.file("jumper.asy", symbol_text("SYMATTR Prefix J\n", {{"A", 1}, {"B", 2}}));
        // The equals signs have blanks after, before, on both sides or on neither, and the values
        // of f and g hold blanks inside braces and quotes. Cutting this text at blanks would tear
        // parameters apart.
        dir.file("dflt.asy", symbol_text("SYMATTR Prefix X\nSYMATTR Value sub\nSYMATTR Value2 a=1 b=2\n"
                                         "SYMATTR SpiceLine c = 3 d= {4*x} e =5\n"
                                         "SYMATTR SpiceLine2 f={g(1, 2)} g='x y'\n",
                                         {{"A", 1}}));
    }

    NetlistResult run(const std::string& body, NetlistOptions opts = {}) {
        opts.generator.reset();
        opts.title = "t";
        return netlist::netlist(Schematic::parse_str("Version 4\nSHEET 1 880 680\n" + body),
                                std::nullopt, lib, opts);
    }
    // The element lines only: between the title and the first line that is
    // not an element line.
    std::vector<std::string> lines(const std::string& body, NetlistOptions opts = {}) {
        std::vector<std::string> out;
        const std::string text = run(body, opts).text;
        // Skips the title line.
        std::size_t start = text.find('\n') + 1;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            std::string l = text.substr(start, end - start);
            // A directive, a comment or a blank line ends the list. The netlist closes with dot
            // lines, so the loop stops here before the text runs out.
            if (l.empty() || l[0] == '.' || l[0] == '*') break;
            out.push_back(l);
            start = end + 1;
        }
        return out;
    }

    // Has to be declared before lib: members are initialised in declaration order, and lib is
    // built from dir.path().
    TempDir dir;
    SymbolLibrary lib;
};

// The instance stands at (x, 0) unrotated, so its pins are at (x, 0), (x, 40) and so on. SYMATTR
// lines apply to the SYMBOL before them, which is why attrs must follow directly. Without attrs an
// instance takes two lines, which the line numbers in expected messages depend on.
std::string inst(const std::string& sym, int x, const std::string& name,
                 const std::string& attrs = "") {
    return "SYMBOL " + sym + " " + std::to_string(x) + " 0 R0\nSYMATTR InstName " + name + "\n" +
           attrs;
}
// To name pin k of an instance made by inst, counting from 0, pass the same x and y = 40 * k.
std::string flag(int x, int y, const std::string& name) {
    return "FLAG " + std::to_string(x) + " " + std::to_string(y) + " " + name + "\n";
}

}  // namespace

// Runs the default options on a stored sheet, so the generator line and the path as title are part
// of the expected text. The directive and the comment from the sheet come after the elements and
// before the closing lines.
TEST(NetlistFixtures, RcWithOurOwnSymbols) {
    SymbolLibrary lib(LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, true});
    const fs::path path = DATA / "rc" / "rc.asc";
    auto sch = Schematic::read(path.string());
    ASSERT_TRUE(sch);
    auto r = netlist::netlist(*sch, path, lib, NetlistOptions{});
    EXPECT_EQ(r.text, "* " + path.string() +
                          "\n* Generated by velmora.\nV1 in 0 1\nR1 out in 1k\nC1 out 0 1µ\n.tran "
                          "1m\n* RC low-pass\n"
                          ".backanno\n.end\n");
    EXPECT_TRUE(r.diagnostics.empty());
    // With the remaining fields empty, the JSON holds just these two keys; the exact dump also
    // fixes their order.
    EXPECT_EQ(to_json(NetlistResult{"a\n", {"m"}, {}, {}, {}}).dump(),
              R"({"text":"a\n","diagnostics":["m"]})");
}

TEST(NetlistFixtures, UniversalOpampTakesTheAuthorsParametersOnce) {
    SymbolLibrary lib(LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, true});
    const fs::path path = DATA / "uopamp" / "follower.asc";
    auto sch = Schematic::read(path.string());
    ASSERT_TRUE(sch);
    auto r = netlist::netlist(*sch, path, lib, NetlistOptions{});
    // The search text runs from the newline before the element to the one after it, so a parameter
    // written a second time on the line would make it fail.
    EXPECT_NE(r.text.find("\nX§U1 in out vp vn out level.2 Avol=250k GBW=5Meg Slew=2Meg ilimit=10m rail=0.1 "
                          "Vos={vdiffos} phimargin=60 ;§pnba In+)In-)V+)V-)OUT\n"),
              std::string::npos)
        << r.text;
    EXPECT_TRUE(r.diagnostics.empty());
}

TEST(NetlistFixtures, TwoLevelHierarchyInPreOrderAndMissingBlockSheet) {
    SymbolLibrary lib(LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, true});
    const fs::path path = DATA / "hier" / "top.asc";
    auto r = netlist::netlist(*Schematic::read(path.string()), path, lib, NetlistOptions{});
    // The definition of amp comes before that of stage, which it uses: a block is written first
    // and the blocks inside it follow. The instance of lost keeps its line although no definition
    // can be written for it, and the directive on the stage sheet stays inside its .subckt.
    EXPECT_EQ(r.text, "* " + path.string() +
                          "\n* Generated by velmora.\n"
                          "X§X1 a b amp\nX§X2 a 0 lost\nR1 a 0 1k\n\n"
                          "* block symbol definitions\n"
                          ".subckt amp in out\nX§X1 in out stage\n.ends amp\n\n"
                          ".subckt stage in out\nR1 in out 2k\n.tran 1\n.ends stage\n\n"
                          ".backanno\n.end\n");
    EXPECT_EQ(r.diagnostics,
              (std::vector<std::string>{"Couldn't find schematic for symbol: lost"}));
}

TEST(NetlistFixtures, HierarchyTooDeepIsAnErrorNamingTheBlock) {
    TempDir d;
    const std::string block_sym = symbol_text("", {{"p", 1}}, "BLOCK");
    // Builds a chain in which b0 holds b1, b1 holds b2, and so on to b20, well past the limit.
    // With b0 as the top sheet, b1 to b17 are the 17 levels allowed and b18 is the first one
    // refused.
    for (int i = 0; i <= 20; ++i) {
        const std::string n = "b" + std::to_string(i);
        d.file(n + ".asy", block_sym);
        std::string body = "Version 4\nFLAG 0 0 p\nIOPIN 0 0 BiDir\n";
        // The last sheet holds no instance, so the chain has an end.
        if (i < 20) body += "SYMBOL b" + std::to_string(i + 1) + " 0 0 R0\nSYMATTR InstName X1\n";
        d.file(n + ".asc", body);
    }
    SymbolLibrary lib(LibraryConfig{{d.path()}, std::nullopt, false});
    auto r = netlist::netlist(*Schematic::read((d.path() / "b0.asc").string()), d.path() / "b0.asc",
                              lib, NetlistOptions{});
    EXPECT_EQ(
        r.diagnostics,
        (std::vector<std::string>{"Block b18: hierarchy deeper than 17 levels is not supported"}));
    // The body of b17 is empty because its one element was the instance of b18.
    EXPECT_NE(r.text.find(".subckt b17 p\n.ends b17\n"), std::string::npos);
    // The leading blank finds b18 both as a definition's name and as the last word of an instance
    // line.
    EXPECT_EQ(r.text.find(" b18"),
              std::string::npos);  // nothing refers to a definition that is not written
}

TEST_F(Parts, DriverLayoutAndTexts) {
    NetlistOptions none;
    none.generator.reset();
    // With neither a path nor a title given, the first line is still written, as an asterisk and a
    // blank.
    auto empty =
        netlist::netlist(Schematic::parse_str("Version 4\n"), std::nullopt, lib, NetlistOptions{});
    EXPECT_EQ(empty.text, "* \n* Generated by velmora.\n.backanno\n.end\n");
    // After C++ unescaping the sheet holds a literal \n in these texts. A directive is split
    // there, each piece is trimmed and empty pieces vanish, while a doubled backslash becomes a
    // single one. A comment keeps its \n and stays on one line, an empty comment becomes a lone
    // asterisk, and plain text is not written.
    auto r = run(inst("r2", 0, "R1", "SYMATTR Value 1k\n") + inst("nope", 100, "R2") +
                 "TEXT 0 0 Left 2 !.param a=1\\n  .param b=2 \\n \\n.inc x\\\\y.lib\n"
                 "TEXT 0 0 Left 2 ;note\\nmore   \nTEXT 0 0 Left 2 ;\nTEXT 0 0 Left 2 plain\n");
    EXPECT_EQ(r.text,
              "* t\nR1 NC_01 NC_02 1k\n.param a=1\n.param b=2\n.inc x\\y.lib\n* "
              "note\\nmore\n*\n.backanno\n.end\n");
    EXPECT_EQ(r.diagnostics, (std::vector<std::string>{
                                 "Could not open symbol: nope; left out R2 (symbol nope) line 6; "
                                 "searched " +
                                 dir.path().string()}));
    // about runs parallel to diagnostics: entry 0 describes message 0, and leaves_out says that
    // part of the circuit is lacking.
    ASSERT_EQ(r.about.size(), 1u);
    EXPECT_TRUE(r.about[0].leaves_out);
}

TEST_F(Parts, MissingSymbolIsOneMessageNamingEveryInstanceLeftOut) {
    // U1 and U2 ask for the same symbol, once plain and once with a folder and other letter case.
    // They share one message, which uses the spelling met first; U3 asks for another name and gets
    // its own.
    auto r = run(inst("r2", 0, "R1", "SYMATTR Value 1k\n") + inst("MyOpAmp", 100, "U1") +
                 inst("Sub\\\\myopamp", 200, "U2") + inst("other", 300, "U3"));
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0], "Could not open symbol: MyOpAmp; left out U1 (symbol MyOpAmp) line 6, "
                                "U2 (symbol MyOpAmp) line 8; searched " +
                                    dir.path().string());
    EXPECT_EQ(r.diagnostics[1].rfind("Could not open symbol: other; left out U3 (symbol other) line 10",
                                     0),
              0u);
    // The nearest symbol there is is named; names in the library's form, as
    // every other message writes them.
    EXPECT_EQ(run(inst("Parts\\\\jumpr", 0, "J1")).diagnostics.at(0),
              "Could not open symbol: Parts\\\\jumpr (the closest we have is jumper); left out J1 (symbol "
              "Parts\\\\jumpr) line 3; searched " + dir.path().string());
    ASSERT_EQ(r.about.size(), 2u);
    EXPECT_TRUE(r.about[0].leaves_out);
    // A message for several instances takes its origin from the first of them.
    EXPECT_EQ(r.about[0].origin.line, 6u);
    EXPECT_EQ(r.about[0].origin.instance, "U1");
    EXPECT_EQ(r.about[0].searched, std::vector<fs::path>{dir.path()});

    // Thousands of instances do not make a message of thousands of names.
    std::string many;
    for (int k = 0; k < 25; ++k) many += inst("gone", k, "U" + std::to_string(k));
    auto m = run(many);
    ASSERT_EQ(m.diagnostics.size(), 1u);
    EXPECT_NE(m.diagnostics[0].find("U19 (symbol gone) line 41 and 5 more; searched"),
              std::string::npos)
        << m.diagnostics[0];
}

// A symbol without a Prefix is a block when a sheet of its name is beside
// it, whatever its SymbolType; without a sheet it is reported, and it
// leaves part of the circuit out only when it has pins.
TEST(NetlistBlocks, PrefixlessSymbolsAreBlocksOrReported) {
    TempDir d;
    d.file("r2.asy", symbol_text("SYMATTR Prefix R\nSYMATTR Value 1k\n", {{"A", 1}, {"B", 2}}));
    d.file("cellblk.asy", symbol_text("", {{"a", 1}, {"b", 2}}));
    // The sheet labels a and b without any IOPIN, yet both serve as ports because the symbol has
    // pins of those names.
    d.file("cellblk.asc", "Version 4\nFLAG 0 0 a\nFLAG 0 40 b\nSYMBOL r2 0 0 R0\nSYMATTR InstName R1\n");
    d.file("lonely.asy", symbol_text("", {{"a", 1}}));
    // A drawing without pins: leaving it out takes nothing from the circuit.
    d.file("logo.asy", "Version 4\nSymbolType CELL\nLINE Normal 0 0 10 10\n");
    const fs::path top = d.file("top.asc",
                                "Version 4\nFLAG 0 0 in\nSYMBOL cellblk 0 0 R0\nSYMATTR InstName X1\n"
                                "SYMBOL lonely 0 0 R0\nSYMATTR InstName U5\n"
                                "SYMBOL logo 0 0 R0\nSYMATTR InstName L0\n");
    // No library folder is configured, so the symbols can only be found beside the schematic.
    SymbolLibrary lib(LibraryConfig{{}, std::nullopt, false});
    auto r = netlist::netlist(*Schematic::read(top.string()), top, lib, NetlistOptions{});
    // Pin a lies on the label in, while pin b at (0, 40) touches nothing and gets an NC node.
    EXPECT_NE(r.text.find("X§X1 in NC_01 cellblk\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find(".subckt cellblk a b\nR1 a b 1k\n.ends cellblk\n"), std::string::npos)
        << r.text;
    // The block's open pin is on the sheet that holds the block, not in
    // the block's own sheet netlisted just before.
    ASSERT_EQ(r.open_pins.size(), 1u);
    EXPECT_EQ(r.open_pins[0].origin.instance + " " + r.open_pins[0].pin, "X1 b");
    EXPECT_EQ(r.open_pins[0].origin.sheet, std::optional<fs::path>(top));
    EXPECT_EQ(r.open_pins[0].origin.line, 3u);
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0],
              "Symbol lonely has no Prefix and no schematic lonely.asc beside it: left out U5 "
              "(symbol lonely) line 5");
    EXPECT_TRUE(r.about[0].leaves_out);
    EXPECT_EQ(r.diagnostics[1].rfind("Symbol logo has no Prefix", 0), 0u);
    // Reported like lonely, but a caller can tell from this flag that the circuit is still
    // complete.
    EXPECT_FALSE(r.about[1].leaves_out);
}

// What the window asks of a symbol is the rule the netlister follows: no
// Prefix and a sheet of its name in any letter case (beside the symbol, else
// in the schematic's folder), or a BLOCK symbol even without its sheet.
TEST(NetlistBlocks, BlockRuleFindsTheSheetTheNetlisterRuns) {
    TempDir d;
    const fs::path syms = d.path() / "sym";
    fs::create_directories(syms);
    d.file("sym/cellblk.asy", symbol_text("", {{"a", 1}}));
    // This sheet lies outside the symbol's folder and is spelled in capitals, so finding it takes
    // both the fallback folder and a match that ignores case.
    d.file("74HC4046A_H.asc", "Version 4\n");
    d.file("sym/74hc4046a_h.asy", symbol_text("", {{"a", 1}}));
    d.file("sym/cellblk.asc", "Version 4\n");
    d.file("sym/blk.asy", symbol_text("", {{"a", 1}}, "BLOCK"));
    d.file("sym/res.asy", symbol_text("SYMATTR Prefix R\n", {{"a", 1}}));
    // A sheet of the same name is there on purpose: the Prefix alone must keep res from being a
    // block.
    d.file("sym/res.asc", "Version 4\n");
    // The prefix is handed over separately from the symbol, so the rule judges the value passed
    // in, and each case below has to give it.
    const auto rule = [&](const std::string& name, std::string_view prefix = "") {
        auto sym = Symbol::read((syms / (name + ".asy")).string());
        return block_rule(prefix, *sym, name, syms / (name + ".asy"), d.path());
    };
    EXPECT_TRUE(rule("cellblk").block);
    EXPECT_EQ(rule("cellblk").sheet, syms / "cellblk.asc");
    EXPECT_EQ(rule("74hc4046a_h").sheet, d.path() / "74HC4046A_H.asc");
    EXPECT_TRUE(rule("blk").block);
    // A BLOCK symbol without a sheet is still a block; callers must check sheet before using it.
    EXPECT_FALSE(rule("blk").sheet.has_value());
    EXPECT_FALSE(rule("res", "R").block);
    // For a symbol that is not a block the sheet stays empty, even though res.asc exists.
    EXPECT_FALSE(rule("res", "R").sheet.has_value());
}

// Where each netlist line comes from: the element lines of a block are
// charged to the block's sheet, its port problems to that sheet too.
TEST(NetlistBlocks, LinesAndMessagesKnowTheirSheet) {
    TempDir d;
    d.file("r2.asy", symbol_text("SYMATTR Prefix R\nSYMATTR Value 1k\n", {{"A", 1}, {"B", 2}}));
    d.file("blk.asy", symbol_text("", {{"a", 1}, {"b", 2}}, "BLOCK"));
    const fs::path child = d.file("blk.asc",
                                  "Version 4\nFLAG 0 0 a\nFLAG 0 40 c\nIOPIN 0 40 In\n"
                                  "SYMBOL r2 0 0 R0\nSYMATTR InstName R7\nTEXT 0 0 Left 2 !.param q=1\n");
    const fs::path top = d.file("top.asc",
                                "Version 4\nSHEET 1 880 680\nSYMBOL blk 0 0 R0\nSYMATTR InstName U1\n");
    SymbolLibrary lib(LibraryConfig{{}, std::nullopt, false});
    auto r = netlist::netlist(*Schematic::read(top.string()), top, lib, NetlistOptions{});
    // * title, * generator, X§U1, blank, heading, .subckt, R7, .param
    ASSERT_EQ(r.origins.count(3), 1u) << r.text;
    EXPECT_EQ(r.origins.at(3).instance, "U1");
    EXPECT_EQ(r.origins.at(3).line, 3u);
    EXPECT_EQ(r.origins.at(3).sheet, top);
    ASSERT_EQ(r.origins.count(7), 1u) << r.text;
    EXPECT_EQ(r.origins.at(7).instance, "R7");
    EXPECT_EQ(r.origins.at(7).sheet, d.path() / "blk.asc");
    EXPECT_EQ(r.origins.at(7).line, 5u);
    ASSERT_EQ(r.origins.count(8), 1u);
    EXPECT_EQ(r.origins.at(8).line, 7u);
    // A directive comes from a text on the sheet, so it has a line and a sheet but no instance.
    EXPECT_TRUE(r.origins.at(8).instance.empty());
    ASSERT_EQ(r.diagnostics.size(), 2u);  // pin b without a net, port c without a pin
    // Both messages concern the match of pins and ports, so they point to the block's sheet and
    // not to the one that places it.
    for (const auto& about : r.about) EXPECT_EQ(about.origin.sheet, child);
}

// A schematic named without a folder looks beside itself, in the working
// folder, as it does when named ./top.asc.
TEST(NetlistBlocks, BareFileNameSearchesTheWorkingFolder) {
    TempDir d;
    d.file("blk.asy", symbol_text("", {{"a", 1}}, "BLOCK"));
    d.file("blk.asc", "Version 4\nFLAG 0 0 a\n");
    d.file("top.asc", "Version 4\nSYMBOL blk 0 0 R0\nSYMATTR InstName X1\n");
    // The working folder belongs to the whole process. It is put back before the expectations run,
    // so a failing one cannot leave later tests in a temporary folder.
    const fs::path before = fs::current_path();
    fs::current_path(d.path());
    SymbolLibrary lib(LibraryConfig{{}, std::nullopt, false});
    auto bare = netlist::netlist(*Schematic::read("top.asc"), fs::path("top.asc"), lib, NetlistOptions{});
    auto dotted =
        netlist::netlist(*Schematic::read("./top.asc"), fs::path("./top.asc"), lib, NetlistOptions{});
    fs::current_path(before);
    // front() on an empty list would be undefined, but the streamed part is evaluated only when
    // the expectation fails, and then there is at least one message.
    EXPECT_TRUE(bare.diagnostics.empty()) << bare.diagnostics.front();
    EXPECT_NE(bare.text.find(".subckt blk a\n"), std::string::npos) << bare.text;
    // The title lines hold the two different paths, so the comparison starts at the first newline.
    EXPECT_EQ(bare.text.substr(bare.text.find('\n')), dotted.text.substr(dotted.text.find('\n')));
}

// NC nodes are numbered in the order the elements are written, so with the order reversed R2 gets
// NC_01 and NC_02 although it comes second in the sheet. The text holds both the micro sign and
// the Greek letter mu, and both must become u.
TEST_F(Parts, ReverseOrderAndMicroToU) {
    NetlistOptions o;
    o.reverse_order = true;
    o.micro_to_u = true;
    auto r = run(inst("r2", 0, "R1", "SYMATTR Value 4.7uF\n") + inst("r2", 100, "R2") +
                     "TEXT 0 0 Left 2 ;µ and μ\n",
                 o);
    EXPECT_EQ(r.text, "* t\nR2 NC_01 NC_02\nR1 NC_03 NC_04 4.7uF\n* u and u\n.backanno\n.end\n");
}

TEST_F(Parts, ShortsJoinNetsAndWriteNoLine) {
    const std::string wires = flag(0, 0, "a") + flag(0, 40, "b");
    // R1 with the value 0 merges a and b into one net, which goes on under the name b, and so both
    // ends of C1 read b. The same value on a capacitor is no short, so C1 keeps its line.
    EXPECT_EQ(lines(inst("r2", 0, "R1", "SYMATTR Value 0\n") + wires +
                    inst("c2", 0, "C1", "SYMATTR Value 0\n")),
              (std::vector<std::string>{"C1 b b 0"}));
    // Just the plain text 0 makes a short. Other ways to write zero, also in braces or with a
    // parameter behind it, leave a resistor line in the netlist.
    for (const char* v : {"0.0", "0R", "{0}", "0 tc=1"})
        EXPECT_EQ(
            lines(inst("r2", 0, "R1", std::string("SYMATTR Value ") + v + "\n") + wires).size(), 1u)
            << v;
    // A part with Prefix J joins its nets in the same way, without needing a value.
    EXPECT_EQ(lines(inst("jumper", 0, "J1") + wires + inst("c2", 0, "C1")),
              (std::vector<std::string>{"C1 b b"}));
}

// The cases compare the full list of element lines, so an extra or missing element fails as well
// as a misshapen one. Labels share the x of their instance; a pin without one shows up as an NC
// node, or is filled in for an A element.
TEST_F(Parts, ElementLineShapes) {
    // Three-pin Q gets a grounded substrate, four-pin Q a bracketed one.
    EXPECT_EQ(lines(inst("q3", 0, "Q1") + flag(0, 0, "c") + flag(0, 40, "b") + flag(0, 80, "e")),
              (std::vector<std::string>{"Q1 c b e 0 NPN"}));
    // The brackets keep the substrate node apart from the model name that follows it.
    EXPECT_EQ(lines(inst("q4", 0, "Q3") + flag(0, 0, "c") + flag(0, 40, "b") + flag(0, 80, "e") +
                    flag(0, 120, "sub")),
              (std::vector<std::string>{"Q3 c b e [sub] NPN"}));
    // Three-pin M repeats its source as bulk; an open source takes two NC nodes.
    EXPECT_EQ(lines(inst("m3", 0, "M1") + flag(0, 0, "d") + flag(0, 40, "g")),
              (std::vector<std::string>{"M1 d g NC_01 NC_02 NMOS"}));
    // A SpiceOrder gap is an MP node; the counter is shared with NC nodes.
    EXPECT_EQ(lines(inst("gap", 0, "U1") + flag(0, 40, "c") + flag(0, 80, "d")),
              (std::vector<std::string>{"X§U1 NC_01 MP_02 c d sub ;§pnba A))C)D"}));
    // A elements fill open pins and gaps with "0" (or the pin 8 node).
    EXPECT_EQ(lines(inst("gate", 0, "A1") + flag(0, 0, "in")),
              (std::vector<std::string>{"A1 in 0 0 0 0 0 0 0 AND"}));
    // Only pin 8 is labelled besides the input, and its node goes to positions 2 to 8, the
    // unconnected output at 7 included.
    EXPECT_EQ(lines(inst("gate", 0, "A1") + flag(0, 0, "in") + flag(0, 80, "com")),
              (std::vector<std::string>{"A1 in com com com com com com com AND"}));
    // A gate without a common pin still gets all eight nodes; its device
    // type stays when the instance Value holds parameters.
    EXPECT_EQ(lines(inst("buf7", 0, "A2", "SYMATTR Value ref=0.5\n") + flag(0, 0, "in") +
                    flag(0, 40, "out")),
              (std::vector<std::string>{"A2 in 0 0 0 0 0 out 0 BUF ref=0.5"}));
    // A locked part ignores the instance Value; pin names with brackets are blanked.
    EXPECT_EQ(
        lines(inst("amp1", 0, "U1", "SYMATTR Value 42\n") + flag(0, 0, "p") + flag(0, 40, "o")),
        (std::vector<std::string>{"X§U1 p o AMP1 ;§pnba )OUT"}));
    // Names that do not start with the letter get it and "§" in front.
    EXPECT_EQ(
        lines(inst("r2", 0, "Load") + flag(0, 0, "a") + flag(0, 40, "b") + inst("r2", 100, "r5") +
              flag(100, 0, "a") + flag(100, 40, "b") + inst("r2", 200, "R9", "SYMATTR Prefix X\n") +
              flag(200, 0, "a") + flag(200, 40, "b")),
        (std::vector<std::string>{"R§Load a b", "r5 a b", "X§R9 a b ;§pnba A)B"}));
    // Runs of blanks inside the value shrink to one, and those at either end go.
    EXPECT_EQ(lines(inst("r2", 0, "R1", "SYMATTR Value   10k    tol=1 \n") + flag(0, 0, "a") +
                    flag(0, 40, "b")),
              (std::vector<std::string>{"R1 a b 10k tol=1"}));
}

// Two rules act together. An attribute set by the instance replaces the symbol's attribute of that
// name as a whole, and each parameter it sets is then dropped from the remaining defaults,
// ignoring letter case. Take SpiceLine with f = 1 b=2: the symbol's SpiceLine goes, and c, d and e
// with it; b leaves Value2, so a=1 remains; f leaves SpiceLine2, so g remains.
TEST_F(Parts, SymbolDefaultsGiveWayToWhatTheInstanceSets) {
    const struct {
        const char* attrs;
        const char* line;
    } cases[] = {
        {"", "X§U1 NC_01 sub a=1 b=2 c = 3 d= {4*x} e =5 f={g(1, 2)} g='x y' ;§pnba A"},
        {"SYMATTR SpiceLine2 a=9 C=8 d=7 e=6\n", "X§U1 NC_01 sub b=2 a=9 C=8 d=7 e=6 ;§pnba A"},
        {"SYMATTR Value2 A=9\n", "X§U1 NC_01 sub A=9 c = 3 d= {4*x} e =5 f={g(1, 2)} g='x y' ;§pnba A"},
        {"SYMATTR SpiceLine f = 1 b=2\n", "X§U1 NC_01 sub a=1 f = 1 b=2 g='x y' ;§pnba A"},
        {"SYMATTR Value top g=3\n", "X§U1 NC_01 top g=3 a=1 b=2 c = 3 d= {4*x} e =5 f={g(1, 2)} ;§pnba A"},
        // Names the instance repeats stay for the elaboration to warn of.
        {"SYMATTR SpiceLine c=1 c=2\n", "X§U1 NC_01 sub a=1 b=2 c=1 c=2 f={g(1, 2)} g='x y' ;§pnba A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(inst("dflt", 0, "U1", c.attrs)), (std::vector<std::string>{c.line})) << c.attrs;
}

// Every symbol of our library, given all its parameters by the instance,
// netlists each of them once with the instance's value.
TEST(NetlistLibrary, InstanceValuesWinInEverySymbol) {
    // Works on the shipped folder itself, so a new symbol with parameters is covered without
    // touching this test.
    SymbolLibrary lib(LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, true});
    std::size_t checked = 0;
    for (const auto& e : lib.entries()) {
        auto sym = lib.load(e.path);
        ASSERT_TRUE(sym) << e.name;
        // Symbols without a Prefix are not written as plain elements, so there is no line to
        // inspect.
        if (!sym->attr("Prefix")) continue;
        std::vector<std::string> names;
        for (const char* key : {"Value", "Value2", "SpiceLine", "SpiceLine2"}) {
            std::string_view v = sym->attr(key).value_or("");
            // Finds parameter names by stepping from one equals sign to the next and walking back
            // to the blank before it. In "a=1 bc=2" the second sign is at 6 and the walk stops at
            // 4, which gives bc.
            for (std::size_t at = v.find('='); at != std::string_view::npos; at = v.find('=', at + 1)) {
                std::size_t b = at;
                while (b > 0 && v[b - 1] != ' ') --b;
                // A blank right before the equals sign leaves b equal to at, and no name is taken.
                if (b < at) names.emplace_back(v.substr(b, at - b));
            }
        }
        if (names.empty()) continue;
        std::string given;
        // Each name gets a blank in front, so the list can follow the attribute name SpiceLine2
        // directly.
        for (const auto& n : names) given += " " + n + "=7";
        // The first element line of the symbol placed alone, with attrs.
        auto line_with = [&](const std::string& attrs) {
            NetlistOptions o;
            // Without the generator line the element stands right after the title, so the second
            // line of the text is the one wanted.
            o.generator.reset();
            const std::string body =
                "Version 4\nSHEET 1 880 680\nSYMBOL " + e.name + " 0 0 R0\nSYMATTR InstName U1\n" + attrs;
            const std::string text = netlist::netlist(Schematic::parse_str(body), std::nullopt, lib, o).text;
            const std::size_t start = text.find('\n') + 1;
            return text.substr(start, text.find('\n', start) - start);
        };
        // The blank in front and the equals sign behind keep a name from matching as part of a
        // longer one: "Vos" is not counted in "dVos=1".
        auto count = [](const std::string& line, const std::string& n) {
            std::size_t k = 0;
            for (std::size_t at = line.find(" " + n + "="); at != std::string::npos; at = line.find(" " + n + "=", at + 1))
                ++k;
            return k;
        };
        // own shows the symbol's defaults, set the same symbol with every collected name given as
        // 7.
        const std::string own = line_with(""), set = line_with("SYMATTR SpiceLine2" + given + "\n");
        for (const auto& n : names) {
            EXPECT_EQ(count(own, n), 1u) << e.name << ": " << n << " in " << own;
            EXPECT_EQ(count(set, n), 1u) << e.name << ": " << n << " in " << set;
            // Together with the count of one above, this shows that the single setting left is the
            // instance's and not the default.
            EXPECT_NE(set.find(" " + n + "=7"), std::string::npos) << e.name << ": " << set;
        }
        ++checked;
    }
    // Guards against an empty run, for instance when the library lists no entries or no parameters
    // are recognised.
    EXPECT_GT(checked, 10u);
}

// In the first case Out is open and goes unreported; in the second both Out and Com are open and
// the list is empty. An ordinary part such as the resistor reports each of its open pins. The
// element lines don't show this difference, because an A element gets a node in every position.
TEST_F(Parts, OpenInputsOfAnAElementAreReportedItsOpenOutputsNot) {
    auto open = [&](const std::string& body) {
        std::vector<std::string> out;
        for (const auto& p : run(body).open_pins) out.push_back(p.origin.instance + " " + p.pin);
        return out;
    };
    EXPECT_EQ(open(inst("gate", 0, "A1") + flag(0, 80, "com")), (std::vector<std::string>{"A1 In"}));
    EXPECT_EQ(open(inst("gate", 0, "A1") + flag(0, 0, "in")), (std::vector<std::string>{}));
    EXPECT_EQ(open(inst("r2", 0, "R1")), (std::vector<std::string>{"R1 A", "R1 B"}));
}

// The instance is spread into one element for each index, and its index picks the member of the
// net's bus. C1[1] finds member 1 in D[1:0] and takes D[1]; 2 and 3 are not in that range, so
// those elements keep the whole name. Net 0 is no bus and is shared by the three.
TEST_F(Parts, BussedInstancesAndNets) {
    EXPECT_EQ(lines(inst("c2", 0, "C1[1:3]") + flag(0, 0, "D[1:0]") + flag(0, 40, "0")),
              (std::vector<std::string>{"C1[1] D[1] 0", "C1[2] D[1:0] 0", "C1[3] D[1:0] 0"}));
}

// U4 and U5 use the same symbol and so share one .lib line whose heading names both, while R1
// brings its own file through an attribute of the instance.
TEST_F(Parts, DefaultModelsAndModelFiles) {
    auto r = run(inst("d2", 0, "D1") + inst("q3", 100, "Q1") + inst("libpart", 200, "U4") +
                 inst("libpart", 300, "U5") + inst("r2", 400, "R1", "SYMATTR ModelFile b.lib\n"));
    // One NPN transistor is enough to bring in both bipolar model cards. The cards stand directly
    // before the library of their kind, and the search text fixes that order.
    const auto at = r.text.find(
        ".model D D\n.lib cmp/standard.dio\n.model NPN NPN\n.model PNP PNP\n"
        ".lib cmp/standard.bjt\n");
    EXPECT_NE(at, std::string::npos) << r.text;
    const std::string sym_path = (dir.path() / "libpart.asy").string();
    EXPECT_NE(r.text.find(
                  "* Library below included based on ModelFile attribute of instance X§U4, X§U5 (" +
                  sym_path +
                  ")\n.lib amps.lib\n* Library below included based on ModelFile attribute of "
                  "instance R1 (" +
                  (dir.path() / "r2.asy").string() + ")\n.lib b.lib\n.backanno\n"),
              std::string::npos)
        << r.text;
    // Turning model_libs off removes the standard library lines. D1 has no model file of its own,
    // so no .lib may be left at all.
    NetlistOptions cards_only;
    cards_only.model_libs = false;
    EXPECT_EQ(run(inst("d2", 0, "D1"), cards_only).text.find(".lib"), std::string::npos);
}

// The third instance already owns noname1, so the numbers given out start at 2. That works only
// when the names in use are known before the first unnamed instance gets one, as the owner comes
// last in the sheet.
TEST_F(Parts, UnnamedInstancesGetUniqueNamesAndAWarning) {
    auto r = run("SYMBOL r2 0 0 R0\nSYMBOL r2 100 0 R0\n" + inst("r2", 200, "noname1"));
    EXPECT_EQ(r.text,
              "* t\nR§noname2 NC_01 NC_02\nR§noname3 NC_03 NC_04\nR§noname1 NC_05 "
              "NC_06\n.backanno\n.end\n");
    EXPECT_EQ(r.diagnostics, (std::vector<std::string>{
                                 "Instance of symbol r2 has no name; netlisted as R§noname2",
                                 "Instance of symbol r2 has no name; netlisted as R§noname3"}));
}

// The labels in and In are the same net in different letter case, so the port appears once, in the
// spelling met first. The analysis directive is dropped with a message, whereas .param stays. So
// does .stepper, which shows that directives are matched as whole words and not by how they begin.
TEST_F(Parts, SubcircuitExport) {
    const std::string body =
        flag(0, 0, "in") + "IOPIN 0 0 In\n" + flag(0, 40, "OUT") + "IOPIN 0 40 Out\n" +
        flag(0, 80, "In") + "IOPIN 0 80 In\n" + inst("r2", 0, "R1", "SYMATTR Value 1k\n") +
        "TEXT 0 0 Left 2 !.tran 1m\nTEXT 0 0 Left 2 !.param x=1\nTEXT 0 0 Left 2 !.stepper\n";
    NetlistOptions o;
    o.generator.reset();
    auto r = netlist_subckt(Schematic::parse_str("Version 4\n" + body), std::nullopt, lib, o,
                            "filt", std::nullopt);
    EXPECT_EQ(
        r.text,
        "* filt subcircuit, exported from filt.asc\n.subckt filt in OUT\nR1 in OUT 1k\n.param x=1\n"
        ".stepper\n.ends filt\n");
    EXPECT_EQ(r.diagnostics, (std::vector<std::string>{"Left out of the subcircuit: .tran 1m"}));
    // A sheet without ports is not a hard failure: a result still comes back, and the message
    // tells the user what to label.
    auto none = netlist_subckt(Schematic::parse_str("Version 4\n"), std::nullopt, lib, o, "e",
                               std::nullopt);
    EXPECT_EQ(none.diagnostics,
              (std::vector<std::string>{
                  "e has no ports: label nets as input, output or bidirectional ports"}));
}

// The letter changes only where it directly follows a complete number, in either case: 2e-3u
// qualifies, but 1eu does not because its exponent has no digits. A blank before the letter, a
// number that is only a dot, and an expression in braces are left alone. What comes after the
// letter does not matter, as 4.7uF and 1u5 show.
TEST(NetlistText, MicroSign) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"1u", "1µ"},
        {"4.7uF", "4.7µF"},
        {"1U", "1µ"},
        {"1u5", "1µ5"},
        {"1u Rser=1", "1µ Rser=1"},
        {"2e-3u", "2e-3µ"},
        {"{1u}", "{1u}"},
        {"u1", "u1"},
        {".u", ".u"},
        {"1e-6", "1e-6"},
        {"1 u", "1 u"},
        {"1eu", "1eu"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(micro_sign(in), out) << in;
}

// Ranges include both ends and may run up or down, so R1[2:0] gives 2, 1, 0 in that order. Blanks
// inside the brackets are allowed, but a single index is not a bus, and nothing may follow the
// closing bracket. The last bad case spans the full 64-bit range, whose member count would not fit
// in that type.
TEST(NetlistText, BusNames) {
    EXPECT_EQ(parse_bus("C1[1:3]")->indices, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(parse_bus("R1[2:0]")->indices, (std::vector<std::int64_t>{2, 1, 0}));
    EXPECT_EQ(parse_bus("N[-1:1]")->indices, (std::vector<std::int64_t>{-1, 0, 1}));
    EXPECT_EQ(parse_bus("B[ 4 : 4 ]")->base, "B");
    for (const char* bad : {"X[1]", "X[1:2]a", "X[a:2]", "X[:2]", "X1",
                            "X[-9223372036854775808:9223372036854775807]"})
        EXPECT_FALSE(parse_bus(bad)) << bad;
    // The number is an index value and not a position: 1 picks D[1] although it is listed first.
    // An index outside the range, or none at all, returns the name unchanged.
    EXPECT_EQ(bus_member("D[1:0]", 1), "D[1]");
    EXPECT_EQ(bus_member("D[1:0]", 5), "D[1:0]");
    EXPECT_EQ(bus_member("D[1:0]", std::nullopt), "D[1:0]");
}

TEST(NetlistLibraryFolder, StandardModelFilesAndSymbolPathsFollowTheLtspiceFolder) {
    // Models a program folder with its symbols under sym. The standard model files are expected in
    // cmp, next to sym, and none are created: only the paths written into the netlist are checked.
    TempDir lt;
    lt.file("sym/OpAmps/op.asy",
            symbol_text("SYMATTR Prefix X\nSYMATTR SpiceModel OP\nSYMATTR ModelFile op.lib\n",
                        {{"A", 1}}));
    lt.file("sym/d2.asy", symbol_text("SYMATTR Prefix D\nSYMATTR Value D\n", {{"A", 1}, {"K", 2}}));
    SymbolLibrary lib(LibraryConfig{{}, lt.path() / "sym", false});
    // The doubled backslash, as a sheet stores it, separates the folder from the symbol's name.
    const Schematic sch =
        Schematic::parse_str("Version 4\n" + inst("OpAmps\\\\op", 0, "U1") + inst("d2", 100, "D1"));

    auto plain = netlist::netlist(sch, std::nullopt, lib, NetlistOptions{});
    EXPECT_NE(
        plain.text.find(".model D D\n.lib " + (lt.path() / "cmp" / "standard.dio").string() + "\n"),
        std::string::npos)
        << plain.text;
    EXPECT_NE(plain.text.find("instance X§U1 (" + (lt.path() / "sym/OpAmps/op.asy").string() +
                              ")\n.lib op.lib\n"),
              std::string::npos)
        << plain.text;

    NetlistOptions win;
    // Changes only how paths are written: the symbols are still read from the temporary folder.
    // The given text replaces the program folder and the rest is joined with backslashes, so
    // sym/OpAmps/op.asy becomes C:\LT\sym\OpAmps\op.asy.
    win.lib_dir_text = "C:\\LT";
    auto w = netlist::netlist(sch, std::nullopt, lib, win);
    EXPECT_NE(w.text.find(".lib C:\\LT\\cmp\\standard.dio\n"), std::string::npos) << w.text;
    EXPECT_NE(w.text.find("instance X§U1 (C:\\LT\\sym\\OpAmps\\op.asy)\n"), std::string::npos)
        << w.text;
}

// Blocks count as the same when their names differ only in letter case. X1 and X2 keep their own
// spelling on the instance lines, while the one definition uses the spelling met first.
TEST(NetlistBlocks, OneDefinitionPerBlockWhateverTheCaseOrRecursion) {
    TempDir d;
    const std::string block_sym = symbol_text("", {{"p", 1}}, "BLOCK");
    d.file("syms/Sub.asy", block_sym);
    d.file("self.asy", block_sym);
    // The sheet of Sub is not beside its symbol but beside the using sheet.
    d.file("sheets/sub.ASC",
           "Version 4\nFLAG 0 0 p\nIOPIN 0 0 BiDir\nFLAG 0 0 extra\nIOPIN 0 0 In\n");
    // The sheet places its own symbol. Its definition must appear once, with the inner instance
    // referring back to it, or the netlister would never finish.
    d.file("self.asc", "Version 4\nFLAG 0 0 p\nSYMBOL self 0 0 R0\nSYMATTR InstName X1\n");
    SymbolLibrary lib(LibraryConfig{{d.path()}, std::nullopt, false});
    const std::string top = "Version 4\nFLAG 0 0 n\n" + inst("Sub", 0, "X1") +
                            inst("SUB", 0, "X2") + inst("self", 0, "X3");
    // No top.asc is written to disk. The path only tells the netlister which folder to search for
    // the sheet of Sub.
    auto r = netlist::netlist(Schematic::parse_str(top), d.path() / "sheets/top.asc", lib,
                              NetlistOptions{});
    EXPECT_NE(r.text.find("X§X1 n Sub\nX§X2 n SUB\nX§X3 n self\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find(".subckt Sub p\n.ends Sub\n\n.subckt self p\nX§X1 p self\n.ends self\n"),
              std::string::npos)
        << r.text;
    EXPECT_EQ(
        r.diagnostics,
        (std::vector<std::string>{"Block Sub: port extra in Sub.asc has no pin on the symbol"}));
}
