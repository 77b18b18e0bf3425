/*
 * Feeds single dot-command lines through the statement parser and checks the kind of result, its
 * payload and the messages. directive() splits and parses one line, stmt_as() narrows the result
 * to one statement type, and analysis_as() narrows that to one analysis. Kinds are compared by
 * their tag() number, so renumbering the results breaks these tests even if the parser behaves the
 * same.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace test;
using ostrel_netlist::diag::DiagCode;
using ostrel_netlist::parser::DirectiveResult;

namespace {

// Messages are appended to msgs and the vector is not emptied first, so a test that reuses one
// vector has to clear it between calls.
DirectiveResult directive(const std::string& line, bool library = false,
                          std::vector<std::string>* msgs = nullptr) {
    auto split = ostrel_netlist::lines::split(0, line, false);
    ostrel_netlist::parser::StmtParser p(line, library);
    auto r = p.directive(split.lines.at(0));
    if (msgs)
        for (auto& d : p.diagnostics) msgs->push_back(d.message);
    return r;
}

// A copy of the statement payload of one directive line.
template <class T>
std::optional<T> stmt_as(const std::string& line, bool library = false,
                         std::vector<std::string>* msgs = nullptr) {
    DirectiveResult r = directive(line, library, msgs);
    // get_if gives null for a result that is no statement, such as `.ends`, which turns into
    // nullopt instead of an exception. k points into the local r, so the payload has to be copied
    // out before returning.
    auto* k = std::get_if<StmtKind>(&r.v);
    if (!k) return std::nullopt;
    // A caller may ask for the whole StmtKind; if constexpr then discards the as<T>() branch for
    // that type.
    if constexpr (std::is_same_v<T, StmtKind>) {
        return *k;
    } else {
        if (auto* p = k->as<T>()) return *p;
        return std::nullopt;
    }
}

template <class T>
std::optional<T> analysis_as(const std::string& line, std::vector<std::string>* msgs = nullptr) {
    // Narrowing takes two steps, statement to AnalysisStmt and then to T, and nullopt does not
    // tell which of them failed.
    auto a = stmt_as<AnalysisStmt>(line, false, msgs);
    if (!a) return std::nullopt;
    if (auto* p = a->as<T>()) return *p;
    return std::nullopt;
}

}  // namespace

TEST(Directive, BlockSignalsAndNames) {
    EXPECT_EQ(directive(".END").tag(), 21u);
    // The name after `.ends` keeps its case, unlike a `.lib` section name, which comes back in
    // lower case.
    auto ends = directive(".Ends X1");
    ASSERT_EQ(ends.tag(), 23u);
    EXPECT_EQ(std::get<DirectiveResult::Ends>(ends.v).name, "X1");
    std::vector<std::string> m;
    // The long spelling gives the same result as `.ends` plus a message, and without a name the
    // optional stays empty.
    auto sub = directive(".endsubckt", false, &m);
    EXPECT_EQ(sub.tag(), 23u);
    EXPECT_FALSE(std::get<DirectiveResult::Ends>(sub.v).name);
    EXPECT_EQ(m, (std::vector<std::string>{"`.endsubckt` read as `.ends`"}));
    m.clear();
    // An unknown command yields both an error and a Directive statement, which carries the name
    // without its dot.
    auto lib = directive(".endlib", false, &m);
    ASSERT_EQ(lib.tag(), 20u);
    EXPECT_EQ(std::get<StmtKind>(lib.v).as<StmtKind::Directive>()->name, "endlib");
    EXPECT_EQ(
        m,
        (std::vector<std::string>{
            "Expected device instantiation or directive here. (unknown dot command `.endlib`)"}));
    m.clear();
    // What follows an unknown command is not ours to judge: one error only.
    directive(".foo bar(1 2 {x+ 'y", false, &m);
    EXPECT_EQ(m, (std::vector<std::string>{
                     "Expected device instantiation or directive here. (unknown dot command `.foo`)"}));
    m.clear();
    // A lone dot takes the unknown-command path as well, with an empty name.
    auto dot = directive(".", false, &m);
    EXPECT_EQ(std::get<StmtKind>(dot.v).as<StmtKind::Directive>()->name, "");
    EXPECT_EQ(m,
              (std::vector<std::string>{
                  "Expected device instantiation or directive here. (unknown dot command `.`)"}));
    EXPECT_EQ(directive(".endl").tag(), 25u);
    EXPECT_EQ(directive(".mach").tag(), 26u);
    EXPECT_EQ(directive(".Digital").tag(), 27u);
    EXPECT_EQ(directive(".op anything here").tag(), 11u);
    EXPECT_EQ(directive(".wave out.wav 16 44k V(out)").tag(), 20u);
}

TEST(Directive, IncludesAndLibraries) {
    // `.loadbias` produces the same Include payload as `.inc`.
    auto inc = stmt_as<StmtKind::Include>(".loadbias file.txt");
    ASSERT_TRUE(inc);
    EXPECT_EQ(inc->path, "file.txt");
    std::vector<std::string> m;
    // Blanks after the command do not count as a file name, so the result is the one for a refused
    // line, not an Include with an empty path.
    EXPECT_EQ(directive(".inc   ", false, &m).tag(), 28u);
    EXPECT_EQ(m, (std::vector<std::string>{"missing file name"}));

    auto plain = stmt_as<StmtKind::Lib>(".lib mylib.lib");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->path, "mylib.lib");
    EXPECT_FALSE(plain->section);
    // In library mode a single word after `.lib` opens a section, and its name is lowercased.
    auto section = directive(".lib TT", true);
    ASSERT_EQ(section.tag(), 24u);
    EXPECT_EQ(std::get<DirectiveResult::LibSectionStart>(section.v).name, "tt");
    // Two unquoted words make this a library reference even in library mode, and the whole rest of
    // the line becomes the path.
    auto spaced = stmt_as<StmtKind::Lib>(".lib other.lib TT", true);
    EXPECT_EQ(spaced->path, "other.lib TT");
    // Once the path is quoted, the word after it is split off as the section and lowercased.
    auto quoted = stmt_as<StmtKind::Lib>(".lib 'models.lib' TT");
    EXPECT_EQ(quoted->path, "models.lib");
    EXPECT_EQ(quoted->section, "tt");
    auto dq = stmt_as<StmtKind::Include>(".inc \"my file.lib\"");
    EXPECT_EQ(dq->path, "my file.lib");
}

TEST(Directive, Options) {
    std::vector<std::string> m;
    // A value may follow its name after a blank or an `=`. The quoted string is neither a value
    // for `noopiter` nor a name, so it is reported while the three items before it are kept.
    auto r = directive(".options gmin 1e-12 reltol=1e-4 noopiter \"x\"", false, &m);
    auto* o = std::get<StmtKind>(r.v).as<StmtKind::Options>();
    ASSERT_EQ(o->items.size(), 3u);
    EXPECT_EQ(o->items[0].first, "gmin");
    EXPECT_EQ(word(*o->items[0].second), "1e-12");
    EXPECT_EQ(o->items[1].first, "reltol");
    EXPECT_TRUE(o->items[1].second);
    EXPECT_EQ(o->items[2].first, "noopiter");
    EXPECT_FALSE(o->items[2].second);
    EXPECT_EQ(m, (std::vector<std::string>{"expected option name"}));
    // A number is accepted as an option name, without a value.
    auto five = stmt_as<StmtKind::Options>(".opt 5");
    ASSERT_EQ(five->items.size(), 1u);
    EXPECT_EQ(five->items[0].first, "5");
}

TEST(Directive, Transient) {
    // Leading numbers go to values and bare words such as `uic` to flags.
    auto t = analysis_as<AnalysisStmt::Tran>(".tran 0 1m 0 1u uic");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->values.size(), 4u);
    EXPECT_EQ(t->flags, (std::vector<std::string>{"uic"}));
    std::vector<std::string> m;
    // `UIC` becomes a lower-case flag, `startup=1` an option, and `V(x)` is refused. The missing
    // stop time is noticed last, which fixes the order of the messages, and the analysis is still
    // returned.
    auto u = analysis_as<AnalysisStmt::Tran>(".tran UIC startup=1 V(x)", &m);
    EXPECT_TRUE(u->values.empty());
    EXPECT_EQ(u->flags, (std::vector<std::string>{"uic"}));
    EXPECT_EQ(u->options.size(), 1u);
    EXPECT_EQ(m, (std::vector<std::string>{"unexpected argument to .tran",
                                           ".tran requires a stop time"}));
}

TEST(Directive, OutputFormsSaveAndMeasure) {
    std::vector<std::string> m;
    EXPECT_EQ(directive(".tf V(out)", false, &m).tag(), 28u);
    EXPECT_EQ(m, (std::vector<std::string>{"expected .tf V(out[,ref])|I(Vx) <src>"}));
    // A word after the source does not stop the analysis from being built; the source name is
    // lowercased.
    auto tf = analysis_as<AnalysisStmt::Tf>(".tf V(out,ref) V1 extra");
    ASSERT_TRUE(tf);
    EXPECT_EQ(tf->source, "v1");
    EXPECT_EQ(tf->output.as<OutputSpec::Voltage>()->reference, "ref");
    auto noise = analysis_as<AnalysisStmt::Noise>(".noise V(out) V1 dec 10 1 1k");
    ASSERT_TRUE(noise);
    EXPECT_EQ(word(noise->sweep.as<SweepStmt::Points>()->stop), "1k");

    m.clear();
    // The blank inside `V(a, b)` does not split the trace. `all` draws an error but stays in the
    // list.
    auto save = stmt_as<StmtKind::Save>(".save V(a, b) all", false, &m);
    EXPECT_EQ(save->traces, (std::vector<std::string>{"V(a, b)", "all"}));
    EXPECT_EQ(m, (std::vector<std::string>{
                     "syntax error: `.save all` is not supported in the LTspice dialect"}));

    // The analysis word is lowercased, while the text after the name keeps its case and loses the
    // trailing blank.
    auto meas = stmt_as<StmtKind::Meas>(".meas TRAN t1 trig V(a) val=1 ");
    EXPECT_EQ(meas->analysis, "tran");
    EXPECT_EQ(meas->name, "t1");
    EXPECT_EQ(meas->text, "trig V(a) val=1");
    // `t1` is no analysis word, so it is taken as the name and analysis stays empty. In `.meas
    // tran` below, the one word is used up as the analysis and no name is left.
    auto bare = stmt_as<StmtKind::Meas>(".meas t1 param 2");
    EXPECT_FALSE(bare->analysis);
    m.clear();
    EXPECT_EQ(directive(".meas tran", false, &m).tag(), 28u);
    EXPECT_EQ(m, (std::vector<std::string>{"missing .meas name"}));

    // The braced item is skipped and the names around it are kept in lower case.
    auto g = stmt_as<StmtKind::Global>(".global VDD {x} Gnd2");
    EXPECT_EQ(g->names, (std::vector<std::string>{"vdd", "gnd2"}));
}
