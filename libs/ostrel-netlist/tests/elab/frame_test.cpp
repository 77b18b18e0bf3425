/*
 * Checks how a Frame turns arguments into numbers or text, first on frames built by hand and then
 * through whole netlists. The FrameTest cases call num, text or eval_arg and read the reason for a
 * failure from the last entry of the diagnostics list the frame was given. Parent and child frames
 * share that list and the seed, so messages from both levels arrive in one place. The FrameElab
 * cases use elab_test::elab to cover circular and very long chains of definitions.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_netlist/elab/frame.hpp"

using namespace ostrel_netlist;
using ast::Arg;
using ast::ArgKind;
using elab::frame::Frame;

namespace {

Arg word(std::string t) {
    return Arg{ArgKind{ArgKind::Word{std::move(t)}}, {}};
}

// A text that does not parse still gives a braced argument, with its text kept and the tree left
// empty.
Arg braced(std::string t) {
    auto e = ostrel_expr::parser::parse(t, false, ostrel_expr::ProfileKind::Param);
    std::optional<ostrel_expr::Expr> tree;
    if (e) tree = *e;
    return Arg{ArgKind{ArgKind::Braced{ast::ExprArg{t, tree}}}, {}};
}

// Members are built in declaration order, so diags and seed must stay above root, which is handed
// both.
struct FrameTest : ::testing::Test {
    std::vector<diag::Diagnostic> diags;
    std::uint64_t seed = 1;
    Frame root{nullptr, diags, seed};
};

}  // namespace

TEST_F(FrameTest, WordsBracesAndText) {
    Arg def = word("1k");
    // The slot holds the address of the argument, so def has to live as long as the frame is asked
    // about a.
    root.defs.emplace("a", elab::frame::ParamSlot{&def, {}});
    EXPECT_EQ(root.num(braced("a*2")), 2000.0);
    EXPECT_EQ(root.num(word("a")), 1000.0);
    EXPECT_EQ(root.text(word("1k")), "1k");
    // A braced value is evaluated and printed as a number, while the plain word above comes back
    // as written.
    EXPECT_EQ(root.text(braced("1k")), "1000");
    // Letters after the number are ignored here. BadValues sets reject_number_tails and the same
    // word is then refused.
    EXPECT_EQ(root.num(word("10V")), 10.0);
    EXPECT_FALSE(root.num(Arg{ArgKind{ArgKind::Quoted{"x"}}, {}}));
    EXPECT_EQ(diags.back().message, "Numeric value expected.");
    // Huge values are held to 1e200.
    EXPECT_EQ(root.num(word("1e300")), 1e200);
}

TEST_F(FrameTest, BadValues) {
    root.reject_number_tails = true;
    EXPECT_FALSE(root.num(word("10V")));
    // rfind with position 0 tests for a prefix, so the wording after the colon is left open.
    EXPECT_EQ(diags.back().message.rfind("Bad value `10V`: ", 0), 0u);
    EXPECT_FALSE(root.num(word("1.2.3")));
    EXPECT_EQ(diags.back().message.rfind("Bad value `1.2.3`: ", 0), 0u);
    EXPECT_FALSE(root.num(word("foo+")));
    EXPECT_EQ(diags.back().message, "Bad value `foo+`");
    EXPECT_FALSE(root.num(braced("nope")));
    EXPECT_EQ(diags.back().message, "No such parameter defined: `nope`");
    EXPECT_FALSE(root.num(braced("nofunc(1)")));
    EXPECT_EQ(diags.back().message, "No such function defined: `nofunc()`");
    // An empty word yields no value but adds no message either, hence the count taken before the
    // call.
    std::size_t before = diags.size();
    EXPECT_FALSE(root.eval_arg(word("")));
    EXPECT_EQ(diags.size(), before);
}

TEST_F(FrameTest, DefinitionsSeeTheirOwnLevel) {
    Arg top_a = word("1"), body_a = word("5"), top_b = braced("c");
    root.defs.emplace("a", elab::frame::ParamSlot{&top_a, {}});
    root.defs.emplace("b", elab::frame::ParamSlot{&top_b, {}});
    Frame child(&root, diags, seed);
    Arg body_c = word("3");
    child.defs.emplace("a", elab::frame::ParamSlot{&body_a, {}});
    child.defs.emplace("c", elab::frame::ParamSlot{&body_c, {}});
    // The child's own a, 5, hides the parent's 1.
    EXPECT_EQ(child.num(braced("a")), 5.0);
    // b is defined at the top and cannot see the body's c.
    EXPECT_FALSE(child.num(braced("b")));
    EXPECT_EQ(diags.back().message, "No such parameter defined: `c`");
}

TEST_F(FrameTest, RandomDrawsFollowTheSeed) {
    root.random_enabled = true;
    seed = 1 ^ elab::frame::SEED_MIX;
    auto first = root.num(braced("flat(1)"));
    // Putting the seed back to the same value restarts the sequence, so the second draw must
    // repeat the first.
    seed = 1 ^ elab::frame::SEED_MIX;
    EXPECT_EQ(root.num(braced("flat(1)")), first);
}

TEST(FrameElab, FailedNamesAreUndefinedLater) {
    // Resolving a needs b, which needs a again. The cycle is reported once, and the later use of b
    // in R2 finds it undefined instead of reporting the cycle a second time.
    auto r = elab_test::elab(".param a={b} b={a}\nR1 x 0 {a}\nR2 x 0 {b}\n");
    EXPECT_EQ(r.count("Circular parameter definition: a -> b -> a"), 1u);
    EXPECT_TRUE(r.has("No such parameter defined: `b`"));
}

TEST(FrameElab, LongDefinitionChainsAreRefusedNotOverflowed) {
    std::string text;
    // Builds p0={p1+1} up to p4999={p5000+1}, so p0 can be known only after 5000 further
    // definitions, each nested in the one before.
    for (int i = 0; i < 5000; ++i)
        text += ".param p" + std::to_string(i) + "={p" + std::to_string(i + 1) + "+1}\n";
    text += ".param p5000=1\nR1 a 0 {p0}\n";
    auto r = elab_test::elab(text);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(
        std::any_of(r.diags.begin(), r.diags.end(), [](const ostrel_netlist::diag::Diagnostic& d) {
            return d.message.rfind("Parameter definitions are nested too deeply", 0) == 0;
        }));
    // A short chain written in reverse order still resolves: c is 1, b is 2 and a is 3.
    auto shallow = elab_test::elab(".param a={b+1}\n.param b={c+1}\n.param c=1\nR1 x 0 {a}\n");
    ASSERT_TRUE(shallow.ok);
    EXPECT_EQ(shallow.element("r1")->params.at("r"), 3.0);
}
