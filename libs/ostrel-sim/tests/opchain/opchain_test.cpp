#include <gtest/gtest.h>

#include <string>

#include "analysis/netlist.hpp"

namespace {

ostrel::Expected<ostrel_wave::Dataset, ostrel_sim::SimError> run_op(const std::string& body) {
    auto c = rvi_test::one(body);
    if (c.analyses.empty()) return ostrel::unexpected(ostrel_sim::SimError::no_convergence("test", "no analysis"));
    return ostrel_sim::analysis::run(c, c.analyses.front(), {});
}

// Pseudo-transient alone (the other strategies off) on a node that keeps
// charging through the whole run, so every step up to ptranmax is needed:
// about 99,990 accepted steps at the largest h, a handful of them retried at
// a smaller h while the diode turns on during the ramp. Retries are not steps
// of their own, so the run fits the 100,000-step budget.
TEST(OpChain, PseudoTransientRetriesDoNotUseUpItsSteps) {
    const std::string body =
        "V1 1 0 5\nR1 1 2 1\nD1 2 0 dd\n.model dd D(Is=1e-14)\nI2 0 3 1n\nR3 3 0 1e18\n"
        ".options noopiter gminsteps=0 srcsteps=0 ptrantau=1 itl1=3 ptranmax=";
    auto fits = run_op(body + "999480\n.op\n");
    EXPECT_TRUE(fits) << fits.error().message();
    // Twenty more steps than the budget holds fail with the chain's message.
    auto beyond = run_op(body + "999700\n.op\n");
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message(),
              "operating point: failed to converge (direct Newton, gmin stepping, source stepping and "
              "pseudo-transient all failed)");
}

}  // namespace
