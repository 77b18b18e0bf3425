/*
 * Pins the exact text of the BSIM parameter messages through three helpers: a printf-like template
 * filler, its number formatter and the function that folds message lines into one fatal text. Each
 * test walks a table of rows and compares whole strings, so a change of one character in the
 * output fails a row. Rows share no state and can be added in any order.
 */
#include "ostrel_device_api/bsim_common.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using ostrel_sim::devices::bsim_common::cfmt;
using ostrel_sim::devices::bsim_common::fatal_message;
using ostrel_sim::devices::bsim_common::fmt_g;

TEST(Cfmt, FillsTemplates) {
    struct Row {
        const char* tmpl;
        std::vector<double> args;
        const char* want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A missing argument counts as 0. %d cuts toward zero, maps NaN to 0 and clamps to the 64-bit
    // range. A percent sign that starts no supported directive stays in the text.
    const Row rows[] = {
        {"Fatal: Toxe = %g is not positive.", {-1e-9}, "Fatal: Toxe = -1e-09 is not positive."},
        {"Warning: Gbmin = %g is too small.", {1e-20}, "Warning: Gbmin = 1e-20 is too small."},
        {"%g and %g", {2.5}, "2.5 and 0"},
        {"n=%d m=%d k=%d", {3.9, -3.9, std::nan("")}, "n=3 m=-3 k=0"},
        {"%d %d", {1e300, -inf}, "9223372036854775807 -9223372036854775808"},
        {"100%% sure", {}, "100% sure"},
        {"width %5.2f kept", {1.0}, "width %5.2f kept"},
        {"trailing %", {}, "trailing %"},
        {"µ = %g Ω", {0.5}, "µ = 0.5 Ω"},
        {"%µ", {}, "%µ"},
    };
    for (const auto& r : rows) EXPECT_EQ(cfmt(r.tmpl, r.args), r.want) << r.tmpl;
}

TEST(Cfmt, FmtGMatchesCExceptAtTheRoundingEdge) {
    struct Row {
        double x;
        const char* want;
    };
    // C rounds 999999.5 to six digits first and prints 1e+06; here it stays in fixed form and
    // gives 1000000.
    const Row rows[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
        {999999.5, "1000000"},
        {100000.0, "100000"},
        {1000000.0, "1e+06"},
        {1234567.0, "1.23457e+06"},
        {0.00001, "1e-05"},
        {123.456, "123.456"},
        {0.0001234, "0.0001234"},
        {27.0, "27"},
        {-1e-9, "-1e-09"},
        {1.5e-300, "1.5e-300"},
        {3.14159265, "3.14159"},
        {0.5, "0.5"},
    };
    for (const auto& r : rows) EXPECT_EQ(fmt_g(r.x), r.want) << r.x;
}

TEST(FatalMessage, KeepsFatalLinesInOrderThenTheClosingLine) {
    struct Row {
        std::vector<std::string> lines;
        const char* want;
    };
    // The tab-led line and the short "Fata" are dropped; the closing line appears even for no
    // input.
    const Row rows[] = {
        {{}, "Fatal error(s) detected during BSIM4.6.1 parameter checking"},
        {{"Warning: Pdiblc1 = -1 is negative.", "Fatal: Nlx = -1 is less than -Leff."},
         "Fatal: Nlx = -1 is less than -Leff.; Fatal error(s) detected during BSIM4.6.1 parameter checking"},
        {{"Fatal: Tox = 0 is not positive.", "\tFatal: continued", "Fatal: Nch = 0 is not positive.", "Fata"},
         "Fatal: Tox = 0 is not positive.; Fatal: Nch = 0 is not positive.; Fatal error(s) detected during BSIM4.6.1 "
         "parameter checking"},
    };
    for (const auto& r : rows) EXPECT_EQ(fatal_message(r.lines, "BSIM4.6.1"), r.want);
}

}  // namespace
