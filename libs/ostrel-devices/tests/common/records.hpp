// Hand-built elements and model cards for the diode and bipolar tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ostrel_netlist/circuit.hpp"

namespace diobjt_test {

using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;

// Both builders move their arguments into a fresh record; cards all carry the name "mod", so two
// of them differ only in kind and parameters.
inline Model card(std::string kind, std::map<std::string, double> p) {
    Model m;
    m.name = "mod";
    m.kind = std::move(kind);
    m.params = std::move(p);
    return m;
}

// Fields not set here, such as model, keep what Element gives them, so a test needing one sets it
// afterwards.
inline Element elem(ElementKind kind, std::string name, std::vector<std::uint32_t> nodes,
                    std::map<std::string, double> params = {}) {
    Element e;
    e.kind = kind;
    e.name = std::move(name);
    e.nodes = std::move(nodes);
    e.params = std::move(params);
    return e;
}

}  // namespace diobjt_test
