/*
 * Supplies the engine with one table of callbacks that forward to the concrete inductor,
 * capacitor, ammeter, shunt and hold groups. Callbacks that receive a DeviceGroup downcast it
 * unchecked, so the caller must pass a group of the matching family.
 */
#include "devices/common/linear_hooks.hpp"

#include "devices/ammeter/ammeter.hpp"
#include "devices/ichold/ichold.hpp"
#include "devices/passive/passive_lc.hpp"
#include "devices/shunt/shunt.hpp"

namespace ostrel_sim::devices {

namespace {

// A static_cast: handing in another family's group is undefined behaviour, not a reported error.
passive::InductorGroup& inductors(DeviceGroup& g) { return static_cast<passive::InductorGroup&>(g); }

}  // namespace

const engine::SpecialHooks& linear_special_hooks() {
    // The lambdas fill the members by position, so their order must follow SpecialHooks. The table
    // is built on the first call and lives until the program ends, so the returned reference stays
    // valid.
    static const engine::SpecialHooks hooks{
        [](DeviceGroup& g, const Element& el) { return inductors(g).add_coupling(el); },
        [](DeviceGroup& g, const ctx::SimParams& p, const std::vector<std::string>& nonlinear) {
            return inductors(g).finish(p, nonlinear);
        },
        [](DeviceGroup& g, std::string_view name, double i) { return inductors(g).set_ic(name, i); },
        [](const DeviceGroup& g) { return static_cast<const passive::CapacitorGroup&>(g).dc_leaks(); },
        [](DeviceGroup& g, std::size_t outer, std::size_t inner, std::string name) {
            static_cast<ammeter::AmmeterGroup&>(g).add(std::pair{outer, inner}, std::move(name));
        },
        [](double cshunt, double cshuntintern, std::size_t first_extra,
           std::size_t n_nodes) -> std::unique_ptr<DeviceGroup> {
            return std::make_unique<shunt::ShuntGroup>(cshunt, cshuntintern, first_extra, n_nodes);
        },
        []() -> std::unique_ptr<HoldGroup> { return std::make_unique<ichold::IcHoldGroup>(); },
    };
    return hooks;
}

}  // namespace ostrel_sim::devices
