// The resistor, capacitor and inductor families as the registry sees them.
#include <cmath>

#include "passive/passive_lc.hpp"
#include "passive/passive_params.hpp"
#include "passive/passive_r.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K R_TAKES[] = {K::Resistor};
constexpr std::string_view R_TYPES[] = {"res", "r"}, R_FLAGS[] = {"res"};
constexpr CardDecl R_CARDS[] = {{.letter = 'r', .types = R_TYPES, .list = "resistor", .flags = R_FLAGS}};
// The noise class is a base value: resistor_family raises it by one for resistors with a model
// card.
constexpr KindFacts R_FACTS[] = {{.kind = K::Resistor, .letter = 'r', .min_nodes = 2, .noise_class = 90, .port_load = true}};
constexpr K C_TAKES[] = {K::Capacitor};
constexpr std::string_view C_TYPES[] = {"cap", "c"}, C_FLAGS[] = {"cap"};
constexpr CardDecl C_CARDS[] = {{.letter = 'c', .types = C_TYPES, .list = "capacitor", .flags = C_FLAGS}};
constexpr KindFacts C_FACTS[] = {{.kind = K::Capacitor, .letter = 'c', .min_nodes = 2, .noise_class = 30, .charge_path = true}};
constexpr K L_TAKES[] = {K::Inductor, K::MutualInductance};
// Inductor cards (the hysteretic core among them) are taken with any names.
constexpr std::string_view L_TYPES[] = {"ind", "l", "core"};
constexpr CardDecl L_CARDS[] = {{.letter = 'l', .types = L_TYPES}};
// The values go by position: kind, letter, least node count, noise class. A coupling names
// inductors instead of nodes, so its least node count is 0.
constexpr KindFacts L_FACTS[] = {{K::Inductor, 'l', 2, 60}, {K::MutualInductance, 'k', 0, {}}};

// The cast is unchecked: g must be the group that this family's own make_group entry created.
passive::InductorGroup& inductors(DeviceGroup& g) {
    return static_cast<passive::InductorGroup&>(g);
}

}  // namespace

// The descriptor is built on the first call and shared afterwards, so the returned reference stays
// valid and the same for later callers.
const FamilyDescriptor& resistor_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Resistor, "passive",
                          {"resistors", make_group<passive::ResistorGroup>,
                           add_with_model<passive::ResistorGroup>},
                          R_TAKES, R_FACTS);
        d.instance = line_rows<passive::RESISTOR_LINE>;
        d.params = passive::RESISTOR_PARAMS;
        d.cards = R_CARDS;
        d.island_role = [](const Element&) { return IslandRole::Passive; };
        d.dc_edges = first_pair_edge;
        // A plain resistor's current read in an expression becomes V(a,b)/R.
        d.current_read = [](const Element& e, const ostrel_expr::Expr::Current&,
                            const NodeNameFn& node_name) -> std::optional<CurrentRead> {
            // With a model card, or without a resistance on the line, the line alone does not tell
            // the current, so no replacement is offered.
            if (e.nodes.size() < 2 || e.model) return std::nullopt;
            const auto r = element_given(e, passive::RESISTOR_LINE, &passive::ResistorLine::r);
            if (!r) return std::nullopt;
            using ostrel_expr::Expr;
            // For R1 between a and b with 1k, a read of its current turns into V(a,b)/1000, which
            // needs no branch unknown.
            return CurrentRead{ostrel_expr::bin(ostrel_expr::BinaryOp::Div,
                                                Expr::voltage(node_name(e.nodes[0]), node_name(e.nodes[1])),
                                                Expr::num(*r))};
        };
        // A resistor with a model card sorts after the plain ones.
        d.noise_class = [](const Element& e, const Model*, std::uint32_t c) {
            // From the base class 90 a plain resistor stays at 90 and one with a card gets 91.
            return e.model ? c + 1 : c;
        };
        return d;
    }();
    return d;
}

const FamilyDescriptor& capacitor_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Capacitor, "passive",
                          {"capacitors", make_group<passive::CapacitorGroup>,
                           add_with_model<passive::CapacitorGroup>},
                          C_TAKES, C_FACTS);
        d.instance = line_rows<passive::CAPACITOR_LINE>;
        d.params = passive::CAPACITOR_PARAMS;
        d.cards = C_CARDS;
        // The group knows the leaks after its add has computed them; capacitors with a series
        // inductance are left out of its list.
        d.extras.dc_leaks = [](const DeviceGroup& g) {
            return static_cast<const passive::CapacitorGroup&>(g).dc_leaks();
        };
        // A series inductance makes the leak shift unsound.
        d.island_role = [](const Element& e) {
            const auto it = e.params.find("lser");
            // An lser that is absent, zero or negative counts as none, as in CapacitorGroup::add,
            // which raises negative values to 0.
            return it != e.params.end() && it->second > 0 ? IslandRole::Spoils
                                                          : IslandRole::Passive;
        };
        // A parallel resistance (a NaN one too) gives a DC path.
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            const auto it = e.params.find("rpar");
            // rpar=1k adds an edge; rpar=0 adds none, in line with CapacitorGroup::add, where a
            // zero rpar gives no conductance.
            if (it != e.params.end() && (it->second != 0.0 || std::isnan(it->second)))
                first_pair_edge(e, out);
        };
        return d;
    }();
    return d;
}

// Two element kinds share one group here, because a coupling needs access to the inductors it
// joins.
const FamilyDescriptor& inductor_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Inductor, "passive",
                          {"inductors", make_group<passive::InductorGroup>,
                           [](DeviceGroup& g, const AddArgs& a) {
                               // A coupling is only checked and queued at this point, so it may
                               // come before its inductors in the netlist.
                               if (a.element.kind == K::MutualInductance)
                                   return inductors(g).add_coupling(a.element);
                               return inductors(g).add(a.element, a.params);
                           }},
                          L_TAKES, L_FACTS);
        d.instance = line_rows<passive::INDUCTOR_LINE>;
        d.cards = L_CARDS;
        // Couplings resolve once all inductors exist; the inductors that
        // went to other families are named so couplings to them fail clearly.
        d.extras.finish = [](DeviceGroup& g, const SimParams& p,
                             const std::vector<std::string>& handed_on) {
            // Must run after the last add and before the matrix allocation: it creates the
            // couplings that alloc_matrix reserves entries for, and fills in the series
            // resistances left open.
            return inductors(g).finish(p, handed_on);
        };
        d.extras.set_branch_ic = [](DeviceGroup& g, std::string_view name, double i) {
            // The false that set_ic returns for an unknown name is passed on to the caller.
            return inductors(g).set_ic(name, i);
        };
        d.extras.branch_ic_noun = "inductor";
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            // A coupling has no node pair of its own and so adds no DC path.
            if (e.kind == K::Inductor) first_pair_edge(e, out);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
