// The few Unicode facts the text readers need, with an ASCII fast path: the
// parsers call these on every character, and almost every character is ASCII.
// Non-ASCII characters go to ICU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel_units::unicode {

struct Decoded {
    char32_t ch;      // U+FFFD for an invalid sequence
    std::size_t len;  // bytes consumed, at least 1 (an invalid byte counts 1)
};

// Decodes the UTF-8 character at byte pos (pos < text.size()).
Decoded decode(std::string_view text, std::size_t pos);
// Appends the UTF-8 form of c.
void encode(char32_t c, std::string& out);
// True when the whole text is valid UTF-8.
bool valid_utf8(std::string_view text);

// Unicode White_Space property.
bool is_whitespace(char32_t c);
// Unicode Alphabetic property.
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
bool is_alphanumeric(char32_t c);

// The text without White_Space at the start, at the end, or at both ends.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// Number of characters (not bytes) in text[0, byte_pos).
std::size_t char_count(std::string_view text, std::size_t byte_pos);

}  // namespace ostrel_units::unicode
