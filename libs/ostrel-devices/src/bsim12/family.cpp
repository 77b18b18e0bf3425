// The BSIM1 and BSIM2 MOSFETs as the registry sees them: the M elements
// whose card asks for level 4 or 5.
#include "bsim12/bsim12.hpp"
#include "bsim12/bsim12_params.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_netlist/elab/families.hpp"

namespace ostrel_sim::devices {

namespace {

// In the order of the list bits of the parameter table.
constexpr std::string_view LISTS[] = {"bsim1", "bsim2"};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

bool claims(const Element&, const Model* m) {
    double level = 1.0;
    if (m)
        if (auto it = m->params.find("level"); it != m->params.end()) level = it->second;
    return ostrel_netlist::families::mos_family(m ? ostrel::ascii::lower(m->kind) : std::string(), level) == "bsim12";
}

}  // namespace

const FamilyDescriptor& bsim12_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Bsim12, "bsim12",
                          {"BSIM1/BSIM2 MOSFETs", make_group<bsim12::Bsim12Group>,
                           add_with_model<bsim12::Bsim12Group>},
                          TAKES);
        d.reads_instance = reads_rows<bsim12::BSIM12_LINE>;
        d.claims = claims;
        d.params = bsim12::BSIM12_PARAMS;
        d.accepted_lists = LISTS;
        d.traits.extra_stall_round = true;
        // AC analysis offers none of BSIM1's outputs and not BSIM2's bulk
        // and gate currents.
        d.ac_hidden = [](const Element&, const Model* m, const std::string& shown, std::vector<std::string>& devices,
                         std::vector<std::string>& names) {
            const auto lv = m ? m->params.find("level") : decltype(m->params.end()){};
            if (!m || lv == m->params.end()) return;
            if (lv->second == 4) devices.push_back(shown);
            if (lv->second == 5) {
                names.push_back("Ib(" + shown + ")");
                names.push_back("Ig(" + shown + ")");
            }
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
