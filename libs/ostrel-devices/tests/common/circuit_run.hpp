// Runs a netlist through elaboration and the simulator, for the families'
// circuit tests, and reads its results by variable name.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/simulate.hpp"

namespace circuit_test {

using ostrel_wave::Dataset;

struct Run {
    ostrel_netlist::circuit::FlatCircuit circuit;  // the first step's
    ostrel::Expected<Dataset, ostrel_sim::SimError> result =
        ostrel::unexpected(ostrel_sim::SimError::setup("not elaborated"));
};

// The flat circuits of `body` (one per step), which follows a title line;
// an elaboration failure fails the test and gives none.
inline std::vector<ostrel_netlist::circuit::FlatCircuit> circuits(const std::string& body) {
    auto nl = ostrel_netlist::parser::parse_str("circuit\n" + body, "t.cir");
    auto r = ostrel_netlist::elab::elaborate(nl, [] {
        ostrel_netlist::elab::ElabOptions o;
        o.cards = &ostrel_sim::devices::card_schema();
        return o;
    }());
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return {};
    }
    // Not sharing steps, elaboration holds every point whole.
    std::vector<ostrel_netlist::circuit::FlatCircuit> all;
    for (std::size_t i = 0; i < r->circuits.size(); ++i)
        all.push_back(std::move(*r->circuits.circuit(i)));
    return all;
}

// The first step's circuit; empty after an elaboration failure.
inline ostrel_netlist::circuit::FlatCircuit circuit(const std::string& body) {
    auto all = circuits(body);
    return all.empty() ? ostrel_netlist::circuit::FlatCircuit{} : std::move(all.front());
}

inline Run run_keeping_circuit(const std::string& body) {
    Run out;
    auto all = circuits(body);
    if (all.empty()) return out;
    out.circuit = all.front();
    out.result = ostrel_sim::simulate_plan(all, {});
    return out;
}

inline ostrel::Expected<Dataset, ostrel_sim::SimError> run(const std::string& body) {
    return run_keeping_circuit(body).result;
}

inline std::size_t var(const Dataset& ds, const std::string& name) {
    const auto k = ds.var_index(name);
    EXPECT_TRUE(k) << name;
    return k.value_or(0);
}

// A point of the variable in the first run, the first by default.
inline double value(const Dataset& ds, const std::string& name, std::size_t point = 0) {
    return ds.runs[0].columns.get(var(ds, name), point).real();
}

// The named trace of the first run, linearly interpolated at t.
inline double trace_at(const Dataset& ds, const std::string& name, double t) {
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

}  // namespace circuit_test
