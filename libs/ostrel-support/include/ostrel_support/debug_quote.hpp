// Text in its debug form, quoted the way messages and debug strings show it:
// "a\"b\n" for a string, 'x' for a character. Quotes and backslashes are
// escaped, tab, newline, carriage return and NUL get their short escapes, and
// other control characters (C0, DEL, C1) become \u{hex}. A malformed UTF-8
// sequence shows as U+FFFD.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "ostrel_support/encoding.hpp"

namespace ostrel {

// Appends c escaped for the inside of quotes made of `quote`.
inline void append_debug_escaped(char32_t c, char quote, std::string& out) {
    switch (c) {
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case 0: out += "\\0"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    if (c == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
        out += buf;
        return;
    }
    if (c < 0x80)
        out += static_cast<char>(c);
    else
        encoding::utf8_append(c, out);
}

inline void append_debug_quoted(std::string_view s, std::string& out) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            append_debug_escaped(b, '"', out);
            ++i;
            continue;
        }
        auto d = encoding::utf8_decode(s, i);
        append_debug_escaped(d.ch, '"', out);
        i += d.len;
    }
    out += '"';
}

inline std::string debug_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_debug_quoted(s, out);
    return out;
}

inline std::string debug_quote_char(char32_t c) {
    std::string out = "'";
    append_debug_escaped(c, '\'', out);
    out += '\'';
    return out;
}

}  // namespace ostrel
