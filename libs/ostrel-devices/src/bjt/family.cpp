// The Gummel-Poon bipolar transistors as the registry sees them; the Q
// elements whose model level names VBIC or Mextram go to those families.
#include "bjt/bjt.hpp"
#include "bjt/bjt_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view FLAGS[] = {"lnpn", "lpnp", "noiseless", "npn", "pnp"};
constexpr CardDecl CARDS[] = {{.letter = 'q', .types = BIPOLAR_TYPES, .list = "bjt", .flags = FLAGS}};

using K = ElementKind;

constexpr K TAKES[] = {K::Bjt};
constexpr KindFacts FACTS[] = {{K::Bjt, 'q', 3, 10}};

}  // namespace

const FamilyDescriptor& bjt_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(
            Family::Bjt, "bjt",
            {"bipolar transistors", make_group<bjt::BjtGroup>, add_with_model<bjt::BjtGroup>},
            TAKES, FACTS);
        d.instance = line_rows<bjt::BJT_LINE>;
        d.params = bjt::BJT_PARAMS;
        d.cards = CARDS;
        // Collector-base, base-emitter and collector-substrate.
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            const std::size_t n = e.nodes.size();
            if (n > 1) out.emplace_back(e.nodes[0], e.nodes[1]);
            if (n > 2) out.emplace_back(e.nodes[1], e.nodes[2]);
            if (n > 3) out.emplace_back(e.nodes[0], e.nodes[3]);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
