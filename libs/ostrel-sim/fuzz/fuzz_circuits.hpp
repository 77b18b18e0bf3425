// Fuzz input as netlist text, elaborated into circuits small enough to solve
// quickly: shared by the fuzzers that drive the engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"

namespace fuzz_input {

inline std::vector<ostrel_netlist::circuit::FlatCircuit> circuits(const std::uint8_t* data, std::size_t size,
                                                                   std::size_t max_steps,
                                                                   std::size_t max_elements) {
    if (size > 4096) return {};
    const std::string text = "* fuzz\n" + std::string(reinterpret_cast<const char*>(data), size);
    auto netlist = ostrel_netlist::parser::parse_str(text, "fuzz.net");
    ostrel_netlist::elab::ElabOptions opts;
    opts.max_step_points = max_steps;
    opts.cards = &ostrel_sim::devices::card_schema();
    auto r = ostrel_netlist::elab::elaborate(netlist, opts);
    if (!r) return {};
    std::vector<ostrel_netlist::circuit::FlatCircuit> out;
    for (std::size_t i = 0; i < r->circuits.size(); ++i) {
        auto& c = *r->circuits.circuit(i);  // not sharing steps: every point whole
        if (c.elements.size() > max_elements) continue;
        // Keep each solve short.
        c.options.make().itl1 = std::min<std::uint32_t>(c.options->itl1, 50);
        c.options.make().gminsteps = std::min<std::uint32_t>(c.options->gminsteps, 5);
        c.options.make().srcsteps = std::min<std::uint32_t>(c.options->srcsteps, 5);
        c.options.make().ptrantau = 0;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace fuzz_input
