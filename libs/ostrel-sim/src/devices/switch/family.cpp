// The voltage- and current-controlled switches as the registry sees them.
#include "devices/registry.hpp"
#include "devices/switch/switch.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::VSwitch, K::ISwitch};
constexpr KindFacts FACTS[] = {{K::VSwitch, 's', 2, 100}, {K::ISwitch, 'w', 2, 40}};

}  // namespace

const FamilyDescriptor& switch_family() {
    static const FamilyDescriptor d = [] {
        FamilyDescriptor d;
        d.id = Family::Switch;
        d.name = "switch";
        // Both switch kinds share one group type and enter it through switches::add_to_group, not
        // the add_element template of the source families.
        d.hooks = {"switches", make_group<switches::SwitchGroup>, switches::add_to_group};
        d.takes = TAKES;
        d.declares = FACTS;
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            // Joins the first two nodes without consulting model or on/off state; nodes past the
            // second add no edge.
            if (e.nodes.size() > 1) out.emplace_back(e.nodes[0], e.nodes[1]);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
