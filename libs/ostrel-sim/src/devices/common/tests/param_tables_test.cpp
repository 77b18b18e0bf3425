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
    int checked = 0;
    for (const auto& d : registry()) {
        if (d.params.empty()) continue;
        SCOPED_TRACE(std::string(d.name));
        const auto* list = ostrel_netlist::elab::params::table(d.accepted_list);
        ASSERT_NE(list, nullptr) << "no accepted-name list " << d.accepted_list;
        std::map<std::string, std::string> ours, theirs;
        for (const auto& p : d.params)
            EXPECT_TRUE(ours.emplace(p.name, p.synonyms).second) << p.name << " twice";
        for (const auto& e : list->params) theirs.emplace(e.name, e.aliases);
        EXPECT_EQ(ours, theirs);
        ++checked;
    }
    EXPECT_GT(checked, 0);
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
