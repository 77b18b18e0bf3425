// The IGBTs as the registry sees them: Z elements whose card type is NIGBT
// or PIGBT (the MESFETs take the other Z elements).
#include "igbt/igbt.hpp"
#include "igbt/igbt_params.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view TYPES[] = {"nigbt", "pigbt"};
constexpr std::string_view FLAGS[] = {"nigbt", "noiseless", "pigbt"};
constexpr CardDecl CARDS[] = {{.letter = 'z', .types = TYPES, .list = "igbt", .flags = FLAGS}};

using K = ElementKind;

constexpr K TAKES[] = {K::Mesfet};

}  // namespace

const FamilyDescriptor& igbt_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Igbt, "igbt",
                          {"IGBTs", make_group<igbt::IgbtGroup>, add_with_model<igbt::IgbtGroup>}, TAKES);
        d.instance = line_rows<igbt::IGBT_LINE>;
        d.params = igbt::IGBT_PARAMS;
        d.cards = CARDS;
        d.cards_only = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
