// Character-level helpers shared by the lexer and the parser.
#pragma once

#include <cstddef>
#include <string_view>

#include "ostrel_units/unicode.hpp"

namespace ostrel_expr::detail {

inline bool is_ascii_space(unsigned char b) {
    return b == ' ' || (b >= 0x09 && b <= 0x0D);
}

// A decoded character that stands for bytes that are not UTF-8 (as opposed
// to a U+FFFD written in the text).
inline bool is_invalid(std::string_view text, std::size_t pos,
                       const ostrel_units::unicode::Decoded& d) {
    return d.ch == 0xFFFD && text.substr(pos, 3) != "\xEF\xBF\xBD";
}

// End of the run of white space starting at pos.
inline std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            if (!is_ascii_space(b)) break;
            ++pos;
            continue;
        }
        auto d = ostrel_units::unicode::decode(text, pos);
        if (is_invalid(text, pos, d) || !ostrel_units::unicode::is_whitespace(d.ch)) break;
        pos += d.len;
    }
    return pos;
}

// The text without white space at either end.
inline std::string_view trim_space(std::string_view text) {
    std::size_t start = skip_space(text, 0);
    std::size_t end = start;
    std::size_t pos = start;
    while (pos < text.size()) {
        std::size_t next = skip_space(text, pos);
        if (next == pos) {
            auto b = static_cast<unsigned char>(text[pos]);
            next = pos + (b < 0x80 ? 1 : ostrel_units::unicode::decode(text, pos).len);
            end = next;
        }
        pos = next;
    }
    return text.substr(start, end - start);
}

}  // namespace ostrel_expr::detail
