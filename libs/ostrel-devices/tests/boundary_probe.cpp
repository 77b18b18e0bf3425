// Compiled with the families' include path by the boundary test, which
// expects the build to fail here: a family cannot see the engine.
#include "ostrel_sim/engine.hpp"
