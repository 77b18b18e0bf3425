// The engine's table of family hooks, read once from the registry in
// family order, and the special groups (the initial-condition hold, the
// digital group and the shunts) the build makes without a family.
#include "dispatch.hpp"

#include "devices/ichold/ichold.hpp"
#include "digital/group.hpp"
#include "devices/shunt/shunt.hpp"

namespace ostrel_sim::engine {

const std::array<FamilyHooks, FAMILY_COUNT>& family_hooks() {
    static const std::array<FamilyHooks, FAMILY_COUNT> table = [] {
        std::array<FamilyHooks, FAMILY_COUNT> t;
        for (std::size_t i = 0; i < FAMILY_COUNT; ++i) t[i] = devices::registry()[i].hooks;
        return t;
    }();
    return table;
}

const SpecialHooks& special_hooks() {
    static const SpecialHooks hooks = [] {
        SpecialHooks h;
        for (std::size_t i = 0; i < FAMILY_COUNT; ++i)
            h.families[i] = devices::registry()[i].extras;
        h.make_shunt = [](double cshunt, double cshuntintern, std::size_t first_extra,
                          std::size_t n_nodes) -> std::unique_ptr<DeviceGroup> {
            return std::make_unique<devices::shunt::ShuntGroup>(cshunt, cshuntintern, first_extra,
                                                                n_nodes);
        };
        h.make_ichold = []() -> std::unique_ptr<devices::HoldGroup> {
            return std::make_unique<devices::ichold::IcHoldGroup>();
        };
        h.make_digital = [](const ostrel_netlist::circuit::DigitalNetlist& netlist)
            -> ostrel::Expected<DigitalPart, SimError> {
            auto g = digital::DigitalGroup::make(netlist);
            if (!g) return ostrel::unexpected(std::move(g).error());
            DigitalPart part;
            part.driven_nodes = (*g)->driven_nodes();
            part.group = std::move(*g);
            return part;
        };
        return h;
    }();
    return hooks;
}

}  // namespace ostrel_sim::engine
