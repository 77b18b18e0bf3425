#include <gtest/gtest.h>

#include <string>

#include "netlist.hpp"
#include "ostrel_sim/analysis.hpp"

namespace {

ostrel_sim::analysis::DatasetResult run_first(const std::string& body) {
    auto c = rvi_test::one(body);
    EXPECT_FALSE(c.analyses.empty());
    if (c.analyses.empty()) return ostrel::unexpected(ostrel_sim::SimError::setup("no analysis"));
    return ostrel_sim::analysis::run(c, c.analyses.front(), {});
}

// The AC solver takes pivtol as given, while the operating point scales it
// down: a 10k node passes the operating point and is a zero pivot at AC
// under pivtol=1e-3. The error names the node of the failing column.
TEST(AcSolver, PivtolAppliesUnscaledAndTheSingularNodeIsNamed) {
    const std::string body = "I1 0 a AC 1\nR1 a 0 10k\n.ac list 1k\n";
    auto ok = run_first(body);
    ASSERT_TRUE(ok) << ok.error().message();
    auto bad = run_first(body + ".options pivtol=1e-3\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ostrel_sim::SimError::Kind::Singular);
    EXPECT_EQ(bad.error().message(), "singular matrix: check node a");
}

}  // namespace
