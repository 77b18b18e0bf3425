/*
 * Runs small netlists through the parser, elaboration and a whole transient analysis, then checks
 * the returned waveforms, meta entries, counters and state files. Most tests take one path: flat
 * turns netlist text into a circuit, run carries out its first analysis, and column and meta read
 * the result. Expected voltages and currents come from closed formulas rather than stored
 * waveforms. The tests that save or load states set out_base or design_dir to a scratch folder,
 * because relative state names are resolved there.
 */
#include "ostrel_devices/registry.hpp"
#include "ostrel_sim/tran.hpp"

#include <gtest/gtest.h>

#include "ostrel_testing/temp_dir.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

namespace fs = std::filesystem;
using ostrel_netlist::circuit::FlatCircuit;
using ostrel_sim::SimOptions;
using ostrel_wave::Dataset;
using ostrel_testing::TempDir;

namespace {

// The body starts on the second line of the netlist, after the "* tran test" line. A failed
// elaboration is recorded without ending the test, and an empty circuit comes back.
FlatCircuit flat(const std::string& body) {
    auto netlist = ostrel_netlist::parser::parse_str("* tran test\n" + body, "test.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, [] {
        ostrel_netlist::elab::ElabOptions o;
        o.cards = &ostrel_sim::devices::card_schema();
        return o;
    }());
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return {};
    }
    // Only the first circuit is kept. Moving it out is fine because r ends here.
    return std::move(r->circuits.front());
}

// Needs a circuit with at least one analysis and runs just the first. Errors are returned, not
// asserted, so that the tests can check their text.
ostrel::Expected<Dataset, ostrel_sim::SimError> run(const FlatCircuit& c, const SimOptions& o = {}) {
    return ostrel_sim::analysis::run(c, c.analyses.front(), o);
}

// Uses ADD_FAILURE because the ASSERT macros work only in functions that return void. A missing
// variable gives an empty vector; the data come from the first run only.
std::vector<double> column(const Dataset& d, std::string_view name) {
    auto i = d.var_index(name);
    if (!i) {
        ADD_FAILURE() << "no variable " << name;
        return {};
    }
    return d.runs.at(0).columns.real(*i);
}

std::string meta(const Dataset& d, std::string_view key) {
    auto v = d.meta_get(key);
    return v ? std::string(*v) : std::string("<none>");
}


// The time constant is 1k * 1u = 1 ms. The pulse rises in 1 ns and stays high for 1 s, so runs of
// a few milliseconds see a plain step from 0 to 1 V.
const char* RC = "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\nR1 in out 1k\nC1 out 0 1u\n";

}  // namespace

TEST(Tran, RcStepFollowsTheExponential) {
    auto c = flat(std::string(RC) + ".tran 5m\n");
    auto d = run(c);
    ASSERT_TRUE(d) << d.error().message();
    auto t = column(*d, "time");
    auto v = column(*d, "V(out)");
    ASSERT_GT(t.size(), 20u);
    EXPECT_EQ(t.back(), 5e-3);
    double worst = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] < 0.2e-3) continue;  // the pulse edge itself takes 1 ns
        // Seen from a 1 ms time constant, a 1 ns ramp acts like a step at its middle, hence the
        // shift by 0.5 ns. The error is relative to want, which is near zero at the start; from
        // 0.2 ms on it is at least 0.18.
        double want = 1.0 - std::exp(-(t[i] - 0.5e-9) / 1e-3);
        worst = std::max(worst, std::fabs(v[i] - want) / want);
    }
    EXPECT_LT(worst, 1e-3);
    // The size check keeps the index size() - 2 below from wrapping around. Steps and Iterations
    // must be the last two entries, in that order.
    ASSERT_GE(d->meta.size(), 2u);
    EXPECT_EQ(d->meta[d->meta.size() - 2].first, "Steps");
    EXPECT_EQ(d->meta.back().first, "Iterations");
    EXPECT_NE(meta(*d, "Steps").find(" accepted, "), std::string::npos);
    EXPECT_EQ(d->analysis, ostrel_wave::AnalysisKind::Transient);
}

TEST(Tran, OutputStartOffsetsTheData) {
    auto c = flat(std::string(RC) + ".tran 0 10m 2m\n");
    auto d = run(c);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(meta(*d, "Offset"), "2e-3");
    auto t = column(*d, "time");
    ASSERT_FALSE(t.empty());
    // The time column keeps absolute times, so it begins at 2 ms and not at 0; the small slack
    // allows for rounding.
    EXPECT_GE(t.front(), 2e-3 - 1e-16);
    EXPECT_NEAR(t.front(), 2e-3, 1e-15);
    EXPECT_EQ(t.back(), 10e-3);
    // After the output start no step exceeds (tstop - tstart) / 250.
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LE(t[i] - t[i - 1], 8e-3 / 250 * (1 + 1e-9));
}

TEST(Tran, StopTimeMustBePositive) {
    auto c = flat(std::string(RC) + ".tran 1m\n");
    auto& tr = std::get<ostrel_netlist::circuit::Analysis::Tran>(c.analyses.make().front().v);
    // The zero is written into the elaborated circuit, so it is the analysis itself that has to
    // refuse it.
    tr.tstop = 0;
    auto d = run(c);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "setup error: .tran: Tstop must be positive");
}

TEST(Tran, UicStartsFromZerosAndSourceValues) {
    auto c = flat("V1 in 0 2\nR1 in out 1k\nC1 out 0 1u\n.tran 1m uic\n");
    auto d = run(c);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(meta(*d, "OpMethod"), "Per .tran options, skipping operating point for transient analysis.");
    EXPECT_EQ(column(*d, "V(out)").front(), 0.0);
    // The first row is the start vector, not a solved point: V(in) is still 0 although the source
    // is 2 V, and the source's value stands under I(V1).
    EXPECT_EQ(column(*d, "V(in)").front(), 0.0);
    EXPECT_EQ(column(*d, "I(V1)").front(), 2.0);
    // 1 ms is one time constant, so the output has reached 2 * (1 - exp(-1)), about 1.264 V.
    EXPECT_NEAR(column(*d, "V(out)").back(), 2.0 * (1 - std::exp(-1.0)), 2e-3);
}

TEST(Tran, StateSavedThenLoadedContinuesTheWaveform) {
    TempDir dir;
    SimOptions o;
    // The last part is a file stem, not a folder: named state files land beside it, and an unnamed
    // one takes its name from it.
    o.out_base = dir.path() / "rc";
    auto full = run(flat(std::string(RC) + ".tran 4m\n"), o);
    ASSERT_TRUE(full) << full.error().message();

    auto first = run(flat(std::string(RC) + ".tran 2m\n.savestate half.state\n"), o);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(meta(*first, "StateSaved"), (dir.path() / "half.state").string() + " at time 0.002");
    ASSERT_TRUE(fs::exists(dir.path() / "half.state"));

    auto second = run(flat(std::string(RC) + ".tran 4m\n.loadstate half.state\n"), o);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(meta(*second, "StateLoaded"), (dir.path() / "half.state").string());
    auto t = column(*second, "time");
    auto v = column(*second, "V(out)");
    ASSERT_FALSE(t.empty());
    // The second run begins at the saved time. Its 4 ms is an absolute stop time, so it adds 2 ms
    // to the first run.
    EXPECT_EQ(t.front(), 2e-3);
    EXPECT_EQ(t.back(), 4e-3);
    EXPECT_NEAR(v.back(), column(*full, "V(out)").back(), 1e-4);
    EXPECT_NEAR(v.back(), 1 - std::exp(-4.0), 1e-3);
}

TEST(Tran, TimedSaveLandsOnItsPoint) {
    TempDir dir;
    SimOptions o;
    o.out_base = dir.path() / "rc";
    auto d = run(flat(std::string(RC) + ".tran 2m\n.savestate at.state time=0.7m\n"), o);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(meta(*d, "StateSaved"), (dir.path() / "at.state").string() + " at time 0.0007");
    auto t = column(*d, "time");
    // The comparison is exact, so a step has to end on the save time itself; a point close to it
    // would not do.
    EXPECT_NE(std::find(t.begin(), t.end(), 0.7e-3), t.end());
}

TEST(Tran, StateFileFaults) {
    TempDir dir;
    SimOptions o;
    o.out_base = dir.path() / "rc";
    {
        // The JSON is cut off on purpose. The temporary stream closes at the end of this
        // statement, so the file is complete on disk before the run reads it.
        std::ofstream(dir.path() / "bad.state") << "{\"format\":\"velmora-state\",\"version\":1";
    }
    auto bad = run(flat(std::string(RC) + ".tran 1m\n.loadstate bad.state\n"), o);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message().rfind("setup error: bad state file: ", 0), 0u) << bad.error().message();

    // A state of another circuit is refused with the path in front.
    ASSERT_TRUE(run(flat("V1 a 0 1\nR1 a 0 1k\n.tran 1m\n.savestate other.state\n"), o));
    auto other = run(flat(std::string(RC) + ".tran 1m\n.loadstate other.state\n"), o);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "setup error: " + (dir.path() / "other.state").string() +
                                           ": the state file was saved from a different circuit");

    // The default file missing is a warning, and the run starts from zero.
    auto none = run(flat(std::string(RC) + ".tran 1m loadstate\n"), o);
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_EQ(meta(*none, "Warning"), "no default loadstate file found. Continuing without loadstate.");
    EXPECT_EQ(column(*none, "time").front(), 0.0);
}

TEST(Tran, RelativeStateNamesNeverUseTheCurrentFolder) {
    TempDir dir;
    SimOptions o;
    o.design_dir = dir.path();
    auto d = run(flat(std::string(RC) + ".tran 1m\n.savestate rel.state\n"), o);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_TRUE(fs::exists(dir.path() / "rel.state"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "rel.state"));

    // With neither out_base nor design_dir there is no folder to resolve the name in, and the run
    // must fail instead of writing to the current one.
    auto lost = run(flat(std::string(RC) + ".tran 1m\n.savestate rel.state\n"));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind(), ostrel_sim::SimError::Kind::Setup);
}

TEST(Tran, WorkIsCountedPerRunAndNothingIsPrinted) {
    auto c = flat(std::string(RC) + ".tran 1m\n");
    SimOptions o;
    o.stats = std::make_shared<ostrel_sim::RunStats>();
    o.switches.timing = true;
    testing::internal::CaptureStderr();
    auto d = run(c, o);
    // Fetched before the assertion below, which would otherwise leave the test with stderr still
    // captured if the run failed.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(err, "");
    EXPECT_EQ(o.stats->analyses.load(), 1u);
    // Each accepted step stores one point, and the starting point is the one extra.
    EXPECT_EQ(o.stats->steps_accepted.load() + 1, d->runs.at(0).len());
    EXPECT_GT(o.stats->iterations.load(), o.stats->steps_accepted.load());
    // A second run counts into its own record.
    SimOptions again;
    again.stats = std::make_shared<ostrel_sim::RunStats>();
    ASSERT_TRUE(run(c, again));
    EXPECT_EQ(again.stats->analyses.load(), 1u);
    EXPECT_EQ(o.stats->analyses.load(), 1u);
}

TEST(Tran, DebugLinesGoToTheRunsTrace) {
    auto c = flat(std::string(RC) + ".tran 1m\n");
    SimOptions o;
    o.switches.debug_tran = true;
    o.switches.debug_newton = true;
    std::vector<std::string> lines;
    o.trace = std::make_shared<const ostrel_sim::TraceFn>([&](std::string_view l) { lines.emplace_back(l); });
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run(c, o));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(lines.empty());
    // Newton lines must come before the first "tran: " line.
    EXPECT_EQ(lines.front().rfind("newton it=", 0), 0u) << lines.front();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("tran: ", 0) == 0; }));
}

TEST(Tran, CancelledRunWritesUntimedSaves) {
    TempDir dir;
    SimOptions o;
    o.out_base = dir.path() / "rc";
    // Stopped once the transient runs (a stop during the operating point
    // leaves no state to save).
    o.cancel = std::make_shared<std::atomic<bool>>(false);
    // The callback holds its own share of the flag. Its first report sets the flag, and the run
    // then stops with an error but still writes the state.
    auto flag = o.cancel;
    o.progress =
        std::make_shared<const ostrel_sim::ProgressFn>([flag](const ostrel_sim::Progress&) { flag->store(true); });
    auto d = run(flat(std::string(RC) + ".tran 1m\n.savestate\n"), o);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "simulation cancelled");
    EXPECT_TRUE(fs::exists(dir.path() / "rc.state"));
}

TEST(Tran, StreamAndProgress) {
    auto c = flat(std::string(RC) + ".tran 1m\n");
    SimOptions o;
    std::size_t begins = 0, points = 0;
    // Starts at -1 so that a run without any report fails the final check.
    double last_fraction = -1;
    o.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
        if (std::holds_alternative<ostrel_sim::StreamEvent::Begin>(e.v)) ++begins;
        if (std::holds_alternative<ostrel_sim::StreamEvent::Point>(e.v)) ++points;
    });
    o.progress = std::make_shared<const ostrel_sim::ProgressFn>(
        [&](const ostrel_sim::Progress& p) { last_fraction = p.fraction; });
    auto d = run(c, o);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(begins, 1u);
    EXPECT_EQ(points, d->runs[0].len());
    EXPECT_EQ(last_fraction, 1.0);
}

// Slow steps (here a stream that takes 1 ms a point) still report progress
// as the run goes, not only every 256 steps: a large circuit's progress
// moves too.
TEST(Tran, SlowStepsReportProgressAsTheyGo) {
    // A largest step of 10 us over 1 ms gives at least 100 points, each delayed by 1 ms.
    auto c = flat(std::string(RC) + ".tran 0 1m 0 10u\n");
    SimOptions o;
    o.stream = std::make_shared<const ostrel_sim::StreamFn>([](const ostrel_sim::StreamEvent& e) {
        if (std::holds_alternative<ostrel_sim::StreamEvent::Point>(e.v)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<double> fractions;
    o.progress = std::make_shared<const ostrel_sim::ProgressFn>(
        [&](const ostrel_sim::Progress& p) { fractions.push_back(p.fraction); });
    auto d = run(c, o);
    ASSERT_TRUE(d) << d.error().message();
    // Below 256 points, a report every 256 steps cannot account for the reports counted next.
    ASSERT_LT(d->runs[0].len(), 256u);
    // About one report every 10 ms of the 100 ms or more the steps take.
    EXPECT_GE(fractions.size(), 5u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);
}

// An LC tank rung for 1000 periods. Without series resistance the
// trapezoidal rule keeps the amplitude and Gear's second order damps it; an
// inductor's default 1 mOhm series resistance damps the tank by itself, to
// exp(-pi * 1000 * R / (omega * L)) = exp(-0.5).
TEST(Tran, LcTankAmplitudeOverAThousandPeriods) {
    struct Case {
        const char* method;
        const char* rser;
        double want, tol;
    };
    // Gear's 0.05 with tolerance 0.05 accepts anything from 0 to 0.1, so it only demands strong
    // damping. The last case expects exp(-0.5), about 0.607.
    for (Case k : {Case{"trap", " rser=0", 1.0, 0.01}, Case{"gear", " rser=0", 0.05, 0.05},
                   Case{"trap", "", std::exp(-0.5), 0.01}}) {
        // 1/(2*pi*sqrt(LC)) = 1 kHz with L = 1m, C = 25.33029591u.
        auto c = flat(std::string("L1 a 0 1m ic=0") + k.rser + "\nC1 a 0 25.33029591u ic=1\n.options method=" +
                      k.method + "\n.tran 0 1 0 20u uic\n");
        auto d = run(c);
        ASSERT_TRUE(d) << d.error().message();
        auto t = column(*d, "time");
        auto v = column(*d, "V(a)");
        double last = 0;
        // Takes the peak over the last 10 ms, ten periods. With steps of at most 20 us, some point
        // lies within 10 us of each crest, where the cosine is still 0.998, well inside the
        // tolerances.
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] > 0.99) last = std::max(last, std::fabs(v[i]));
        std::printf("LC tank, %s%s: amplitude after 1000 periods %.6f, %s\n", k.method, k.rser, last,
                    meta(*d, "Steps").c_str());
        EXPECT_NEAR(last, k.want, k.tol) << k.method << k.rser;
    }
}

// A capacitor across a trapezoidal pulse draws C dv/dt: -0.1 mA on the rising
// edges, +0.1 mA on the falling ones, nothing in between. The same waveform
// written as a PWL must give the same currents.
TEST(Tran, CapacitorCurrentExactAcrossPulseCorners) {
    // These must agree with the pulse text below. C * slope is 1e-12 * 1e8 = 0.1 mA.
    const double C = 1e-12, slope = 1.0 / 10e-9, td = 10e-9, per = 300e-9, stop = 1e-6;
    std::string pwl = "pwl(0 0";
    // Periods start at 10, 310, 610 and 910 ns; the last one ends its falling edge at 1030 ns,
    // past the stop time.
    for (double t0 = td; t0 < stop; t0 += per) {
        for (auto [dt, v] : {std::pair{0.0, 0}, {10e-9, 1}, {110e-9, 1}, {120e-9, 0}}) {
            char buf[64];
            // Seventeen significant digits identify a double exactly, so the corners are not moved
            // by the printing.
            std::snprintf(buf, sizeof buf, " %.17g %d", t0 + dt, v);
            pwl += buf;
        }
    }
    pwl += ")";
    // The current the source gives over the step that ends at t, away from corners.
    auto exact = [&](double t, bool& corner) {
        double p = std::fmod(t - td, per);
        // Rounding can put a period's start just below per instead of at 0, so both ends count as
        // corners. Everything before the first edge is marked too and goes unchecked.
        corner = t < td + 1e-12 || std::fabs(p) < 1e-12 || std::fabs(p - per) < 1e-12;
        for (double c : {10e-9, 110e-9, 120e-9}) corner = corner || std::fabs(p - c) < 1e-12;
        if (t < td) return 0.0;
        // Current into the source's positive terminal counts as positive, so charging the
        // capacitor reads as negative.
        if (p < 10e-9) return -C * slope;
        if (p > 110e-9 && p < 120e-9) return C * slope;
        return 0.0;
    };
    for (std::string wave : {std::string("pulse(0 1 10n 10n 10n 100n 300n)"), pwl}) {
        auto c = flat("V1 in 0 " + wave + "\nC1 in 0 1p\n.tran 1u\n");
        auto d = run(c);
        ASSERT_TRUE(d) << d.error().message();
        auto t = column(*d, "time");
        auto i = column(*d, "I(V1)");
        ASSERT_EQ(t.size(), i.size());
        double worst = 0;
        std::size_t checked = 0;
        // Row 0 ends no step, so it has no slope to compare.
        for (std::size_t k = 1; k < t.size(); ++k) {
            bool corner = false;
            double want = exact(t[k], corner);
            if (corner) continue;
            worst = std::max(worst, std::fabs(i[k] - want));
            ++checked;
        }
        // Without this, worst would stay 0 and pass if every point were skipped as a corner.
        EXPECT_GT(checked, 20u) << wave;
        EXPECT_LT(worst, 1e-9) << wave.substr(0, 5);
    }
}
