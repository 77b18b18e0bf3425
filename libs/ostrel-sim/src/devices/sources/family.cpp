// The independent voltage and current source families as the registry sees them.
#include "devices/registry.hpp"
#include "devices/sources/sources.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K V_TAKES[] = {K::VoltageSource};
constexpr KindFacts V_FACTS[] = {{K::VoltageSource, 'v', 2, 110}};
constexpr K I_TAKES[] = {K::CurrentSource};
constexpr KindFacts I_FACTS[] = {{K::CurrentSource, 'i', 2, {}}};

}  // namespace

const FamilyDescriptor& vsource_family() {
    // The lambda runs once, on the first call, and the result lives until the program ends, so the
    // returned reference stays valid. The inner d is a separate local that hides the static.
    static const FamilyDescriptor d = [] {
        FamilyDescriptor d;
        d.id = Family::VSource;
        d.name = "sources";
        d.hooks = {"voltage sources", make_group<sources::VSourceGroup>,
                   add_element<sources::VSourceGroup>};
        d.traits.dc_value_at_uic = true;
        d.takes = V_TAKES;
        d.declares = V_FACTS;
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            // The size test keeps nodes[1] in range: nodes {3, 0} give the edge (3, 0), an element
            // with fewer than two nodes gives none.
            if (e.nodes.size() > 1) out.emplace_back(e.nodes[0], e.nodes[1]);
        };
        return d;
    }();
    return d;
}

const FamilyDescriptor& isource_family() {
    static const FamilyDescriptor d = [] {
        FamilyDescriptor d;
        d.id = Family::ISource;
        d.name = "sources";
        d.hooks = {"current sources", make_group<sources::ISourceGroup>,
                   add_element<sources::ISourceGroup>};
        d.takes = I_TAKES;
        d.declares = I_FACTS;
        // Holds for whichever element is passed, without looking at it. Unlike the voltage
        // sources, this family sets no dc_edges.
        d.current_like = [](const Element&) { return true; };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
