/*
 * Checks the parser from netlist text to statement tree. Parsing returns a Netlist that holds
 * nested statements, diagnostics and the sources their spans point into, so a test can follow a
 * span back to a line or to the exact text. The cases centre on blocks: what closes them, what
 * they keep when left open and which message results. Bad input is expected to give diagnostics
 * beside the statements that could still be read.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "ostrel_netlist/source.hpp"

using namespace test;
using ostrel_netlist::diag::DiagCode;
using ostrel_netlist::diag::Severity;

TEST(Driver, SubcktClosedByOtherNameWarnsAtItsLine) {
    Netlist n = parse(".subckt a 1 2\nR1 1 2 1k\n.ends b\n");
    ASSERT_EQ(n.stmts.size(), 1u);
    auto* s = n.stmts[0].kind.as<StmtKind::Subckt>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "a");
    ASSERT_EQ(s->body.size(), 1u);
    EXPECT_TRUE(s->body[0].kind.is<StmtKind::Element>());
    ASSERT_EQ(n.diagnostics.size(), 1u);
    EXPECT_EQ(n.diagnostics[0].message, ".ends b does not match .subckt a");
    EXPECT_EQ(n.diagnostics[0].severity, Severity::Warning);
    EXPECT_EQ(n.sources.files[0].line_col(n.diagnostics[0].span->start).first, 4u);
}

TEST(Driver, BlockErrors) {
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    };
    // A lone `.lib fast` draws no message, whereas an unclosed `.lib slow` after a closed section
    // does: the one-word form is not taken as an open section when no `.endl` occurs at all. A
    // blank before `;` matters too, since `data=1;2` looks like a list cut short and is reported,
    // while `data=1 ;2` is a plain comment.
    const Case cases[] = {
        {".subckt x 1\nR1 1 0 1\n", {"missing .ends for .subckt x"}},
        {".ends\n", {".ends without .subckt (ignored)"}},
        {".endl\n", {}},
        {".lib fast\n.subckt y 1\n.endl\n", {"missing .ends"}},
        {".lib fast\n.endl\n.lib slow\n", {"missing .endl for .lib section slow"}},
        {".lib fast\n", {}},
        {".end\nR1 a b 1\nR2 a b 1\n", {"2 statements after .end ignored"}},
        {".end\nR1 a b 1\n", {"1 statement after .end ignored"}},
        {"+ R1 a b 1\n", {"Unrecognized statement starting with `+`"}},
        {"N1 a b x\n",
         {"Expected device instantiation or directive here. (unknown element type `N` in `N1`)"}},
        {"1abc\n", {"Unrecognized statement starting with `1`"}},
        {"&1 a b\n@x\n", {}},
        {"\xC3\x9C"
         "1 a b\n",
         {"Unsupported proprietary element `\xC3\x9C"
          "1`"}},
        {".machine\nstate a 0\n", {"missing .endmachine"}},
        {".digital\nU1 a b data=1;2\n.enddigital\n",
         {"`1;2`: `;` starts a comment, so the `data=` list ends at `1` and the rest of the line "
          "is ignored; "
          "separate list items with commas or spaces"}},
        {".digital\nU1 a b data=1 ;2\n.enddigital\n", {}},
        {".endmachine\n", {".endmachine without .machine"}},
        {".enddigital\n", {".enddigital without .digital"}},
    };
    // Whole vectors are compared, so an extra or reordered message fails the case, and `{}`
    // demands silence.
    for (const auto& c : cases) EXPECT_EQ(messages(parse(c.text)), c.messages) << c.text;
}

TEST(Driver, LibSectionNestsSubckt) {
    Netlist n = parse(".lib fast\n.subckt y 1\n.endl\n");
    ASSERT_EQ(n.stmts.size(), 1u);
    auto* sec = n.stmts[0].kind.as<StmtKind::LibSection>();
    ASSERT_TRUE(sec);
    EXPECT_EQ(sec->name, "fast");
    ASSERT_EQ(sec->body.size(), 1u);
    EXPECT_TRUE(sec->body[0].kind.is<StmtKind::Subckt>());
    // `.endl` closes the open subcircuit along with the section, and the message points at the
    // `.subckt` header that lacks its end.
    EXPECT_EQ(snippet(n, *n.diagnostics[0].span), ".subckt y 1");
}

TEST(Driver, BlocksCollectRawLines) {
    Netlist m = parse(".machine\nstate a 0\n.ENDMACHINE\nR1 a b 1\n");
    ASSERT_EQ(m.stmts.size(), 2u);
    EXPECT_EQ(m.stmts[0].kind.as<StmtKind::Machine>()->lines,
              (std::vector<std::string>{"state a 0"}));
    Netlist open = parse(".machine\nstate a 0\nR1 a b 1\n");
    // Without `.endmachine` the block takes in what follows as raw text, so the R1 line becomes
    // its second line and not an element.
    EXPECT_EQ(open.stmts[0].kind.as<StmtKind::Machine>()->lines.size(), 2u);
    Netlist d = parse(".digital\nU1 a b\n.enddigital\n");
    EXPECT_EQ(d.stmts[0].kind.as<StmtKind::Digital>()->lines, (std::vector<std::string>{"U1 a b"}));
}

TEST(Driver, EmptyAndTitleOnly) {
    Netlist e = ostrel_netlist::parser::parse_str("", "e.cir");
    EXPECT_EQ(e.title, "");
    EXPECT_TRUE(e.stmts.empty());
    EXPECT_TRUE(e.diagnostics.empty());
    Netlist t = ostrel_netlist::parser::parse_str("My circuit\n", "t.cir");
    EXPECT_EQ(t.title, "My circuit");
    EXPECT_TRUE(t.stmts.empty());
}

TEST(Driver, ElementLettersAndSpans) {
    Netlist n = parse("Rload out 0 {2*R} tc=1m,2u\n");
    auto* e = only(n).kind.as<StmtKind::Element>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "Rload");
    // The letter is folded to lower case while the name keeps its spelling, so code that switches
    // on the letter needs one case per element.
    EXPECT_EQ(e->letter, U'r');
    EXPECT_EQ(snippet(n, e->name_span), "Rload");
    // The arguments are `out`, `0`, `{2*R}` and `tc=1m,2u`; the comma does not split the last one.
    ASSERT_EQ(e->args.size(), 4u);
    EXPECT_EQ(snippet(n, e->args[2].span), "{2*R}");
    EXPECT_EQ(snippet(n, e->args[3].span), "tc=1m,2u");
    EXPECT_TRUE(n.diagnostics.empty());
}

TEST(Driver, ParseSourceWithoutTitle) {
    ostrel_netlist::source::SourceMap map;
    map.add(
        ostrel_netlist::source::SourceFile("main", "t\n", ostrel_netlist::source::Encoding::Utf8));
    auto id = map.add(ostrel_netlist::source::SourceFile("inc.lib", "R1 a b 1\n.lib TT\n.endl\n",
                                                         ostrel_netlist::source::Encoding::Utf8));
    // Passing false makes the first line of the included file a statement; with true, R1 would be
    // taken as a title. The spans carry the id that add returned, not that of the first file.
    auto p = ostrel_netlist::parser::parse_source(map, id, false);
    EXPECT_EQ(p.title, "");
    ASSERT_EQ(p.stmts.size(), 2u);
    EXPECT_EQ(p.stmts[0].span.file, id);
    EXPECT_EQ(p.stmts[1].kind.as<StmtKind::LibSection>()->name, "tt");
}

TEST(Driver, RaisedCancelFlagStopsTheParse) {
    std::string text = "* t\n.subckt a 1 2\n";
    for (int i = 0; i < 5000; ++i) text += "R" + std::to_string(i) + " 1 2 1k\n";
    // The flag is up before the parse begins, so the result must be empty, without even the
    // subcircuit that was opened.
    std::atomic<bool> cancel{true};
    auto stopped = ostrel_netlist::parser::parse_str(text, "t.cir", &cancel);
    EXPECT_TRUE(stopped.stmts.empty());
    // No "missing .ends" for a block the parse never reached the end of.
    EXPECT_TRUE(stopped.diagnostics.empty());
    cancel = false;
    auto whole = ostrel_netlist::parser::parse_str(text, "t.cir", &cancel);
    // With the flag lowered the same text is read to its end. The 5000 resistors belong to the
    // unclosed subcircuit, which leaves one statement at the top level.
    ASSERT_EQ(whole.stmts.size(), 1u);
}
