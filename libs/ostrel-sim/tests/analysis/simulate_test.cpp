#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "netlist.hpp"
#include "ostrel_sim/analysis.hpp"
#include "ostrel_sim/simulate.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_testing/wait.hpp"

namespace {

using ostrel_sim::SimError;
using ostrel_sim::SimOptions;
using ostrel_wave::AnalysisKind;
using ostrel_wave::Dataset;
using ostrel_wave::VarKind;

constexpr const char* DIVIDER = "V1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n";

double value(const Dataset& ds, const std::string& var, std::size_t run = 0) {
    const auto k = ds.var_index(var);
    EXPECT_TRUE(k) << var;
    if (!k || run >= ds.runs.size()) return NAN;
    return ds.runs[run].columns.get(*k, 0).real();
}

// Runs every point of the plan on one thread, or lets the run choose.
void serial_steps(std::vector<ostrel_sim::FlatCircuit>& plan, bool on) {
    for (auto& c : plan) {
        if (on) {
            c.options.make().text["threads"] = "1";
        } else {
            c.options.make().text.erase("threads");
        }
    }
}

// The same variables, messages and values in every run of real columns.
void expect_same(const Dataset& a, const Dataset& b) {
    EXPECT_EQ(a.variables, b.variables);
    EXPECT_EQ(a.meta, b.meta);
    ASSERT_EQ(a.runs.size(), b.runs.size());
    for (std::size_t k = 0; k < a.runs.size(); ++k) {
        EXPECT_EQ(a.runs[k].params, b.runs[k].params);
        EXPECT_EQ(*a.runs[k].columns.real_cols(), *b.runs[k].columns.real_cols());
    }
}

// The threads this process has now.
std::size_t process_threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(OperatingPoint, VoltageDivider) {
    auto plan = rvi_test::flat(DIVIDER);
    auto ds = ostrel_sim::simulate_plan(plan, {});
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_EQ(ds->analysis, AnalysisKind::Operating);
    EXPECT_EQ(ds->title, "circuit");
    ASSERT_EQ(ds->runs.size(), 1u);
    EXPECT_EQ(ds->runs[0].len(), 1u);
    std::vector<std::string> names;
    for (const auto& v : ds->variables) names.push_back(v.name);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "V(1)");
    EXPECT_EQ(names[1], "V(2)");
    EXPECT_EQ(ds->variables[0].kind, VarKind::Voltage);
    EXPECT_EQ(ds->variables[2].kind, VarKind::DeviceCurrent);
    EXPECT_NEAR(value(*ds, "V(1)"), 10.0, 1e-9);
    EXPECT_NEAR(value(*ds, "V(2)"), 5.0, 1e-9);
    EXPECT_NEAR(value(*ds, "I(R1)"), 5e-3, 1e-12);
    EXPECT_NEAR(value(*ds, "I(R2)"), 5e-3, 1e-12);
    EXPECT_NEAR(value(*ds, "I(V1)"), -5e-3, 1e-12);
    ASSERT_FALSE(ds->meta.empty());
    EXPECT_EQ(ds->meta[0].first, "OpMethod");
    EXPECT_TRUE(ds->meta[0].second.ends_with("operating point.")) << ds->meta[0].second;
}

TEST(OperatingPoint, CurrentSourcesAndLoadSources) {
    auto ds = ostrel_sim::simulate_plan(
        rvi_test::flat("I1 0 1 1m\nR1 1 0 2k\nV2 2 0 1\nI2 2 0 1 load\n.op\n"), {});
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_NEAR(value(*ds, "V(1)"), 2.0, 1e-9);
    EXPECT_NEAR(value(*ds, "I(I1)"), 1e-3, 1e-15);
    EXPECT_NEAR(value(*ds, "I(I2)"), 1.0, 1e-12);
    EXPECT_NEAR(value(*ds, "I(V2)"), -1.0, 1e-9);
}

TEST(OperatingPoint, SeriesResistanceAndTemperature) {
    auto ds = ostrel_sim::simulate_plan(
        rvi_test::flat("V1 1 0 10 Rser=1k\nR1 1 0 1k tc1=0.01\n.temp 37\n.op\n"), {});
    ASSERT_TRUE(ds) << ds.error().message();
    // 1k at 27 C grows to 1.1k at 37 C.
    EXPECT_NEAR(value(*ds, "V(1)"), 10.0 * 1.1 / 2.1, 1e-9);
}

TEST(OperatingPoint, SavePatternsChooseVariables) {
    auto ds = ostrel_sim::simulate_plan(rvi_test::flat(std::string(DIVIDER) + ".save V(2) I(R*)\n"), {});
    ASSERT_TRUE(ds) << ds.error().message();
    std::vector<std::string> names;
    for (const auto& v : ds->variables) names.push_back(v.name);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "V(2)");
}

TEST(OperatingPoint, SavedCurrentsAmongUnsavedGroupsKeepTheirValues) {
    // The groups none of whose outputs are saved sit before, between and
    // after the saved ones.
    const std::string body = "V1 1 0 10\nR1 1 2 1k\nC1 2 0 1u\nL1 2 3 1m\nR2 3 0 1k\nE1 4 0 3 0 2\nR3 4 0 1k\n.op\n";
    auto all = ostrel_sim::simulate_plan(rvi_test::flat(body), {});
    auto some = ostrel_sim::simulate_plan(rvi_test::flat(body + ".save V(3) I(L1) I(E1)\n"), {});
    ASSERT_TRUE(all) << all.error().message();
    ASSERT_TRUE(some) << some.error().message();
    ASSERT_EQ(some->variables.size(), 4u);  // and the inductor's flux
    for (const char* name : {"V(3)", "I(L1)", "I(E1)", "L1:flux"}) {
        EXPECT_EQ(value(*some, name), value(*all, name)) << name;
        EXPECT_NE(value(*some, name), 0.0) << name;
    }
}

TEST(OperatingPoint, AloneItStopsOnTheRunsCancelFlag) {
    // A run written with its operating point finds that point beside it;
    // a cancelled run must not wait for it.
    const auto plan = rvi_test::flat("V1 1 0 5\nR1 1 2 1k\nD1 2 0 dd\n.model dd D(IS=1e-14)\n.tran 0 1u\n");
    ASSERT_FALSE(plan.empty());
    SimOptions o;
    o.serial_loads = true;
    EXPECT_TRUE(ostrel_sim::simulate_op(plan.front(), o));
    o.cancel = std::make_shared<std::atomic<bool>>(true);
    auto ds = ostrel_sim::simulate_op(plan.front(), o);
    ASSERT_FALSE(ds);
    EXPECT_EQ(ds.error().kind(), SimError::Kind::Cancelled) << ds.error().message();
}

TEST(OperatingPoint, SetupErrorsComeBackUnchanged) {
    const auto path = std::filesystem::temp_directory_path() / "rvi_not_a_wave.wav";
    std::ofstream(path) << "plain text";
    auto ds = ostrel_sim::simulate_plan(rvi_test::flat("V1 1 0 wavefile=" + path.string() + "\nR1 1 0 1\n.op\n"), {});
    std::filesystem::remove(path);
    ASSERT_FALSE(ds);
    EXPECT_EQ(ds.error().kind(), SimError::Kind::Setup);
    EXPECT_EQ(ds.error().message(), "setup error: V1: " + path.string() + ": not a RIFF/WAVE file");
}

TEST(SteppedRuns, StepParamGivesOneRunPerPoint) {
    auto plan = rvi_test::flat("V1 1 0 10\nR1 1 2 1k\nR2 2 0 {R}\n.step param R list 1k 3k\n.op\n");
    ASSERT_EQ(plan.size(), 2u);
    auto ds = ostrel_sim::simulate_plan(plan, {});
    ASSERT_TRUE(ds) << ds.error().message();
    ASSERT_EQ(ds->runs.size(), 2u);
    EXPECT_EQ(ds->variables[0].kind, VarKind::Param);
    EXPECT_TRUE(ostrel::ascii::ieq(ds->variables[0].name, "r"));
    EXPECT_EQ(ds->runs[0].columns.get(0, 0).real(), 1000.0);
    EXPECT_EQ(ds->runs[1].columns.get(0, 0).real(), 3000.0);
    EXPECT_NEAR(value(*ds, "V(2)", 0), 5.0, 1e-9);
    EXPECT_NEAR(value(*ds, "V(2)", 1), 7.5, 1e-9);
    ASSERT_EQ(ds->runs[1].params.size(), 1u);
    EXPECT_EQ(ds->runs[1].params[0].second, 3000.0);
    // The second step found its point as the first did: said once.
    EXPECT_TRUE(ds->meta_get("OpMethod"));
    EXPECT_FALSE(ds->meta_get("Step1.OpMethod"));
}

TEST(SteppedRuns, TemperatureAxis) {
    auto ds = ostrel_sim::simulate_plan(
        rvi_test::flat("V1 1 0 1\nR1 1 0 1k tc1=0.01\n.step temp 0 100 50\n.op\n"), {});
    ASSERT_TRUE(ds) << ds.error().message();
    ASSERT_EQ(ds->runs.size(), 3u);
    EXPECT_EQ(ds->variables[0].name, "temperature");
    EXPECT_EQ(ds->variables[0].kind, VarKind::Temperature);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(ds->runs[k].columns.get(0, 0).real(), 50.0 * k);
}

TEST(SteppedRuns, SteppedSourceAxisIsAVoltage) {
    auto ds = ostrel_sim::simulate_plan(rvi_test::flat("V1 1 0 1\nR1 1 0 1k\n.step V1 list 1 2\n.op\n"), {});
    ASSERT_TRUE(ds) << ds.error().message();
    ASSERT_EQ(ds->runs.size(), 2u);
    EXPECT_EQ(ds->variables[0].kind, VarKind::Voltage);
    EXPECT_NEAR(value(*ds, "V(1)", 1), 2.0, 1e-12);
}

TEST(SteppedRuns, SerialAndParallelGiveTheSameDataset) {
    auto plan = rvi_test::flat("V1 1 0 {V}\nR1 1 2 1k\nR2 2 0 {V*1k}\n.step param V 1 40 1\n.op\n");
    ASSERT_EQ(plan.size(), 40u);
    std::optional<Dataset> serial, parallel;
    {
        serial_steps(plan, true);
        auto ds = ostrel_sim::simulate_plan(plan, {});
        ASSERT_TRUE(ds) << ds.error().message();
        serial = std::move(*ds);
    }
    {
        serial_steps(plan, false);
        auto ds = ostrel_sim::simulate_plan(plan, {});
        ASSERT_TRUE(ds) << ds.error().message();
        parallel = std::move(*ds);
    }
    expect_same(*serial, *parallel);
}

// Points that keep only what differs from the first point run as the
// whole circuits they stand for.
TEST(SteppedRuns, PointsSharingTheFirstsNetlistGiveTheSameDataset) {
    namespace circuit = ostrel_netlist::circuit;
    const auto whole =
        rvi_test::flat("V1 1 0 {V}\nR1 1 2 1k\nR2 2 0 {V*1k}\n.step param V 1 40 1\n.op\n");
    for (const bool serial : {true, false}) {
        auto a = whole;
        serial_steps(a, serial);
        std::vector<circuit::StepPlan::Point> points{a[0]};
        for (std::size_t p = 1; p < a.size(); ++p)
            points.push_back(circuit::share_with_first(a[p], a[0]));
        const circuit::StepPlan b(std::move(points));
        ASSERT_TRUE(b.shared(b.size() - 1));
        EXPECT_EQ(b.shared(b.size() - 1)->changes().size(), 2u);
        auto x = ostrel_sim::simulate_plan(a, {}), y = ostrel_sim::simulate_plan(b, {});
        ASSERT_TRUE(x && y);
        expect_same(*x, *y);
    }
}

// Each step says once when the run is done with its circuit, serially, in
// parallel and with step 0 on the calling thread; what the caller then
// takes from the circuit is not read again.
TEST(SteppedRuns, EachStepSaysWhenItsCircuitIsDone) {
    const std::string text = "V1 1 0 {V}\nR1 1 2 1k\nR2 2 0 {V*1k}\n.step param V 1 40 1\n.op\n";
    auto whole = ostrel_sim::simulate_plan(rvi_test::flat(text), {});
    ASSERT_TRUE(whole) << whole.error().message();
    for (const bool serial : {true, false}) {
        for (const bool progress : {false, true}) {
            auto circuits = rvi_test::flat(text);
            serial_steps(circuits, serial);
            ostrel_netlist::circuit::StepPlan plan(std::move(circuits));
            std::vector<std::atomic<int>> told(plan.size());
            SimOptions o;
            o.step_ran = std::make_shared<const std::function<void(std::size_t)>>([&](std::size_t i) {
                ++told.at(i);
                plan.let_netlist_go(i);
            });
            if (progress) o.progress = std::make_shared<const ostrel_sim::ProgressFn>([](const auto&) {});
            auto ds = ostrel_sim::simulate_plan(plan, o);
            ASSERT_TRUE(ds) << ds.error().message();
            for (std::size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i].load(), 1) << i;
            ASSERT_EQ(ds->runs.size(), whole->runs.size());
            for (std::size_t k = 0; k < ds->runs.size(); ++k)
                EXPECT_EQ(*ds->runs[k].columns.real_cols(), *whole->runs[k].columns.real_cols()) << k;
        }
    }
}

TEST(SteppedRuns, AFailingPointKeepsTheFinishedOnes) {
    // In parallel with a callback, step 0 runs on the calling thread while
    // the pool takes the others.
    SimOptions watched;
    watched.progress = std::make_shared<const ostrel_sim::ProgressFn>([](const ostrel_sim::Progress&) {});
    // The failing step, and the finished steps kept (none when the first fails).
    for (std::size_t failing : {2u, 0u}) {
        auto plan = rvi_test::flat("V1 1 0 {V}\nR1 1 0 1k\n.step param V list 1 2 3 4\n.op\n");
        ASSERT_EQ(plan.size(), 4u);
        plan[failing].analyses.clear();
        for (bool serial : {true, false}) {
            for (const SimOptions& o : {SimOptions{}, watched}) {
                serial_steps(plan, serial);
                auto ds = ostrel_sim::simulate_plan(plan, o);
                ASSERT_FALSE(ds);
                EXPECT_EQ(ds.error().message(), "setup error: no analysis directive");
                const Dataset* part = ds.error().partial_data();
                if (failing == 0) {
                    EXPECT_EQ(part, nullptr);
                    continue;
                }
                EXPECT_EQ(ds.error().kind(), SimError::Kind::Partial);
                ASSERT_NE(part, nullptr);
                ASSERT_EQ(part->runs.size(), 2u) << "serial " << serial;
                EXPECT_NEAR(value(*part, "V(1)", 1), 2.0, 1e-12);
            }
        }
    }
}

TEST(SteppedRuns, OneThreadOptionKeepsTheWholeRunOnOneThread) {
    // Parallel steps, split device loads and spread AC points would each
    // start threads on circuits of this size.
    auto ladder = [](int sections, bool diodes) {
        std::string text = "V1 n0 0 SIN(0 1 1meg) AC 1\n.model dd D(IS=1e-14 CJO=1p)\n";
        for (int i = 1; i <= sections; ++i) {
            const std::string k = std::to_string(i), a = "n" + std::to_string(i - 1), b = "n" + k;
            text += "R" + k + " " + a + " " + b + " {R}\nC" + k + " " + b + " 0 1p\n";
            if (diodes) text += "D" + k + " " + b + " 0 dd\n";
        }
        return text;
    };
    const std::pair<const char*, std::string> runs[] = {
        {"stepped transient", ladder(300, true) + ".step param R list 10 20 30 40\n.tran 0 0.5u\n"},
        {"AC sweep", ladder(1500, false) + ".param R=10\n.ac dec 50 1k 1g\n"}};
    for (const auto& [what, text] : runs)
    for (bool one : {true, false}) {
        auto plan = rvi_test::flat(text + (one ? ".options threads=1\n" : ""));
        ASSERT_FALSE(plan.empty());
        // The task arena's workers of the case before take a moment to go.
        if (one) ostrel_testing::wait_until([] { return process_threads() <= 1; }, std::chrono::seconds(60));
        const std::size_t before = process_threads();
        std::size_t most = before;
        SimOptions o;
        o.progress = std::make_shared<const ostrel_sim::ProgressFn>(
            [&](const ostrel_sim::Progress&) { most = std::max(most, process_threads()); });
        auto ds = ostrel_sim::simulate_plan(plan, o);
        ASSERT_TRUE(ds) << ds.error().message();
        most = std::max(most, process_threads());
        if (one) {
            EXPECT_EQ(before, 1u);
            EXPECT_EQ(most, 1u);
        } else if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(most, 1u) << "the " << what << " starts no threads: the test proves nothing";
        }
    }
}

TEST(SteppedRuns, PlanErrors) {
    auto empty = ostrel_sim::simulate_plan({}, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "setup error: empty run plan");
    auto none = ostrel_sim::simulate_plan(rvi_test::flat("R1 1 0 1\n"), {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "setup error: no analysis directive");
}

TEST(SteppedRuns, ProgressComesInStepOrderOnTheCallingThread) {
    auto plan = rvi_test::flat("V1 1 0 {V}\nR1 1 0 1k\n.step param V 1 30 1\n.op\n");
    for (bool serial : {true, false}) {
        serial_steps(plan, serial);
        std::vector<double> seen;
        const auto caller = std::this_thread::get_id();
        bool other_thread = false;
        SimOptions o;
        o.progress = std::make_shared<const ostrel_sim::ProgressFn>([&](const ostrel_sim::Progress& p) {
            if (std::this_thread::get_id() != caller) other_thread = true;
            seen.push_back(p.fraction);
        });
        ASSERT_TRUE(ostrel_sim::simulate_plan(plan, o));
        EXPECT_FALSE(other_thread);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        if (!serial) {
            ASSERT_FALSE(seen.empty());
            EXPECT_DOUBLE_EQ(seen.back(), 1.0);
        }
    }
}

TEST(SteppedRuns, CancelledBeforeAChunk) {
    auto plan = rvi_test::flat("V1 1 0 {V}\nR1 1 0 1k\n.step param V 1 4 1\n.op\n");
    SimOptions o;
    o.cancel = std::make_shared<std::atomic<bool>>(true);
    auto ds = ostrel_sim::simulate_plan(plan, o);
    ASSERT_FALSE(ds);
    EXPECT_EQ(ds.error().kind(), SimError::Kind::Cancelled);
}

// A stop raised part-way through a long sweep of short analyses ends the
// run soon after, serial or parallel: it is seen between steps, not only
// inside a solver.
TEST(SteppedRuns, StopDuringAManyStepSweepEndsIt) {
    const char* cases[] = {
        "V1 1 0 1\nR1 1 0 {r}\n.step param r 1 4000 1\n.op\n",
        "V1 1 0 ac 1\nR1 1 2 {r}\nC1 2 0 1u\n.step param r 1 4000 1\n.ac lin 3 1 1meg\n",
        "V1 1 0 1\nR1 1 2 {r}\nD1 2 0 dd\n.model dd d\n.step param r 1 4000 1\n.dc V1 0 1 0.5\n",
    };
    for (const char* netlist : cases) {
        for (bool serial : {true, false}) {
            auto plan = rvi_test::flat(netlist);
            serial_steps(plan, serial);
            SimOptions o;
            o.cancel = std::make_shared<std::atomic<bool>>(false);
            std::size_t steps = 0, after = 0;
            o.on_step = std::make_shared<const ostrel_sim::StepFn>([&](const Dataset&, std::size_t, std::size_t) {
                ++steps;
                if (o.cancel->load()) ++after;
                if (steps == 200) o.cancel->store(true);
                return false;
            });
            auto ds = ostrel_sim::simulate_plan(plan, o);
            ASSERT_FALSE(ds) << netlist << " serial=" << serial;
            EXPECT_EQ(ds.error().kind(), SimError::Kind::Cancelled) << netlist << ds.error().message();
            EXPECT_LT(after, 100u) << netlist << " serial=" << serial;
        }
    }
}

TEST(SteppedRuns, TransientBlocksHoldEveryPointOfEveryStep) {
    // A stream that takes blocks gets each step's points as they are
    // gathered, with no Point events, and they add up to the result. The
    // points of lasting blocks stay put until the stream is told to settle
    // (all but the last runs it may keep), which it is before the run
    // returns, also when a later step fails. A caller that lets steps go
    // sees each once merged, in step order, and keeps their axis only.
    auto plan = rvi_test::flat("V1 1 0 PULSE(0 1 0 1u 1u 5u 10u)\nR1 1 2 {R}\nC1 2 0 1n\n"
                               ".step param R list 1k 2k 3k 4k 5k 6k\n.tran 0 20u\n");
    auto failing = plan;
    failing[4].analyses.clear();
    for (bool serial : {true, false}) {
      for (bool fails : {false, true}) {
        for (bool let_go : {false, true}) {
        serial_steps(plan, serial);
        serial_steps(failing, serial);
        std::vector<std::vector<std::vector<double>>> runs;
        // Per run: where its lasting points are and what they were.
        std::vector<std::vector<std::pair<const double*, std::vector<double>>>> held;
        bool points = false, lasting = false;
        auto intact = [&] {
            for (const auto& run : held)
                for (const auto& [at, values] : run) ASSERT_TRUE(std::equal(values.begin(), values.end(), at));
        };
        SimOptions o;
        o.stream_blocks = true;
        o.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
            intact();
            if (const auto* b = std::get_if<ostrel_sim::StreamEvent::Begin>(&e.v)) {
                runs.emplace_back(b->variables.size());
                held.emplace_back();
            } else if (const auto* k = std::get_if<ostrel_sim::StreamEvent::Block>(&e.v)) {
                ASSERT_FALSE(runs.empty());
                lasting = lasting || k->lasting;
                const auto from = static_cast<std::ptrdiff_t>(k->from), to = static_cast<std::ptrdiff_t>(k->stop());
                for (std::size_t v = 0; v < k->columns.size(); ++v) {
                    auto& col = runs.back()[v];
                    ASSERT_EQ(col.size(), k->from);
                    col.insert(col.end(), k->columns[v].begin() + from, k->columns[v].begin() + to);
                    if (k->lasting)
                        held.back().emplace_back(k->columns[v].data() + from,
                                                 std::vector<double>(col.end() - (to - from), col.end()));
                }
            } else if (const auto* settle = std::get_if<ostrel_sim::StreamEvent::Barrier>(&e.v)) {
                for (std::size_t r = 0; r + settle->keep_runs < held.size(); ++r) held[r].clear();
            } else {
                points = true;
            }
        });
        std::vector<std::pair<std::size_t, std::size_t>> seen;
        if (let_go)
            o.on_step = std::make_shared<const ostrel_sim::StepFn>(
                [&](const Dataset& merged, std::size_t step, std::size_t first_run) {
                    seen.emplace_back(step, first_run);
                    EXPECT_EQ(merged.runs.size(), first_run + 1);
                    // The step's columns are whole when it is handed on.
                    EXPECT_EQ(merged.runs.back().columns.real_cols()->back().size(), merged.runs.back().len());
                    return step + 1 < 6;
                });
        auto ds = ostrel_sim::simulate_plan(fails ? failing : plan, o);
        EXPECT_FALSE(points);
        EXPECT_TRUE(lasting);
        for (const auto& run : held) EXPECT_TRUE(run.empty());
        const Dataset* got = ds ? &*ds : ds.error().partial_data();
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(ds.has_value(), !fails);
        ASSERT_EQ(got->runs.size(), fails ? 4u : 6u);
        ASSERT_EQ(runs.size(), got->runs.size());
        if (let_go) {
            std::vector<std::pair<std::size_t, std::size_t>> order;
            for (std::size_t i = 0; i < got->runs.size(); ++i) order.emplace_back(i, i);
            EXPECT_EQ(seen, order);
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto& cols = *got->runs[i].columns.real_cols();
            if (!let_go || (!fails && i == 5)) {
                EXPECT_EQ(runs[i], cols) << i;
                continue;
            }
            // Let go: the axis is all that is left.
            ASSERT_EQ(cols.size(), runs[i].size());
            EXPECT_EQ(cols[0], runs[i][0]) << i;
            for (std::size_t v = 1; v < cols.size(); ++v) EXPECT_TRUE(cols[v].empty()) << i;
        }
        }
      }
    }
}

TEST(SteppedRuns, StepsArePreparedOnlyCloseToASlowHandingOn) {
    // A stream slower than the steps: the workers wait for their turn to
    // prepare instead of preparing every step they finished, so that only a
    // few prepared steps are ever held, and the steps still come in order.
    std::string text = "V1 1 0 PULSE(0 1 0 1u 1u 5u 10u)\nR1 1 2 {R}\nC1 2 0 1n\n.step param R 1k 24k 1k\n"
                       ".tran 0 20u\n";
    auto plan = rvi_test::flat(text);
    serial_steps(plan, false);
    std::atomic<int> held{0}, most{0};
    SimOptions o;
    o.stream_blocks = true;
    o.prepare = std::make_shared<const ostrel_sim::PrepareFn>([&](const std::vector<ostrel_wave::Variable>&,
                                                                  const ostrel_wave::Run&) {
        const int now = ++held;
        for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
        }
        return std::shared_ptr<const void>(new int(0), [&](const void* p) {
            --held;
            delete static_cast<const int*>(p);
        });
    });
    std::vector<double> values;
    o.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
        if (const auto* b = std::get_if<ostrel_sim::StreamEvent::Begin>(&e.v)) values.push_back(b->step.front().second);
        if (std::holds_alternative<ostrel_sim::StreamEvent::Block>(e.v))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    o.on_step = std::make_shared<const ostrel_sim::StepFn>([](const Dataset&, std::size_t, std::size_t) { return false; });
    auto ds = ostrel_sim::simulate_plan(plan, o);
    ASSERT_TRUE(ds) << ds.error().message();
    ASSERT_EQ(values.size(), 24u);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], 1e3 * double(i + 1));
    // The steps within three of the handing on, and the one being handed on.
    EXPECT_LE(most.load(), 4);
    EXPECT_EQ(held.load(), 0);
}

TEST(StepOptions, ProgressAndBeginAreMapped) {
    std::vector<double> fractions;
    std::vector<std::vector<std::pair<std::string, double>>> steps;
    SimOptions o;
    o.progress = std::make_shared<const ostrel_sim::ProgressFn>(
        [&](const ostrel_sim::Progress& p) { fractions.push_back(p.fraction); });
    o.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
        if (const auto* b = std::get_if<ostrel_sim::StreamEvent::Begin>(&e.v))
            steps.emplace_back(b->step.begin(), b->step.end());
    });
    const auto s = ostrel_sim::detail::step_options(o, {{"r", 2.0}}, 2, 4);
    s.report(0.5, 1.0);
    EXPECT_EQ(fractions, (std::vector<double>{0.625}));
    const std::vector<std::pair<std::string, double>> own{{"v1", 7.0}};
    s.stream_begin(AnalysisKind::DcSweep, {}, own);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], (std::vector<std::pair<std::string, double>>{{"r", 2.0}, {"v1", 7.0}}));
}

// The engine switches, the trace and the work counters reach every point
// of a plan, serial and parallel alike.
TEST(StepOptions, SwitchesTraceAndCountersReachEveryPoint) {
    for (bool serial : {true, false}) {
        auto plan = rvi_test::flat("V1 1 0 10\nR1 1 2 1k\nR2 2 0 {R}\n.step param R list 1k 2k 3k\n.op\n");
        ASSERT_EQ(plan.size(), 3u);
        SimOptions o;
        o.switches.serial_steps = serial;
        o.switches.debug_newton = true;
        o.stats = std::make_shared<ostrel_sim::RunStats>();
        auto lines = std::make_shared<std::atomic<std::size_t>>(0);
        o.trace = std::make_shared<const ostrel_sim::TraceFn>([lines](std::string_view) { ++*lines; });
        auto ds = ostrel_sim::simulate_plan(plan, o);
        ASSERT_TRUE(ds) << ds.error().message();
        EXPECT_EQ(o.stats->analyses.load(), 3u) << serial;
        EXPECT_GE(lines->load(), 3u) << serial;
    }
}

TEST(Replay, SendsEveryPointOfEveryRunInOrder) {
    Dataset ds;
    ds.analysis = AnalysisKind::Transient;
    ds.variables = {{"time", VarKind::Time}, {"V(a)", VarKind::Voltage}};
    for (double base : {0.0, 10.0}) {
        ostrel_wave::Run run;
        run.params = {{"p", base}};
        run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{{{0, 1}, {base, base + 1}}});
        ds.runs.push_back(std::move(run));
    }
    std::vector<std::string> log;
    SimOptions o;
    o.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
        if (const auto* b = std::get_if<ostrel_sim::StreamEvent::Begin>(&e.v)) {
            log.push_back("begin " + std::to_string(static_cast<int>(b->step[0].second)));
        } else if (const auto* p = std::get_if<ostrel_sim::StreamEvent::Point>(&e.v)) {
            log.push_back(std::to_string(static_cast<int>(p->values[0])) + ":" +
                          std::to_string(static_cast<int>(p->values[1])));
        }
    });
    ostrel_sim::detail::replay(ds, o);
    EXPECT_EQ(log, (std::vector<std::string>{"begin 0", "0:0", "1:1", "begin 10", "0:10", "1:11"}));
    log.clear();
    // A stream that takes blocks gets each whole run at once.
    o.stream_blocks = true;
    o.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& e) {
        if (const auto* b = std::get_if<ostrel_sim::StreamEvent::Block>(&e.v))
            log.push_back("block " + std::to_string(static_cast<int>(b->columns[1][1])));
        else if (std::holds_alternative<ostrel_sim::StreamEvent::Point>(e.v))
            log.push_back("point");
    });
    ostrel_sim::detail::replay(ds, o);
    EXPECT_EQ(log, (std::vector<std::string>{"block 1", "block 11"}));
    log.clear();
    ds.analysis = AnalysisKind::Operating;
    ostrel_sim::detail::replay(ds, o);
    EXPECT_TRUE(log.empty());
}

Dataset noise_step(std::vector<std::string> names, double fill) {
    Dataset ds;
    ds.analysis = AnalysisKind::Noise;
    std::vector<std::vector<double>> cols;
    for (auto& n : names) {
        ds.variables.push_back({n, VarKind::Voltage});
        cols.push_back({fill, fill});
    }
    ostrel_wave::Run run;
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{std::move(cols)});
    ds.runs.push_back(std::move(run));
    return ds;
}

TEST(Merge, NoiseStepsUniteTheirContributions) {
    std::optional<Dataset> merged;
    ASSERT_TRUE(ostrel_sim::detail::merge_step(merged, noise_step({"frequency", "V(r1)", "V(onoise)"}, 1), 0));
    ASSERT_TRUE(ostrel_sim::detail::merge_step(merged, noise_step({"frequency", "V(r2)", "V(onoise)"}, 2), 1));
    std::vector<std::string> names;
    for (const auto& v : merged->variables) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"frequency", "V(r1)", "V(r2)", "V(onoise)"}));
    ASSERT_EQ(merged->runs.size(), 2u);
    const auto& a = *merged->runs[0].columns.real_cols();
    const auto& b = *merged->runs[1].columns.real_cols();
    EXPECT_EQ(a[2], (std::vector<double>{0, 0}));
    EXPECT_EQ(b[1], (std::vector<double>{0, 0}));
    EXPECT_EQ(b[2], (std::vector<double>{2, 2}));
}

// A step's operating-point messages are kept only where they differ from
// the step before's; a step without any where the step before had some
// keeps an empty one.
TEST(Merge, StepMessagesAreKeptWhereTheyChange) {
    const std::vector<std::vector<std::string>> said = {{"a"}, {"a"}, {"b"}, {"b"}, {}, {}, {"a", "c"}, {"a", "c"}, {"a"}};
    std::optional<Dataset> merged;
    for (std::size_t i = 0; i < said.size(); ++i) {
        auto step = noise_step({"time", "V(a)"}, 1);
        step.analysis = AnalysisKind::Transient;
        for (const auto& m : said[i]) step.meta.emplace_back("OpMethod", m);
        step.meta.emplace_back("Other", "x");
        ASSERT_TRUE(ostrel_sim::detail::merge_step(merged, std::move(step), i));
    }
    const std::vector<std::pair<std::string, std::string>> kept = {{"OpMethod", "a"},        {"Other", "x"},          {"Step2.OpMethod", "b"},
                                              {"Step4.OpMethod", ""},   {"Step6.OpMethod", "a"}, {"Step6.OpMethod", "c"},
                                              {"Step8.OpMethod", "a"}};
    EXPECT_EQ(merged->meta, kept);
}

TEST(Merge, DifferentVariablesRefused) {
    std::optional<Dataset> merged;
    auto a = noise_step({"time", "V(a)"}, 1);
    a.analysis = AnalysisKind::Transient;
    auto b = noise_step({"time", "V(b)"}, 1);
    b.analysis = AnalysisKind::Transient;
    ASSERT_TRUE(ostrel_sim::detail::merge_step(merged, a, 0));
    auto r = ostrel_sim::detail::merge_step(merged, b, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: stepped runs produced different variables");
}

TEST(Analysis, SteadyStateAndStepLoadChecks) {
    auto c = rvi_test::one("V1 1 0 1\nR1 1 0 1\n.tran 1m\n");
    EXPECT_EQ(ostrel_sim::analysis::steady_state_check(c, false).value(), false);
    EXPECT_EQ(ostrel_sim::analysis::steady_state_check(c, true).error().message(),
              "setup error: Don't know how to detect this circuit's steady state.");
    c.options.make().text["tran_step"] = "1";
    EXPECT_EQ(ostrel_sim::analysis::steady_state_check(c, false).error().message(),
              "setup error: Step load response simulation requested without defining a stepped load in circuit.");
}

TEST(Analysis, BackannotationAndAliases) {
    ostrel_netlist::circuit::FlatCircuit c;
    c.pins = {{"x1", "a", {}, std::nullopt, 0},
              {"x1", "b", {}, "bb", 0},
              {"x1:x2", "a", {}, std::nullopt, 0},
              {"x3", "c", {}, std::nullopt, 0}};
    auto ds = ostrel_sim::analysis::dataset(c, AnalysisKind::Operating, {{"Ix(x1:b)", VarKind::SubcktCurrent}}, {},
                                            {{"OpMethod", "m"}});
    const std::vector<std::pair<std::string, std::string>> want{
        {"OpMethod", "m"}, {"Backannotation", "x1 a b"}, {"Backannotation", "x3 c"}, {"Alias", "Ix(x1:b)\tIx(x1:bb)"}};
    EXPECT_EQ(ds.meta, want);
    c.saves = {"V(*)"};
    ds = ostrel_sim::analysis::dataset(c, AnalysisKind::Operating, {}, {}, {});
    EXPECT_TRUE(ds.meta.empty());
}

}  // namespace

namespace {

TEST(SteppedRuns, ModelParameterAxis) {
    auto ds = ostrel_sim::simulate_plan(
        rvi_test::flat("V1 1 0 1\nR1 1 0 RM 1k\n.model RM RES(R=1)\n.step RES RM(R) list 1 2\n.op\n"), {});
    ASSERT_TRUE(ds) << ds.error().message();
    ASSERT_EQ(ds->runs.size(), 2u);
    EXPECT_EQ(ds->variables[0].name, "r");
    EXPECT_EQ(ds->variables[0].kind, VarKind::Param);
    const auto types = ds->meta_get("VarTypes");
    ASSERT_TRUE(types);
    EXPECT_EQ(*types, "res\tvoltage\tdevice_current\tdevice_current");
    EXPECT_NEAR(value(*ds, "I(R1)", 1), 0.5e-3, 1e-12);
}

}  // namespace

TEST(Analysis, AGainWithoutBoundFailsEveryAnalysisAsTheOperatingPointDoes) {
    // 1e200 V at the output: inf in a .raw's single precision, 4000 dB in
    // an AC sweep's double. A value that grows past the range on the way
    // fails where it does, with the points before it.
    const std::string gain = "V1 in 0 1 AC 1\nE1 out 0 in 0 1e200\nR1 out 0 1k\n";
    struct Case {
        std::string text, message;
        std::size_t points_kept;
    };
    const std::vector<Case> cases = {
        {gain + ".op\n",
         "operating point: failed to converge (V(out) is not finite (1e+200): check for a gain or value without bound)",
         0},
        {gain + ".tran 1m\n",
         "transient: failed to converge (V(out) is not finite (1e+200 at t=0): check for a gain or value without "
         "bound)",
         0},
        {"V1 in 0 0 AC 1\nE1 out 0 in 0 1e200\nR1 out 0 1k\n.ac dec 2 1 1k\n",
         "AC analysis: failed to converge (V(out) is not finite (1e+200 at 1 Hz): check for a gain or value without "
         "bound)",
         0},
        {"B1 out 0 V=exp(time*1e5)\nR1 out 0 1\n.tran 1m\n", "V(out) is not finite (3.", 1},
    };
    for (const auto& c : cases) {
        auto circuit = rvi_test::one(c.text);
        ASSERT_FALSE(circuit.analyses.empty());
        auto ds = ostrel_sim::analysis::run(circuit, circuit.analyses.front(), {});
        ASSERT_FALSE(ds) << c.text;
        const std::string message = ds.error().message();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        const auto* partial = ds.error().partial_data();
        EXPECT_EQ(partial != nullptr && !partial->runs.empty() && partial->runs[0].len() > 0, c.points_kept > 0)
            << c.text;
    }
}
