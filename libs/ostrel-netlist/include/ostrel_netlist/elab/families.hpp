// Which device family, and which parameter list, takes a model by its type
// and level. Decided here once: elaboration picks the accepted parameter
// names from it and the simulator picks the device group from it.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace ostrel_netlist::families {

// Model levels that one parameter list (and one family) answers to.
struct LevelRoute {
    std::string_view table;   // the accepted-name list of elaboration
    std::string_view family;  // the simulator's device family
    std::array<int, 3> levels;
    std::size_t count;
};

inline constexpr LevelRoute MOS_LEVELS[] = {
    {"mos1", "mos", {1}, 1},
    {"mos2", "mos", {2}, 1},
    {"mos3", "mos", {3}, 1},
    {"bsim1", "bsim12", {4}, 1},
    {"bsim2", "bsim12", {5}, 1},
    {"mos6", "mos", {6}, 1},
    {"bsim3", "bsim3", {7, 8, 49}, 3},
    {"b3soi", "bsimsoi", {9}, 1},
    {"ekv", "ekv", {12, 44, 55}, 3},
    {"bsim4", "bsim4", {14, 54}, 2},
    {"hisimhv", "hisimhv", {73}, 1},
};

inline constexpr LevelRoute BJT_LEVELS[] = {
    {"vbic", "vbic", {4, 9}, 2},
    {"mextram", "mextram", {2, 504}, 2},
};

// The route whose levels hold `level` (compared exactly), or none.
constexpr const LevelRoute* by_level(std::span<const LevelRoute> routes, double level) {
    for (const auto& r : routes)
        for (std::size_t i = 0; i < r.count; ++i)
            if (level == static_cast<double>(r.levels[i])) return &r;
    return nullptr;
}

// The family of a MOSFET model: its type in lower case and its level (1
// when the card has none). VDMOS goes by type whatever the level; a level
// no list holds stays with the classic MOS family.
constexpr std::string_view mos_family(std::string_view type, double level) {
    if (type == "vdmos") return "vdmos";
    const LevelRoute* r = by_level(MOS_LEVELS, level);
    return r ? r->family : std::string_view("mos");
}

// The family of a bipolar model by its level rounded to an integer.
constexpr std::string_view bjt_family(double rounded_level) {
    const LevelRoute* r = by_level(BJT_LEVELS, rounded_level);
    return r ? r->family : std::string_view("bjt");
}

// The family of a Z element's model type in lower case, or empty.
constexpr std::string_view z_family(std::string_view type) {
    if (type == "nmf" || type == "pmf") return "mesfet";
    if (type == "nigbt" || type == "pigbt") return "igbt";
    return {};
}

}  // namespace ostrel_netlist::families
