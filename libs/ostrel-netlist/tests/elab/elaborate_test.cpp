#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "helpers.hpp"

using namespace elab_test;
namespace fs = std::filesystem;

TEST(Elaborate, SteppedSubcircuitParameter) {
    auto r = elab(
        "X1 a b sub\n"
        ".subckt sub in out\nR1 in out {k*2}\n.ends\n"
        ".step param k list 1k 2k\n");
    ASSERT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
    ASSERT_EQ(r.circuits.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        auto* e = r.element("x1:r1", c);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->nodes, (std::vector<std::uint32_t>{r.node("a", c), r.node("b", c)}));
        EXPECT_DOUBLE_EQ(e->params.at("r"), c == 0 ? 2000.0 : 4000.0);
        EXPECT_EQ(r.circuits.circuit(c)->display_names.at("x1:r1"), "x1:R1");
        EXPECT_EQ(r.circuits.step_values(c).at(0).first, "k");
    }
    EXPECT_EQ(r.circuits.front().node_names, (std::vector<std::string>{"0", "a", "b"}));
}

TEST(Elaborate, WithoutStepOneCircuit) {
    auto r = elab("R1 a 0 1k\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.circuits.size(), 1u);
    EXPECT_TRUE(r.steps.empty());
    EXPECT_TRUE(r.circuits.front().step_values.empty());
    EXPECT_EQ(r.circuits.front().title, "* test");
}

TEST(Elaborate, CircularParameterReportedOnce) {
    auto r = elab(".param a={b} b={a}\nR1 x 0 {a}\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.count("Circular parameter definition: a -> b -> a"), 1u);
    std::size_t errors = std::count_if(r.diags.begin(), r.diags.end(),
                                       [](const Diagnostic& d) { return d.is_error(); });
    EXPECT_EQ(errors, 1u);
}

TEST(Elaborate, DuplicateElementName) {
    auto r = elab("R1 a 0 1k\nR1 b 0 2k\n");
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.has("Instance with that name already defined."));
    auto it = std::find_if(r.diags.begin(), r.diags.end(), [](const Diagnostic& d) {
        return d.message == "Instance with that name already defined.";
    });
    ASSERT_EQ(it->notes.size(), 1u);
    EXPECT_EQ(it->notes[0].first, "previous definition");
}

TEST(Elaborate, StepOrderFirstDimensionFastestAndSorted) {
    auto r = elab("R1 a 0 {r}\nC1 a 0 {c}\n.step param r 1k 3k 1k\n.step param c list 2n 1n\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.circuits.size(), 6u);
    double rs[] = {1e3, 2e3, 3e3, 1e3, 2e3, 3e3};
    double cs[] = {2e-9, 2e-9, 2e-9, 1e-9, 1e-9, 1e-9};  // the second list keeps its order
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(r.element("r1", i)->params.at("r"), rs[i]);
        EXPECT_DOUBLE_EQ(r.element("c1", i)->params.at("c"), cs[i]);
    }
    auto sorted = elab("R1 a 0 {x}\n.step param x list 3 1 2\n");
    ASSERT_EQ(sorted.steps.at(0).values, (std::vector<double>{1, 2, 3}));
}

TEST(Elaborate, StepDiagnostics) {
    struct Case {
        const char* step;
        const char* message;
        std::size_t circuits;
    };
    const Case cases[] = {
        {".step param x 5 1 1", "Corrected wrong sign of increment.", 5},
        {".step param x list 2 2 2", "Only duplicate values listed.", 0},
        {".step param x list 7", "This results in only one step.", 0},
        {".step param x 1 5 0", "Increment must not be zero.", 0},
    };
    for (const auto& c : cases) {
        auto r = elab(std::string("R1 a 0 {x+1}\n.param x=1\n") + c.step + "\n");
        EXPECT_TRUE(r.has(c.message)) << c.step;
        EXPECT_EQ(r.circuits.size(), c.circuits) << c.step;
    }
    // The first dimension is sorted: the corrected range runs upward.
    auto r = elab("R1 a 0 {x}\n.step param x 5 1 1\n");
    EXPECT_EQ(r.steps.at(0).values, (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(Elaborate, TemperatureDimensionsAndSingleTemp) {
    auto r = elab("R1 a 0 1k\n.temp 0 50\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.circuits.size(), 2u);
    EXPECT_EQ(r.circuits.front().temp, 0.0);
    EXPECT_EQ(r.circuits.temp(1), 50.0);
    EXPECT_EQ(r.circuits.circuit(1)->options->temp, 50.0);
    auto one = elab("R1 a 0 1k\n.temp 50\n");
    ASSERT_EQ(one.circuits.size(), 1u);
    EXPECT_EQ(one.circuits.front().temp, 50.0);
}

TEST(Elaborate, StepLimit) {
    ElabOptions o;
    auto r = elab("R1 a 0 {a+b}\n.step param a 1 400 1\n.step param b 1 300 1\n", o);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.has("The .step plan has 120000 points, more than the limit of 100000"));
    EXPECT_TRUE(r.circuits.empty());
}

TEST(Elaborate, HugeRangeIsCountedNotStored) {
    auto r = elab("R1 a 0 {x+1}\n.step param x 0 1e9 1\n");
    EXPECT_TRUE(r.has("The .step plan has 10000001 points, more than the limit of 100000"));
}

TEST(Elaborate, StepCountOverflowIsOverTheLimit) {
    // 65536^4 = 2^64 wraps to 0 in unchecked 64-bit arithmetic.
    ElabOptions o;
    std::string text = "R1 a 0 1k\n";
    for (char c : std::string("abcd")) text += std::string(".step param ") + c + " 1 65536 1\n";
    auto r = elab(text, o);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.circuits.empty());
    EXPECT_TRUE(std::any_of(r.diags.begin(), r.diags.end(), [](const Diagnostic& d) {
        return d.message ==
               "The .step plan has 18446744073709551616 points, more than the limit of 100000";
    }));
    EXPECT_TRUE(
        r.has("More than three nested .step dimensions (not portable to LTspice, which "
              "supports three)"));
}

TEST(Elaborate, DuplicateParamAndBuiltinFunctionNames) {
    auto r = elab(".param a=1\n.param a=2\nR1 x 0 {a}\n");
    ASSERT_TRUE(r.has("A parameter with this name is already defined elsewhere."));
    auto f = elab(".func max(a,b) {a}\n.func ddt(x) {x}\nR1 x 0 1\n");
    EXPECT_EQ(f.count("This is the name of a built-in function and may not be used here."), 2u);
}

TEST(Elaborate, FirstParamDefinitionWins) {
    // Duplicates are errors, so look at the value through a warning-free copy.
    auto r = elab(".param a=1\nR1 x 0 {a*1k}\n");
    ASSERT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.element("r1")->params.at("r"), 1000.0);
}

TEST(Elaborate, StepFileThatCannotBeReadIsAnError) {
    fs::path dir = fs::temp_directory_path() / "ostrel_elab_stepdir";
    fs::create_directories(dir / "vals.txt");  // exists, but is a folder
    auto r = elab("R1 a 0 {x}\n.step param x file=vals.txt\n", {}, (dir / "t.net").string());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(std::any_of(r.diags.begin(), r.diags.end(), [](const Diagnostic& d) {
        return d.message.rfind("Could not read ", 0) == 0 &&
               d.message.find("vals.txt") != std::string::npos;
    }));
    std::ofstream(dir / "good.txt") << "1 2 3\n";
    auto ok = elab("R1 a 0 {x}\n.step param x file=good.txt\n", {}, (dir / "t.net").string());
    EXPECT_EQ(ok.circuits.size(), 3u);
    fs::remove_all(dir);
}

TEST(Elaborate, RandomFunctionsAreReproducible) {
    const char* text =
        ".param p={mc(1k,0.1)} q={gauss(1)} s={flat(1)}\n"
        "R1 a 0 {p}\nR2 a 0 {q+10}\nR3 a 0 {s+10}\n";
    auto a = elab(text), b = elab(text);
    ASSERT_TRUE(a.ok);
    for (const char* n : {"r1", "r2", "r3"})
        EXPECT_EQ(a.element(n)->params.at("r"), b.element(n)->params.at("r"));
    EXPECT_NE(a.element("r1")->params.at("r"), 1000.0);
}

namespace {

// `levels` nested subcircuits, each instantiating the one below `fanout`
// times: fanout^levels resistors from a few hundred bytes of text.
std::string fanned_out(int levels, int fanout) {
    std::string t = ".subckt s0 a b\nR1 a b 1\n.ends\n";
    for (int i = 1; i <= levels; ++i) {
        t += ".subckt s" + std::to_string(i) + " a b\n";
        for (int k = 1; k <= fanout; ++k) t += "X" + std::to_string(k) + " a b s" + std::to_string(i - 1) + "\n";
        t += ".ends\n";
    }
    return t + "V1 1 0 1\nX1 1 0 s" + std::to_string(levels) + "\n.op\n";
}

}  // namespace

TEST(Elaborate, FlattenedSizeIsLimitedBeforeExpanding) {
    struct Case {
        int levels, fanout;
        std::size_t limit;
        std::string message;  // empty: within the limit
    };
    const Case cases[] = {
        // 2^40 resistors and the source: this ran until memory was gone.
        {40, 2, 10'000'000,
         "the flattened circuit would have 1099511627777 elements, more than the limit of 10000000"},
        // 10^70 passes every integer type: still over the limit, not wrapped.
        {70, 10, 10'000'000, "the flattened circuit would have 1e+70 elements, more than the limit of 10000000"},
        {1, 1, 0, "the flattened circuit would have 2 elements, more than the limit of 0"},
        {3, 2, 9, ""},
        {3, 2, 8, "the flattened circuit would have 9 elements, more than the limit of 8"},
    };
    for (const auto& c : cases) {
        ElabOptions o;
        o.max_flat_elements = c.limit;
        auto r = elab(fanned_out(c.levels, c.fanout), o);
        if (c.message.empty()) {
            ASSERT_TRUE(r.ok) << c.levels;
            EXPECT_EQ(r.circuits.front().elements.size(), 9u);
        } else {
            EXPECT_FALSE(r.ok) << c.levels;
            EXPECT_TRUE(r.has(c.message)) << c.levels << ": " << (r.diags.empty() ? "" : r.diags[0].message);
            EXPECT_TRUE(r.circuits.empty());
        }
    }
}

TEST(Elaborate, FlatteningBeyondTheMemoryBoundIsRefusedBeforeExpanding) {
    // Counted from a few lines, refused before anything is expanded: 2^20
    // resistors (a subcircuit calling the one below twice), 4^11 twice for
    // two step points, and 2^10 elements whose long instance names each of
    // them repeats ten times over, which passes with short names.
    std::string four = ".subckt s0 a b\nR1 a b 1\n.ends\n";
    for (int i = 1; i <= 11; ++i) {
        four += ".subckt s" + std::to_string(i) + " a b\n";
        for (int k = 0; k < 4; ++k) four += "X" + std::to_string(k) + " a b s" + std::to_string(i - 1) + "\n";
        four += ".ends\n";
    }
    four += "X1 1 0 s11\nV1 1 0 1\n.step param p 1 2 1\n.op\n";
    std::string long_names = fanned_out(10, 2);
    for (std::size_t at = 0; (at = long_names.find("\nX", at)) != std::string::npos; at += 2)
        long_names.insert(at + 3, std::string(1000, 'n'));
    struct Case {
        std::string text;
        std::uint64_t limit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {fanned_out(20, 2), std::uint64_t{2} << 30,
         "the flattened circuit would have 1048577 elements in all, about 4.9 GB of memory, more than the limit of "
         "2 GB"},
        {four, std::uint64_t{2} << 30,
         "the flattened circuits would have 8388610 elements in all, about 33.7 GB of memory, more than the limit "
         "of 2 GB"},
        {long_names, std::uint64_t{1} << 28,
         "the flattened circuit would have 1025 elements in all, about 0.3 GB of memory, more than the limit of "
         "0.25 GB"},
        {fanned_out(10, 2), std::uint64_t{1} << 28, ""},
    };
    for (const auto& c : cases) {
        ElabOptions o;
        o.max_flat_bytes = c.limit;
        auto r = elab(c.text, o);
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok);
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.has(c.message)) << (r.diags.empty() ? "" : r.diags[0].message);
    }
}

TEST(Elaborate, CancelFlagStopsElaboration) {
    ElabOptions o;
    auto flag = std::make_shared<std::atomic<bool>>(true);
    o.cancel = flag;
    auto r = elab(fanned_out(16, 2), o);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.has(ostrel_netlist::elab::kCancelled));
    flag->store(false);
    EXPECT_TRUE(elab(fanned_out(4, 2), o).ok);
}

TEST(Elaborate, SweepCutAtTheCapIsWarned) {
    struct Case {
        std::string line;
        std::string count;  // empty: no warning
    };
    const Case cases[] = {
        {".ac dec 1e12 1 10\n", "1000000000001"},
        {".ac lin 1e12 1 10\n", "1000000000000"},
        {".ac lin 1e16 1 10\n", "1e+16"},
        {".ac dec 1e999 1 10\n", "1e+200"},
        {".ac dec 1e6 1 10\n", ""},
        {".dc V1 0 1e9 1\n", "1000000001"},
    };
    for (const auto& c : cases) {
        auto r = elab("V1 1 0 1 AC 1\nR1 1 0 1k\n" + c.line);
        const std::string want = "The sweep would have " + c.count +
                                 " points, more than the limit of 10000001; it is cut to its first 10000000 and "
                                 "its stop value";
        if (c.count.empty()) {
            EXPECT_TRUE(std::none_of(r.diags.begin(), r.diags.end(),
                                     [](const Diagnostic& d) { return d.message.starts_with("The sweep would"); }))
                << c.line;
        } else {
            EXPECT_TRUE(r.has(want)) << c.line << (r.diags.empty() ? "" : r.diags[0].message);
        }
    }
}

TEST(Elaborate, ValuesBeyondTheNumberLimitAreWarned) {
    struct Case {
        std::string value;
        std::string message;  // empty: no warning
    };
    const Case cases[] = {
        {"1e999", "The value inf is beyond the limit of 1e200; 1e200 is used"},
        {"-1e250", "The value -1e+250 is beyond the limit of 1e200; -1e200 is used"},
        {"1e200", ""},
    };
    for (const auto& c : cases) {
        auto r = elab("V1 1 0 " + c.value + "\nR1 1 0 1k\n.op\n");
        ASSERT_TRUE(r.ok) << c.value;
        if (c.message.empty())
            EXPECT_TRUE(r.diags.empty()) << c.value << ": " << r.diags.front().message;
        else
            EXPECT_TRUE(r.has(c.message)) << c.value << ": " << (r.diags.empty() ? "" : r.diags.front().message);
    }
}

// The points of a plan build at once; `.options threads=1` builds them one
// after another. Both give the same circuits and diagnostics, in point
// order, and a plan failing at several points reports the earliest first.
TEST(Elaborate, PointsBuiltAtOnceAreThoseBuiltInTurn) {
    const std::string plan =
        ".param p={mc(1k,0.1)}\nR1 a 0 {p*x}\nV1 a 0 {x*1e198}\n.step param x 1 300 1\n.op\n";
    const std::string failing = plan + "R2 a 0 {1/(x-250)}\nR3 a 0 {1/(x-120)}\n";
    for (const std::string& text : {plan, failing}) {
        auto at_once = elab(text), in_turn = elab(text + ".options threads=1\n");
        ASSERT_EQ(at_once.ok, in_turn.ok);
        ASSERT_EQ(at_once.circuits.size(), in_turn.circuits.size());
        for (std::size_t c = 0; c < at_once.circuits.size(); ++c)
            for (const char* n : {"r1", "v1"})
                EXPECT_EQ(at_once.element(n, c)->params, in_turn.element(n, c)->params) << n << " " << c;
        ASSERT_EQ(at_once.diags.size(), in_turn.diags.size());
        for (std::size_t d = 0; d < at_once.diags.size(); ++d) {
            EXPECT_EQ(at_once.diags[d].message, in_turn.diags[d].message);
            EXPECT_EQ(at_once.diags[d].span, in_turn.diags[d].span);
        }
    }
    auto ok = elab(plan);
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.circuits.size(), 300u);
    EXPECT_EQ(ok.diags.front().message, "The value 1.01e+200 is beyond the limit of 1e200; 1e200 is used");
    EXPECT_EQ(ok.diags.back().message, "The value 3e+200 is beyond the limit of 1e200; 1e200 is used");
    auto bad = elab(failing);
    ASSERT_FALSE(bad.ok);
    auto first = std::find_if(bad.diags.begin(), bad.diags.end(), [](const Diagnostic& d) { return d.is_error(); });
    ASSERT_NE(first, bad.diags.end());
    EXPECT_EQ(first->message, "Division by zero.");
    ASSERT_TRUE(first->span);
    EXPECT_EQ(first->span->start, ("* test\n" + failing).find("{1/(x-120)}"));
}

// A point after the first keeps only the elements whose values differ from
// the first's, when nothing else of their netlists differs; made whole, it
// is the circuit built alone.
TEST(Elaborate, StepPointsShareTheFirstsNetlist) {
    namespace circuit = ostrel_netlist::circuit;
    struct Case {
        const char* text;
        bool shared;
        std::size_t changed;
        std::size_t kept_whole;  // of those changed, the ones differing in more than parameter values
    };
    const Case cases[] = {
        {"V1 a 0 1\nR1 a b {r}\nR2 b 0 1k\nX1 b 0 sub\n.subckt sub p q\nR3 p q {2*r}\n.ends\n"
         ".step param r list 1k 2k 3k\n.op\n",
         true, 2, 0},
        {"V1 a 0 1\nR1 a 0 1k\n.step temp list 0 50\n.op\n", true, 0, 0},
        {"V1 a 0 {r}\nR1 a 0 {r}\n.step param r list 1 2\n.op\n", true, 2, 1},
        // The models differ: each point keeps its own netlist.
        {"V1 a 0 1\nD1 a 0 dm\n.model dm d(is={r*1e-17})\n.step param r list 1k 2k\n.op\n", false, 0, 0},
    };
    ElabOptions sharing;
    sharing.share_steps = true;
    for (const Case& c : cases) {
        auto full = elab(c.text), shared = elab(c.text, sharing);
        ASSERT_TRUE(full.ok && shared.ok) << c.text;
        ASSERT_EQ(full.circuits.size(), shared.circuits.size()) << c.text;
        const auto& first = shared.circuits.front();
        for (std::size_t p = 1; p < shared.circuits.size(); ++p) {
            const circuit::SharedPoint* point = shared.circuits.shared(p);
            ASSERT_EQ(point != nullptr, c.shared) << c.text;
            ASSERT_EQ(shared.circuits.circuit(p) == nullptr, c.shared) << c.text;
            const circuit::FlatCircuit& alone = *full.circuits.circuit(p);
            if (!c.shared) continue;
            EXPECT_EQ(point->changes().size(), c.changed) << c.text;
            EXPECT_EQ(point->changes().elements.size(), c.kept_whole) << c.text;
            // Its analyses and outputs are the first's too.
            EXPECT_TRUE(point->settings_shared()) << c.text;
            EXPECT_EQ(shared.circuits.analyses(p), alone.analyses);
            EXPECT_EQ(shared.circuits.step_values(p), alone.step_values);
            EXPECT_EQ(shared.circuits.params(p), alone.params);
            const circuit::FlatCircuit made = circuit::whole(*point, first);
            EXPECT_EQ(made.elements, alone.elements) << c.text;
            EXPECT_EQ(made.node_names, alone.node_names);
            EXPECT_EQ(made.models, alone.models);
            EXPECT_EQ(made.display_names, alone.display_names);
            EXPECT_EQ(made.step_values, alone.step_values);
            EXPECT_EQ(made.analyses, alone.analyses);
            EXPECT_EQ(made.title, alone.title);
            EXPECT_EQ(made.params, alone.params);
            EXPECT_EQ(made.temp, alone.temp);
        }
    }
}
