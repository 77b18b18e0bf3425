// The device families: what each one declares about itself, and the one
// list of them in group order (registry.cpp). Engine construction, the
// topology checks and the analyses read these descriptors; none of them
// names a family. Adding a family: make its folder with a family.cpp that
// defines its descriptor, and give it its line in OSTREL_FAMILIES.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ostrel_device_api/param_table.hpp"
#include "ostrel_netlist/elab/dialect.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices {

using ElementKind = ostrel_netlist::circuit::ElementKind;

// The families, one line each, in group order: every call loop of the
// engine runs in this order. X(Id, stem): the family's Family id and the
// stem of its descriptor function, stem_family(), defined in its folder.
#define OSTREL_FAMILIES(X) \
    X(Resistor, resistor) \
    X(Capacitor, capacitor) \
    X(Inductor, inductor) \
    X(VSource, vsource) \
    X(ISource, isource) \
    X(Controlled, controlled) \
    X(Behavioral, behavioral) \
    X(Diode, diode) \
    X(Switch, switch) \
    X(Bjt, bjt) \
    X(Jfet, jfet) \
    X(Mesfet, mesfet) \
    X(Igbt, igbt) \
    X(Vbic, vbic) \
    X(Mextram, mextram) \
    X(Mos, mos) \
    X(Bsim3, bsim3) \
    X(Bsim12, bsim12) \
    X(BsimSoi, bsimsoi) \
    X(Ekv, ekv) \
    X(HisimHv, hisimhv) \
    X(Bsim4, bsim4) \
    X(Vdmos, vdmos) \
    X(NlCap, nl_cap) \
    X(Laplace, laplace) \
    X(TLine, tline) \
    X(ADev, adev) \
    X(NlInd, nl_ind) \
    X(Chan, chan) \
    X(Urc, urc) \
    X(Ltra, ltra) \
    X(Machine, machine) \
    X(Cpl, cpl) \
    X(Ammeter, ammeter) \
    X(Fra, fra)

enum class Family : std::uint8_t {
#define OSTREL_FAMILY_ID(id, stem) id,
    OSTREL_FAMILIES(OSTREL_FAMILY_ID)
#undef OSTREL_FAMILY_ID
};
constexpr std::size_t FAMILY_COUNT = 0
#define OSTREL_FAMILY_COUNT(id, stem) +1
    OSTREL_FAMILIES(OSTREL_FAMILY_COUNT)
#undef OSTREL_FAMILY_COUNT
    ;

// What a family's add operation may receive; each family reads its part.
struct AddArgs {
    const Element& element;
    const Model* model;
    const ctx::SimParams& params;
    bool referenced;  // switches: an expression reads the switch's current
};

// How the engine makes a family's group and hands it elements. A family
// that is not built yet has neither; its elements make construction fail
// as unsupported, naming `what`.
struct FamilyHooks {
    std::string_view what;  // plural noun for the unsupported message
    std::unique_ptr<DeviceGroup> (*make)() = nullptr;
    Status (*add)(DeviceGroup&, const AddArgs&) = nullptr;
};

// Adapters from the engine's add arguments to a family's own add operation.
template <class G>
std::unique_ptr<DeviceGroup> make_group() {
    return std::make_unique<G>();
}
template <class G>
Status add_element(DeviceGroup& g, const AddArgs& a) {
    return static_cast<G&>(g).add(a.element);
}
template <class G>
Status add_with_model(DeviceGroup& g, const AddArgs& a) {
    return static_cast<G&>(g).add(a.element, a.model, a.params);
}

// (element name, node a, node b, leak conductance)
using DcLeak = std::tuple<std::string, std::size_t, std::size_t, double>;

// Operations on a built group that the engine calls besides add, each for
// a feature only some families have. They cast to the family's own group,
// so they travel apart from the hooks that tests replace.
struct FamilyExtras {
    // After every element was added; `handed_on` holds the lower-case names
    // of the elements of this family's kinds that went to other families.
    Status (*finish)(DeviceGroup&, const SimParams&,
                     const std::vector<std::string>& handed_on) = nullptr;
    // An .ic on a named branch current; false when no instance has the name.
    bool (*set_branch_ic)(DeviceGroup&, std::string_view name, double value) = nullptr;
    std::string_view branch_ic_noun;  // for ".ic: unknown {noun} {name}"
    // Conductances that leak charge out of otherwise floating islands.
    std::vector<DcLeak> (*dc_leaks)(const DeviceGroup&) = nullptr;
    // After every element was added: the whole element list (as the
    // families received it) and the node count, for devices that depend on
    // what else touches their nodes.
    void (*nets)(DeviceGroup&, std::span<const Element> elements, std::size_t node_count) = nullptr;
    // The family that carries the pin currents of subcircuit instances.
    void (*add_probe)(DeviceGroup&, std::size_t outer, std::size_t inner,
                      std::string name) = nullptr;
};

using Edge = std::pair<std::size_t, std::size_t>;

// A node's name by number, for rewrites that write node names.
using NodeNameFn = std::function<std::string(std::uint32_t)>;

// What an expression's read of an element's current becomes.
struct CurrentRead {
    ostrel_expr::Expr expr;
    bool referenced = false;  // the element's add learns that an expression reads it
};

// An element split into the ones the groups take: the element itself
// changed, and more appended after the circuit's elements.
struct Expansion {
    Element element;
    std::vector<Element> added;
};
// Gives an expansion the next internal node, under the name given.
using NewNodeFn = std::function<std::uint32_t(std::string name)>;

// The independent source an element kind is, for the analyses that sweep,
// step or drive one by name.
enum class Independent : std::uint8_t { None, Voltage, Current };

// An element kind as one family declares it: its netlist letter, the nodes
// it needs, where its noise sorts and whether it gets a group at all.
struct KindFacts {
    ElementKind kind;
    char letter;  // '\0' for kinds without a letter of their own
    std::size_t min_nodes = 0;
    std::optional<std::uint32_t> noise_class;
    bool grouped = true;
    // Holds a fixed voltage between its first two nodes: a loop of such
    // elements over-defines the matrix.
    bool fixes_voltage = false;
    // Conducts charge, though not DC, between its first two nodes: enough
    // for a node's path to ground in the floating-node check.
    bool charge_path = false;
    // Counts toward a node's degree in the search for dangling nodes.
    bool counts_for_dangling = true;
    Independent independent = Independent::None;
    // Can terminate the output port of a network-parameter analysis.
    bool port_load = false;
};

// How an element that touches a floating island bears on the leak shift
// that keeps the island solvable without a DC path.
enum class IslandRole : std::uint8_t {
    Spoils,     // the island cannot be shifted
    Passive,    // no bearing
    Source,     // a current source into the island
    SpoilsAll,  // no island of the circuit can be shifted
};

// A model card the family takes: the letter of its elements, its types
// (folded) and levels. Elaboration accepts on it the names of the family's
// rows whose `lists` bit `bit` is set, and the bare words of `flags`; the
// registry routes an element whose card it is to this family.
struct CardDecl {
    char letter;
    std::span<const std::string_view> types;
    // Empty: every level no other card of these types holds.
    std::span<const int> levels = {};
    // The name of the card's list of accepted names; empty: names unchecked.
    std::string_view list = {};
    std::uint8_t bit = 0;
    std::span<const std::string_view> flags = {};
    // Set on a family whose types refuse the levels no card holds: the noun
    // of the refusal. The note is said beside this card's levels there.
    std::string_view refusal = {};
    std::string_view level_note = {};
    std::size_t max_nodes = 0;  // 0: the letter's own
};

// The card types several families share, each at its own levels.
inline constexpr std::string_view MOSFET_TYPES[] = {"nmos", "pmos"};
inline constexpr std::string_view BIPOLAR_TYPES[] = {"npn", "pnp", "lnpn", "lpnp"};

struct FamilyDescriptor {
    Family id;
    std::string_view name;  // the family's folder
    FamilyHooks hooks;
    FamilyExtras extras;
    FamilyTraits traits;

    // Routing: the element kinds the family can receive; an element goes to
    // the first family whose `claims` holds (by expression parameters), else
    // to the family whose card (below) its model is, else to the first family
    // of its kind that has no `claims` and is not `cards_only`; `adapt`
    // rewrites what it receives.
    std::span<const ElementKind> takes;
    bool (*claims)(const Element&, const Model*) = nullptr;
    // Takes only the elements of its own cards: never what is left over.
    bool cards_only = false;
    std::optional<Element> (*adapt)(const Element&) = nullptr;

    // Facts of the element kinds this family declares (each kind has one
    // declaring family, whichever family the element ends in).
    std::span<const KindFacts> declares;
    // DC paths between an element's nodes, for the topology checks.
    void (*dc_edges)(const Element&, std::vector<Edge>&) = nullptr;
    // Whether the terminal at `pos` carries current through a subcircuit
    // pin (none: every terminal does).
    bool (*pin_current)(const Element&, std::size_t pos) = nullptr;
    // Its bearing on floating islands (none: it spoils them).
    IslandRole (*island_role)(const Element&) = nullptr;
    // Forces a current and provides no DC path of its own.
    bool (*current_like)(const Element&) = nullptr;
    // The element is the clocked detector the transient's steady-state
    // detection watches.
    bool (*steady_detector)(const Element&) = nullptr;
    // Engine construction's rewrites of the kinds this family declares:
    // what I(name) read in an expression becomes (none: it stays), and an
    // element split into several (none: it stays whole).
    std::optional<CurrentRead> (*current_read)(const Element&, const ostrel_expr::Expr::Current& read,
                                               const NodeNameFn& node_name) = nullptr;
    ostrel::Expected<std::optional<Expansion>, SimError> (*expand)(const Element&,
                                                                   const NewNodeFn& new_node) = nullptr;
    // The noise class when the model changes it (from the kind's class).
    std::uint32_t (*noise_class)(const Element&, const Model*, std::uint32_t kind_class) = nullptr;

    // Device outputs without a small-signal meaning for this element: whole
    // devices go to `devices`, single outputs to `names`.
    void (*ac_hidden)(const Element&, const Model*, const std::string& shown,
                      std::vector<std::string>& devices, std::vector<std::string>& names) = nullptr;

    // The model parameters, one declaration each, and the cards the family
    // takes (a row's `lists` bit i stands for the cards whose `bit` is i).
    std::span<const ParamSpec> params;
    std::span<const CardDecl> cards;
    // The instance parameters its readers take (numeric or expression-
    // valued), one row each with its default and unit: elaboration warns of
    // a name no row accepts, and the dialect lists them under the family's
    // letters.
    std::span<const ParamSpec> instance;
    // Set where the rows are not the whole answer (names read by a rule of
    // their own, or none at all): then it alone says what is read.
    bool (*reads_instance)(const Element&, std::string_view name) = nullptr;
};

// A family's element-line rows without their fields, as `instance` holds them.
template <const auto& Rows>
inline constexpr auto line_rows = param_specs(Rows);

// A descriptor with the parts every family has; the family fills the rest.
FamilyDescriptor describe(Family id, std::string_view name, FamilyHooks hooks,
                          std::span<const ElementKind> takes,
                          std::span<const KindFacts> declares = {});
// The DC path of most two-terminal elements: between their first two nodes.
void first_pair_edge(const Element& element, std::vector<Edge>& out);
// The DC paths of a two-port line: first node to third, second to fourth.
void line_edges(const Element& element, std::vector<Edge>& out);

// Every family in group order; the index is the Family value.
const std::array<FamilyDescriptor, FAMILY_COUNT>& registry();
inline const FamilyDescriptor& descriptor(Family f) {
    return registry()[static_cast<std::size_t>(f)];
}

// The family that declares an element kind, with the kind's facts.
const FamilyDescriptor* declarer(ElementKind kind);
const KindFacts* kind_facts(ElementKind kind);

// Where an element goes: its family and the element that family receives
// (a copy when the family adapts it), or none for kinds without a group.
struct Routed {
    Family family;
    std::optional<Element> changed;
};

// Node range and node count checks, then the family by kind, expression
// parameters, model type and level. `node_count` includes the extra nodes.
ostrel::Expected<std::optional<Routed>, SimError> route(const Element& element, const Model* model,
                                                        std::size_t node_count);
// The family alone, without checks or copies; none when no family takes it.
std::optional<Family> family_of(const Element& element, const Model* model);

// Whether the family the element goes to reads the instance parameter
// `name` (numeric or expression-valued); true for elements no family takes.
bool reads_instance_param(const Element& element, const Model* model, std::string_view name);

// The noise class of an element by its kind and model, and that of an
// element known only by its name (its first letter after the last ':').
std::optional<std::uint32_t> noise_class(const Element& element, const Model* model);
std::uint32_t noise_letter_class(std::string_view name);

// The DC edges of an element and whether it is current-like, by the
// family that declares its kind.
std::vector<Edge> dc_edges(const Element& element);
bool is_current_like(const Element& element);

// By the family that declares the element's kind.
bool carries_pin_current(const Element& element, std::size_t pos);
IslandRole island_role(const Element& element);

// The kind facts the topology checks read.
bool fixes_voltage(const Element& element);
bool charge_path(const Element& element);
bool counts_for_dangling(const Element& element);

Independent independent(const Element& element);
bool is_port_load(const Element& element);

// Engine construction's rewrites, by the family that declares the kind.
std::optional<CurrentRead> current_read(const Element& element, const ostrel_expr::Expr::Current& read,
                                        const NodeNameFn& node_name);
bool reads_current(const Element& element);
ostrel::Expected<std::optional<Expansion>, SimError> expand(const Element& element, const NewNodeFn& new_node);
bool expands(const Element& element);

// Whether the transient's steady-state detection watches the element.
bool is_steady_detector(const Element& element);

// The model cards of every family, for elaboration (ElabOptions::cards)
// and the dialect's readers: built once from the descriptors.
const ostrel_netlist::dialect::Schema& card_schema();

// The model level as the families that route by it read it: the card's
// "level" through the synonyms, rounded and saturated; 0 for NaN.
long rounded_level(const Model* model);

// The groups the engine owns apart from the family list: the shunt
// capacitances of cshunt, the initial-condition holds, and the .digital
// blocks with the analog nodes their bridges drive.
std::unique_ptr<DeviceGroup> make_shunt_group(double cshunt, double cshuntintern, std::size_t first_extra,
                                              std::size_t n_nodes);
std::unique_ptr<HoldGroup> make_ichold_group();
struct DigitalPart {
    std::unique_ptr<DeviceGroup> group;
    std::vector<std::size_t> driven_nodes;
};
ostrel::Expected<DigitalPart, SimError> make_digital_group(const ostrel_netlist::circuit::DigitalNetlist& netlist);

}  // namespace ostrel_sim::devices
