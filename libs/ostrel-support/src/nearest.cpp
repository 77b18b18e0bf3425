/*
 * Suggests known words close to a given one. names() ranks the candidates by edit_distance() on
 * ASCII-lowered text, and alternatives() joins a list into a phrase such as "a, b or c".
 */
#include "ostrel_support/nearest.hpp"

#include <algorithm>

#include "ostrel_support/ascii.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel::nearest {

// Levenshtein distance over code points, keeping two rows of the table: prev[j] is the cost of
// turning the characters of a handled so far into the first j of b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    auto chars = [](std::string_view s) {
        std::vector<char32_t> out;
        for (std::size_t i = 0; i < s.size();) {
            auto d = encoding::utf8_decode(s, i);
            out.push_back(d.ch);
            // Moves on by at least one byte, so the loop ends.
            i += d.len ? d.len : 1;
        }
        return out;
    };
    auto x = chars(a), y = chars(b);
    std::vector<std::size_t> prev(y.size() + 1), cur(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[y.size()];
}

std::vector<std::string> names(std::string_view word, const std::vector<std::string>& candidates, std::size_t limit,
                               bool or_closest) {
    const std::string w = ascii::lower(word);
    // Words of up to 8 bytes allow 2 edits, one of 12 allows 4.
    const std::size_t reach = std::max<std::size_t>(2, w.size() / 3);
    std::vector<std::pair<std::size_t, std::size_t>> ranked;  // distance, index
    for (std::size_t i = 0; i < candidates.size(); ++i)
        ranked.emplace_back(edit_distance(w, ascii::lower(candidates[i])), i);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& [d, i] : ranked) {
        if (out.size() == limit || (d > reach && !(or_closest && out.empty()))) break;
        if (std::find(out.begin(), out.end(), candidates[i]) == out.end()) out.push_back(candidates[i]);
        // With or_closest, a candidate out of reach is taken only as the sole result.
        if (d > reach) break;
    }
    return out;
}

std::string alternatives(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace ostrel::nearest
