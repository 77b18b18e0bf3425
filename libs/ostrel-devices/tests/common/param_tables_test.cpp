// Every family's parameter table against the names elaboration accepts for
// its cards: the two lists must hold the same names with the same synonyms,
// so neither can gain or lose a parameter alone.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "bjt/bjt_params.hpp"
#include "diode/diode_params.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/params.hpp"

namespace {

using namespace ostrel_sim::devices;

TEST(ParamTables, MatchElaborationsAcceptedNames) {
    std::set<std::string_view> covered;
    for (const auto& d : registry()) {
        if (!d.hooks.make) continue;
        SCOPED_TRACE(std::string(d.name));
        ASSERT_LE(d.accepted_lists.size(), 8u);
        for (std::size_t i = 0; i < d.accepted_lists.size(); ++i) {
            const std::string_view name = d.accepted_lists[i];
            SCOPED_TRACE(std::string(name));
            const auto* list = ostrel_netlist::elab::params::table(name);
            ASSERT_NE(list, nullptr) << "no accepted-name list " << name;
            covered.insert(name);
            std::map<std::string, std::string> ours, theirs;
            for (const auto& p : d.params) {
                if (p.lists & (1u << i)) {
                    EXPECT_TRUE(ours.emplace(p.name, p.synonyms).second) << p.name << " twice";
                }
            }
            for (const auto& e : list->params) theirs.emplace(e.name, e.aliases);
            EXPECT_EQ(ours, theirs);
        }
        for (const auto& p : d.params) {
            if (p.lists != kEveryList) {
                EXPECT_EQ(p.lists >> d.accepted_lists.size(), 0) << p.name << " in a missing list";
            }
        }
    }
    // Every list elaboration accepts names by is some family's table.
    for (const auto& list : ostrel_netlist::elab::params::all_tables())
        EXPECT_TRUE(covered.count(list.name)) << list.name << " has no family table";
}

// A spelling is read through the table of the family that reads the card:
// the same word may name different parameters in different families.
TEST(ParamTables, SynonymsArePerFamily) {
    Model m;
    m.params = {{"vb", 7.0}, {"mj", 0.3}, {"t_measured", 50.0}, {"cjo", 1.0}, {"cj0", 2.0}};
    const auto& diode = diode::DIODE_PARAMS;
    const auto& bjt = bjt::BJT_PARAMS;
    EXPECT_EQ(card_value(&m, diode, "bv"), 7.0);  // breakdown voltage
    EXPECT_EQ(card_value(&m, bjt, "var"), 7.0);   // reverse Early voltage
    EXPECT_EQ(card_value(&m, diode, "var"), std::nullopt);
    EXPECT_EQ(card_value(&m, bjt, "bv"), std::nullopt);
    EXPECT_EQ(card_value(&m, diode, "m"), 0.3);
    EXPECT_EQ(card_value(&m, bjt, "mjc"), std::nullopt);
    // Every spelling of a row finds the others; the one asked for wins.
    EXPECT_EQ(card_value(&m, diode, "tnom"), 50.0);
    EXPECT_EQ(card_value(&m, bjt, "tref"), 50.0);
    EXPECT_EQ(card_value(&m, diode, "cj0"), 2.0);
    EXPECT_EQ(card_value(&m, diode, "cj"), 1.0);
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
            if (std::isnan(p.dflt) || std::isinf(p.dflt)) continue;
            EXPECT_LE(p.lo, p.dflt) << d.name << ": " << p.name;
            EXPECT_GE(p.hi, p.dflt) << d.name << ": " << p.name;
        }
}

}  // namespace
