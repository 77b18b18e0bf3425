// The BSIM1 and BSIM2 MOSFETs as the registry sees them: the M elements
// whose card asks for level 4 or 5.
#include "bsim12/bsim12.hpp"
#include "bsim12/bsim12_params.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

// In the order of the list bits of the parameter table.
constexpr int BSIM1[] = {4}, BSIM2[] = {5};
constexpr CardDecl CARDS[] = {
    {.letter = 'm', .types = MOSFET_TYPES, .levels = BSIM1, .list = "bsim1", .bit = 0},
    {.letter = 'm', .types = MOSFET_TYPES, .levels = BSIM2, .list = "bsim2", .bit = 1},
};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

}  // namespace

const FamilyDescriptor& bsim12_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Bsim12, "bsim12",
                          {"BSIM1/BSIM2 MOSFETs", make_group<bsim12::Bsim12Group>,
                           add_with_model<bsim12::Bsim12Group>},
                          TAKES);
        d.instance = line_rows<bsim12::BSIM12_LINE>;
        d.params = bsim12::BSIM12_PARAMS;
        d.cards = CARDS;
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
