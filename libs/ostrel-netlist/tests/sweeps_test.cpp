/*
 * Short netlist lines are parsed and the results compared with the expected statement tree and
 * diagnostics. A parsed netlist carries both its statements and its diagnostics, so a test can
 * check what was kept as well as what was reported. The last two tests call the output parser's
 * helpers: one on the arguments of a parsed element, the other on plain strings.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace test;
using ostrel_netlist::parser::output_spec;
using ostrel_netlist::parser::split_traces;

namespace {

// Looks at the first statement only and gives null when the line was refused. The pointer leads
// into `n`, so with a temporary netlist it must be used within the same full expression.
const AnalysisStmt* analysis(const Netlist& n) {
    return n.stmts.empty() ? nullptr : n.stmts[0].kind.as<StmtKind::Analysis>();
}

}  // namespace

TEST(Sweeps, FrequencySweeps) {
    Netlist ac = parse(".ac dec 10 1 1Meg");
    auto* p = analysis(ac)->as<AnalysisStmt::Ac>()->sweep.as<SweepStmt::Points>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scale, SweepScale::Dec);
    EXPECT_EQ(word(p->count), "10");
    EXPECT_EQ(word(p->stop), "1Meg");
    EXPECT_EQ(analysis(parse(".ac list 1k 2k 5k"))
                  ->as<AnalysisStmt::Ac>()
                  ->sweep.as<SweepStmt::List>()
                  ->values.size(),
              3u);
    EXPECT_EQ(analysis(parse(".ac file=freqs.txt"))
                  ->as<AnalysisStmt::Ac>()
                  ->sweep.as<SweepStmt::File>()
                  ->path,
              "freqs.txt");
    const std::pair<const char*, const char*> errors[] = {
        {".ac oct 10 1", "expected <Nsteps> <StartFreq> <EndFreq>"},
        {".ac list", "Expected list of expressions/numbers here."},
        {".ac 10 1 1Meg", "expected oct, dec, lin, list or file="},
        {".ac", "expected oct|dec|lin|list|file="},
        {".noise V(out) V1", "expected oct|dec|lin|list|file="},
    };
    for (auto [line, msg] : errors) expect_refused(line, msg);
    // The diagnostic marks the sweep keyword, not the place where the third value is absent.
    Netlist oct = parse(".ac oct 10 1");
    EXPECT_EQ(snippet(oct, *oct.diagnostics[0].span), "oct");
}

TEST(Sweeps, DcSweeps) {
    // Returns the sweeps by value: the parsed netlist is a temporary that dies when the lambda
    // returns.
    auto sweeps = [](const char* line) {
        return analysis(parse(line))->as<AnalysisStmt::Dc>()->sweeps;
    };
    auto one = sweeps(".dc V1 0 5 0.1");
    ASSERT_EQ(one.size(), 1u);
    // Source names come back in lower case, whatever the input used.
    EXPECT_EQ(one[0].first, "v1");
    EXPECT_EQ(one[0].second.as<SweepStmt::Range>()->scale, SweepScale::Lin);
    auto two = sweeps(".dc V1 0 5 0.1 V2 0 1 0.5");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].first, "v2");
    // Here the scale keyword stands before the source name; without one, as above, the range is
    // linear.
    EXPECT_EQ(sweeps(".dc dec I1 1u 1m 10")[0].second.as<SweepStmt::Range>()->scale,
              SweepScale::Dec);
    // A list has no end marker: its values stop at 3 because V2 starts the next sweep.
    auto mixed = sweeps(".dc V1 list 1 2 3 V2 0 1 1");
    EXPECT_EQ(mixed[0].second.as<SweepStmt::List>()->values.size(), 3u);
    EXPECT_TRUE(mixed[1].second.is<SweepStmt::Range>());
    EXPECT_EQ(sweeps(".dc V1 0 5 {x}").size(), 1u);

    // A step that is absent and one that is a bare word fail alike: the whole statement is
    // dropped, and the span covers the start value "0".
    for (const char* line : {".dc V1 0 5", ".dc V1 0 5 x"}) {
        Netlist n = parse(line);
        EXPECT_TRUE(n.stmts.empty());
        EXPECT_EQ(messages(n), (std::vector<std::string>{"Expected expression or literal here."}))
            << line;
        EXPECT_EQ(snippet(n, *n.diagnostics[0].span), "0");
    }
    EXPECT_EQ(messages(parse(".dc")), (std::vector<std::string>{".dc requires a sweep"}));
    EXPECT_EQ(messages(parse(".dc {v} 1 2 3")),
              (std::vector<std::string>{"expected a source name in .dc"}));
    // A fourth sweep is reported but still kept, so the statement survives with all four.
    Netlist four = parse(".dc V1 0 1 1 V2 0 1 1 V3 0 1 1 V4 0 1 1");
    EXPECT_EQ(analysis(four)->as<AnalysisStmt::Dc>()->sweeps.size(), 4u);
    EXPECT_EQ(messages(four),
              (std::vector<std::string>{"syntax error: at most three nested .dc sweeps"}));
}

TEST(Sweeps, OutputSpecs) {
    Netlist n = parse("X1 V(OUT,ref) V(out,{x}) VM(out) I(R1,R2) V()");
    const auto& args = n.stmts[0].kind.as<StmtKind::Element>()->args;
    auto v = output_spec(args[0]);
    EXPECT_EQ(v->as<OutputSpec::Voltage>()->node, "out");
    EXPECT_EQ(v->as<OutputSpec::Voltage>()->reference, "ref");
    // A braced expression is not a name: the argument still counts as a voltage, with the
    // reference left unset.
    EXPECT_FALSE(output_spec(args[1])->as<OutputSpec::Voltage>()->reference);
    EXPECT_FALSE(output_spec(args[2]));
    // With two names in I(), the first is taken as the device.
    EXPECT_EQ(output_spec(args[3])->as<OutputSpec::Current>()->device, "r1");
    EXPECT_FALSE(output_spec(args[4]));
}

TEST(Sweeps, TraceLists) {
    EXPECT_EQ(split_traces(" V(a,b) I(R1),all "),
              (std::vector<std::string>{"V(a,b)", "I(R1)", "all"}));
    EXPECT_EQ(split_traces("V(a, b) x"), (std::vector<std::string>{"V(a, b)", "x"}));
    // An unclosed parenthesis keeps the rest of the text in one trace, separators included.
    EXPECT_EQ(split_traces("V(a b, c"), (std::vector<std::string>{"V(a b, c"}));
    // A stray closing parenthesis must not upset the nesting count: the space after it still
    // separates.
    EXPECT_EQ(split_traces("a) b"), (std::vector<std::string>{"a)", "b"}));
}
