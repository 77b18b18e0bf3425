// The engine's table of family hooks, read once from the registry in
// family order, and the special groups (the initial-condition hold, the
// digital group and the shunts) the build makes without a family.
#include "dispatch.hpp"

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
        h.make_shunt = devices::make_shunt_group;
        h.make_ichold = devices::make_ichold_group;
        h.make_digital = devices::make_digital_group;
        return h;
    }();
    return hooks;
}

}  // namespace ostrel_sim::engine
