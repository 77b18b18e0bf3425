// ASCII case folding for names: element, node and source names are compared
// ignoring ASCII case everywhere in the engine.
#pragma once

#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::ascii {

using ostrel::ascii::ieq;
using ostrel::ascii::less;
using ostrel::ascii::lower;

}  // namespace ostrel_sim::ascii
