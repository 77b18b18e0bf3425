// The BSIM4 MOSFETs as the registry sees them: the M elements whose card
// asks for level 14 or 54.
#include "bsim4/bsim4.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_netlist/elab/families.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view LISTS[] = {"bsim4"};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

bool claims(const Element&, const Model* m) {
    double level = 1.0;
    if (m)
        if (auto it = m->params.find("level"); it != m->params.end()) level = it->second;
    return ostrel_netlist::families::mos_family(m ? ostrel::ascii::lower(m->kind) : std::string(), level) == "bsim4";
}

Status add(DeviceGroup& g, const AddArgs& a) {
    return static_cast<bsim4::Bsim4Group&>(g).add(a.element, a.model, a.params);
}

}  // namespace

const FamilyDescriptor& bsim4_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Bsim4, "bsim4", {"BSIM4 MOSFETs", make_group<bsim4::Bsim4Group>, add}, TAKES);
        d.reads_instance = [](const Element&, std::string_view n) {
            return accepts(bsim4::BSIM4_LINE, n) || bsim4::Inst::accepts(n);
        };
        d.claims = claims;
        d.params = bsim4::B4_PARAMS;
        d.accepted_lists = LISTS;
        d.traits.extra_stall_round = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
