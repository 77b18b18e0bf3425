// C printf %g and %e number text, so numbers written by this system read
// exactly like LTspice's. Digits are exact (correctly rounded, ties to
// even) and independent of the C locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel_wave::cfmt {

// %.<p>g; precision 0 counts as 1. Negative zero gives "-0".
std::string g(std::size_t p, double x);
// %.<p>e with at least two exponent digits ("1.50e-07").
std::string exp(std::size_t p, double x);
// exp(p, x) right-aligned in at least w characters.
std::string exp_width(std::size_t p, std::size_t w, double x);
// "nan" (whatever the sign), "inf" or "-inf".
std::string nonfinite(double x);
// Drops trailing zeros after a decimal point, then a trailing point.
std::string strip_zeros(std::string_view text);

}  // namespace ostrel_wave::cfmt
