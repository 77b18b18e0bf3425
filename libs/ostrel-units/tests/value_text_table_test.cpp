// The value-text table that the web UI's tests read too, so that both sides
// read SPICE numbers alike.
#include "ostrel_units/units.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>

using namespace ostrel_units;

namespace {

nlohmann::json load_table() {
    // A file that can't be opened makes parse throw, which gtest reports as a failure.
    std::ifstream in(std::string(OSTREL_TEST_DATA) + "/value_text.json");
    return nlohmann::json::parse(in);
}

TEST(ValueTextTable, SpiceValues) {
    auto table = load_table();
    // Without this, an empty table would pass with nothing compared.
    ASSERT_FALSE(table["spiceValues"].empty());
    for (const auto& row : table["spiceValues"]) {
        auto text = row[0].get<std::string>();
        auto v = parse_number(text);
        // A null value marks text that must be refused.
        if (row[1].is_null()) {
            EXPECT_FALSE(v.has_value()) << "'" << text << "' read as " << *v;
            continue;
        }
        ASSERT_TRUE(v.has_value()) << "'" << text << "': " << v.error().message();
        double want = row[1].get<double>();
        // The tolerance is relative: 4700 may be off by 4.7e-12, while an expected 0 must match
        // exactly.
        EXPECT_LE(std::fabs(*v - want), std::fabs(want) * 1e-15) << text;
    }
}

TEST(ValueTextTable, EngineeringSuffixes) {
    auto table = load_table();
    for (const auto& row : table["engineering"]) {
        // Rows without a SPICE spelling don't apply to format_eng.
        if (row["spice"].is_null()) continue;
        EngFormat fmt{row["digits"].get<std::size_t>(), false, false};
        EXPECT_EQ(format_eng(row["value"].get<double>(), fmt), row["spice"].get<std::string>()) << row.dump();
    }
}

}  // namespace
