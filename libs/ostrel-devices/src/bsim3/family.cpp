// The BSIM3 MOSFETs as the registry sees them: the M elements whose card
// asks for level 7, 8 or 49.
#include "bsim3/bsim3.hpp"
#include "bsim3/bsim3_params.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr int LEVELS[] = {7, 8, 49};
constexpr CardDecl CARDS[] = {{.letter = 'm', .types = MOSFET_TYPES, .levels = LEVELS, .list = "bsim3"}};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

}  // namespace

const FamilyDescriptor& bsim3_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Bsim3, "bsim3",
                          {"BSIM3 MOSFETs", make_group<bsim3::Bsim3Group>, add_with_model<bsim3::Bsim3Group>},
                          TAKES);
        d.instance = line_rows<bsim3::BSIM3_LINE>;
        d.params = bsim3::BSIM3_PARAMS;
        d.cards = CARDS;
        d.traits.extra_stall_round = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
