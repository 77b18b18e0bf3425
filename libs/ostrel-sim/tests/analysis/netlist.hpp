// Netlist text to flat circuits, for tests that simulate whole circuits; the
// reading is the families' circuit-test helper's.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/circuit_run.hpp"
#include "ostrel_sim/analysis.hpp"

namespace rvi_test {

// The flat circuits after a title line, and the first of them.
inline std::vector<ostrel_netlist::circuit::FlatCircuit> flat(const std::string& body) {
    return circuit_test::circuits(body);
}
inline ostrel_netlist::circuit::FlatCircuit one(const std::string& body) { return circuit_test::circuit(body); }

// Simulates the first analysis of the circuit; a failure fails the test and
// gives an empty dataset.
inline ostrel_wave::Dataset run_first(const std::string& body) {
    auto c = one(body);
    EXPECT_FALSE(c.analyses.empty());
    if (c.analyses.empty()) return {};
    auto ds = ostrel_sim::analysis::run(c, c.analyses.front(), {});
    EXPECT_TRUE(ds) << ds.error().message();
    return ds ? std::move(*ds) : ostrel_wave::Dataset{};
}

}  // namespace rvi_test
