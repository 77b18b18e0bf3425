// Shared by the benchmarks that time a device group's Newton load: a
// netlist text made into its first flat circuit, and an engine solved at
// its operating point, ready to be loaded again and again there.
#pragma once

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/engine.hpp"

// The whole text of a file (a model card), empty if it cannot be read.
inline std::string file_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// An elaboration failure leaves an empty circuit, which the engine refuses.
inline ostrel_netlist::circuit::FlatCircuit flat_circuit(const std::string& text) {
    auto netlist = ostrel_netlist::parser::parse_str(text, "bench.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, {});
    return r && !r->circuits.empty() ? r->circuits.front() : ostrel_netlist::circuit::FlatCircuit{};
}

// Null (and the benchmark skipped with the reason) if the circuit cannot
// be built or solved.
inline std::unique_ptr<ostrel_sim::engine::Engine> engine_at_op(benchmark::State& state,
                                                                const ostrel_netlist::circuit::FlatCircuit& c) {
    auto e = ostrel_sim::engine::Engine::make(c);
    if (!e) {
        state.SkipWithError(e.error().message().c_str());
        return nullptr;
    }
    if (auto m = (*e)->op(false); !m) {
        state.SkipWithError(m.error().message().c_str());
        return nullptr;
    }
    return std::move(*e);
}

// `head` (title and supplies) followed by a chain of n CMOS inverters from
// n0 to n<n>, each "MPk" between vdd and "MNk" to ground; `p` and `n` are
// each transistor's text after its bulk node (model name and geometry).
inline std::string inverter_chain_text(int count, std::string head, const std::string& p, const std::string& n) {
    for (int i = 0; i < count; ++i) {
        const std::string a = "n" + std::to_string(i), b = "n" + std::to_string(i + 1), k = std::to_string(i);
        head += "MP" + k + " " + b + " " + a + " vdd vdd " + p + "\n";
        head += "MN" + k + " " + b + " " + a + " 0 0 " + n + "\n";
    }
    return head;
}
