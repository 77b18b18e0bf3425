// The .machine state machines as the registry sees them.
#include "machine/machine.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Machine};
constexpr KindFacts FACTS[] = {{K::Machine, '\0', 0, {}}};

}  // namespace

// The instance parameters its readers take from an element line.
constexpr ParamSpec MACHINE_INSTANCE[] = {
    {"nstate", "", kUnset, "", "number of states"},  {"state*", "", kUnset, "", "a state"},
    {"nrule", "", kUnset, "", "number of rules"},    {"rule*", "", kUnset, "", "a rule"},
    {"nout", "", kUnset, "", "number of outputs"},   {"out*", "", kUnset, "", "an output"},
    {"tripdt", "", kUnset, "s", "time step at a transition"}};

const FamilyDescriptor& machine_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Machine, "machine",
                          {"state machines", make_group<machine::MachineGroup>,
                           add_element<machine::MachineGroup>},
                          TAKES, FACTS);
        d.instance = MACHINE_INSTANCE;
        // Every output is a voltage source between its two nodes.
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            for (std::size_t i = 0; i < e.nodes.size() / 2; ++i)
                out.emplace_back(e.nodes[2 * i], e.nodes[2 * i + 1]);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
