// Character-level helpers shared by the readers of this library. Netlist text
// is almost all ASCII, so every helper answers ASCII itself and only hands
// other characters to the Unicode tables.
#pragma once

#include <algorithm>
#include <utility>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_support/ascii.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_netlist::text {

struct Char {
    char32_t ch;
    std::size_t len;
};

inline Char char_at(std::string_view s, std::size_t pos) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) return {b, 1};
    auto d = ostrel::encoding::utf8_decode(s, pos);
    return {d.ch, d.len};
}

// Start of the character that ends at pos (pos > 0).
inline std::size_t prev_char_start(std::string_view s, std::size_t pos) {
    std::size_t p = pos - 1;
    while (p > 0 && pos - p < 4 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
    return p;
}

inline bool is_ws(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return ostrel_units::unicode::is_whitespace(c);
}

inline bool is_char_boundary(std::string_view s, std::size_t pos) {
    return pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80;
}

// Bytes of leading white space.
inline std::size_t leading_ws(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        Char c = char_at(s, i);
        if (!is_ws(c.ch)) break;
        i += c.len;
    }
    return i;
}

// The next word of s at or after byte i: its [begin, end), both s.size()
// when only white space is left.
inline std::pair<std::size_t, std::size_t> next_word(std::string_view s, std::size_t i) {
    i += leading_ws(s.substr(std::min(i, s.size())));
    std::size_t e = i;
    while (e < s.size()) {
        Char d = char_at(s, e);
        if (is_ws(d.ch)) break;
        e += d.len;
    }
    return {std::min(i, s.size()), e};
}

// Length of s without its trailing white space.
inline std::size_t trimmed_end(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0) {
        std::size_t p = prev_char_start(s, e);
        if (!is_ws(char_at(s, p).ch)) break;
        e = p;
    }
    return e;
}

inline std::string_view trim(std::string_view s) {
    s.remove_prefix(leading_ws(s));
    return s.substr(0, trimmed_end(s));
}

inline char ascii_lower(char c) { return ostrel::ascii::lower(c); }
inline std::string ascii_lower(std::string_view s) { return ostrel::ascii::lower(s); }
inline bool iequals_ascii(std::string_view a, std::string_view b) { return ostrel::ascii::ieq(a, b); }

// The numbers of a blank-separated list such as "1e-7 2e-8 1e-7"; none when
// a piece is no number.
inline std::optional<std::vector<double>> number_list(std::string_view s) {
    std::vector<double> out;
    while (true) {
        s.remove_prefix(leading_ws(s));
        if (s.empty()) return out;
        std::size_t end = 0;
        while (end < s.size()) {
            Char c = char_at(s, end);
            if (is_ws(c.ch)) break;
            end += c.len;
        }
        auto v = ostrel_units::parse_number(s.substr(0, end));
        if (!v) return std::nullopt;
        out.push_back(*v);
        s.remove_prefix(end);
    }
}

// Replaces every invalid UTF-8 sequence by U+FFFD.
inline std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        auto d = ostrel::encoding::utf8_decode(bytes, i);
        if (d.ch == ostrel::encoding::REPLACEMENT)
            ostrel::encoding::utf8_append(d.ch, out);
        else
            out.append(bytes.substr(i, d.len));
        i += d.len;
    }
    return out;
}

}  // namespace ostrel_netlist::text
