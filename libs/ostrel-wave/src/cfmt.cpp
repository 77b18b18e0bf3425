#include "ostrel_wave/cfmt.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "ostrel_units/units.hpp"

namespace ostrel_wave::cfmt {

namespace {

// Precisions beyond this add only zeros to an exact binary value's digits;
// the cap keeps a hostile precision from asking for gigabytes.
constexpr std::size_t kMaxPrecision = 65535;

std::string to_chars_text(double x, std::chars_format fmt, std::size_t p) {
    // 330 covers sign, the 309 integer digits of the largest double, point
    // and exponent.
    std::string buf(p + 330, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, fmt, static_cast<int>(p));
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    return buf;
}

// Scientific text split into mantissa and decimal exponent.
std::pair<std::string, int> scientific(std::size_t p, double x) {
    std::string t = to_chars_text(x, std::chars_format::scientific, p);
    auto e = t.find('e');
    int expo = std::atoi(t.c_str() + e + 1);
    t.resize(e);
    return {t, expo};
}

std::string exponent_text(int e) {
    std::string out(1, e < 0 ? '-' : '+');
    std::string digits = std::to_string(std::abs(e));
    if (digits.size() < 2) out += '0';
    return out + digits;
}

}  // namespace

std::string nonfinite(double x) {
    if (std::isnan(x)) return "nan";
    return x > 0 ? "inf" : "-inf";
}

// %g and its zero stripping are the same as for netlist numbers.
std::string strip_zeros(std::string_view text) { return ostrel_units::trim_zeros(text); }

std::string exp(std::size_t p, double x) {
    if (!std::isfinite(x)) return nonfinite(x);
    p = std::min(p, kMaxPrecision);
    auto [mantissa, e] = scientific(p, x);
    return mantissa + "e" + exponent_text(e);
}

std::string exp_width(std::size_t p, std::size_t w, double x) {
    std::string t = exp(p, x);
    if (t.size() < w) t.insert(0, w - t.size(), ' ');
    return t;
}

std::string g(std::size_t p, double x) { return ostrel_units::format_g(p, x); }

}  // namespace ostrel_wave::cfmt
