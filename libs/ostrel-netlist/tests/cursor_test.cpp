#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace test;

namespace {

const ElementStmt& element(const Netlist& n) {
    static const ElementStmt none{};
    auto* e = n.stmts.empty() ? nullptr : n.stmts[0].kind.as<StmtKind::Element>();
    return e ? *e : none;
}

}  // namespace

TEST(Cursor, BracedAndQuotedForms) {
    for (const char* line : {"R1 a b {1k*2}", "R1 a b '1k*2'"}) {
        Netlist n = parse(line);
        const auto& a = element(n).args.at(2);
        auto* b = a.kind.as<ArgKind::Braced>();
        ASSERT_TRUE(b) << line;
        EXPECT_EQ(b->expr.text, "1k*2");
        EXPECT_TRUE(b->expr.expr);
        EXPECT_TRUE(n.diagnostics.empty());
    }
    Netlist rw = parse("B1 a b V={'a'+'b'}");
    auto* v = element(rw).args.at(2).kind.as<ArgKind::Assign>();
    EXPECT_EQ(v->value->kind.as<ArgKind::Braced>()->expr.text, "(a)+(b)");
    Netlist odd = parse("R1 a b {'a'+'b'+'}");
    EXPECT_EQ(element(odd).args.at(2).kind.as<ArgKind::Braced>()->expr.text, "'a'+'b'+'");

    Netlist open = parse("R1 a b {1+2");
    auto* ob = element(open).args.at(2).kind.as<ArgKind::Braced>();
    ASSERT_TRUE(ob);
    EXPECT_EQ(ob->expr.text, "1+2");
    EXPECT_EQ(messages(open), (std::vector<std::string>{"missing `}`"}));
    EXPECT_EQ(snippet(open, *open.diagnostics[0].span), "{1+2");

    Netlist q = parse("R1 a b 'x+1");
    EXPECT_EQ(messages(q), (std::vector<std::string>{"missing closing `'`"}));
    Netlist str = parse("X1 a b sub s=\"abc");
    auto* sv = element(str).args.at(3).kind.as<ArgKind::Assign>();
    EXPECT_EQ(sv->value->kind.as<ArgKind::Quoted>()->text, "abc");
}

TEST(Cursor, ExpressionErrorPointsIntoTheLine) {
    Netlist n = parse("R1 a b {1 +* 2}");
    ASSERT_EQ(n.diagnostics.size(), 1u);
    EXPECT_EQ(n.diagnostics[0].message.rfind("syntax error in expression: ", 0), 0u);
    EXPECT_EQ(snippet(n, *n.diagnostics[0].span), "*");
    EXPECT_FALSE(element(n).args.at(2).kind.as<ArgKind::Braced>()->expr.expr);
}

TEST(Cursor, AssignmentsListsAndCalls) {
    Netlist n = parse("X1 a b sub params: x=1 a=1,2,3 c=1, d=2 V(OUT) v (o2) 10 (g) for (x) I(R1)");
    const auto& args = element(n).args;
    ASSERT_EQ(args.size(), 15u) << n.stmts[0].text;
    EXPECT_EQ(word(args[3]), "params:");
    auto x = args[4].assign();
    ASSERT_TRUE(x);
    EXPECT_EQ(x->first, "x");
    EXPECT_TRUE(x->second->kind.is<ArgKind::Braced>());
    EXPECT_EQ(args[5].kind.as<ArgKind::Assign>()->value->kind.as<ArgKind::List>()->items.size(),
              3u);
    EXPECT_EQ(args[6].assign()->first, "c");
    EXPECT_EQ(args[7].assign()->first, "d");
    EXPECT_EQ(args[8].kind.as<ArgKind::Call>()->name, "v");
    EXPECT_EQ(word(args[8].kind.as<ArgKind::Call>()->args.at(0)), "OUT");
    EXPECT_EQ(args[9].kind.as<ArgKind::Call>()->name, "v");
    EXPECT_EQ(word(args[10]), "10");
    EXPECT_TRUE(args[11].kind.is<ArgKind::Group>());
    EXPECT_EQ(word(args[12]), "for");
    EXPECT_TRUE(args[13].kind.is<ArgKind::Group>());
    EXPECT_EQ(args[14].kind.as<ArgKind::Call>()->name, "i");
    EXPECT_TRUE(n.diagnostics.empty()) << messages(n).at(0);
}

TEST(Cursor, TcListOnResistors) {
    for (const char* line :
         {"R1 a b 1k tc=1m,2u", "R1 a b 1k tc=1m 2u", "R1 a b 1k tc=1m, 2u m=1"}) {
        Netlist n = parse(line);
        auto tc = element(n).args.at(3).assign();
        ASSERT_TRUE(tc) << line;
        EXPECT_EQ(tc->first, "tc");
        auto* list = tc->second->kind.as<ArgKind::List>();
        ASSERT_TRUE(list) << line;
        ASSERT_EQ(list->items.size(), 2u);
        EXPECT_EQ(word(list->items[0]), "1m");
        EXPECT_EQ(word(list->items[1]), "2u");
        EXPECT_TRUE(n.diagnostics.empty()) << line;
    }
    Netlist n = parse("R1 a b 1k tc=1m 2u");
    EXPECT_EQ(snippet(n, element(n).args.at(3).assign()->second->span), "1m 2u");
}

TEST(Cursor, CommasBetweenElementFields) {
    Netlist n = parse("R1 a,b 1k");
    const auto& args = element(n).args;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(word(args[0]), "a");
    EXPECT_EQ(word(args[1]), "b");
    ASSERT_EQ(n.diagnostics.size(), 1u);
    EXPECT_EQ(n.diagnostics[0].message,
              "Expected node name here. (commas do not separate element fields)");
    auto [line, col] = n.sources.files[0].line_col(n.diagnostics[0].span->start);
    EXPECT_EQ(line, 2u);
    EXPECT_EQ(col, 5u);
    EXPECT_TRUE(parse(".four 1k V(a,b), V(c)").diagnostics.empty());
    EXPECT_TRUE(parse("E1 a b V(a,b) 1").diagnostics.empty());
}

TEST(Cursor, Malformed) {
    struct Case {
        const char* line;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"X1 a b x=)", {"missing value for `x`", "unbalanced `)` (ignored)"}},
        {"R1 a b 1k )", {"unbalanced `)` (ignored)"}},
        {"R1 a b (1 2", {"missing `)` at end of line"}},
        {"R1 a b } c", {"unbalanced `}`"}},
        {"R1 a (b) = c", {"unexpected `=`"}},
        {"R1 a b {x} = 1", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(messages(parse(c.line)), c.messages) << c.line;
    Netlist n = parse("X1 a b x=)");
    auto v = element(n).args.at(2).assign();
    EXPECT_EQ(word(*v->second), "");
}

TEST(Cursor, CaretMeansPowerOnlyInBehaviouralValues) {
    auto op = [](const char* line) {
        Netlist n = parse(line);
        auto v = element(n).args.back().assign();
        const auto& e = *v->second->kind.as<ArgKind::Braced>()->expr.expr;
        return std::get<ostrel_expr::Expr::Binary>(e.node).op;
    };
    EXPECT_EQ(op("E1 a b value=2^3"), ostrel_expr::BinaryOp::Pow);
    EXPECT_EQ(op("R1 a b r=2^3"), ostrel_expr::BinaryOp::Xor);
    EXPECT_EQ(op("R1 a b laplace=2^3"), ostrel_expr::BinaryOp::Pow);
}

TEST(Cursor, ValuesWithoutBraces) {
    Netlist n =
        parse("X1 a b s x=10k y=file.txt z=1.2.3 w=V(a) g=gear q=\"a\"+1 p=(1+2) t=\"txt\"");
    const auto& args = element(n).args;
    auto kind_of = [&](std::size_t i) { return args.at(i).assign()->second->kind.index(); };
    EXPECT_EQ(kind_of(3), 1u);  // Braced
    EXPECT_EQ(kind_of(4), 0u);  // Word
    EXPECT_EQ(kind_of(5), 0u);
    EXPECT_EQ(kind_of(6), 1u);
    EXPECT_EQ(kind_of(7), 1u);
    EXPECT_EQ(kind_of(8), 1u);
    EXPECT_EQ(kind_of(9), 1u);
    EXPECT_EQ(kind_of(10), 2u);  // Quoted
    EXPECT_EQ(args.at(9).assign()->second->kind.as<ArgKind::Braced>()->expr.text, "(1+2)");
}

TEST(Cursor, NeverCall) {
    using ostrel_netlist::parser::Cursor;
    for (const char* w : {"for", "REPEAT", "forever", "endrepeat", "+x", "-1", ".5", "10"})
        EXPECT_TRUE(Cursor::never_call(w)) << w;
    for (const char* w : {"v", "i", "foo", "x1"}) EXPECT_FALSE(Cursor::never_call(w)) << w;
}

TEST(Cursor, ArgAccessors) {
    Netlist n = parse("X1 \"q\" {b} MEG=1MEG 1MEG");
    const auto& args = element(n).args;
    EXPECT_FALSE(args[0].word());
    EXPECT_FALSE(args[1].word());
    EXPECT_EQ(args[2].assign()->first, "meg");
    EXPECT_EQ(*args[3].word(), "1MEG");
    EXPECT_EQ(*args[3].word_folded(), "1meg");
    EXPECT_EQ(ostrel_netlist::parser::arg_text(args[0]), "q");
    EXPECT_EQ(ostrel_netlist::parser::arg_text(args[1]), "b");
    EXPECT_EQ(ostrel_netlist::parser::arg_text(args[2]), "");
    Arg copy = args[2];
    EXPECT_EQ(copy.assign()->second->span, args[2].assign()->second->span);
    EXPECT_NE(copy.assign()->second, args[2].assign()->second);
}
