// The junction FETs as the registry sees them.
#include "jfet/jfet.hpp"
#include "jfet/jfet_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view TYPES[] = {"njf", "pjf"};
// The card declaration refers to TYPES, which therefore needs to be declared first and to live as
// long as the program.
constexpr CardDecl CARDS[] = {{.letter = 'j', .types = TYPES, .list = "jfet"}};

using K = ElementKind;

constexpr K TAKES[] = {K::Jfet};
constexpr KindFacts FACTS[] = {{K::Jfet, 'j', 3, 70}};

}  // namespace

// The first call builds the descriptor and later calls return that same object. The edges
// drain-gate and gate-source together give all three pins a DC path.
const FamilyDescriptor& jfet_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Jfet, "jfet",
                          {"JFETs", make_group<jfet::JfetGroup>, add_with_model<jfet::JfetGroup>},
                          TAKES, FACTS);
        d.instance = line_rows<jfet::JFET_LINE>;
        d.params = jfet::JFET_PARAMS;
        d.cards = CARDS;
        d.dc_edges = fet::gate_junction_edges;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
