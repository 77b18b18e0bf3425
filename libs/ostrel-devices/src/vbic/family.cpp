// The VBIC transistors as the registry sees them: Q elements whose model
// level, rounded, names VBIC. The Q kind itself is declared by the
// Gummel-Poon family.
#include "ostrel_devices/registry.hpp"
#include "vbic/vbic.hpp"
#include "vbic/vbic_params.hpp"
#include "ostrel_netlist/elab/families.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view LISTS[] = {"vbic"};

using K = ElementKind;

constexpr K TAKES[] = {K::Bjt};

bool claims(const Element&, const Model* m) {
    return m && ostrel_netlist::families::bjt_family(static_cast<double>(rounded_level(m))) == "vbic";
}

}  // namespace

const FamilyDescriptor& vbic_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Vbic, "vbic",
                          {"VBIC transistors", make_group<vbic::VbicGroup>, add_with_model<vbic::VbicGroup>},
                          TAKES);
        d.reads_instance = reads_rows<vbic::VBIC_LINE>;
        d.claims = claims;
        d.params = vbic::VBIC_PARAMS;
        d.accepted_lists = LISTS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
