// The MOSFETs of the classic levels as the registry sees them; the levels
// of the other MOS codes and VDMOS go to their own families.
#include "mos/mos.hpp"
#include "mos/mos_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Mosfet};
constexpr KindFacts FACTS[] = {{K::Mosfet, 'm', 3, 20}};
constexpr int LV1[] = {1}, LV2[] = {2}, LV3[] = {3}, LV6[] = {6};
// The noun on these cards refuses, for every MOSFET family, a level that
// no family's card holds.
constexpr CardDecl CARDS[] = {
    {.letter = 'm', .types = MOSFET_TYPES, .levels = LV1, .list = "mos1", .bit = 0, .refusal = "MOSFET"},
    {.letter = 'm', .types = MOSFET_TYPES, .levels = LV2, .list = "mos2", .bit = 1, .refusal = "MOSFET"},
    {.letter = 'm', .types = MOSFET_TYPES, .levels = LV3, .list = "mos3", .bit = 2, .refusal = "MOSFET"},
    {.letter = 'm', .types = MOSFET_TYPES, .levels = LV6, .list = "mos6", .bit = 3, .refusal = "MOSFET"},
};

std::optional<double> level_of(const Model* m) {
    if (!m) return std::nullopt;
    const auto it = m->params.find("level");
    if (it == m->params.end()) return std::nullopt;
    return it->second;
}

}  // namespace

const FamilyDescriptor& mos_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Mos, "mos",
                          {"MOSFETs", make_group<mos::MosGroup>, add_with_model<mos::MosGroup>},
                          TAKES, FACTS);
        d.instance = line_rows<mos::MOS_LINE>;
        d.params = mos::MOS_PARAMS;
        d.cards = CARDS;
        d.traits.extra_stall_round = true;
        // Drain to source, bulk and the fifth node, which pairs with the sixth;
        // a seventh (an SOI temperature node) is held against ground.
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            const std::size_t n = e.nodes.size();
            if (n > 2) out.emplace_back(e.nodes[0], e.nodes[2]);
            if (n > 3) out.emplace_back(e.nodes[0], e.nodes[3]);
            if (n > 4) out.emplace_back(e.nodes[0], e.nodes[4]);
            if (n > 5) out.emplace_back(e.nodes[4], e.nodes[5]);
            if (n > 6) out.emplace_back(e.nodes[6], 0);
        };
        // HiSIM-HV transistors are listed apart from the other MOSFETs.
        d.noise_class = [](const Element&, const Model* m, std::uint32_t c) -> std::uint32_t {
            const auto lv = level_of(m);
            return lv && *lv == 73 ? 95 : c;
        };
        // Level 6 has no small-signal device outputs.
        d.ac_hidden = [](const Element&, const Model* m, const std::string& shown,
                         std::vector<std::string>& devices, std::vector<std::string>&) {
            const auto lv = level_of(m);
            if (lv && *lv == 6) devices.push_back(shown);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
