// Drives one device group through allocation and a load without an engine,
// so tests can read the stamped matrix entries and right-hand side.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_sparse/pattern.hpp"

namespace rvi_test {

struct Stamp {
    explicit Stamp(std::size_t nodes) : u(names(nodes)), builder(1) {}

    static std::vector<std::string> names(std::size_t nodes) {
        std::vector<std::string> v{"0"};
        for (std::size_t k = 1; k <= nodes; ++k) v.push_back("n" + std::to_string(k));
        return v;
    }

    // alloc_unknowns, outputs, alloc_matrix, in the engine's order.
    void alloc(ostrel_sim::devices::DeviceGroup& g) {
        ASSERT_TRUE(g.alloc_unknowns(u));
        builder = ostrel_sparse::PatternBuilder(u.size() - 1);
        for (std::size_t k = 1; k < u.size(); ++k) node_map.emplace(u.names[k], k);
        std::vector<ostrel_sim::ctx::OutVar> outs;
        g.outputs(outs);
        for (auto& o : outs) out_names.push_back(o.name);
        ostrel_sim::ctx::MatrixAlloc m{builder, node_map, u.branch_keys, out_names, probes};
        ASSERT_TRUE(g.alloc_matrix(m));
        states = ostrel_sim::ctx::States(u.n_states);
        x.assign(u.size(), 0.0);
    }

    // One DC load at x.
    void load(ostrel_sim::devices::DeviceGroup& g, double src_factor = 1.0) {
        run(g, std::nullopt, 0.0, src_factor);
    }
    // One transient load at x and time t, backward Euler with step h.
    void load_tran(ostrel_sim::devices::DeviceGroup& g, double t, double h) {
        run(g, ostrel_sim::ctx::Integ::make(1, false, h, h), t, 1.0);
    }

    void run(ostrel_sim::devices::DeviceGroup& g, std::optional<ostrel_sim::ctx::Integ> integ, double t,
             double src_factor) {
        values.assign(builder.nnz() + 1, 0.0);
        rhs.assign(u.size(), 0.0);
        ostrel_sim::ctx::LoadCtx c{std::nullopt, values, rhs, x, {}, integ, t, src_factor, 0.0, states, params};
        g.load(c);
    }

    // The matrix value at (row, col), unknown indices; 0 for ground.
    double at(std::size_t row, std::size_t col) {
        if (row == 0 || col == 0) return 0.0;
        const std::size_t h = builder.entry(row - 1, col - 1) + 1;
        return h < values.size() ? values[h] : 0.0;
    }

    ostrel_sim::ctx::UnknownAlloc u;
    ostrel_sparse::PatternBuilder builder;
    std::unordered_map<std::string, std::size_t> node_map;
    std::vector<std::string> out_names;
    std::vector<std::size_t> probes;
    ostrel_sim::ctx::States states;
    ostrel_sim::ctx::SimParams params;
    std::vector<double> x, values, rhs;
};

}  // namespace rvi_test
