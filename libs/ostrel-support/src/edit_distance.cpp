/*
 * Decodes both texts to code points, so an accented letter costs one edit however many bytes it
 * takes, then fills the edit table keeping just two rows.
 */
#include "ostrel_support/edit_distance.hpp"

#include <algorithm>
#include <vector>

#include "ostrel_support/encoding.hpp"

namespace ostrel {

std::size_t edit_distance(std::string_view a, std::string_view b) {
    auto chars = [](std::string_view s) {
        std::vector<char32_t> out;
        for (std::size_t i = 0; i < s.size();) {
            const auto d = encoding::utf8_decode(s, i);
            out.push_back(d.ch);
            i += d.len;
        }
        return out;
    };
    const auto x = chars(a), y = chars(b);
    std::vector<std::size_t> prev(y.size() + 1), cur(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        // The finished row moves to prev, which is why the result is read there, also when x is
        // empty.
        std::swap(prev, cur);
    }
    return prev[y.size()];
}

}  // namespace ostrel
