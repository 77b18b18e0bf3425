// Circuits from netlist text for the linear-family tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/circuit_run.hpp"
#include "ostrel_sim/engine.hpp"

namespace linear_test {

using ostrel_netlist::circuit::FlatCircuit;
using ostrel_sim::SimError;
using ostrel_sim::engine::Engine;

inline FlatCircuit elab(std::string_view body) { return circuit_test::circuit(std::string(body)); }

inline ostrel::Expected<std::unique_ptr<Engine>, SimError> build(const FlatCircuit& c) { return Engine::make(c); }

// The position in node_names is the node's number. An unknown name fails the test but still
// returns 0, so the caller runs on.
inline std::size_t node(const FlatCircuit& c, std::string_view name) {
    for (std::size_t i = 0; i < c.node_names.size(); ++i)
        if (c.node_names[i] == name) return i;
    ADD_FAILURE() << "no node " << name;
    return 0;
}

// The engine after its operating point; fails the test when either fails.
inline std::unique_ptr<Engine> solved(const FlatCircuit& c, bool use_ic = true) {
    // Either failure gives a null pointer after a non-fatal expectation, so callers must check
    // before dereferencing. The error is read only when there is one.
    auto e = build(c);
    EXPECT_TRUE(e) << (e ? "" : e.error().message());
    if (!e) return nullptr;
    auto m = (*e)->op(use_ic);
    EXPECT_TRUE(m) << (m ? "" : m.error().message());
    if (!m) return nullptr;
    return std::move(*e);
}

// Branch currents sit in the same solution vector as the node voltages; an unknown branch fails
// the test and reads 0.0.
inline double branch(const Engine& e, std::string_view name) {
    auto b = e.branch_of(name);
    EXPECT_TRUE(b) << "no branch " << name;
    return b ? e.iterate.x[*b] : 0.0;
}

}  // namespace linear_test
