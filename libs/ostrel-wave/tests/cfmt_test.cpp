/*
 * Number formatting is checked against the text that printf gives for the same precision and
 * value. Tables hold precision, value and expected text, and the general format is also compared
 * with a live snprintf call.
 */
#include "ostrel_wave/cfmt.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace cfmt = ostrel_wave::cfmt;

namespace {

struct Case {
    std::size_t p;
    double x;
    const char* want;
};

TEST(Cfmt, ExpMatchesPrintf) {
    const Case cases[] = {
        {3, 1234.5, "1.234e+03"},  {2, 1.5e-7, "1.50e-07"}, {0, 1.5, "2e+00"},
        {3, 1e300, "1.000e+300"},  {3, -0.0, "-0.000e+00"}, {16, 0.0, "0.0000000000000000e+00"},
        {15, 4.9e-324, "4.940656458412465e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(cfmt::exp(c.p, c.x), c.want) << c.x;
    // The number takes 22 characters, so three spaces on the left fill the width of 25.
    EXPECT_EQ(cfmt::exp_width(16, 25, 2e-3), "   2.0000000000000000e-03");
    // A width smaller than the text neither pads nor cuts it.
    EXPECT_EQ(cfmt::exp_width(1, 3, 1.0), "1.0e+00");
}

TEST(Cfmt, GMatchesPrintf) {
    // The exponent is taken after rounding: 999999.5 becomes 1e+06 at six digits, and 9.9999996
    // becomes 10.
    const Case cases[] = {
        {6, 100000, "100000"}, {6, 1000000, "1e+06"},     {6, 0.0001, "0.0001"},  {6, 0.00001, "1e-05"},
        {6, 123456789, "1.23457e+08"}, {6, 0.5, "0.5"},   {6, -2.5e-7, "-2.5e-07"}, {6, 9.9999996, "10"},
        {0, 123, "1e+02"},     {0, 9.5, "1e+01"},         {6, 999999.5, "1e+06"}, {6, -0.0, "-0"},
        {3, 0.0, "0"},         {17, 0.1, "0.10000000000000001"}, {6, 1e-308, "1e-308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cfmt::g(c.p, c.x), c.want) << c.p << " " << c.x;
        // Zero and precision 0 rest on the table alone.
        if (c.x != 0 && c.p > 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*g", static_cast<int>(c.p), c.x);
            EXPECT_EQ(cfmt::g(c.p, c.x), buf);
        }
    }
}

TEST(Cfmt, NonFiniteAndStrip) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    // The sign of a NaN is dropped, while that of an infinity is kept.
    EXPECT_EQ(cfmt::g(6, -nan), "nan");
    EXPECT_EQ(cfmt::exp(6, std::copysign(nan, -1.0)), "nan");
    EXPECT_EQ(cfmt::g(6, -inf), "-inf");
    EXPECT_EQ(cfmt::exp(6, -inf), "-inf");
    EXPECT_EQ(cfmt::exp(6, inf), "inf");
    EXPECT_EQ(cfmt::strip_zeros("1.2300"), "1.23");
    EXPECT_EQ(cfmt::strip_zeros("5.000"), "5");
    // Without a decimal point the zeros are significant and stay.
    EXPECT_EQ(cfmt::strip_zeros("100"), "100");
    EXPECT_EQ(cfmt::strip_zeros("0.0"), "0");
}

TEST(Cfmt, HugePrecisionIsCapped) {
    // "1." and "e+00" surround at most 65535 decimals.
    EXPECT_EQ(cfmt::exp(100000, 1.0).size(), std::string("1.").size() + 65535 + 4);
    EXPECT_EQ(cfmt::g(1u << 30, 0.5), "0.5");
}

}  // namespace
