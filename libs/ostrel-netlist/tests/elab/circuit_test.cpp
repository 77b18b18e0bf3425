/*
 * Checks the flat circuit's data types directly, without reading a netlist: the points a sweep
 * produces, the debug text of analyses and models, and the options with their defaults.
 * OPTION_ROWS must stay sorted by name, and its defaults must agree with those of the Options
 * struct. The same rows supply the fallback when an option's text is not a usable number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ostrel_netlist/circuit.hpp"

using namespace ostrel_netlist::circuit;

TEST(Sweep, Points) {
    struct Case {
        Sweep sweep;
        std::vector<double> want;
    };
    // The stop value is always the last point if the sweep moves toward it: 0.9 + 0.3 would pass
    // 1, so 1 itself closes the first list. A step that is zero, infinite or points the wrong way
    // gives the start alone, as does a decade sweep that starts at 0, changes sign or has 0 points
    // per decade.
    const Case cases[] = {
        {{Sweep::Lin{0, 1, 0.3}}, {0, 0.3, 0.6, 0.9, 1}},
        {{Sweep::Lin{1, 0, -0.5}}, {1, 0.5, 0}},
        {{Sweep::Lin{1, 0, 0.1}}, {1}},
        {{Sweep::Lin{1, 2, 0}}, {1}},
        {{Sweep::Lin{1, 2, INFINITY}}, {1}},
        {{Sweep::Dec{1, 1000, 1}}, {1, 10, 100, 1000}},
        {{Sweep::Dec{1000, 1, 1}}, {1000, 100, 10, 1}},
        {{Sweep::Oct{1, 8, 1}}, {1, 2, 4, 8}},
        {{Sweep::Dec{0, 10, 1}}, {0}},
        {{Sweep::Dec{-1, 10, 1}}, {-1}},
        {{Sweep::Dec{1, 10, 0}}, {1}},
        {{Sweep::List{{3, 1, 2}}}, {3, 1, 2}},
    };
    for (const auto& c : cases) {
        auto got = c.sweep.points();
        ASSERT_EQ(got.size(), c.want.size()) << debug_string(c.sweep);
        // The tolerance is relative for wanted values above 1 in size and a flat 1e-9 below that.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-9 * std::max(1.0, std::fabs(c.want[i])));
    }
    // 0.1 has no exact binary form, and adding it ten times gives slightly less than 1. The sweep
    // must neither add a twelfth point for that gap nor end on the inexact value.
    Sweep tenth{Sweep::Lin{0, 1, 0.1}};
    auto eleven = tenth.points();
    ASSERT_EQ(eleven.size(), 11u);
    EXPECT_EQ(eleven.back(), 1.0);
    // A negative decade range moves toward its stop as well.
    Sweep negative{Sweep::Dec{-1, -100, 1}};
    // The three points are -1, -10 and -100.
    EXPECT_EQ(negative.points().size(), 3u);
}

TEST(Sweep, HugeLinearSweepIsCapped) {
    Sweep huge{Sweep::Lin{0, 1e9, 1}};
    auto v = huge.points();
    // A step of 1 would need a billion and one points. The cap leaves 10,000,000 points plus the
    // stop value, which must survive the cut.
    EXPECT_EQ(v.size(), 10'000'001u);
    EXPECT_EQ(v.back(), 1e9);
}

TEST(Circuit, StripSectionSign) {
    EXPECT_EQ(strip_section_sign("R\xC2\xA7Load"), "Load");
    // These stay as they are: nothing follows the sign, a digit stands before it, there is no
    // sign, or nothing stands before it. The second literal is split because a hex escape would
    // take the `A` as another digit.
    for (const char* same : {"R\xC2\xA7",
                             "1\xC2\xA7"
                             "A",
                             "RLoad", "\xC2\xA7R"})
        EXPECT_EQ(strip_section_sign(same), same);
}

TEST(Circuit, FreshDefaults) {
    FlatCircuit c;
    // A new circuit already holds ground as node 0, so other nodes start at 1.
    EXPECT_EQ(c.node_names, std::vector<std::string>{"0"});
    EXPECT_EQ(c.temp, 27.0);
    EXPECT_EQ(c.options->srcsteps, 25u);
    EXPECT_TRUE(c.options->topologycheck);
    EXPECT_EQ(c.options->method, IntegrationMethod::Trap);
    EXPECT_FALSE(c.options->maxstep);
    EXPECT_EQ(debug_string(ElementKind::VSwitch), "VSwitch");
    EXPECT_EQ(debug_string(ElementKind::MutualInductance), "MutualInductance");
}

TEST(Circuit, TextForms) {
    Analysis tran{Analysis::Tran{1e-6, 0.01, 0, 1e-8, true, false, false}};
    // Whole numbers are printed with `.0`, and an optional value that is set is wrapped in
    // `Some(...)`.
    EXPECT_EQ(debug_string(tran),
              "Tran { tstep: 1e-6, tstop: 0.01, tstart: 0.0, tmaxstep: Some(1e-8), uic: true, "
              "startup: false, steady: false }");
    Model m{"cmod", "cap", {{"c", 1e-12}}, {}, {}};
    EXPECT_EQ(debug_string(m),
              "Model { name: \"cmod\", kind: \"cap\", params: {\"c\": 1e-12}, text: {} }");
    EXPECT_EQ(debug_string(Analysis{Analysis::Dc{{DcSweep{"v1", {Sweep::Lin{0, 5, 1}}}}}}),
              "Dc { sweeps: [DcSweep { source: \"v1\", sweep: Lin { start: 0.0, stop: 5.0, step: "
              "1.0 } }] }");
    EXPECT_TRUE(std::is_sorted(std::begin(OPTION_ROWS), std::end(OPTION_ROWS),
                               [](const OptionRow& a, const OptionRow& b) { return a.name < b.name; }));
}

// A fresh circuit's options are the rows' defaults, and `.options` puts a
// value where its row says.
TEST(Circuit, OptionsFollowTheirRows) {
    const Options fresh;
    for (const auto& r : OPTION_ROWS) {
        // real and count are pointers to members of Options, null when the row has no field of
        // that type. Defaults are stored as double, so a count has to be converted before
        // comparing.
        if (r.real) {
            EXPECT_EQ(fresh.*r.real, r.dflt) << r.name;
        }
        if (r.count) {
            EXPECT_EQ(fresh.*r.count, static_cast<std::uint32_t>(r.dflt)) << r.name;
        }
        if (r.kind == OptKind::Flag) {
            EXPECT_EQ(r.dflt, 0.0) << r.name;
        }
    }
    EXPECT_EQ(option_default("trtol"), 2.0);
    // An option without a default and an unknown name both give NaN, so the result cannot tell
    // them apart.
    EXPECT_TRUE(std::isnan(option_default("maxstep")));
    EXPECT_TRUE(std::isnan(option_default("nosuch")));
}

// An option without a field reads as the number `.options` wrote, else as
// its row's default.
TEST(Circuit, OptionNumberIsTheValueOrTheRowsDefault) {
    // Blanks around a number are accepted, but suffixes and hex are not: `1m` and `0x10` fall back
    // to the default of `sstol`, 0.001. Junk and empty text fall back in the same way.
    const struct {
        const char* name;
        const char* text;  // nullptr: not set
        double want;       // NaN: not a number
    } cases[] = {
        {"sstol", nullptr, 0.001},
        {"threads", nullptr, kNoDefault},
        {"ststdelay", "2e-06", 2e-6},
        {"ststclocks", " 4 ", 4},
        {"bypass", "nan", kNoDefault},
        {"sstol", "1m", 0.001},
        {"sstol", "0x10", 0.001},
        {"mindeltagmin", "junk", 1e-4},
        {"plotwinsize", "", 300},
    };
    for (const auto& c : cases) {
        FlatCircuit circuit;
        if (c.text) circuit.options.make().text[c.name] = c.text;
        const double got = option_number(circuit, c.name);
        // NaN is unequal to itself, so a plain comparison would fail even when NaN is the expected
        // result.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.name << " " << got;
        else
            EXPECT_EQ(got, c.want) << c.name << " " << (c.text ? c.text : "unset");
    }
}
