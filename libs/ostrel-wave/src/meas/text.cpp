#include "meas/text.hpp"

#include <cstdio>

#include "ostrel_units/unicode.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave::meas::text {

namespace uni = ostrel_units::unicode;

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

bool eq_nocase(std::string_view a, std::string_view b) { return eq_ascii_nocase(a, b); }

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && eq_nocase(s.substr(0, prefix.size()), prefix);
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = uni::decode(s, i);
        if (!uni::is_whitespace(d.ch)) break;
        i += d.len;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) < 0x80) {
        if (!is_ascii_ws(s[n - 1])) return s.substr(0, n);
        --n;
    }
    if (n == 0) return s.substr(0, 0);
    // A non-ASCII byte ends the text: walk forward so that multi-byte spaces
    // are recognised, remembering where the last non-space character ended.
    std::size_t end = 0;
    for (std::size_t i = 0; i < n;) {
        auto d = uni::decode(s, i);
        i += d.len;
        if (!uni::is_whitespace(d.ch)) end = i;
    }
    return s.substr(0, end);
}

static void escape_into(char32_t c, char quote_ch, std::string& out) {
    switch (c) {
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case 0: out += "\\0"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    if (c == static_cast<char32_t>(quote_ch)) {
        out += '\\';
        out += quote_ch;
        return;
    }
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
        out += buf;
        return;
    }
    uni::encode(c, out);
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        auto d = uni::decode(s, i);
        escape_into(d.ch, '"', out);
        i += d.len;
    }
    out += '"';
    return out;
}

std::string quote_char(char32_t c) {
    std::string out = "'";
    escape_into(c, '\'', out);
    out += '\'';
    return out;
}

}  // namespace ostrel_wave::meas::text
