// The junction diodes as the registry sees them.
#include "devices/diode/diode.hpp"
#include "devices/diode/diode_params.hpp"
#include "devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Diode};
constexpr KindFacts FACTS[] = {{K::Diode, 'd', 2, 50}};

}  // namespace

const FamilyDescriptor& diode_family() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const FamilyDescriptor d = [] {
        FamilyDescriptor d;
        d.id = Family::Diode;
        d.name = "diode";
        d.hooks = {"diodes", make_group<diode::DiodeGroup>, add_with_model<diode::DiodeGroup>};
        d.takes = TAKES;
        d.declares = FACTS;
        d.params = diode::DIODE_PARAMS;
        d.accepted_list = "diode";
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            // The two terminals are joined for direct current; the size test keeps an element with
            // fewer than two nodes from being read out of range.
            if (e.nodes.size() > 1) out.emplace_back(e.nodes[0], e.nodes[1]);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
