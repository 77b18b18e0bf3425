/*
 * Checks the lookup helpers for model cards and elements: exact names, flags and the order in
 * which temperatures override one another.
 */
#include <gtest/gtest.h>

#include "ostrel_device_api/devices.hpp"

using namespace ostrel_sim::devices;

namespace {
Model card(std::map<std::string, double> p, std::map<std::string, std::string> t = {}) {
    Model m;
    m.params = std::move(p);
    m.text = std::move(t);
    return m;
}
}  // namespace

// Without a family's table a name is read as given: synonyms are the
// families' (their parameter tables), not the card's.
TEST(ModelParams, NamesAreReadAsGiven) {
    const Model m = card({{"vto", 0.7}, {"t_measured", 50}, {"cjo", 1}, {"cj0", 2}});
    EXPECT_EQ(lookup(m, "vt0"), std::nullopt);
    EXPECT_EQ(lookup(m, "tnom"), std::nullopt);
    EXPECT_EQ(lookup(m, "cj0"), 2.0);
    EXPECT_EQ(lookup(m, "cjo"), 1.0);
    EXPECT_EQ(lookup(m, "bf"), std::nullopt);
    EXPECT_EQ(mp(nullptr, "vto"), std::nullopt);
    EXPECT_EQ(mp(&m, "level", 1.0), 1.0);
    // Names are tried in the order given: vth0 is missing, so vto supplies 0.7, and the default
    // counts only when none is found.
    EXPECT_EQ(mpa(&m, {"vth0", "vto"}, 9.0), 0.7);
    EXPECT_EQ(mpa(&m, {"nothing"}, 9.0), 9.0);
    EXPECT_TRUE(mgiven(&m, "t_measured"));
    EXPECT_FALSE(mgiven(&m, "tref"));
}

TEST(ModelParams, Flags) {
    // A number counts as set from 0.5 upwards. The text entry makes "d" true although its number
    // is 0.
    const Model m = card({{"a", 1}, {"b", 0.5}, {"c", 0.49}, {"d", 0.0}}, {{"d", "x"}});
    EXPECT_TRUE(mflag(&m, "a"));
    EXPECT_TRUE(mflag(&m, "b"));
    EXPECT_FALSE(mflag(&m, "c"));
    EXPECT_TRUE(mflag(&m, "d"));
    EXPECT_FALSE(mflag(nullptr, "a"));
    Element e;
    e.params = {{"w", 2}, {"l", 3}};
    e.flags = {"OFF"};
    // The order of the names asked for decides, so l wins over w.
    EXPECT_EQ(param(e, {"l", "w"}), 3.0);
    EXPECT_TRUE(has_flag(e, "off"));
    EXPECT_FALSE(has_flag(e, "on"));
}

TEST(ModelParams, Temperatures) {
    Element e;
    const Model rel = card({{"t_rel_global", 5}});
    const Model abs = card({{"t_abs", 80}, {"t_rel_global", 5}});
    EXPECT_EQ(dev_temp(e, nullptr), std::nullopt);
    EXPECT_EQ(dev_dtemp(nullptr), 0.0);
    auto [ta, dt] = model_temp(&rel);
    // The relative value is added to the global temperature: 27 + 5 = 32 degrees, then converted
    // to kelvin.
    EXPECT_DOUBLE_EQ(device_temp(dev_temp(e, &rel), ta, dt, 27), 32 + 273.15);
    // An absolute card temperature beats both the relative one and the global 27.
    EXPECT_DOUBLE_EQ(device_temp(dev_temp(e, &abs), std::nullopt, 5, 27), 80 + 273.15);
    // A temperature on the element itself beats the card's.
    e.params["temp"] = 10;
    EXPECT_DOUBLE_EQ(device_temp(dev_temp(e, &abs), 80, 5, 27), 10 + 273.15);
}
