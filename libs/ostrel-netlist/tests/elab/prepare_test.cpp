/*
 * Runs small decks, written as string literals, through the text passes that ready a netlist for
 * reading, and compares the results byte for byte. Step signs, default lines and the choice of
 * analysis are tried singly first. The last test sends one deck through prepare_text, which
 * combines them, so a change in one pass can show up there as well. The passes take and return
 * plain text, and the tests share no state.
 */
#include "ostrel_netlist/elab/prepare.hpp"

#include <gtest/gtest.h>

using namespace ostrel_netlist::elab;
using namespace ostrel_netlist::elab::prep;

// The increment must point from start to stop: 10k down to 1k needs -1k, so `1k` gains a minus,
// `+1k` swaps its plus for one, and 1k up to 10k loses the minus of `-1k`. Equal ends, a zero
// increment, a braced value and `oct` or `list` sweeps are left alone. Commas, a CRLF ending and a
// trailing comment must come through unchanged.
TEST(Prep, StepSignFixes) {
    struct Case {
        const char* in;
        const char* out;
        bool fixed;
    };
    const Case cases[] = {
        {".step param R 1k 10k -1k\n", ".step param R 1k 10k 1k\n", true},
        {".step param R 10k 1k 1k\n", ".step param R 10k 1k -1k\n", true},
        {".step param R 10k 1k +1k\n", ".step param R 10k 1k -1k\n", true},
        {"  .STEP param R 10k,1k,1k ; note\r\n", "  .STEP param R 10k,1k,-1k ; note\r\n", true},
        {".step lin param R 10k 1k 1k", ".step lin param R 10k 1k -1k", true},
        {".step lin 10k 1k 1k\n", ".step lin 10k 1k 1k\n", false},
        {".step oct param R 10k 1k 1k\n", ".step oct param R 10k 1k 1k\n", false},
        {".step param R list 10k 1k 1k\n", ".step param R list 10k 1k 1k\n", false},
        {".step param R 1k 1k -1k\n", ".step param R 1k 1k -1k\n", false},
        {".step param R 10k 1k 0\n", ".step param R 10k 1k 0\n", false},
        {".step param R {a} 1k 1k\n", ".step param R {a} 1k 1k\n", false},
        {"", "", false},
        // What the netlist reader drops is no statement: inline comments
        // and a "$" remark.
        {".step param R 10k 1k 1k $ 1\n", ".step param R 10k 1k -1k $ 1\n", true},
        {"* .step param R 10k 1k 1k\n", "* .step param R 10k 1k 1k\n", false},
        // A continued statement is read whole.
        {".step param R 10k\n+ 1k 1k\n", ".step param R 10k\n+ 1k -1k\n", true},
    };
    for (const auto& c : cases) {
        // Line one is the title, never a statement.
        auto [text, fixes] = fix_step_signs(std::string("* t\n") + c.in);
        EXPECT_EQ(text, std::string("* t\n") + c.out) << c.in;
        EXPECT_EQ(fixes.size(), c.fixed ? 1u : 0u) << c.in;
    }
    EXPECT_TRUE(fix_step_signs(".step param R 10k 1k 1k\n").second.empty());
    std::string net = "* t\n.step param R 1k 10k -1k\n";
    auto [text, fixes] = fix_step_signs(net);
    ASSERT_EQ(fixes.size(), 1u);
    // Line and columns count from 1 and the end is exclusive. `-1k` fills columns 22 to 24 of the
    // input, giving 25; the rewritten `1k` would end at 24, so the columns refer to the text
    // before the change.
    EXPECT_EQ(fixes[0], (StepFix{2, 22, 25}));
}

TEST(Prep, DefaultLines) {
    const std::string base = "* t\nR1 a 0 1\n.end\n";
    EXPECT_EQ(apply_default_lines(base, {".tran 1m"}), "* t\nR1 a 0 1\n.tran 1m\n.end\n");
    EXPECT_EQ(apply_default_lines("* t\nR1 a 0 1", {".tran 1m"}), "* t\nR1 a 0 1\n.tran 1m\n");
    // The first top-level .end ends reading: the block goes before it, not
    // inside a subcircuit and not after it.
    EXPECT_EQ(apply_default_lines("* t\n.end\n.end\n", {".op"}), "* t\n.op\n.end\n.end\n");
    EXPECT_EQ(apply_default_lines("* t\n.subckt s a\n.end\n.ends\n.end\n", {".op"}),
              "* t\n.subckt s a\n.end\n.ends\n.op\n.end\n");
    const std::string opts = "* t\n.options gmin=1e-12\n.end\n";
    // Option names compare without case and one by one: the deck has gmin, so `GMIN = 1e-9` is cut
    // from the default and only abstol=1p goes in. When nothing is left, as in the next check, no
    // bare .options line is written.
    EXPECT_EQ(apply_default_lines(opts, {".options GMIN = 1e-9 abstol=1p"}),
              "* t\n.options gmin=1e-12\n.options abstol=1p\n.end\n");
    EXPECT_EQ(apply_default_lines(opts, {".options gmin=1e-9"}), opts);
    EXPECT_EQ(apply_default_lines(opts, {"  ", ""}), opts);
    EXPECT_EQ(apply_default_lines("* t\n.savebias x\n", {".save V(a)"}), "* t\n.savebias x\n");
    EXPECT_EQ(apply_default_lines("* t\n", {".save V(a)"}), "* t\n.save V(a)\n");
    EXPECT_EQ(netlist_option_names("* t\n.opt  Gmin = 1 reltol=2 ; x=1\n"),
              (std::set<std::string>{"gmin", "reltol"}));
}

TEST(Prep, AnalysisChoice) {
    const std::string net =
        "* t\n.op\n.tran 1m\n+ 10m\n.subckt x a\n.tran 5\n.ends\n.ac dec 10 1 1k\n.end\n.dc V1 0 1 1\n";
    // The .tran inside the subcircuit and the .dc after .end are passed over, which leaves three.
    // Line indices start at 0 and end_line is exclusive, so the .tran with its continuation spans
    // 2 to 4.
    auto ds = analysis_directives(net);
    ASSERT_EQ(ds.size(), 3u);
    EXPECT_EQ(ds[1].text, ".tran 1m 10m");
    EXPECT_EQ(ds[1].first_line, 2u);
    EXPECT_EQ(ds[1].end_line, 4u);
    auto lines = analysis_lines(ds);
    EXPECT_EQ(find_analysis(lines, "TRAN"), 1u);
    EXPECT_EQ(find_analysis(lines, ".tran"), 1u);
    EXPECT_EQ(find_analysis(lines, ".tran  1m   10m"), 1u);
    EXPECT_FALSE(find_analysis(lines, "tran 1m 10m"));
    EXPECT_FALSE(find_analysis(lines, ".dc"));
    EXPECT_EQ(keep_only_analysis(net, 1),
              "* t\n*.op\n.tran 1m\n+ 10m\n.subckt x a\n.tran 5\n.ends\n*.ac dec 10 1 1k\n.end\n"
              ".dc V1 0 1 1\n");
    // Blank and comment lines do not end a continuation group, as the
    // netlist reader joins across them; dropping the analysis drops all of it.
    const std::string apart = "* t\n.op\n.tran 1m\n\n* c\n+ 10m ; x\n";
    auto ds2 = analysis_directives(apart);
    ASSERT_EQ(ds2.size(), 2u);
    EXPECT_EQ(ds2[1].text, ".tran 1m 10m");
    EXPECT_EQ(keep_only_analysis(apart, 0), "* t\n.op\n*.tran 1m\n*\n** c\n*+ 10m ; x\n");
    // The offset is that of the line start, not of the dot: `* t` and `.op` take 4 bytes each with
    // their newlines, so 8 lies before the indent.
    EXPECT_EQ(first_top_level_end("* t\n.op\n  .END ; done\n"), 8u);
}

TEST(Prep, PrepareTextOptions) {
    const std::string net = "* t\n.step param R 10k 1k 1k\n.op\n.tran 1m\n.end\n";
    auto plain = prepare_text(net, {});
    EXPECT_EQ(plain.text, "* t\n.step param R 10k 1k -1k\n.op\n.tran 1m\n.end\n");
    ASSERT_EQ(plain.step_fixes.size(), 1u);
    EXPECT_EQ(plain.step_fixes[0], (StepFix{2, 22, 24}));
    EXPECT_EQ(plain.analyses, (std::vector<std::string>{".op", ".tran 1m"}));
    // With no analysis asked for, the first one is reported as selected, yet .tran stays active in
    // the text.
    EXPECT_EQ(plain.selected_analysis, ".op");
    EXPECT_FALSE(plain.missing_analysis);

    // Defaults go in first, then the choice comments out every other
    // analysis, a default one too; the list names the netlist's own only.
    TextOptions options;
    options.default_lines = {".save V(a)", ".ac dec 1 1 10"};
    options.analysis = "  tran ";
    auto chosen = prepare_text(net, options);
    EXPECT_EQ(chosen.text,
              "* t\n.step param R 10k 1k -1k\n*.op\n.tran 1m\n.save V(a)\n*.ac dec 1 1 10\n.end\n");
    EXPECT_EQ(chosen.analyses, plain.analyses);
    EXPECT_EQ(chosen.selected_analysis, ".tran 1m");

    options.analysis = ".noise";
    auto missing = prepare_text(net, options);
    // An unknown choice is reported back and the selection falls to the first analysis. A blank
    // choice, tested next, counts as none.
    EXPECT_EQ(missing.missing_analysis, ".noise");
    EXPECT_EQ(missing.selected_analysis, ".op");
    options.analysis = " ";
    EXPECT_FALSE(prepare_text(net, options).missing_analysis);
    EXPECT_TRUE(prepare_text("", {}).analyses.empty());
}
