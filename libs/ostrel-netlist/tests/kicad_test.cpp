/*
 * Checks how ngspice decks exported by KiCad are rewritten into text the native parser takes. A
 * deck is recognised by its title or by the chosen dialect, and lower() then returns new text plus
 * notes with severity, code and line. Lines without a counterpart are commented out rather than
 * deleted, so line numbers still match the export. The tests compare whole texts and exact
 * messages, so a change of wording shows up here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>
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
    // The first line with text decides: a byte order mark, blank lines and letter case do not
    // matter, but a comment ahead of .title makes the answer no. In is_kicad_for a named dialect
    // overrides the text, which counts for Auto alone.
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
    // Names are trimmed and compared without case. An empty one means Auto, while an unknown one
    // gives no value, so a caller can tell the two apart.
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
    // The second word of a placeholder is two underscores and the part's own reference, compared
    // without case. `U3` with `__U4` is not one, nor is a name that starts with a dot.
    EXPECT_TRUE(is_placeholder({"U1", "__U1"}));
    EXPECT_TRUE(is_placeholder({"r5", "__R5"}));
    EXPECT_FALSE(is_placeholder({"U3", "__U4"}));
    EXPECT_FALSE(is_placeholder({".x", "__.x"}));
}

TEST(Kicad, LowersExportKeepingLineCount) {
    std::string in = read_fixture("kicad_export.cir");
    // read_fixture gives an empty string when the file cannot be opened, so this tells a lost
    // fixture from a wrong result.
    ASSERT_FALSE(in.empty());
    ASSERT_TRUE(is_kicad_export(in));
    Lowered run = lower(in, false);
    // One line out for each line in keeps later parser messages on the matching line of the
    // export.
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

    // With true as second argument the missing model of U3 drops from error to note and the
    // message loses its advice; the other findings keep their places in the list.
    Lowered imp = lower(in, true);
    EXPECT_EQ(imp.notes[3].severity, Severity::Note);
    EXPECT_EQ(imp.notes[3].message, "U3 has no SPICE model in KiCad");
}

TEST(Kicad, UnclosedControlRunsToEnd) {
    Lowered l = lower(".title kicad\nR1 a b 1\n.control\nrun\n", false);
    EXPECT_EQ(l.text, ".title kicad\nR1 a b 1\n*.control\n*run\n");
    ASSERT_EQ(l.notes.size(), 1u);
    // Note lines count from 1, unlike the indices in a statement's `lines`.
    EXPECT_EQ(l.notes[0].line, 3u);
    EXPECT_EQ(l.notes[0].message,
              ".control block skipped: ngspice scripting is not supported; `.endc` is missing, so the 1 line "
              "after `.control` went with it");
}

// The analyses of a control block are not run, and the note says which.
TEST(Kicad, ControlBlockAnalysesAreNamed) {
    Lowered l = lower(".title kicad\nR1 a 0 1\n.control\nop\ntran 1u 1m\nop\nprint v(a)\n.endc\n", false);
    // `op` is named once though it stands twice, in order of first use, and `print` is left out
    // since it is no analysis.
    ASSERT_EQ(l.notes.size(), 1u);
    EXPECT_EQ(l.notes[0].message,
              ".control block skipped: ngspice scripting is not supported; its analyses (`op`, `tran`) are not "
              "run: write each as a dot command in the deck (`.op`, `.tran ...`)");
}

// Lines ngspice means otherwise than the native reader are rewritten in
// place; every other line stays as it is.
TEST(Kicad, RewritesNgspiceForms) {
    // Spaces replace the parentheses of `( 9 )`, which keeps the columns. JS becomes IS only if
    // the card has no IS. An added Rser=0 goes before a comment and onto the last continuation
    // line. Values of an r, c or l card are copied to the element and the card is commented out.
    // `.tran 1u 10m` gets a start of 0 so that 1u can stand fourth, as the maximum step; with a
    // step of 1m, or a fourth value given, nothing is added.
    const std::pair<std::string, std::string> cases[] = {
        {"L1 a b 1m", "L1 a b 1m Rser=0"},
        {"L1 a b 1m ; coil", "L1 a b 1m Rser=0 ; coil"},
        {"L1 a b 1m Rser=2", "L1 a b 1m Rser=2"},
        {"L2 a b\n+ 1u", "L2 a b\n+ 1u Rser=0"},
        {"V1 Net-_R1-Pad1_ GND ( 9 )", "V1 Net-_R1-Pad1_ GND   9  "},
        {"I1 a 0 (2m)", "I1 a 0  2m "},
        {"V1 a 0 SIN(0 1 1k)", "V1 a 0 SIN(0 1 1k)"},
        {"Vmic 3 1 ac SIN(0 0.02 440)", "Vmic 3 1 ac 1 SIN(0 0.02 440)"},
        {"V1 a 0 dc 1 ac", "V1 a 0 dc 1 ac 1"},
        {"V1 a 0 dc 1 ac 2 90", "V1 a 0 dc 1 ac 2 90"},
        {".model DJ D(JS=1e-9 N=1)", ".model DJ D(IS=1e-9 N=1)"},
        {".model DJ D(js = 1e-9)", ".model DJ D(is = 1e-9)"},
        {".model DJ D(IS=1n JS=2n)", ".model DJ D(IS=1n JS=2n)"},
        {".model DJ D(JSW=1n)", ".model DJ D(JSW=1n)"},
        {"R2 a 0 RM\n.model RM r(r=10Meg tc1=100u)", "R2 a 0 10Meg tc1=100u\n*.model RM r(r=10Meg tc1=100u)"},
        {"C2 a 0 1p CM\n.model CM C(tc1=1m)", "C2 a 0 1p tc1=1m\n*.model CM C(tc1=1m)"},
        {"L3 a 0 LM\n.model LM L(l=1u)", "L3 a 0 1u Rser=0\n*.model LM L(l=1u)"},
        {".tran 1u 10m", ".tran 1u 10m 0 1u"},
        {".tran 1u 10m 1m uic", ".tran 1u 10m 1m 1u uic"},
        {".tran 1m 10m", ".tran 1m 10m"},
        {".tran 1u 10m 0 5u", ".tran 1u 10m 0 5u"},
    };
    for (const auto& [in, want] : cases) {
        Lowered l = lower(".title KiCad schematic\n" + in + "\n", false);
        EXPECT_EQ(l.text, ".title KiCad schematic\n" + want + "\n") << in;
        for (const auto& n : l.notes) EXPECT_NE(n.severity, Severity::Error) << in << ": " << n.message;
    }
}

// What cannot be read the ngspice way is refused, naming what is not read.
TEST(Kicad, RefusesNgspiceFormsItCannotRead) {
    // The number is the column of the opening parenthesis, counted from 1: `V1 a GND ` takes 9, so
    // it is 10. A 0 leaves the column unchecked. A card is refused if it sets names that are not
    // read, listed together in one message, or if neither it nor the element gives a value.
    const std::tuple<std::string, std::string, std::size_t> cases[] = {
        {"V1 a GND ( 9 1 )", "V1: `( 9 1 )` is not read: in parentheses a source takes one DC value, as in `( 9 )`", 10},
        {"V1 a 0 (dc 9)", "V1: `(dc 9)` is not read: in parentheses a source takes one DC value, as in `( 9 )`", 8},
        {"R2 a 0 RM\n.model RM r(rsh=10 narrow=1u)",
         "R2: `rsh`, `narrow` of `.model RM` is not read (a card gives only the resistance, tc1 and tc2 here); "
         "write the value on the line", 0},
        {"C2 a 0 CM\n.model CM c(tc1=1m)", "C2: `.model CM` gives no capacitance; write the value on the line", 0},
    };
    for (const auto& [in, message, col] : cases) {
        Lowered l = lower(".title KiCad schematic\n" + in + "\n", false);
        const LowerNote* refusal = nullptr;
        for (const auto& n : l.notes)
            if (n.severity == Severity::Error) refusal = &n;
        ASSERT_TRUE(refusal) << in;
        EXPECT_EQ(refusal->code, "unsupported-ngspice");
        EXPECT_EQ(refusal->message, message);
        EXPECT_EQ(refusal->line, 2u);
        if (col) {
            EXPECT_EQ(refusal->col, col) << in;
        }
    }
}


// A file the deck includes has no title line: its first line is lowered too.
TEST(Kicad, IncludedFileHasNoTitle) {
    // The third argument says whether line one is a title; without it, as in the tests above, it
    // is one. Adding Rser=0 yields no note, so .save accounts for the only one.
    Lowered l = lower(".save all\nL1 a b 1u\n", false, false);
    EXPECT_EQ(l.text, "*.save all\nL1 a b 1u Rser=0\n");
    ASSERT_EQ(l.notes.size(), 1u);
    EXPECT_EQ(l.notes[0].line, 1u);
}

// What a line is lowered to but cannot give is one warning: an r, c or l
// card no line of its own file names reaches no other file; the power
// probes KiCad writes are not formed.
TEST(Kicad, WarnsOfWhatALoweredLineCannotGive) {
    struct Case {
        const char* in;
        bool title;
        const char* text;
        const char* warning;
    };
    // The export test drops `.PROBE v(out)` with a mere note, since vectors are saved anyway;
    // `p(V1)` is a warning because that value is not to be had.
    const Case cases[] = {
        {".model RM r(r=1k)\n", false, "*.model RM r(r=1k)\n",
         "`.model RM r` is read only into lines of its own file, and none names it: a line of another file "
         "that names it gets no value from it"},
        {".title KiCad schematic\n.probe p(V1)\n", true, ".title KiCad schematic\n*.probe p(V1)\n",
         "`.probe p(V1)` dropped: power vectors such as p(V1) are not available; plot the product of a part's "
         "voltage and current instead"},
    };
    for (const Case& c : cases) {
        Lowered l = lower(c.in, false, c.title);
        EXPECT_EQ(l.text, c.text);
        ASSERT_EQ(l.notes.size(), 1u) << c.in;
        EXPECT_EQ(l.notes[0].severity, Severity::Warning);
        EXPECT_EQ(l.notes[0].message, c.warning);
    }
}

// Every name the help and the refusal list is one the program takes.
TEST(Kicad, ListedDialectNamesAreTaken) {
    std::string names(DIALECT_NAMES);
    // Blanking the punctuation leaves plain words for the stream to split; the joining `or` is
    // skipped below.
    for (char& c : names)
        if (c == ',' || c == '(' || c == ')') c = ' ';
    std::istringstream words(names);
    std::size_t taken = 0;
    for (std::string w; words >> w;)
        if (w != "or") {
            EXPECT_TRUE(parse_dialect(w)) << w;
            ++taken;
        }
    // Without a lower limit an empty list would pass, as the loop would then check nothing.
    EXPECT_GE(taken, 6u);
}
