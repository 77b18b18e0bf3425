/*
 * Checks the measurement parser, first on single statements and then on whole netlists. Accepted
 * statements go through ok, which unwraps the result of parse_meas, and are compared field by
 * field or with an equivalent spelling. Rejected ones call parse_meas directly and are compared by
 * message, offset and line. The netlist tests use parse_netlist_meas, where an entry holds either
 * a statement or an error, so it is tested before use. The last test reads a file below
 * OSTREL_CORPUS_DIR and is skipped when that file cannot be opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ostrel_wave/meas/parse.hpp"

namespace {

using namespace ostrel_wave::meas;
using ostrel_wave::AnalysisKind;

// Appended to the messages that end in the full list of operations, so wording and order are
// compared character for character.
constexpr const char* EXPECTED = "FIND, DERIV, PARAM, WHEN, AVG, MAX, MIN, PP, RMS, INTEG, TRIG or TARG";

// A parse error fails the expectation with the text and the message, then returns a default
// statement, so the result is not dereferenced without a value and the calling test runs on to its
// own checks.
MeasStatement ok(std::string_view text) {
    auto r = parse_meas(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
    return r ? *r : MeasStatement{};
}

TEST(MeasParse, RangeStatementKeepsTextsAndAnalysis) {
    // The name is lowered to vmax while text keeps VMax. The outer blanks are cut from text, but
    // the comment after the semicolon stays in it and does not leak into the TO value, which is
    // just 2m.
    auto st = ok("  .MEASURE TRAN VMax MAX v(out) FROM=1m TO 2m ; peak  ");
    EXPECT_EQ(st.name, "vmax");
    EXPECT_EQ(st.analysis, AnalysisKind::Transient);
    EXPECT_EQ(st.text, ".MEASURE TRAN VMax MAX v(out) FROM=1m TO 2m ; peak");
    auto r = st.kind.as<MeasKind::Range>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->op, std::make_pair(RangeOp::Max, std::string("v(out)")));
    EXPECT_EQ(r->from, "1m");
    EXPECT_EQ(r->to, "2m");
    EXPECT_EQ(st.display_expr(), "MAX(v(out))");
    // With no analysis word the next word is taken as the name, and analysis stays empty.
    EXPECT_FALSE(ok(".meas vmax MAX v(out)").analysis);
}

TEST(MeasParse, ConditionForms) {
    auto st = ok(".meas tran t1 TRIG v(in) VAL=0.5 RISE=1 TARG v(out)=0.5 FALL=LAST TD=1u");
    auto r = st.kind.as<MeasKind::Range>();
    ASSERT_TRUE(r && r->trig && r->targ);
    EXPECT_EQ(r->trig->lhs, "v(in)");
    EXPECT_EQ(r->trig->rhs, "0.5");
    EXPECT_EQ(r->trig->edge, Direction::Rise);
    EXPECT_EQ(r->trig->count, Count::nth(1));
    // text() gives the bare condition; the edge, count and delay are held in their own fields.
    EXPECT_EQ(r->targ->text(), "v(out)=0.5");
    EXPECT_EQ(r->targ->edge, Direction::Fall);
    EXPECT_EQ(r->targ->count, Count::last());
    EXPECT_EQ(r->targ->td, "1u");
    // A trigger and target pair without an operation has no expression to show.
    EXPECT_FALSE(st.display_expr());

    // AT takes the place of a condition, so the time lands in at and lhs stays empty.
    auto st2 = ok(".meas tran t2 TRIG AT=1m TARG v(out)=0.5");
    auto at = st2.kind.as<MeasKind::Range>();
    ASSERT_TRUE(at && at->trig);
    EXPECT_EQ(at->trig->at, "1m");
    EXPECT_EQ(at->trig->lhs, "");

    auto st3 = ok(".meas tran a FIND v(out) AT=1m TD=5u");
    auto f = st3.kind.as<MeasKind::Find>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->at, "1m");
    // When two edges are given the later one wins together with its count: FALL=2 replaces RISE=1.
    auto st4 = ok(".meas x WHEN v(a)=1 RISE=1 FALL=2");
    auto rf = st4.kind.as<MeasKind::When>();
    ASSERT_TRUE(rf);
    EXPECT_EQ(rf->cond.edge, Direction::Fall);
    EXPECT_EQ(rf->cond.count, Count::nth(2));
    // Counts are cut to a whole number and are at least 1, so 0 and 0.3 both give 1, and 2.7 below
    // gives 2.
    for (const char* c : {"RISE=0", "RISE=0.3", "RISE=1"})
        EXPECT_EQ(std::get<MeasKind::When>(ok(std::string(".meas x WHEN v(a)=1 ") + c).kind.v).cond.count, Count::nth(1));
    EXPECT_EQ(std::get<MeasKind::When>(ok(".meas x WHEN v(a)=1 CROSS=2.7").kind.v).cond.count, Count::nth(2));
    // Inside parentheses at is an ordinary name. The same words without them are refused in the
    // error cases below.
    auto st5 = ok(".meas x PARAM (x + at + 1)");
    auto p = st5.kind.as<MeasKind::Param>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->expr, "(x + at + 1)");
    // DERIV has no kind of its own: it is a Find with deriv set.
    auto st6 = ok(".meas x DERIV v(a) WHEN v(b)=1");
    auto d = st6.kind.as<MeasKind::Find>();
    ASSERT_TRUE(d && d->deriv && d->when);
}

TEST(MeasParse, KeywordEqualsAndQuotedExpressionsReadAsThePlainForm) {
    // Only kind is compared, because text keeps the spelling and would differ within a pair.
    const struct {
        const char* spelled;
        const char* plain;
    } cases[] = {
        {".meas ac g PARAM='20*log10(gm)'", ".meas ac g PARAM 20*log10(gm)"},
        {".meas ac g PARAM = '20*log10(gm)'", ".meas ac g PARAM 20*log10(gm)"},
        {".meas ac g PARAM=20*log10(gm)", ".meas ac g PARAM 20*log10(gm)"},
        {".meas ac g PARAM '20*log10(gm)'", ".meas ac g PARAM 20*log10(gm)"},
        {".meas tran v FIND='v(out)' AT='1m'", ".meas tran v FIND v(out) AT 1m"},
        {".meas tran v MAX='v(out)' FROM='1m' TO=2m", ".meas tran v MAX v(out) FROM 1m TO 2m"},
        {".meas tran s DERIV I(R1) WHEN I(R1)='-15'", ".meas tran s DERIV I(R1) WHEN I(R1)=-15"},
        {".meas tran t TRIG 'v(a)' VAL='0.5' TD='1u' TARG v(b)=1", ".meas tran t TRIG v(a) VAL=0.5 TD=1u TARG v(b)=1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ok(c.spelled).kind, ok(c.plain).kind) << c.spelled;
    }
    // Keywords inside quotes are part of the expression.
    EXPECT_EQ(ok(".meas x PARAM='a + at + 1'").kind, MeasKind{MeasKind::Param{"a + at + 1"}});
}

TEST(MeasParse, ErrorsCarryMessagesAndOffsets) {
    // The offset counts characters from 0. For `.meas tran w WHEN v(out)=` it is 25, one past the
    // last character, since the value is missing at the end. In `.meas ac MAX v(x)` the word MAX
    // is taken as the name, so the complaint is about v at 13.
    struct Case {
        std::string text;
        std::string message;
        std::size_t offset;
    } cases[] = {
        {".param x=1", "not a .meas statement", 0},
        {".meas tran", "missing measurement name", 10},
        {".meas tran x ; c", "missing measurement after the name; expected " + std::string(EXPECTED), 12},
        {".meas tran x max(v(out))", "unknown measurement `max` (did you mean MAX?)", 13},
        {".meas ac MAX v(x)", "unknown measurement `v`; expected " + std::string(EXPECTED), 13},
        {".meas x FIDN v(a)", "unknown measurement `FIDN` (did you mean FIND?)", 8},
        {".meas x PQ v(a)", "unknown measurement `PQ` (did you mean PP?)", 8},
        {".meas x MAXX v(a)", "unknown measurement `MAXX` (did you mean MAX?)", 8},
        {".meas tran w WHEN v(a)>=v(b)",
         "WHEN needs a condition: <expr>=<value> (or <expr> VAL=<value>)", 18},
        {".meas tran w WHEN v(a)==1", "WHEN needs a condition: <expr>=<value> (or <expr> VAL=<value>)", 18},
        {".meas tran w WHEN", "WHEN needs a condition: <expr>=<value> (or <expr> VAL=<value>)", 13},
        {".meas tran w WHEN v(out)=", "missing a value after =", 25},
        {".meas tran w WHEN =1", "missing an expression after WHEN", 18},
        {".meas tran a FIND v(out) AT=1m WHEN v(x)=1", "unexpected `WHEN` here", 31},
        {".meas x PARAM vmax*2 AT=1", "unexpected `AT` here", 21},
        {".meas x at=1", "unexpected `AT` here", 8},
        {".meas x PARAM x + at + 1", "unexpected `AT` here", 18},
        {".meas x AVG v(x) TRIG v(a)=1 FROM=0", "FROM/TO cannot be combined with TRIG/TARG", 17},
        {".meas x FROM=0 TO=1", "TRIG/TARG or an operation (AVG, MAX, ...) is required", 8},
        {".meas x WHEN v(a)=1 RISE=-1", "RISE needs a count (a number or LAST)", 24},
        {".meas x WHEN v(a)=1 RISE=x", "RISE needs a count (a number or LAST)", 24},
        {".meas x WHEN v(a)=1 RISE", "RISE needs a count (a number or LAST)", 24},
        {".meas x MAX v(a) TO", "missing a value after TO", 19},
        {".meas x MAX v(a)+", "bad expression `v(a)+`: unexpected end of expression", 12},
        {".meas x MAX v(a) $ c", "bad expression `v(a) $ c`: unexpected character '$'", 12},
    };
    // The result must be an error before error() is read, hence the assertion that leaves the
    // test.
    for (const Case& c : cases) {
        auto r = parse_meas(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().offset, c.offset) << c.text;
        EXPECT_EQ(r.error().line, c.text);
    }
    EXPECT_EQ(parse_meas(".meas x").error().to_string(), ".meas syntax error: missing measurement after the name; expected " + std::string(EXPECTED));
}

TEST(MeasParse, NetlistLinesJoinContinuationsAndStopAtEnd) {
    // A + line joins the line just before it. TO=2m therefore ends up in the comment, and
    // measurement a keeps only FROM=1m. The .ends line is passed over, while .end stops the
    // reading even with a comment behind it, so five lines remain and c is not found.
    std::string net =
        "* title\r\n"
        ".meas tran a MAX v(out)\r\r\n"
        "+ FROM=1m\r\n"
        "* comment\n"
        "+ TO=2m\n"
        ".ends\n"
        ".MEASURE b PARAM 1\n"
        ".end ; done\n"
        ".meas c PARAM 2\n";
    auto lines = netlist_lines(net);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], ".meas tran a MAX v(out) FROM=1m");
    EXPECT_EQ(lines[2], "* comment TO=2m");
    auto found = parse_netlist_meas(net);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->name, "a");
    EXPECT_EQ(found[1]->name, "b");
    // A + on the first line has nothing to join and is kept. The second one joins the empty line,
    // which becomes " y", and the final line end adds no further entry.
    EXPECT_EQ(join_continuations("+x\n\n+ y\n"), (std::vector<std::string>{"+x", " y"}));
    EXPECT_EQ(strip_eq(" = 5m "), "5m");
    // Just one equals sign is taken off; a second one belongs to the value.
    EXPECT_EQ(strip_eq("==3"), "=3");
    EXPECT_EQ(edit_distance("", "abc"), 3u);
    // The distance counts characters, not bytes: the two-byte letter is one replacement.
    EXPECT_EQ(edit_distance("k\xC3\xA4t", "kat"), 1u);
}

}  // namespace

namespace {

TEST(MeasParse, RealNetlistFromTheCorpus) {
    std::filesystem::path p = std::filesystem::path(OSTREL_CORPUS_DIR) / "mainster-workspace/LTspice_galvo/aktuell/"
                              "bauteile_bestimmt/endstufe_BJT_EMIT_MJ1101xG_ltc6090_ada4700_compare_nur_ein_hv_FERTIG_hoch2_feb2015.net";
    // Binary mode hands the line ends to the parser as they are stored.
    std::ifstream in(p, std::ios::binary);
    if (!in) GTEST_SKIP() << "corpus not present";
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto found = parse_netlist_meas(text);
    // The count covers failed statements too, so the entries used below are tested one by one
    // first.
    ASSERT_EQ(found.size(), 4u);
    // A quoted value reads as the value.
    ASSERT_TRUE(found[0]);
    EXPECT_EQ(found[0]->kind.as<MeasKind::Find>()->when->rhs, "15");
    ASSERT_TRUE(found[2]);
    auto r = found[2]->kind.as<MeasKind::Range>();
    ASSERT_TRUE(r && r->trig && r->targ);
    EXPECT_EQ(r->targ->td, "10ns");
    EXPECT_EQ(r->targ->rhs, "15");
    ASSERT_TRUE(found[3]);
    EXPECT_EQ(found[3]->kind.as<MeasKind::Range>()->targ->count, Count::nth(2));
}

}  // namespace
