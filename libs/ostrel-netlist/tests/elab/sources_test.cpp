/*
 * Elaborates voltage and current source lines and checks the stored result: a DC value, a
 * waveform, an expression, AC terms or steps. The first tests cover the general forms and their
 * errors, the Pwl tests the point lists with repeats, scaling and data files. Values are compared
 * exactly, after suffixes such as 1k have become numbers. Two small lookups fetch the source of a
 * named element and return marker values when there is none, so a failed lookup shows as a
 * mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "helpers.hpp"
#include "ostrel_expr/expr.hpp"

using namespace elab_test;
using namespace ostrel_netlist::circuit;
using ostrel_expr::Expr;

namespace {

using Points = std::vector<std::pair<double, double>>;

const SourceSpec& spec_of(const Run& r, std::string_view name, std::size_t c = 0) {
    // Static, because the function returns a reference. A missing element and one without a source
    // both give this -999 value, so the comparison fails plainly instead of following a null
    // pointer.
    static const SourceSpec none{SourceSpec::Dc{-999}};
    auto* e = r.element(name, c);
    return e && e->source ? *e->source : none;
}

Points points_of(const Run& r, std::string_view name) {
    auto* p = std::get_if<SourceSpec::Pwl>(&spec_of(r, name).v);
    // The fallback is one odd point rather than an empty list, since a bare `PWL` has no points
    // and must not be confused with a source of another kind.
    return p ? p->points : Points{{-1, -1}};
}

}  // namespace

TEST(Sources, DcAcAndWaveforms) {
    // Waveform and DC value are held apart: V5 keeps its PULSE as the source and the 1 in params.
    // {V(c)*2} depends on a node voltage and stays an expression, while {x} folds to the constant
    // 3.
    auto r = elab(
        "V1 a b 5\nV2 a b\nV3 a b DC 5 AC 1 90\nV4 a b AC 1\n"
        "V5 a b 1 PULSE(0 5 1u 1n 1n 5u 10u)\nV6 a b PULSE(0 1 0 1n)\nV7 a b PULSE(0 1 0 1n 1n)\n"
        "V8 a b SINE(0 1 1k)\nV9 a b SIN(0 1 1k 0 0 0 3)\nV10 a b EXP(0 1 2 3 4 5)\n"
        "V11 a b SFFM(1 2 3 4 5)\nV12 a b AC=2\nV13 a b {V(c)*2} noiseless\n.param x=3\n"
        "V14 a b {x}\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_EQ(spec_of(r, "v1"), SourceSpec{SourceSpec::Dc{5}});
    EXPECT_EQ(spec_of(r, "v2"), SourceSpec{SourceSpec::Dc{0}});
    EXPECT_EQ(spec_of(r, "v3"), SourceSpec{SourceSpec::Dc{5}});
    EXPECT_EQ(r.element("v3")->ac, (AcSpec{1, 90}));
    EXPECT_EQ(r.element("v4")->ac, (AcSpec{1, 0}));
    EXPECT_EQ(spec_of(r, "v5"),
              SourceSpec{(SourceSpec::Pulse{0, 5, 1e-6, 1e-9, 1e-9, 5e-6, 10e-6, std::nullopt})});
    EXPECT_EQ(r.element("v5")->params.at("dc"), 1.0);
    const double inf = INFINITY;
    // What a left-out PULSE value becomes depends on how many are given. With four, as here, the
    // sixth is infinite; with five, as in V7, it is 0.
    EXPECT_EQ(spec_of(r, "v6"), SourceSpec{(SourceSpec::Pulse{0, 1, 0, 1e-9, 0, inf, 0, {}})});
    EXPECT_EQ(spec_of(r, "v7"), SourceSpec{(SourceSpec::Pulse{0, 1, 0, 1e-9, 1e-9, 0, 0, {}})});
    EXPECT_EQ(spec_of(r, "v8"), SourceSpec{(SourceSpec::Sine{0, 1, 1000, 0, 0, 0, {}})});
    EXPECT_EQ(spec_of(r, "v9"), SourceSpec{(SourceSpec::Sine{0, 1, 1000, 0, 0, 0, 3.0})});
    EXPECT_EQ(spec_of(r, "v10"), SourceSpec{(SourceSpec::Exp{0, 1, 2, 3, 4, 5})});
    EXPECT_EQ(spec_of(r, "v11"), SourceSpec{(SourceSpec::Sffm{1, 2, 3, 4, 5})});
    EXPECT_EQ(r.element("v12")->ac, (AcSpec{2, 0}));
    EXPECT_TRUE(std::holds_alternative<SourceSpec::Expression>(spec_of(r, "v13").v));
    EXPECT_EQ(r.element("v13")->flags, std::vector<std::string>{"noiseless"});
    EXPECT_EQ(spec_of(r, "v14"), SourceSpec{SourceSpec::Dc{3}});
}

TEST(Sources, CurrentSourceLoadTableAndSteps) {
    auto r = elab("I1 a b R=1k\nI2 a b tbl=(0 0 1 1m)\nI3 a b STEP(1 2 2)\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_EQ(spec_of(r, "i1"), SourceSpec{SourceSpec::Dc{0}});
    // A load resistance becomes an expression of the source's own terminal voltage, V(a,b)/1000,
    // while the plain DC value stays 0. The table form below takes the same voltage as the first
    // argument of table().
    EXPECT_EQ(r.element("i1")->exprs.at("i"),
              ostrel_expr::bin(ostrel_expr::BinaryOp::Div, Expr::voltage("a", "b"),
                               Expr::num(1000)));
    EXPECT_EQ(r.element("i2")->exprs.at("table"),
              Expr::call("table", {Expr::voltage("a", "b"), Expr::num(0), Expr::num(0),
                                   Expr::num(1), Expr::num(1e-3)}));
    // Steps are stored by position, so the repeated 2 is kept. The error table below refuses
    // STEP(1 1), which has a single distinct value.
    EXPECT_EQ(r.element("i3")->params,
              (std::map<std::string, double>{{"step1", 1}, {"step2", 2}, {"step3", 2}}));
}

TEST(Sources, Errors) {
    struct Case {
        const char* line;
        const char* message;
    };
    // A bare word is not read as a parameter inside a waveform: `tr` needs braces. The hints about
    // parentheses repeat the name as the deck spells it, `SIN` or `pulse`, with its own values.
    const Case cases[] = {
        {"V1 a", "V1: Expected 2 node names here."},
        {"V1 a b 5 7", "Unknown parameter"},
        {"V1 a b 5 {2}", "Unknown parameter"},
        {"V1 a b foo", "Unknown parameter `foo`"},
        {"V1 a b DC", "Expected a value after DC"},
        {"V1 a b AC", "Expected a value after AC"},
        {"V1 a b PULSE(0 1 0)", "Minimum of 4 parameters required. Only 3 specified."},
        {"V1 a b PULSE(0 1 0 tr)", "Expected \")\" here. (use {tr} for a parameter)"},
        {"V1 a b PULSE(0 1 0 td=1)", "Unexpected name=value inside a source function"},
        {"V1 a b SINE(0 1 1k) PULSE(0 1 0 1n)", "Only one waveform specification is allowed"},
        {"V1 a b FOO(1)", "Unknown source function `foo()`"},
        {"I1 a b 1m R=1k", "Current specified with a resistance for load current."},
        {"I1 a b STEP(1 1)", "There must be at least two unique step currents in the step list."},
        {"I1 a b trigger={V(c)}", "Unknown parameter"},
        {"V1 a b SIN 0 1 1K", "`SIN` takes its values in parentheses: write `SIN(0 1 1K)`"},
        {"I1 a b pulse 0 1m 0 1n", "`pulse` takes its values in parentheses: write `pulse(0 1m 0 1n)`"},
    };
    for (const auto& c : cases) {
        auto r = elab(std::string(c.line) + "\n");
        EXPECT_TRUE(r.has(c.message))
            << c.line << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
    }
}

TEST(Sources, DcKeywordBeforeParameterName) {
    // Though vdd is defined, its bare name after DC is not taken as a value; V14 in the first test
    // gets its parameter through braces.
    auto r = elab(".param vdd=3\nV1 a b DC vdd\n");
    EXPECT_TRUE(r.has("Expected a value after DC"));
}

TEST(Sources, SteppedValue) {
    auto r = elab("V1 a 0 1\nV2 b 0 PULSE(0 1 0 1n)\nR1 a b 1k\n.step V1 list 1 2\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    // One circuit is built for each step, and the stepped value takes the place of the one on the
    // V1 line.
    ASSERT_EQ(r.circuits.size(), 2u);
    EXPECT_EQ(spec_of(r, "v1", 0), SourceSpec{SourceSpec::Dc{1}});
    EXPECT_EQ(r.element("v1", 1)->source, SourceSpec{SourceSpec::Dc{2}});
}

TEST(Pwl, Points) {
    struct Case {
        const char* spec;
        Points points;
    };
    // `+ 1m` with a space adds to the time before it: 1m + 1m = 2m. A REPEAT block lasts as long
    // as its final time, so FOR 3 of (1 10 3 30) shifts its copies by 0, 3 and 6. Where one copy
    // ends and the next starts at the same time and value, the two points merge: (0 0 1 0) twice
    // gives three points, not four.
    const Case cases[] = {
        {"PWL(0 0 1m 1)", {{0, 0}, {1e-3, 1}}},
        {"PWL 0 0 1m 1", {{0, 0}, {1e-3, 1}}},
        {"PWL (0 0) (1m 1)", {{0, 0}, {1e-3, 1}}},
        {"PWL(0 0 +1m 1 + 1m 2)", {{0, 0}, {1e-3, 1}, {2e-3, 2}}},
        {"PWL REPEAT FOR 3 (1 10 3 30) ENDREPEAT",
         {{1, 10}, {3, 30}, {4, 10}, {6, 30}, {7, 10}, {9, 30}}},
        {"PWL REPEAT FOR 2 (0 0 1 0) ENDREPEAT", {{0, 0}, {1, 0}, {2, 0}}},
        {"PWL TIME_SCALE_FACTOR=2 VALUE_SCALE_FACTOR=0.5 (1 4)", {{2, 2}}},
        {"PWL(0 5) REPEAT FOR 2 (0 5 1 5) ENDREPEAT", {{0, 5}, {1, 5}, {2, 5}}},
        {"PWL", {}},
    };
    for (const auto& c : cases) {
        auto r = elab("V1 a 0 " + std::string(c.spec) + "\n");
        ASSERT_TRUE(r.ok) << c.spec << " -> " << r.diags.at(0).message;
        EXPECT_EQ(points_of(r, "v1"), c.points) << c.spec;
    }
}

TEST(Pwl, Forever) {
    // ceil(10 / 1) + 1 = 11 repetitions; each after the first merges its first point.
    auto r = elab("V1 a 0 PWL REPEAT FOREVER (0 0 .5 1 1 0) ENDREPEAT\n.tran 10\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    // The first copy gives 3 points and the 10 others 2 each: 3 + 20 = 23. The block ends at the
    // value it starts with, so the copies join without a conflict.
    EXPECT_EQ(points_of(r, "v1").size(), 23u);
    EXPECT_EQ(points_of(r, "v1").back(), std::make_pair(11.0, 0.0));
    auto c = elab("V1 a 0 PWL REPEAT FOREVER(0 0 .5 1 1 0) ENDREPEAT\n.tran 10\n");
    EXPECT_EQ(points_of(c, "v1"), points_of(r, "v1"));
    auto once = elab("V1 a 0 PWL REPEAT FOREVER (0 0 1 1) ENDREPEAT\n");
    EXPECT_TRUE(once.has("PWL: REPEAT FOREVER without .tran; expanded once"));
    EXPECT_EQ(points_of(once, "v1"), (Points{{0, 0}, {1, 1}}));
}

TEST(Pwl, Errors) {
    struct Case {
        const char* spec;
        const char* message;
    };
    // Conflicts arise at a shared time: in the first case one copy ends at 10 and the next begins
    // at 0. The blocks that test the point cap would clash at their joins too, yet the cap must be
    // reported.
    const Case cases[] = {
        {"PWL REPEAT FOR 3 (0 0 1 10) ENDREPEAT", "Conflict: Last value differs from first value."},
        {"PWL(0 1) REPEAT FOR 2 (0 2 1 1) ENDREPEAT",
         "Conflict: This value differs from the previous value (1) at the same time point."},
        {"PWL(0 0.001) REPEAT FOR 2 (0 2 1 1) ENDREPEAT",
         "Conflict: This value differs from the previous value (0.001) at the same time point."},
        {"PWL REPEAT FOR 1e9 (0 0 1 1) ENDREPEAT", "PWL: too many points after REPEAT expansion"},
        // The cap holds for the whole waveform, not only for each block.
        {"PWL REPEAT FOR 30e6 (0 0 1 1) ENDREPEAT REPEAT FOR 30e6 (0 0 1 1) ENDREPEAT",
         "PWL: too many points after REPEAT expansion"},
        {"PWL(0 0 1 1 1 2)", "PWL: Monotonically increasing value expected."},
        {"PWL(0 0 1)", "PWL: odd number of values (time without value)"},
        {"PWL REPEAT 3 (0 0 1 1) ENDREPEAT", "PWL: expected FOR <n> or FOREVER after REPEAT"},
        {"PWL REPEAT FOR", "PWL: expected REPEAT FOR <n>"},
        {"PWL REPEAT FOR 2 (0 0 1 1)", "PWL: missing ENDREPEAT"},
        {"PWL REPEAT FOR 2 (0 0) ENDREPEAT", "PWL: REPEAT block has zero length"},
        {"PWL(0 0 \"x\" 1)", "PWL: unexpected token"},
    };
    for (const auto& c : cases) {
        auto r = elab("V1 a 0 " + std::string(c.spec) + "\n");
        EXPECT_TRUE(r.has(c.message))
            << c.spec << " -> " << (r.diags.empty() ? "(nothing)" : r.diags[0].message);
    }
}

TEST(Pwl, DataFile) {
    auto dir = std::filesystem::temp_directory_path() / "ostrel_pwl_test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "w.txt") << "0 0\n1m 2\n";
    std::ofstream(dir / "odd.txt") << "0 0 1\n";
    auto path = (dir / "t.net").string();
    // The deck's path is passed so that `file=w.txt` is found beside it. Only values are scaled
    // here: 2 becomes 4 and the time 1m stays.
    auto r = elab("V1 a 0 PWL file=w.txt VALUE_SCALE_FACTOR=2\n", {}, path);
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_EQ(points_of(r, "v1"), (Points{{0, 0}, {1e-3, 4}}));
    auto odd = elab("V2 a 0 PWL file=odd.txt\n", {}, path);
    EXPECT_EQ(odd.count((dir / "odd.txt").string() + ": odd number of values"), 1u);
    std::filesystem::remove_all(dir);
}
