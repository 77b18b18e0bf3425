// DC-path checks on the circuit graph, run once while an engine is built:
// loops of voltage sources, floating nodes and node groups with no path to
// ground even through capacitors. Works on node indices; names come from a
// callback and appear only in messages.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::topology {

using Element = ostrel_netlist::circuit::Element;
using Edge = std::pair<std::size_t, std::size_t>;

// Disjoint sets over node numbers; every root is the smallest node of its set.
class Dsu {
public:
    explicit Dsu(std::size_t n);
    std::size_t find(std::size_t x);
    // True when two different sets were merged.
    bool unite(std::size_t a, std::size_t b);

private:
    std::vector<std::size_t> parent_;
};

struct Topology {
    std::vector<std::size_t> floating;
    std::vector<std::size_t> gfloat_nodes;
    std::vector<std::string> warnings;
};

// The element forces a current and gives no DC path of its own.
bool is_current_like(const Element& e);
// Node pairs between which the element conducts at DC.
std::vector<Edge> dc_edges(const Element& e);

// Groups of nodes without DC path to ground, ordered by smallest node.
std::vector<std::vector<std::size_t>> dc_islands(const std::vector<Element>& elements, const std::vector<Edge>& extra,
                                                 const std::vector<std::size_t>& grounded, std::size_t n);

// The full check; the only failure is a loop of voltage sources, a setup
// error at the source that closes the loop. Elements are named by
// element_name where given (the names the user wrote), else by their own.
ostrel::Expected<Topology, SimError> analyze_with(
    const std::vector<Element>& elements, const std::vector<Edge>& extra, const std::vector<std::size_t>& grounded,
    std::size_t n, const std::function<std::string(std::size_t)>& name_of,
    const std::function<bool(std::size_t)>& is_quiet,
    const std::function<const std::string&(const Element&)>& element_name = {});

}  // namespace ostrel_sim::topology
