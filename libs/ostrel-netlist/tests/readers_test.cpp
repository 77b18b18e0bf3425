/*
 * Checks the readers that turn the words of one directive into a typed statement. Each test parses
 * a short text, takes its statement, views it as the expected kind and compares the fields, with
 * names mostly folded to lower case. Refused input is checked through the exact message, and
 * several cases show that a reader reports an error and still keeps the parts it could read.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace test;
using ostrel_netlist::diag::DiagCode;

TEST(Readers, ParamDefs) {
    Netlist n = parse(".param a=1 b={a*2} c 3");
    auto* p = only(n).kind.as<StmtKind::Param>();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->defs.size(), 3u);
    EXPECT_EQ(p->defs[2].name, "c");
    EXPECT_EQ(snippet(n, p->defs[1].span), "b={a*2}");
    EXPECT_TRUE(n.diagnostics.empty());
    Netlist d = parse(".param d e=1 (");
    // `c 3` above passes as name and value without `=`, but here `d` is followed by `e=1`, which
    // is a definition of its own. So `d` is reported, `e` is still read, and the stray parenthesis
    // gives the second message.
    EXPECT_EQ(messages(d), (std::vector<std::string>{"expected `=` after parameter name `d`",
                                                     "expected parameter name"}));
    EXPECT_EQ(only(d).kind.as<StmtKind::Param>()->defs.at(0).name, "e");
}

TEST(Readers, Models) {
    Netlist d = parse(".model D1 D(Is=1e-14 N=1.5)");
    auto* m = only(d).kind.as<StmtKind::Model>();
    EXPECT_EQ(m->kind, "d");
    // The type and the base name are folded to lower case, but the model name is kept as an
    // argument with its own spelling, which also lets it be a braced expression as in the last
    // cases.
    EXPECT_EQ(word(m->name), "D1");
    EXPECT_EQ(m->params.size(), 2u);
    Netlist q2 = parse(".model Q2 ako:Q1");
    auto* a = only(q2).kind.as<StmtKind::Model>();
    EXPECT_FALSE(a->kind);
    EXPECT_EQ(a->ako, "q1");
    EXPECT_TRUE(q2.diagnostics.empty());
    Netlist q3 = parse(".model Q3 ako: Q1(BF=50)");
    auto* b = only(q3).kind.as<StmtKind::Model>();
    EXPECT_EQ(b->ako, "q1");
    EXPECT_EQ(b->params.size(), 1u);
    // ako:base(params) reads as a call: with or without a blank before the
    // parenthesis, in any case, it names the base and keeps the parameters.
    for (const char* line : {".model Q2 AKO:Q1 (BF=50 IS=1f)", ".model q2 ako:q1(bf=50 is=1f)",
                             ".model Q2 Ako:Q1 (BF=50) (IS=1f)"}) {
        Netlist n = parse(line);
        auto* m = only(n).kind.as<StmtKind::Model>();
        EXPECT_FALSE(m->kind) << line;
        EXPECT_EQ(m->ako, "q1") << line;
        EXPECT_EQ(m->params.size(), 2u) << line;
        EXPECT_TRUE(n.diagnostics.empty()) << line;
    }
    Netlist x = parse(".model X (a=1)");
    auto* g = only(x).kind.as<StmtKind::Model>();
    EXPECT_FALSE(g->kind);
    ASSERT_EQ(g->params.size(), 1u);
    // With no type in front, the parenthesis is kept as one group argument. After a type or an
    // `ako:` base the groups are opened instead, so `(vto=1 kp=2) (lambda=0)` below counts as
    // three parameters.
    EXPECT_TRUE(g->params[0].kind.is<ArgKind::Group>());
    EXPECT_EQ(messages(x), (std::vector<std::string>{"missing model type"}));
    Netlist grp = parse(".model M1 NMOS (vto=1 kp=2) (lambda=0)");
    EXPECT_EQ(only(grp).kind.as<StmtKind::Model>()->params.size(), 3u);
    Netlist braced = parse(".model {name} d");
    EXPECT_TRUE(only(braced).kind.as<StmtKind::Model>()->name.kind.is<ArgKind::Braced>());
    EXPECT_EQ(messages(parse(".model")), (std::vector<std::string>{"missing model name"}));
}

TEST(Readers, SubcktHeaders) {
    Netlist n = parse(".subckt AMP in out vdd params: gain=10\n.ends\n");
    auto* s = only(n).kind.as<StmtKind::Subckt>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "amp");
    ASSERT_EQ(s->pins.size(), 3u);
    EXPECT_EQ(s->pins[2].first, "vdd");
    ASSERT_EQ(s->params.size(), 1u);
    EXPECT_EQ(s->params[0].name, "gain");
    Netlist glued = parse(".subckt B a PARAMS:x=1\n.ends\n");
    // `PARAMS:` is matched in either case and may be glued to the first definition.
    EXPECT_EQ(only(glued).kind.as<StmtKind::Subckt>()->params.at(0).name, "x");
    EXPECT_EQ(messages(parse(".subckt AMP in out params: gain\n.ends\n")),
              (std::vector<std::string>{"expected name=value after params:, found `gain`"}));
    Netlist empty = parse(".subckt EMPTY\n.ends\n");
    EXPECT_TRUE(only(empty).kind.is<StmtKind::Subckt>());
    ASSERT_EQ(empty.diagnostics.size(), 1u);
    // The message shows the name as written, although the statement stores it in lower case. The
    // statement itself is kept.
    EXPECT_EQ(empty.diagnostics[0].message,
              ".subckt EMPTY has no pins; LTspice rejects a subcircuit without pins");
    EXPECT_EQ(empty.diagnostics[0].code, DiagCode::NodeCount);
    // The braced token is reported and not counted as a pin, so the header ends up with none and
    // the pin message follows.
    EXPECT_EQ(messages(parse(".subckt a {x}\n.ends\n")),
              (std::vector<std::string>{
                  "unexpected token in .subckt header",
                  ".subckt a has no pins; LTspice rejects a subcircuit without pins"}));
    EXPECT_EQ(messages(parse(".subckt")), (std::vector<std::string>{"missing subcircuit name"}));
}

TEST(Readers, Functions) {
    for (const char* line : {".func f(x, y) {x*y}", ".func F(x,y)=x*y", ".func f(x,y) 'x*y'",
                             ".function f(x, y) {x*y}", ".FUNCTION f(x,y)=x*y"}) {
        Netlist n = parse(line);
        auto* f = only(n).kind.as<StmtKind::Func>();
        ASSERT_TRUE(f) << line;
        EXPECT_EQ(f->name, "f");
        EXPECT_EQ(f->params, (std::vector<std::string>{"x", "y"}));
        // Braces, quotes and a leading `=` are stripped, so the five spellings give the same body
        // text.
        EXPECT_EQ(f->body_text, "x*y");
        EXPECT_TRUE(f->body);
    }
    const std::pair<const char*, const char*> errors[] = {
        {".func (x) 1", "missing .func name"},
        {".func f", "expected .func name(args) {body}"},
        {".func f(x", "missing `)` in .func"},
        {".func f(x) =", "missing .func body"},
    };
    for (auto [line, msg] : errors) expect_refused(line, msg);
}

TEST(Readers, InitialConditions) {
    Netlist n = parse(".ic V(a)=1 V(b,c)=2 I(L1)=10m");
    auto* ic = only(n).kind.as<StmtKind::Ic>();
    ASSERT_EQ(ic->items.size(), 3u);
    // The second node of `V(b,c)` is stored as the reference of the voltage.
    EXPECT_EQ(ic->items[1].target.as<IcTarget::Voltage>()->reference, "c");
    EXPECT_EQ(ic->items[2].target.as<IcTarget::Current>()->device, "l1");
    EXPECT_EQ(snippet(n, ic->items[2].span), "I(L1)=10m");
    Netlist bad = parse(".nodeset V(a) 1");
    EXPECT_TRUE(only(bad).kind.as<StmtKind::Nodeset>()->items.empty());
    // After the missing `=` the reader goes on with `1`, which is no V() or I() target either,
    // hence two messages for one slip.
    EXPECT_EQ(messages(bad), (std::vector<std::string>{
                                 "expected `=`", "expected V(node)=value or I(inductor)=value"}));
}

TEST(Readers, Steps) {
    auto step = [](const char* line) { return only_as<StmtKind::Step>(line); };
    Netlist lin = parse(".step param R 1k 10k 1k");
    auto* s = only(lin).kind.as<StmtKind::Step>();
    EXPECT_EQ(s->target.as<StepTarget::Param>()->name, "r");
    // No scale word means a linear sweep.
    EXPECT_EQ(s->values.as<StepValues::Range>()->scale, SweepScale::Lin);
    auto dec = step(".step dec param R 1k 100k 10");
    ASSERT_TRUE(dec);
    auto* r = dec->values.as<StepValues::Range>();
    EXPECT_EQ(r->scale, SweepScale::Dec);
    EXPECT_EQ(word(r->start), "1k");
    EXPECT_EQ(word(r->stop), "100k");
    // The three numbers fill start, stop and step in the order written; with `dec` the third is a
    // count of points per decade, not an increment.
    EXPECT_EQ(word(r->step), "10");
    EXPECT_EQ(step(".step param R list 1k 2k 5k")->values.as<StepValues::List>()->values.size(),
              3u);
    // A bare name that is not a keyword such as `param` or `temp` is taken as a source. A name
    // followed by `Q1(BF)` is read as a model type, with the model and its parameter after it.
    EXPECT_EQ(step(".step V1 0 5 1")->target.as<StepTarget::Source>()->name, "v1");
    auto mstep = step(".step NPN Q1(BF) 50 150 50");
    auto* mp = mstep->target.as<StepTarget::ModelParam>();
    EXPECT_EQ(mp->model_type, "npn");
    EXPECT_EQ(mp->model, "q1");
    EXPECT_EQ(mp->param, "bf");
    EXPECT_TRUE(step(".step temp -40 85 25")->target.is<StepTarget::Temp>());
    EXPECT_EQ(step(".step param R file=values.txt")->values.as<StepValues::File>()->path,
              "values.txt");

    // The message depends on where reading stopped: `dec` in the place of the third number is a
    // wrong word, while a line that ends after two numbers is told the whole expected form.
    const std::pair<const char*, const char*> errors[] = {
        {".step param R 1k 10k dec", "Expected number here."},
        {".step param R 1k 10k", "expected <start> <stop> <increment>"},
        {".step", "missing .step target"},
        {".step {x} 1 2 3", "expected a .step target (param, temp, source or model parameter)"},
        {".step NPN Q1({x}) 1 2 3", "expected model parameter name"},
        {".step param R list", "Expected list numbers here."},
    };
    for (auto [line, msg] : errors) {
        expect_refused(line, msg);
        // at(0) throws when there is no diagnostic, so a line accepted by mistake fails here as
        // well.
        EXPECT_EQ(parse(line).diagnostics.at(0).code, DiagCode::Step);
    }
}
