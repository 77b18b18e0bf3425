// The coupled multiconductor lines (P elements) as the registry sees them.
#include "cpl/cpl.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr ElementKind TAKES[] = {ElementKind::Cpl};
constexpr std::string_view TYPES[] = {"cpl"};
constexpr CardDecl CARDS[] = {{.letter = 'p', .types = TYPES, .list = "cpl", .flags = TYPES}};
constexpr KindFacts FACTS[] = {{ElementKind::Cpl, 'p', 0, {}}};

}  // namespace

const FamilyDescriptor& cpl_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Cpl, "cpl",
                          {"coupled lines", make_group<cpl::CplGroup>, add_with_model<cpl::CplGroup>}, TAKES, FACTS);
        d.instance = line_rows<cpl::CPL_LINE>;
        // Conductor i of the near end to conductor i of the far end; the two
        // reference nodes take no part.
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            const std::size_t half = e.nodes.size() / 2;
            if (half >= 2)
                for (std::size_t i = 0; i + 2 <= half; ++i) out.emplace_back(e.nodes[i], e.nodes[i + half]);
        };
        d.params = cpl::CPL_PARAMS;
        d.cards = CARDS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
