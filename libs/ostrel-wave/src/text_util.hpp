// Text helpers shared by the file readers and writers of this library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_support/ascii.hpp"


namespace ostrel_wave::detail {

inline char ascii_lower(char c) { return ostrel::ascii::lower(c); }
inline std::string ascii_lower(std::string_view s) { return ostrel::ascii::lower(s); }

// Trims Unicode white space from both ends of UTF-8 text.
std::string_view trim(std::string_view s);
// Words separated by Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view s);
// Each byte as the character of the same code point, in UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// A whole text read as a decimal floating-point number: optional sign,
// "inf", "infinity" and "nan" in any case; nothing else around it.
std::optional<double> parse_f64(std::string_view s);
// Optional "+", then only digits, without overflow.
std::optional<std::uint64_t> parse_u64(std::string_view s);

}  // namespace ostrel_wave::detail
