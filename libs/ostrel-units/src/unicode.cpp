/*
 * Answers character questions for the number readers, deciding ASCII inline and passing other
 * alphabetic and numeric queries to ICU. The trim and count functions step through text with
 * decode, whose length of at least 1 keeps their loops moving even over invalid bytes.
 */
#include "ostrel_units/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "ostrel_support/encoding.hpp"

namespace ostrel_units::unicode {

Decoded decode(std::string_view text, std::size_t pos) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return {b, 1};
    auto d = ostrel::encoding::utf8_decode(text, pos);
    return {d.ch, d.len};
}

void encode(char32_t c, std::string& out) {
    ostrel::encoding::utf8_append(c, out);
}

bool valid_utf8(std::string_view text) {
    return ostrel::encoding::is_valid_utf8(text);
}

bool is_whitespace(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    // White space is settled by this list and the range below, without ICU. The range ends at
    // U+200A, so the zero-width space U+200B is not white space.
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_alphabetic(char32_t c) {
    // Setting bit 0x20 folds upper case onto lower case. The neighbours stay outside: "@" becomes
    // 0x60, just below "a", and "[" becomes 0x7B, just above "z".
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = decode(s, i);
        if (!is_whitespace(d.ch)) break;
        i += d.len;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t n = s.size();
    // ASCII can be judged from the end, since a byte below 0x80 is a whole character in UTF-8.
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) < 0x80) {
        if (!is_whitespace(static_cast<unsigned char>(s[n - 1]))) return s.substr(0, n);
        --n;
    }
    if (n == 0) return s.substr(0, 0);
    // A non-ASCII byte ends the text: walk forward so that multi-byte spaces
    // are recognised, remembering where the last non-space character ended.
    std::size_t end = 0;
    // For "a", U+00A0 and a space, the loop above drops the space; here "a" sets end to 1 and
    // U+00A0 leaves it there.
    for (std::size_t i = 0; i < n;) {
        auto d = decode(s, i);
        i += d.len;
        if (!is_whitespace(d.ch)) end = i;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::size_t char_count(std::string_view text, std::size_t byte_pos) {
    std::size_t n = 0;
    std::size_t i = 0;
    // A position inside a character counts that character whole: byte 1 of "µF" gives 1.
    if (byte_pos > text.size()) byte_pos = text.size();
    while (i < byte_pos) {
        i += decode(text, i).len;
        ++n;
    }
    return n;
}

}  // namespace ostrel_units::unicode
