/*
 * Formats parameter-check messages and lays out and stamps the matrix slots of a MOS device with
 * internal drain and source nodes. cfmt relies on fmt_g and int_text for its conversions, and
 * fatal_message joins finished lines into one error text. reserve_mos_slots has to run before
 * stamp_series_ac, which writes through the slots it returned.
 */
#include "ostrel_device_api/bsim_common.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace ostrel_sim::devices::bsim_common {

namespace {

void strip_zeros(std::string& s) {
    // Without a point the zeros are significant: fmt_g prints 100000 with no decimals, and
    // stripping it would leave 1.
    if (s.find('.') == std::string::npos) return;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
}

std::string int_text(double x) {
    std::int64_t i = 0;
    if (std::isnan(x)) {
        i = 0;
    } else if (x >= 9223372036854775807.0) {
        // As a double the bound is 2^63, one past the largest int64, so equality saturates too;
        // casting such a value would be undefined.
        i = std::numeric_limits<std::int64_t>::max();
    } else if (x <= -9223372036854775808.0) {
        i = std::numeric_limits<std::int64_t>::min();
    } else {
        i = static_cast<std::int64_t>(x);
    }
    return std::to_string(i);
}

}  // namespace

std::string fmt_g(double x) {
    if (x == 0.0) return std::signbit(x) ? "-0" : "0";
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // The decimal exponent picks the layout: scientific below 1e-4 and from 1e6 up, else six
    // significant digits. For 0.001234 e is -3, so 8 decimals give 0.00123400, stripped to
    // 0.001234.
    const int e = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    char buf[400];
    if (e < -4 || e > 5) {
        std::snprintf(buf, sizeof buf, "%.5e", x);
        std::string s(buf);
        const auto epos = s.find('e');
        std::string mant = s.substr(0, epos);
        strip_zeros(mant);
        const int exp10 = std::stoi(s.substr(epos + 1));
        std::snprintf(buf, sizeof buf, "%se%c%02d", mant.c_str(), exp10 < 0 ? '-' : '+',
                      exp10 < 0 ? -exp10 : exp10);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*f", 5 - e, x);
    std::string s(buf);
    strip_zeros(s);
    return s;
}

std::string cfmt(std::string_view tmpl, std::span<const double> args) {
    std::string out;
    out.reserve(tmpl.size() + 16);
    std::size_t next = 0;
    // Arguments are used in order; once they run out, each further conversion prints 0.
    auto take = [&]() { return next < args.size() ? args[next++] : 0.0; };
    // Bytes, not characters: '%', 'g' and 'd' are ASCII and never part of a
    // UTF-8 sequence, so other characters pass through whole.
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        if (c != '%' || i + 1 == tmpl.size()) {
            out += c;
            continue;
        }
        const char f = tmpl[++i];
        if (f == '%') {
            out += '%';
        } else if (f == 'g') {
            out += fmt_g(take());
        } else if (f == 'd') {
            out += int_text(take());
        } else {
            // An unknown conversion is copied as it stands and uses up no argument.
            out += '%';
            out += f;
        }
    }
    return out;
}

std::string fatal_message(std::span<const std::string> lines, std::string_view model) {
    std::string out;
    for (const std::string& line : lines) {
        if (line.rfind("Fatal", 0) != 0) continue;
        out += line;
        out += "; ";
    }
    out += "Fatal error(s) detected during ";
    out += model;
    out += " parameter checking";
    return out;
}

MosSlots reserve_mos_slots(ctx::MatrixAlloc& a, std::size_t d, std::size_t g, std::size_t s, std::size_t b,
                           std::size_t dp, std::size_t sp) {
    // Pair k is the row and column of slot k, so this order must match the P_ constants that index
    // the result.
    const std::size_t at[P_COUNT][2] = {
        {d, d},   {g, g},   {s, s},   {b, b},   {dp, dp}, {sp, sp}, {d, dp},  {g, b},
        {g, dp},  {g, sp},  {s, sp},  {b, dp},  {b, sp},  {dp, sp}, {dp, d},  {b, g},
        {dp, g},  {sp, g},  {sp, s},  {dp, b},  {sp, b},  {sp, dp}};
    MosSlots slots{};
    for (std::size_t k = 0; k < P_COUNT; ++k) slots[k] = a.entry(at[k][0], at[k][1]);
    return slots;
}

// gd joins d to dp and gs joins s to sp: plus on the diagonals, minus on the cross terms, so
// neither changes the sum of a row.
void stamp_series_ac(ctx::AcCtx& ctx, const MosSlots& slots, double gd, double gs) {
    ctx.add_re(slots[P_DD], gd);
    ctx.add_re(slots[P_DPDP], gd);
    ctx.add_re(slots[P_DDP], -gd);
    ctx.add_re(slots[P_DPD], -gd);
    ctx.add_re(slots[P_SS], gs);
    ctx.add_re(slots[P_SPSP], gs);
    ctx.add_re(slots[P_SSP], -gs);
    ctx.add_re(slots[P_SPS], -gs);
}

}  // namespace ostrel_sim::devices::bsim_common
