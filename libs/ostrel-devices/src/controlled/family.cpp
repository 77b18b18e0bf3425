// The linear controlled sources E, F, G, H as the registry sees them.
#include "controlled/controlled.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Vcvs, K::Cccs, K::Vccs, K::Ccvs};
constexpr KindFacts FACTS[] = {
    {K::Vcvs, 'e', 2, {}}, {K::Cccs, 'f', 2, {}}, {K::Vccs, 'g', 2, {}}, {K::Ccvs, 'h', 2, {}}};

// The gain forms of F and G force a current; a value expression conducts.
bool current_gain(const Element& e) {
    return (e.kind == K::Cccs || e.kind == K::Vccs) && e.exprs.count("value") == 0;
}

}  // namespace

const FamilyDescriptor& controlled_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Controlled, "controlled",
                          {"controlled sources", make_group<controlled::ControlledGroup>,
                           add_element<controlled::ControlledGroup>},
                          TAKES, FACTS);
        d.instance = line_rows<controlled::CONTROLLED_LINE>;
        d.current_like = current_gain;
        // The control inputs of E and G draw no current.
        d.pin_current = [](const Element& e, std::size_t pos) {
            return (e.kind != K::Vcvs && e.kind != K::Vccs) || pos < 2;
        };
        // The output pair only; the controlling nodes are not connected.
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            if (!current_gain(e) && e.nodes.size() > 1) out.emplace_back(e.nodes[0], e.nodes[1]);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
