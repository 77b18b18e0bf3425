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

// Up to `limit` candidates ordered by their distance to `word` (ASCII case
// ignored; ties keep the candidates' order). With `close_only`, only names a
// slip of the keyboard away count: at most a third of the word's length,
// and never less than two, edits.
std::vector<std::string> names(std::string_view word, const std::vector<std::string>& candidates,
                               std::size_t limit = 3, bool close_only = true);

// "A, B or C"; empty for no names.
std::string alternatives(const std::vector<std::string>& names);

}  // namespace ostrel::nearest
