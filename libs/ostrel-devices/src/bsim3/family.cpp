// The BSIM3 MOSFETs as the registry sees them: the M elements whose card
// asks for level 7, 8 or 49.
#include "bsim3/bsim3.hpp"
#include "bsim3/bsim3_params.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_netlist/elab/families.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view LISTS[] = {"bsim3"};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

bool claims(const Element&, const Model* m) {
    double level = 1.0;
    if (m)
        if (auto it = m->params.find("level"); it != m->params.end()) level = it->second;
    return ostrel_netlist::families::mos_family(m ? ostrel::ascii::lower(m->kind) : std::string(), level) == "bsim3";
}

}  // namespace

const FamilyDescriptor& bsim3_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Bsim3, "bsim3",
                          {"BSIM3 MOSFETs", make_group<bsim3::Bsim3Group>, add_with_model<bsim3::Bsim3Group>},
                          TAKES);
        d.reads_instance = reads_rows<bsim3::BSIM3_LINE>;
        d.claims = claims;
        d.params = bsim3::BSIM3_PARAMS;
        d.accepted_lists = LISTS;
        d.traits.extra_stall_round = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
