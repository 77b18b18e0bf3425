// The card schema the families declare, and their parameter tables.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <map>
#include <set>
#include <string>

#include "bjt/bjt_params.hpp"
#include "diode/diode_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace {

using namespace ostrel_sim::devices;

namespace dl = ostrel_netlist::dialect;

// The list a card type and level select, or the refusal.
std::string list_of(std::string_view type, std::optional<double> level) {
    // Folds the outcomes into one string so that a table can state them: a refusal becomes "error:
    // " and its text, a card with a list gives the list's name, and both a null card and a card
    // without a list give "none".
    const auto& schema = card_schema();
    auto r = schema.card_for(type, level);
    if (auto* err = std::get_if<std::string>(&r)) return "error: " + *err;
    const dl::Card* c = std::get<const dl::Card*>(r);
    if (!c || !c->list) return "none";
    return std::string(schema.lists[*c->list].name);
}

// The routing table the web interface's reference reads too, so that both
// pick the same card for a type and level.
TEST(CardSchema, LevelChoosesList) {
    std::ifstream in(std::string(OSTREL_TEST_DATA) + "/card_routing.json");
    const auto table = nlohmann::json::parse(in);
    // Without this an empty table would let the loop pass with nothing checked.
    ASSERT_FALSE(table["cases"].empty());
    for (const auto& c : table["cases"]) {
        const auto type = c["type"].get<std::string>();
        // Three cases are kept apart: no level at all, a number, and a level written as a string,
        // which is passed on as NaN.
        std::optional<double> level;
        if (c.contains("level"))
            level = c["level"].is_string() ? std::numeric_limits<double>::quiet_NaN() : c["level"].get<double>();
        // A refusal is looked for first, so a case that has one needs no card; a null card stands
        // for "none".
        const std::string want = c.contains("refused") ? "error: " + c["refused"].get<std::string>()
                                 : c["card"].is_null() ? "none"
                                                       : c["card"].get<std::string>();
        EXPECT_EQ(list_of(type, level), want) << c.dump();
    }
    // Types are looked up folded.
    EXPECT_EQ(list_of("NMOS", std::nullopt), "none");
}

// The family a card routes to is the one whose list elaboration read it by.
TEST(CardSchema, CardsRouteToTheirFamily) {
    struct Case { ElementKind kind; std::string_view type; std::optional<double> level; Family want; };
    // The type can outweigh the level, as with vdmos at 49, and levels may be fractional, as 504.4
    // is. The element's kind does not settle the family either: a Mesfet element with a pigbt card
    // goes to Igbt.
    const Case cases[] = {
        {ElementKind::Mosfet, "nmos", std::nullopt, Family::Mos}, {ElementKind::Mosfet, "pmos", 8, Family::Bsim3},
        {ElementKind::Mosfet, "nmos", 5, Family::Bsim12},         {ElementKind::Mosfet, "nmos", 9, Family::BsimSoi},
        {ElementKind::Mosfet, "nmos", 44, Family::Ekv},           {ElementKind::Mosfet, "nmos", 54, Family::Bsim4},
        {ElementKind::Mosfet, "nmos", 73, Family::HisimHv},       {ElementKind::Mosfet, "vdmos", 49, Family::Vdmos},
        {ElementKind::Bjt, "npn", std::nullopt, Family::Bjt},     {ElementKind::Bjt, "pnp", 504.4, Family::Mextram},
        {ElementKind::Bjt, "lnpn", 4, Family::Vbic},              {ElementKind::Mesfet, "nmf", 1, Family::Mesfet},
        {ElementKind::Mesfet, "pigbt", 1, Family::Igbt},          {ElementKind::Diode, "d", 2, Family::Diode}};
    for (const auto& c : cases) {
        Element e;
        e.kind = c.kind;
        Model m;
        m.kind = std::string(c.type);
        // The parameter is left out, not set to a default, when the case has no level, so the
        // routing of a bare card is covered as well.
        if (c.level) m.params["level"] = *c.level;
        EXPECT_EQ(family_of(e, &m), c.want) << c.type << " " << c.level.value_or(-1);
    }
}

// A synonym gives the name its list uses, as va gives vaf. A word that is already that name, or a
// type or level word such as npn, gives itself, and an unknown one gives nothing. The answer
// depends on the list.
TEST(CardSchema, CanonicalNames) {
    struct Case { std::string_view list; std::string_view name; std::optional<std::string_view> want; };
    const Case cases[] = {
        {"bjt", "va", "vaf"},      {"bjt", "npn", "npn"},        {"bjt", "xti", "pt"},
        {"mos1", "level", "level"}, {"mos1", "foo", std::nullopt}, {"mos1", "uo", "u0"},
        {"diode", "cj0", "cjo"},   {"diode", "t_measured", "tnom"}, {"diode", "is", "is"},
        {"resistor", "tc1r", "tc1"}, {"vdmos", "pchan", "pchan"}, {"diode2", "t_rel_gobal", "t_rel_gobal"},
        {"bsim3", "vtho", "vth0"}, {"bsim4", "wvtho", "wvth0"},   {"diode", "v", std::nullopt}};
    for (const auto& c : cases) {
        const auto* list = card_schema().list(c.list);
        ASSERT_NE(list, nullptr) << c.list;
        EXPECT_EQ(dl::canonical(*list, c.name), c.want) << c.list << " " << c.name;
    }
    // Strictly less means sorted and free of duplicates. Starting at 1 lets lists of no or one row
    // pass.
    for (const auto& list : card_schema().lists)
        for (std::size_t i = 1; i < list.params.size(); ++i)
            EXPECT_LT(list.params[i - 1].name, list.params[i].name) << list.name;
}

TEST(CardSchema, ModelTypes) {
    for (std::string_view w : {"c", "d", "r", "sw", "cap", "cpl", "csw", "njf", "nmf", "npn", "pjf",
                               "pmf", "pnp", "res", "txl", "urc", "lnpn", "lpnp", "ltra", "nmos",
                               "pmos", "nigbt", "pigbt", "vdmos", "nvdmos", "pvdmos", "iswitch", "vswitch"})
        EXPECT_TRUE(card_schema().has_names(w)) << w;
    // The match is exact here: a capital letter or a trailing space is enough to miss, though
    // card_for folds its types.
    for (std::string_view w : {"D", "ako", "l", "", "nmos "}) EXPECT_FALSE(card_schema().has_names(w)) << w;
    const auto l = card_schema().types_of(U'l');
    EXPECT_NE(std::find(l.begin(), l.end(), "core"), l.end());
}

// Every row sits on a card of its family.
TEST(CardSchema, EveryRowIsOnACard) {
    // Collects a bit for each of the family's cards that names a list, then looks for row bits
    // outside that set. With cards on bits 0 and 2 the set is 0b101, and a row marked 0b010 would
    // fail. Rows marked for every list are exempt.
    for (const auto& d : registry()) {
        std::uint8_t bits = 0;
        for (const auto& c : d.cards)
            if (!c.list.empty()) bits |= static_cast<std::uint8_t>(1u << c.bit);
        for (const auto& p : d.params) {
            if (p.lists != kEveryList) {
                EXPECT_EQ(p.lists & ~bits, 0) << d.name << ": " << p.name << " on no card";
            }
        }
    }
}

// A spelling is read through the table of the family that reads the card:
// the same word may name different parameters in different families.
TEST(ParamTables, SynonymsArePerFamily) {
    Model m;
    // Both cjo and cj0 are given, with different values, so that the lookups below show which
    // spelling was used.
    m.params = {{"vb", 7.0}, {"mj", 0.3}, {"t_measured", 50.0}, {"cjo", 1.0}, {"cj0", 2.0}};
    const auto& diode = diode::DIODE_PARAMS;
    const auto& bjt = bjt::BJT_PARAMS;
    EXPECT_EQ(card_value(&m, diode, "bv"), 7.0);  // breakdown voltage
    EXPECT_EQ(card_value(&m, bjt, "var"), 7.0);   // reverse Early voltage
    EXPECT_EQ(card_value(&m, diode, "var"), std::nullopt);
    EXPECT_EQ(card_value(&m, bjt, "bv"), std::nullopt);
    // The diode reads mj as a spelling of m, while for the transistor mj is no spelling of mjc and
    // the lookup finds nothing.
    EXPECT_EQ(card_value(&m, diode, "m"), 0.3);
    EXPECT_EQ(card_value(&m, bjt, "mjc"), std::nullopt);
    // Every spelling of a row finds the others; the one asked for wins.
    EXPECT_EQ(card_value(&m, diode, "tnom"), 50.0);
    EXPECT_EQ(card_value(&m, bjt, "tref"), 50.0);
    EXPECT_EQ(card_value(&m, diode, "cj0"), 2.0);
    // The card has no cj, so another spelling answers: cjo with 1.0, not cj0 with 2.0.
    EXPECT_EQ(card_value(&m, diode, "cj"), 1.0);
    // Without a model the last argument is returned.
    EXPECT_EQ(card_value(nullptr, diode, "bv", 3.0), 3.0);
    // A name no row declares is read as given.
    m.params["level"] = 2.0;
    EXPECT_EQ(card_value(&m, diode, "level"), 2.0);
    EXPECT_EQ(card_value(&m, diode, "cjs"), std::nullopt);
}

TEST(ParamTables, DefaultsLieWithinTheirLimits) {
    for (const auto& d : registry())
        for (const auto& p : d.params) {
            EXPECT_FALSE(p.what.empty()) << d.name << ": " << p.name;
            // A NaN default would fail both comparisons whatever the limits, so it is skipped
            // along with infinite ones. The description is checked before this and so is required
            // of every row.
            if (std::isnan(p.dflt) || std::isinf(p.dflt)) continue;
            // Both limits are inclusive: a default may sit exactly on either.
            EXPECT_LE(p.lo, p.dflt) << d.name << ": " << p.name;
            EXPECT_GE(p.hi, p.dflt) << d.name << ": " << p.name;
        }
}

}  // namespace
