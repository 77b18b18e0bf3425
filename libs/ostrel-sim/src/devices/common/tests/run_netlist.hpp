// Whole circuits from netlist text, for the family tests: elaboration and
// the stepped-run driver, and a trace read at any time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/simulate.hpp"

namespace ostrel_sim::test {

struct NetlistRun {
    ostrel_netlist::circuit::FlatCircuit circuit;  // the first step's
    ostrel::Expected<ostrel_wave::Dataset, SimError> result = ostrel::unexpected(SimError::setup("not elaborated"));
};

// Elaborates "title" + body (failing the test when that fails) and runs it.
inline NetlistRun run_netlist(const std::string& body) {
    auto nl = ostrel_netlist::parser::parse_str("test circuit\n" + body, "t.cir");
    auto r = ostrel_netlist::elab::elaborate(nl, {});
    EXPECT_TRUE(r) << r.error().message();
    NetlistRun out;
    if (!r) return out;
    out.circuit = r->circuits.front();
    out.result = simulate_plan(r->circuits, {});
    return out;
}

// The named trace of the first run, linearly interpolated at t.
inline double trace_at(const ostrel_wave::Dataset& ds, const std::string& name, double t) {
    const auto k = ds.var_index(name);
    EXPECT_TRUE(k) << name;
    if (!k) return NAN;
    const auto time = ds.runs[0].axis();
    const auto v = ds.runs[0].columns.real(*k);
    const auto it = std::lower_bound(time.begin(), time.end(), t);
    if (it == time.begin()) return v.front();
    if (it == time.end()) return v.back();
    const auto i = static_cast<std::size_t>(it - time.begin());
    return v[i - 1] + (t - time[i - 1]) / (time[i] - time[i - 1]) * (v[i] - v[i - 1]);
}

}  // namespace ostrel_sim::test
