/*
 * Checks the per-step numerics of a circuit simulator with hand-computed values: integration
 * coefficients, the ring of state vectors, allocation of matrix entries and unknowns, device
 * loading, step-size estimates from charge history, and noise densities. In a state vector a
 * charge sits at slot q and its current at q + 1; row 0 is the working point, row 1 the last
 * accepted one, and higher rows are older. The coefficients tested first are what loading applies
 * to those rows, and the step estimates read the same rows. Expected values are recomputed in the
 * tests, in one case by a separate reference function compared bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ostrel_device_api/ctx.hpp"

using namespace ostrel_sim::ctx;

// The arguments of make are order, gear flag, present step and previous step. c0 to c2 weight the
// charges from newest to oldest, and c3 weights the previous derivative.
TEST(Integ, Coefficients) {
    const double h = 1e-3, h1 = 2e-3;
    // At order 1 the gear flag makes no difference to the formula: this is backward Euler, with no
    // use of the older charge or the old derivative.
    const Integ be = Integ::make(1, true, h, h1);
    EXPECT_DOUBLE_EQ(be.c0, 1 / h);
    EXPECT_DOUBLE_EQ(be.c1, -1 / h);
    EXPECT_EQ(be.c2, 0.0);
    EXPECT_EQ(be.c3, 0.0);
    const Integ tr = Integ::make(2, false, h, h1);
    EXPECT_DOUBLE_EQ(tr.c0, 2 / h);
    EXPECT_DOUBLE_EQ(tr.c1, -2 / h);
    // The trapezoidal rule subtracts the previous derivative, so c3 is -1 here while the charge
    // weights are twice those of order 1.
    EXPECT_EQ(tr.c3, -1.0);
    const Integ gr = Integ::make(2, true, h, h1);
    // Unequal steps exercise the variable-step form. With h = 1e-3 and h1 = 2e-3 the weights are
    // about 1333.3, -1500 and 166.7; they sum to zero, so a constant charge yields no current.
    EXPECT_DOUBLE_EQ(gr.c0, (2 * h + h1) / (h * (h + h1)));
    EXPECT_DOUBLE_EQ(gr.c1, -(h + h1) / (h * h1));
    EXPECT_DOUBLE_EQ(gr.c2, h / (h1 * (h + h1)));
    // Equal steps give the textbook BDF2 coefficients.
    const Integ eq = Integ::make(2, true, h, h);
    EXPECT_DOUBLE_EQ(eq.c0, 3 / (2 * h));
    EXPECT_DOUBLE_EQ(eq.c1, -2 / h);
    EXPECT_DOUBLE_EQ(eq.c2, 1 / (2 * h));
}

TEST(States, RotateRestoreFill) {
    States s(2);
    // Row i holds {i, 10 + i}, so a value tells which row it came from after the rotation.
    for (std::size_t i = 0; i < States::DEPTH; ++i) s[i] = {double(i), double(10 + i)};
    s.rotate();
    // Oldest (4) became the working vector and starts as a copy of the accepted one.
    EXPECT_EQ(s[1], (std::vector<double>{0, 10}));
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(s[2], (std::vector<double>{1, 11}));
    EXPECT_EQ(s[4], (std::vector<double>{3, 13}));
    s[0] = {7, 7};
    s.restore();
    EXPECT_EQ(s[0], s[1]);
    s[0] = {5, 6};
    s.fill_history();
    for (std::size_t i = 0; i < States::DEPTH; ++i) EXPECT_EQ(s[i], (std::vector<double>{5, 6}));
}

// Covers the mode where rotate and restore copy just the slots listed in carried, leaving the rest
// stale until a load writes them. The fresh flag records that stale state and decides which row
// previous() hands out.
TEST(States, PartialCopyKeepsTheLastLoadVisible) {
    States s(4);
    for (std::size_t i = 0; i < States::DEPTH; ++i) s[i] = {double(i), 10.0 + i, 20.0 + i, 30.0 + i};
    // Slots 1 and 2 belong to a group that writes all of its slots at every load.
    s.carried = {{0, 1}, {3, 4}};
    s.partial = true;
    s.rotate();
    EXPECT_EQ(s[1], (std::vector<double>{0, 10, 20, 30}));
    EXPECT_EQ(s[0][0], 0.0);
    EXPECT_EQ(s[0][3], 30.0);
    EXPECT_EQ(s[0][1], 14.0);  // not copied: the oldest point's value
    EXPECT_TRUE(s.fresh);
    // Until a load, the last load's values are those of the accepted point.
    EXPECT_EQ(s.previous(), s[1].data());
    // The flag is cleared by hand, standing in for a load. From here the working row is complete,
    // so previous() switches from row 1 to row 0.
    s.fresh = false;  // a load wrote every slot
    s[0] = {7, 7, 7, 7};
    EXPECT_EQ(s.previous(), s[0].data());
    s.restore();
    // The carried ranges are half-open: {0, 1} and {3, 4} bring back slots 0 and 3 from the
    // accepted row, while slots 1 and 2 keep the 7s. Restoring also makes the row fresh again,
    // hence the 10 read through previous() next.
    EXPECT_EQ(s[0], (std::vector<double>{0, 7, 7, 30}));
    EXPECT_EQ(s.previous()[1], 10.0);
    // A reader of the whole vector finds it as a full copy would leave it.
    s.settle();
    EXPECT_FALSE(s.fresh);
    EXPECT_EQ(s[0], s[1]);
    s.settle();  // no copy over a loaded vector
    s[0][2] = 5.0;
    s.settle();
    EXPECT_EQ(s[0][2], 5.0);
}

// The allocator is declared last because members are initialised in declaration order and it is
// built from all the others. Its additions to probes are visible through the fixture's own vector.
struct AllocFixture : ::testing::Test {
    ostrel_sparse::PatternBuilder pb{3};
    std::unordered_map<std::string, std::size_t> nodes{{"a", 1}, {"b", 2}};
    std::unordered_map<std::string, std::size_t> branches{{"v1", 3}};
    std::vector<std::string> outputs{"i(r1)", "i(v1)"};
    std::vector<std::size_t> probes;
    MatrixAlloc m{pb, nodes, branches, outputs, probes};
};

// Lookups ignore case, and ground is matched by spelling rather than by numeric value, so "00" is
// an unknown name and not node 0.
TEST_F(AllocFixture, NodeOfGroundAndNames) {
    EXPECT_EQ(m.node_of("0"), 0u);
    EXPECT_EQ(m.node_of("GND"), 0u);
    EXPECT_EQ(m.node_of("gnd"), 0u);
    EXPECT_EQ(m.node_of("A"), 1u);
    EXPECT_EQ(m.node_of("00"), std::nullopt);
    EXPECT_EQ(m.branch_of("V1"), 3u);
}

TEST_F(AllocFixture, EntriesAndProbes) {
    EXPECT_EQ(m.entry(0, 2), 0u);
    const auto g = m.conductance(1, 2);
    // Slot 0 is the sink for entries in the ground row or column, so matrix handles are shifted up
    // by one and device code can stamp without testing for ground.
    EXPECT_EQ(g[0], 1u);                  // first reservation is handle 0
    EXPECT_EQ(m.entry(1, 1), g[0]);       // same entry, same slot
    EXPECT_EQ(m.conductance(1, 0)[1], 0u);  // ground goes to the sink
    // The return value is a position in probes, whereas probes stores indexes into outputs.
    // "i(v1)" is output 1 but is requested first, so it gets position 0; asking again in another
    // case reuses that position.
    EXPECT_EQ(m.probe_of("I", "V1"), 0u);
    EXPECT_EQ(m.probe_of("i", "r1"), 1u);
    EXPECT_EQ(m.probe_of("I", "v1"), 0u);
    EXPECT_EQ(probes, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(m.probe_of("I", "nope"), std::nullopt);
}

// Unknowns share one numbering, nodes and branches alike, with index 0 taken by ground from the
// start.
TEST(UnknownAlloc, NumbersAndKeys) {
    UnknownAlloc u({});
    EXPECT_EQ(u.names, (std::vector<std::string>{"0"}));
    EXPECT_EQ(u.internal_node("x"), 1u);
    EXPECT_EQ(u.branch("I(V1)", "V1"), 2u);
    EXPECT_EQ(u.branch("I(V1)'", "v1"), 3u);
    // Both branches were registered under the same key once case is folded, and the later one,
    // unknown 3, is what the key finds.
    EXPECT_EQ(u.branch_keys.at("v1"), 3u);
    EXPECT_EQ(u.kinds[2], UnknownKind::Branch);
    // State slots are handed out in contiguous blocks: the call returns the first slot of the
    // block and advances n_states, so 2 and then 3 slots start at 0 and 2.
    EXPECT_EQ(u.states(2), 0u);
    EXPECT_EQ(u.states(3), 2u);
    EXPECT_EQ(u.n_states, 5u);
}

// Holds the storage that each context works on, so a test can read the results of a load directly
// from values, rhs and states. Index 0 of values is the sink and index 0 of rhs is ground.
struct LoadFixture : ::testing::Test {
    SimParams params;
    States states{4};
    std::vector<double> values = std::vector<double>(4, 0.0);
    std::vector<double> rhs = std::vector<double>(3, 0.0);
    std::vector<double> x = std::vector<double>(3, 0.0);
    LoadCtx make(std::optional<Integ> integ) {
        return LoadCtx{std::nullopt, values, rhs, x, {}, integ, 0.0, 1.0, 0.0, states, params, 0,
                       InitMode::Limited, false};
    }
};

TEST_F(LoadFixture, IntegrateByMethod) {
    states[0][0] = 3.0;
    states[1][0] = 1.0;
    states[1][1] = 0.5;
    states[2][0] = 0.25;
    auto dc = make(std::nullopt);
    // The stale current proves that without integration coefficients integrate writes a zero into
    // the current slot instead of leaving it untouched.
    states[0][1] = 9.0;
    EXPECT_EQ(dc.integrate(0), 0.0);
    EXPECT_EQ(states[0][1], 0.0);

    // The returned number is the derivative of current with respect to charge, 1 / h = 10, and the
    // stored current is (3 - 1) / 0.1 = 20.
    const double h = 0.1;
    auto be = make(Integ::make(1, false, h, h));
    EXPECT_DOUBLE_EQ(be.integrate(0), 10.0);
    EXPECT_DOUBLE_EQ(states[0][1], (3.0 - 1.0) / h);

    // The previous current of 0.5 in row 1 now enters: 20 * 2 - 0.5 = 39.5.
    auto tr = make(Integ::make(2, false, h, h));
    tr.integrate(0);
    EXPECT_DOUBLE_EQ(states[0][1], 2 / h * 2.0 - 0.5);

    // With equal steps the weights are 15, -20 and 5, giving 45 - 20 + 1.25 = 26.25; the previous
    // current plays no part.
    const Integ g = Integ::make(2, true, h, h);
    auto gear = make(g);
    gear.integrate(0);
    EXPECT_DOUBLE_EQ(states[0][1], g.c0 * 3.0 + g.c1 * 1.0 + g.c2 * 0.25);
}

TEST_F(LoadFixture, StampsAndConvergence) {
    auto c = make(std::nullopt);
    // The first two handles receive +g and the last two -g. Handle 0 collects its share in the
    // sink like any other slot.
    c.stamp_g({1, 2, 3, 0}, 2.0);
    EXPECT_EQ(values, (std::vector<double>{-2, 2, 2, -2}));
    // A current leaving node 1 for node 2 is subtracted from the right-hand side at 1 and added at
    // 2.
    c.stamp_i(1, 2, 1e-3);
    EXPECT_EQ(rhs[1], -1e-3);
    EXPECT_EQ(rhs[2], 1e-3);
    EXPECT_TRUE(c.current_converged(1.0, 1.0005));
    EXPECT_FALSE(c.current_converged(1.0, 1.01));
}

TEST(TruncCtx, ChargeStep) {
    SimParams p;
    States s(2);
    const double h = 1e-6;
    // A flat charge history: the floor abstol bounds the denominator.
    TruncCtx flat{0.0, 0.0, s, p, Integ::make(1, false, h, h)};
    // With zero charges, chgtol is the floor that keeps the charge tolerance above zero.
    const double tol = p.reltol * p.chgtol / h;  // currents are 0
    EXPECT_DOUBLE_EQ(flat.charge_step_k(0, 1.0), tol * p.trtol / p.abstol);
    TruncCtx flat2{0.0, 0.0, s, p, Integ::make(2, false, h, h)};
    flat2.integ.h = {h, h, h, h};
    EXPECT_DOUBLE_EQ(flat2.charge_step(0), std::sqrt(tol * p.trtol / p.abstol));

    // A charge growing as t^2 sampled at equal steps: second difference 2·(t²)'' / 2 = 1.
    for (std::size_t j = 0; j < 4; ++j) {
        // Row 0 is the newest point, so time runs backwards with j. The charges become 1e-9,
        // 1.001e-9 and 1.004e-9, and their second divided difference is 2e-12 / 2e-12 = 1.
        const double t = -double(j) * h;
        s[j][0] = 1e-3 * t * t / (h * h) * 1e-9 + 1e-9;
    }
    TruncCtx q{0.0, 0.0, s, p, Integ::make(1, false, h, h)};
    q.integ.h = {h, h, h, h};
    const double d2 = (s[0][0] - 2 * s[1][0] + s[2][0]) / (2 * h * h);
    const double tq = p.reltol * std::max(std::abs(s[0][0]), std::abs(s[1][0])) / h;
    EXPECT_NEAR(q.charge_step_k(0, 2.0), tq * p.trtol / std::max(p.abstol, 0.5 * std::abs(d2)),
                1e-9 * q.charge_step_k(0, 2.0));
}

// The estimate as defined: the larger of the current and charge
// tolerances over the highest divided difference of the charge history,
// taken level by level over the step sums, and the order's root.
double reference_step(const States& s, const SimParams& p, const Integ& in, std::size_t q, double k) {
    const double i0 = s[0][q + 1], i1 = s[1][q + 1];
    // A NaN previous current is ignored, but a NaN present current stays: std::max returns its
    // first argument when the comparison is false. The argument order here and in the tolerance
    // below therefore decides how NaN propagates.
    const double ai1 = std::isnan(std::abs(i1)) ? std::abs(i0) : std::max(std::abs(i0), std::abs(i1));
    const double tol = std::max(k * (p.reltol * ai1 + p.abstol),
                                p.reltol * std::max({std::abs(s[0][q]), std::abs(s[1][q]), p.chgtol}) / in.h[0]);
    // Orders outside 1 to 3 are pulled into range. Order o needs o + 2 charges, so order 3 reads
    // five rows.
    const std::size_t o = std::clamp<std::size_t>(in.order, 1, 3);
    std::vector<double> d, span;
    // The four steps cover the gaps between five charges. The padding zero for a fifth entry is
    // never used as a divisor.
    for (std::size_t j = 0; j < o + 2; ++j) {
        d.push_back(s[j][q]);
        span.push_back(j < 4 ? in.h[j] : 0.0);
    }
    for (std::size_t level = 0; level <= o; ++level) {
        const std::size_t m = o + 1 - level;
        // Works in place: ascending j reads d[j + 1] before it is overwritten. The divisors grow
        // from h0 to h0 + h1 to h0 + h1 + h2 as levels proceed. Since results are compared
        // bitwise, regrouping these sums could break the match.
        for (std::size_t j = 0; j < m; ++j) d[j] = (d[j] - d[j + 1]) / span[j];
        for (std::size_t j = 0; j + 1 < m; ++j) span[j] = span[j + 1] + in.h[j];
    }
    const double factor = o == 1 ? 0.5 : (in.gear ? 2.0 / 9.0 : 1.0 / 12.0);
    const double base = tol * p.trtol / std::max(p.abstol, factor * std::abs(d[0]));
    return o == 1 ? base : o == 2 ? std::sqrt(base) : std::pow(base, 1.0 / 3.0);
}

TEST(TruncCtx, PreparedPlanGivesTheDefinedEstimateBitForBit) {
    SimParams p;
    States s(10);
    // Charges and currents of four slots: smooth, oscillating, a NaN
    // current of the previous point, and a flat zero history (a fifth,
    // whose present current is NaN, for the lists below).
    const double q[4][5] = {{3e-12, 2.9e-12, 2.7e-12, 2.4e-12, 2e-12},
                            {1e-13, -2e-13, 3e-13, -1e-13, 5e-14},
                            {-4e-9, -4.1e-9, -4.3e-9, -4.2e-9, -4e-9},
                            {0, 0, 0, 0, 0}};
    const double i[4][2] = {{1e-6, 2e-6}, {-3e-5, 1e-5}, {2e-3, std::nan("")}, {0, 0}};
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t j = 0; j < States::DEPTH; ++j) s[j][2 * c] = q[c][j];
        s[0][2 * c + 1] = i[c][0];
        s[1][2 * c + 1] = i[c][1];
    }
    s[0][9] = std::nan("");
    // Comparing bit patterns lets equal NaNs match, which == on doubles would reject, and tells
    // 0.0 from -0.0.
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    // Orders 0 and 4 test the clamping at both ends.
    for (std::uint32_t order : {0u, 1u, 2u, 3u, 4u})
        for (bool gear : {false, true}) {
            Integ in = Integ::make(order, gear, 1e-9, 3e-9);
            in.order = order;
            in.h = {1e-9, 3e-9, 0.5e-9, 2e-9};
            TruncCtx plain{0.0, 0.0, s, p, in};
            TruncCtx prepared{0.0, 0.0, s, p, in};
            // The plan is prepared after the order and steps are set, since it is derived from
            // them.
            prepared.prepare();
            for (std::size_t c = 0; c < 4; ++c)
                for (double k : {1.0, 0.5}) {
                    const double want = reference_step(s, p, in, 2 * c, k);
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(plain.charge_step_k(2 * c, k)), std::bit_cast<std::uint64_t>(want))
                        << "order " << order << " gear " << gear << " slot " << 2 * c;
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(prepared.charge_step_k(2 * c, k)), std::bit_cast<std::uint64_t>(want));
                }
            // Two charges side by side give what each gives alone.
            const auto& pl = *prepared.plan;
            for (std::size_t a = 0; a < 4; ++a)
                for (std::size_t b = 0; b < 4; ++b) {
                    // The order is a template parameter here, so the run-time value must select
                    // the instantiation. For order 0 the match with the reference requires the
                    // plan to hold the clamped order, 1.
                    const auto two = pl.order == 1   ? prepared.charge_steps_at<1>(pl, 2 * a, 2 * b, 0.5)
                                     : pl.order == 2 ? prepared.charge_steps_at<2>(pl, 2 * a, 2 * b, 0.5)
                                                     : prepared.charge_steps_at<3>(pl, 2 * a, 2 * b, 0.5);
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(two[0]), std::bit_cast<std::uint64_t>(reference_step(s, p, in, 2 * a, 0.5)));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(two[1]), std::bit_cast<std::uint64_t>(reference_step(s, p, in, 2 * b, 0.5)));
                }
            // A list of charges in one call: the smallest of their single
            // estimates, a NaN one never winning, infinity for none; lists
            // of odd and even lengths.
            ASSERT_TRUE(std::isnan(plain.charge_step_k(8, 0.5)));
            // Slot 8 has the NaN estimate and slot 2 appears twice, so prefixes of this list cover
            // the empty case, a NaN and a duplicate.
            const std::vector<std::size_t> all{0, 2, 4, 6, 8, 2};
            for (std::size_t n = 0; n <= all.size(); ++n) {
                const std::span<const std::size_t> some(all.data(), n);
                double want = std::numeric_limits<double>::infinity();
                for (std::size_t slot : some)
                    if (const double v = plain.charge_step_k(slot, 0.5); v < want) want = v;
                // at_order passes the order as a type-level constant, which decltype(o)::value
                // turns back into a template argument.
                auto smallest = [&](const ostrel_sim::ctx::TruncCtx& c, const ostrel_sim::ctx::TruncCtx::Plan& with) {
                    return ostrel_sim::ctx::TruncCtx::at_order(
                        with.order, [&](auto o) { return c.min_charge_step_at<decltype(o)::value>(with, some, 0.5); });
                };
                EXPECT_EQ(bits(smallest(plain, plain.make_plan())), bits(want)) << "order " << order << " count " << n;
                EXPECT_EQ(bits(smallest(prepared, pl)), bits(want));
            }
        }
}

TEST(NoiseCtx, Densities) {
    SimParams p;
    // The temperature is in degrees Celsius: 26.85 corresponds to 300 K.
    p.temp = 26.85;
    States s(0);
    NoiseCtx n{{}, s, p, 1e3};
    EXPECT_NEAR(n.kt(), 300.0 * 1.3806504e-23, 1e-30);
    // Densities use magnitudes, so a negative conductance or current still gives positive noise.
    EXPECT_NEAR(n.thermal(-1e-3), 4 * n.kt() * 1e-3, 1e-35);
    EXPECT_DOUBLE_EQ(NoiseCtx::shot(-2.0), 2 * 3.204352974e-19);
    EXPECT_EQ(NoiseCtx::flicker(0.0, 1, 1, 1), 0.0);
    // Zero frequency returns 0 instead of dividing by it.
    EXPECT_EQ(NoiseCtx::flicker(1.0, 1, 1, 0), 0.0);
    // A zero third argument is floored at 1e-38 rather than making the density vanish.
    EXPECT_DOUBLE_EQ(NoiseCtx::flicker(2.0, 1.0, 0.0, 10.0), 2.0 * 1e-38 / 10.0);
}
