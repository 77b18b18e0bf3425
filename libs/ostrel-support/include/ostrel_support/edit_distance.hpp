// How far apart two names are, for the "did you mean" of a message.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrel {

// The Levenshtein distance between two UTF-8 texts, counted in characters
// (malformed bytes count one each); case counts.
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace ostrel
