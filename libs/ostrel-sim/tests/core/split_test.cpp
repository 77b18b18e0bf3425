// Loads and truncation queries split over threads give the results of one
// thread to the bit; the pool runs every piece once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_sim/tran.hpp"
#include "pool.hpp"
#include "split.hpp"

using namespace ostrel_sim;
using ostrel_netlist::circuit::Analysis;
using ostrel_netlist::circuit::FlatCircuit;

namespace {

FlatCircuit elab(const std::string& body) {
    auto netlist = ostrel_netlist::parser::parse_str("* split test\n" + body, "test.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, [] {
        ostrel_netlist::elab::ElabOptions o;
        o.cards = &ostrel_sim::devices::card_schema();
        return o;
    }());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? r->circuits.front() : FlatCircuit{};
}

// What a run leaves for comparison: the waveforms, and the counters that show whether work was
// really split.
struct Outcome {
    ostrel_wave::Dataset data;
    engine::Stats stats;
};

// lent: threads of the budget busy elsewhere.
Outcome run(const std::string& netlist, std::size_t threads, std::size_t grain, std::size_t lent = 0) {
    const FlatCircuit c = elab(netlist);
    SimOptions o;
    // A grain of 0 leaves the size of the pieces to the engine.
    o.switches.piece_grain = grain;
    if (lent) o.lent_threads = std::make_shared<const std::atomic<std::size_t>>(lent);
    auto eng = engine::Engine::make(c, o);
    EXPECT_TRUE(eng) << (eng ? "" : eng.error().message());
    if (!eng) return {};
    (*eng)->settings.threads = threads;
    (*eng)->settings.run_threads = threads;
    // Runs after the thread counts are set on the built engine, so they replace what it chose for
    // itself. The first analysis of the netlist must be a .tran, or std::get throws.
    auto ds = analysis::tran(c, **eng, std::get<Analysis::Tran>(c.analyses.front().v), o);
    EXPECT_TRUE(ds) << (ds ? "" : ds.error().message());
    if (!ds) return {};
    return {std::move(*ds), (*eng)->stats};
}

// Compares the bytes, which tells 0.0 from -0.0 and lets equal NaN patterns match, unlike ==.
// Empty vectors are handled first because their data pointer may be null.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// A ring of CMOS inverters (level 1, junction and overlap charges).
std::string ring(int n) {
    std::string s = "VDD vdd 0 3.3\n";
    for (int i = 1; i <= n; ++i) {
        // Stage i reads s(i-1) and drives s(i); the last one drives s0 and closes the ring. An odd
        // number of stages is needed for it to oscillate, and the .ic on s0 gives it a start.
        const std::string in = "s" + std::to_string(i - 1), out = i == n ? "s0" : "s" + std::to_string(i);
        s += "MP" + std::to_string(i) + " " + out + " " + in + " vdd vdd pch L=1u W=4u AD=4p AS=4p PD=10u PS=10u\n";
        s += "MN" + std::to_string(i) + " " + out + " " + in + " 0 0 nch L=1u W=2u AD=2p AS=2p PD=6u PS=6u\n";
        s += "C" + std::to_string(i) + " " + out + " 0 5f\n";
    }
    s += ".model nch NMOS(LEVEL=1 VTO=0.7 KP=110u GAMMA=0.4 LAMBDA=0.04 PHI=0.7 TOX=20n CGSO=0.3n CGDO=0.3n "
         "CJ=0.5m MJ=0.5 CJSW=0.3n MJSW=0.33 PB=0.9)\n"
         ".model pch PMOS(LEVEL=1 VTO=-0.7 KP=40u GAMMA=0.5 LAMBDA=0.05 PHI=0.7 TOX=20n CGSO=0.3n CGDO=0.3n "
         "CJ=0.6m MJ=0.5 CJSW=0.3n MJSW=0.33 PB=0.9)\n"
         ".ic V(s0)=0\n.tran 0 5n 0 0.02n\n";
    return s;
}

// A ring of BSIM inverters of one level on the model's defaults; the first
// n-channel device takes `first` on its line as well.
std::string bsim_ring(int n, int level, const std::string& first = "") {
    std::string s = "VDD vdd 0 1.2\n";
    for (int i = 1; i <= n; ++i) {
        // The same closing of the ring as above, so n has to be odd here too.
        const std::string in = "s" + std::to_string(i - 1), out = i == n ? "s0" : "s" + std::to_string(i);
        s += "MP" + std::to_string(i) + " " + out + " " + in + " vdd vdd mp W=2u L=0.1u\n";
        s += "MN" + std::to_string(i) + " " + out + " " + in + " 0 0 mn W=1u L=0.1u" + (i == 1 ? " " + first : "") + "\n";
    }
    const std::string lv = " level=" + std::to_string(level);
    s += ".model mn nmos" + lv + "\n.model mp pmos" + lv + "\n.ic V(s0)=0\n.tran 0 1n 0 5p\n";
    return s;
}

// A ring whose transistors differ in their charges: overlap capacitances
// only (with series resistances), level-1 channel charges, level-6 Meyer
// capacitances, so that pieces hold instances of several make-ups.
std::string mixed_mos_ring(int n) {
    std::string s = "VDD vdd 0 3.3\n";
    for (int i = 1; i <= n; ++i) {
        const std::string in = "s" + std::to_string(i - 1), out = i == n ? "s0" : "s" + std::to_string(i);
        s += "MP" + std::to_string(i) + " " + out + " " + in + " vdd vdd pov L=1u W=4u AD=4p AS=4p PD=10u PS=10u\n";
        // Odd stages take the level-1 model and even ones the level-6 model, so neighbours in a
        // piece need different charge code.
        s += "MN" + std::to_string(i) + " " + out + " " + in + " 0 0 " + (i % 2 ? "nch" : "n6") +
             " L=1u W=2u AD=2p AS=2p PD=6u PS=6u\n";
    }
    s += ".model pov PMOS(LEVEL=1 VTO=-0.7 KP=40u GAMMA=0.5 CGSO=0.3n CGDO=0.3n CJ=0.6m RD=20 RS=10)\n"
         ".model nch NMOS(LEVEL=1 VTO=0.7 KP=110u GAMMA=0.4 TOX=20n CGSO=0.3n CGDO=0.3n CGBO=0.1n CJ=0.5m)\n"
         ".model n6 NMOS(LEVEL=6 VTO=0.7 TOX=20n CGSO=0.3n CGDO=0.3n CJ=0.5m)\n"
         ".ic V(s0)=0\n.tran 0 1n 0 5p\n";
    return s;
}

// Common-emitter stages in a chain, one a PNP with excess phase.
std::string bjts(int n) {
    std::string s = "VCC vcc 0 5\nVIN c0 0 SIN(2.85 0.5 1meg)\n";
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        s += "RB" + k + " c" + std::to_string(i - 1) + " b" + k + " 10k\nRC" + k + " vcc c" + k + " 1k\nRE" + k +
             " e" + k + " 0 1k\n";
        // Only the last transistor takes the PNP model, so the excess phase is present in a single
        // instance.
        s += "Q" + k + " c" + k + " b" + k + " e" + k + (i == n ? " qp\n" : " qn\n");
    }
    s += ".model qn NPN(IS=1e-16 BF=100 BR=2 VAF=80 IKF=10m RB=50 RC=5 RE=1 CJE=1p CJC=0.5p TF=0.3n TR=10n)\n"
         ".model qp PNP(IS=1e-16 BF=50 VAF=50 CJE=1p CJC=0.5p CJS=0.2p TF=0.5n PTF=20)\n"
         ".tran 0 3u 0 10n\n";
    return s;
}

// Bridge rectifiers side by side, with series resistance, charge storage
// and a smoothing capacitor each.
std::string diodes(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i), a = "a" + k, b = "b" + k, o = "o" + k;
        // Each bridge has its own amplitude, 5 + i volts, so a result stored under the wrong
        // instance would change the waveforms. RG ties the otherwise floating source to ground.
        s += "V" + k + " " + a + " " + b + " SIN(0 " + std::to_string(5 + i) + " 50k)\nRG" + k + " " + b + " 0 1meg\n";
        s += "DA" + k + " " + a + " " + o + " dr\nDB" + k + " " + b + " " + o + " dr\nDC" + k + " 0 " + a +
             " dr\nDD" + k + " 0 " + b + " dr\n";
        s += "C" + k + " " + o + " 0 1u\nRL" + k + " " + o + " 0 1k\n";
    }
    s += ".model dr D(IS=1e-14 RS=0.05 CJO=10p N=1.05 TT=5n)\n.tran 0 40u 0 0.1u\n";
    return s;
}

// An RC ladder: the capacitors' truncation error sets the steps.
std::string ladder(int n) {
    std::string s = "V1 n0 0 PULSE(0 1 0 1n 1n 50n 100n)\n";
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        s += "R" + k + " n" + std::to_string(i - 1) + " n" + k + " 10\nC" + k + " n" + k + " 0 1p\n";
    }
    s += ".tran 0 300n\n";
    return s;
}

// A netlist and the grain it is split with; the grain is small enough that these few devices still
// make several pieces.
struct Case {
    const char* name;
    std::string netlist;
    std::size_t grain;
};

}  // namespace

TEST(Split, EveryFamilySplitGivesTheSerialResultToTheBit) {
    const Case cases[] = {
        {"mos ring", ring(11), 3},
        {"mixed mos ring", mixed_mos_ring(7), 3},
        {"bsim4 ring", bsim_ring(5, 14), 2},
        // With the charge node on one device.
        {"bsim3 ring", bsim_ring(5, 8, "nqsmod=1"), 2},
        {"bjt chain", bjts(9), 2},
        {"diode bridges", diodes(4), 3},
        {"rc ladder", ladder(40), 8},
        // No grain set: the loads' split is timed against the whole load.
        {"bjt chain, split by timing", bjts(80), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference for both thread counts, run with the same grain so that only the threads
        // differ.
        const Outcome one = run(c.netlist, 1, c.grain);
        for (std::size_t threads : {2, 4}) {
            SCOPED_TRACE(threads);
            const Outcome many = run(c.netlist, threads, c.grain);
            EXPECT_EQ(one.stats.split_jobs, 0u);
            // Guards against an empty comparison: if nothing were split, equal results would prove
            // nothing.
            EXPECT_GT(many.stats.split_jobs, 0u);
            // The step and iteration counts come from the same decisions as the waveforms, so a
            // difference here shows that a run took another path.
            EXPECT_EQ(many.stats.newton_iters, one.stats.newton_iters);
            EXPECT_EQ(many.stats.steps_accepted, one.stats.steps_accepted);
            EXPECT_EQ(many.stats.steps_rejected, one.stats.steps_rejected);
            ASSERT_EQ(many.data.runs.size(), one.data.runs.size());
            for (std::size_t r = 0; r < one.data.runs.size(); ++r) {
                const auto* a = one.data.runs[r].columns.real_cols();
                const auto* b = many.data.runs[r].columns.real_cols();
                // These checks stop the test, because the loop below indexes both sets of columns
                // by the same k.
                ASSERT_TRUE(a && b);
                ASSERT_EQ(a->size(), b->size());
                ASSERT_GT(a->front().size(), 10u);
                for (std::size_t k = 0; k < a->size(); ++k)
                    EXPECT_TRUE(same_bits((*a)[k], (*b)[k])) << one.data.variables[k].name;
            }
        }
    }
}

TEST(Split, RebalancingMovesDevicesFromSlowPiecesHalfway) {
    using B = std::vector<std::size_t>;
    const struct {
        const char* name;
        // Piece k holds the devices from bounds[k] up to but not including bounds[k + 1], so n
        // pieces have n + 1 bounds.
        B bounds;
        // The time each piece took. Devices per time gives its speed, and a time of 0 gives no
        // usable speed.
        std::vector<double> busy;
        B want;
    } cases[] = {
        {"equal times keep the bounds", {0, 50, 100, 150, 200}, {1, 1, 1, 1}, {0, 50, 100, 150, 200}},
        // Piece 1 at half speed: its share goes from 50 to 100 * 2 / 7 = 28.6,
        // halfway 39.3 (the others 53.6).
        {"a slow piece shrinks", {0, 50, 100, 150, 200}, {1, 2, 1, 1}, {0, 54, 93, 146, 200}},
        {"a very slow piece gives up half its devices at most", {0, 10, 20}, {1, 1000}, {0, 15, 20}},
        {"nor drops far below a quarter share", {0, 4, 20}, {1000, 1}, {0, 2, 20}},
        {"a missing time changes nothing", {0, 50, 100}, {1, 0}, {0, 50, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bounds are rounded from running sums. For the slow piece, shares of 53.6, 39.3, 53.6
        // and 53.6 add up to 53.6, 92.9, 146.4 and 200, giving 54, 93, 146 and 200. The last bound
        // never moves, so no device is lost.
        EXPECT_EQ(engine::Splitter::rebalance(c.bounds, c.busy), c.want);
    }
}

// Two things count: the elapsed time against the whole load, and the time summed over the pieces.
// A split good on the first but costly on the second gets one more trial before it is dropped.
TEST(Split, ASplitThatWinsOnlyOnTimeIsTriedOnceMoreWarm) {
    using S = engine::Splitter;
    const struct {
        const char* name;
        double whole, split;
        std::size_t pieces;
        bool on_probation, first;
        S::Choice want;
    } cases[] = {
        {"a split that pays holds", 205e-6, 65e-6, 6, false, false, {true, false, S::kRetime}},
        {"and holds after probation", 205e-6, 65e-6, 6, true, false, {true, false, S::kRetime}},
        // 6 x 100 us is more than 2.5 x 205 us: timed cold, it may yet pay.
        {"a split faster only on time goes on probation", 205e-6, 100e-6, 6, false, false,
         {true, true, S::kRetimeSoon}},
        {"and the warm timing decides", 205e-6, 100e-6, 6, true, false, {false, false, S::kRetime}},
        {"a split that saves too little is not tried", 40e-6, 27e-6, 4, false, false, {false, false, S::kRetime}},
        {"unless the trial was the first, made cold", 94e-6, 67e-6, 4, false, true, {false, false, S::kRetimeSoon}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the first case the pieces cost 6 * 65 = 390 us in total, below 2.5 * 205 = 512.5 us,
        // so the split holds at once. At 100 us they cost 600 us and the answer depends on whether
        // probation has already passed.
        const S::Choice got = S::choose(c.whole, c.split, c.pieces, c.on_probation, c.first);
        EXPECT_EQ(got.split, c.want.split);
        EXPECT_EQ(got.probation, c.want.probation);
        EXPECT_EQ(got.retime, c.want.retime);
    }
}

// 80 us make four pieces of 20 us. 190 us would be worth more than six but are capped by the
// thread count, 10 us still make two, and a single thread gets one piece whatever the cost.
TEST(Split, ALoadIsCutIntoThePiecesItsCostIsWorth) {
    using S = engine::Splitter;
    EXPECT_EQ(S::pieces_for(80e-6, 6), 4u);
    EXPECT_EQ(S::pieces_for(190e-6, 6), 6u);
    EXPECT_EQ(S::pieces_for(10e-6, 6), 2u);
    EXPECT_EQ(S::pieces_for(205e-6, 1), 1u);
}

TEST(Split, ThreadsLentElsewhereAreLeftOutOfEverySplit) {
    // The operating point a run writes beside it holds one of two threads.
    const Outcome one = run(bjts(9), 1, 2);
    // One of the two threads is lent, which leaves one, and one thread has nobody to split with.
    const Outcome lent = run(bjts(9), 2, 2, 1);
    // The same run with nothing lent does split, so the zero above is due to the lent thread and
    // not to the circuit.
    const Outcome both = run(bjts(9), 2, 2);
    EXPECT_EQ(lent.stats.split_jobs, 0u);
    EXPECT_GT(both.stats.split_jobs, 0u);
    EXPECT_EQ(lent.stats.newton_iters, one.stats.newton_iters);
}

TEST(Split, GroupsBelowTheirGrainStaySerial) {
    // Eight threads are on offer, but ten transistors and five capacitors are too little work when
    // no grain forces a split.
    const Outcome r = run(ring(5), 8, 0);
    EXPECT_EQ(r.stats.split_jobs, 0u);
}

TEST(Pool, RunsEveryPieceOnceAndServesOneHolderAtATime) {
    engine::Pool* pool = engine::Pool::try_acquire(4);
    ASSERT_NE(pool, nullptr);
    // While the pool is held, a request gets null at once instead of waiting, even one for a
    // single thread.
    EXPECT_EQ(engine::Pool::try_acquire(4), nullptr);
    EXPECT_EQ(engine::Pool::try_acquire(1), nullptr);
    // Atomic, because pieces running on different threads write to the counters.
    std::vector<std::atomic<int>> hits(engine::Pool::MAX_PIECES);
    for (int job = 0; job < 2000; ++job) {
        // Goes through each size from 1 to MAX_PIECES in turn, so a large job is followed by a
        // small one and a worker acting on the old size would be caught.
        const std::size_t n = 1 + static_cast<std::size_t>(job) % engine::Pool::MAX_PIECES;
        for (auto& h : hits) h.store(0);
        // Now and then long enough apart that the workers fall asleep.
        if (job % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The lambda captures nothing so that it converts to a plain function pointer; the
        // counters reach it through the void pointer.
        pool->run(n, [](void* arg, std::size_t k) { (*static_cast<std::vector<std::atomic<int>>*>(arg))[k] += 1; },
                  &hits);
        // Reads the counters right after run returns, so run must wait for all its pieces. Those
        // from n on must stay at 0.
        for (std::size_t k = 0; k < hits.size(); ++k) ASSERT_EQ(hits[k].load(), k < n ? 1 : 0) << job;
    }
    pool->release();
    engine::Pool* again = engine::Pool::try_acquire(2);
    // The pool is the same object after a release, even for another thread count.
    EXPECT_EQ(again, pool);
    // Gives the pool back, or later users in this process would get null.
    if (again) again->release();
}
