/*
 * Chooses the parameter table for a model type and level, and translates parameter aliases into
 * canonical names. tables_for answers with a table list or with the text of a refusal; canonical
 * then searches such a list. Everything rests on constant tables and no state is kept between
 * calls. Types are compared exactly, so they must arrive in lower case.
 */
#include "ostrel_netlist/elab/params.hpp"
#include "ostrel_netlist/elab/families.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel_netlist::elab::param_tables {
#include "param_tables.inc"
}  // namespace ostrel_netlist::elab::param_tables

namespace ostrel_netlist::elab::params {

namespace {

// Clamps as well as rounds, because converting a double outside the int64_t range is undefined
// behaviour. NaN becomes 0.
int64_t round_level(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);  // halves away from zero
    // As a double this constant is 2^63, one more than the largest int64_t, so equality must be
    // caught too.
    if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

bool in(std::string_view w, std::initializer_list<std::string_view> words) {
    for (auto x : words)
        if (x == w) return true;
    return false;
}

// No level means mos1. A level without a table gives an empty view, which tables_for turns into a
// refusal.
std::string_view mos_table(std::optional<int64_t> level) {
    if (!level) return "mos1";
    const auto* r = families::by_level(families::MOS_LEVELS, static_cast<double>(*level));
    return r ? r->table : std::string_view();
}

// Stream formatting keeps a whole level short: 8.0 prints as 8, where std::to_string gives
// 8.000000.
std::string level_text(double level) {
    std::ostringstream out;
    out << level;
    return out.str();
}

// "Invalid level parameter." and what would have been accepted.
std::string level_refusal(std::string_view device, double level, const std::string& accepted) {
    return "Invalid level parameter. " + std::string(device) + " level " + level_text(level) +
           " is not simulated; the levels are " + accepted + ".";
}

// Built from the table itself, so the message follows it. Levels 1, 2 and 3 would read "1, 2 and
// 3".
std::string mos_levels() {
    std::vector<int> levels;
    for (const auto& r : families::MOS_LEVELS)
        for (std::size_t i = 0; i < r.count; ++i) levels.push_back(r.levels[i]);
    std::sort(levels.begin(), levels.end());
    std::string out;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i) out += i + 1 == levels.size() ? " and " : ", ";
        out += std::to_string(levels[i]);
        if (levels[i] == 9) out += " (the SOI model)";
    }
    return out;
}

// Compares whole words of a space-separated list: in "vto vt0" the name vt0 matches, but vt does
// not.
bool alias_matches(std::string_view aliases, std::string_view name) {
    while (!aliases.empty()) {
        auto sp = aliases.find(' ');
        if (aliases.substr(0, sp) == name) return true;
        if (sp == std::string_view::npos) break;
        aliases.remove_prefix(sp + 1);
    }
    return false;
}

}  // namespace

std::span<const DeviceTable> all_tables() { return param_tables::k_tables; }

const DeviceTable* table(std::string_view name) {
    for (const auto& t : param_tables::k_tables)
        if (t.name == name) return &t;
    return nullptr;
}

// The level is rounded first, so a diode with level 1.6 gets diode2, while a refusal quotes the
// level as given. An unknown type gives an empty list and no error.
TablesResult tables_for(std::string_view kind, std::optional<double> level) {
    std::optional<int64_t> lv;
    if (level) lv = round_level(*level);
    auto is = [&](int64_t n) { return lv && *lv == n; };
    std::string_view name;
    if (kind == "d") name = is(2) ? "diode2" : "diode";
    else if (in(kind, {"r", "res"})) name = "resistor";
    else if (in(kind, {"c", "cap"})) name = "capacitor";
    else if (in(kind, {"sw", "vswitch"})) name = is(2) ? "sw_oneway" : "sw";
    else if (in(kind, {"csw", "iswitch"})) name = "csw";
    else if (in(kind, {"npn", "pnp", "lnpn", "lpnp"})) {
        // Unlike a MOSFET level, a level missing from BJT_LEVELS is not refused but falls back to
        // the plain bjt table.
        const auto* r = lv ? families::by_level(families::BJT_LEVELS, static_cast<double>(*lv)) : nullptr;
        name = r ? r->table : std::string_view("bjt");
    } else if (in(kind, {"njf", "pjf"})) name = "jfet";
    else if (in(kind, {"nmf", "pmf"})) {
        // Another MESFET model's card would run as this one's and give its
        // numbers without a word.
        if (lv && *lv != 1) return level_refusal("MESFET", *level, "1 (the Statz model)");
        name = "mesfet";
    } else if (in(kind, {"nmos", "pmos"})) {
        name = mos_table(lv);
        if (name.empty()) return level_refusal("MOSFET", *level, mos_levels());
    } else if (in(kind, {"vdmos", "nvdmos", "pvdmos"})) name = "vdmos";
    else if (in(kind, {"nigbt", "pigbt"})) name = "igbt";
    else if (in(kind, {"ltra", "urc", "txl", "cpl"})) name = kind;
    else return TableList{};
    // table returns null for an unknown name and canonical does not test for it, so each name
    // chosen above must exist in k_tables.
    return TableList{table(name)};
}

// The first table with a match wins, and its params are tried before its extra names. "level" is
// accepted even if no table lists it.
std::optional<std::string_view> canonical(const TableList& tables, std::string_view name) {
    for (const DeviceTable* t : tables) {
        for (const auto& e : t->params)
            if (e.name == name || alias_matches(e.aliases, name)) return e.name;
        for (auto w : t->extra)
            if (w == name) return w;
    }
    if (name == "level") return std::string_view("level");
    return std::nullopt;
}

std::span<const std::string_view> model_types() {
    // The size must match the list: a larger one would leave empty views at the end, and
    // is_model_type would then accept an empty word.
    static constexpr std::array<std::string_view, 28> k_types = {
        "c",   "d",   "r",    "sw",   "cap",  "cpl",  "csw",   "njf",   "nmf",   "npn",
        "pjf", "pmf", "pnp",  "res",  "txl",  "urc",  "lnpn",  "lpnp",  "ltra",  "nmos",
        "pmos", "nigbt", "pigbt", "vdmos", "nvdmos", "pvdmos", "iswitch", "vswitch"};
    return k_types;
}

bool is_model_type(std::string_view word) {
    for (auto t : model_types())
        if (t == word) return true;
    return false;
}

}  // namespace ostrel_netlist::elab::params
