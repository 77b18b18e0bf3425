// The vertical power MOSFETs as the registry sees them: M elements whose
// card type is VDMOS, whatever its level.
#include "ostrel_devices/registry.hpp"
#include "vdmos/vdmos.hpp"
#include "vdmos/vdmos_params.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view TYPES[] = {"vdmos", "nvdmos", "pvdmos"};
constexpr std::string_view FLAGS[] = {"nchan", "noiseless", "nvdmos", "oneway", "pchan", "pchannel", "pvdmos", "vdmos"};
// Whatever its level: a VDMOS card goes by its type.
constexpr CardDecl CARDS[] = {{.letter = 'm', .types = TYPES, .list = "vdmos", .flags = FLAGS}};

using K = ElementKind;

constexpr K TAKES[] = {K::Mosfet};

}  // namespace

const FamilyDescriptor& vdmos_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Vdmos, "vdmos",
                          {"VDMOS transistors", make_group<vdmos::VdmosGroup>,
                           add_with_model<vdmos::VdmosGroup>},
                          TAKES);
        d.instance = line_rows<vdmos::VDMOS_LINE>;
        d.params = vdmos::VDMOS_PARAMS;
        d.cards = CARDS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
