// Netlist text to flat circuits, for tests that simulate whole circuits.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

namespace rvi_test {

inline std::vector<ostrel_netlist::circuit::FlatCircuit> flat(const std::string& body) {
    auto nl = ostrel_netlist::parser::parse_str("test circuit\n" + body, "t.cir");
    auto r = ostrel_netlist::elab::elaborate(nl, {});
    if (!r) {
        ADD_FAILURE() << "elaboration failed: " << r.error().message();
        return {};
    }
    return std::move(r->circuits);
}

inline ostrel_netlist::circuit::FlatCircuit one(const std::string& body) {
    auto v = flat(body);
    if (v.empty()) return {};
    return std::move(v.front());
}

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
