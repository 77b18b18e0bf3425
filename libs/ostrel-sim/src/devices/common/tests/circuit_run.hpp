// Runs a netlist through elaboration and the simulator, for the families'
// circuit tests, and reads its results by variable name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/simulate.hpp"

namespace circuit_test {

using ostrel_wave::Dataset;

// `body` follows a title line; an elaboration failure fails the test.
inline ostrel::Expected<Dataset, ostrel_sim::SimError> run(const std::string& body) {
    auto nl = ostrel_netlist::parser::parse_str("circuit\n" + body, "t.cir");
    auto r = ostrel_netlist::elab::elaborate(nl, {});
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return ostrel::unexpected(ostrel_sim::SimError::setup(r.error().message()));
    }
    return ostrel_sim::simulate_plan(r->circuits, {});
}

inline std::size_t var(const Dataset& ds, const std::string& name) {
    const auto k = ds.var_index(name);
    EXPECT_TRUE(k) << name;
    return k.value_or(0);
}

// The first point of the variable.
inline double value(const Dataset& ds, const std::string& name) {
    return ds.runs[0].columns.get(var(ds, name), 0).real();
}

}  // namespace circuit_test
