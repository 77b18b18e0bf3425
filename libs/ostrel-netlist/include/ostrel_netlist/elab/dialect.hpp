// The model cards the simulator takes, as its device families declare them:
// for each element letter the card types, their levels and the parameter
// names each accepts. Elaboration is handed a schema (ElabOptions::cards) and
// looks types, levels and names up there; it knows no family of its own.
// Beside the cards, the instance parameters the readers of each element
// letter take, for the dialect the desktop lists.
// Every text is a view of static text owned by whoever built the schema.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel_netlist::dialect {

struct ParamName {
    std::string_view name;
    std::string_view synonyms;  // separated by single spaces; empty when none
    std::string_view unit;
    std::string_view what;
    double dflt = 0.0;
};

// The names one kind of card accepts: parameters sorted by name in byte
// order, and the words a card may give bare besides them.
struct CardList {
    std::string_view name;
    std::vector<ParamName> params;
    std::vector<std::string_view> flags;
};

// One card a family takes: the letter of its elements, its types (folded)
// and levels, and the list of names it accepts.
struct Card {
    char letter = '\0';
    std::vector<std::string_view> types;
    // Empty: the levels no other card of these types holds.
    std::vector<int> levels;
    std::string_view family;
    // Index into Schema::lists; none: the card's names are not checked.
    std::optional<std::size_t> list;
    // When set, a level no card of the type holds is refused with this noun
    // ("MOSFET level 10 is not simulated").
    std::string_view refusal;
    // Said beside the card's levels in such a refusal.
    std::string_view level_note;
    // The most nodes an element of this card takes (0: the letter's own).
    std::size_t max_nodes = 0;
};

// The instance parameters the readers of one element letter take, each
// name once (the row of the letter's own family first, then those of the
// families that take some of its elements), in that order. Names that stand
// for a run of names (ending in '*') are not listed.
struct LetterParams {
    char letter = '\0';  // folded
    std::vector<ParamName> params;
};

struct Schema {
    std::vector<CardList> lists;
    std::vector<Card> cards;
    std::vector<LetterParams> instance;

    // The card a model of this type (folded) and level selects (level 1
    // when the card gives none, rounded half away from zero); null when no
    // card has the type; an error text when the type refuses the level.
    std::variant<const Card*, std::string> card_for(std::string_view type, std::optional<double> level) const;
    const CardList* list_of(const Card& card) const { return card.list ? &lists[*card.list] : nullptr; }
    // The types an element letter takes (folded); empty: the letter takes
    // no card, so any type will do.
    std::vector<std::string_view> types_of(char32_t letter) const;
    // Whether a card of the type has names to check (a known model type).
    bool has_names(std::string_view type) const;
    const CardList* list(std::string_view name) const;
    // The instance parameters of a folded letter; null for a letter no
    // family declares.
    const LetterParams* instance_of(char letter) const;
};

// The parameter's canonical name: the row that names it or gives it as a
// synonym, a bare word the list accepts, or "level".
std::optional<std::string_view> canonical(const CardList& list, std::string_view name);

// Levels rounded as routing reads them: NaN is 0, the rest saturates.
long long round_level(double level);

}  // namespace ostrel_netlist::dialect
