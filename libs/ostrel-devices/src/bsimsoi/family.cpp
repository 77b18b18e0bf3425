// The BSIM-SOI MOSFETs as the registry sees them: the M elements whose card
// asks for level 9.
#include "bsimsoi/bsimsoi.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_netlist/elab/families.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view LISTS[] = {"b3soi"};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

bool claims(const Element&, const Model* m) {
    double level = 1.0;
    if (m)
        if (auto it = m->params.find("level"); it != m->params.end()) level = it->second;
    return ostrel_netlist::families::mos_family(m ? ostrel::ascii::lower(m->kind) : std::string(), level) == "bsimsoi";
}

}  // namespace

const FamilyDescriptor& bsimsoi_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::BsimSoi, "bsimsoi",
                          {"BSIM-SOI MOSFETs", make_group<bsimsoi::BsimSoiGroup>,
                           add_with_model<bsimsoi::BsimSoiGroup>},
                          TAKES);
        d.reads_instance = [](const Element&, std::string_view n) {
            return accepts(bsimsoi::SOI_LINE, n) || bsimsoi::Inst::accepts(n);
        };
        d.claims = claims;
        d.params = bsimsoi::SOI_PARAMS;
        d.accepted_lists = LISTS;
        d.traits.extra_stall_round = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
