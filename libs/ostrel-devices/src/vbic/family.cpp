// The VBIC transistors as the registry sees them: Q elements whose model
// level, rounded, names VBIC. The Q kind itself is declared by the
// Gummel-Poon family.
#include "ostrel_devices/registry.hpp"
#include "vbic/vbic.hpp"
#include "vbic/vbic_params.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr int LEVELS[] = {4, 9};
constexpr CardDecl CARDS[] = {{.letter = 'q', .types = BIPOLAR_TYPES, .levels = LEVELS, .list = "vbic"}};

using K = ElementKind;

constexpr K TAKES[] = {K::Bjt};

}  // namespace

const FamilyDescriptor& vbic_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Vbic, "vbic",
                          {"VBIC transistors", make_group<vbic::VbicGroup>, add_with_model<vbic::VbicGroup>},
                          TAKES);
        d.instance = line_rows<vbic::VBIC_LINE>;
        d.params = vbic::VBIC_PARAMS;
        d.cards = CARDS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
