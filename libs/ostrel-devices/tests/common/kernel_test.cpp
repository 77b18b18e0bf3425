/*
 * Exercises the device kernel two ways: inside the engine, through a junction diode group that
 * replaces the diode family, and directly, on hand-built pattern, state and load contexts. Both
 * follow one order: a kernel is built from its terminal list and index pairs, alloc_matrix and
 * alloc_states reserve its places, and only then is it loaded. The kernel keeps data from one load
 * to the next, so the loads inside a test depend on their order. Expected values are computed from
 * the same constants and formulas as the diode uses, or from a second kernel loaded in step.
 */
#include "ostrel_device_api/kernel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <optional>
#include <vector>

#include "ostrel_device_api/junction.hpp"
#include "common/circuit.hpp"

namespace {

using namespace family_test;
using namespace ostrel_sim;
using devices::DeviceGroup;
namespace ad = ostrel_sim::devices::ad;
namespace junction = ostrel_sim::devices::junction;
using ostrel_sim::devices::kernel::Kernel;
using ostrel_sim::devices::kernel::TermPair;
using D4 = ad::Dual<4>;

// The tests rebuild their expected current, conductance and capacitance from these, so a change
// moves both sides together. The one exception is the fixed window of 0.55 to 0.75 V for the
// diode's voltage.
constexpr double IS = 1e-14, VT = 0.025852, CJ0 = 2e-12, VJ = 0.7, MJ = 0.4, TT = 5e-9;

// A junction diode written once on Kernel<4>: current and a charge (depletion
// plus diffusion) between anode and cathode.
class KDiodeGroup : public DeviceGroup, public devices::TransientGroup {
public:
    struct Inst {
        Kernel<4> k;
    };
    std::vector<Inst> devs;
    bool poisoned = false;  // every evaluation non-finite
    double max_temp = 1e9;  // set_temp fails above it

    // The pairs hold positions in terms, not node numbers: {0, 1} is anode minus cathode whatever
    // nodes a and c are. The charge lies across the same pair as the control voltage.
    void add(std::size_t a, std::size_t c) {
        const std::size_t terms[] = {a, c};
        const TermPair ctrl[] = {{0, 1}};
        const TermPair q[] = {{0, 1}};
        devs.push_back({Kernel<4>(terms, ctrl, q)});
    }
    std::string_view kind() const override { return "KD"; }
    std::size_t len() const override { return devs.size(); }
    devices::Status alloc_unknowns(ctx::UnknownAlloc& u) override {
        for (auto& d : devs) d.k.alloc_states(u);
        return {};
    }
    devices::Status alloc_matrix(ctx::MatrixAlloc& m) override {
        for (auto& d : devs) d.k.alloc_matrix(m);
        return {};
    }
    // Keeps two sets of control voltages: now, from the present iterate, and eval, where the model
    // is evaluated. They differ when limiting or the starting value steps in, and the kernel is
    // given both.
    void load(ctx::LoadCtx& cx) override {
        const double vcrit = junction::vcrit(VT, IS);
        for (auto& d : devs) {
            // Nothing is stamped for a poisoned device. The name passed here is the one the failed
            // run's message must contain.
            if (poisoned) {
                cx.reject_nonfinite("d1");
                continue;
            }
            const auto now = d.k.controls(cx.x);
            auto eval = now;
            bool limited = false;
            if (cx.mode == ctx::InitMode::Limited) {
                // The new junction voltage is limited against the one kept in the states, so
                // alloc_states must have run before the first load.
                const auto lim = junction::pnjlim(now[0], d.k.old(cx.states)[0], VT, vcrit);
                eval[0] = lim.v;
                limited = lim.limited;
            } else {
                // Outside Limited mode the iterate is ignored and the junction starts at 0.6 V,
                // where it already carries about 0.12 mA and has a useful slope.
                eval[0] = 0.6;
            }
            // Control 0 is seeded in lane 0, so lane 0 of i and q holds their derivatives by the
            // junction voltage; the other three lanes stay zero.
            const D4 v = D4::var(eval[0], 0);
            const D4 i = IS * (ad::exp(v / VT) - 1.0) + 1e-12 * v;
            // The diffusion part uses the whole current, the 1e-12 S leak included, which is why
            // the admittance test multiplies TT by a gd that also contains the leak.
            const D4 q = junction::depletion_d(v, CJ0, VJ, MJ, 0.5) + TT * i;
            // One current for each terminal, in the order of terms and summing to zero, but one
            // charge for each pair.
            const D4 currents[] = {i, -i};
            const D4 charges[] = {q};
            const bool ok = d.k.load(cx, now, eval, currents, charges, cx.mode == ctx::InitMode::Limited);
            // A device adds at most one to noncon, even if it was limited and also failed the
            // kernel's test. Limiting alone must count, since the model was then not evaluated at
            // the iterate's voltage.
            if (!ok || limited) ++cx.noncon;
        }
    }
    // No model is evaluated here; the kernel works from what earlier loads left in it, so an
    // operating point has to come first.
    void load_ac(ctx::AcCtx& cx) override {
        for (auto& d : devs) d.k.load_ac(cx);
    }
    // VT and IS do not follow the temperature; this only provides an error to report. The limit
    // itself still passes, as the comparison is strict.
    devices::Status set_temp(const ctx::SimParams&, double temp) override {
        if (temp > max_temp) return ostrel::unexpected(SimError::setup("d1: too hot"));
        return {};
    }
    // The smallest bound of the devices wins. Starting from infinity, a group without devices puts
    // no limit on the step.
    double trunc(ctx::TruncCtx& cx, devices::Solution, devices::Solution) override {
        double r = std::numeric_limits<double>::infinity();
        for (auto& d : devs) r = std::min(r, d.k.trunc(cx));
        return r;
    }
};

// The engine's families, with KDiodeGroup for the diodes and sources the
// test sets.
const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& families() {
    // Built once, at the first call. Only make and add of the diode entry are replaced, and they
    // belong together: the cast in add is valid because make creates a KDiodeGroup.
    static const auto table = [] {
        auto t = settable_sources();
        auto& d = t[static_cast<std::size_t>(engine::Family::Diode)];
        d.make = [] { return std::unique_ptr<DeviceGroup>(std::make_unique<KDiodeGroup>()); };
        d.add = [](DeviceGroup& g, const engine::AddArgs& a) -> devices::Status {
            static_cast<KDiodeGroup&>(g).add(a.element.nodes[0], a.element.nodes[1]);
            return {};
        };
        return t;
    }();
    return table;
}

// 5 V through 1 kOhm into the diode from b to ground, with an AC amplitude of 1 on the source. The
// tests call build() before they reach for d(), and set its switches between build() and the
// analysis.
struct Circuit {
    family_test::Circuit bench;
    std::size_t a, b;
    Circuit() {
        // The checks below hold the KCL of the solution to 1e-12 A.
        bench.flat.options.make().reltol = 1e-9;
        a = bench.node("a");
        b = bench.node("b");
        bench.vsrc("V1", "a", "0", 5.0, 1.0);
        bench.res("a", "b", 1000.0);
        Element d;
        d.kind = ElementKind::Diode;
        d.name = "d1";
        d.nodes = {bench.node("b"), 0};
        bench.add(std::move(d));
    }
    // Gives an error text on failure and nothing on success, hence the ASSERT_FALSE around it.
    std::optional<std::string> build() { return bench.build(families()); }
    KDiodeGroup& d() { return bench.group<KDiodeGroup>(); }
};

// At about 0.69 V the diode takes the 4.3 mA that the resistor supplies. The solution is checked
// from the resistor's side, the kernel's terminal totals and the small-signal response.
TEST(Kernel, TwoTerminalDeviceConvergesAndGivesItsAdmittance) {
    Circuit c;
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.bench.op());
    const double vb = c.bench.x()[c.b];
    const double id = IS * (std::exp(vb / VT) - 1.0) + 1e-12 * vb;
    EXPECT_NEAR((5.0 - vb) / 1000.0, id, 1e-12);
    EXPECT_NEAR(vb, 0.65, 0.1);
    EXPECT_NEAR(c.d().devs[0].k.total(0), id, 1e-12);
    EXPECT_NEAR(c.d().devs[0].k.total(1), -id, 1e-12);

    // Small-signal admittance: gd + jω(Cj + tt gd).
    const double gd = IS / VT * std::exp(vb / VT) + 1e-12;
    const double cap = junction::depletion(vb, CJ0, VJ, MJ, 0.5).c + TT * gd;
    const double omega = 2 * M_PI * 1e6;
    const std::complex<double> y(gd, omega * cap);
    const std::complex<double> xs[] = {0.0, 0.0, 1.0};  // 1 V at b only
    std::complex<double> cur[2];
    c.d().devs[0].k.ac_currents(xs, omega, cur);
    EXPECT_NEAR(cur[0].real(), y.real(), 1e-9 * std::abs(y));
    EXPECT_NEAR(cur[0].imag(), y.imag(), 1e-9 * std::abs(y));
    EXPECT_NEAR(std::abs(cur[1] + cur[0]), 0.0, 1e-15);
    // Through the AC matrix: a divider of 1 kOhm and y.
    const auto xac = c.bench.ac(omega);
    // The source's amplitude is 1, so the voltage at b is the divider ratio itself.
    const std::complex<double> want = 1.0 / (1.0 + 1000.0 * y);
    EXPECT_NEAR(std::abs(xac[c.b] - want), 0.0, 1e-9);
}

TEST(Kernel, GroundAndShortedTerminalsStampNothing) {
    ostrel_sparse::PatternBuilder pb(2);
    std::unordered_map<std::string, std::size_t> nodes{{"a", 1}, {"b", 2}}, branches;
    std::vector<std::string> outs;
    std::vector<std::size_t> probes;
    ctx::MatrixAlloc m{pb, nodes, branches, outs, probes};
    // Terminals 0 and 2 share node 1 and terminal 1 is ground. Control 1, between terminals 0 and
    // 2, is therefore zero at any solution, and only row and column a remain.
    const std::size_t terms[] = {1, 0, 1};
    const TermPair ctrl[] = {{0, 1}, {0, 2}};
    Kernel<4> k(terms, ctrl, {});
    k.alloc_matrix(m);
    EXPECT_EQ(pb.nnz(), 1u);  // only (a, a)
    ctx::UnknownAlloc u({"0", "a", "b"});
    k.alloc_states(u);
    ctx::States st(u.n_states);
    ctx::SimParams p;
    // One value more than the pattern has entries: the entry for (a, a) is found at index 1, not
    // 0.
    std::vector<double> vals(pb.nnz() + 1), rhs(3), x{0.0, 0.7, 0.0};
    ctx::LoadCtx cx{.predicted = {}, .values = vals, .rhs = rhs, .x = x, .probe_values = {}, .integ = {},
                    .states = st, .params = p};
    // Current 1e-3 + 2e-3 v0 + 5 v1 into terminal 0, out of terminal 1.
    const auto now = k.controls(x);
    EXPECT_EQ(now[1], 0.0);
    const D4 v0 = D4::var(now[0], 0), v1 = D4::var(now[1], 1);
    const D4 i = 1e-3 + 2e-3 * v0 + 5.0 * v1;
    const D4 cur[] = {i, -i, D4::cst(0.0)};
    EXPECT_TRUE(k.load(cx, now, now, cur, {}, true));
    EXPECT_DOUBLE_EQ(vals[1], 2e-3);  // the shorted control is never stamped
    // At 0.7 V the current is 1e-3 + 1.4e-3 = 2.4e-3 A. Taking off slope times voltage, 1.4e-3,
    // leaves 1e-3, which changes sign on the right-hand side.
    EXPECT_DOUBLE_EQ(rhs[1], -1e-3);
    EXPECT_EQ(st[0][0], 0.7);
    EXPECT_EQ(k.trunc(ctx::TruncCtx{.states = st, .params = p, .integ = {}}), std::numeric_limits<double>::infinity());
}

// A device whose current and charge depend on controls 0 and 2 of three:
// loaded on two packed lanes or on the four full lanes.
struct PackedRun {
    // The members up to probes must stay declared before m, which is initialised from them.
    ostrel_sparse::PatternBuilder pb{3};
    std::unordered_map<std::string, std::size_t> nodes{{"a", 1}, {"b", 2}, {"c", 3}}, branches;
    std::vector<std::string> outs;
    std::vector<std::size_t> probes;
    ctx::MatrixAlloc m{pb, nodes, branches, outs, probes};
    ctx::UnknownAlloc u{{"0", "a", "b", "c"}};
    Kernel<4> k;
    ctx::States st;
    ctx::SimParams p;
    std::vector<double> vals, rhs;
    static constexpr std::size_t terms[] = {1, 2, 3, 0};
    // With these terminals control 0 is v(a), control 1 is v(b) and control 2 is v(c) - v(b); the
    // charge lies between a and c.
    static constexpr TermPair ctrl[] = {{0, 3}, {1, 3}, {2, 1}};
    static constexpr TermPair chg[] = {{0, 2}};
    explicit PackedRun(std::uint32_t idle = 0) : k(terms, ctrl, chg) {
        k.alloc_matrix(m);
        // One bit for each control: 0b101 marks 0 and 2, the two that load() differentiates by.
        k.set_live(0b101);
        k.set_idle(idle);
        k.alloc_states(u);
        st = ctx::States(u.n_states);
        // Sized only now, because the number of entries is known once alloc_matrix has run.
        vals.assign(pb.nnz() + 1, 0.0);
        rhs.assign(4, 0.0);
    }
    // The device at x on N lanes, control k at lane lane[k] (N: none).
    template <std::size_t N>
    bool load(const std::vector<double>& x, std::optional<ctx::Integ> integ, const std::array<std::size_t, 3>& lane) {
        // Cleared so that each comparison sees one load's stamps; the states and the kernel's own
        // memory carry over on purpose.
        std::fill(vals.begin(), vals.end(), 0.0);
        std::fill(rhs.begin(), rhs.end(), 0.0);
        ctx::LoadCtx cx{.predicted = {}, .values = vals, .rhs = rhs, .x = x, .probe_values = {}, .integ = integ,
                        .states = st, .params = p};
        const auto c = k.controls(x);
        using D = ad::Dual<N>;
        // On two lanes {0, 2, 1} puts control 0 in lane 0 and control 2 in lane 1, while control 1
        // gets 2, which equals N and so means none.
        const D v0 = D::var(c[0], lane[0]), v2 = D::var(c[2], lane[2]);
        const D i = 1e-3 * ad::exp(v0 / 0.4) * (1.0 + 0.2 * v2) - 3e-4 * v2;
        const std::array<D, 4> cur{i, D::cst(0.0), -i, D::cst(0.0)};
        const std::array<D, 1> q{2e-12 * v0 * v0 + 1e-12 * v2};
        if constexpr (N == 4)
            return k.load(cx, c, c, cur, q, true);
        else
            return k.load_packed<N>(cx, c, c, cur, q, true);
    }
};

// Packed lanes stamp exactly what the full lanes stamp, in DC and in a
// transient, and the convergence test agrees.
TEST(Kernel, PackedLanesStampWhatTheFullLanesStamp) {
    PackedRun full, packed;
    const std::array<std::size_t, 3> own{0, 1, 2}, two{0, 2, 1};
    const auto integ = ctx::Integ::make(1, false, 1e-9, 1e-9);
    // The last point moves only a, from 0.5 to 0.9 V. A linear prediction doubles the exponential
    // term, which really grows by e, about 2.72, so the convergence test has a real miss to judge.
    for (const auto& x : {std::vector<double>{0.0, 0.3, -0.2, 0.1}, std::vector<double>{0.0, 0.5, 0.4, -0.3},
                          std::vector<double>{0.0, 0.9, 0.4, -0.3}}) {
        for (const std::optional<ctx::Integ>& in : {std::optional<ctx::Integ>{}, std::optional<ctx::Integ>{integ}}) {
            // Results are compared exactly, without tolerance, and both kernels see the same
            // sequence of loads, so their histories match too.
            EXPECT_EQ(full.load<4>(x, in, own), packed.load<2>(x, in, two));
            EXPECT_EQ(full.vals, packed.vals);
            EXPECT_EQ(full.rhs, packed.rhs);
            for (std::size_t r = 0; r < 4; ++r)
                for (std::size_t c = 0; c < 4; ++c) {
                    EXPECT_EQ(full.k.g(r, c), packed.k.g(r, c));
                    EXPECT_EQ(full.k.c(r, c), packed.k.c(r, c));
                }
        }
    }
}

// Terminals marked idle (b and ground carry no current) are left out with
// nothing changed; one a charge ends on (a) stays in though marked.
TEST(Kernel, IdleTerminalsLeaveTheStampsAsTheyWere) {
    const std::array<std::size_t, 3> lanes{0, 2, 1};
    const auto integ = ctx::Integ::make(1, false, 1e-9, 1e-9);
    // One bit for each terminal: 0b1010 marks b and ground, 0b1011 also a, on which the charge
    // ends.
    for (const std::uint32_t idle : {0b1010u, 0b1011u}) {
        PackedRun full, lean(idle);
        for (const auto& x : {std::vector<double>{0.0, 0.3, -0.2, 0.1}, std::vector<double>{0.0, 0.5, 0.4, -0.3},
                              std::vector<double>{0.0, 0.52, 0.4, -0.3}}) {
            for (const std::optional<ctx::Integ>& in : {std::optional<ctx::Integ>{}, std::optional<ctx::Integ>{integ}}) {
                EXPECT_EQ(full.load<2>(x, in, lanes), lean.load<2>(x, in, lanes));
                EXPECT_EQ(full.vals, lean.vals);
                EXPECT_EQ(full.rhs, lean.rhs);
                for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(full.k.total(t), lean.k.total(t));
            }
        }
    }
}

TEST(Kernel, ConvergenceTestPredictsFromTheLastDerivatives) {
    ostrel_sparse::PatternBuilder pb(1);
    std::unordered_map<std::string, std::size_t> nodes{{"a", 1}}, branches;
    std::vector<std::string> outs;
    std::vector<std::size_t> probes;
    ctx::MatrixAlloc m{pb, nodes, branches, outs, probes};
    const std::size_t terms[] = {1, 0};
    const TermPair ctrl[] = {{0, 1}};
    Kernel<4> k(terms, ctrl, {});
    k.alloc_matrix(m);
    ctx::UnknownAlloc u({"0", "a"});
    k.alloc_states(u);
    ctx::States st(u.n_states);
    ctx::SimParams p;
    std::vector<double> vals(2), rhs(2), x{0.0, 0.0};
    ctx::LoadCtx cx{.predicted = {}, .values = vals, .rhs = rhs, .x = x, .probe_values = {}, .integ = {},
                    .states = st, .params = p};
    // Loads a straight line through i0 at v with slope g. The control is passed in directly, so
    // the zeros in x play no part.
    auto at = [&](double v, double i0, double g) {
        const std::array<double, 4> c{v, 0, 0, 0};
        const D4 i = i0 + g * (D4::var(v, 0) - v);
        const D4 cur[] = {i, -i};
        return k.load(cx, c, c, cur, {}, true);
    };
    EXPECT_TRUE(at(0.5, 1.0, 2.0));     // first load is never tested
    EXPECT_TRUE(at(0.6, 1.2, 2.0));     // on the predicted line
    // The prediction is 1.2 + 2.0 * 0.1 = 1.4 A.
    EXPECT_FALSE(at(0.7, 1.5, 2.0));    // 0.1 A away from 1.4
    // After reset the next load counts as a first one again, so even 99 A passes.
    k.reset();
    EXPECT_TRUE(at(5.0, 99.0, 2.0));
}

TEST(Kernel, ChargesIntegrateInATransientAndShapeCInDc) {
    Circuit c;
    ASSERT_FALSE(c.build());
    ASSERT_TRUE(c.bench.op());
    const auto& k = c.d().devs[0].k;
    EXPECT_EQ(k.charge_current(0), 0.0);
    EXPECT_GT(k.c(0, 0), 0.0);
    // Equal and opposite entries: moving both terminals together must not change the charge.
    EXPECT_DOUBLE_EQ(k.c(0, 1), -k.c(0, 0));
    // A step of the source: the charge current flows while the node moves,
    // and the transient leaves the AC matrices of the operating point alone.
    const double c00 = k.c(0, 0);
    // Raising the source by 1 V pulls b up, so the charge grows and its current into the anode is
    // positive.
    c.bench.set("V1", 6.0);
    ASSERT_TRUE(c.bench.try_step(1e-9));
    EXPECT_GT(k.charge_current(0), 0.0);
    EXPECT_EQ(k.c(0, 0), c00);
    // With a charge to integrate the bound is finite, unlike that of the kernel without charges
    // above.
    EXPECT_LT(c.bench.trunc(1e-15), std::numeric_limits<double>::infinity());
}

TEST(Kernel, NonFiniteEvaluationFailsTheRunNamingTheDevice) {
    Circuit c;
    ASSERT_FALSE(c.build());
    c.d().poisoned = true;
    EXPECT_FALSE(c.bench.op());
    EXPECT_NE(c.bench.error.find("d1 gave non-finite values"), std::string::npos) << c.bench.error;
}

TEST(Kernel, TemperatureTheGroupCannotSetUpFailsWithItsError) {
    Circuit c;
    ASSERT_FALSE(c.build());
    c.d().max_temp = 100.0;
    EXPECT_TRUE(c.bench.eng->set_temp(50.0));
    // 50 lies under the limit of 100 and 150 over it. The group supplies only "d1: too hot"; the
    // prefix comes from SimError::setup.
    const auto hot = c.bench.eng->set_temp(150.0);
    ASSERT_FALSE(hot);
    EXPECT_EQ(hot.error().message(), "setup error: d1: too hot");
}

}  // namespace
