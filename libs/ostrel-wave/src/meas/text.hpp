// Small text helpers shared by the measurement sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ostrel_support/ascii.hpp"

namespace ostrel_wave::meas::text {

inline bool is_ascii_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
}
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline char lower_ascii(char c) { return ostrel::ascii::lower(c); }
inline char upper_ascii(char c) { return ostrel::ascii::upper(c); }
inline std::string ascii_lower(std::string_view s) { return ostrel::ascii::lower(s); }
inline std::string ascii_upper(std::string_view s) { return ostrel::ascii::upper(s); }
bool starts_with_nocase(std::string_view s, std::string_view prefix);

// Unicode White_Space trimming.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Text in double quotes with \" \\ and control characters escaped.
std::string quote(std::string_view s);
// One character in single quotes, escaped the same way.
std::string quote_char(char32_t c);

}  // namespace ostrel_wave::meas::text
