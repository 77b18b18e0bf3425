#include "meas/text.hpp"

#include <cstdio>

#include "ostrel_support/debug_quote.hpp"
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

std::string quote(std::string_view s) { return ostrel::debug_quote(s); }

std::string quote_char(char32_t c) { return ostrel::debug_quote_char(c); }

}  // namespace ostrel_wave::meas::text
