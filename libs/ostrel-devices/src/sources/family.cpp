// The independent voltage and current source families as the registry sees them.
#include "ostrel_devices/registry.hpp"
#include "sources/sources.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K V_TAKES[] = {K::VoltageSource};
constexpr KindFacts V_FACTS[] = {
    {.kind = K::VoltageSource, .letter = 'v', .min_nodes = 2, .noise_class = 110, .fixes_voltage = true,
     .independent = Independent::Voltage}};
constexpr K I_TAKES[] = {K::CurrentSource};
// No noise class here: ISourceGroup, unlike VSourceGroup, is not a NoiseGroup.
constexpr KindFacts I_FACTS[] = {
    {.kind = K::CurrentSource, .letter = 'i', .min_nodes = 2, .noise_class = {}, .counts_for_dangling = false,
     .independent = Independent::Current}};

}  // namespace

const FamilyDescriptor& vsource_family() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; initialisation of a local static is thread-safe.
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::VSource, "sources",
                          {"voltage sources", make_group<sources::VSourceGroup>,
                           add_element<sources::VSourceGroup>},
                          V_TAKES, V_FACTS);
        // The same table that add() reads its values through, so a new parameter row reaches both
        // families.
        d.instance = line_rows<sources::SOURCE_LINE>;
        d.traits.dc_value_at_uic = true;
        d.island_role = [](const Element&) { return IslandRole::Passive; };
        d.dc_edges = first_pair_edge;
        return d;
    }();
    return d;
}

const FamilyDescriptor& isource_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::ISource, "sources",
                          {"current sources", make_group<sources::ISourceGroup>,
                           add_element<sources::ISourceGroup>},
                          I_TAKES, I_FACTS);
        d.instance = line_rows<sources::SOURCE_LINE>;
        d.current_like = [](const Element&) { return true; };
        // A plain two-node source counts as Source. One flagged "load" draws a current that
        // depends on its voltage, so it gives Spoils, as does an element with a node count other
        // than two.
        d.island_role = [](const Element& e) {
            return has_flag(e, "load") || e.nodes.size() != 2 ? IslandRole::Spoils
                                                              : IslandRole::Source;
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
