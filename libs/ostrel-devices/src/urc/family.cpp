// The distributed RC lines as the registry sees them.
#include "ostrel_devices/registry.hpp"
#include "urc/urc.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr ElementKind TAKES[] = {ElementKind::Urc};
// Serves as both the types and the flags of the card below, so a new entry here extends both.
constexpr std::string_view TYPES[] = {"urc"};
constexpr CardDecl CARDS[] = {{.letter = 'u', .types = TYPES, .list = "urc", .flags = TYPES}};
constexpr KindFacts FACTS[] = {{ElementKind::Urc, 'u', 3, {}}};

}  // namespace

const FamilyDescriptor& urc_family() {
    // Built by the lambda on the first call; later calls return the same object, so callers may
    // keep the reference. The d inside the lambda is a separate local that hides this one.
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Urc, "urc",
                          {"distributed RC lines", make_group<urc::UrcGroup>, add_with_model<urc::UrcGroup>}, TAKES,
                          FACTS);
        d.instance = line_rows<urc::URC_LINE>;
        d.pin_current = [](const Element&, std::size_t) { return false; };
        d.dc_edges = first_pair_edge;
        d.params = urc::URC_PARAMS;
        d.cards = CARDS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
