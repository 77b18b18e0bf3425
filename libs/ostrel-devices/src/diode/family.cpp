// The junction diodes as the registry sees them.
#include "diode/diode.hpp"
#include "diode/diode_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Diode};
constexpr KindFacts FACTS[] = {{K::Diode, 'd', 2, 50}};
constexpr std::string_view TYPES[] = {"d"};
constexpr std::string_view FLAGS[] = {"d", "dd", "noiseless"};
constexpr std::string_view OXIDE_FLAGS[] = {"d", "dd"};
constexpr int OXIDE[] = {2};
// The bit of a card selects its rows in DIODE_ROWS as 1 << bit: bit 0 is kSpice (1) and bit 1 is
// kOxide (2), so both places must change together. Only the first card accepts the noiseless flag.
constexpr CardDecl CARDS[] = {
    {.letter = 'd', .types = TYPES, .list = "diode", .bit = 0, .flags = FLAGS},
    {.letter = 'd', .types = TYPES, .levels = OXIDE, .list = "diode2", .bit = 1, .flags = OXIDE_FLAGS},
};

}  // namespace

const FamilyDescriptor& diode_family() {
    // Built once, on the first call; later calls return a reference to the same object.
    static const FamilyDescriptor d = [] {
        auto d =
            describe(Family::Diode, "diode",
                     {"diodes", make_group<diode::DiodeGroup>, add_with_model<diode::DiodeGroup>},
                     TAKES, FACTS);
        d.instance = line_rows<diode::DIODE_LINE>;
        d.params = diode::DIODE_PARAMS;
        d.cards = CARDS;
        d.dc_edges = first_pair_edge;
        d.traits.reads_roundoff = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
