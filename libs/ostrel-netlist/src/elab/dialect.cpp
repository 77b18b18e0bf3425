/*
 * Looks up model types, levels, parameter names and instance letters in a dialect's card tables.
 * Each lookup is a linear scan in table order and leaves the tables unchanged. card_for selects a
 * card by type and level, while list and canonical lead from a written parameter name to the
 * table's own spelling. The pointers returned lead to table entries, so the tables must outlive
 * them.
 */
#include "ostrel_netlist/elab/dialect.hpp"
#include "ostrel_netlist/elab/words.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace ostrel_netlist::dialect {

namespace {

bool has_type(const Card& c, std::string_view type) {
    return std::find(c.types.begin(), c.types.end(), type) != c.types.end();
}

std::string level_text(double level) {
    std::ostringstream out;
    out << level;
    return out.str();
}

}  // namespace

// NaN gives 0, and values beyond long long are clamped because casting them would be undefined. As
// a double the upper bound is 2^63, so a value below it fits.
long long round_level(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);  // halves away from zero
    if (r >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(r);
}

// An absent level counts as 1, and 1.5 rounds to 2. A card that lists the level wins even over an
// earlier card without levels; the first card without levels is the fallback. A null pointer means
// no card has the type, and a string is the message for a level that no card takes.
std::variant<const Card*, std::string> Schema::card_for(std::string_view type, std::optional<double> level) const {
    const long long lv = level ? round_level(*level) : 1;
    const Card* rest = nullptr;
    const Card* any = nullptr;
    std::string_view refusal;
    for (const auto& c : cards) {
        if (!has_type(c, type)) continue;
        any = &c;
        if (!c.refusal.empty() && refusal.empty()) refusal = c.refusal;
        if (c.levels.empty()) {
            if (!rest) rest = &c;
            continue;
        }
        for (int l : c.levels)
            if (l == lv) return &c;
    }
    if (rest || !any) return rest;
    // Another model's card would run as this one's and give its numbers
    // without a word.
    std::vector<std::pair<int, std::string_view>> levels;
    // Levels from all cards of the type are merged and sorted, so 3, 1 and 2 read as `1, 2 and 3`.
    for (const auto& c : cards)
        if (has_type(c, type))
            for (int l : c.levels) levels.emplace_back(l, c.level_note);
    std::sort(levels.begin(), levels.end());
    std::string accepted;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i) accepted += i + 1 == levels.size() ? " and " : ", ";
        accepted += std::to_string(levels[i].first);
        if (!levels[i].second.empty()) accepted += " (" + std::string(levels[i].second) + ")";
    }
    return "Invalid level parameter. " + std::string(refusal.empty() ? type : refusal) + " level " +
           level_text(level.value_or(1.0)) + " is not simulated; the levels are " + accepted + ".";
}

std::vector<std::string_view> Schema::types_of(char32_t letter) const {
    std::vector<std::string_view> out;
    for (const auto& c : cards)
        if (static_cast<char32_t>(static_cast<unsigned char>(c.letter)) == letter)
            for (auto t : c.types)
                if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
}

bool Schema::has_names(std::string_view type) const {
    for (const auto& c : cards)
        if (c.list && has_type(c, type)) return true;
    return false;
}

const CardList* Schema::list(std::string_view name) const {
    for (const auto& l : lists)
        if (l.name == name) return &l;
    return nullptr;
}

const LetterParams* Schema::instance_of(char letter) const {
    for (const auto& l : instance)
        if (l.letter == letter) return &l;
    return nullptr;
}

// A synonym yields the main name, and `level` is accepted for every list.
std::optional<std::string_view> canonical(const CardList& list, std::string_view name) {
    for (const auto& e : list.params)
        if (e.name == name || elab::in_words(e.synonyms, name)) return e.name;
    for (auto w : list.flags)
        if (w == name) return w;
    if (name == "level") return std::string_view("level");
    return std::nullopt;
}

}  // namespace ostrel_netlist::dialect
