/*
 * Checks the real parameter tables of the device families, apart from any netlist. tables_for
 * picks tables from a model type and an optional level, table fetches one by name, canonical maps
 * a written name to the stored one, and is_model_type recognises type words. The expectations are
 * literal, so a change to the tables has to be repeated here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ostrel_netlist/elab/params.hpp"

namespace p = ostrel_netlist::elab::params;

namespace {

// Folds the possible results of tables_for into one string so that the cases can share a column:
// "error: " and the message, "none" for an empty list, or the name of the first table.
std::string table_of(std::string_view kind, std::optional<double> level) {
    auto r = p::tables_for(kind, level);
    if (auto* err = std::get_if<std::string>(&r)) return "error: " + *err;
    const auto& list = std::get<p::TableList>(r);
    if (list.empty()) return "none";
    return std::string(list.front()->name);
}

}  // namespace

TEST(ParamTables, TablesAreCompleteAndSorted) {
    struct Size { std::string_view name; size_t count; };
    // The counts catch rows lost or added by accident. Tables not named here are covered only by
    // the total and the order check below.
    const Size sizes[] = {{"diode", 56},  {"bjt", 100},   {"vbic", 107},   {"mextram", 82},
                          {"mos1", 61},   {"mos2", 68},   {"mos3", 71},    {"bsim1", 81},
                          {"bsim2", 137}, {"mos6", 48},   {"bsim3", 421},  {"b3soi", 617},
                          {"ekv", 62},    {"bsim4", 811}, {"hisimhv", 596}, {"vdmos", 72},
                          {"diode2", 19}, {"jfet", 29},   {"urc", 6}};
    for (const auto& s : sizes) {
        const auto* t = p::table(s.name);
        ASSERT_NE(t, nullptr) << s.name;
        EXPECT_EQ(t->params.size(), s.count) << s.name;
    }
    ASSERT_EQ(p::all_tables().size(), 29u);
    // Compares each name with the one before it. The comparison is strict, so a duplicate name
    // fails as well as a wrong order.
    for (const auto& t : p::all_tables())
        for (size_t i = 1; i < t.params.size(); ++i)
            EXPECT_LT(t.params[i - 1].name, t.params[i].name) << t.name;
    // Table names are matched with their case.
    EXPECT_EQ(p::table("Diode"), nullptr);
}

TEST(ParamTables, LevelChoosesTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { std::string_view kind; std::optional<double> level; std::string want; };
    // Builds the full refusal for a level as it is printed. The list of levels is that of the real
    // families and is longer than the fixture's.
    const auto mos = [](const char* level) {
        return "error: Invalid level parameter. MOSFET level " + std::string(level) +
               " is not simulated; the levels are 1, 2, 3, 4, 5, 6, 7, 8, 9 (the SOI model), 12, 14, 44, 49, 54, "
               "55 and 73.";
    };
    // Levels are rounded to the nearest whole number: 54.4 selects 54 and gives bsim4, 54.5
    // becomes 55 and gives ekv. Not-a-number and 1e300 must be refused with a message, not forced
    // into an integer. Without a level a type falls back to its default table, and for a type such
    // as cap the level 3 changes nothing.
    const Case cases[] = {
        {"nmos", std::nullopt, "mos1"}, {"nmos", 49, "bsim3"},  {"pmos", 54.4, "bsim4"},
        {"nmos", 54.5, "ekv"},          {"nmos", 10, mos("10")},
        {"nmos", 0, mos("0")},
        {"nmos", nan, mos("nan")},
        {"nmos", 1e300, mos("1e+300")},
        {"nmf", 2, "error: Invalid level parameter. MESFET level 2 is not simulated; the levels are 1 (the Statz "
                   "model)."},
        {"pmf", 1.2, "mesfet"},
        {"nmos", 73, "hisimhv"},        {"npn", 2, "mextram"},  {"npn", 1, "bjt"},
        {"lpnp", 9, "vbic"},            {"pnp", 504, "mextram"}, {"d", 2, "diode2"},
        {"d", 2.4, "diode2"},           {"d", std::nullopt, "diode"}, {"sw", 2, "sw_oneway"},
        {"vswitch", 1, "sw"},           {"iswitch", std::nullopt, "csw"},
        {"res", std::nullopt, "resistor"}, {"cap", 3, "capacitor"}, {"pjf", 1, "jfet"},
        {"nmf", 1, "mesfet"},           {"pvdmos", 1, "vdmos"}, {"nigbt", 1, "igbt"},
        {"ltra", 1, "ltra"},            {"txl", 1, "txl"},       {"ako", 1, "none"},
        {"l", std::nullopt, "none"},    {"NMOS", std::nullopt, "none"}};
    for (const auto& c : cases)
        EXPECT_EQ(table_of(c.kind, c.level), c.want) << c.kind << " " << c.level.value_or(-1);
}

TEST(ParamTables, CanonicalNames) {
    struct Case { std::string_view table; std::string_view name; std::optional<std::string_view> want; };
    // Synonyms lead to the stored name, as va to vaf. A name that is already canonical and a type
    // word such as npn return unchanged, and an unknown name gives no value.
    const Case cases[] = {
        {"bjt", "va", "vaf"},      {"bjt", "npn", "npn"},        {"bjt", "xti", "pt"},
        {"mos1", "level", "level"}, {"mos1", "foo", std::nullopt}, {"mos1", "uo", "u0"},
        {"diode", "cj0", "cjo"},   {"diode", "t_measured", "tnom"}, {"diode", "is", "is"},
        {"resistor", "tc1r", "tc1"}, {"vdmos", "pchan", "pchan"}, {"diode2", "t_rel_gobal", "t_rel_gobal"},
        {"bsim3", "vtho", "vth0"}, {"bsim4", "wvtho", "wvth0"},   {"diode", "v", std::nullopt}};
    for (const auto& c : cases) {
        p::TableList list{p::table(c.table)};
        EXPECT_EQ(p::canonical(list, c.name), c.want) << c.table << " " << c.name;
    }
    // "level" is accepted even with no table at all, so it does not depend on a row being present.
    EXPECT_EQ(p::canonical({}, "level"), std::optional<std::string_view>("level"));
}

TEST(ParamTables, ModelTypes) {
    for (std::string_view w : {"c", "d", "r", "sw", "cap", "cpl", "csw", "njf", "nmf", "npn", "pjf",
                               "pmf", "pnp", "res", "txl", "urc", "lnpn", "lpnp", "ltra", "nmos",
                               "pmos", "nigbt", "pigbt", "vdmos", "nvdmos", "pvdmos", "iswitch",
                               "vswitch"})
        EXPECT_TRUE(p::is_model_type(w)) << w;
    // Only whole words in lower case count, so "D" and "nmos " with its trailing blank are
    // refused. "ako" and "l" are not model types either, in line with the empty table lists they
    // get above.
    for (std::string_view w : {"D", "ako", "l", "", "nmos "}) EXPECT_FALSE(p::is_model_type(w)) << w;
}
