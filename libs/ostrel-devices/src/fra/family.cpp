// The frequency-response analysers (@) and their probes (&) as the
// registry sees them. A probe has no device: the results read its nodes.
#include "fra/fra_group.hpp"
#include "fra/fra_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Fra};
constexpr KindFacts FACTS[] = {{K::Fra, '@', 2, {}}, {K::FraProbe, '&', 4, {}, false}};

Status add(DeviceGroup& g, const AddArgs& a) {
    return static_cast<fra::FraGroup&>(g).add(a.element, a.params);
}

}  // namespace

const FamilyDescriptor& fra_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Fra, "fra", {"frequency-response analysers", make_group<fra::FraGroup>, add}, TAKES,
                          FACTS);
        // A list is stored entry by entry: "pp.0", "pp.1", ...
        // A name may carry a suffix after a dot; its row is the name's.
        d.instance = fra::FRA_PARAMS;
        d.reads_instance = [](const Element&, std::string_view n) {
            return row_naming(fra::FRA_PARAMS, n.substr(0, n.find('.'))) != nullptr;
        };
        d.params = fra::FRA_PARAMS;
        // In gain mode a voltage source with rpar across: a DC path.
        d.dc_edges = first_pair_edge;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
