// The logic kernel on hand-built topologies: resolution, inertial delays,
// delta cycles and their limit, watch and budget stops, quiet analysis.
#include <gtest/gtest.h>

#include "digital/kernel.hpp"

namespace ostrel_sim::digital {
namespace {

constexpr Logic L0 = Logic::Zero, L1 = Logic::One, LX = Logic::X, LZ = Logic::Z;

// A topology under construction with named nets.
struct Net {
    Topo topo;
    // Shared by all lookups, so the same name leads to the same net index however often it is
    // used.
    std::unordered_map<std::string, std::uint32_t> map;
    std::vector<Prim> prims;

    std::uint32_t n(const std::string& name) { return topo.net(name, map); }
    // Adds one process and returns its index. The definition and its primitive are pushed
    // together, so topo.procs[i] and prims[i] describe the same process.
    std::uint32_t proc(std::vector<std::string> in, std::vector<std::string> out, Prim p, double rise = 0,
                       double fall = 0) {
        ProcDef d;
        const auto idx = static_cast<std::uint32_t>(topo.procs.size());
        for (auto& s : in) {
            d.inputs.push_back(n(s));
            // The net was already looked up on the line before, so this second lookup adds nothing
            // that could move the fanout list while the reference is held.
            auto& fo = topo.fanout[n(s)];
            // A process that has the same net on two inputs is listed once in that net's fanout.
            if (std::find(fo.begin(), fo.end(), idx) == fo.end()) fo.push_back(idx);
        }
        // Each output gets a driver of its own, even on a net that is already driven; the kernel
        // then resolves the drivers against each other.
        for (auto& s : out) d.outputs.push_back(topo.driver(n(s)));
        d.name = "u" + std::to_string(idx);
        d.rise = rise;
        d.fall = fall;
        topo.procs.push_back(d);
        prims.push_back(std::move(p));
        return idx;
    }
    // Builds a kernel from the current topology and leaves this object unchanged, so one test can
    // start several independent runs from the same state.
    Kernel kernel() const { return Kernel(topo, prims); }
};

TEST(Kernel, ResolutionFoldsDrivers) {
    Net t;
    const auto a = t.n("a"), b = t.n("b"), c = t.n("c");
    const auto a1 = t.topo.driver(a), a2 = t.topo.driver(a), b1 = t.topo.driver(b), b2 = t.topo.driver(b);
    Kernel k = t.kernel();
    // Three cases: 1 with Z gives 1, since Z yields to a driven value; 0 against 1 gives X; and
    // net c, without a driver, stays at Z.
    k.force(a1, L1);
    k.force(a2, LZ);
    k.force(b1, L0);
    k.force(b2, L1);
    k.init(t.topo, {});
    EXPECT_EQ(k.value(a), L1);
    EXPECT_EQ(k.value(b), LX);
    EXPECT_EQ(k.value(c), LZ);
}

TEST(Kernel, ZeroDelayNandLoopHitsTheDeltaLimit) {
    Net t;
    const auto a = t.n("a");
    const auto drv = t.topo.driver(a);
    t.proc({"a", "y"}, {"y"}, GatePrim{GateOp::Nand});
    Kernel k = t.kernel();
    k.force(drv, L0);
    auto [st, _] = k.init(t.topo, {});
    // With a at 0 the nand gives 1 whatever y is, so the feedback is harmless and settling
    // finishes.
    EXPECT_EQ(st, RunStatus::Drained);
    EXPECT_EQ(k.value(t.n("y")), L1);
    // Raising a turns the gate into y = not y with no delay: it flips endlessly at 1 ns, time
    // cannot advance, and the delta limit must end the run at that instant.
    k.post(drv, L1, 1e-9);
    k.post(drv, L0, 2e-9);
    auto [st2, when] = k.run_until(t.topo, {}, 1.0);
    EXPECT_EQ(st2, RunStatus::DeltaLimit);
    EXPECT_EQ(when, 1e-9);
    EXPECT_FALSE(k.empty());  // the later event stays queued

    // Already at 1 when the logic settles: the loop settles at X.
    Kernel k2 = t.kernel();
    k2.force(drv, L1);
    k2.init(t.topo, {});
    // X is the stable answer here, because the nand of 1 and X is again X.
    EXPECT_EQ(k2.value(t.n("y")), LX);
}

TEST(Kernel, InertialDelayCancelsShortPulses) {
    Net t;
    const auto a = t.n("a");
    const auto drv = t.topo.driver(a);
    t.proc({"a"}, {"y"}, GatePrim{GateOp::Buf}, 5e-9, 1e-9);
    const auto y = t.n("y");
    struct Case {
        double back;     // when a returns to 0 after rising at 0
        bool rises;
    } cases[] = {{2e-9, false}, {6e-9, true}};
    // Each case starts from a fresh kernel. A 2 ns pulse is shorter than the 5 ns rise delay, so
    // the pending rise is cancelled; a 6 ns pulse outlasts it and y rises at 5 ns.
    for (const auto& c : cases) {
        Kernel k = t.kernel();
        k.force(drv, L0);
        k.init(t.topo, {});
        k.post(drv, L1, 0.0);
        k.post(drv, L0, c.back);
        std::vector<std::tuple<std::uint32_t, double, Logic>> log;
        RunOpts o;
        o.change_log = &log;
        k.run_until(t.topo, o, 1.0);
        bool rose = false;
        for (auto& [n, when, v] : log)
            if (n == y && v == L1) rose = true;
        EXPECT_EQ(rose, c.rises) << c.back;
    }
    // Rise 5 ns, fall 1 ns: at 1, told 0 at 0 and 1 at 2 ns: falls at 1, rises at 7.
    Kernel k = t.kernel();
    k.force(drv, L1);
    k.init(t.topo, {});
    k.post(drv, L0, 0.0);
    k.post(drv, L1, 2e-9);
    std::vector<std::tuple<std::uint32_t, double, Logic>> log;
    RunOpts o;
    o.change_log = &log;
    k.run_until(t.topo, o, 1.0);
    std::vector<std::pair<double, Logic>> ys;
    for (auto& [n, when, v] : log)
        if (n == y) ys.emplace_back(when, v);
    ASSERT_EQ(ys.size(), 2u);
    EXPECT_DOUBLE_EQ(ys[0].first, 1e-9);
    EXPECT_DOUBLE_EQ(ys[1].first, 7e-9);
}

TEST(Kernel, TimeKeysFileBadTimesAtZeroAndKeepOrder) {
    EXPECT_EQ(key_time(-1.0), key_time(0.0));
    // Negative zero has another bit pattern than zero although they compare equal, so the key must
    // fold the two together.
    EXPECT_EQ(key_time(-0.0), key_time(0.0));
    EXPECT_EQ(key_time(std::nan("")), key_time(0.0));
    const double t = 1e-9;
    // Even neighbouring doubles must get distinct keys in the right order, or events a hair apart
    // would swap or merge.
    EXPECT_LT(key_time(t), key_time(std::nextafter(t, 1.0)));
}

TEST(Kernel, ShiftRegisterShiftsOnRisingEdge) {
    Net t;
    const auto clk = t.n("clk"), d = t.n("d");
    const auto sc = t.topo.driver(clk), sd = t.topo.driver(d);
    ShiftPrim sp;
    sp.state = sp.init = {L0, L1, L1, L0};  // 0110, bit 0 first
    t.proc({"clk", "d"}, {"q0", "q1", "q2", "q3"}, sp);
    Kernel k = t.kernel();
    // The clock has to settle at 0 first: only a step from 0 to 1 is a definite rising edge, while
    // one from X is merely possible.
    k.force(sc, L0);
    k.force(sd, L1);
    k.init(t.topo, {});
    k.post(sc, L1, 1e-9);
    k.run_until(t.topo, {}, 1.0);
    // d enters at bit 0 and the rest move up one place: 0110 with d = 1 becomes 1011, and the old
    // bit 3 drops out.
    const Logic want[] = {L1, L0, L1, L1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.value(t.n("q" + std::to_string(i))), want[i]) << i;
}

TEST(Kernel, ClockEdgesAndWatchStops) {
    Net t;
    ClockPrim c;
    c.period = 10e-9;
    c.duty = 0.25;
    t.proc({}, {"clk"}, c);
    t.proc({"clk"}, {"y"}, GatePrim{GateOp::Inv}, 1e-9, 1e-9);
    Kernel k = t.kernel();
    k.init(t.topo, {});
    EXPECT_EQ(k.value(t.n("clk")), L1);
    EXPECT_EQ(k.value(t.n("y")), L0);  // zero delays while settling
    // The clock is high for 0.25 * 10 ns = 2.5 ns. The end time is inclusive: stopping at 2.4 ns
    // leaves it high, stopping at 2.5 ns already applies the edge.
    k.run_until(t.topo, {}, 2.4e-9);
    EXPECT_EQ(k.value(t.n("clk")), L1);
    k.run_until(t.topo, {}, 2.5e-9);
    EXPECT_EQ(k.value(t.n("clk")), L0);
    // A copy carries its own queue and values, so looking ahead leaves the original where it was.
    Kernel ahead = k;
    // One flag per net; the run stops when a flagged net changes.
    std::vector<char> watch(t.topo.names.size(), 0);
    watch[t.n("y")] = 1;
    RunOpts o;
    o.watch = &watch;
    auto [st, when] = ahead.run_until(t.topo, o, 1.0);
    EXPECT_EQ(st, RunStatus::Watched);
    // The clock fell at 2.5 ns and the inverter adds 1 ns.
    EXPECT_DOUBLE_EQ(when, 3.5e-9);
    EXPECT_EQ(k.value(t.n("y")), L0);  // the copy ran, not the kernel
    // A budget stops free-running logic.
    Kernel busy = k;
    RunOpts b;
    // A clock queues its next edge without end, so the queue cannot drain, and the budget stops
    // the run long before 1 s.
    b.budget = 100;
    EXPECT_EQ(busy.run_until(t.topo, b, 1.0).first, RunStatus::Budget);
}

TEST(Kernel, QuietSeesHeldGatesAndWakes) {
    Net t;
    const auto a = t.n("a"), b = t.n("b");
    const auto sa = t.topo.driver(a);
    (void)b;
    t.proc({"a", "b"}, {"y"}, GatePrim{GateOp::And});
    t.proc({}, {"k"}, ConstPrim{{L1}});
    ClockPrim c;
    c.period = 1e-9;
    t.proc({}, {"clk"}, c);
    Kernel k = t.kernel();
    k.force(sa, L0);
    k.init(t.topo, {});
    // Returns one flag per net and one per process, set where nothing can change any more without
    // outside input.
    auto [nets, procs] = k.quiet(t.topo);
    // b has no driver: settled; the and is held by a = 0 either way.
    EXPECT_TRUE(procs[0]);
    EXPECT_TRUE(procs[1]);
    EXPECT_TRUE(nets[t.n("k")]);
    EXPECT_FALSE(procs[2]);  // a clock waits for its wake
    EXPECT_FALSE(nets[t.n("clk")]);
}

}  // namespace
}  // namespace ostrel_sim::digital
