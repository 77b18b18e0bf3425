// The MESFETs as the registry sees them. They share the Z letter with the
// IGBTs, which take the elements whose model type names them.
#include "mesfet/mesfet.hpp"
#include "mesfet/mesfet_params.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr std::string_view TYPES[] = {"nmf", "pmf"};
constexpr int LEVELS[] = {1};
// Another MESFET model's card would run as this one's and give its numbers
// without a word: other levels are refused.
constexpr CardDecl CARDS[] = {{.letter = 'z', .types = TYPES, .levels = LEVELS, .list = "mesfet", .flags = TYPES,
                               .refusal = "MESFET", .level_note = "the Statz model"}};

using K = ElementKind;

constexpr K TAKES[] = {K::Mesfet};
constexpr KindFacts FACTS[] = {{K::Mesfet, 'z', 3, 80}};

}  // namespace

const FamilyDescriptor& mesfet_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(
            Family::Mesfet, "mesfet",
            {"MESFETs", make_group<mesfet::MesfetGroup>, add_with_model<mesfet::MesfetGroup>},
            TAKES, FACTS);
        d.instance = line_rows<mesfet::MESFET_LINE>;
        d.params = mesfet::MESFET_PARAMS;
        d.cards = CARDS;
        d.cards_only = true;
        d.dc_edges = fet::gate_junction_edges;
        // IGBTs share the Z letter and sort apart in the noise list.
        d.noise_class = [](const Element&, const Model* m, std::uint32_t c) -> std::uint32_t {
            if (!m || m->kind.size() <= 3) return c;
            return ostrel::ascii::lower(m->kind).ends_with("igbt") ? 92 : c;
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
