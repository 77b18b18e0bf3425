// Unicode case for UTF-8 text: the one place that lowers names and words
// beyond ASCII (measurement names, library file names, expression words).
// ASCII goes a fast path; other characters go to ICU.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::utf8 {

// Full lower-case mapping of a text; malformed bytes become U+FFFD.
std::string lower(std::string_view text);
// Appends the full lower-case mapping of c (one or more characters, e.g.
// U+0130 lowers to two).
void append_lower(char32_t c, std::string& out);
std::string lower(char32_t c);
// The one-to-one lower-case mapping of c (c itself when it has none).
char32_t simple_lower(char32_t c);

}  // namespace ostrel::utf8
