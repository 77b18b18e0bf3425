// The junction diodes as the registry sees them.
#include "diode/diode.hpp"
#include "diode/diode_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Diode};
constexpr KindFacts FACTS[] = {{K::Diode, 'd', 2, 50}};

}  // namespace

const FamilyDescriptor& diode_family() {
    static const FamilyDescriptor d = [] {
        auto d =
            describe(Family::Diode, "diode",
                     {"diodes", make_group<diode::DiodeGroup>, add_with_model<diode::DiodeGroup>},
                     TAKES, FACTS);
        d.reads_instance = reads_rows<diode::DIODE_LINE>;
        d.params = diode::DIODE_PARAMS;
        d.accepted_lists = diode::DIODE_LISTS;
        d.dc_edges = first_pair_edge;
        d.traits.reads_roundoff = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
