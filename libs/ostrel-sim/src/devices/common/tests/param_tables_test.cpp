// Every family's parameter table against the names elaboration accepts for
// its cards: the two lists must hold the same names with the same synonyms,
// so neither can gain or lose a parameter alone.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "devices/registry.hpp"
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
    // Every list a built family's cards can select has its table.
    for (std::string_view name : {"diode", "bjt", "mos1", "mos2", "mos3", "mos6", "resistor",
                                  "capacitor", "sw", "sw_oneway", "csw", "jfet", "mesfet", "vbic"})
        EXPECT_TRUE(covered.count(name)) << name << " has no family table";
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
