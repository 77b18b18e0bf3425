// The time loop against small test-only groups whose events, hints and
// convergence the tests script: a resistor, a DC voltage source that also
// answers breakpoints, step hints and restarts, a capacitor with truncation
// control, and (in place of current sources) a conductance that never
// converges.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ostrel_devices/registry.hpp"
#include "../../src/analysis/tran_step.hpp"
#include "../core/test_groups.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/tran.hpp"
#include "ostrel_support/ascii.hpp"

using namespace ostrel_sim;
using devices::Status;
using ostrel_netlist::circuit::Analysis;
using ostrel_netlist::circuit::FlatCircuit;

namespace {

// What the scripted source answers; reset by every test.
struct Script {
    // With the defaults the source has no events: infinity stands for "no breakpoint" and "no
    // limit on the step", so a test scripts just the answers it needs.
    std::function<double(double)> breakpoint = [](double) { return INFINITY; };
    std::function<double(double)> hint = [](double) { return INFINITY; };
    std::function<bool(double)> restart = [](double) { return false; };
    int breakpoint_calls = 0;
    std::vector<double> accepted;
};
// The engine builds each V through a factory that takes no arguments, so a test has no handle on
// the group. This global is the channel between them: the test writes the functions before the
// run, and V calls them during it.
Script script;

// The core tests' resistor, also standing in for current sources as a
// conductance that never converges once time runs.
struct R : core_test::TestR {
    bool stubborn = false;
    std::string_view as_kind = "I";
    double kick = 0;  // a current that flips sign at every load once time runs
    bool flip = false;
    std::string_view kind() const override { return stubborn ? as_kind : "R"; }
    void load(ctx::LoadCtx& c) override {
        TestR::load(c);
        // The operating point still sees a plain conductance and can converge; trouble starts with
        // the time steps. That is why a failing run still has its first point.
        if (!stubborn || !c.is_tran()) return;
        c.noncon += 1;
        flip = !flip;
        // Reversing the current at each load keeps the solution of the attached nodes moving
        // between iterations. With kick at 0 the load still counts as not converged, but nothing
        // pushes a node.
        for (auto& d : devs) c.stamp_i(d.a, d.b, flip ? kick : -kick);
    }
};

// The core tests' voltage source with scripted events and an I(name) output.
struct V : core_test::TestV, devices::TransientGroup {
    // Set afresh by each accepted point and cleared by take_restart, so one scripted restart is
    // reported once at most.
    bool restart_flag = false;
    void accept(devices::Solution, ctx::States&, double t) override {
        script.accepted.push_back(t);
        restart_flag = script.restart(t);
    }
    bool take_restart() override { return std::exchange(restart_flag, false); }
    void outputs(std::vector<ctx::OutVar>& out) const override {
        for (auto& d : devs) out.push_back({"I(" + d.name + ")", ostrel_wave::VarKind::DeviceCurrent});
    }
    // Values must come in the same order and number as the names from outputs, one per device in
    // devs order, because nothing else ties a value to its column.
    void eval_outputs(devices::Solution x, const ctx::States&, std::vector<double>& out) override {
        for (auto& d : devs) out.push_back(x[d.br]);
    }
    // Passing *this with its full type lets the shared helper reach next_breakpoint and step_hint
    // below, which turn the loop's question into calls of the script.
    double time_limit(const devices::TimeQuery& q) override { return devices::time_limit_of(*this, q); }
    double next_breakpoint(double t) {
        ++script.breakpoint_calls;
        return script.breakpoint(t);
    }
    double step_hint(double t) { return script.hint(t); }
    // Names match without regard to case. An unknown name gives nullopt, which a caller can tell
    // from a source of 0 V.
    std::optional<double> dc_value_of(std::string_view name) const override {
        for (auto& d : devs)
            if (ostrel::ascii::ieq(d.name, name)) return d.v;
        return std::nullopt;
    }
};

// A linear capacitor with two state slots per device: the charge at st and the current at st + 1.
// load writes the charge, integrate works from it, and trunc later bounds the step from the same
// slot.
struct C : devices::DeviceGroup, public devices::TransientGroup {
    struct Dev {
        std::size_t a, b;
        double c;
        std::size_t st = 0;
        std::array<std::size_t, 4> s{};
    };
    std::vector<Dev> devs;
    std::string_view kind() const override { return "C"; }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override {
        for (auto& d : devs) d.st = u.states(2);
        return {};
    }
    Status alloc_matrix(ctx::MatrixAlloc& m) override {
        for (auto& d : devs) d.s = m.conductance(d.a, d.b);
        return {};
    }
    void load(ctx::LoadCtx& c) override {
        for (auto& d : devs) {
            double v = c.x[d.a] - c.x[d.b];
            c.states[0][d.st] = d.c * v;
            // Outside a transient the capacitor stamps nothing and so acts as an open circuit, yet
            // its charge is already stored above, which gives the first time step a value to start
            // from.
            if (!c.is_tran()) continue;
            double g = c.integrate(d.st) * d.c;
            // Read the current only after integrate has run: the charge goes in through slot st,
            // and the matching current is picked up from st + 1.
            double i = c.states[0][d.st + 1];
            c.stamp_g(d.s, g);
            // The stamp is the line i + g * (v' - v), split into a conductance g and a constant i
            // - g * v. At v' = v it gives back exactly i, so a converged solution carries the
            // integrated current.
            c.stamp_i(d.a, d.b, i - g * v);
        }
    }
    void load_ac(ctx::AcCtx&) override {}
    // The tightest device decides. A group without devices answers infinity and so sets no limit.
    double trunc(ctx::TruncCtx& c, devices::Solution, devices::Solution) override {
        double h = INFINITY;
        for (auto& d : devs) h = std::min(h, c.charge_step(d.st));
        return h;
    }
    std::size_t len() const override { return devs.size(); }
};

// Starts from the engine's own hooks and replaces the entries for resistors, current sources, MOS
// devices, voltage sources and capacitors. The static table is built once, on the first call, and
// later runs share it; it holds no per-run state, since each make returns a new group.
const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& families() {
    static const auto table = [] {
        auto t = engine::family_hooks();
        auto at = [&](engine::Family f) -> engine::FamilyHooks& { return t[static_cast<std::size_t>(f)]; };
        at(engine::Family::Resistor).make = core_test::make<R>;
        at(engine::Family::Resistor).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) -> Status {
            auto& e = a.element;
            // The group stores a conductance, so 1k becomes 1 / 1000 = 1e-3. An element without a
            // value counts as 1 ohm.
            static_cast<R&>(g).devs.push_back(
                {e.name, e.nodes[0], e.nodes[1], 1.0 / devices::param(e, {"r", "value"}).value_or(1.0)});
            return {};
        };
        at(engine::Family::ISource).make = [] {
            auto g = std::make_unique<R>();
            g->stubborn = true;
            return std::unique_ptr<devices::DeviceGroup>(std::move(g));
        };
        at(engine::Family::ISource).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) -> Status {
            static_cast<R&>(g).devs.push_back({a.element.name, a.element.nodes[0], a.element.nodes[1], 1e-3});
            // The kick belongs to the group and not to one device, so with several current sources
            // the last one added sets it for them all. The conductance stays 1e-3 whatever the
            // source value is.
            static_cast<R&>(g).kick = core_test::source_value(a.element);
            return {};
        };
        at(engine::Family::Mos).make = [] {
            auto g = std::make_unique<R>();
            g->stubborn = true;
            // The same stubborn conductance reports kind "M" here, so the engine takes the circuit
            // for one with MOS devices. Its kick stays 0.
            g->as_kind = "M";
            return std::unique_ptr<devices::DeviceGroup>(std::move(g));
        };
        at(engine::Family::Mos).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) -> Status {
            static_cast<R&>(g).devs.push_back({a.element.name, a.element.nodes[0], a.element.nodes[1], 1e-3});
            return {};
        };
        at(engine::Family::VSource).make = core_test::make<V>;
        at(engine::Family::VSource).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) -> Status {
            auto& e = a.element;
            static_cast<V&>(g).devs.push_back({e.name, e.nodes[0], e.nodes[1], 0, core_test::source_value(e)});
            return {};
        };
        at(engine::Family::Capacitor).make = core_test::make<C>;
        at(engine::Family::Capacitor).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) -> Status {
            auto& e = a.element;
            static_cast<C&>(g).devs.push_back(
                {e.nodes[0], e.nodes[1], devices::param(e, {"c", "value"}).value_or(0.0)});
            return {};
        };
        return t;
    }();
    return table;
}

// Puts a title line in front of the body, since a netlist's first line is taken as its title and
// would otherwise swallow V1. Returns the first elaborated circuit; a failure is recorded as a
// test failure and yields an empty one.
FlatCircuit elab(const std::string& body) {
    auto netlist = ostrel_netlist::parser::parse_str("* loop test\n" + body, "test.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, [] {
        ostrel_netlist::elab::ElabOptions o;
        o.cards = &ostrel_sim::devices::card_schema();
        return o;
    }());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? r->circuits.front() : FlatCircuit{};
}

struct Result {
    ostrel::Expected<ostrel_wave::Dataset, SimError> data;
    std::vector<double> time;
    std::vector<std::string> warnings;
};

// Builds a new engine for each call, so no device state passes from one run to the next. The
// circuit's first analysis must be the .tran card, because std::get throws for another kind.
Result run(const FlatCircuit& c) {
    engine::SpecialHooks special;
    auto eng = engine::build_engine(c, families(), special);
    EXPECT_TRUE(eng) << (eng ? "" : eng.error().message());
    const auto& req = std::get<Analysis::Tran>(c.analyses.front().v);
    Result r{analysis::tran(c, **eng, req, {}), {}, {}};
    // Column 0 holds the time points. After a failed run time stays empty, and the points so far
    // must be read from the error's partial data.
    if (r.data) r.time = r.data->runs.at(0).columns.real(0);
    r.warnings = (*eng)->warnings;
    return r;
}

class Loop : public ::testing::Test {
protected:
    // The script is global, so without this reset one test's breakpoints or restarts would leak
    // into the next.
    void SetUp() override { script = Script{}; }
};

// The time constant is 1k * 1u = 1 ms, against which the stop times below can be read.
const char* RC = "V1 in 0 1\nR1 in out 1k\nC1 out 0 1u\n";

}  // namespace

TEST_F(Loop, WithoutEventsTheLastPointIsTstopAndTheFirstStepsRepeat) {
    auto r = run(elab(std::string(RC) + ".tran 10m\n"));
    ASSERT_TRUE(r.data) << r.data.error().message();
    const auto& t = r.time;
    ASSERT_GT(t.size(), 3u);
    EXPECT_EQ(t.front(), 0.0);
    EXPECT_EQ(t.back(), 10e-3);
    // The largest step is the stop time over 1024, here about 9.77 us, and the first step is
    // worked out from it by the same function the loop uses, so the comparison can be exact.
    double h0 = analysis::tran_step::first_step(10e-3 / 1024, 0.0, false);
    EXPECT_EQ(t[1], h0);
    EXPECT_EQ(t[2] - t[1], h0);  // no doubling after the first point
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LE(t[i] - t[i - 1], 10e-3 / 1024 * (1 + 1e-12));
}

TEST_F(Loop, BreakpointsAreLandedOnAndCloseOnesMerge) {
    // Near 1e-3 neighbouring doubles lie about 2.2e-19 apart, so adding 1e-18 gives a different
    // number. The two breakpoints are therefore distinct, and only merging can keep the second out
    // of the time list.
    std::vector<double> bps{1e-3, 1e-3 + 1e-18, 3e-3};
    script.breakpoint = [&](double t) -> double {
        for (double b : bps)
            if (b > t) return b;
        return INFINITY;
    };
    auto r = run(elab(std::string(RC) + ".tran 5m\n"));
    ASSERT_TRUE(r.data) << r.data.error().message();
    const auto& t = r.time;
    // Looks for the exact double, so a point merely close to the breakpoint does not count. A
    // missing time gives t.size(), which the ASSERT_LT lines catch before it is used as an index.
    auto at = [&](double x) { return std::find(t.begin(), t.end(), x) - t.begin(); };
    auto i1 = static_cast<std::size_t>(at(1e-3));
    auto i3 = static_cast<std::size_t>(at(3e-3));
    ASSERT_LT(i1, t.size());
    ASSERT_LT(i3, t.size());
    EXPECT_EQ(std::count(t.begin(), t.end(), 1e-3 + 1e-18), 0);
    // The step after a breakpoint is at most 0.1 of the way to the next one.
    EXPECT_LE(t[i1 + 1] - t[i1], 0.1 * 2e-3 * (1 + 1e-12));
}

TEST_F(Loop, AStuckBreakpointIsAskedNineTimes) {
    // Once time reaches 0.5m the group keeps answering 0.5m.
    int stuck_calls = 0;
    script.breakpoint = [&](double t) -> double {
        if (t < 5e-4) return 5e-4;
        // The window is only 5e-13 s wide and starts at the breakpoint itself, so it counts just
        // the questions asked while time sits there. After the ninth the loop moves on, and the
        // run still reaches 1 ms.
        if (t < 5e-4 * (1 + 1e-9)) {
            ++stuck_calls;
            return 5e-4;
        }
        return INFINITY;
    };
    auto r = run(elab(std::string(RC) + ".tran 1m\n"));
    ASSERT_TRUE(r.data) << r.data.error().message();
    EXPECT_NE(std::find(r.time.begin(), r.time.end(), 5e-4), r.time.end());
    EXPECT_EQ(stuck_calls, 9);
    EXPECT_EQ(r.time.back(), 1e-3);
}

TEST_F(Loop, RestartLetsTheStepGrowSixteenfoldUpToTheHint) {
    // Each point accepted strictly between 0.1 ms and 0.12 ms asks for a restart, while the 5 us
    // hint holds all along. The growth a restart allows must not carry a step past that hint.
    script.restart = [](double t) { return t > 1e-4 && t < 1.2e-4; };
    script.hint = [](double) { return 5e-6; };
    auto r = run(elab(std::string(RC) + ".tran 1m\n"));
    ASSERT_TRUE(r.data) << r.data.error().message();
    for (std::size_t i = 1; i < r.time.size(); ++i) EXPECT_LE(r.time[i] - r.time[i - 1], 5e-6 * (1 + 1e-12));
}

TEST_F(Loop, NewtonFailuresEndInTimeStepTooSmallWithTheDataSoFar) {
    // A source value of 0 means a kick of 0: Newton fails, but no node swings, so the message
    // names none. Only the point at t = 0 was stored before the failure.
    auto r = run(elab(std::string(RC) + "I1 out 0 0\n.tran 1m\n"));
    ASSERT_FALSE(r.data);
    const auto& e = r.data.error();
    EXPECT_EQ(e.kind(), SimError::Kind::Partial);
    EXPECT_EQ(e.inner().kind(), SimError::Kind::TimestepTooSmall);
    EXPECT_EQ(e.message(), "time step too small at t=0e0");
    ASSERT_NE(e.partial_data(), nullptr);
    EXPECT_EQ(e.partial_data()->runs.at(0).len(), 1u);
}

TEST_F(Loop, TheTimeStepFailureNamesTheNodeThatKeptMoving) {
    // Now 1 mA is pushed into out and pulled from it on alternate loads, so that node moves most
    // and its name is added to the message.
    auto r = run(elab(std::string(RC) + "I1 out 0 1m\n.tran 1m\n"));
    ASSERT_FALSE(r.data);
    EXPECT_EQ(r.data.error().message(), "time step too small at t=0e0: trouble with node out");
}

// Steps kept below the floor by something other than Newton failures (a
// breakpoint after breakpoint, a hint) would never reach the stop time: the
// run ends, naming a node, with the points so far.
TEST_F(Loop, StepsThatStayBelowTheFloorEndTheRun) {
    const std::function<double(double)> breakpoints = [](double t) { return t + 1e-19; };
    const std::function<double(double)> hints = [](double) { return 1e-14; };
    for (const auto* shrink : {&breakpoints, &hints}) {
        // SetUp runs once per test, not per pass of this loop, so the second case must clear the
        // breakpoints of the first by itself.
        script = Script{};
        if (shrink == &breakpoints) script.breakpoint = *shrink;
        else script.hint = *shrink;
        auto r = run(elab(std::string(RC) + ".tran 1m\n"));
        ASSERT_FALSE(r.data);
        const auto& e = r.data.error();
        EXPECT_EQ(e.inner().kind(), SimError::Kind::TimestepTooSmall);
        EXPECT_NE(e.message().find(": trouble with node "), std::string::npos) << e.message();
        ASSERT_NE(e.partial_data(), nullptr);
        // The loop puts up with a long series of tiny steps before it gives up, and the points
        // accepted in that time stay available in the error.
        EXPECT_GE(e.partial_data()->runs.at(0).len(), 10000u);
    }
}

TEST_F(Loop, TheExtraRoundOfAMosCircuitClaimsNoSmoothing) {
    auto r = run(elab(std::string(RC) + "M1 out 0 0 0 NM\n.model NM nmos\n.tran 1m\n"));
    ASSERT_FALSE(r.data);
    EXPECT_EQ(r.data.error().inner().kind(), SimError::Kind::TimestepTooSmall);
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
}

TEST_F(Loop, UicFirstPointShowsSourceValues) {
    auto r = run(elab(std::string(RC) + ".tran 1m uic\n"));
    ASSERT_TRUE(r.data) << r.data.error().message();
    auto& d = *r.data;
    ASSERT_TRUE(d.var_index("I(V1)") && d.var_index("V(in)") && d.var_index("V(out)"));
    // With uic there is no operating point, so the first row has V(in) at 0, while I(V1) shows the
    // source's own value of 1 rather than a solved current.
    EXPECT_EQ(d.runs[0].columns.real(*d.var_index("V(in)")).front(), 0.0);
    EXPECT_EQ(d.runs[0].columns.real(*d.var_index("I(V1)")).front(), 1.0);
    // The capacitor starts empty and 1 ms is one time constant, so V(out) should end near 1 - e^-1
    // = 0.632.
    EXPECT_NEAR(d.runs[0].columns.real(*d.var_index("V(out)")).back(), 1 - std::exp(-1.0), 2e-3);
}
