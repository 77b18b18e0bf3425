// Charge- and flux-defined elements in whole circuits, against the linear
// capacitor and inductor they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "common/circuit_run.hpp"
#include "nonlinear_lc/nonlinear_lc.hpp"
#include "ostrel_sim/simulate.hpp"

namespace {

using ostrel_wave::Dataset;

ostrel::Expected<Dataset, ostrel_sim::SimError> run(const std::string& body) {
    return circuit_test::run(body);
}

double at(const Dataset& ds, const std::string& name, double t) { return circuit_test::trace_at(ds, name, t); }

// The largest difference of a trace between two runs over [0, stop].
double worst(const Dataset& a, const Dataset& b, const std::string& name, double stop) {
    // Both traces are read at the same 401 times, ends included, so the runs need not share time
    // points. For a stop of 20 us the spacing is 50 ns.
    double d = 0;
    for (int k = 0; k <= 400; ++k) d = std::max(d, std::fabs(at(a, name, stop * k / 400) - at(b, name, stop * k / 400)));
    return d;
}

// The time constant is 1k * 100p = 100 ns, short against the 1 us edges, so the run covers both
// ramps and settled levels. The current bound of 1 nA is the 1 uV voltage bound across 1k.
TEST(ChargeDefined, MatchesALinearCapacitorInAnRcTransient) {
    const std::string drive = "V1 in 0 PULSE(0 1 0 1u 1u 5u 12u)\nR1 in a 1k\n.tran 0 20u 0 10n\n";
    auto q = run(drive + "C1 a 0 Q=100p*x\n");
    auto c = run(drive + "C1 a 0 100p\n");
    ASSERT_TRUE(q) << q.error().message();
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_LT(worst(*q, *c, "V(a)", 20e-6), 1e-6);
    EXPECT_LT(worst(*q, *c, "I(C1)", 20e-6), 1e-6 * 1e-3);
    // The charge follows the voltage: 1 V after five time constants.
    EXPECT_NEAR(at(*q, "V(a)", 5.5e-6), 1.0, 1e-3);
}

// m scales value and gradient alike: 100p*x with m=2 must behave as 200p. A multiplier missing
// from either would show in V(a).
TEST(ChargeDefined, MultiplierScalesTheCharge) {
    const std::string drive = "V1 in 0 PULSE(0 1 0 1u 1u 5u 12u)\nR1 in a 1k\n.tran 0 20u 0 10n\n";
    auto q = run(drive + "C1 a 0 Q=100p*x m=2\n");
    auto c = run(drive + "C1 a 0 200p\n");
    ASSERT_TRUE(q && c);
    EXPECT_LT(worst(*q, *c, "V(a)", 20e-6), 1e-6);
}

TEST(FluxDefined, MatchesALinearInductor) {
    const std::string drive = "V1 in 0 PULSE(0 1 0 1u 1u 50u 120u)\nR1 in a 10\n.tran 0 200u 0 0.5u\n";
    auto f = run(drive + "L1 a 0 Flux=1m*x\n");
    auto l = run(drive + "L1 a 0 1m Rser=0\n");
    ASSERT_TRUE(f) << f.error().message();
    ASSERT_TRUE(l) << l.error().message();
    EXPECT_LT(worst(*f, *l, "I(L1)", 200e-6), 1e-6 * 0.1);
    EXPECT_LT(worst(*f, *l, "V(a)", 200e-6), 1e-6);
    // The flux output is L times the current once the run is transient.
    EXPECT_NEAR(at(*f, "L1:flux", 40e-6), 1e-3 * at(*f, "I(L1)", 40e-6), 1e-9);
}

// The current is 1 V / 10 Ohm = 0.1 A. The expression is worth 1m*tanh(0.5), about 0.46 mWb, at
// that current, so the zero checked here comes from the DC rule of eval_outputs and not from the
// law itself.
TEST(FluxDefined, ShortInTheOperatingPointWithZeroFluxOutput) {
    auto ds = run("V1 a 0 1\nR1 a b 10\nL1 b 0 Flux=1m*tanh(5*x) Rser=0\n.op\n");
    ASSERT_TRUE(ds) << ds.error().message();
    EXPECT_NEAR(at(*ds, "I(L1)", 0), 0.1, 1e-9);
    EXPECT_EQ(at(*ds, "L1:flux", 0), 0.0);
    EXPECT_NEAR(at(*ds, "V(b)", 0), 0.0, 1e-12);
}

// Expressions elaboration would already refuse reach the element here
// when the circuit is built by other means; the element still names itself.
TEST(ChargeFluxErrors, NameTheElementAndTheCause) {
    using ostrel_expr::Expr;
    struct Case {
        const char* key;
        Expr expr;
        std::string message;
    };
    // One case for each way the resolver refuses a reference: a parameter other than x, a node the
    // circuit lacks, and a current function other than i.
    const Case cases[] = {
        {"flux", Expr::ident("y"), "L1: unknown identifier 'y' in behavioral expression"},
        {"q", Expr::voltage("nowhere"), "C1: unknown node 'nowhere' in expression"},
        {"q", Expr::current("Ib", "Q1"), "C1: cannot reference current Ib(Q1)"},
    };
    for (const auto& c : cases) {
        const bool ind = std::string(c.key) == "flux";
        auto nl = ostrel_netlist::parser::parse_str(
            std::string("t\nV1 a 0 1\nR1 a 0 1k\n") + (ind ? "L1 a 0 Flux=1m*x\n" : "C1 a 0 Q=1p*x\n") + ".tran 1u\n",
            "t.cir");
        auto r = ostrel_netlist::elab::elaborate(nl, [] {
        ostrel_netlist::elab::ElabOptions o;
        o.cards = &ostrel_sim::devices::card_schema();
        return o;
    }());
        ASSERT_TRUE(r);
        // A copy, so the expressions can be exchanged after elaboration has accepted the valid
        // circuit.
        auto circuit = r->circuits.front();
        for (auto& el : circuit.elements)
            if (!el.exprs.empty()) {
                // The replacement goes under the same key, since the key is what makes the
                // nonlinear family claim the element.
                el.exprs.clear();
                el.exprs.emplace(c.key, c.expr);
            }
        auto ds = ostrel_sim::simulate_plan(std::vector{circuit}, {});
        ASSERT_FALSE(ds) << c.message;
        // Searched for rather than compared, because the full message carries a prefix such as
        // "setup error: ".
        EXPECT_NE(ds.error().message().find(c.message), std::string::npos) << ds.error().message();
    }
}

// Calls new_dev directly with an element that has no expressions; through the registry the family
// would not claim such an element.
TEST(ChargeFluxErrors, MissingLawNamesTheKey) {
    ostrel_netlist::circuit::Element el;
    el.name = "C1";
    el.nodes = {1, 0};
    auto d = ostrel_sim::devices::nonlinear_lc::new_dev(el, "q");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "setup error: C1: missing q=");
}

}  // namespace
