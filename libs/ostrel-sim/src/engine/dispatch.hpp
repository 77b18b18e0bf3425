// The element-to-device-group dispatch: the fixed list of device families in
// group order and the hooks through which the engine creates each family's
// group and hands it elements. A family that is not built yet has no hooks;
// its elements make engine construction fail as unsupported.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ostrel_sim/devices.hpp"
#include "ostrel_sim/options.hpp"

namespace ostrel_sim::engine {

using devices::DeviceGroup;
using devices::Element;
using devices::Model;
using devices::Status;

// Group order: every call loop of the engine runs in this order.
enum class Family : std::uint8_t {
    Resistor, Capacitor, Inductor, VSource, ISource, Controlled, Behavioral, Diode, Switch, Bjt,
    Jfet, Mesfet, Igbt, Vbic, Mextram, Mos, Bsim3, Bsim12, BsimSoi, Ekv, HisimHv, Bsim4, Vdmos,
    NlCap, Laplace, TLine, ADev, NlInd, Chan, Urc, Ltra, Machine, Cpl, Ammeter, Fra,
};
constexpr std::size_t FAMILY_COUNT = static_cast<std::size_t>(Family::Fra) + 1;

// What a family's add operation may receive; each family reads its part.
struct AddArgs {
    const Element& element;
    const Model* model;
    const ctx::SimParams& params;
    bool referenced;  // switches: an expression reads the switch's current
};

struct FamilyHooks {
    std::string_view what;  // plural noun for the unsupported message
    std::unique_ptr<DeviceGroup> (*make)() = nullptr;
    Status (*add)(DeviceGroup&, const AddArgs&) = nullptr;
};

// (capacitor name, node a, node b, leak conductance)
using DcLeak = std::tuple<std::string, std::size_t, std::size_t, double>;

// Operations of particular families that the engine calls besides add.
struct SpecialHooks {
    Status (*inductor_add_coupling)(DeviceGroup&, const Element&) = nullptr;
    Status (*inductor_finish)(DeviceGroup&, const ctx::SimParams&, const std::vector<std::string>&) = nullptr;
    bool (*inductor_set_ic)(DeviceGroup&, std::string_view, double) = nullptr;
    std::vector<DcLeak> (*capacitor_dc_leaks)(const DeviceGroup&) = nullptr;
    void (*ammeter_add)(DeviceGroup&, std::size_t outer, std::size_t inner, std::string name) = nullptr;
    std::unique_ptr<DeviceGroup> (*make_shunt)(double cshunt, double cshuntintern, std::size_t first_extra,
                                               std::size_t n_nodes) = nullptr;
    std::unique_ptr<devices::HoldGroup> (*make_ichold)() = nullptr;
};

const std::array<FamilyHooks, FAMILY_COUNT>& family_hooks();
const SpecialHooks& special_hooks();

// Where an element goes: its family and the element that family receives
// (a copy when the dispatch changes it), or none for kinds without a group.
struct Routed {
    Family family;
    std::optional<Element> changed;
};

// Node range and node count checks, then the family by kind, expression
// parameters, model type and level. `node_count` includes the extra nodes.
ostrel::Expected<std::optional<Routed>, SimError> route(const Element& element, const Model* model,
                                                        std::size_t node_count);

}  // namespace ostrel_sim::engine

namespace ostrel_sim::engine {

class Engine;

// Engine construction over an explicit family table; Engine::make passes the
// built-in one. Tests hand in their own groups here.
ostrel::Expected<std::unique_ptr<Engine>, SimError> build_engine(
    const ostrel_netlist::circuit::FlatCircuit& circuit, const std::array<FamilyHooks, FAMILY_COUNT>& families,
    const SpecialHooks& special, const SimOptions& run = {});

}  // namespace ostrel_sim::engine
