// Names close to a mistyped one, for messages that say what was probably
// meant ("did you mean Value?").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::nearest {

// Levenshtein distance in Unicode scalar values, case-sensitive.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Up to `limit` candidates a slip of the keyboard away from `word` (at most
// a third of its length, and never less than two, edits; ASCII case
// ignored), nearest first, ties in the candidates' order. With `or_closest`,
// when none is that near, the one nearest of all.
std::vector<std::string> names(std::string_view word, const std::vector<std::string>& candidates,
                               std::size_t limit = 3, bool or_closest = false);

// "A, B or C"; empty for no names.
std::string alternatives(const std::vector<std::string>& names);

}  // namespace ostrel::nearest
