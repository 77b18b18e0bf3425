// The analyser's parameters and injection plan, and its device group.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fra/fra_group.hpp"
#include "ostrel_devices/fra.hpp"

namespace {

using namespace ostrel_sim::fra;

// Builds a Fra element by hand, so the plan tests need no netlist text. The third node is ground,
// matching an instance line that names just two nodes.
Element element(std::map<std::string, double> params, std::vector<std::string> flags = {}) {
    Element e;
    e.kind = ostrel_netlist::circuit::ElementKind::Fra;
    e.name = "@1";
    e.nodes = {1, 2, 0};
    e.params = std::move(params);
    e.flags = std::move(flags);
    return e;
}

// Parses parameters that are expected to be valid. A refusal is recorded without ending the test,
// and a default FraParams is returned so that an empty result is not dereferenced. The streamed
// error() is evaluated only when the check fails.
FraParams params(std::map<std::string, double> p) {
    auto r = FraParams::from_element(element(std::move(p)));
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : FraParams{};
}

// Reduces the schedule to the frequencies of each segment in injection order, dropping amplitudes
// and times so that groupings compare as plain lists.
std::vector<std::vector<double>> groups(const FraParams& p) {
    std::vector<std::vector<double>> out;
    for (const auto& s : p.schedule()) {
        out.emplace_back();
        for (const auto& [f, a] : s.tones) out.back().push_back(f);
    }
    return out;
}

TEST(FraPlan, HarmonicGroupsAreInjectedHighestFirst) {
    using G = std::vector<std::vector<double>>;
    // The octaves 100, 200, 400 and 800 do not divide by three: the first group takes the one left
    // over, so 800 runs alone and the full group follows. Groups run from high to low, but the
    // tones inside a group are listed upwards.
    EXPECT_EQ(groups(params({{"fstart", 100}, {"fend", 800}, {"oct", 1}, {"nmax", 3}})), (G{{800}, {100, 200, 400}}));
    EXPECT_EQ(groups(params({{"fstart", 100}, {"fend", 800}, {"oct", 1}, {"nmax", 2}})), (G{{400, 800}, {100, 200}}));
    // Without nmax, each segment carries a single tone.
    EXPECT_EQ(groups(params({{"fstart", 100}, {"fend", 800}, {"oct", 1}})), (G{{800}, {400}, {200}, {100}}));
}

TEST(FraPlan, FrequencyListEdges) {
    using V = std::vector<double>;
    // fstart = fend: only fend (and the listed frequencies, duplicates kept).
    EXPECT_EQ(params({{"fstart", 1e3}, {"fend", 1e3}, {"flist", 1e3}}).frequencies(), (V{1e3, 1e3}));
    // A point just below fend is not generated; fend itself always is.
    EXPECT_EQ(params({{"fstart", 100}, {"fend", 200 * (1 + 1e-10)}, {"oct", 1}}).frequencies(),
              (V{200 * (1 + 1e-10), 100}));
    // A non-positive oct reads as 4 points per octave.
    EXPECT_EQ(params({{"fstart", 100}, {"fend", 200}, {"oct", 0}}).frequencies().size(), 5u);
    // Below fcoarse only whole octaves remain.
    const auto coarse = params({{"fstart", 100}, {"fend", 800}, {"oct", 2}, {"fcoarse", 400}}).frequencies();
    // Half-octave steps would also give about 283 and 141 Hz. Both lie below fcoarse and are
    // dropped, while the one at about 566 Hz stays. The size is asserted because the lines below
    // index into the list.
    ASSERT_EQ(coarse.size(), 5u);
    EXPECT_NEAR(coarse[1], 400 * std::sqrt(2.0), 1e-9);
    EXPECT_EQ((V{coarse[0], coarse[2], coarse[3], coarse[4]}), (V{800, 400, 200, 100}));
    // fcoarse without oct > 1 does nothing.
    EXPECT_EQ(params({{"fstart", 100}, {"fend", 400}, {"oct", 1}, {"fcoarse", 300}}).frequencies(), (V{400, 200, 100}));
}

TEST(FraPlan, AmplitudeAndToneCountInterpolate) {
    // Even indices hold frequencies and odd ones amplitudes: 10e-3 at 1 kHz and 1e-3 at 10 kHz.
    // Outside the table the end values hold. Between points both axes are logarithmic, so sqrt(10)
    // kHz, halfway between them, gives 10^-2.5.
    const auto p = params({{"fstart", 1}, {"fend", 2}, {"pp.0", 1e3}, {"pp.1", 10e-3}, {"pp.2", 10e3}, {"pp.3", 1e-3}});
    EXPECT_DOUBLE_EQ(p.pp_at(500), 10e-3);
    EXPECT_DOUBLE_EQ(p.pp_at(1e3), 10e-3);
    EXPECT_DOUBLE_EQ(p.pp_at(20e3), 1e-3);
    EXPECT_NEAR(p.pp_at(std::sqrt(10.0) * 1e3), std::sqrt(10.0) * 1e-3, 1e-12);
    // The two-point form interpolates in the same way: 20 is the geometric mean of 10 and 40, so
    // the amplitude is the geometric mean of 2 and 4, sqrt(8).
    const auto r = params({{"fstart", 1}, {"fend", 2}, {"pp0", 2}, {"pp1", 4}, {"f0", 10}, {"f1", 40}});
    EXPECT_EQ(r.pp_at(5), 2);
    EXPECT_NEAR(r.pp_at(20), std::sqrt(8.0), 1e-12);
    EXPECT_EQ(r.pp_at(50), 4);
    // With f1 but no f0 there is no pair to interpolate between, so pp0 holds even above f1.
    EXPECT_EQ(params({{"fstart", 1}, {"fend", 2}, {"pp0", 2}, {"pp1", 4}, {"f1", 40}}).pp_at(50), 2);
    // Tone counts are linear over log frequency: 1 kHz lies midway between 100 Hz and 10 kHz,
    // giving (1 + 5) / 2 = 3.
    const auto n = params({{"fstart", 1}, {"fend", 2}, {"nmax.0", 100}, {"nmax.1", 1}, {"nmax.2", 1e4}, {"nmax.3", 5}});
    EXPECT_EQ(n.nmax_at(50), 1u);
    EXPECT_EQ(n.nmax_at(1e3), 3u);
    EXPECT_EQ(n.nmax_at(1e5), 5u);
    // A count a rounding error below 3 must give 3, not be cut to 2. Negative counts are raised to
    // one tone.
    EXPECT_EQ(params({{"fstart", 1}, {"fend", 2}, {"nmax", 3 - 1e-10}}).nmax_at(1), 3u);
    EXPECT_EQ(params({{"fstart", 1}, {"fend", 2}, {"nmax", -4}}).nmax_at(1), 1u);
}

TEST(FraPlan, ParameterErrors) {
    struct Case {
        std::map<std::string, double> p;
        std::string message;
    };
    // The order of the checks shows in the messages: with both limits missing, fstart is reported.
    // NaN fails every comparison, so it has to be refused by the range check rather than slip past
    // it.
    const Case cases[] = {
        {{}, "@1: fstart must be specified"},
        {{{"fend", 1}}, "@1: fstart must be specified"},
        {{{"fstart", 1}}, "@1: fend must be specified"},
        {{{"fstart", 2}, {"fend", 1}}, "@1: need 0 < fstart <= fend"},
        {{{"fstart", 0}, {"fend", 1}}, "@1: need 0 < fstart <= fend"},
        {{{"fstart", NAN}, {"fend", 1}}, "@1: need 0 < fstart <= fend"},
    };
    for (const auto& c : cases) {
        auto r = FraParams::from_element(element(c.p));
        // Must stop the test here, since error() is read next and exists only on failure.
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().text(), c.message);
    }
}

TEST(FraPlan, SegmentsFollowEachOtherWithoutAStep) {
    // Four octaves at two points each make eight steps and so nine frequencies, one per segment.
    const auto p = params({{"fstart", 100}, {"fend", 1600}, {"oct", 2}, {"delay", 1e-3}});
    const auto plan = p.schedule();
    ASSERT_EQ(plan.size(), 9u);
    EXPECT_EQ(plan.front().start, 1e-3);
    // Only the first segment starts from rest and needs a ramp. Later ones take over at the value
    // the previous one ended on.
    EXPECT_GT(plan.front().ramp, 0.0);
    for (std::size_t k = 1; k < plan.size(); ++k) {
        const auto& a = plan[k - 1];
        const auto& b = plan[k];
        EXPECT_EQ(b.start, a.end);
        EXPECT_EQ(b.ramp, 0.0);
        EXPECT_NEAR(a.value(a.end), b.value(b.start), 1e-6 * 0.5e-3) << k;
        // Same direction of motion across the change.
        EXPECT_EQ(a.raw_slope(a.end) < 0, b.raw_slope(b.start) < 0) << k;
        // Each later segment lasts the settling time plus 1.08 / base(), so segments get longer as
        // the frequencies fall.
        EXPECT_NEAR(b.end - b.start, p.tsettle + 1.08 / b.base(), 1e-15);
    }
}

TEST(FraGroup, StimulusBreakpointsAndStepLimitDuringTheRunOnly) {
    ostrel_sim::devices::fra::FraGroup g;
    ostrel_sim::ctx::SimParams env;
    env.first_analysis = ostrel_sim::ctx::SimParams::FirstAnalysis::Fra;
    // The analysis kind in env has to be set before this call, which receives it.
    ASSERT_TRUE(g.add(element({{"fstart", 1e3}, {"fend", 1e3}, {"delay", 1e-3}}), env));
    const auto& d = g.devices.front();
    const auto& seg = d.segments.front();
    EXPECT_EQ(d.stimulus(0.5e-3), 0.0);
    EXPECT_EQ(d.stimulus(seg.start + seg.ramp / 2), seg.value(seg.start + seg.ramp / 2));
    EXPECT_EQ(d.stimulus(seg.end + 1e-9), 0.0);
    EXPECT_EQ(g.next_breakpoint(0.0), 1e-3);
    // The next breakpoint is strictly later than the time asked for. Returning 1e-3 again would
    // leave the caller stuck at the segment's start.
    EXPECT_EQ(g.next_breakpoint(1e-3), seg.end);
    // While a tone runs, a step is at most a hundredth of its period: 10 us at 1 kHz. The limit is
    // gone at the segment's end itself.
    EXPECT_DOUBLE_EQ(g.max_step_at(1.5e-3), 0.01 / 1e3);
    EXPECT_TRUE(std::isinf(g.max_step_at(seg.end)));

    ostrel_sim::devices::fra::FraGroup off;
    ASSERT_TRUE(off.add(element({{"fstart", 1e3}, {"fend", 1e3}}), env));
    // Cleared after add, so the flag has to be honoured at the time of each query, not just when
    // the device is added.
    off.devices.front().params.enabled = false;
    EXPECT_EQ(off.devices.front().stimulus(1e-3), 0.0);
    EXPECT_TRUE(std::isinf(off.next_breakpoint(0.0)));
    env.first_analysis = ostrel_sim::ctx::SimParams::FirstAnalysis::Other;
    ostrel_sim::devices::fra::FraGroup tran;
    // The same element in a run that does not start with .fra sets no breakpoints and no step
    // limit, even at 1e-4, where a plan without delay would be running.
    ASSERT_TRUE(tran.add(element({{"fstart", 1e3}, {"fend", 1e3}}), env));
    EXPECT_TRUE(std::isinf(tran.next_breakpoint(0.0)));
    EXPECT_TRUE(std::isinf(tran.max_step_at(1e-4)));
}

}  // namespace
