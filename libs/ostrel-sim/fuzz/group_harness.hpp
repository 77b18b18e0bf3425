// One device group on its own, outside an engine: unknowns, matrix pattern,
// states and the vectors a load writes into, for the fuzzers that drive a
// group's operations directly with arbitrary values.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel_sim/devices.hpp"
#include "ostrel_sparse/pattern.hpp"

namespace fuzz_group {

struct Harness {
    ostrel_sim::ctx::UnknownAlloc u;
    ostrel_sparse::PatternBuilder pb;
    std::vector<ostrel_sim::ctx::OutVar> vars;
    ostrel_sim::ctx::SimParams params;
    ostrel_sim::ctx::States st;
    std::vector<double> x, values, rhs;

    // Allocates the group's unknowns over `nodes` circuit nodes and its matrix.
    Harness(ostrel_sim::devices::DeviceGroup& g, std::size_t nodes)
        : u(node_names(nodes)), pb(alloc(g, u)), st(u.n_states), x(u.size(), 0.0), values(pb.nnz() + 1),
          rhs(u.size()) {
        std::unordered_map<std::string, std::size_t> node_map;
        std::vector<std::string> outs;
        std::vector<std::size_t> probes;
        ostrel_sim::ctx::MatrixAlloc m{pb, node_map, u.branch_keys, outs, probes};
        (void)g.alloc_matrix(m);
        g.outputs(vars);
        values.assign(pb.nnz() + 1, 0.0);
    }

    // The operations after the loads: AC, noise, both kinds of outputs (whose
    // counts must match the declarations), then a temperature change.
    void finish(ostrel_sim::devices::DeviceGroup& g, double temp) {
        std::vector<std::complex<double>> cv(values.size()), crhs(u.size()), cx(u.size(), 1.0);
        ostrel_sim::ctx::AcCtx ac{cv, crhs, x, st, params, 1e6};
        g.load_ac(ac);
        std::vector<ostrel_sim::ctx::NoiseSrc> noise;
        g.noise(ostrel_sim::ctx::NoiseCtx{x, st, params, 1e3}, noise);
        std::vector<double> out;
        g.eval_outputs(x, st, out);
        std::vector<std::complex<double>> cout;
        g.eval_outputs_ac(cx, 1e6, cout);
        if (out.size() != vars.size() || cout.size() != vars.size()) __builtin_trap();
        g.set_temp(params, temp);
    }

private:
    static std::vector<std::string> node_names(std::size_t nodes) {
        std::vector<std::string> names{"0"};
        for (std::size_t k = 1; k <= nodes; ++k) names.push_back("n" + std::to_string(k));
        return names;
    }
    static std::size_t alloc(ostrel_sim::devices::DeviceGroup& g, ostrel_sim::ctx::UnknownAlloc& u) {
        (void)g.alloc_unknowns(u);
        return u.size() - 1;
    }
};

}  // namespace fuzz_group
