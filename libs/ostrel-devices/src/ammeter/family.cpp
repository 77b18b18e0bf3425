// The pin current probes as the registry sees them: no element kind of
// their own, filled by engine construction for subcircuit pin currents.
#include "ammeter/ammeter.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

const FamilyDescriptor& ammeter_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Ammeter, "ammeter",
                          {"current probes", make_group<ammeter::AmmeterGroup>, nullptr}, {});
        d.reads_instance = [](const Element&, std::string_view) { return false; };
        d.extras.add_probe = [](DeviceGroup& g, std::size_t outer, std::size_t inner,
                                std::string name) {
            static_cast<ammeter::AmmeterGroup&>(g).add(std::pair{outer, inner}, std::move(name));
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
