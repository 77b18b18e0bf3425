// The EKV MOSFETs as the registry sees them: the M elements whose card
// selects one of the EKV levels.
#include "ekv/ekv.hpp"
#include "ekv/ekv_params.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr int LEVELS[] = {12, 44, 55};
constexpr CardDecl CARDS[] = {{.letter = 'm', .types = MOSFET_TYPES, .levels = LEVELS, .list = "ekv"}};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

}  // namespace

const FamilyDescriptor& ekv_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Ekv, "ekv", {"EKV MOSFETs", make_group<ekv::EkvGroup>, add_with_model<ekv::EkvGroup>},
                          TAKES);
        d.instance = line_rows<ekv::EKV_LINE>;
        d.params = ekv::EKV_PARAMS;
        d.cards = CARDS;
        d.traits.extra_stall_round = true;
        // The device's outputs are not offered in an AC analysis.
        d.ac_hidden = [](const Element&, const Model* m, const std::string& shown, std::vector<std::string>& devices,
                         std::vector<std::string>&) {
            if (m && m->params.count("level")) devices.push_back(shown);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
