// The registry as a whole: every element kind has one family that declares
// it and a family that takes it, so a kind left out fails here rather than
// at the first netlist that uses it.
#include <gtest/gtest.h>

#include <string>

#include "devices/registry.hpp"

namespace {

using namespace ostrel_sim::devices;

TEST(Registry, EveryKindIsDeclaredOnceAndTaken) {
    const auto last = static_cast<std::size_t>(ElementKind::Machine);
    for (std::size_t i = 0; i <= last; ++i) {
        const auto kind = static_cast<ElementKind>(i);
        SCOPED_TRACE(std::string(ostrel_netlist::circuit::debug_string(kind)));
        int declared = 0, taken = 0;
        for (const auto& d : registry()) {
            for (const auto& f : d.declares) declared += f.kind == kind;
            for (ElementKind k : d.takes) taken += k == kind;
        }
        EXPECT_EQ(declared, 1);
        const KindFacts* facts = kind_facts(kind);
        ASSERT_NE(facts, nullptr);
        if (facts->grouped) {
            EXPECT_GT(taken, 0);
        }
    }
}

TEST(Registry, FamiliesStandInGroupOrder) {
    for (std::size_t i = 0; i < FAMILY_COUNT; ++i) {
        EXPECT_EQ(static_cast<std::size_t>(registry()[i].id), i);
        EXPECT_FALSE(registry()[i].hooks.what.empty()) << i;
        EXPECT_FALSE(registry()[i].name.empty()) << i;
    }
}

}  // namespace
