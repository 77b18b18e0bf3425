// The engine's view of the device families: the hooks through which it
// creates each family's group and hands it elements, and the family extras
// it calls besides, both taken from the registry of family descriptors
// (devices/registry.hpp). Tests hand in hooks of their own.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "ostrel_devices/registry.hpp"
#include "ostrel_sim/options.hpp"

namespace ostrel_sim::engine {

using devices::AddArgs;
using devices::DcLeak;
using devices::DeviceGroup;
using devices::Element;
using devices::Family;
using devices::FAMILY_COUNT;
using devices::FamilyExtras;
using devices::FamilyHooks;
using devices::Model;
using devices::route;
using devices::Routed;
using devices::Status;

using devices::DigitalPart;

// The parts of construction that cast to a family's own group, and the
// groups the engine owns apart from the family list.
struct SpecialHooks {
    std::array<FamilyExtras, FAMILY_COUNT> families{};
    std::unique_ptr<DeviceGroup> (*make_shunt)(double cshunt, double cshuntintern,
                                               std::size_t first_extra,
                                               std::size_t n_nodes) = nullptr;
    std::unique_ptr<devices::HoldGroup> (*make_ichold)() = nullptr;
    ostrel::Expected<DigitalPart, SimError> (*make_digital)(
        const ostrel_netlist::circuit::DigitalNetlist& netlist) = nullptr;
};

const std::array<FamilyHooks, FAMILY_COUNT>& family_hooks();
const SpecialHooks& special_hooks();

}  // namespace ostrel_sim::engine

namespace ostrel_sim::engine {

class Engine;

// Engine construction over an explicit family table; Engine::make passes the
// built-in one. Tests hand in their own groups here.
ostrel::Expected<std::unique_ptr<Engine>, SimError> build_engine(
    const ostrel_netlist::circuit::FlatCircuit& circuit,
    const std::array<FamilyHooks, FAMILY_COUNT>& families, const SpecialHooks& special,
    const SimOptions& run = {});

}  // namespace ostrel_sim::engine
