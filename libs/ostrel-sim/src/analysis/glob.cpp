// Name matching for .save and the outputs: patterns with "*" and "?"
// compared case-insensitively by code point, and whether a subcircuit
// instance's pin currents are kept.
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_sim/output.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/utf8_case.hpp"

namespace ostrel_sim::output {

namespace {

// Lower-cased code points; malformed bytes come through as U+FFFD so a bad
// name still compares deterministically.
std::u32string lowered(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto c = ostrel::encoding::utf8_decode(s, pos);
        out.push_back(ostrel::utf8::simple_lower(c.ch));
        pos += c.len;
    }
    return out;
}

bool ascii_ieq_prefix(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ostrel::ascii::ieq(s.substr(0, prefix.size()), prefix);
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

bool keep_pin_current(const std::vector<std::string>& saves, std::string_view instance) {
    if (saves.empty()) return instance.find(':') == std::string_view::npos;
    const std::string name = "Ix(" + std::string(instance) + ")";
    for (const auto& pat : saves)
        if (ascii_ieq_prefix(pat, "ix(") && glob_match(pat, name)) return true;
    return false;
}

}  // namespace ostrel_sim::output
