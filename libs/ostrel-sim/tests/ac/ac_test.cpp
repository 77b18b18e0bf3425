/*
 * Runs small netlists through the AC and transfer-function analyses and compares the results with
 * values worked out by hand, or with a second run of the same sweep. The larger sweeps run once in
 * an arena of one thread, as the reference, and once in an arena of eight, and must agree in
 * values, order and error text. Stream callbacks collect points as they arrive, so delivery is
 * checked apart from the returned dataset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ac.hpp"
#include "netlist.hpp"
#include "ostrel_sim/analysis.hpp"
#include "ostrel_testing/wait.hpp"

#include <tbb/task_arena.h>

namespace {

using ostrel_wave::Dataset;

using rvi_test::run_first;

// A missing variable fails the test without ending it, and the NaN returned then fails whichever
// near or equal comparison uses it, rather than letting a default of zero pass.
std::complex<double> at(const Dataset& ds, const std::string& var, std::size_t point) {
    const auto k = ds.var_index(var);
    EXPECT_TRUE(k) << var;
    return k ? ds.runs.at(0).columns.get(*k, point) : std::complex<double>(NAN, NAN);
}

// Gathers the values in the order they are stored, so that a test sees a repeated entry as well as
// a missing one; a sweep without the entry gives an empty list.
std::vector<std::string> flags(const Dataset& ds) {
    std::vector<std::string> out;
    for (const auto& [k, v] : ds.meta)
        if (k == "Flags") out.push_back(v);
    return out;
}

TEST(Ac, RcLowPassIsDownThreeDecibelsAtTheCorner) {
    // 1k and 1/(2 pi) uF: corner at 1 kHz, which the dec sweep hits exactly.
    auto ds = run_first("V1 in 0 0 AC 1\nR1 in out 1k\nC1 out 0 159.15494309189535n\n.ac dec 10 10 100k\n");
    ASSERT_EQ(ds.runs.size(), 1u);
    ASSERT_TRUE(ds.runs[0].columns.is_complex());
    EXPECT_EQ(ds.variables.front().name, "frequency");
    EXPECT_EQ(ds.variables.front().kind, ostrel_wave::VarKind::Frequency);
    ASSERT_EQ(ds.runs[0].len(), 41u);
    EXPECT_EQ(flags(ds), std::vector<std::string>{"log"});
    EXPECT_EQ(ds.meta.front().first, "OpMethod");
    // Ten points a decade over the four decades from 10 Hz to 100 kHz give 41 points, and point 20
    // lies two decades up, at 1 kHz. There the output is 1/(1+j), so its magnitude is 0.7071 and
    // its phase -45 degrees.
    const std::size_t corner = 20;
    EXPECT_NEAR(at(ds, "frequency", corner).real(), 1000.0, 1e-6);
    EXPECT_EQ(at(ds, "frequency", corner).imag(), 0.0);
    const auto v = at(ds, "V(out)", corner);
    EXPECT_NEAR(std::abs(v), 1.0 / std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(std::arg(v), -M_PI / 4, 1e-5);
    // At 10 Hz, a hundredth of the corner, the magnitude is 1/sqrt(1.0001), about 0.99995, so the
    // tolerance of 1e-3 covers the real droop.
    EXPECT_NEAR(std::abs(at(ds, "V(out)", 0)), 1.0, 1e-3);
}

TEST(Ac, SweepSpacingFlags) {
    struct Case {
        std::string sweep;
        std::vector<std::string> flags;
        std::vector<double> freqs;
    };
    // The count means the total for lin but the points per octave for oct: 1 Hz to 4 Hz is two
    // octaves, hence three points. A list keeps the order written, here 30 before 10, and carries
    // no spacing flag.
    const std::vector<Case> cases = {
        {"lin 3 1 3", {"linear"}, {1, 2, 3}},
        {"oct 1 1 4", {"log"}, {1, 2, 4}},
        {"list 30 10 20", {}, {30, 10, 20}},
    };
    for (const auto& k : cases) {
        auto ds = run_first("V1 in 0 AC 1\nR1 in out 1k\nC1 out 0 1u\n.ac " + k.sweep + "\n");
        EXPECT_EQ(flags(ds), k.flags) << k.sweep;
        ASSERT_EQ(ds.runs.size(), 1u);
        ASSERT_EQ(ds.runs[0].len(), k.freqs.size()) << k.sweep;
        for (std::size_t i = 0; i < k.freqs.size(); ++i)
            EXPECT_NEAR(at(ds, "frequency", i).real(), k.freqs[i], 1e-9) << k.sweep;
    }
}

TEST(Ac, CancelledAfterTheOperatingPoint) {
    auto c = rvi_test::one("V1 in 0 AC 1\nR1 in 0 1k\n.ac lin 2 1 2\n");
    ostrel_sim::SimOptions opt;
    // The flag is already set when the run starts, so the outcome does not depend on timing.
    opt.cancel = std::make_shared<std::atomic<bool>>(true);
    auto ds = ostrel_sim::analysis::run(c, c.analyses.front(), opt);
    ASSERT_FALSE(ds);
    EXPECT_EQ(ds.error().message(), "simulation cancelled");
}

TEST(Ac, StreamsBeginAndOneComplexPointPerFrequency) {
    auto c = rvi_test::one("V1 in 0 AC 1\nR1 in out 1k\nR2 out 0 1k\n.ac list 5 7\n");
    ostrel_sim::SimOptions opt;
    std::vector<std::vector<std::complex<double>>> points;
    int begins = 0;
    opt.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
        if (std::holds_alternative<ostrel_sim::StreamEvent::Begin>(e.v)) ++begins;
        // The values are copied inside the callback, so the checks below do not depend on the
        // event's storage outliving the call.
        if (const auto* p = std::get_if<ostrel_sim::StreamEvent::ComplexPoint>(&e.v))
            points.emplace_back(p->values.begin(), p->values.end());
    });
    auto ds = ostrel_sim::analysis::run(c, c.analyses.front(), opt);
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_EQ(begins, 1);
    ASSERT_EQ(points.size(), 2u);
    // The frequency leads each point as a complex number with no imaginary part. The values after
    // it follow the dataset's variable order, which is why an index from var_index also serves for
    // a streamed point.
    EXPECT_EQ(points[1][0], std::complex<double>(7.0, 0.0));
    const auto k = ds->var_index("V(out)");
    ASSERT_TRUE(k);
    // Equal resistors halve the input at any frequency. Taking the magnitude of the difference
    // checks the real and imaginary parts together.
    EXPECT_NEAR(std::abs(points[0][*k] - 0.5), 0.0, 1e-12);
}

// An LC ladder of n sections between 31.6 ohm ends, swept so.
std::string ladder(int n, const std::string& sweep) {
    std::string body = "V1 in 0 AC 1\nRS in n0 31.6\n";
    for (int i = 1; i <= n; ++i) {
        body += "L" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" + std::to_string(i) + " 1u Rser=0\n";
        body += "C" + std::to_string(i) + " n" + std::to_string(i) + " 0 1n\n";
    }
    return body + "RL n" + std::to_string(n) + " 0 31.6\n.ac " + sweep + "\n";
}

TEST(Ac, ASweepSpreadOverCoresGivesThePointByPointValuesInOrder) {
    // Ladders large enough for their frequencies to be shared out, swept in
    // the default arena and in one with a single thread. The third mixes
    // its elements and jumps between far apart frequencies, so that the
    // first pivot order stops serving part way (a fresh pivot search) and
    // the sweep goes on point by point from there. The second is too large
    // for more than one loaded point per core on a machine of eight.
    const std::array<const char*, 3> ls{"1u", "1n", "1m"}, rsers{"0", "1m"}, cs{"1p", "1n", "1u"}, gs{"1", "1k", "1meg"};
    std::string jumps = "V1 in 0 AC 1\nRS in n0 50\n";
    // The remainders have different periods, so the element values do not step together: section 1
    // gets 1n, 1m and 1n, section 3 gets 1u, 1m and 1p plus a 1 ohm resistor to ground. The choice
    // depends on i alone, which keeps the netlist the same on every run.
    for (int i = 1; i <= 400; ++i) {
        const std::string n = std::to_string(i);
        jumps += "L" + n + " n" + std::to_string(i - 1) + " n" + n + " " + ls[i % 3] + " Rser=" + rsers[i % 2] + "\n";
        jumps += "C" + n + " n" + n + " 0 " + cs[i % 5 % 3] + "\n";
        if (i % 3 == 0) jumps += "RG" + n + " n" + n + " 0 " + gs[i % 7 % 3] + "\n";
    }
    jumps += "RL n400 0 50\n.ac list";
    // Six frequencies repeated 50 times make the 300 points that the case table expects.
    for (int k = 0; k < 50; ++k) jumps += " 100g 3meg 1meg 10k 0.01 1k";
    jumps += "\n";

    // The fourth has a diode, whose outputs are formed on this thread, not
    // where each point is solved.
    const std::string diode = ladder(400, "lin 301 1k 3meg") + "D1 n200 0 dd\n.model dd D(IS=1e-14 CJO=10p)\n";
    // Each body is paired with its number of points, so two sweeps that both stopped early could
    // not pass by agreeing with each other.
    const std::array<std::pair<std::string, std::size_t>, 4> cases{{{ladder(400, "lin 301 1k 3meg"), 301},
                                                                    {ladder(1800, "lin 41 1k 3meg"), 41},
                                                                    {jumps, 300},
                                                                    {diode, 301}}};
    for (const auto& [body, points] : cases) {
        auto c = rvi_test::one(body);
        // The callback appends to a plain vector without a lock, so it relies on points being
        // delivered one at a time. The result starts as an error because it needs some value
        // before the arena's task assigns it.
        auto sweep = [&](int threads) {
            ostrel_sim::SimOptions opt;
            std::vector<double> streamed;
            opt.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
                if (const auto* p = std::get_if<ostrel_sim::StreamEvent::ComplexPoint>(&e.v))
                    streamed.push_back(p->values.front().real());
            });
            ostrel::Expected<Dataset, ostrel_sim::SimError> ds = ostrel::unexpected(ostrel_sim::SimError::cancelled());
            tbb::task_arena(threads).execute([&] { ds = ostrel_sim::analysis::run(c, c.analyses.front(), opt); });
            // A fatal assertion cannot be used in a lambda that returns a value, so a failed run
            // is reported here and leaves by the next line. The message is formed just when the
            // expectation fails, so error() is not asked of a successful result.
            EXPECT_TRUE(ds) << ds.error().message();
            if (!ds) return Dataset{};
            // Streamed once each, in sweep order.
            const auto* cols = ds->runs.at(0).columns.complex_cols();
            // A wrong count does not stop the lambda, so the loop below is bounded by both
            // lengths.
            EXPECT_EQ(streamed.size(), cols->front().size());
            for (std::size_t i = 0; i < streamed.size() && i < cols->front().size(); ++i)
                EXPECT_EQ(streamed[i], cols->front()[i].real()) << "point " << i;
            return *ds;
        };
        const Dataset one_by_one = sweep(1);
        // Eight threads whatever the machine: the large ladder spreads with
        // the fewest buffers only where its 40 points outnumber 4 per core.
        const Dataset spread = sweep(8);
        const auto* a = one_by_one.runs.at(0).columns.complex_cols();
        const auto* b = spread.runs.at(0).columns.complex_cols();
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->size(), b->size());
        for (std::size_t v = 0; v < a->size(); ++v) {
            ASSERT_EQ((*a)[v].size(), points);
            for (std::size_t i = 0; i < (*a)[v].size(); ++i) {
                // Bit for bit: the same arithmetic in the same order.
                using Bits = std::array<std::uint64_t, 2>;
                // Comparing bits is stricter than comparing doubles: it tells -0 from 0, and it
                // accepts a NaN when both runs hold the same one.
                ASSERT_EQ(std::bit_cast<Bits>((*a)[v][i]), std::bit_cast<Bits>((*b)[v][i]))
                    << one_by_one.variables[v].name << " at point " << i;
            }
        }
    }
}

#ifdef OSTREL_TEST_HOOKS
// The point a held worker took, and the points recorded so far.
std::atomic<bool> holding{false};
std::atomic<std::size_t> held_point{0};
// Counts streamed points, and is shared by the stream callback and the held worker. These flags
// and counts live at namespace scope because the hook is a plain function, which can capture
// nothing.
std::atomic<std::size_t> recorded{0};
std::atomic<bool> recorded_while_held{false};

// Holds the first worker to take a point until the sweep has recorded it.
void hold_first_taken(std::size_t point) {
    // The exchange lets exactly one caller through; later ones return at once and go on working.
    // Nothing sets the flag back, so one point is held per process.
    if (holding.exchange(true)) return;
    held_point = point;
    // Points count from zero and are recorded in order, so point 12 is in once the count reaches
    // 13. The outcome is stored for the test to check after the sweep.
    recorded_while_held = ostrel_testing::wait_until([&] { return recorded.load() > point; });
}
#endif

TEST(Ac, APointHeldUpOnAWorkerIsSolvedAgainHereWithThePointByPointValues) {
#ifndef OSTREL_TEST_HOOKS
    GTEST_SKIP() << "built without the test hooks";
#else
    // A worker is held with the first point it takes until the sweep has
    // recorded that point, which it can only have solved again itself.
    auto c = rvi_test::one(ladder(400, "lin 301 1k 3meg"));
    auto sweep = [&](int threads) {
        // Without this reset the 301 points of the first sweep would satisfy the held worker's
        // condition at once, and nothing would be held.
        recorded = 0;
        ostrel_sim::SimOptions opt;
        opt.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
            // The begin event is left out, since the count must equal the number of points
            // recorded.
            if (std::holds_alternative<ostrel_sim::StreamEvent::ComplexPoint>(e.v)) ++recorded;
        });
        ostrel::Expected<Dataset, ostrel_sim::SimError> ds = ostrel::unexpected(ostrel_sim::SimError::cancelled());
        tbb::task_arena(threads).execute([&] { ds = ostrel_sim::analysis::run(c, c.analyses.front(), opt); });
        EXPECT_TRUE(ds) << ds.error().message();
        return ds ? *ds : Dataset{};
    };
    const Dataset one_by_one = sweep(1);
    // Set after the reference sweep, so that one runs unhindered, and cleared after the spread one
    // so that later tests do not meet the hook.
    ostrel_sim::analysis::hold_spread_worker = hold_first_taken;
    const Dataset spread = sweep(8);
    ostrel_sim::analysis::hold_spread_worker = nullptr;
    // Checked first, because the flag tested next is also false when no worker reached the hook.
    ASSERT_TRUE(holding.load()) << "no worker took a point";
    EXPECT_TRUE(recorded_while_held.load()) << "point " << held_point.load();
    const auto* a = one_by_one.runs.at(0).columns.complex_cols();
    const auto* b = spread.runs.at(0).columns.complex_cols();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(*a, *b);
#endif
}

TEST(Ac, ASpreadSweepFailsAtTheFirstValueBeyondTheResultsAsPointByPoint) {
    // An inductor's voltage grows with the frequency past single precision
    // part way through a sweep large enough to be shared out.
    std::string body = "V1 in 0 AC 1\nRS in n0 31.6\nI2 0 big AC 1e35\nLB big 0 1m Rser=0\n";
    for (int i = 1; i <= 400; ++i) {
        body += "L" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" + std::to_string(i) + " 1u Rser=0\n";
        body += "C" + std::to_string(i) + " n" + std::to_string(i) + " 0 1n\n";
    }
    body += "RL n400 0 31.6\n.ac lin 301 1k 3meg\n";
    auto c = rvi_test::one(body);
    // Gives the error text, or a fixed phrase on success, so that an unexpected success shows up
    // in the comparisons below.
    auto message = [&](int threads) {
        ostrel::Expected<Dataset, ostrel_sim::SimError> ds = ostrel::unexpected(ostrel_sim::SimError::cancelled());
        tbb::task_arena(threads).execute([&] { ds = ostrel_sim::analysis::run(c, c.analyses.front(), {}); });
        return ds ? std::string("no failure") : ds.error().message();
    };
    const std::string one_by_one = message(1);
    EXPECT_NE(one_by_one.find("V(big) is not finite"), std::string::npos) << one_by_one;
    // The voltage is 1e35 times 2 pi f times 1m. Steps of about 9996.67 Hz put point 54 at 540820
    // Hz with 3.398e38, just under the single precision limit of about 3.403e38, and point 55 at
    // 550817 Hz with 3.461e38, just over it.
    EXPECT_NE(one_by_one.find("(3.46088e+38 at 550817 Hz)"), std::string::npos) << one_by_one;
    // Every later point is over the limit too, so equal text shows that the spread sweep reports
    // the earliest failure, not whichever came first in time.
    EXPECT_EQ(message(8), one_by_one);
}

}  // namespace

namespace {

double real_at(const Dataset& ds, std::size_t var) { return ds.runs.at(0).columns.get(var, 0).real(); }

TEST(Tf, DividerGainAndResistances) {
    auto ds = run_first("V1 1 0 1\nR1 1 2 1k\nR2 2 0 1k\n.tf V(2) V1\n");
    ASSERT_EQ(ds.variables.size(), 3u);
    EXPECT_EQ(ds.variables[0].name, "transfer_function");
    EXPECT_EQ(ds.variables[1].name, "V1#input_impedance");
    EXPECT_EQ(ds.variables[2].name, "output_impedance_at_v(2)");
    // Half the input appears at node 2. The source sees 1k + 1k = 2000 ohms, and the output sees
    // the two resistors in parallel, 500 ohms.
    EXPECT_NEAR(real_at(ds, 0), 0.5, 1e-12);
    EXPECT_NEAR(real_at(ds, 1), 2000.0, 1e-6);
    EXPECT_NEAR(real_at(ds, 2), 500.0, 1e-6);
    ASSERT_FALSE(ds.meta.empty());
    EXPECT_EQ(ds.meta[0].first, "VarTypes");
    EXPECT_EQ(ds.meta[1].first, "OpMethod");
}

TEST(Tf, CurrentInputAndCurrentOutput) {
    auto ds = run_first("I1 0 1 1\nR1 1 2 1k\nV2 2 0 0\n.tf I(V2) I1\n");
    ASSERT_EQ(ds.variables.size(), 3u);
    EXPECT_EQ(ds.variables[2].name, "V2#Output_impedance");
    // The whole input current passes through V2, so the gain is one in size; the magnitude leaves
    // its sign open. V2 holds its node at zero volts, so the input sees R1 alone.
    EXPECT_NEAR(std::abs(real_at(ds, 0)), 1.0, 1e-12);
    EXPECT_NEAR(real_at(ds, 1), 1000.0, 1e-6);
    // For a current output the third value is 1e20, compared exactly, and its name takes the
    // source's name first.
    EXPECT_EQ(real_at(ds, 2), 1e20);
}

TEST(Tf, Errors) {
    for (const auto& [body, text] : std::vector<std::pair<std::string, std::string>>{
             {"V1 1 0 1\nR1 1 0 1k\n.tf I(R1) V1\n", ".TF output instance \"R1\" must be a voltage source."},
         }) {
        auto c = rvi_test::one(body);
        // The netlist must be read without trouble, so that the error comes from running the
        // analysis.
        ASSERT_FALSE(c.analyses.empty()) << body;
        auto ds = ostrel_sim::analysis::run(c, c.analyses.front(), {});
        ASSERT_FALSE(ds) << body;
        // Just the ending is compared, which leaves room for text placed before the message.
        EXPECT_TRUE(ds.error().message().ends_with(text)) << ds.error().message();
    }
}

}  // namespace
