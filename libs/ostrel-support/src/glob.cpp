// Name matching for .save and the outputs: patterns with "*" and "?"
// compared case-insensitively by code point.
#include "ostrel_support/glob.hpp"

#include <string>
#include <string_view>

#include "ostrel_support/encoding.hpp"
#include "ostrel_support/utf8_case.hpp"

namespace ostrel {

namespace {

// Lower-cased code points; malformed bytes come through as U+FFFD so a bad
// name still compares deterministically.
std::u32string lowered(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto c = encoding::utf8_decode(s, pos);
        out.push_back(utf8::simple_lower(c.ch));
        pos += c.len;
    }
    return out;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view name) {
    const std::u32string p = lowered(pattern);
    const std::u32string n = lowered(name);
    std::size_t pi = 0, ni = 0;
    bool star = false;
    std::size_t star_p = 0, star_n = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == U'?' && n[ni] != U':') {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == n[ni]) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == U'*') {
            star = true;
            star_p = pi;
            star_n = ni;
            ++pi;
        } else {
            // Only the last star backtracks, and it never swallows a colon.
            if (!star || n[star_n] == U':') return false;
            ++star_n;
            ni = star_n;
            pi = star_p + 1;
        }
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    return pi == p.size();
}

}  // namespace ostrel
