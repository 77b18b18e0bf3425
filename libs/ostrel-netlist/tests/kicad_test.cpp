#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ostrel_netlist/kicad.hpp"
#include "ostrel_netlist/parser.hpp"

using namespace ostrel_netlist::kicad;
using ostrel_netlist::diag::Severity;

namespace {

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(OSTREL_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::size_t count_lines(std::string_view s) {
    return std::count(s.begin(), s.end(), '\n');
}

}  // namespace

TEST(Kicad, RecognisesExports) {
    EXPECT_TRUE(is_kicad_export(".title KiCad schematic\nR1 a b 1\n"));
    EXPECT_TRUE(is_kicad_export("\xEF\xBB\xBF\n  \r\n.TITLE My KICAD board\r\n"));
    EXPECT_FALSE(is_kicad_export("* .title kicad\n"));
    EXPECT_FALSE(is_kicad_export("* comment\n.title kicad\n"));
    EXPECT_FALSE(is_kicad_export(""));
    EXPECT_TRUE(is_kicad_for(Dialect::Kicad, "x"));
    EXPECT_FALSE(is_kicad_for(Dialect::Ltspice, ".title kicad"));
    EXPECT_TRUE(is_kicad_for(Dialect::Auto, ".title kicad"));
}

TEST(Kicad, DialectNames) {
    EXPECT_EQ(parse_dialect(""), Dialect::Auto);
    EXPECT_EQ(parse_dialect(" AUTO "), Dialect::Auto);
    EXPECT_EQ(parse_dialect("KiCad-NGSpice"), Dialect::Kicad);
    EXPECT_EQ(parse_dialect("spice"), Dialect::Ltspice);
    EXPECT_EQ(parse_dialect("hspice"), std::nullopt);
}

TEST(Kicad, StatementsJoinContinuationsAndStripComments) {
    auto st = statements("title\n* c\nR1 a \"x;y\" 1k ; c\n+ tc=1 ; more\n\n+ m=2\n");
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].lines, (std::vector<std::size_t>{2, 3, 5}));
    EXPECT_EQ(st[0].text, "R1 a \"x;y\" 1k tc=1 m=2");
    EXPECT_EQ(st[0].keyword(), "r1");
    EXPECT_EQ(st[0].tokens().size(), 6u);
    EXPECT_TRUE(is_placeholder({"U1", "__U1"}));
    EXPECT_TRUE(is_placeholder({"r5", "__R5"}));
    EXPECT_FALSE(is_placeholder({"U3", "__U4"}));
    EXPECT_FALSE(is_placeholder({".x", "__.x"}));
}

TEST(Kicad, LowersExportKeepingLineCount) {
    std::string in = read_fixture("kicad_export.cir");
    ASSERT_FALSE(in.empty());
    ASSERT_TRUE(is_kicad_export(in));
    Lowered run = lower(in, false);
    EXPECT_EQ(count_lines(run.text), count_lines(in));
    EXPECT_EQ(run.unmodeled, (std::vector<std::string>{"U3"}));
    EXPECT_EQ(run.xspice, (std::vector<std::string>{"a1"}));

    struct Want {
        Severity severity;
        std::string code;
        std::string message;
        std::size_t line;
    };
    const Want want[] = {
        {Severity::Note, "kicad-lowered", "`.save all` dropped: every vector is saved by default",
         5},
        {Severity::Note, "kicad-lowered",
         "`.PROBE v(out)` dropped: every vector is saved by default", 6},
        {Severity::Note, "kicad-lowered", "XSPICE model `amp1` (gain) dropped", 7},
        {Severity::Error, "unmodeled-part",
         "U3 has no SPICE model in KiCad (exported as a placeholder without pins); give it Sim.* "
         "fields, or "
         "import through a hand-off bundle (`ostrel kicad import`) to use a stand-in",
         10},
        {Severity::Error, "unsupported-xspice",
         "a1 is an XSPICE code-model instance, which is not supported", 12},
        {Severity::Warning, "kicad-lowered",
         ".control block skipped: ngspice scripting is not supported", 15},
    };
    ASSERT_EQ(run.notes.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(run.notes[i].severity, want[i].severity) << i;
        EXPECT_EQ(run.notes[i].code, want[i].code) << i;
        EXPECT_EQ(run.notes[i].message, want[i].message) << i;
        EXPECT_EQ(run.notes[i].line, want[i].line) << i;
    }
    EXPECT_EQ(run.notes[3].element, "U3");
    EXPECT_EQ(run.notes[0].element, std::nullopt);

    std::string expected = read_fixture("kicad_export.lowered.cir");
    EXPECT_EQ(run.text, expected);

    // The native parser meets none of the ngspice-only lines.
    auto parsed = ostrel_netlist::parser::parse_str(run.text, "kicad_export.cir");
    for (const auto& d : parsed.diagnostics)
        EXPECT_NE(d.code, ostrel_netlist::diag::DiagCode::UnknownDirective);
    EXPECT_EQ(parsed.stmts.size(), 7u);  // V1 R1 C1, two .model, U4, .tran

    Lowered imp = lower(in, true);
    EXPECT_EQ(imp.notes[3].severity, Severity::Note);
    EXPECT_EQ(imp.notes[3].message, "U3 has no SPICE model in KiCad");
}

TEST(Kicad, UnclosedControlRunsToEnd) {
    Lowered l = lower(".title kicad\nR1 a b 1\n.control\nrun\n", false);
    EXPECT_EQ(l.text, ".title kicad\nR1 a b 1\n*.control\n*run\n");
    ASSERT_EQ(l.notes.size(), 1u);
    EXPECT_EQ(l.notes[0].line, 3u);
}
