// The lossy transmission lines (O and Y elements) as the registry sees them.
#include "ltra/ltra.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr ElementKind TAKES[] = {ElementKind::Ltra, ElementKind::Txl};
constexpr std::string_view LTRA_TYPES[] = {"ltra"}, TXL_TYPES[] = {"txl"};
constexpr std::string_view LTRA_FLAGS[] = {"lininterp", "ltra",     "mixedinterp",  "nocontrol", "nosteplimit",
                                           "print",     "quadinterp", "steplimit", "truncdontcut", "truncnr"};
// The o and y cards are told apart by letter and bit. The y card passes its type list as its flags
// too, so txl is the one flag word it lists.
constexpr CardDecl CARDS[] = {
    {.letter = 'o', .types = LTRA_TYPES, .list = "ltra", .bit = 0, .flags = LTRA_FLAGS},
    {.letter = 'y', .types = TXL_TYPES, .list = "txl", .bit = 1, .flags = TXL_TYPES},
};
constexpr KindFacts FACTS[] = {{ElementKind::Ltra, 'o', 4, {}}, {ElementKind::Txl, '\0', 4, {}}};

}  // namespace

// Built once, on the first call, and kept for the rest of the program, so the returned reference
// stays valid. Both element kinds go to the same LtraGroup, which tells them apart when an element
// is added.
const FamilyDescriptor& ltra_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Ltra, "ltra",
                          {"lossy transmission lines", make_group<ltra::LtraGroup>, add_with_model<ltra::LtraGroup>},
                          TAKES, FACTS);
        d.instance = line_rows<ltra::LTRA_LINE>;
        d.dc_edges = line_edges;
        d.params = ltra::LTRA_PARAMS;
        d.cards = CARDS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
