// Name patterns as .save lines write them.
#pragma once

#include <string_view>

namespace ostrel {

// "?" matches one character other than ":", "*" any run without ":";
// both texts are lower-cased first (Unicode simple case folding).
bool glob_match(std::string_view pattern, std::string_view name);

}  // namespace ostrel
