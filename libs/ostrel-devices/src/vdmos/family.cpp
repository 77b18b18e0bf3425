// The vertical power MOSFETs as the registry sees them: M elements whose
// card type is VDMOS, whatever its level.
#include "ostrel_devices/registry.hpp"
#include "vdmos/vdmos.hpp"
#include "vdmos/vdmos_params.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_netlist/elab/families.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view LISTS[] = {"vdmos"};

using K = ElementKind;

constexpr K TAKES[] = {K::Mosfet};

}  // namespace

const FamilyDescriptor& vdmos_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Vdmos, "vdmos",
                          {"VDMOS transistors", make_group<vdmos::VdmosGroup>,
                           add_with_model<vdmos::VdmosGroup>},
                          TAKES);
        d.reads_instance = reads_rows<vdmos::VDMOS_LINE>;
        d.params = vdmos::VDMOS_PARAMS;
        d.accepted_lists = LISTS;
        d.claims = [](const Element&, const Model* m) {
            return m && ostrel_netlist::families::mos_family(ostrel::ascii::lower(m->kind), 1.0) == "vdmos";
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
